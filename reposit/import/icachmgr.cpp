/*
 * Keeps imported workflow objects in one list per kind and answers look-ups by id or name by
 * walking those lists, never by loading. Mapping, connection and server requests go to the
 * borrowed target cache and give null or 0 when there is none. Each add runs the same clash walk,
 * then marks the object and appends it, and from then on the manager owns it. Objects that are to
 * be deleted but sit in no list go to a separate deleted list. Only the id counters are shared
 * between managers and atomic; the lists have no lock of their own.
 */
#include "reposit/import/icachmgr.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"

namespace {

constexpr unsigned kIcmgrAllKinds = 0;
constexpr unsigned kIcmgrAllTasks = 82;
constexpr unsigned kIcmgrScheduler = 69;
constexpr unsigned kIcmgrWorklet = 70;
constexpr unsigned kIcmgrWorkflow = 71;
constexpr unsigned kIcmgrSessionConfig = 72;
// A bit in the create info, set on every object an add accepts. Configurations and schedulers keep
// their other bits, so 0x01 becomes 0x21; tasks, workflows and worklets have the whole value
// replaced, so 0x01 becomes 0x20.
constexpr uint32_t kIcmgrAccepted = 0x20;

// The sequences whose ids the manager hands out itself. The counters live as long as the library
// and are shared by every manager; atomic, so that managers on two threads never hand out one id
// twice.
constexpr const char* kIcmgrSequenceNames[] = {"TASKSEQ",  "TASKINSTSEQ",  "FILESSEQ",  "SESSCFGSEQ",
                                               "EVENTSEQ", "SCHEDULERSEQ", "TASKRUNSEQ"};
constexpr size_t kIcmgrSequences = sizeof kIcmgrSequenceNames / sizeof kIcmgrSequenceNames[0];
// Static storage starts these at zero, so the first id of each sequence is 1 and 0 stays free to
// mean "none".
std::atomic<unsigned> g_icmgrCounters[kIcmgrSequences];

template <class T>
T* icmgrFirstWithId(const RWTValOrderedVector<T*>& list, unsigned id) {
    // Id 0 means "no object" to callers, so it never matches, even if a held object still carries
    // it.
    if (id == 0) return nullptr;
    for (T* object : list)
        if (object != nullptr && object->getObjectId() == id) return object;
    return nullptr;
}

// The last added object of the list whose name is name ignoring case and that the filter takes.
template <class T, class F>
unsigned icmgrIdByName(const RWTValOrderedVector<T*>& list, const QvUString& name, F&& filter) {
    // i runs from the count down to 1 and the index is i - 1: an unsigned index counted down to 0
    // would wrap instead of ending the loop. An empty list gives 0 at once.
    for (size_t i = list.entries(); i > 0; --i) {
        T* object = list[i - 1];
        if (object != nullptr && filter(object) && object->getName().equalsIgnoreCase(name))
            return object->getObjectId();
    }
    return 0;
}

// Compares addresses, not ids or names: another object with the same id is not held.
template <class T>
bool icmgrHolds(const RWTValOrderedVector<T*>& list, const TRepositObject* object) {
    for (T* held : list)
        if (held == object) return true;
    return false;
}

// The walk every add makes: 1 the object is there, -1 a clash, 0 neither. bothReusable names
// clash only between two reusable objects; otherwise any equal name clashes.
template <class T>
[[nodiscard]] int icmgrCheckAdd(const RWTValOrderedVector<T*>& list, const T* object, bool bothReusable,
                                bool sameType) {
    // Unlike the look-ups, this walk does not test for null entries; the adds refuse null before
    // they append, which keeps the lists free of them. The first entry that gives an answer ends
    // the walk.
    for (const T* held : list) {
        if (held == object) return 1;
        // With sameType an equal id clashes only within one object type: two tasks with id 5 but
        // different types pass. Without it the id alone decides.
        if (held->getObjectId() == object->getObjectId() &&
            (!sameType || held->getObjectType() == object->getObjectType()))
            return -1;
        const bool names = held->getName().equalsIgnoreCase(object->getName()) != 0;
        if (names && (!bothReusable || (held->isReusable() && object->isReusable()))) return -1;
    }
    return 0;
}

}  // namespace

