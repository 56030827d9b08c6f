// The conflict-resolution records: the tags each writes, what an absent part reads back as, the
// class a query or a list element must have, and every class through the archive hostile-input
// table.

#include "reposit/copy/rescflts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "reposit/copy/implkup.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/deployment/trepqry.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/serial/qvarchive.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/hostilebytes.h"

namespace {

using RescfltsTags = std::vector<short>;

// Builds a record with every part present: the three resolution kinds and one folder's
// configurations. The caller owns the result; the parts created here are handed over by the append
// calls and never deleted in this function.
TApplyConflicts* rescfltsFullRecord() {
    auto* all = new TApplyConflicts(32);
    all->appendResolution(new TLabelResolution(8, u"Release"));
    all->appendResolution(new TTypeResolution(128, 21));
    all->appendResolution(new TQryResolution(32, new TRepQuery));
    auto* folder = new TConflictsByFolder(7);
    folder->appendConfig(new TConfigInfo(u"m_load", u"Orders", 21, 0, 8));
    // One configuration names a database definition and the next passes null, so a single round
    // trip covers both the written and the left-out form of that field.
    folder->appendConfig(new TConfigInfo(u"s_load", nullptr, 68, 2, 0));
    all->appendFolderConflicts(folder);
    return all;
}

// Returns factories rather than finished records, so each pass of the caller's loop gets a fresh
// object it can own and delete. The query resolution appears twice, with a query and with null,
// because the two write different blocks.
std::vector<std::function<TObject*()>> rescfltsEveryRecord() {
    return {
        [] { return new TResolution(8, 0); },
        [] { return new TQryResolution(32, new TRepQuery); },
        [] { return new TQryResolution(32, nullptr); },
        [] { return new TLabelResolution(128, u"L1"); },
        [] { return new TTypeResolution(8, 2); },
        [] { return new TConfigInfo(u"src", u"dbd", 1, 0, 8); },
        [] {
            auto* f = new TConflictsByFolder(3);
            f->appendConfig(new TConfigInfo(u"t", nullptr, 2, 0, 0));
            return f;
        },
        [] { return rescfltsFullRecord(); },
    };
}

// Two checks in turn: each class id must lead to a runtime class that creates an object of that
// same id, then each sample record goes through write, read and write again before its bytes are
// handed to the hostile-input helper.
TEST(ConflictResolutions, EveryClassIsMadeByItsIdAndSurvivesHostileBytes) {
    const unsigned short ids[] = {CLASSID_TResolution,     CLASSID_TQryResolution, CLASSID_TLabelResolution,
                                  CLASSID_TTypeResolution, CLASSID_TConfigInfo,    CLASSID_TConflictsByFolder,
                                  CLASSID_TApplyConflicts};
    for (unsigned short id : ids) {
        // The asserts stop the test before a null runtime class or a null object is dereferenced;
        // the id is printed to tell which class was not registered.
        TRuntimeClass* rt = QvRuntimeClassManager::getRuntimeClass(id);
        ASSERT_NE(rt, nullptr) << id;
        std::unique_ptr<TObject> fresh(rt->CreateObject());
        ASSERT_NE(fresh, nullptr) << id;
        // Asks the created object itself, so a class registered under another one's id fails here.
        EXPECT_EQ(fresh->GetRuntimeClass()->m_wClassId, id);
    }
    for (const auto& make : rescfltsEveryRecord()) {
        std::unique_ptr<TObject> record(make());
        SCOPED_TRACE(record->GetRuntimeClass()->m_lpszClassName);
        const msgs_test::Bytes bytes = msgs_test::writeRoot(*record);
        auto back = msgs_test::readRoot(bytes);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetRuntimeClass(), record->GetRuntimeClass());
        // Comparing the second write with the first covers each written field without naming it: a
        // value lost or altered on reading changes the bytes.
        EXPECT_EQ(msgs_test::writeRoot(*back), bytes);
        // The helper gets reading and writing as callbacks. The writer is there so that an object
        // which a damaged stream still yields can be serialized again.
        expectHostileBytesReadOrFailWithoutHarm(
            bytes, [](const msgs_test::Bytes& b) { return msgs_test::readRoot(b); },
            [](const TObject& o) { return msgs_test::writeRoot(o); });
    }
}

