// The batch's run: the steps of validate in order, the preparation every fetched object shares,
// and the search of non-reusable tasks through the caches of their parents.

#include <memory>
#include <new>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/incrcach.h"
#include "reposit/cache/savecache.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/validation/validobj.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tworkflow.h"

namespace {

// Message numbers handed to validobjNamed. The text behind each one is used as a format, so it
// must take exactly one string, the object's name.
enum : unsigned {
    kValidobjMsgDeepFetchFailed = 61076,
    kValidobjMsgSessionPending = 61077,
    kValidobjMsgWorkletPending = 61078,
};
// Session is compared both with a record's object type and with a task's type; worklet is compared
// only with a task's type.
enum : unsigned { kValidobjSession = 68, kValidobjWorklet = 70 };
// Error kinds of reportError.
enum : unsigned { kValidobjNotFetched = 1, kValidobjShortcut = 2, kValidobjNotValidated = 3 };

// Looks up the message text and uses it as the format, with name as the single argument.
QvUString validobjNamed(unsigned number, const QvUString& name) {
    QvUString text;
    text.sprint(qvGetMsg(static_cast<int>(number)).c_str(), name.c_str());
    return text;
}

}  // namespace

// The current folder of the object's repository, for the time of one object; the caller's folder
// comes back on every way out.
class TValidateObjects::ProjectGuard {
  public:
    // An empty guard restores nothing. prepareObject leaves it empty when it gives a record up
    // before set, and then the destructor must not touch a repository.
    ProjectGuard() = default;
    // A copy would restore the folder a second time, possibly while the first guard's object is
    // still being worked on.
    ProjectGuard(const ProjectGuard&) = delete;
    ProjectGuard& operator=(const ProjectGuard&) = delete;
    ~ProjectGuard() {
        if (m_repository != nullptr) m_repository->setProjId(m_saved);
    }
    // Remembers the folder only on the first call, so a later call on the same repository still
    // leads back to the original: with folder 5 current, set to 9 and then to 7, the destructor
    // restores 5. One guard must stay with one repository, because only the first is remembered.
    void set(TRepositoryBase* repository, unsigned folderId) {
        if (m_repository == nullptr) {
            m_repository = repository;
            m_saved = repository->getProjId();
        }
        repository->setProjId(folderId);
    }

  private:
    TRepositoryBase* m_repository = nullptr;  // not owned
    unsigned m_saved = 0;
};

// Made anew for each turn of a step's loop. The caller fills props and prepareObject fills the
// rest; when the turn ends, by continue or return too, the guard puts the previous folder back.
struct TValidateObjects::Prepared {
    TRepFatVersionProps* props = nullptr;
    TRepositoryBase* repository = nullptr;
    ProjectGuard project;
};

// ---- validate ----

int TValidateObjects::validate() {
    // Clears the flag that setSkippedObjects reads at the end, so a mark left from before the run
    // cannot hide a record that no step reached.
    markObjectsAsNotValidated();
    using Step = int (TValidateObjects::*)();
    // The order matters: the host's modified folders are saved before anything is fetched, and
    // sessions are validated before workflows, because sessions that became valid must already
    // wait in their parents' caches when the workflow step saves those parents.
    static constexpr Step kSteps[] = {
        &TValidateObjects::saveOpenFolders,  &TValidateObjects::validateSources,
        &TValidateObjects::validateTargets,  &TValidateObjects::validateWidgets,
        &TValidateObjects::validateMapplets, &TValidateObjects::validateMappings,
        &TValidateObjects::validateTasks,    &TValidateObjects::validateWorkflows,
    };
    // The first non-zero step ends the run, but the lines after the loop still execute, so a
    // cancelled batch also gets its skipped list and its clean-up.
    for (Step step : kSteps)
        if ((this->*step)() != 0) break;
    setSkippedObjects();
    // The parents' caches were given the address of m_primaries, so they are dropped before that
    // list is emptied.
    resetNRUCaches();
    m_primaries.clear();
    return 0;
}

