/*
 * Drives a deployment manager one protected step at a time between two reference repositories,
 * from attaching them through counting, id mapping, name and version checks to post-processing. A
 * test usually pairs the repositories, puts rows into the manager's row buffer, runs one step and
 * then reads the outcome from the rows, the id pools, the name lists or the messages caught by the
 * callback. The pairing comes first wherever a step asks the repositories, since it attaches their
 * accesses and sets the flags that decide how ids are mapped. The message log and the sequence
 * counters are shared by the whole process, so tests reset them or measure differences.
 */
#include "reposit/deployment/depmgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "reposit/object/basictypes.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/utils/qvgid.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/qvsleep.h"
#include "tests/host/refassert.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"

namespace depmgr_test {

// Difference between a global object's own id and its id as seen from a local repository: global 6
// is 0x80000005 there. Ids above this value therefore denote global objects in the local cases
// below.
constexpr uint32_t kGlobal = 0x7FFFFFFFu;

// Opens the manager's steps and state to the tests.
class Probe : public TDeployManager {
  public:
    using TDeployManager::addNewId;
    using TDeployManager::checkColumns;
    using TDeployManager::checkGrpNameConflicts;
    using TDeployManager::checkMapFlags;
    using TDeployManager::checkShrtObjColumns;
    using TDeployManager::checkSrcObjNameConflicts;
    using TDeployManager::fetchNewIds;
    using TDeployManager::fetchNewIdsConnections;
    using TDeployManager::fetchNewIdsMapplets;
    using TDeployManager::fetchNewIdsSubject;
    using TDeployManager::fetchNewIdsWorkflowLogs;
    using TDeployManager::findMappingIdFromSessionId;
    using TDeployManager::findNewId;
    using TDeployManager::finishTable;
    using TDeployManager::getInstanceType;
    using TDeployManager::getNewId;
    using TDeployManager::getNewShrtCutVerNum;
    using TDeployManager::getNewVerNum;
    using TDeployManager::getNewVerNumCfgAttr;
    using TDeployManager::getNewVerNumCnxAttr;
    using TDeployManager::getNewVerNumComponent;
    using TDeployManager::getNewVerNumMetaExtVal;
    using TDeployManager::getNewVerNumTblGrp;
    using TDeployManager::getNewVerNumValidate;
    using TDeployManager::getNewVerNumWidgetAttr;
    using TDeployManager::getNewVerNumWidgFldAttr;
    using TDeployManager::getNewVerNumWidgInit;
    using TDeployManager::getTotalRowCount;
    using TDeployManager::getWidgetType;
    using TDeployManager::handleServerIdsInLogTable;
    using TDeployManager::installTableAccesses;
    using TDeployManager::isShortcutValid;
    using TDeployManager::m_copyOptions;
    using TDeployManager::m_deployMode;
    using TDeployManager::m_dgrpNameLists;
    using TDeployManager::m_dgrpShortcutLists;
    using TDeployManager::m_isReplaceFolder;
    using TDeployManager::m_mappingSaves;
    using TDeployManager::m_mapVarValues;
    using TDeployManager::m_nextReportAt;
    using TDeployManager::m_processedRows;
    using TDeployManager::m_retainMapVarPerVals;
    using TDeployManager::m_retainWfSessLogs;
    using TDeployManager::m_retainWfVarPerVals;
    using TDeployManager::m_rows;
    using TDeployManager::m_seqIdPools;
    using TDeployManager::m_servedFolderIds;
    using TDeployManager::m_srcAccess;
    using TDeployManager::m_srcGlobalAccess;
    using TDeployManager::m_startTime;
    using TDeployManager::m_subjects;
    using TDeployManager::m_tgtAccess;
    using TDeployManager::m_tgtGlobalAccess;
    using TDeployManager::m_tgtRepository;
    using TDeployManager::m_totalRows;
    using TDeployManager::m_undeleteObjs;
    using TDeployManager::m_wfVarValues;
    using TDeployManager::postProcessing;
    using TDeployManager::prepareShortcutIds;
    using TDeployManager::reset;
    using TDeployManager::sendStatusCode;
    using TDeployManager::setMarkedDeleted;
    using TDeployManager::setNewId;
    using TDeployManager::setNewSrcObjNamelistId;

    // Returns the live entry for an old id in one sequence row, or null. Entries with a parent are
    // passed over, so an equal number under some parent is not mistaken for it. Tests change flags
    // and versions through the pointer to prepare states that would otherwise need a whole
    // deployment.
    sequenceIdInfo_t* entry(int row, uint32_t oldId) {
        for (sequenceIdInfo_t* e : m_seqIdPools[row]->idMap)
            if (e->oldId == oldId && e->oldParentId == 0) return e;
        return nullptr;
    }
    // Finds the list by its object type and not by its position, and gives null for a type that
    // has no list.
    depGrpObjInfo* nameList(uint32_t kind) {
        for (depGrpObjInfo* list : m_dgrpNameLists)
            if (list->objectType == kind) return list;
        return nullptr;
    }
    // The subjects are what getTotalRowCount asks the source about, one by one by id. Type 1
    // stands for a folder and 20 for a group in these tests.
    void addSubject(uint32_t id, int type) {
        auto* subject = new dependentItem_t;
        subject->objectId = id;
        subject->objectType = type;
        m_subjects.append(subject);
    }
};

// What went to the deployment callback.
struct Sent {
    // The defaults also serve as "not given": kind and answer are filled from a notify payload
    // alone, while text comes from either kind of payload.
    short code = 0;
    int value = 0;
    int kind = 0;
    uint32_t answer = 0;
    std::u16string text;
};
// Global because the callback is a plain function pointer and cannot carry a test's own state.
std::vector<Sent> g_sent;
// Put into the reply's cancel field. A non-zero value makes the manager's reporting steps return
// -2.
int g_cancel = 0;
// When set, the reply pointer stays as the caller passed it, which the manager answers with -1.
bool g_noReply = false;

// Stands in for the receiver of deployment messages. The payload type decides how a message is
// logged, and only a notify gets a reply. The function returns 0 in every case, so refusals and
// cancellations reach the manager through the reply alone.
int recordMessage(short code, int value, TObject* payload, TRepositoryBase*, TObject*& reply) {
    Sent sent;
    sent.code = code;
    sent.value = value;
    if (auto* notice = dynamic_cast<OBJMGR_NOTIFY*>(payload)) {
        sent.kind = notice->kind;
        sent.answer = notice->answer;
        // The text may be null in a notify. It is copied, so the log does not depend on how long
        // the payload lives.
        if (notice->text) sent.text = notice->text;
        if (!g_noReply) {
            // The reply is allocated anew each time, because the caller receives it through a
            // pointer it passed by reference.
            auto* answer = new OBJMGR_NOTIFY;
            answer->cancel = g_cancel;
            reply = answer;
        }
    } else if (auto* text = dynamic_cast<QvUStringObj*>(payload)) {
        sent.text = text->getVal().c_str();
    }
    g_sent.push_back(sent);
    return 0;
}

// Leaves out the progress and status messages, so a test can compare the exact reports and their
// order.
std::vector<std::u16string> reportLines() {
    std::vector<std::u16string> lines;
    for (const Sent& s : g_sent)
        if (s.code == DEPMSG_REPORT) lines.push_back(s.text);
    return lines;
}

// Picks the notifications of kind 13, whose answer field carries a percentage.
std::vector<uint32_t> percentsSent() {
    std::vector<uint32_t> percents;
    for (const Sent& s : g_sent)
        if (s.code == DEPMSG_NOTIFY && s.kind == 13) percents.push_back(s.answer);
    return percents;
}

// Appends an empty row with the given numbers of integer and text columns. release() hands the row
// over to the manager's buffer, so the pointer returned is for filling cells and must not be
// deleted by the test.
bindInfo_t* addRow(Probe& m, unsigned ints, unsigned texts) {
    bindInfo_t* row = RefDeployData::makeRow(ints, texts).release();
    m.m_rows->append(row);
    return row;
}

// The repositories are members of the fixture while the probes are locals of the test bodies. A
// manager is therefore destroyed before the repositories whose accesses it holds.
class DepMgrTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Tests in one process share these globals, so a log or a cancel request left by one test
        // would change the next.
        g_sent.clear();
        g_cancel = 0;
        g_noReply = false;
        setDeployMessageFP(&recordMessage);
        // The two placeholders take the severity and the object's name, so 12949 with the
        // connection B reads "12949 ERR-WARN B".
        for (int n : {12424, 12941, 12944, 51331, 22606})
            qvSetMsgText(n, QvUString(std::to_string(n).c_str()) + QvUString(u" %s %s"));
        qvSetMsgText(22670, u"22670");
        qvSetMsgText(22604, u"22604 %s %s");
        qvSetMsgText(22622, u"22622 %s %s");
        qvSetMsgText(12949, u"12949 %s %s");
        qvSetMsgText(12425, u"Folder");
        // Takes the referenced type, the referenced id and a type name; the word comes from text
        // 12425, giving "12427 30 10 Folder".
        qvSetMsgText(12427, u"12427 %d %u %s");
    }
    // The callback is set for the whole process, so it is taken out again and cannot collect
    // messages after the test.
    void TearDown() override { setDeployMessageFP(nullptr); }

    // Source and target as separate repositories of the given kinds (3 local).
    void pair(Probe& m, int srcType, int tgtType) {
        // The kinds must be set before the accesses are installed, because the pairing flags are
        // worked out at that moment.
        src.setRepositoryType(srcType);
        tgt.setRepositoryType(tgtType);
        src.setRepName(u"src");
        tgt.setRepName(u"tgt");
        // A fatal assertion requires a function that returns void and leaves only this helper:
        // after a failure here the calling test continues.
        ASSERT_EQ(m.installTableAccesses(&src, &tgt), 0);
    }

    TRefRepository src{u"src"};
    TRefRepository tgt{u"tgt"};
};

// ---- state ----

TEST_F(DepMgrTest, FreshManagerReportsInternalError) {
    Probe m;
    EXPECT_EQ(m.getAppErrNo(), 220u);
    EXPECT_EQ(m.getAppErrMsg(), QvUString(u"Deployment internal error"));
    EXPECT_EQ(m.m_seqIdPools.entries(), 62u);
    EXPECT_EQ(m.m_dgrpNameLists.entries(), 10u);
}

// A reset empties what a deployment collected but leaves the accesses and the target repository
// attached. The second reset must find nothing more to change.
TEST_F(DepMgrTest, ResetTwiceGivesOneStateAndKeepsAccesses) {
    Probe m;
    pair(m, 3, 3);
    // Kept to show that a reset leaves the very same access objects in place and does not create
    // new ones.
    TDeployTableAccess* const srcAccess = m.m_srcAccess;
    TDeployTableAccess* const tgtAccess = m.m_tgtAccess;
    EXPECT_EQ(m.addNewId(1, 5, 6, 0, 0, 1), 0);
    m.nameList(1)->names.insert(new depGrpObjName(1, 2, u"A", 0, 1));
    m.m_isReplaceFolder = 1;
    m.m_totalRows = 9;
    addRow(m, 1, 0);
    // Joins seven values into one text so that a single comparison covers them: map entries,
    // names, rows, the replace flag, the total, the error number and the across-locals flag.
    auto snapshot = [&m] {
        size_t entries = 0;
        for (TSeqIdPool* p : m.m_seqIdPools) entries += p->idMap.entries();
        return std::to_string(entries) + "/" + std::to_string(m.nameList(1)->names.entries()) + "/" +
               std::to_string(m.m_rows->entries()) + "/" + std::to_string(m.isReplaceFolder()) + "/" +
               std::to_string(m.m_totalRows) + "/" + std::to_string(m.getAppErrNo()) + "/" +
               std::to_string(m.isAcrossLocals());
    };
    m.reset();
    const std::string once = snapshot();
    m.reset();
    EXPECT_EQ(snapshot(), once);
    // The last 0 shows that the pairing flags are cleared as well, although the accesses stay.
    // They were set by pairing two separate locals, so the repositories must be installed again
    // before a step that depends on the flags.
    EXPECT_EQ(once, "0/0/0/0/0/220/0");
    EXPECT_EQ(m.m_srcAccess, srcAccess);
    EXPECT_EQ(m.m_tgtAccess, tgtAccess);
    EXPECT_EQ(m.m_tgtRepository, &tgt);
}

