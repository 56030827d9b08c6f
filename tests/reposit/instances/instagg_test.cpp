// Aggregator and rank instances (expression ports, hash keys, sorted input, partitioning and
// transactions) and the external procedure instance (procedure settings and property editing).

#include <gtest/gtest.h>

#include "reposit/instances/allinst1.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/transformations/trinprop.h"
#include "tests/host/refassert.h"
#include "tests/reposit/instances/instkinds_kit.h"

using namespace instkit;
using mapkit::MappingKit;

namespace {

// The same number means different things in the two kinds: 3 is sorted input for an aggregator but
// the number of ranks for a rank, and the scope is 6 in one and 8 in the other. Pick the constant
// by the kind of the instance.
enum : uint32_t { AGG_SORTED = 3, AGG_SCOPE = 6, RANK_TOP = 2, RANK_COUNT = 3, RANK_SCOPE = 8 };
// The active external procedure is tested with these numbers too.
enum : uint32_t { EP_TYPE = 1, EP_PROCEDURE = 3, EP_PARTITIONABLE = 7 };

// An aggregator definition with ports G1, G2, A1 and R1 and, unless bare, the expressions:
// group by G2, aggregate A1, group by G1, rank port R1 (in that order).
template <class W>
W* aggregateDef(MappingKit& kit, bool bare = false) {
    W* def = defineKind<W>(kit);
    TWidgetField* ports[4];
    int i = 0;
    // The array has exactly four places, one for each name, and its indexes are used below: 0 is
    // G1, 1 is G2, 2 is A1 and 3 is R1.
    for (const char16_t* name : {u"G1", u"G2", u"A1", u"R1"}) ports[i++] = kinds::addPort(*def, name, 3);
    if (!bare) {
        // G2 gets its expression before G1 on purpose. Ports were added as G1, G2, so a list built
        // by walking the ports would read "G1 G2", while one built by walking the expressions
        // reads "G2 G1".
        kinds::addEval(*def, ports[1], TEvalObject::EXPR_GROUPBY);
        kinds::addEval(*def, ports[2], TEvalObject::EXPR_AGGREGATE);
        kinds::addEval(*def, ports[0], TEvalObject::EXPR_GROUPBY);
        kinds::addEval(*def, ports[3], TEvalObject::EXPR_RANKPORT);
    }
    return def;
}

TEST(AggregatorInstance, ExpressionPortsInExpressionOrderAndNullWithoutExpressions) {
    MappingKit kit;
    auto* agg = placeKind<TAggregateInstance>(kit, "AGG", aggregateDef<TAggregateWidget>(kit));
    auto* rank = placeKind<TRankInstance>(kit, "RNK", aggregateDef<TRankWidget>(kit));
    auto* bare = placeKind<TRankInstance>(kit, "BARE", aggregateDef<TRankWidget>(kit, true));
    // The lists are made for the caller, who has to delete them; the smart pointers do that even
    // when an expectation fails.
    std::unique_ptr<PortList> groupBy(agg->getGroupByList()), aggregates(agg->getAggregateList()),
        ranks(rank->getRankPorts());
    EXPECT_EQ(names(groupBy.get()), "G2 G1");
    EXPECT_EQ(names(aggregates.get()), "A1");
    EXPECT_EQ(names(ranks.get()), "R1");
    // A definition without expressions yields null, so there is nothing to delete here and callers
    // have to test the pointer before using it.
    for (PortList* none : {bare->getGroupByList(), bare->getAggregateList(), bare->getRankPorts()})
        EXPECT_EQ(none, nullptr);

    // Expressions of other types only: an empty list, not none.
    auto* def = aggregateDef<TAggregateWidget>(kit, true);
    // One aggregate expression and no group-by expression: the definition now has expressions,
    // which is what turns the null of the bare case into an empty list.
    kinds::addEval(*def, dynamic_cast<TWidgetField*>(def->getField(u"A1")), TEvalObject::EXPR_AGGREGATE);
    auto* onlyAggregates = placeKind<TAggregateInstance>(kit, "AGG2", def);
    std::unique_ptr<PortList> empty(onlyAggregates->getGroupByList());
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isEmpty());
}

