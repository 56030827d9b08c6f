// Dimensions, levels and hierarchies: id counters, identity, copy and replace of the owned lists,
// the forest of level hierarchies and its edges, ids from sequences, the queries, revert, and
// what travels in the archive.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "reposit/export/tdepcollector.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/repository/objectid.h"
#include "tests/host/refassert.h"
#include "tests/host/refsql.h"
#include "tests/reposit/dimensional_erp/dim_testkit.h"
#include "tests/reposit/repository/msgs_testutil.h"

namespace {

using namespace dim_test;
using msgs_test::Bytes;
using msgs_test::readRoot;
using msgs_test::writeRoot;

// Ids come out in list order, so a single vector comparison checks which levels are there, how
// many there are and how they are ordered.
std::vector<uint32_t> levelIds(const RWTPtrOrderedVector<TRepLevel>& levels) {
    std::vector<uint32_t> ids;
    for (const TRepLevel* l : levels) ids.push_back(l->m_levelId);
    return ids;
}

// Works on any list of nodes: a flattened forest, the roots, or one node's children or parents.
// The order is kept, since the tests check it as well as the content.
std::vector<uint32_t> ids(const RWTValOrderedVector<TRepLevelHierarchy*>& nodes) {
    std::vector<uint32_t> out;
    for (const TRepLevelHierarchy* n : nodes) out.push_back(n->m_levelId);
    return out;
}

// Reduces each edge to {parent id, child id}. The dimension id, hierarchy id and deleted flag are
// left out, so a test that cares about them has to look at the edge itself.
std::vector<std::pair<uint32_t, uint32_t>> links(const RWTPtrOrderedVector<TRepLevelDependency>& edges) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const TRepLevelDependency* e : edges) out.push_back({e->m_parentLevelId, e->m_childLevelId});
    return out;
}

// year(1) -> quarter(2) -> month(3), in one hierarchy (id 4) of dimension 9.
struct Calendar {
    // The hierarchy goes to the dimension and the root to the hierarchy, so the raw pointers kept
    // here are only borrowed and the nodes go away with the dimension member. The nodes are built
    // with the dimension but hang in the forest only through addChild and addRoot.
    Calendar() {
        dimension.m_dimensionId = 9;
        hierarchy = new TRepHierarchy;
        hierarchy->m_hierarchyId = 4;
        dimension.addHierarchy(hierarchy);
        year = node(&dimension, 1);
        quarter = node(&dimension, 2);
        month = node(&dimension, 3);
        year->addChild(quarter);
        quarter->addChild(month);
        hierarchy->addRoot(year);
    }
    TRepDimension dimension;
    TRepHierarchy* hierarchy;
    TRepLevelHierarchy* year;
    TRepLevelHierarchy* quarter;
    TRepLevelHierarchy* month;
};

// ---- counters and identity ----

TEST(DimensionModel, CountersHandOutTheIdAfterTheHighestInTheirList) {
    // With nothing in either list the counters stand at 0, so the first id drawn is 1 and 0 stays
    // free to mean "no id yet".
    TRepDimension fresh;
    EXPECT_EQ(fresh.nextLevelId(), 1u);
    EXPECT_EQ(fresh.nextHierarchyId(), 1u);

    std::unique_ptr<TRepDimension> d(dimensionWithLevels(1, {3, 7}));
    // Highest of 3 and 7 is 7, so the next draw gives 8. The gap at 4 to 6 is not filled.
    d->setHighestLevelId();
    EXPECT_EQ(d->nextLevelId(), 8u);
    std::unique_ptr<TRepDimension> empty(dimensionWithLevels(1, {}));
    // The draw comes first so that the 0 read afterwards has to come from the recount of an empty
    // list, not from a counter that was never touched.
    empty->nextLevelId();
    empty->setHighestLevelId();
    EXPECT_EQ(empty->getLevelCounter(), 0u);

    TRepLevel level;
    // The fields go straight into the list with ids already set, without drawing from the counter.
    // The recount has to find 5 by itself, whence 6 for the next one.
    for (uint32_t id : {2u, 5u}) {
        auto* f = new TRepLevelProperty(&level);
        f->m_fieldId = id;
        level.m_fields.append(f);
    }
    level.setHighestFieldId();
    EXPECT_EQ(level.nextFieldId(), 6u);
}

