/*
 * Runs deployment copies between reference repositories held in memory and checks what the host
 * and the repositories see of them. A probe derived from the manager answers the preparation
 * steps, while the real driver takes locks, opens table accesses, walks the tables and closes the
 * work. The host callback records reports and notices in global variables and can cancel through
 * its replies; the fixture clears these records and installs the callback before each test. The
 * later tests skip the driver and call single table steps on rows placed in the manager's row
 * list; steps that reach a repository need installTableAccesses first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "reposit/deployment/depmgr.h"
#include "reposit/object/basictypes.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/reptables.h"
#include "tests/host/refassert.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"

namespace depcopy_test {

// The last id that still counts as local. A shortcut to kGlobalBase itself names the target, and
// one to kGlobalBase + 5 names the global repository when the target has one.
constexpr uint32_t kGlobalBase = 0x7FFFFFFFu;

// The driver with the preparation and id steps answered by the test, so that locks, the host's
// bracket and the table loop are what a test sees.
class CopyProbe : public TDeployManager {
  public:
    using TDeployManager::fetchTable;
    using TDeployManager::insertTable;
    using TDeployManager::installTableAccesses;
    using TDeployManager::m_appCnxs;
    using TDeployManager::m_dbCnxs;
    using TDeployManager::m_ftpCnxs;
    using TDeployManager::m_isSameRepo;
    using TDeployManager::m_loaderCnxs;
    using TDeployManager::m_objDbAssocs;
    using TDeployManager::m_queueCnxs;
    using TDeployManager::m_rows;
    using TDeployManager::m_srcMetaExtContainers;
    using TDeployManager::m_startTime;
    using TDeployManager::m_subjectInfos;
    using TDeployManager::m_tgtMetaExtContainers;
    using TDeployManager::m_totalRows;
    using TDeployManager::modifyNames;
    using TDeployManager::modifyOptions;
    using TDeployManager::postModifyNames;

    // One subject to be copied. The flags follow the order of the catalogue's table list for the
    // subject's type, and a table is copied when its flag is 1.
    struct Subject {
        uint32_t id;
        int type;
        std::vector<int32_t> flags;
    };

    // Stands in for the real check by filling the subject list the table loop walks. The list is
    // filled before the preset result is returned, so a failing check still leaves subjects
    // behind, as a check that fails late would.
    int copyPreCheck(int, uint32_t, int, uint32_t) override {
        for (const Subject& s : subjects) {
            auto* item = new dependentItem_t;
            item->objectId = s.id;
            item->objectType = s.type;
            item->name = u"S";
            for (int32_t f : s.flags) item->tableFlags.append(f);
            m_subjects.append(item);
            // These tests watch the table loop, not the rows it moves: a folder's row counts as
            // served by the source.
            if (s.type == 1) m_servedFolderIds.push_back(s.id);
        }
        return preCheckResult;
    }
    // Supplies the folders of a deployment group. The driver locks each of them in the source,
    // which is what the case with folders 3 and 4 observes.
    int copyDGroupCheck(int, uint32_t, int, uint32_t) override {
        for (uint32_t id : groupFolders) {
            auto* folder = new subjectInfo_t;
            folder->id = id;
            m_subjectInfos.append(folder);
        }
        return groupCheckResult;
    }
    // These steps succeed without doing anything, so the calls a test records come from the driver
    // alone. ReplaceCopyProbe puts three of them back.
    int preDeployProcessing(uint32_t) override { return 0; }
    int preReplaceFolderProcessing(uint32_t) override { return 0; }
    int preIncDeployProcessing(uint32_t) override { return 0; }
    int handleDependentSAPFuncsAndStructs(uint32_t) override { return 0; }
    int assignNewIds(const TableInfo_t*, uint32_t, int) override { return 0; }
    int postDeployProcessing(int, uint32_t) override { return 0; }
    int postIncDeployProcessing(uint32_t) override { return 0; }

    std::vector<Subject> subjects;
    std::vector<uint32_t> groupFolders;
    int preCheckResult = 0;
    int groupCheckResult = 0;
};

// ---- the host's side ----

std::u16string u16(const std::string& s) {
    // Widens each byte to one unit, which is right for ASCII text only; a multi-byte UTF-8
    // character would come out as several units.
    return std::u16string(s.begin(), s.end());
}

// Keeps a copy of the fields of a notice, including its text, so that tests can look at them after
// the notice itself is gone.
struct Sent {
    short code;
    int kind;
    uint32_t answer;
    std::u16string text;
};
std::vector<Sent> g_sent;
std::vector<std::u16string> g_reports;
// Decides the cancel mark of the reply to a notice; unset: go on.
std::function<int(const OBJMGR_NOTIFY&)> g_cancel;
// When set, the notice of kind 10 that asks for the start gets no reply object at all, which is
// not the same as a reply without a cancel mark.
bool g_silentStart = false;

// The whole conversation with the host in order, when a test watches it: reports as "R <text>",
// notices as "N<code> <kind>/<answer>" (with " <text>" when one is set), and the watched target
// operations as "A <call>".
std::vector<std::u16string> g_events;
// The target data whose calls are merged into g_events, or null when no test is watching. It
// points into a fixture member, so TearDown clears it.
RefDeployData* g_watched = nullptr;
size_t g_watchedSeen = 0;
// Adds the target calls made since the last look to g_events. g_watchedSeen remembers how far it
// got, so no call is added twice. Calls made after the last message to the host are only picked up
// if the test calls this itself.
void syncWatched() {
    if (g_watched == nullptr) return;
    for (; g_watchedSeen < g_watched->calls.size(); ++g_watchedSeen) {
        const std::string& c = g_watched->calls[g_watchedSeen];
        // A call is recorded with its arguments, so it is matched by prefix. Calls that match none
        // of these are counted as seen but left out of the conversation.
        for (const char* p :
             {"beginDeploy", "endDeploy", "deleteFolderContent", "storeIdMaps", "recordDeployInfo"})
            if (c.rfind(p, 0) == 0) g_events.push_back(u"A " + std::u16string(c.begin(), c.end()));
    }
}

int copyHost(short code, int, TObject* payload, TRepositoryBase*, TObject*& reply) {
    // Has to come first: the target calls made before this message must stand before it in
    // g_events.
    syncWatched();
    if (g_watched != nullptr) {
        if (auto* text = dynamic_cast<QvUStringObj*>(payload); text && code == DEPMSG_REPORT)
            g_events.push_back(u"R " + std::u16string(text->getVal().c_str()));
        if (auto* q = dynamic_cast<OBJMGR_NOTIFY*>(payload)) {
            // Builds entries such as "N295 14/3": code, kind and answer, followed by the text if
            // the notice carries one.
            std::u16string e = u"N" + u16(std::to_string(code)) + u" " + u16(std::to_string(q->kind)) + u"/" +
                               u16(std::to_string(q->answer));
            if (q->text) e += u" " + std::u16string(q->text);
            g_events.push_back(e);
        }
    }
    if (code == DEPMSG_REPORT) {
        if (auto* text = dynamic_cast<QvUStringObj*>(payload)) g_reports.push_back(text->getVal().c_str());
        return 0;
    }
    auto* q = dynamic_cast<OBJMGR_NOTIFY*>(payload);
    if (q == nullptr) return 0;
    // Recorded before any reply is chosen, so notices left unanswered are counted too. A null text
    // is stored as an empty one.
    g_sent.push_back({code, q->kind, q->answer, q->text ? q->text : u""});
    // Only DEPMSG_NOTIFY is answered. The end notice sent under DEPMSG_END is recorded and gets no
    // reply.
    if (code != DEPMSG_NOTIFY || (q->kind == 10 && g_silentStart)) return 0;
    auto* answer = new OBJMGR_NOTIFY;
    answer->cancel = g_cancel ? g_cancel(*q) : 0;
    reply = answer;
    return 0;
}

// Gives an empty text both for a column the table does not have and for a cell without text, so a
// test cannot tell the two apart here.
QvUString cellText(const bindInfo_t& row, int tableId, const char* column) {
    const int i = deployRowColumn(tableId, column, 1);
    return i >= 0 && row.charCols[i].text ? QvUString(row.charCols[i].text) : QvUString();
}
// The column must exist in the table, since its index is used without a check.
uint32_t cellInt(const bindInfo_t& row, int tableId, const char* column) {
    return row.intCols[deployRowColumn(tableId, column, 0)].value;
}
void setText(bindInfo_t& row, int tableId, const char* column, const QvUString& value) {
    row.charCols[deployRowColumn(tableId, column, 1)].set(value.c_str());
}
void setInt(bindInfo_t& row, int tableId, const char* column, uint32_t value) {
    row.intCols[deployRowColumn(tableId, column, 0)].value = value;
}
// Has the largest number of columns of both sorts, so any column index of any table fits. The
// caller takes the raw pointer and passes it to the manager's row list.
bindInfo_t* wideRow() {
    return RefDeployData::makeRow(kMaxBindColumns, kMaxBindColumns).release();
}
TableInfo_t tableEntry(int tableId) {
    TableInfo_t t{};
    t.tableId = tableId;
    return t;
}
// Builds an entry that renames a connection. An empty new name means that the connection keeps its
// old one.
cnxInfo_t* rename(uint32_t id, const QvUString& oldName, const QvUString& newName) {
    auto* c = new cnxInfo_t;
    c->id = id;
    c->name = oldName;
    c->newName = newName;
    return c;
}

// The last endDeploy the access objects of a repository received.
std::string lastEnd(const std::vector<std::string>& calls) {
    // Searches from the back, because one repository may have gone through several deployments.
    // Without any endDeploy the result is empty, which matches neither "endDeploy 0" nor
    // "endDeploy 1".
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->rfind("endDeploy", 0) == 0) return *it;
    return std::string();
}

// The lock calls a repository received, as "name type" (and the folder for subtree locks).
std::vector<std::string> lockCalls(const TRefRepository& repository) {
    std::vector<std::string> out;
    for (const RefCall& c : repository.calls()) {
        // For single objects the second argument, the lock type, is listed without the object.
        // Subtree entries read as folder then type, so "lockSubtree 9 5" is folder 9 with type 5.
        if (c.name == "lockObject" || c.name == "unlock")
            out.push_back(c.name + " " + c.args[1]);
        else if (c.name == "lockSubtree" || c.name == "unlockSubtree")
            out.push_back(c.name + " " + c.args[0] + " " + c.args[1]);
        else if (c.name == "tryLockRepository" || c.name == "unlockRepository")
            out.push_back(c.name + " " + c.args[0]);
    }
    return out;
}

class DepCopyTest : public ::testing::Test {
  public:
    void SetUp() override {
        g_sent.clear();
        g_reports.clear();
        g_cancel = nullptr;
        g_silentStart = false;
        setDeployMessageFP(&copyHost);
        // Each message number becomes its own text, so a test can tell from a report which message
        // was used without depending on wording.
        for (int n : {12429, 12431, 12434, 12435, 12436, 12437, 12553, 22612, 22617})
            qvSetMsgText(n, QvUString(std::to_string(n).c_str()));
        // These messages take arguments. Their templates keep the number in front and show where
        // each argument lands.
        qvSetMsgText(12428, u"12428 %s %s %s");
        qvSetMsgText(12430, u"12430 %s %s %s");
        qvSetMsgText(12432, u"12432 %s %s");
        qvSetMsgText(12433, u"12433 %s");
        qvSetMsgText(12780, u"12780 %s|%s|%s|%s");
        qvSetMsgText(55034, u"55034 %s");
        // Starts all repositories alike: same code page, versioning on, fixed clock. A test then
        // changes only the one thing it is about, and time texts can be compared exactly.
        for (TRefRepository* r : {&src, &tgt, &global}) {
            r->setCodePage(QvLocaleManager::eUTF8);
            r->setVersioningEnabled(1);
            r->deployData().startTime = u"12/16/2026 01:00:00";
        }
    }
    void TearDown() override {
        // The pointer leads into the target's data, which ends with the fixture, while the global
        // variable lives on into the next test.
        g_watched = nullptr;
        setDeployMessageFP(nullptr);
        tgt.setGlobalRepository(nullptr);
        src.setGlobalRepository(nullptr);
    }
    std::vector<int> kinds(short code) const {
        std::vector<int> out;
        for (const Sent& s : g_sent)
            if (s.code == code) out.push_back(s.kind);
        return out;
    }
    // Status notices are those of kind 14, and their answer field carries the status number. A
    // full folder copy gives 1 to 6 and then 100.
    std::vector<uint32_t> statusCodes() const {
        std::vector<uint32_t> out;
        for (const Sent& s : g_sent)
            if (s.code == DEPMSG_NOTIFY && s.kind == 14) out.push_back(s.answer);
        return out;
    }

    // Declared before the other two and therefore destroyed after them, since they may hold a
    // pointer to it.
    TRefRepository global{u"G"};
    TRefRepository src{u"src"};
    TRefRepository tgt{u"tgt"};
};

// ---- the driver: access, locks and the host's bracket ----

TEST_F(DepCopyTest, LocksFollowTheRelationAndAreReleasedOnEveryExit) {
    // Each case describes one way out of the driver and the lock calls expected on each side. The
    // lists are compared whole, so a missing release, a second release or a changed order all
    // fail.
    struct Case {
        const char* name;
        int objectType;
        bool same;
        std::function<void(DepCopyTest&, CopyProbe&)> setup;
        int result;
        unsigned errNo;  // 0: the number the target repository reports
        std::vector<std::string> sourceLocks;
        std::vector<std::string> targetLocks;
        int closing;  // 0: no closing at all
        int endFlag;  // -1: no endDeploy
    };
    const Case cases[] = {
        {"unversioned target refuses a group",
         20,
         false,
         [](DepCopyTest& t, CopyProbe& m) {
             // This refusal comes before anything else: no lock, no table access and no notice,
             // and the manager keeps the folder list it had.
             t.tgt.setVersioningEnabled(0);
             m.m_subjectInfos.append(new subjectInfo_t);  // survives: nothing is reset
         },
         -1,
         220,
         {},
         {},
         0,
         -1},
        {"one repository locks only the target",
         1,
         true,
         // An unknown code page would fail a comparison: within one repository none is made.
         [](DepCopyTest& t, CopyProbe& m) {
             // Source and target are one object here, so the only locks expected are those of the
             // target role, type 6. The source's type 5 locks must not appear.
             t.src.setCodePage(-7);
             m.preCheckResult = -1;
         },
         -1,
         220,
         {"tryLockRepository 6", "unlockRepository 6"},
         {},
         12436,
         0},
        {"failed preparation releases both sides",
         1,
         false,
         [](DepCopyTest&, CopyProbe& m) { m.preCheckResult = -1; },
         -1,
         220,
         {"lockObject 5", "lockSubtree 9 5", "unlock 5", "unlockSubtree 9 5"},
         {"tryLockRepository 6", "unlockRepository 6"},
         12436,
         0},
        {"failed target lock releases the source",
         1,
         false,
         [](DepCopyTest& t, CopyProbe&) { t.tgt.setResult("tryLockRepository", 1); },
         -1,
         0,
         {"lockObject 5", "lockSubtree 9 5", "unlock 5", "unlockSubtree 9 5"},
         {"tryLockRepository 6"},
         12436,
         0},
        {"empty group succeeds and releases its folders",
         20,
         false,
         [](DepCopyTest&, CopyProbe&) {},
         0,
         220,
         {"lockObject 5", "unlock 5"},
         {"tryLockRepository 6", "unlockRepository 6"},
         22612,
         1},
        {"a target whose work cannot start is neither locked nor written",
         1,
         false,
         [](DepCopyTest& t, CopyProbe&) {
             // The target's work is started before any lock is taken, so a failure there leaves
             // both lock lists empty. The closing text still goes out, but there is no work to
             // end.
             t.tgt.deployData().results["beginDeploy"] = -1;
             t.tgt.deployData().errNo = 4712;
         },
         -1,
         4712,
         {},
         {},
         12436,
         -1},
        {"a commit that fails fails the deployment",
         20,
         false,
         [](DepCopyTest& t, CopyProbe&) {
             // All steps succeed and only the final endDeploy fails. The driver must still release
             // its locks, return -1 and pass on the target's number 4713.
             t.tgt.deployData().results["endDeploy"] = -1;
             t.tgt.deployData().errNo = 4713;
         },
         -1,
         4713,
         {"lockObject 5", "unlock 5"},
         {"tryLockRepository 6", "unlockRepository 6"},
         12436,
         1},
        {"group folders are locked and released",
         20,
         false,
         [](DepCopyTest&, CopyProbe& m) {
             // Each folder takes two locks, one on itself and one on its subtree, after the first
             // lock on the deployed object. The release runs in the same order as the locking,
             // folder 3 before folder 4, not backwards.
             m.groupFolders = {3, 4};
             m.preCheckResult = -1;
         },
         -1,
         220,
         {"lockObject 5", "lockObject 5", "lockSubtree 3 5", "lockObject 5", "lockSubtree 4 5", "unlock 5",
          "unlock 5", "unlockSubtree 3 5", "unlock 5", "unlockSubtree 4 5"},
         {"tryLockRepository 6", "unlockRepository 6"},
         12436,
         0},
    };
    // The repositories are shared by all cases, so everything an earlier case may have changed is
    // put back before the setup of the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_sent.clear();
        g_reports.clear();
        src.clearCalls();
        tgt.clearCalls();
        tgt.setVersioningEnabled(1);
        tgt.setResult("tryLockRepository", 0);
        src.setCodePage(QvLocaleManager::eUTF8);
        src.deployData().calls.clear();
        tgt.deployData().calls.clear();
        tgt.deployData().results.clear();
        {
            // The manager lives in its own block because its table accesses are freed when it
            // ends; the counts of live accesses are checked after the block.
            CopyProbe m;
            c.setup(*this, m);
            TRefRepository& target = c.same ? src : tgt;
            EXPECT_EQ(m.copyObject(9, 0, c.objectType, 9, &src, &target, 0), c.result);
            // A case with errNo 0 expects whatever number the target repository itself reports, as
            // a refused lock is the repository's own error.
            if (c.result == -1) EXPECT_EQ(m.getAppErrNo(), c.errNo ? c.errNo : tgt.getAppErrNo());
            EXPECT_EQ(lockCalls(src), c.sourceLocks);
            if (!c.same) EXPECT_EQ(lockCalls(tgt), c.targetLocks);
            // One access is taken for each repository in a deployment. When both roles fall to one
            // repository the count stays at one, not two.
            EXPECT_EQ(target.callCount("getDeployTableAccess"), c.closing ? 1 : 0);
            if (!c.same) EXPECT_EQ(src.callCount("getDeployTableAccess"), c.closing ? 1 : 0);
            const auto& accessCalls = target.deployData().calls;
            const std::string end = "endDeploy " + std::to_string(c.endFlag);
            EXPECT_EQ(std::count(accessCalls.begin(), accessCalls.end(), end), c.endFlag < 0 ? 0 : 1);
            if (c.closing == 0) {
                EXPECT_EQ(m.getAppErrMsg().str(), u"22617");
                EXPECT_EQ(m.m_subjectInfos.entries(), 1u);
                EXPECT_TRUE(g_sent.empty());
                EXPECT_TRUE(accessCalls.empty());
                continue;
            }
            // The closing text, status 100, then the end notice twice.
            ASSERT_GE(g_reports.size(), 2u);
            // The last report is the line with the closing time, so the closing text is the one
            // before it.
            EXPECT_EQ(g_reports[g_reports.size() - 2], u16(std::to_string(c.closing)));
            ASSERT_FALSE(statusCodes().empty());
            EXPECT_EQ(statusCodes().back(), 100u);
            // Success is announced with kind 11 and any other result with 12. The same kind is
            // sent under DEPMSG_END and again as the last DEPMSG_NOTIFY.
            const int endKind = c.result == 0 ? 11 : 12;
            EXPECT_EQ(kinds(DEPMSG_END), std::vector<int>{endKind});
            EXPECT_EQ(kinds(DEPMSG_NOTIFY).back(), endKind);
        }
        EXPECT_EQ(src.deployData().liveAccesses, 0);
        EXPECT_EQ(tgt.deployData().liveAccesses, 0);
    }
}

TEST_F(DepCopyTest, UnusableGlobalRepositoryOrCodePagesStopBeforeAnyLock) {
    // These checks run before the first lock, so no case may leave a lock call or a notice behind.
    // Only the clash of two known code pages is also reported to the host; the other failures are
    // found in the manager's error text alone.
    struct Case {
        const char* name;
        std::function<void(DepCopyTest&)> setup;
        std::u16string message;  // empty: only checked for the repository's name
        unsigned errNo;
        bool reported;
    };
    const Case cases[] = {
        {"silent global repository", [](DepCopyTest& t) { t.global.setResult("getRepAgentDetails", -1); },
         u"55034 G", 220, false},
        {"global access that does not open",
         [](DepCopyTest& t) { t.global.deployData().results["open"] = -1; }, u"55034 G", 220, false},
        {"incompatible code pages", [](DepCopyTest& t) { t.tgt.setCodePage(QvLocaleManager::eLatin1); },
         u"12780 src|" +
             std::u16string(
                 getLocaleManager()->getCodePageInfo(QvLocaleManager::eUTF8)->getDescription().c_str()) +
             u"|tgt|" +
             std::u16string(
                 getLocaleManager()->getCodePageInfo(QvLocaleManager::eLatin1)->getDescription().c_str()),
         220, true},
        {"unknown code page", [](DepCopyTest& t) { t.src.setCodePage(-7); }, u"", 220, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_reports.clear();
        g_sent.clear();
        src.clearCalls();
        tgt.clearCalls();
        global.setResult("getRepAgentDetails", 0);
        global.deployData().results.clear();
        src.setCodePage(QvLocaleManager::eUTF8);
        tgt.setCodePage(QvLocaleManager::eUTF8);
        tgt.setGlobalRepository(&global);
        // Runs after the resets above, which would otherwise undo the fault the case plants.
        c.setup(*this);
        CopyProbe m;
        EXPECT_EQ(m.copyObject(9, 0, 1, 9, &src, &tgt, 0), -1);
        EXPECT_EQ(m.getAppErrNo(), c.errNo);
        // For the unknown code page the wording is left open, and the message only has to name the
        // repository concerned.
        if (c.message.empty())
            EXPECT_TRUE(m.getAppErrMsg().contains(u"src"));
        else
            EXPECT_EQ(m.getAppErrMsg().str(), c.message);
        bool reported = false;
        for (const std::u16string& r : g_reports) reported = reported || r == m.getAppErrMsg().str();
        EXPECT_EQ(reported, c.reported);
        EXPECT_TRUE(lockCalls(src).empty());
        EXPECT_TRUE(lockCalls(tgt).empty());
        EXPECT_TRUE(g_sent.empty());
        tgt.setGlobalRepository(nullptr);
    }
}

TEST_F(DepCopyTest, AccessesOfOneDeploymentAreFreedByTheNext) {
    for (bool same : {false, true}) {
        SCOPED_TRACE(same);
        {
            CopyProbe m;
            m.preCheckResult = -1;
            TRefRepository& target = same ? src : tgt;
            // The same manager runs twice. The count is still 1 after the second run, so the new
            // deployment freed the accesses of the first; otherwise it would be 2. With one
            // repository in both roles, a single access serves both.
            for (int run = 0; run < 2; ++run) {
                EXPECT_EQ(m.copyObject(9, 0, 1, 9, &src, &target, 0), -1);
                EXPECT_EQ(src.deployData().liveAccesses, 1);
                EXPECT_EQ(tgt.deployData().liveAccesses, same ? 0 : 1);
            }
        }
        // The last accesses go with the manager, whose block has ended here.
        EXPECT_EQ(src.deployData().liveAccesses, 0);
        EXPECT_EQ(tgt.deployData().liveAccesses, 0);
    }
}

TEST_F(DepCopyTest, ParentOtherThanTheRepositoryIsRefusedWithoutLocks) {
    CopyProbe m;
    // The first argument is 1, where the other tests pass 9. The refusal comes before any lock,
    // yet the host still receives the end notice of kind 12.
    EXPECT_EQ(m.copyObject(1, 0, 1, 9, &src, &tgt, 0), -1);
    EXPECT_EQ(m.getAppErrNo(), 220u);
    EXPECT_FALSE(m.getAppErrMsg().isEmpty());
    EXPECT_TRUE(lockCalls(src).empty());
    EXPECT_TRUE(lockCalls(tgt).empty());
    EXPECT_EQ(kinds(DEPMSG_END), std::vector<int>{12});
}

TEST_F(DepCopyTest, NoAnswerToTheStartQuestionFails) {
    g_silentStart = true;
    CopyProbe m;
    // Without a reply the copy fails with -1 and number 220. That is not a cancel, which would
    // give -2 and 222. The only status is the closing 100, so no step of the copy was begun.
    m.subjects = {{9, 1, {}}};
    EXPECT_EQ(m.copyObject(9, 0, 1, 9, &src, &tgt, 0), -1);
    EXPECT_EQ(m.getAppErrNo(), 220u);
    EXPECT_EQ(lastEnd(tgt.deployData().calls), "endDeploy 0");
    EXPECT_TRUE(statusCodes() == std::vector<uint32_t>{100});
}

TEST_F(DepCopyTest, ClosingClockFailureKeepsTheResult) {
    for (bool clockFails : {false, true}) {
        SCOPED_TRACE(clockFails);
        g_reports.clear();
        g_sent.clear();
        tgt.deployData().results.clear();
        // The clock stops answering once the deployment has ended.
        g_cancel = [&](const OBJMGR_NOTIFY& q) {
            if (clockFails && q.kind == 14 && q.answer == 100)
                tgt.deployData().results["getDeployStartTime"] = -1;
            return 0;
        };
        CopyProbe m;
        EXPECT_EQ(m.copyObject(9, 0, 20, 9, &src, &tgt, 0), 0);
        EXPECT_EQ(kinds(DEPMSG_END), std::vector<int>{11});
        ASSERT_FALSE(g_reports.empty());
        EXPECT_EQ(g_reports.back().rfind(u"12430", 0) == 0, !clockFails);
    }
    tgt.deployData().results.clear();
}

// ---- the table loop ----

TEST_F(DepCopyTest, TableLoopFetchesFlaggedTablesAndHonoursCancels) {
    // The tables a folder subject copies, as the catalogue lists them.
    const TableInfo_t* tables = nullptr;
    getObjectTableInfos(1, 1, 0, tables, 0);
    ASSERT_NE(tables, nullptr);
    std::vector<int> ids;
    for (unsigned i = 0; i < kDeployTableRows && tables[i].tableId >= 0; ++i)
        ids.push_back(tables[i].tableId);
    ASSERT_GE(ids.size(), 2u);
    int named = 0;
    size_t firstNamed = ids.size();
    // A table whose SELECT text contains a blank gets a status text of its own, and one without is
    // copied silently. The count and the first such position are taken from the catalogue, so the
    // expectations follow it.
    for (size_t i = 0; i < ids.size(); ++i)
        if (std::string(RepTableInfo[ids[i]].selectText).find(' ') != std::string::npos) {
            ++named;
            firstNamed = std::min(firstNamed, i);
        }

    struct Case {
        const char* name;
        std::vector<int32_t> flags;
        std::function<int(const OBJMGR_NOTIFY&)> cancel;
        int result;
        size_t fetches;
        size_t tableTexts;
        std::vector<uint32_t> codes;
        int closing;
    };
    // One flag for each table of the list. The driver reads the flags by position, so both vectors
    // have exactly the list's length.
    const std::vector<int32_t> none(ids.size(), 0);
    const std::vector<int32_t> all(ids.size(), 1);
    const Case cases[] = {
        {"every table",
         all,
         nullptr,
         0,
         ids.size(),
         static_cast<size_t>(named),
         {1, 2, 3, 4, 5, 6, 100},
         12435},
        {"no table flagged", none, nullptr, 0, 0, 0, {1, 2, 3, 4, 5, 6, 100}, 12435},
        {"cancel at the first table text",
         all,
         [](const OBJMGR_NOTIFY& q) {
             // A table's status text is the subject's line, a line break and the table's line. The
             // break therefore tells it from the texts sent for the subject alone.
             return q.kind == 15 && q.text && QvUString(q.text).contains(u"\n") ? 1 : 0;
         },
         -2,
         firstNamed,
         1,
         {1, 2, 3, 100},
         12437},
        {"cancel at the start question",
         all,
         [](const OBJMGR_NOTIFY& q) { return q.kind == 10 ? 1 : 0; },
         -2,
         0,
         0,
         {100},
         12437},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (named == 0 && c.tableTexts > 0) continue;
        g_sent.clear();
        g_reports.clear();
        g_cancel = c.cancel;
        src.deployData().calls.clear();
        tgt.deployData().calls.clear();
        CopyProbe m;
        m.subjects = {{9, 1, c.flags}};
        // A cancel gives -2. When it answers the first table text, the tables before that one have
        // been fetched and the table itself has not, so the number of fetches equals its position
        // in the list. Status 4 is missing because the first subject was never finished.
        EXPECT_EQ(m.copyObject(9, 0, 1, 9, &src, &tgt, 0), c.result);
        if (c.result == -2) EXPECT_EQ(m.getAppErrNo(), 222u);
        const auto& calls = src.deployData().calls;
        EXPECT_EQ(static_cast<size_t>(
                      std::count_if(calls.begin(), calls.end(),
                                    [](const std::string& s) { return s.rfind("fetchTableRows", 0) == 0; })),
                  c.fetches);
        size_t tableTexts = 0;
        for (const Sent& s : g_sent)
            tableTexts += s.kind == 15 && s.text.find(u'\n') != std::u16string::npos ? 1 : 0;
        EXPECT_EQ(tableTexts, c.tableTexts);
        EXPECT_EQ(statusCodes(), c.codes);
        // Anything but success must end the target's work with 0, including a cancel.
        EXPECT_EQ(lastEnd(tgt.deployData().calls), std::string("endDeploy ") + (c.result == 0 ? "1" : "0"));
        ASSERT_GE(g_reports.size(), 2u);
        EXPECT_EQ(g_reports[g_reports.size() - 2], u16(std::to_string(c.closing)));
    }
}

// A folder deployment that replaces target folder 40 ("old") with source folder 9, with its
// own processing before and after the tables.
class ReplaceCopyProbe : public CopyProbe {
  public:
    int copyPreCheck(int destType, uint32_t destId, int objectType, uint32_t objectId) override {
        // The base version fills the subject list first. What follows is the state of a
        // replacement: source folder 9 takes the place of target folder 40, and map 6 leads from
        // the old id 9 to 40, so copied rows land under the replaced folder's id.
        const int rc = CopyProbe::copyPreCheck(destType, destId, objectType, objectId);
        m_isReplaceFolder = 1;
        auto* folder = new subjectInfo_t;
        folder->id = 9;
        folder->replaceId = 40;
        folder->replaceName = u"old";
        m_subjectInfos.append(folder);
        auto* target = new existingSubjectInfo_t;
        target->id = 40;
        m_targetLocalSubjects.append(target);
        EXPECT_EQ(setNewId(6, 9, 40), 0);
        return rc;
    }
    // CopyProbe answers these steps with a plain 0. Here the driver's own versions run again,
    // since they are the ones that delete the old folder and store the id maps.
    int preDeployProcessing(uint32_t id) override { return TDeployManager::preDeployProcessing(id); }
    int preReplaceFolderProcessing(uint32_t id) override {
        return TDeployManager::preReplaceFolderProcessing(id);
    }
    int postDeployProcessing(int type, uint32_t id) override {
        return TDeployManager::postDeployProcessing(type, id);
    }
};

TEST_F(DepCopyTest, AReplacedFolderGoesOnlyWhenTheWholeCopySucceeds) {
    // In the second round storing the id maps fails. That happens after the deletion of folder 40
    // was requested, so the round shows whether the deletion is taken back.
    for (int fail : {0, 1}) {
        SCOPED_TRACE(fail);
        g_sent.clear();
        tgt.deployData().calls.clear();
        tgt.deployData().deletedFolders.clear();
        tgt.deployData().deployInfo.clear();
        tgt.deployData().results.clear();
        if (fail) tgt.deployData().results["storeIdMaps"] = -1;
        ReplaceCopyProbe m;
        m.subjects = {{9, 1, {}}};
        EXPECT_EQ(m.copyObject(9, 0, 1, 9, &src, &tgt, 0), fail ? -1 : 0);
        std::vector<std::string> steps;
        // Keeps only the calls that matter for the order. Reads and inserts of rows would make the
        // list depend on the catalogue.
        for (const std::string& c : tgt.deployData().calls)
            for (const char* p : {"beginDeploy", "fetchIdMaps", "deleteFolderContent", "deleteFolderRows",
                                  "storeIdMaps", "recordDeployInfo", "endDeploy"})
                if (c.rfind(p, 0) == 0) steps.push_back(c);
        std::vector<std::string> expected = {"beginDeploy", "fetchIdMaps 9 40 0",
                                             "deleteFolderContent 40 old 1", "deleteFolderRows 40",
                                             "storeIdMaps 40"};
        // The deployment record follows the id maps, so a failure in storing them means that it is
        // never written.
        if (!fail) expected.push_back("recordDeployInfo 40 0");
        expected.push_back(fail ? "endDeploy 0" : "endDeploy 1");
        EXPECT_EQ(steps, expected);
        // The deletion was called in both rounds but counts only once endDeploy 1 confirms it.
        // After endDeploy 0 the folder is still there.
        EXPECT_EQ(tgt.deployData().deletedFolders,
                  fail ? std::vector<uint32_t>{} : std::vector<uint32_t>{40});
        EXPECT_EQ(tgt.deployData().deployInfo.empty(), fail == 1);
    }
}

TEST_F(DepCopyTest, AFolderDeploymentTalksToTheHostInOrder) {
    // Two subjects; each copies the first table whose SELECT text names a table and, when the
    // catalogue has one, the first whose text names none (it copies without a status text).
    const TableInfo_t* tables = nullptr;
    getObjectTableInfos(1, 1, 0, tables, 0);
    ASSERT_NE(tables, nullptr);
    size_t count = 0;
    while (count < kDeployTableRows && tables[count].tableId >= 0) ++count;
    std::vector<int32_t> flags(count, 0);
    std::u16string namedTable;
    bool unnamedFlagged = false;
    for (size_t i = 0; i < count; ++i) {
        const std::string select = RepTableInfo[tables[i].tableId].selectText;
        const size_t blank = select.rfind(' ');
        // The table's name is what follows the last blank of its SELECT text. Only the first table
        // of each sort is flagged, which keeps the expected conversation short.
        if (blank != std::string::npos && namedTable.empty()) {
            namedTable = u16(select.substr(blank + 1));
            flags[i] = 1;
        } else if (blank == std::string::npos && !unnamedFlagged) {
            unnamedFlagged = true;
            flags[i] = 1;
        }
    }
    ASSERT_FALSE(namedTable.empty());

    g_events.clear();
    g_watched = &tgt.deployData();
    // Starts at the present end of the call list, so calls made before the copy do not enter the
    // conversation.
    g_watchedSeen = tgt.deployData().calls.size();
    ReplaceCopyProbe m;
    m.subjects = {{9, 1, flags}, {10, 1, flags}};
    ASSERT_EQ(m.copyObject(9, 0, 1, 9, &src, &tgt, 0), 0);
    // Collects target calls made after the last message to the host; none are expected, and any
    // such call would show up as an extra entry at the end.
    syncWatched();
    g_watched = nullptr;
    // Progress notices depend on the row counts; their own test covers them.
    g_events.erase(std::remove_if(g_events.begin(), g_events.end(),
                                  [](const std::u16string& e) { return e.rfind(u"N295 13/", 0) == 0; }),
                   g_events.end());

    const std::u16string time = u"12/16/2026 01:00:00";
    const std::u16string line(80, u'-');
    // The subject line consists of the type's name and the name "S" that the probe gives each
    // subject.
    const std::u16string subject = u"12432 " + u16(objectMap[1].name) + u" S";
    std::vector<std::u16string> expected = {
        u"R 12428 " + line + u" " + time + u" " + line,
        u"R 12429",
        u"A beginDeploy",
        u"R 12431",
        u"N295 10/0",
        u"N295 14/1",
        u"N295 14/2",
        u"A deleteFolderContent 40 old 1",
        u"N295 14/3",
    };
    for (int s = 0; s < 2; ++s) {
        expected.push_back(u"R " + subject);
        expected.push_back(u"N295 15/0 " + subject);
        expected.push_back(u"R 12433 " + namedTable);
        expected.push_back(u"N295 15/0 " + subject + u"\n12433 " + namedTable);
        // Status 4 is expected once, after the first subject, and is not repeated for the second.
        if (s == 0) expected.push_back(u"N295 14/4");
    }
    // The order after the tables is fixed: id maps, deployment record, then endDeploy 1, and only
    // afterwards the success text 12435. The host is thus not told of success before the target's
    // work is confirmed.
    for (const char16_t* e :
         {u"N295 15/0 12553", u"N295 14/5", u"N295 15/0 12434", u"N295 14/6", u"A storeIdMaps 40",
          u"A recordDeployInfo 40 0", u"A endDeploy 1", u"R 12435", u"N295 15/0 12435", u"N295 14/100"})
        expected.push_back(e);
    expected.push_back(u"R 12430 " + line + u" " + time + u" " + line);
    expected.push_back(u"N295 11/0");
    expected.push_back(u"N300 11/0");
    EXPECT_EQ(g_events, expected);
}

// ---- the table steps ----

TEST_F(DepCopyTest, FetchDeliversBatchesAndStopsOnCancelOrFailure) {
    // Rows arrive in batches of up to 200: 450 rows take three calls (200, 200, 50), while exactly
    // 200 take one call and no empty second one. After a cancel or a failure the manager holds no
    // rows.
    struct Case {
        const char* name;
        size_t stored;
        int hostResult;
        bool cancelProgress;
        int result;
        size_t rows;
        size_t calls;
    };
    const Case cases[] = {
        {"three batches", 450, 0, false, 0, 450, 3},
        {"one exact batch", 200, 0, false, 0, 200, 1},
        {"cancelled through the row callback", 450, 0, true, -2, 0, 1},
        {"cancelled by the host", 450, -2, false, -2, 0, 1},
        {"failed fetch", 450, -1, false, -1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefDeployData& data = src.deployData();
        data.tableRows[2].clear();
        for (size_t i = 0; i < c.stored; ++i) data.tableRows[2].push_back(RefDeployData::makeRow(1, 1));
        data.results["fetchTableRows"] = c.hostResult;
        // An error is prepared in each case, but only the failed fetch with -1 has to take it
        // over.
        data.errNo = 4711;
        data.errText = u"fetch failed";
        data.calls.clear();
        // Progress notices are of kind 13. Cancelling there stops the fetch from inside its row
        // callback, after a single call to the source.
        g_cancel = [&](const OBJMGR_NOTIFY& q) { return c.cancelProgress && q.kind == 13 ? 1 : 0; };
        CopyProbe m;
        ASSERT_EQ(m.installTableAccesses(&src, &tgt), 0);
        m.m_totalRows = 100;  // progress is due long before the first batch is counted
        const TableInfo_t table = tableEntry(2);
        EXPECT_EQ(m.fetchTable(1, &table, 9, 0, 1), c.result);
        EXPECT_EQ(m.m_rows->entries(), c.rows);
        EXPECT_EQ(data.calls.size(), c.calls);
        if (c.result == -1) {
            EXPECT_EQ(m.getAppErrNo(), 4711u);
            EXPECT_EQ(m.getAppErrMsg().str(), u"fetch failed");
        }
    }
    src.deployData().results.clear();
}

// Rows of a table whose columns the catalogue does not describe cannot be renumbered: the fetch
// fails and hands nothing on; the same table without rows is no fault.
TEST_F(DepCopyTest, FetchedRowsOfATableWithoutColumnFactsFailTheTable) {
    RefDeployData& data = src.deployData();
    const TableInfo_t table = tableEntry(28);
    // The table is tried empty first and then with two rows, so that only the presence of rows
    // decides between 0 and -1.
    for (size_t stored : {size_t{0}, size_t{2}}) {
        SCOPED_TRACE(stored);
        data.tableRows[28].clear();
        for (size_t i = 0; i < stored; ++i) data.tableRows[28].push_back(RefDeployData::makeRow(2, 0));
        CopyProbe m;
        ASSERT_EQ(m.installTableAccesses(&src, &tgt), 0);
        EXPECT_EQ(m.fetchTable(1, &table, 9, 0, 1), stored ? -1 : 0);
        EXPECT_EQ(m.m_rows->entries(), 0u);
        if (stored) {
            EXPECT_EQ(m.getAppErrNo(), 220u);
            // The message must name the table, since the number 220 is shared by many other
            // failures.
            EXPECT_NE(m.getAppErrMsg().toUtf8().find("OPB_ANALYZE_DEP"), std::string::npos);
        }
    }
    data.tableRows[28].clear();
}

TEST_F(DepCopyTest, InsertedRowsAreKeptOnlyWhenTheDeploymentSucceeds) {
    for (int success : {1, 0}) {
        SCOPED_TRACE(success);
        tgt.deployData().insertedRows.clear();
        CopyProbe m;
        ASSERT_EQ(m.installTableAccesses(&src, &tgt), 0);
        auto* folder = new subjectInfo_t;
        folder->id = 3;
        // The name contains a quote and a semicolon and has to arrive in the target letter for
        // letter, as the last check compares it.
        folder->newName = u"a'; x";
        m.m_subjectInfos.append(folder);
        m.m_startTime = u"12/16/2026 01:00:00";
        bindInfo_t* row = wideRow();
        setInt(*row, 0, "SUBJ_ID", 3);
        setText(*row, 0, "SUBJ_NAME", u"F");
        m.m_rows->append(row);
        const TableInfo_t table = tableEntry(0);
        // A second access of the same repository shares its rows, as the host's transaction would.
        TDeployTableAccess* access = tgt.getDeployTableAccess();
        EXPECT_EQ(access->beginDeploy(), 0);
        // Renaming works on the rows held by the manager and must come before the insert, which
        // sends them as they are.
        ASSERT_EQ(m.modifyNames(&table, 3, 1), 0);
        ASSERT_EQ(m.insertTable(&table, 3), 0);
        // Until endDeploy the row counts as pending and is not among the inserted ones.
        EXPECT_TRUE(tgt.deployData().insertedRows[0].empty());
        EXPECT_EQ(access->endDeploy(success), 0);
        delete access;
        // endDeploy 1 keeps the row and endDeploy 0 discards it, although the insert itself
        // returned 0 both times.
        ASSERT_EQ(tgt.deployData().insertedRows[0].size(), success ? 1u : 0u);
        if (success)
            EXPECT_EQ(cellText(*tgt.deployData().insertedRows[0][0], 0, "SUBJ_NAME").str(), u"a'; x");
    }
}

TEST_F(DepCopyTest, InsertFailureCopiesTheTargetError) {
    CopyProbe m;
    ASSERT_EQ(m.installTableAccesses(&src, &tgt), 0);
    // Both results are passed on unchanged, but the target's error number is looked at only for
    // -1; a -2 means a cancel, not an error of the target.
    for (int hostResult : {-1, -2}) {
        tgt.deployData().results["insertTableRows"] = hostResult;
        tgt.deployData().errNo = 99;
        tgt.deployData().errText = u"insert failed";
        const TableInfo_t table = tableEntry(24);
        EXPECT_EQ(m.insertTable(&table, 3), hostResult);
        if (hostResult == -1) EXPECT_EQ(m.getAppErrNo(), 99u);
    }
}

TEST_F(DepCopyTest, FolderRowsTakeNewNamesAndTheStartTime) {
    CopyProbe m;
    m.m_startTime = u"START";
    for (uint32_t id : {3u, 4u}) {
        auto* folder = new subjectInfo_t;
        folder->id = id;
        // Folder 4 has an entry with an empty new name, and folder 5, used by the third row below,
        // has no entry. Both keep the name "Old", for different reasons.
        folder->newName = id == 3 ? u"Renamed" : u"";
        m.m_subjectInfos.append(folder);
    }
    for (uint32_t id : {3u, 4u, 5u}) {
        bindInfo_t* row = wideRow();
        setInt(*row, 0, "SUBJ_ID", id);
        setText(*row, 0, "SUBJ_NAME", u"Old");
        setText(*row, 0, "CREATION_TIME", u"BEFORE");
        m.m_rows->append(row);
    }
    const TableInfo_t table = tableEntry(0);
    ASSERT_EQ(m.modifyNames(&table, 0, 1), 0);
    // Only the name depends on the folder list. The creation time becomes the start time in all
    // three rows, even for the unknown folder.
    const std::u16string names[] = {u"Renamed", u"Old", u"Old"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cellText(*(*m.m_rows)[i], 0, "SUBJ_NAME").str(), names[i]);
        EXPECT_EQ(cellText(*(*m.m_rows)[i], 0, "CREATION_TIME").str(), u"START");
    }
}

TEST_F(DepCopyTest, ConnectionReferencesInAttributesFollowTheirRenames) {
    struct Case {
        int tableId;
        uint32_t type;
        uint32_t attr;
        std::u16string value;
        std::u16string expected;
    };
    const Case cases[] = {
        {24, 11, 6, u"Relational:Old", u"Relational:New"},
        {24, 6, 2, u"relational:old", u"relational:old"},  // the prefix is exact
        {24, 6, 2, u"old", u"New"},                        // unprefixed: databases first
        {24, 11, 7, u"Relational:Old", u"Relational:Old"},
        {24, 12, 6, u"Relational:Old", u"Relational:Old"},
        {24, 11, 6, u"Application:AppOld", u"Application:AppNew"},
        {24, 11, 6, u"AppOld", u"AppNew"},  // unprefixed: then applications
        {24, 11, 6, u"Relational:AppOld", u"Relational:AppOld"},
        {24, 11, 6, u"Relational:Kept", u"Relational:Kept"},  // its empty new name ends the search
        {24, 11, 6, u"Relational:Unknown", u"Relational:Unknown"},
        {79, 68, 7, u"Relational:Old", u"Relational:New"},
        {79, 68, 8, u"Old", u"New"},
        {79, 68, 9, u"Relational:Old", u"Relational:Old"},
        {79, 70, 7, u"Relational:Old", u"Relational:Old"},
    };
    CopyProbe m;
    // Written as "OLD" while the attributes say "Old": the connection's name is matched ignoring
    // case, but the prefix before it is not.
    m.m_dbCnxs.append(rename(1, u"OLD", u"New"));
    m.m_dbCnxs.append(rename(2, u"Kept", u""));
    // The first entry with a matching name decides. "Kept" has an empty new name, so the search
    // stops there and the value must never become "Later".
    m.m_dbCnxs.append(rename(3, u"kept", u"Later"));
    m.m_appCnxs.append(rename(4, u"AppOld", u"AppNew"));
    // Gives the name "Old" to an application as well. An unprefixed "old" must become "New" from
    // the database list; "AppShadow" would show that the lists were searched in the wrong order.
    m.m_appCnxs.append(rename(5, u"Old", u"AppShadow"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tableId) + " " + QvUString(c.value.c_str()).toUtf8());
        // One manager serves all cases, so the previous row has to go before the next is added;
        // the step changes all rows it finds.
        m.m_rows->clearAndDestroy();
        bindInfo_t* row = wideRow();
        // The two tables name their type column differently. Type and attribute together decide
        // whether the value is a connection reference: in table 24 type 11 with attribute 6 is
        // one, and with attribute 7 it is not.
        setInt(*row, c.tableId, c.tableId == 24 ? "WIDGET_TYPE" : "TASK_TYPE", c.type);
        setInt(*row, c.tableId, "ATTR_ID", c.attr);
        setText(*row, c.tableId, "ATTR_VALUE", c.value.c_str());
        m.m_rows->append(row);
        const TableInfo_t table = tableEntry(c.tableId);
        ASSERT_EQ(m.modifyNames(&table, 0, 20), 0);
        EXPECT_EQ(cellText(*row, c.tableId, "ATTR_VALUE").str(), c.expected);
    }
}

TEST_F(DepCopyTest, ConnectionRowsTakeTheirKindsRenamesAndTheStartTime) {
    for (int kind : {11, 12, 13, 16, 17}) {
        SCOPED_TRACE(kind);
        CopyProbe m;
        m.m_startTime = u"START";
        // Every kind's list renames id 5; only the subject's own kind may apply.
        const std::pair<int, RWTPtrOrderedVector<cnxInfo_t>*> byKind[] = {{11, &m.m_dbCnxs},
                                                                          {12, &m.m_ftpCnxs},
                                                                          {13, &m.m_loaderCnxs},
                                                                          {16, &m.m_queueCnxs},
                                                                          {17, &m.m_appCnxs}};
        // Each list would rename the same connection, but to its own number. The resulting name
        // therefore shows which list was used: for kind 12 it must read "12".
        for (const auto& [k, list] : byKind)
            list->append(rename(5, u"Old", QvUString(std::to_string(k).c_str())));
        for (uint32_t id : {5u, 6u}) {
            bindInfo_t* row = wideRow();
            setInt(*row, 94, "OBJECT_ID", id);
            setText(*row, 94, "OBJECT_NAME", u"Old");
            m.m_rows->append(row);
        }
        const TableInfo_t table = tableEntry(94);
        ASSERT_EQ(m.modifyNames(&table, 0, kind), 0);
        EXPECT_EQ(cellText(*(*m.m_rows)[0], 94, "OBJECT_NAME").str(), u16(std::to_string(kind)));
        // Id 6 is in none of the lists, so it keeps its name although that name is also "Old": the
        // match is by id. The save time is still set in both rows.
        EXPECT_EQ(cellText(*(*m.m_rows)[1], 94, "OBJECT_NAME").str(), u"Old");
        for (bindInfo_t* row : *m.m_rows) EXPECT_EQ(cellText(*row, 94, "LAST_SAVED").str(), u"START");
    }
}

TEST_F(DepCopyTest, RowsWithoutAColumnAStepNeedsFailTheTable) {
    struct Case {
        int tableId;
        int subjectType;
        unsigned ints, texts;
        const char* column;
        const char* table;
    };
    // The rows are made too short for the column each step needs. In the last case the seven
    // integer columns suffice to recognise the attribute, but there is no text column to hold its
    // value.
    const Case cases[] = {
        {94, 11, 1, 0, "OBJECT_NAME", "OPB_CNX"},
        {0, 1, 0, 0, "SUBJ_ID", "OPB_SUBJECT"},
        {2, 20, 0, 0, "CREATION_TIME", "OPB_SCHEMA"},
        {24, 1, 7, 0, "ATTR_VALUE", "OPB_WIDGET_ATTR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        CopyProbe m;
        m.m_rows->append(RefDeployData::makeRow(c.ints, c.texts).release());
        const TableInfo_t table = tableEntry(c.tableId);
        // The step must fail before it touches the missing column, and the message has to name
        // both the column and the table.
        EXPECT_EQ(m.modifyNames(&table, 0, c.subjectType), -1);
        EXPECT_EQ(m.getAppErrNo(), 220u);
        EXPECT_TRUE(m.getAppErrMsg().contains(QvUString(c.column)));
        EXPECT_TRUE(m.getAppErrMsg().contains(QvUString(c.table)));
    }
}

TEST_F(DepCopyTest, MetadataExtensionValuesFollowWhereTheirDefinitionLives) {
    struct Row {
        const char* name;
        uint32_t vendor, options;
        const char* expectedName;  // null: dropped
        uint32_t expectedOptions;
    };
    // Bit 1 of the options marks a reusable value. If the definition exists only in the source the
    // bit is cleared, so 1 becomes 0 and 5 becomes 4. If it exists in the target the value stays,
    // and if it exists nowhere the row is dropped.
    const Row rows[] = {
        {"Both", 1, 3, "Both", 3},       {"SourceOnly", 1, 1, "SourceOnly", 0},
        {"Neither", 1, 1, nullptr, 0},   {"sourceonly", 1, 5, "sourceonly", 4},  // names match ignoring case
        {"Neither", 2, 1, "Neither", 1},  // another vendor's value is left alone
        {"Neither", 1, 0, "Neither", 0},  // a non-reusable value is left alone
        {"AnyType", 1, 1, "AnyType", 0},  // defined for every type in the source only
    };
    for (int same : {0, 1}) {
        SCOPED_TRACE(same);
        CopyProbe m;
        m.m_isSameRepo = same;
        // The keys hold object type, database type and subtype in this order. Type 0 fits each
        // object type, and 0xFFFFFFFF fits each database type whatever the subtype says: "AnyType"
        // with subtype 9 still fits the rows, whose object has subtype 2.
        auto key = [](const char* name, uint32_t type, uint32_t db, uint32_t sub) {
            auto* k = new MetaExtKey_t;
            k->name = QvUString(name);
            k->firstKey = type;
            k->secondKey = db;
            k->thirdKey = sub;
            return k;
        };
        m.m_srcMetaExtContainers = new RWTPtrOrderedVector<MetaExtKey_t>(4);
        m.m_tgtMetaExtContainers = new RWTPtrOrderedVector<MetaExtKey_t>(4);
        m.m_srcMetaExtContainers->append(key("Both", 3, 0xFFFFFFFFu, 0));
        m.m_srcMetaExtContainers->append(key("SourceOnly", 3, 7, 2));
        m.m_srcMetaExtContainers->append(key("AnyType", 0, 0xFFFFFFFFu, 9));
        m.m_tgtMetaExtContainers->append(key("Both", 0, 0xFFFFFFFFu, 0));
        m.m_tgtMetaExtContainers->append(key("Other", 3, 7, 2));
        auto* assoc = new ObjDbAssoc_t;
        // Links object 40 of type 3, version 1, to database type 7 and subtype 2. The rows carry
        // only type, id and version, so "SourceOnly", defined for 7 and 2, can be found only
        // through this entry.
        assoc->values[0] = 3;  // object type, id, database type, subtype, version
        assoc->values[1] = 40;
        assoc->values[2] = 7;
        assoc->values[3] = 2;
        assoc->values[4] = 1;
        m.m_objDbAssocs.append(assoc);
        for (const Row& r : rows) {
            bindInfo_t* row = wideRow();
            setInt(*row, 76, "VENDOR_ID", r.vendor);
            setInt(*row, 76, "DOMAIN_ID", 1);
            setInt(*row, 76, "BIT_OPTIONS", r.options);
            setInt(*row, 76, "OBJECT_TYPE", 3);
            setInt(*row, 76, "OBJECT_ID", 40);
            setInt(*row, 76, "VERSION_NUMBER", 1);
            setText(*row, 76, "METAEXT_NAME", QvUString(r.name));
            m.m_rows->append(row);
        }
        const TableInfo_t table = tableEntry(76);
        ASSERT_EQ(m.modifyOptions(&table, 0, 1), 0);
        std::vector<std::pair<std::string, uint32_t>> expected, got;
        for (const Row& r : rows)
            if (same)
                expected.emplace_back(r.name, r.options);
            else if (r.expectedName)
                expected.emplace_back(r.expectedName, r.expectedOptions);
        for (bindInfo_t* row : *m.m_rows)
            got.emplace_back(cellText(*row, 76, "METAEXT_NAME").toUtf8(), cellInt(*row, 76, "BIT_OPTIONS"));
        EXPECT_EQ(got, expected);
    }
}

// A value row the step cannot read, or a value of a source or target the source's host gave no
// database type for, refuses the table naming what is missing, with every row still held: none
// was dropped before the refusal.
TEST_F(DepCopyTest, MetadataExtensionValuesThatCannotBePlacedRefuseTheTableWithTheRowsWhole) {
    qvSetMsgText(22684, u"22684 %s %u %s");
    struct Case {
        bool shortRow;
        uint32_t objectType;
        const char* expected;
    };
    const Case cases[] = {{true, 3, "has no column VENDOR_ID"},
                          {false, 1, "22684 source 41 Missing"},
                          {false, 2, "22684 target 41 Missing"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Counts reported assertions. The refusal must be an ordinary error, so the count is
        // expected to stay at 0.
        RefAssertScope assertions;
        CopyProbe m;
        m.m_isSameRepo = 0;
        // Neither repository defines an extension, so a reusable value of ours is dropped.
        m.m_srcMetaExtContainers = new RWTPtrOrderedVector<MetaExtKey_t>(1);
        m.m_tgtMetaExtContainers = new RWTPtrOrderedVector<MetaExtKey_t>(1);
        auto valueRow = [](uint32_t objectType, uint32_t objectId, const char16_t* name) {
            bindInfo_t* row = wideRow();
            setInt(*row, 76, "VENDOR_ID", 1);
            setInt(*row, 76, "DOMAIN_ID", 1);
            setInt(*row, 76, "BIT_OPTIONS", 1);
            setInt(*row, 76, "OBJECT_TYPE", objectType);
            setInt(*row, 76, "OBJECT_ID", objectId);
            setInt(*row, 76, "VERSION_NUMBER", 1);
            setText(*row, 76, "METAEXT_NAME", name);
            return row;
        };
        // This row alone would be dropped, as its extension is defined nowhere. It stands before
        // the row that cannot be placed, so finding it afterwards proves that all rows are
        // examined before the first is removed.
        m.m_rows->append(valueRow(3, 40, u"Dropped"));
        m.m_rows->append(c.shortRow ? RefDeployData::makeRow(1, 1).release()
                                    : valueRow(c.objectType, 41, u"Missing"));
        const TableInfo_t table = tableEntry(76);
        EXPECT_EQ(m.modifyOptions(&table, 0, 1), -1);
        EXPECT_EQ(m.getAppErrNo(), 220u);
        const std::string why = m.getAppErrMsg().toUtf8();
        EXPECT_NE(why.find(c.expected), std::string::npos) << why;
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
        // Checked with an assertion that ends the test, because the next line reads the first row.
        ASSERT_EQ(m.m_rows->entries(), 2u);
        EXPECT_EQ(cellText(*(*m.m_rows)[0], 76, "METAEXT_NAME").toUtf8(), "Dropped");
    }
}

TEST_F(DepCopyTest, ShortcutRowsNameTheRepositoryTheyPointInto) {
    global.setRepositoryId(77);
    tgt.setRepositoryId(55);
    struct Case {
        bool targetHasGlobal;
        uint32_t objectId;
        const char16_t* name;
        uint32_t repositoryId;
    };
    const Case cases[] = {
        {true, kGlobalBase + 5, u"G", 77},
        {true, kGlobalBase, u"tgt", 55},
        {false, kGlobalBase + 5, u"tgt", 55},
        {false, 5, u"tgt", 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objectId);
        // Has to be set before installTableAccesses and the rename step, which read the target's
        // present state.
        tgt.setGlobalRepository(c.targetHasGlobal ? &global : nullptr);
        CopyProbe m;
        ASSERT_EQ(m.installTableAccesses(&src, &tgt), 0);
        bindInfo_t* row = wideRow();
        setInt(*row, 25, "OBJECT_ID", c.objectId);
        setText(*row, 25, "REPOSITORY_NAME", u"source");
        m.m_rows->append(row);
        const TableInfo_t table = tableEntry(25);
        ASSERT_EQ(m.postModifyNames(&table, 0, 1), 0);
        // The source's name in the row is replaced in each case, together with the repository's
        // id, so the two columns always name the same repository.
        EXPECT_EQ(cellText(*row, 25, "REPOSITORY_NAME").str(), c.name);
        EXPECT_EQ(cellInt(*row, 25, "REPOSITORY_ID"), c.repositoryId);
    }
    tgt.setGlobalRepository(nullptr);
}

}  // namespace depcopy_test
