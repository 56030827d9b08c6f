// Neighbour lists, link selections, port groups, virtual sources, and the partitioning answers
// of an instance bound into a session.

#include <gtest/gtest.h>

#include <memory>

#include "reposit/platform/utils/qvmsg.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "tests/host/refassert.h"
#include "tests/reposit/mappings/mapgraphkit.h"

namespace {

// A hash key on port name for the input group.
THashKey* groupKey(const QvUChar* name, uint32_t groupId) {
    auto* key = new THashKey(name, 0, 0, 0);
    // The group is not among the constructor's arguments, so it is set separately; getHashKeys
    // uses it to pick the keys of the group it is asked for.
    key->m_groupId = groupId;
    return key;
}

using mapkit::MappingKit;
using mapkit::Port;
using Links = RWTValOrderedVector<TWidgetDependency*>;

constexpr int kNeighbourIn = TTableField::PORT_INPUT;
constexpr int kNeighbourOut = TTableField::PORT_OUTPUT;
constexpr int kNeighbourBoth = kNeighbourIn | kNeighbourOut;

// Takes over the list and frees it. A null list gives 999, which no case expects, so a missing
// list fails the test instead of passing for an empty one.
size_t count(Links* list) {
    std::unique_ptr<Links> owned(list);
    return owned ? owned->entries() : 999;
}

// A zero for the port or the instance means no restriction. For b, port 2 alone selects two links,
// one from a and one from c, and adding c's id leaves one. Port 1 with c's id selects none,
// because only a feeds that port.
TEST(Neighbours, LinkSelectionsByPortAndInstanceAreMirrorsOfEachOther) {
    MappingKit kit;
    auto* a = kit.make("A", 5, {Port{kNeighbourOut}, Port{kNeighbourOut}});
    auto* b = kit.make("B", 5, {Port{kNeighbourIn}, Port{kNeighbourIn}});
    auto* c = kit.make("C", 5, {Port{kNeighbourOut}});
    kit.link(a, 1, b, 1);
    kit.link(a, 2, b, 2);
    kit.link(c, 1, b, 2);
    // The ids are read once here because the table below needs them as values for its instance
    // column.
    const uint32_t ia = a->getObjectId(), ib = b->getObjectId(), ic = c->getObjectId();
    // Entering b, selected by b's port and the instance at the other end; leaving a, by a's port
    // and the instance at the other end.
    struct Case {
        bool entering;
        uint32_t field, other;
        size_t expected;
    };
    const Case cases[] = {
        {true, 0, 0, 3},  {true, 0, ia, 2},  {true, 2, 0, 2},  {true, 2, ic, 1},  {true, 1, ic, 0},
        {false, 0, 0, 2}, {false, 0, ib, 2}, {false, 2, 0, 1}, {false, 2, ib, 1}, {false, 1, ic, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.entering << " field " << k.field << " other " << k.other);
        Links* selected = k.entering ? b->getInputDependencies(k.field, k.other)
                                     : a->getOutputDependencies(k.field, k.other);
        EXPECT_EQ(count(selected), k.expected);
    }
}

TEST(Neighbours, ListsHoldEachNeighbourOnceAndNeverTheInstanceItself) {
    MappingKit kit;
    auto* a = kit.make("A", 5, {Port{kNeighbourOut}, Port{kNeighbourOut}});
    auto* b = kit.make("B", 5, {Port{kNeighbourBoth}, Port{kNeighbourBoth}, Port{kNeighbourBoth}});
    auto* c = kit.make("C", 5, {Port{kNeighbourOut}});
    auto* lone = kit.make("L", 5);
    kit.link(a, 1, b, 1);
    kit.link(a, 2, b, 2);  // a second link from the same instance
    kit.link(c, 1, b, 3);
    kit.link(b, 1, b, 2);  // a self-link
    // Four links enter b, but A is named once despite its two links, and the self-link adds
    // nothing.
    EXPECT_EQ(MappingKit::names(*b->getInputWidgetList()), "A C");
    // The only link leaving b is the one to itself, so its output list is empty.
    EXPECT_EQ(b->getOutputWidgetList()->entries(), 0u);
    // The argument is a set of sides: 1 for inputs, 2 for outputs, 3 for both. Here it counts A
    // and C; on the next line a has no inputs and one output neighbour, which makes 1.
    EXPECT_EQ(b->howManyRelatedWidgets(1), 2);
    EXPECT_EQ(a->howManyRelatedWidgets(3), 1);
    EXPECT_EQ(b->getRelatedWidgetInstance(c->getObjectId()), c);
    EXPECT_EQ(b->getRelatedWidgetInstance(b->getObjectId()), nullptr);

    // An unconnected instance: empty lists, not missing ones.
    EXPECT_EQ(lone->prepareIOWidgetList(3), 0);
    ASSERT_NE(lone->getInputWidgetList(), nullptr);
    EXPECT_TRUE(lone->getInputWidgetList()->isEmpty());
    EXPECT_EQ(lone->isWidgetInputConnected(), 0);
    // The caller owns the returned list, even when it is empty.
    std::unique_ptr<RWTValOrderedVector<TTableField*>> ports(lone->getInputFieldList(0, 0));
    ASSERT_NE(ports, nullptr);
    EXPECT_TRUE(ports->isEmpty());
}

TEST(Neighbours, ALinkToAnInstanceTheMappingLacksFailsTheRebuild) {
    MappingKit kit;
    auto* a = kit.make("A", 5);
    // The link is attached by hand because its far end, instance 999, does not exist and so cannot
    // be given to the kit's link function.
    a->addDependency(new TWidgetDependency(a->getObjectId(), 1, 999, 1, a));
    EXPECT_EQ(a->prepareIOWidgetList(1), 0);  // only leaving links: the input side is clean
    // The output side has to look up instance 999 and fails; asking for both sides fails for the
    // same reason.
    EXPECT_EQ(a->prepareIOWidgetList(2), -1);
    EXPECT_EQ(a->prepareIOWidgetList(3), -1);
}

TEST(Neighbours, FarEndPortsOfTheSelectedLinks) {
    MappingKit kit;
    auto* a = kit.make("A", 5, {Port{kNeighbourOut}, Port{kNeighbourOut}});
    auto* b = kit.make("B", 5, {Port{kNeighbourIn}, Port{kNeighbourIn}});
    // The links cross, port 2 to port 1 and port 1 to port 2, so a list that merely repeated the
    // near ports or sorted the far ones would not match.
    kit.link(a, 2, b, 1);
    kit.link(a, 1, b, 2);
    std::unique_ptr<RWTValOrderedVector<TTableField*>> in(b->getInputFieldList(0, 0));
    ASSERT_EQ(in->entries(), 2u);
    EXPECT_EQ((*in)[0], a->getWidget()->getField(2));
    EXPECT_EQ((*in)[1], a->getWidget()->getField(1));
    // Selecting a's port 1 leaves one link, whose far end is b's port 2.
    std::unique_ptr<RWTValOrderedVector<TTableField*>> out(a->getOutputFieldList(1, 0));
    ASSERT_EQ(out->entries(), 1u);
    EXPECT_EQ((*out)[0], b->getWidget()->getField(2));

    RWTValOrderedVector<TTableField*> mine, theirs;
    // The two lists run in parallel: entry i of each belongs to the same link. The first link made
    // joins a's port 2 to b's port 1, so those are the first entries.
    EXPECT_EQ(a->createFieldsLists(b, 0, mine, theirs), 0);
    ASSERT_EQ(theirs.entries(), 2u);
    EXPECT_EQ(theirs[0], b->getWidget()->getField(1));
    EXPECT_EQ(mine[0], a->getWidget()->getField(2));
}

TEST(Neighbours, ATargetCountsEveryGroupAsInput) {
    MappingKit kit;
    // Group 1 carries input ports, group 2 only output ports.
    const std::vector<Port> ports = {Port{kNeighbourIn, 1, 0}, Port{kNeighbourOut, 0, 2}};
    auto* feedA = kit.make("FA", 5, {Port{kNeighbourOut}});
    auto* feedB = kit.make("FB", 5, {Port{kNeighbourOut}});
    // The same ports are tried as type 2, the target, and type 5. Group 2 has only an output port,
    // so it counts for the target, which gives 2, and not for the other, which gives 1.
    for (uint32_t type : {2u, 5u}) {
        SCOPED_TRACE(type);
        auto* x = kit.make(type == 2 ? "T" : "E", type, ports, true);
        kit.link(feedA, 1, x, 1);
        // Both feeds enter the same port, so the first group's list must name two instances for a
        // single port.
        kit.link(feedB, 1, x, 1);
        RWTValOrderedVector<TWidgetInstance*>* lists = nullptr;
        // The call allocates one list per counted group and returns how many there are; the caller
        // frees the array with delete[].
        const int n = x->getInputWidgetInstancesForGroups(lists);
        EXPECT_EQ(n, type == 2 ? 2 : 1);
        ASSERT_NE(lists, nullptr);
        EXPECT_EQ(MappingKit::names(lists[0]), "FA FB");
        // Only the target has a second list. For the other type the array ends after the first
        // entry, so lists[1] must not be read.
        if (n == 2) {
            EXPECT_TRUE(lists[1].isEmpty());
        }
        delete[] lists;
        EXPECT_EQ(x->isWidgetInputConnected(), 1);
    }
    // Groups but no input group: no array at all.
    auto* outputsOnly = kit.make("O", 5, {Port{kNeighbourOut, 0, 2}}, true);
    RWTValOrderedVector<TWidgetInstance*>* none = nullptr;
    EXPECT_EQ(outputsOnly->getInputWidgetInstancesForGroups(none), 0);
    EXPECT_EQ(none, nullptr);
}

TEST(Neighbours, PortsByGroupAndThoseThatCarryLinks) {
    MappingKit kit;
    // Port 1 belongs to input group 1, and ports 2 and 3 to output groups 2 and 3. The arrays
    // below are indexed from 0, so group 1 is found at index 0.
    auto* r = kit.make(
        "R", 15, {Port{kNeighbourIn, 1, 0}, Port{kNeighbourOut, 0, 2}, Port{kNeighbourOut, 0, 3}}, true);
    auto* t = kit.make("T", 5, {Port{kNeighbourIn}});
    kit.link(r, 2, t, 1);
    RWTValOrderedVector<TTableField*>* all = nullptr;
    r->getAllTblFieldsByGroup(all);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all[0].entries(), 1u);
    EXPECT_EQ(all[1].entries(), 1u);
    delete[] all;
    RWTValOrderedVector<TTableField*>* linked = nullptr;
    // Only port 2 takes part in a link, so the list for group 2 has one entry and the other two
    // are empty, though each group has a port.
    r->getDepTblFieldsByGroup(linked);
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked[0].entries(), 0u);
    EXPECT_EQ(linked[1].entries(), 1u);
    EXPECT_EQ(linked[2].entries(), 0u);
    delete[] linked;
    RWTValOrderedVector<TWidgetInstance*> fed;
    // The group is given by its number, not by an array index: 3 is the unlinked output group and
    // 2 is the one that feeds T.
    r->getOutputWidgetInstancesForGroup(fed, 3);
    EXPECT_TRUE(fed.isEmpty());
    r->getOutputWidgetInstancesForGroup(fed, 2);
    EXPECT_EQ(MappingKit::names(fed), "T");
}

