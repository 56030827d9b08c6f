/*
 * Answers repository and cache calls from plain maps and scripted results, so that a test picks
 * the answers and then reads back what was asked. The repository double and the cache double each
 * have their own ids map, filled by the test before the call, and in both an id of 0 means that
 * the name is unknown. In the cache double the typed getters record their arguments and give null,
 * while the by-name look-ups record the question and then answer it. Both record in call order and
 * clear nothing themselves, so a test that reuses a double sees the earlier entries too.
 */
#pragma once
// Doubles for the folder cache tests: a reference repository that answers locks and by-name
// look-ups, a repository object with the values the caches read, and a folder cache that records
// which typed operation the generic ones chose.

#include <map>
#include <string>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/object/reposobj.h"
#include "reposit/repository/robjects.h"
#include "tests/host/refrepository.h"

// Answers lock, find-by-name and folder-rights questions; records the current folder seen by
// each look-up.
class CacheTestRepository : public TRefRepository {
  public:
    // Returns whatever hostCall answers and keeps no lock state here, so locking the same object
    // twice is simply two calls.
    int lock(TRepositObject* object, int lockType, RLockOptions* options) override {
        return hostCall("lock", {refArg(object), refArg(lockType), refArg(options)});
    }
    // Sets only id; the unnamed output parameters keep what the caller put in them. An unknown
    // name sets id to 0 and returns -1.
    int findMappingId(const QvUString& name, unsigned& id, unsigned&, unsigned&, QvUString&, int, int,
                      int) override {
        // Recorded before the name is looked up, so a failed look-up leaves an entry as well.
        folderSeen.push_back(getProjId());
        id = idOf(name);
        return id != 0 ? 0 : -1;
    }
    // The task type is recorded but does not narrow the search: a name listed in ids gets the same
    // id for every type asked.
    int findTaskId(const QvUString& name, unsigned taskType, unsigned& id, unsigned&, unsigned&, QvUString&,
                   int, int) override {
        taskTypesAsked.push_back(taskType);
        id = idOf(name);
        return id != 0 ? 0 : -1;
    }
    int findConnectionId(const QvUString& name, unsigned type, unsigned& id) override {
        // The value hostCall returns is dropped, so the outcome depends on ids alone.
        hostCall("findConnectionId", {refArg(name), refArg(type)});
        id = idOf(name);
        return id != 0 ? 0 : -1;
    }
    // Lists serverCount registrations of the web-services kind, unless the scripted result fails.
    int listServers(RWTPtrOrderedVector<TGenericObject>& out) override {
        // The base class runs first and its status decides: on a nonzero status the loop below
        // adds nothing and the status is passed on.
        const int status = TRefRepository::listServers(out);
        for (unsigned i = 0; status == 0 && i < serverCount; ++i) {
            // Each entry is a new heap object handed over through out; no pointer to it is kept
            // here.
            auto* entry = new TGenericObject;
            // Counts from 1, so no entry has the id 0: a serverCount of 2 gives the ids 1 and 2.
            entry->id = i + 1;
            entry->objectType = 102;
            entry->objectSubType = 3;
            out.append(entry);
        }
        return status;
    }
    unsigned serverCount = 0;

    // Writes the base class's current-folder fields directly, without a folder fetch. The last
    // argument, folderAttr, ends up in the extra permissions.
    void setFolderRights(unsigned ownerId, unsigned groupId, unsigned permissions, unsigned folderAttr) {
        m_projOwnerId = ownerId;
        m_projGroupId = groupId;
        m_projPermissions = permissions;
        m_projExtraPermissions = folderAttr;
    }

    // Compares the UTF-8 bytes exactly, so "orders" does not find "ORDERS". An entry stored with
    // the id 0 counts as absent.
    unsigned idOf(const QvUString& name) const {
        auto it = ids.find(name.toUtf8());
        return it == ids.end() ? 0 : it->second;
    }

    std::map<std::string, unsigned> ids;
    // One entry per findMappingId call; the task and connection look-ups do not add to it.
    std::vector<unsigned> folderSeen;
    std::vector<unsigned> taskTypesAsked;
};

