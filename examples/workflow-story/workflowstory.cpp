// A workflow's story on a host that keeps its objects in memory: in folder "Sales", a source, a
// target and a mapplet as the copy-compare-deploy host makes them, the mapping m_daily (the source
// through its qualifier and the mapplet into the target), the folder's default session
// configuration, two sessions over m_daily, a daily scheduler and a workflow whose Start task runs
// both sessions, each link with a condition. Saved, the folder is read back through a new cache and
// checked by content; then it is exported to a document, which is imported into a repository that
// holds no objects (the document validated by the installed trelmoss.dtd) and compared there, by
// content and with the library's comparison. Then the workflow is copied with everything it uses
// into the folder "Sales_Copy" of the same repository, read back there, compared the same way and
// checked by reference: every id in the copy names an object of the copy. Last the folder is
// deployed into a second repository that starts empty, read back there and compared the same way.
// Every step checks every answer; a step that fails says why and ends the program with 1, and so
// does any misuse the library reports.
//
//   workflow_story [--list-operations]
//
// It writes its document into a temporary folder of its own, which it removes when it ends.
// --list-operations prints, after the run, each host operation the library called, one a line.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "memoryhost.h"
#include "reposit/copy/impobjs.h"
#include "reposit/copy/tcopyhlp.h"
#include "reposit/export/expmgr.h"
#include "reposit/import/icachemanager.h"
#include "reposit/import/importmgr.h"
#include "reposit/object/textlink.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/repository/callback.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/atskinst.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"