TImpCacheManager::TImpCacheManager(TCacheManager* targetCache, TRepositoryBase* repository)
    : m_target(targetCache), m_repository(repository) {}

TImpCacheManager::~TImpCacheManager() {
    // A task a workflow here runs and this manager holds goes by the workflow's rule: a reusable
    // one is freed here, the workflow frees its own.
    std::unordered_set<const TRepTask*> held(m_tasks.begin(), m_tasks.end());
    // Worklets count as held too, since a workflow can run a worklet as one of its tasks.
    held.insert(m_worklets.begin(), m_worklets.end());
    // Filled by the hand-over with objects that must not be deleted here. Both hand-over loops
    // finish before the first delete, because they still call into the workflows and worklets and
    // the later loops rely on the full set.
    std::unordered_set<const void*> kept;
    auto holds = [&held](const TRepTask* task) { return held.count(task) != 0; };
    for (TWorkflow* o : m_worklets) o->handOverTasks(holds, kept);
    for (TWorkflow* o : m_workflows) o->handOverTasks(holds, kept);
    // Workflows before the tasks: a session instance asks its session what it owns as it goes.
    for (TWorkflow* o : m_workflows) delete o;
    for (TWorkflow* o : m_worklets)
        if (kept.count(o) == 0) delete o;
    for (TRepTask* o : m_tasks)
        if (kept.count(o) == 0) delete o;
    for (TSessionConfig* o : m_configs) delete o;
    for (TRepScheduler* o : m_schedulers) delete o;
    for (TRepositObject* o : m_deleted) delete o;
}

void TImpCacheManager::getAllObjects(RWTValOrderedVector<TRepositObject*>& objects,
                                     unsigned objectType) const {
    // The caller's list is replaced, not extended. It receives plain pointers that the manager
    // goes on owning, and objects on the deleted list are left out.
    objects.clear();
    const bool all = objectType == kIcmgrAllKinds;
    // A single task type walks the same list as 82 but keeps exact type matches only; 0 and 82
    // take every task.
    if (all || objectType == kIcmgrAllTasks || TRepObjectType::isSimpleTask(objectType))
        for (TRepTask* task : m_tasks)
            if (all || objectType == kIcmgrAllTasks || task->getObjectType() == objectType)
                objects.append(task);
    if (all || objectType == kIcmgrSessionConfig)
        for (TSessionConfig* o : m_configs) objects.append(o);
    if (all || objectType == kIcmgrScheduler)
        for (TRepScheduler* o : m_schedulers) objects.append(o);
    if (all || objectType == kIcmgrWorkflow)
        for (TWorkflow* o : m_workflows) objects.append(o);
    if (all || objectType == kIcmgrWorklet)
        for (TWorkflow* o : m_worklets) objects.append(o);
}

TLoaderMapping* TImpCacheManager::getMapping(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                             int addToCache, int skipDeleted) {
    return m_target != nullptr ? m_target->getMapping(id, version, extra, cacheOnly, addToCache, skipDeleted)
                               : nullptr;
}

// Here and in the four look-ups below only the id counts: version and the cache flags are ignored,
// and an object that is not held gives null without asking the target cache.
TRepTask* TImpCacheManager::getTask(unsigned id, unsigned, unsigned, int, int, int, int) {
    return icmgrFirstWithId(m_tasks, id);
}

TSessionConfig* TImpCacheManager::getSessCfg(unsigned id, unsigned, unsigned, int, int, int) {
    return icmgrFirstWithId(m_configs, id);
}

TRepScheduler* TImpCacheManager::getScheduler(unsigned id, unsigned, unsigned, int, int, int) {
    return icmgrFirstWithId(m_schedulers, id);
}