// The search walks back from X through E and stops at the joiner. It must not go on to SQ1 and
// SQ2, because the joiner already stands for the rows of both.
TEST(Neighbours, VirtualSourceBehindAJoinerIsTheJoiner) {
    MappingKit kit;
    auto* sq1 = kit.make<TDataSrcQualInstance>("SQ1", 3);
    auto* sq2 = kit.make<TDataSrcQualInstance>("SQ2", 3);
    auto* joiner =
        kit.make<TJoinerInstance>("J", 12, {Port{kNeighbourIn}, Port{kNeighbourIn}, Port{kNeighbourOut}});
    auto* exp = kit.make<TExpressionInstance>("E", 5);
    auto* tail = kit.make<TExpressionInstance>("X", 5);
    kit.link(sq1, 1, joiner, 1);
    kit.link(sq2, 1, joiner, 2);
    kit.link(joiner, 3, exp, 1);
    kit.link(exp, 1, tail, 1);
    RWTValOrderedVector<TWidgetInstance*> found;
    tail->findVirtualSources(found);
    EXPECT_EQ(MappingKit::names(found), "J");
    // The visited mark stays: a second search adds nothing.
    tail->findVirtualSources(found);
    EXPECT_EQ(found.entries(), 1u);
}

// A and B feed each other and neither leads to a source. The walk back from C must notice that it
// has already been at an instance, or it would go round the loop forever.
TEST(Neighbours, AVirtualSourceSearchAroundALoopEnds) {
    MappingKit kit;
    auto* a = kit.make<TExpressionInstance>("A", 5);
    auto* b = kit.make<TExpressionInstance>("B", 5);
    auto* c = kit.make<TExpressionInstance>("C", 5);
    kit.link(a, b);
    kit.link(b, a);
    kit.link(b, c);
    RWTValOrderedVector<TWidgetInstance*> found;
    c->findVirtualSources(found);
    EXPECT_TRUE(found.isEmpty());
}