// Kind 3 is local and 2 is global. The same local on both sides counts as one repository, two
// locals as across locals, and a mixed pair by its direction. Two separate globals set none of the
// flags and are not in one domain either.
TEST_F(DepMgrTest, PairingFlagsFollowRepositoryKinds) {
    struct Case {
        int srcType, tgtType;
        bool same;
        int sameRepo, acrossLocals, localToGlobal, globalToLocal, sameDomain;
    };
    const Case cases[] = {
        {3, 3, true, 1, 0, 0, 0, 1},  {3, 3, false, 0, 1, 0, 0, 1}, {3, 2, false, 0, 0, 1, 0, 1},
        {2, 3, false, 0, 0, 0, 1, 1}, {2, 2, false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Probe m;
        src.setRepositoryType(c.srcType);
        tgt.setRepositoryType(c.tgtType);
        ASSERT_EQ(m.installTableAccesses(&src, c.same ? &src : &tgt), 0);
        EXPECT_EQ(m.isSameRepo(), c.sameRepo) << c.srcType << c.tgtType << c.same;
        EXPECT_EQ(m.isAcrossLocals(), c.acrossLocals) << c.srcType << c.tgtType;
        EXPECT_EQ(m.isFromLocalToGlobal(), c.localToGlobal) << c.srcType << c.tgtType;
        EXPECT_EQ(m.isFromGlobalToLocal(), c.globalToLocal) << c.srcType << c.tgtType;
        EXPECT_EQ(m.isSameDomain(), c.sameDomain) << c.srcType << c.tgtType;
    }
}

// When source and target are the same repository, both sides share one access, and likewise for
// the linked global repository. The destructor must notice this, as deleting per side would free
// the same object twice.
TEST_F(DepMgrTest, SharedAccessIsDeletedOnceAndGlobalIsDisconnected) {
    TRefRepository global(u"global");
    src.setGlobalRepository(&global);
    // The global repository is a local variable here, so the source must not delete it.
    src.setOwnsLinkedRepositories(0);
    {
        Probe m;
        ASSERT_EQ(m.installTableAccesses(&src, &src), 0);
        EXPECT_EQ(m.m_srcAccess, m.m_tgtAccess);
        EXPECT_EQ(m.m_srcGlobalAccess, m.m_tgtGlobalAccess);
        EXPECT_EQ(src.deployData().liveAccesses, 1);
        EXPECT_EQ(global.deployData().liveAccesses, 1);
        // The connection to the global repository stays open while the manager lives and is closed
        // once when the manager goes, as the count after the block shows.
        EXPECT_EQ(global.callCount("Disconnect"), 0);
    }
    EXPECT_EQ(src.deployData().liveAccesses, 0);
    EXPECT_EQ(global.deployData().liveAccesses, 0);
    EXPECT_EQ(global.callCount("Disconnect"), 1);
    // The fixture's source outlives the local global repository, so the link is cut before the
    // latter is destroyed.
    src.setGlobalRepository(nullptr);
}

TEST_F(DepMgrTest, SecondDeploymentReplacesAccessesWithoutLeaking) {
    {
        Probe m;
        pair(m, 3, 3);
        // Installing again on a manager in use has to free the earlier pair. The live count would
        // otherwise read 2 here and not return to 0 after the block.
        ASSERT_EQ(m.installTableAccesses(&src, &tgt), 0);
        EXPECT_EQ(src.deployData().liveAccesses, 1);
        EXPECT_EQ(tgt.deployData().liveAccesses, 1);
    }
    EXPECT_EQ(src.deployData().liveAccesses, 0);
    EXPECT_EQ(tgt.deployData().liveAccesses, 0);
}

// A repository that serves no table access (the host answers null, as it may) stops the
// deployment before anything is asked of it, with an error naming that repository and what the
// deployment needs; it is an answer, not a misuse.
TEST_F(DepMgrTest, ARepositoryWithoutTableAccessFailsTheDeploymentNamingIt) {
    TRefRepository global(u"global");
    global.setRepName(u"global");
    // The target's global repository is linked only in the third case, where it is the one that
    // refuses.
    struct Case {
        const char* side;
        TRefRepository* refusing;
        bool targetHasGlobal;
    };
    const Case cases[] = {
        {"target", &tgt, false},
        {"source", &src, false},
        {"target's global repository", &global, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        // Counts the assertions raised while it is in scope. A refusal is a legitimate answer from
        // the host, so none may fire.
        RefAssertScope asserts;
        src.setRepName(u"src");
        tgt.setRepName(u"tgt");
        if (c.targetHasGlobal) {
            tgt.setGlobalRepository(&global);
            tgt.setOwnsLinkedRepositories(0);
        }
        // Makes the host answer null when asked for its table access.
        c.refusing->setResult("getDeployTableAccess", -1);
        {
            Probe m;
            // Goes through the public entry, so the test covers the whole start of a deployment
            // and not just the attaching step.
            EXPECT_EQ(m.copyObject(1, 0, 1, 7, &src, &tgt, 0), -1);
            const std::string text = m.getAppErrMsg().toUtf8();
            EXPECT_NE(text.find("table access"), std::string::npos) << text;
            EXPECT_NE(text.find(c.refusing->getRepName().toUtf8()), std::string::npos) << text;
            // The general start text contains "internal", so this proves that the failure replaced
            // it with a message of its own.
            EXPECT_EQ(text.find("internal"), std::string::npos) << text;
        }
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
        // An access obtained before the refusal must be released too, which matters when one side
        // succeeded and the other did not.
        EXPECT_EQ(src.deployData().liveAccesses, 0);
        EXPECT_EQ(tgt.deployData().liveAccesses, 0);
        // The repositories serve all three cases, so the refusal is withdrawn before the next one.
        c.refusing->setResult("getDeployTableAccess", 0);
        tgt.setGlobalRepository(nullptr);
    }
}

// ---- progress ----

TEST_F(DepMgrTest, ProgressSendsCappedPercentagesAtThresholds) {
    struct Case {
        unsigned total;
        unsigned units;
        std::vector<uint32_t> percents;
        std::vector<unsigned> thresholds;  // after each of the first units, when given
    };
    // With 100 rows the full amount is 200 units: unit 1 sends 0 percent and moves the threshold
    // to 2, unit 2 sends 1 percent and moves it to 4. With 3 rows the full amount is 6, so one
    // unit is 16 percent and the sixth is 100; the seventh sends nothing. With no rows nothing is
    // sent, which also avoids a division by zero.
    const Case cases[] = {
        {100, 2, {0, 1}, {2, 4}},
        {3, 7, {16, 33, 50, 66, 83, 100}, {}},
        {0, 5, {}, {}},
    };
    for (const Case& c : cases) {
        g_sent.clear();
        Probe m;
        pair(m, 3, 3);
        m.addSubject(40, 20);
        // The source's count is stored by subject id, so it has to match the subject added just
        // above.
        src.deployData().rowCounts[40] = c.total;
        ASSERT_EQ(m.getTotalRowCount(20), 0);
        EXPECT_EQ(m.m_totalRows, c.total);
        for (unsigned u = 0; u < c.units; ++u) {
            EXPECT_EQ(m.processedRow(1), 0);
            if (u < c.thresholds.size()) {
                EXPECT_EQ(m.m_nextReportAt, c.thresholds[u]) << c.total << " unit " << u;
            }
        }
        EXPECT_EQ(percentsSent(), c.percents) << "total " << c.total;
    }
}

// A reply without a cancel lets the work go on and a cancel gives -2. A missing reply or a missing
// callback gives -1. Row progress and status codes follow the same rule.
TEST_F(DepMgrTest, ProgressAndStatusReplies) {
    struct Case {
        bool callback;
        bool noReply;
        int cancel;
        int expected;
    };
    const Case cases[] = {
        {true, false, 0, 0}, {true, false, 7, -2}, {true, true, 0, -1}, {false, false, 0, -1}};
    for (const Case& c : cases) {
        Probe m;
        pair(m, 3, 3);
        m.m_totalRows = 10;
        // With the threshold at 1 the first processed unit must send a message. Otherwise the step
        // would return 0 without asking for a reply.
        m.m_nextReportAt = 1;
        g_noReply = c.noReply;
        g_cancel = c.cancel;
        setDeployMessageFP(c.callback ? &recordMessage : nullptr);
        EXPECT_EQ(m.processedRow(1), c.expected) << c.callback << c.noReply << c.cancel;
        EXPECT_EQ(m.sendStatusCode(3), c.expected) << c.callback << c.noReply << c.cancel;
    }
}

// When the source cannot count its rows, its error number and text replace the manager's general
// ones, so the caller sees the cause.
TEST_F(DepMgrTest, RowCountFailureCopiesTheSourceError) {
    Probe m;
    pair(m, 3, 3);
    m.addSubject(40, 1);
    src.deployData().results["getTableRowCount"] = -1;
    src.deployData().errNo = 77;
    src.deployData().errText = u"no count";
    EXPECT_EQ(m.getTotalRowCount(1), -1);
    EXPECT_EQ(m.getAppErrNo(), 77u);
    EXPECT_EQ(m.getAppErrMsg(), QvUString(u"no count"));
}

// ---- ids ----

TEST_F(DepMgrTest, TakeFreshUsesPresetOrDrawsFromTheTarget) {
    struct Case {
        uint32_t flags;
        uint32_t preset;
        uint32_t expected;
        int draws;
    };
    tgt.useSequences(500);
    const Case cases[] = {{4 | 0x20, 77, 77, 0}, {4, 77, 500, 1}, {0, 77, 50, 0}};
    for (const Case& c : cases) {
        Probe m;
        pair(m, 3, 3);
        // The target is shared by the cases, so its log is emptied to count the draws of this case
        // alone.
        tgt.clearCalls();
        EXPECT_EQ(m.addNewId(1, 5, 50, 0, 0, 0), 0);
        sequenceIdInfo_t* e = m.entry(1, 5);
        // Bit 1 is set in addition so that the last check can see whether it survives.
        e->idFlags = c.flags | 1;
        e->presetId = c.preset;
        EXPECT_EQ(m.getNewId(1, 5, 0, 1, 0, 0), c.expected) << c.flags;
        EXPECT_EQ(tgt.callCount("reserveSequenceIds"), c.draws) << c.flags;
        // Taking a fresh id clears bits 4 and 1 and leaves 2, so a second request would not
        // replace the id again. Returning the stored id sets 2 and keeps 1.
        EXPECT_EQ(e->idFlags & (4u | 1u | 2u), c.flags & 4 ? 2u : (2u | 1u)) << c.flags;
    }
}

// A new id of 0 counts as not yet known: 90 may still replace it, but 91 may not replace 90. The
// first real id wins, so references already written with it stay valid.
TEST_F(DepMgrTest, SetNewIdKeepsTheFirstNonZeroId) {
    Probe m;
    EXPECT_EQ(m.setNewId(1, 9, 0), 0);
    EXPECT_EQ(m.findNewId(1, 9, nullptr), 0u);
    EXPECT_EQ(m.setNewId(1, 9, 90), 0);
    EXPECT_EQ(m.setNewId(1, 9, 91), 0);
    EXPECT_EQ(m.findNewId(1, 9, nullptr), 90u);
    uint32_t out = 0;
    // The same old id in another sequence is a separate entry and does not affect the one looked
    // up next.
    EXPECT_EQ(m.setNewId(6, 9, 90), 0);
    // This overload returns a status and hands the id back through its argument, whereas the other
    // one returns the id itself.
    EXPECT_EQ(m.findNewId(1, 9, out), 0);
    EXPECT_EQ(out, 90u);
}

// Server ids are gathered from all the rows first and then reserved in one request, so they come
// out consecutive in the order of first appearance. The rows name 101 to 106, with a 0 and a
// second 103 that take nothing, so 103 becomes 702 and 106 becomes 705.
TEST_F(DepMgrTest, NewServersGetConsecutiveIdsAsPresetAndNewId) {
    Probe m;
    pair(m, 3, 3);
    tgt.useSequences(700);
    for (uint32_t id : {101u, 102u, 103u, 0u, 104u, 105u, 106u, 103u}) addRow(m, 1, 0)->intCols[0].value = id;
    ASSERT_EQ(m.handleServerIdsInLogTable(0), 0);
    EXPECT_EQ(tgt.callCount("reserveSequenceIds"), 1);
    for (uint32_t i = 0; i < 6; ++i) {
        sequenceIdInfo_t* e = m.entry(30, 101 + i);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->newId, 700 + i);
        // The preset equals the new id, so a later request for a fresh id finds the number already
        // reserved.
        EXPECT_EQ(e->presetId, 700 + i);
    }
    // Neither the 0 nor the repeated 103 leaves an entry behind.
    EXPECT_EQ(m.m_seqIdPools[30]->idMap.entries(), 6u);
}

// A global reference loses the offset when it goes from a local to the global repository and gains
// it the other way. Between two locals a global id stays as it is, while a local id gets no new id
// from this step, which the lookup shows as 0.
TEST_F(DepMgrTest, MappletReferencesMapAcrossRepositoryKinds) {
    struct Case {
        int srcType, tgtType;
        uint32_t id, expected;
    };
    const Case cases[] = {
        {3, 2, kGlobal + 6, 6}, {2, 3, 6, kGlobal + 6}, {3, 3, kGlobal + 6, kGlobal + 6}, {3, 3, 6, 0}};
    for (const Case& c : cases) {
        Probe m;
        pair(m, c.srcType, c.tgtType);
        addRow(m, 8, 2)->intCols[4].value = c.id;
        ASSERT_EQ(m.fetchNewIdsMapplets(), 0);
        EXPECT_EQ(m.findNewId(12, c.id, nullptr), c.expected) << c.srcType << c.tgtType << " " << c.id;
    }
}

// Counts the one-second waits, so that the test neither sleeps nor depends on the clock.
unsigned g_sleeps = 0;
void countSleep(unsigned amount, int unit) {
    if (amount == 1 && unit == kQvSleepSeconds) ++g_sleeps;
}
// Stands in for a generator that fails: it empties the result as well, so no earlier id can slip
// through.
int failGID(QvUString& out) {
    out = QvUString();
    return -1;
}

// Folder rows pass to the target's user and first group, receive a new global id each and have
// their permissions recomputed. The two ids must differ, and the step waits one second between
// them, hence one sleep for two rows.
TEST_F(DepMgrTest, FolderRowsGetDistinctGlobalIdsAndTheTargetOwner) {
    auto* user = new TRepUser(7, u"deployer");
    user->addGroup(new TRepGroup(70, u"team"));
    tgt.setUser(user);
    // The sleep and id generators are hooks for the whole process. The previous ones are kept and
    // put back at the end of the test.
    const QvSleepFunction previousSleep = qvSetSleepFunction(&countSleep);
    g_sleeps = 0;
    Probe m;
    pair(m, 3, 3);
    // Copy option 4 is what makes the step write 1024 into CREATE_INFO below.
    m.m_copyOptions = 4;
    const int owner = deployRowColumn(0, "OWNER_ID"), perm = deployRowColumn(0, "PERMISSIONS");
    const int gid = deployRowColumn(0, "SUBJ_GID", 1), create = deployRowColumn(0, "CREATE_INFO");
    const int group = deployRowColumn(0, "GROUP_ID");
    // A column that is not found gives -1, which must not be used as an array index.
    ASSERT_GE(owner, 0);
    ASSERT_GE(gid, 0);
    for (uint32_t folder : {1u, 2u}) {
        bindInfo_t* row = addRow(m, 11, 5);
        row->intCols[deployRowColumn(0, "SUBJ_ID")].value = folder;
        row->intCols[owner].value = 3;
        row->intCols[group].value = 30;
        row->intCols[perm].value = 103;
    }
    ASSERT_EQ(m.fetchNewIdsSubject(1), 0);
    const QvUString first((*m.m_rows)[0]->charCols[gid].text), second((*m.m_rows)[1]->charCols[gid].text);
    EXPECT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_EQ(g_sleeps, 1u);
    // The permission number contains the owner's id, so it moves with it: 103 - 3 + 7 = 107.
    EXPECT_EQ((*m.m_rows)[0]->intCols[perm].value, 107u);
    EXPECT_EQ((*m.m_rows)[0]->intCols[create].value, 1024u);
    EXPECT_EQ(m.findNewId(31, 3, nullptr), 7u);
    EXPECT_EQ(m.findNewId(32, 30, nullptr), 70u);
    EXPECT_EQ(reportLines(),
              std::vector<std::u16string>{u"Deployed folders are owned by user deployer and group team"});

    // Permissions that would leave 32 bits, and a global id that cannot be made, both fail.
    Probe broken;
    pair(broken, 3, 3);
    bindInfo_t* row = addRow(broken, 11, 5);
    row->intCols[owner].value = 10;
    // Here 2 - 10 + 7 would be -1, which an unsigned 32-bit column cannot hold, so the row is
    // refused.
    row->intCols[perm].value = 2;
    EXPECT_EQ(broken.fetchNewIdsSubject(1), -1);
    EXPECT_EQ(broken.getAppErrNo(), 220u);
    // Now 20 - 10 + 7 = 17 is valid, so the step gets past the permissions and the failure must
    // come from the global id.
    row->intCols[perm].value = 20;
    const QvGIDFunction previousGID = qvSetGIDFunction(&failGID);
    EXPECT_EQ(broken.fetchNewIdsSubject(1), -1);
    qvSetGIDFunction(previousGID);
    qvSetSleepFunction(previousSleep);
}

// Access rows for connections are rewritten by their user type: type 1 goes to the target's user,
// type 2 to that user's first group, and type 3 stays as it is.
TEST_F(DepMgrTest, ConnectionAccessGoesToTheTargetUserAndFirstGroup) {
    auto* user = new TRepUser(7, u"deployer");
    user->addGroup(new TRepGroup(70, u"team"));
    tgt.setUser(user);
    struct Case {
        uint32_t userType, userId, permissions;
        int rc;
        uint32_t permissionsAfter;
    };
    // The old id is taken out of the permissions and the new one added: 103 - 3 + 7 = 107 for the
    // user and 130 - 30 + 70 = 170 for the group. In the last row 2 - 10 + 7 is negative, so the
    // call fails and the row keeps its 2.
    const Case cases[] = {{1, 3, 103, 0, 107}, {2, 30, 130, 0, 170}, {3, 0, 5, 0, 5}, {1, 10, 2, -1, 2}};
    for (const Case& c : cases) {
        Probe m;
        pair(m, 3, 3);
        bindInfo_t* row = addRow(m, 5, 0);
        row->intCols[deployRowColumn(73, "USER_TYPE")].value = c.userType;
        row->intCols[deployRowColumn(73, "USER_ID")].value = c.userId;
        row->intCols[deployRowColumn(73, "PERMISSIONS")].value = c.permissions;
        EXPECT_EQ(m.fetchNewIdsConnections(73), c.rc) << c.userType << " " << c.userId;
        EXPECT_EQ(row->intCols[deployRowColumn(73, "PERMISSIONS")].value, c.permissionsAfter) << c.userType;
        if (c.rc == 0 && c.userType == 1) {
            EXPECT_EQ(m.findNewId(31, c.userId, nullptr), 7u);
        }
        if (c.rc == 0 && c.userType == 2) {
            EXPECT_EQ(m.findNewId(32, c.userId, nullptr), 70u);
        }
        if (c.rc == -1) {
            EXPECT_EQ(m.getAppErrNo(), 220u);
        }
    }
    // The cases above used the same log, so it is emptied before the reports are compared.
    g_sent.clear();
    Probe m;
    pair(m, 3, 3);
    // Table 94 carries the owner and the group in its own columns. Connection A has owner 3, which
    // is mapped to the target's user 7. B has owner 0 and draws a warning with its name while the
    // step still succeeds.
    for (auto [owner, group, name] : {std::tuple{3u, 30u, u"A"}, std::tuple{0u, 30u, u"B"}}) {
        bindInfo_t* row = addRow(m, 3, 1);
        row->intCols[1].value = owner;
        row->intCols[2].value = group;
        row->charCols[0].set(name);
    }
    EXPECT_EQ(m.fetchNewIdsConnections(94), 0);
    EXPECT_EQ(m.findNewId(31, 3, nullptr), 7u);
    EXPECT_EQ(reportLines(), std::vector<std::u16string>{u"12949 ERR-WARN B"});
}

// The run rows reserve one run id each, give new ids to the pending entries of row 54 and map the
// servers they name. Each sequence counts up from 900 by itself, so the same number may appear in
// two rows of the pool.
TEST_F(DepMgrTest, WorkflowLogRowsReserveRunServerAndNetworkIds) {
    Probe m;
    pair(m, 3, 3);
    tgt.useSequences(900);
    // Old ids 4 and 9 still lack a new id and must receive 900 and 901. Entry 6 already has 66 and
    // must keep it without using up a number.
    for (auto [oldId, newId] : {std::pair{4u, 0u}, std::pair{6u, 66u}, std::pair{9u, 0u}}) {
        auto* e = new sequenceIdInfo_t;
        e->oldId = oldId;
        e->newId = newId;
        m.m_seqIdPools[54]->idMap.insert(e);
    }
    for (uint32_t server : {11u, 12u}) addRow(m, 1, 0)->intCols[0].value = server;
    ASSERT_EQ(m.fetchNewIdsWorkflowLogs(125), 0);
    EXPECT_EQ(m.m_seqIdPools[48]->available(), 2u);
    EXPECT_EQ(m.entry(54, 4)->newId, 900u);
    EXPECT_EQ(m.entry(54, 9)->newId, 901u);
    EXPECT_EQ(m.entry(54, 6)->newId, 66u);
    // Servers 11 and 12 were met in that order, so 12 holds the second number.
    EXPECT_EQ(m.entry(30, 12)->newId, 901u);

    // The pools are kept while the rows are replaced, so the second table builds on what the first
    // one mapped.
    m.m_rows->clearAndDestroy();
    for (auto [server, child] : {std::pair{11u, 5u}, std::pair{0u, 0u}, std::pair{13u, 7u}}) {
        bindInfo_t* row = addRow(m, 2, 0);
        row->intCols[0].value = server;
        row->intCols[1].value = child;
    }
    ASSERT_EQ(m.fetchNewIdsWorkflowLogs(126), 0);
    // The two rows with ids add two more run ids to the two from before; the row of zeros adds
    // none.
    EXPECT_EQ(m.m_seqIdPools[48]->available(), 4u);
    // Server 11 already holds a preset id, so only server 13 takes a value.
    EXPECT_EQ(m.entry(30, 13)->newId, 902u);
    EXPECT_EQ(m.entry(30, 11)->presetId, 900u);

    // A positive result from the reservation counts as a failure too, not just a negative one.
    tgt.setResult("reserveSequenceIds", 1);
    EXPECT_EQ(m.fetchNewIdsWorkflowLogs(126), -1);
    EXPECT_EQ(m.getAppErrNo(), 220u);
}

// Checks that fetchNewIds picks the step by table, subject type and object type, using the number
// of ids that a pool holds afterwards. Three folder rows of table 159 give 6, since both the
// folder step and the common step reserve 3. For a group only one of the two runs, which leaves 3.
TEST_F(DepMgrTest, FetchNewIdsChecksTheTableAndDispatchesBySubjectType) {
    struct Case {
        int tableId, subjectType, objectType;
        unsigned rows;
        std::vector<std::pair<int, uint64_t>> available;  // (seqMap row, ids the pool holds after)
    };
    const Case cases[] = {
        {54, 1, 1, 3, {{38, 3}}},     // one BCFSEQ id per folder row
        {55, 1, 1, 3, {{39, 3}}},     // BCFBCSEQ
        {159, 1, 1, 3, {{55, 6}}},    // PROFRSSEQ before and again in the common tables
        {159, 20, 20, 3, {{55, 3}}},  // a group reserves once
        {159, 1, 20, 3, {{55, 3}}},   // a folder subject of a group counts as the group
        {54, 20, 20, 3, {{38, 0}}},   // a group has no folder step
        {58, 1, 1, 2, {{40, 2}}},     // SAPFUNCSEQ
        {60, 20, 20, 2, {{41, 2}}},   // SAPSTRUCTSEQ
        {58, 10, 1, 2, {{40, 0}}},    // subject types without tables reserve nothing
        {58, 1, 1, 0, {{40, 0}}},     // nor does a table without rows
        {125, 18, 1, 2, {{48, 2}}},   // workflow logs: one TASKRUNSEQ id per run
        {125, 1, 1, 2, {{48, 0}}},    // not for a folder subject
    };
    for (const Case& c : cases) {
        // The sequence counters belong to the process, so each case starts from a cleared state.
        resetDeploySequenceIds();
        Probe m;
        pair(m, 3, 3);
        for (unsigned i = 0; i < c.rows; ++i) addRow(m, 8, 2);
        // The braces zero the whole record; the table id is the one field these calls set.
        TableInfo_t table{};
        table.tableId = c.tableId;
        ASSERT_EQ(m.fetchNewIds(&table, c.subjectType, c.objectType), 0) << c.tableId << " " << c.subjectType;
        for (auto [row, n] : c.available)
            EXPECT_EQ(m.m_seqIdPools[row]->available(), n)
                << c.tableId << " " << c.subjectType << " " << c.objectType;
    }
    // Connections go to the connection step: the owner is recorded to the target's user.
    auto* user = new TRepUser(7, u"deployer");
    user->addGroup(new TRepGroup(70, u"team"));
    tgt.setUser(user);
    Probe m;
    pair(m, 3, 3);
    bindInfo_t* row = addRow(m, 3, 1);
    row->intCols[1].value = 3;
    row->intCols[2].value = 30;
    TableInfo_t table{};
    table.tableId = 94;
    ASSERT_EQ(m.fetchNewIds(&table, 13, 1), 0);
    EXPECT_EQ(m.findNewId(31, 3, nullptr), 7u);

    // A missing table, an id beyond the accepted range or one without a catalogue record fails.
    RefAssertScope asserts;
    for (int id : {-1, 176, 172}) {
        table.tableId = id;
        EXPECT_EQ(m.fetchNewIds(id == -1 ? nullptr : &table, 1, 1), -1) << id;
        EXPECT_EQ(m.getAppErrNo(), 220u);
    }
    EXPECT_EQ(asserts.count(), 3u);

    // A refused reservation stops the table.
    tgt.setResult("reserveSequenceIds", 1);
    table.tableId = 54;
    EXPECT_EQ(m.fetchNewIds(&table, 1, 1), -1);
    EXPECT_EQ(m.getAppErrNo(), 220u);
}

// The creation bits are added to what the row already holds. A folder deployment adds 1024 if copy
// option 4 is set and nothing otherwise; a group deployment adds 4 whatever the options are.
TEST_F(DepMgrTest, FetchNewIdsSetsCreationBitsOnTheFolderRowsAndCreatedObjects) {
    struct Case {
        int objectType;
        unsigned copyOptions;
        uint32_t bits;
    };
    const Case cases[] = {{1, 4, 1024}, {1, 0, 0}, {1, 2, 0}, {20, 4, 4}, {20, 0, 4}};
    for (const Case& c : cases) {
        resetDeploySequenceIds();
        Probe m;
        pair(m, 3, 3);
        m.m_copyOptions = c.copyOptions;
        const int id = deployRowColumn(13, "MAPPING_ID"), create = deployRowColumn(13, "CREATE_INFO");
        ASSERT_GE(create, 0);
        for (uint32_t mapping : {5u, 6u}) {
            bindInfo_t* row = addRow(m, 8, 2);
            row->intCols[id].value = mapping;
            // The column starts with 1, so the result for a folder with option 4 must be 1025. A
            // step that overwrote the column would leave 1024.
            row->intCols[create].value = 1;
            row->charCols[deployRowColumn(13, "MAPPING_NAME", 1)].set(mapping == 5 ? u"m5" : u"m6");
        }
        TableInfo_t table{};
        table.tableId = 13;
        ASSERT_EQ(m.fetchNewIds(&table, c.objectType, c.objectType), 0) << c.objectType << c.copyOptions;
        for (bindInfo_t* row : *m.m_rows) EXPECT_EQ(row->intCols[create].value, 1u | c.bits) << c.objectType;
        // Rewriting the rows does not replace the reservation: each of the two mappings still has
        // an id waiting in the pool.
        EXPECT_EQ(m.m_seqIdPools[12]->available(), 2u);
    }
}

// Each common table has a plan that says which columns feed which sequence and how they are
// counted: by distinct values with or without 0, or by rows. The table of cases fills just the
// columns that matter and compares the pool sizes.
TEST_F(DepMgrTest, CommonTablesReserveByTheirIdPlans) {
    using Cells = std::vector<std::pair<const char*, uint32_t>>;
    struct Case {
        int tableId, objectType;
        std::vector<Cells> rows;
        std::vector<std::pair<int, uint64_t>> available;  // (seqMap row, ids the pool holds after)
    };
    // Table 3 counts the index ids 5, 5, 6 as two and the field ids 0, 7, 7 as two, because 0 is a
    // value there. In table 4 the ids 5, 5, 0 give one. Keyword ids 5, 5, 0 give one for a folder,
    // which counts distinct values, but two for a group, which counts the rows that have an id.
    const Case cases[] = {
        // distinct counts 0 as a value; non-zero leaves it out
        {3,
         1,
         {{{"INDEXID", 5}, {"IDXFLDID", 0}},
          {{"INDEXID", 5}, {"IDXFLDID", 7}},
          {{"INDEXID", 6}, {"IDXFLDID", 7}}},
         {{8, 2}, {9, 2}}},
        {4, 1, {{{"FLDID", 5}}, {{"FLDID", 5}}, {{"FLDID", 0}}}, {{9, 1}}},
        {7,
         1,
         {{{"SRC_ID", 1}, {"DBDID", 4}},
          {{"SRC_ID", 2}, {"SELID", 9}, {"DBDID", 4}, {"FILE_ID", 3}},
          {{"SRC_ID", 2}, {"SELID", 9}, {"DBDID", 4}, {"FILE_ID", 3}}},
         {{1, 2}, {3, 1}, {11, 1}, {49, 1}}},
        {9, 1, {{{"TARGET_ID", 1}}, {{"TARGET_ID", 2}, {"INDEXID", 8}}}, {{4, 2}, {8, 1}, {49, 0}}},
        {12, 1, {{{"KEYWORD_ID", 5}}, {{"KEYWORD_ID", 5}}, {{"KEYWORD_ID", 0}}}, {{20, 1}}},
        // a group counts every row with an id
        {12, 20, {{{"KEYWORD_ID", 5}}, {{"KEYWORD_ID", 5}}, {{"KEYWORD_ID", 0}}}, {{20, 2}}},
        {17,
         1,
         {{{"WIDGET_ID", 1}}, {{"WIDGET_ID", 1}, {"FILE_ID", 5}}, {{"WIDGET_ID", 2}, {"FILE_ID", 5}}},
         {{28, 2}, {49, 1}}},
        {18, 1, {{{"EXPR_ID", 3}}, {{"EXPR_ID", 4}}}, {{27, 2}}},
        {34, 1, {{{"CUBE_ID", 3}}}, {{35, 1}}},
        {35, 1, {{{"DIMENSION_ID", 3}}}, {{36, 1}}},
        {77, 1, {{{"TASK_ID", 3}}, {{"TASK_ID", 4}}}, {{42, 2}}},
        {78, 1, {{{"INSTANCE_ID", 3}}}, {{43, 1}}},
        {85, 1, {{{"EVENT_ID", 3}}}, {{46, 1}}},
        {86, 1, {{{"SCHEDULER_ID", 3}}}, {{47, 1}}},
        {89, 1, {{{"CONFIG_ID", 3}}}, {{45, 1}}},
        {99, 1, {{{"FILE_ID", 3}}, {{"FILE_ID", 4}}}, {{49, 2}}},
        // tables outside the plan reserve nothing
        {5, 1, {{}}, {{24, 0}}},
    };
    for (const Case& c : cases) {
        resetDeploySequenceIds();
        Probe m;
        pair(m, 3, 3);
        m.m_copyOptions = 4;
        for (const Cells& cells : c.rows) {
            bindInfo_t* row = addRow(m, 8, 2);
            for (auto [name, value] : cells) {
                const int column = deployRowColumn(c.tableId, name);
                // A misspelt column name would give -1, so the case stops here before the cell is
                // written.
                ASSERT_GE(column, 0) << c.tableId << " " << name;
                row->intCols[column].value = value;
            }
        }
        TableInfo_t table{};
        table.tableId = c.tableId;
        ASSERT_EQ(m.fetchNewIds(&table, c.objectType, c.objectType), 0) << c.tableId;
        for (auto [row, n] : c.available)
            EXPECT_EQ(m.m_seqIdPools[row]->available(), n) << c.tableId << " row " << row;
        const int create = deployRowColumn(c.tableId, "CREATE_INFO");
        // Only tables that have the column can show the bits, and the expected 1024 applies to
        // folders with copy option 4.
        if (create >= 0 && c.objectType == 1)
            for (bindInfo_t* row : *m.m_rows) EXPECT_EQ(row->intCols[create].value, 1024u) << c.tableId;
    }
}

// File 3 is already mapped and file 4 is not, so one reservation is made. Once 4 is mapped as
// well, repeating the table asks the target for nothing.
TEST_F(DepMgrTest, FileIdsReserveOnlyWhatThePoolLacks) {
    resetDeploySequenceIds();
    Probe m;
    pair(m, 3, 3);
    tgt.clearCalls();
    EXPECT_EQ(m.addNewId(49, 3, 300, 0, 0, 0), 0);
    for (uint32_t file : {3u, 4u}) addRow(m, 1, 0)->intCols[0].value = file;
    TableInfo_t table{};
    table.tableId = 99;
    ASSERT_EQ(m.fetchNewIds(&table, 1, 1), 0);
    EXPECT_EQ(m.m_seqIdPools[49]->available(), 2u);
    EXPECT_EQ(tgt.callCount("reserveSequenceIds"), 1);
    // With both ids known already nothing is reserved.
    EXPECT_EQ(m.addNewId(49, 4, 400, 0, 0, 0), 0);
    tgt.clearCalls();
    ASSERT_EQ(m.fetchNewIds(&table, 1, 1), 0);
    EXPECT_EQ(tgt.callCount("reserveSequenceIds"), 0);
}

// Field ids get their new ids during the step and are not left waiting in the pool, because other
// rows refer to the fields. Table 6 uses sequence 2 and table 8 uses sequence 5; the rest is the
// same.
TEST_F(DepMgrTest, FieldRowsTakeTheirNewIdsAtOnce) {
    for (int tableId : {6, 8}) {
        resetDeploySequenceIds();
        const int seq = tableId == 6 ? 2 : 5;
        Probe m;
        pair(m, 3, 3);
        tgt.useSequences(500);
        // Field 11 holds an id to be replaced, field 12 one to keep.
        EXPECT_EQ(m.addNewId(seq, 11, 55, 0, 0, 1), 0);
        EXPECT_EQ(m.addNewId(seq, 12, 66, 0, 0, 0), 0);
        // One entry is waiting for a replacement, so the count is set to 1 to match the flag on
        // field 11. It has to be back at 0 when that field has taken its id.
        setDeploySequenceCount(seq, 1);
        const int fld = deployRowColumn(tableId, "FLDID");
        // The rows hold a repeated 10 and a 0 among 10, 11 and 12. Three distinct fields remain,
        // and field 10 must take its id once.
        for (uint32_t field : {10u, 11u, 10u, 0u, 12u}) addRow(m, 4, 0)->intCols[fld].value = field;
        TableInfo_t table{};
        table.tableId = tableId;
        ASSERT_EQ(m.fetchNewIds(&table, 1, 1), 0) << tableId;
        // Three distinct fields: the pool reserved 500-502 and handed out two at once.
        ASSERT_NE(m.entry(seq, 10), nullptr);
        EXPECT_EQ(m.entry(seq, 10)->newId, 500u) << tableId;
        EXPECT_EQ(m.entry(seq, 11)->newId, 501u) << tableId;
        // The bits that asked for a replacement are gone, so field 11 keeps 501 from here on.
        EXPECT_EQ(m.entry(seq, 11)->idFlags & 5u, 0u);
        EXPECT_EQ(m.entry(seq, 12)->newId, 66u);
        EXPECT_EQ(getDeploySequenceCount(seq), 0);
        EXPECT_EQ(m.m_seqIdPools[seq]->idMap.entries(), 3u);
    }
    // Leaves no counts behind for tests that run later in the same process.
    resetDeploySequenceIds();
}

// For a group, an install time later than the last save of the same mapping and version is
// replaced by the deployment's start time plus one second. An equal or earlier time stays, and so
// does one that cannot be read or has no save time to compare with.
TEST_F(DepMgrTest, ProgramInfoInstalledAfterTheLastSaveTakesTheStartTime) {
    struct Case {
        uint32_t mapping, version;
        const char16_t* installTime;
        bool replaced;
    };
    const Case cases[] = {
        {5, 2, u"01/01/2024 10:00:00", true},   // installed after the last save
        {5, 2, u"06/01/2023 09:00:00", false},  // before the last save
        {5, 2, u"06/01/2023 10:00:00", false},  // at the last save
        {5, 3, u"01/01/2024 10:00:00", false},  // another version has no save time
        {6, 2, u"01/01/2024 10:00:00", false},  // nor has another mapping
        {5, 2, u"not a time", false},           // unreadable
    };
    for (const Case& c : cases) {
        for (int objectType : {20, 1}) {
            Probe m;
            // The last second of the year makes the added second run through minute, hour, day,
            // month and year, giving 01/01/2024 00:00:00.
            m.m_startTime = u"12/31/2023 23:59:59";
            // The save time is stored for mapping 5 in version 2, and both parts of the key must
            // match for a row to be affected.
            auto* saved = new mapLastSaved_t;
            saved->mappingId = 5;
            saved->versionNumber = 2;
            saved->lastSaved = u"06/01/2023 10:00:00";
            m.m_mappingSaves.insert(saved);
            bindInfo_t* row = addRow(m, 2, 1);
            row->intCols[deployRowColumn(53, "MAPPING_ID")].value = c.mapping;
            row->intCols[deployRowColumn(53, "VERSION_NUMBER")].value = c.version;
            const int install = deployRowColumn(53, "INSTALL_TIME", 1);
            row->charCols[install].set(c.installTime);
            TableInfo_t table{};
            table.tableId = 53;
            ASSERT_EQ(m.fetchNewIds(&table, 14, objectType), 0);
            // The second past the start carries into the next year; a folder leaves the rows alone.
            const QvUString expected =
                c.replaced && objectType == 20 ? QvUString(u"01/01/2024 00:00:00") : QvUString(c.installTime);
            EXPECT_EQ(QvUString(row->charCols[install].text), expected)
                << c.mapping << " " << c.version << " " << objectType;
        }
    }
    // A start time that cannot be read fails the table.
    Probe m;
    // The start time is read before it is known whether a row needs it, so unreadable text fails
    // even a row without a save time.
    m.m_startTime = u"soon";
    addRow(m, 2, 1);
    TableInfo_t table{};
    table.tableId = 53;
    EXPECT_EQ(m.fetchNewIds(&table, 14, 20), -1);
    EXPECT_EQ(m.getAppErrNo(), 220u);
}

// ---- names ----

struct NameRow {
    // The folder, the subtype and the name together are what two records must share to conflict;
    // the parent counts for sources.
    uint32_t folder, subType;
    const char16_t* name;
    int deleted;
    const char16_t* parent;
};

// Two objects of a group conflict when folder, subtype and name agree ignoring case. Deleted
// records do not take part. Sources add the name of their database definition to the key, so
// Orders under DB1 and DB2 may stand side by side, while DB1 and db1 are the same.
TEST_F(DepMgrTest, GroupNameConflicts) {
    struct Case {
        std::vector<NameRow> rows;
        bool sources;  // checked as sources (name plus the database definition's)
        int expected;
    };
    const Case cases[] = {
        {{{1, 0, u"Orders", 0, u"D"}, {1, 0, u"ORDERS", 0, u"D"}}, false, -1},
        {{{1, 0, u"Orders", 0, u"D"}, {2, 0, u"ORDERS", 0, u"D"}}, false, 0},
        {{{1, 0, u"Orders", 0, u"D"}, {1, 3, u"ORDERS", 0, u"D"}}, false, 0},
        {{{1, 0, u"Orders", 0, u"D"}, {1, 0, u"ORDERS", 1, u"D"}}, false, 0},
        {{{1, 0, u"Orders", 0, u"DB1"}, {1, 0, u"Orders", 0, u"DB2"}}, true, 0},
        {{{1, 0, u"Orders", 0, u"DB1"}, {1, 0, u"Orders", 0, u"db1"}}, true, -1},
    };
    for (const Case& c : cases) {
        g_sent.clear();
        Probe m;
        depGrpObjInfo* list = m.nameList(1);
        uint32_t id = 1;
        for (const NameRow& r : c.rows) {
            // Each record gets an id of its own, so a conflict is always between two different
            // objects.
            auto* record = new depGrpObjNameWP(r.folder, id++, r.name, r.parent);
            record->subType = r.subType;
            if (r.deleted) record->objDeleted();
            list->names.insert(record);
        }
        const int rc = c.sources ? m.checkSrcObjNameConflicts() : m.checkGrpNameConflicts(1, list, 0);
        EXPECT_EQ(rc, c.expected) << c.rows.size() << c.sources;
        if (c.expected == -1) {
            EXPECT_EQ(m.getAppErrNo(), 220u);
            // The message names the second record in the list's sort order. It is read after the
            // check, so the expectation follows whatever spelling the check left there.
            const QvUString conflicting = list->names[1]->name;
            const QvUString message = QvUString(u"22606 Source ") + conflicting;
            EXPECT_EQ(m.getAppErrMsg(), message);
            EXPECT_EQ(reportLines(), std::vector<std::u16string>{(u"ERR-RGBError: " + message).c_str()});
        } else {
            // Success leaves the start error in place, and the absence of reports is what shows
            // that nothing was found.
            EXPECT_EQ(m.getAppErrNo(), 220u);
            EXPECT_EQ(m.getAppErrMsg(), QvUString(u"Deployment internal error"));
            EXPECT_TRUE(reportLines().empty());
        }
    }
}

// ---- rows ----

TEST_F(DepMgrTest, StoredMapFlagsOfAnId) {
    struct Case {
        uint32_t flags, version;
        int rc, holds;
        uint32_t newId, expectedVersion;
    };
    const Case cases[] = {
        {0, 3, 0, 0, 50, 3},     {0x800, 3, 0, 0, 50, 2},  {0x800, 1, 0, 0, 50, 1},
        {0x100, 2, 0, 1, 50, 2}, {0x400, 2, -1, 0, 50, 2},
    };
    for (const Case& c : cases) {
        g_sent.clear();
        Probe m;
        EXPECT_EQ(m.addNewId(1, 5, 50, 0, 0, 0), 0);
        m.entry(1, 5)->idFlags = c.flags;
        m.entry(1, 5)->versionNumber = c.version;
        // Starts at -1, so that a 0 has to be written by the check.
        int holds = -1;
        uint32_t newId = 0, version = 0;
        EXPECT_EQ(m.checkMapFlags(5, 1, 1, u"Orders", holds, newId, version), c.rc) << c.flags;
        EXPECT_EQ(holds, c.holds) << c.flags;
        EXPECT_EQ(newId, c.newId) << c.flags;
        EXPECT_EQ(version, c.expectedVersion) << c.flags;
        if (c.rc == -1) {
            EXPECT_EQ(m.getAppErrMsg(), QvUString(u"22604 Source Orders"));
            EXPECT_EQ(reportLines(), std::vector<std::u16string>{u"ERR-RGBError: 22604 Source Orders"});
        }
    }
    Probe m;
    int holds = -1;
    uint32_t newId = 9, version = 9;
    // An unknown id is not an error: the call succeeds and overwrites all three results with 0,
    // although they start at -1, 9 and 9.
    EXPECT_EQ(m.checkMapFlags(6, 1, 1, u"x", holds, newId, version), 0);
    EXPECT_EQ(holds + int(newId) + int(version), 0);
}

// For a group, checkColumns counts ids and also keeps the target's name list current, refusing a
// second non-reusable object of the same name. For a folder it only counts.
TEST_F(DepMgrTest, CheckColumnsCountsIdsAndKeepsGroupNames) {
    struct Existing {
        uint32_t checkName;
        const char16_t* name;
    };
    struct Case {
        bool existing;
        Existing record;
        uint32_t reusable;
        const char16_t* rowName;
        int rc;
        const char16_t* nameAfter;  // upper-cased by the conflict check; null when no record is expected
        uint32_t checkNameAfter;
        int flagsAfter;
    };
    const Case cases[] = {
        {true, {1, u"W"}, 0, u"w", -1, u"W", 1, 0},     // a second non-reusable object of the name
        {true, {1, u"W"}, 1, u"w2", 0, u"W2", 1, 1},    // reusable: takes the new name
        {true, {1, u"W"}, 1, u"w", 0, u"W", 1, 0},      // same name ignoring case: unchanged
        {true, {0, u"W"}, 1, u"w2", 0, u"W2", 1, 1},    // now checked
        {false, {0, u""}, 1, u"w2", 0, u"W2", 1, 2},    // added by this deployment
        {false, {0, u""}, 0, u"w2", 0, nullptr, 0, 0},  // nothing to keep
    };
    for (const Case& c : cases) {
        g_sent.clear();
        Probe m;
        // The name list is kept in target ids. Folder 1 becomes 100 and object 5 becomes 50, which
        // is why the existing record below is built with 100 and 50 while the row still carries
        // the source's numbers.
        EXPECT_EQ(m.setNewId(6, 1, 100), 0);
        EXPECT_EQ(m.addNewId(28, 5, 50, 0, 0, 0), 0);
        depGrpObjInfo* list = m.nameList(23);
        if (c.existing) list->names.insert(new depGrpObjName(100, 50, c.record.name, 3, c.record.checkName));
        bindInfo_t* row = addRow(m, 4, 1);
        row->intCols[0].value = 5;
        row->intCols[1].value = 1;
        row->intCols[2].value = 3;
        row->intCols[3].value = c.reusable;
        row->charCols[0].set(c.rowName);
        int count = -1;
        // The trailing numbers are positions in the row: folder in column 1, id in column 0, name
        // in text column 0, subtype in column 2 and the reusable mark in column 3. They follow the
        // order in which the cells were filled above.
        EXPECT_EQ(m.checkColumns(20, 0, count, 0, 28, 23, 1, 0, 0, 2, 3), c.rc) << c.existing << c.reusable;
        if (c.rc == 0) {
            EXPECT_EQ(count, 1);
        } else {
            EXPECT_EQ(m.getAppErrNo(), 220u);
            EXPECT_EQ(reportLines(), std::vector<std::u16string>{u"ERR-RGBError: 22622 Widget w"});
        }
        if (c.nameAfter == nullptr) {
            EXPECT_TRUE(list->names.isEmpty());
            continue;
        }
        ASSERT_EQ(list->names.entries(), 1u);
        EXPECT_EQ(list->names[0]->name, QvUString(c.nameAfter)) << c.existing << c.reusable;
        EXPECT_EQ(list->names[0]->checkName, c.checkNameAfter);
        // Flag 1 marks a record whose name was changed and 2 one that this deployment added; an
        // unchanged record keeps 0.
        EXPECT_EQ(list->names[0]->nameFlags, c.flagsAfter);
    }
    // A folder deployment counts distinct ids, or every row in mode 1.
    for (int mode : {0, 1}) {
        Probe m;
        // The ids 5, 5, 6, 0 give 2 in mode 0, with the repeat and the 0 left out, and 4 in mode
        // 1, where the rows themselves are counted.
        m.m_deployMode = mode;
        for (uint32_t id : {5u, 5u, 6u, 0u}) addRow(m, 1, 0)->intCols[0].value = id;
        int count = -1;
        EXPECT_EQ(m.checkColumns(1, 0, count, 0, 1, 0, -1, -1, 0, -1, -1), 0);
        EXPECT_EQ(count, mode == 1 ? 4 : 2);
    }
}

// Marking the same id twice must not raise the sequence's count twice, since that count states how
// many ids are still to be drawn. The flag 0x81 on the entry is how the second call can tell.
TEST_F(DepMgrTest, MarkedDeletedIdsAreCountedOnce) {
    Probe m;
    // The counter is shared by the process, so the test compares with its value beforehand and not
    // with a fixed number.
    const int before = getDeploySequenceCount(1);
    m.setMarkedDeleted(1, 5);
    m.setMarkedDeleted(1, 5);
    ASSERT_NE(m.entry(1, 5), nullptr);
    EXPECT_EQ(m.entry(1, 5)->idFlags, 0x81u);
    EXPECT_EQ(getDeploySequenceCount(1), before + 1);
}

// skipItems does more than decide about a row: it remembers widgets, instances and sessions as
// they pass, and later steps look them up. The rows must therefore go through it before the
// lookups are of any use.
TEST_F(DepMgrTest, RecordedRowsAnswerLookups) {
    Probe m;
    // Builds a row from column names, so the cells do not depend on positions in the layout. The
    // row belongs to the caller, so what the manager remembers must be copied out of it.
    auto rowOf = [](int table, std::initializer_list<std::pair<const char*, uint32_t>> cells) {
        auto row = RefDeployData::makeRow(8, 2);
        for (const auto& [name, value] : cells) row->intCols[deployRowColumn(table, name)].value = value;
        return row;
    };
    // The widgets come in the order 30, 10, 20, so the lookup of 20 succeeds only if it does not
    // rely on the order of arrival. Property and type are the id plus 1 and plus 2, giving 21 and
    // 22.
    for (uint32_t w : {30u, 10u, 20u})
        EXPECT_EQ(
            m.skipItems(
                17, rowOf(17, {{"WIDGET_ID", w}, {"WIDGET_PROP", w + 1}, {"WIDGET_TYPE", w + 2}}).get(), 0),
            0);
    EXPECT_EQ(m.skipItems(20,
                          rowOf(20, {{"MAPPING_ID", 4},
                                     {"VERSION_NUMBER", 1},
                                     {"INSTANCE_ID", 6},
                                     {"WIDGET_ID", 20},
                                     {"WIDGET_TYPE", 7}})
                              .get(),
                          0),
              0);
    EXPECT_EQ(m.skipItems(88, rowOf(88, {{"SESSION_ID", 8}, {"MAPPING_ID", 4}}).get(), 0), 0);
    // A second mapping for session 8 is ignored; the lookup below still gives 4, the first one
    // recorded.
    EXPECT_EQ(m.skipItems(88, rowOf(88, {{"SESSION_ID", 8}, {"MAPPING_ID", 5}}).get(), 0), 0);
    uint32_t prop = 0, widget = 0;
    int index = -1;
    EXPECT_EQ(m.getWidgetType(20, prop), 22);
    EXPECT_EQ(prop, 21u);
    EXPECT_EQ(m.getWidgetType(25, prop), -1);
    EXPECT_EQ(m.getInstanceType(4, 1, 6, widget, index), 7);
    EXPECT_EQ(widget, 20u);
    // The version is part of the key, so instance 6 is unknown in version 2 and the type is -1.
    EXPECT_EQ(m.getInstanceType(4, 2, 6, widget, index), -1);
    EXPECT_EQ(m.findMappingIdFromSessionId(8, nullptr), 4u);
    EXPECT_EQ(m.findMappingIdFromSessionId(9, nullptr), 0u);
}

// Names added by this deployment enter the list before their new id is known. This step fills the
// ids in afterwards and has to restore the sort order, because changing a key in place would leave
// the list unsorted.
TEST_F(DepMgrTest, NewSourceNamesTakeTheirNewIdsAndStaySorted) {
    Probe m;
    depGrpObjInfo* list = m.nameList(1);
    auto* fresh = new depGrpObjNameWP(1, 0, u"NEW", u"DB");
    // Flag 2 marks the record as added by this deployment, and the old id 5 is what leads to the
    // new one.
    fresh->nameFlags = 2;
    fresh->oldObjectId = 5;
    list->names.insert(fresh);
    list->names.insert(new depGrpObjNameWP(1, 40, u"OLD", u"DB"));
    EXPECT_EQ(m.addNewId(1, 5, 60, 0, 0, 0), 0);
    m.setNewSrcObjNamelistId();
    ASSERT_EQ(list->names.entries(), 2u);
    // The new record stood first with id 0. With 60 it belongs behind 40, so the two have changed
    // places.
    EXPECT_EQ(list->names[0]->objectId, 40u);
    EXPECT_EQ(list->names[1]->objectId, 60u);
    EXPECT_EQ(list->names[1]->name, QvUString(u"NEW"));
}

// Checks a shortcut against the target's stored versions and then records its name. A version flag
// of 2 refuses the row, and a status of 9 reports the target's object as deleted but lets the row
// pass.
TEST_F(DepMgrTest, ShortcutRowsCheckVersionsAndKeepNames) {
    struct Case {
        uint32_t type;
        uint32_t versionFlag, versionStatus;
        bool named;  // the list already holds a name record for the shortcut
        int rc, deletedFlag;
        const char16_t* nameAfter;
        const char16_t* newNameAfter;  // sources only
    };
    // For type 24 the record takes the row's name directly. For a source, type 25, an existing
    // record keeps OLD and holds Orders as its new name; without an existing record Orders becomes
    // the name at once.
    const Case cases[] = {
        {24, 2, 0, false, -1, 0, nullptr, nullptr},  {24, 0, 9, false, 0, 1, u"Orders", nullptr},
        {24, 0, 0, true, 0, 0, u"Orders", nullptr},  {25, 0, 0, true, 0, 0, u"OLD", u"Orders"},
        {25, 0, 0, false, 0, 0, u"Orders", nullptr},
    };
    for (const Case& c : cases) {
        g_sent.clear();
        Probe m;
        auto* list = new depGrpShrtObjInfo(3, c.type);
        list->versions.insert(new depGrpObjVerInfo(3, 8, 1, c.versionFlag, c.versionStatus));
        // The list is prepared by type because sources use the record class that has a field for
        // the new name.
        if (c.named)
            list->names.insert(c.type == 25 ? new depGrpObjNameWP(3, 8, u"OLD")
                                            : new depGrpObjName(3, 8, u"ORDERS", 0, 1));
        m.m_dgrpShortcutLists.insert(list);
        // The step receives a row twice: after mapping, with the target's folder 3 and object 8,
        // and before mapping, where the referenced type is read from column 2.
        auto after = RefDeployData::makeRow(4, 0), before = RefDeployData::makeRow(4, 0);
        after->intCols[0].value = 3;
        after->intCols[1].value = 8;
        before->intCols[2].value = c.type;
        int flag1 = -1, flag2 = 0;
        EXPECT_EQ(m.checkShrtObjColumns(after->intCols.get(), before->intCols.get(), u"Orders", flag1, flag2),
                  c.rc)
            << c.type;
        EXPECT_EQ(flag1, 0);
        EXPECT_EQ(flag2, c.deletedFlag) << c.type;
        if (c.rc == -1) {
            EXPECT_EQ(m.getAppErrMsg(), QvUString(u"22604 Target Shortcut Orders"));
            continue;
        }
        ASSERT_EQ(list->names.entries(), 1u);
        EXPECT_EQ(list->names[0]->name, QvUString(c.nameAfter)) << c.type;
        if (c.newNameAfter) {
            // The new name exists only in the derived record, hence the cast.
            EXPECT_EQ(dynamic_cast<depGrpObjNameWP*>(list->names[0])->newName, QvUString(c.newNameAfter));
        }
    }
}

// The next version is one above the stored one, so 4 gives 5. An object with no version record, or
// a type with no list, starts at 1.
TEST_F(DepMgrTest, ShortcutVersionsFollowTheGroupLists) {
    Probe m;
    auto* list = new depGrpShrtObjInfo(3, 25);
    list->versions.insert(new depGrpObjVerInfo(3, 8, 4, 0, 0));
    m.m_dgrpShortcutLists.insert(list);
    EXPECT_EQ(m.getNewShrtCutVerNum(25, 3, 8), 5u);
    EXPECT_EQ(m.getNewShrtCutVerNum(25, 3, 9), 1u);
    EXPECT_EQ(m.getNewShrtCutVerNum(24, 3, 8), 1u);
}

// The version rises on the first request in a deployment and then stays, so all rows of one object
// get the same number: 0 becomes 1 and remains 1, 3 becomes 4 and remains 4.
TEST_F(DepMgrTest, VersionNumbersAdvanceOncePerDeployment) {
    Probe m;
    EXPECT_EQ(m.addNewId(1, 5, 50, 0, 0, 0), 0);
    EXPECT_EQ(m.addNewId(1, 6, 60, 0, 0, 0), 0);
    m.entry(1, 6)->versionNumber = 3;
    getVerNumCfg always;
    always.incrementAlways = 1;
    int deleted = -1;
    EXPECT_EQ(m.getNewVerNum(1, 5, deleted, always), 1u);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(m.getNewVerNum(1, 5, deleted, always), 1u);
    EXPECT_EQ(m.getNewVerNum(1, 6, deleted, always), 4u);
    EXPECT_EQ(m.getNewVerNum(1, 6, deleted, always), 4u);
    getVerNumCfg existing;
    existing.incrementIfExisting = 1;
    existing.rowVersion = 9;
    // Without an id the version of the row itself is taken, here 9. An id that is given but
    // unknown yields 0 instead.
    EXPECT_EQ(m.getNewVerNum(1, 0, deleted, existing), 9u);
    EXPECT_EQ(m.getNewVerNum(1, 99, deleted, existing), 0u);
}

// Tables that can refer to several kinds of object choose the first id that is set, in an order of
// their own, and then look it up in the sequence for its kind. Every stored entry has a different
// version, so the number returned tells which id was used.
TEST_F(DepMgrTest, TableVersionVariantsPickTheFirstIdAndItsSequence) {
    using Variant = uint32_t (Probe::*)(const intParams_t*, int&, const getVerNumCfg&);
    struct Case {
        Variant variant;
        int table;
        std::vector<std::pair<const char*, uint32_t>> cells;
        int incrementIfExisting;
        uint32_t expected;
    };
    // In the first row the session task and the mapping are both set and 3 comes back, so the task
    // wins. In the second the mapping wins over the widget with 4. Widget type 1 leads to sequence
    // 1 and so to 6, while type 5 stays with the widgets and gives 5.
    const std::vector<Case> cases = {
        {&Probe::getNewVerNumWidgetAttr, 24, {{"SESSION_TASK_ID", 5}, {"MAPPING_ID", 6}}, 0, 3},
        {&Probe::getNewVerNumWidgetAttr, 24, {{"MAPPING_ID", 6}, {"WIDGET_ID", 7}}, 0, 4},
        {&Probe::getNewVerNumWidgetAttr, 24, {{"WIDGET_ID", 8}, {"WIDGET_TYPE", 1}}, 0, 6},
        {&Probe::getNewVerNumWidgetAttr, 24, {{"WIDGET_ID", 7}, {"WIDGET_TYPE", 5}}, 0, 5},
        {&Probe::getNewVerNumWidgFldAttr, 52, {{"OBJECT_ID", 9}, {"OBJECT_TYPE", 2}}, 0, 7},
        {&Probe::getNewVerNumWidgInit, 51, {{"WIDGET_ID", 7}}, 0, 5},
        {&Probe::getNewVerNumTblGrp, 56, {{"OBJECT_ID", 8}, {"OBJECT_TYPE", 1}}, 0, 6},
        {&Probe::getNewVerNumComponent, 91, {{"TASK_ID", 5}}, 0, 3},
        {&Probe::getNewVerNumComponent, 91, {{"REF_VERSION_NUMBER", 11}}, 1, 11},
        {&Probe::getNewVerNumComponent, 91, {{"REF_OBJ_ID", 6}, {"OBJECT_SEQ_TYPE", 12}}, 1, 4},
        {&Probe::getNewVerNumMetaExtVal, 76, {{"OBJECT_ID", 6}, {"OBJECT_TYPE", 21}}, 0, 4},
        {&Probe::getNewVerNumMetaExtVal, 76, {{"OBJECT_ID", 5}, {"OBJECT_TYPE", 68}}, 0, 3},
        {&Probe::getNewVerNumCfgAttr, 90, {{"CONFIG_ID", 10}}, 0, 8},
        {&Probe::getNewVerNumCnxAttr, 95, {}, 0, 12},
        {&Probe::getNewVerNumValidate,
         157,
         {{"OBJECT_ID", 8}, {"OBJECT_TYPE", 73}, {"VERSION_NUMBER", 13}},
         0,
         13},
        {&Probe::getNewVerNumValidate,
         157,
         {{"OBJECT_ID", 8}, {"OBJECT_TYPE", 1}, {"VERSION_NUMBER", 13}},
         0,
         6},
    };
    Probe m;
    // The versions run from 3 in this order: 42 has 3, 12 has 4, 28 has 5, 1 has 6, 4 has 7 and 45
    // has 8.
    const std::pair<int, uint32_t> stored[] = {{42, 5}, {12, 6}, {28, 7}, {1, 8}, {4, 9}, {45, 10}};
    uint32_t version = 3;
    for (auto [row, id] : stored) {
        EXPECT_EQ(m.addNewId(row, id, id * 10, 0, 0, 0), 0);
        m.entry(row, id)->versionNumber = version++;
    }
    for (const Case& c : cases) {
        auto row = RefDeployData::makeRow(8, 0);
        for (const auto& [name, value] : c.cells) {
            const int index = deployRowColumn(c.table, name);
            // Stops on an unknown column before the cell is written.
            ASSERT_GE(index, 0) << c.table << " " << name;
            row->intCols[index].value = value;
        }
        getVerNumCfg cfg;
        cfg.incrementIfExisting = c.incrementIfExisting;
        // Distinct from every stored version, so a 12 can only mean that the row's version was
        // taken, as for the connection attributes, whose case sets no cells at all.
        cfg.rowVersion = 12;
        int deleted = -1;
        EXPECT_EQ((m.*c.variant)(row->intCols.get(), deleted, cfg), c.expected) << c.table;
    }
}

// Values saved from the target replace the fetched ones where all seven ids agree. Values that no
// fetched row matches are added as rows of their own, so one fetched row and three saved values
// end as three rows.
TEST_F(DepMgrTest, FinishTableKeepsMapVariableValuesMatchedOnAllSevenIds) {
    Probe m;
    pair(m, 3, 3);
    // Layout of the rows for this table in the target, eight integer and two text columns, needed
    // because the step has to create rows for the unmatched values.
    tgt.deployData().rowShapes[130] = {8, 2};
    m.m_retainMapVarPerVals = 1;
    const uint32_t ids[7] = {1, 2, 3, 4, 5, 6, 7};
    // Varies the workflow and the mapplet instance and keeps the other five ids equal, so that one
    // differing id is enough to prevent a match.
    auto kept = [&](uint32_t workflow, uint32_t mappletInst, const char16_t* value) {
        auto* v = new mapvarValue_t;
        v->workflowId = workflow;
        v->sessionInstId = ids[1];
        v->subjectId = ids[2];
        v->mappingId = ids[3];
        v->mappletId = ids[4];
        v->mappletInstId = mappletInst;
        v->pvId = ids[6];
        v->pvValue = value;
        v->lastSaved = u"then";
        m.m_mapVarValues.insert(v);
    };
    kept(1, 6, u"kept");    // the fetched row's value
    kept(9, 6, u"other");   // another workflow: no row has it
    kept(1, 8, u"other2");  // another mapplet instance: no row has it
    bindInfo_t* row = addRow(m, 8, 2);
    // The first seven integer columns hold the seven ids in the order of the list above.
    for (int c = 0; c < 7; ++c) row->intCols[c].value = ids[c];
    row->charCols[0].set(u"fetched");
    TableInfo_t table{130, ""};
    ASSERT_EQ(m.finishTable(&table, 3, 1), 0);
    ASSERT_EQ(m.m_rows->entries(), 3u);
    EXPECT_EQ(QvUString((*m.m_rows)[0]->charCols[0].text), QvUString(u"kept"));
    std::vector<std::pair<uint32_t, uint32_t>> added;
    for (size_t r = 1; r < 3; ++r)
        added.emplace_back((*m.m_rows)[r]->intCols[0].value, (*m.m_rows)[r]->intCols[5].value);
    // The test does not depend on the order in which the unmatched values are appended, so they
    // are sorted before the comparison.
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 8}, {9, 6}}));
}