// A repository object with a kind, a version and names for messages.
class CacheKindObject : public TRepositObject {
  public:
    CacheKindObject(TRepositoryBase* repository, uint32_t objectType, uint32_t version = 1) {
        m_repository = repository;
        m_type = objectType;
        m_version = version;
    }
    uint32_t getObjectType() const override { return m_type; }
    // Gives the same version whatever argument is passed.
    uint32_t getVersionNumber(int) const override { return m_version; }
    // Fixed text that does not follow m_type: an object made with type 21 is still called Target
    // in messages.
    QvUString getObjectTypeName() const override { return u"Target"; }
    QvUString getDispName() const override { return u"ORDERS"; }

    uint32_t m_type;
    uint32_t m_version;
};

// A folder cache whose typed operations record their calls; by-name look-ups answer from ids.
class RecordingCache : public TCacheManager {
  public:
    explicit RecordingCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    // Null until the test sets manager.
    TRepositCacheManager* getRepositCacheManager() override { return manager; }

    // Names of the typed operations called, with their arguments joined.
    std::vector<std::string> calls;

    // note returns nothing, so the comma operator runs it first and the method then yields null. A
    // caller of this double must therefore cope with a null object from every typed getter.
    TRepSource* getSource(unsigned id, unsigned v, unsigned x, int c, int a, int s) override {
        return note("getSource", {id, v, x, c, a, s}), nullptr;
    }
    TRepTarget* getTarget(unsigned id, unsigned v, unsigned x, int c, int a, int s) override {
        return note("getTarget", {id, v, x, c, a, s}), nullptr;
    }
    TLoaderMapping* getMapping(unsigned id, unsigned v, unsigned x, int c, int a, int s) override {
        return note("getMapping", {id, v, x, c, a, s}), nullptr;
    }
    TRepDBD* getDbd(unsigned id, unsigned v, unsigned x, int c, int a, int s) override {
        return note("getDbd", {id, v, x, c, a, s}), nullptr;
    }
    TRepWidget* getWidget(unsigned id, unsigned v, unsigned x, int c, int a, int s) override {
        return note("getWidget", {id, v, x, c, a, s}), nullptr;
    }
    // The seventh argument is recorded last, so a call leaves seven numbers after the name.
    TRepCube* getCube(unsigned id, unsigned v, unsigned x, int c, int a, int s, unsigned seventh) override {
        return note("getCube", {id, v, x, c, a, s, seventh}), nullptr;
    }
    TRepDimension* getDimension(unsigned id, unsigned v, unsigned x, int c, int a, int s) override {
        return note("getDimension", {id, v, x, c, a, s}), nullptr;
    }
    TMappletWidget* getMappletFromWidgetId(unsigned id, unsigned v, unsigned x, int c, int a,
                                           int s) override {
        return note("getMappletFromWidgetId", {id, v, x, c, a, s}), nullptr;
    }
    TRepScheduler* getScheduler(unsigned id, unsigned v, unsigned x, int c, int a, int s) override {
        return note("getScheduler", {id, v, x, c, a, s}), nullptr;
    }
    TWorkflow* getWorklet(unsigned id, unsigned v, unsigned x, int c, int a, int s, int d) override {
        return note("getWorklet", {id, v, x, c, a, s, d}), nullptr;
    }
    TWorkflow* getWorkflow(unsigned id, unsigned v, unsigned x, int c, int a, int s, int d) override {
        return note("getWorkflow", {id, v, x, c, a, s, d}), nullptr;
    }
    TSessionConfig* getSessCfg(unsigned id, unsigned v, unsigned x, int c, int a, int s) override {
        return note("getSessCfg", {id, v, x, c, a, s}), nullptr;
    }
    TRepTask* getTask(unsigned id, unsigned v, unsigned x, int c, int a, int s, int d) override {
        return note("getTask", {id, v, x, c, a, s, d}), nullptr;
    }
    // Takes no version arguments, so only four numbers follow the name: getConnection(7, 1, 0, 0)
    // is recorded as "getConnection 7 1 0 0".
    TRepConnection* getConnection(unsigned id, int c, int a, int s) override {
        return note("getConnection", {id, c, a, s}), nullptr;
    }

