// The dependency collector: its filter, options, identity test, type tables and the two searches
// that hand a collector to an object.

#include "reposit/export/tdepcollector.h"

#include <gtest/gtest.h>

#include <vector>

#include "reposit/object/reposobj.h"
#include "tests/host/refassert.h"

namespace {

// An object with an identity and a fixed list of (child, dependency type) it reports.
class CollectorProbe : public TRepositObject {
  public:
    CollectorProbe(uint32_t type, uint32_t id, uint32_t folder, uint32_t version, const char16_t* name = u"",
                   const char16_t* extra = u"")
        : m_type(type), m_id(id), m_folder(folder), m_version(version), m_name(name), m_extra(extra) {}
    uint32_t getObjectType() const override { return m_type; }
    uint32_t getObjectId() const override { return m_id; }
    uint32_t getSubjectId(int) const override { return m_folder; }
    uint32_t getVersionNumber(int) const override { return m_version; }
    QvUString getDispName() const override { return m_name; }
    QvUString getExtraName() const override { return m_extra; }
    // Hands over the reported pairs in order and filters nothing, so what a collector ends up
    // holding is decided by its own filter.
    int getDependents(TDepedencycollector* collector) override {
        for (auto& [child, type] : m_children) collector->addChild(child, type);
        return 1;
    }
    // Children are kept as plain pointers and must outlive the probe's use. The order of the
    // report calls matters: the tests that expect the first match rely on it.
    void report(TRepositObject* child, uint32_t type) { m_children.push_back({child, type}); }

  private:
    uint32_t m_type, m_id, m_folder, m_version;
    QvUString m_name, m_extra;
    std::vector<std::pair<TRepositObject*, uint32_t>> m_children;
};

}  // namespace

TEST(DepCollector, TheFilterDecidesWhatIsKeptAndBothListsMoveTogether) {
    CollectorProbe child(2, 1, 1, 1);
    struct Case {
        uint32_t filter;  // 0: the default
        uint32_t type;
        size_t kept;
    };
    // The default filter 0xFF07 has bits 0 to 2 and 8 to 15 set. So 8, 16 and 128 fall in the gap
    // and are dropped, 32768 is the highest bit let through, and 0x10000 lies just above it. The
    // last two rows set a filter outside the default and show that setFilter can let in types the
    // default drops.
    const Case cases[] = {
        {0, 8, 0},   {0, 16, 0},    {0, 128, 0},     {0, 1, 1}, {0, 4, 1},
        {0, 256, 1}, {0, 32768, 1}, {0, 0x10000, 0}, {8, 8, 1}, {0x200000, 0x200000, 1},
    };
    for (const Case& c : cases) {
        TDepedencycollector collector;
        if (c.filter != 0) collector.setFilter(c.filter);
        collector.addChild(&child, c.type);
        // A wrong count stops the test here, before entry 0 of a list that may be empty is read.
        ASSERT_EQ(collector.getNoChildren(), c.kept) << "type " << c.type;
        if (c.kept != 0) EXPECT_EQ(collector.getDependencyTypeAt(0), c.type);
    }
    EXPECT_EQ(TDepedencycollector().getFilter(), 0xFF07u);
}

TEST(DepCollector, OptionsOnlyGrow) {
    TDepedencycollector collector;
    collector.setOptions(1);
    // A setter that replaced the value would leave 2; merging gives 1 | 2 = 3.
    collector.setOptions(2);
    EXPECT_EQ(collector.getOptions(), 3u);
    // Zero adds no bit and clears none, so the value stays 3.
    collector.setOptions(0);
    EXPECT_EQ(collector.getOptions(), 3u);
}

TEST(DepCollector, ContainsNeedsAllFourOfIdTypeFolderAndVersion) {
    CollectorProbe held(21, 5, 3, 2);
    TDepedencycollector collector;
    collector.addChild(&held, 1);
    struct Case {
        uint32_t type, id, folder, version;
        int expected;
    };
    // The first row equals the held object in all four values. The others change one value each,
    // in order: version 3, folder 4, type 44, id 6.
    const Case cases[] = {
        {21, 5, 3, 2, 1}, {21, 5, 3, 3, 0}, {21, 5, 4, 2, 0}, {44, 5, 3, 2, 0}, {21, 6, 3, 2, 0},
    };
    for (const Case& c : cases) {
        // The probe is a different object from the one held, so a match has to come from the four
        // values and not from the address.
        CollectorProbe probe(c.type, c.id, c.folder, c.version);
        EXPECT_EQ(collector.contains(&probe), c.expected)
            << c.type << "/" << c.id << "/" << c.folder << "/" << c.version;
    }
}