// Level counts the blocks of one object from the base class down: for a query resolution, level 0
// is the TResolution part with tags 1 and 2, and level 1 is its own part, empty without a query
// and holding tag 1 with one.
TEST(ConflictResolutions, BlocksHoldTheTagsOfWhatIsThere) {
    TQryResolution noQuery(8, nullptr);
    TQryResolution withQuery(8, new TRepQuery);
    TConfigInfo noDbd(u"x", nullptr, 1, 0, 0);
    TConfigInfo withDbd(u"x", u"d", 1, 0, 0);
    // With neither list filled only tag 3 remains. Adding one resolution brings in tag 1, while
    // tag 2 stays out because no folder conflicts were added.
    TApplyConflicts bare(8);
    TApplyConflicts resolutionsOnly(8);
    resolutionsOnly.appendResolution(new TTypeResolution(8, 1));
    // The configuration goes in through appendReadConfig, not appendConfig. Tag 2 is written all
    // the same; the next test shows that the list behind it reads back empty.
    TConflictsByFolder readOnly(4);
    readOnly.appendReadConfig(new TConfigInfo(u"y", nullptr, 2, 0, 0));
    // The table keeps plain pointers to the local records above, so they have to be declared
    // before it and live until the loop ends.
    struct Case {
        const char* what;
        const TObject* record;
        int level;
        RescfltsTags tags;
    } cases[] = {
        {"query resolution base", &noQuery, 0, {1, 2}},
        {"no query", &noQuery, 1, {}},
        {"a query", &withQuery, 1, {1}},
        {"no database definition", &noDbd, 0, {1, 3, 4, 5}},
        {"a database definition", &withDbd, 0, {1, 2, 3, 4, 5}},
        {"no lists", &bare, 0, {3}},
        {"no folder conflicts", &resolutionsOnly, 0, {1, 3}},
        {"configurations read from a control file", &readOnly, 0, {1, 2}},
    };
    // The whole tag vector is compared, so a missing tag, an extra tag and a changed order all
    // fail.
    for (const Case& c : cases) EXPECT_EQ(msgs_test::blockTags(*c.record, c.level), c.tags) << c.what;
}

// Absence has two forms here: a folder's configuration list comes back present but empty, whereas
// the folder conflicts of TApplyConflicts, a missing query and a missing database definition come
// back as null. Callers must check accordingly.
TEST(ConflictResolutions, AbsentPartsReadBackAbsentAndReadConfigurationsStayHome) {
    TConflictsByFolder folder(4);
    folder.appendReadConfig(new TConfigInfo(u"y", nullptr, 2, 0, 0));
    auto backFolder = msgs_test::readRoot(msgs_test::writeRoot(folder));
    auto* f = msgs_test::as<TConflictsByFolder>(backFolder);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->getConfigs(), nullptr);
    EXPECT_TRUE(f->getConfigs()->isEmpty());
    EXPECT_TRUE(f->getReadConfigs().isEmpty());
    EXPECT_EQ(f->getFolderId(), 4u);

    // The default of 128 differs from the 32 of the single resolution, so mixing up the two values
    // on reading would show below.
    TApplyConflicts resolutionsOnly(128);
    resolutionsOnly.appendResolution(new TQryResolution(32, nullptr));
    auto backAll = msgs_test::readRoot(msgs_test::writeRoot(resolutionsOnly));
    auto* all = msgs_test::as<TApplyConflicts>(backAll);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->getFolderConflicts(), nullptr);
    EXPECT_EQ(all->getDefaultResolution(), 128u);
    ASSERT_NE(all->getResolutions(), nullptr);
    ASSERT_EQ(all->getResolutions()->entries(), 1u);
    // The list hands out TResolution pointers; the cast proves that the element was recreated as
    // its own class and not as the base.
    auto* query = dynamic_cast<TQryResolution*>((*all->getResolutions())[0]);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->getQuery(), nullptr);
    EXPECT_EQ(query->getResolution(), 32u);

    // Subtype 3 and resolution 8 differ from each other and from type 1, so if leaving out the
    // database name shifted the later fields, the subtype check would catch it.
    TConfigInfo noDbd(u"x", nullptr, 1, 3, 8);
    auto backConfig = msgs_test::readRoot(msgs_test::writeRoot(noDbd));
    auto* config = msgs_test::as<TConfigInfo>(backConfig);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->getDbdName(), nullptr);
    EXPECT_EQ(config->getObjectSubtype(), 3u);
}

