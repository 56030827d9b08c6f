// The folder comparison over the reference host's scripted fetchers: what reaches the host, how
// records pair, what the id maps and the claim lists keep, and how a failed fetch ends a run.

#include "reposit/compare/cmpmgr.h"

#include <gtest/gtest.h>

#include <memory>

#include "reposit/object/tverprop.h"
#include "reposit/platform/utils/qvmsg.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/compare/cmp_testkit.h"

namespace {

// Makes the id maps and the two claim functions callable from the tests, without changing what
// they do. setNewId is among them, so the map rules can be tested without a folder run.
class CmpmgrManager : public TCompareManager {
  public:
    using TCompareManager::getNewId;
    using TCompareManager::getOldId;
    using TCompareManager::matchSrcRTask;
    using TCompareManager::matchSrcRWidget;
    using TCompareManager::setNewId;
    using TCompareManager::TCompareManager;
};

constexpr unsigned kCmpmgrSourceFolder = 1;
constexpr unsigned kCmpmgrTargetFolder = 2;

// Both sides of a comparison are scripted per operation and folder. A test fills the lists, runs a
// manager and then looks at three results: the messages sent, the counters in the options, and the
// ids paired in the maps.
struct CmpmgrFixture : ::testing::Test {
    cmp_test::Recorder recorder;
    TRefRepository source{u"SRC"};
    TRefRepository target{u"TGT"};

    void SetUp() override {
        source.setIdentityTexts(u"src-id", u"host", 1, u"", u"");
        target.setIdentityTexts(u"tgt-id", u"host", 1, u"", u"");
        // The bracketed numbers make each message recognisable, so a whole report can be compared
        // as one string and shows the order of its parts as well. Lines with names carry group and
        // name, and the outdated ones also version and folder for each side.
        qvSetMsgCatalogue({
            {12858, u"[12858 %s > %s]"},
            {12859, u"[12859]"},
            {12983, u"[12983]"},
            {12984, u"[12984 %d]"},
            {12985, u"[12985 %d]"},
            {12986, u"[12986 %d]"},
            {12801, u"[12801]"},
            {12802, u"[12802 %s:%s]"},
            {12803, u"[12803 %s:%s %u %s %u %s]"},
            {12804, u"[12804 %s:%s %u %s %u %s]"},
            {12805, u"[12805 %s:%s]"},
            {12807, u"[12807]"},
            {12820, u"[12820]"},
            {12821, u"[12821 %s]"},
            {12824, u"[12824 %s]"},
            {12826, u"[12826]"},
        });
    }
    void TearDown() override { qvSetMsgCatalogue({}); }