namespace {

int fail(const char* step, const std::string& why = std::string()) {
    std::fprintf(stderr, "workflow-story: %s failed%s%s\n", step, why.empty() ? "" : ": ", why.c_str());
    return 1;
}

constexpr uint32_t kTypeSession = 68;
constexpr uint32_t kTypeScheduler = 69;
constexpr uint32_t kTypeWorkflow = 71;
constexpr uint32_t kTypeSessionConfig = 72;
constexpr uint32_t kReader = 78, kWriter = 79;  // the extension kinds
// The deployment's tables and id sequences of the workflow client's kinds.
constexpr int kTaskTable = 77, kTaskInstanceTable = 78, kWorkflowTable = 80, kWorkflowLinkTable = 81,
              kSchedulerTable = 86, kSessionTable = 88, kConfigTable = 89;
constexpr int32_t kSeqTask = 42, kSeqConfig = 45, kSeqScheduler = 47;
constexpr int32_t kSeqTaskInstance = 61;  // a workflow's instances, numbered within it
// The export asks which kind of client it serves (message 220): 6 writes every kind of folder
// object.
int answerCallback(short code, long arg1, long) {
    if (code != eRepMsgCreateInfo) return 0;
    if (arg1 != 0) *reinterpret_cast<int*>(arg1) = 6;
    return 6;
}

// A folder of the story's own under the system's temporary folder, removed with everything in it
// when the run ends.
class TScratch {
  public:
    TScratch() {
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        std::string pattern =
            ((error ? std::filesystem::path("/tmp") : base) / "workflow-story.XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~TScratch() {
        std::error_code error;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, error);
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

// The library's attribute table holds no settings of a session or a session configuration: the
// host's own give them the attributes their defaults and checks work on (type, id, next sibling's
// id, data type 1 a number or 2 a text, default, name).
struct SettingRow {
    uint32_t type, id, sibling;
    int32_t dataType;
    const char* value;
    const char* name;
};
constexpr SettingRow kSettings[] = {
    {kTypeSession, 1, 2, 2, "", "Parameter File"},
    {kTypeSession, 2, 3, 2, ".log", "Log File Name"},
    {kTypeSession, 3, 5, 2, "", "Log Directory"},
    {kTypeSession, 5, 6, 1, "0", "Test Load"},
    {kTypeSession, 6, 7, 1, "1", "Test Rows"},
    {kTypeSession, 7, 8, 2, "", "$Source connection value"},
    {kTypeSession, 8, 9, 2, "", "$Target connection value"},
    {kTypeSession, 9, 10, 1, "0", "Source Row Treatment"},
    {kTypeSession, 10, 11, 1, "0", "Partition Count"},
    {kTypeSession, 11, 12, 1, "0", "Target Partitions"},
    {kTypeSession, 12, 13, 1, "0", "Source Partitions"},
    {kTypeSession, 13, 14, 1, "1", "Commit Type"},
    {kTypeSession, 14, 15, 1, "10000", "Commit Interval"},
    {kTypeSession, 15, 16, 1, "1", "Commit At End"},
    {kTypeSession, 16, 101, 1, "0", "Roll Back On Error"},
    {kTypeSession, 101, 103, 1, "12000000", "Buffer Size"},
    {kTypeSession, 103, 104, 1, "0", "Incremental Aggregation"},
    {kTypeSession, 104, 0, 1, "0", "Reinitialise Aggregate Cache"},
    {kTypeSessionConfig, 1, 3, 2, "", "Configuration Notes"},
    {kTypeSessionConfig, 3, 5, 1, "0", "Constraint Based Load"},
    {kTypeSessionConfig, 5, 6, 1, "1000000", "Line Buffer Size"},
    {kTypeSessionConfig, 6, 102, 1, "64000", "Block Size"},
    {kTypeSessionConfig, 102, 103, 1, "0", "Log By Count"},
    {kTypeSessionConfig, 103, 202, 1, "0", "Log Count"},
    {kTypeSessionConfig, 202, 208, 1, "0", "Error Threshold"},
    {kTypeSessionConfig, 208, 209, 1, "0", "Recovery"},
    {kTypeSessionConfig, 209, 210, 1, "0", "Recovery Kind"},
    {kTypeSessionConfig, 210, 211, 2, "", "Recovery Table"},
    {kTypeSessionConfig, 211, 221, 2, "", "Recovery Table Owner"},
    {kTypeSessionConfig, 221, 222, 2, "", "Recovery File"},
    {kTypeSessionConfig, 222, 223, 2, "", "Recovery Directory"},
    {kTypeSessionConfig, 223, 224, 1, "0", "Recovery Shared"},
    {kTypeSessionConfig, 224, 225, 1, "0", "Recovery Shared Count"},
    {kTypeSessionConfig, 225, 0, 2, "", "Recovery Shared Name"},
};

const QvUChar* const kConditions[] = {u"$Start.Status = 1", u"$Start.ErrorCode = 0"};

// TCopyHost with the workflow client's objects: tasks (sessions and workflows, each whole, a
// workflow with copies of what it runs), schedulers and session configurations, by folder.
class TStoryHost : public TCopyHost {
  public:
    TStoryHost() : TCopyHost("workflow-story") {}

    // The library's attributes, then the session's and the session configuration's settings.
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>& attributes) override {
        if (TCopyHost::fetchObjectAttrs(attributes) != 0) return -1;
        for (const SettingRow& row : kSettings) {
            auto* node = new TRepObjectAttr;  // the caller's
            node->setObjectType(static_cast<int32_t>(row.type));
            node->setAttrId(row.id);
            node->setSiblingId(row.sibling);
            node->setChildId(0);
            node->setAttrType(4);
            node->setAttrDataType(row.dataType);
            node->setValue(QvUString(row.value));
            node->setAttrName(QvUString(row.name));
            node->setAttrScope(4);
            node->setFlags(TRepObjectAttr::FL_APPLICABLE);
            node->setVersion(1);
            attributes.append(node);
        }
        return 0;
    }

    // A session reads its relational sources through one reader and loads its relational target
    // through one writer, neither with a connection of its own: the catalogues a session's
    // extensions are made from.
    int fetchSessionExtensions(RWTPtrOrderedVector<TRepSessionExtension>& extensions) override {
        for (const auto& [type, name] :
             {std::pair{kReader, u"Table Reader"}, std::pair{kWriter, u"Table Writer"}}) {
            auto* extension = new TRepSessionExtension;  // the caller's
            extension->setExtnType(type, 1);
            extension->setName(QvUString(name));
            extensions.append(extension);
        }
        return reached("fetchSessionExtensions", 0);
    }
    int fetchExtensionDbTypes(RWTPtrOrderedVector<TRepDbtyp2Extension>& links) override {
        for (const uint32_t type : {kReader, kWriter}) {
            auto* link = new TRepDbtyp2Extension;  // the caller's
            link->setDbType(kRelational);
            link->setExtType(type);
            link->setExtSubtype(1);
            link->setBitOptions(1);  // the default of its kind
            links.append(link);
        }
        return reached("fetchExtensionDbTypes", 0);
    }

    int insertTask(TRepTask* task, int, int) override { return reached("insertTask", storeTask(*task)); }
    int updateTask(TRepTask* task) override { return reached("updateTask", storeTask(*task)); }
    int insertScheduler(TRepScheduler* scheduler, int) override {
        return reached("insertScheduler", storeScheduler(*scheduler));
    }
    int updateScheduler(TRepScheduler* scheduler) override {
        return reached("updateScheduler", storeScheduler(*scheduler));
    }
    int insertSessionConfig(TSessionConfig* config, int, int) override {
        return reached("insertSessionConfig", storeConfig(*config));
    }
    int updateSessionConfig(TSessionConfig* config) override {
        return reached("updateSessionConfig", storeConfig(*config));
    }

    // A task comes as stored: a session not yet opened (its parts bind to its mapping only when it
    // is opened whole); a workflow with its reusable scheduler taken from the folder's cache that
    // asks, which owns it.
    int fetchTask(unsigned, unsigned id, unsigned, unsigned, TRepositObject*& out, eQVShortCutMode) override {
        reached("fetchTask", 0);
        std::unique_ptr<TObject> object = load("task", id);
        auto* task = dynamic_cast<TRepTask*>(object.get());
        if (task == nullptr) return -1;
        object.release();
        settle(task);
        if (auto* session = dynamic_cast<TSessionTask*>(task)) session->setFetched(0);
        if (auto* workflow = dynamic_cast<TWorkflow*>(task)) {
            workflow->setFetched(1);  // kept whole: its contents came with it
            for (TTaskInstance* instance : workflow->getTaskInstances())
                if (auto* run = instance != nullptr ? instance->getTask() : nullptr) {
                    settle(run);
                    if (auto* session = dynamic_cast<TSessionTask*>(run)) session->setFetched(0);
                }
            if (workflow->m_scheduler != nullptr && workflow->m_scheduler->isReusable()) {
                delete workflow->m_scheduler;
                workflow->m_scheduler = nullptr;
                auto* cache = static_cast<TCacheManager*>(getCacheManager());
                if (cache != nullptr && workflow->m_schedulerId != 0)
                    workflow->m_scheduler = cache->getScheduler(workflow->m_schedulerId, 0, 0, 0, 1, 1);
            }
        }
        out = task;
        return 0;
    }
    int fetchScheduler(unsigned, unsigned id, unsigned, unsigned, TRepositObject*& out,
                       eQVShortCutMode) override {
        reached("fetchScheduler", 0);
        return answer(load("scheduler", id), out);
    }
    int fetchSessionConfig(unsigned, unsigned id, unsigned, unsigned, unsigned, TRepositObject*& out,
                           eQVShortCutMode) override {
        reached("fetchSessionConfig", 0);
        return answer(load("sessionconfig", id), out);
    }
    // A session configuration asked for by its kind comes as fetchSessionConfig gives it.
    int fetchObjectOfType(unsigned folder, unsigned id, unsigned type, unsigned version, unsigned refTime,
                          TRepositObject*& out, eQVShortCutMode mode) override {
        reached("fetchObjectOfType", 0);
        if (type != kTypeSessionConfig) return -1;
        return fetchSessionConfig(folder, id, type, version, refTime, out, mode);
    }
    // The folder's default configuration: the last one saved as its default.
    int getDefaultSessionConfigId(unsigned folder, unsigned& id, unsigned&, unsigned&) override {
        reached("getDefaultSessionConfigId", 0);
        auto it = m_defaultConfig.find(folder);
        id = it == m_defaultConfig.end() ? 0 : it->second;
        return 0;
    }

    // A session is kept whole, its parts with it. Opened whole, it is built afresh from its mapping
    // and the parts as stored, which the library asks for apart (fetchSessionInfo): the parts the
    // session came with are handed over so.
    int fetchSessionComplete(unsigned id, unsigned version, unsigned folder, TSessionTask* session,
                             eQVShortCutMode mode, zostream* log) override {
        reached("fetchSessionComplete", 0);
        if (session != nullptr && session->isFetched() == 0 &&
            (!session->getComponents().empty() || !session->getSessWidgetInstances().isEmpty() ||
             !session->getSessionExtensions().isEmpty() || !session->getFileRefs().isEmpty())) {
            std::unique_ptr<TSessionInfo> parts = partsOf(*session);
            if (!parts) return -1;
            m_partsInFetch[id] = std::move(parts);
            session->destroySessionParts(session);
        }
        const int result = TRepositoryBase::fetchSessionComplete(id, version, folder, session, mode, log);
        m_partsInFetch.erase(id);
        return result;
    }
    int fetchSessionInfo(unsigned, unsigned id, unsigned, eQVShortCutMode, TSessionInfo*& out) override {
        reached("fetchSessionInfo", 0);
        if (auto it = m_partsInFetch.find(id); it != m_partsInFetch.end()) {
            out = it->second.release();
            m_partsInFetch.erase(it);
            return 0;
        }
        std::unique_ptr<TObject> object = load("task", id);
        auto* session = dynamic_cast<TSessionTask*>(object.get());
        std::unique_ptr<TSessionInfo> parts = session != nullptr ? partsOf(*session) : nullptr;
        out = parts ? parts.release() : new TSessionInfo;  // the caller's
        return 0;
    }

    // A session instance of the workflow overrides nothing of its session: its stored record is
    // empty.
    int fetchSessionInstanceInfo(unsigned, unsigned, unsigned, unsigned, unsigned, TSessionInstance*,
                                 TSessionInstanceInfo*& out) override {
        out = new TSessionInstanceInfo;  // the caller's
        return reached("fetchSessionInstanceInfo", 0);
    }

    // Look-ups by name in the current folder.
    int findTaskId(const QvUString& name, unsigned type, unsigned& id, unsigned&, unsigned&, QvUString&, int,
                   int) override {
        id = findByName(type, name);
        return reached("findTaskId", 0);
    }
    int findSchedulerId(const QvUString& name, unsigned& id, unsigned&, unsigned&, QvUString&, int,
                        int) override {
        id = findByName(kTypeScheduler, name);
        return reached("findSchedulerId", 0);
    }
    int findSessionConfigId(const QvUString& name, unsigned& id, unsigned&, unsigned&, QvUString&, int,
                            int) override {
        id = findByName(kTypeSessionConfig, name);
        return reached("findSessionConfigId", 0);
    }

    // An export's dependencies: each listed record goes into the graph, and below a workflow the
    // reusable tasks it runs and its scheduler, below a session the mapping it runs, so that the
    // document holds each before what uses it. A record of no folder (a connection's) stays out.
    int buildDependencyGraph(RWTPtrOrderedVector<TDependency>& records, TDepConfig*, TDepGraph* graph,
                             RWTPtrOrderedVector<TDependencyMessage>*) override {
        reached("buildDependencyGraph", 0);
        std::vector<TDependency*> pending;
        for (TDependency* record : records) {
            if (record == nullptr || record->getFolderId() == 0) continue;
            if (graph->findObject(record) == nullptr && graph->addObject(record, nullptr) != 0) return -1;
            if (TDependency* held = graph->findObject(record)) pending.push_back(held);
        }
        while (!pending.empty()) {
            TDependency* parent = pending.back();
            pending.pop_back();
            for (const auto& [type, id, name] : usedBy(*parent)) {
                auto* child = dynamic_cast<TDependency*>(parent->GetRuntimeClass()->CreateObject());
                if (child == nullptr) return -1;
                child->setFolderId(parent->getFolderId());
                child->setObjectType(type);
                child->setObjectId(id);
                child->setObjectName(name);
                child->setIsReusable(1);
                if (graph->addObject(child, parent) != 0) {
                    delete child;
                    return -1;
                }
                TDependency* held = graph->findObject(child);
                if (held != child)
                    delete child;  // the graph held an equal one
                else if (held != nullptr)
                    pending.push_back(held);
            }
        }
        return 0;
    }

    // An import's look-ups: the folder by name, the names taken in a folder, and free names for
    // those (the first "_n" after a taken one). No keys are stored.
    int findFolderId(const QvUString& name, unsigned& id) override {
        reached("findFolderId", 0);
        id = 0;
        for (const auto& [folderId, folder] : folders())
            if (folder.getFolderName().equalsIgnoreCase(name)) id = folderId;
        return id != 0 ? 0 : -1;
    }
    int multiFindObjectId(RWTPtrSortedVector<RMultiFindIdReq>& requests) override {
        reached("multiFindObjectId", 0);
        for (RMultiFindIdReq* request : requests)
            request->objectId = findIn(request->subjectId, request->objectType, request->name);
        return 0;
    }
    int makeNamesUnique(RWTPtrSortedVector<RMultiFindIdReq>& requests) override {
        reached("makeNamesUnique", 0);
        for (RMultiFindIdReq* request : requests) {
            QvUString name = request->name;
            for (unsigned n = 1; findIn(request->subjectId, request->objectType, name) != 0; ++n)
                name = request->name + QvUString(("_" + std::to_string(n)).c_str());
            request->name = name;
        }
        return 0;
    }
    int fetchAllPriSourceKeys(RWTPtrSortedVector<TPriKeys>&, unsigned) override {
        return reached("fetchAllPriSourceKeys", 0);
    }
    int fetchAllPriTargetKeys(RWTPtrSortedVector<TPriKeys>&, unsigned) override {
        return reached("fetchAllPriTargetKeys", 0);
    }

    // A deployment into this repository may also bring the rows of the tasks, their instances
    // and links, the schedulers and the session configurations.
    bool keepsRowsOf(int tableId) const override {
        for (const int table : {kTaskTable, kTaskInstanceTable, kWorkflowTable, kWorkflowLinkTable,
                                kSchedulerTable, kSessionTable, kConfigTable})
            if (table == tableId) return true;
        return TCopyHost::keepsRowsOf(tableId);
    }

  protected:
    // The rows that carry the ids of a session configuration, a scheduler, a session (and the
    // mapping it runs) or a workflow (its instances, the task only it holds, and its links).
    int kindRows(uint32_t type, unsigned id, DeployRows& out, unsigned folder) override {
        if (type == kTypeSessionConfig) {
            std::unique_ptr<TObject> read = load("sessionconfig", id);
            const auto* config = dynamic_cast<const TSessionConfig*>(read.get());
            if (config == nullptr) return -1;
            return out.add(
                kConfigTable,
                {{"CONFIG_ID", id}, {"SUBJECT_ID", folder}, {"VERSION_NUMBER", 1}, {"IS_VISIBLE", 1}},
                {{"CONFIG_NAME", config->getName()}});
        }
        if (type == kTypeScheduler) {
            std::unique_ptr<TObject> read = load("scheduler", id);
            const auto* scheduler = dynamic_cast<const TRepScheduler*>(read.get());
            if (scheduler == nullptr) return -1;
            return out.add(kSchedulerTable,
                           {{"SCHEDULER_ID", id},
                            {"SUBJECT_ID", folder},
                            {"IS_REUSABLE", scheduler->isReusable() ? 1u : 0u},
                            {"VERSION_NUMBER", 1},
                            {"IS_VISIBLE", 1}},
                           {{"SCHEDULER_NAME", scheduler->getName()}});
        }
        if (type != kTypeSession && type != kTypeWorkflow) return 1;
        std::unique_ptr<TObject> read = load("task", id);
        auto* task = dynamic_cast<TRepTask*>(read.get());
        if (task == nullptr || taskRow(out, *task, folder) != 0) return -1;
        if (const auto* session = dynamic_cast<const TSessionTask*>(task))
            return out.add(
                kSessionTable,
                {{"SESSION_ID", id}, {"MAPPING_ID", session->getMappingId()}, {"VERSION_NUMBER", 1}}, {});
        auto* workflow = dynamic_cast<TWorkflow*>(task);
        if (workflow == nullptr ||
            out.add(kWorkflowTable, {{"WORKFLOW_ID", id}, {"VERSION_NUMBER", 1}}, {}) != 0)
            return -1;
        for (TTaskInstance* instance : workflow->getTaskInstances()) {
            if (instance == nullptr) continue;
            // A task only the workflow holds (its Start task) has a row of its own.
            if (const TRepTask* run = instance->getTask();
                run != nullptr && !run->isReusable() && taskRow(out, *run, folder) != 0)
                return -1;
            if (out.add(kTaskInstanceTable,
                        {{"INSTANCE_ID", instance->getObjectId()},
                         {"WORKFLOW_ID", id},
                         {"TASK_ID", instance->getTaskId()},
                         {"TASK_TYPE", instance->getObjectType()},
                         {"VERSION_NUMBER", 1}},
                        {{"INSTANCE_NAME", instance->getObjectName()}}) != 0)
                return -1;
            for (const TTaskDependency* link : instance->getDependencies())
                if (link != nullptr && link->getFromInstanceId() == instance->getObjectId() &&
                    out.add(kWorkflowLinkTable,
                            {{"WORKFLOW_ID", id},
                             {"FROM_INST_ID", link->getFromInstanceId()},
                             {"TO_INST_ID", link->getToInstanceId()},
                             {"VERSION_NUMBER", 1}},
                            {{"CONDITION", link->getCondition() != nullptr
                                               ? link->getCondition()->getConditionText()
                                               : QvUString()}}) != 0)
                    return -1;
        }
        return 0;
    }

    // An object of those kinds read from the source's archive, every id inside it renumbered
    // through the deployment's maps, and saved here in folder.
    int carryKind(TCopyHost& from, uint32_t type, unsigned oldId, unsigned folder,
                  const DeployIds& ids) override {
        auto* source = dynamic_cast<TStoryHost*>(&from);
        if (source == nullptr) return 1;
        // A configuration or a scheduler names nothing else by id.
        auto carryOwn = [&](auto* object, int32_t sequence) {
            if (object == nullptr) return -1;
            object->m_objectId = ids.map(sequence, oldId);
            object->m_subjectId = folder;
            return 0;
        };
        if (type == kTypeSessionConfig) {
            std::unique_ptr<TObject> read = source->load("sessionconfig", oldId);
            auto* config = dynamic_cast<TSessionConfig*>(read.get());
            return carryOwn(config, kSeqConfig) != 0 ? -1 : storeConfig(*config);
        }
        if (type == kTypeScheduler) {
            std::unique_ptr<TObject> read = source->load("scheduler", oldId);
            auto* scheduler = dynamic_cast<TRepScheduler*>(read.get());
            return carryOwn(scheduler, kSeqScheduler) != 0 ? -1 : storeScheduler(*scheduler);
        }
        if (type != kTypeSession && type != kTypeWorkflow) return 1;
        std::unique_ptr<TObject> read = source->load("task", oldId);
        auto* task = dynamic_cast<TRepTask*>(read.get());
        if (task == nullptr || carryTask(*task, ids, folder) != 0) return -1;
        if (auto* workflow = dynamic_cast<TWorkflow*>(task)) {
            // Both halves of each link name the instances at its ends by their old ids.
            std::set<TTaskDependency*> links;
            for (TTaskInstance* instance : workflow->getTaskInstances()) {
                if (instance == nullptr) continue;
                for (TTaskDependency* link : instance->getDependencies())
                    if (link != nullptr) links.insert(link);
            }
            for (TTaskDependency* link : links) {
                link->m_fromInstanceId = ids.mapWithin(kSeqTaskInstance, oldId, link->m_fromInstanceId);
                link->m_toInstanceId = ids.mapWithin(kSeqTaskInstance, oldId, link->m_toInstanceId);
            }
            for (TTaskInstance* instance : workflow->getTaskInstances()) {
                if (instance == nullptr) continue;
                // The task an instance holds names it; the id alone stands when none is held.
                if (TRepTask* held = instance->getTask();
                    held != nullptr && carryTask(*held, ids, folder) != 0)
                    return -1;
                instance->setTaskId(ids.map(kSeqTask, instance->getTaskId()));
                instance->setObjectId(ids.mapWithin(kSeqTaskInstance, oldId, instance->getObjectId()));
                if (auto* run = dynamic_cast<TSessionInstance*>(instance))
                    carryComponents(run->getComponents(), ids);
            }
            workflow->m_schedulerId = ids.map(kSeqScheduler, workflow->m_schedulerId);
            if (workflow->m_scheduler != nullptr) {
                workflow->m_scheduler->m_objectId = ids.map(kSeqScheduler, workflow->m_scheduler->m_objectId);
                workflow->m_scheduler->m_subjectId = folder;
            }
        }
        return storeTask(*task);
    }

  private:
    // A task's row: its id, kind and folder.
    static int taskRow(DeployRows& out, const TRepTask& task, unsigned folder) {
        return out.add(kTaskTable,
                       {{"TASK_ID", task.getObjectId()},
                        {"SUBJECT_ID", folder},
                        {"TASK_TYPE", task.getObjectType()},
                        {"IS_REUSABLE", task.isReusable() ? 1u : 0u},
                        {"VERSION_NUMBER", 1},
                        {"IS_VISIBLE", 1}},
                       {{"TASK_NAME", task.getDispName()}});
    }
    // A carried task under its new id in folder; a session also names its mapping, each
    // instance of it that it runs and what that runs, and its configuration by id. 0, or -1 when
    // an id cannot be renumbered.
    static int carryTask(TRepTask& task, const DeployIds& ids, unsigned folder) {
        task.m_taskId = ids.map(kSeqTask, task.m_taskId);
        task.m_subjectId = folder;
        auto* session = dynamic_cast<TSessionTask*>(&task);
        if (session == nullptr) return 0;
        const uint32_t oldMapping = session->getMappingId();
        session->setMappingId(ids.map(kSeqMapping, oldMapping));
        for (TSessWidgetInstance* part : session->getSessWidgetInstances()) {
            if (part == nullptr) continue;
            part->setMappingId(session->getMappingId());
            const uint32_t kind = part->getWidgetType();
            part->setWidgetId(ids.map(kind == kTypeSource   ? kSeqSource
                                      : kind == kTypeTarget ? kSeqTarget
                                                            : kSeqWidget,
                                      part->getWidgetId()));
            // An instance inside a mapplet is named by the mapplet's instance in the high half and
            // its own in the mapplet's mapping in the low half; into an empty repository neither
            // is renumbered, and this host deploys into no other.
            if (part->getWidgetInstId() >> 16 != 0) {
                if (ids.renumbersWithin(kSeqInstance)) return -1;
            } else {
                part->setWidgetInstId(ids.mapWithin(kSeqInstance, oldMapping, part->getWidgetInstId()));
            }
        }
        carryComponents(session->getComponents(), ids);
        return 0;
    }
    // Components name the configuration or the task they run, and its folder.
    template <class Components>
    static void carryComponents(Components& components, const DeployIds& ids) {
        for (TComponentInstance* component : components) {
            if (component == nullptr) continue;
            component->m_refObjectId =
                ids.map(component->m_objectType == kTypeSessionConfig ? kSeqConfig : kSeqTask,
                        component->m_refObjectId);
            component->m_subjectId = ids.map(kSeqFolder, component->m_subjectId);
        }
    }

    // What a stored workflow or session uses: (type, id, name) of each.
    std::vector<std::tuple<uint32_t, uint32_t, QvUString>> usedBy(const TDependency& record) {
        std::vector<std::tuple<uint32_t, uint32_t, QvUString>> used;
        if (record.getObjectType() != kTypeWorkflow && record.getObjectType() != kTypeSession) return used;
        std::unique_ptr<TObject> object = load("task", record.getObjectId());
        if (const auto* workflow = dynamic_cast<const TWorkflow*>(object.get())) {
            for (const TTaskInstance* instance : workflow->getTaskInstances())
                if (const TRepTask* task = instance != nullptr ? instance->getTask() : nullptr;
                    task != nullptr && task->isReusable())
                    used.emplace_back(task->getObjectType(), task->getObjectId(), task->getDispName());
            if (workflow->m_schedulerId != 0 && workflow->m_scheduler != nullptr &&
                workflow->m_scheduler->isReusable())
                used.emplace_back(kTypeScheduler, workflow->m_schedulerId, workflow->m_scheduler->getName());
        } else if (const auto* session = dynamic_cast<const TSessionTask*>(object.get())) {
            if (session->getMappingId() != 0 && session->getMapping() != nullptr)
                used.emplace_back(kTypeMapping, session->getMappingId(), session->getMapping()->getName());
        }
        return used;
    }
    // The id of the object of that type and name in the folder; a source is named by its
    // definition's type too, a target by its kind's.
    unsigned findIn(unsigned folder, uint32_t type, const QvUString& name) {
        const unsigned current = getProjId();
        setProjId(folder);
        const unsigned id = findByName(type == kTypeDefinition ? kTypeSource
                                       : type == kKindTarget   ? kTypeTarget
                                                               : type,
                                       name);
        setProjId(current);
        return id;
    }
    int storeTask(const TRepTask& task) {
        return store("task", task.getObjectType(), task.getObjectId(), task.getDispName(), task);
    }
    int storeScheduler(const TRepScheduler& scheduler) {
        return store("scheduler", kTypeScheduler, scheduler.getObjectId(), scheduler.getDispName(),
                     scheduler);
    }
    int storeConfig(const TSessionConfig& config) {
        if (store("sessionconfig", kTypeSessionConfig, config.getObjectId(), config.getName(), config) != 0)
            return -1;
        if (config.isDefault() != 0) m_defaultConfig[getProjId()] = config.getObjectId();
        return 0;
    }
    // A copy of the session's stored parts, as the repository hands them over; null when they
    // cannot be written. This host's sessions run no tasks of their own.
    std::unique_ptr<TSessionInfo> partsOf(TSessionTask& session) {
        TSessionInfo view;  // borrows the session's parts while it is written
        for (TComponentInstance* component : session.getComponents()) view.getComponents().insert(component);
        for (TSessWidgetInstance* part : session.getSessWidgetInstances())
            view.getSessWidgetInstances().insert(part);
        for (TRepSessionExtension* extension : session.getSessionExtensions())
            view.getSessionExtensions().insert(extension);
        for (TSessFileRef* reference : session.getFileRefs()) view.getFileRefs().insert(reference);
        QvArchContext byId(this, 0);
        std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(4096, 0));
        bool written = false;
        if (out) {
            out->setArchContext(&byId);
            written = out->writeRootObject(&view) == 0;
        }
        view.getComponents().clear();
        view.getSessWidgetInstances().clear();
        view.getSessionExtensions().clear();
        view.getFileRefs().clear();
        if (!written) return nullptr;
        QvArchContext context(this);
        QvBufferArchive in(out->getBuffer(), out->getSize());
        in.setArchContext(&context);
        std::unique_ptr<TObject> read(in.readRootObject());
        auto* parts = dynamic_cast<TSessionInfo*>(read.get());
        if (parts == nullptr) return nullptr;
        read.release();
        return std::unique_ptr<TSessionInfo>(parts);
    }
    // A stored object handed to the caller, settled; -1 when there is none.
    static int answer(std::unique_ptr<TObject> object, TRepositObject*& out) {
        auto* read = dynamic_cast<TRepositObject*>(object.get());
        if (read == nullptr) return -1;
        object.release();
        settle(read);
        out = read;
        return 0;
    }