void TValidateObjects::markObjectsAsNotValidated() {
    for (TRepFatVersionProps* props : m_objects)
        if (props != nullptr) props->setValidated(0);
}

// Must run after the steps: a record whose validated flag is still 0 by then counts as skipped.
// Null entries are passed over.
void TValidateObjects::setSkippedObjects() {
    for (TRepFatVersionProps* props : m_objects)
        if (props != nullptr && !props->isValidated()) addResult(m_skipped, props);
}

// Ignores null and keeps one entry per cache, since many records of the list can share a folder.
void TValidateObjects::rememberPrimary(TCacheManager* cacheManager) {
    if (cacheManager != nullptr && !m_primaries.contains(cacheManager)) m_primaries.append(cacheManager);
}

// Works in two rounds: first it collects the modified open folders, then, once the host agrees, it
// saves them. Returning -1 on a refusal or on the first failed save stops the whole batch before
// any object is validated.
int TValidateObjects::saveOpenFolders() {
    if (!(m_flags & FLAG_SAVE)) return 0;
    RWTValOrderedVector<QvUString> names(8);
    RWTValOrderedVector<TCacheManager*> caches(8);
    for (TRepFatVersionProps* props : m_objects) {
        if (props == nullptr) continue;
        TCacheManager* cache = nullptr;
        // A non-zero answer only passes over this record here, whereas in prepareObject it ends
        // the step.
        if (getPrimaryCacheManager(props->getRepositoryId(), props->getSubjectId(), cache) != 0 ||
            cache == nullptr || caches.contains(cache))
            continue;
        // This one only asks whether there are changes, hence no log; the object that really saves
        // is built after the host has answered.
        TSaveCacheData probe(cache, 0, nullptr);
        if (!probe.hasModifiedData()) continue;
        const QvUString name = cache->getFolderName();
        if (names.contains(name)) continue;
        names.append(name);
        caches.append(cache);
    }
    // With nothing modified the host is not asked at all.
    if (caches.isEmpty()) return 0;
    if (saveFolders(names) != 0) return -1;
    // The host may have answered by switching the saving off.
    if (!(m_flags & FLAG_SAVE)) return 0;
    for (TCacheManager* cache : caches) {
        TSaveCacheData save(cache, 0, m_log);
        // Asks again for modified data because saveFolders ran in between and the host may have
        // changed the state of its caches.
        if (save.hasModifiedData() && save.saveToRepository() != 0) return -1;
    }
    return 0;
}

// These categories are not validated by the batch: the host gets one report per matching record,
// the validated flag is left alone, and the result 0 lets the next step run.
int TValidateObjects::reportCategory(unsigned category) {
    for (size_t i = 0; i < m_objects.entries(); ++i) {
        TRepFatVersionProps* props = m_objects[i];
        if (props != nullptr && isObjectInCategory(category, props->getObjectType()))
            reportError(kValidobjNotValidated, static_cast<unsigned>(i));
    }
    return 0;
}

int TValidateObjects::validateSources() {
    return reportCategory(VALIDATE_SOURCES);
}
int TValidateObjects::validateTargets() {
    return reportCategory(VALIDATE_TARGETS);
}
int TValidateObjects::validateWidgets() {
    return reportCategory(VALIDATE_TRANSFORMATIONS);
}

// ---- one object ----