// ---- partitioning ----

// An instance with a chosen transformation scope.
class ScopedExpression : public TExpressionInstance {
  public:
    // The session argument is ignored, so a test can set the scope directly without any attributes
    // or session.
    int getTransformationScope(uint32_t) override { return scope; }
    int scope = 0;
};

// Scope 1 or any one of the three conditions is enough to leave only pass-through. The sorter
// differs here, as it ignores the middle condition.
TEST(Partitioning, ValidTypesOfTheBaseAndWhatRestrictsThemToPassThrough) {
    MappingKit kit;
    auto* e = kit.make<ScopedExpression>("E", 5);
    struct Case {
        int scope, a, b, c;
        std::vector<std::pair<uint32_t, uint32_t>> expected;
    };
    // Each pair is a type and its default mark; pass-through, type 1, is the default in both
    // lists.
    const std::vector<std::pair<uint32_t, uint32_t>> all = {{1, 1}, {3, 0}, {4, 0}, {5, 0}};
    const std::vector<std::pair<uint32_t, uint32_t>> passThrough = {{1, 1}};
    const Case cases[] = {{0, 0, 0, 0, all},         {2, 0, 0, 0, all},         {1, 0, 0, 0, passThrough},
                          {0, 1, 0, 0, passThrough}, {0, 0, 1, 0, passThrough}, {0, 0, 0, 1, passThrough}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.scope << k.a << k.b << k.c);
        e->scope = k.scope;
        RWTValOrderedVector<TPartitionType> list;
        e->getValidPartitionTypes(&list, 0, k.a, k.b, k.c);
        // The size is asserted before the loop because the loop indexes the expected list by
        // positions in the returned one.
        ASSERT_EQ(list.entries(), k.expected.size());
        for (size_t i = 0; i < list.entries(); ++i) {
            EXPECT_EQ(list[i].m_type, k.expected[i].first);
            EXPECT_EQ(static_cast<uint32_t>(list[i].m_bDefault), k.expected[i].second);
        }
    }
    e->getValidPartitionTypes(nullptr, 0, 0, 0, 0);  // nothing to fill, nothing made
}

