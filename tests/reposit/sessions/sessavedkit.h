#pragma once
// The sample folder saved through the reference host, with a cache of its own to edit it in: the
// stored session and its source qualifier, a save that says what went wrong, and an export of a
// session as the folder client writes it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/export/expfeedback.h"
#include "reposit/export/expmgr.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"

namespace sessavedkit {

constexpr uint32_t kQualifierType = 3;

// Keeps what the export could not write (progress 7 and 10).
struct ExportTrouble : TExportFeedBack {
    std::string seen;
    void updateProgress(int kind, TDependency*, int, const QvUString& text) override {
        if (kind == 7 || kind == 10) seen += text.toUtf8() + "\n";
    }
};
constexpr uint32_t kSessionType = 68;
inline const QvUString kQuery(u"SELECT ORDER_ID FROM ORDERS");

// The sample folder saved, and a cache of its own to edit it in.
class SavedSampleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(host.open("", 1, &registry), 0);
        std::string why;
        ASSERT_EQ(buildSampleFolder(host, u"Sales", 0, folder, why), 0) << why;
        cache = std::make_unique<TFolderCacheManager>(&host, folder.folderId, 0);
        ASSERT_EQ(cache->connect(), 0);
        host.setProjId(folder.folderId);
    }
    static TSessWidgetInstance* qualifierOf(TSessionTask* session) {
        if (session == nullptr) return nullptr;
        for (TSessWidgetInstance* instance : session->getSessWidgetInstances())
            if (instance != nullptr && instance->getWidgetType() == kQualifierType) return instance;
        return nullptr;
    }
    // The stored session, deep, through c; null when it cannot be had.
    TSessionTask* session(TFolderCacheManager& c, int deep = 1) {
        const unsigned id = c.getTaskId(u"s_m_orders", kSessionType, 0);
        return id == 0 ? nullptr : dynamic_cast<TSessionTask*>(c.getTask(id, 0, 0, 0, 1, 0, deep));
    }
    // Where the qualifier keeps its query: its first partition when it runs in partitions.
    static uint32_t queryPartition(TSessWidgetInstance* qualifier) {
        return qualifier->getNumberOfPartitions() > 0 ? qualifier->getPartitionId(0) : 0;
    }
    static TRepObjectAttr* queryNode(TSessWidgetInstance* qualifier) {
        TRepObjectAttr* root =
            qualifier != nullptr ? qualifier->getAttributeRoot(queryPartition(qualifier)) : nullptr;
        return root != nullptr ? root->find(QvUString(u"Sql Query"), 0) : nullptr;
    }
    int save(std::string& said) {
        zostrstream log;
        const int result = cache->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE);
        said = log.str().toUtf8() + "\n" + host.getError().toUtf8();
        return result;
    }
    // The value of the qualifier's "Sql Query" as a new cache reads the stored session.
    std::string storedQuery() {
        TFolderCacheManager fresh(&host, folder.folderId, 0);
        if (fresh.connect() != 0) return "no folder";
        TRepObjectAttr* node = queryNode(qualifierOf(session(fresh)));
        return node == nullptr ? "no attribute: " + host.getError().toUtf8() : node->getAttrValue().toUtf8();
    }
    // The export document of the session as this cache holds it.
    std::string exported(TSessionTask* object) {
        RefCallbackScope callbacks;
        RefMessageRecorder::reset();
        RefMessageRecorder::setClientKind(6);
        TExportConfig config;
        config.setDefaultOptions();
        zostrstream out;
        ExportTrouble feedback;
        TExportManager manager(&host, &config, nullptr, &feedback);
        EXPECT_EQ(manager.initialize(1, QvUString(), QvUString(), &out), 0);
        RWTValOrderedVector<TRepositObject*> objects;
        objects.append(object);
        manager.addToExport(objects);
        lastExportResult = manager.performExport();
        lastExportTrouble = feedback.seen;
        RefMessageRecorder::reset();
        return out.str().toUtf8();
    }

    NRTS registry;  // outlives the host that borrows it
    TRefRepository host{u"Overrides"};
    SampleFolder folder;
    std::unique_ptr<TFolderCacheManager> cache;
    int lastExportResult = 0;
    std::string lastExportTrouble;
};

}  // namespace sessavedkit