TEST(AggregatorInstance, HashKeysAreTheGroupByPortsWithFlagZero) {
    MappingKit kit;
    auto* agg = placeKind<TAggregateInstance>(kit, "AGG", aggregateDef<TAggregateWidget>(kit));
    auto* bare = placeKind<TAggregateInstance>(kit, "BARE", aggregateDef<TAggregateWidget>(kit, true));
    for (TAggregateInstance* instance : {agg, bare}) {
        SCOPED_TRACE(kinds::utf8(instance->getInstanceName()));
        // Binds the instance to a session with two partitions. 9 is the widget type of an
        // aggregator.
        Session bound(instance, 9, 2);
        EXPECT_EQ(0, bound.session->setPartitionType(TPartitionType::kHashAutoKeys, 0));
        PortList* keys = nullptr;
        QvUString error;
        // Starts at a value that is not a valid outcome of this test, so the 0 checked below must
        // have been written by the call.
        int flag = 7;
        EXPECT_EQ(instance->getHashKeys(keys, error, flag, 0), 0);
        EXPECT_EQ(flag, 0);
        ASSERT_NE(keys, nullptr);
        // The bare aggregator gives an empty list here, whereas its getGroupByList gives null. The
        // keys keep expression order.
        EXPECT_EQ(names(keys), instance == agg ? "G2 G1" : "");
        // The list handed back through the reference belongs to the caller.
        delete keys;
    }
}

TEST(AggregatorInstance, SortedInputScopeAndFlagsDecidePartitioning) {
    MappingKit kit;
    auto* agg = placeKind<TAggregateInstance>(kit, "AGG", aggregateDef<TAggregateWidget>(kit));
    auto* rank = placeKind<TRankInstance>(kit, "RNK", aggregateDef<TRankWidget>(kit));
    // The full answer offers type 2 and then type 1. The narrowed answer offers type 1 alone, and
    // its second number is then 1 instead of 0.
    const Types both = {{2, 1}, {1, 0}};
    const Types passOnly = {{1, 1}};
    // The numbers a, b and c are handed on as the last three arguments of getValidPartitionTypes.
    // Rows one and two show that a and b change nothing for the aggregator; setting c narrows the
    // answer to type 1, as scope "1" does. The automatic repartition point depends on neither c
    // nor the scope: it is 0 just for the aggregator with sorted input "1".
    struct Case {
        TAggregateInstance* instance;
        const char16_t* sorted;
        const char16_t* scope;
        int a, b, c;
        Types expected;
        int autoPoint;
    };
    // A rank's "Sorted Input" slot holds its number of ranks: never read as sorted input.
    const Case cases[] = {
        {agg, u"0", u"2", 0, 0, 0, both, 1},      {agg, u"0", u"2", 1, 1, 0, both, 1},
        {agg, u"1", u"2", 0, 0, 0, passOnly, 0},  {agg, u"0", u"2", 0, 0, 1, passOnly, 1},
        {agg, u"0", u"1", 0, 0, 0, passOnly, 1},  {rank, u"1", u"2", 0, 0, 0, both, 1},
        {rank, u"1", u"1", 0, 0, 0, passOnly, 1}, {rank, u"1", u"2", 0, 0, 1, passOnly, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << kinds::utf8(k.instance->getInstanceName()) << " " << kinds::utf8(k.sorted)
                     << kinds::utf8(k.scope) << k.a << k.b << k.c);
        // The instances are shared between rows, so both attributes are written each time;
        // otherwise a row would inherit the values of the one before it.
        setOwn(k.instance, AGG_SORTED, k.sorted);
        // The scope has another number in a rank, and writing 6 there would leave the rank's scope
        // unchanged.
        setOwn(k.instance, k.instance == rank ? RANK_SCOPE : AGG_SCOPE, k.scope);
        RWTValOrderedVector<TPartitionType> list;
        k.instance->getValidPartitionTypes(&list, 0, k.a, k.b, k.c);
        EXPECT_EQ(types(list), k.expected);
        EXPECT_EQ(k.instance->isAutoRepartitionPoint(), k.autoPoint);
    }
}

