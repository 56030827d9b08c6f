#pragma once
// Doubles for the save tests: objects whose writes are logged and scripted, a folder cache that
// holds a plain list of them, and a reference repository that answers the pre-save check,
// check-in and worklet-version look-ups from scripts.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "reposit/cache/savecache.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/utils/zostream.h"
#include "tests/reposit/cache/foldcachetestkit.h"

// The shared log of writes: "insert 3", "update 4", "delete 5".
using WriteLog = std::vector<std::string>;

// Adds logged, scripted writes and version records to a domain class.
template <class Base>
class Saved : public Base {
  public:
    Saved(WriteLog* log, uint32_t id) : m_log(log), m_id(id) { m_props.setObjectId(id); }
    uint32_t getObjectId() const override { return m_id; }
    uint32_t getSubjectId(int) const override { return kFolder; }
    uint32_t getVersionNumber(int) const override { return version; }
    int insertRep(zostream*) override { return write("insert", insertResult); }
    int updateRep(zostream*) override { return write("update", updateResult); }
    int deleteRep(zostream*) override { return write("delete", deleteResult); }
    TRepVersionProps* getVersionProps(int) const override { return const_cast<TRepVersionProps*>(&m_props); }
    TRepFatVersionProps* getFatVersionProps(int, int) override { return new TRepFatVersionProps(m_props); }
    void setIsVisible(uint32_t visibility, int) override { visible = visibility; }
    void setModified(int modified) override {
        // Version records would route the change through check-out; these objects keep it simple.
        if (modified)
            this->m_status |= TRepositObject::ST_MODIFIED;
        else
            this->m_status &= ~TRepositObject::ST_MODIFIED;
    }

    int write(const char* what, int result) {
        if (m_log != nullptr) m_log->push_back(std::string(what) + " " + std::to_string(m_id));
        return result;
    }

    WriteLog* m_log;
    uint32_t m_id;
    TRepVersionProps m_props;
    uint32_t version = 1;
    uint32_t visible = 0;
    int insertResult = 0, updateResult = 0, deleteResult = 0;
};

// A plain object of any kind.
class SavedObject : public Saved<TRepositObject> {
  public:
    SavedObject(WriteLog* log, uint32_t type, uint32_t id, int reusable = 1)
        : Saved<TRepositObject>(log, id), m_type(type), m_reusable(reusable) {}
    uint32_t getObjectType() const override { return m_type; }
    int isReusable() const override { return m_reusable; }
    uint32_t m_type;
    int m_reusable;
};

// A task whose hand-down of parent identity is counted instead of reported.
template <class Base>
class SavedTaskOf : public Saved<Base> {
  public:
    using Saved<Base>::Saved;
    void propagateParentID(uint32_t, uint32_t, int) override { ++propagations; }
    void propagateRefTime(uint32_t) override {}
    int deepFetch(unsigned) override { return deepFetchResult; }
    void setInvalidated(int invalidated) override { m_invalidated = invalidated; }
    int getIsInvalidated(int) const override { return m_invalidated; }
    int propagations = 0;
    int m_invalidated = 0;
    int deepFetchResult = 0;
};

// Stands by itself, as sources, definitions and mappings do once their classes are complete.
template <class Base>
class Standalone : public Base {
  public:
    using Base::Base;
    int isReusable() const override { return 1; }
};

class SavedTask : public SavedTaskOf<TRepTask> {
  public:
    SavedTask(WriteLog* log, uint32_t type, uint32_t id) : SavedTaskOf<TRepTask>(log, id) {
        m_taskType = type;
        m_reusable = 1;
        setName(QvUString(("task_" + std::to_string(id)).c_str()));
    }
};

class SavedFlow : public SavedTaskOf<TWorkflow> {
  public:
    SavedFlow(WriteLog* log, uint32_t type, uint32_t id, int reusable, uint32_t parentId = 0)
        : SavedTaskOf<TWorkflow>(log, id) {
        setObjectType(type);
        m_reusable = reusable;
        setParentId(parentId);
        setName(QvUString(("flow_" + std::to_string(id)).c_str()));
    }
    // Runs worklet inside this flow.
    void holds(const TRepositObject* worklet) {
        auto* instance = new TTaskInstance;
        instance->setTaskId(worklet->getObjectId());
        addTaskInstance(instance);
    }
};

// A folder cache over a plain list of objects (owned), with the answers the save asks for.
class ListCache : public TCacheManager {
  public:
    explicit ListCache(TRepositoryBase* repository) : m_repository(repository) {}
    ~ListCache() override {
        for (TRepositObject* object : objects) delete object;
    }
    TRepositoryBase* getRepository() const override { return m_repository; }
    unsigned getSubjectId() const override { return kFolder; }
    QvUString getFolderName() override { return u"SALES"; }
    int isReadOnly() override { return readOnly; }
    int isOpenInClientTool(const TRepositObject*) const override { return openInTool; }

