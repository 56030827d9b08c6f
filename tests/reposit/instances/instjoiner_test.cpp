// The joiner instance: its sides, self-joins, hash keys, partitioning, attribute readers, the
// cache directory shared by a session's partitions, and its carried list.

#include <gtest/gtest.h>

#include "reposit/instances/allinst1.h"
#include "reposit/platform/serial/tobject.h"
#include "tests/host/refassert.h"
#include "tests/reposit/instances/instkinds_kit.h"

using namespace instkit;
using mapkit::MappingKit;
using mapkit::Port;

namespace {

// Builds a joiner with two ports a side and checks what it answers about its links, its attributes
// and its partitions. The fixture places the instances unlinked, and each test adds the links and
// values it needs. Two attribute trees matter: the joiner's own copy, written by setOwn, and the
// session's trees, which come into play once a Session is constructed on the joiner. Many tests
// put different values in the two and tell from the answer which one was read. The joiner holds a
// raw pointer to the session, so bound queries are made while that Session is in scope.
enum : uint32_t { CACHE_DIR = 2, CONDITION = 3, NULL_MASTER = 5, NULL_DETAIL = 6, SCOPE = 14, SORTED = 15 };
constexpr int kMaster = TJoinerInstance::kMasterPort;
// The output flag for the qualifiers' ports; the joiner's own ports do not use it.
constexpr int kJoinerOut = TTableField::PORT_OUTPUT;

// A joiner J with master ports M1, M2 (ids 1, 2) and detail ports D1, D2 (ids 3, 4), and two
// source qualifiers A and B whose output ports 1 and 2 sit in output groups 7 and 8.
class JoinerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        def = defineKind<TJoinerWidget>(kit);
        // The tests link by port number, so the order of this list matters: moving D1 ahead of M2
        // would turn port 2 into a detail port. The kMaster bit is the only difference between the
        // two sides.
        for (const auto& [name, type] : {std::pair{u"M1", kMaster | 3}, std::pair{u"M2", kMaster | 3},
                                         std::pair{u"D1", 3}, std::pair{u"D2", 3}})
            kinds::addPort(*def, name, type);
        // The joiner gets its own copy of the definition's attributes here, so setOwn on it leaves
        // the definition and other joiners placed from it alone.
        joiner = placeKind<TJoinerInstance>(kit, "J", def);
        a = kit.make<TDataSrcQualInstance>("A", 3, {Port{kJoinerOut, 0, 7}, Port{kJoinerOut, 0, 8}});
        b = kit.make<TDataSrcQualInstance>("B", 3, {Port{kJoinerOut, 0, 7}, Port{kJoinerOut, 0, 8}});
    }
    // Writes the joiner's own tree only. A test that has bound a session must set SORTED in the
    // session's tree instead, because isSortedInput reads that one.
    void sorted(bool on) { setOwn(joiner, SORTED, on ? u"1" : u"0"); }

    // Owns the definition, so it has to outlive each instance placed from def. The pointers below
    // are plain views that the fixture never deletes.
    MappingKit kit;
    TJoinerWidget* def = nullptr;
    TJoinerInstance* joiner = nullptr;
    TDataSrcQualInstance* a = nullptr;
    TDataSrcQualInstance* b = nullptr;
};

