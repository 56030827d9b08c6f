// The rules of dependency analyses: options, type tests, the base, export and label rules, and
// their archive form.

#include <gtest/gtest.h>

#include <memory>

#include "reposit/primitives/tdepobj.h"
#include "tests/host/refassert.h"
#include "tests/reposit/primitives/depobj_host.h"

using namespace deptest;

namespace {

// The list is built by appending in the order given, so its positions follow the braces; the
// archive test relies on this when it looks for 82 at index 2. Callers keep the result in a named
// variable because the constructors take its address.
RWTValOrderedVector<uint32_t> typeList(std::initializer_list<uint32_t> types) {
    RWTValOrderedVector<uint32_t> list;
    for (uint32_t t : types) list.append(t);
    return list;
}

// The words differ by whole bits. 0x2FC is 0xFC with 0x200 added, and the query word 0x2E4 is
// 0x2FC without 0x008 and 0x010, which is why its getters for going across repositories and for
// primary keys return 0 here while getBuildCubeAndDim returns 1.
TEST(DepConfigOptions, FreshWordsByClass) {
    EXPECT_EQ(TDepConfig().getOptionFlags(), 0xFCu);
    EXPECT_EQ(TExportConfig().getOptionFlags(), 0xFCu);
    EXPECT_EQ(TLabelConfig().getOptionFlags(), 0x2FCu);
    EXPECT_EQ(TDeploymentGroupConfig().getOptionFlags(), 0x2FCu);
    const TQueryDepConfig query;
    EXPECT_EQ(query.getOptionFlags(), 0x2E4u);
    EXPECT_EQ(query.needPrimaryKeyDependency(), 0);
    EXPECT_EQ(query.getGoAcrossRepo(), 0);
    EXPECT_EQ(query.getBuildCubeAndDim(), 1);
    EXPECT_EQ(TDepConfig().getClientMode(), 4u);
    const TDepConfig config(3, 1);
    EXPECT_EQ(config.getRepositoryType(), 3u);
    EXPECT_EQ(config.getDependencyType(), 1u);
    EXPECT_EQ(config.getObjectTypeList(), nullptr);
}

TEST(DepConfigOptions, EachOptionHasItsBitInTheArchivedWord) {
    // Pointers to the setter and getter let one loop put each option through the same steps; bit
    // is the place the option must take in the word that getOptionFlags returns.
    struct Option {
        void (TDepConfig::*set)(int);
        int (TDepConfig::*get)() const;
        uint32_t bit;
    };
    const Option options[] = {
        {&TDepConfig::setRemoveInputObjectsFlag, &TDepConfig::getRemoveInputObjectsFlag, 0x001},
        {&TDepConfig::setIgnoreCheckout, &TDepConfig::getIgnoreCheckout, 0x002},
        {&TDepConfig::setRemoveSessionInstanceFlag, &TDepConfig::getRemoveSessionInstanceFlag, 0x004},
        {&TDepConfig::setGoAcrossRepo, &TDepConfig::getGoAcrossRepo, 0x008},
        {&TDepConfig::setIncludePk, &TDepConfig::needPrimaryKeyDependency, 0x010},
        {&TDepConfig::setincludeSC, &TDepConfig::needShortcutDependency, 0x020},
        {&TDepConfig::setincludeNR, &TDepConfig::needNonReusableDependency, 0x040},
        {&TDepConfig::setincludeRU, &TDepConfig::needReusableDependency, 0x080},
        {&TDepConfig::setDepInMemOnly, &TDepConfig::isDepInMemOnly, 0x100},
        {&TDepConfig::setBuildCubeAndDim, &TDepConfig::getBuildCubeAndDim, 0x200},
        {&TDepConfig::setKeepMultiVersions, &TDepConfig::getKeepMultiVersions, 0x400},
    };
    for (const Option& o : options) {
        // A new configuration for each option keeps a bit left by one row from hiding a mistake in
        // the next.
        TDepConfig config;
        const uint32_t fresh = config.getOptionFlags();
        EXPECT_EQ((config.*o.get)(), (fresh & o.bit) ? 1 : 0);
        (config.*o.set)(7);
        // The setter was given 7, not 1. The option must still read back as 1 and touch a single
        // bit: 7 stored unchanged would spill into the two neighbouring bits.
        EXPECT_EQ((config.*o.get)(), 1);
        // The whole word is compared, so a setter that disturbs another option fails too. For the
        // bit 0x400 the word goes from 0xFC to 0x4FC, and clearing 0x080 leaves 0x7C.
        EXPECT_EQ(config.getOptionFlags(), fresh | o.bit);
        (config.*o.set)(0);
        EXPECT_EQ((config.*o.get)(), 0);
        EXPECT_EQ(config.getOptionFlags(), fresh & ~o.bit);
    }
    // The bit 0x400 is not among the defaults, so going back to 0xFC shows that setDefaultOptions
    // clears extra options as well as setting the usual ones.
    TDepConfig config;
    config.setKeepMultiVersions(1);
    config.setDefaultOptions();
    EXPECT_EQ(config.getOptionFlags(), 0xFCu);
}

// The tests overlap, so a type may pass several: 24 is both a target and a shortcut, 23 both a
// shortcut and a widget, and 82 both a task and an Ostrel object. The result is compared with
// exactly 1 or 0, not just with true or false.
TEST(DepConfigTypes, TypeTestsSortTheKinds) {
    struct Case {
        int (*test)(uint32_t);
        const char* name;
        std::initializer_list<uint32_t> yes;
        std::initializer_list<uint32_t> no;
    };
    // The nested lists only refer to their elements. They stay valid through the loop because the
    // array is initialised directly with braces, which keeps those elements alive as long as the
    // array itself.
    const Case cases[] = {
        {&TDepConfig::isSource, "isSource", {1, 22, 25}, {2, 24, 20}},
        {&TDepConfig::isTarget, "isTarget", {2, 24}, {1, 25, 30}},
        {&TDepConfig::isShortcut, "isShortcut", {20, 21, 23, 24, 25, 44}, {1, 2, 22, 68}},
        {&TDepConfig::isWidget, "isWidget", {3, 17, 23, 26, 45, 97}, {44, 2, 18, 21}},
        {&TDepConfig::isTask, "isTask", {58, 67, 91, 82}, {68, 70, 71, 57}},
        {&TDepConfig::isOstrelObject, "isOstrelObject", {68, 69, 70, 71, 72, 58, 82}, {21, 1, 73}},
        {&TDepConfig::isVandrelObject, "isVandrelObject", {1, 17, 20, 26, 44, 97}, {27, 29, 68, 58}},
    };
    for (const Case& c : cases) {
        for (uint32_t t : c.yes) EXPECT_EQ(c.test(t), 1) << c.name << " " << t;
        for (uint32_t t : c.no) EXPECT_EQ(c.test(t), 0) << c.name << " " << t;
    }
}

struct Pair {
    uint32_t parent;
    uint32_t child;
    int want;
};

// The configuration comes in by reference to the base class, so the rules of the derived class
// answer, without slicing. The text in what tells apart the cases that run through this one
// helper.
void expectPairs(const TDepConfig& config, std::initializer_list<Pair> pairs, const char* what) {
    for (const Pair& p : pairs)
        EXPECT_EQ(config.needDependency(p.parent, p.child), p.want)
            << what << ": (" << p.parent << ", " << p.child << ")";
}

// The order within a pair matters: (71, 0) is needed and (0, 71) is not. So does the exact parent:
// child 2 is taken below 21 but refused below 44 and 25.
TEST(DepConfigRules, BaseRulesFollowTheParentChildTable) {
    expectPairs(TDepConfig(),
                {{71, 0, 1},  {0, 71, 0},  {0, 0, 0},   {44, 2, 0},  {21, 2, 1},  {68, 21, 1}, {29, 71, 1},
                 {0, 68, 1},  {5, 0, 0},   {23, 0, 1},  {1, 1, 1},   {25, 1, 1},  {25, 2, 0},  {31, 2, 1},
                 {30, 31, 1}, {30, 1, 0},  {23, 5, 1},  {23, 44, 0}, {44, 21, 0}, {44, 1, 1},  {44, 44, 1},
                 {68, 72, 1}, {68, 69, 0}, {70, 68, 1}, {70, 69, 0}, {71, 69, 1}, {29, 58, 1}, {72, 1, 0}},
                "base");
}

// The client mode can only be seen to take away from the base table. (68, 21) is 1 there, stays 1
// in modes 2, 4, 6 and 7, and becomes 0 in modes 1, 3 and 5; (44, 2) is 0 in the base table and
// stays 0 in mode 4.
TEST(DepConfigRules, ExportRulesFilterByClientMode) {
    TExportConfig config;
    struct Mode {
        uint32_t mode;
        std::initializer_list<Pair> pairs;
    };
    const Mode modes[] = {
        {1, {{68, 21, 0}, {71, 68, 0}, {68, 72, 0}, {21, 2, 1}, {44, 1, 1}}},
        {2, {{68, 21, 1}, {71, 68, 1}, {68, 72, 1}, {21, 2, 1}, {70, 58, 1}}},
        {4, {{68, 21, 1}, {71, 68, 1}, {21, 2, 1}, {44, 2, 0}}},
        {6, {{68, 21, 1}, {21, 2, 1}}},
        {7, {{68, 21, 1}, {21, 2, 1}}},
        {3, {{68, 21, 0}, {21, 2, 0}, {71, 0, 0}, {29, 71, 0}}},
        {5, {{68, 21, 0}, {21, 2, 0}}},
    };
    for (const Mode& m : modes) {
        config.setClientMode(static_cast<IDClientType>(m.mode));
        // The temporary string lives until the end of the full expression, so the pointer from
        // c_str stays valid while expectPairs runs.
        expectPairs(config, m.pairs, ("mode " + std::to_string(m.mode)).c_str());
    }
    // Mode 3 refuses whatever is asked, so all 10,000 pairs below 100 are tried. ASSERT stops at
    // the first wrong pair instead of printing thousands of failures.
    config.setClientMode(static_cast<IDClientType>(3));
    for (uint32_t parent = 0; parent < 100; ++parent)
        for (uint32_t child = 0; child < 100; ++child)
            ASSERT_EQ(config.needDependency(parent, child), 0) << parent << ", " << child;
}

// With 0 as the second argument the rule looks downwards: a pair is taken when it can lead to a
// listed type, even if the child itself is not listed. For {1}, (68, 21) is taken because 21 can
// use 1, while (68, 5) and (21, 2) are refused.
TEST(DepConfigRules, LabelRulesGoDownToTheListedTypes) {
    const auto sources = typeList({1});
    const TLabelConfig config(2, 0, &sources);
    expectPairs(config,
                {{68, 21, 1},
                 {70, 68, 1},
                 {68, 5, 0},
                 {21, 25, 1},
                 {21, 2, 0},
                 {44, 1, 1},
                 {71, 70, 1},
                 {21, 21, 1},
                 {29, 5, 1},
                 {1, 0, 1},
                 {1, 1, 1},
                 {2, 2, 1},
                 {5, 5, 0}},
                "references of {1}");
    const auto targets = typeList({2});
    expectPairs(TLabelConfig(2, 0, &targets),
                {{21, 24, 1}, {31, 30, 1}, {30, 31, 1}, {21, 1, 0}, {68, 21, 1}}, "references of {2}");
    // The same pair can change with the list: (68, 21) is taken for {1} and {2} but refused for
    // {82}, while (70, 58) now leads to a listed type.
    const auto tasks = typeList({82});
    expectPairs(TLabelConfig(2, 0, &tasks), {{70, 58, 1}, {68, 21, 0}, {68, 68, 1}, {71, 70, 1}},
                "references of {82}");
}

// With 1 as the second argument the rule looks upwards and the answer hangs mainly on the parent,
// so most pairs pass 0 as the child. For {21} a parent 25 is taken and 68 is not; for {71} the
// parent 68 is taken.
TEST(DepConfigRules, LabelRulesGoUpToWhatUsesTheParent) {
    const auto mappings = typeList({21});
    expectPairs(TLabelConfig(2, 1, &mappings),
                {{25, 9, 1}, {24, 0, 1}, {23, 0, 1}, {44, 0, 1}, {21, 0, 1}, {68, 0, 0}, {31, 0, 0}},
                "dependencies of {21}");
    const auto sources = typeList({1, 30});
    expectPairs(TLabelConfig(2, 1, &sources), {{25, 0, 1}, {31, 0, 1}, {21, 0, 0}},
                "dependencies of {1, 30}");
    const auto workflows = typeList({71});
    expectPairs(TLabelConfig(2, 1, &workflows), {{70, 0, 1}, {68, 0, 1}, {21, 0, 1}, {1, 5, 0}, {1, 0, 1}},
                "dependencies of {71}");
    // The list is the one that accepted parents 70 and 21 just above; only the direction changed
    // from 1 to 2, and both are now refused.
    expectPairs(TLabelConfig(2, 2, &workflows), {{70, 0, 0}, {21, 0, 0}}, "another direction");
}

TEST(DepConfigRules, ALabelRuleWithoutTypesOnlyTakesFoldersAndKeys) {
    const auto none = typeList({});
    // A null list and an empty one must give the same answers. The cast gives both elements one
    // pointer type, without which the type of the braced list could not be deduced from nullptr.
    for (const RWTValOrderedVector<uint32_t>* list :
         {static_cast<const RWTValOrderedVector<uint32_t>*>(nullptr), &none}) {
        TLabelConfig config(2, 0, list);
        expectPairs(config,
                    {{29, 21, 1}, {1, 0, 1}, {2, 2, 1}, {1, 2, 0}, {21, 1, 0}, {68, 21, 0}, {71, 70, 0}},
                    "empty list");
        // Turning keys off changes (1, 0) and (2, 2) from 1 to 0, while the folder pair (29, 21)
        // stays, so the two exceptions do not depend on each other.
        config.setIncludePk(0);
        expectPairs(config, {{29, 21, 1}, {1, 0, 0}, {2, 2, 0}}, "empty list without keys");
    }
    const auto sources = typeList({1});
    const TQueryDepConfig query(2, 0, &sources);
    expectPairs(query, {{68, 21, 1}, {2, 0, 0}}, "query rules are the label rules without keys");
    expectPairs(TLabelConfig(2, 0, &sources), {{2, 0, 1}}, "a label configuration takes keys");
}

// The class can outweigh the option: a fresh TDeploymentGroupConfig has the bit 0x008 set in 0x2FC
// and still returns 0, whereas a label configuration follows the option and changes from 1 to 0
// with it.
TEST(DepConfigRules, WhoBuildsAcrossRepositories) {
    EXPECT_EQ(TDepConfig().buildDependencyForRepository(1, 2), 1);
    EXPECT_EQ(TExportConfig().buildDependencyForRepository(1, 2), 1);
    TLabelConfig label;
    EXPECT_EQ(label.buildDependencyForRepository(1, 2), 1);
    label.setGoAcrossRepo(0);
    EXPECT_EQ(label.buildDependencyForRepository(1, 2), 0);
    EXPECT_EQ(TDeploymentGroupConfig().buildDependencyForRepository(1, 2), 0);
    EXPECT_EQ(TQueryDepConfig().buildDependencyForRepository(1, 2), 0);
}

TEST(DepConfigCopies, EachConfigurationHoldsItsOwnList) {
    auto types = typeList({1, 21});
    TLabelConfig label(2, 0, &types);
    // Growing the caller's list after construction must not reach the configuration, which still
    // counts 2 entries, not 3.
    types.append(44);
    ASSERT_NE(label.getObjectTypeList(), nullptr);
    EXPECT_EQ(label.getObjectTypeList()->entries(), 2u);

    TLabelConfig copy(label);
    EXPECT_NE(copy.getObjectTypeList(), label.getObjectTypeList());
    EXPECT_EQ(copy.getObjectTypeList()->entries(), 2u);
    TLabelConfig assigned;
    assigned = label;
    EXPECT_NE(assigned.getObjectTypeList(), label.getObjectTypeList());
    EXPECT_EQ(assigned.getOptionFlags(), label.getOptionFlags());
    TLabelConfig emptied(label);
    // Assigning from a configuration without a list has to drop the list already held; keeping it
    // would leave the old type rules in force.
    emptied = TLabelConfig();
    EXPECT_EQ(emptied.getObjectTypeList(), nullptr);
}

TEST(DepConfigArchive, TheListSurvivesAsItWas) {
    TDepConfig none(3, 1);
    none.setClientMode(static_cast<IDClientType>(2));
    none.setIgnoreCheckout(1);
    auto back = roundTrip(none);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getObjectTypeList(), nullptr);
    EXPECT_EQ(back->getRepositoryType(), 3u);
    EXPECT_EQ(back->getDependencyType(), 1u);
    EXPECT_EQ(back->getClientMode(), 2u);
    EXPECT_EQ(back->getOptionFlags(), none.getOptionFlags());
    // Without a list the tag 4 is missing altogether. With one, as checked further down, it comes
    // last, after 5, and the vectors compare the order as well as the tags.
    EXPECT_EQ(blockTags(writeRoot(none), 0), (std::vector<short>{1, 2, 3, 5}));