TEST(Partitioning, OutputRepeatabilityAndTransactionScopeDefaults) {
    MappingKit kit;
    auto* sq = kit.make<TDataSrcQualInstance>("SQ", 3);
    auto* e = kit.make<ScopedExpression>("E", 5);
    // A source qualifier answers 2, always repeatable, while the expression answers 1, which
    // depends on the order of its input.
    EXPECT_EQ(sq->getOutputIsRepeatable(0), 2);
    EXPECT_EQ(e->getOutputIsRepeatable(0), 1);
    e->scope = 1;
    EXPECT_EQ(e->isInTransactionScope(0), 1);
    e->scope = 2;
    EXPECT_EQ(e->isInTransactionScope(0), 0);
}

// An instance bound into a session with partitions 10, 20 (and 30 when asked).
struct Bound {
    explicit Bound(MappingKit& kit, int partitions = 2) {
        instance = kit.make<TExpressionInstance>("EXP", 5, {Port{kNeighbourBoth}, Port{kNeighbourBoth}});
        // The session instance is built with the mapping instance's own id, name and type, so that
        // the two describe the same object.
        session = std::make_unique<TSessWidgetInstance>(instance->getObjectId(), u"EXP", 5);
        for (int i = 1; i <= partitions; ++i) session->addPartition(new TWidgetPartition(10 * i, u"p"));
        // The mapping instance gets only a plain pointer while this struct owns the session
        // instance, so session questions may be put to it only as long as the struct lives.
        instance->setSessionAttrObject(session.get());
    }
    TExpressionInstance* instance;
    std::unique_ptr<TSessWidgetInstance> session;
};

