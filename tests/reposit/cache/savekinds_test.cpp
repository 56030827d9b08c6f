// What the save refuses, kind by kind, through the reference host: an object that was never
// stored and is not marked new, a name the import would refuse, and a stored object changed
// without its write lock. Each refusal names the object and writes no row of it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"

namespace savekinds_test {
namespace {

constexpr uint32_t kSource = 1, kTarget = 2, kExpression = 5, kMapping = 21, kMapplet = 44, kSession = 68,
                   kScheduler = 69, kWorklet = 70, kWorkflow = 71;

// Every root kind the sample folder saves through the cache, by the name it gives the first of
// the kind.
struct KindRow {
    uint32_t kind;
    const char* sample;
};
constexpr KindRow kKinds[] = {
    {kSource, "ORDERS"},        {kTarget, "ORDERS_OUT"}, {kExpression, "EXP_TOTAL"},
    {kMapplet, "MPLT_CLEAN"},   {kMapping, "m_orders"},  {kSession, "s_m_orders"},
    {kScheduler, "sch_orders"}, {kWorklet, "wl_orders"}, {kWorkflow, "wf_orders"},
};

// How many rows of the host's index of objects by name carry that name in the folder, of any kind.
size_t namedRows(TRefRepository& host, unsigned folderId, const QvUString& name) {
    std::vector<RefSqlRow> rows;
    const QvUString query =
        QvUString::format(u"SELECT OBJECT_ID FROM REF_OBJECT_NAME WHERE SUBJECT_ID = %u AND NAME = '",
                          folderId) +
        name + u"'";
    EXPECT_EQ(host.runQuery(query, &rows), 0);
    return rows.size();
}

class SaveKindsTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(host.open("", 1, &registry), 0); }
    // The stored mapplet of that name, read back in a cache of its own: the transformation's and
    // the mapping's names and descriptions.
    std::string storedMapplet(unsigned folderId, const QvUString& name) {
        TFolderCacheManager stored(&host, folderId, 0);
        if (stored.connect() != 0) return "no folder";
        const unsigned id = stored.getMappletId(name, folderId, 0);
        TMappletWidget* mapplet = id != 0 ? stored.getMapplet(id, 0, 0, 0, 1, 0) : nullptr;
        if (mapplet == nullptr || mapplet->getMapping() == nullptr) return "no mapplet " + name.toUtf8();
        const TLoaderMapping& mapping = *mapplet->getMapping();
        return mapplet->getName().toUtf8() + " / " + mapping.getName().toUtf8() + " / " +
               mapplet->getDescription().toUtf8() + " / " + mapping.getDescription().toUtf8();
    }
    // An empty folder of its own, the one the host saves into.
    void makeFolder(unsigned id, const QvUChar* name) {
        TRepFolder record;
        record.setFolderId(id);
        record.setFolderName(name);
        ASSERT_EQ(host.insertFolder(&record), 0);
        host.setProjId(id);
    }

    NRTS registry;  // outlives the host that borrows it
    TRefRepository host{u"Kinds"};
};

}  // namespace

// Each kind left without setNew(1), and each named 300 characters: the build's save of it fails
// naming it, and no row of it is written. The same build unvaried saves every kind.
TEST_F(SaveKindsTest, EveryKindNeverMarkedNewOrNamedTooLongIsRefusedNamingIt) {
    const QvUString longName(std::string(300, 'N').c_str());
    const std::string kTooLong = qvGetMsg(32498).toUtf8();  // the import's check of every kind says so
    int run = 0;
    for (const KindRow& row : kKinds) {
        for (bool unmarked : {true, false}) {
            // The import checks no mapping's name: the save takes any, as the import does.
            if (!unmarked && row.kind == kMapping) continue;
            SCOPED_TRACE(std::string(row.sample) + (unmarked ? " unmarked" : " named 300 characters"));
            SampleVariation variation;
            variation.kind = row.kind;
            variation.unmarked = unmarked;
            if (!unmarked) variation.name = longName;
            const QvUString name = unmarked ? QvUString(row.sample) : longName;
            SampleFolder folder;
            std::string why;
            const QvUString folderName(("Kinds_" + std::to_string(++run)).c_str());
            EXPECT_NE(buildSampleFolder(host, folderName, 0, folder, why, &variation), 0);
            const std::string named = "\"" + name.toUtf8() + "\"";
            EXPECT_NE(why.find("Not saved: "), std::string::npos) << why;
            EXPECT_NE(why.find(named), std::string::npos) << why;
            EXPECT_NE(why.find(unmarked ? "setNew(1)" : kTooLong.c_str()), std::string::npos) << why;
            EXPECT_EQ(namedRows(host, folder.folderId, name), 0u);
        }
    }
    SampleFolder folder;
    std::string why;
    ASSERT_EQ(buildSampleFolder(host, u"Whole", 0, folder, why), 0) << why;
    for (const KindRow& row : kKinds)
        EXPECT_GT(namedRows(host, folder.folderId, QvUString(row.sample)), 0u) << row.sample;
}

