#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "reposit/deployment/depmgr.h"
#include "reposit/platform/utils/qvmsg.h"
#include "tests/host/refassert.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"

namespace depproc_test {

class ProcProbe : public TDeployManager {
  public:
    using TDeployManager::deleteFolder;
    using TDeployManager::installTableAccesses;
    using TDeployManager::m_isReplaceFolder;
    using TDeployManager::m_mapPersistedValues;
    using TDeployManager::m_mapVarValues;
    using TDeployManager::m_replaceDeleteOption;
    using TDeployManager::m_retainGeneratedVal;
    using TDeployManager::m_retainMapVarPerVals;
    using TDeployManager::m_retainServerNetVals;
    using TDeployManager::m_retainWfVarPerVals;
    using TDeployManager::m_startTime;
    using TDeployManager::m_subjectInfos;
    using TDeployManager::m_targetLocalSubjects;
    using TDeployManager::m_taskInstSrvNetValues;
    using TDeployManager::m_wfSrvNetValues;
    using TDeployManager::m_wfVarValues;
    using TDeployManager::m_widgetAttrValues;
    using TDeployManager::m_widgetFieldValues;
    using TDeployManager::postDeployProcessing;
    using TDeployManager::preReplaceFolderProcessing;
    using TDeployManager::readMapVarPersistedValues;
    using TDeployManager::readSeqCurrentValues;
    using TDeployManager::readServerNetworkValuesInTasks;
    using TDeployManager::readWFPersistedValues;
    using TDeployManager::setNewId;
};

widgetAttr_t procAttr(uint32_t widgetId, const char16_t* value) {
    widgetAttr_t a;
    a.widgetId = widgetId;
    a.attrId = 4;
    a.attrValue = value;
    return a;
}

class DepProcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qvSetMsgText(12124, u"12124 replaced folder not deleted");
        src.setIdentityTexts(u"SRC-ID", u"h", 1, u"", u"");
        data().errNo = 77;
        data().errText = u"host says no";
        ASSERT_EQ(m.installTableAccesses(&src, &tgt), 0);
        m.m_startTime = u"12/16/2026 01:00:00";
    }
    RefDeployData& data() { return tgt.deployData(); }
    // The calls the target's accesses received whose names start with one of prefixes.
    std::vector<std::string> callsOf(std::initializer_list<const char*> prefixes) {
        std::vector<std::string> out;
        for (const std::string& c : data().calls)
            for (const char* p : prefixes)
                if (c.rfind(p, 0) == 0) out.push_back(c);
        return out;
    }
    // Makes the probe replace target folder 9 ("old") with source folder 5.
    void replacing() {
        m.m_isReplaceFolder = 1;
        auto* folder = new subjectInfo_t;
        folder->id = 5;
        folder->replaceId = 9;
        folder->replaceName = u"old";
        m.m_subjectInfos.append(folder);
        auto* target = new existingSubjectInfo_t;
        target->id = 9;
        m.m_targetLocalSubjects.append(target);
    }
    TRefRepository src{u"src"};
    TRefRepository tgt{u"tgt"};
    ProcProbe m;
};