TEST(DimensionModel, IdentityNeedsTheSameClassTheSameIdsAndTheSameDimension) {
    TRepDimension a, b;
    a.m_dimensionId = 1;
    b.m_dimensionId = 2;
    // All three levels get id 5 below. Only the dimension differs, 1 for levelA and levelA2
    // against 2 for levelB, so a mismatch can come from nothing else.
    TRepLevel levelA(&a), levelB(&b), levelA2(&a);
    levelA.m_levelId = levelB.m_levelId = levelA2.m_levelId = 5;
    TRepLevelHierarchy nodeA(&a);
    nodeA.m_levelId = 5;
    EXPECT_TRUE(levelA == levelA2);
    EXPECT_FALSE(levelA == levelB);          // another dimension
    // Called as a member to fix which class's comparison runs. Node and level share id 5 and
    // dimension a, and both directions are tried because each class has to turn the other down by
    // itself.
    EXPECT_FALSE(levelA.operator==(nodeA));  // another class
    EXPECT_FALSE(nodeA.operator==(levelA));

    TRepCubeHierarchy h1, h2;
    h1.m_cubeId = h2.m_cubeId = 1;
    h1.m_cubeDimensionId = h2.m_cubeDimensionId = 2;
    h1.m_cubeHierarchyId = h2.m_cubeHierarchyId = 3;
    // The ordinals differ while the three ids agree, and the two still count as equal: a changed
    // position does not make another cube hierarchy. A changed hierarchy id does.
    h1.m_ordinal = 1;
    h2.m_ordinal = 2;
    EXPECT_TRUE(h1 == h2);
    h2.m_cubeHierarchyId = 4;
    EXPECT_FALSE(h1 == h2);

    TRepLevelDependency e1, e2;
    e1.m_childLevelId = e2.m_childLevelId = 3;
    // Cardinality is left out of an edge's identity just as the ordinal is above. The parent id is
    // part of it, so 1 against the default breaks the match.
    e1.m_cardinality = 7;
    EXPECT_TRUE(e1 == e2);
    e2.m_parentLevelId = 1;
    EXPECT_FALSE(e1 == e2);

    TRepLevel sorted(&a);
    TRepLevelProperty f1(&sorted), f2(&sorted);
    // Fields sort by m_order alone: f2 with order 1 comes before f1 with order 2, even though f1
    // has been given an id.
    f1.m_order = 2;
    f2.m_order = 1;
    f1.m_fieldId = 1;  // the id does not order
    EXPECT_TRUE(f2 < f1);
    EXPECT_FALSE(f1 < f2);
}

// ---- copy and replace ----

TEST(DimensionModel, ReplaceKeepsMatchedLevelsInSourceOrderCopiesNewOnesAndDropsTheRest) {
    // Going from {1, 2, 3} to {3, 2, 4}: levels 3 and 2 are matched by id and keep their objects,
    // 4 is copied in, and 1 is dropped. The pointers to 2 and 3 are taken beforehand because their
    // positions change.
    std::unique_ptr<TRepDimension> mine(dimensionWithLevels(7, {1, 2, 3}));
    std::unique_ptr<TRepDimension> source(dimensionWithLevels(7, {3, 2, 4}));
    source->m_levels[0]->m_name = u"three";
    TRepLevel* two = mine->m_levels[1];
    TRepLevel* three = mine->m_levels[2];
    EXPECT_EQ(mine->replaceLevelList(source.get()), 1);
    EXPECT_EQ(levelIds(mine->m_levels), (std::vector<uint32_t>{3, 2, 4}));
    EXPECT_EQ(mine->m_levels[0], three);
    EXPECT_EQ(mine->m_levels[1], two);
    EXPECT_EQ(three->m_name, QvUString(u"three"));
    // The added level has to be a separate object bound to this dimension. Both dimensions free
    // their own levels, so a shared pointer would be freed twice.
    EXPECT_NE(mine->m_levels[2], source->m_levels[2]);
    EXPECT_EQ(mine->m_levels[2]->getDimension(), mine.get());
}

// A level that cannot take a source's state, as one whose properties refuse it.
class StuckLevel : public TRepLevel {
  public:
    // 0 is the failure result here; a replace that works returns 1.
    int replaceObject(TRepositObject*, uint32_t, TDeepCopy*) override { return 0; }
};

TEST(DimensionModel, ALevelThatCannotTakeTheSourcesStateFailsTheDimensionsReplace) {
    // The list starts as {2, 1} with the stuck level last, while the source has {1, 2}. The
    // failing level is thus the first one in source order, and the merge still has to go on to
    // level 2, reorder the list and keep the stuck object before it reports 0.
    std::unique_ptr<TRepDimension> mine(dimensionWithLevels(7, {2}));
    auto* stuck = new StuckLevel;
    stuck->m_levelId = 1;
    mine->addLevel(stuck);
    std::unique_ptr<TRepDimension> source(dimensionWithLevels(7, {1, 2}));
    EXPECT_EQ(mine->replaceObject(source.get(), 0, nullptr), 0);
    // Both lists are merged all the same: the dimension stays whole.
    EXPECT_EQ(levelIds(mine->m_levels), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(mine->m_levels[0], stuck);
}

TEST(DimensionModel, CopyOfADimensionGivesEveryLevelHierarchyTheNewDimension) {
    DimRepository repository;
    Calendar c;
    c.dimension.changeReposit(&repository);
    c.dimension.m_name = u"time";
    auto* l = new TRepLevel;
    l->m_levelId = 1;
    c.dimension.addLevel(l);
    std::unique_ptr<TRepDimension> copy(dynamic_cast<TRepDimension*>(c.dimension.createDeepCopy(0, nullptr)));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_name, QvUString(u"time"));
    ASSERT_EQ(copy->m_hierarchies.entries(), 1u);
    ASSERT_EQ(copy->m_levels.entries(), 1u);
    EXPECT_EQ(copy->m_levels[0]->getDimension(), copy.get());
    TRepHierarchy* h = copy->m_hierarchies[0];
    EXPECT_EQ(h->getDimension(), copy.get());
    // A null edge list asks for the nodes alone. Flattening is used here to reach each node of the
    // copied forest, whatever its depth.
    RWTValOrderedVector<TRepLevelHierarchy*> flat(8);
    EXPECT_EQ(h->flattenLevels(h->getRoots(), flat, nullptr), 0);
    ASSERT_EQ(ids(flat), (std::vector<uint32_t>{3, 2, 1}));
    for (TRepLevelHierarchy* n : flat) {
        // A copied node that still pointed at c.dimension would look right by its ids but would
        // depend on an object with a lifetime of its own.
        EXPECT_EQ(n->getDimension(), copy.get());
        EXPECT_NE(n, c.year);
    }
}