// A session configuration is the one root kind the sample does not save through the cache.
TEST_F(SaveKindsTest, ASessionConfigurationNeverMarkedNewOrNamedTooLongIsRefused) {
    ASSERT_NO_FATAL_FAILURE(makeFolder(7, u"Configs"));
    const QvUString longName(std::string(300, 'C').c_str());
    for (bool unmarked : {true, false}) {
        SCOPED_TRACE(unmarked ? "unmarked" : "named 300 characters");
        TFolderCacheManager cache(&host, 7, 0);
        ASSERT_EQ(cache.connect(), 0);
        auto* config = new TSessionConfig;
        config->changeReposit(&host);
        const QvUString name = unmarked ? QvUString(u"cfg_unmarked") : longName;
        config->setName(name);
        config->initNewSessionConfig();
        config->setNew(unmarked ? 0 : 1);
        ASSERT_EQ(config->assignIds(&cache), 0);
        ASSERT_EQ(cache.addSessionConfig(config), TFolderCacheManager::kAddHeld);
        zostrstream log;
        EXPECT_EQ(cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), -1);
        const std::string error = host.getError().toUtf8();
        EXPECT_EQ(error.find("Not saved: "), 0u) << error;
        EXPECT_NE(error.find("\"" + name.toUtf8() + "\""), std::string::npos) << error;
        EXPECT_NE(error.find(unmarked ? "setNew(1)" : qvGetMsg(32210).toUtf8().substr(0, 8).c_str()),
                  std::string::npos)
            << error;
        EXPECT_EQ(namedRows(host, 7, name), 0u);
    }
}

namespace {

// A saved sample folder, its cache, and a stored target fetched through it.
class StoredObjectTest : public SaveKindsTest {
  protected:
    void SetUp() override {
        SaveKindsTest::SetUp();
        std::string why;
        ASSERT_EQ(buildSampleFolder(host, u"Sales", 0, folder, why), 0) << why;
        cache = std::make_unique<TFolderCacheManager>(&host, folder.folderId, 0);
        ASSERT_EQ(cache->connect(), 0);
        host.setProjId(folder.folderId);
        const unsigned id = cache->getTargetId(u"ORDERS_OUT", 0);
        ASSERT_NE(id, 0u);
        target = cache->getTarget(id, 0, 0, 0, 1, 0);
        ASSERT_NE(target, nullptr);
    }
    int save(std::string& written) {
        zostrstream log;
        const int result = cache->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE);
        written = log.str().toUtf8() + "\n" + host.getError().toUtf8();
        return result;
    }
    // The data type of the target's column of that name as stored, read back in a cache of its own.
    std::string storedPrecision(const QvUString& column) {
        TFolderCacheManager fresh(&host, folder.folderId, 0);
        EXPECT_EQ(fresh.connect(), 0);
        TRepTarget* stored = fresh.getTarget(target->getObjectId(), 0, 0, 0, 1, 0);
        if (stored == nullptr) return "no target";
        TTableField* field = stored->getField(column);
        return field == nullptr ? "no column" : std::to_string(field->m_precision);
    }

    SampleFolder folder;
    std::unique_ptr<TFolderCacheManager> cache;
    TRepTarget* target = nullptr;
};

}  // namespace

// Renamed and marked modified without a write lock: the save fails naming it and saying a write
// lock is needed, and the stored name stays; locked, the same change is saved.
TEST_F(StoredObjectTest, AStoredObjectChangedWithoutItsWriteLockFailsTheSave) {
    target->setName(u"RENAMED");
    target->setModified(1);
    std::string written;
    EXPECT_EQ(save(written), -1) << written;
    EXPECT_NE(written.find("\"RENAMED\""), std::string::npos) << written;
    EXPECT_NE(written.find("write lock"), std::string::npos) << written;
    EXPECT_EQ(namedRows(host, folder.folderId, u"RENAMED"), 0u);
    EXPECT_EQ(host.callCount("updateTarget"), 0);

    ASSERT_EQ(cache->writeLock(target), 1);
    target->setModified(1);
    EXPECT_EQ(save(written), 0) << written;
    EXPECT_EQ(namedRows(host, folder.folderId, u"RENAMED"), 1u);
}

