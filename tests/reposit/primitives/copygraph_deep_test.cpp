// The copy graph over chains far deeper than a call stack: every walk answers for a chain of
// twenty thousand objects, each holding the next, what it answers for a short one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "reposit/copy/tcopyobj.h"
#include "reposit/primitives/tcopygph.h"
#include "tests/host/refassert.h"
#include "tests/reposit/primitives/copygraph_test.h"

namespace {

constexpr size_t kChainLengths[] = {6, 20000};

// n objects, each holding the next; the first is the top.
struct Chain {
    explicit Chain(size_t n) {
        for (size_t i = 0; i < n; ++i) objects.push_back(std::make_unique<GraphObject>(2, uint32_t(1 + i)));
        for (size_t i = 0; i + 1 < n; ++i) objects[i]->depends(objects[i + 1].get());
    }
    GraphObject* at(size_t i) const { return objects[i].get(); }
    GraphObject* bottom() const { return objects.back().get(); }
    std::vector<std::unique_ptr<GraphObject>> objects;
};

std::vector<TRepositObject*> objectsOf(const TCopyNodeList& nodes) {
    std::vector<TRepositObject*> out;
    for (TCopyGraphNode* node : nodes) out.push_back(node ? node->getObject() : nullptr);
    return out;
}

std::vector<TRepositObject*> chainObjects(const Chain& chain, size_t from, size_t to) {
    std::vector<TRepositObject*> out;
    for (size_t i = from; i < to; ++i) out.push_back(chain.at(i));
    return out;
}

}  // namespace