    // The database name is recorded between the source name and the flag, but does not affect the
    // answer: the same source name under two databases gets one id.
    unsigned getSourceId(const QvUString& name, const QvUString& dbd, int c) override {
        return lookup("getSourceId", name, {dbd.toUtf8(), std::to_string(c)});
    }
    // The two output strings are never written, so null may be passed for them. Business names are
    // looked up in the same ids map as ordinary names.
    unsigned getSourceIdFromBusinessName(const QvUString& name, QvUString*, QvUString*) override {
        return lookup("getSourceIdFromBusinessName", name, {});
    }
    unsigned getTargetId(const QvUString& name, int c) override {
        return lookup("getTargetId", name, {std::to_string(c)});
    }
    unsigned getTargetIdFromBusinessName(const QvUString& name, QvUString*) override {
        return lookup("getTargetIdFromBusinessName", name, {});
    }
    unsigned getWidgetId(const QvUString& name, unsigned type, int c) override {
        return lookup("getWidgetId", name, {std::to_string(type), std::to_string(c)});
    }
    // The folder appears in the recorded text only; ids is not divided by folder.
    unsigned getMappingId(const QvUString& name, unsigned folder, int c) override {
        return lookup("getMappingId", name, {std::to_string(folder), std::to_string(c)});
    }
    unsigned getMappletId(const QvUString& name, unsigned folder, int c) override {
        return lookup("getMappletId", name, {std::to_string(folder), std::to_string(c)});
    }
    unsigned getTaskId(const QvUString& name, unsigned type, int c) override {
        return lookup("getTaskId", name, {std::to_string(type), std::to_string(c)});
    }
    unsigned getConnectionId(const QvUString& name, unsigned type, int c) override {
        return lookup("getConnectionId", name, {std::to_string(type), std::to_string(c)});
    }
    unsigned getCubeId(const QvUString& name, int c) override {
        return lookup("getCubeId", name, {std::to_string(c)});
    }
    unsigned getDimensionId(const QvUString& name, int c) override {
        return lookup("getDimensionId", name, {std::to_string(c)});
    }
    unsigned getSchedulerId(const QvUString& name, int c) override {
        return lookup("getSchedulerId", name, {std::to_string(c)});
    }
    unsigned getWorkletId(const QvUString& name, int c) override {
        return lookup("getWorkletId", name, {std::to_string(c)});
    }
    unsigned getWorkflowId(const QvUString& name, int c) override {
        return lookup("getWorkflowId", name, {std::to_string(c)});
    }
    unsigned getSessCfgId(const QvUString& name, int c) override {
        return lookup("getSessCfgId", name, {std::to_string(c)});
    }

    // The ids the by-name look-ups answer; a name not listed is free (0).
    std::map<std::string, unsigned> ids;
    // When set, every look-up answers this id whatever the name.
    unsigned alwaysTaken = 0;
    // Counts by-name look-ups only, whereas calls also grows with each typed getter.
    size_t lookups = 0;
    TRepositCacheManager* manager = nullptr;

    using TCacheManager::keepVersion;
    using TCacheManager::renameUnique;

  private:
    // Widening to long long keeps signed and unsigned arguments exact: an int of -1 is written as
    // "-1", not as a large unsigned number.
    void note(const char* name, std::initializer_list<long long> args) {
        std::string text = name;
        for (long long a : args) text += " " + std::to_string(a);
        calls.push_back(text);
    }
    // Joins the operation, the name and the further arguments with single spaces. With ids holding
    // LOAD as 9, getTaskId(u"LOAD", 68, 1) records "getTaskId LOAD 68 1" and returns 9.
    unsigned lookup(const char* op, const QvUString& name, std::vector<std::string> args) {
        ++lookups;
        std::string text = std::string(op) + " " + name.toUtf8();
        for (const auto& a : args) text += " " + a;
        // Recorded before the answer is chosen, so the forced answer below leaves the same trace
        // as an ordinary one.
        calls.push_back(text);
        // Takes precedence over ids. While it is nonzero no name is ever free, so a search for a
        // free name must end by its own limit; 0 switches it off.
        if (alwaysTaken) return alwaysTaken;
        auto it = ids.find(name.toUtf8());
        return it == ids.end() ? 0 : it->second;
    }

    // Borrowed: this class never deletes it, so the test keeps the repository alive as long as the
    // cache uses it.
    TRepositoryBase* m_repository;
};