// Works like the mapping variables but with four ids. A saved value does not know its worklet, so
// a matched row keeps the 77 it was fetched with and an added row gets 0.
TEST_F(DepMgrTest, FinishTableKeepsWorkflowVariableValuesAndAddsTheUnmatchedWithNoWorklet) {
    Probe m;
    pair(m, 3, 3);
    // Shape of the row that must be created for the saved value of variable 5.
    tgt.deployData().rowShapes[84] = {5, 2};
    m.m_retainWfVarPerVals = 1;
    auto kept = [&](uint32_t variable, const char16_t* value) {
        auto* v = new wrkflwVarValue_t;
        v->subjectId = 3;
        v->workflowId = 1;
        v->workletInstId = 2;
        v->variableId = variable;
        v->varValue = value;
        v->lastSaved = u"then";
        m.m_wfVarValues.insert(v);
    };
    kept(4, u"kept");
    kept(5, u"new");  // no fetched row has variable 5
    // Columns are found by name because the worklet column is not one of the ids that identify a
    // value, yet its content is checked separately.
    const char* const ids[4] = {"SUBJECT_ID", "WORKFLOW_ID", "WORKLET_INST_ID", "VARIABLE_ID"};
    const int worklet = deployRowColumn(84, "WORKLET_ID"), text = deployRowColumn(84, "VAR_VALUE", 1);
    bindInfo_t* row = addRow(m, 5, 2);
    const uint32_t fetchedIds[4] = {3, 1, 2, 4};
    for (int c = 0; c < 4; ++c) row->intCols[deployRowColumn(84, ids[c])].value = fetchedIds[c];
    row->intCols[worklet].value = 77;
    row->charCols[text].set(u"fetched");
    TableInfo_t table{84, ""};
    ASSERT_EQ(m.finishTable(&table, 3, 1), 0);
    ASSERT_EQ(m.m_rows->entries(), 2u);
    EXPECT_EQ(QvUString((*m.m_rows)[0]->charCols[text].text), QvUString(u"kept"));
    EXPECT_EQ((*m.m_rows)[0]->intCols[worklet].value, 77u);
    const bindInfo_t& added = *(*m.m_rows)[1];
    const uint32_t addedIds[4] = {3, 1, 2, 5};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(added.intCols[deployRowColumn(84, ids[c])].value, addedIds[c]) << ids[c];
    EXPECT_EQ(added.intCols[worklet].value, 0u);
    EXPECT_EQ(QvUString(added.charCols[text].text), QvUString(u"new"));
    EXPECT_EQ(QvUString(added.charCols[deployRowColumn(84, "LAST_SAVED", 1)].text), QvUString(u"then"));
}