TEST(ConflictResolutions, AnUnknownTagIsSkippedAndAWrongClassFailsTheRead) {
    // A label resolution with an extra tag the reader does not know.
    const auto extra = msgs_test::writeScripted(CLASSID_TLabelResolution, [](QvArchive& ar) {
        // The base part goes first, since the reader takes the TResolution block before the
        // label's own. Its second value, 5, is checked afterwards to show that the odd tag left
        // the base alone.
        TResolution(8, 5).serialize(ar);
        ar.writeObjectBegin();
        // Tag 9 stands ahead of tag 1, so the reader has to step over its value to reach the label
        // name. Placed last, it could go unnoticed by a reader that simply stops early.
        ar.writeUInt(9, 77);
        ar.writeString(1, u"Gold");
        ar.writeObjectEnd();
    });
    auto back = msgs_test::readRoot(extra);
    auto* label = msgs_test::as<TLabelResolution>(back);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getLabelName(), QvUString(u"Gold"));
    EXPECT_EQ(label->getSecondValue(), 5u);

    RefAssertScope asserts;
    struct Case {
        const char* what;
        unsigned short classId;
        std::function<void(QvArchive&)> body;
    } cases[] = {
        {"a query that is a label resolution", CLASSID_TQryResolution,
         [](QvArchive& ar) {
             // Apart from the class of the object under tag 1 the stream has the shape the reader
             // expects. A label resolution is also a TResolution, so checking only for the common
             // base would let it through.
             TResolution(8).serialize(ar);
             ar.writeObjectBegin();
             ar.writeObject(1, TLabelResolution(8, u"L"));
             ar.writeObjectEnd();
         }},
        {"a folder configuration that is a resolution", CLASSID_TConflictsByFolder,
         [](QvArchive& ar) {
             // Writes the base part that comes before the block of a folder record, just as
             // TResolution does for the query case.
             TObject().serialize(ar);
             ar.writeObjectBegin();
             ar.writeUInt(1, 3);
             // Tag 2 is the folder's configuration list. One element is announced and one is
             // written, which leaves its class as the reason for failure.
             const unsigned h = ar.writeArrayBegin(2, 1);
             TResolution wrong(8);
             ar.writeArrayElement(&wrong);
             ar.writeArrayEnd(h);
             ar.writeObjectEnd();
         }},
        {"a resolution that is a folder", CLASSID_TApplyConflicts,
         [](QvArchive& ar) {
             TObject().serialize(ar);
             ar.writeObjectBegin();
             // Tag 1 is the list of resolutions here, and a folder record is not a TResolution at
             // all.
             const unsigned h = ar.writeArrayBegin(1, 1);
             TConflictsByFolder wrong(2);
             ar.writeArrayElement(&wrong);
             ar.writeArrayEnd(h);
             ar.writeObjectEnd();
         }},
    };
    // A wrong class has to fail the whole read: the result is null, not a record with the bad
    // element dropped.
    for (const Case& c : cases)
        EXPECT_EQ(msgs_test::readRoot(msgs_test::writeScripted(c.classId, c.body)), nullptr) << c.what;
}

// ---- the rules ----

constexpr uint32_t kRescfltsNone = 0xFFFFFFFFu;