TWorkflow* TImpCacheManager::getWorkflow(unsigned id, unsigned, unsigned, int, int, int, int) {
    return icmgrFirstWithId(m_workflows, id);
}

TWorkflow* TImpCacheManager::getWorklet(unsigned id, unsigned, unsigned, int, int, int, int) {
    return icmgrFirstWithId(m_worklets, id);
}

TRepConnection* TImpCacheManager::getConnection(unsigned id, int cacheOnly, int addToCache, int skipDeleted) {
    return m_target != nullptr ? m_target->getConnection(id, cacheOnly, addToCache, skipDeleted) : nullptr;
}

// The caller's flags are dropped: the target is asked with cacheOnly 0, addToCache 1 and
// skipDeleted 1 each time.
TRepServerInfo* TImpCacheManager::getServer(unsigned id, int, int, int) {
    return m_target != nullptr ? m_target->getServer(id, 0, 1, 1) : nullptr;
}

// Non-reusable tasks are skipped because addTask lets them share a name, so a name would not
// identify one. The type must match exactly.
unsigned TImpCacheManager::getTaskId(const QvUString& name, unsigned taskType, int) {
    return icmgrIdByName(m_tasks, name,
                         [&](TRepTask* t) { return t->isReusable() && t->getObjectType() == taskType; });
}

// No filter is needed: addSessionConfig refuses any equal name, reusable or not.
unsigned TImpCacheManager::getSessCfgId(const QvUString& name, int) {
    return icmgrIdByName(m_configs, name, [](TSessionConfig*) { return true; });
}

unsigned TImpCacheManager::getSchedulerId(const QvUString& name, int) {
    return icmgrIdByName(m_schedulers, name, [](TRepScheduler* s) { return s->isReusable() != 0; });
}

unsigned TImpCacheManager::getWorkflowId(const QvUString& name, int) {
    return icmgrIdByName(m_workflows, name, [](TWorkflow*) { return true; });
}

unsigned TImpCacheManager::getWorkletId(const QvUString& name, int) {
    return icmgrIdByName(m_worklets, name, [](TWorkflow* w) { return w->isReusable() != 0; });
}

unsigned TImpCacheManager::getMappingId(const QvUString& name, unsigned folderId, int cacheOnly) {
    return m_target != nullptr ? m_target->getMappingId(name, folderId, cacheOnly) : 0;
}

unsigned TImpCacheManager::getConnectionId(const QvUString& name, unsigned connectionType, int cacheOnly) {
    return m_target != nullptr ? m_target->getConnectionId(name, connectionType, cacheOnly) : 0;
}

unsigned TImpCacheManager::getServerId(const QvUString& name, int cacheOnly) {
    return m_target != nullptr ? m_target->getServerId(name, cacheOnly) : 0;
}

// Tries the base name, then the base with 1, 2 and so on. With "cfg" and "cfg1" held by others the
// answer is "cfg2". A name held by exceptId counts as free, so an object may keep its own.
QvUString TImpCacheManager::getUniqueSessCfgName(const QvUString& baseName, unsigned exceptId) {
    QvUString base = baseName;
    QvUString candidate = base;
    unsigned number = 1;
    for (;;) {
        const unsigned held = getSessCfgId(candidate, 0);
        if (held == 0 || held == exceptId) return candidate;
        // The names are this manager's own: the walk ends within one more than their count.
        if (number > kMaxUniqueNameTries) {
            // Reached once the base name and the numbers 1 to kMaxUniqueNameTries are all taken;
            // the empty result tells the caller that no name was found.
            qvassert(__FILE__, __LINE__);
            return QvUString();
        }
        candidate = QvUString::format(u"%s%d", base.c_str(), static_cast<int>(number));
        // The base loses characters from its end until base and number together are shorter than
        // the limit. The cut base is kept for later numbers, so the loop runs again only when the
        // number gains a digit.
        while (candidate.length() >= kMaxGeneratedNameLength && !base.isEmpty()) {
            base.remove(base.length() - 1, 1);
            candidate = QvUString::format(u"%s%d", base.c_str(), static_cast<int>(number));
        }
        ++number;
    }
}