TEST(AggregatorInstance, ScopeFromTheOwnTreeDecidesTransactions) {
    MappingKit kit;
    auto* agg = placeKind<TAggregateInstance>(kit, "AGG", aggregateDef<TAggregateWidget>(kit));
    auto* rank = placeKind<TRankInstance>(kit, "RNK", aggregateDef<TRankWidget>(kit));
    Session aggSession(agg, 9, 1), rankSession(rank, 26, 1);
    // Both instances are cast to their common base so that the two tuples have one type, which the
    // initializer list needs. The sessions are passed by address, and both remain bound for the
    // whole loop.
    for (const auto& [instance, id, session] :
         {std::tuple{static_cast<TAggregateInstance*>(agg), AGG_SCOPE, &aggSession},
          std::tuple{static_cast<TAggregateInstance*>(rank), RANK_SCOPE, &rankSession}}) {
        SCOPED_TRACE(kinds::utf8(instance->getInstanceName()));
        // With "1" in the session and "2" in the instance's own tree, the expected scope is 2;
        // reading the session would give 1.
        session->session->getAttributeRoot(0)->find(id)->setValue(u"1");  // never read
        for (const char16_t* scope : {u"1", u"2"}) {
            setOwn(instance, id, scope);
            // Scope "2" makes the instance active for transaction control and for data and puts it
            // outside the transaction scope. Scope "1" reverses all three answers.
            const bool all = scope[0] == u'2';
            EXPECT_EQ(instance->getTransformationScope(0), all ? 2 : 1);
            EXPECT_EQ(instance->isActiveForTC(), all ? 1 : 0);
            EXPECT_EQ(instance->isInTransactionScope(0), all ? 0 : 1);
            EXPECT_EQ(TGlobalInstanceFunctions::isDataActive(instance), all ? 1 : 0);
        }
        // Checked after the inner loop, so the instance has scope "2" at this point.
        EXPECT_EQ(instance->getOutputIsRepeatable(0), 2);
    }
}

TEST(AggregatorInstance, ReadersOfEachKindUseTheirOwnAttributeNumbers) {
    MappingKit kit;
    auto* agg = placeKind<TAggregateInstance>(kit, "AGG", aggregateDef<TAggregateWidget>(kit));
    auto* rank = placeKind<TRankInstance>(kit, "RNK", aggregateDef<TRankWidget>(kit));
    setOwn(agg, 1, u"/agg");
    // Number 2 is the tracing level of an aggregator but the top or bottom choice of a rank, whose
    // tracing level is number 5. A reader inherited unchanged from the aggregator would return 0
    // for the rank instead of 3.
    setOwn(agg, 2, u"4");
    setOwn(rank, RANK_TOP, u"0");
    setOwn(rank, RANK_COUNT, u"5");
    setOwn(rank, 5, u"3");
    EXPECT_EQ(agg->getCacheDir(0), QvUString(u"/agg"));
    EXPECT_EQ(agg->getInstTracingLevel(0), 4);
    EXPECT_EQ(rank->isTop(0), 0);
    EXPECT_EQ(rank->NumberOfRanks(0), 5);
    EXPECT_EQ(rank->getInstTracingLevel(0), 3);
    EXPECT_EQ(rank->useCaseComparison(0), 1);
    // The slot that an aggregator uses for sorted input holds "5" here, and the rank still answers
    // 0.
    EXPECT_EQ(rank->isInputSorted(0), 0);
    // A session's partition answers for that partition.
    Session bound(rank, 26, 2);
    // The first argument is the position of the partition, while isTop takes its id: positions 0
    // and 1 have the ids 10 and 20. The instance's own value is "0", so the 1 returned for id 20
    // comes from the session. This differs from the transformation scope, which ignores the
    // session.
    bound.attr(0, RANK_TOP)->setValue(u"0");
    bound.attr(1, RANK_TOP)->setValue(u"1");
    EXPECT_EQ(rank->isTop(20), 1);
    EXPECT_EQ(rank->isTop(10), 0);
}