// A repository whose resolution of label, query and type rules the test scripts.
class RescfltsHost : public TRefRepository {
  public:
    // Folder 21 must exist before a RescfltsFolder is built on this host, because that constructor
    // names "Dest" as its destination. The specific rules in the tests use the same id.
    RescfltsHost() : TRefRepository(u"TARG") { storeFolder(21, u"Dest"); }
    // Folds two outcomes into -1: a lookup that reports an error, and one that reports success but
    // leaves the id at 0.
    int findFolderId(const QvUString& name, unsigned& id) override {
        return findFolderIdByName(name.c_str(), id) != 0 || id == 0 ? -1 : 0;
    }
    int fetchFolder(unsigned folderId, TRepFolder* folder) override {
        return fetchFolderById(folderId, folder);
    }
    // Counts the call before answering, so a failing call counts too. It never touches the records
    // passed in, which is why the type rule case below ends with both resolutions still 0.
    int findObjectConflicts(TApplyConflicts&) override {
        ++asked;
        return answer;
    }
    int asked = 0;
    int answer = 0;
};

// One lookup folder of two entries with its copy, placed in folder 21 of the host.
struct RescfltsFolder {
    // Sets up the source side: the destination is named first, then two mappings of type 21 are
    // added, and the copy object whose configurations the tests inspect is attached last.
    explicit RescfltsFolder(RescfltsHost& host) : folder(u"SREP", u"Src") {
        folder.setDestFolderName(u"Dest", &host, nullptr);
        for (const char16_t* name : {u"m1", u"m2"}) {
            auto* entry = new TLookupObject(QvUString(name));
            entry->setElement(u"MAPPING", TLookupObject::kMappingElement);
            entry->setObjectType(21);
            EXPECT_EQ(folder.addObject(entry), 0);
            entry->setFolder(&folder);
        }
        folder.setCopyObjects(new TCopyObjects);
    }
    // The resolution the copy holds for an object of the folder; kRescfltsNone without one.
    uint32_t configured(const char16_t* name) const {
        for (TCopyConfig* config : folder.getCopyObjects()->getCopyConfigs())
            if (config->m_sourceName == QvUString(name)) return config->m_resolution;
        // 0 cannot serve as the "no configuration" answer, because a configuration may really hold
        // 0, as the type rule case expects.
        return kRescfltsNone;
    }
    // The function captures this object by pointer, so it must not outlive it. Any id other than
    // this folder's gives null.
    std::function<TLookupFolder*(uint32_t)> finder() {
        return [this](uint32_t id) { return id == folder.getSubjectId() ? &folder : nullptr; };
    }
    TLookupFolder folder;
};