TEST(Partitioning, QueriesGoToTheSessionInstance) {
    MappingKit kit;
    Bound bound(kit);
    bound.session->setRepartitionPoint(1);
    // Round robin is read back below as type number 3.
    EXPECT_EQ(0, bound.session->setPartitionType(TPartitionType::kRoundRobin, 0));
    bound.session->setMappletInstName(u"MPLT");
    EXPECT_EQ(bound.instance->getNumberOfPartitions(), 2u);
    RWTValOrderedVector<uint32_t> ids;
    bound.instance->getPartitionIds(ids);
    ASSERT_EQ(ids.entries(), 2u);
    EXPECT_EQ(ids[1], 20u);
    EXPECT_EQ(bound.instance->isRepartitionPoint(), 1);
    EXPECT_EQ(bound.instance->getPartitionType(3), 3u);
    EXPECT_EQ(bound.instance->getMappletInstName(), QvUString(u"MPLT"));

    auto* unbound = kit.make<TExpressionInstance>("U", 5);
    // With no session instance there is nothing to ask, so the count falls back to 0 and the
    // misuse is reported through an assertion.
    RefAssertScope asserts;
    EXPECT_EQ(unbound->getNumberOfPartitions(), 0u);
    EXPECT_GE(asserts.count(), 1u);
}

TEST(Partitioning, HashKeysOfTheGroupAndAKeyNamingAMissingPort) {
    MappingKit kit;
    qvSetMsgText(51148, u"51148 %s");
    Bound bound(kit);
    EXPECT_EQ(0, bound.session->setPartitionType(TPartitionType::kHashUserKeys, 0));
    // The key names the second port, so the result shows that names are resolved against the
    // definition rather than taken by position in the key list.
    bound.session->getHashKeyList().append(groupKey(u"P2", 1));
    bound.session->getHashKeyList().append(groupKey(u"P1", 2));  // another group
    RWTValOrderedVector<TTableField*>* ports = nullptr;
    QvUString error;
    int flag = 7;
    EXPECT_EQ(bound.instance->getHashKeys(ports, error, flag, 1), 0);
    ASSERT_NE(ports, nullptr);
    ASSERT_EQ(ports->entries(), 1u);
    EXPECT_EQ((*ports)[0], bound.instance->getWidget()->getField(2));
    EXPECT_EQ(flag, 0);
    delete ports;

    // The definition has only P1 and P2, so this key cannot be resolved. The whole call then
    // fails, although the P2 key of the same group is still valid.
    bound.session->getHashKeyList().append(groupKey(u"NOPE", 1));
    // The earlier list has been deleted, so the pointer is cleared to let the call start afresh
    // and not write to freed memory.
    ports = nullptr;
    EXPECT_EQ(bound.instance->getHashKeys(ports, error, flag, 1), -1);
    EXPECT_EQ(error, QvUString(u"51148 EXP"));
    delete ports;
}