TValidateObjects::PrepResult TValidateObjects::prepareObject(unsigned index, Prepared& prepared) {
    TRepFatVersionProps* props = prepared.props;
    if (props->isShortcut()) {
        reportError(kValidobjShortcut, index);
        return PREP_LEFT;
    }
    prepared.repository = getRepositoryBase(m_repository, props->getRepositoryId());
    if (prepared.repository == nullptr) {
        reportError(kValidobjNotFetched, index);
        return PREP_LEFT;
    }
    // Only sessions have their repository connected here. A non-zero result is a failure and costs
    // this one record, not the step.
    if (props->getObjectType() == kValidobjSession &&
        prepared.repository->connectRepository(prepared.repository->getRepName(), nullptr, 0, 0, 0, 1, 1,
                                               0) != 0) {
        reportError(kValidobjNotFetched, index);
        return PREP_LEFT;
    }
    // From here on the repository's current folder is changed; the guard in prepared undoes it
    // when the caller's loop turn ends, so prepared must live as long as the work on the object.
    prepared.project.set(prepared.repository, props->getSubjectId());
    // The phase numbers used by the steps are 1 for preparing, 2 for validating and 3 for saving.
    // Cancellation is asked for right after the progress call, before the costly work of that
    // phase begins.
    updateProgess(1, index);
    if (isCancelled()) return PREP_CANCELLED;
    TCacheManager* primary = nullptr;
    if (getPrimaryCacheManager(props->getRepositoryId(), props->getSubjectId(), primary) != 0)
        return PREP_END_STEP;
    // Has to happen before the caller makes a cache manager, which receives m_primaries and should
    // find this folder's open cache in it.
    rememberPrimary(primary);
    return PREP_READY;
}

int TValidateObjects::validateMapplets() {
    return validateMappingKind(VALIDATE_MAPPLETS);
}
int TValidateObjects::validateMappings() {
    return validateMappingKind(VALIDATE_MAPPINGS);
}

// Shared by mapplets and mappings, which differ only in how the mapping is reached from the
// fetched object. Fetching, validating and saving one object all take place within one loop turn.
int TValidateObjects::validateMappingKind(unsigned category) {
    for (size_t i = 0; i < m_objects.entries(); ++i) {
        const auto index = static_cast<unsigned>(i);
        Prepared prepared;
        prepared.props = m_objects[i];
        if (prepared.props == nullptr || !isObjectInCategory(category, prepared.props->getObjectType()))
            continue;
        const PrepResult ready = prepareObject(index, prepared);
        if (ready == PREP_CANCELLED) return -1;
        if (ready == PREP_END_STEP) return 0;
        if (ready != PREP_READY) continue;
        TRepFatVersionProps* props = prepared.props;

        // Owns what is fetched through it and dies with the loop turn, so object and mapping must
        // not be kept beyond it; the save therefore happens at once.
        TIncrRepCacheManager manager(prepared.repository, props->getRepositoryId(), &m_primaries);
        TCacheManager* folder = manager.getFolderCache(props->getSubjectId(), 1, nullptr);
        TRepositObject* object = folder == nullptr
                                     ? nullptr
                                     : folder->getRepositObject(props->getObjectType(), props->getObjectId(),
                                                                props->getVersionNumber(), 0, 0, 1, 1, 1);
        TLoaderMapping* mapping = nullptr;
        if (category == VALIDATE_MAPPLETS) {
            auto* mapplet = dynamic_cast<TMappletWidget*>(object);
            mapping = mapplet != nullptr ? mapplet->getMapping() : nullptr;
        } else {
            // The cast of a null object gives null, so the single test below covers a missing
            // folder, a missing object and an object of another type.
            mapping = dynamic_cast<TLoaderMapping*>(object);
        }
        if (mapping == nullptr) {
            reportError(kValidobjNotFetched, index);
            continue;
        }
        // Taken before validating, because only a change from invalid to valid calls for a save.
        // Was 0, now 1: the record enters m_invalidBefore and m_valid and is saved if FLAG_SAVE is
        // set. Was 1, now 1: it enters m_valid alone and nothing is saved. Was 1, now 0: it enters
        // m_invalidAfter.
        const int wasValid = mapping->isValid() ? 1 : 0;
        if (!wasValid) addResult(m_invalidBefore, props);
        updateProgess(2, index);
        if (isCancelled()) return -1;
        const int valid = mapping->validateMapping(m_log, 0) ? 1 : 0;
        addResult(valid ? m_valid : m_invalidAfter, props);
        props->setValid(valid);
        if (!wasValid && valid && (m_flags & FLAG_SAVE)) {
            updateProgess(3, index);
            if (isCancelled()) return -1;
            // A mapplet is held, and saved, as its transformation.
            // Each object's outcome goes to the saved or not-saved list the host reads; the run goes on.
            (void)saveObject(folder, object, props);
        }
    }
    return 0;
}

