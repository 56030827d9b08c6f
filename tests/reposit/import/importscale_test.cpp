// The import of a folder grown in one place does work in proportion to what it adds: the names of
// a mapping's instances are checked in one pass, the task instances of one workflow are each bound
// through a look-up by name, the workflow's variables find those instances by their new ids in one
// table, the copy options of what lies below them are decided from a tally of the parents of the
// worklet they share, and a save after every object looks at what changed since the last save.
// Counted in work, never timed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <variant>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/copy/impobjs.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/import/icachemanager.h"
#include "reposit/import/importmgr.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"
#include "tests/reposit/import/grownsample.h"

namespace {

using grownsample::Grown;

constexpr unsigned kScaleFolder = 12;
const char* const kScaleSample = TEST_DATA_DIR "/../fuzz/seeds/import_folder_fuzz/sample_folder.xml";
const QvUString kScaleDtdDir(TEST_DATA_DIR "/xml/endtoend/sample");

// One whole import (lookup, passes, save) of the sample grown by n elements of a kind into a fresh
// repository set up as an administrator would, with what it cost counted.
struct GrownImport {
    // The library's own texts, so that a failure's log reads.
    struct Texts {
        int previous = qvUseDefaultMsgTexts(1);
        ~Texts() { qvUseDefaultMsgTexts(previous); }
    } texts;
    RefCallbackScope callbacks;
    NRTS registry;
    TRefRepository host{u"Imported"};
    std::string path;
    std::string log;
    uint64_t collected = 0;        // children the dependency collectors recorded
    uint64_t lookedAt = 0;         // objects the saves looked at
    uint64_t nameVisits = 0;       // instances the walks of the duplicate name check looked at
    uint64_t relatives = 0;        // parents and children the copy graph's walks looked at
    uint64_t instanceVisits = 0;   // task instances the look-ups by id looked at
    size_t workflowInstances = 0;  // of wf_orders, as the import left it in the folder's cache
    size_t mappingInstances = 0;   // of m_orders

    GrownImport(Grown grown, size_t n)
        : path((std::filesystem::temp_directory_path() /
                ("importscale_" + std::to_string(::getpid()) + "_" + std::to_string(int(grown)) + ".xml"))
                   .string()) {
        const std::string text = grownsample::grow(kScaleSample, grown, n);
        EXPECT_FALSE(text.empty()) << kScaleSample;
        std::ofstream(path, std::ios::binary) << text;
    }
    ~GrownImport() { std::remove(path.c_str()); }

    // 0 when the import and its save succeeded.
    int run(unsigned options) {
        std::string why;
        TRepFolder folder;
        folder.setFolderId(kScaleFolder);
        folder.setFolderName(u"Sales");
        if (host.open(std::string(), 2, &registry) != 0 || host.insertFolder(&folder) != 0 ||
            prepareSampleImportTarget(host, kScaleFolder, why) != 0) {
            ADD_FAILURE() << "setting up the repository: " << why;
            return -1;
        }
        host.setProjId(kScaleFolder);
        zostrstream messages;
        TFolderCacheManager target(&host, kScaleFolder, 0);
        if (target.connect() != 0) return -1;
        target.setExpandMappingsInMemory(1);
        TImportManager manager(QvUString(path.c_str()), kScaleDtdDir);
        manager.setTargetReposit(&host);
        manager.setMessageStream(&messages);
        manager.setImportMode(TCopyObjects::RunUnattended);
        manager.setImportCacheMgr(new TImportRepositCache());  // the manager owns it
        manager.getImportCacheMgr()->setRepository(&host);
        manager.getImportCacheMgr()->setTargetCacheMgr(QvUString(u"Sales"), kScaleFolder, &target);
        manager.setImportOptions(options);
        const uint64_t collectedBefore = TDepedencycollector::childrenAdded();
        const uint64_t lookedAtBefore = TSaveCacheData::objectsLookedAt();
        const uint64_t visitsBefore = TWidgetInstance::duplicateNameVisits();
        const uint64_t relativesBefore = TCopyGraph::relativesVisited();
        const uint64_t instanceVisitsBefore = TWorkflow::instancesVisited();
        TImportObjects selection;
        int result = manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), &selection, nullptr);
        if (result != 0) messages << u"(the lookup failed)" << endl;
        if (result == 0) {
            selection.markSelectAll();
            for (const auto& info : selection.getFolderInfos()) {
                info->setDestRepositoryName(host.getRepName());
                info->setDestFolderName(info->getFolderName());
            }
            result = manager.doImport(&selection);
            if (result != 0 || manager.getError() != 0) messages << u"(the import failed)" << endl;
        }
        if (result == 0 && manager.getError() != 0) result = -1;
        if (result == 0) result = target.saveModifiedData(&messages, TSaveCacheData::SAVE_NON_INTERACTIVE);
        if (result != 0) messages << u"(the result is " << result << u")" << endl;
        collected = TDepedencycollector::childrenAdded() - collectedBefore;
        lookedAt = TSaveCacheData::objectsLookedAt() - lookedAtBefore;
        nameVisits = TWidgetInstance::duplicateNameVisits() - visitsBefore;
        relatives = TCopyGraph::relativesVisited() - relativesBefore;
        instanceVisits = TWorkflow::instancesVisited() - instanceVisitsBefore;
        log = messages.str().toUtf8();
        RWTValOrderedVector<TRepositObject*> held(64);
        target.getAllObjects(held, 0);
        for (TRepositObject* object : held) {
            if (auto* workflow = dynamic_cast<TWorkflow*>(object);
                workflow != nullptr && workflow->getDispName() == QvUString(u"wf_orders"))
                workflowInstances = workflow->getTaskInstances().entries();
            if (auto* mapping = dynamic_cast<TLoaderMapping*>(object);
                mapping != nullptr && mapping->getDispName() == QvUString(u"m_orders"))
                mappingInstances = mapping->getWidgetInstances().entries();
        }
        return result;
    }

    // Saved objects of that name.
    size_t saved(const char* name) {
        size_t n = 0;
        host.store().exec("SELECT COUNT(*) FROM REF_OBJECT_NAME WHERE NAME = ?", {std::string(name)},
                          [&n](const RefSqlRow& row) {
                              if (const auto* v = std::get_if<int64_t>(&row[0])) n = static_cast<size_t>(*v);
                          });
        return n;
    }
};

}  // namespace