TEST_F(JoinerTest, AnUpstreamInstanceIsOnTheSideItsFirstLinkEnters) {
    kit.link(a, 1, joiner, 1);  // group 7 into master M1
    kit.link(a, 2, joiner, 3);  // group 8 into detail D1
    kit.link(b, 1, joiner, 4);
    // Group 0 considers all of A's links. The first one enters M1, so A counts as master although
    // its second link enters D1.
    EXPECT_EQ(joiner->isMasterInput(a, 0), 1);
    EXPECT_EQ(joiner->isMasterInput(b, 0), 0);
    // With a group, only links leaving that output group count.
    EXPECT_EQ(joiner->isMasterInput(a, 7), 1);
    // Only port 2 leaves group 8, and it enters D1, so the same instance is now on the detail
    // side.
    EXPECT_EQ(joiner->isMasterInput(a, 8), 0);
    // B has no link out of group 8. The answer 0 therefore means "not master", which covers both a
    // detail input and no link at all, as with the unlinked L below.
    EXPECT_EQ(joiner->isMasterInput(b, 8), 0);
    auto* lone = kit.make<TExpressionInstance>("L", 5);
    EXPECT_EQ(joiner->isMasterInput(lone, 0), 0);

    // The master side may be partitioned upstream only at a repartition point.
    Session bound(joiner, 12, 2);
    EXPECT_EQ(joiner->canPartitionUpstream(a), 0);
    EXPECT_EQ(joiner->canPartitionUpstream(b), 1);
    // Nothing but this flag changes between the two answers for A, so the joiner must look it up
    // in the bound session at each call.
    bound.session->setRepartitionPoint(1);
    EXPECT_EQ(joiner->canPartitionUpstream(a), 1);
}

TEST_F(JoinerTest, ASameInputJoinNeedsTheOnlyInputOnBothSides) {
    // Sorted input is switched on first because a self-join without it raises an assertion, which
    // the second half of the test counts.
    sorted(true);
    kit.link(a, 1, joiner, 1);
    EXPECT_EQ(joiner->isSameInputInstanceJoin(a), 0);  // master side only
    kit.link(a, 2, joiner, 3);
    EXPECT_EQ(joiner->isSameInputInstanceJoin(a), 1);
    EXPECT_EQ(joiner->isSameInputInstanceJoin(b), 0);  // not the input
    kit.link(b, 1, joiner, 4);
    EXPECT_EQ(joiner->isSameInputInstanceJoin(a), 0);  // two inputs
    EXPECT_EQ(joiner->isSameInputInstanceJoin(b), 0);

    // A self-join of one pipeline without sorted input is reported, and still answered.
    MappingKit other;
    // J2 shares the definition but has its own attributes, so the sorted(true) above does not
    // reach it.
    auto* j2 = placeKind<TJoinerInstance>(other, "J2", def);
    auto* s = other.make<TDataSrcQualInstance>("S", 3, {Port{kJoinerOut}, Port{kJoinerOut}});
    other.link(s, 1, j2, 2);
    other.link(s, 2, j2, 4);
    // Opened just before the call, so that the count of 1 belongs to this one question.
    RefAssertScope asserts;
    EXPECT_EQ(j2->isSameInputInstanceJoin(s), 1);
    EXPECT_EQ(asserts.count(), 1u);
    // A pipeline ends at the master side of a joiner, not at a self-join.
    EXPECT_EQ(TWidgetInstance::isEndOfPipeline(s, j2), 0);
}