// On return, cache is non-null only if the task was fetched through a parent's cache, which then
// owns it. Otherwise the task belongs to temporary, which the caller must delete, also when the
// result is null, and only after it has finished with the task.
TRepositObject* TValidateObjects::findTask(Prepared& prepared, int reusableParentKey,
                                           TValidateNRUCache*& cache, TIncrRepCacheManager*& temporary,
                                           TCacheManager*& folderCache) {
    TRepFatVersionProps* props = prepared.props;
    const unsigned repositoryId = props->getRepositoryId();
    unsigned parentId = props->getParentId();
    unsigned parentVersion = props->getParentVersion();
    const unsigned parentType = props->getParentType();
    const int reusable = props->getIsReusable() ? 1 : 0;
    // Example: the record names parent 12 version 3 but the task names 15 version 1. The first
    // attempt fetches through the cache of 12, sees the difference and drops that cache; the
    // second fetches the task again through the cache of 15 and accepts it without another
    // comparison.
    for (int attempt = 0; attempt < 2; ++attempt) {
        cache = nullptr;
        folderCache = nullptr;
        TRepositCacheManager* manager = nullptr;
        if (!reusable && parentId != 0) {
            // A child creates its parent's cache when there is none, since it may have to wait
            // there for the parent's save.
            cache = getNRUCacheManager(prepared.repository, repositoryId, &m_primaries, parentId, parentType,
                                       parentVersion, 1);
            if (cache != nullptr) manager = cache->getCacheManager();
        } else if (reusable && reusableParentKey) {
            // A reusable object is itself the parent, so its own id, type and version form the
            // key. Nothing is created: without a cache no child was fetched for it, and the
            // temporary manager will do. When a cache exists, parent and children must come from
            // the same manager to be saved together.
            cache = getNRUCacheManager(prepared.repository, repositoryId, &m_primaries, props->getObjectId(),
                                       props->getObjectType(), props->getVersionNumber(), 0);
            if (cache != nullptr) manager = cache->getCacheManager();
        }
        // Reached by reusable objects without a cache, by children that name no parent, and on the
        // second attempt if the task names parent 0.
        if (manager == nullptr) {
            cache = nullptr;
            if (temporary == nullptr)
                temporary =
                    new (std::nothrow) TIncrRepCacheManager(prepared.repository, repositoryId, &m_primaries);
            manager = temporary;
        }
        // Also catches a failed allocation above, as the nothrow form of new returns null.
        if (!QVASSERT(manager != nullptr)) return nullptr;
        folderCache = manager->getFolderCache(props->getSubjectId(), 1, nullptr);
        auto* task = folderCache == nullptr ? nullptr
                                            : dynamic_cast<TRepTask*>(folderCache->getRepositObject(
                                                  props->getObjectType(), props->getObjectId(),
                                                  props->getVersionNumber(), 0, 0, 1, 1, 0));
        if (task == nullptr) return nullptr;
        // The record may name another parent than the task does: the task's own word wins.
        if (cache != nullptr && !task->isReusable() && attempt == 0 &&
            (task->getReusableParentIdForChildren() != cache->getParentId() ||
             task->getReusableParentVerNumForChildren() != cache->getParentVersion())) {
            // Both values are copied before the cache goes, because the task is owned by that
            // cache's manager and must not be read afterwards.
            parentId = task->getReusableParentIdForChildren();
            parentVersion = task->getReusableParentVerNumForChildren();
            deleteNRUCache(cache);
            cache = nullptr;
            continue;
        }
        return task;
    }
    // The second attempt always returns inside the loop, since the comparison of parents applies
    // to attempt 0 only.
    return nullptr;
}