    std::map<unsigned, unsigned> m_defaultConfig;  // folder -> its default session configuration
    std::map<unsigned, std::unique_ptr<TSessionInfo>> m_partsInFetch;  // a session's parts while it opens
};

// The workflow client's objects of the folder, made and saved through the folder's cache (the
// copy-compare-deploy builder's save and reason).
class TStoryBuilder : public TBuilder {
  public:
    TStoryBuilder(TStoryHost& host, TFolderCacheManager& cache)
        : TBuilder(host, cache), m_host(host), m_cache(cache) {}

    // The folder's default session configuration, saved at once: it belongs to the repository.
    // The caller owns it.
    std::unique_ptr<TSessionConfig> sessionConfig(const QvUChar* name) {
        auto made = std::make_unique<TSessionConfig>();
        made->changeReposit(&m_host);
        made->setName(name);
        made->setDefault(1);
        made->initNewSessionConfig();
        zostrstream log;
        // The default of the cache's folder: the host keeps it under the current one.
        const unsigned current = m_host.getProjId();
        m_host.setProjId(m_cache.getSubjectId());
        const int saved = made->assignIds(&m_cache) != 0 || made->insertRep(&log) != 0 ? -1 : 0;
        m_host.setProjId(current);
        if (saved != 0) return failed<TSessionConfig>("saving the session configuration", log);
        return made;
    }