TEST(DepCollector, NodeAndInstanceTypesFollowTheirTables) {
    CollectorProbe child(2, 1, 1, 1);
    const std::pair<uint32_t, uint32_t> nodeTypes[] = {
        {2, 256}, {4096, 256}, {16384, 256}, {256, 512}, {8192, 512}, {32768, 128}, {1, 0}, {4, 0}, {2048, 0},
    };
    TDepedencycollector collector;
    // With every bit let through no row can be dropped, so entry i of the collector is row i of
    // the table. The same child goes in once per row, and the check also needs those repeats to be
    // kept.
    collector.setFilter(0xFFFFFFFF);
    for (const auto& [type, node] : nodeTypes) collector.addChild(&child, type);
    for (size_t i = 0; i < std::size(nodeTypes); ++i)
        EXPECT_EQ(collector.getNodeTypeAt(i), nodeTypes[i].second) << nodeTypes[i].first;

    // The mapped results are twice their input (2048 gives 4096), but 2 and 4096 give 0, so the
    // mapping is not a plain doubling.
    const std::pair<uint32_t, uint32_t> instanceTypes[] = {
        {1, 2}, {4, 8}, {2048, 4096}, {8192, 16384}, {2, 0}, {4096, 0}, {0, 0},
    };
    for (const auto& [type, instance] : instanceTypes)
        EXPECT_EQ(TDepedencycollector::getInstanceDepTypeFromDepType(type), instance) << type;
}

TEST(DepCollector, SearchesHandACollectorOfExactlyThatType) {
    CollectorProbe parent(71, 1, 1, 1);
    CollectorProbe server(41, 2, 1, 1, u"srv");
    CollectorProbe taskA(58, 3, 1, 1, u"Cmd", u"x");
    CollectorProbe taskB(58, 4, 1, 1, u"cmd", u"X");
    CollectorProbe email(65, 5, 1, 1, u"cmd", u"x");
    parent.report(&server, 256);
    // The email is reported before both tasks under the same dependency type. It is therefore the
    // first child for 2048, and a search for type 58 has to pass over it.
    parent.report(&email, 2048);
    parent.report(&taskA, 2048);
    parent.report(&taskB, 2048);

    EXPECT_EQ(TDepedencycollector::getChild(&parent, 256), &server);
    EXPECT_EQ(TDepedencycollector::getChild(&parent, 2048), &email);
    EXPECT_EQ(TDepedencycollector::getChild(&parent, 512), nullptr);

    // Case is ignored in both names; the type must match; the first match wins.
    EXPECT_EQ(TDepedencycollector::getChildByName(&parent, 2048, QvUString(u"CMD"), 58, QvUString(u"X")),
              &taskA);
    EXPECT_EQ(TDepedencycollector::getChildByName(&parent, 2048, QvUString(u"cmd"), 65, QvUString(u"x")),
              &email);
    EXPECT_EQ(TDepedencycollector::getChildByName(&parent, 2048, QvUString(u"cmd"), 58, QvUString(u"y")),
              nullptr);
    // Only the server was reported under 256, so the task is not found although its names and
    // object type fit.
    EXPECT_EQ(TDepedencycollector::getChildByName(&parent, 256, QvUString(u"cmd"), 58, QvUString(u"x")),
              nullptr);

    // The one-argument getChild looks by object type in what this collector already holds. The
    // filter 2048 kept the server out, so 41 finds nothing, while 58 gives the earlier of the two
    // tasks.
    TDepedencycollector collector;
    collector.setFilter(2048);
    parent.getDependents(&collector);
    EXPECT_EQ(collector.getChild(58u), &taskA);
    EXPECT_EQ(collector.getChild(41u), nullptr);

    // Opened only now, so the count covers just the two calls below: empty names and a null parent
    // each give null, and together they raise two asserts.
    RefAssertScope asserts;
    EXPECT_EQ(TDepedencycollector::getChildByName(&parent, 2048, QvUString(), 58, QvUString()), nullptr);
    EXPECT_EQ(TDepedencycollector::getChild(nullptr, 2048), nullptr);
    EXPECT_EQ(asserts.count(), 2u);
}
