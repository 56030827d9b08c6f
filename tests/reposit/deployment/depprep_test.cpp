/*
 * Drives the preparation steps of a TDeployManager copy and checks three results: the questions
 * put to the host, the lines reported, and the id mappings and lists left in the manager. A test
 * ties a PrepProbe to the reference repositories src and tgt with pair(), fills the manager's
 * lists or the repositories' deployData(), scripts the host's answers in g_replies and then calls
 * one step. Questions and report lines both arrive at prepHost(), which records them in g_asked
 * and g_reports and takes its answers from g_replies. These globals outlive a test, so SetUp()
 * empties them, and a test that loops over cases has to clear what its own checks read. The
 * repositories live for a whole test too, so data and results set on them carry over from one case
 * to the next unless reset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "reposit/deployment/depmgr.h"
#include "reposit/object/basictypes.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/tsrvinfo.h"
#include "tests/host/refassert.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"

namespace depprep_test {

// Added to the id of a global folder so that local and global folders can share one unsigned id
// field. Local folder 5 travels as 5, global folder 5 as 0x80000004. The sum fits in 32 bits for
// ids up to 0x80000000.
constexpr uint32_t kG = 0x7FFFFFFFu;

// A reference repository whose folder comparison is scripted, so that the dialogue around it is
// what a test sees.
class PrepRepository : public TRefRepository {
  public:
    explicit PrepRepository(const QvUChar* name) : TRefRepository(name) {}
    // Neither the stream nor the compare manager is touched, so a caller sees only the scripted
    // result and the count goes up by one.
    int compareFolders(unsigned, const QvUString&, unsigned, const QvUString&, zostream*, TRepositoryBase*,
                       RClientCompareObject*, TCompareManager*) override {
        ++compareCalls;
        return compareResult;
    }
    // Keeps counting for as long as the repository lives. A test that checks it case by case must
    // set it back to 0 first.
    int compareCalls = 0;
    int compareResult = 0;
};

// Opens the preparation steps to the tests and answers the steps of the copy that are not built
// yet from lists the test fills.
class PrepProbe : public TDeployManager {
  public:
    using TDeployManager::checkDatabaseNames;
    using TDeployManager::checkMQConnNames;
    using TDeployManager::compareConflicts;
    using TDeployManager::compareTwoSubjects;
    using TDeployManager::copyDGroupCheck;
    using TDeployManager::copyPreCheck;
    using TDeployManager::createUniqueCnxName;
    using TDeployManager::displayOutdatedSubjectInfo;
    using TDeployManager::doFolderAnalysis;
    using TDeployManager::doReplaceFolder;
    using TDeployManager::fetchAllGlobalObjects;
    using TDeployManager::fetchAndCheckLabels;
    using TDeployManager::fetchAndCheckUsers;
    using TDeployManager::findDependentConnections;
    using TDeployManager::findDependentPlugins;
    using TDeployManager::getUserInput;
    using TDeployManager::installTableAccesses;
    using TDeployManager::m_appCnxs;
    using TDeployManager::m_copyMapVarPerVals;
    using TDeployManager::m_copyWfSessLogs;
    using TDeployManager::m_dbCnxs;
    using TDeployManager::m_dependentPlugins;
    using TDeployManager::m_dependentServers;
    using TDeployManager::m_deployMode;
    using TDeployManager::m_existingSubjects;
    using TDeployManager::m_ftpCnxs;
    using TDeployManager::m_globalDepSubjects;
    using TDeployManager::m_isAdvanceMode;
    using TDeployManager::m_isReplaceFolder;
    using TDeployManager::m_loaderCnxs;
    using TDeployManager::m_localDepSubjects;
    using TDeployManager::m_matchedServers;
    using TDeployManager::m_queueCnxs;
    using TDeployManager::m_seqIdPools;
    using TDeployManager::m_srcServerNetworks;
    using TDeployManager::m_subjectInfos;
    using TDeployManager::m_subjects;
    using TDeployManager::m_targetFolderName;
    using TDeployManager::m_targetGlobalSubjects;
    using TDeployManager::m_targetLocalSubjects;
    using TDeployManager::m_targetServers;
    using TDeployManager::m_tgtServerNetworks;

    // Hands out heap copies and does not empty the list first. Destroying the list's items
    // therefore leaves targetLocal and targetGlobal intact for another call.
    int listAllSubjects(RWTPtrOrderedVector<existingSubjectInfo_t>& list, int global) override {
        for (const existingSubjectInfo_t& s : global ? targetGlobal : targetLocal)
            list.append(new existingSubjectInfo_t(s));
        return 0;
    }
    // Reports success without setting any matchId, so folder records come out of this step with
    // the match the test gave them.
    int findMatchingFolders(RWTPtrOrderedVector<subjectInfo_t>&, RWTPtrOrderedVector<existingSubjectInfo_t>&,
                            int, int, unsigned) override {
        ++matchCalls;
        return 0;
    }
    // Fills the three outputs from relation, in the order related, outOfDate, same. The default
    // {1, 0, 0} describes a related folder that is up to date and not the same.
    int getRelationshipInfo(subjectInfo_t*, existingSubjectInfo_t*, int& related, int& outOfDate, int& same,
                            unsigned) override {
        related = relation[0];
        outOfDate = relation[1];
        same = relation[2];
        return 0;
    }
    // Gives the same names whatever folder or flags it is asked about, so one list has to serve
    // each question a test provokes. It appends without clearing.
    int createOverrideNames(RWTPtrOrderedVector<newName_t>& list, subjectInfo_t*, unsigned, int, int,
                            int) override {
        for (const newName_t& n : overrideNames) list.append(new newName_t(n));
        return 0;
    }
    // Offers every dependent folder whose match is not yet the one the test expects.
    int createSharedSubjNames(RWTPtrOrderedVector<newName_t>& list) override {
        // Emptied first, so that a second call with the same list does not offer a folder twice.
        list.clearAndDestroy();
        // Two passes: local folders first, then global ones. A folder drops out of the offer as
        // soon as its matchId is no longer 0.
        for (int g = 0; g < 2; ++g)
            for (subjectInfo_t* s : g ? m_globalDepSubjects : m_localDepSubjects)
                if (s->matchId == 0) {
                    auto* n = new newName_t;
                    // The offset tells the host's answer apart later: 5 means local folder 5, 5 +
                    // kG means global folder 5.
                    n->id = g ? s->id + kG : s->id;
                    n->name = s->name;
                    list.append(n);
                }
        return 0;
    }
    int selIncrDepObjsFolders(uint32_t) override { return 0; }

    // Queues an object for copying, as the manager does for what it finds. In these tests type 10
    // goes with servers, 11 with database connections, 12 with FTP connections and 16 with queues.
    // A targetId of 0 means that no target has been chosen yet.
    void addSubject(uint32_t id, int type, uint32_t targetId = 0) {
        auto* s = new dependentItem_t;
        s->objectId = id;
        s->objectType = type;
        s->targetId = targetId;
        m_subjects.append(s);
    }
    // The comparison tests read the count as a verdict: 0 means the object was mapped and taken
    // off the copy list, 1 means it is still to be copied.
    int subjectCount(int type) const {
        int n = 0;
        for (dependentItem_t* s : m_subjects) n += s->objectType == type ? 1 : 0;
        return n;
    }
    // Looks up what an old id was mapped to, and gives null when there is no mapping. The tests
    // read row 30 for servers, 31 for users, 44 for connections, 51 for labels and 54 for server
    // networks. The row is not checked, so it must be an existing one, and pair() has to come
    // first.
    sequenceIdInfo_t* entry(int row, uint32_t oldId) { return m_seqIdPools[row]->idMap.find(oldId, 0); }

    // What listAllSubjects() serves. Tests that call a later step directly fill
    // m_targetLocalSubjects or m_targetGlobalSubjects instead.
    std::vector<existingSubjectInfo_t> targetLocal, targetGlobal;
    std::vector<newName_t> overrideNames;
    int relation[3] = {1, 0, 0};
    int matchCalls = 0;
};

// ---- the host's side of the dialogue ----

struct Asked {
    int kind = 0;
    // The value that came with the question, not the host's reply: the number of earlier attempts
    // for kind 1, the proposed server id for kind 22.
    uint32_t answer = 0;
    uint32_t subjectType = 0;
    // Copies by value, so they can still be read after the question's payload is gone.
    std::vector<newName_t> items;
};
// One scripted answer. Reply{0, 60, {}} means not cancelled, answer 60 and no items; a default
// Reply equals what the host sends for a kind without a script.
struct Reply {
    // How a value is taken depends on the kind: 1 cancels on kind 20 but not on kind 37, where -1
    // does.
    int cancel = 0;
    uint32_t answer = 0;
    std::vector<newName_t> items;
};
std::vector<Asked> g_asked;
// Report lines in the order they came, so a test may compare the whole sequence or look for one
// line with reported().
std::vector<std::u16string> g_reports;
std::map<int, std::deque<Reply>> g_replies;  // per kind, used in order; the last one repeats
std::set<int> g_silentKinds;                 // kinds the host does not answer

// The callback installed by SetUp(). Reports are stored and get no reply. Questions are recorded
// and answered with a new OBJMGR_NOTIFY, which is passed out through reply and not deleted here.
// The return value is 0 throughout, so a refusal can only be expressed by the cancel field of the
// reply.
int prepHost(short code, int, TObject* payload, TRepositoryBase*, TObject*& reply) {
    if (code == DEPMSG_REPORT) {
        if (auto* text = dynamic_cast<QvUStringObj*>(payload)) g_reports.push_back(text->getVal().c_str());
        return 0;
    }
    // The cast gives null for a missing payload or one of another type, and such a message is
    // ignored rather than recorded.
    auto* q = dynamic_cast<OBJMGR_NOTIFY*>(payload);
    if (code != DEPMSG_NOTIFY || q == nullptr) return 0;
    Asked asked{q->kind, q->answer, q->subjectType, {}};
    for (newName_t* n : q->items) asked.items.push_back(*n);
    // Recorded before the check for silent kinds, so a question that gets no answer still shows up
    // in g_asked.
    g_asked.push_back(asked);
    if (g_silentKinds.count(q->kind)) return 0;
    auto* answer = new OBJMGR_NOTIFY;
    auto it = g_replies.find(q->kind);
    if (it != g_replies.end() && !it->second.empty()) {
        // Taken as a copy, because pop_front() on the next line destroys the element at the front.
        const Reply r = it->second.front();
        // The last reply stays in the queue. With {a, b} the answers run a, b, b, and a queue of
        // one reply answers the same way for as long as it is asked.
        if (it->second.size() > 1) it->second.pop_front();
        answer->cancel = r.cancel;
        answer->answer = r.answer;
        // Fresh copies for each answer, because a repeated reply must still have its own items the
        // next time.
        for (const newName_t& n : r.items) answer->items.append(new newName_t(n));
    }
    reply = answer;
    return 0;
}

// The sequence of questions without kinds 13, 14 and 15, so expected lists do not have to mention
// them. A test that cares about those reads g_asked itself.
std::vector<int> kindsAsked() {
    std::vector<int> kinds;
    for (const Asked& a : g_asked)
        if (a.kind != 13 && a.kind != 14 && a.kind != 15) kinds.push_back(a.kind);
    return kinds;
}

// Compares whole lines, so a prefix such as "ERR-RGBError: " has to be part of the text asked for.
bool reported(const std::u16string& text) {
    for (const std::u16string& r : g_reports)
        if (r == text) return true;
    return false;
}

// Serves both sides of the dialogue: as a name the manager offers and as an item in a scripted
// reply.
newName_t named(const QvUString& name, uint32_t id = 0, int flag = 0) {
    newName_t n;
    n.name = name;
    n.id = id;
    n.flag = flag;
    return n;
}

// A matchId of 0 marks a dependent folder that has no counterpart in the target yet.
subjectInfo_t folderRecord(uint32_t id, const QvUString& name, uint32_t matchId = 0) {
    subjectInfo_t s;
    s.id = id;
    s.name = name;
    s.matchId = matchId;
    return s;
}

// Fields without a parameter, such as state and isShared, keep their defaults; the tests that need
// other values set them on the returned record.
existingSubjectInfo_t targetRecord(uint32_t id, const QvUString& name, const QvUString& gid = QvUString(),
                                   const QvUString& sgid = QvUString(), int isGlobal = 0) {
    existingSubjectInfo_t t;
    t.id = id;
    t.name = name;
    t.globalId = gid;
    t.sourceGlobalId = sgid;
    t.isGlobal = isGlobal;
    return t;
}

// Mind the order: isFound comes before subtype, so cnx(1, 73, u"db", 1, 1) is a found connection
// of subtype 1. The types used here are 73 for database, 74 for application, 75 for FTP, 76 for
// loader and 77 for queue connections.
cnxInfo_t cnx(uint32_t id, uint32_t type, const QvUString& name, int isFound = 1, uint32_t subtype = 0) {
    cnxInfo_t c;
    c.id = id;
    c.cnxType = type;
    c.cnxSubtype = subtype;
    c.name = name;
    c.isFound = isFound;
    return c;
}

// Google Test builds a new fixture for each test, which gives each one fresh repositories. The
// recording globals are not part of the fixture and need the clearing in SetUp().
class DepPrepTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_asked.clear();
        g_reports.clear();
        g_replies.clear();
        g_silentKinds.clear();
        // The callback is set for the whole process, not for one manager, which is why TearDown()
        // takes it away again.
        setDeployMessageFP(&prepHost);
        // Each text is the message's own number followed by its arguments, so a check such as
        // "12862 same same" shows both which message was chosen and what was filled in. The three
        // loops differ in the number of string arguments: two, one and none.
        for (int n : {12935, 12862, 12865, 12866, 12867, 12936, 12863, 12960})
            qvSetMsgText(n, QvUString(std::to_string(n).c_str()) + QvUString(u" %s %s"));
        for (int n : {22621, 22607, 22618})
            qvSetMsgText(n, QvUString(std::to_string(n).c_str()) + QvUString(u" %s"));
        for (int n : {12963, 12961, 12962, 51170, 51168, 51169, 22610, 22651, 22652, 51175, 51173, 51174})
            qvSetMsgText(n, QvUString(std::to_string(n).c_str()));
        qvSetMsgText(22650, u"22650 %u %u %u %u");
        src.setRepName(u"src");
        tgt.setRepName(u"tgt");
        src.setRepositoryType(3);
        tgt.setRepositoryType(3);
    }
    void TearDown() override { setDeployMessageFP(nullptr); }

    // With same set, src is both source and target, the case of a copy within one repository. The
    // ASSERT inside returns from this helper only; a calling test runs on after a failure.
    void pair(PrepProbe& m, bool same = false) {
        ASSERT_EQ(m.installTableAccesses(&src, same ? &src : &tgt), 0);
    }
    // Empty network lists, as the name checks leave them.
    static void networks(PrepProbe& m) {
        // Needed before compareConflicts(), which leaves both pointers null when it is done. Each
        // manager that is compared therefore needs its own lists.
        m.m_srcServerNetworks = new RWTPtrOrderedVector<TObject>(1);
        m.m_tgtServerNetworks = new RWTPtrOrderedVector<TObject>(1);
    }

    PrepRepository src{u"src"};
    PrepRepository tgt{u"tgt"};
};

// ---- questions to the host ----

TEST_F(DepPrepTest, OneRepositoryAsksOnlyAboutDataTheSourceHas) {
    struct Case {
        bool withData;
        std::vector<int> kinds;
    };
    // With data present the five kinds must come in exactly this order. Without it no question
    // remains, although the lists filled below are the same in both cases.
    const Case cases[] = {
        {true, {52, 55, 33, 58, 57}},
        {false, {}},
    };
    for (const Case& c : cases) {
        g_asked.clear();
        g_reports.clear();
        // A new manager per case, since the lists filled below would otherwise grow from one case
        // to the next.
        PrepProbe m;
        pair(m, true);
        RefDeployData& data = src.deployData();
        // A non-empty list stands for persisted mapping values here; the other sorts of data are
        // switched through the named flags.
        data.mapPersistedValues = c.withData ? std::vector<uint32_t>{7} : std::vector<uint32_t>{};
        data.flags = {{"hasWfVarPersistedValues", c.withData},
                      {"hasProgramInfo", c.withData},
                      {"hasDependencyInfo", c.withData},
                      {"hasWfSessLogs", c.withData}};
        // Everything that would prompt a cross-repository question is there.
        m.m_dependentPlugins.append(new TRepPlugin);
        m.m_dbCnxs.append(new cnxInfo_t(cnx(1, 73, u"db")));
        m.m_queueCnxs.append(new cnxInfo_t(cnx(2, 77, u"mq")));
        m.m_dependentServers.append(new serverInfo_t);
        // One dependent server against two target servers. Between two repositories this leads to
        // question 23, so its absence here comes from source and target being the same.
        m.m_targetServers.append(new serverInfo_t);
        m.m_targetServers.append(new serverInfo_t);
        m.m_localDepSubjects.append(new subjectInfo_t(folderRecord(5, u"shared")));
        m.m_subjectInfos.append(new subjectInfo_t(folderRecord(3, u"F")));
        // The last two arguments name what is deployed: 1, 3 is the folder with id 3, while the
        // group tests pass 20, 40 for group 40.
        EXPECT_EQ(m.getUserInput(9, 0, 1, 3), 0);
        EXPECT_EQ(kindsAsked(), c.kinds) << c.withData;
        EXPECT_EQ(m.m_copyMapVarPerVals, 0);  // the host answered no, or there was nothing
        EXPECT_EQ(reported(u"12963"), !c.withData);
    }
}

TEST_F(DepPrepTest, WithoutMappingValuesAReplacingGroupNeverAsksToRetainThem) {
    PrepProbe m;
    pair(m, true);
    // Set beforehand, so that the 0 checked at the end shows the call has reset it and not merely
    // left it alone.
    m.m_copyMapVarPerVals = 1;
    EXPECT_EQ(m.getUserInput(9, 0, 20, 40), 0);
    const std::vector<int> kinds = kindsAsked();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 51), 0);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 52), 0);
    EXPECT_EQ(m.m_copyMapVarPerVals, 0);
    EXPECT_TRUE(reported(u"12963"));
    // The group's own questions came, labels first.
    ASSERT_GE(kinds.size(), 2u);
    EXPECT_EQ(kinds[0], 65);
    EXPECT_EQ(kinds[1], 66);
}

TEST_F(DepPrepTest, ServerChoiceFollowsDependentAndTargetCounts) {
    struct Case {
        int dependent, target;
        int kind;             // 0: no question
        uint32_t proposed;    // answer sent
        uint32_t hostAnswer;  // reply
        uint32_t written;     // into every server subject
    };
    // One server on each side leaves nothing to ask and 101 is taken. With two targets, kind 23
    // asks without a proposal and the host's 102 is used. With two dependent servers and one
    // target, kind 22 proposes 101.
    const Case cases[] = {
        {1, 1, 0, 0, 0, 101},
        {1, 2, 23, 0, 102, 102},
        {2, 1, 22, 101, 101, 101},
    };
    for (const Case& c : cases) {
        g_asked.clear();
        g_replies.clear();
        PrepProbe m;
        pair(m);
        for (int i = 0; i < c.dependent; ++i) {
            auto* s = new serverInfo_t;
            s->id = 11 + i;
            s->name = QvUString::format(u"s%d", i);
            m.m_dependentServers.append(s);
            // Added without a target, so the id found at the end was written by getUserInput().
            m.addSubject(s->id, 10);
        }
        for (int i = 0; i < c.target; ++i) {
            auto* t = new serverInfo_t;
            t->id = 101 + i;
            t->name = QvUString::format(u"t%d", i);
            m.m_targetServers.append(t);
        }
        if (c.kind) g_replies[c.kind] = {Reply{0, c.hostAnswer, {}}};
        ASSERT_EQ(m.getUserInput(9, 0, 1, 3), 0);
        std::vector<Asked> servers;
        for (const Asked& a : g_asked)
            if (a.kind == 22 || a.kind == 23) servers.push_back(a);
        if (c.kind == 0) {
            EXPECT_TRUE(servers.empty()) << c.dependent << "/" << c.target;
        } else {
            ASSERT_EQ(servers.size(), 1u) << c.dependent << "/" << c.target;
            EXPECT_EQ(servers[0].kind, c.kind);
            EXPECT_EQ(servers[0].answer, c.proposed);
            EXPECT_EQ(servers[0].subjectType, 10u);
            // The question carries as many items as the longer of the two lists has, which is 2 in
            // both cases that ask.
            EXPECT_EQ(servers[0].items.size(), static_cast<size_t>(std::max(c.dependent, c.target)));
        }
        // The choice holds for each server to be deployed: in the {2, 1} case both subjects must
        // end up with 101.
        for (dependentItem_t* s : m.m_subjects)
            if (s->objectType == 10) EXPECT_EQ(s->targetId, c.written) << c.dependent << "/" << c.target;
    }
}

TEST_F(DepPrepTest, RenameLoopCountsAttemptsUntilTheNameIsFree) {
    PrepProbe m;
    pair(m);
    // Names already in use in the target, with their folder ids. The folder's own name F is among
    // them, which is what makes a new name necessary.
    tgt.deployData().folderIds = {{u"F", 50}, {u"taken", 51}};
    auto* f = new subjectInfo_t(folderRecord(3, u"F"));
    m.m_subjectInfos.append(f);
    // The same object is in both lists, so the name chosen in the dialogue can be read from f
    // afterwards.
    m.m_existingSubjects.append(f);
    // The empty name and TAKEN are both refused, the latter because it equals "taken" when case is
    // ignored. The third answer is free and ends the loop.
    g_replies[1] = {Reply{0, 0, {named(u"")}}, Reply{0, 0, {named(u"TAKEN")}},
                    Reply{0, 0, {named(u"fresh")}}};
    ASSERT_EQ(m.getUserInput(9, 0, 1, 3), 0);
    std::vector<uint32_t> attempts;
    for (const Asked& a : g_asked)
        if (a.kind == 1) attempts.push_back(a.answer);
    // The number sent with the question counts the refusals so far: 0 on the first attempt, then 1
    // and 2.
    EXPECT_EQ(attempts, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(m.m_targetFolderName, QvUString(u"fresh"));
    EXPECT_EQ(f->newName, QvUString(u"fresh"));
}

// A host that answers again a name the target refused is asked no more: the deployment fails at
// the repeat, naming the folder and the name, whether the name is the folder's own (no name) or
// another taken one.
TEST_F(DepPrepTest, ARepeatedNewNameFailsAtOnceNamingIt) {
    struct Case {
        const char* what;
        std::deque<Reply> replies;
        size_t asked;
        const char16_t* named;
    };
    // An empty answer counts as the folder's own name, so "" followed by "Sales" is already a
    // repeat and two questions are expected. In the last case "taken" and "" are each new, and the
    // third answer is the first that repeats an earlier one.
    const Case cases[] = {
        {"no name, always", {Reply{0, 0, {named(u"")}}}, 2, u"Sales"},
        {"the folder's own name, always", {Reply{0, 0, {named(u"Sales")}}}, 2, u"Sales"},
        {"no name, then its own", {Reply{0, 0, {named(u"")}}, Reply{0, 0, {named(u"Sales")}}}, 2, u"Sales"},
        {"a taken name after another",
         {Reply{0, 0, {named(u"taken")}}, Reply{0, 0, {named(u"")}}, Reply{0, 0, {named(u"taken")}}},
         3,
         u"taken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_asked.clear();
        g_replies.clear();
        PrepProbe m;
        pair(m);
        tgt.deployData().folderIds = {{u"Sales", 50}, {u"taken", 51}};
        auto* f = new subjectInfo_t(folderRecord(3, u"Sales"));
        m.m_subjectInfos.append(f);
        m.m_existingSubjects.append(f);
        g_replies[1] = c.replies;
        EXPECT_EQ(m.getUserInput(9, 0, 1, 3), -1);
        EXPECT_EQ(m.getAppErrNo(), 220u);
        const std::u16string why(m.getAppErrMsg().c_str());
        // The message has to hold both the folder's name and the refused name. They are the same
        // word in the first three cases and differ in the last.
        EXPECT_NE(why.find(u"Sales"), std::u16string::npos) << m.getAppErrMsg().toUtf8();
        EXPECT_NE(why.find(c.named), std::u16string::npos) << m.getAppErrMsg().toUtf8();
        size_t asked = 0;
        for (const Asked& a : g_asked) asked += a.kind == 1 ? 1 : 0;
        EXPECT_EQ(asked, c.asked);
    }
}

TEST_F(DepPrepTest, OverrideLoopCancelsAndReturnsAsTheKindsSay) {
    struct Case {
        std::vector<Reply> to37, to38;
        int result;
        std::vector<int> kinds;
        bool analysed;
    };
    // In the first case the host picks folder 5 on 37, backs out of 38, is asked 37 again and
    // cancels there, which gives -2 before the analysis runs.
    const Case cases[] = {
        // -1 on 38 goes back to 37; -1 on 37 cancels the deployment.
        {{Reply{0, 5, {}}, Reply{-1, 0, {}}}, {Reply{-1, 0, {}}}, -2, {37, 38, 37}, false},
        // Any other cancel on 37 is not a cancel; answer 0 runs the analysis.
        {{Reply{1, 0, {}}}, {}, 0, {37}, true},
    };
    for (const Case& c : cases) {
        g_asked.clear();
        g_replies.clear();
        PrepProbe m;
        pair(m);
        m.m_isAdvanceMode = 1;
        // The folder has no match, so createSharedSubjNames() has something to offer when question
        // 37 is formed.
        m.m_localDepSubjects.append(new subjectInfo_t(folderRecord(5, u"shared")));
        m.overrideNames = {named(u"T", 60)};
        g_replies[37] = std::deque<Reply>(c.to37.begin(), c.to37.end());
        if (!c.to38.empty()) g_replies[38] = std::deque<Reply>(c.to38.begin(), c.to38.end());
        // Calls are recorded on src, which both cases share. Without this the second case would
        // also see the calls of the first.
        src.deployData().calls.clear();
        EXPECT_EQ(m.getUserInput(9, 0, 1, 3), c.result);
        // Other questions may come before or after the loop; just the order of 37 and 38 is under
        // test.
        std::vector<int> loop;
        for (int k : kindsAsked())
            if (k == 37 || k == 38) loop.push_back(k);
        EXPECT_EQ(loop, c.kinds);
        bool analysed = false;
        // A prefix test: rfind() with position 0 can match only at the start, so arguments
        // recorded after the method's name do not matter.
        for (const std::string& call : src.deployData().calls)
            analysed = analysed || call.rfind("getDependentFolders", 0) == 0;
        EXPECT_EQ(analysed, c.analysed);
    }
}

TEST_F(DepPrepTest, GlobalFoldersTravelAsIdPlusOffset) {
    PrepProbe m;
    pair(m);
    m.m_isAdvanceMode = 1;
    subjectInfo_t* d = new subjectInfo_t(folderRecord(5, u"gshared"));
    d->isGlobal = 1;
    m.m_globalDepSubjects.append(d);
    m.m_targetGlobalSubjects.append(new existingSubjectInfo_t(targetRecord(70, u"G70", u"g", u"", 1)));
    // The target folder is offered with the offset as well, and the two replies below pick source
    // folder 5 and target folder 70 in the same shifted form.
    m.overrideNames = {named(u"G70", 70 + kG)};
    g_replies[37] = {Reply{0, 5 + kG, {}}};
    g_replies[38] = {Reply{0, 70 + kG, {}}};
    ASSERT_EQ(m.getUserInput(9, 0, 1, 3), 0);
    for (const Asked& a : g_asked)
        if (a.kind == 37) {
            ASSERT_EQ(a.items.size(), 1u);
            EXPECT_EQ(a.items[0].id, 5 + kG);
        }
    // The offset is removed again on arrival: the answer 70 + kG is stored as 70, and the fact
    // that the folder is global moves to matchIsGlobal.
    EXPECT_EQ(d->matchId, 70u);
    EXPECT_EQ(d->matchIsGlobal, 1);
}

TEST_F(DepPrepTest, ConnectionNoticesFlagWhatTheTargetHas) {
    PrepProbe m;
    pair(m);
    cnxInfo_t conflict = cnx(1, 73, u"db");
    conflict.isConflict = 1;
    conflict.targetId = 9;
    conflict.newName = u"db1";
    cnxInfo_t same = cnx(2, 73, u"same");
    same.isSame = 1;
    same.targetId = 8;
    // Not found in the source, yet it has an id in the target. This checks that the notice still
    // lists such a connection.
    cnxInfo_t queue = cnx(3, 77, u"mq", 0);
    queue.isConflict = 1;
    queue.targetId = 7;
    m.m_dbCnxs.append(new cnxInfo_t(conflict));
    m.m_dbCnxs.append(new cnxInfo_t(same));
    m.m_queueCnxs.append(new cnxInfo_t(queue));
    ASSERT_EQ(m.getUserInput(9, 0, 1, 3), 0);
    std::map<int, std::vector<std::tuple<std::u16string, int, std::u16string, int>>> notices;
    for (const Asked& a : g_asked)
        if (a.kind == 21 || a.kind == 50) {
            // Each notice names the object type it is about: 11 for the database connections of
            // kind 21 and 16 for the queues of kind 50.
            EXPECT_EQ(a.subjectType, a.kind == 21 ? 11u : 16u);
            for (const newName_t& n : a.items)
                notices[a.kind].emplace_back(n.name.c_str(), n.flag, n.newName.c_str(), n.flags);
        }
    using Row = std::tuple<std::u16string, int, std::u16string, int>;
    // The second column repeats isFound. The last column tells the cases apart: 4 for the conflict
    // that gets a new name, 3 for the connection that is the same, and 2 for the queue that is
    // missing in the source but has a target id.
    EXPECT_EQ(notices[21], (std::vector<Row>{{u"db", 1, u"db1", 4}, {u"same", 1, u"", 3}}));
    EXPECT_EQ(notices[50], (std::vector<Row>{{u"mq", 0, u"", 2}}));
}

TEST_F(DepPrepTest, DependentFolderNoticesNameUnmatchedAndOutdatedFolders) {
    PrepProbe m;
    pair(m);
    subjectInfo_t unmatched = folderRecord(5, u"L5");
    subjectInfo_t outdated = folderRecord(6, u"L6", 60);
    outdated.isOutOfDate = 1;
    subjectInfo_t global = folderRecord(7, u"G7");
    subjectInfo_t globalOutdated = folderRecord(8, u"G8", 80);
    globalOutdated.isOutOfDate = 1;
    for (const subjectInfo_t& s : {unmatched, outdated}) m.m_localDepSubjects.append(new subjectInfo_t(s));
    for (const subjectInfo_t& s : {global, globalOutdated})
        m.m_globalDepSubjects.append(new subjectInfo_t(s));
    // Just the match of L6 is listed in the target. G8 is matched to 80, which is not in the list,
    // and must be reported all the same.
    m.m_targetLocalSubjects.append(new existingSubjectInfo_t(targetRecord(60, u"T60", u"a")));
    ASSERT_EQ(m.getUserInput(9, 0, 1, 3), 0);
    std::map<int, std::vector<std::u16string>> listed;
    for (const Asked& a : g_asked)
        for (const newName_t& n : a.items)
            if (a.kind >= 24 && a.kind <= 26) listed[a.kind].push_back(n.name.c_str());
    EXPECT_EQ(listed[24], (std::vector<std::u16string>{u"L5"}));
    EXPECT_EQ(listed[25], (std::vector<std::u16string>{u"G7"}));
    // Outdated folders of both sorts share notice 26, local ones first, and the suffix marks the
    // global one. Unmatched folders need no suffix, as 24 and 25 keep the sorts apart.
    EXPECT_EQ(listed[26], (std::vector<std::u16string>{u"L6", u"G8 (Global)"}));
}

TEST_F(DepPrepTest, TargetFolderThatBlocksAGroupIsNamed) {
    PrepProbe m;
    pair(m);
    m.m_targetLocalSubjects.append(new existingSubjectInfo_t(targetRecord(60, u"Busy")));
    tgt.deployData().blockingFolder = 60;
    EXPECT_EQ(m.getUserInput(9, 0, 20, 40), -1);
    EXPECT_EQ(m.getAppErrMsg(), QvUString(u"22621 Busy"));
    EXPECT_TRUE(reported(u"ERR-RGBError: 22621 Busy"));
    // The check comes before the dialogue, so the host is not asked anything about a group that
    // cannot be deployed.
    EXPECT_TRUE(kindsAsked().empty());
}

// A blocking folder the target's folder list does not hold is named by its id, not left blank.
TEST_F(DepPrepTest, TargetFolderThatBlocksAGroupUnlistedIsNamedByItsId) {
    // Counts assertions raised while it is in scope. The unlisted id has to be handled as an
    // ordinary failure, without one.
    RefAssertScope assertions;
    PrepProbe m;
    pair(m);
    m.m_targetLocalSubjects.append(new existingSubjectInfo_t(targetRecord(60, u"Busy")));
    tgt.deployData().blockingFolder = 61;
    EXPECT_EQ(m.getUserInput(9, 0, 20, 40), -1);
    EXPECT_EQ(m.getAppErrMsg().toUtf8(), "22621 61");
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// ---- dependent folder analysis ----

TEST_F(DepPrepTest, FolderAnalysisRefusesClashingTargetFolders) {
    struct Case {
        QvUString gidA, sgidA, gidB, sgidB;
        const char16_t* error;  // null: the folders can be used together
    };
    // Each row gives the global id and source global id of target folders A and B. They clash when
    // their own ids are equal, when both were copied from the same source (s and s), or when one
    // was copied from the other (B's source g1 is A itself). The last row has no such tie and
    // passes.
    const Case cases[] = {
        {u"g1", u"", u"g1", u"", u"Cannot deploy. Two folders (A and B) have same global ids."},
        {u"g1", u"s", u"g2", u"s",
         u"Cannot deploy. Two copies (A and B) of same dependent source folder exist. "
         u"Use override dialog in the advanced mode to override one of these folders "
         u"to other."},
        {u"g1", u"", u"g2", u"g1",
         u"Cannot deploy. Two copies (A and B) of same dependent source folder exist. "
         u"Use override dialog in the advanced mode to override one of these folders "
         u"to other."},
        {u"g1", u"", u"g2", u"", nullptr},
    };
    for (const Case& c : cases) {
        PrepProbe m;
        pair(m);
        // The dependent folders are already matched to targets 60 and 61; it is these two targets,
        // not the source folders, that are checked against each other.
        m.m_localDepSubjects.append(new subjectInfo_t(folderRecord(5, u"d5", 60)));
        m.m_localDepSubjects.append(new subjectInfo_t(folderRecord(6, u"d6", 61)));
        m.m_targetLocalSubjects.append(new existingSubjectInfo_t(targetRecord(60, u"A", c.gidA, c.sgidA)));
        m.m_targetLocalSubjects.append(new existingSubjectInfo_t(targetRecord(61, u"B", c.gidB, c.sgidB)));
        // The source lists the same two folders as dependents of folder 3, without a match. The
        // matches are in the manager's own records.
        src.deployData().dependentFolders[3] = {folderRecord(5, u"d5"), folderRecord(6, u"d6")};
        const int rc = m.doFolderAnalysis(1, 3);
        if (c.error == nullptr) {
            EXPECT_EQ(rc, 0);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(m.getAppErrNo(), 220u);
            EXPECT_EQ(std::u16string(m.getAppErrMsg().c_str()), std::u16string(c.error));
        }
    }
}

// A cancel on 40 comes before the folders are compared, so the count stays 0. A cancel on 42 comes
// after one comparison. Neither makes the call fail.
TEST_F(DepPrepTest, CancelOnComparisonKeepsTheMatchAndGoesOn) {
    struct Case {
        int cancelKind;
        int compareCalls;
    };
    for (const Case& c : {Case{40, 0}, Case{42, 1}}) {
        g_asked.clear();
        g_replies.clear();
        PrepProbe m;
        pair(m);
        tgt.compareCalls = 0;
        // The match 77 is deliberately not the id of T, so the check below would notice it being
        // replaced by 60 as well as being cleared.
        subjectInfo_t d = folderRecord(5, u"D", 77);
        existingSubjectInfo_t t = targetRecord(60, u"T");
        g_replies[c.cancelKind] = {Reply{-1, 0, {}}};
        EXPECT_EQ(m.compareTwoSubjects(&d, &t, 0), 0);
        EXPECT_EQ(tgt.compareCalls, c.compareCalls);
        // A cancelled comparison must not leave a compare manager behind in the folder record.
        EXPECT_EQ(d.compareManager, nullptr);
        EXPECT_EQ(d.matchId, 77u);
        // The kind-0 notice always comes first.
        ASSERT_FALSE(g_asked.empty());
        EXPECT_EQ(g_asked[0].kind, 0);
    }
}

TEST_F(DepPrepTest, OutdatedMatchesNameTheChangedObject) {
    qvSetMsgText(12946, u"12946 %s %s %s %s %s");
    qvSetMsgText(12947, u"12947 %s %s %s %s %s %s");
    PrepRepository global(u"global");
    src.setGlobalRepository(&global);
    // The global repository is a local variable of this test, so src must not treat it as its own
    // to delete.
    src.setOwnsLinkedRepositories(0);
    struct Case {
        int failNames;
        std::vector<std::u16string> lines;
    };
    // The local folder points at entry 1, mapping 9, whose change time was not set and prints as
    // the start of 1970. The shared folder points at entry 0, an object with a parent, so the
    // longer message 12947 names both w5 and mp4; its change time of 60 seconds prints as
    // 00:01:00.
    const Case cases[] = {
        {0,
         {u"12946 mapping m9 L 01/01/1970 00:00:00 T1",
          u"12947 transformation w5 mp4 G 01/01/1970 00:01:00 T2"}},
        {1, {}},
    };
    for (const Case& c : cases) {
        g_reports.clear();
        PrepProbe m;
        pair(m);
        src.deployData().objectNames = {{{21, 9}, u"m9"}};
        // Names are keyed by object type and id. Those of the shared folder exist only here, and
        // under ids without the offset, so the lookup has to go to the global repository with kG
        // taken off.
        global.deployData().objectNames = {{{21, 4}, u"mp4"}, {{11, 5}, u"w5"}};
        // Makes the name lookup in src fail. Neither line is expected then, not even the one for
        // the shared folder.
        src.setResult("getObjectName", c.failNames ? -1 : 0);
        subjectInfo_t local = folderRecord(1, u"L", 60);
        local.isOutOfDate = 1;
        // Position in the folder's list of dependencies, counted from 0. Entry 1 is the mapping
        // because the unchanged object is appended first.
        local.outOfDateIndex = 1;
        local.matchDeployTime = u"T1";
        auto* unchanged = new subjDependencyObj_t;
        unchanged->objectType = 2;
        unchanged->objectId = 3;
        auto* changed = new subjDependencyObj_t;
        changed->objectType = 21;
        changed->objectId = 9;
        local.append(unchanged);
        local.append(changed);
        subjectInfo_t shared = folderRecord(2, u"G", 70);
        shared.isOutOfDate = 1;
        shared.outOfDateIndex = 0;
        shared.matchDeployTime = u"T2";
        auto* widget = new subjDependencyObj_t;
        widget->objectType = 11;
        widget->objectId = 5 + kG;
        widget->parentId = 4 + kG;
        widget->changeTime = 60;
        shared.append(widget);
        m.m_localDepSubjects.append(new subjectInfo_t(local));
        m.m_globalDepSubjects.append(new subjectInfo_t(shared));
        m.displayOutdatedSubjectInfo();
        EXPECT_EQ(g_reports, c.lines);
    }
    src.setResult("getObjectName", 0);
    // Undone before the test ends, because global is destroyed before the fixture's src and would
    // leave it with a dangling pointer.
    src.setGlobalRepository(nullptr);
}

// ---- comparison of dependent objects ----

TEST_F(DepPrepTest, ConnectionsAreMappedOrCopiedByTheFirstRuleThatApplies) {
    PrepProbe m;
    pair(m);
    networks(m);
    // Four situations in one run: found in neither repository, the same in both, in conflict, and
    // missing in the source but known in the target.
    cnxInfo_t lost = cnx(1, 73, u"lost", 0);
    cnxInfo_t same = cnx(2, 73, u"same");
    same.isSame = 1;
    same.targetId = 900;
    cnxInfo_t ftp = cnx(3, 75, u"ftp");
    ftp.isConflict = 1;
    cnxInfo_t queue = cnx(4, 77, u"mq", 0);
    queue.targetId = 901;
    m.m_dbCnxs.append(new cnxInfo_t(lost));
    m.m_dbCnxs.append(new cnxInfo_t(same));
    m.m_ftpCnxs.append(new cnxInfo_t(ftp));
    m.m_queueCnxs.append(new cnxInfo_t(queue));
    m.addSubject(1, 11);
    m.addSubject(2, 11);
    m.addSubject(3, 12);
    m.addSubject(4, 16);
    EXPECT_EQ(m.compareConflicts(1, 0, 9, 3), 0);
    EXPECT_EQ(m.subjectCount(11), 0);
    // The conflicting connection is the one that stays on the copy list, and accordingly it gets
    // no mapping below.
    EXPECT_EQ(m.subjectCount(12), 1);
    EXPECT_EQ(m.subjectCount(16), 0);
    ASSERT_NE(m.entry(44, 1), nullptr);
    // A connection that exists nowhere is mapped to 0xFFFFFFFF rather than left out, so a lookup
    // can tell it from one that is still to be copied.
    EXPECT_EQ(m.entry(44, 1)->newId, 0xFFFFFFFFu);
    ASSERT_NE(m.entry(44, 2), nullptr);
    EXPECT_EQ(m.entry(44, 2)->newId, 900u);
    EXPECT_EQ(m.entry(44, 3), nullptr);
    ASSERT_NE(m.entry(44, 4), nullptr);
    EXPECT_EQ(m.entry(44, 4)->newId, 901u);
    // Queues are compared before FTP connections.
    // The second argument is the name in the target: the new one, else the connection's own.
    EXPECT_EQ(g_reports, (std::vector<std::u16string>{u"ERR-WARN12935 lost lost", u"12862 same same",
                                                      u"12866 mq mq", u"12865 ftp ftp"}));
}

TEST_F(DepPrepTest, MatchedServersCarryTheFlagAndOthersTakeTheChosenServer) {
    PrepProbe m;
    pair(m);
    networks(m);
    auto* matched = new serverInfo_t;
    matched->id = 11;
    matched->targetId = 111;
    m.m_dependentServers.append(matched);
    // Server 11 is matched to 111 while its subject carries the chosen server 500, so the result
    // shows which one wins.
    m.m_matchedServers.append(new serverInfo_t(*matched));
    m.addSubject(11, 10, 500);
    m.addSubject(12, 10, 500);
    EXPECT_EQ(m.compareConflicts(1, 0, 9, 3), 0);
    EXPECT_EQ(m.subjectCount(10), 0);
    ASSERT_NE(m.entry(30, 11), nullptr);
    EXPECT_EQ(m.entry(30, 11)->newId, 111u);
    // The flag 0x40 distinguishes a server mapped by its match from one that was given the chosen
    // server, whose flags stay 0.
    EXPECT_EQ(m.entry(30, 11)->idFlags, 0x40u);
    ASSERT_NE(m.entry(30, 12), nullptr);
    EXPECT_EQ(m.entry(30, 12)->newId, 500u);
    EXPECT_EQ(m.entry(30, 12)->idFlags, 0u);
}

TEST_F(DepPrepTest, ServerNetworksMapOnlyWhenLogsTravel) {
    for (int logs : {0, 1}) {
        PrepProbe m;
        pair(m);
        networks(m);
        // "Net" has to find "NET", so names are compared without regard to case. "other" has no
        // partner in the target.
        auto* s1 = new TRepServerNetwork(1);
        s1->setServerNetworkName(u"Net");
        auto* s2 = new TRepServerNetwork(2);
        s2->setServerNetworkName(u"other");
        auto* t = new TRepServerNetwork(81);
        t->setServerNetworkName(u"NET");
        m.m_srcServerNetworks->append(s1);
        m.m_srcServerNetworks->append(s2);
        m.m_tgtServerNetworks->append(t);
        m.m_copyWfSessLogs = logs;
        EXPECT_EQ(m.compareConflicts(1, 0, 9, 3), 0);
        // Both lists are released whether or not logs are copied.
        EXPECT_EQ(m.m_srcServerNetworks, nullptr);
        EXPECT_EQ(m.m_tgtServerNetworks, nullptr);
        if (logs) {
            ASSERT_NE(m.entry(54, 1), nullptr);
            EXPECT_EQ(m.entry(54, 1)->newId, 81u);
            ASSERT_NE(m.entry(54, 2), nullptr);
            // A network without a partner gets an entry with new id 0. That differs from the case
            // without logs, where no entry exists at all.
            EXPECT_EQ(m.entry(54, 2)->newId, 0u);
        } else {
            EXPECT_EQ(m.entry(54, 1), nullptr);
            EXPECT_EQ(m.entry(54, 2), nullptr);
        }
    }
}

// ---- pre-checks ----

TEST_F(DepPrepTest, GroupNeedsAsManyTargetFoldersAsItHas) {
    PrepProbe m;
    pair(m);
    existingSubjectInfo_t unshared = targetRecord(60, u"T60");
    // Neither target folder is fully usable: this one is not shared and the next is in state 2,
    // the state in which doReplaceFolder() refuses a folder too.
    unshared.isShared = 0;
    existingSubjectInfo_t gone = targetRecord(61, u"T61");
    gone.state = 2;
    m.targetLocal = {unshared, gone};
    // Two group folders, one local dependent folder that must be shared.
    m.m_subjectInfos.append(new subjectInfo_t(folderRecord(1, u"a")));
    m.m_subjectInfos.append(new subjectInfo_t(folderRecord(2, u"b")));
    subjectInfo_t dep = folderRecord(5, u"d");
    dep.flags = 1;
    src.deployData().dependentFolders[40] = {dep};
    // Two group folders and one dependent folder need three places, but the target lists two
    // folders in total, so the check fails with the four counts in message 22650.
    EXPECT_EQ(m.copyPreCheck(9, 0, 20, 40), -1);
    EXPECT_EQ(m.getAppErrNo(), 220u);
    EXPECT_EQ(m.getAppErrMsg(), QvUString(u"22650 2 1 1 0"));
    EXPECT_TRUE(reported(u"ERR-RGBError: 22650 2 1 1 0"));
}

TEST_F(DepPrepTest, GroupWithinOneRepositoryNeedsAnotherFolder) {
    PrepProbe m;
    pair(m, true);
    // The repository holds a single folder, which leaves a group copied within it no other folder
    // to go to.
    m.targetLocal = {targetRecord(60, u"only")};
    EXPECT_EQ(m.copyPreCheck(9, 0, 20, 40), -1);
    EXPECT_EQ(m.getAppErrMsg(), QvUString(u"22610"));
    EXPECT_EQ(m.getAppErrNo(), 220u);
}

TEST_F(DepPrepTest, DeploymentModeFollowsTheAnswerBetweenVersionedRepositories) {
    struct Case {
        int srcVersioned, tgtVersioned;
        uint32_t answer;
        int mode;
        const char16_t* report;  // null: none of the three
    };
    // When both sides keep versions the answer decides: 9 gives mode 9, 0 gives mode 0, and
    // another value such as 4 falls back to 1. If the target keeps none, the mode is 1 even though
    // 9 is scripted.
    const Case cases[] = {
        {1, 1, 9, 9, u"INTERNAL: All versions of all objects in source folder will be copied."},
        {1, 1, 0, 0, u"22652"},
        {1, 1, 4, 1, u"22651"},
        {1, 0, 9, 1, nullptr},
    };
    for (const Case& c : cases) {
        g_asked.clear();
        g_reports.clear();
        g_replies.clear();
        PrepProbe m;
        src.setVersioningEnabled(c.srcVersioned);
        tgt.setVersioningEnabled(c.tgtVersioned);
        pair(m);
        TCopySubjInfo& info = src.deployData().copySubjInfo;
        info.isFound = 1;
        info.name = u"F";
        // This refers to data kept in src, so the item of the previous case has to go before a new
        // one is added.
        info.items.clearAndDestroy();
        info.items.append(new newName_t(named(u"F")));
        // Without an item in the reply to question 20 the pre-check fails, as
        // FolderCheckNeedsTheHostsItems shows, and the mode would not be reached.
        g_replies[20] = {Reply{0, 0, {named(u"F")}}};
        g_replies[61] = {Reply{0, c.answer, {}}};
        // Starts the call counts from zero, as src is shared by the cases.
        src.clearCalls();
        EXPECT_EQ(m.copyPreCheck(9, 0, 1, 3), 0);
        EXPECT_EQ(m.m_deployMode, c.mode);
        // Users are matched unless only the latest versions travel; labels only with all versions.
        EXPECT_EQ(src.callCount("listAllUsers"), c.mode == 1 ? 0 : 1);
        EXPECT_EQ(src.callCount("listAllLabels"), c.mode == 9 ? 1 : 0);
        const bool any = reported(u"22651") || reported(u"22652") ||
                         reported(u"INTERNAL: All versions of all objects in source folder will be copied.");
        if (c.report)
            EXPECT_TRUE(reported(c.report)) << c.answer;
        else
            EXPECT_FALSE(any);
    }
}

TEST_F(DepPrepTest, FolderCheckNeedsTheHostsItems) {
    struct Case {
        Reply reply;
        int result;
    };
    // A reply without items is an error (-1) even when not cancelled, while a cancel gives -2
    // although an item is there. Answer 1 in an accepted reply switches on the advanced mode.
    const Case cases[] = {
        {Reply{0, 0, {}}, -1}, {Reply{1, 0, {named(u"F")}}, -2}, {Reply{0, 1, {named(u"F")}}, 0}};
    for (const Case& c : cases) {
        g_replies.clear();
        PrepProbe m;
        pair(m);
        TCopySubjInfo& info = src.deployData().copySubjInfo;
        info.isFound = 1;
        info.name = u"F";
        g_replies[20] = {c.reply};
        EXPECT_EQ(m.copyPreCheck(9, 0, 1, 3), c.result);
        if (c.result == 0) EXPECT_EQ(m.m_isAdvanceMode, 1);
    }
}

// Either half of the lock change may fail. Both times the error number and text must be those set
// on src, not ones formed by the manager.
TEST_F(DepPrepTest, GroupLockChangeFailureStopsWithTheHostsError) {
    for (const char* failing : {"unlock", "lockObject"}) {
        PrepProbe m;
        pair(m);
        src.setResult(failing, -1);
        src.setAppErrNo(4711);
        src.setAppErrorStr(u"locked by another user");
        TCopyDGroupInfo& info = src.deployData().copyDGroupInfo;
        info.groupId = 40;
        info.groupValue = 3;
        EXPECT_EQ(m.copyDGroupCheck(9, 0, 20, 40), -1) << failing;
        EXPECT_EQ(m.getAppErrNo(), 4711u) << failing;
        EXPECT_EQ(m.getAppErrMsg(), QvUString(u"locked by another user"));
        // The group must not be marked once its lock could not be changed, so no recorded call may
        // start with this name.
        for (const std::string& call : src.deployData().calls) EXPECT_NE(call.rfind("markDGroup", 0), 0u);
        // Restored so that the second round fails at lockObject and not at unlock again.
        src.setResult(failing, 0);
    }
}

// ---- names ----

TEST_F(DepPrepTest, UniqueConnectionNameCountsUpAndShrinksToFit) {
    // The longest name that still stays below the limit of 80 characters checked at the end.
    const QvUString long79(std::u16string(79, u'x').c_str());
    struct Case {
        QvUString name;
        std::vector<QvUString> taken;
        QvUString expected;
    };
    // Names are compared ignoring case, so CONN blocks conn and Conn1 blocks conn1, which leads to
    // conn2. For the long name, 79 characters plus a digit would be 80, so one x is dropped: 78 +
    // 1 = 79.
    const Case cases[] = {
        {u"conn", {u"CONN"}, u"conn1"},
        {u"conn", {u"conn", u"Conn1"}, u"conn2"},
        {long79, {long79}, QvUString(std::u16string(78, u'x').c_str()) + QvUString(u"1")},
    };
    for (const Case& c : cases) {
        PrepProbe m;
        pair(m);
        RefDeployData& data = tgt.deployData();
        data.globalObjects.clear();
        uint32_t id = 100;
        for (const QvUString& t : c.taken) data.globalObjects.push_back({73, 1, id++, t, 0});
        // Has to come before the renaming, because it loads the target's names that a new one is
        // checked against.
        ASSERT_EQ(m.fetchAllGlobalObjects(), 0);
        cnxInfo_t x = cnx(1, 73, c.name);
        m.createUniqueCnxName(x);
        EXPECT_EQ(x.newName, c.expected);
        EXPECT_LT(x.newName.length(), 80u);
    }
}

TEST_F(DepPrepTest, SameNamedConnectionOfAnotherSubtypeIsAConflictAndRenamed) {
    PrepProbe m;
    pair(m);
    // DB has the source connection's name in other case but subtype 2 instead of 1. That makes it
    // a conflict and not the same connection.
    tgt.deployData().globalObjects = {{73, 2, 300, u"DB", 0}, {77, 0, 301, u"mq", 1}};
    ASSERT_EQ(m.fetchAllGlobalObjects(), 0);
    cnxInfo_t db = cnx(1, 73, u"db", 1, 1);
    cnxInfo_t mq = cnx(2, 77, u"MQ", 0);
    ASSERT_EQ(m.checkDatabaseNames(&db, 9, 0), 0);
    ASSERT_EQ(m.checkMQConnNames(&mq, 9, 0), 0);
    EXPECT_EQ(db.targetId, 300u);
    EXPECT_EQ(db.isConflict, 1);
    EXPECT_EQ(db.isSame, 0);
    // A conflict is solved by a free name: "db" is taken by DB in the target, and "db1" is the
    // first one that is not.
    EXPECT_EQ(db.newName, QvUString(u"db1"));
    // Found only in the second list: not the same connection, and it keeps its name.
    EXPECT_EQ(mq.targetId, 301u);
    EXPECT_EQ(mq.isSame, 0);
    EXPECT_TRUE(mq.newName.isEmpty());
}

TEST_F(DepPrepTest, UsersMapToTheFirstTargetUserEqualIgnoringCase) {
    PrepProbe m;
    pair(m);
    src.deployData().users = {{1, u"Alice"}, {2, u"bob"}};
    // Two users equal "Alice" without regard to case. The first in the list, 11, must be taken.
    tgt.deployData().users = {{10, u"carol"}, {11, u"ALICE"}, {12, u"alice"}};
    ASSERT_EQ(m.fetchAndCheckUsers(), 0);
    sequenceIdInfo_t* alice = m.entry(31, 1);
    ASSERT_NE(alice, nullptr);
    // The match is kept as a preset id and newId stays 0, unlike connections and labels, whose
    // mapping is read from newId.
    EXPECT_EQ(alice->presetId, 11u);
    EXPECT_EQ(alice->newId, 0u);
    EXPECT_EQ(m.entry(31, 2), nullptr);
}

// ---- dependent objects ----

TEST_F(DepPrepTest, PluginsListOnlyWhatTheTargetLacks) {
    qvSetMsgText(51181, u"51181 %s %s");
    qvSetMsgText(51311, u"51311 %s %s");
    // Builds a plug-in with one component per given kind. The vendor id is the same throughout, so
    // plug-ins differ by id, name and components.
    auto plugin = [](uint32_t id, const QvUString& name, std::initializer_list<uint32_t> kinds) {
        auto p = std::make_shared<TRepPlugin>();
        p->setVendorId(1);
        p->setPluginId(id);
        p->setName(name);
        p->setVendorName(u"v");
        for (uint32_t k : kinds) EXPECT_EQ(0, p->addComponent(new TRepPluginComponent(k, k, u"1", 1)));
        return p;
    };
    PrepProbe m;
    pair(m);
    // P1 exists in the target without kinds 4 and 64, P2 is missing altogether and P3 is complete.
    // Hence P1 is listed with the two missing kinds, P2 with its single kind, and P3 not at all.
    src.deployData().dependentPlugins = {plugin(1, u"P1", {2, 4, 8, 64}), plugin(2, u"P2", {2}),
                                         plugin(3, u"P3", {2})};
    tgt.deployData().plugins = {plugin(1, u"P1", {2, 8}), plugin(3, u"P3", {2})};
    ASSERT_EQ(m.findDependentPlugins(1, 3), 0);
    // Keyed by name, so this check does not depend on the order of the list; the order is covered
    // by the reports below.
    std::map<std::u16string, std::vector<uint32_t>> listed;
    for (TObject* o : m.m_dependentPlugins) {
        auto* p = dynamic_cast<TRepPlugin*>(o);
        ASSERT_NE(p, nullptr);
        std::vector<uint32_t>& kinds = listed[p->getName().c_str()];
        for (TRepPluginComponent* c : *p->getComponents()) kinds.push_back(c->getComponentType());
    }
    EXPECT_EQ(listed, (std::map<std::u16string, std::vector<uint32_t>>{{u"P1", {4, 64}}, {u"P2", {2}}}));
    // Walked from the last: P2 is missing, then P1 lacks ftp connections and readers.
    EXPECT_EQ(g_reports, (std::vector<std::u16string>{u"ERR-RGB51181 P2 v", u"ERR-RGB51311 P1 ftp connection",
                                                      u"ERR-RGB51311 P1 reader"}));
}

TEST_F(DepPrepTest, EachConnectionIsListedAndDeployedOnce) {
    for (int n : {12410, 12411, 12412, 12861}) qvSetMsgText(n, QvUString(std::to_string(n).c_str()));
    PrepProbe m;
    pair(m);
    // Just the database connection is in the source's own list. It is therefore marked as found,
    // though the dependency record says 0, while the loader connection stays at 0.
    src.deployData().globalObjects = {{73, 1, 1, u"db", 0}};
    ASSERT_EQ(m.fetchAllGlobalObjects(), 0);
    // The same connection twice, as when two objects use it. It must give one list entry and one
    // subject.
    src.deployData().dependentConnections = {cnx(1, 73, u"db", 0, 1), cnx(1, 73, u"db", 0, 1),
                                             cnx(2, 76, u"ld", 0), cnx(3, 74, u"app", 0)};
    ASSERT_EQ(m.findDependentConnections(1, 3), 0);
    ASSERT_EQ(m.m_dbCnxs.entries(), 1u);
    EXPECT_EQ(m.m_dbCnxs[0]->isFound, 1);
    EXPECT_EQ(m.m_loaderCnxs.entries(), 1u);
    EXPECT_EQ(m.m_loaderCnxs[0]->isFound, 0);
    EXPECT_EQ(m.subjectCount(11), 1);
    EXPECT_EQ(m.subjectCount(13), 1);
    EXPECT_EQ(m.subjectCount(17), 1);
    EXPECT_EQ(g_reports, (std::vector<std::u16string>{u"12410", u"12411", u"12412", u"12861", u"12412"}));
}

TEST_F(DepPrepTest, LabelsMapByNameAndEachMappingIsReported) {
    struct Case {
        bool same;
        std::vector<std::pair<uint32_t, uint32_t>> expected;  // (old, new)
        size_t reports;
    };
    // Between two repositories "Release" maps to 11: the target label with id 0 is passed over,
    // and 12 comes later despite its exact spelling. "beta" has no partner and gets no entry.
    // Within one repository each label maps to itself, without a report, and the source label with
    // id 0 is skipped in both cases.
    const Case cases[] = {
        {false, {{1, 11}}, 1},
        {true, {{1, 1}, {2, 2}}, 0},
    };
    for (const Case& c : cases) {
        g_reports.clear();
        PrepProbe m;
        pair(m, c.same);
        src.deployData().labels = {{1, u"Release"}, {2, u"beta"}, {0, u"release"}};
        tgt.deployData().labels = {{0, u"RELEASE"}, {11, u"release"}, {12, u"Release"}};
        ASSERT_EQ(m.fetchAndCheckLabels(), 0);
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (sequenceIdInfo_t* e : m.m_seqIdPools[51]->idMap) got.emplace_back(e->oldId, e->newId);
        EXPECT_EQ(got, c.expected) << c.same;
        EXPECT_EQ(g_reports.size(), c.reports);
    }
}

// ---- replacing a folder ----

TEST_F(DepPrepTest, ReplacingAFolderAcceptsRefusesOrGivesUp) {
    for (int n : {22607, 22608, 22609})
        qvSetMsgText(n, QvUString(std::to_string(n).c_str()) + QvUString(u" %s"));
    struct Case {
        uint32_t state;
        int related;
        int cancel42;
        int result;
        int replaced;
        const char16_t* error;  // null: no error text checked
    };
    // A related folder in state 0 is accepted. State 2 is refused with message 22607, but only
    // after the replacement has been noted, so replaced is 1 there too. An unrelated folder leads
    // to the comparison.
    const Case cases[] = {
        {0, 1, 0, 0, 1, nullptr},
        {2, 1, 0, -1, 1, u"22607 T"},
        // The comparison is rejected every time: the dialogue stops at its bound.
        {0, 0, 1, -1, 0, nullptr},
    };
    for (const Case& c : cases) {
        g_asked.clear();
        g_replies.clear();
        PrepProbe m;
        pair(m);
        existingSubjectInfo_t t = targetRecord(60, u"T", u"g60");
        t.state = c.state;
        m.m_targetLocalSubjects.append(new existingSubjectInfo_t(t));
        // One list for both sides: the source folder F and the target folder T, the latter with
        // its flag set.
        m.overrideNames = {named(u"F", 3), named(u"T", 60, 1)};
        m.relation[0] = c.related;
        subjectInfo_t f = folderRecord(3, u"F");
        // The host picks target folder 60, then answers question 60 without a cancel.
        g_replies[36] = {Reply{0, 60, {}}};
        g_replies[60] = {Reply{0, 0, {}}};
        // A single reply repeats, so the host rejects the comparison however often it is asked,
        // and the call has to end by itself.
        if (c.cancel42) g_replies[42] = {Reply{-1, 0, {}}};
        EXPECT_EQ(m.doReplaceFolder(&f), c.result);
        EXPECT_EQ(m.m_isReplaceFolder, c.replaced);
        if (c.replaced) {
            // Taking over a folder sets its id as the one to replace and uses its name for both
            // the record and the whole deployment.
            EXPECT_EQ(f.replaceId, 60u);
            EXPECT_EQ(f.newName, QvUString(u"T"));
            EXPECT_EQ(m.m_targetFolderName, QvUString(u"T"));
        }
        if (c.error) EXPECT_EQ(m.getAppErrMsg(), QvUString(c.error));
        // Giving up must be an error that names the source folder, not a silent -1.
        if (c.result == -1 && !c.error) {
            EXPECT_EQ(m.getAppErrNo(), 220u);
            EXPECT_NE(std::u16string(m.getAppErrMsg().c_str()).find(u"F"), std::u16string::npos);
        }
    }
}

}  // namespace depprep_test
