/*
 * Checks the work a deploy manager does around the copy itself: keeping values of a folder about
 * to be replaced, deleting that folder, storing id maps, and translating and recording a
 * deployment group's members. The manager runs against reference repositories whose deploy data
 * supplies rows, forces results by operation name and logs the calls received, so the tests judge
 * both order and arguments from that log. A folder run is finished by postDeployProcessing alone.
 * A group run needs applySourceGroupRun after it, because the source is touched only once the
 * target's part has succeeded.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "reposit/deployment/depcatlg.h"
#include "reposit/deployment/depmgr.h"
#include "reposit/deployment/treplabl.h"
#include "reposit/object/basictypes.h"
#include "reposit/platform/utils/qvmsg.h"
#include "tests/host/refassert.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/deployment/depobj_testkit.h"

namespace depproc_test {

// Re-exports inherited members as public, so a test can run one step by itself and set the options
// and lists that step reads.
class ProcProbe : public TDeployManager {
  public:
    using TDeployManager::applySourceGroupRun;
    using TDeployManager::deleteFolder;
    using TDeployManager::findNewId;
    using TDeployManager::installTableAccesses;
    using TDeployManager::m_clearSrcDepGrp;
    using TDeployManager::m_dgrpClearForced;
    using TDeployManager::m_dgrpDelShortcuts;
    using TDeployManager::m_dgrpShortcutLists;
    using TDeployManager::m_dgrpVersions;
    using TDeployManager::m_isReplaceFolder;
    using TDeployManager::m_mapPersistedValues;
    using TDeployManager::m_mapVarValues;
    using TDeployManager::m_replaceDeleteOption;
    using TDeployManager::m_retainGeneratedVal;
    using TDeployManager::m_retainMapVarPerVals;
    using TDeployManager::m_retainServerNetVals;
    using TDeployManager::m_retainWfVarPerVals;
    using TDeployManager::m_srcLabelId;
    using TDeployManager::m_srcMoveLabel;
    using TDeployManager::m_startTime;
    using TDeployManager::m_subjectInfos;
    using TDeployManager::m_subjectName;
    using TDeployManager::m_targetLocalSubjects;
    using TDeployManager::m_taskInstSrvNetValues;
    using TDeployManager::m_tgtLabelId;
    using TDeployManager::m_wfSrvNetValues;
    using TDeployManager::m_wfVarValues;
    using TDeployManager::m_widgetAttrValues;
    using TDeployManager::m_widgetFieldValues;
    using TDeployManager::postDeployProcessing;
    using TDeployManager::preReplaceFolderProcessing;
    using TDeployManager::processGrpRefs;
    using TDeployManager::readMapVarPersistedValues;
    using TDeployManager::readSeqCurrentValues;
    using TDeployManager::readServerNetworkValuesInTasks;
    using TDeployManager::readWFPersistedValues;
    using TDeployManager::setNewId;
};

// The attribute id is fixed at 4, so two results with different widget ids count as distinct
// values and must both be kept.
widgetAttr_t procAttr(uint32_t widgetId, const char16_t* value) {
    widgetAttr_t a;
    a.widgetId = widgetId;
    a.attrId = 4;
    a.attrValue = value;
    return a;
}

// Fixture for the folder steps: one manager connected to a source and a target, with the target's
// deploy data used to feed rows and force failures.
class DepProcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qvSetMsgText(12124, u"12124 replaced folder not deleted");
        src.setIdentityTexts(u"SRC-ID", u"h", 1, u"", u"");
        // What the target's access reports when a call fails. Finding 77 in the manager later
        // proves that the access's error was passed on instead of being replaced by one of the
        // manager's own.
        data().errNo = 77;
        data().errText = u"host says no";
        ASSERT_EQ(m.installTableAccesses(&src, &tgt), 0);
        // Recorded with the deployment, so a fixed text lets the tests compare whole records.
        m.m_startTime = u"12/16/2026 01:00:00";
    }
    RefDeployData& data() { return tgt.deployData(); }
    // The calls the target's accesses received whose names start with one of prefixes.
    std::vector<std::string> callsOf(std::initializer_list<const char*> prefixes) {
        std::vector<std::string> out;
        // Walking the log in the outer loop keeps the order in which the calls arrived. A call is
        // added once per matching prefix, so the prefixes given must not overlap.
        for (const std::string& c : data().calls)
            for (const char* p : prefixes)
                if (c.rfind(p, 0) == 0) out.push_back(c);
        return out;
    }
    // Makes the probe replace target folder 9 ("old") with source folder 5.
    void replacing() {
        // The replaced folder has to be known in two places: as the replaceId of the source
        // folder's entry and as an existing folder of the target. Both carry id 9.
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
    // The repositories are declared before the manager, so they are destroyed after it and the
    // addresses it was given stay valid for its whole life.
    TRefRepository src{u"src"};
    TRefRepository tgt{u"tgt"};
    ProcProbe m;
};

TEST_F(DepProcTest, ValuesFetchedTwiceAreKeptOnceAndFailuresCarryTheAccessError) {
    // Two attribute rows, one field row, one workflow variable and one mapping variable; these are
    // the counts expected after both rounds.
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
    // The second round fetches the same rows again. Without the duplicate check the lists would
    // grow to 4, 2, 2 and 2 entries instead of staying at 2, 1, 1 and 1.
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

    // Pairs the name under which a failure is forced with the reader that makes that call. The
    // lambdas give readers with different parameters one signature.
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
        // A new manager per case starts without an error, so the number and text found below must
        // come from this case's reader.
        ProcProbe p;
        ASSERT_EQ(p.installTableAccesses(&src, &tgt), 0);
        // Any nonzero result would do for a failure; 5 is used to show that the reader returns -1
        // and does not pass the access's own result through.
        data().results[c.op] = 5;
        EXPECT_EQ(c.read(p, ids), -1) << c.op;
        EXPECT_EQ(p.getAppErrNo(), 77u) << c.op;
        EXPECT_EQ(p.getAppErrMsg(), QvUString(u"host says no")) << c.op;
        // The repositories are shared by the cases, so a forced result left in place would stay
        // active for the following ones.
        data().results.erase(c.op);
    }
}

// These values may be read once per manager. A repeated read is a caller's mistake: it raises an
// assertion, returns -1 and leaves the first result untouched.
TEST_F(DepProcTest, ServerNetworkValuesAreReadOnce) {
    data().workflowServerValues = {wkflwSrvNetValue_t{3, 1}};
    data().taskInstServerValues = {taskInstSrvNetValue_t{4, 5, 6}};
    RWTValOrderedVector<uint32_t> ids(1);
    ids.append(9);
    ASSERT_EQ(m.readServerNetworkValuesInTasks(ids), 0);
    ASSERT_NE(m.m_wfSrvNetValues, nullptr);
    // Kept to show that the refused read neither frees nor replaces the list.
    RWTPtrSortedVector<wkflwSrvNetValue_t>* first = m.m_wfSrvNetValues;
    // A row that only a second fetch could bring in: the list would then hold 2 entries, or be a
    // new one, instead of the same list with 1.
    data().workflowServerValues.push_back(wkflwSrvNetValue_t{8, 1});
    {
        // Catches the expected assertion and counts it, so it can be checked like a result.
        RefAssertScope asserts;
        EXPECT_EQ(m.readServerNetworkValuesInTasks(ids), -1);
        EXPECT_EQ(asserts.count(), 1u);
    }
    EXPECT_EQ(m.m_wfSrvNetValues, first);
    EXPECT_EQ(m.m_wfSrvNetValues->entries(), 1u);
    EXPECT_EQ(m.m_taskInstSrvNetValues->entries(), 1u);
}

TEST_F(DepProcTest, AReplacedFolderKeepsTheChosenValuesAndIsDeletedLast) {
    // One set of options and the calls it must lead to, not counting the map read that comes first
    // in every case.
    struct Case {
        int keepSeq, keepMapVar, keepWf, keepServer, deleteOption;
        std::vector<uint32_t> instances;  // source session instances; 10 and 12 have new ids
        std::vector<std::string> calls;
    };
    // Delete option 0 reaches the access as a last argument of 1, and option 1 as 0. With
    // everything kept, instances 10, 11 and 12 become 110 and 112, since 11 has no new id. In the
    // last case neither 11 nor 13 has one, so the mapping variable fetch is left out although the
    // option asks for it.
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
        // Values already read and lists already filled stay in a manager, and a second server
        // value read would be refused, so each case needs its own.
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
        // These are source ids. They have to be translated through the maps set below before the
        // target can be asked for their values.
        for (uint32_t id : c.instances) p.m_mapPersistedValues.append(id);
        EXPECT_EQ(p.setNewId(43, 10, 110), 0);
        EXPECT_EQ(p.setNewId(43, 12, 112), 0);
        // Drops whatever the preparation logged, so the comparison covers the replacement step
        // alone.
        data().calls.clear();
        // The argument is the source folder's id; the folder to delete, 9, is found through that
        // folder's entry.
        ASSERT_EQ(p.preReplaceFolderProcessing(5), 0);
        // The replaced folder's maps are read completely first.
        std::vector<std::string> expected{"fetchIdMaps 5 9 0"};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        // The order matters as much as the set of calls: the kept values live in the folder being
        // deleted, so a fetch after the deletion would come too late.
        EXPECT_EQ(callsOf({"fetch", "delete"}), expected) << c.keepMapVar << " " << c.instances.size();
    }
}

TEST_F(DepProcTest, AFailedDeletionStopsWithItsMessageAndAFailedCopyKeepsTheOldFolder) {
    replacing();
    // A content deletion that fails ends the step before the rows are touched, and the user gets
    // message 12124 instead of the access's text.
    data().results["deleteFolderContent"] = 3;
    EXPECT_EQ(m.preReplaceFolderProcessing(5), -1);
    EXPECT_EQ(m.getAppErrMsg(), qvGetMsg(12124));
    EXPECT_TRUE(callsOf({"deleteFolderRows"}).empty());
    data().results.erase("deleteFolderContent");
    // The second stage fails differently: here the access's own error number, 77, is what the
    // manager reports.
    data().results["deleteFolderRows"] = -1;
    EXPECT_EQ(m.deleteFolder(9, u"old"), -1);
    EXPECT_EQ(m.getAppErrNo(), 77u);
    data().results.erase("deleteFolderRows");

    // Within the deployment's bracket the deletion waits for the outcome of the copy.
    for (int success : {0, 1}) {
        data().deletedFolders.clear();
        // A second access to the same target opens and closes the bracket, while the manager
        // deletes through the one it was given. Both work on the same deploy data, which is why
        // the bracket affects the manager's deletion. The test owns this access and deletes it.
        TDeployTableAccess* access = tgt.getDeployTableAccess();
        EXPECT_EQ(access->beginDeploy(), 0);
        ASSERT_EQ(m.deleteFolder(9, u"old"), 0);
        EXPECT_TRUE(data().deletedFolders.empty());
        EXPECT_EQ(access->endDeploy(success), 0);
        // With success 0 the old folder 9 survives the failed copy; with 1 it is gone as soon as
        // the bracket closes.
        EXPECT_EQ(data().deletedFolders, success ? std::vector<uint32_t>{9} : std::vector<uint32_t>{});
        delete access;
    }
    // Nothing is replaced: nothing is read or deleted.
    ProcProbe p;
    // This manager has no replace flag and no folder entries, so the step must succeed without a
    // single call.
    ASSERT_EQ(p.installTableAccesses(&src, &tgt), 0);
    data().calls.clear();
    EXPECT_EQ(p.preReplaceFolderProcessing(5), 0);
    EXPECT_TRUE(data().calls.empty());
}

TEST_F(DepProcTest, AFolderDeploymentStoresItsMapsAndRecordsUnderTheNewFolderId) {
    auto* folder = new subjectInfo_t;
    folder->id = 5;
    m.m_subjectInfos.append(folder);
    // Maps source folder 5 to target folder 9 under kind 6, the kind this file uses for folders.
    // Without that record the step cannot tell which folder the results belong to.
    EXPECT_EQ(m.setNewId(6, 5, 9), 0);
    data().calls.clear();
    // The first argument selects the kind of deployment: 1 here for a folder, 20 in the group
    // tests below. The second is the source id.
    ASSERT_EQ(m.postDeployProcessing(1, 5), 0);
    EXPECT_EQ(callsOf({"storeIdMaps", "recordDeployInfo"}),
              (std::vector<std::string>{"storeIdMaps 9", "recordDeployInfo 9 0"}));
    // The record joins the source's identity, the start time from SetUp and a run id. The run id
    // is 0 because a folder deployed outside a group draws none.
    EXPECT_EQ(data().deployInfo, (std::vector<std::string>{"5>9", "SRC-ID 12/16/2026 01:00:00 0"}));

    data().results["recordDeployInfo"] = -1;
    EXPECT_EQ(m.postDeployProcessing(1, 5), -1);
    EXPECT_EQ(m.getAppErrNo(), 77u);
    data().results.erase("recordDeployInfo");
    // Cleared so that the final check sees only what the unmapped folder caused, which must not
    // include storing maps.
    data().calls.clear();
    {
        RefAssertScope asserts;
        EXPECT_EQ(m.postDeployProcessing(1, 6), -1);  // a folder the deployment did not map
        EXPECT_EQ(asserts.count(), 1u);
    }
    EXPECT_TRUE(callsOf({"storeIdMaps"}).empty());
}

// ---- translating and recording a deployment group's members ----

// The source folder 5 goes to target folder 40 ("T40"); members are targets (type 2).
class DepGroupRefsTest : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_EQ(m.installTableAccesses(&src, &tgt), 0);
        m.m_startTime = u"12/16/2026 01:00:00";
        EXPECT_EQ(m.setNewId(6, 5, 40), 0);
        auto* target = new existingSubjectInfo_t;
        target->id = 40;
        target->name = u"T40";
        m.m_targetLocalSubjects.append(target);
        // Id maps are kept by kind. Deriving the kind from object type 2 makes mapped() store its
        // records where the translation of these members looks for them.
        seq = getSeqTypeFromObjType(2);
        ASSERT_NE(seq, 0);
    }
    // Maps member id oldId to newId with the record's version and flags.
    sequenceIdInfo_t* mapped(uint32_t oldId, uint32_t newId, uint32_t version, uint32_t flags) {
        // Creates the record through the manager and then changes it in place. The pointer refers
        // to the manager's own record, so the translation sees the version and flags set here.
        EXPECT_EQ(m.setNewId(seq, oldId, newId), 0);
        sequenceIdInfo_t* record = nullptr;
        m.findNewId(seq, oldId, &record);
        // EXPECT does not stop the function, so a record that was not found must be skipped here
        // to let the test fail instead of crash.
        if (record != nullptr) {
            record->versionNumber = version;
            record->idFlags = flags;
        }
        return record;
    }
    // Builds a member as the source lists it, in folder 5 with version 1. The caller owns it and
    // frees it with clearAndDestroy.
    static TRepVersionProps* member(uint32_t id, int shortcut = 0) {
        auto* v = new TRepVersionProps;
        v->setObjectId(id);
        v->setObjectType(2);
        v->setSubjectId(5);
        v->setVersionNumber(1);
        v->setIsShortcut(shortcut);
        return v;
    }
    // A shortcut version in target folder 40.
    void targetShortcut(uint32_t id, uint32_t version, uint32_t status) {
        // The list is for folder 40 and type 2, matching the mapped folder and the members. The
        // cases use status 9 for a deleted shortcut and 1 for a live one.
        auto* list = new depGrpShrtObjInfo(40, 2);
        list->versions.insert(new depGrpObjVerInfo(40, id, version, 0, status));
        m.m_dgrpShortcutLists.insert(list);
    }
    TRefRepository src{u"src"};
    TRefRepository tgt{u"tgt"};
    ProcProbe m;
    int seq = 0;
};

TEST_F(DepGroupRefsTest, EveryMemberKeepsItsPlaceAndOnlyDeployedOnesAreTranslated) {
    // One member, the map state prepared for it, and the reference expected in the target.
    struct Case {
        const char* name;
        uint32_t id;
        int shortcut;
        std::function<void(DepGroupRefsTest&)> setUp;
        uint32_t newId;  // 0: an empty entry
        uint32_t version;
    };
    // A plain mapped object keeps its recorded version 3. With flag 0x80 the target gets one
    // version more, 3 + 1 = 4. Adding 0x100 (0x180) means nothing is left to refer to, so the
    // entry is empty. A record flagged 0x1000 does not serve a member that is no shortcut. A live
    // shortcut takes its version from the target's list plus one, 6 + 1 = 7.
    const Case cases[] = {
        {"mapped object", 11, 0, [](DepGroupRefsTest& t) { t.mapped(11, 111, 3, 0x1); }, 111, 3},
        {"marked deleted, alive in the target", 12, 0,
         [](DepGroupRefsTest& t) { t.mapped(12, 112, 3, 0x80); }, 112, 4},
        {"deleted in the target too", 13, 0, [](DepGroupRefsTest& t) { t.mapped(13, 113, 3, 0x180); }, 0, 0},
        {"no map record", 14, 0, nullptr, 0, 0},
        {"record made for a shortcut", 15, 0, [](DepGroupRefsTest& t) { t.mapped(15, 115, 3, 0x1000); }, 0,
         0},
        {"deleted shortcut deleted in the target", 16, 1,
         [](DepGroupRefsTest& t) {
             t.mapped(16, 116, 0, 0);
             t.m.m_dgrpDelShortcuts.insert(new depGrpDelObj(16, 1, 5, 2, 1));
             t.targetShortcut(116, 2, 9);
         },
         0, 0},
        {"shortcut alive in the target", 17, 1,
         [](DepGroupRefsTest& t) {
             t.mapped(17, 117, 0, 0);
             t.targetShortcut(117, 6, 1);
         },
         117, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both lists outlive a case and would influence the next one. The id maps need no reset,
        // as every case uses an id of its own.
        m.m_dgrpShortcutLists.clearAndDestroy();
        m.m_dgrpDelShortcuts.clearAndDestroy();
        // The case without a map record has no preparation, and calling an empty std::function
        // would throw.
        if (c.setUp) c.setUp(*this);
        RWTPtrOrderedVector<TRepVersionProps> members, out;
        members.append(member(99));  // an unmapped neighbour on each side shows the places hold
        members.append(member(c.id, c.shortcut));
        members.append(member(98));
        ASSERT_EQ(m.processGrpRefs(&members, out), 0);
        // Members that are not deployed yield empty entries and are not dropped, so the position
        // in the output still identifies the source member.
        ASSERT_EQ(out.entries(), 3u);
        EXPECT_EQ(out[0]->getObjectId(), 0u);
        EXPECT_EQ(out[2]->getObjectId(), 0u);
        EXPECT_EQ(out[1]->getObjectId(), c.newId);
        if (c.newId != 0) {
            EXPECT_EQ(out[1]->getVersionNumber(), c.version);
            EXPECT_EQ(out[1]->getSubjectId(), 40u);
            EXPECT_EQ(out[1]->getSubjectName(), QvUString(u"T40"));
            sequenceIdInfo_t* record = nullptr;
            m.findNewId(seq, c.id, &record);
            ASSERT_NE(record, nullptr);
            // Translation also updates the map record: bit 0x1 is cleared, as the first case shows
            // by starting with it set, and the target folder's id is stored in unarchivedValue.
            EXPECT_EQ(record->idFlags & 0x1, 0u);
            EXPECT_EQ(record->unarchivedValue, 40);
        }
        // Only the deleted shortcut's case fills this list. Its entry must learn the target's
        // object and folder, 116 and 40, and that the target's shortcut is deleted too.
        if (c.shortcut && !m.m_dgrpDelShortcuts.isEmpty()) {
            const depGrpDelObj* deleted = m.m_dgrpDelShortcuts[0];
            EXPECT_EQ(deleted->newObjectId, 116u);
            EXPECT_EQ(deleted->newFolderId, 40u);
            EXPECT_EQ(deleted->isDeletedInTarget, 1);
        }
        // The output entries are new objects that belong to the caller, so both vectors are
        // emptied with their contents.
        members.clearAndDestroy();
        out.clearAndDestroy();
    }
    RWTPtrOrderedVector<TRepVersionProps> out;
    // A missing member list counts as an empty one: success and no entries.
    EXPECT_EQ(m.processGrpRefs(nullptr, out), 0);
    EXPECT_TRUE(out.isEmpty());
}

// A deployed member that the source lists in a folder the group does not deploy fails the run's
// translation, naming the member and the folder, instead of entering it as not deployed.
TEST_F(DepGroupRefsTest, ADeployedMemberListedInAFolderTheGroupDoesNotDeployFailsNamingIt) {
    // The placeholders take the member's name, its id and the folder's id, in that order.
    qvSetMsgText(22685, u"22685 %s %u %u");
    RefAssertScope assertions;
    mapped(11, 111, 3, 0x1);
    RWTPtrOrderedVector<TRepVersionProps> members, out;
    members.append(member(11));
    // Only folder 5 has a target, so folder 6 cannot be translated although member 11 itself was
    // deployed.
    members[0]->setSubjectId(6);
    members[0]->setObjectName(u"ORDERS_OUT");
    EXPECT_EQ(m.processGrpRefs(&members, out), -1);
    EXPECT_EQ(m.getAppErrNo(), 220u);
    EXPECT_EQ(m.getAppErrMsg().toUtf8(), "22685 ORDERS_OUT 11 6");
    // Such a listing is a reportable error in the data, so it must set the message without raising
    // an assertion.
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    members.clearAndDestroy();
    out.clearAndDestroy();
}

// A repository whose labels apply with the statuses a test gives.
class GroupLabelHost : public depobj_test::TypedHost {
  public:
    explicit GroupLabelHost(const QvUChar* name) { setRepName(name); }
    // Logs the id before a forced failure, so a failed attempt is visible too. The label is named
    // after its id, 8 giving L8, which makes the reports show which label was used.
    int fetchLabel(unsigned id, TRepLabel*& label) override {
        fetched.push_back(id);
        if (fetchFails) {
            setAppErrNo(55);
            setAppErrorStr(u"no label");
            return -1;
        }
        label = new TRepLabel;
        label->setObjectName(QvUString::format(u"L%u", id));
        return 0;
    }
    // Logs the number of versions and the flags, as in "2 1". It returns 0 even when it hands back
    // statuses, so the caller has to look at their kinds to notice an error. Without statuses the
    // failures pointer is left as it came.
    int applyLabel(TRepLabel*, const QvUChar*, RWTPtrOrderedVector<TRepVersionProps>& versions,
                   RWTValOrderedVector<unsigned>&, RWTPtrOrderedVector<TRepApplyStatus>*& failures,
                   unsigned flags) override {
        applied.push_back(std::to_string(versions.entries()) + " " + std::to_string(flags));
        if (statusKinds.empty()) return 0;
        failures = new RWTPtrOrderedVector<TRepApplyStatus>(4);
        // The texts are the same for all statuses; only the kind differs. In the cases below kind
        // 4 ends up as a warning and kind 2 as an error.
        for (uint32_t kind : statusKinds) {
            auto* s = new TRepApplyStatus;
            s->setStatusKind(kind);
            s->setObjectType(1);
            s->setObjectName(u"obj");
            s->setStatusText(u"why");
            failures->append(s);
        }
        return 0;
    }
    std::vector<unsigned> fetched;
    std::vector<std::string> applied;
    std::vector<uint32_t> statusKinds;
    int fetchFails = 0;
};

// Global because the message hook is a plain function pointer and cannot carry a fixture; SetUp
// empties it for each test.
std::vector<std::u16string> g_groupReports;
int groupReportHost(short code, int, TObject* payload, TRepositoryBase*, TObject*& reply) {
    reply = nullptr;
    // Other message codes are ignored, and the cast keeps out payloads that are not strings.
    if (code == DEPMSG_REPORT)
        if (auto* text = dynamic_cast<QvUStringObj*>(payload))
            g_groupReports.push_back(text->getVal().c_str());
    return 0;
}

// Fixture for the end of a group run: group 7, called grp, with two members in folder 5, of which
// one has been deployed.
class DepGroupPostTest : public ::testing::Test {
  public:
    void SetUp() override {
        g_groupReports.clear();
        setDeployMessageFP(&groupReportHost);
        for (auto* host : {&src, &tgt}) host->nameType(1, u"Source");
        src.setIdentityTexts(u"SRC-ID", u"h", 1, u"", u"");
        tgt.setIdentityTexts(u"TGT-ID", u"h", 1, u"", u"");
        tgt.useSequences(500);
        // Each of these messages reads as its own number, so a test can tell which one was
        // reported or set as the error.
        for (int n : {22627, 22628, 22632, 22633}) qvSetMsgText(n, QvUString(std::to_string(n).c_str()));
        qvSetMsgText(22601, u"22601 %s");
        qvSetMsgText(22603, u"22603 %s %s %d %s");
        qvSetMsgText(22611, u"22611 %s");
        qvSetMsgText(22630, u"22630 %s");
        qvSetMsgText(22631, u"22631 %s");
        // Both sides report the same access error here, so the failure tests rely on where the
        // failure was forced to tell the sides apart.
        for (auto* host : {&src, &tgt}) {
            host->deployData().errNo = 77;
            host->deployData().errText = u"access says no";
        }
        ASSERT_EQ(m.installTableAccesses(&src, &tgt), 0);
        m.m_startTime = u"T0";
        m.m_subjectName = u"grp";
        EXPECT_EQ(m.setNewId(6, 5, 40), 0);
        // Member 11 gets a target id and 12 deliberately gets none, so each recorded reference
        // list holds one real and one empty entry.
        EXPECT_EQ(m.setNewId(getSeqTypeFromObjType(2), 11, 111), 0);
        auto* target = new existingSubjectInfo_t;
        target->id = 40;
        target->name = u"T40";
        m.m_targetLocalSubjects.append(target);
        auto* folder = new subjectInfo_t;
        folder->id = 5;
        folder->matchId = 40;
        m.m_subjectInfos.append(folder);
        m.m_dgrpVersions = new RWTPtrOrderedVector<TRepVersionProps>(2);
        for (uint32_t id : {11u, 12u}) {
            auto* v = new TRepVersionProps;
            v->setObjectId(id);
            v->setObjectType(2);
            v->setSubjectId(5);
            v->setVersionNumber(2);
            m.m_dgrpVersions->append(v);
        }
    }
    // The hook is set outside the manager, so it is removed here to keep reports made after this
    // test from reaching it.
    void TearDown() override { setDeployMessageFP(nullptr); }
    std::vector<std::string> groupCalls(TRefRepository& r) {
        // The prefix recordGroup covers both recordGroupDeployment and recordGroupRunObjects.
        std::vector<std::string> out;
        for (const std::string& c : r.deployData().calls)
            for (const char* p : {"recordGroup", "saveRunIdMaps", "recordDeployInfo"})
                if (c.rfind(p, 0) == 0) out.push_back(c);
        return out;
    }
    GroupLabelHost src{u"src"};
    GroupLabelHost tgt{u"tgt"};
    ProcProbe m;
};

TEST_F(DepGroupPostTest, ARunIsRecordedOnBothSidesUnderOneDrawnRunId) {
    // A second run on the same manager must draw a new run id and record everything again, without
    // carrying over anything from the first.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        src.deployData().calls.clear();
        tgt.deployData().calls.clear();
        // Reads the id the run is going to get without drawing it; the check after the run finds
        // the sequence advanced by exactly one.
        const unsigned runId = tgt.nextSequenceValue("DEPRUNSEQ");
        ASSERT_EQ(m.postDeployProcessing(20, 7), 0);
        // The source hears of the run only once the target kept it.
        EXPECT_TRUE(groupCalls(src).empty());
        ASSERT_EQ(m.applySourceGroupRun(), 0);
        // Each reference reads object/folder.version, source list first. Member 11 in folder 5 at
        // version 2 becomes 111 in folder 40 at version 0, the version of a map record that was
        // given none. Member 12 has no target and becomes 0/0.0, keeping its place.
        const std::string refs = " 11/5.2,12/5.2 111/40.0,0/0.0";
        // The source's record names the target and carries run id 0; the drawn id belongs to the
        // target's records alone.
        EXPECT_EQ(groupCalls(src),
                  std::vector<std::string>{"recordGroupDeployment 2 7 grp T0 tgt TGT-ID 0" + refs});
        const std::string id = std::to_string(runId);
        EXPECT_EQ(groupCalls(tgt), (std::vector<std::string>{
                                       "recordGroupDeployment 1 7 grp T0 src SRC-ID " + id + refs,
                                       "recordGroupRunObjects " + id + refs,
                                       "saveRunIdMaps " + id + " 2",
                                       "recordDeployInfo 40 " + id,
                                   }));
        EXPECT_EQ(tgt.nextSequenceValue("DEPRUNSEQ"), runId + 1);
    }
    EXPECT_TRUE(src.fetched.empty() && tgt.fetched.empty()) << "no label chosen, none applied";
    // With neither the user's choice nor a forced clear set, the group stays open in the source.
    EXPECT_EQ(src.callCount("postDeployGroup"), 0);
    EXPECT_EQ(std::count(g_groupReports.begin(), g_groupReports.end(), u"22633"), 0);

    // The group is finished in the source when the user asked or its lock was taken over.
    for (int forced : {0, 1}) {
        SCOPED_TRACE(forced);
        // Sets exactly one of the two conditions per pass, to show that either is enough on its
        // own.
        m.m_clearSrcDepGrp = !forced;
        m.m_dgrpClearForced = forced;
        src.clearCalls();
        ASSERT_EQ(m.postDeployProcessing(20, 7), 0);
        // Finishing the group changes the source, so it has to wait for applySourceGroupRun like
        // the source's record does.
        EXPECT_EQ(src.callCount("postDeployGroup"), 0);
        ASSERT_EQ(m.applySourceGroupRun(), 0);
        EXPECT_EQ(src.callCount("postDeployGroup"), 1);
        EXPECT_EQ(g_groupReports.back(), u"22633");
    }
}

TEST_F(DepGroupPostTest, LabelStatusesWarnOrFailWithTheirSidesMessage) {
    struct Case {
        const char* name;
        std::vector<uint32_t> srcKinds, tgtKinds;
        int result;
        unsigned errNo;
        std::u16string errMsg;
        std::vector<std::u16string> reports;  // the label lines, in order
    };
    // The message built from a status: type name, object name, version 0 and text. The type name
    // comes from the fixture naming type 1 Source.
    const std::u16string warning = u"22603 Source obj 0 why";
    // The two sides differ in their message on failure, 22627 for the source and 22628 for the
    // target. An error ends the reporting, so in the last case the warning behind the error is not
    // shown, while a warning before an error is.
    const Case cases[] = {
        // The target's label goes first; the source's waits for the target's commit.
        {"warnings only",
         {4},
         {4, 4},
         0,
         0,
         u"",
         {u"22631 L8", u"ERR-WARNWarning: " + warning, u"ERR-WARNWarning: " + warning, u"22630 L3",
          u"ERR-WARNWarning:" + warning}},
        {"source error after a warning",
         {4, 2},
         {},
         -1,
         220,
         u"22627",
         {u"22631 L8", u"22630 L3", u"ERR-WARNWarning:" + warning, u"ERR-RGBError: 22601 why"}},
        {"target error", {}, {2, 4}, -1, 220, u"22628", {u"22631 L8", u"ERR-RGBError: 22601 why"}},
    };
    // Nonzero label ids switch labelling on. The move option shows up in the source's flags, "2
    // 1", and not in the target's, "2 0".
    m.m_srcLabelId = 3;
    m.m_tgtLabelId = 8;
    m.m_srcMoveLabel = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_groupReports.clear();
        src.applied.clear();
        tgt.applied.clear();
        tgt.deployData().calls.clear();
        src.statusKinds = c.srcKinds;
        tgt.statusKinds = c.tgtKinds;
        const int targetPart = m.postDeployProcessing(20, 7);
        // The source's part runs only if the target's returned 0, the order a caller has to keep.
        EXPECT_EQ(targetPart == 0 ? m.applySourceGroupRun() : targetPart, c.result);
        std::vector<std::u16string> labelLines;
        for (const std::u16string& r : g_groupReports) {
            // Keeps the two lines that name a label, such as "22631 L8", and drops bare numbers
            // like "22633". The size test must come before the look at position 5.
            const bool labelName = r.rfind(u"2263", 0) == 0 && r.size() > 5 && r[5] == u' ';
            if (labelName || r.rfind(u"ERR-", 0) == 0) labelLines.push_back(r);
        }
        EXPECT_EQ(labelLines, c.reports);
        // The source is labelled only after the target's part went through.
        const bool targetFailed = c.errMsg == u"22628";
        EXPECT_EQ(src.applied, targetFailed ? std::vector<std::string>{} : std::vector<std::string>{"2 1"});
        EXPECT_EQ(tgt.applied, std::vector<std::string>{"2 0"});  // one reference per member
        // The target's label is applied before the run is recorded, so its failure leaves no
        // records, whereas a failing source label comes after them.
        EXPECT_EQ(groupCalls(tgt).empty(), targetFailed) << "nothing recorded after a failed target label";
        if (c.result != 0) {
            EXPECT_EQ(m.getAppErrNo(), c.errNo);
            EXPECT_EQ(m.getAppErrMsg(), QvUString(c.errMsg.c_str()));
        }
    }
}

// Each failure is forced with its own source of error: 55 from fetching the label, 77 from an
// access, 88 from the target repository and 66 from the source repository. The manager must end
// with the number of the one that failed.
TEST_F(DepGroupPostTest, EachFailingStepStopsWithTheErrorOfWhoFailed) {
    struct Case {
        const char* name;
        std::function<void(DepGroupPostTest&)> fail;
        unsigned errNo;
        const char* lastTargetCall;  // the last group call the target received; empty: none
    };
    const Case cases[] = {
        {"source label not fetched",
         [](DepGroupPostTest& t) {
             t.src.fetchFails = 1;
             t.m.m_srcLabelId = 3;
         },
         55, "recordDeployInfo"},
        {"source record",
         [](DepGroupPostTest& t) { t.src.deployData().results["recordGroupDeployment"] = -1; }, 77,
         "recordDeployInfo"},
        {"run id not drawn",
         [](DepGroupPostTest& t) {
             // The hook stands in for the sequence draw and fails it, setting the error on the
             // target repository, from where the manager must take it.
             t.tgt.setHook("getNextSequence", [&t](const RefCall&) {
                 t.tgt.setAppErrNo(88);
                 return -1;
             });
         },
         88, ""},
        {"run objects", [](DepGroupPostTest& t) { t.tgt.deployData().results["recordGroupRunObjects"] = -1; },
         77, "recordGroupRunObjects"},
        {"run id maps", [](DepGroupPostTest& t) { t.tgt.deployData().results["saveRunIdMaps"] = -1; }, 77,
         "saveRunIdMaps"},
        {"group not finished",
         [](DepGroupPostTest& t) {
             // The group is finished only on request, so without this option the failing hook
             // would never be reached.
             t.m.m_clearSrcDepGrp = 1;
             t.src.setHook("postDeployGroup", [&t](const RefCall&) {
                 t.src.setAppErrNo(66);
                 return -1;
             });
         },
         66, "recordDeployInfo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all cases, so options, hooks, forced results and logs are put
        // back first; otherwise an earlier case's failure would strike again. The hooks are
        // replaced by ones that return 0.
        src.fetchFails = 0;
        m.m_srcLabelId = 0;
        m.m_clearSrcDepGrp = 0;
        src.setHook("postDeployGroup", [](const RefCall&) { return 0; });
        tgt.setHook("getNextSequence", [](const RefCall&) { return 0; });
        for (auto* host : {&src, &tgt}) {
            host->deployData().results.clear();
            host->deployData().calls.clear();
        }
        c.fail(*this);
        const int targetPart = m.postDeployProcessing(20, 7);
        EXPECT_EQ(targetPart == 0 ? m.applySourceGroupRun() : targetPart, -1);
        EXPECT_EQ(m.getAppErrNo(), c.errNo);
        const std::vector<std::string> calls = groupCalls(tgt);
        EXPECT_EQ(
            calls.empty() ? std::string() : calls.back().substr(0, std::string(c.lastTargetCall).size()),
            std::string(c.lastTargetCall));
    }
}

}  // namespace depproc_test