    // A reusable session over the mapping, run with its mapplets expanded: a part for each
    // instance, bound to it by id. The cache owns it.
    TSessionTask* session(const QvUChar* name, TLoaderMapping& mapping) {
        auto made = std::make_unique<TSessionTask>();
        made->changeReposit(&m_host);
        made->m_taskType = kTypeSession;
        made->setName(name);
        made->setReusable(1);
        made->setSubjectId(m_host.getProjId());
        made->setAttributes();
        TLoaderMapping* expanded = mapping.getExpandedMapping(1);
        if (expanded == nullptr) return failed<TSessionTask>("expanding the session's mapping");
        made->setMapping(expanded);
        made->setMappingId(mapping.getObjectId());
        uint32_t lastId = 0;
        for (TWidgetInstance* instance : expanded->getWidgetInstances()) {
            auto* part =
                new TSessWidgetInstance(++lastId, instance->getInstanceName(), instance->getWidgetType());
            part->changeReposit(&m_host);
            part->setWidgetInstance(instance);
            part->setSessionTask(made.get());
            part->setMappingId(mapping.getObjectId());
            part->setWidgetInstId(instance->getObjectId());
            part->setWidgetId(instance->getWidgetId());
            part->setSessionInstanceId(lastId);
            if (instance->getAttributes() != nullptr) part->setAttributes();
            made->addSessWidgetInstance(part);
        }
        made->fixWidgetInstances();
        made->setNew(1);
        if (made->assignIds(&m_cache) != 0) return failed<TSessionTask>("no id for the session");
        if (m_cache.addTask(made.get()) != TFolderCacheManager::kAddHeld)
            return failed<TSessionTask>("the cache refused the session");
        return made.release();
    }

    // Opens the saved session whole, as an editor does: its extensions are made from its mapping,
    // and saved again it keeps them, so that it opens again as saved.
    int open(TSessionTask& session) {
        if (m_cache.writeLock(&session) != 1) {
            why = "the session's write lock was refused";
            return -1;
        }
        if (session.deepFetch(0) != 0) {
            why = "opening the session: " + m_host.getError().toUtf8();
            return -1;
        }
        session.setModified(1);
        return 0;
    }