// A column's type changed through the table's own setter marks the target changed: without the
// write lock the save fails naming it instead of answering 0 over the lost change; under the
// lock the change is stored.
TEST_F(StoredObjectTest, AnEditThroughASetterIsSavedOrRefusedNeverLost) {
    TTableField* total = target->getField(u"TOTAL");
    ASSERT_NE(total, nullptr);
    ASSERT_EQ(total->iSetDataType(u"NUMBER(p) UNSIGNED", 12, 0), 0);
    EXPECT_NE(target->isModified(), 0);
    std::string written;
    EXPECT_EQ(save(written), -1) << written;
    EXPECT_NE(written.find("\"ORDERS_OUT\""), std::string::npos) << written;
    EXPECT_NE(written.find("write lock"), std::string::npos) << written;
    EXPECT_EQ(storedPrecision(u"TOTAL"), "10");

    ASSERT_EQ(cache->writeLock(target), 1);
    ASSERT_EQ(total->iSetDataType(u"NUMBER(p) UNSIGNED", 12, 0), 0);
    EXPECT_EQ(save(written), 0) << written;
    EXPECT_EQ(storedPrecision(u"TOTAL"), "12");
}

// The name and description of a mapplet are its transformation's and its mapping's at once.
// Edited on one side only, under the write lock, the edit is what the save stores; edited to
// different values on both, the save fails naming the mapplet instead of dropping one of them.
TEST_F(SaveKindsTest, AMappletEditedOnOneSideIsSavedAndOnBothDifferentlyRefused) {
    struct Case {
        const char* what;
        const QvUChar* widgetName;   // null: left alone
        const QvUChar* mappingName;  // null: left alone
        const QvUChar* widgetDescription;
        int result;
        const QvUChar* storedName;
    };
    const Case cases[] = {
        {"renamed on the transformation", u"MPLT_TRANSFORMATION", nullptr, nullptr, 0,
         u"MPLT_TRANSFORMATION"},
        {"described on the transformation", nullptr, nullptr, u"cleans the rows", 0, u"MPLT_CLEAN"},
        {"renamed on the mapping", nullptr, u"MPLT_MAPPING", nullptr, 0, u"MPLT_MAPPING"},
        {"renamed alike on both", u"MPLT_BOTH", u"MPLT_BOTH", nullptr, 0, u"MPLT_BOTH"},
        {"renamed differently on both", u"MPLT_ONE", u"MPLT_OTHER", nullptr, -1, u"MPLT_CLEAN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SampleFolder fresh;
        std::string why;
        ASSERT_EQ(buildSampleFolder(host, QvUString(u"Mplt_") + QvUString(c.what), 0, fresh, why), 0) << why;
        TFolderCacheManager own(&host, fresh.folderId, 0);
        ASSERT_EQ(own.connect(), 0);
        host.setProjId(fresh.folderId);
        TMappletWidget* mapplet =
            own.getMapplet(own.getMappletId(u"MPLT_CLEAN", fresh.folderId, 0), 0, 0, 0, 1, 0);
        ASSERT_NE(mapplet, nullptr);
        ASSERT_NE(mapplet->getMapping(), nullptr);
        ASSERT_EQ(own.writeLock(mapplet), 1);
        const std::string description =
            (c.widgetDescription != nullptr ? QvUString(c.widgetDescription) : mapplet->getDescription())
                .toUtf8();
        if (c.widgetName != nullptr) mapplet->setName(c.widgetName);
        if (c.widgetDescription != nullptr) mapplet->setDescription(c.widgetDescription);
        if (c.mappingName != nullptr) mapplet->getMapping()->setName(c.mappingName);
        mapplet->setModified(1);
        zostrstream log;
        EXPECT_EQ(own.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), c.result)
            << log.str().toUtf8();
        const std::string error = host.getError().toUtf8();
        if (c.result != 0) {
            EXPECT_NE(error.find("\"MPLT_ONE\""), std::string::npos) << error;
            EXPECT_NE(error.find("MPLT_OTHER"), std::string::npos) << error;
        }
        const std::string name = QvUString(c.storedName).toUtf8();
        EXPECT_EQ(storedMapplet(fresh.folderId, c.storedName),
                  name + " / " + name + " / " + description + " / " + description);
    }
}

