// What paired objects own, compared over the reference host's scripted fetchers: the fetch mode
// chosen from the id lists, the one-pass merges of fields, ports, properties, variables and
// instances, and the comparison of one mapping or mapplet with another.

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

// Republishes the id lookups as public, so the tests can ask which target id a source id was
// paired with, and the reverse. It adds no behaviour and takes over the base constructors.
class CmpelemsManager : public TCompareManager {
  public:
    using TCompareManager::getNewId;
    using TCompareManager::getOldId;
    using TCompareManager::TCompareManager;
};

// The folder numbers double as keys of the scripted lists: what a test scripts under 1 on the
// source and 2 on the target is what a folder run fetches.
constexpr unsigned kCmpelemsSourceFolder = 1;
constexpr unsigned kCmpelemsTargetFolder = 2;

// For instances, type is the type they must share to pair and kind is the id of the object they
// stand for. An instance built with type 1 and kind 100 ends in the id map with extra1 100 and
// extra2 1.
secObjElem cmpelemsElem(uint32_t id, const char16_t* name, uint32_t type = 0, uint32_t kind = 0) {
    secObjElem e(id);
    e.name = name;
    e.objectType = type;
    e.elementKind = kind;
    return e;
}

// Version and change stamp are both 1 in every record, so a pair built here counts as a match and
// not as outdated. The group is the id of the owner, such as the mapping or mapplet an instance
// belongs to.
objectInfo cmpelemsRecord(const char16_t* name, uint32_t id, uint32_t type = 0, uint32_t group = 0) {
    objectInfo o;
    o.name = name;
    o.objectId = id;
    o.objectType = type;
    o.groupId = group;
    o.versionNumber = 1;
    o.changeStamp = 1;
    return o;
}

// The scripts belong to the two repositories and survive a run, so one script can serve several
// managers within a test. Managers are created in the test bodies and are gone before the
// repositories they point to.
struct CmpelemsFixture : ::testing::Test {
    cmp_test::Recorder recorder;
    TRefRepository source{u"SRC"};
    TRefRepository target{u"TGT"};

    void SetUp() override {
        source.setIdentityTexts(u"src-id", u"host", 1, u"", u"");
        target.setIdentityTexts(u"tgt-id", u"host", 1, u"", u"");
        std::unordered_map<int, QvUString> catalogue;
        // These messages take one name. The doubled percent sign survives the first formatting, so
        // 12799 is stored as "[12799 %s]" and becomes "[12799 ID]" when the comparison fills in
        // the name.
        for (int n : {12799, 12800, 12806, 12808, 12809, 12815, 12817, 12819, 12825, 12871,
                      12873, 12875, 12877, 12878, 12879, 12880, 12881, 12882, 12887, 12910})
            catalogue[n] = QvUString::format(u"[%d %%s]", n);
        // Trailers and framing messages take no argument.
        for (int n : {12874, 12876, 12888, 51312, 12889, 12872}) catalogue[n] = QvUString::format(u"[%d]", n);
        qvSetMsgCatalogue(catalogue);
    }
    // The catalogue is set through a free function and not held by the fixture, so it is emptied
    // here to keep these short texts out of later tests.
    void TearDown() override { qvSetMsgCatalogue({}); }