    // A reusable scheduler that runs every day at 06:30 from the server's start. The cache owns it.
    TRepScheduler* daily(const QvUChar* name) {
        auto made = std::make_unique<TRepScheduler>();
        made->changeReposit(&m_host);
        made->setName(name);
        made->m_subjectId = m_host.getProjId();
        made->m_runOptions = kRunOnServerInit | kRunCustomRepeat;
        made->m_startDateTime = u"01/04/2027/06/30";
        // Run forever: an end on a date needs that date, or the export cannot write the schedule.
        made->m_endOption = 2;
        auto* rule = new TRepSchedulerLogic;  // the scheduler's
        rule->m_logicType = TRepSchedulerLogic::kDaily;
        rule->m_frequency = 1;
        made->m_logics.append(rule);
        made->setNew(1);
        if (made->assignIds(&m_cache) != 0) return failed<TRepScheduler>("no id for the scheduler");
        if (m_cache.addScheduler(made.get()) != TFolderCacheManager::kAddHeld)
            return failed<TRepScheduler>("the cache refused the scheduler");
        return made.release();
    }

    // The workflow: its own Start task, an instance of it linked to an instance of each session,
    // each link with its condition. The cache owns it; the scheduler stays the cache's.
    TWorkflow* workflow(const QvUChar* name, const std::vector<TSessionTask*>& sessions,
                        TRepScheduler& scheduler) {
        auto made = std::make_unique<TWorkflow>(name, 0);
        made->changeReposit(&m_host);
        made->m_taskType = kTypeWorkflow;
        made->setReusable(1);
        made->setSubjectId(m_host.getProjId());
        made->setFetched(1);  // built whole
        auto* start = new TStartWorkflowTask;
        start->changeReposit(&m_host);
        start->setTaskName(u"Start");
        start->initNewTask();
        made->add(start);  // the workflow's
        uint32_t instanceId = 0;
        auto* first = new TStartWorkflowInstance;
        place(*made, *first, *start, ++instanceId);
        for (size_t n = 0; n < sessions.size(); ++n) {
            auto* run = new TSessionInstance;
            place(*made, *run, *sessions[n], ++instanceId);
            TTaskDependency* link = nullptr;
            TWorkflow::createLink(first, run, &link, nullptr);
            if (link == nullptr || link->getCondition() == nullptr)
                return failed<TWorkflow>("no link from Start");
            link->getCondition()->setConditionText(kConditions[n % 2]);
        }
        made->setupDefaultVariables();
        made->m_scheduler = &scheduler;
        made->m_schedulerId = scheduler.getObjectId();
        made->setNew(1);
        if (made->assignIds(&m_cache) != 0 ||
            m_cache.addWorkflow(made.get()) != TFolderCacheManager::kAddHeld) {
            made->m_scheduler = nullptr;  // the cache's
            return failed<TWorkflow>("the cache refused the workflow: " + m_host.getError().toUtf8());
        }
        return made.release();
    }

  private:
    void place(TWorkflow& flow, TTaskInstance& instance, TRepTask& task, uint32_t id) {
        instance.setObjectId(id);
        instance.setObjectType(task.getObjectType());
        instance.setWorkflow(&flow);
        instance.setTask(&task);
        instance.setObjectName(flow.getUniqueInstanceName(task.getDispName()));
        instance.changeReposit(&m_host);
        flow.addTaskInstance(&instance);
    }
    template <class T>
    std::unique_ptr<T> failed(const char* what, zostrstream& log) {
        why = std::string(what) + ": " + log.str().toUtf8() + " " + m_host.getError().toUtf8();
        return nullptr;
    }
    template <class T>
    T* failed(const std::string& what) {
        why = what;
        return nullptr;
    }

    TStoryHost& m_host;
    TFolderCacheManager& m_cache;
};

// The story's objects of a folder, read through a new cache of it, and told by content.
struct FlowView {
    // The source, target, mapplet and mapping come through a cache of their own: a cache that
    // holds a mapping answers it, unexpanded, to a session that opens over it, and the session
    // then reads changed and invalid.
    std::unique_ptr<TFolderCacheManager> designs;
    TRepSource* orders = nullptr;
    TRepTarget* target = nullptr;
    TMappletWidget* mapplet = nullptr;
    TLoaderMapping* mapping = nullptr;  // m_daily, which the sessions run
    TSessionTask* sessions[2] = {nullptr, nullptr};
    TRepScheduler* scheduler = nullptr;
    TWorkflow* workflow = nullptr;

    // Everything but ids.
    std::string text() const {
        std::string out = "source ORDERS" + fieldsOf(*orders) + "\ntarget ORDERS_OUT" + fieldsOf(*target) +
                          "\nmapplet MPLT_CLEAN" + fieldsOf(*mapplet) + "\n" +
                          mappingText(*mapplet->getMapping()) + "mapping m_daily\n" + mappingText(*mapping);
        for (TSessionTask* session : sessions) {
            out += "session " + session->getName().toUtf8() + " runs " +
                   (session->getMappingId() == mapping->getObjectId()
                        ? std::string("m_daily")
                        : "mapping " + std::to_string(session->getMappingId())) +
                   (session->isValid() == 1 ? "" : " (invalid)") + "\n";
            std::set<std::string> parts;
            for (const TSessWidgetInstance* part : session->getSessWidgetInstances())
                if (part != nullptr) parts.insert("  part " + part->getInstanceName().toUtf8() + "\n");
            for (const std::string& part : parts) out += part;
        }
        out += "scheduler " + scheduler->getName().toUtf8() + " options " +
               std::to_string(scheduler->m_runOptions) + " from " + scheduler->m_startDateTime.toUtf8() +
               " end " + std::to_string(scheduler->m_endOption);
        for (const TRepSchedulerLogic* rule : scheduler->m_logics)
            out +=
                " rule " + std::to_string(rule->m_logicType) + " every " + std::to_string(rule->m_frequency);
        out += "\nworkflow " + workflow->getName().toUtf8() + " on " +
               (workflow->m_scheduler ? workflow->m_scheduler->getName().toUtf8() : std::string("(none)")) +
               (workflow->isValid() == 1 ? "" : " (invalid)") + "\n";
        std::set<std::string> lines;
        for (TTaskInstance* instance : workflow->getTaskInstances()) {
            if (instance == nullptr) continue;
            const TRepTask* task = instance->getTask();
            lines.insert("  instance " + instance->getObjectName().toUtf8() + " of " +
                         (task ? task->getDispName().toUtf8() : std::string("(none)")) + " type " +
                         std::to_string(instance->getObjectType()) + "\n");
            for (const TTaskDependency* link : instance->getDependencies()) {
                if (link == nullptr || link->getFromInstanceId() != instance->getObjectId()) continue;
                const TTaskInstance* to = workflow->findInstanceById(link->getToInstanceId());
                lines.insert("  link " + instance->getObjectName().toUtf8() + " > " +
                             (to ? to->getObjectName().toUtf8() : std::string("?")) + " if " +
                             (link->getCondition() ? link->getCondition()->getConditionText().toUtf8()
                                                   : std::string("(none)")) +
                             "\n");
            }
        }
        for (const std::string& line : lines) out += line;
        return out;
    }
    // The folder's objects, as the export carries them.
    RWTValOrderedVector<TRepositObject*> objects() const {
        RWTValOrderedVector<TRepositObject*> all;
        for (TRepositObject* object : std::initializer_list<TRepositObject*>{
                 orders, target, mapplet, mapping, sessions[0], sessions[1], scheduler, workflow})
            all.append(object);
        return all;
    }
};

// The objects by name: the tasks and the scheduler through cache, the rest through a cache of
// the view's own.
int readFlows(TStoryHost& host, TFolderCacheManager& cache, FlowView& view, std::string& why) {
    const unsigned folder = cache.getSubjectId();
    view.designs = std::make_unique<TFolderCacheManager>(&host, folder, 0);
    if (view.designs->connect() != 0) {
        why = "cannot open folder " + std::to_string(folder);
        return -1;
    }
    TFolderCacheManager& designs = *view.designs;
    const unsigned project = host.getProjId();
    host.setProjId(folder);  // look-ups by name ask the current folder
    const unsigned orders = designs.getSourceId(u"ORDERS", u"ORDERS_DB", 0),
                   target = designs.getTargetId(u"ORDERS_OUT", 0),
                   mapplet = designs.getMappletId(u"MPLT_CLEAN", folder, 0),
                   mapping = designs.getMappingId(u"m_daily", folder, 0);
    view.orders = orders ? designs.getSource(orders, 0, 0, 0, 1, 1) : nullptr;
    view.target = target ? designs.getTarget(target, 0, 0, 0, 1, 1) : nullptr;
    view.mapplet = mapplet ? designs.getMapplet(mapplet, 0, 0, 0, 1, 1) : nullptr;
    view.mapping = mapping ? designs.getMapping(mapping, 0, 0, 0, 1, 1) : nullptr;
    const QvUChar* names[] = {u"s_orders", u"s_orders_again"};
    for (int n = 0; n < 2; ++n) {
        const unsigned id = cache.getTaskId(names[n], kTypeSession, 0);
        view.sessions[n] = id ? dynamic_cast<TSessionTask*>(cache.getTask(id, 0, 0, 0, 1, 1, 1)) : nullptr;
    }
    const unsigned scheduler = cache.getSchedulerId(u"sch_daily", 0),
                   workflow = cache.getWorkflowId(u"wf_daily", 0);
    view.scheduler = scheduler ? cache.getScheduler(scheduler, 0, 0, 0, 1, 1) : nullptr;
    view.workflow = workflow ? cache.getWorkflow(workflow, 0, 0, 0, 1, 1, 1) : nullptr;
    host.setProjId(project);
    const std::pair<const void*, const char*> found[] = {
        {view.orders, "source ORDERS"},          {view.target, "target ORDERS_OUT"},
        {view.mapplet, "mapplet MPLT_CLEAN"},    {view.mapping, "mapping m_daily"},
        {view.sessions[0], "session s_orders"},  {view.sessions[1], "session s_orders_again"},
        {view.scheduler, "scheduler sch_daily"}, {view.workflow, "workflow wf_daily"}};
    return missingFromFolder(found, folder, host, why, view.mapplet);
}

// Imports every object of the document into folder "Sales" of the repository and saves what the
// import brought: 0, or -1 with the import's messages (and what it refused) in why.
int importDocument(TStoryHost& into, const std::string& document, std::string& why) {
    TFolderCacheManager folderCache(&into, kFolderA, 0);  // outlives the manager that borrows it
    // The sessions arrive after their mapping, which the cache then holds: expanded in memory,
    // each session binds its parts to the mapping's expanded form, as it does when it opens.
    folderCache.setExpandMappingsInMemory(1);
    if (folderCache.connect() != 0) {
        why = "cannot open folder Sales";
        return -1;
    }
    zostrstream messages;
    TImportManager manager(QvUString(document.c_str()), QvUString());  // the installed document type
    manager.setTargetReposit(&into);
    manager.setMessageStream(&messages);
    manager.setImportMode(TCopyObjects::RunUnattended);
    manager.setImportCacheMgr(new TImportRepositCache());  // the manager owns it
    manager.getImportCacheMgr()->setRepository(&into);
    manager.getImportCacheMgr()->setTargetCacheMgr(QvUString(u"Sales"), kFolderA, &folderCache);
    TImportObjects selection;
    int result = manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), &selection, nullptr);
    if (result == 0) {
        selection.markSelectAll();
        for (const auto& info : selection.getFolderInfos()) {
            info->setDestRepositoryName(into.getRepName());
            info->setDestFolderName(info->getFolderName());
        }
        result = manager.doImport(&selection);
        // Every object of the document must arrive: a refusal fails the story too.
        if (result == 0 && folderCache.saveModifiedData(&messages, TSaveCacheData::SAVE_NON_INTERACTIVE) != 0)
            result = -1;
        for (const auto& object : manager.getRefusedObjects())
            messages << "refused: " << object.kind << " " << object.name << ": " << object.message << "\n";
    }
    if (result != 0)
        why = "result " + std::to_string(result) + ": " + messages.str().toUtf8() + " " +
              into.getError().toUtf8();
    return result == 0 ? 0 : -1;
}

