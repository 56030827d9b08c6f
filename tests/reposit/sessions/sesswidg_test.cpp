// A session transformation instance over a real mapping instance: the validation of its hash keys
// and of its partitions' key ranges in both report forms, key look-ups, copy and replace of
// partitions, key ranges and groups, the partition's attribute members and its comparison rows.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/xml/exptctxt.h"
#include "tests/host/refassert.h"
#include "tests/reposit/mappings/mapgraphkit.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/hostilebytes.h"
#include "tests/support/xmlimport.h"

namespace {

using mapkit::MappingKit;
using mapkit::Port;

// A mapping instance whose answers the session's checks depend on are set by the test; its own
// attribute checks always pass, so only the session's messages show.
class SessKeyedInstance : public TWidgetInstance {
  public:
    int validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUChar*, int, const QvUChar*) override {
        return 1;
    }
    // This answer and the two below read public fields at the time of the call, so a test can
    // change them after the instance is bound to its session instance.
    int isGeneratedDSQ() const override { return generated; }
    int isSrcDatabaseQueryDefined() override { return query; }
    int hasPerGroupPartitions() const override { return perGroup; }
    // Takes tree as the instance's own attributes.
    void giveAttributes(TRepObjectAttr* tree) {
        // The reset frees the tree held before and takes over the new one, so pass a tree from new
        // that no other object owns.
        m_attributes.reset(tree);
    }
    int generated = 0;
    int query = 0;
    int perGroup = 0;
};

// Catalogue texts that show the message number and every argument.
void sessSetMessages() {
    // Each log message takes one argument more than the text message that follows it: 32534 has
    // three and 32535 two, the extra one being the name passed to validateObj.
    const std::pair<int, int> arity[] = {
        {32532, 2}, {32533, 1}, {32534, 3}, {32535, 2}, {32536, 3}, {32537, 2}, {32542, 3},
        {32543, 2}, {32550, 2}, {32551, 1}, {32701, 3}, {32702, 2}, {32703, 3}, {32704, 2},
        {32705, 3}, {32706, 2}, {32707, 3}, {32708, 2}, {61003, 4}, {61004, 3},
    };
    // Each argument is followed by a comma, the last one too, so a message with two arguments
    // reads "32532(I,X,)". Expected strings in the tests have to end the same way.
    for (const auto& [number, count] : arity) {
        std::u16string text = MappingKit::wide(std::to_string(number).c_str()).c_str();
        text += u"(";
        for (int i = 0; i < count; ++i) text += u"%s,";
        text += u")";
        qvSetMsgText(number, QvUString(text.c_str()));
    }
    // Together these two make the partition header: the prefix gives the name "P#1" and the
    // brackets turn it into "[P#1]".
    qvSetMsgText(51306, u"[%s]");
    qvSetMsgText(51254, u"P#");
}

// Instance "I" (ports P1 and P2 input/output in groups 1 and 2, P3 input only in group 1), fed
// at every port by "U", with its session instance in a session and n partitions.
struct SessFixture {
    explicit SessFixture(int partitions = 1) {
        // The texts are set before partitions are added below, since a partition's name begins
        // with the catalogue's prefix.
        sessSetMessages();
        upstream = kit.make<SessKeyedInstance>("U", 5, {Port{}, Port{}});
        const int in = TTableField::PORT_INPUT;
        instance = kit.make<SessKeyedInstance>("I", 5,
                                               {Port{in | TTableField::PORT_OUTPUT, 1, 0},
                                                Port{in | TTableField::PORT_OUTPUT, 2, 0}, Port{in, 1, 0}},
                                               true);
        // A port that no link enters is not accepted as a key, so all three ports get one. The
        // upstream instance has two ports, and its first feeds both port 1 and port 3.
        kit.link(upstream, 1, instance, 1);
        kit.link(upstream, 2, instance, 2);
        kit.link(upstream, 1, instance, 3);
        si = new TSessWidgetInstance(1, u"I", 5);
        session.addSessWidgetInstance(si);
        // The binding is made from both sides: the session instance learns its mapping instance
        // here, and the next line gives the mapping instance its way back.
        si->setWidgetInstance(instance);
        instance->setSessionAttrObject(si);
        si->setAttributeRoot(new TRepObjectAttr);
        for (int i = 0; i < partitions; ++i) addPartition();
    }
    TWidgetPartition* addPartition() {
        TWidgetPartition* p = si->createWidgetPartition();
        // The id must be in place before makeName runs, because the name carries the number: the
        // first partition becomes "P#1", the second "P#2".
        p->setPartitionId(si->nextPartitionId());
        si->addPartition(p);
        p->makeName();
        // An empty tree stands in until a test calls setAttributes, which fills the partition from
        // the attributes of its instance.
        p->setAttributeRoot(new TRepObjectAttr);
        return p;
    }
    void groups(uint32_t type1, uint32_t type2) {
        // Types held by groups count only while the instance reports per-group partitioning;
        // without this switch the session instance's own type would be used. The ids 1 and 2 are
        // the groups the ports belong to.
        instance->perGroup = 1;
        si->addGroup(new TSessWidgetGroup(1, u"G1", type1));
        si->addGroup(new TSessWidgetGroup(2, u"G2", type2));
    }
    void hashKey(const char16_t* name, uint32_t group) {
        THashKey* key = si->createHashKey();
        key->m_keyName = name;
        key->m_groupId = group;
        // Key positions start at 1. The count is read before the key is appended, so the first key
        // gets 1 and the second gets 2.
        key->m_keyIndex = static_cast<uint32_t>(si->getHashKeyList().entries() + 1);
        si->getHashKeyList().append(key);
    }
    // A range on every partition.
    void keyRange(const char16_t* name, uint32_t group, const char16_t* start, const char16_t* end) {
        // Each partition receives a range object of its own, since a range belongs to the
        // partition it is inserted into.
        for (TWidgetPartition* p : si->getPartitions()) {
            auto* range = new TPartitionKeyRange(name, group);
            range->m_startRange = start;
            range->m_endRange = end;
            // Positions are counted within each partition and start at 1, so a second call of
            // keyRange gives 2 on each of them.
            range->m_keyIndex = static_cast<uint32_t>(p->getKeyRangeList().entries() + 1);
            p->insertKeyRange(range);
        }
    }

    // Declared before the session, so the session and its instance are destroyed first, while the
    // mapping instance they point to still exists.
    MappingKit kit;
    SessKeyedInstance* upstream = nullptr;
    SessKeyedInstance* instance = nullptr;
    TSessionTask session;
    TSessWidgetInstance* si = nullptr;  // the session's
};