TEST_F(JoinerTest, HashKeysAreTheConditionsPortsOfEachSideInConditionOrder) {
    Session bound(joiner, 12, 2);
    EXPECT_EQ(0, bound.session->setPartitionType(TPartitionType::kHashAutoKeys, 0));
    // Bound into a session, the joiner reads the condition of the session's own attributes.
    TRepObjectAttr* sessionCondition = bound.session->getAttributeRoot(0)->find(CONDITION);
    // Differs from the first case on purpose: if this tree were read, that case would give M1
    // alone instead of M2 M1.
    setOwn(joiner, CONDITION, u"M1 = D1");  // never read
    struct Case {
        const char16_t* condition;
        // Group 3 asks for the master ports of the condition and group 4 for the detail ports.
        uint32_t group;
        int result;
        const char* keys;
    };
    const Case cases[] = {
        {u"M2 = D2 AND M1 = D1", 3, 0, "M2 M1"},
        {u"M2 = D2 AND M1 = D1", 4, 0, "D2 D1"},
        {u"M1 = D1 AND M1 = D2", 3, 0, "M1 M1"},  // a port compared twice is a key twice
        {u"M1 = D1 ", 4, 0, "D1"},                // the trailing empty token starts no comparison
        {u"M1", 3, -1, ""},
        {u"M1 = D1 AND M2", 3, -1, "M1"},  // keys found before the broken comparison stay
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(kinds::utf8(k.condition));
        sessionCondition->setValue(k.condition);
        // Starting from null makes getHashKeys allocate the list. The caller then owns it, on a
        // failed call too, which is why the delete below runs for each case.
        PortList* keys = nullptr;
        QvUString error;
        // Starts at a value the call does not produce, so reading 1 afterwards proves that the
        // flag was written, also when the result is -1.
        int flag = 7;
        EXPECT_EQ(joiner->getHashKeys(keys, error, flag, k.group), k.result);
        EXPECT_EQ(flag, 1);
        ASSERT_NE(keys, nullptr);
        EXPECT_EQ(names(keys), k.keys);
        delete keys;
    }
    // A list given is appended to.
    sessionCondition->setValue(u"M1 = D1");
    PortList given;
    given.append(def->getField(u"M2"));
    // A list that already exists is used as it is and stays the caller's, so nothing is deleted
    // here. M2 was in it before the call and keeps its place ahead of the new M1.
    PortList* keys = &given;
    QvUString error;
    int flag = 0;
    EXPECT_EQ(joiner->getHashKeys(keys, error, flag, 3), 0);
    EXPECT_EQ(names(&given), "M2 M1");
}

TEST_F(JoinerTest, ValidPartitionTypesDependOnSortedInput) {
    // Each pair is a partition type and its default flag, compared in list order: "both" expects
    // type 2 as the default, followed by type 1 as a plain choice.
    const Types hashOnly = {{2, 1}};
    const Types passOnly = {{1, 1}};
    const Types both = {{2, 1}, {1, 0}};
    struct Case {
        bool sorted;
        const char16_t* scope;
        int a, b, c;
        Types expected;
    };
    // Without sorted input neither the scope nor a, b and c change the answer. With it, type 2 is
    // offered only under scope 2 with a and c both 0; b makes no difference.
    const Case cases[] = {
        {false, u"2", 0, 0, 0, hashOnly}, {false, u"1", 1, 1, 1, hashOnly}, {true, u"2", 0, 0, 0, both},
        {true, u"2", 0, 1, 0, both},      {true, u"2", 1, 0, 0, passOnly},  {true, u"2", 0, 0, 1, passOnly},
        {true, u"1", 0, 0, 0, passOnly},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.sorted << " " << kinds::utf8(k.scope) << k.a << k.b << k.c);
        sorted(k.sorted);
        setOwn(joiner, SCOPE, k.scope);
        RWTValOrderedVector<TPartitionType> list;
        joiner->getValidPartitionTypes(&list, 0, k.a, k.b, k.c);
        EXPECT_EQ(types(list), k.expected);
    }
}

TEST_F(JoinerTest, ScopeDecidesTransactionsAndRepartitioning) {
    // Scopes 1 and 2 give opposite answers in the first two columns and both allow repartitioning,
    // while scope 0 refuses all three.
    const struct {
        const char16_t* scope;
        int activeForTC, inTransaction, canRepartition;
    } cases[] = {{u"0", 0, 0, 0}, {u"1", 0, 1, 1}, {u"2", 1, 0, 1}};
    for (const auto& k : cases) {
        setOwn(joiner, SCOPE, k.scope);
        EXPECT_EQ(joiner->isActiveForTC(), k.activeForTC);
        EXPECT_EQ(joiner->isInTransactionScope(0), k.inTransaction);
        EXPECT_EQ(joiner->canRepartitionHere(), k.canRepartition);
        // The free-standing form has to agree with the instance's own method for each scope.
        EXPECT_EQ(TGlobalInstanceFunctions::isActiveForTC(joiner), k.activeForTC);
    }
    // The loop has left the scope at 2, so these three answers are checked under that value only.
    EXPECT_EQ(joiner->getOutputIsRepeatable(0), 1);
    EXPECT_EQ(joiner->forcesMasterDetailToBe1ToN(), 1);
    EXPECT_EQ(joiner->forcesMasterDetailToBeNToN(), 0);
}