// Reads the folder's objects into view and compares them with the original's: by content, and
// pair by pair with the library's comparison. Empty when they are alike, else what differs.
std::string differencesFrom(const FlowView& original, const std::string& originalText, TStoryHost& host,
                            TFolderCacheManager& cache, FlowView& view) {
    std::string why;
    if (readFlows(host, cache, view, why) != 0) return why;
    if (const std::string text = view.text(); text != originalText)
        return "it reads\n" + text + "instead of\n" + originalText;
    std::string out;
    const std::pair<const char*, std::string> pairs[] = {
        {"source ORDERS", tableDifferences(original.orders, view.orders)},
        {"target ORDERS_OUT", tableDifferences(original.target, view.target)},
        {"mapplet MPLT_CLEAN", tableDifferences(original.mapplet, view.mapplet)},
        {"the mapplet's mapping",
         mappingDifferences(original.mapplet->getMapping(), view.mapplet->getMapping())},
        {"mapping m_daily", mappingDifferences(original.mapping, view.mapping)}};
    for (const auto& [name, differences] : pairs)
        if (!differences.empty()) out += std::string(out.empty() ? "" : ";") + " " + name + ":" + differences;
    return out.empty() ? out : "it differs:" + out;
}

// What a reference in a folder may name: each object read back, and what it holds by id (a
// mapping's and a mapplet's transformations, a source's definition, a workflow's own tasks), keyed
// by the sequence its id comes from and the id, with its kind and name.
using Named = std::map<std::pair<int, unsigned>, std::string>;
enum IdSpace {
    kSpaceSource,
    kSpaceTarget,
    kSpaceDefinition,
    kSpaceMapping,
    kSpaceScheduler,
    kSpaceConfig,
    kSpaceWidget,
    kSpaceTask
};
constexpr std::pair<uint32_t, int> kSpaces[] = {
    {kTypeSource, kSpaceSource},   {kTypeTarget, kSpaceTarget},       {kTypeDefinition, kSpaceDefinition},
    {kTypeMapping, kSpaceMapping}, {kTypeScheduler, kSpaceScheduler}, {kTypeSessionConfig, kSpaceConfig}};
// Every task kind shares one sequence, and every transformation kind another.
int spaceOf(uint32_t type) {
    for (const auto& [kind, space] : kSpaces)
        if (kind == type) return space;
    return TCopyObjectHelper::isTaskType(type) ? kSpaceTask : kSpaceWidget;
}
// An object as the copy's log names it: its kind in lower case and its name. A source's definition
// has no kind's name of its own.
std::string nameOf(const TRepositObject& object) {
    if (const auto* dbd = dynamic_cast<const TRepDBD*>(&object))
        return "definition " + dbd->getName().toUtf8();
    return object.getObjectTypeName().toLower().toUtf8() + " " + object.getDispName().toUtf8();
}
Named namedIn(const FlowView& view, const TSessionConfig& config) {
    Named named;
    auto add = [&named](uint32_t type, const TRepositObject& object) {
        named[{spaceOf(type), object.getObjectId()}] = nameOf(object);
    };
    for (const auto& [type, object] : std::initializer_list<std::pair<uint32_t, const TRepositObject*>>{
             {kTypeSource, view.orders},
             {kTypeTarget, view.target},
             {kTypeMapping, view.mapping},
             {kTypeMapping, view.mapplet->getMapping()},
             {kTypeSession, view.sessions[0]},
             {kTypeSession, view.sessions[1]},
             {kTypeScheduler, view.scheduler},
             {kTypeWorkflow, view.workflow},
             {kTypeSessionConfig, &config}})
        add(type, *object);
    if (const TRepDBD* dbd = view.orders->getDBD()) add(kTypeDefinition, *dbd);
    for (const TLoaderMapping* mapping : {view.mapping, view.mapplet->getMapping()})
        for (const TWidgetInstance* instance : mapping->getWidgetInstances())
            if (const TRepTable* held = instance != nullptr ? instance->getWidget() : nullptr)
                add(instance->getWidgetType(), *held);
    for (const TRepTask* task : view.workflow->getTasks())
        if (task != nullptr && !task->isReusable()) add(task->getObjectType(), *task);
    return named;
}