    // The stamp is the field that decides whether a pair is outdated; the version is always 1. Two
    // records made with the default stamp therefore match cleanly.
    static objectInfo record(const char16_t* group, const char16_t* name, uint32_t id, uint32_t stamp = 1) {
        objectInfo o;
        o.groupName = group;
        o.name = name;
        o.objectId = id;
        o.changeStamp = stamp;
        o.versionNumber = 1;
        return o;
    }
    std::unique_ptr<CmpmgrManager> manager(unsigned kinds, unsigned display, int direction = 1) {
        auto m = std::make_unique<CmpmgrManager>(&source, &target);
        m->setCompareObjects(kinds, 1);
        m->setDisplayOptions(display, 1);
        m->setCompareDirection(direction);
        return m;
    }
    int run(CmpmgrManager& m) {
        return m.compareFolders(kCmpmgrSourceFolder, u"A", kCmpmgrTargetFolder, u"B");
    }
    // Returns the script's own list, so assigning to it replaces what the next run fetches and
    // push_back extends it. What an earlier pass put there stays until it is replaced or cleared.
    std::vector<objectInfo>& sources(const char* op) {
        return source.compareScript().list(op, kCmpmgrSourceFolder);
    }
    std::vector<objectInfo>& targets(const char* op) {
        return target.compareScript().list(op, kCmpmgrTargetFolder);
    }
    // Searches from the end, so the latest count sent for a sub code answers. Zero counts are not
    // sent at all, hence 0 when no such message is found.
    int countSent(int subCode) const {
        for (auto it = recorder.messages().rbegin(); it != recorder.messages().rend(); ++it)
            if (it->code == 297 && it->value == subCode) return it->number;
        return 0;
    }
    static int occurrences(const QvUString& text, const char16_t* what) {
        int n = 0;
        const QvUString needle(what);
        for (size_t at = text.find(needle); at != QvUString::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }
};

TEST_F(CmpmgrFixture, AFolderComparedWithItselfSendsNothing) {
    // The same repository and the same folder number on both sides end the call before the heading
    // and before any fetch, with success as the result.
    CmpmgrManager m(&source, &source);
    EXPECT_EQ(m.compareFolders(5, u"F", 5, u"F"), 0);
    EXPECT_TRUE(recorder.messages().empty());
    EXPECT_TRUE(source.compareScript().calls.empty());
}

TEST_F(CmpmgrFixture, AnEmptyMaskSendsHeadingResultSummaryAndEndOnly) {
    auto m = manager(0, 0);
    EXPECT_EQ(run(*m), 0);
    const auto& sent = recorder.messages();
    // The heading travels alone and names the target repository. Result and summary are joined in
    // one text, and code 301 closes the run. There is no message with code 297 because all counts
    // are zero.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].code, 302);
    EXPECT_EQ(sent[0].text, QvUString(u"[12858 SRC/A > TGT/B]"));
    EXPECT_EQ(sent[0].repository, &target);
    EXPECT_EQ(sent[1].code, 302);
    EXPECT_EQ(sent[1].text, QvUString(u"[12859][12983][12984 0][12985 0][12986 0]"));
    EXPECT_EQ(sent[2].code, 301);
    EXPECT_TRUE(sent[2].isText && sent[2].text.isEmpty());
    // The folders are themselves recorded as a pair, under kind 6, even when no kind of object was
    // chosen.
    EXPECT_EQ(m->getNewId(6, kCmpmgrSourceFolder), kCmpmgrTargetFolder);
    // An empty mask still costs the target one fetch, that of its non-reusable task ids.
    EXPECT_EQ(target.compareScript().calls, (std::vector<std::string>{"fetchNonReusableTaskIds 2"}));
}

TEST_F(CmpmgrFixture, EqualNamesPairOneToOneInListOrderIgnoringCase) {
    // Both targets equal all three sources when case is ignored, so the order decides: source 1
    // takes 11, source 2 takes 12, and source 3 finds both used up.
    targets("fetchSources") = {record(u"db", u"A", 11), record(u"db", u"a", 12)};
    sources("fetchSources") = {record(u"db", u"A", 1), record(u"db", u"A", 2), record(u"DB", u"A", 3)};
    auto m = manager(RClientCompareObject::kSources, 0x7);
    EXPECT_EQ(run(*m), 0);
    const QvUString report = recorder.report();
    EXPECT_EQ(occurrences(report, u"CMP-MAT[12802 db:A]"), 2) << report.toUtf8();
    EXPECT_EQ(occurrences(report, u"ERR-RGB[12805 DB:A]"), 1) << report.toUtf8();
    EXPECT_EQ(m->getOptions().matches, 2);
    EXPECT_EQ(m->getOptions().notFound, 1);
    // The counters of the options also reach the host, with sub code 6002 for matches and 6001 for
    // records not found.
    EXPECT_EQ(countSent(6002), 2);
    EXPECT_EQ(countSent(6001), 1);
    EXPECT_EQ(m->getNewId(1, 1), 11u);
    EXPECT_EQ(m->getNewId(1, 2), 12u);
    EXPECT_EQ(m->getNewId(1, 3), 0u);
}

// A source stamp below the target's gives 12803, one above it gives 12804, and equal stamps give a
// plain match. The versions are 1 on both sides, so they play no part in the choice.
TEST_F(CmpmgrFixture, ChangeStampsChooseTheOutdatedMessage) {
    struct Case {
        uint32_t sourceStamp, targetStamp;
        const char16_t* line;
    } cases[] = {
        {1, 2, u"ERR-WARN[12803 db:A 1 SRC/A 1 TGT/B]"},
        {3, 2, u"ERR-WARN[12804 db:A 1 SRC/A 1 TGT/B]"},
        {2, 2, u"CMP-MAT[12802 db:A]"},
    };
    for (const Case& c : cases) {
        cmp_test::sent().clear();
        targets("fetchSources") = {record(u"db", u"A", 11, c.targetStamp)};
        sources("fetchSources") = {record(u"db", u"A", 1, c.sourceStamp)};
        auto m = manager(RClientCompareObject::kSources, 0x7);
        EXPECT_EQ(run(*m), 0);
        EXPECT_EQ(occurrences(recorder.report(), c.line), 1) << recorder.report().toUtf8();
        EXPECT_EQ(m->getOptions().outdated, c.sourceStamp != c.targetStamp ? 1 : 0);
    }
}

TEST_F(CmpmgrFixture, ADoublyDeletedPairRecordsItsIdsWithoutLineOrCount) {
    for (uint32_t extraId : {0u, 5u}) {
        cmp_test::sent().clear();
        objectInfo s = record(u"db", u"A", 1), t = record(u"db", u"A", 11);
        // The statuses 9 and 10 both count as deleted here. With one of them on each side, the
        // pair gets neither a line nor a count, yet its ids must still be mapped.
        s.versionStatus = 9;
        t.versionStatus = 10;
        s.groupId = 21;
        t.groupId = 31;
        s.extraId = extraId;
        t.extraId = 41;
        sources("fetchSources") = {s};
        targets("fetchSources") = {t};
        auto m = manager(RClientCompareObject::kSources, 0x7);
        EXPECT_EQ(run(*m), 0);
        // The whole report is compared: between the opening text 12801 and the closing text 12807
        // stands no line for the pair, and the three summary counts are 0.
        EXPECT_EQ(recorder.report(),
                  QvUString(u"[12858 SRC/A > TGT/B][12801][12807][12859][12983][12984 0][12985 0][12986 0]"));
        ASSERT_EQ(m->getIdMap(1).entries(), 1u);
        EXPECT_EQ(m->getIdMap(1)[0]->name, QvUString(u"db:A"));
        EXPECT_EQ(m->getIdMap(1)[0]->newId, 11u);
        // The groups are mapped along with the records, 21 to 31 under kind 11.
        EXPECT_EQ(m->getNewId(11, 21), 31u);
        // The target's extra id is 41 in both passes, so it is the zero on the source side alone
        // that keeps a record out of map 49.
        EXPECT_EQ(m->getIdMap(49).entries(), extraId ? 1u : 0u);
        if (extraId) {
            EXPECT_EQ(m->getNewId(49, extraId), 41u);
        }
    }
}

// The target has a record and the source has none. Direction 1 walks the sources and so never
// mentions it; direction 2 also reports and counts what is left in the target.
TEST_F(CmpmgrFixture, TwoWayComparisonReportsTargetOnlyRecordsByTheirOwnNames) {
    for (int direction : {1, 2}) {
        cmp_test::sent().clear();
        targets("fetchSources") = {record(u"db", u"Only", 11)};
        sources("fetchSources") = {};
        auto m = manager(RClientCompareObject::kSources, 0x7, direction);
        EXPECT_EQ(run(*m), 0);
        EXPECT_EQ(occurrences(recorder.report(), u"ERR-RGB[12805 db:Only]"), direction == 2 ? 1 : 0);
        EXPECT_EQ(m->getOptions().notFound, direction == 2 ? 1 : 0);
    }
}

TEST_F(CmpmgrFixture, AnUnpairedSourceTransformationIsKeptForClaimsEvenWithDisplayOff) {
    sources("fetchWidgets") = {record(u"", u"W", 7), record(u"", u"V", 8)};
    auto m = manager(RClientCompareObject::kWidgets, 0);
    EXPECT_EQ(run(*m), 0);
    // Display options only hold back the lines: the two records are still counted as not found and
    // still kept for claims.
    EXPECT_EQ(occurrences(recorder.report(), u"[12824"), 0);
    ASSERT_EQ(m->getUnmatchedWidgets().entries(), 2u);
    EXPECT_EQ(m->getUnmatchedWidgets()[0]->objectId, 7u);
    EXPECT_EQ(m->getUnmatchedWidgets()[0]->name, QvUString(u"W"));
    EXPECT_EQ(m->getOptions().notFound, 2);
    struct Claim {
        unsigned id;
        const char16_t* name;
        int claimed;
    } claims[] = {{7, u"other", 0}, {7, u"w", 1}, {7, u"W", 0}, {7, u"", 0}, {8, u"", 1}, {9, u"", 0}};
    for (const Claim& c : claims) EXPECT_EQ(m->matchSrcRWidget(c.id, c.name), c.claimed) << c.id;
    EXPECT_EQ(m->matchSrcRTask(7), 0);
}

TEST_F(CmpmgrFixture, EachRunStartsWithEmptyClaimLists) {
    sources("fetchWidgets") = {record(u"", u"W", 7)};
    auto m = manager(RClientCompareObject::kWidgets, 0);
    // The claim at the end of a pass empties the list, and the next run fetches and keeps the same
    // record again; the count of 1 shows that runs do not add up.
    for (int runNumber = 1; runNumber <= 3; ++runNumber) {
        EXPECT_EQ(run(*m), 0);
        ASSERT_EQ(m->getUnmatchedWidgets().entries(), 1u) << "run " << runNumber;
        // The claim of this run's record: a record left by an earlier run would not be claimable.
        EXPECT_EQ(m->matchSrcRWidget(7, u"W"), 1) << "run " << runNumber;
    }
}

TEST_F(CmpmgrFixture, IdMapsKeepTheFirstNewIdAndIndexChildKinds) {
    CmpmgrManager m(&source, &target);
    // The first new id recorded for an old id stays. The second call, with 9, adds no record and
    // changes none, so 9 leads back to nothing.
    m.setNewId(28, 5, 7, u"x");
    m.setNewId(28, 5, 9, u"y");
    EXPECT_EQ(m.getNewId(28, 5), 7u);
    EXPECT_EQ(m.getIdMap(28).entries(), 1u);
    EXPECT_EQ(m.getOldId(28, 7, 0), 5u);
    EXPECT_EQ(m.getOldId(28, 9, 0), 0u);
    // A zero on either side means there is no pair to remember, so neither call adds a record.
    m.setNewId(4, 0, 3);
    m.setNewId(4, 3, 0);
    EXPECT_TRUE(m.getIdMap(4).isEmpty());
    // Child kinds: sequence 10000 is map 57; a child may be recorded before its new id is known.
    m.setNewId(10000, 5, 0, nullptr, 3, 0);
    m.setNewId(10000, 6, 8, nullptr, 3, 4);
    m.setNewId(10000, 5, 8, nullptr, 3, 4, 0, 11, 12);
    m.setNewId(10000, 5, 9, nullptr, 3, 5, 0, 13, 14);
    ASSERT_EQ(m.getIdMap(57).entries(), 2u);
    // Compares addresses: both numbers lead to one and the same map, not to two maps with equal
    // content.
    EXPECT_EQ(&m.getIdMap(57), &m.getIdMap(10000));
    EXPECT_EQ(m.getIdMap(57)[0]->oldParentId, 3u);
    EXPECT_EQ(m.getIdMap(57)[0]->newId, 8u);
    EXPECT_EQ(m.getIdMap(57)[0]->extra1, 11u);
    // Both records now carry new id 8: the older record answers.
    EXPECT_EQ(m.getOldId(10000, 8, 0), 5u);
    EXPECT_EQ(m.getOldId(57, 8, 4), 5u);
    EXPECT_EQ(m.getOldId(57, 8, 5), 0u);
    RefAssertScope asserts;
    // Kind 62 is refused, and so is a parent given for kind 4, which is not a child kind. Both
    // calls raise an assert and record nothing.
    m.setNewId(62, 1, 1);
    m.setNewId(4, 1, 1, nullptr, 2, 0);
    EXPECT_EQ(asserts.count(), 2u);
    EXPECT_TRUE(m.getIdMap(4).isEmpty());
}

TEST_F(CmpmgrFixture, DeployedVersionsRenameSourcesOnlyWhenTheirTypeHasAnEntry) {
    struct Case {
        unsigned entryType;  // the deployed entry's object type
        uint32_t entryVersion;
        int matches;
    } cases[] = {{1, 2, 1}, {1, 1, 0}, {2, 2, 0}};
    for (const Case& c : cases) {
        cmp_test::sent().clear();
        // The target is called db:Renamed and the source old:A, so they can pair only if the
        // deployed entry lends the source its names.
        targets("fetchSources") = {record(u"db", u"Renamed", 11)};
        objectInfo s = record(u"old", u"A", 1);
        s.versionStatus = 10;
        s.stateFlag = 1;
        sources("fetchSources") = {s};
        // The manager is given a plain pointer to this list. The list must stay filled until the
        // run is over, and the test frees the entries itself.
        RWTPtrSortedVector<TRepVersionProps> versions(4);
        auto* entry = new TRepVersionProps;
        entry->setSubjectId(kCmpmgrSourceFolder);
        entry->setObjectType(c.entryType);
        entry->setObjectId(1);
        // The source record has version 1. An entry of its type with version 2 makes it pair under
        // the new name; an entry with version 1, or one of type 2, leaves it without a match.
        entry->setVersionNumber(c.entryVersion);
        entry->setObjectName(u"Renamed");
        entry->setGroupName(u"db");
        versions.insert(entry);
        auto m = manager(RClientCompareObject::kSources, 0x7);
        m->deployedVersions = &versions;
        EXPECT_EQ(run(*m), 0);
        EXPECT_EQ(m->getOptions().matches, c.matches) << c.entryType << " " << c.entryVersion;
        EXPECT_EQ(m->getNewId(1, 1), c.matches ? 11u : 0u);
        if (c.matches) {
            // The map keeps the name the record was paired under, not the old one it was fetched
            // with.
            EXPECT_EQ(m->getIdMap(1)[0]->name, QvUString(u"db:Renamed"));
        }
        versions.clearAndDestroy();
    }
}

TEST_F(CmpmgrFixture, ShortcutPairsRecordIdsByTheSourceObjectType) {
    struct Case {
        uint32_t objectType;
        int kind;  // 0: nothing recorded
    } cases[] = {{21, 12}, {23, 28}, {24, 4}, {44, 28}, {99, 0}};
    std::vector<objectInfo> sourceRows, targetRows;
    for (const Case& c : cases) {
        objectInfo s = record(u"", u"S", c.objectType), t = record(u"", u"S", 100 + c.objectType);
        // Names built from the type make each pair unambiguous. The ids follow the same pattern:
        // type 21 is source id 21 and target id 121.
        s.name = t.name = QvUString::format(u"Shortcut%u", c.objectType);
        s.objectType = t.objectType = c.objectType;
        // A changed stamp does not make a shortcut outdated.
        t.changeStamp = 5;
        sourceRows.push_back(s);
        targetRows.push_back(t);
    }
    sources("fetchShortcuts") = sourceRows;
    targets("fetchShortcuts") = targetRows;
    auto m = manager(RClientCompareObject::kShortcuts, 0x7);
    EXPECT_EQ(run(*m), 0);
    // Type 99 is counted as a match like the others; it is only its ids that go into none of the
    // maps.
    EXPECT_EQ(m->getOptions().matches, 5);
    EXPECT_EQ(m->getOptions().outdated, 0);
    for (const Case& c : cases) {
        // Looks into all three maps for every pair, so an id recorded under the wrong kind fails
        // as surely as one that is absent.
        for (int kind : {4, 12, 28})
            EXPECT_EQ(m->getNewId(kind, c.objectType), kind == c.kind ? 100 + c.objectType : 0u)
                << c.objectType << " in " << kind;
    }
    ASSERT_EQ(m->getIdMap(12).entries(), 1u);
    EXPECT_EQ(m->getIdMap(12)[0]->objectType, 21u);
    EXPECT_EQ(source.compareScript().calls.back(), "fetchShortcuts 1");
}

TEST_F(CmpmgrFixture, AFailedTargetFetchSkipsTheSourceAndEndsTheRun) {
    // The target's list is fetched before the source's, so a failure here means that the source is
    // never asked for its records.
    target.compareScript().results["fetchSources"] = -1;
    target.compareScript().errorNumber = 77;
    target.compareScript().errorText = u"boom";
    sources("fetchSources") = {record(u"db", u"A", 1)};
    auto m = manager(RClientCompareObject::kSources | RClientCompareObject::kTargets, 0x7);
    EXPECT_EQ(run(*m), -1);
    EXPECT_EQ(m->getAppErrNo(), 77u);
    EXPECT_EQ(m->getAppErrMsg(), QvUString(u"boom"));
    for (const std::string& call : source.compareScript().calls) EXPECT_NE(call, "fetchSources 1");
    // The failure text takes the place of the closing text 12807 and of the result 12859, and
    // nothing of the second chosen kind appears. Summary and end message are still sent, so the
    // host sees every run finish.
    EXPECT_EQ(recorder.report(),
              QvUString(u"[12858 SRC/A > TGT/B][12801]Failed to complete compare folders.\n\n"
                        u"[12983][12984 0][12985 0][12986 0]"));
    EXPECT_EQ(recorder.messages().back().code, 301);
}

TEST_F(CmpmgrFixture, TheHostRunsAManagerForAClientRequestAndReturnsItsCounters) {
    targets("fetchSources") = {record(u"db", u"A", 11)};
    sources("fetchSources") = {record(u"db", u"A", 1), record(u"db", u"B", 2)};
    // The request starts the comparison and has no counters of the manager to read. They must be
    // copied into its own fields, here one match for A and one record not found for B.
    RClientCompareObject request(&source, &target);
    request.setCompareObjects(RClientCompareObject::kSources, 1);
    EXPECT_EQ(request.compareFolders(kCmpmgrSourceFolder, u"A", kCmpmgrTargetFolder, u"B", nullptr), 0);
    EXPECT_EQ(request.matches, 1);
    EXPECT_EQ(request.notFound, 1);
    EXPECT_EQ(request.outdated, 0);
}

}  // namespace

// Each source pairs with the first unpaired target of its names whatever order the sources come
// in: ascending, descending, jumbled, and with jumps back and forth over a longer list.
TEST_F(CmpmgrFixture, SourcesPairTheSameWhateverOrderTheyComeIn) {
    // The list holds "B" and "b" as 12 and 13, so the first source of that name takes 12 and the
    // second 13, then n00 to n49 with the ids 100 to 149.
    std::vector<objectInfo> listed = {record(u"db", u"a", 11), record(u"db", u"B", 12),
                                      record(u"db", u"b", 13), record(u"db", u"c", 14),
                                      record(u"db", u"e", 15)};
    for (unsigned k = 0; k < 50; ++k)
        listed.push_back(record(u"db", QvUString::format(u"n%02u", k).c_str(), 100 + k));
    struct Source {
        const char16_t* name;
        uint32_t id, paired;
    };
    // Each source is given with the target id it must get, or 0 for none. In the last order n40 is
    // followed by n07 and later by "a", so a search that only moved forward would miss them. n50
    // lies past the end of the list, and the second n06 finds its target taken.
    const std::vector<std::vector<Source>> orders = {
        {{u"A", 1, 11}, {u"b", 2, 12}, {u"B", 3, 13}, {u"c", 4, 14}, {u"d", 5, 0}, {u"e", 6, 15}},
        {{u"e", 6, 15}, {u"d", 5, 0}, {u"c", 4, 14}, {u"B", 3, 12}, {u"b", 2, 13}, {u"A", 1, 11}},
        {{u"c", 4, 14},
         {u"A", 1, 11},
         {u"e", 6, 15},
         {u"b", 2, 12},
         {u"d", 5, 0},
         {u"B", 3, 13},
         {u"b", 7, 0}},
        {{u"n05", 1, 105},
         {u"n06", 2, 106},
         {u"n40", 3, 140},
         {u"n07", 4, 107},
         {u"n49", 5, 149},
         {u"N00", 6, 100},
         {u"n50", 7, 0},
         {u"n06", 8, 0},
         {u"a", 9, 11},
         {u"n33", 10, 133},
         {u"n34", 11, 134}},
    };
    for (const std::vector<Source>& order : orders) {
        cmp_test::sent().clear();
        targets("fetchSources") = listed;
        // The script outlives the pass, so the sources of the previous order have to go before the
        // new ones are added.
        sources("fetchSources").clear();
        for (const Source& s : order) sources("fetchSources").push_back(record(u"db", s.name, s.id));
        auto m = manager(RClientCompareObject::kSources, 0x7);
        ASSERT_EQ(run(*m), 0);
        int matched = 0;
        for (const Source& s : order) {
            EXPECT_EQ(m->getNewId(1, s.id), s.paired) << QvUString(s.name).toUtf8() << " " << s.id;
            matched += s.paired != 0 ? 1 : 0;
        }
        EXPECT_EQ(m->getOptions().matches, matched);
        // Only sources can be counted as not found in direction 1, so the many targets left over
        // do not matter. The first order has six sources and five pairs, which leaves 1.
        EXPECT_EQ(m->getOptions().notFound, static_cast<int>(order.size()) - matched);
    }
}

// The host hands a folder's records over in its own order; records whose names differ only in
// case compare equal, and the first listed pairs first, however far apart the host lists them.
TEST_F(CmpmgrFixture, TargetsEqualIgnoringCasePairInTheOrderTheHostListsThem) {
    constexpr unsigned kNames = 40;
    std::vector<objectInfo>& listed = targets("fetchSources");
    // The unsigned counter is tested before it is lowered, so k runs from 39 down to 0 and the
    // loop ends without wrapping inside the body. The lower-case names are thus listed backwards,
    // ids 139 to 100.
    for (unsigned k = kNames; k-- > 0;)
        listed.push_back(record(u"db", QvUString::format(u"n%02u", k).c_str(), 100 + k));
    for (unsigned k = 0; k < kNames; ++k)
        listed.push_back(record(u"DB", QvUString::format(u"N%02u", k).c_str(), 200 + k));
    // Two sources for each name, with consecutive ids: k = 3 gives 7 and 8. The first must pair
    // with the lower-case target 103, listed earlier, and the second with 203.
    for (unsigned k = 0; k < kNames; ++k)
        for (unsigned copy = 0; copy < 2; ++copy)
            sources("fetchSources")
                .push_back(record(u"db", QvUString::format(u"n%02u", k).c_str(), 1 + 2 * k + copy));
    auto m = manager(RClientCompareObject::kSources, 0x7);
    ASSERT_EQ(run(*m), 0);
    for (unsigned k = 0; k < kNames; ++k) {
        EXPECT_EQ(m->getNewId(1, 1 + 2 * k), 100 + k) << k;
        EXPECT_EQ(m->getNewId(1, 2 + 2 * k), 200 + k) << k;
    }
    EXPECT_EQ(m->getOptions().matches, static_cast<int>(2 * kNames));
}

// One manager run twice over the same folders: the second run reports what the first did, the
// same records paired, counted and sent, and the same ids mapped.
TEST_F(CmpmgrFixture, ASecondRunOfOneManagerReportsWhatTheFirstDid) {
    // ORDERS pairs with "orders" although its stamp is older, so it is outdated but mapped.
    // ONLY_HERE has no target, ONLY_THERE goes unmentioned in direction 1, and the two W records
    // supply a clean match.
    sources("fetchSources") = {record(u"db", u"ORDERS", 1), record(u"db", u"ONLY_HERE", 2)};
    targets("fetchSources") = {record(u"db", u"orders", 11, 2), record(u"db", u"ONLY_THERE", 12)};
    sources("fetchWidgets") = {record(u"", u"W", 7)};
    targets("fetchWidgets") = {record(u"", u"W", 8)};
    auto m = manager(RClientCompareObject::kSources | RClientCompareObject::kWidgets, 0x7);
    std::vector<cmp_test::Sent> sent[2];
    int matches[2] = {}, notFound[2] = {};
    for (int round = 0; round < 2; ++round) {
        cmp_test::sent().clear();
        ASSERT_EQ(run(*m), 0) << round;
        // A copy is needed: the recorder hands out a reference to the one shared list, which the
        // next round clears.
        sent[round] = recorder.messages();
        matches[round] = m->getOptions().matches;
        notFound[round] = m->getOptions().notFound;
        EXPECT_EQ(m->getNewId(1, 1), 11u) << round;
        EXPECT_EQ(m->getNewId(1, 2), 0u) << round;
    }
    // Makes sure that something was matched; two runs that found nothing would pass the
    // comparisons that follow.
    EXPECT_GT(matches[0], 0);
    EXPECT_EQ(matches[1], matches[0]);
    EXPECT_EQ(notFound[1], notFound[0]);
    // Stops the test on different lengths, since the loop below uses one index for both lists.
    ASSERT_EQ(sent[1].size(), sent[0].size());
    ASSERT_FALSE(sent[0].empty());
    for (size_t i = 0; i < sent[0].size(); ++i) {
        EXPECT_EQ(sent[1][i].code, sent[0][i].code) << i;
        EXPECT_EQ(sent[1][i].text, sent[0][i].text) << i;
        EXPECT_EQ(sent[1][i].number, sent[0][i].number) << i;
    }
}