// The whole import of a kind grown at two sizes: the work counted at the larger, less what the
// sample costs alone, grows with the elements added, not with their square.
TEST(ImportScale, AGrownFolderCostsWorkInProportionToWhatItAdds) {
    struct Case {
        Grown grown;
        unsigned options;
        uint64_t GrownImport::*work;
        const char* what;
    } cases[] = {
        {Grown::workflowInstances, 0, &GrownImport::collected, "children collected"},
        {Grown::workflowInstances, 0, &GrownImport::relatives, "relatives the copy graph's walks looked at"},
        {Grown::workflowInstances, 0, &GrownImport::instanceVisits,
         "task instances the look-ups by id walked"},
        {Grown::workflows, TImportManager::eSaveEachBatch, &GrownImport::lookedAt,
         "objects the saves looked at"},
        {Grown::mappingInstances, 0, &GrownImport::nameVisits, "instances the name checks walked"},
        {Grown::mappletInstances, 0, &GrownImport::nameVisits, "instances the name checks walked"},
    };
    constexpr size_t kSmall = 60, kLarge = 240;
    for (const Case& c : cases) {
        SCOPED_TRACE(grownsample::shape(c.grown).what);
        RefAssertScope asserts;
        uint64_t work[2] = {};
        size_t i = 0;
        for (size_t n : {kSmall, kLarge}) {
            GrownImport run(c.grown, n);
            ASSERT_EQ(run.run(c.options), 0) << run.log;
            work[i++] = run.*c.work;
        }
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
        // Four times the elements: at most about four times the work (a square would be sixteen).
        EXPECT_LE(work[1], 5 * work[0] + 100)
            << c.what << ": " << work[0] << " at " << kSmall << ", " << work[1] << " at " << kLarge;
    }
}

// The workflows saved one by one are all stored, once each, and the instances added beside a
// workflow's or a mapping's own are all taken in.
TEST(ImportScale, TheGrownObjectsArriveWhole) {
    {
        GrownImport run(Grown::workflows, 50);
        ASSERT_EQ(run.run(TImportManager::eSaveEachBatch), 0) << run.log;
        for (const char* name : {"wf0", "wf17", "wf49", "wf_orders"}) EXPECT_EQ(run.saved(name), 1u) << name;
    }
    {
        GrownImport run(Grown::workflowInstances, 50);
        ASSERT_EQ(run.run(0), 0) << run.log;
        EXPECT_EQ(run.saved("wf_orders"), 1u) << run.log;
        EXPECT_EQ(run.workflowInstances, 51u) << run.log;
    }
    {
        GrownImport run(Grown::mappingInstances, 50);
        ASSERT_EQ(run.run(0), 0) << run.log;
        EXPECT_EQ(run.mappingInstances, 56u) << run.log;
    }
}
