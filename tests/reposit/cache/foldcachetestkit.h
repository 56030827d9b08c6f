#pragma once
// Doubles for the folder cache tests: a reference repository that hands out scripted objects from
// its fetches, and small subclasses of the domain classes that count their deletion and record the
// calls the cache makes on them.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/wkltcache.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/reposit/cache/cachetestkit.h"

constexpr unsigned kFolder = 7;
constexpr unsigned kOtherFolder = 8;

// Adds a deletion counter to any domain class.
template <class T>
class Counted : public T {
  public:
    explicit Counted(int* deletions = nullptr) : m_deletions(deletions) {}
    ~Counted() override {
        if (m_deletions != nullptr) ++*m_deletions;
    }
    int* m_deletions;
};

// Fills the members every held object needs: repository, id, folder, name.
template <class T>
T* fill(T* object, TRepositoryBase* repository, unsigned id, unsigned folder, const QvUString& name = u"") {
    object->changeReposit(repository);
    if constexpr (requires { object->m_taskId; }) {
        object->m_taskId = id;
        object->m_subjectId = folder;
    } else {
        object->m_objectId = id;
        object->m_subjectId = folder;
    }
    object->setName(name);
    return object;
}

// A source with its definition; the definition owns the source.
inline TRepDBD* makeDbd(TRepositoryBase* repository, unsigned dbdId, unsigned sourceId, unsigned folder,
                        const QvUString& name = u"ORA", const QvUString& sourceName = u"SRC",
                        int* sourceDeletions = nullptr) {
    auto* dbd = fill(new TRepDBD, repository, dbdId, folder, name);
    dbd->setSource(fill(new Counted<TRepSource>(sourceDeletions), repository, sourceId, folder, sourceName));
    return dbd;
}

// A task of a given type that records its deep fetches and updates and answers scripted results.
class ScriptedTask : public TRepTask {
  public:
    explicit ScriptedTask(uint32_t type = 58) { m_taskType = type; }
    int deepFetch(unsigned) override { return ++deepFetches, deepResult; }
    int updateObject(const TUpdateObjectContext*) override { return ++updates, updateResult; }
    int deepFetches = 0, deepResult = 0, updates = 0, updateResult = 0;
};

class ScriptedWorkflow : public TWorkflow {
  public:
    explicit ScriptedWorkflow(uint32_t type, int reusable = 1) {
        setObjectType(type);
        m_reusable = reusable;
    }
    int deepFetch(unsigned) override { return 0; }
    int updateObject(const TUpdateObjectContext*) override { return ++updates, updateResult; }
    int updates = 0, updateResult = 0;
};

// An instance whose fetch gives it a task and is counted.
class ScriptedInstance : public TTaskInstance {
  public:
    ScriptedInstance(TRepTask* task, int* fetches) : m_toFetch(task), m_fetches(fetches) {}
    int deepFetch() override {
        ++*m_fetches;
        setTask(m_toFetch);
        return 0;
    }
    TRepTask* m_toFetch;
    int* m_fetches;
};

// A mapping whose dependency re-linking is counted instead of reported.
class LinkedMapping : public TLoaderMapping {
  public:
    int setWidgetDependencyPointers() override { ++relinks; return 0; }
    int relinks = 0;
};

// Answers the fetches from scripted factories (null factory: the fetch fails) and reads the folder
// it was asked in.
class FolderTestRepository : public CacheTestRepository {
  public:
    std::function<TRepTarget*(unsigned id)> targets;
    std::function<TRepDBD*(unsigned id)> dbds;
    std::function<TRepositObject*(unsigned id, int mode)> tasks;
    std::function<TLoaderMapping*(unsigned id, int expand)> mappings;
    std::function<TCacheWorkletHierarchy*(unsigned id)> hierarchies;
    unsigned folderAtFetch = 0;
    TRepFolder folder;  // what fetchFolder answers

    int fetchTarget(unsigned id, unsigned version, unsigned refTime, TRepTarget*& out, eQVShortCutMode mode,
                    unsigned lockType) override {
        folderAtFetch = getProjId();
        const int rc = hostCall(
            "fetchTarget", {refArg(id), refArg(version), refArg(refTime), refArg(mode), refArg(lockType)});
        out = targets ? targets(id) : nullptr;
        return rc;
    }
    int fetchDBD(unsigned id, unsigned version, unsigned refTime, TRepDBD*& out, eQVShortCutMode mode,
                 unsigned lockType) override {
        const int rc = hostCall(
            "fetchDBD", {refArg(id), refArg(version), refArg(refTime), refArg(mode), refArg(lockType)});
        out = dbds ? dbds(id) : nullptr;
        return rc;
    }
    int fetchTask(unsigned folderId, unsigned id, unsigned version, unsigned refTime, TRepositObject*& out,
                  eQVShortCutMode mode) override {
        const int rc = hostCall(
            "fetchTask", {refArg(folderId), refArg(id), refArg(version), refArg(refTime), refArg(mode)});
        out = tasks ? tasks(id, mode) : nullptr;
        return rc;
    }
    int fetchMapping(unsigned id, unsigned version, unsigned refTime, TLoaderMapping*& out,
                     eQVShortCutMode mode, TRepWidget* widget, int expand, unsigned lockType) override {
        const int rc = hostCall("fetchMapping", {refArg(id), refArg(version), refArg(refTime), refArg(mode),
                                                 refArg(widget), refArg(expand), refArg(lockType)});
        out = mappings ? mappings(id, expand) : nullptr;
        return rc;
    }
    int fetchWorkletHierarchy(unsigned folderId, unsigned workflowId, TCacheWorkletHierarchy*& out) override {
        const int rc = TRefRepository::fetchWorkletHierarchy(folderId, workflowId, out);
        out = hierarchies ? hierarchies(workflowId) : nullptr;
        return rc;
    }
    int fetchFolder(unsigned folderId, TRepFolder* out) override {
        const int rc = TRefRepository::fetchFolder(folderId, out);
        if (rc == 0) out->assign(folder);
        return rc;
    }
};

// A folder cache that opens its protected operations to the tests.
class OpenFolderCache : public TFolderCacheManager {
  public:
    using TFolderCacheManager::getAppCreateInfoFlag;
    using TFolderCacheManager::isOurObject;
    using TFolderCacheManager::propagateInitProps;
    using TFolderCacheManager::propagateInitPropsAfterFetch;
    using TFolderCacheManager::TFolderCacheManager;
};