    // An empty list is a state of its own: it must come back as an empty list and not as the null
    // pointer that stands for no list.
    const auto empty = typeList({});
    auto emptyBack = roundTrip(TLabelConfig(2, 0, &empty));
    ASSERT_NE(emptyBack, nullptr);
    ASSERT_NE(emptyBack->getObjectTypeList(), nullptr);
    EXPECT_TRUE(emptyBack->getObjectTypeList()->isEmpty());

    const auto types = typeList({1, 21, 82});
    TLabelConfig label(2, 0, &types);
    EXPECT_EQ(blockTags(writeRoot(label), 0), (std::vector<short>{1, 2, 3, 5, 4}));
    auto labelBack = roundTrip(label);
    ASSERT_NE(labelBack, nullptr);
    ASSERT_NE(labelBack->getObjectTypeList(), nullptr);
    ASSERT_EQ(labelBack->getObjectTypeList()->entries(), 3u);
    EXPECT_EQ((*labelBack->getObjectTypeList())(2), 82u);
}

TEST(DepConfigArchive, AQueryConfigurationReadsBackAsALabelConfiguration) {
    const auto types = typeList({1});
    const TQueryDepConfig query(2, 0, &types);
    // The query object gives the runtime class of its base, so the archive records a TLabelConfig.
    // What sets a query apart survives in the stored option word 0x2E4, and the list comes along
    // too, as the pair (68, 21) shows.
    EXPECT_EQ(query.GetRuntimeClass(), QV_RUNTIME_CLASS(TLabelConfig));
    auto back = readRoot(writeRoot(query));
    auto* label = dynamic_cast<TLabelConfig*>(back.get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getOptionFlags(), 0x2E4u);
    EXPECT_EQ(label->needDependency(68, 21), 1);

    auto exportBack = roundTrip(TExportConfig(2));
    ASSERT_NE(exportBack, nullptr);
    EXPECT_EQ(exportBack->GetRuntimeClass(), QV_RUNTIME_CLASS(TExportConfig));
    auto groupBack = roundTrip(TDeploymentGroupConfig(2, 1));
    ASSERT_NE(groupBack, nullptr);
    EXPECT_EQ(groupBack->getOptionFlags(), 0x2FCu);
}

}  // namespace