// The references of the copy in folder, each checked: it names an object of the copy (the one
// expected where one is), or an object of the original only where the copy's log says the copy
// reused it. Each object of the copy is in folder and has an id of its own. A session that runs
// its folder's default configuration runs folder's, folderDefault. Empty when all hold, else one
// line for each that does not.
std::string referencesOf(const FlowView& copy, const TSessionConfig& copyConfig, const FlowView& original,
                         const TSessionConfig& originalConfig, const TSessionConfig& folderDefault,
                         unsigned folder, const std::string& log) {
    Named ours = namedIn(copy, copyConfig);
    const Named theirs = namedIn(original, originalConfig);
    ours[{kSpaceConfig, folderDefault.getObjectId()}] = nameOf(folderDefault);
    std::string out;
    for (const auto& [key, name] : ours)
        if (auto held = theirs.find(key);
            held != theirs.end() && log.find("Reusing " + name) == std::string::npos)
            out += "\n  " + name + " has the id of the original's " + held->second;
    std::vector<const TRepositObject*> objects = {copy.orders,    copy.target,      copy.mapplet,
                                                  copy.mapping,   copy.sessions[0], copy.sessions[1],
                                                  copy.scheduler, copy.workflow,    &copyConfig};
    for (const TRepTask* task : copy.workflow->getTasks())
        if (task != nullptr && !task->isReusable()) objects.push_back(task);
    for (const TRepositObject* object : objects)
        if (object->getSubjectId(1) != folder)
            out += "\n  " + object->getDispName().toUtf8() + " is in folder " +
                   std::to_string(object->getSubjectId(1));
    // expected: the name the reference must resolve to, or empty for any object of the copy.
    auto check = [&](const std::string& holder, uint32_t type, unsigned id, const std::string& expected) {
        const std::pair<int, unsigned> key{spaceOf(type), id};
        if (auto named = ours.find(key); named != ours.end()) {
            if (!expected.empty() && named->second != expected)
                out += "\n  " + holder + " names " + named->second + " instead of " + expected;
        } else if (auto held = theirs.find(key); held != theirs.end()) {
            // The log names what the copy reused as its own words do: "Reusing <kind> <name>".
            if (log.find("Reusing " + held->second) == std::string::npos)
                out += "\n  " + holder + " names the original's " + held->second;
        } else {
            out += "\n  " + holder + " names object " + std::to_string(id) + " of type " +
                   std::to_string(type) + ", which is in neither folder";
        }
    };
    check(nameOf(*copy.orders), kTypeDefinition, copy.orders->m_dbdId,
          copy.orders->getDBD() ? nameOf(*copy.orders->getDBD()) : "");
    check(nameOf(*copy.mapplet), kTypeMapping, copy.mapplet->m_assocSourceId,
          nameOf(*copy.mapplet->getMapping()));
    for (const TLoaderMapping* mapping : {copy.mapping, copy.mapplet->getMapping()})
        for (const TWidgetInstance* instance : mapping->getWidgetInstances()) {
            if (instance == nullptr) continue;
            const std::string holder =
                "instance " + instance->getInstanceName().toUtf8() + " of " + nameOf(*mapping);
            check(holder, instance->getWidgetType(), instance->getWidgetId(), "");
            if (const TRepTable* held = instance->getWidget(); held != nullptr && !held->isReusable()) {
                const auto* own = dynamic_cast<const TRepWidget*>(held);
                if (own != nullptr && own->getParentMappingId() != 0)
                    check(holder + "'s transformation", kTypeMapping, own->getParentMappingId(),
                          nameOf(*mapping));
                // The id names a source only on a qualifier generated for it; a relational
                // qualifier's is no reference.
                if (own != nullptr && own->isGeneratedDSQ() != 0 && own->m_assocSourceId != 0)
                    check(holder + "'s transformation", kTypeSource, own->m_assocSourceId,
                          nameOf(*copy.orders));
            }
        }
    auto components = [&](const std::string& holder, const auto& list) {
        for (const TComponentInstance* component : list)
            if (component != nullptr && component->m_refObjectId != 0)
                check(holder + "'s component", component->m_objectType, component->m_refObjectId,
                      component->isSessionConfig() ? nameOf(folderDefault) : "");
    };
    for (TSessionTask* session : copy.sessions) {
        const std::string holder = nameOf(*session);
        check(holder, kTypeMapping, session->getMappingId(), nameOf(*copy.mapping));
        // Opened whole, it runs the mapping it names, its mapplets expanded.
        if (const TLoaderMapping* runs = session->getMapping())
            check(holder + "'s opened mapping", kTypeMapping, runs->getObjectId(), nameOf(*copy.mapping));
        else
            out += "\n  " + holder + " runs no mapping";
        for (const TSessWidgetInstance* part : session->getSessWidgetInstances()) {
            if (part == nullptr) continue;
            const std::string of = holder + "'s part " + part->getInstanceName().toUtf8();
            check(of, part->getWidgetType(), part->getWidgetId(), "");
        }
        components(holder, session->getComponents());
    }
    const std::string flow = nameOf(*copy.workflow);
    check(flow, kTypeScheduler, copy.workflow->m_schedulerId, nameOf(*copy.scheduler));
    for (TTaskInstance* instance : copy.workflow->getTaskInstances()) {
        if (instance == nullptr) continue;
        const std::string holder = flow + "'s instance " + instance->getObjectName().toUtf8();
        const TRepTask* task = instance->getTask();
        check(holder, instance->getObjectType(), instance->getTaskId(), task ? nameOf(*task) : "");
        if (task != nullptr && task->getObjectId() != instance->getTaskId())
            out += "\n  " + holder + " names task " + std::to_string(instance->getTaskId()) + " and runs " +
                   nameOf(*task) + " of id " + std::to_string(task->getObjectId());
        if (auto* run = dynamic_cast<TSessionInstance*>(instance)) components(holder, run->getComponents());
    }
    return out;
}

// The session configuration of that name in the cache's folder; null when there is none.
TSessionConfig* configIn(TStoryHost& host, TFolderCacheManager& cache, const QvUChar* name) {
    const unsigned project = host.getProjId();
    host.setProjId(cache.getSubjectId());  // look-ups by name ask the current folder
    const unsigned id = cache.getSessCfgId(name, 0);
    TSessionConfig* config = id != 0 ? cache.getSessCfg(id, 0, 0, 0, 1, 1) : nullptr;
    host.setProjId(project);
    return config;
}

}  // namespace

