// Naming objects to copy one by one: each root named walks again what the earlier walks marked,
// so that an object that holds more by then brings it along, whatever other walks ran between.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reposit/copy/tcopyobj.h"
#include "reposit/primitives/tcopygph.h"
#include "tests/host/refassert.h"
#include "tests/reposit/primitives/copygraph_test.h"

namespace {

// A copy between two folders of one repository.
struct RootsCopy {
    RootsCopy() {
        client.setSourceCopyCacheMgr(&sourceCache);
        client.setTargetCopyCacheMgr(&targetCache);
        client.initializeToCopy();
    }
    TCopyGraph& graph() { return *client.getCopyGraph(); }
    TCopyGraphNode* node(const TRepositObject* object) { return graph().findNode(object, nullptr); }

    PlaceRepository repository{u"rep"};
    CopyFolderCache sourceCache{&repository, 3};
    CopyFolderCache targetCache{&repository, 4};
    TCopyObjects client;
    ObjectPool pool;
};

// Two objects that both hold a shared one, and one more that the shared object comes to hold.
struct SharedPart {
    explicit SharedPart(ObjectPool& pool)
        : a(pool.make(2, 1, u"a")),
          shared(pool.make(2, 2, u"shared")),
          b(pool.make(2, 3, u"b")),
          more(pool.make(2, 4, u"more")) {
        a->depends(shared);
        b->depends(shared);
    }
    GraphObject* a;
    GraphObject* shared;
    GraphObject* b;
    GraphObject* more;
};

// Walks of other kinds that mark nodes between two roots.
void walkBetween(TCopyGraph& graph, TCopyGraphNode* from) {
    TCopyNodeList sorted;
    graph.traverseOrderedGraph(sorted);
    TCopyNodeList below;
    graph.getAllChildren(from, below, 1, TCopyGraphNode::kUnplaced, 0);
    (void)graph.isChild(from, from);
}

}  // namespace

TEST(CopyRootsOneByOne, ALaterRootBringsAlongWhatAnObjectMarkedEarlierHoldsNow) {
    for (const bool otherWalks : {false, true}) {
        SCOPED_TRACE(otherWalks);
        RefAssertScope asserts;
        RootsCopy copy;
        const SharedPart part(copy.pool);
        GraphObject *a = part.a, *shared = part.shared, *b = part.b, *more = part.more;
        ASSERT_EQ(copy.client.addObjectToCopy(a, 0), 1);
        ASSERT_EQ(copy.graph().getAllGraphNodes().entries(), 2u);
        // The shared object holds one more by the time b is named.
        shared->depends(more);
        if (otherWalks) walkBetween(copy.graph(), copy.node(a));
        ASSERT_EQ(copy.client.addObjectToCopy(b, 0), 1);

        TCopyGraphNode* moreNode = copy.node(more);
        ASSERT_NE(moreNode, nullptr);
        ASSERT_EQ(moreNode->getParents().entries(), 1u);
        EXPECT_EQ(moreNode->getParents()[0], copy.node(shared));
        EXPECT_EQ(moreNode->getMinCopyLevel(), 3u);
        EXPECT_EQ(moreNode->getMaxCopyLevel(), 3u);
        EXPECT_EQ(copy.node(b)->getMinCopyLevel(), 1u);
        EXPECT_EQ(copy.node(shared)->getParents().entries(), 2u);
        EXPECT_EQ(copy.graph().getRootGraphNodes().entries(), 2u);
        EXPECT_EQ(copy.graph().getAllGraphNodes().entries(), 4u);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

TEST(CopyRootsOneByOne, NamingARootAgainBringsAlongWhatItHoldsNowAndKeepsOneRootEntry) {
    RefAssertScope asserts;
    RootsCopy copy;
    GraphObject* a = copy.pool.make(2, 1, u"a");
    GraphObject* part = copy.pool.make(2, 2, u"part");
    GraphObject* later = copy.pool.make(2, 3, u"later");
    a->depends(part);
    ASSERT_EQ(copy.client.addObjectToCopy(a, 0), 1);
    a->depends(later);
    walkBetween(copy.graph(), copy.node(a));
    ASSERT_EQ(copy.client.addObjectToCopy(a, 0), 1);
    const TCopyNodeList& children = copy.node(a)->getChildren();
    ASSERT_EQ(children.entries(), 2u);
    EXPECT_EQ(children[0]->getObject(), part);
    EXPECT_EQ(children[1]->getObject(), later);
    EXPECT_EQ(copy.graph().getRootGraphNodes().entries(), 1u);
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

TEST(CopyRootsOneByOne, TheGraphAloneDoesNotWalkAgainWhatAnEarlierRootMarked) {
    // The graph leaves the marks to its callers: without the copy's clearing, what the shared
    // object holds by now stays out.
    RootsCopy copy;
    const SharedPart part(copy.pool);
    GraphObject *a = part.a, *shared = part.shared, *b = part.b, *more = part.more;
    ASSERT_EQ(copy.graph().addObject(a, 0), 1);
    shared->depends(more);
    ASSERT_EQ(copy.graph().addObject(b, 0), 1);
    EXPECT_EQ(copy.node(more), nullptr);
    EXPECT_EQ(copy.node(shared)->getParents().entries(), 2u);
}