    template <class T>
    T* hold(T* object) {
        object->changeReposit(m_repository);
        objects.push_back(object);
        return object;
    }
    void getAllObjects(RWTValOrderedVector<TRepositObject*>& out, unsigned type) const override {
        for (TRepositObject* object : objects)
            if (type == 0 || object->getObjectType() == type) {
                out.append(object);
                ++listed[type];
            }
    }
    TWorkflow* getWorkflow(unsigned id, unsigned version, unsigned, int, int, int skipDeleted, int) override {
        return find(71, id, version, skipDeleted);
    }
    TWorkflow* getWorklet(unsigned id, unsigned version, unsigned, int, int, int skipDeleted, int) override {
        return find(70, id, version, skipDeleted);
    }
    // 0 when held; 1 (refused, still the caller's) with refuseAdds.
    int addWorkflow(TWorkflow* workflow) override { return refuseAdds ? 1 : (hold(workflow), 0); }
    int addWorklet(TWorkflow* worklet) override { return refuseAdds ? 1 : (hold(worklet), 0); }
    int readLock(TRepositObject*) override { return calls.push_back("readLock"), 1; }
    int writeLock(TRepositObject*) override { return calls.push_back("writeLock"), 1; }
    int writeUnlock(TRepositObject*) override { return calls.push_back("writeUnlock"), 1; }
    int synchronize(const TUpdateObjectContext* context) override {
        synchronized.push_back(context->getObjects().entries());
        return synchronizeResult;
    }

    TWorkflow* find(uint32_t type, unsigned id, unsigned version, int skipDeleted) {
        ++lookups;
        for (TRepositObject* object : objects) {
            if (object->getObjectType() != type || object->getObjectId() != id) continue;
            if (skipDeleted && object->isDeleted()) continue;
            if (version != 0 && object->getVersionNumber(0) != version) continue;
            return dynamic_cast<TWorkflow*>(object);
        }
        return nullptr;
    }

    std::vector<TRepositObject*> objects;
    std::vector<std::string> calls;
    std::vector<size_t> synchronized;
    int readOnly = 0;
    int refuseAdds = 0;
    int synchronizeResult = 0;
    int openInTool = 0;
    int lookups = 0;
    // Objects handed out by getAllObjects, by the type asked for: what a walk over the cache visits.
    mutable std::map<unsigned, size_t> listed;

  private:
    TRepositoryBase* m_repository;
};

// The server's verdict for one check of one attempt (attempt counts from 0).
struct Verdict {
    unsigned resultCode = 0;
    QvUString message;
};

class SaveTestRepository : public FolderTestRepository {
  public:
    // A host builds its tree of object kinds before it saves.
    SaveTestRepository() {
        setRepName(u"REPO");
        EXPECT_EQ(initObjectTree(), 0);
        clearCalls();
    }

    // The transformations, by object id, whose sequence values a refresh changes.
    std::set<unsigned> refreshedSequences;
    int refreshSequenceValues(TRepTable* widget, int* changed) override {
        const int rc = hostCall("refreshSequenceValues", {refArg(widget->getObjectId())});
        if (changed != nullptr) *changed = refreshedSequences.count(widget->getObjectId()) ? 1 : 0;
        return rc;
    }

    // Checks seen per attempt, by object id.
    std::vector<std::vector<unsigned>> checked;
    std::function<Verdict(size_t attempt, size_t index, const RPreSaveChkElem& check)> verdicts;
    // The check answers success with no verdict list.
    bool noVerdicts = false;
    // The stored worklet records fetchNRWletForDiff appends (copied).
    std::vector<TRepVersionProps> storedWorklets;

    int multiPreSaveCheck(unsigned folderId, RWTPtrOrderedVector<RPreSaveChkElem>& elements,
                          RWTPtrOrderedVector<RPreSaveChkReplyElem>*& out) override {
        const int rc = TRefRepository::multiPreSaveCheck(folderId, elements, out);
        if (rc != 0) return rc;
        if (noVerdicts) return 0;
        const size_t attempt = checked.size();
        checked.emplace_back();
        out = new RWTPtrOrderedVector<RPreSaveChkReplyElem>;
        for (size_t i = 0; i < elements.entries(); ++i) {
            checked.back().push_back(elements[i]->objectId);
            auto* reply = new RPreSaveChkReplyElem;
            if (verdicts) {
                const Verdict verdict = verdicts(attempt, i, *elements[i]);
                reply->resultCode = verdict.resultCode;
                reply->message = verdict.message;
            }
            out->append(reply);
        }
        return 0;
    }
    int multiCheckIn(RWTPtrOrderedVector<TRepVersionProps>& versions,
                     RWTPtrOrderedVector<RMultiVersioningReply>*& replies) override {
        const int rc = hostCall("multiCheckIn", {refArg(versions)});
        replies = new RWTPtrOrderedVector<RMultiVersioningReply>;
        replies->append(new RMultiVersioningReply);
        return rc;
    }
    int fetchNRWletForDiff(unsigned parentId, unsigned version, RWTPtrOrderedVector<TRepVersionProps>& list,
                           unsigned compareVersion) override {
        const int rc =
            hostCall("fetchNRWletForDiff", {refArg(parentId), refArg(version), refArg(compareVersion)});
        if (rc == 0)
            for (const TRepVersionProps& props : storedWorklets) list.append(new TRepVersionProps(props));
        return rc;
    }
    using TRefRepository::preSaveObjectType;
};