// Two shortcuts that cannot be mapped are both dropped from the rows, but the warning is sent once
// for the deployment and not per row. An id that was not flagged passes.
TEST_F(DepMgrTest, FlaggedShortcutRowsAreDroppedWithOneWarning) {
    Probe m;
    // Two separate global repositories have no rule for mapping shortcuts, so the preparation
    // flags both as invalid.
    pair(m, 2, 2);
    src.deployData().shortcutIds = {scInfo_t(), scInfo_t()};
    src.deployData().shortcutIds[0].refId = 10;
    src.deployData().shortcutIds[0].refType = 21;
    src.deployData().shortcutIds[1].refId = 11;
    src.deployData().shortcutIds[1].refType = 21;
    ASSERT_EQ(m.prepareShortcutIds(1, 1), 0);
    // Messages from the preparation are discarded, so the comparison sees just those sent while
    // rows are skipped.
    g_sent.clear();
    auto shortcutRow = [](uint32_t id) {
        auto row = RefDeployData::makeRow(4, 0);
        row->intCols[1].value = id;
        row->intCols[2].value = 21;
        return row;
    };
    EXPECT_EQ(m.skipItems(25, shortcutRow(10).get(), 0), 1);
    EXPECT_EQ(m.skipItems(25, shortcutRow(11).get(), 0), 1);
    EXPECT_EQ(m.skipItems(25, shortcutRow(99).get(), 0), 0);
    EXPECT_EQ(reportLines(), std::vector<std::u16string>{u"ERR-WARNWarning: 22670"});
}