// In the first case each of the two partitions has one range for group 1, so the counts agree and
// the call succeeds. In the second the counts are 1 and 2, which fails with an assertion. An
// unknown port also fails, but it sets the error text and raises no assertion.
TEST(Partitioning, KeyRangesPerPartitionNeedTwoPartitionsAndEqualCounts) {
    MappingKit kit;
    qvSetMsgText(51149, u"51149 %s");
    struct Case {
        int partitions;
        int rangesInSecond;  // ranges of group 1 in the second partition
        const char16_t* port;
        int result;
        bool reported;
    };
    const Case cases[] = {
        {2, 1, u"P1", 0, false},
        {2, 2, u"P1", -1, true},   // the second partition splits more keys
        {1, 1, u"P1", -1, true},   // one partition has no ranges to compare
        {2, 1, u"ZZ", -1, false},  // a range on a port the definition lacks
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.partitions << " " << k.rangesInSecond << " " << k.result);
        Bound bound(kit, k.partitions);
        EXPECT_EQ(0, bound.session->setPartitionType(TPartitionType::kKeyRange, 0));
        TWidgetPartition* first = bound.session->getPartition(10);
        first->getKeyRangeList().append(new TPartitionKeyRange(k.port, 1));
        // This range belongs to group 2 and must be left out; otherwise the first partition would
        // count two ranges and no longer match the second.
        first->getKeyRangeList().append(new TPartitionKeyRange(u"P2", 2));
        if (k.partitions > 1)
            for (int r = 0; r < k.rangesInSecond; ++r)
                bound.session->getPartition(20)->getKeyRangeList().append(new TPartitionKeyRange(k.port, 1));
        RWTValOrderedVector<TTableField*>* ports = nullptr;
        RWTValOrderedVector<TPartitionKeyRange*>* ranges = nullptr;
        QvUString error;
        // Declared inside the loop so that each case counts only its own assertions.
        RefAssertScope asserts;
        EXPECT_EQ(bound.instance->getKeyRanges(ports, ranges, error, 1), k.result);
        EXPECT_EQ(asserts.count() > 0, k.reported);
        if (k.result == 0) {
            // The array has one list per partition, so index 0 is partition 10 and index 1 is
            // partition 20, while ports holds the single key port they share.
            ASSERT_NE(ranges, nullptr);
            EXPECT_EQ(ports->entries(), 1u);
            EXPECT_EQ(ranges[0].entries(), 1u);
            EXPECT_EQ(ranges[1].entries(), 1u);
        }
        if (k.port[0] == u'Z') {
            EXPECT_EQ(error, QvUString(u"51149 EXP"));
        }
        // The ports come as one list and the ranges as an array, hence the two forms of delete.
        // Both also accept the null that a failed call may leave.
        delete ports;
        delete[] ranges;
    }
}

TEST(Partitioning, SessionExtensionBySessionInstanceAndExtensionId) {
    TSessionTask session;
    // Adds an extension with the given ids and type to the session and returns it, so that the
    // lookups can be compared by address.
    auto make = [&](uint32_t instanceId, uint32_t extensionId, uint32_t type) {
        auto* e = new TRepSessionExtension;
        e->setSessWidgInstId(instanceId);
        e->setExtnId(extensionId);
        e->setExtnType(type, 0);
        session.addExtension(e);
        return e;
    };
    TRepSessionExtension* a = make(4, 1, 78);
    TRepSessionExtension* b = make(4, 2, 79);
    make(5, 1, 78);
    EXPECT_EQ(session.getSessionExtension(4, 2), b);
    // Extension id 0 stands for any, so the first one added for instance 4 is returned. An id that
    // is given but not found, such as 3, gives null and does not fall back to another.
    EXPECT_EQ(session.getSessionExtension(4, 0), a);
    EXPECT_EQ(session.getSessionExtension(4, 3), nullptr);
    EXPECT_EQ(session.getSessionExtension(6, 0), nullptr);
    // Opened only now, so the count covers just the call with instance id 0, which is misuse and
    // not an ordinary miss.
    RefAssertScope asserts;
    EXPECT_EQ(session.getSessionExtension(0, 0), nullptr);
    EXPECT_EQ(asserts.count(), 1u);
}

}  // namespace