TEST_F(DepProcTest, ValuesFetchedTwiceAreKeptOnceAndFailuresCarryTheAccessError) {
    data().seqAttrValues = {procAttr(1, u"10"), procAttr(2, u"20")};
    data().seqFieldValues = {widgetField_t{3, 4, 5}};
    wrkflwVarValue_t wf;
    wf.workflowId = 6;
    wf.variableId = 7;
    data().wfVarValues = {wf};
    mapvarValue_t mv;
    mv.sessionInstId = 8;
    data().mapVarValues = {mv};
    RWTValOrderedVector<uint32_t> ids(1);
    ids.append(9);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(m.readSeqCurrentValues(ids), 0);
        ASSERT_EQ(m.readWFPersistedValues(ids), 0);
        ASSERT_EQ(m.readMapVarPersistedValues(), 0);
    }
    EXPECT_EQ(m.m_widgetAttrValues.entries(), 2u);
    EXPECT_EQ(m.m_widgetFieldValues.entries(), 1u);
    EXPECT_EQ(m.m_wfVarValues.entries(), 1u);
    EXPECT_EQ(m.m_mapVarValues.entries(), 1u);
    EXPECT_EQ(callsOf({"fetchSeqCurrentValues"}).front(), "fetchSeqCurrentValues 9");

    struct Case {
        const char* op;
        std::function<int(ProcProbe&, const RWTValOrderedVector<uint32_t>&)> read;
    };
    const Case cases[] = {
        {"fetchSeqCurrentValues", [](ProcProbe& p, auto& l) { return p.readSeqCurrentValues(l); }},
        {"fetchWfPersistedValues", [](ProcProbe& p, auto& l) { return p.readWFPersistedValues(l); }},
        {"fetchMapVarPersistedValues", [](ProcProbe& p, auto&) { return p.readMapVarPersistedValues(); }},
        {"fetchServerNetworkValues",
         [](ProcProbe& p, auto& l) { return p.readServerNetworkValuesInTasks(l); }},
    };
    for (const Case& c : cases) {
        ProcProbe p;
        ASSERT_EQ(p.installTableAccesses(&src, &tgt), 0);
        data().results[c.op] = 5;
        EXPECT_EQ(c.read(p, ids), -1) << c.op;
        EXPECT_EQ(p.getAppErrNo(), 77u) << c.op;
        EXPECT_EQ(p.getAppErrMsg(), QvUString(u"host says no")) << c.op;
        data().results.erase(c.op);
    }
}

TEST_F(DepProcTest, ServerNetworkValuesAreReadOnce) {
    data().workflowServerValues = {wkflwSrvNetValue_t{3, 1}};
    data().taskInstServerValues = {taskInstSrvNetValue_t{4, 5, 6}};
    RWTValOrderedVector<uint32_t> ids(1);
    ids.append(9);
    ASSERT_EQ(m.readServerNetworkValuesInTasks(ids), 0);
    ASSERT_NE(m.m_wfSrvNetValues, nullptr);
    RWTPtrSortedVector<wkflwSrvNetValue_t>* first = m.m_wfSrvNetValues;
    data().workflowServerValues.push_back(wkflwSrvNetValue_t{8, 1});
    {
        RefAssertScope asserts;
        EXPECT_EQ(m.readServerNetworkValuesInTasks(ids), -1);
        EXPECT_EQ(asserts.count(), 1u);
    }
    EXPECT_EQ(m.m_wfSrvNetValues, first);
    EXPECT_EQ(m.m_wfSrvNetValues->entries(), 1u);
    EXPECT_EQ(m.m_taskInstSrvNetValues->entries(), 1u);
}

TEST_F(DepProcTest, AReplacedFolderKeepsTheChosenValuesAndIsDeletedLast) {
    struct Case {
        int keepSeq, keepMapVar, keepWf, keepServer, deleteOption;
        std::vector<uint32_t> instances;  // source session instances; 10 and 12 have new ids
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, {}, {"deleteFolderContent 9 old 1", "deleteFolderRows 9"}},
        {0, 0, 0, 0, 1, {}, {"deleteFolderContent 9 old 0", "deleteFolderRows 9"}},
        {1,
         1,
         1,
         1,
         0,
         {10, 11, 12},
         {"fetchSeqCurrentValues 9", "fetchMapVarPersistedValues 110,112", "fetchWfPersistedValues 9",
          "fetchServerNetworkValues 9", "deleteFolderContent 9 old 1", "deleteFolderRows 9"}},
        {0, 1, 0, 0, 0, {11, 13}, {"deleteFolderContent 9 old 1", "deleteFolderRows 9"}},
    };
    for (const Case& c : cases) {
        ProcProbe p;
        ASSERT_EQ(p.installTableAccesses(&src, &tgt), 0);
        p.m_isReplaceFolder = 1;
        auto* folder = new subjectInfo_t;
        folder->id = 5;
        folder->replaceId = 9;
        folder->replaceName = u"old";
        p.m_subjectInfos.append(folder);
        auto* target = new existingSubjectInfo_t;
        target->id = 9;
        p.m_targetLocalSubjects.append(target);
        p.m_retainGeneratedVal = c.keepSeq;
        p.m_retainMapVarPerVals = c.keepMapVar;
        p.m_retainWfVarPerVals = c.keepWf;
        p.m_retainServerNetVals = c.keepServer;
        p.m_replaceDeleteOption = c.deleteOption;
        for (uint32_t id : c.instances) p.m_mapPersistedValues.append(id);
        p.setNewId(43, 10, 110);
        p.setNewId(43, 12, 112);
        data().calls.clear();
        ASSERT_EQ(p.preReplaceFolderProcessing(5), 0);
        // The replaced folder's maps are read completely first.
        std::vector<std::string> expected{"fetchIdMaps 5 9 0"};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(callsOf({"fetch", "delete"}), expected) << c.keepMapVar << " " << c.instances.size();
    }
}