int TImpCacheManager::makeSessCfgNameUnique(TSessionConfig* config) {
    if (!QVASSERT(config != nullptr)) return 0;
    const QvUString kept = config->getName();
    // The name is emptied before the search so that the configuration cannot find itself. The
    // look-up answers with the last added match: if that were this configuration, its own id would
    // pass as free and hide an earlier one of the same name.
    config->setName(QvUString());
    config->setName(getUniqueSessCfgName(kept, config->getObjectId()));
    // The comparison is with the name as it was on entry, so 1 means that the first candidate was
    // free.
    return config->getName().compare(kept) == 0 ? 1 : 0;
}

unsigned TImpCacheManager::getDefaultSessionConfigId() {
    for (TSessionConfig* config : m_configs)
        if (config->isDefault()) return config->getObjectId();
    // Some configurations are held but none is the default: nothing is made, and 0 tells the
    // caller so.
    if (!m_configs.isEmpty()) return 0;
    // The unique_ptr owns the new configuration until the add succeeds, so each early return below
    // deletes it.
    auto config = std::make_unique<TSessionConfig>();
    config->changeReposit(m_repository);
    if (config->assignIds(this) != 0) return 0;
    config->setDefault(1);
    config->setName(u"default_session_config");
    config->setDescription(u"Default session configuration object");
    makeSessCfgNameUnique(config.get());
    // A plain pointer is kept because the unique_ptr gives the object up after the add, while the
    // steps below still need it.
    TSessionConfig* made = config.get();
    if (addSessionConfig(made) != 0) return 0;
    config.release();  // the manager holds it now
    // Attributes are filled in only after the add and only when the target has a repository. If
    // one of these checks fails, the configuration stays held without them and its id is still
    // returned.
    if (QVASSERT(m_target != nullptr) && QVASSERT(m_target->getRepository() != nullptr) &&
        QVASSERT(made->getObjectType() != 0) && QVASSERT(made->getAttributeRoot() == nullptr)) {
        // The attribute set comes from the target's repository, which may differ from ours.
        TRepositoryBase* saved = made->getRepository();
        // The repository is switched only for the setAttributes call and then put back, so the
        // configuration ends up belonging to the repository it was made for.
        made->changeReposit(m_target->getRepository());
        made->setAttributes();
        made->changeReposit(saved);
    }
    return made->getObjectId();
}

int TImpCacheManager::addTask(TRepTask* task) {
    if (!QVASSERT(task != nullptr)) return -1;
    // Workflows and worklets have lists of their own; in the task list they would be missed by
    // getWorkflow and getWorklet.
    if (!QVASSERT(task->getObjectType() != kIcmgrWorkflow && task->getObjectType() != kIcmgrWorklet))
        return -1;
    // Names clash only between two reusable tasks, and ids only within one task type. Adding the
    // same task again succeeds without a second entry, which matters because the destructor
    // deletes each entry.
    const int check = icmgrCheckAdd(m_tasks, task, true, true);
    if (check != 0) return check == 1 ? 0 : -1;
    task->setCreateInfo(kIcmgrAccepted);
    m_tasks.append(task);
    return 0;
}

int TImpCacheManager::addSessionConfig(TSessionConfig* config) {
    if (!QVASSERT(config != nullptr)) return -1;
    // Stricter than for tasks: any equal name or id is refused, whatever the type or reusability.
    const int check = icmgrCheckAdd(m_configs, config, false, false);
    if (check != 0) return check == 1 ? 0 : -1;
    config->setCreateInfo(config->getCreateInfo() | kIcmgrAccepted);
    m_configs.append(config);
    return 0;
}