// ---- external procedure ----

class ExternalProcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qvSetMsgText(51292, u"51292");
        qvSetMsgText(51294, u"51294 %s");
        def = defineKind<TExternalProcWidget>(kit);
        proc = placeKind<TExternalProcInstance>(kit, "EXT", def);
        // Keeps refusals from being displayed; the tests read their text with getError.
        proc->enableErrorDisplay(0);
        // Property ids 1 to 4 have the indexes 1, 19, 20 and 21. Index 20 is the first user
        // property, so 19 and 20 sit on either side of that boundary.
        auto props = std::make_unique<TRepInitProps>();
        for (const auto& [id, index, name] :
             {std::tuple{1u, 1u, u"Built1"}, std::tuple{2u, 19u, u"Built19"}, std::tuple{3u, 20u, u"User20"},
              std::tuple{4u, 21u, u"User21"}}) {
            auto* p = new TRepInitProp(index, name, u"v");
            p->m_propId = id;
            // Set in advance on every property so that a run which clears the flags can be told
            // from one that leaves them untouched: each expected list has 0 in this place.
            p->m_editFlags[1] = 1;
            EXPECT_EQ(1, props->insert(p));
        }
        // The instance takes over the set, so the smart pointer has to let go of it.
        proc->setInitProps(props.release());
    }
    // Message texts are shared by the whole process; emptying the catalogue keeps these from
    // reaching later tests.
    void TearDown() override { qvSetMsgCatalogue({}); }
    // Copies the flag array into a vector so that it can be compared as a whole. The id must
    // exist, since the found property is used unchecked.
    std::vector<int> flags(uint32_t id) const {
        const TRepInitProp* p = proc->getInitProps()->findById(id);
        return std::vector<int>(p->m_editFlags, p->m_editFlags + TRepInitProp::kEditFlagCount);
    }

    MappingKit kit;
    TExternalProcWidget* def = nullptr;
    TExternalProcInstance* proc = nullptr;
};