int main(int argc, char** argv) {
    const int listOperations = TExampleHost::listOperationsOption(argc, argv, "workflow_story");
    if (listOperations < 0) return 2;
    TExampleHost::countAssertions("workflow-story");  // any misuse the library reports fails the run
    NRTS registry;  // declared first: it outlives the repositories that borrow it
    std::string why;
    std::unique_ptr<TStoryHost> host = openRepository<TStoryHost>(u"Original", registry, why);
    if (!host) return fail("opening the repository", why);

    // Step 1: a source, a target and a mapplet as copy-compare-deploy makes them, and the mapping
    // m_daily of its first pipeline (ORDERS through its qualifier and the mapplet into ORDERS_OUT),
    // which validates; then the folder's default session configuration, two sessions over
    // m_daily, the daily scheduler and the workflow. Read back through a new cache, each is
    // checked by content.
    std::unique_ptr<TSessionConfig> config;  // the repository's, saved at once
    {
        TFolderCacheManager cache(host.get(), kFolderA, 0);
        if (cache.connect() != 0) return fail("opening folder Sales");
        TBuilder build(*host, cache);
        TRepSource* orders = build.source(u"ORDERS_DB", u"ORDERS", {u"ORDER_ID", u"AMOUNT"});
        TRepTarget* target =
            orders ? build.target(u"ORDERS_OUT", {u"ORDER_ID", u"AMOUNT", u"CREDIT"}) : nullptr;
        if (target == nullptr || build.save("the source and the target") != 0)
            return fail("making the source and the target", build.why);
        TMappletWidget* clean = build.mapplet(u"MPLT_CLEAN");
        if (clean == nullptr || build.save("the mapplet") != 0) return fail("making the mapplet", build.why);
        TLoaderMapping* mapping = build.mapping(u"m_daily", orders, nullptr, target, clean);
        if (mapping == nullptr || build.save("the mapping") != 0)
            return fail("making the mapping m_daily", build.why);
        if (mapping->isValid() != 1) return fail("making the mapping m_daily", "it was saved invalid");

        TStoryBuilder flows(*host, cache);
        config = flows.sessionConfig(u"default_session_config");
        if (!config) return fail("making the session configuration", flows.why);
        std::vector<TSessionTask*> sessions;
        for (const QvUChar* name : {u"s_orders", u"s_orders_again"}) {
            TSessionTask* session = flows.session(name, *mapping);
            if (session == nullptr || flows.save("a session") != 0 || flows.open(*session) != 0 ||
                flows.save("a session opened whole") != 0)
                return fail("making a session", QvUString(name).toUtf8() + ": " + flows.why);
            if (session->isValid() != 1)
                return fail("making a session", QvUString(name).toUtf8() + " was saved invalid");
            sessions.push_back(session);
        }
        TRepScheduler* daily = flows.daily(u"sch_daily");
        if (daily == nullptr || flows.save("the scheduler") != 0)
            return fail("making the scheduler", flows.why);
        TWorkflow* workflow = flows.workflow(u"wf_daily", sessions, *daily);
        if (workflow == nullptr || flows.save("the workflow") != 0)
            return fail("making the workflow", flows.why);
        if (workflow->isValid() != 1) return fail("making the workflow", "wf_daily was saved invalid");
    }
    TFolderCacheManager folderA(host.get(), kFolderA, 0);
    if (folderA.connect() != 0) return fail("opening folder Sales");
    FlowView a;
    if (readFlows(*host, folderA, a, why) != 0) return fail("reading folder Sales back", why);
    const std::string saved = a.text();
    for (const char* expected :
         {"source ORDERS ORDER_ID:", "target ORDERS_OUT ORDER_ID:", "link IN.AMOUNT > EXP_CLEAN.AMOUNT",
          "link SQ_ORDERS.AMOUNT > MPLT_CLEAN.AMOUNT", "link MPLT_CLEAN.AMOUNT1 > ORDERS_OUT.AMOUNT",
          "session s_orders runs m_daily\n  part MPLT_CLEAN.EXP_CLEAN\n  part ORDERS\n  part ORDERS_OUT\n  "
          "part SQ_ORDERS\n",
          "session s_orders_again runs m_daily\n",
          "scheduler sch_daily options 24 from 01/04/2027/06/30 end 2 rule 1 every 1\n",
          "workflow wf_daily on sch_daily\n", "instance Start of Start type 62",
          "instance s_orders of s_orders type 68", "instance s_orders_again of s_orders_again type 68",
          "link Start > s_orders if $Start.Status = 1",
          "link Start > s_orders_again if $Start.ErrorCode = 0"})
        if (saved.find(expected) == std::string::npos)
            return fail("reading folder Sales back", std::string("no \"") + expected + "\" in:\n" + saved);
    std::printf("workflow-story: saved into Sales and read back:\n%s", saved.c_str());

    // Step 2: the folder exported to a document, which is imported into a repository that holds
    // no objects yet; read back there, every object is in folder Sales with the same content.
    TScratch scratch;
    if (scratch.path().empty()) return fail("making a temporary folder");
    const std::string document = scratch.path() + "/sales.xml";
    RegisterRepCallback(&answerCallback);
    {
        RWTValOrderedVector<TRepositObject*> objects = a.objects();
        objects.append(config.get());  // the sessions' configuration goes with them
        TExportConfig exportConfig;
        exportConfig.setDefaultOptions();
        TExportManager manager(host.get(), &exportConfig, nullptr, nullptr);  // errors go to getError()
        if (manager.initialize(1, QvUString(document.c_str()), QvUString(), nullptr) != 0)
            return fail("opening the export document", host->getError().toUtf8());
        manager.addToExport(objects);
        const int exported = manager.performExport();
        if (exported != 0)
            return fail("exporting folder Sales",
                        "result " + std::to_string(exported) + ": " + host->getError().toUtf8());
    }
    std::error_code sizeError;
    const auto bytes = std::filesystem::file_size(document, sizeError);
    if (sizeError) return fail("exporting folder Sales", "no document: " + sizeError.message());
    std::printf("workflow-story: folder Sales exported (%ju bytes)\n", static_cast<uintmax_t>(bytes));
    {
        std::unique_ptr<TStoryHost> imported = openRepository<TStoryHost>(u"Imported", registry, why);
        if (!imported) return fail("opening the repository Imported", why);
        // An imported configuration never becomes the folder's default: the folder has one of its
        // own before the sessions arrive.
        std::unique_ptr<TSessionConfig> importedDefault;
        {
            TFolderCacheManager cache(imported.get(), kFolderA, 0);
            if (cache.connect() != 0) return fail("opening folder Sales in repository Imported");
            TStoryBuilder flows(*imported, cache);
            importedDefault = flows.sessionConfig(u"folder_default_config");
            if (!importedDefault)
                return fail("making the default session configuration of Imported", flows.why);
        }
        if (importDocument(*imported, document, why) != 0)
            return fail("importing the document into Imported", why);
        TFolderCacheManager cache(imported.get(), kFolderA, 0);
        if (cache.connect() != 0) return fail("opening folder Sales in repository Imported");
        FlowView view;
        if (const std::string differences = differencesFrom(a, saved, *imported, cache, view);
            !differences.empty())
            return fail("comparing the imported folder", differences);
        std::printf(
            "workflow-story: the document imported into repository Imported, with the same content\n");
    }

    // Step 3: the workflow copied into "Sales_Copy" with everything it uses, in one batch with the
    // mapping its sessions run, unattended, and saved there: its sessions and scheduler, the
    // mapping with its source, target and mapplet, and the session configuration. Read back
    // there, the copies have the same content, and every reference in them names a copy: each
    // session runs the copied mapping and the default configuration of Sales_Copy, each workflow
    // instance runs a task of the copy, and nothing names an object of Sales but what the copy's
    // log says it reused.
    {
        std::string copyLog;
        // A copied configuration never becomes the folder's default either: Sales_Copy has one of
        // its own before the sessions arrive.
        std::unique_ptr<TSessionConfig> copyDefault;
        {
            TFolderCacheManager cache(host.get(), kFolderB, 0);
            if (cache.connect() != 0) return fail("opening folder Sales_Copy");
            TStoryBuilder flows(*host, cache);
            copyDefault = flows.sessionConfig(u"folder_default_config");
            if (!copyDefault)
                return fail("making the default session configuration of Sales_Copy", flows.why);
        }
        {
            TFolderCacheManager from(host.get(), kFolderA, 0), into(host.get(), kFolderB, 0);
            if (from.connect() != 0 || into.connect() != 0) return fail("opening the folders of the copy");
            TCopyObjects copy;
            copy.setSourceRepository(host.get());
            copy.setTargetRepository(host.get());
            copy.setSourceCopyCacheMgr(&from);
            copy.setTargetCopyCacheMgr(&into);
            copy.setRunMode(TCopyObjects::RunUnattended);
            zostrstream log;
            copy.setOutputStream(&log);
            RWTPtrOrderedVector<TGenericObject> items;
            for (const auto& [object, type] :
                 std::initializer_list<std::pair<const TRepositObject*, uint32_t>>{
                     {a.mapping, kTypeMapping}, {a.workflow, kTypeWorkflow}}) {
                auto* item = new TGenericObject;  // the list's
                item->id = object->getObjectId();
                item->objectSubType = type;
                item->name = object->getDispName();
                items.append(item);
            }
            const int result = copy.copyObjects(items);
            items.clearAndDestroy();
            if (result != TCopyObjects::CopyDone)
                return fail("copying wf_daily into Sales_Copy", "result " + std::to_string(result) + ": " +
                                                                    log.str().toUtf8() + " " +
                                                                    copy.getLastError().toUtf8());
            copyLog = log.str().toUtf8();
            zostrstream saveLog;
            if (into.saveModifiedData(&saveLog, TSaveCacheData::SAVE_NON_INTERACTIVE) != 0)
                return fail("saving the copy in Sales_Copy",
                            saveLog.str().toUtf8() + " " + host->getError().toUtf8());
        }
        TFolderCacheManager cache(host.get(), kFolderB, 0);
        if (cache.connect() != 0) return fail("opening folder Sales_Copy");
        FlowView view;
        if (const std::string differences = differencesFrom(a, saved, *host, cache, view);
            !differences.empty())
            return fail("comparing the copy in Sales_Copy", differences);
        const TSessionConfig* copiedConfig = configIn(*host, cache, u"default_session_config");
        if (copiedConfig == nullptr)
            return fail("reading the copy in Sales_Copy",
                        "no session configuration default_session_config: " + host->getError().toUtf8());
        if (const std::string wrong =
                referencesOf(view, *copiedConfig, a, *config, *copyDefault, kFolderB, copyLog);
            !wrong.empty())
            return fail("checking the references of the copy in Sales_Copy",
                        wrong + "\nThe copy's log:\n" + copyLog);
        std::printf(
            "workflow-story: wf_daily copied into Sales_Copy with everything it uses: the same content, "
            "and every reference names a copy\n");
    }

    // Step 4: folder Sales deployed into a second repository that starts empty: the deployment
    // renumbers the rows the first repository serves for every object, tasks and their
    // instances, links, scheduler and configuration too, and the second carries the objects over
    // under their new ids. Read back there, the folder has the same content.
    {
        std::unique_ptr<TStoryHost> deployed = openRepository<TStoryHost>(u"Deployed", registry, why, true);
        if (!deployed) return fail("opening the repository Deployed", why);
        // It has handed out ids before, so that every deployed object needs a new one.
        for (const char* sequence : {"TASKSEQ", "SCHEDULERSEQ", "SESSCFGSEQ", "LDCFGSEQ"}) {
            unsigned first = 0;
            if (deployed->getNextSequence(sequence, &first, 100) != 0)
                return fail("opening the repository Deployed", std::string("no ids from ") + sequence);
        }
        unsigned folder = 0;
        if (deployFolder(*host, *deployed, kFolderA, u"Sales", folder, why) != 0)
            return fail("deploying Sales into repository Deployed", why);
        TFolderCacheManager cache(deployed.get(), folder, 0);
        if (cache.connect() != 0) return fail("opening folder Sales in repository Deployed");
        FlowView view;
        if (const std::string differences = differencesFrom(a, saved, *deployed, cache, view);
            !differences.empty())
            return fail("comparing the deployed folder", differences);
        const std::tuple<const char*, const TRepositObject*, const TRepositObject*> objects[] = {
            {"session s_orders", a.sessions[0], view.sessions[0]},
            {"session s_orders_again", a.sessions[1], view.sessions[1]},
            {"scheduler sch_daily", a.scheduler, view.scheduler},
            {"workflow wf_daily", a.workflow, view.workflow},
            {"mapping m_daily", a.mapping, view.mapping}};
        for (const auto& [name, original, object] : objects)
            if (object->getSubjectId(1) != folder || object->getObjectId() == original->getObjectId())
                return fail("reading the deployed folder",
                            std::string(name) + " kept id " + std::to_string(object->getObjectId()) +
                                " or is in folder " + std::to_string(object->getSubjectId(1)));
        std::printf(
            "workflow-story: Sales deployed into repository Deployed as folder %u, with the same content\n",
            folder);
    }

    if (listOperations) TExampleHost::printOperationsReached();
    if (TExampleHost::assertionsReported() != 0) return fail("the run", "the library reported assertions");
    return 0;
}