TEST_F(JoinerTest, OwnReadersIgnoreTheSessionAndTheOthersReadIt) {
    // Scope, sorted input and the master null setting get one value here and the opposite or
    // another one in the session below, so each answer shows which tree it came from.
    setOwn(joiner, SCOPE, u"1");
    setOwn(joiner, NULL_MASTER, u"1");
    setOwn(joiner, NULL_DETAIL, u"0");
    sorted(false);
    Session bound(joiner, 12, 2);
    bound.session->getAttributeRoot(0)->find(SCOPE)->setValue(u"2");
    bound.session->getAttributeRoot(0)->find(SORTED)->setValue(u"1");
    bound.session->getAttributeRoot(0)->find(NULL_MASTER)->setValue(u"0");
    // Index 1 is the second partition, whose id is 20; getCacheDir below asks by that id, not by
    // the index.
    bound.attr(1, CACHE_DIR)->setValue(u"/p20");
    EXPECT_EQ(joiner->getTransformationScope(0), 1);
    // 1 selects the master setting and 2 the detail setting, both from the joiner's own tree; a
    // number that is neither, such as 7, gives 0.
    EXPECT_EQ(joiner->isNullLow(1), 1);
    EXPECT_EQ(joiner->isNullLow(2), 0);
    EXPECT_EQ(joiner->isNullLow(7), 0);
    EXPECT_EQ(joiner->isSortedInput(0), 1);
    EXPECT_EQ(joiner->getJoinAlgorithm(0), TJoinerInstance::JOIN_SORTED_MERGE);
    EXPECT_EQ(joiner->getJoinAlgorithmString(0), QvUString(u"Sorted-Merge"));
    EXPECT_EQ(joiner->isSortMergeConcurrent(), 1);
    // Id 0 reads the session's root tree, where sorted input was set to 1. Partition 10 has a tree
    // of its own that was not touched, so one session gives two different algorithms.
    EXPECT_EQ(joiner->getJoinAlgorithmString(10), QvUString(u"Nested-Loop"));
    EXPECT_EQ(joiner->getCacheDir(20), QvUString(u"/p20"));
    EXPECT_EQ(joiner->getJoinType(0), TJoinerInstance::JOIN_NORMAL);
    EXPECT_EQ(joiner->getInstTracingLevel(0), 2);
    EXPECT_EQ(joiner->useCaseComparison(0), 1);
}

TEST_F(JoinerTest, GroupFieldListsAreTheSidesPortsDeletedOnesIncluded) {
    // Marks the port without removing it from the definition, so the master list still has two
    // entries.
    def->getField(u"M2")->setDeleted(1);
    PortList masters, details;
    joiner->getGroupFieldList(masters, TJoinerInstance::MASTER_GROUP);
    joiner->getGroupFieldList(details, TJoinerInstance::DETAIL_GROUP);
    EXPECT_EQ(masters.entries(), 2u);
    EXPECT_EQ(names(&details), "D1 D2");
}

TEST_F(JoinerTest, VirtualSourcesAreOnePerSideMasterFirst) {
    // Linking the detail side first separates the two possible orders: by link it would be "B A",
    // by side it is "A B".
    kit.link(b, 1, joiner, 3);  // detail linked first
    kit.link(a, 1, joiner, 1);
    auto* down = kit.make<TExpressionInstance>("E", 5);
    kit.link(joiner, 1, down, 1);
    RWTValOrderedVector<TWidgetInstance*> out;
    joiner->findVirtualSources(out);
    EXPECT_EQ(MappingKit::names(out), "A B");
    joiner->findVirtualSources(out);  // visited: nothing more
    EXPECT_EQ(out.entries(), 2u);
    // Downstream, the joiner itself is the virtual source.
    RWTValOrderedVector<TWidgetInstance*> fromBelow;
    // The walk from below stops at the joiner, so neither A nor B shows up in this list.
    down->findVirtualSources(fromBelow);
    EXPECT_EQ(MappingKit::names(fromBelow), "J");
}

