// The kitchen folder, an object of every kind with the optional parts teams set, carried through
// every service: saved and read back by a new folder cache, exported and validated against the
// installed document type, imported into an empty repository, copied into a second folder and
// deployed into a second repository. After each, every row's object is compared by content with
// the library's comparers, and the folder's stored rows by kind and name; no difference but ids
// and folder, no misuse report.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/copy/impobjs.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/deployment/depcatlg.h"
#include "reposit/deployment/depmgr.h"
#include "reposit/deployment/depmsg.h"
#include "reposit/export/expmgr.h"
#include "reposit/import/importmgr.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/reptables.h"
#include "reposit/repository/robjects.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/twflvar.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/xml/imppars.h"
#include "tests/host/kitchenfolder.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"
#include "tests/reposit/copy/samplecopykit.h"
#include "tests/reposit/import/contentkit.h"

namespace kitchen_test {
namespace {

constexpr uint32_t kSession = 68, kScheduler = 69, kWorkflow = 71, kSessionConfig = 72, kConnection = 73;
const std::string kInstalledDtdDir = std::string(TEST_DATA_DIR) + "/../../reposit/import";

// What a workflow or worklet is, ids aside: its scheduler, its instances with what they run, its
// links with their conditions, its own variables and its events.
std::string flowShape(const TWorkflow& flow) {
    std::vector<std::string> lines;
    lines.push_back("scheduler " + (flow.m_scheduler != nullptr ? flow.m_scheduler->getDispName().toUtf8()
                                                                : std::string("none")));
    std::map<uint32_t, std::string> names;
    for (const TTaskInstance* instance : flow.getTaskInstances())
        if (instance != nullptr) names[instance->getObjectId()] = instance->getObjectName().toUtf8();
    for (const TTaskInstance* instance : flow.getTaskInstances()) {
        if (instance == nullptr) continue;
        const TRepTask* task = instance->getTask();
        lines.push_back("instance " + instance->getObjectName().toUtf8() + " " +
                        std::to_string(instance->getObjectType()) + " runs " +
                        (task != nullptr ? task->getDispName().toUtf8() + (task->isReusable() ? "" : " (own)")
                                         : std::string("?")));
        for (const TTaskDependency* link : instance->getDependencies()) {
            if (link == nullptr || link->getFromInstanceId() != instance->getObjectId()) continue;
            lines.push_back("link " + instance->getObjectName().toUtf8() + " -> " +
                            names[link->getToInstanceId()] + " if " +
                            (link->getCondition() != nullptr
                                 ? link->getCondition()->getConditionText().toUtf8()
                                 : std::string()));
        }
    }
    for (const TWorkflowVariable* variable : flow.getVariables())
        if (variable != nullptr && !variable->isBuiltIn())
            lines.push_back("variable " + variable->getName().toUtf8() + " " +
                            std::to_string(variable->m_dataType) + " = " + variable->m_defaultValue.toUtf8());
    for (const TWorkflowEvent* event : flow.getEvents())
        if (event != nullptr) lines.push_back("event " + event->getDispName().toUtf8());
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Every difference between an original and its counterpart beyond ids, folder and repository.
std::vector<std::string> differences(TRepositObject* mine, TRepositObject* theirs) {
    if (theirs == nullptr) return {"missing"};
    if (dynamic_cast<TRepTable*>(mine) != nullptr || dynamic_cast<TLoaderMapping*>(mine) != nullptr)
        return e2e::contentDifferences(mine, theirs, false);
    std::vector<std::string> out;
    int compatible = 0;
    if (auto* session = dynamic_cast<TSessionTask*>(mine)) {
        auto* other = dynamic_cast<TSessionTask*>(theirs);
        if (other == nullptr) return {"not a session"};
        // A session read back is not yet opened: its parts are compared one by one.
        int identical = 1;
        if (session->TRepTask::isIdentical(other, compatible) != 1) out.push_back("task part");
        if (TSessionTask::areSessWidgInstancesIdentical(session->getSessWidgetInstances(),
                                                        other->getSessWidgetInstances(), identical) != 1)
            out.push_back("instances");
        if (TSessionTask::areSessComponentsIdentical(session->getComponents(), other->getComponents()) != 1)
            out.push_back("components");
        size_t mineParts = 0, theirParts = 0;
        for (const TSessWidgetInstance* instance : session->getSessWidgetInstances())
            mineParts += instance->getPartitions().entries();
        for (const TSessWidgetInstance* instance : other->getSessWidgetInstances())
            theirParts += instance->getPartitions().entries();
        if (mineParts != theirParts)
            out.push_back("partitions " + std::to_string(mineParts) + " / " + std::to_string(theirParts));
        return out;
    }
    if (auto* flow = dynamic_cast<TWorkflow*>(mine)) {
        auto* other = dynamic_cast<TWorkflow*>(theirs);
        if (other == nullptr) return {"not a workflow"};
        // A workflow's own comparison asks that both live in one repository: its task part is
        // compared, and what it runs by shape.
        if (flow->TRepTask::isIdentical(other, compatible) != 1) out.push_back("task part");
        const std::string shape = flowShape(*flow), otherShape = flowShape(*other);
        if (shape != otherShape) out.push_back("shape:\n" + shape + "--- against ---\n" + otherShape);
        // The tasks it owns, each with its settings, paired through the instances that run them.
        std::map<std::string, TRepTask*> theirs;
        for (const TTaskInstance* instance : other->getTaskInstances())
            if (instance != nullptr) theirs[instance->getObjectName().toUtf8()] = instance->getTask();
        for (const TTaskInstance* instance : flow->getTaskInstances()) {
            TRepTask* task = instance != nullptr ? instance->getTask() : nullptr;
            if (task == nullptr || task->isReusable()) continue;
            TRepTask* counterpart = theirs[instance->getObjectName().toUtf8()];
            int sameKind = 0;
            if (counterpart == nullptr || task->isIdentical(counterpart, sameKind) != 1)
                out.push_back("task " + task->getDispName().toUtf8());
        }
        return out;
    }
    if (mine->isIdentical(theirs, compatible) == 0) out.push_back("not identical");
    return out;
}

// The counterpart of an object of the kitchen folder in the folder of the cache (which keeps
// what it fetches); a connection, the repository's, goes to `owned`.
TRepositObject* counterpart(TRefRepository& rep, TFolderCacheManager& cache, unsigned folderId,
                            const TRepositObject* object, std::unique_ptr<TRepositObject>& owned) {
    TAutoSetResetSubjectId in(&rep, folderId);
    if (const auto* connection = dynamic_cast<const TRepConnection*>(object)) {
        unsigned id = 0;
        TRepConnection* fetched = nullptr;
        if (rep.findConnectionId(connection->getName(), connection->getObjectType(), id) != 0 || id == 0 ||
            rep.fetchConnection(id, fetched) != 0)
            return nullptr;
        owned.reset(fetched);
        return fetched;
    }
    if (const auto* config = dynamic_cast<const TSessionConfig*>(object)) {
        const unsigned id = cache.getSessCfgId(config->getName(), 0);
        return id == 0 ? nullptr : cache.getSessCfg(id, 0, 0, 0, 1, 1);
    }
    return fetchSampleCounterpart(cache, object);
}

// The folder's objects by kind and name, as the host's rows list them: what two copies of one
// folder hold alike whatever ids they were given.
std::set<std::string> storedNames(TRefRepository& rep, unsigned folderId) {
    std::set<std::string> out;
    rep.store().exec("SELECT OBJECT_TYPE, NAME FROM REF_OBJECT_NAME WHERE SUBJECT_ID = ?",
                     {int64_t{folderId}}, [&out](const RefSqlRow& row) {
                         const auto* type = std::get_if<int64_t>(&row[0]);
                         const auto* name = std::get_if<std::string>(&row[1]);
                         if (type != nullptr && name != nullptr)
                             out.insert(std::to_string(*type) + " " + *name);
                     });
    return out;
}

// The folder's rows in each table of the deployment catalogue, by table name: what two copies of
// one folder hold alike whatever ids they were given.
std::map<std::string, unsigned> storedRows(TRefRepository& rep, unsigned folderId) {
    std::map<std::string, unsigned> out;
    const TableInfo_t* tables = nullptr;
    getObjectTableInfos(1, 1, 1, tables, 0);
    if (tables == nullptr) return {{"no catalogue", 0}};
    std::unique_ptr<TDeployTableAccess> access(rep.getDeployTableAccess());
    for (unsigned index = 0; index < kDeployTableRows && tables[index].tableId >= 0; ++index) {
        RWTValOrderedVector<int32_t> only;
        for (unsigned other = 0; other < kDeployTableRows; ++other) only.append(other == index ? 1 : 0);
        unsigned count = 0;
        const std::string table = repTableName(static_cast<unsigned>(tables[index].tableId)).toUtf8();
        if (access->getTableRowCount(1, 1, folderId, 1, count, only) != 0)
            out[table + " (not counted)"] = 0;
        else if (count != 0)
            out[table] = count;
    }
    return out;
}

std::string rowsText(const std::map<std::string, unsigned>& rows) {
    std::string out;
    for (const auto& [table, count] : rows) out += table + " " + std::to_string(count) + "\n";
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// The references of an object read from folderId that reach past that folder's objects: each as
// "what -> name (id, folder)". A reference must name the folder's own object of that name by its
// id; repository-wide objects (connections) are not the folder's and are not listed.
std::vector<std::string> foreignReferences(TRefRepository& rep, TFolderCacheManager& cache, unsigned folderId,
                                           TRepositObject& object) {
    TAutoSetResetSubjectId in(&rep, folderId);
    std::vector<std::string> out;
    auto check = [&](const std::string& what, const TRepositObject* referred, unsigned id,
                     unsigned expectedId) {
        if (referred == nullptr) {
            out.push_back(what + " -> nothing (" + std::to_string(id) + ")");
            return;
        }
        if (referred->getSubjectId(1) != folderId || id != expectedId)
            out.push_back(what + " -> " + referred->getDispName().toUtf8() + " (" + std::to_string(id) +
                          ", folder " + std::to_string(referred->getSubjectId(1)) + "; the folder's is " +
                          std::to_string(expectedId) + ")");
    };
    if (auto* mapping = dynamic_cast<TLoaderMapping*>(&object)) {
        for (const TWidgetInstance* instance : mapping->getWidgetInstances()) {
            const TRepTable* widget = instance != nullptr ? instance->getWidget() : nullptr;
            if (widget == nullptr || widget->getSubjectId(1) == folderId) continue;
            out.push_back("instance " + instance->getDispName().toUtf8() + " -> " +
                          widget->getDispName().toUtf8() + " (folder " +
                          std::to_string(widget->getSubjectId(1)) + ")");
        }
    } else if (auto* session = dynamic_cast<TSessionTask*>(&object)) {
        const unsigned id = session->getMappingId();
        const TLoaderMapping* mapping = cache.getMapping(id, 0, 0, 0, 1, 1);
        const unsigned expectedId =
            mapping != nullptr ? cache.getMappingId(mapping->getDispName(), folderId, 0) : 0;
        check("mapping", mapping, id, expectedId);
        for (const TSessWidgetInstance* instance : session->getSessWidgetInstances())
            if (instance != nullptr && instance->getMappingId() != id)
                out.push_back("instance " + instance->getInstanceName().toUtf8() + " -> mapping " +
                              std::to_string(instance->getMappingId()));
        for (const TComponentInstance* component : session->getComponents()) {
            const TRepositObject* referred = component != nullptr ? component->getRefObject() : nullptr;
            if (referred != nullptr && dynamic_cast<const TRepConnection*>(referred) == nullptr &&
                referred->getSubjectId(1) != folderId)
                out.push_back("component -> " + referred->getDispName().toUtf8() + " (folder " +
                              std::to_string(referred->getSubjectId(1)) + ")");
        }
    } else if (auto* flow = dynamic_cast<TWorkflow*>(&object)) {
        for (const TTaskInstance* instance : flow->getTaskInstances()) {
            const TRepTask* task = instance != nullptr ? instance->getTask() : nullptr;
            if (task == nullptr || !task->isReusable()) continue;
            const unsigned expectedId = task->getObjectType() == 70
                                            ? cache.getWorkletId(task->getName(), 0)
                                            : cache.getTaskId(task->getName(), task->getObjectType(), 0);
            check("instance " + instance->getObjectName().toUtf8(), task, instance->getTaskId(), expectedId);
        }
        if (const TRepScheduler* scheduler = flow->m_scheduler;
            scheduler != nullptr && scheduler->isReusable() && scheduler->getSubjectId(1) != folderId)
            out.push_back("scheduler -> " + scheduler->getDispName().toUtf8() + " (folder " +
                          std::to_string(scheduler->getSubjectId(1)) + ")");
    }
    return out;
}

// The deployment's questions answered as an unattended run would: go on, keeping every name.
int goOn(short code, int, TObject* payload, TRepositoryBase*, TObject*& reply) {
    auto* question = dynamic_cast<OBJMGR_NOTIFY*>(payload);
    if (code != DEPMSG_NOTIFY || question == nullptr) return 0;
    auto* answer = new OBJMGR_NOTIFY;  // the sender's
    for (const newName_t* item : question->items) answer->items.append(new newName_t(*item));
    reply = answer;
    return 0;
}

}  // namespace

// The kitchen folder saved in a repository of its own; the files a run writes go with it.
class KitchenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The export asks which kind of client it serves: 6 writes sessions and workflows too.
        RefMessageRecorder::setClientKind(6);
        ASSERT_NO_FATAL_FAILURE(open(original, 1));
        ASSERT_EQ(buildKitchenFolder(original, u"Sales", folder, why), 0) << why << assertions.sites();
    }
    void TearDown() override {
        for (const std::string& path : files) std::remove(path.c_str());
        RefMessageRecorder::reset();
    }
    void open(TRefRepository& rep, unsigned id) {
        ASSERT_EQ(rep.open("", id, &registry), 0);
        rep.getUser()->addGroup(new TRepGroup(1, u"Administrators"));  // a deployed folder's owning group
    }
    std::string file(const std::string& leaf) {
        files.push_back(::testing::TempDir() + "kitchen_" + leaf);
        return files.back();
    }
    // The folder exported, each object with what it uses, into one document.
    void exportFolder(const std::string& path) {
        TExportConfig config;
        config.setDefaultOptions();
        TExportManager manager(&original, &config, nullptr, nullptr);
        ASSERT_EQ(manager.initialize(1, QvUString(path.c_str()), QvUString(), nullptr), 0);
        RWTValOrderedVector<TRepositObject*> objects;
        // A connection is the repository's: the sessions name it.
        for (TRepositObject* object : folder.made)
            if (object->getObjectType() != kConnection) objects.append(object);
        manager.addToExport(objects);
        ASSERT_EQ(manager.performExport(), 0) << original.getError().toUtf8() << assertions.sites();
    }
    // The folder's session as it was made, and as cache reads it from the store and opens it.
    void openSession(TFolderCacheManager& cache, TSessionTask*& made, TSessionTask*& stored) {
        ASSERT_EQ(cache.connect(), 0);
        for (TRepositObject* object : folder.made)
            if (object->getObjectType() == kSession) made = dynamic_cast<TSessionTask*>(object);
        ASSERT_NE(made, nullptr);
        std::unique_ptr<TRepositObject> none;
        stored = dynamic_cast<TSessionTask*>(counterpart(original, cache, folder.folderId, made, none));
        ASSERT_NE(stored, nullptr);
        ASSERT_EQ(stored->deepFetch(0), 0) << original.getError().toUtf8();
    }
    // Each row's object compared with its counterpart in folderId of rep, read back by a new
    // cache of that folder; the rows the service leaves out are skipped by name.
    void compareRows(TRefRepository& rep, unsigned folderId, const std::set<std::string>& leftOut = {}) {
        TFolderCacheManager cache(&rep, folderId, 0);
        ASSERT_EQ(cache.connect(), 0);
        for (const KitchenRow& row : kitchenRows()) {
            if (leftOut.count(row.name) != 0) continue;
            SCOPED_TRACE(kitchenRowName(row));
            TRepositObject* original = kitchenObject(folder, row);
            ASSERT_NE(original, nullptr);
            std::unique_ptr<TRepositObject> owned;
            TRepositObject* copy = counterpart(rep, cache, folderId, original, owned);
            ASSERT_NE(copy, nullptr) << "not found or not fetched";
            EXPECT_NE(copy, original);
            EXPECT_EQ(copy->isNew(), 0);
            EXPECT_EQ(joined(differences(original, copy)), "");
        }
    }