int TImpCacheManager::addScheduler(TRepScheduler* scheduler) {
    if (!QVASSERT(scheduler != nullptr)) return -1;
    const int check = icmgrCheckAdd(m_schedulers, scheduler, true, false);
    if (check != 0) return check == 1 ? 0 : -1;
    scheduler->setCreateInfo(scheduler->getCreateInfo() | kIcmgrAccepted);
    m_schedulers.append(scheduler);
    return 0;
}

int TImpCacheManager::addWorkflow(TWorkflow* workflow) {
    if (!QVASSERT(workflow != nullptr) || !QVASSERT(workflow->getObjectType() == kIcmgrWorkflow)) return -1;
    // Only the workflow list is searched, so a workflow and a worklet may share an id or a name.
    const int check = icmgrCheckAdd(m_workflows, workflow, false, false);
    if (check != 0) return check == 1 ? 0 : -1;
    workflow->setCreateInfo(kIcmgrAccepted);
    m_workflows.append(workflow);
    return 0;
}

int TImpCacheManager::addWorklet(TWorkflow* worklet) {
    if (!QVASSERT(worklet != nullptr) || !QVASSERT(worklet->getObjectType() == kIcmgrWorklet)) return -1;
    const int check = icmgrCheckAdd(m_worklets, worklet, true, false);
    if (check != 0) return check == 1 ? 0 : -1;
    worklet->setCreateInfo(kIcmgrAccepted);
    m_worklets.append(worklet);
    return 0;
}

int TImpCacheManager::addToDeletedList(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return 0;
    const unsigned type = object->getObjectType();
    // Stays false when the type is unknown or the cast fails: such an object is reported but still
    // goes on the deleted list.
    bool held = false;
    if ((type >= 58 && type <= 62) || (type >= 65 && type <= 68) || type == 91) {
        if (QVASSERT(dynamic_cast<TRepTask*>(object) != nullptr)) held = icmgrHolds(m_tasks, object);
    } else if (type == kIcmgrScheduler) {
        if (QVASSERT(dynamic_cast<TRepScheduler*>(object) != nullptr))
            held = icmgrHolds(m_schedulers, object);
    } else if (type == kIcmgrWorklet || type == kIcmgrWorkflow) {
        if (QVASSERT(dynamic_cast<TWorkflow*>(object) != nullptr))
            held = icmgrHolds(type == kIcmgrWorklet ? m_worklets : m_workflows, object);
    } else if (type == kIcmgrSessionConfig) {
        if (QVASSERT(dynamic_cast<TSessionConfig*>(object) != nullptr)) held = icmgrHolds(m_configs, object);
    } else {
        qvassert(__FILE__, __LINE__);
    }
    // A held object is deleted through its own list; listing it here as well would make the
    // destructor delete it twice. The walk below keeps a repeated call from doing the same.
    if (held) return 0;
    for (TRepositObject* listed : m_deleted)
        if (listed == object) return 0;
    m_deleted.append(object);
    return 0;
}

int TImpCacheManager::getNextSequence(const char* sequenceName, unsigned* firstValue, unsigned count) {
    if (!QVASSERT(sequenceName != nullptr) || !QVASSERT(firstValue != nullptr) || !QVASSERT(count != 0))
        return -1;
    for (size_t s = 0; s < kIcmgrSequences; ++s) {
        // The name must match exactly, including case. An unknown name ends in -1 with firstValue
        // untouched.
        if (std::strcmp(sequenceName, kIcmgrSequenceNames[s]) != 0) continue;
        // Each id is drawn separately. With the counter at 4 and count 3, the array receives 5, 6
        // and 7; if another thread draws at the same time, the ids stay unique but may have gaps,
        // so callers must read every element instead of counting on from the first.
        for (unsigned i = 0; i < count; ++i) firstValue[i] = g_icmgrCounters[s].fetch_add(1) + 1;
        return 0;
    }
    return -1;
}