TEST_F(JoinerTest, ChangingTheCacheDirectoryAlignsTheLaterPartitions) {
    for (int repartition : {0, 1}) {
        SCOPED_TRACE(repartition);
        Session bound(joiner, 12, 3);
        bound.session->setRepartitionPoint(repartition);
        // Gives the third partition a value of its own, to show that alignment overwrites it and
        // that a repartition point leaves it alone.
        bound.attr(2, CACHE_DIR)->setValue(u"/own");
        // The change is addressed by the root of the first partition's tree, id 10; the joiner
        // finds the directory in it by attribute id and then visits the later partitions.
        TRepObjectAttr* first = bound.session->getAttributeRoot(10);
        EXPECT_EQ(joiner->changeAttribute(u"/shared", nullptr, CACHE_DIR, first), 0);
        EXPECT_EQ(bound.attr(0, CACHE_DIR)->getAttrValue(), QvUString(u"/shared"));
        for (uint32_t i : {1u, 2u}) {
            TRepObjectAttr* dir = bound.attr(i, CACHE_DIR);
            if (repartition) {
                EXPECT_NE(dir->getAttrValue(), QvUString(u"/shared"));
                EXPECT_EQ(dir->getCheckState(3), 0);
                continue;
            }
            EXPECT_EQ(dir->getAttrValue(), QvUString(u"/shared"));
            // The later partitions now follow the first one, so all four marks are set on them.
            // The first keeps mark 3 clear, as checked below, since its value is the one they
            // follow.
            for (int mark : {1, 2, 3, 4}) EXPECT_EQ(dir->getCheckState(mark), 1) << mark;
            EXPECT_NE(dir->isModified(), 0);
        }
        EXPECT_EQ(bound.attr(0, CACHE_DIR)->getCheckState(3), 0);
    }
}

TEST_F(JoinerTest, RevertAlignsUnmodifiedWithTheRevertScopeAndOtherAttributesAlignNothing) {
    Session bound(joiner, 12, 2);
    // Marked as modified beforehand, so that the 0 expected after the revert is a real change.
    bound.attr(1, CACHE_DIR)->setModified(1);
    EXPECT_EQ(joiner->revertAttribute(u"/back", 5, nullptr, CACHE_DIR, bound.session->getAttributeRoot(10)),
              0);
    TRepObjectAttr* later = bound.attr(1, CACHE_DIR);
    EXPECT_EQ(later->getAttrValue(), QvUString(u"/back"));
    EXPECT_EQ(later->isModified(), 0);
    EXPECT_EQ(later->getOverrideScope(), 5);

    // A value that differs from the first partition's shows that changing the condition does not
    // trigger another alignment.
    later->setValue(u"/mine");
    EXPECT_EQ(joiner->changeAttribute(u"M1 = D1", nullptr, CONDITION, bound.session->getAttributeRoot(10)),
              0);
    EXPECT_EQ(later->getAttrValue(), QvUString(u"/mine"));
    // Unbound, the change is the definition's alone.
    MappingKit other;
    // With no session bound and no root passed, the new value lands in U's own attribute tree.
    auto* unbound = placeKind<TJoinerInstance>(other, "U", def);
    EXPECT_EQ(unbound->changeAttribute(u"/x", nullptr, CACHE_DIR), 0);
    EXPECT_EQ(unbound->getAttributes()->find(CACHE_DIR)->getAttrValue(), QvUString(u"/x"));
}