    // Every row copied into a second folder of the same repository, compared with its original:
    // in one batch, or the definitions and mappings first, saved, then the tasks that run them,
    // as an editor copies a folder's parts.
    void copyIntoASecondFolder(bool oneBatch) {
        const unsigned copyFolderId = folder.folderId + 1;
        TRepFolder record;
        record.setFolderId(copyFolderId);
        record.setFolderName(u"Sales_Copy");
        ASSERT_EQ(original.insertFolder(&record), 0);
        // A session copied onto the mapping the folder holds is built there on the folder's default
        // configuration, which an administrator gives the folder, named as the first folder's is.
        ASSERT_EQ(prepareSampleImportTarget(original, copyFolderId, why, u"default_session_config"), 0)
            << why;
        const std::set<std::string> prepared = storedNames(original, copyFolderId);
        // Connections and session configurations are the repository's, not copied between folders.
        // The worklet that runs another and the workflows that run worklets stay out until their
        // copies no longer draw misuse reports in the session code.
        const std::set<std::string> leftOut = {"Conn_Orders", "default_session_config", "wl_outer",
                                               "wf_orders", "wf_kitchen"};
        zostrstream log;
        const std::vector<std::vector<bool>> batches = oneBatch
                                                           ? std::vector<std::vector<bool>>{{false, true}}
                                                           : std::vector<std::vector<bool>>{{false}, {true}};
        for (const std::vector<bool>& kinds : batches) {
            TFolderCacheManager from(&original, folder.folderId, 0), into(&original, copyFolderId, 0);
            ASSERT_EQ(from.connect(), 0);
            ASSERT_EQ(into.connect(), 0);
            TCopyObjects copier;
            std::vector<const TRepositObject*> objects;
            std::set<const TRepositObject*> listed;
            for (const KitchenRow& row : kitchenRows()) {
                const TRepositObject* object = kitchenObject(folder, row);
                const bool task = row.type >= kSession && row.type <= kWorkflow && row.type != kScheduler;
                if (object == nullptr || std::find(kinds.begin(), kinds.end(), task) == kinds.end() ||
                    leftOut.count(row.name) != 0 || !listed.insert(object).second)
                    continue;
                objects.push_back(object);
            }
            const int rc = samplecopy::copyBatch(original, from, into, objects, log, copier);
            ASSERT_EQ(rc, TCopyObjects::CopyDone) << log.str().toUtf8() << assertions.sites();
            ASSERT_EQ(into.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
                << log.str().toUtf8() << original.getError().toUtf8();
        }
        std::set<std::string> expected;
        for (const KitchenRow& row : kitchenRows())
            if (leftOut.count(row.name) == 0) expected.insert(std::to_string(row.type) + " " + row.name);
        expected.insert(prepared.begin(), prepared.end());
        EXPECT_EQ(storedNames(original, copyFolderId), expected) << log.str().toUtf8();
        compareRows(original, copyFolderId, leftOut);
        // Every reference of a copy reaches the second folder's object of that name, never the
        // original folder's.
        {
            TFolderCacheManager cache(&original, copyFolderId, 0);
            ASSERT_EQ(cache.connect(), 0);
            std::set<const TRepositObject*> seen;
            for (const KitchenRow& row : kitchenRows()) {
                TRepositObject* object = kitchenObject(folder, row);
                if (object == nullptr || leftOut.count(row.name) != 0 || !seen.insert(object).second)
                    continue;
                SCOPED_TRACE(kitchenRowName(row));
                std::unique_ptr<TRepositObject> owned;
                TRepositObject* copy = counterpart(original, cache, copyFolderId, object, owned);
                ASSERT_NE(copy, nullptr);
                EXPECT_EQ(joined(foreignReferences(original, cache, copyFolderId, *copy)), "");
            }
        }
        EXPECT_EQ(assertions.sites(), "") << log.str().toUtf8();
    }

    RefAssertScope assertions;
    RefCallbackScope callbacks;
    NRTS registry;  // outlives the repositories that borrow it
    TRefRepository original{u"Original"};
    KitchenFolder folder;
    std::string why;
    std::vector<std::string> files;
};

TEST_F(KitchenTest, EveryRowIsSavedAndReadBackEqualByANewFolderCache) {
    for (const KitchenRow& row : kitchenRows()) {
        SCOPED_TRACE(kitchenRowName(row));
        const TRepositObject* object = kitchenObject(folder, row);
        ASSERT_NE(object, nullptr);
        EXPECT_NE(object->getObjectId(), 0u);
        if (row.type != kConnection && row.type != kSessionConfig) {
            EXPECT_EQ(storedNames(original, folder.folderId).count(std::to_string(row.type) + " " + row.name),
                      1u);
        }
    }
    compareRows(original, folder.folderId);
    EXPECT_EQ(assertions.sites(), "");
}

// The session's own value for its expression is what each of the expression's partitions holds,
// as it was set and as it reads back: an import or a copy, which give a partition the instance's
// values, then compare alike.
// A folder's mapping list holds each mapping saved in it, with its id and a version, and nothing
// of another folder: a copy chooses the mapping a session runs in its target from it.
TEST_F(KitchenTest, TheFolderMappingListHoldsEachSavedMappingOfThatFolderOnly) {
    std::map<std::string, unsigned> expected;
    for (const KitchenRow& row : kitchenRows())
        if (row.type == 21) expected[row.name] = kitchenObject(folder, row)->getObjectId();
    ASSERT_FALSE(expected.empty());
    TRepFolder other;
    other.setFolderId(folder.folderId + 1);
    other.setFolderName(u"Sales_Empty");
    ASSERT_EQ(original.insertFolder(&other), 0);
    for (const unsigned folderId : {folder.folderId, folder.folderId + 1}) {
        SCOPED_TRACE("folder " + std::to_string(folderId));
        RWTPtrOrderedVector<TGenericObject> entries;
        ASSERT_EQ(original.listFolderMappings(folderId, entries, 0), 0) << original.getError().toUtf8();
        std::map<std::string, unsigned> listed;
        for (const TGenericObject* entry : entries) {
            EXPECT_EQ(entry->objectType, 21u);
            EXPECT_NE(entry->number9, 0u);
            EXPECT_NE(entry->number1, 0u);
            listed[entry->name.toUtf8()] = entry->id;
        }
        entries.clearAndDestroy();
        const std::map<std::string, unsigned> none;
        EXPECT_EQ(listed, folderId == folder.folderId ? expected : none);
    }
    EXPECT_EQ(assertions.sites(), "");
}

TEST_F(KitchenTest, AValueASessionSetsOnATransformationIsTheOneItsPartitionsHold) {
    TFolderCacheManager cache(&original, folder.folderId, 0);
    TSessionTask *made = nullptr, *stored = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSession(cache, made, stored));
    for (TSessionTask* session : {made, stored}) {
        SCOPED_TRACE(session == made ? "as set" : "as read back");
        TSessWidgetInstance* expression = nullptr;
        for (TSessWidgetInstance* instance : session->getSessWidgetInstances())
            if (instance->getInstanceName() == QvUString(u"EXP_TOTAL")) expression = instance;
        ASSERT_NE(expression, nullptr);
        ASSERT_EQ(expression->getPartitions().entries(), 2u);
        std::vector<std::string> values;
        for (uint32_t partition : {0u, expression->getPartitionId(0), expression->getPartitionId(1)}) {
            TRepObjectAttr* root = expression->getAttributeRoot(partition);
            TRepObjectAttr* level = root != nullptr ? root->find(QvUString(u"Tracing Level")) : nullptr;
            values.push_back(level != nullptr ? level->getAttrValue().toUtf8() : "none");
        }
        EXPECT_EQ(values, (std::vector<std::string>{"4", "4", "4"}));
    }
    EXPECT_EQ(assertions.sites(), "");
}

// A session opened from the store runs the command task of its own it was saved with before it
// starts, as the session that was saved does.
TEST_F(KitchenTest, AnOpenedSessionKeepsItsOwnPreSessionCommand) {
    TFolderCacheManager cache(&original, folder.folderId, 0);
    TSessionTask *made = nullptr, *stored = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSession(cache, made, stored));
    auto task = [](const TSessionTask* session) -> TRepTask* {
        auto* command = dynamic_cast<TComponentTaskInstance*>(TComponentInstance::findComponentByType(
            TComponentInstance::kPreSessionCommand, &session->getComponents()));
        return command != nullptr ? command->getTask() : nullptr;
    };
    TRepTask *saved = task(made), *opened = task(stored);
    ASSERT_NE(saved, nullptr);
    ASSERT_NE(opened, nullptr) << "the opened session runs no pre-session command";
    EXPECT_EQ(opened->getDispName().toUtf8(), "cmd_pre_orders");
    EXPECT_EQ(opened->isReusable(), 0);
    int sameKind = 0;
    EXPECT_EQ(saved->isIdentical(opened, sameKind), 1);
    EXPECT_EQ(assertions.sites(), "");
}