// Validates sessions; other task types are only reported. A reusable session is saved at once,
// while a non-reusable one is queued in its parent's cache for validateWorkflows.
int TValidateObjects::validateTasks() {
    for (size_t i = 0; i < m_objects.entries(); ++i) {
        const auto index = static_cast<unsigned>(i);
        Prepared prepared;
        prepared.props = m_objects[i];
        if (prepared.props == nullptr || !isObjectInCategory(VALIDATE_TASKS, prepared.props->getObjectType()))
            continue;
        if (prepared.props->getObjectType() != kValidobjSession) {
            reportError(kValidobjNotValidated, index);
            continue;
        }
        const PrepResult ready = prepareObject(index, prepared);
        if (ready == PREP_CANCELLED) return -1;
        if (ready == PREP_END_STEP) return 0;
        if (ready != PREP_READY) continue;
        TRepFatVersionProps* props = prepared.props;

        TValidateNRUCache* cache = nullptr;
        TIncrRepCacheManager* temporaryManager = nullptr;
        TCacheManager* folder = nullptr;
        TRepositObject* found = findTask(prepared, 0, cache, temporaryManager, folder);
        // Takes over the manager findTask may have made, before the first continue can leak it.
        // Being declared after prepared, it is destroyed first, while the object's folder is still
        // the current one.
        std::unique_ptr<TIncrRepCacheManager> temporary(temporaryManager);
        auto* session = dynamic_cast<TSessionTask*>(found);
        if (session == nullptr) {
            reportError(kValidobjNotFetched, index);
            continue;
        }
        if (session->deepFetch(0) != 0) {
            printOutputMessage(validobjNamed(kValidobjMsgDeepFetchFailed, objectName(index)));
            continue;
        }
        const int wasValid = session->isValid() ? 1 : 0;
        if (!wasValid) addResult(m_invalidBefore, props);
        updateProgess(2, index);
        if (isCancelled()) return -1;
        // The sense is reversed here: a result of 1 means invalid and any other value counts as
        // valid, whereas validateMapping and validateWorkflow return non-zero for valid.
        int valid = session->validateObj(nullptr, m_log, nullptr, nullptr, 1) != 1 ? 1 : 0;
        if (valid && doPhysicalValidation(session) == 0) valid = 0;
        addResult(valid ? m_valid : m_invalidAfter, props);
        props->setValid(valid);
        if (!wasValid && valid && (m_flags & FLAG_SAVE)) {
            updateProgess(3, index);
            if (isCancelled()) return -1;
            if (session->isReusable()) {
                // Each object's outcome goes to the saved or not-saved list the host reads; the run goes on.
                (void)saveObject(folder, session, props);
            } else if (cache != nullptr) {
                printOutputMessage(validobjNamed(kValidobjMsgSessionPending, objectName(index)));
                // The entry keeps bare pointers to folder and session. They outlive this loop turn
                // because the cache's manager owns them, which would not hold for objects from the
                // temporary manager.
                cache->addObject(folder, session, props);
            }
        }
    }
    return 0;
}

int TValidateObjects::validateWorkflows() {
    // Children first, so that they wait in their parents' caches when the parents are saved.
    if (validateWorkflowPass(0) != 0) return -1;
    return validateWorkflowPass(1);
}