TEST_F(DepProcTest, AFailedDeletionStopsWithItsMessageAndAFailedCopyKeepsTheOldFolder) {
    replacing();
    data().results["deleteFolderContent"] = 3;
    EXPECT_EQ(m.preReplaceFolderProcessing(5), -1);
    EXPECT_EQ(m.getAppErrMsg(), qvGetMsg(12124));
    EXPECT_TRUE(callsOf({"deleteFolderRows"}).empty());
    data().results.erase("deleteFolderContent");
    data().results["deleteFolderRows"] = -1;
    EXPECT_EQ(m.deleteFolder(9, u"old"), -1);
    EXPECT_EQ(m.getAppErrNo(), 77u);
    data().results.erase("deleteFolderRows");

    // Within the deployment's bracket the deletion waits for the outcome of the copy.
    for (int success : {0, 1}) {
        data().deletedFolders.clear();
        TDeployTableAccess* access = tgt.getDeployTableAccess();
        access->beginDeploy();
        ASSERT_EQ(m.deleteFolder(9, u"old"), 0);
        EXPECT_TRUE(data().deletedFolders.empty());
        access->endDeploy(success);
        EXPECT_EQ(data().deletedFolders, success ? std::vector<uint32_t>{9} : std::vector<uint32_t>{});
        delete access;
    }
    // Nothing is replaced: nothing is read or deleted.
    ProcProbe p;
    ASSERT_EQ(p.installTableAccesses(&src, &tgt), 0);
    data().calls.clear();
    EXPECT_EQ(p.preReplaceFolderProcessing(5), 0);
    EXPECT_TRUE(data().calls.empty());
}

TEST_F(DepProcTest, AFolderDeploymentStoresItsMapsAndRecordsUnderTheNewFolderId) {
    auto* folder = new subjectInfo_t;
    folder->id = 5;
    m.m_subjectInfos.append(folder);
    m.setNewId(6, 5, 9);
    data().calls.clear();
    ASSERT_EQ(m.postDeployProcessing(1, 5), 0);
    EXPECT_EQ(callsOf({"storeIdMaps", "recordDeployInfo"}),
              (std::vector<std::string>{"storeIdMaps 9", "recordDeployInfo 9 0"}));
    EXPECT_EQ(data().deployInfo, (std::vector<std::string>{"5>9", "SRC-ID 12/16/2026 01:00:00 0"}));

    data().results["recordDeployInfo"] = -1;
    EXPECT_EQ(m.postDeployProcessing(1, 5), -1);
    EXPECT_EQ(m.getAppErrNo(), 77u);
    data().results.erase("recordDeployInfo");
    data().calls.clear();
    {
        RefAssertScope asserts;
        EXPECT_EQ(m.postDeployProcessing(1, 6), -1);  // a folder the deployment did not map
        EXPECT_EQ(asserts.count(), 1u);
    }
    EXPECT_TRUE(callsOf({"storeIdMaps"}).empty());
}

}  // namespace depproc_test