TEST(SessWidgetValidation, EveryCheckReportsInBothFormsWithThePartitionHeader) {
    struct Case {
        const char* what;
        int partitions;
        std::function<void(SessFixture&)> setUp;
        // The log collects one message after another, but the text holds just the last one. Two
        // hashed groups without keys thus log 32701 for G1 and for G2, and leave 32702 for G2
        // alone in the text.
        const char16_t* log;
        const char16_t* text;
    };
    const uint32_t hash = TPartitionType::kHashUserKeys, range = TPartitionType::kKeyRange;
    const std::vector<Case> cases = {
        {"hashed without keys", 1, [&](SessFixture& f) { EXPECT_EQ(0, f.si->setPartitionType(hash, 0)); },
         u"32532(I,X,)", u"32533(I,)"},
        {"hashed groups without keys, once per group", 1, [&](SessFixture& f) { f.groups(hash, hash); },
         u"32701(G1,I,X,)32701(G2,I,X,)", u"32702(G2,I,)"},
        {"a key of a group not hashed: its port is not looked up", 1,
         [&](SessFixture& f) {
             // P1 satisfies the hashed group 1, so the one complaint left concerns the key of the
             // pass-through group 2.
             f.groups(hash, TPartitionType::kPassThrough);
             f.hashKey(u"P1", 1);
             f.hashKey(u"NOPE", 2);
         },
         u"32703(NOPE,I,X,)", u"32704(NOPE,I,)"},
        {"key range without ranges", 1,
         [&](SessFixture& f) { EXPECT_EQ(0, f.si->setPartitionType(range, 0)); }, u"32550(I,X,)",
         u"32551(I,)"},
        {"key-range groups without their ranges", 1,
         [&](SessFixture& f) {
             f.groups(range, range);
             // Group 1 has its range, which leaves G2 as the single group to be reported.
             f.keyRange(u"P1", 1, u"1", u"9");
         },
         u"32705(G2,I,X,)", u"32706(G2,I,)"},
        {"a missing port and no later check", 1,
         [&](SessFixture& f) {
             EXPECT_EQ(0, f.si->setPartitionType(range, 0));
             // The range also lacks values, but the missing port ends the checks for it, so 32542
             // does not appear.
             f.keyRange(u"NOPE", 0, u"", u"");
         },
         u"32534(NOPE,I,X,)", u"32535(NOPE,I,)"},
        {"a range without values", 1,
         [&](SessFixture& f) {
             EXPECT_EQ(0, f.si->setPartitionType(range, 0));
             f.keyRange(u"P1", 0, u"", u"");
         },
         u"32542(P1,I,X,)", u"32543(P1,I,)"},
        {"a group's range without values", 1,
         [&](SessFixture& f) {
             f.groups(range, TPartitionType::kPassThrough);
             // Because the range belongs to a group, the report is 61003, which names the group,
             // and not 32542 as in the case before.
             f.keyRange(u"P1", 1, u"", u"");
         },
         u"61003(P1,G1,I,X,)", u"61004(P1,G1,I,)"},
        {"a source query stands in for the values", 1,
         [&](SessFixture& f) {
             f.instance->query = 1;
             EXPECT_EQ(0, f.si->setPartitionType(range, 0));
             f.keyRange(u"P1", 0, u"", u"");
         },
         u"", u""},
        {"a qualifier's input-only key: the text form goes without header", 2,
         [&](SessFixture& f) {
             f.instance->generated = 1;
             EXPECT_EQ(0, f.si->setPartitionType(range, 0));
             // The range has both values, so the one thing wrong is that P3 is an input-only port
             // on an instance that reports itself as generated.
             f.keyRange(u"P3", 0, u"1", u"9");
         },
         u"[P#1]32536(P3,I,X,)[P#2]32536(P3,I,X,)", u"32537(P3,I,)"},
        {"two partitions each under its header", 2,
         [&](SessFixture& f) { EXPECT_EQ(0, f.si->setPartitionType(range, 0)); },
         u"[P#1]32550(I,X,)[P#2]32550(I,X,)", u"[P#2]32551(I,)"},
        {"valid ranges and keys", 2,
         [&](SessFixture& f) {
             EXPECT_EQ(0, f.si->setPartitionType(range, 0));
             // Both partitions get the same range from 1 to 9 and still pass: this validation does
             // not compare the ranges of different partitions.
             f.keyRange(u"P1", 0, u"1", u"9");
         },
         u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three runs follow on this one fixture, with a log, with a text and with neither. They
        // must reach the same verdict, so validation may not change what it checks.
        SessFixture f(c.partitions);
        c.setUp(f);
        RefAssertScope asserts;
        zostrstream log;
        const int logged = f.si->validateObj(nullptr, &log, nullptr, u"X", 0);
        EXPECT_EQ(log.str().toUtf8(), QvUString(c.log).toUtf8());
        QvUString text;
        const int written = f.si->validateObj(nullptr, nullptr, &text, u"X", 0);
        EXPECT_EQ(text.toUtf8(), QvUString(c.text).toUtf8());
        // The expected verdict is derived from the expected log: no message means valid, for which
        // validateObj returns 0.
        const bool valid = QvUString(c.log).isEmpty();
        EXPECT_EQ(logged == 0, valid);
        EXPECT_EQ(written == 0, valid);
        EXPECT_EQ(f.si->validateObj(nullptr, nullptr, nullptr, u"X", 0) == 0, valid) << "counted unreported";
        EXPECT_EQ(asserts.count(), 0u);
    }
}

TEST(SessWidgetKeys, LookUpUsablePortsOnlyAndCheckTheirGroup) {
    SessFixture f;
    // Both groups use key ranges, so the group a port belongs to matters to isKeyValid.
    f.groups(TPartitionType::kKeyRange, TPartitionType::kKeyRange);
    struct Case {
        const char16_t* name;
        uint32_t groupId;
        const char16_t* groupName;
        bool found;
        int valid;
    };
    // A group id of 0 with an empty name asks for no particular group. P1 is found but invalid for
    // group 2, since it sits in group 1. The group's name has to match in case, so "g2" fails for
    // P2.
    const Case cases[] = {
        {u"P1", 0, u"", true, 1},    {u"P1", 1, u"", true, 1},   {u"P1", 2, u"", true, 0},
        {u"P2", 0, u"G2", true, 1},  {u"P2", 0, u"g2", true, 0},  // the name exactly
        {u"NOPE", 0, u"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.name).toUtf8() + " " + std::to_string(c.groupId));
        EXPECT_EQ(f.si->getKey(c.name, 0) != nullptr, c.found);
        EXPECT_EQ(f.si->isKeyValid(c.name, 0, c.groupId, c.groupName), c.valid);
    }
    // A port no link enters is no key.
    SessFixture loose;
    auto* lone = loose.kit.make<SessKeyedInstance>("L", 5, {Port{}});
    TSessWidgetInstance* si = loose.si;
    // The same session instance is pointed at the unlinked instance and then back, so the two
    // answers for "P1" differ through the link alone.
    si->setWidgetInstance(lone);
    EXPECT_EQ(si->getKey(u"P1", 0), nullptr);
    si->setWidgetInstance(loose.instance);
    EXPECT_NE(si->getKey(u"P1", 0), nullptr);
}

TEST(SessWidgetNames, TheBoundMappingInstanceNamesTheSessionInstance) {
    SessFixture f;
    // The rename happens on the mapping side after binding, and getObjectName reflects it, so the
    // name is looked up through the bound instance. The unbound one below falls back on the name
    // from its constructor.
    f.instance->setInstanceName(u"EXP_RENAMED");
    EXPECT_EQ(f.si->getObjectName(), QvUString(u"EXP_RENAMED"));
    TSessWidgetInstance unbound(2, u"KEPT", 5);
    EXPECT_EQ(unbound.getObjectName(), QvUString(u"KEPT"));
}

// Partitions with the ids given, each with one key range and a description naming its id.
std::unique_ptr<TSessWidgetInstance> sessPartitioned(std::vector<uint32_t> ids, const char16_t* tag) {
    // The object is not bound to a mapping instance or a session, so the copy, compare and archive
    // tests work on its own data alone.
    auto si = std::make_unique<TSessWidgetInstance>(7, u"I", 5);
    si->setAttributeRoot(new TRepObjectAttr);
    for (uint32_t id : ids) {
        TWidgetPartition* p = si->createWidgetPartition();
        p->setPartitionId(id);
        // The tag tells apart partitions with the same id: partition 2 reads "own2" in one object
        // and "src2" in the other.
        p->setDescription(QvUString(tag) + MappingKit::wide(std::to_string(id).c_str()));
        p->setAttributeRoot(new TRepObjectAttr);
        // The range is tied to no group and has no values, which leaves its key name to compare
        // until a test fills it.
        p->insertKeyRange(new TPartitionKeyRange(u"K", 0));
        si->addPartition(p);
    }
    si->addGroup(new TSessWidgetGroup(1, u"G1", TPartitionType::kRoundRobin));
    THashKey* key = si->createHashKey();
    key->m_keyName = u"H";
    si->getHashKeyList().append(key);
    return si;
}

TEST(SessWidgetCopy, ReplaceKeepsMatchingPartitionsDeletesTheRestAndCopiesNewOnes) {
    auto own = sessPartitioned({1, 2, 3}, u"own");
    auto source = sessPartitioned({2, 3, 4}, u"src");
    // Differs from the 7 that both objects start with, so the 9 found on the hash key later shows
    // that the source's id came along.
    source->setInstanceId(9);
    // The addresses are taken before the replace, to show afterwards that partitions 2 and 3 are
    // the same objects with new contents.
    const TWidgetPartition* kept2 = own->getPartition(2);
    const TWidgetPartition* kept3 = own->getPartition(3);
    ASSERT_EQ(own->replaceObject(source.get(), 0, nullptr), 1);
    // Partition 1 has no counterpart in the source and goes, 2 and 3 stay, and 4 is added, which
    // gives 2, 3, 4 in that order.
    RWTValOrderedVector<uint32_t> ids;
    own->getPartitionIds(ids);
    ASSERT_EQ(ids.entries(), 3u);
    EXPECT_EQ(ids[0], 2u);
    EXPECT_EQ(ids[1], 3u);
    EXPECT_EQ(ids[2], 4u);
    EXPECT_EQ(own->getPartition(2), kept2);
    EXPECT_EQ(own->getPartition(3), kept3);
    EXPECT_EQ(own->getPartition(4)->getDescription(), QvUString(u"src4"));
    EXPECT_EQ(own->getPartition(2)->getDescription(), QvUString(u"src2"));
    // The new partition is a copy that belongs to the receiving instance. Sharing the pointer
    // would have two objects delete the same partition.
    EXPECT_NE(own->getPartition(4), source->getPartition(4));
    EXPECT_EQ(own->getPartition(4)->getOwner(), own.get());
    EXPECT_NE(own->getPartition(4)->getKeyRangeList()[0], source->getPartition(4)->getKeyRangeList()[0]);
    // A kept partition gets copies of the source's ranges too, so neither object depends on the
    // other's lifetime.
    EXPECT_NE(own->getPartition(2)->getKeyRangeList()[0], source->getPartition(2)->getKeyRangeList()[0]);
    ASSERT_EQ(own->getHashKeyList().entries(), 1u);
    EXPECT_EQ(own->getHashKeyList()[0]->m_sessWidgInstId, 9u) << "the key carries the instance's id";
    ASSERT_EQ(own->getNumberOfGroups(), 1u);
    EXPECT_NE((*own->getGroups())[0], (*source->getGroups())[0]);
    int same = 0;
    EXPECT_EQ(own->isIdentical(source.get(), same), 1);

    // A fresh copy shares nothing with its source either; both die clean under the sanitizer.
    TSessWidgetInstance copy;
    // The receiver starts empty here, so the partitions are all new, and their owner must be the
    // copy, not the source.
    ASSERT_EQ(copy.copyObject(source.get(), 0, nullptr), 1);
    EXPECT_EQ(copy.getNumberOfPartitions(), 3u);
    EXPECT_NE(copy.getAttributeRoot(0), source->getAttributeRoot(0));
    EXPECT_EQ(copy.getPartition(3)->getOwner(), &copy);
    EXPECT_EQ(copy.isIdentical(source.get(), same), 1);
    // Changing a range in the source alone must break the equality just confirmed. If the copy
    // still pointed at the source's range, the two would stay identical.
    source->getPartition(3)->getKeyRangeList()[0]->m_startRange = u"changed";
    EXPECT_EQ(copy.isIdentical(source.get(), same), 0);
}

TEST(SessWidgetCopy, GroupsAndKeysDecideIdentity) {
    auto a = sessPartitioned({1}, u"a");
    auto b = sessPartitioned({1}, u"a");
    QvUString name;
    EXPECT_EQ(a->areSessWidgGroupsIdentical(b.get(), &name), 1);
    (*b->getGroups())[0]->m_groupName = u"g1";  // names match ignoring case
    EXPECT_EQ(a->areSessWidgGroupsIdentical(b.get(), &name), 1);
    (*b->getGroups())[0]->m_partitionType = TPartitionType::kKeyRange;
    EXPECT_EQ(a->areSessWidgGroupsIdentical(b.get(), &name), 0);
    // The name reported is that of the first object's group: the other one is called "g1" by now.
    EXPECT_EQ(name, QvUString(u"G1"));
    // Starts at 1, so the 0 afterwards shows that the comparison wrote its verdict here as well as
    // returning it.
    int same = 1;
    EXPECT_EQ(a->isIdentical(b.get(), same), 0);
    EXPECT_EQ(same, 0);
}

TEST(PartitionAttributes, SetAttributesStampsThePartitionOnPerPartitionNodes) {
    SessFixture f;
    // Three nodes cover the cases: instance scope alone, partition scope alone, and both flags at
    // once. The last hangs as a child, so the stamping must also descend below the top level.
    auto* root = new TRepObjectAttr;
    root->setAttrId(1);
    root->setAttrScope(REP_SCOPE_INSTANCE);
    auto* perPartition = new TRepObjectAttr;
    perPartition->setAttrId(2);
    perPartition->setAttrScope(REP_SCOPE_PARTITION);
    root->setNext(perPartition);
    auto* child = new TRepObjectAttr;
    child->setAttrId(3);
    child->setAttrScope(REP_SCOPE_PARTITION | REP_SCOPE_INSTANCE);
    perPartition->setChild(child);
    f.si->setAttributeRoot(root);
    TWidgetPartition* p = f.addPartition();
    // Replaces the empty tree from addPartition with a copy of the instance's tree. Nodes with
    // partition scope get this partition's id, while the instance-only node stays at 0.
    p->setAttributes();
    ASSERT_NE(p->getAttributeRoot(0), nullptr);
    EXPECT_NE(p->getAttributeRoot(0), root);
    EXPECT_EQ(p->getAttributeRoot(0)->find(1)->getPartitionId(), 0u);
    EXPECT_EQ(p->getAttributeRoot(0)->find(2)->getPartitionId(), p->getPartitionId());
    EXPECT_EQ(p->getAttributeRoot(0)->find(3)->getPartitionId(), p->getPartitionId());
    // A partition is its own repository object and holds no partitions itself, hence the 0 in the
    // next check.
    EXPECT_EQ(p->getRepositObject(), p);
    EXPECT_EQ(p->getNumberOfPartitions(), 0u);

    // Without an owner a change clears the tree's valid flags and is refused for an unknown id.
    TWidgetPartition alone(1, u"p");
    // The tree passed on is a copy, because the original already belongs to the session instance.
    alone.setAttributeRoot(root->copy());
    // Marked invalid on purpose, so that the 1 after the change shows the reset: clearing the
    // flags means valid, not 0.
    alone.getAttributeRoot(0)->setValid(0);
    EXPECT_EQ(alone.changeAttribute(u"A", nullptr, 1, nullptr), 0);
    EXPECT_EQ(alone.getAttributeRoot(0)->isValid(), 1);
    // Opened just before the unknown id, which is expected to raise exactly one assert along with
    // the -1.
    RefAssertScope asserts;
    EXPECT_EQ(alone.changeAttribute(u"A", nullptr, 99, nullptr), -1);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(alone.validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr), 1) << "no owner: valid";
}

TEST(PartitionCompare, RowsCarryTheDescriptionAndOneChildPerKeyRange) {
    qvSetMsgText(22767, u"Start");
    qvSetMsgText(22768, u"End");
    auto a = sessPartitioned({1}, u"a");
    auto b = sessPartitioned({1}, u"b");
    TWidgetPartition* pa = a->getPartition(1);
    TWidgetPartition* pb = b->getPartition(1);
    // Without an owner the comparison has to manage with the data of the partition itself.
    pa->setOwner(nullptr);
    // The ranges named "K" now differ in their start value, and the second partition has an extra
    // range. The rows for both sides therefore have two children, one for the pair and one for
    // "Other".
    pb->getKeyRangeList()[0]->m_startRange = u"5";
    pb->insertKeyRange(new TPartitionKeyRange(u"Other", 0));
    struct Case {
        TRepositObject* other;
        unsigned char presence;
        std::vector<std::string> first, second;
        size_t children;
    };
    // With one side missing, the presence decides the column: the same partition stands in the
    // first for FIRST and in the second for SECOND, and "--" fills the other.
    const Case cases[] = {
        {pb, TDiffNODE::BOTH, {"a1"}, {"b1"}, 2},
        {nullptr, TDiffNODE::FIRST, {"a1"}, {"--"}, 1},  // the absent side as the rows show it
        {nullptr, TDiffNODE::SECOND, {"--"}, {"a1"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.presence));
        RWTPtrOrderedVector<TDiffNODE> results;
        EXPECT_EQ(pa->compareDiff(c.other, results, c.presence, 0), 0);
        ASSERT_EQ(results.entries(), 1u);
        TDiffNODE* row = results[0];
        EXPECT_EQ(static_cast<int>(row->getNodeType()), static_cast<int>(c.presence));
        std::vector<std::string> first, second;
        for (const QvUString& v : row->getFirstValues()) first.push_back(v.toUtf8());
        for (const QvUString& v : row->getSecondValues()) second.push_back(v.toUtf8());
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
        ASSERT_NE(row->getChildList(), nullptr);
        EXPECT_EQ(row->getChildList()->entries(), c.children);
        // The vector holds plain pointers, so the rows are deleted explicitly before it goes out
        // of scope.
        results.clearAndDestroy();
    }
    RWTPtrOrderedVector<TDiffNODE> results;
    // Two ranges compared directly give one row whose values carry their labels. An empty value
    // still shows its label, as in "Start:" beside "Start:5".
    EXPECT_EQ(0,
              pa->getKeyRangeList()[0]->compareDiff(pb->getKeyRangeList()[0], results, TDiffNODE::BOTH, 0));
    ASSERT_EQ(results.entries(), 1u);
    std::vector<std::string> first, second;
    for (const QvUString& v : results[0]->getFirstValues()) first.push_back(v.toUtf8());
    for (const QvUString& v : results[0]->getSecondValues()) second.push_back(v.toUtf8());
    EXPECT_EQ(first, (std::vector<std::string>{"Start:", "End:"}));
    EXPECT_EQ(second, (std::vector<std::string>{"Start:5", "End:"}));
    results.clearAndDestroy();
}

// The session instance of a fixture read from and written to documents.
struct SessXml {
    // Without a repository argument the driver works on that of the fixture's kit. Tests that need
    // transformation types by name pass their own.
    explicit SessXml(SessFixture& f, TRepositoryBase* repository = nullptr)
        : fixture(f), driver(repository != nullptr ? repository : &f.kit.repository, nullptr, false) {
        qvSetMsgText(32193, u"32193(%s,%s)");
        qvSetMsgText(32199, u"32199(%s,%s)");
        qvSetMsgText(32262, u"32262(%s,%u,%s)");
        qvSetMsgText(32273, u"32273(%s,%s)");
        qvSetMsgText(32214, u"32214(%s,%s)");
        qvSetMsgText(32211, u"32211(%s,%s)");
        qvSetMsgText(32338, u"32338(%s,%s)");
        qvSetMsgText(32340, u"32340(%s,%s)");
    }
    // Reads element into a fresh object of the class, the current object being current.
    template <class T>
    std::unique_ptr<T> read(const TXMLNode& element, TRepositObject* current, int& taken) {
        // The object is returned even when the element was refused, so judge the outcome by taken,
        // not by the pointer.
        auto object = std::make_unique<T>();
        auto context = driver.makeContext(element, current);
        taken = object->constructUsing(context.get());
        return object;
    }
    // A child element taken by its parent's handleElement.
    TRepositObject* child(TRepositObject* parent, const TXMLNode& element) {
        auto context = driver.makeContext(element, parent);
        TRepositObject* made = parent->handleElement(context.get());
        // The error is folded in with an or, so one refused child keeps the driver marked as
        // failed through later successes. The read function above leaves this flag alone.
        driver.failed |= context->getError();
        // Null means refused. Otherwise the object belongs to the import target, and tests do not
        // delete it.
        return made;
    }
    SessFixture& fixture;
    ximport::ImportDriver driver;
    ximport::XmlDoc doc;
};

TEST(PartitionXml, NamesTakeTheCataloguePrefixAndANumberUpTo64) {
    SessFixture f;
    SessXml x(f);
    struct Case {
        const char16_t* name;
        int taken;
        const char* result;  // the name kept, or the error reported
    };
    // The prefix is matched ignoring case and then written as in the catalogue, so "p#12" becomes
    // "P#12". The number must lie between 1 and 64, and a missing, non-numeric or overlong one is
    // refused with 32199. An empty name is reported as a missing attribute instead.
    const Case cases[] = {
        {u"p#12", 1, "P#12"},
        {u"P#1", 1, "P#1"},
        {u"pARTition", 0, "32199(pARTition,PARTITION)"},
        {u"P#64", 1, "P#64"},
        {u"P#0", 0, "32199(P#0,PARTITION)"},
        {u"P#65", 0, "32199(P#65,PARTITION)"},
        {u"P#x", 0, "32199(P#x,PARTITION)"},
        {u"P#", 0, "32199(P#,PARTITION)"},
        {u"P#99999999999", 0, "32199(P#99999999999,PARTITION)"},
        {u"", 0, "32193(NAME,PARTITION)"},
        // Another writer's catalogue text: the name stays as that writer wrote it.
        {u"Partition #3", 1, "Partition #3"},
        {u"Message 5125464", 1, "Message 5125464"},
        {u"Partition #0", 0, "32199(Partition #0,PARTITION)"},
        {u"Partition #", 0, "32199(Partition #,PARTITION)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.name).toUtf8());
        // The driver collects errors across reads, so they are cleared for each case to be
        // compared on their own.
        x.driver.errors.clear();
        TXMLNode node = ximport::XmlDoc::add(x.doc.root, u"PARTITION", {{u"NAME", c.name}});
        // The value -1 is neither of the two answers, so an outcome that was not written would
        // show.
        int taken = -1;
        auto p = x.read<TWidgetPartition>(node, f.si, taken);
        EXPECT_EQ(taken, c.taken);
        if (c.taken == 1) {
            EXPECT_EQ(p->getObjectName().toUtf8(), c.result);
            EXPECT_TRUE(x.driver.errors.empty());
        } else {
            EXPECT_EQ(x.driver.errors, std::vector<std::string>{c.result});
        }
    }

    // One character more than fits: 2000 are cut to 1999, and the warning names the partition and
    // that limit.
    const std::u16string longText(2000, u'd');
    TXMLNode node = ximport::XmlDoc::add(x.doc.root, u"PARTITION",
                                         {{u"NAME", u"P#2"}, {u"DESCRIPTION", longText.c_str()}});
    int taken = 0;
    auto p = x.read<TWidgetPartition>(node, f.si, taken);
    EXPECT_EQ(taken, 1) << "a long description is cut, not refused";
    EXPECT_EQ(p->getDescription().length(), 1999u);
    EXPECT_EQ(x.driver.warnings, std::vector<std::string>{"32262(P#2,1999,PARTITION)"});
}

TEST(PartitionXml, KeyRangesAreTakenOnceAndRefusedOnesFreed) {
    SessFixture f;
    f.groups(TPartitionType::kKeyRange, TPartitionType::kKeyRange);
    SessXml x(f);
    // The ranges go into the fixture's own partition, named "P#1", because the duplicate check
    // needs the ranges already held and the group look-up needs the owning instance.
    TWidgetPartition* p = f.si->getPartitions()[0];
    TXMLNode partition = ximport::XmlDoc::add(x.doc.root, u"PARTITION", {{u"NAME", u"P#1"}});
    struct Case {
        std::initializer_list<std::pair<const char16_t*, const char16_t*>> attributes;
        bool taken;
        const char* error;
        const char* warning;
    };
    // "p1" counts as a duplicate of "P1", since names are compared ignoring case, and is an error.
    // "NOPE" is refused with warnings alone. An unknown group is an error, and a range without a
    // name is reported before anything else.
    const Case cases[] = {
        {{{u"NAME", u"P1"}, {u"STARTRANGE", u"1"}, {u"ENDRANGE", u"9"}, {u"GROUP", u"g1"}}, true, "", ""},
        {{{u"NAME", u"p1"}, {u"STARTRANGE", u"2"}}, false, "32273(p1,P#1)", ""},
        {{{u"NAME", u"NOPE"}}, false, "", "32211(NOPE,KEYRANGE);32214(NOPE,KEYRANGE)"},
        {{{u"NAME", u"P2"}, {u"GROUP", u"G9"}}, false, "32338(G9,P2)", "32211(P2,KEYRANGE)"},
        {{{u"STARTRANGE", u"1"}}, false, "32193(NAME,KEYRANGE)", ""},
        {{{u"NAME", u"P2"}, {u"STARTRANGE", u"1"}, {u"ENDRANGE", u"9"}}, true, "", ""},
    };
    size_t held = 0;
    for (const Case& c : cases) {
        x.driver.errors.clear();
        x.driver.warnings.clear();
        TXMLNode node = ximport::XmlDoc::add(partition, u"KEYRANGE", c.attributes);
        TRepositObject* made = x.child(p, node);
        EXPECT_EQ(made != nullptr, c.taken);
        if (c.taken) ++held;
        // Compared after each element, so a refused range that still got into the list would be
        // noticed at once.
        EXPECT_EQ(p->getKeyRangeList().entries(), held);
        EXPECT_EQ(x.driver.errors.empty() ? std::string() : x.driver.errors[0], c.error);
        std::string warnings;
        for (const std::string& w : x.driver.warnings) warnings += (warnings.empty() ? "" : ";") + w;
        EXPECT_EQ(warnings, c.warning);
    }
    ASSERT_EQ(held, 2u);
    // The element said "g1" while the group is called "G1": the group's name is matched ignoring
    // case and stored as its id.
    EXPECT_EQ(p->getKeyRangeList()[0]->m_groupId, 1u);
    // The second range taken was the sixth element read. Refused ones use up no position, so it
    // gets index 2.
    EXPECT_EQ(p->getKeyRangeList()[1]->m_keyIndex, 2u);
    EXPECT_EQ(x.driver.failed, 1) << "refusals mark the import failed";
}

TEST(PartitionXml, PartitionKeyRangeAndHashKeyRoundTrip) {
    SessFixture f(2);
    f.groups(TPartitionType::kKeyRange, TPartitionType::kHashUserKeys);
    // The two ranges cover a group with both values, and no group with an open end.
    f.keyRange(u"P1", 1, u"1", u"9");
    f.keyRange(u"P3", 0, u"a", u"");
    f.si->getPartitions()[0]->setDescription(u"first");
    f.hashKey(u"P2", 2);
    f.hashKey(u"P1", 0);
    SessXml x(f);
    TXMLExportContext context(&f.kit.repository, nullptr, nullptr, nullptr);
    TXMLNode node;
    TWidgetPartition* source = f.si->getPartitions()[0];
    ASSERT_EQ(source->exportXMLNode(&x.doc.root, context, &node), 0);
    // A key stores its group as an id, while its GROUP attribute holds the name, so the instance
    // that owns the groups is made the parent before the keys are written.
    context.setParentObject(f.si);
    TXMLNode keyNodes[2];
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(f.si->getHashKeyList()[i]->exportXMLNode(&x.doc.root, context, &keyNodes[i]), 0);
    EXPECT_EQ(ximport::XmlDoc::attrNames(keyNodes[1]), std::vector<std::string>{"NAME"})
        << "no group, no GROUP";
    EXPECT_EQ(ximport::XmlDoc::attr(keyNodes[0], u"GROUP"), "G2");
    EXPECT_EQ(ximport::XmlDoc::attr(ximport::XmlDoc::child(node, 0), u"GROUP"), "G1");

    // Read back into a new partition of the same instance.
    TWidgetPartition* target = f.addPartition();
    int taken = 0;
    auto context2 = x.driver.makeContext(node, f.si);
    EXPECT_EQ(target->constructUsing(context2.get()), 1);
    for (TXMLNode c = node.getFirstChild(); !c.isEmpty(); c = c.getNextSibling())
        EXPECT_NE(x.child(target, c), nullptr);
    (void)taken;
    EXPECT_EQ(target->getObjectName(), source->getObjectName());
    EXPECT_EQ(target->getDescription(), source->getDescription());
    EXPECT_EQ(TWidgetPartition::arePartitionKeyRangesIdentical(target->getKeyRangeList(),
                                                               source->getKeyRangeList()),
              1);
    EXPECT_EQ(target->getKeyRangeList()[0]->m_groupId, 1u);
    for (int i = 0; i < 2; ++i) {
        int read = 0;
        auto key = x.read<THashKey>(keyNodes[i], f.si, read);
        EXPECT_EQ(read, 1);
        int same = 0;
        EXPECT_EQ(key->isIdentical(f.si->getHashKeyList()[i], same), 1);
        // Checked separately from isIdentical, because the id was rebuilt from the group's name:
        // "G2" must lead back to 2, and a missing GROUP to 0.
        EXPECT_EQ(key->m_groupId, f.si->getHashKeyList()[i]->m_groupId);
    }
    // The group "G7" does not exist in this instance, so the key is refused with an error that
    // names the group and the key.
    auto bad = x.read<THashKey>(
        ximport::XmlDoc::add(x.doc.root, u"HASHKEY", {{u"NAME", u"K"}, {u"GROUP", u"G7"}}), f.si, taken);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(x.driver.errors.back(), "32340(G7,K)");
    EXPECT_TRUE(x.driver.warnings.empty());
}

TEST(SessWidgetGroups, GroupsAreMatchedCopiedAndRetypedTogether) {
    SessFixture f;
    f.groups(TPartitionType::kKeyRange, TPartitionType::kHashUserKeys);
    RefAssertScope asserts;
    // The id 7 and the type 0 match no group of the instance, so the hit shows that the name alone
    // decides.
    TSessWidgetGroup probe(7, u"G2", 0);
    EXPECT_EQ(f.si->matchByName(&probe), (*f.si->getGroups())[1]);
    probe.m_groupName = u"g2";
    EXPECT_EQ(f.si->matchByName(&probe), nullptr) << "exact names";
    EXPECT_EQ(f.si->isThisPartitionTypeSet(TPartitionType::kHashUserKeys), 1);
    EXPECT_EQ(f.si->isThisPartitionTypeSet(TPartitionType::kRoundRobin), 0);
    RWTValOrderedVector<TSessWidgetGroup> copies(2);
    f.si->getSessWidgetGroups(copies);
    // Changes the groups in place after the copies were taken, so the old type in copies[1] and
    // the new one in the instance can be told apart.
    f.si->setAllGroupPartitionTypes(TPartitionType::kRoundRobin);
    ASSERT_EQ(copies.entries(), 2u);
    EXPECT_EQ(copies[1].m_partitionType, TPartitionType::kHashUserKeys) << "copies, not the groups";
    // A copy has no way back to the instance, so it can outlive it or be passed on by itself.
    EXPECT_EQ(copies[1].m_pSessWidgInst, nullptr);
    EXPECT_EQ(f.si->getPartitionType(2), TPartitionType::kRoundRobin);
    // Without per-group partitioning the instance's own type counts.
    f.instance->perGroup = 0;
    EXPECT_EQ(f.si->isThisPartitionTypeSet(TPartitionType::kRoundRobin), 0);
    EXPECT_EQ(f.si->isThisPartitionTypeSet(0), 1);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(SessWidgetXml, GroupsNeedANameAndAKnownTypeAndACustomInstanceGetsOne) {
    SessFixture f;
    SessXml x(f);
    qvSetMsgText(32339, u"32339(%s,%s)");
    struct Case {
        std::initializer_list<std::pair<const char16_t*, const char16_t*>> attributes;
        int taken;
        uint32_t type;
        const char* error;
    };
    // A group without a type is accepted with type 0, but a type name that is not known is an
    // error and does not fall back to 0.
    const Case cases[] = {
        {{{u"GROUP", u"In"}, {u"PARTITIONTYPE", u"KEY RANGE"}}, 1, TPartitionType::kKeyRange, ""},
        {{{u"GROUP", u"In"}}, 1, 0, ""},
        {{{u"PARTITIONTYPE", u"KEY RANGE"}}, 0, 0, "32193(GROUP,SESSTRANSFORMATIONGROUP)"},
        {{{u"GROUP", u"In"}, {u"PARTITIONTYPE", u"SIDEWAYS"}}, 0, 0, "32339(SIDEWAYS,In)"},
    };
    for (const Case& c : cases) {
        x.driver.errors.clear();
        TXMLNode node = ximport::XmlDoc::add(x.doc.root, u"SESSTRANSFORMATIONGROUP", c.attributes);
        int taken = -1;
        auto group = x.read<TSessWidgetGroup>(node, f.si, taken);
        EXPECT_EQ(taken, c.taken);
        if (c.taken == 1) EXPECT_EQ(group->m_partitionType, c.type);
        EXPECT_EQ(x.driver.errors.empty() ? std::string() : x.driver.errors[0], c.error);
    }

    // A custom transformation read without groups keeps its type on its one input group.
    TSessWidgetInstance custom(2, u"C", 97);
    // The type is set for group 0, that is on the instance itself, which is where an element
    // without groups leaves it.
    EXPECT_EQ(0, custom.setPartitionType(TPartitionType::kHashUserKeys, 0));
    THashKey* key = custom.createHashKey();
    key->m_keyName = u"P1";
    custom.getHashKeyList().append(key);
    auto context = x.driver.makeContext(x.doc.root, nullptr);
    RefAssertScope asserts;
    // The type moves to a newly made group with id 1 and is cleared on the instance, and the
    // existing hash key is assigned to that group. The key pointer from above stays usable, as the
    // key itself is changed and not replaced.
    custom.onPostCreate(0, context.get());
    ASSERT_EQ(custom.getNumberOfGroups(), 1u);
    EXPECT_EQ(custom.getGroupName(1).toUtf8(), "InputGroup1");
    EXPECT_EQ((*custom.getGroups())[0]->m_partitionType, TPartitionType::kHashUserKeys);
    EXPECT_EQ(custom.getPartitionType(0), 0u);
    EXPECT_EQ(key->m_groupId, 1u);
    EXPECT_EQ(asserts.count(), 0u);
}

// A repository that knows the fixture's transformation type by name.
class SessWidgTypesRepository : public TRefRepository {
  public:
    SessWidgTypesRepository() { EXPECT_EQ(initObjectTree(), 0); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        auto* entry = new TRepObjectType;
        // Type 5 is the one the fixture gives its instances. The element stores the type's name,
        // so both writing and reading need this entry.
        entry->setObjectType(5);
        entry->setObjectName(QvUString(u"Expression"));
        out.append(entry);
        return 0;
    }
};

TEST(SessWidgetXml, InstanceWritesItsElementAndChildrenAndReadsThemBack) {
    SessWidgTypesRepository types;
    SessFixture f(2);
    f.groups(TPartitionType::kKeyRange, TPartitionType::kHashUserKeys);
    f.hashKey(u"P2", 2);
    f.si->setRepartitionPoint(1);
    f.si->setStageId(3);
    f.si->setPipelineId(4);
    f.session.changeReposit(&types);
    // Reading finds the mapping instance by name through the session, so the session must know the
    // mapping.
    f.session.setMapping(&f.kit.mapping);
    f.instance->giveAttributes(new TRepObjectAttr);
    SessXml x(f, &types);
    TXMLExportContext context(&types, nullptr, nullptr, nullptr);
    TXMLNode node;
    RefAssertScope asserts;
    ASSERT_EQ(f.si->exportXMLNode(&x.doc.root, context, &node), 0);
    EXPECT_EQ(ximport::XmlDoc::attrNames(node),
              (std::vector<std::string>{"TRANSFORMATIONNAME", "SINSTANCENAME", "TRANSFORMATIONTYPE",
                                        "ISREPARTITIONPOINT", "STAGE", "PIPELINE"}))
        << "no partition type while the groups keep theirs";
    EXPECT_EQ(ximport::XmlDoc::attr(node, u"ISREPARTITIONPOINT"), "YES");
    EXPECT_EQ(ximport::XmlDoc::attr(node, u"PIPELINE"), "4");
    // Groups come before partitions and hash keys. The order matters on reading, because the later
    // elements refer to groups by name, and an unknown group is refused.
    const std::vector<std::string> children = ximport::XmlDoc::childNames(node);
    ASSERT_GE(children.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(children.begin(), children.begin() + 5),
              (std::vector<std::string>{"SESSTRANSFORMATIONGROUP", "SESSTRANSFORMATIONGROUP", "PARTITION",
                                        "PARTITION", "HASHKEY"}));
    EXPECT_EQ(ximport::XmlDoc::attr(ximport::XmlDoc::child(node, 1), u"PARTITIONTYPE"), "HASH USER KEYS");

    // Read back into a new instance of the same session.
    auto read = std::make_unique<TSessWidgetInstance>();
    // Has to come before constructUsing, which reaches the mapping instance through the session.
    // The binding to the same instance "I" is checked below.
    read->setSessionTask(&f.session);
    auto readContext = x.driver.makeContext(node, nullptr);
    ASSERT_EQ(read->constructUsing(readContext.get()), 1);
    EXPECT_EQ(read->getWidgetInstance(), f.instance);
    EXPECT_EQ(read->isRepartitionPoint(), 1);
    EXPECT_EQ(read->getPipelineId(), 0u) << "pipelines are worked out again";
    // The children are handed over in document order, so the groups exist by the time a range or
    // key names one.
    for (TXMLNode c = node.getFirstChild(); !c.isEmpty(); c = c.getNextSibling()) x.child(read.get(), c);
    EXPECT_EQ(read->getNumberOfPartitions(), 2u);
    EXPECT_EQ(read->areSessWidgGroupsIdentical(f.si, nullptr), 1);
    EXPECT_EQ(TSessWidgetInstance::areHashKeysIdentical(read->getHashKeyList(), f.si->getHashKeyList()), 1);
    // The key must refer to the instance just read and not to the one that was exported.
    EXPECT_EQ(read->getHashKeyList()[0]->m_sessWidgInstId, read->getInstanceId());
    EXPECT_EQ(x.driver.failed, 0);
    EXPECT_EQ(asserts.count(), 0u);

    // Refusals: an unknown type, a missing name, a child it does not take.
    qvSetMsgText(32189, u"32189(%s,%s)");
    qvSetMsgText(32244, u"32244(%s,%s)");
    // The name is taken from the exported element, so in the second case the type is known and the
    // missing instance name is the sole reason for refusal.
    const std::string typeName = ximport::XmlDoc::attr(node, u"TRANSFORMATIONTYPE");
    const std::u16string typeText(typeName.begin(), typeName.end());  // a type name is ASCII
    struct Case {
        std::initializer_list<std::pair<const char16_t*, const char16_t*>> attributes;
        const char* error;
    };
    const Case cases[] = {
        {{{u"TRANSFORMATIONNAME", u"I"}, {u"SINSTANCENAME", u"I"}, {u"TRANSFORMATIONTYPE", u"Nothing"}},
         "32189(Nothing,SESSTRANSFORMATIONINST)"},
        {{{u"TRANSFORMATIONNAME", u"I"}, {u"TRANSFORMATIONTYPE", typeText.c_str()}},
         "32193(SINSTANCENAME,SESSTRANSFORMATIONINST)"},
    };
    for (const Case& c : cases) {
        x.driver.errors.clear();
        TXMLNode bad = ximport::XmlDoc::add(x.doc.root, u"SESSTRANSFORMATIONINST", c.attributes);
        TSessWidgetInstance refused;
        refused.setSessionTask(&f.session);
        auto badContext = x.driver.makeContext(bad, nullptr);
        EXPECT_EQ(refused.constructUsing(badContext.get()), 0);
        EXPECT_EQ(x.driver.errors, std::vector<std::string>{c.error});
    }
    x.driver.errors.clear();
    // A key range belongs inside a PARTITION element, so the instance itself does not take it.
    EXPECT_EQ(x.child(read.get(), ximport::XmlDoc::add(node, u"KEYRANGE", {{u"NAME", u"P1"}})), nullptr);
    ASSERT_EQ(x.driver.errors.size(), 1u);
    // The first 15 characters reach just past the comma after KEYRANGE; the second argument of the
    // message is left open.
    EXPECT_EQ(x.driver.errors[0].substr(0, 15), "32244(KEYRANGE,");
}

// The session's file reference for this instance writes its FLATFILE inside the instance's
// element, without shift-sensitive data; a reference of another instance writes nothing here.
TEST(SessWidgetXml, TheInstancesFileDescriptionIsWrittenInItsElement) {
    SessWidgTypesRepository types;
    SessFixture f(1);
    f.session.changeReposit(&types);
    f.session.setMapping(&f.kit.mapping);
    f.instance->giveAttributes(new TRepObjectAttr);
    // One reference belongs to this instance and one to the next id, with different delimiters, so
    // the file written can be told by its ";".
    for (uint32_t owner : {f.si->getInstanceId(), f.si->getInstanceId() + 1}) {
        auto* ref = new TSessFileRef;
        ref->setSessWidgInstId(owner);
        auto* desc = new TRepFileDesc;
        desc->setDelimiterText(owner == f.si->getInstanceId() ? u";" : u"|");
        desc->setShiftSensitive(1);
        ref->setFileDesc(desc);
        f.session.getFileRefs().insert(ref);
    }
    SessXml x(f, &types);
    TXMLExportContext context(&types, nullptr, nullptr, nullptr);
    TXMLNode node;
    ASSERT_EQ(f.si->exportXMLNode(&x.doc.root, context, &node), 0);
    std::vector<TXMLNode> files;
    for (TXMLNode c = node.getFirstChild(); !c.isEmpty(); c = c.getNextSibling())
        if (QvUString(c.getName()) == u"FLATFILE") files.push_back(c);
    // Exactly one is expected. A second would mean that the other instance's reference was written
    // here too.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ximport::XmlDoc::attr(files[0], u"DELIMITERS"), ";");
    // The flag was set on the description, so its absence shows that the export leaves it out on
    // purpose in this place.
    EXPECT_EQ(ximport::XmlDoc::attr(files[0], u"SHIFTSENSITIVEDATA"), "<absent>");
}

// An instance has one file description in its session: a second FLATFILE in its element is
// refused, naming the element and the instance, and the first stays the instance's only one.
TEST(SessWidgetXml, ASecondFileDescriptionOfAnInstanceIsRefused) {
    SessWidgTypesRepository types;
    SessFixture f(1);
    f.session.changeReposit(&types);
    f.session.setMapping(&f.kit.mapping);
    f.instance->giveAttributes(new TRepObjectAttr);
    SessXml x(f, &types);
    qvSetMsgText(32246, u"32246(%s,%s,%s)");
    TXMLExportContext exported(&types, nullptr, nullptr, nullptr);
    TXMLNode node;
    // The session has no file reference yet, so the exported element holds no FLATFILE and the two
    // added below are the first.
    ASSERT_EQ(f.si->exportXMLNode(&x.doc.root, exported, &node), 0);
    auto read = std::make_unique<TSessWidgetInstance>();
    read->setSessionTask(&f.session);
    auto readContext = x.driver.makeContext(node, nullptr);
    ASSERT_EQ(read->constructUsing(readContext.get()), 1);
    RefAssertScope asserts;
    // The element creates no object of its own for the caller: success is signalled by returning
    // the instance that took it.
    EXPECT_EQ(x.child(read.get(), ximport::XmlDoc::add(node, u"FLATFILE", {{u"DELIMITERS", u";"}})),
              read.get());
    EXPECT_EQ(x.child(read.get(), ximport::XmlDoc::add(node, u"FLATFILE", {{u"DELIMITERS", u"|"}})), nullptr);
    EXPECT_EQ(x.driver.errors, std::vector<std::string>{"32246(FLATFILE,SESSTRANSFORMATIONINST,I)"});
    std::vector<std::string> files;
    // Slots can be null and references can belong to other instances or lack a description, so all
    // three are checked before the delimiter is collected.
    for (TSessFileRef* ref : f.session.getFileRefs())
        if (ref != nullptr && ref->getSessWidgInstId() == read->getInstanceId() &&
            ref->getFileDesc() != nullptr)
            files.push_back(ref->getFileDesc()->getDelimiterText().toUtf8());
    // The refusal must come before the existing description is touched: the result is ";" and
    // neither "|" nor both.
    EXPECT_EQ(files, std::vector<std::string>{";"});
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

TEST(SessWidgetArchive, InstancesAndGroupsRoundTripOwnTheirPartsAndSurviveHostileBytes) {
    struct Case {
        std::string what;
        std::function<std::unique_ptr<TObject>()> make;
        // Tags are listed in the order they are written, which is not ascending. The instance with
        // parts adds 17 and 32 to those of the bare one.
        std::vector<short> tags;
    };
    const std::vector<Case> cases = {
        {"bare instance",
         [] { return std::make_unique<TSessWidgetInstance>(4, u"I", 5); },
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 16, 15, 21, 22, 23, 24, 26, 27, 28, 29, 30}},
        {"instance with parts",
         [] {
             return std::unique_ptr<TObject>(sessPartitioned({3, 1}, u"d").release());
         },
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 16, 17, 15, 21, 22, 23, 24, 26, 27, 28, 29, 30, 32}},
        {"group", [] { return std::make_unique<TSessWidgetGroup>(2, u"G2", 4); }, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TObject> object = c.make();
        EXPECT_EQ(msgs_test::blockTags(*object, 1), c.tags);
        const msgs_test::Bytes bytes = msgs_test::writeRoot(*object);
        RefAssertScope asserts;
        std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
        ASSERT_NE(back, nullptr);
        // Writing the object read back must give the same bytes, which would also reveal a field
        // lost on the way that no other check looks at.
        EXPECT_EQ(msgs_test::writeRoot(*back), bytes);
        EXPECT_EQ(asserts.count(), 0u);
        expectHostileBytesReadOrFailWithoutHarm(bytes, msgs_test::readRoot, msgs_test::writeRoot);
    }
    // The ids are given as 3 and then 1, so finding 1 in the first place after reading shows the
    // ordering by id.
    auto source = sessPartitioned({3, 1}, u"d");
    std::unique_ptr<TObject> back = msgs_test::readRoot(msgs_test::writeRoot(*source));
    auto* read = msgs_test::as<TSessWidgetInstance>(back);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->getNumberOfPartitions(), 2u);
    EXPECT_EQ(read->getPartitionId(0), 1u) << "partitions take their place by id";
    EXPECT_EQ(read->getPartition(3)->getOwner(), read);
    ASSERT_EQ(read->getNumberOfGroups(), 1u);
    // The pointers from the parts back to their instance have to lead to the new object, both for
    // partitions and for groups.
    EXPECT_EQ((*read->getGroups())[0]->m_pSessWidgInst, read);
    int same = 0;
    EXPECT_EQ(read->isIdentical(source.get(), same), 1);
}

TEST(SessWidgetXml, AHashKeyMustSpellItsPortExactlyAndAPartitionPointGetsAPartition) {
    // Starts with no partition at all, which the second half of the test needs.
    SessFixture f(0);
    SessXml x(f);
    struct Case {
        const char16_t* name;
        bool taken;
        const char* warning;
    } cases[] = {{u"p2", false, "32214(p2,HASHKEY)"}, {u"P2", true, ""}};
    for (const Case& c : cases) {
        x.driver.warnings.clear();
        TXMLNode key = ximport::XmlDoc::add(x.doc.root, u"HASHKEY", {{u"NAME", c.name}});
        EXPECT_EQ(x.child(f.si, key) != nullptr, c.taken);
        EXPECT_EQ(x.driver.warnings.empty() ? std::string() : x.driver.warnings[0], c.warning);
    }
    ASSERT_EQ(f.si->getHashKeyList().entries(), 1u);
    EXPECT_EQ(f.si->getHashKeyList()[0]->m_keyName.toUtf8(), "P2");

    // A partition point read without PARTITION elements still runs as one partition.
    f.si->setRepartitionPoint(1);
    auto context = x.driver.makeContext(x.doc.root, nullptr);
    f.si->onPostCreate(0, context.get());
    EXPECT_EQ(f.si->getNumberOfPartitions(), 1u);
    // The refused "p2" was just a warning, so unlike a refusal with an error it does not mark the
    // import as failed.
    EXPECT_EQ(x.driver.failed, 0);
}

}  // namespace