// The record's reusable flag picks the pass, but further down the fetched object's own flag
// decides between saving and queuing. An ended step returns 0, so the reusable pass still runs
// after a non-reusable pass that stopped early.
int TValidateObjects::validateWorkflowPass(int reusablePass) {
    for (size_t i = 0; i < m_objects.entries(); ++i) {
        const auto index = static_cast<unsigned>(i);
        Prepared prepared;
        prepared.props = m_objects[i];
        if (prepared.props == nullptr ||
            !isObjectInCategory(VALIDATE_WORKFLOWS, prepared.props->getObjectType()) ||
            (prepared.props->getIsReusable() ? 1 : 0) != reusablePass)
            continue;
        const PrepResult ready = prepareObject(index, prepared);
        if (ready == PREP_CANCELLED) return -1;
        if (ready == PREP_END_STEP) return 0;
        if (ready != PREP_READY) continue;
        TRepFatVersionProps* props = prepared.props;

        TValidateNRUCache* cache = nullptr;
        TIncrRepCacheManager* temporaryManager = nullptr;
        TCacheManager* folder = nullptr;
        // The 1 lets a reusable workflow or worklet find the cache its children have filled;
        // validateTasks passes 0 because a session is not looked up as a parent.
        TRepositObject* found = findTask(prepared, 1, cache, temporaryManager, folder);
        std::unique_ptr<TIncrRepCacheManager> temporary(temporaryManager);
        auto* workflow = dynamic_cast<TWorkflow*>(found);
        if (workflow == nullptr) {
            reportError(kValidobjNotFetched, index);
            continue;
        }
        workflow->setOutputStream(m_log);
        if (workflow->deepFetch(0) != 0) continue;
        const int wasValid = workflow->isValid() ? 1 : 0;
        if (!wasValid) addResult(m_invalidBefore, props);
        updateProgess(2, index);
        if (isCancelled()) return -1;
        int valid = workflow->validateWorkflow(m_log) ? 1 : 0;
        if (valid && doPhysicalValidation(workflow) == 0) valid = 0;
        addResult(valid ? m_valid : m_invalidAfter, props);
        props->setValid(valid);

        const int reusable = workflow->isReusable() ? 1 : 0;
        int save = !wasValid && valid && (m_flags & FLAG_SAVE);
        // An object that was already valid may still have to be saved for the sake of its
        // children: with wasValid 1 and one session pending in its cache, a reusable parent is
        // saved all the same, since that session can only be stored with it.
        if (!save && valid && cache != nullptr) {
            if (reusable) {
                save = cache->hasObjects();
            } else {
                // A non-reusable worklet shares the cache with other children of the same parent,
                // so a pending entry alone proves nothing. It joins the queue only if a pending
                // non-reusable session or worklet has an instance inside it; one match is enough.
                for (const TValidateNRUObject& pending : cache->getObjects()) {
                    auto* child = dynamic_cast<TRepTask*>(pending.getObject());
                    if (child == nullptr || child->isReusable()) continue;
                    const uint32_t type = child->getTaskType();
                    if (type != kValidobjSession && type != kValidobjWorklet) continue;
                    std::unique_ptr<TWorkflow::InstanceList> own =
                        workflow->getInstancesByTaskId(child->getObjectId(), type);
                    if (own != nullptr && !own->isEmpty()) {
                        save = 1;
                        break;
                    }
                }
            }
        }
        if (!save) continue;
        updateProgess(3, index);
        if (isCancelled()) return -1;
        // With a cache, the parent goes out in one save with its pending children; without one
        // there is nothing waiting and it is saved alone.
        if (reusable) {
            // Each object's outcome goes to the saved or not-saved list the host reads; the run goes on.
            if (cache != nullptr)
                (void)saveNRUCache(cache, folder, workflow, props);
            else
                (void)saveObject(folder, workflow, props);
        } else if (cache != nullptr) {
            printOutputMessage(validobjNamed(kValidobjMsgWorkletPending, objectName(index)));
            // Not saved here: the worklet waits for the second pass, which saves its reusable
            // parent if that parent is in the list and proves valid.
            cache->addObject(folder, workflow, props);
        }
    }
    return 0;
}