TEST(CopyGraphDeepChain, BuildsLevelsWalksAndOrdersAsAShortChain) {
    for (size_t n : kChainLengths) {
        SCOPED_TRACE(n);
        RefAssertScope asserts;
        const Chain chain(n);
        PlaceRepository from{u"from"}, to{u"to"};
        TCopyGraph graph(&from, &to, nullptr);
        ASSERT_EQ(graph.addObject(chain.at(0), 0), 1);

        // Made top first, each the one child of the one above, at its depth.
        const TCopyNodeList& all = graph.getAllGraphNodes();
        ASSERT_EQ(all.entries(), n);
        EXPECT_EQ(objectsOf(all), chainObjects(chain, 0, n));
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(all[i]->getMinCopyLevel(), i + 1) << i;
            ASSERT_EQ(all[i]->getMaxCopyLevel(), i + 1) << i;
            ASSERT_EQ(all[i]->getChildren().entries(), i + 1 < n ? 1u : 0u) << i;
            ASSERT_EQ(all[i]->getParents().entries(), i > 0 ? 1u : 0u) << i;
        }
        TCopyGraphNode* top = all[0];
        TCopyGraphNode* bottom = all[n - 1];

        EXPECT_EQ(graph.processShortcuts(), 1);
        graph.mergeObjects();
        EXPECT_TRUE(graph.getMergeLists().isEmpty());

        EXPECT_EQ(graph.isChild(top, bottom), 1);
        EXPECT_EQ(graph.isChild(bottom, top), 0);
        EXPECT_EQ(graph.hasCycles(), 0);

        TCopyNodeList sorted;
        graph.traverseOrderedGraph(sorted);
        EXPECT_EQ(objectsOf(sorted), chainObjects(chain, 0, n));

        TCopyNodeList below;
        graph.getAllChildren(top, below, 1, TCopyGraphNode::kUnplaced, 0);
        EXPECT_EQ(objectsOf(below), chainObjects(chain, 1, n));
        TCopyNodeList above;
        graph.getAllParents(bottom, above, 1, TCopyGraphNode::kUnplaced, 0);
        std::vector<TRepositObject*> upwards = chainObjects(chain, 0, n - 1);
        std::reverse(upwards.begin(), upwards.end());
        EXPECT_EQ(objectsOf(above), upwards);

        // The one way up from the bottom, the bottom first.
        RWTValOrderedVector<TCopyNodeList*> paths;
        bottom->getAllPaths(TCopyNodeList(), paths);
        ASSERT_EQ(paths.entries(), 1u);
        std::vector<TRepositObject*> path = chainObjects(chain, 0, n);
        std::reverse(path.begin(), path.end());
        EXPECT_EQ(objectsOf(*paths[0]), path);
        for (TCopyNodeList* p : paths) delete p;

        // A copy recorded makes finding by object a walk from the roots.
        GraphObject copy(2, 900000);
        bottom->setObjectCopy(&copy, 0);
        EXPECT_EQ(graph.findNode(&copy, nullptr), bottom);
        bottom->setObjectCopy(nullptr, 0);

        // Naming the middle as a root restarts it at level 1 and lowers the min levels below it.
        const size_t middle = n / 2;
        ASSERT_EQ(graph.addObject(chain.at(middle), 0), 1);
        for (size_t i = middle; i < n; ++i) {
            ASSERT_EQ(all[i]->getMinCopyLevel(), i - middle + 1) << i;
            ASSERT_EQ(all[i]->getMaxCopyLevel(), i == middle ? 1 : i + 1) << i;
        }
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

TEST(CopyGraphDeepChain, FindsTheCycleAndTheMergeAtTheFarEnd) {
    for (size_t n : kChainLengths) {
        SCOPED_TRACE(n);
        RefAssertScope asserts;
        // The bottom holds the top again; a second root stands for the same object as the bottom.
        Chain chain(n);
        for (auto& object : chain.objects) object->m_reusable = 1;
        chain.bottom()->depends(chain.at(0));
        GraphObject twin(2, uint32_t(n));
        twin.m_reusable = 1;
        PlaceRepository from{u"from"}, to{u"to"};
        TCopyGraph graph(&from, &to, nullptr);
        ASSERT_EQ(graph.addObject(chain.at(0), 0), 1);
        ASSERT_EQ(graph.addObject(&twin, 0), 1);
        const TCopyNodeList& all = graph.getAllGraphNodes();
        ASSERT_EQ(all.entries(), n + 1);
        TCopyGraphNode* top = all[0];
        TCopyGraphNode* bottom = all[n - 1];
        // The link back leaves the top's levels: it lies below the bottom.
        EXPECT_EQ(top->getMinCopyLevel(), 1u);
        EXPECT_EQ(top->getMaxCopyLevel(), 1u);
        ASSERT_EQ(bottom->getChildren().entries(), 1u);
        EXPECT_EQ(bottom->getChildren()[0], top);
        EXPECT_EQ(graph.hasCycles(), 1);
        EXPECT_EQ(graph.isChild(bottom, top), 1);

        EXPECT_EQ(graph.processShortcuts(), 1);
        graph.mergeObjects();
        ASSERT_EQ(graph.getMergeLists().entries(), 1u);
        const TCopyNodeList* group = bottom->getMergeList();
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group, all[n]->getMergeList());
        EXPECT_EQ(group->entries(), 2u);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

TEST(CopyGraphDeepChain, ACopyDecidesEveryNodeOfTheChainAsOfAShortOne) {
    for (size_t n : kChainLengths) {
        SCOPED_TRACE(n);
        RefAssertScope asserts;
        const Chain chain(n);
        // Between two folders of one repository.
        PlaceRepository repository{u"rep"};
        CopyFolderCache sourceCache{&repository, 3}, targetCache{&repository, 4};
        TCopyObjects client;
        client.setSourceCopyCacheMgr(&sourceCache);
        client.setTargetCopyCacheMgr(&targetCache);
        client.initializeToCopy();
        ASSERT_EQ(client.addObjectToCopy(chain.at(0), 0), 1);
        TCopyGraph* graph = client.getCopyGraph();
        ASSERT_EQ(graph->processShortcuts(), 1);
        ASSERT_EQ(client.mergeObjects(), 1);
        // Top first, as the conflicts are settled.
        TCopyNodeList sorted;
        graph->traverseOrderedGraph(sorted);
        ASSERT_EQ(sorted.entries(), n);
        for (TCopyGraphNode* node : sorted) ASSERT_EQ(client.resolveConflict(node, 1), 1);
        size_t copied = 0;
        for (TCopyGraphNode* node : graph->getAllGraphNodes())
            copied += node->getCopyOption() == TCopyGraphNode::Copied ? 1 : 0;
        EXPECT_EQ(copied, n);
        EXPECT_EQ(graph->hasCycles(), 0);
        EXPECT_EQ(graph->hasObjectCycles(), 0);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}
