// Schedulers, session configurations, tasks, sessions and workflows compared over the reference
// host's scripted fetchers, down to session components, workflow variables and task instances.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "reposit/compare/cmpmgr.h"
#include "reposit/platform/utils/qvmsg.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/compare/cmp_testkit.h"

namespace {

// Runs folder comparisons between two repositories whose fetch answers are scripted by each test,
// and checks what the manager reports, fetches, counts and records. A test first fills the
// scripts, then builds a manager for the object kinds it needs, calls run, and reads the report,
// the log of fetch calls, the match counters and the map from source ids to target ids. Some tests
// skip the run and hand two sorted lists straight to one comparison step. The message catalogue
// and the sent messages are shared beyond a single manager, so the fixture resets the first and
// tests with several rows clear the second where they read reports.
class CmptasksManager : public TCompareManager {
  public:
    using TCompareManager::getNewId;
    using TCompareManager::matchSrcRTask;
    using TCompareManager::TCompareManager;
};

// These ids select the scripted lists as well as the folders passed to compareFolders; a list
// filed under another id would not be found by the run.
constexpr unsigned kCmptasksSourceFolder = 1;
constexpr unsigned kCmptasksTargetFolder = 2;

// Version and change stamp are fixed at 1, so records built for the two sides agree unless a test
// changes one.
objectInfo cmptasksTask(const char16_t* name, uint32_t id, uint32_t type) {
    objectInfo o;
    o.name = name;
    o.objectId = id;
    o.objectType = type;
    o.versionNumber = 1;
    o.changeStamp = 1;
    return o;
}

// The fourth argument has two uses below: for components it is the component kind, for task
// instances it is the id of the task that the instance refers to.
secObjElem cmptasksElem(uint32_t id, const char16_t* name, uint32_t type, uint32_t kind = 0,
                        const char16_t* text = nullptr) {
    secObjElem e(id);
    e.name = name;
    e.objectType = type;
    e.elementKind = kind;
    e.refVersion = 1;
    if (text) e.extraText = new QvUString(text);
    return e;
}

struct CmptasksFixture : ::testing::Test {
    cmp_test::Recorder recorder;
    TRefRepository source{u"SRC"};
    TRefRepository target{u"TGT"};

    // Each message number gets a template made of its own number and argument slots, so reports
    // can be checked without the real wording. For example 51205 becomes "[51205 %s|%s]", and a
    // matched configuration named cfg shows as "[51205 config|cfg]". The three loops cover
    // messages with one, two and no arguments. A number used by a comparison but absent here would
    // not show up in this form.
    void SetUp() override {
        source.setIdentityTexts(u"src-id", u"host", 1, u"", u"");
        target.setIdentityTexts(u"tgt-id", u"host", 1, u"", u"");
        std::unordered_map<int, QvUString> catalogue;
        for (int n : {12838, 12839, 12842, 51183, 51186, 51189, 51192, 51204, 51208, 51212, 51213,
                      51214, 51217, 51220, 51222, 51223, 51224, 51225, 51226, 51229, 51232, 51329})
            catalogue[n] = QvUString::format(u"[%d %%s]", n);
        for (int n : {51195, 51198, 51205, 51206, 51209, 51210})
            catalogue[n] = QvUString::format(u"[%d %%s|%%s]", n);
        for (int n : {12843, 51182, 51187, 51188, 51193, 51194, 51199, 51207, 51211, 51215, 51216, 51221,
                      51227, 51228, 51233, 51330})
            catalogue[n] = QvUString::format(u"[%d]", n);
        qvSetMsgCatalogue(catalogue);
    }
    // The catalogue is set through a free function and outlives the fixture, so it is emptied for
    // the tests that follow.
    void TearDown() override { qvSetMsgCatalogue({}); }