// A non-reusable transformation has one name with its instance: renamed on the instance alone,
// the save stores the name on both; renamed differently on both, the save fails naming the
// instance instead of dropping one of the names.
TEST_F(SaveKindsTest, AnInstanceRenamedOverItsOwnTransformationIsSavedOrRefused) {
    struct Case {
        const char* what;
        const QvUChar* instanceName;
        const QvUChar* definitionName;  // null: left alone
        int result;
        const QvUChar* storedName;
    };
    const Case cases[] = {
        {"renamed on the instance", u"SQ_RENAMED", nullptr, 0, u"SQ_RENAMED"},
        {"renamed differently on both", u"SQ_ONE", u"SQ_OTHER", -1, u"SQ_ORDERS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SampleFolder fresh;
        std::string why;
        ASSERT_EQ(buildSampleFolder(host, QvUString(u"Inst_") + QvUString(c.what), 0, fresh, why), 0) << why;
        TFolderCacheManager own(&host, fresh.folderId, 0);
        ASSERT_EQ(own.connect(), 0);
        host.setProjId(fresh.folderId);
        TLoaderMapping* mapping =
            own.getMapping(own.getMappingId(u"m_orders", fresh.folderId, 0), 0, 0, 0, 1, 0);
        ASSERT_NE(mapping, nullptr);
        TWidgetInstance* instance = nullptr;
        for (TWidgetInstance* each : mapping->getWidgetInstances())
            if (each->getInstanceName() == QvUString(u"SQ_ORDERS")) instance = each;
        ASSERT_NE(instance, nullptr);
        ASSERT_NE(instance->getWidget(), nullptr);
        const uint32_t type = instance->getWidgetType();
        ASSERT_EQ(own.writeLock(mapping), 1);
        instance->setInstanceName(c.instanceName);
        if (c.definitionName != nullptr) instance->getWidget()->setName(c.definitionName);
        mapping->setModified(1);
        zostrstream log;
        EXPECT_EQ(own.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), c.result)
            << log.str().toUtf8();
        if (c.result != 0) {
            const std::string error = host.getError().toUtf8();
            EXPECT_NE(error.find("SQ_ONE"), std::string::npos) << error;
            EXPECT_NE(error.find("SQ_OTHER"), std::string::npos) << error;
        }
        TFolderCacheManager stored(&host, fresh.folderId, 0);
        ASSERT_EQ(stored.connect(), 0);
        TLoaderMapping* back =
            stored.getMapping(stored.getMappingId(u"m_orders", fresh.folderId, 0), 0, 0, 0, 1, 0);
        ASSERT_NE(back, nullptr);
        const TWidgetInstance* found = back->findInstanceByName(c.storedName, type);
        ASSERT_NE(found, nullptr) << QvUString(c.storedName).toUtf8();
        ASSERT_NE(found->getWidget(), nullptr);
        EXPECT_EQ(found->getWidget()->getName().toUtf8(), QvUString(c.storedName).toUtf8());
    }
}