TEST_F(ExternalProcTest, PreEditPropsSetsTheFlagsOfTheProceduresOwnPropertiesByType) {
    const std::vector<int> none = {0, 0, 0, 0, 0};
    // The position is what counts: type "2" sets flag 3, and type "1" sets flags 0 and 4.
    const std::vector<int> typeTwo = {0, 0, 0, 1, 0};
    const std::vector<int> typeOne = {1, 0, 0, 0, 1};
    // Type "1" runs second and so starts from the flags left by type "2". Its expected list has 0
    // at position 3, which shows that each run replaces the flags rather than adding to them.
    for (const char16_t* type : {u"2", u"1"}) {
        SCOPED_TRACE(kinds::utf8(type));
        setOwn(proc, EP_TYPE, type);
        EXPECT_EQ(proc->preEditProps(nullptr), 1);
        const std::vector<int>& own = type[0] == u'2' ? typeTwo : typeOne;
        EXPECT_EQ(flags(1), own);
        EXPECT_EQ(flags(2), own);
        EXPECT_EQ(flags(3), none);
        EXPECT_EQ(flags(4), none);
    }
    // Properties handed in are the ones edited.
    TRepInitProps given;
    // Index 2 lies below 20, so this property is treated like the procedure's own ones and gets
    // flag 3 under type "2".
    auto* p = new TRepInitProp(2, u"P", u"");
    p->m_propId = 9;
    EXPECT_EQ(1, given.insert(p));
    setOwn(proc, EP_TYPE, u"2");
    EXPECT_EQ(proc->preEditProps(&given), 1);
    EXPECT_EQ(p->m_editFlags[3], 1);

    // This instance has no properties and none are handed in: the call returns 0 and raises one
    // assertion.
    MappingKit other;
    auto* without = placeKind<TExternalProcInstance>(other, "NONE", defineKind<TExternalProcWidget>(other));
    RefAssertScope asserts;
    EXPECT_EQ(without->preEditProps(nullptr), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST_F(ExternalProcTest, APropertyIsUpdatedByNameAndAnUnknownOneIsRefused) {
    // The property is stored as "User21", so the lookup ignores case. The return value is 0 for
    // success and -1 for an unknown name, unlike canFindInitProperty, which returns 1 when it
    // finds something.
    EXPECT_EQ(proc->iUpdateInitPropertyValue(u"user21", u"new"), 0);
    const TRepInitProp* p = proc->getInitProps()->findById(4);
    EXPECT_EQ(p->m_value, QvUString(u"new"));
    // The update also marks the property as changed, in addition to storing the value.
    EXPECT_NE(p->isModified(), 0);

    EXPECT_EQ(proc->iUpdateInitPropertyValue(u"Nope", u"x"), -1);
    EXPECT_EQ(proc->getError(), QvUString(u"51294 Nope"));
    // A pointer that is neither null nor usable, so the null seen afterwards must have been
    // written by the failing lookup. Never dereference it.
    TRepInitProp* found = reinterpret_cast<TRepInitProp*>(1);
    EXPECT_EQ(proc->canFindInitProperty(u"", found), 0);
    EXPECT_EQ(found, nullptr);
    // An empty name has a message of its own, without an argument, apart from the one for an
    // unknown name.
    EXPECT_EQ(proc->getError(), QvUString(u"51292"));
    // A deleted property is not found by name.
    proc->getInitProps()->findById(1)->setDeleted(1);
    EXPECT_EQ(proc->canFindInitProperty(u"Built1", found), 0);
    EXPECT_EQ(proc->canFindInitProperty(u"BUILT19", found), 1);
    EXPECT_EQ(found, proc->getInitProps()->findById(2));
}

TEST_F(ExternalProcTest, ProcedureSettingsAndPartitioning) {
    setOwn(proc, EP_TYPE, u"2");
    setOwn(proc, EP_PROCEDURE, u"proc");
    EXPECT_EQ(proc->GetProcType(0), TExternalProcInstance::EP_VEXMORIANT);
    // Type "2" has no first index and answers -1; type "1" answers 1 below.
    EXPECT_EQ(proc->getFirstQVPropIndex(0), -1);
    EXPECT_EQ(proc->GetProcName(0), QvUString(u"proc"));
    EXPECT_EQ(proc->getInstTracingLevel(0), 2);
    // The boundary on which the properties in SetUp are based.
    EXPECT_EQ(proc->getFirstUserPropIndex(), 20u);
    setOwn(proc, EP_TYPE, u"1");
    EXPECT_EQ(proc->getFirstQVPropIndex(0), 1);
    // The test does not set this location, so the value is the one the instance starts with.
    EXPECT_EQ(proc->GetRuntimeLocation(0), QvUString(u"$QVExtProcDir"));

    // "Is Partitionable" is the instance's own, whatever the session says.
    Session bound(proc, 8, 1);
    // The session says yes while the instance's own attribute has not been set to "1", so the 0
    // below shows which of the two is read.
    bound.session->getAttributeRoot(0)->find(EP_PARTITIONABLE)->setValue(u"1");
    EXPECT_EQ(proc->isPartitionable(), 0);
    EXPECT_EQ(proc->canPartitionUpstream(nullptr), 0);
    setOwn(proc, EP_PARTITIONABLE, u"1");
    // Partitioning upstream follows the same attribute: it was refused two lines earlier and is
    // allowed once the instance's own value is "1".
    EXPECT_EQ(proc->canPartitionUpstream(nullptr), 1);

    // The active kind reads the same numbers in its own attributes.
    auto* active =
        placeKind<TActiveExternalProcInstance>(kit, "AEP", defineKind<TActiveExternalProcWidget>(kit));
    setOwn(active, EP_PARTITIONABLE, u"1");
    EXPECT_EQ(active->canPartitionUpstream(nullptr), 1);
    // EP_TYPE is not set on this instance, so the answer comes from the attributes it received
    // when placed.
    EXPECT_EQ(active->GetProcType(0), TExternalProcInstance::EP_VEXMORIANT);
}

}  // namespace