TEST(DimensionModel, CopyingASharedChildGivesEachParentItsOwnCopy) {
    TRepDimension d;
    d.m_dimensionId = 1;
    TRepHierarchy source(&d);
    // A diamond: 1 has children 2 and 3, and both have the one node 4. The copy follows each
    // parent's child list separately, so node 4 is reached twice and copied twice. The four source
    // nodes become a tree of five.
    TRepLevelHierarchy* a = node(&d, 1);
    TRepLevelHierarchy* b = node(&d, 2);
    TRepLevelHierarchy* c = node(&d, 3);
    TRepLevelHierarchy* shared = node(&d, 4);
    a->addChild(b);
    a->addChild(c);
    b->addChild(shared);
    c->addChild(shared);
    source.addRoot(a);
    TRepHierarchy copy(&d);
    EXPECT_EQ(copy.copyLevelHierarchy(&source), 1);
    TRepLevelHierarchy* root = copy.getRoots()[0];
    TRepLevelHierarchy* d1 = root->m_children[0]->m_children[0];
    TRepLevelHierarchy* d2 = root->m_children[1]->m_children[0];
    EXPECT_EQ(d1->m_levelId, 4u);
    EXPECT_EQ(d2->m_levelId, 4u);
    EXPECT_NE(d1, d2);
    EXPECT_NE(d1, shared);
}

TEST(DimensionModel, ReplacingChildrenFreesOnlyWhatNoOtherNodeHolds) {
    TRepDimension d;
    d.m_dimensionId = 1;
    TRepHierarchy h(&d);
    // Root 1 has children 3 and 4, node 3 has child 5, and root 2 also has child 4. Replacing the
    // children of root 1 must free 3 and then 5, but only unlink 4, which root 2 still holds.
    TRepLevelHierarchy* r1 = node(&d, 1);
    TRepLevelHierarchy* r2 = node(&d, 2);
    TRepLevelHierarchy* alone = node(&d, 3);
    TRepLevelHierarchy* shared = node(&d, 4);
    TRepLevelHierarchy* below = node(&d, 5);
    r1->addChild(alone);
    r1->addChild(shared);
    alone->addChild(below);
    r2->addChild(shared);
    h.addRoot(r1);
    h.addRoot(r2);

    TRepLevelHierarchy source(&d);
    source.m_levelId = 1;
    source.addChild(node(&d, 6));
    // After this call the pointers alone and below dangle and must not be used again. Node 4 stays
    // valid, with root 2 as its only parent.
    EXPECT_EQ(r1->replaceChildren(&source), 1);
    EXPECT_EQ(ids(r1->m_children), (std::vector<uint32_t>{6}));
    // The shared node stays with its other parent only; the rest of the old subtree is gone
    // (the sanitizer sees a double free or a leak otherwise).
    ASSERT_EQ(r2->m_children.entries(), 1u);
    EXPECT_EQ(ids(shared->m_parents), (std::vector<uint32_t>{2}));
    // The source node stands on the stack outside any hierarchy, so nothing else frees its child.
    // The node 6 under r1 is a copy and goes with h; this frees the original.
    TRepLevelHierarchy::deleteForest(source.m_children);
}