// Integer and text columns are numbered separately, so SUBJ_GID is text column 4 and does not
// exist as an integer column. An unknown column and an unknown table both give -1 and raise no
// error.
TEST_F(DepMgrTest, RowColumnsComeFromTheCatalogueOrTheLayout) {
    struct Case {
        int table;
        const char* column;
        int text;
        int expected;
    };
    const Case cases[] = {
        {0, "SUBJ_ID", 0, 0},      {0, "OWNER_ID", 0, 4},   {0, "SUBJ_GID", 1, 4},
        {0, "SUBJ_GID", 0, -1},    {143, "LABEL_ID", 0, 0}, {130, "PV_ID", 0, 6},
        {130, "LAST_SAVED", 1, 1}, {25, "NO_SUCH", 0, -1},  {999, "LABEL_ID", 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(deployRowColumn(c.table, c.column, c.text), c.expected) << c.table << c.column;
}

// A label row is kept only if its label already has a new id. Label 4 is mapped to 40 and stays;
// label 5 would point to nothing in the target and is dropped.
TEST_F(DepMgrTest, LabelRowsStayOnlyForMappedLabels) {
    Probe m;
    EXPECT_EQ(m.setNewId(51, 4, 40), 0);
    for (auto [label, dropped] : {std::pair{4u, 0}, std::pair{5u, 1}}) {
        auto row = RefDeployData::makeRow(6, 2);
        row->intCols[0].value = label;
        EXPECT_EQ(m.skipItems(143, row.get(), 0), dropped) << label;
    }
}

// Access rows are filtered by the source's current user. The user's second group 71 is dropped
// although the user belongs to it, because the kept group row is later rewritten to a single group
// of the target. Type 3 passes without a check of its id.
TEST_F(DepMgrTest, AccessRowsStayForTheCurrentUserAndFirstGroupOnly) {
    auto* user = new TRepUser(7, u"deployer");
    user->addGroup(new TRepGroup(70, u"team"));
    user->addGroup(new TRepGroup(71, u"others"));
    src.setUser(user);
    Probe m;
    pair(m, 3, 3);
    struct Case {
        uint32_t userType, userId;
        int dropped;
    };
    const Case cases[] = {{1, 7, 0}, {1, 8, 1}, {2, 70, 0}, {2, 71, 1}, {3, 5, 0}};
    for (const Case& c : cases) {
        auto row = RefDeployData::makeRow(5, 0);
        row->intCols[deployRowColumn(73, "USER_TYPE")].value = c.userType;
        row->intCols[deployRowColumn(73, "USER_ID")].value = c.userId;
        EXPECT_EQ(m.skipItems(73, row.get(), 0), c.dropped) << c.userType << " " << c.userId;
    }
}

// ---- shortcut ids ----

TEST_F(DepMgrTest, ShortcutIdsMapByPairing) {
    struct Case {
        int srcType, tgtType;
        int refType;
        uint32_t refId;
        int row;
        uint32_t expected;
        uint32_t field;  // a field id the source reports, 0 for none
        uint32_t expectedField;
    };
    const Case cases[] = {
        {2, 3, 25, 10, 1, 10 + kGlobal, 7, 7 + kGlobal},  // global to local, with its field
        {3, 3, 24, kGlobal + 4, 4, kGlobal + 4, 0, 0},    // across locals, a global target
        {2, 2, 21, 10, 12, 1, 0, 0},                      // no rule: the mapping takes 1, nothing drawn
    };
    for (const Case& c : cases) {
        Probe m;
        pair(m, c.srcType, c.tgtType);
        tgt.clearCalls();
        scInfo_t ref;
        ref.refId = c.refId;
        ref.refType = c.refType;
        src.deployData().shortcutIds = {ref};
        // The source is shared by the cases, so field ids reported for the first one must not
        // appear in the others.
        src.deployData().fieldIds.clear();
        if (c.field) src.deployData().fieldIds[{c.refType, c.refId}] = {c.field};
        ASSERT_EQ(m.prepareShortcutIds(1, 1), 0);
        EXPECT_EQ(m.findNewId(c.row, c.refId, nullptr), c.expected) << c.refType;
        if (c.field) {
            // Fields of type 25 are mapped in sequence 2, the others in sequence 5.
            EXPECT_EQ(m.findNewId(c.refType == 25 ? 2 : 5, c.field, nullptr), c.expectedField);
        }
        EXPECT_EQ(tgt.callCount("reserveSequenceIds"), 0);
        EXPECT_EQ(m.isShortcutValid(c.refId, c.refType), c.row == 12 ? -1 : 0);
    }
}

// The preparation stops with a message when a shortcut cannot be mapped: a referenced type it
// has no sequence for, or a source that cannot list the fields of a shortcut's source (its fields
// would otherwise keep the source repository's ids), with that source's error.
TEST_F(DepMgrTest, ShortcutsThatCannotBeMappedStopWithAMessage) {
    struct Case {
        int srcType;
        int refType;
        bool fieldsFail;
        unsigned errNo;
        const char* message;
    };
    // The source's error is set to 4711 in both cases. The first still expects 220 with the
    // manager's own message, which shows that the source's error is copied only when the source
    // was the one that failed.
    const Case cases[] = {{3, 30, false, 220, "12427 30 10 Folder"},
                          {2, 25, true, 4711, "fields unreadable"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Probe m;
        pair(m, c.srcType, 3);
        scInfo_t ref;
        ref.refId = 10;
        ref.refType = c.refType;
        src.deployData().shortcutIds = {ref};
        src.deployData().results["getDependentFieldIds"] = c.fieldsFail ? -1 : 0;
        src.deployData().errNo = 4711;
        src.deployData().errText = u"fields unreadable";
        EXPECT_EQ(m.prepareShortcutIds(1, 1), -1);
        EXPECT_EQ(m.getAppErrNo(), c.errNo);
        EXPECT_EQ(m.getAppErrMsg().toUtf8(), c.message);
    }
}

// ---- post-processing ----

TEST_F(DepMgrTest, PostProcessingWarnsInOrderAndPassesProgressReplies) {
    struct Case {
        bool noReply;
        int cancel;
        int expected;
    };
    const Case cases[] = {{false, 0, 0}, {true, 0, -1}, {false, 1, -2}};
    for (const Case& c : cases) {
        g_sent.clear();
        Probe m;
        pair(m, 3, 3);
        tgt.deployData().mappings1 = {u"m1"};
        tgt.deployData().mappings2 = {u"m2"};
        tgt.deployData().sessions1 = {u"s1"};
        tgt.deployData().sessions2 = {u"s2"};
        m.m_totalRows = 10;
        // With the threshold at 1 the first progress step must send a message and so meets the
        // reply under test.
        m.m_nextReportAt = 1;
        g_noReply = c.noReply;
        g_cancel = c.cancel;
        EXPECT_EQ(m.postProcessing(0, 0, 20, 5), c.expected);
        if (c.expected == 0) {
            // The second mapping list is reported before the first, while the sessions come in
            // order.
            EXPECT_EQ(reportLines(),
                      (std::vector<std::u16string>{u"12944 ERR-WARN m2", u"12424 ERR-WARN m1",
                                                   u"12941 ERR-WARN s1", u"51331 ERR-WARN s2"}));
            // Ten rows stand for 20 units, so 25 and 50 percent correspond to 5 and 10 units.
            EXPECT_EQ(percentsSent(), (std::vector<uint32_t>{25, 50}));
        }
    }
    // The call log was not cleared between the cases, so this covers all three group deployments:
    // none of them carried session logs over.
    for (const std::string& call : tgt.deployData().calls)
        EXPECT_EQ(call.rfind("retainWfSessLogsOf", 0), std::string::npos);
}

// The logs are kept on request in both runs, yet they are carried over only in the one that
// replaces the folder. The call names 55, the folder's id in the target, and not the source's 5.
TEST_F(DepMgrTest, FolderPostProcessingCarriesLogsOnlyWhenReplacingAndKeeping) {
    for (int replace : {0, 1}) {
        Probe m;
        pair(m, 3, 3);
        tgt.deployData().calls.clear();
        EXPECT_EQ(m.setNewId(6, 5, 55), 0);
        // Records that the source delivered the folder's row. A folder without one makes the
        // post-processing refuse, as the next test shows.
        m.m_servedFolderIds.push_back(5);
        m.m_isReplaceFolder = replace;
        // With no rows in total no progress message is sent, so replies play no part in the
        // result.
        m.m_totalRows = 0;
        m.m_retainWfSessLogs = 1;
        ASSERT_EQ(m.postProcessing(0, 0, 1, 5), 0);
        const bool called = std::find(tgt.deployData().calls.begin(), tgt.deployData().calls.end(),
                                      "retainWfSessLogsOf 55") != tgt.deployData().calls.end();
        EXPECT_EQ(called, replace == 1);
    }
}

// A source that served no row for the deployed folder leaves the folder without a new id: the
// post-processing refuses, naming the folder, whether or not the target would hand out an id, and
// carries no logs over to an id that belongs to no folder.
TEST_F(DepMgrTest, FolderPostProcessingWithoutTheFoldersRowFailsNamingTheFolder) {
    qvSetMsgText(22680, u"22680 %s");
    // Refusing ids in one of the runs shows that the error does not depend on a draw from the
    // target: the message is the same either way.
    for (int targetRefusesIds : {0, 1}) {
        RefAssertScope assertions;
        Probe m;
        pair(m, 3, 3);
        tgt.deployData().calls.clear();
        tgt.setResult("reserveSequenceIds", targetRefusesIds ? -1 : 0);
        // The subject supplies the name for the message, as no row came from the source that could
        // have given it.
        m.addSubject(5, 1);
        m.m_subjects[0]->name = u"Sales";
        m.m_isReplaceFolder = 1;
        m.m_retainWfSessLogs = 1;
        m.m_totalRows = 0;
        EXPECT_EQ(m.postProcessing(0, 0, 1, 5), -1) << targetRefusesIds;
        EXPECT_EQ(m.getAppErrNo(), 220u);
        EXPECT_EQ(m.getAppErrMsg().toUtf8(), "22680 Sales");
        // Missing data from the source is a normal failure and must not raise an assertion.
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
        for (const std::string& call : tgt.deployData().calls)
            EXPECT_EQ(call.rfind("retainWfSessLogsOf", 0), std::string::npos) << call;
    }
}

}  // namespace depmgr_test