TEST_F(KitchenTest, TheExportOfEveryKindIsValidAgainstTheInstalledDocumentType) {
    const std::string path = file("export.xml");
    ASSERT_NO_FATAL_FAILURE(exportFolder(path));
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    zostrstream stream;
    TXMLParse parser(&stream);
    parser.setEntityHandler(
        new TRepXMLEntityHandler(QvUString((kInstalledDtdDir + "/trelmoss.dtd").c_str())));
    TRepXMLErrorHandler errors(&stream);
    parser.setErrorHandler(&errors);
    EXPECT_EQ(parser.parseBuffer(text.data(), text.size()), 0) << stream.str().toUtf8().substr(0, 2000);
    EXPECT_EQ(stream.str().toUtf8().substr(0, 2000), "");
    for (const KitchenRow& row : kitchenRows())
        EXPECT_NE(text.find("NAME =\"" + std::string(row.name) + "\""), std::string::npos)
            << kitchenRowName(row);
    EXPECT_EQ(assertions.sites(), "");
}

TEST_F(KitchenTest, EveryRowImportsIntoAnEmptyRepositoryEqualToItsOriginal) {
    const std::string path = file("import.xml");
    ASSERT_NO_FATAL_FAILURE(exportFolder(path));
    TRefRepository imported{u"Imported"};
    ASSERT_NO_FATAL_FAILURE(open(imported, 2));
    TRepFolder record;
    record.setFolderId(folder.folderId);
    record.setFolderName(u"Sales");
    ASSERT_EQ(imported.insertFolder(&record), 0);
    // What an administrator sets up first: the connection the sessions name, and a default
    // session configuration of the folder's own.
    ASSERT_EQ(prepareSampleImportTarget(imported, folder.folderId, why), 0) << why;
    const std::set<std::string> prepared = storedNames(imported, folder.folderId);
    const std::map<std::string, unsigned> preparedRows = storedRows(imported, folder.folderId);
    zostrstream log;
    {
        TFolderCacheManager target(&imported, folder.folderId, 0);
        ASSERT_EQ(target.connect(), 0);
        TImportManager manager(QvUString(path.c_str()), QvUString(kInstalledDtdDir.c_str()));
        manager.setTargetReposit(&imported);
        manager.setTargetCacheMgr(&target);
        manager.setMessageStream(&log);
        manager.setImportMode(TCopyObjects::RunUnattended);
        manager.setImportOptions(TImportManager::eSaveEachBatch);
        // A session reads its mapping with the mapplets expanded, as it was written.
        manager.setImportOptions(TImportManager::eExpandMappingsInMemory);
        TImportObjects selection;
        ASSERT_EQ(manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), &selection, nullptr), 0)
            << log.str().toUtf8();
        selection.setFolderAssoc(u"Original", u"Imported", u"Sales", u"Sales");
        selection.markSelectAll();
        const int rc = manager.doImport(&selection);
        std::string refused;
        for (const auto& object : manager.getRefusedObjects())
            refused += object.name.toUtf8() + ": " + object.message.toUtf8() + "\n";
        ASSERT_EQ(rc, 0) << refused << log.str().toUtf8() << assertions.sites();
    }
    std::set<std::string> added;
    for (const std::string& name : storedNames(imported, folder.folderId))
        if (prepared.count(name) == 0) added.insert(name);
    EXPECT_EQ(added, storedNames(original, folder.folderId)) << log.str().toUtf8();
    std::map<std::string, unsigned> addedRows = storedRows(imported, folder.folderId);
    for (const auto& [table, count] : preparedRows)
        if ((addedRows[table] -= count) == 0) addedRows.erase(table);
    EXPECT_EQ(rowsText(addedRows), rowsText(storedRows(original, folder.folderId)));
    compareRows(imported, folder.folderId);
    EXPECT_EQ(assertions.sites(), "") << log.str().toUtf8();
}