TEST(DimensionModel, ReplacingAHierarchyKeepsMatchedRootsCopiesNewOnesAndDropsTheRest) {
    TRepDimension d;
    d.m_dimensionId = 1;
    TRepHierarchy mine(&d);
    // Here the roots are 1 and 2, with 7 below 2. The source has 2, with 8 below it, and 3. Root 2
    // is matched and keeps its object but takes a copy of 8 in place of 7, root 3 is copied, and
    // root 1 goes.
    TRepLevelHierarchy* one = node(&d, 1);
    TRepLevelHierarchy* two = node(&d, 2);
    two->addChild(node(&d, 7));
    mine.addRoot(one);
    mine.addRoot(two);
    // It has the same id as d but is another object. The nodes of the two can therefore match,
    // while the getDimension checks below can still tell a copy bound to d from one left pointing
    // at the source's dimension.
    TRepDimension other;
    other.m_dimensionId = 1;
    TRepHierarchy source(&other);
    TRepLevelHierarchy* sourceTwo = node(&other, 2);
    sourceTwo->addChild(node(&other, 8));
    source.addRoot(sourceTwo);
    source.addRoot(node(&other, 3));

    EXPECT_EQ(mine.replaceLevelHierarchy(&source), 1);
    ASSERT_EQ(ids(mine.getRoots()), (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(mine.getRoots()[0], two);
    EXPECT_EQ(ids(two->m_children), (std::vector<uint32_t>{8}));
    EXPECT_NE(two->m_children[0], sourceTwo->m_children[0]);
    EXPECT_EQ(two->m_children[0]->getDimension(), &d);
    EXPECT_EQ(mine.getRoots()[1]->getDimension(), &d);
}

// ---- the forest and its edges ----

TEST(DimensionForest, FlatteningListsEachNodeAfterItsChildrenWithEdgesDeepestFirst) {
    // The walk goes down from 1 to 2 to 3 and lists a node only when its children are done, which
    // gives 3, 2, 1. An edge is added after the child's own subtree, so {2, 3} comes before {1,
    // 2}.
    Calendar c;
    RWTValOrderedVector<TRepLevelHierarchy*> flat(8);
    RWTPtrOrderedVector<TRepLevelDependency> edges(8);
    EXPECT_EQ(c.hierarchy->flattenLevels(c.hierarchy->getRoots(), flat, &edges), 0);
    EXPECT_EQ(ids(flat), (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_EQ(links(edges), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 3}, {1, 2}}));
    // The edges carry the ids of the owning dimension and hierarchy, 9 and 4, because they are
    // kept as flat records apart from the nodes.
    EXPECT_EQ(edges[0]->m_dimensionId, 9u);
    EXPECT_EQ(edges[0]->m_hierarchyId, 4u);
    // The walk marks nodes in m_visited as it goes. The marks have to be back at 0 when it ends,
    // or a second walk, like the one below, would take the nodes as already seen.
    for (const TRepLevelHierarchy* n : flat) EXPECT_EQ(n->m_visited, 0);
    // The edges are made for the caller, and the vector does not delete what it points to, so they
    // are destroyed here. The node list is merely cleared further down, since its nodes belong to
    // the hierarchy.
    edges.clearAndDestroy();

    // A child of a deleted node gives a deleted edge.
    c.quarter->setDeleted(1);
    flat.clear();
    EXPECT_EQ(c.hierarchy->flattenLevels(c.hierarchy->getRoots(), flat, &edges), 0);
    EXPECT_TRUE(edges[0]->isDeleted());
    edges.clearAndDestroy();
}

TEST(DimensionForest, ADiamondListsTheSharedNodeOnceWithAnEdgeFromEachParent) {
    Calendar c;
    // Year now has children quarter and fiscal, both leading to month. Month is listed on the way
    // through quarter; under fiscal it is already done, so only the edge {5, 3} is added. Fiscal
    // follows with {1, 5}, and year comes last.
    TRepLevelHierarchy* fiscal = node(&c.dimension, 5);
    c.year->addChild(fiscal);
    fiscal->addChild(c.month);
    RWTValOrderedVector<TRepLevelHierarchy*> flat(8);
    RWTPtrOrderedVector<TRepLevelDependency> edges(8);
    EXPECT_EQ(c.hierarchy->flattenLevels(c.hierarchy->getRoots(), flat, &edges), 0);
    EXPECT_EQ(ids(flat), (std::vector<uint32_t>{3, 2, 5, 1}));
    EXPECT_EQ(links(edges), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 3}, {1, 2}, {5, 3}, {1, 5}}));
    edges.clearAndDestroy();
}