// Each case runs the same sequence: set the rules, collect the folder's objects, then apply.
// Collecting has to come before applying, since the records that the default and the host's
// answers work on are made there.
TEST(ConflictRules, RulesReachTheCopiesOfTheirFolders) {
    const struct {
        const char* what;
        std::function<void(TApplyConflicts&)> rules;
        int hostAnswer;
        int rc;
        int hostAsked;
        size_t objectRecords;
        uint32_t m1, m2;  // the configured resolutions
    } cases[] = {
        {"specific rules only: no records, no host, still applied",
         [](TApplyConflicts& r) { r.applySpecificObjectConflict(8, 21, u"m1", 21, 0, nullptr, 1); }, 0, 0, 0,
         0, 8, kRescfltsNone},
        {"a default alone gives every object a record",
         [](TApplyConflicts& r) { r.applyDefaultConflict(32); }, 0, 0, 0, 2, 32, 32},
        {"a specific rule beats the default",
         [](TApplyConflicts& r) {
             // m1 has no rule of its own and ends with the default 32; m2 is named by the specific
             // rule and ends with 128. Both still have a record because of the default.
             r.applyDefaultConflict(32);
             r.applySpecificObjectConflict(128, 21, u"m2", 21, 0, nullptr, 1);
         },
         0, 0, 0, 2, 32, 128},
        {"a type rule asks the host; records it left open stay open",
         [](TApplyConflicts& r) { r.applyObjectTypeFilterConflict(21, 8, 0); }, 0, 0, 1, 2, 0, 0},
        {"the host's error passes unchanged and nothing is applied",
         [](TApplyConflicts& r) {
             // The label rule makes the host be asked, and it answers 7. That ends the work before
             // the specific rule for m1 is applied, so neither object gets a configuration
             // although both records were already collected.
             r.applyLabelConflict(u"Release", 8, 0);
             r.applySpecificObjectConflict(8, 21, u"m1", 21, 0, nullptr, 1);
         },
         7, 7, 1, 2, kRescfltsNone, kRescfltsNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Host, folder and rules are built anew for each case, so the call count and the
        // configurations start from nothing.
        RescfltsHost host;
        host.answer = c.hostAnswer;
        RescfltsFolder src(host);
        TApplyConflicts rules;
        c.rules(rules);
        rules.addObjsToRetrieveConflicts(&src.folder);
        // A second collection for the same folder adds nothing.
        rules.addObjsToRetrieveConflicts(&src.folder);
        const TConflictsByFolder* records = rules.getFolderConflicts(src.folder.getSubjectId());
        // With specific rules only there may be no folder record or no list; both count as zero
        // objects instead of being dereferenced.
        const size_t objectRecords = records && records->getConfigs() ? records->getConfigs()->entries() : 0;
        EXPECT_EQ(objectRecords, c.objectRecords);
        EXPECT_EQ(rules.applyConflicts(&host, src.finder()), c.rc);
        EXPECT_EQ(host.asked, c.hostAsked);
        EXPECT_EQ(src.configured(u"m1"), c.m1);
        EXPECT_EQ(src.configured(u"m2"), c.m2);
    }
}

// One rule given for type 82 spreads to a resolution for each task type, every one carrying the
// rule's 32.
TEST(ConflictRules, EveryTaskTypeGetsItsOwnTypeRecord) {
    TApplyConflicts rules;
    rules.applyObjectTypeFilterConflict(82, 32, 0);
    unsigned taskTypes = 0;
    // The expected number comes from isTask itself, over the ids 0 to 104, so the test need not
    // change when the set of task types does.
    for (uint32_t t = 0; t < 105; ++t) taskTypes += TRepObjectType::isTask(t) ? 1 : 0;
    // With a single task type the spreading could not be told from plain storing, so the test
    // demands more than one.
    ASSERT_GT(taskTypes, 1u);
    EXPECT_EQ(rules.getTypeFilterCount(), taskTypes);
    uint32_t previous = 0;
    for (const TResolution* r : *rules.getResolutions()) {
        const auto* type = dynamic_cast<const TTypeResolution*>(r);
        ASSERT_NE(type, nullptr);
        EXPECT_TRUE(TRepObjectType::isTask(type->getObjectType()));
        // Walking the list with the previous type shows that the records stand in ascending type
        // order.
        EXPECT_GE(type->getObjectType(), previous);
        previous = type->getObjectType();
        EXPECT_EQ(type->getResolution(), 32u);
    }
    rules.clearAllConflictResolutions();
    EXPECT_EQ(rules.isEmpty(), 1);
}

// Type outweighs name: z has type 2 and comes before all of type 21. Among those, A and a precede
// b, and A, added before a, stays ahead of it.
TEST(ConflictRules, RecordsOrderByTypeSubtypeAndName) {
    TConflictsByFolder folder(3);
    folder.addConfig(8, u"b", 21, 0, nullptr);
    folder.addConfig(8, u"A", 21, 0, nullptr);
    folder.addConfig(8, u"z", 2, 0, nullptr);
    folder.addConfig(8, u"a", 21, 0, nullptr);
    std::vector<std::u16string> order;
    // addConfig files its records in the list that getReadConfigs returns, so the order is checked
    // there.
    for (const TConfigInfo* record : folder.getReadConfigs())
        order.emplace_back(record->getObjectName().c_str(), record->getObjectName().length());
    EXPECT_EQ(order, (std::vector<std::u16string>{u"z", u"A", u"a", u"b"}));
}

// The collected records are sorted with each name folded once; the order must be the one the
// records' own comparison gives, ties (names equal ignoring case, database names present or not)
// kept in the order found.
TEST(ConflictRules, CollectedRecordsSortAsTheirOwnComparison) {
    // The rows mix what could make two sorts disagree: names differing only in case, three forms
    // of sigma, accented letters, and equal names with different or no database definition.
    struct Row {
        const char16_t* name;
        const char16_t* dbd;
        uint32_t type, subType;
    } rows[] = {
        {u"b", nullptr, 21, 0},       {u"A", nullptr, 21, 0},       {u"a", nullptr, 21, 0},
        {u"\u03a3x", nullptr, 21, 0}, {u"\u03c2x", nullptr, 21, 0}, {u"\u03c3X", nullptr, 21, 0},
        {u"\u00c4", u"db2", 21, 0},   {u"\u00e4", u"db1", 21, 0},   {u"\u00e4", nullptr, 21, 0},
        {u"ab", nullptr, 21, 0},      {u"AB", u"x", 21, 0},         {u"a", nullptr, 21, 1},
        {u"z", nullptr, 2, 0},        {u"_", nullptr, 21, 0},       {u"[", nullptr, 21, 0},
        {u"Z", nullptr, 21, 0},       {u"m1", u"db", 21, 0},        {u"M1", u"da", 21, 0},
    };
    std::vector<std::unique_ptr<TConfigInfo>> found;
    std::vector<TConfigInfo> expected;
    uint32_t id = 1;
    for (const Row& row : rows) {
        // The resolution field carries the row number, 1 to 18, because tied records could not be
        // told apart by name.
        found.push_back(
            std::make_unique<TConfigInfo>(QvUString(row.name), row.dbd, row.type, row.subType, id++));
        // A copy is kept for the expected order, since appendObjectRecords empties the vector of
        // found records.
        expected.push_back(*found.back());
    }
    // Uses the records' own less-than, and a stable sort so that ties stay in row order.
    std::stable_sort(expected.begin(), expected.end());
    TConflictsByFolder folder(3);
    folder.appendObjectRecords(found);
    EXPECT_TRUE(found.empty());
    ASSERT_NE(folder.getConfigs(), nullptr);
    std::vector<uint32_t> got, want;
    for (const TConfigInfo* record : *folder.getConfigs()) got.push_back(record->getResolution());
    for (const TConfigInfo& record : expected) want.push_back(record.getResolution());
    EXPECT_EQ(got, want);
    // Type first, then subtype; names fold to lower case, so '[' and '_' (after 'Z' as written)
    // come before every letter.
    EXPECT_EQ(got.front(), 13u);
    // Row 12 is named "a" yet comes last, even after the accented and Greek names, because its
    // subtype 1 outranks the name.
    EXPECT_EQ(got.back(), 12u);
    EXPECT_EQ(got[1], 15u);
    EXPECT_EQ(got[2], 14u);
}

// The names m1 and M1 count as one object, so the second configuration replaces the first: one
// entry remains and its resolution is 8, not 32.
TEST(ConflictRules, TheLastConfigurationOfAnObjectWins) {
    TCopyObjects copy;
    auto* first = new TConfigInfo(u"m1", nullptr, 21, 0, 32);
    auto* second = new TConfigInfo(u"M1", nullptr, 21, 0, 8);
    copy.addConfigForImport(first->getCopyConfig());
    copy.addConfigForImport(second->getCopyConfig());
    // This pointer comes from the list itself. Replacing an entry by freeing the old one and then
    // storing the new would leave the list with a dangling pointer when both are the same object.
    TCopyConfig* held = copy.getCopyConfigs()[0];
    copy.addConfigForImport(held);  // the same object again changes nothing
    ASSERT_EQ(copy.getCopyConfigs().entries(), 1u);
    EXPECT_EQ(copy.getCopyConfigs()[0]->m_resolution, 8u);
    // Only their copy configurations were passed on, so the two records still belong to the test.
    delete first;
    delete second;
}

}  // namespace