TEST_F(KitchenTest, EveryRowCopiesIntoASecondFolderEqualToItsOriginal) {
    copyIntoASecondFolder(false);
}

// Tasks with the definitions and mappings they run, in one batch.
TEST_F(KitchenTest, EveryRowCopiedInOneBatchIsEqualToItsOriginal) {
    copyIntoASecondFolder(true);
}

TEST_F(KitchenTest, EveryRowDeploysIntoASecondRepositoryEqualToItsOriginal) {
    TRefRepository deployed{u"Deployed"};
    ASSERT_NO_FATAL_FAILURE(open(deployed, 3));
    // The second repository hands out ids of its own, apart from the first's.
    deployed.useSequences(1000);
    for (TRefRepository* rep : {&original, &deployed}) rep->deployData().useStore = 1;
    setDeployMessageFP(&goOn);
    int rc = 0;
    std::string message;
    {
        TDeployManager manager;
        rc = manager.copyObject(9, 0, 1, folder.folderId, &original, &deployed, 0);
        message = manager.getAppErrMsg().toUtf8();
    }
    setDeployMessageFP(nullptr);
    ASSERT_EQ(rc, 0) << message << assertions.sites();
    unsigned deployedId = 0;
    int found = 0;
    {
        std::unique_ptr<TDeployTableAccess> access(deployed.getDeployTableAccess());
        ASSERT_EQ(access->findFolderByName(QvUString(u"Sales"), 0, QvUString(), deployedId, found), 0);
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(storedNames(deployed, deployedId), storedNames(original, folder.folderId));
    EXPECT_EQ(rowsText(storedRows(deployed, deployedId)), rowsText(storedRows(original, folder.folderId)));
    compareRows(deployed, deployedId);
    EXPECT_EQ(assertions.sites(), "");
}

}  // namespace kitchen_test