    // Direction 1 reports sources without a target; direction 2 also reports targets that no
    // source took. The tests that expect lines for target-only elements pass 2.
    std::unique_ptr<CmpelemsManager> manager(unsigned kinds, unsigned display, int direction = 1) {
        auto m = std::make_unique<CmpelemsManager>(&source, &target);
        m->setCompareObjects(kinds, 1);
        m->setDisplayOptions(display, 1);
        m->setCompareDirection(direction);
        return m;
    }
    int run(CmpelemsManager& m) {
        return m.compareFolders(kCmpelemsSourceFolder, u"A", kCmpelemsTargetFolder, u"B");
    }
    // Counts hits by restarting the search one character after the last one, so overlapping hits
    // count as well.
    static int occurrences(const QvUString& text, const char16_t* what) {
        int n = 0;
        const QvUString needle(what);
        for (size_t at = text.find(needle); at != QvUString::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }
    // Copies the elements to the heap and hands back a vector of bare pointers. Nothing frees them
    // when the vector goes, so a caller that put elements in has to end with clearAndDestroy.
    static RWTPtrSortedVector<secObjElem> list(std::initializer_list<secObjElem> elements) {
        RWTPtrSortedVector<secObjElem> l(8);
        for (const secObjElem& e : elements) l.insert(new secObjElem(e));
        return l;
    }
};

// The rows fix the limit and the choice. A list of 32 ids can still be sent, one of 33 cannot: 32
// and 32 give mode 2, 40 and 33 give mode 0 without a list. When both lists fit, the shorter wins,
// so 3 against 5 takes the per-object ids, and a tie goes to the bulk ids. An empty bulk list
// gives mode 3; an empty per-object list is not chosen, so 0 and 33 give mode 0.
TEST(CmpelemsFetchMode, FollowsTheLengthsOfTheTwoIdLists) {
    struct Case {
        size_t perObject, bulk;
        int mode;
        int listed;  // 0 none, 1 the per-object ids, 2 the bulk ids
    } cases[] = {{0, 1, 2, 2},  {3, 5, 1, 1},   {7, 0, 3, 0},   {0, 33, 0, 0},
                 {5, 33, 1, 1}, {40, 10, 2, 2}, {40, 33, 0, 0}, {32, 32, 2, 2}};
    for (const Case& c : cases) {
        RWTValOrderedVector<unsigned> perObject(64), bulk(64);
        for (size_t i = 0; i < c.perObject; ++i) perObject.append(unsigned(i + 1));
        for (size_t i = 0; i < c.bulk; ++i) bulk.append(unsigned(i + 100));
        // Starts at a real list, so the modes that send no ids pass only if the function itself
        // sets the pointer to null.
        const RWTValOrderedVector<unsigned>* chosen = &perObject;
        EXPECT_EQ(TCompareManager::chooseElementFetchMode(perObject, bulk, chosen), c.mode)
            << c.perObject << "," << c.bulk;
        const RWTValOrderedVector<unsigned>* expected = c.listed == 1   ? &perObject
                                                        : c.listed == 2 ? &bulk
                                                                        : nullptr;
        EXPECT_EQ(chosen, expected) << c.perObject << "," << c.bulk;
    }
}

// The element passes run behind a folder-level pairing: sources A (1) and B (2) pair with
// targets 11 and 12; B is fetched with the bulk (its state flag set), A on its own.
TEST_F(CmpelemsFixture, SourceFieldsMergeIgnoringCaseAndPairOneToOne) {
    objectInfo a = cmpelemsRecord(u"A", 1), b = cmpelemsRecord(u"B", 2);
    b.stateFlag = 1;
    source.compareScript().list("fetchSources", kCmpelemsSourceFolder) = {a, b};
    target.compareScript().list("fetchSources", kCmpelemsTargetFolder) = {cmpelemsRecord(u"A", 11),
                                                                          cmpelemsRecord(u"B", 12)};
    // The folder fetch answers for B only (mode 2 with B's id); A is fetched on its own.
    source.compareScript().owners[{"fetchSourceFields", kCmpelemsSourceFolder}] = {
        {2, 1, {cmpelemsElem(21, u"ID"), cmpelemsElem(22, u"X"), cmpelemsElem(23, u"x")}},
        {1, 1, {cmpelemsElem(99, u"never")}}};
    source.compareScript().ownerElements[{"fetchSourceFields", 1, 1}] = {cmpelemsElem(31, u"only")};
    // Only target 12 has fields. Target 11, the partner of A, has none, which leaves A's field
    // "only" without a match.
    target.compareScript().owners[{"fetchSourceFields", kCmpelemsTargetFolder}] = {
        {12, 1, {cmpelemsElem(41, u"id"), cmpelemsElem(42, u"x"), cmpelemsElem(43, u"extra")}}};
    for (int deploy : {0, 1}) {
        cmp_test::sent().clear();
        // The recorded calls pile up in the repository, so they are cleared for the search further
        // down to speak of this run alone.
        source.compareScript().calls.clear();
        auto m = manager(RClientCompareObject::kSourceFields, 0x7, 2);
        m->setIsDeployFolders(deploy, 0);
        EXPECT_EQ(run(*m), 0);
        const QvUString report = recorder.report();
        // Matches are counted and recorded in every run, but reported outside a deployment only.
        EXPECT_EQ(occurrences(report, u"CMP-MAT[12799 ID]"), deploy ? 0 : 1) << report.toUtf8();
        EXPECT_EQ(occurrences(report, u"CMP-MAT[12799 X]"), deploy ? 0 : 1);
        // "ID" (21) pairs with "id" (41) and "X" (22) with "x" (42), so case does not matter. Kind
        // 2 is the id map of source fields.
        EXPECT_EQ(m->getNewId(2, 21), 41u);
        EXPECT_EQ(m->getNewId(2, 22), 42u);
        // The second "x" finds no second target of that name.
        EXPECT_EQ(m->getNewId(2, 23), 0u);
        EXPECT_EQ(occurrences(report, u"ERR-RGB[12800 x]"), 1) << report.toUtf8();
        EXPECT_EQ(occurrences(report, u"ERR-RGB[12800 only]"), 1);
        // "extra" exists in the target only and is reported because this manager compares in
        // direction 2.
        EXPECT_EQ(occurrences(report, u"ERR-RGB[12800 extra]"), 1);
        EXPECT_EQ(occurrences(report, u"never"), 0);
        // Two sources, then fields: 2 pairs of objects and 2 of fields; not found: x, only, extra.
        EXPECT_EQ(m->getOptions().matches, 4);
        EXPECT_EQ(m->getOptions().notFound, 3);
        const auto& calls = source.compareScript().calls;
        EXPECT_NE(std::find(calls.begin(), calls.end(), "fetchSourceFields 1 2 2"), calls.end());
        EXPECT_NE(std::find(calls.begin(), calls.end(), "fetchSourceFields/owner 1 1"), calls.end());
    }
}

TEST_F(CmpelemsFixture, APairWhoseSourceSkipsTheFetchComparesAgainstNothing) {
    objectInfo a = cmpelemsRecord(u"A", 1);
    a.versionStatus = 10;  // fetched with the bulk, so the pair skips its own fetch
    // Z has no target of its name, so A with 11 is the only pair whose fields are compared.
    source.compareScript().list("fetchSources", kCmpelemsSourceFolder) = {a, cmpelemsRecord(u"Z", 2)};
    target.compareScript().list("fetchSources", kCmpelemsTargetFolder) = {cmpelemsRecord(u"A", 11)};
    target.compareScript().owners[{"fetchSourceFields", kCmpelemsTargetFolder}] = {
        {11, 1, {cmpelemsElem(41, u"f")}}};
    auto m = manager(RClientCompareObject::kSourceFields, 0x7, 2);
    EXPECT_EQ(run(*m), 0);
    // Fetches made for a single object are recorded with "/owner" in the call; none may appear,
    // since the pair's own fetch is skipped.
    for (const std::string& call : source.compareScript().calls)
        EXPECT_EQ(call.find("/owner"), std::string::npos);
    // With no source fields to hold against it, the target's field f is left over and direction 2
    // reports it as not found.
    EXPECT_EQ(occurrences(recorder.report(), u"ERR-RGB[12800 f]"), 1) << recorder.report().toUtf8();
}

TEST_F(CmpelemsFixture, OwnedElementsRecordTheirKindAndLineOnlyWhereTheKindSays) {
    struct Case {
        int kind;
        int match;
        bool lineInDeployment;
    } cases[] = {{2, 12799, false},
                 {5, 12808, false},
                 {10000, 12817, false},
                 {10003, 12881, false},
                 {10002, 12879, true}};
    for (const Case& c : cases) {
        for (int deploy : {0, 1}) {
            // A new manager for every pass starts with zero counters and empty id maps, which the
            // exact counts below depend on.
            CmpelemsManager m(&source, &target);
            m.setDisplayOptions(0x7, 1);
            m.setIsDeployFolders(deploy, 0);
            auto s = list({cmpelemsElem(5, u"Col")});
            auto t = list({cmpelemsElem(6, u"COL")});
            switch (c.kind) {
                case 2:
                    EXPECT_EQ(m.compareSource(s, t), 0);
                    break;
                case 5:
                    EXPECT_EQ(m.compareTarget(s, t), 0);
                    break;
                case 10000:
                    EXPECT_EQ(m.compareWidget(7, 8, s, t), 0);
                    break;
                case 10003:
                    EXPECT_EQ(m.compareInitProps(7, 8, s, t), 0);
                    break;
                default:
                    EXPECT_EQ(m.compareMappingVariables(7u, 8u, s, t), 0);
                    break;
            }
            // The line is expected when the two flags agree: kind 2 has false and shows its line
            // with deploy 0, kind 10002 has true and shows it with deploy 1.
            const bool line = c.lineInDeployment == (deploy != 0);
            // The text is read from the batcher because no folder run takes place here: one short
            // line stays in the buffer and does not reach the recorder.
            EXPECT_EQ(
                occurrences(m.getBatcher().getText(), QvUString::format(u"CMP-MAT[%d Col]", c.match).c_str()),
                line ? 1 : 0)
                << c.kind << " deploy " << deploy;
            EXPECT_EQ(m.getOptions().matches, 1);
            EXPECT_EQ(m.getNewId(c.kind, 5), 6u) << c.kind;
            // The merge writes the source's id into the paired target element. The lists are
            // changed by a comparison, which is why each pass builds new ones.
            EXPECT_EQ(t[0]->matchedBy, 5u);
            // The kinds from 10000 up are compared below a parent pair, here 7 in the source and 8
            // in the target. Their reverse lookup takes the new parent, so 6 below 8 leads back to
            // 5.
            if (c.kind >= 10000) {
                EXPECT_EQ(m.getOldId(c.kind, 6, 8), 5u);
            }
            s.clearAndDestroy();
            t.clearAndDestroy();
        }
    }
}

TEST_F(CmpelemsFixture, TheTwoWayLineOfTargetFieldsIsItsOwnText) {
    CmpelemsManager m(&source, &target);
    m.setDisplayOptions(0x1, 1);
    m.setCompareDirection(2);
    auto s = list({});
    auto t = list({cmpelemsElem(6, u"Lonely")});
    EXPECT_EQ(m.compareTarget(s, t), 0);
    // This message is not in the catalogue of the fixture, so the text appears without a bracketed
    // number.
    EXPECT_EQ(m.getBatcher().getText(),
              QvUString(u"ERR-RGBNo match found for target table field: Lonely. \n"));
    t.clearAndDestroy();
}

// With nonReusable 0 the transformation pair is always recorded. With 1 the target's id must be
// listed, and the source's id must be either listed or claimable: listed in both passes, a target
// listed alone fails, the same with a claimable source passes, and a source listed and claimable
// without a listed target fails.
TEST_F(CmpelemsFixture, InstancesPairWithinTheirTypeAndRecordWhatTheyStandFor) {
    struct Case {
        int nonReusable;
        bool sourceListed, targetListed, claimable;
        bool transformationRecorded;
    } cases[] = {
        {0, false, false, false, true}, {1, false, false, false, false}, {1, true, true, false, true},
        {1, false, true, false, false}, {1, false, true, true, true},    {1, true, false, true, false},
    };
    for (const Case& c : cases) {
        source.compareScript().ids[{"fetchNonReusableWidgetIds", kCmpelemsSourceFolder}] =
            c.sourceListed ? std::vector<unsigned>{300} : std::vector<unsigned>{};
        target.compareScript().ids[{"fetchNonReusableWidgetIds", kCmpelemsTargetFolder}] =
            c.targetListed ? std::vector<unsigned>{400} : std::vector<unsigned>{};
        // The transformation 300 is one-sided in the source when it can be claimed.
        source.compareScript().list("fetchWidgets", kCmpelemsSourceFolder) = {};
        // The target has no transformations to fetch, so the folder run finds no partner for 300
        // and keeps it in the list of unpaired ones, from which the instance comparison can claim
        // it.
        if (c.claimable)
            source.compareScript().list("fetchWidgets", kCmpelemsSourceFolder) = {cmpelemsRecord(u"T", 300)};
        auto m = manager(RClientCompareObject::kWidgets, 0x7);
        m->setIsDeployFolders(0, c.nonReusable);
        // The folder run has to come before the instance comparison, because it is what leaves the
        // unpaired transformation 300 to be claimed.
        EXPECT_EQ(run(*m), 0);
        // Source definition instance "S" (type 1) and transformation instance "T" (type 3); a
        // target "S" of type 3 must not take the source instance.
        auto s = list({cmpelemsElem(1, u"S", 1, 100), cmpelemsElem(2, u"T", 3, 300),
                       cmpelemsElem(3, u"Tgt", 2, 500), cmpelemsElem(4, u"Q", 1, 101)});
        // The pairs to expect are 1 with 11, 2 with 14 and 3 with 13. "Q" has type 1 in the source
        // and 3 in the target, so equal names alone do not pair it.
        auto t = list({cmpelemsElem(11, u"s", 1, 200), cmpelemsElem(13, u"Tgt", 2, 600),
                       cmpelemsElem(12, u"S", 3, 999), cmpelemsElem(14, u"T", 3, 400),
                       cmpelemsElem(15, u"Q", 3, 201)});
        EXPECT_EQ(m->compareMappingInstances(7, 8, s, t), 0);
        EXPECT_EQ(m->getNewId(10001, 1), 11u);
        EXPECT_EQ(m->getNewId(10001, 2), 14u);
        EXPECT_EQ(m->getNewId(10001, 4), 0u);
        const auto& instances = m->getIdMap(10001);
        ASSERT_EQ(instances.entries(), 3u);
        EXPECT_EQ(instances[0]->extra1, 100u);
        EXPECT_EQ(instances[0]->extra2, 1u);
        EXPECT_EQ(instances[0]->oldParentId, 7u);
        // The definitions behind the instances, 100 with 200 and 500 with 600, get records of
        // their own only when nonReusable is 0. Kind 1 holds sources and kind 4 targets.
        EXPECT_EQ(m->getNewId(1, 100), c.nonReusable ? 0u : 200u);
        EXPECT_EQ(m->getNewId(4, 500), c.nonReusable ? 0u : 600u);
        EXPECT_EQ(m->getNewId(28, 300), c.transformationRecorded ? 400u : 0u)
            << c.nonReusable << c.sourceListed << c.targetListed << c.claimable;
        s.clearAndDestroy();
        t.clearAndDestroy();
    }
}

// ---- one mapping or mapplet ----

TEST_F(CmpelemsFixture, AGlobalSourceIsReadThroughItsGlobalFetcherAndKeepsItsIdInTheMappletRecord) {
    // The source repository owns its global repository.
    auto* globalRepository = new TRefRepository(u"GLOBAL");
    TRefRepository& global = *globalRepository;
    global.setIdentityTexts(u"glob-id", u"host", 1, u"", u"");
    // From here the source repository frees the global one; the reference stays good for as long
    // as the fixture's source does, and the test must not delete it.
    source.setGlobalRepository(globalRepository);
    objectInfo si = cmpelemsRecord(u"Inst", 5, 3, 70), si2 = cmpelemsRecord(u"Other", 6, 3, 70);
    // The extra ids are the transformations behind the instances: 50 must end up paired with 150
    // and 60 with 160 under kind 28.
    si.extraId = 50;
    si2.extraId = 60;
    objectInfo ti = cmpelemsRecord(u"inst", 15, 3, 80), ti2 = cmpelemsRecord(u"OTHER", 16, 3, 80);
    ti.extraId = 150;
    ti2.extraId = 160;
    global.compareScript().list("fetchMappingInstances", 1) = {si, si2};
    target.compareScript().list("fetchMappingInstances", 9) = {ti, ti2};
    CmpelemsManager m(&source, &target);
    m.setDisplayOptions(0x7, 1);
    EXPECT_EQ(m.compareInstances(0x80000000u, 3, 9, 4, u"Mlt", 1, nullptr), 0);
    // The source id with its top bit set reaches the global repository as id 1, with 1 as the last
    // figure of the call; the ordinary target id 9 goes out unchanged, with 0 there.
    EXPECT_EQ(global.compareScript().calls, (std::vector<std::string>{"fetchMappingInstances 1 3 1 1"}));
    EXPECT_EQ(target.compareScript().calls, (std::vector<std::string>{"fetchMappingInstances 9 4 1 0"}));
    EXPECT_EQ(m.getBatcher().getText(),
              QvUString(u"[12875 Mlt]CMP-MAT[12877 Inst]CMP-MAT[12877 Other][12876]"));
    // The mapplet itself is recorded once, at the first pair.
    ASSERT_EQ(m.getIdMap(12).entries(), 1u);
    EXPECT_EQ(m.getIdMap(12)[0]->oldId, 70u);
    EXPECT_EQ(m.getIdMap(12)[0]->newId, 80u);
    EXPECT_EQ(m.getIdMap(12)[0]->extra1, 0x80000000u);
    EXPECT_EQ(m.getIdMap(12)[0]->extra2, 44u);
    EXPECT_EQ(m.getNewId(28, 0x80000000u), 9u);
    EXPECT_EQ(m.getNewId(28, 50), 150u);
    EXPECT_EQ(m.getNewId(28, 60), 160u);
    // The parent in this lookup is the target's group, 80: instance 16 below it leads back to
    // source instance 6.
    EXPECT_EQ(m.getOldId(10001, 16, 80), 6u);
}

TEST_F(CmpelemsFixture, AGlobalSideWithoutItsFetcherSendsTheHeadingOnly) {
    CmpelemsManager m(&source, &target);
    m.setDisplayOptions(0x7, 1);
    // The target id has its top bit set, but the target repository was given no global repository.
    // The call still returns 0, and neither side is fetched, although the source could be read.
    EXPECT_EQ(m.compareMappingVariables(5, 1, 0x80000002u, 1, u"Map", 0, nullptr), 0);
    EXPECT_EQ(m.getBatcher().getText(), QvUString(u"[12887 Map]"));
    EXPECT_TRUE(target.compareScript().calls.empty());
    EXPECT_TRUE(source.compareScript().calls.empty());
}

TEST_F(CmpelemsFixture, OneMappingPairsEachTargetRecordOnce) {
    target.compareScript().list("fetchMappingInstances", 9) = {cmpelemsRecord(u"Dup", 15, 3, 80),
                                                               cmpelemsRecord(u"Dup", 16, 3, 80),
                                                               cmpelemsRecord(u"Src", 17, 1, 80)};
    // "dup" takes 15 and "DUP" takes 16, in list order, which leaves nothing for the third. "Src"
    // has type 3 here and type 1 in the target.
    source.compareScript().list("fetchMappingInstances", 5) = {
        cmpelemsRecord(u"dup", 1, 3, 70), cmpelemsRecord(u"DUP", 2, 3, 70), cmpelemsRecord(u"Dup", 3, 3, 70),
        cmpelemsRecord(u"Src", 4, 3, 70)};
    target.compareScript().list("fetchMappingVariables", 9) = {cmpelemsRecord(u"$$V", 25, 0, 80)};
    source.compareScript().list("fetchMappingVariables", 5) = {cmpelemsRecord(u"$$v", 21, 0, 70),
                                                               cmpelemsRecord(u"$$V", 22, 0, 70)};
    for (int deploy : {0, 1}) {
        CmpelemsManager m(&source, &target);
        m.setDisplayOptions(0x7, 1);
        m.setCompareDirection(2);
        m.setIsDeployFolders(deploy, 0);
        m.setCompareObjects(RClientCompareObject::kInstances | RClientCompareObject::kMappingVariables, 1);
        EXPECT_EQ(m.compareMapping(5, 1, 9, 1, u"Map", 0, nullptr), 0);
        EXPECT_EQ(m.getNewId(10001, 1), 15u);
        EXPECT_EQ(m.getNewId(10001, 2), 16u);
        // The third "Dup" finds no unpaired target, and "Src" of another type none at all.
        EXPECT_EQ(m.getNewId(10001, 3), 0u);
        EXPECT_EQ(m.getNewId(10001, 4), 0u);
        EXPECT_EQ(m.getNewId(10002, 21), 25u);
        EXPECT_EQ(m.getNewId(10002, 22), 0u);
        const QvUString report = m.getBatcher().getText();
        EXPECT_EQ(occurrences(report, u"ERR-RGB[12878 Dup]"), 1) << report.toUtf8();
        // One line for the source's "Src" and one for the target's: neither has a partner of its
        // type, and direction 2 reports both.
        EXPECT_EQ(occurrences(report, u"ERR-RGB[12878 Src]"), 2);
        EXPECT_EQ(occurrences(report, u"ERR-RGB[12880 $$V]"), 1);
        // Variables are reported as matches in a deployment only.
        EXPECT_EQ(occurrences(report, u"CMP-MAT[12879 $$v]"), deploy ? 1 : 0);
        // The matches are two instances and one variable. Not found are the third "Dup", "Src" on
        // each side and the second "$$V", four in all.
        EXPECT_EQ(m.getOptions().matches, 3);
        EXPECT_EQ(m.getOptions().notFound, 4);
        // Variables first, then instances.
        EXPECT_LT(report.find(QvUString(u"[12887 Map]")), report.find(QvUString(u"[12873 Map]")));
    }
}

TEST_F(CmpelemsFixture, AFailedOneMappingFetchKeepsTheHeadingAndTheError) {
    // The scripted result makes this one fetch fail; the error number and text then have to come
    // through to the manager's own error fields.
    source.compareScript().results["fetchMappingInstances"] = -1;
    source.compareScript().errorNumber = 31;
    source.compareScript().errorText = u"lost";
    CmpelemsManager m(&source, &target);
    EXPECT_EQ(m.compareInstances(5, 1, 9, 1, u"Map", 0, nullptr), -1);
    EXPECT_EQ(m.getAppErrNo(), 31u);
    // The heading is written before the fetch, so a failure leaves it standing, without match
    // lines or the closing text.
    EXPECT_EQ(m.getBatcher().getText(), QvUString(u"[12873 Map]"));
    RefAssertScope asserts;
    // A mapping id of 0 is refused with -1 and a single assert.
    EXPECT_EQ(m.compareMapping(0, 1, 9, 1, u"Map", 0, nullptr), -1);
    EXPECT_EQ(asserts.count(), 1u);
}

}  // namespace