    // Display mask 0x7 lets matched, missing and outdated lines into the report. Direction 1 is
    // the default; a test passes 2 for a two-way comparison.
    std::unique_ptr<CmptasksManager> manager(unsigned kinds, int direction = 1) {
        auto m = std::make_unique<CmptasksManager>(&source, &target);
        m->setCompareObjects(kinds, 1);
        m->setDisplayOptions(0x7, 1);
        m->setCompareDirection(direction);
        return m;
    }
    int run(CmptasksManager& m) {
        return m.compareFolders(kCmptasksSourceFolder, u"A", kCmptasksTargetFolder, u"B");
    }
    // Returns the script's own list, so assigning to the result replaces what the next fetch
    // delivers.
    std::vector<objectInfo>& sourceTasks() {
        return source.compareScript().list("fetchTasks", kCmptasksSourceFolder);
    }
    std::vector<objectInfo>& targetTasks() {
        return target.compareScript().list("fetchTasks", kCmptasksTargetFolder);
    }
    static int occurrences(const QvUString& text, const char16_t* what) {
        int n = 0;
        const QvUString needle(what);
        // The search resumes one character after the last hit, so overlapping hits count too.
        for (size_t at = text.find(needle); at != QvUString::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }
    // Compares whole log entries, ids included: "fetchTaskInstances/owner 2 1" stands for task 2
    // in version 1 and nothing else.
    static long calls(const RefCompareScript& script, const std::string& call) {
        return std::count(script.calls.begin(), script.calls.end(), call);
    }
    // The list holds heap copies that it does not free by itself here; the tests end with
    // clearAndDestroy on both lists.
    static RWTPtrSortedVector<secObjElem> list(std::initializer_list<secObjElem> elements) {
        RWTPtrSortedVector<secObjElem> l(8);
        for (const secObjElem& e : elements) l.insert(new secObjElem(e));
        return l;
    }
};

TEST(CmptasksWords, TaskTypesAndComponentKindsHaveTheirDisplayWords) {
    EXPECT_EQ(QvUString(TCompareManager::getTaskTypeName(58)), QvUString(u"command"));
    EXPECT_EQ(QvUString(TCompareManager::getTaskTypeName(69)), QvUString(u"unknown/scheduler"));
    EXPECT_EQ(QvUString(TCompareManager::getTaskTypeName(91)), QvUString(u"workflow control"));
    EXPECT_EQ(QvUString(TCompareManager::getTaskTypeName(57)), QvUString(u"unknown"));
    EXPECT_EQ(QvUString(TCompareManager::s_componentKindNames[5]), QvUString(u"success email"));
    // A kind without a word gives an empty text and not a null pointer, so it can be put into a
    // message as it is.
    EXPECT_EQ(QvUString(TCompareManager::s_componentKindNames[0]), QvUString(u""));
}

TEST_F(CmptasksFixture, OtherTasksNameTheirTypeAndKeepUnmatchedOnesForClaims) {
    sourceTasks() = {cmptasksTask(u"Cmd", 1, 58), cmptasksTask(u"Ctl", 2, 91)};
    targetTasks() = {cmptasksTask(u"ctl", 12, 91)};
    auto m = manager(RClientCompareObject::kTasks);
    EXPECT_EQ(run(*m), 0);
    const QvUString report = recorder.report();
    // One string holds the whole passage, so it also checks the order: first the missing "Cmd",
    // then the matched "Ctl", then the closing line.
    EXPECT_EQ(
        occurrences(report, u"[51194]ERR-RGB[51198 command|Cmd]CMP-MAT[51195 workflow control|Ctl][51199]"),
        1)
        << report.toUtf8();
    // Source task 2 was paired with target task 12 despite the different case of the names, and
    // the pair is kept under kind 42.
    EXPECT_EQ(m->getNewId(42, 2), 12u);
    // A task left without a partner can be claimed once, with case ignored. The first request
    // takes it and the second finds nothing, so the order of these two lines matters.
    EXPECT_EQ(m->matchSrcRTask(1, u"CMD"), 1);
    EXPECT_EQ(m->matchSrcRTask(1, u"Cmd"), 0);
}

TEST_F(CmptasksFixture, OnlyTheSessionConfigurationFetchFailsOnAnyNonZeroAnswer) {
    struct Case {
        const char* operation;
        unsigned kind;
        int answer;
        int rc;
    } cases[] = {{"fetchSchedulers", RClientCompareObject::kSchedulers, 1, 0},
                 {"fetchSchedulers", RClientCompareObject::kSchedulers, -1, -1},
                 {"fetchSessionConfigs", RClientCompareObject::kSessionConfigs, 1, -1},
                 {"fetchSessionConfigs", RClientCompareObject::kSessionConfigs, 0, 0}};
    for (const Case& c : cases) {
        // The repository lives for the whole test, so the answer scripted for the previous row has
        // to go first.
        source.compareScript().results.clear();
        source.compareScript().results[c.operation] = c.answer;
        // The error number is scripted in every row, also where the run succeeds; a manager that
        // picked it up without a failure would break the check for 0.
        source.compareScript().errorNumber = 44;
        source.compareScript().list(c.operation, kCmptasksSourceFolder) = {cmptasksTask(u"S", 1, 0)};
        target.compareScript().list(c.operation, kCmptasksTargetFolder) = {cmptasksTask(u"s", 11, 0)};
        auto m = manager(c.kind);
        // A schedulers fetch that answers 1 does not fail the run, but its list is not compared
        // either, so no pair is recorded. For session configurations the same answer ends the run
        // with -1.
        EXPECT_EQ(run(*m), c.rc) << c.operation << " " << c.answer;
        EXPECT_EQ(m->getAppErrNo(), c.rc ? 44u : 0u);
        // A source list that answered 0 is compared: its pair is recorded.
        const int kind = c.kind == RClientCompareObject::kSchedulers ? 47 : 45;
        EXPECT_EQ(m->getNewId(kind, 1), c.answer == 0 ? 11u : 0u);
    }
}

// In the first row the version statuses 10 and 9 differ, which settles the session pair early: no
// component fetch for the source session and no match counted. In the second row they agree, so
// one fetch and one match are expected.
TEST_F(CmptasksFixture, ASessionPairSkipsTheSourceFetchAfterItsFlagsButStillComparesBelow) {
    struct Case {
        uint32_t sourceStatus, targetStatus;
        long ownerFetches;
        int matches;
    } cases[] = {{10, 9, 0, 0}, {0, 0, 1, 1}};
    // Only the target has a component. Its "pre" line must appear in both rows, which shows that
    // the levels below the session are compared even when the pair itself was settled early.
    target.compareScript().owners[{"fetchSessionComponents", kCmptasksTargetFolder}] = {
        {11, 1, {cmptasksElem(31, u"pre", 58, 2)}}};
    for (const Case& c : cases) {
        // Messages of the previous row would otherwise stay in the report and make the single
        // occurrence count two.
        cmp_test::sent().clear();
        source.compareScript().calls.clear();
        objectInfo s = cmptasksTask(u"S", 1, 68), t = cmptasksTask(u"S", 11, 68);
        s.versionStatus = c.sourceStatus;
        t.versionStatus = c.targetStatus;
        sourceTasks() = {s};
        targetTasks() = {t};
        // Direction 2 is needed because "pre" exists in the target alone.
        auto m = manager(RClientCompareObject::kSessions | RClientCompareObject::kSessionComponents, 2);
        EXPECT_EQ(run(*m), 0);
        EXPECT_EQ(calls(source.compareScript(), "fetchSessionComponents/owner 1 1"), c.ownerFetches);
        const QvUString report = recorder.report();
        EXPECT_EQ(occurrences(report, u"[51204 S]ERR-RGB[51206 pre-session command|pre][51207]"), 1)
            << report.toUtf8();
        EXPECT_EQ(m->getOptions().matches, c.matches);
        // The id pair is recorded whether or not the sessions match, since the levels below depend
        // on it.
        EXPECT_EQ(m->getNewId(42, 1), 11u);
    }
}

TEST_F(CmptasksFixture, SessionComponentsPairByTypeAndKind) {
    // The second pass switches on the non-reusable mode; report and counters must stay the same
    // and only the recorded ids may differ.
    for (int nonReusable : {0, 1}) {
        CmptasksManager m(&source, &target);
        m.setDisplayOptions(0x7, 1);
        m.setIsDeployFolders(0, nonReusable);
        // The list sorts by type and then name, which gives the order of the report: 58, the two
        // of type 65, the two of type 72. "PreA" pairs with "PreB" because type 58 and kind 2
        // agree; names are not compared. Kind 7 has no display word, so "Odd" is reported with an
        // empty one.
        auto s = list({cmptasksElem(1, u"PreA", 58, 2), cmptasksElem(2, u"MailX", 65, 5),
                       cmptasksElem(3, u"Odd", 65, 7), cmptasksElem(4, u"cfg", 72, 1),
                       cmptasksElem(5, u"cfg2", 72, 1)});
        auto t = list({cmptasksElem(11, u"PreB", 58, 2), cmptasksElem(14, u"other cfg", 72, 1)});
        EXPECT_EQ(m.compareSessionComponent(s, t), 0);
        const QvUString report = m.getBatcher().getText();
        EXPECT_EQ(report,
                  QvUString(u"CMP-MAT[51205 pre-session command|PreA]ERR-RGB[51206 success email|MailX]"
                            u"ERR-RGB[51206 |Odd]CMP-MAT[51205 config|cfg]CMP-MAT[51205 config|cfg2]"));
        // One match comes from the pre-session command and two from the configurations, which
        // share a single target component.
        EXPECT_EQ(m.getOptions().matches, 3);
        // Without the non-reusable lists, a reusable target task records nothing in that mode.
        EXPECT_EQ(m.getNewId(42, 1), nonReusable ? 0u : 11u);
        // Configuration components are not tasks, so their pair is not recorded under kind 42 in
        // either mode.
        EXPECT_EQ(m.getNewId(42, 4), 0u);
        // A configuration component keeps the target position: both source configurations pair with it.
        EXPECT_EQ(t[1]->matchedBy, 5u);
        s.clearAndDestroy();
        t.clearAndDestroy();
    }
}

TEST_F(CmptasksFixture, WorkflowVariablesFollowTheSignOfTheirDateComparison) {
    struct Case {
        // A later target date gives message 51224 and an earlier one 51225, and both count as
        // outdated. Dates that cannot be read, or are absent, count as outdated too but write no
        // line, even when both texts are the same.
        const char16_t* targetDate;
        const char16_t* sourceDate;
        const char16_t* line;  // null: none
        int matches, outdated;
    } cases[] = {
        {u"01/02/2020 10:00:00", u"01/02/2020 10:00:00", u"CMP-MAT[51223 $$v]", 1, 0},
        {u"01/03/2020 10:00:00", u"01/02/2020 10:00:00", u"ERR-WARN[51224 $$v]", 0, 1},
        {u"01/01/2020 10:00:00", u"01/02/2020 10:00:00", u"ERR-WARN[51225 $$v]", 0, 1},
        {u"not a date", u"not a date", nullptr, 0, 1},
        {nullptr, nullptr, nullptr, 0, 1},
    };
    for (const Case& c : cases) {
        CmptasksManager m(&source, &target);
        m.setDisplayOptions(0x7, 1);
        // The list is built anew for each row because a comparison leaves its marks in the
        // elements.
        auto s = list({cmptasksElem(1, u"$$v", 0, 0, c.sourceDate)});
        auto t = list({cmptasksElem(11, u"$$V", 0, 0, c.targetDate)});
        EXPECT_EQ(m.compareWrkflwVars(s, t), 0);
        EXPECT_EQ(m.getBatcher().getText(), QvUString(c.line ? c.line : u""));
        EXPECT_EQ(m.getOptions().matches, c.matches);
        EXPECT_EQ(m.getOptions().outdated, c.outdated);
        // The mark is set for every pair found by name, whatever the dates say, so the target
        // variable is not taken for one without a partner.
        EXPECT_EQ(t[0]->matchedBy, 1u);
        s.clearAndDestroy();
        t.clearAndDestroy();
    }
}

// A worklet "Outer" holds instances of a worklet that the target defines inside it (target task
// 12 and 13 are not reusable) while the source's "Inner" is reusable and not yet known to be
// one-sided: the pair is deferred, and compared once the worklet pass has found "Inner" alone.
TEST_F(CmptasksFixture, ADeferredWorkletIsComparedOnlyForAnUnclaimedSourceOfTheTargetsName) {
    // In the third row two instances lead to the same source worklet. The first deferred pair
    // claims it and the second finds it taken, so it is still compared once and not twice.
    struct Case {
        std::vector<const char16_t*> instanceNames;
        long innerCompared;
    } cases[] = {{{u"inner"}, 1}, {{u"other"}, 0}, {{u"inner", u"INNER"}, 1}};
    for (const Case& c : cases) {
        source.compareScript().calls.clear();
        sourceTasks() = {cmptasksTask(u"Outer", 1, 70), cmptasksTask(u"Inner", 2, 70)};
        targetTasks() = {cmptasksTask(u"Outer", 11, 70)};
        // Lists target tasks 12 and 13 as not reusable. They are missing from the target's task
        // list above, so the worklet pass cannot pair "Inner" and leaves it alone.
        target.compareScript().ids[{"fetchNonReusableTaskIds", kCmptasksTargetFolder}] = {12, 13};
        std::vector<secObjElem> sourceInstances, targetInstances;
        uint32_t next = 0;
        for (const char16_t* name : c.instanceNames) {
            // The last argument links the instance to its task: all source instances point to task
            // 2, "Inner", while the target instances point to 12 and then 13. With two names the
            // second round makes instances 102 and 112, the latter leading to task 13.
            sourceInstances.push_back(cmptasksElem(101 + next, name, 70, 2));
            targetInstances.push_back(cmptasksElem(111 + next, name, 70, 12 + next));
            ++next;
        }
        source.compareScript().owners[{"fetchTaskInstances", kCmptasksSourceFolder}] = {
            {1, 1, sourceInstances}};
        target.compareScript().owners[{"fetchTaskInstances", kCmptasksTargetFolder}] = {
            {11, 1, targetInstances}};
        auto m = manager(RClientCompareObject::kWorklets | RClientCompareObject::kTaskInstances);
        EXPECT_EQ(run(*m), 0);
        // Fetching the instances of source task 2 happens only when the deferred comparison enters
        // "Inner", so this log entry tells whether it took place.
        EXPECT_EQ(calls(source.compareScript(), "fetchTaskInstances/owner 2 1"), c.innerCompared)
            << c.instanceNames.size() << " " << QvUString(c.instanceNames[0]).toUtf8();
        // Claims source task 2 afterwards: 0 means that the deferred comparison already took it, 1
        // that it was still free, as in the row where the target uses another name.
        EXPECT_EQ(m->matchSrcRTask(2, u""), c.innerCompared ? 0 : 1);
    }
}

TEST_F(CmptasksFixture, AWorkletHoldingItselfIsEnteredOnce) {
    sourceTasks() = {cmptasksTask(u"Loop", 1, 70)};
    targetTasks() = {cmptasksTask(u"Loop", 11, 70)};
    source.compareScript().ids[{"fetchNonReusableTaskIds", kCmptasksSourceFolder}] = {1};
    target.compareScript().ids[{"fetchNonReusableTaskIds", kCmptasksTargetFolder}] = {11};
    // The instance in each worklet refers to the worklet that holds it, so following it leads back
    // to the pair already being compared. Without a stop this would recurse without end.
    source.compareScript().owners[{"fetchTaskInstances", kCmptasksSourceFolder}] = {
        {1, 1, {cmptasksElem(101, u"self", 70, 1)}}};
    target.compareScript().owners[{"fetchTaskInstances", kCmptasksTargetFolder}] = {
        {11, 1, {cmptasksElem(111, u"self", 70, 11)}}};
    RefAssertScope asserts;
    auto m = manager(RClientCompareObject::kWorklets | RClientCompareObject::kTaskInstances);
    EXPECT_EQ(run(*m), 0);
    // Entering the pair again raises one assertion and is turned down, while the run goes on and
    // still returns 0.
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(occurrences(recorder.report(), u"[51208 Loop]"), 1) << recorder.report().toUtf8();
    // The instance itself is paired and recorded under kind 43 even though its worklet is not
    // entered again.
    EXPECT_EQ(m->getNewId(43, 101), 111u);
}

TEST_F(CmptasksFixture, AWorkflowWithoutItsTargetTaskRecordRecordsNoTaskOrScheduler) {
    // Both rounds have the same workflow pair; they differ in whether the target folder delivers
    // the record that ties workflow 11 to task 500 and scheduler 600.
    for (bool targetRecord : {true, false}) {
        sourceTasks() = {cmptasksTask(u"Wf", 1, 71)};
        targetTasks() = {cmptasksTask(u"Wf", 11, 71)};
        wrkflwTaskInfo t;
        t.workflowId = 11;
        t.workflowVersion = 1;
        t.taskId = 500;
        t.schedulerId = 600;
        target.compareScript().workflowTasks[kCmptasksTargetFolder] =
            targetRecord ? std::vector<wrkflwTaskInfo>{t} : std::vector<wrkflwTaskInfo>{};
        // The source's record is not in the folder list: it is completed on its own.
        wrkflwTaskInfo s;
        s.workflowId = 1;
        s.workflowVersion = 1;
        s.taskId = 50;
        s.schedulerId = 60;
        // Filed among the single records and not in the folder list, so the manager can get it
        // only by asking for workflow 1, version 1 by itself.
        source.compareScript().workflowTaskRecords = {s};
        source.compareScript().calls.clear();
        RefAssertScope asserts;
        auto m = manager(RClientCompareObject::kWorkflows);
        // The first argument turns on the deployment mode, in which the tasks and schedulers of
        // workflows are recorded.
        m->setIsDeployFolders(1, 0);
        EXPECT_EQ(run(*m), 0);
        // A missing target record raises one assertion but does not fail the run; the workflow's
        // task and scheduler just stay without new ids.
        EXPECT_EQ(asserts.count(), targetRecord ? 0u : 1u);
        EXPECT_EQ(m->getNewId(42, 50), targetRecord ? 500u : 0u);
        EXPECT_EQ(m->getNewId(47, 60), targetRecord ? 600u : 0u);
        // The target record is looked up first: without it the source record is not fetched at
        // all.
        EXPECT_EQ(calls(source.compareScript(), "fetchWorkflowTask 1 1"), targetRecord ? 1 : 0);
    }
}

TEST_F(CmptasksFixture, NonSessionComponentsFollowTheirPairedTasks) {
    sourceTasks() = {cmptasksTask(u"Cmd", 1, 58), cmptasksTask(u"Lone", 2, 58)};
    targetTasks() = {cmptasksTask(u"cmd", 11, 58), cmptasksTask(u"Other", 12, 58)};
    objectInfo a = cmptasksTask(u"Cmd", 1, 58), b = cmptasksTask(u"Lone", 2, 58);
    // For these components groupName holds the component's own name and extraId its own id, while
    // name and objectId belong to the task it sits in.
    a.groupName = u"step";
    a.extraId = 100;
    b.groupName = u"step";
    b.extraId = 200;
    // Names alone would pair both components. The second one says it belongs to target task 12,
    // which the task list calls "Other", so source task 2 and target task 12 were never paired.
    objectInfo ta = cmptasksTask(u"CMD", 11, 58), tb = cmptasksTask(u"Lone", 12, 58);
    ta.groupName = u"STEP";
    ta.extraId = 110;
    tb.groupName = u"step";
    tb.extraId = 210;
    source.compareScript().list("fetchNonSessionComponents", kCmptasksSourceFolder) = {a, b};
    target.compareScript().list("fetchNonSessionComponents", kCmptasksTargetFolder) = {ta, tb};
    auto m = manager(RClientCompareObject::kTasks);
    m->setIsDeployFolders(1, 0);
    EXPECT_EQ(run(*m), 0);
    // Task 1 was paired with task 11, and "step" agrees with "STEP" when case is ignored, so
    // component 100 maps to 110.
    EXPECT_EQ(m->getNewId(47, 100), 110u);
    // "Lone" has names that agree, but its task was not paired with task 12.
    EXPECT_EQ(m->getNewId(47, 200), 0u);
    // A single entry shows that the rejected component left nothing behind, not even an entry
    // without a target id.
    ASSERT_EQ(m->getIdMap(47).entries(), 1u);
    EXPECT_EQ(m->getIdMap(47)[0]->name, QvUString(u"step"));
}

}  // namespace

namespace {

// A fetch below the folder passes that fails ends the run with -1 and the failing fetcher's error,
// and the host still hears the end of the comparison. The other side's list is filled first, so
// that a list fetched before the failure must be freed (the leak check of the test run sees it).
TEST_F(CmptasksFixture, AFailingFetchBelowTheFolderPassesEndsTheRunWithItsError) {
    constexpr unsigned kTaskKinds = RClientCompareObject::kSessions | RClientCompareObject::kWorkflows;
    struct Case {
        const char* what;
        const char* operation;
        unsigned kinds;
        // Some fetches are made only in deployment mode. The last two rows select no object kind
        // at all and rely on this flag alone to reach the non-session components.
        int deploy;
        bool sourceFails;  // else the target's fetch fails
    } cases[] = {
        {"tasks", "fetchTasks", kTaskKinds, 0, false},
        {"a failing source fetch still deletes the target list", "fetchTasks", kTaskKinds, 0, true},
        {"session components", "fetchSessionComponents",
         kTaskKinds | RClientCompareObject::kSessionComponents, 0, false},
        {"session-instance components", "fetchSessionInstComponents",
         kTaskKinds | RClientCompareObject::kSessionComponents, 0, true},
        {"transformation instances of sessions", "fetchSessWidgetInstances", kTaskKinds, 1, false},
        {"workflow tasks", "fetchWorkflowTasks", kTaskKinds, 1, true},
        {"events", "fetchEvents", kTaskKinds | RClientCompareObject::kEvents, 0, false},
        {"task instances", "fetchTaskInstances", kTaskKinds | RClientCompareObject::kTaskInstances, 0, true},
        {"workflow variables", "fetchWorkflowVariables",
         kTaskKinds | RClientCompareObject::kWorkflowVariables, 0, false},
        {"non-session components", "fetchNonSessionComponents", 0, 1, true},
        {"non-session components of the target", "fetchNonSessionComponents", 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sent messages are shared between rows, and the check of the last one must see this
        // row's ending.
        cmp_test::sent().clear();
        for (TRefRepository* rep : {&source, &target}) {
            RefCompareScript& script = rep->compareScript();
            // A new script drops the lists, the call log and the failure of the previous row.
            script = RefCompareScript();
            const unsigned folder = rep == &source ? kCmptasksSourceFolder : kCmptasksTargetFolder;
            // Something on both sides of every list, so that whatever was fetched must be freed.
            script.list("fetchTasks", folder) = {cmptasksTask(u"s", rep == &source ? 1 : 11, 68)};
            script.list("fetchNonSessionComponents",
                        folder) = {cmptasksTask(u"c", rep == &source ? 3 : 13, 1)};
            for (const char* owners :
                 {"fetchSessionComponents", "fetchSessionInstComponents", "fetchSessWidgetInstances",
                  "fetchEvents", "fetchTaskInstances", "fetchWorkflowVariables"})
                script.owners[{owners, folder}] = {{1, 1, {cmptasksElem(5, u"e", 1)}}};
        }
        // Set after the loop above, since replacing the scripts there would wipe out the failure.
        RefCompareScript& failing = (c.sourceFails ? source : target).compareScript();
        failing.results[c.operation] = -1;
        failing.errorNumber = 4711;
        failing.errorText = u"fetch failed";
        auto m = manager(c.kinds);
        m->setIsDeployFolders(c.deploy, 0);
        EXPECT_EQ(run(*m), -1);
        // The manager has to pass on the fetcher's own number and text; a general message of its
        // own would hide the cause.
        EXPECT_EQ(m->getAppErrNo(), 4711u);
        EXPECT_EQ(m->getAppErrMsg(), QvUString(u"fetch failed"));
        const unsigned folder = c.sourceFails ? kCmptasksSourceFolder : kCmptasksTargetFolder;
        // The failing call was made (a folder-wide element fetch also logs its mode and ids).
        const std::string asked = std::string(c.operation) + " " + std::to_string(folder);
        // A count of 1 shows that the run reached the fetch and did not try again after the
        // failure.
        EXPECT_EQ(std::count_if(failing.calls.begin(), failing.calls.end(),
                                [&asked](const std::string& call) {
                                    return call == asked || call.rfind(asked + " ", 0) == 0;
                                }),
                  1);
        // Stops the test here when nothing was sent, because back() on an empty list is undefined.
        ASSERT_FALSE(recorder.messages().empty());
        EXPECT_EQ(recorder.messages().back().code, 301);
        EXPECT_NE(recorder.report().find(QvUString(u"Failed to complete compare folders.")), QvUString::npos)
            << recorder.report().toUtf8();
    }
}

}  // namespace