TEST_F(JoinerTest, ValidationGivesLaterPartitionsTheFirstDirectoryUnlessARepartitionPoint) {
    for (int repartition : {0, 1}) {
        SCOPED_TRACE(repartition);
        Session bound(joiner, 12, 3);
        bound.session->setRepartitionPoint(repartition);
        TRepObjectAttr* first = bound.attr(0, CACHE_DIR);
        first->setValue(u"/first");
        // The modified mark and scope 4 are set so that the test can see them travel along with
        // the value to a partition that is overwritten.
        first->setModified(1);
        first->setOverrideScope(4);
        TRepObjectAttr* differs = bound.attr(1, CACHE_DIR);
        differs->setValue(u"/second");
        differs->setCheckState(2, 1);  // fixed
        TRepObjectAttr* same = bound.attr(2, CACHE_DIR);
        same->setValue(u"/first");
        QvUString error;
        // Only the directories are checked: the fixture's joiner has no join condition, which a
        // repartition point validates and refuses.
        (void)joiner->validateAtts(nullptr, nullptr, &error, nullptr, 0, nullptr);
        EXPECT_EQ(first->getCheckState(3), 0);
        EXPECT_EQ(first->getCheckState(1), 1);
        if (repartition) {
            EXPECT_EQ(differs->getAttrValue(), QvUString(u"/second"));
            // At a repartition point the directory stays "/second", but mark 2, set above, is
            // cleared so that the partition can hold its own value.
            EXPECT_EQ(differs->getCheckState(2), 0);
            EXPECT_EQ(differs->getCheckState(3), 0);
            continue;
        }
        // The value differed, so "/second" becomes "/first" and the first partition's modified
        // state and scope 4 come with it. The third partition already had "/first" and keeps 0 for
        // both.
        EXPECT_EQ(differs->getAttrValue(), QvUString(u"/first"));
        EXPECT_NE(differs->isModified(), 0);
        EXPECT_EQ(differs->getOverrideScope(), 4);
        EXPECT_EQ(differs->getCheckState(2), 1);  // the fixed mark is left as it was
        // Equal values keep their own state; both are disabled and hidden.
        EXPECT_EQ(same->isModified(), 0);
        EXPECT_EQ(same->getOverrideScope(), 0);
        for (TRepObjectAttr* n : {differs, same}) {
            EXPECT_EQ(n->getCheckState(3), 1);
            EXPECT_EQ(n->getCheckState(4), 1);
        }
    }
}

TEST_F(JoinerTest, ACopyKeepsTheCarriedListOfItsOwn) {
    // On the heap because the joiner takes the list over and frees it when another is set. The 2
    // is only room reserved: one append gives one entry.
    auto* list = new RWTValOrderedVector<TObject*>(2);
    TWidgetDependency carried;
    list->append(&carried);
    joiner->setArchivedList(list);
    joiner->setArchivedWord(9);
    auto copy = std::make_unique<TJoinerInstance>();
    // The copy makes a new list with the same element pointers, so the two lists can be freed
    // independently while the elements stay with their owner.
    copy->bitwiseCopy(joiner);
    ASSERT_NE(copy->getArchivedList(), nullptr);
    EXPECT_NE(copy->getArchivedList(), list);
    ASSERT_EQ(copy->getArchivedList()->entries(), 1u);
    EXPECT_EQ((*copy->getArchivedList())[0], &carried);
    EXPECT_EQ(copy->getArchivedWord(), 9u);
    joiner->setArchivedList(nullptr);  // frees the original list; the copy's stays usable
    EXPECT_EQ(copy->getArchivedList()->entries(), 1u);

    // Copying from a joiner without a list drops the list held.
    TJoinerInstance empty;
    copy->bitwiseCopy(&empty);
    EXPECT_EQ(copy->getArchivedList(), nullptr);
    // Creating by class id is how a reader gets an empty joiner to fill.
    std::unique_ptr<TObject> made(QvRuntimeClassManager::getRuntimeClass(236)->CreateObject());
    EXPECT_NE(dynamic_cast<TJoinerInstance*>(made.get()), nullptr);
}

}  // namespace