// A non-reusable task shares its name with its instance in the same way: renamed on the instance
// alone, both read back under the new name; renamed differently on both, the save fails naming
// the instance.
TEST_F(SaveKindsTest, ATaskInstanceRenamedOverItsOwnTaskIsSavedOrRefused) {
    struct Case {
        const char* what;
        const QvUChar* instanceName;
        const QvUChar* taskName;  // null: left alone
        int result;
        const QvUChar* storedName;
    };
    const Case cases[] = {
        {"renamed on the instance", u"start_renamed", nullptr, 0, u"start_renamed"},
        {"renamed differently on both", u"start_one", u"start_other", -1, u"start"},
    };
    constexpr uint32_t kStartType = 62;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SampleFolder fresh;
        std::string why;
        ASSERT_EQ(buildSampleFolder(host, QvUString(u"Task_") + QvUString(c.what), 0, fresh, why), 0) << why;
        host.setProjId(fresh.folderId);
        // The workflow gets a task of its own, saved and read back as it is stored.
        auto workflowIn = [&](TFolderCacheManager& cache) {
            return cache.getWorkflow(cache.getWorkflowId(u"wf_orders", 0), 0, 0, 0, 1, 0, 1);
        };
        {
            TFolderCacheManager own(&host, fresh.folderId, 0);
            ASSERT_EQ(own.connect(), 0);
            TWorkflow* workflow = workflowIn(own);
            ASSERT_NE(workflow, nullptr);
            ASSERT_EQ(own.writeLock(workflow), 1);
            auto* task = new TRepTask(u"start", 0, kStartType, 0);
            ASSERT_EQ(workflow->add(task), 1);
            auto* instance = new TTaskInstance;
            instance->setObjectId(100);
            instance->setObjectType(kStartType);
            instance->setWorkflow(workflow);
            instance->setTask(task);
            ASSERT_EQ(workflow->add(instance), 1);
            workflow->setModified(1);
            zostrstream log;
            ASSERT_EQ(own.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
                << log.str().toUtf8() << host.getError().toUtf8();
        }
        TFolderCacheManager own(&host, fresh.folderId, 0);
        ASSERT_EQ(own.connect(), 0);
        TWorkflow* workflow = workflowIn(own);
        ASSERT_NE(workflow, nullptr);
        TTaskInstance* instance = nullptr;
        for (TTaskInstance* each : workflow->getTaskInstances())
            if (each->getObjectName() == QvUString(u"start")) instance = each;
        ASSERT_NE(instance, nullptr);
        ASSERT_NE(instance->getTask(), nullptr);
        ASSERT_EQ(own.writeLock(workflow), 1);
        instance->setObjectName(c.instanceName);
        if (c.taskName != nullptr) instance->getTask()->setName(c.taskName);
        workflow->setModified(1);
        zostrstream log;
        EXPECT_EQ(own.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), c.result)
            << log.str().toUtf8();
        if (c.result != 0) {
            const std::string error = host.getError().toUtf8();
            EXPECT_NE(error.find("start_one"), std::string::npos) << error;
            EXPECT_NE(error.find("start_other"), std::string::npos) << error;
        }
        TFolderCacheManager stored(&host, fresh.folderId, 0);
        ASSERT_EQ(stored.connect(), 0);
        TWorkflow* back = workflowIn(stored);
        ASSERT_NE(back, nullptr);
        std::vector<std::string> names;
        for (const TTaskInstance* each : back->getTaskInstances())
            if (each->getObjectType() == kStartType && each->getTask() != nullptr &&
                each->getObjectName() != QvUString(u"Start"))  // the sample's own
                names.push_back(each->getObjectName().toUtf8() + " / " + each->getTask()->getName().toUtf8());
        const std::string name = QvUString(c.storedName).toUtf8();
        EXPECT_EQ(names, std::vector<std::string>{name + " / " + name});
    }
}

// A host that refuses write locks on rows it never stored: the save of an object never marked
// new gives the missing mark as the reason, before asking for any lock.
TEST_F(SaveKindsTest, ANeverStoredObjectIsRefusedForItsMarkBeforeAnyLockIsAsked) {
    ASSERT_NO_FATAL_FAILURE(makeFolder(9, u"Marks"));
    TFolderCacheManager cache(&host, 9, 0);
    ASSERT_EQ(cache.connect(), 0);
    // A target with no column draws no id: it has none, and nothing says it was stored.
    auto* bare = new TRepTarget;
    bare->changeReposit(&host);
    bare->m_subjectId = 9;
    bare->setName(u"BARE");
    ASSERT_EQ(1, bare->changeDbType(1));
    ASSERT_EQ(cache.addTarget(bare), TFolderCacheManager::kAddHeld);
    const int locksBefore = host.callCount("lockObject");
    zostrstream log;
    EXPECT_EQ(cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), -1);
    const std::string error = host.getError().toUtf8();
    EXPECT_NE(error.find("\"BARE\""), std::string::npos) << error;
    EXPECT_NE(error.find("setNew(1)"), std::string::npos) << error;
    EXPECT_EQ(error.find("lockObject"), std::string::npos) << error;
    EXPECT_EQ(host.callCount("lockObject"), locksBefore);
    EXPECT_EQ(namedRows(host, 9, u"BARE"), 0u);

    bare->setNew(1);
    zostrstream again;
    EXPECT_EQ(cache.saveModifiedData(&again, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
        << again.str().toUtf8();
    EXPECT_EQ(namedRows(host, 9, u"BARE"), 1u);
}

// Once everything is saved the cache keeps nothing for the next save to look at: an object written
// only with its parent (a mapping's own transformation) is not kept whatever its status says, or
// every later save would walk each one the folder ever held.
TEST_F(SaveKindsTest, AfterTheLastSaveNothingIsKeptForTheNextOne) {
    SampleFolder folder;
    std::string why;
    ASSERT_EQ(buildSampleFolder(host, u"Kept", 3, folder, why), 0) << why;
    TFolderCacheManager* cache = host.lastHeldCache();  // the folder's, which the build saved through
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->isModified(), 0);
    EXPECT_EQ(cache->changedEntries(), 0u);
}

}  // namespace savekinds_test