TEST(DimensionForest, ACycleIsReportedNotFollowed) {
    Calendar c;
    // Month now leads back to year, which is still open when the walk gets there. That link is
    // reported once and gives no edge: the result is -1, yet the three nodes and the edges {2, 3}
    // and {1, 2} are complete and the marks are cleared.
    c.month->addChild(c.year);
    RWTValOrderedVector<TRepLevelHierarchy*> flat(8);
    RWTPtrOrderedVector<TRepLevelDependency> edges(8);
    RefAssertScope asserts;
    EXPECT_EQ(c.hierarchy->flattenLevels(c.hierarchy->getRoots(), flat, &edges), -1);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(ids(flat), (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_EQ(edges.entries(), 2u);
    for (const TRepLevelHierarchy* n : flat) EXPECT_EQ(n->m_visited, 0);
    edges.clearAndDestroy();
    // Break the cycle before the hierarchy frees its forest.
    c.month->m_children.clear();
    // A link is stored on both sides, so the parent entry has to go along with the child entry.
    c.year->m_parents.clear();
}

TEST(DimensionForest, ReorderingLinksTheListAlongTheEdges) {
    TRepDimension d;
    d.m_dimensionId = 9;
    TRepHierarchy h(&d);
    // These nodes are never added to h as roots, so the test owns them. The lists below only
    // borrow the pointers.
    std::unique_ptr<TRepLevelHierarchy> month(node(&d, 3)), quarter(node(&d, 2)), year(node(&d, 1));
    RWTValOrderedVector<TRepLevelHierarchy*> flat(4);
    flat.append(month.get());
    flat.append(quarter.get());
    flat.append(year.get());

    // With no edges, no node is the child of another, so each one becomes a root in the order of
    // the input list.
    RWTValOrderedVector<TRepLevelHierarchy*> unlinked(4);
    RWTPtrOrderedVector<TRepLevelDependency> none(1);
    EXPECT_EQ(h.reorderLevels(unlinked, flat, none, nullptr), 0);
    EXPECT_EQ(ids(unlinked), (std::vector<uint32_t>{3, 2, 1}));

    RWTPtrOrderedVector<TRepLevelDependency> edges(4);
    struct Link {
        uint32_t parent, child, dimension;
    };
    // The last is another dimension's edge: it links nothing.
    for (const Link& l : {Link{1, 2, 9}, Link{2, 3, 9}, Link{2, 3, 8}}) {
        auto* e = new TRepLevelDependency;
        e->m_parentLevelId = l.parent;
        e->m_childLevelId = l.child;
        e->m_dimensionId = l.dimension;
        edges.append(e);
    }
    // Nodes 2 and 3 are named as children by the edges of dimension 9, which leaves 1 as the only
    // root, although the input list starts with 3. Month ends up with a single parent entry, so
    // the second {2, 3} edge, of dimension 8, has added nothing.
    RWTValOrderedVector<TRepLevelHierarchy*> roots(4);
    EXPECT_EQ(h.reorderLevels(roots, flat, edges, nullptr), 0);
    EXPECT_EQ(ids(roots), (std::vector<uint32_t>{1}));
    EXPECT_EQ(ids(year->m_children), (std::vector<uint32_t>{2}));
    EXPECT_EQ(ids(quarter->m_children), (std::vector<uint32_t>{3}));
    EXPECT_EQ(ids(month->m_parents), (std::vector<uint32_t>{2}));
    edges.clearAndDestroy();
}

TEST(DimensionForest, FindSearchesTheFirstSubtreeWholeBeforeTheSecond) {
    TRepDimension d;
    TRepHierarchy h(&d);
    // Id 9 occurs twice, under 1, 2, 4 and under 1, 3, 5, so the pointer returned tells which
    // branch was searched first. The search starts at the node it is called on, which is why
    // asking node 3 finds the other one, and an absent id gives null.
    TRepLevelHierarchy* root = node(&d, 1);
    TRepLevelHierarchy* first = node(&d, 2);
    TRepLevelHierarchy* second = node(&d, 3);
    TRepLevelHierarchy* deep = node(&d, 9);
    TRepLevelHierarchy* wanted = node(&d, 9);
    root->addChild(first);
    root->addChild(second);
    first->addChild(node(&d, 4));
    first->m_children[0]->addChild(deep);
    second->addChild(node(&d, 5));
    second->m_children[0]->addChild(wanted);
    h.addRoot(root);
    EXPECT_EQ(root->find(9), deep);
    EXPECT_EQ(second->find(9), wanted);
    EXPECT_EQ(root->find(42), nullptr);
}

// ---- ids and queries ----

TEST(DimensionIds, AssignIdsDrawsOnlyAMissingIdAndTakesTheCurrentFolder) {
    DimRepository repository;
    TRepDimension d;
    d.changeReposit(&repository);
    // The dimension has no id yet, so one is drawn from the repository's sequence. The folder
    // comes from the repository's current project and the version number starts at 1.
    EXPECT_EQ(d.assignIds(nullptr), 0);
    EXPECT_EQ(d.m_dimensionId, 1u);
    EXPECT_EQ(d.m_subjectId, 2u);
    EXPECT_EQ(d.getVersionNumber(0), 1u);
    EXPECT_EQ(repository.calls().back().joinedArgs(), "\"DIMSEQ\", ptr, 1");

    repository.clearCalls();
    repository.setProjId(3);
    // The id is already set, so the sequence is left alone, but the folder is taken again and
    // moves from 2 to 3.
    EXPECT_EQ(d.assignIds(nullptr), 0);
    EXPECT_EQ(repository.callCount("getNextSequence"), 0);
    EXPECT_EQ(d.m_subjectId, 3u);

    TRepDimension failing;
    failing.changeReposit(&repository);
    // A failed draw passes its -1 on and leaves the id at 0, so the dimension still counts as
    // having none.
    repository.setResult("getNextSequence", -1);
    EXPECT_EQ(failing.assignIds(nullptr), -1);
    EXPECT_EQ(failing.m_dimensionId, 0u);

    // Levels and hierarchies number from their dimension.
    auto* level = new TRepLevel;
    // The level has to be in the dimension before it asks for an id, since it draws from the
    // dimension's counter. The field in turn draws from its level and carries the level's id, so
    // the level is numbered first.
    d.addLevel(level);
    level->changeReposit(&repository);
    EXPECT_EQ(level->assignIds(nullptr), 0);
    EXPECT_EQ(level->m_levelId, 1u);
    auto* field = new TRepLevelProperty(level);
    level->m_fields.append(field);
    EXPECT_EQ(field->assignIds(nullptr), 0);
    EXPECT_EQ(field->m_fieldId, 1u);
    EXPECT_EQ(field->m_levelId, 1u);
}

TEST(DimensionQueries, LockQueryStreamsTheIdsAfterTheirLiterals) {
    DimRepository repository;
    TRepDimension d;
    d.changeReposit(&repository);
    d.m_dimensionId = 5;
    d.m_subjectId = 2;
    QvUString sql;
    EXPECT_EQ(d.getLockValidateQuery(sql, 0), 0);
    EXPECT_EQ(refRunLibrarySql(sql), 0);
    const QvUString head =
        u" SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.DIMENSION_ID, B.LAST_SAVED, "
        u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID FROM OPB_OBJECT_LOCKS A, OPB_MD_DIMENSION B  WHERE  "
        u"A.OBJECT_ID "
        u"= B.DIMENSION_ID  AND  B.DIMENSION_ID = 5 AND  A.OBJECT_TYPE_ID = 31 AND  B.SUBJECT_ID = 2 AND "
        u"B.VERSION_ID =  0 AND A.SUBJECT_ID = B.SUBJECT_ID ";
    // The query joins several selects with UNION, so the start, pieces of the middle and the end
    // are compared separately. Odd runs of blanks in the expected text are deliberate: the
    // comparison is exact.
    EXPECT_EQ(sql.toUtf8().substr(0, head.toUtf8().size()), head.toUtf8());
    const std::string text = sql.toUtf8();
    EXPECT_NE(text.find(" AND  B.OBJECT_TYPE = 31  AND  B.SUBJECT_ID =  2 AND B.VERSION_ID =  0 UNION"),
              std::string::npos);
    EXPECT_NE(text.find("A.OBJECT_TYPE_ID = 28 AND  B.SUBJ_ID =  2"), std::string::npos);
    const std::string tail = "WHERE  A.OBJECT_ID = 9 AND  A.OBJECT_TYPE_ID =  43";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(DimensionQueries, LastSavedQueryFormatsIdsFolderAndUser) {
    TRepDimension d;
    QvUString sql;
    // The dimension has no ids of its own here. The 5, 2 and 31 in the text come from this id
    // object, and 11 is the user passed to the call. Both halves of the UNION repeat them.
    const RObjectID id(31, 9, 2, 5, 1);
    EXPECT_EQ(d.getLastSavedQuery(sql, id, 11), 0);
    EXPECT_EQ(refRunLibrarySql(sql), 0);
    // A row with IS_VISIBLE 2 counts only when user 11 has it checked out. ORDER BY 2 DESC sorts
    // on that second column, so such a row comes ahead of the one with 1.
    EXPECT_EQ(
        sql.toUtf8(),
        "SELECT B.LAST_SAVED, B.IS_VISIBLE FROM OPB_MD_DIMENSION B WHERE B.DIMENSION_ID = 5 AND "
        "B.SUBJECT_ID = 2 AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = 11)) UNION "
        "SELECT B.CREATION_TIME, B.IS_VISIBLE FROM OPB_SHORTCUT B WHERE B.OBJECT_ID = 5 AND B.OBJECT_TYPE = "
        "31 AND B.SUBJECT_ID = 2 AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = 11)) "
        "ORDER BY 2 DESC ");
}

TEST(DimensionVersions, ReferenceTimeComesFromTheShortcutUnlessOwnIsAsked) {
    TRepDimension d;
    d.setUTCRefTime(10, 0);
    TRepShortCut shortcut;
    shortcut.m_utcRefTime = 20;
    d.setShortcut(&shortcut);
    EXPECT_EQ(d.getUTCRefTime(0), 20u);
    EXPECT_EQ(d.getUTCRefTime(1), 10u);
    // Detached so that the dimension's own time of 10 counts again and no pointer to the local
    // shortcut stays behind.
    d.setShortcut(nullptr);
    // A time passed in that is not 0 comes back unchanged, 7 here although the dimension's own is
    // 10. For 0 the visible state decides: with 1 the answer stays 0, with 0 it falls back to 10.
    EXPECT_EQ(d.getChildMaxLastSaved(7), 7u);
    d.setIsVisible(1, 0);
    EXPECT_EQ(d.getChildMaxLastSaved(0), 0u);
    d.setIsVisible(0, 0);
    EXPECT_EQ(d.getChildMaxLastSaved(0), 10u);
    d.setVersionNumber(4, 0);
    EXPECT_EQ(d.getVersionProps(0)->getVersionNumber(), 4u);
}

TEST(DimensionDependencies, LevelHierarchiesHandTheirTargetsOnceEach) {
    Calendar c;
    // Three nodes carry targets, but month and quarter share t2, so two entries are expected and
    // not three. Without the filter the collector gets nothing, and the call still returns 1.
    DimTarget t1(100), t2(200);
    c.year->setTarget(&t1);
    c.month->setTarget(&t2);
    c.quarter->setTarget(&t2);
    TDepedencycollector off;
    EXPECT_EQ(c.dimension.getDependents(&off), 1);
    EXPECT_EQ(off.getNoChildren(), 0u);
    TDepedencycollector collector;
    collector.setFilter(DEP_DIMENSIONAL_TARGET);
    EXPECT_EQ(c.dimension.getDependents(&collector), 1);
    ASSERT_EQ(collector.getNoChildren(), 2u);
    EXPECT_EQ(collector.getChildAt(0), &t1);
    EXPECT_EQ(collector.getDependencyTypeAt(1), DEP_DIMENSIONAL_TARGET);
}

TEST(DimensionSave, ChangeStatusSettlesHierarchiesAndTheirLiveNodesButNotLevels) {
    Calendar c;
    auto* level = new TRepLevel;
    c.dimension.addLevel(level);
    for (TRepositObject* o :
         std::initializer_list<TRepositObject*>{&c.dimension, c.hierarchy, c.year, c.month, level}) {
        o->setNew(1);
        o->setModified(1);
    }
    // A deleted node is passed over by changeStatus and keeps its new flag. The level keeps its
    // flags for another reason: the dimension does not settle its levels here at all.
    c.month->setDeleted(1);
    c.dimension.changeStatus();
    EXPECT_FALSE(c.dimension.isNew());
    EXPECT_FALSE(c.hierarchy->isModified());
    EXPECT_FALSE(c.year->isNew());
    EXPECT_TRUE(c.month->isNew());
    EXPECT_TRUE(level->isModified());

    DimTarget target(5);
    c.quarter->setTarget(&target);
    // The save time reaches further than the status change does: the level, the deleted month and
    // the target held by quarter all receive it.
    c.dimension.updateAllLastSaveTime(u"t1", 77);
    EXPECT_EQ(level->getLastSaved(), QvUString(u"t1"));
    EXPECT_EQ(c.month->getLastSaved(), QvUString(u"t1"));
    EXPECT_EQ(target.getLastSaved(), QvUString(u"t1"));
}

// ---- revert ----

struct RevertCase {
    const char* name;
    int isNew;
    int exists;  // the repository's answer
    int temporary;
    // The answer the manager gives when asked; 0 refuses.
    int confirm;
    // In the rows below, 1 goes ahead without asking and 8 holds back the messages.
    uint32_t flags;
    int result;
    // Message numbers in the order they are reported.
    std::vector<unsigned> messages;
    // Object types the manager was asked to confirm. It stays empty when the revert ends before
    // the question or skips it.
    std::vector<uint32_t> asked;
};

TEST(DimensionRevert, RefusalsReportTheirMessagesAndLeaveTheDimension) {
    // A new dimension is refused even though the repository says it exists. A missing one reports
    // 135 and then 131, or 141 if it is temporary. Only the refused row gets as far as the
    // question, and the unasked row succeeds in spite of confirm being 0.
    const RevertCase cases[] = {
        {"new", 1, 1, 0, 1, 0, -1, {137}, {}},
        {"gone", 0, 0, 0, 1, 0, -1, {135, 131}, {}},
        {"gone temporary", 0, 0, 1, 1, 0, -1, {135, 141}, {}},
        {"gone unreported", 0, 0, 0, 1, 8, -1, {}, {}},
        {"refused", 0, 1, 0, 0, 0, -1, {}, {31}},
        {"unasked", 0, 1, 0, 0, 1, 0, {}, {}},
    };
    for (const RevertCase& c : cases) {
        SCOPED_TRACE(c.name);
        DimRepository repository;
        repository.setResult("dimensionExists", c.exists);
        repository.makeDimension = [] { return dimensionWithLevels(5, {1}); };
        DimCache cache(&repository);
        DimRevertManager manager(&cache);
        manager.confirm = c.confirm;
        TRepDimension d;
        d.changeReposit(&repository);
        d.m_dimensionId = 5;
        d.setModified(1);
        if (c.isNew) d.setNew(1);
        if (c.temporary) d.setTemporary(1);
        d.setLastSaved(u"before");
        EXPECT_EQ(d.revert(&manager, c.flags), c.result);
        EXPECT_EQ(manager.messages, c.messages);
        EXPECT_EQ(manager.confirmTypes, c.asked);
        // A dimension gone from the repository gives up its write lock and then its read lock, and
        // becomes new and modified with no save time. This holds in the unreported row too:
        // holding back the messages does not hold back the reset.
        if (c.exists == 0) {
            EXPECT_EQ(cache.unlocks, (std::vector<std::string>{"write", "read"}));
            EXPECT_TRUE(d.isNew());
            EXPECT_TRUE(d.isModified());
            EXPECT_EQ(d.getLastSaved(), QvUString());
        }
    }
}

TEST(DimensionRevert, RevertTakesTheStoredDimensionAndRefetchesTargets) {
    DimRepository repository;
    repository.setResult("dimensionExists", 1);
    repository.makeDimension = [] {
        auto* stored = dimensionWithLevels(5, {1, 2});
        stored->m_name = u"stored";
        stored->setLastSaved(u"saved");
        auto* h = new TRepHierarchy;
        h->m_hierarchyId = 1;
        stored->addHierarchy(h);
        // Only the target's id is stored, with no target object, so a target found on the node
        // after the revert must have been fetched.
        TRepLevelHierarchy* n = node(stored, 1);
        n->m_targetId = 70;
        h->addRoot(n);
        return stored;
    };
    DimCache cache(&repository);
    DimRevertManager manager(&cache);
    TRepDimension d;
    d.changeReposit(&repository);
    d.m_dimensionId = 5;
    auto* h = new TRepHierarchy;
    h->m_hierarchyId = 1;
    d.addHierarchy(h);
    TRepLevelHierarchy* keptNode = node(&d, 1);
    keptNode->changeReposit(&repository);
    keptNode->m_targetId = 70;
    // Node 3 does not occur in the stored dimension, so the revert removes it. Its target stands
    // on the stack and outlives it, which lets the test look at the target afterwards.
    TRepLevelHierarchy* goneNode = node(&d, 3);
    DimTarget goneTarget(33);
    goneNode->setTarget(&goneTarget);
    keptNode->addChild(goneNode);
    h->addRoot(keptNode);
    d.setModified(1);

    EXPECT_EQ(d.revert(&manager, 1), 0);
    EXPECT_EQ(d.m_name, QvUString(u"stored"));
    EXPECT_EQ(levelIds(d.m_levels), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(d.getLastSaved(), QvUString(u"saved"));
    EXPECT_FALSE(d.isModified());
    EXPECT_TRUE(goneTarget.isDeleted());
    // The target of the removed node is marked deleted and recorded as reverted before the
    // dimension itself.
    ASSERT_EQ(manager.reverted.size(), 2u);
    EXPECT_EQ(manager.reverted[0], &goneTarget);
    EXPECT_EQ(manager.reverted[1], &d);
    // The kept node stays the same object, with a freshly fetched target.
    ASSERT_EQ(d.m_hierarchies[0]->getRoots()[0], keptNode);
    ASSERT_NE(keptNode->getTarget(), nullptr);
    EXPECT_EQ(keptNode->getTarget()->getObjectId(), 70u);
    EXPECT_TRUE(keptNode->m_children.isEmpty());
    EXPECT_EQ(d.revert(&manager, 1), 0);  // already reverted in this run
}

TEST(DimensionRevert, AFailedFetchReportsTheFetchError) {
    DimRepository repository;
    repository.setResult("dimensionExists", 1);
    // The existence check passes and the fetch fails, so the one message is 136 and not the pair
    // reported for a missing dimension.
    repository.setResult("fetchDimension", -1);
    DimCache cache(&repository);
    DimRevertManager manager(&cache);
    TRepDimension d;
    d.changeReposit(&repository);
    d.setModified(1);
    EXPECT_EQ(d.revert(&manager, 1), -1);
    EXPECT_EQ(manager.messages, (std::vector<unsigned>{136}));
}

// ---- archive ----

// A dimension with a level with fields and a hierarchy whose forest joins again below.
std::unique_ptr<TRepDimension> populatedDimension() {
    std::unique_ptr<TRepDimension> d(dimensionWithLevels(5, {1, 2}));
    d->m_name = u"time";
    d->setVersionNumber(3, 0);
    auto* f = new TRepLevelProperty(d->m_levels[0]);
    f->m_fieldId = 1;
    f->m_name = u"F";
    d->m_levels[0]->m_fields.append(f);
    d->m_levels[1]->setAttachedObject(new TRepLevelDependency);
    auto* h = new TRepHierarchy;
    h->m_hierarchyId = 1;
    d->addHierarchy(h);
    TRepLevelHierarchy* year = node(d.get(), 1);
    TRepLevelHierarchy* quarter = node(d.get(), 2);
    TRepLevelHierarchy* fiscal = node(d.get(), 4);
    TRepLevelHierarchy* month = node(d.get(), 3);
    year->addChild(quarter);
    year->addChild(fiscal);
    quarter->addChild(month);
    fiscal->addChild(month);
    // The target is handed over to the node here, unlike the stack targets given to setTarget in
    // other tests.
    month->holdTarget(new DimTarget(44));
    h->addRoot(year);
    // Fills the hierarchy's own edge list, which travels in the archive: {2, 3}, {1, 2}, {4, 3}
    // and {1, 4}. The node list itself is not needed afterwards.
    RWTValOrderedVector<TRepLevelHierarchy*> flat(8);
    EXPECT_EQ(h->flattenLevels(h->getRoots(), flat, &h->m_edges), 0);
    return d;
}

TEST(DimensionArchive, ADimensionWithItsForestReadsBackToTheSameBytes) {
    std::unique_ptr<TRepDimension> d = populatedDimension();
    const Bytes whole = writeRoot(*d);
    ASSERT_FALSE(whole.empty());
    RefAssertScope asserts;
    auto back = readRoot(whole);
    ASSERT_NE(back, nullptr);
    // Writing the result again and comparing the bytes covers everything the archive holds. The
    // checks that follow look at the rebuilt pointers.
    EXPECT_EQ(writeRoot(*back), whole);
    auto* read = dynamic_cast<TRepDimension*>(back.get());
    ASSERT_NE(read, nullptr);
    TRepHierarchy* h = read->m_hierarchies[0];
    EXPECT_EQ(h->getDimension(), read);
    RWTValOrderedVector<TRepLevelHierarchy*> flat(8);
    EXPECT_EQ(h->flattenLevels(h->getRoots(), flat, nullptr), 0);
    EXPECT_EQ(ids(flat), (std::vector<uint32_t>{3, 2, 4, 1}));
    // Node 3 comes back as one object with two parents. Reading keeps the sharing that copying a
    // hierarchy gives up.
    EXPECT_EQ(flat[0]->m_parents.entries(), 2u);
    ASSERT_NE(flat[0]->getTarget(), nullptr);
    EXPECT_EQ(h->m_edges.entries(), 4u);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(DimensionArchive, AForestThatDisagreesWithItselfFailsTheRead) {
    // A child list naming a node whose parent list does not name the parent back.
    TRepDimension d;
    d.m_dimensionId = 1;
    auto* h = new TRepHierarchy;
    d.addHierarchy(h);
    TRepLevelHierarchy* root = node(&d, 1);
    TRepLevelHierarchy* child = node(&d, 2);
    root->addChild(child);
    // addChild records the link on both nodes. Clearing one side leaves 1 naming 2 as its child
    // while 2 names no parent, and the read answers with null instead of a half-linked forest.
    child->m_parents.clear();
    h->addRoot(root);
    RefAssertScope asserts;
    EXPECT_EQ(readRoot(writeRoot(d)), nullptr);
}

}  // namespace
