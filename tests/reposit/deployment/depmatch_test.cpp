/*
 * Exercises how a deployment manager pairs source folders with folders that already exist in the
 * target: whether two are related, whether the target is stale, which target wins, and which name
 * entries follow from that choice. A probe subclass opens the protected steps and can swap the
 * relation for a scripted table, so a test either builds real records and runs the real relation
 * code or scripts the answers and observes the selection alone. The fixture attaches two reference
 * repositories to the manager before a test body runs. The target's deployData then serves the id
 * map rows, can be told to fail, and logs the calls that the fetch counts rely on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/compare/cmpmgr.h"
#include "reposit/deployment/depmgr.h"
#include "reposit/platform/utils/qvmsg.h"
#include "tests/host/refassert.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"

namespace depmatch_test {

// Offset by which a global object's id is raised when it is seen from a local repository. A change
// recorded for id 3 + 0x7FFFFFFF has to find the map row of old id 3, and the global folder 5 is
// listed as 0x80000004.
constexpr uint32_t kMatchTestGlobal = 0x7FFFFFFFu;

// The two overrides are reached from inside the manager's own steps, for example when
// findMatchingFolders asks for the relation of a folder and a target. That is how a test steers or
// counts what happens in the middle of a step it calls from outside.
class MatchProbe : public TDeployManager {
  public:
    using TDeployManager::checkDGrpReplaceFolderOutofDate;
    using TDeployManager::createOverrideNames;
    using TDeployManager::createSharedSubjNames;
    using TDeployManager::findMatchingFolders;
    using TDeployManager::installTableAccesses;
    using TDeployManager::m_globalDepSubjects;
    using TDeployManager::m_isAcrossLocals;
    using TDeployManager::m_isGlobalToLocal;
    using TDeployManager::m_isLocalToGlobal;
    using TDeployManager::m_isSameRepo;
    using TDeployManager::m_localDepSubjects;
    using TDeployManager::m_subjectInfos;
    using TDeployManager::m_targetGlobalSubjects;
    using TDeployManager::m_targetLocalSubjects;

    // With scripted set, the relation of a target folder is read from relationOf (related, out of
    // date, same) by its id, so that the choice among targets is what a test sees.
    int getRelationshipInfo(subjectInfo_t* folder, existingSubjectInfo_t* target, int& related,
                            int& outOfDate, int& same, unsigned mode) override {
        // Unscripted, the real relation code runs and writes the caller's three results directly.
        if (!scripted)
            return TDeployManager::getRelationshipInfo(folder, target, related, outOfDate, same, mode);
        // The lookup uses at(), which throws for an id without a script, so a target that a test
        // forgot to script ends the test instead of passing quietly as unrelated.
        const std::vector<int>& r = relationOf.at(target->id);
        related = r[0];
        outOfDate = r[1];
        same = r[2];
        return 0;
    }
    // Counts the staleness checks the relation asks for.
    int checkDependentFolderOutofDate(subjectInfo_t* folder, existingSubjectInfo_t* target,
                                      int& flag) override {
        // The counter rises before the real check runs, so a check that fails is counted too.
        // Forwarding keeps the flag genuine, which lets the same probe serve tests of the
        // staleness result.
        ++staleChecks;
        return TDeployManager::checkDependentFolderOutofDate(folder, target, flag);
    }
    // Sets exactly one of the four pairing flags for 0 to 3 and clears the others; any other
    // number clears all four. Call it after installTableAccesses, which derives the same flags
    // from the repository kinds and would overwrite them.
    void setPairing(int relation) {
        m_isSameRepo = relation == 0;
        m_isGlobalToLocal = relation == 1;
        m_isLocalToGlobal = relation == 2;
        m_isAcrossLocals = relation == 3;
    }
    // Puts a new target into the manager's own global or local list and keeps isGlobal in step
    // with the list chosen. The pointer is returned so that a test can fill in further fields
    // after the record has been listed.
    existingSubjectInfo_t* addTarget(uint32_t id, int global = 0) {
        auto* t = new existingSubjectInfo_t;
        t->id = id;
        t->isGlobal = global;
        (global ? m_targetGlobalSubjects : m_targetLocalSubjects).append(t);
        return t;
    }

    // Non-zero makes getRelationshipInfo answer from relationOf.
    int scripted = 0;
    // Target id to {related, out of date, same}, in the order in which getRelationshipInfo reads
    // the three numbers.
    std::map<uint32_t, std::vector<int>> relationOf;
    // Counts calls made by the manager itself as well as calls a test makes directly on the probe.
    int staleChecks = 0;
};

// Builds one id map row. The stamp goes into deployTime, the value that the staleness check sets
// against a change's changeTime. The new id is the old one plus 100, so old id 3 gives 103 and the
// two cannot be confused.
TIdPool matchMapRow(uint32_t seq, uint32_t oldId, uint32_t stamp) {
    TIdPool row(seq, oldId);
    row.newId = oldId + 100;
    row.deployTime = stamp;
    return row;
}

// Builds one change of a dependent object: its sequence, its id and when it changed. It comes from
// the heap because a folder's append takes the pointer.
subjDependencyObj_t* matchChange(uint32_t seq, uint32_t id, uint32_t stamp) {
    auto* d = new subjDependencyObj_t;
    d->seqType = seq;
    d->objectId = id;
    d->changeTime = stamp;
    return d;
}

// The source's identity SRC-ID is what a target's history entry must name to count as coming from
// this source, so the tests here depend on the texts set below.
class DepMatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Gives the message for dates that cannot be compared a known text, which the test of
        // unreadable dates reads back through qvGetMsg.
        qvSetMsgText(12416, u"12416 dates");
        src.setIdentityTexts(u"SRC-ID", u"h", 1, u"", u"");
        auto* srcGlobal = new TRefRepository(u"srcg");  // the source repository deletes it
        srcGlobal->setIdentityTexts(u"SRC-GLOBAL-ID", u"h", 1, u"", u"");
        src.setGlobalRepository(srcGlobal);
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs on a
        // manager that has no accesses.
        ASSERT_EQ(m.installTableAccesses(&src, &tgt), 0);
    }
    // Counts the reads of id map rows in the target's call log. Searching backwards from position
    // 0 can match only at the start, so this is a prefix test that also accepts calls logged with
    // arguments behind the name.
    int fetches() {
        int n = 0;
        for (const std::string& call : tgt.deployData().calls) n += call.rfind("fetchIdMaps", 0) == 0;
        return n;
    }
    TRefRepository src{u"src"};
    TRefRepository tgt{u"tgt"};
    MatchProbe m;
};

// A target relates to a folder when its origin text equals the folder's global id, or when its
// history has an entry for that folder from this source repository. An entry with flag 1 relates
// in mode 0 but not in mode 1. The target is named "renamed" throughout, so a match cannot come
// from the name.
TEST_F(DepMatchTest, OriginAndHistoryRelateFoldersAndAGroupEntryNeverRelatesForReplacing) {
    struct Case {
        const char16_t* origin;  // the target's origin text
        int history;             // 0 none, 1 entry of this folder, 2 entry of another repository
        uint32_t entryFlag;      // the history entry's flag
        unsigned mode;
        int related;
    };
    // The fourth and fifth rows hold the same history entry with flag 1 and differ in the mode
    // alone: mode 1 gives unrelated and mode 0 gives related. The sixth row shows that an entry of
    // another repository does not count.
    const Case cases[] = {
        {u"F-ID", 0, 0, 1, 1}, {u"OTHER", 0, 0, 1, 0}, {u"", 1, 0, 1, 1}, {u"", 1, 1, 1, 0},
        {u"", 1, 1, 0, 1},     {u"", 2, 0, 1, 0},      {u"", 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        subjectInfo_t folder;
        folder.id = 5;
        folder.globalId = u"F-ID";
        existingSubjectInfo_t target;
        target.id = 9;
        target.name = u"renamed";
        target.deployTime = 1;  // newer than the folder: the relation alone is checked
        target.sourceGlobalId = c.origin;
        if (c.history) {
            auto* h = new existingSubjDeployInfo_t(5, 0, c.entryFlag);
            // Both kinds of entry carry the folder's own global id, so the repository identity is
            // what separates them.
            h->srcRepository = c.history == 1 ? u"SRC-ID" : u"ELSEWHERE";
            h->srcGlobalId = u"F-ID";
            target.append(h);
        }
        // Starting from -1 proves that the call writes all three results, even when the answer is
        // 0.
        int related = -1, outOfDate = -1, same = -1;
        ASSERT_EQ(m.getRelationshipInfo(&folder, &target, related, outOfDate, same, c.mode), 0);
        EXPECT_EQ(related, c.related) << QvUString(c.origin).toUtf8() << " " << c.history << " " << c.mode;
        EXPECT_EQ(outOfDate, 0);
        EXPECT_EQ(same, 0);
    }
}

// Equal ids and equal global ids do not yet make two folders the same. Within one repository both
// must be in the same place; from global to local the target must be global; from local to global
// the source must be global; across two locals both must be. When they are the same, outOfDate is
// 0 and the staleness check is not called at all.
TEST_F(DepMatchTest, TheSameFolderThroughASharedGlobalIsSameAndNeverCheckedForStaleness) {
    struct Case {
        int relation;  // 0 one repository, 1 global to local, 2 local to global, 3 across locals
        int srcGlobal, tgtGlobal;
        int same;
    };
    const Case cases[] = {{0, 1, 1, 1}, {0, 0, 0, 1}, {0, 1, 0, 0}, {1, 0, 1, 1}, {1, 0, 0, 0},
                          {2, 1, 0, 1}, {2, 0, 0, 0}, {3, 1, 1, 1}, {3, 1, 0, 0}};
    for (const Case& c : cases) {
        // A new probe for each case starts with empty target lists and a staleness count of 0,
        // which the last expectation needs.
        MatchProbe p;
        ASSERT_EQ(p.installTableAccesses(&src, &tgt), 0);
        // Set after the accesses are installed, since installing them chooses flags of its own.
        p.setPairing(c.relation);
        subjectInfo_t folder;
        folder.id = 7;
        folder.globalId = u"SHARED";
        folder.isGlobal = c.srcGlobal;
        folder.lastChangeTime = 50;
        folder.append(matchChange(1, 3, 50));  // stale if it were ever checked
        existingSubjectInfo_t* target = p.addTarget(7, c.tgtGlobal);
        target->globalId = u"SHARED";
        target->sourceGlobalId = u"SHARED";  // related in any case, so that only sameness differs
        // Deployed at 10 against a change at 50 with no map row for it, so a check that did run
        // would report stale. That makes outOfDate 0 evidence that the check was left out.
        target->deployTime = 10;
        tgt.deployData().calls.clear();
        int related = 0, outOfDate = -1, same = -1;
        ASSERT_EQ(p.getRelationshipInfo(&folder, target, related, outOfDate, same, 0), 0);
        EXPECT_EQ(related, 1);
        EXPECT_EQ(same, c.same) << c.relation << " " << c.srcGlobal << c.tgtGlobal;
        EXPECT_EQ(outOfDate, c.same ? 0 : 1) << c.relation << " " << c.srcGlobal << c.tgtGlobal;
        EXPECT_EQ(p.staleChecks, c.same ? 0 : 1);
    }
}

// A target is stale when the folder has a change later than the target's deployment and no map row
// of the same sequence and id is at least as new as that change. The position of the first such
// change lands in outOfDateIndex, which is -1 when there is none. The map rows are read once for a
// target and are not read when the folder's last change is older than the deployment.
TEST_F(DepMatchTest, AChangeWithoutAnUpToDateMapRowMakesTheFolderStaleAtItsIndex) {
    struct Case {
        uint32_t folderStamp;
        std::vector<std::vector<uint32_t>> changes;  // (sequence, id, stamp)
        std::vector<std::vector<uint32_t>> rows;     // (sequence, id, stamp)
        int stale;
        int index;
        int fetched;
    };
    // Short name that keeps the table of cases readable.
    const uint32_t g = kMatchTestGlobal;
    // The target's deployment time is 20 throughout. In the sixth row the change at 5 is older and
    // is passed over. The change at index 1 has sequence 28, which the map row of sequence 1 does
    // not answer, so the folder is stale at index 1. In the last row both changes are later than
    // 20, and the first already fails because its map row is stamped 10 against a change at 30, so
    // the index is 0.
    const Case cases[] = {
        {5, {{1, 3, 50}}, {}, 0, -1, 0},                        // folder older than the target
        {50, {{1, 3, 50}}, {}, 1, 0, 1},                        // no map row
        {50, {{1, 3, 50}}, {{1, 3, 40}}, 1, 0, 1},              // map row older than the change
        {50, {{1, 3, 50}}, {{1, 3, 50}}, 0, -1, 1},             // map row as new
        {50, {{1, 3 + g, 50}}, {{1, 3, 60}}, 0, -1, 1},         // a global id maps without its raise
        {50, {{1, 4, 5}, {28, 3, 50}}, {{1, 3, 60}}, 1, 1, 1},  // older changes are passed over
        {50, {{1, 3, 30}, {1, 4, 40}}, {{1, 3, 10}, {1, 4, 90}}, 1, 0, 1},
    };
    for (const Case& c : cases) {
        MatchProbe p;
        ASSERT_EQ(p.installTableAccesses(&src, &tgt), 0);
        subjectInfo_t folder;
        folder.id = 5;
        folder.lastChangeTime = c.folderStamp;
        for (const auto& ch : c.changes) folder.append(matchChange(ch[0], ch[1], ch[2]));
        existingSubjectInfo_t* target = p.addTarget(9);
        target->deployTime = 20;
        // The target repository is shared by all the cases, so rows left from the previous one
        // would answer for changes they do not belong to.
        tgt.deployData().idMapRows.clear();
        for (const auto& r : c.rows) tgt.deployData().idMapRows.push_back(matchMapRow(r[0], r[1], r[2]));
        tgt.deployData().calls.clear();
        // The flag starts at -1, so that a 0 has to come from the check itself.
        int flag = -1;
        ASSERT_EQ(p.checkDependentFolderOutofDate(&folder, target, flag), 0);
        EXPECT_EQ(flag, c.stale) << c.changes.size() << " " << c.rows.size();
        EXPECT_EQ(folder.outOfDateIndex, c.index);
        EXPECT_EQ(fetches(), c.fetched);
        if (c.fetched) {
            // The rows read stay with the target: a second check reads nothing.
            ASSERT_EQ(target->idMaps.entries(), 1u);
            // Marks the rows as read by this staleness check. The group replace check tested
            // further down leaves the mark at 0.
            EXPECT_EQ(target->idMaps[0]->readForCheck, 1);
            ASSERT_EQ(p.checkDependentFolderOutofDate(&folder, target, flag), 0);
            EXPECT_EQ(fetches(), 1);
            EXPECT_EQ(flag, c.stale);
        }
    }
    // Failure path: the refused read is passed on as -1 and no map is attached to the target. The
    // folder here has no changes recorded, so the read must come before the changes are looked at.
    tgt.deployData().results["fetchIdMaps"] = -1;
    subjectInfo_t folder;
    folder.id = 5;
    folder.lastChangeTime = 50;
    MatchProbe p;
    ASSERT_EQ(p.installTableAccesses(&src, &tgt), 0);
    existingSubjectInfo_t* target = p.addTarget(9);
    int flag = 0;
    EXPECT_EQ(p.checkDependentFolderOutofDate(&folder, target, flag), -1);
    EXPECT_TRUE(target->idMaps.isEmpty());
}

// The group replace check looks at objects of kind 20 whose referenced type is 21, 23, 24, 25 or
// 44. The target is stale if such an object has no map row. Referenced types 26 and 3, and objects
// of kind 21, leave the target up to date with or without a row.
TEST_F(DepMatchTest, TheGroupReplaceCheckCoversOnlyShortcutsToFiveTypes) {
    struct Case {
        uint32_t kind, refType;
        int stale;  // with no map row for the object
    };
    const Case cases[] = {{20, 21, 1}, {20, 23, 1}, {20, 44, 1}, {20, 24, 1},
                          {20, 25, 1}, {20, 26, 0}, {20, 3, 0},  {21, 21, 0}};
    for (const Case& c : cases) {
        // Each case runs without and then with a map row, so a stale answer is shown to come from
        // the missing row and not from the type alone.
        for (int mapped = 0; mapped < 2; ++mapped) {
            MatchProbe p;
            ASSERT_EQ(p.installTableAccesses(&src, &tgt), 0);
            subjectInfo_t folder;
            folder.id = 5;
            folder.typeLists = new RWTPtrOrderedVector<objectType_t>(2);
            auto* kind = new objectType_t(c.kind, c.refType);
            kind->ids.append(8);
            folder.typeLists->append(kind);
            existingSubjectInfo_t* target = p.addTarget(9);
            target->append(new existingSubjDeployInfo_t(5, 0, 1));
            tgt.deployData().idMapRows.clear();
            // The sequence under which the object's map row is looked up: 12 for type 21, 4 for
            // type 24, 1 for type 25 and 28 for 23 and 44. A row filed under another sequence
            // would not be found and the target would stay stale.
            const uint32_t seq = c.refType == 21 ? 12 : c.refType == 24 ? 4 : c.refType == 25 ? 1 : 28;
            if (mapped) tgt.deployData().idMapRows.push_back(matchMapRow(seq, 8, 1));
            int flag = -1;
            ASSERT_EQ(p.checkDGrpReplaceFolderOutofDate(&folder, target, flag), 0);
            EXPECT_EQ(flag, mapped ? 0 : c.stale) << c.kind << " " << c.refType << " " << mapped;
            ASSERT_EQ(target->idMaps.entries(), 1u);
            // The map is read even for types the check does not cover, and without the mark that
            // the plain staleness check sets.
            EXPECT_EQ(target->idMaps[0]->readForCheck, 0);
        }
    }
}

// An up-to-date target beats a stale one whatever their dates. Among equals the later deployment
// wins, a dated target beats one without a date, and the first in the list stays when the dates
// are equal or both missing. Pairs listed in both orders show that the result does not come from
// the list order.
TEST_F(DepMatchTest, UpToDateBeatsOutOfDateThenTheLaterDeploymentWins) {
    struct Target {
        uint32_t id;
        int outOfDate;
        const char16_t* time;
    };
    struct Case {
        std::vector<Target> targets;
        uint32_t chosen;
        int outOfDate;
    };
    // In the first row target 1 was deployed in June but is stale, so target 2 from January is
    // chosen. In the eighth both are stale; July beats June, target 6 wins and the folder itself
    // is marked out of date.
    const Case cases[] = {
        {{{1, 1, u"06/01/2020 00:00:00"}, {2, 0, u"01/01/2020 00:00:00"}}, 2, 0},
        {{{2, 0, u"01/01/2020 00:00:00"}, {1, 1, u"06/01/2020 00:00:00"}}, 2, 0},
        {{{2, 0, u"01/01/2020 00:00:00"}, {3, 0, u"01/02/2020 00:00:00"}}, 3, 0},
        {{{3, 0, u"01/02/2020 00:00:00"}, {2, 0, u"01/01/2020 00:00:00"}}, 3, 0},
        {{{3, 0, u"01/02/2020 00:00:00"}, {4, 0, u""}}, 3, 0},
        {{{4, 0, u""}, {3, 0, u"01/02/2020 00:00:00"}}, 3, 0},
        {{{4, 0, u""}, {5, 0, u""}}, 4, 0},
        {{{1, 1, u"06/01/2020 00:00:00"}, {6, 1, u"07/01/2020 00:00:00"}}, 6, 1},
        {{{2, 0, u"01/01/2020 00:00:00"}, {7, 0, u"01/01/2020 00:00:00"}}, 2, 0},
    };
    for (const Case& c : cases) {
        MatchProbe p;
        p.scripted = 1;
        RWTPtrOrderedVector<subjectInfo_t> folders(1);
        auto* folder = new subjectInfo_t;
        folder->id = 50;
        // The folder's own id is put in its related list, whose address the chosen target is
        // expected to hold afterwards.
        folder->relatedFolderIds.append(50);
        folders.append(folder);
        RWTPtrOrderedVector<existingSubjectInfo_t> targets(4);
        for (const Target& t : c.targets) {
            auto* e = new existingSubjectInfo_t;
            e->id = t.id;
            e->deployTimeText = t.time;
            targets.append(e);
            // None of the targets is scripted as the same folder, because that would end the scan
            // before the dates are compared.
            p.relationOf[t.id] = {1, t.outOfDate, 0};
        }
        // The last three arguments are skip-same, accept-unwritable and the mode.
        ASSERT_EQ(p.findMatchingFolders(folders, targets, 0, 0, 0), 0);
        EXPECT_EQ(folder->matchId, c.chosen) << c.targets[0].id << " " << c.targets[1].id;
        EXPECT_EQ(folder->isOutOfDate, c.outOfDate);
        for (existingSubjectInfo_t* e : targets)
            if (e->id == c.chosen) {
                // Mode 0 claims the chosen target for the folder.
                EXPECT_EQ(e->isMatched, 1);
                // Pointer comparison: the target refers to the folder's own list and holds no
                // copy, so the folder must live as long as the target's link to it is used.
                EXPECT_EQ(e->matchedFolderIds, &folder->relatedFolderIds);
            }
        folders.clearAndDestroy();
        targets.clearAndDestroy();
    }
}

// Runs findMatchingFolders repeatedly on one growing set of targets. The folder's match fields
// have to be reset between runs, because the result of one run would otherwise stand when the next
// begins.
TEST_F(DepMatchTest, SkippedTargetsSameFolderAndUnreadableDatesAreHandled) {
    MatchProbe p;
    p.scripted = 1;
    RWTPtrOrderedVector<subjectInfo_t> folders(2);
    auto* folder = new subjectInfo_t;
    folder->id = 50;
    folders.append(folder);
    RWTPtrOrderedVector<existingSubjectInfo_t> targets(4);
    // Appends a target and scripts its relation in one go, then returns the record so that a
    // disqualifying field can be set on the same line. The ids run from 1 in list order, so
    // targets[4] is id 5 and targets[6] is id 7.
    auto add = [&](uint32_t id, std::vector<int> relation, const char16_t* time) {
        auto* e = new existingSubjectInfo_t;
        e->id = id;
        e->deployTimeText = time;
        targets.append(e);
        p.relationOf[id] = relation;
        return e;
    };
    add(1, {1, 0, 0}, u"01/01/2020 00:00:00")->isShared = 0;    // not writable
    add(2, {1, 0, 0}, u"01/01/2020 00:00:00")->tag10Value = 1;  // excluded
    add(3, {1, 0, 0}, u"01/01/2020 00:00:00")->state = 2;
    // It has the latest date so far, so it would win if an unrelated target were considered at
    // all.
    add(4, {0, 0, 0}, u"01/01/2030 00:00:00");  // not related
    add(5, {1, 0, 0}, u"01/01/2020 00:00:00");
    ASSERT_EQ(p.findMatchingFolders(folders, targets, 0, 0, 2), 0);
    EXPECT_EQ(folder->matchId, 5u);
    EXPECT_EQ(targets[4]->isMatched, 0);  // only mode 0 claims
    // An unwritable target is accepted on request, unless the folder carries option bit 0x2.
    folder->matchId = 0;
    // Targets 1 and 5 carry the same date, and the first of equals stays, so target 1 is chosen as
    // soon as it is admitted.
    ASSERT_EQ(p.findMatchingFolders(folders, targets, 0, 1, 1), 0);
    EXPECT_EQ(folder->matchId, 1u);
    folder->matchId = 0;
    folder->flags = 0x2;
    ASSERT_EQ(p.findMatchingFolders(folders, targets, 0, 1, 2), 0);
    EXPECT_EQ(folder->matchId, 5u);
    // A same folder is taken and ends the scan; skip-same passes it over.
    add(6, {1, 0, 1}, u"");
    // Target 7 has the latest date and stands behind target 6. It can win only if the scan gets
    // past the same folder, which tells the two runs below apart.
    add(7, {1, 0, 0}, u"01/01/2040 00:00:00");
    folder->flags = 0;
    folder->matchId = 0;
    // Skip-same is on: target 6 is ignored and the year 2040 of target 7 beats 2020 of target 5.
    ASSERT_EQ(p.findMatchingFolders(folders, targets, 1, 0, 2), 0);
    EXPECT_EQ(folder->matchId, 7u);
    EXPECT_EQ(folder->isSameFolder, 0);
    folder->matchId = 0;
    // Clears the deployment date remembered with the previous match, so that target 7's late date
    // does not carry over into this run.
    folder->matchDeployTime = u"";
    ASSERT_EQ(p.findMatchingFolders(folders, targets, 0, 0, 2), 0);
    EXPECT_EQ(folder->matchId, 6u);
    EXPECT_EQ(folder->isSameFolder, 1);
    // A folder with option bit 0x1 is passed over and loses its in-global mark.
    auto* shared = new subjectInfo_t;
    shared->id = 51;
    shared->flags = 0x1;
    shared->matchIsGlobal = 1;
    folders.append(shared);
    folder->isSameFolder = 0;
    folder->matchId = 0;
    // The unreadable text does not stop this run: target 6 is the same folder and ends the scan
    // before target 7's date comes up for comparison with it.
    targets[4]->deployTimeText = u"no date";
    ASSERT_EQ(p.findMatchingFolders(folders, targets, 0, 0, 2), 0);
    EXPECT_EQ(shared->matchId, 0u);
    EXPECT_EQ(shared->matchIsGlobal, 0);
    // Two dated targets whose dates cannot be compared stop the matching.
    folder->isSameFolder = 0;
    folder->matchId = 0;
    folder->matchDeployTime = u"";
    targets[4]->deployTimeText = u"01/01/2020 00:00:00";
    targets[6]->deployTimeText = u"13/45/2040 99:00:00";
    // Skip-same is on again, so the scan reaches target 7. Its month 13 and hour 99 are no date,
    // the comparison with target 5 fails, and the whole call returns -1 instead of choosing one of
    // them.
    ASSERT_EQ(p.findMatchingFolders(folders, targets, 1, 0, 2), -1);
    EXPECT_EQ(p.getAppErrNo(), 220u);
    EXPECT_EQ(p.getAppErrMsg(), qvGetMsg(12416));
    folders.clearAndDestroy();
    targets.clearAndDestroy();
}

// Each shared folder gives one name entry. Its id is raised for a global folder, flag holds the
// folder's own place (0x20 local, 0x40 global), and flags describes the match with the same two
// place bits for the matched folder.
TEST_F(DepMatchTest, SharedFolderEntriesShowEachMatchAndItsKind) {
    struct Case {
        int global;
        uint32_t matchId;
        int matchGlobal, same, outOfDate, compared, options;
        uint32_t id;
        int flag, flags;
        const char16_t* matchName;
    };
    // A current match shows 0x1, the same folder 0x4. A stale match is shown only once a
    // comparison is attached, then with 0x2 and 0x8; without one the entry looks unmatched and has
    // no name. In the last row the folder's option bit 0x2 adds 0x10, and the folder is global
    // while its match is local, so flag is 0x40 and flags holds 0x20.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 5, 0x20, 0, u""},
        {0, 40, 0, 0, 0, 0, 0, 5, 0x20, 0x1 | 0x20, u"local40"},
        {0, 40, 0, 0, 1, 0, 0, 5, 0x20, 0, u""},
        {0, 40, 0, 0, 1, 1, 0, 5, 0x20, 0x2 | 0x8 | 0x20, u"local40"},
        {1, 41, 1, 1, 0, 0, 0, 5 + kMatchTestGlobal, 0x40, 0x4 | 0x40, u"global41"},
        {1, 40, 0, 0, 0, 0, 0x2, 5 + kMatchTestGlobal, 0x40, 0x1 | 0x20 | 0x10, u"local40"},
    };
    for (const Case& c : cases) {
        MatchProbe p;
        // The two targets have different names and lie in different lists, so the name in the
        // entry shows that matchIsGlobal picked the right list.
        p.addTarget(40)->name = u"local40";
        p.addTarget(41, 1)->name = u"global41";
        auto* f = new subjectInfo_t;
        f->id = 5;
        f->name = u"F";
        f->matchId = c.matchId;
        f->matchIsGlobal = c.matchGlobal;
        f->isSameFolder = c.same;
        f->isOutOfDate = c.outOfDate;
        f->flags = c.options;
        // The comparison is attached but not run, so its presence is what makes the stale match
        // visible.
        if (c.compared) f->compareManager = new TCompareManager(&src, &tgt);
        (c.global ? p.m_globalDepSubjects : p.m_localDepSubjects).append(f);
        RWTPtrOrderedVector<newName_t> names(4);
        ASSERT_EQ(p.createSharedSubjNames(names), 0);
        ASSERT_EQ(names.entries(), 1u);
        EXPECT_EQ(names[0]->id, c.id);
        EXPECT_EQ(names[0]->flag, c.flag);
        EXPECT_EQ(names[0]->flags, c.flags) << c.matchId << " " << c.outOfDate << c.compared;
        EXPECT_EQ(names[0]->newName, QvUString(c.matchName));
        names.clearAndDestroy();
    }
}

// The choices offered for one folder begin with the folder itself and continue with its usable
// targets. The relation bits go into flag, with 0x4 for the same folder, 0x1 for a related one and
// 0x2 for a stale one. The current choice is marked by 0x4 in flags.
TEST_F(DepMatchTest, OverrideEntriesMarkRelationsAndTheCurrentChoice) {
    MatchProbe p;
    p.scripted = 1;
    existingSubjectInfo_t* same = p.addTarget(5);
    same->name = u"same";
    p.addTarget(40)->name = u"related";
    existingSubjectInfo_t* stale = p.addTarget(41);
    stale->name = u"stale";
    stale->isShared = 0;  // not writable
    // Scripted as related and yet absent from both expected lists, because a target with
    // tag10Value set is excluded.
    p.addTarget(42)->tag10Value = 1;
    p.addTarget(43, 1)->name = u"global";
    p.relationOf = {{5, {1, 0, 1}}, {40, {1, 0, 0}}, {41, {1, 1, 0}}, {42, {1, 0, 0}}, {43, {1, 0, 0}}};
    subjectInfo_t folder;
    folder.id = 5;
    folder.name = u"F";
    folder.isShared = 1;
    folder.matchId = 43;
    folder.matchIsGlobal = 1;  // the choice is known by the matched folder's own place
    struct Case {
        int localOnly, writableOnly, dropSame;
        std::vector<uint32_t> ids;
        std::vector<int> flag, flags;
    };
    const uint32_t g = kMatchTestGlobal;
    // In the first row id 5 appears twice: once as the folder itself with 0x20 alone, once as the
    // target that is the same folder. In the second row the three switches each remove one entry:
    // local-only drops global 43, writable-only drops 41 and drop-same drops the target 5.
    const Case cases[] = {
        {0, 0, 0, {5, 5, 40, 41, 43 + g}, {0x20, 0x20 | 0x4, 0x20 | 0x1, 0x2, 0x40 | 0x1}, {0, 0, 0, 0, 0x4}},
        {1, 1, 1, {5, 40}, {0x20, 0x20 | 0x1}, {0, 0}},
    };
    for (const Case& c : cases) {
        RWTPtrOrderedVector<newName_t> names(4);
        ASSERT_EQ(p.createOverrideNames(names, &folder, 0, c.localOnly, c.writableOnly, c.dropSame), 0);
        std::vector<uint32_t> ids;
        std::vector<int> flag, flags;
        // The fields are copied into plain vectors so that one comparison covers both the order
        // and the number of entries.
        for (const newName_t* n : names) {
            ids.push_back(n->id);
            flag.push_back(n->flag);
            flags.push_back(n->flags);
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(flag, c.flag);
        EXPECT_EQ(flags, c.flags);
        names.clearAndDestroy();
    }
}

}  // namespace depmatch_test
