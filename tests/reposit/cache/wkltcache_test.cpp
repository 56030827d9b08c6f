// The worklet tree: children kept in the order added, one level of children, and each node
// deleted once with its root.

#include "reposit/cache/wkltcache.h"

#include <gtest/gtest.h>

#include <vector>

#include "reposit/platform/serial/qvarchive.h"
#include "tests/host/refassert.h"

namespace {

// A node standing for a worklet id, counting its deletion.
class CountedNode : public TCacheWorkletHierarchy {
  public:
    // The counter is only borrowed: the destructor writes through this pointer, so the int has to
    // outlive the node. The tests declare it before a root on the stack, which is therefore
    // destroyed first.
    CountedNode(unsigned id, int* deletions) : m_deletions(deletions) {
        m_id = id;
        m_taskType = 70;
    }
    ~CountedNode() override { ++*m_deletions; }

    // A level of count nodes linked directly, as a tree read from the repository arrives.
    static CountedNode* level(unsigned count, int* deletions) {
        // The links are set by hand, pointer and id together, without addChildNode, so these nodes
        // are given no parent. The returned head is the handle to the whole level: deleting it
        // deletes its siblings too.
        CountedNode* head = new CountedNode(1, deletions);
        CountedNode* last = head;
        for (unsigned i = 2; i <= count; ++i) {
            auto* next = new CountedNode(i, deletions);
            last->m_nextSibling = next;
            last->m_nextSiblingId = i;
            last = next;
        }
        return head;
    }

  private:
    int* m_deletions;
};

// Follows the sibling links of one level only, so grandchildren do not appear; a node without
// children gives an empty vector.
std::vector<unsigned> childIds(const TRepWFlowHierarchy& node) {
    std::vector<unsigned> ids;
    for (const TRepWFlowHierarchy* c = node.getFirstChild(); c; c = c->getNextSibling())
        ids.push_back(c->getId());
    return ids;
}

// Until a worklet can be attached to a node, each link reports the missing worklet.
TEST(WorkletHierarchy, ChildrenKeepTheOrderTheyWereAddedIn) {
    int deletions = 0;
    RefAssertScope asserts;
    CountedNode root(1, &deletions);
    auto* a = root.addChildNode(new CountedNode(10, &deletions));
    auto* b = root.addChildNode(new CountedNode(20, &deletions));
    auto* c = root.addChildNode(new CountedNode(30, &deletions));
    EXPECT_EQ(asserts.count(), 3u);
    EXPECT_EQ(childIds(root), (std::vector<unsigned>{10, 20, 30}));
    EXPECT_EQ(root.getFirstChildId(), 10u);
    EXPECT_EQ(a->getNextSiblingId(), 20u);
    EXPECT_EQ(b->getNextSiblingId(), 30u);
    // The last child reports 0 as its next sibling's id, which marks the end of the level.
    EXPECT_EQ(c->getNextSiblingId(), 0u);
    for (auto* n : {a, b, c}) {
        EXPECT_EQ(n->getParent(), &root);
        EXPECT_EQ(n->getParentId(), 1u);
    }
}

TEST(WorkletHierarchy, IsChildLooksOneLevelDown) {
    int deletions = 0;
    RefAssertScope asserts;
    CountedNode root(1, &deletions);
    EXPECT_EQ(root.isChild(10u), 0);
    // As 0 stands for "no sibling" in the links, it must not be answered as a child's id.
    EXPECT_EQ(root.isChild(0u), 0);
    auto* child = root.addChildNode(new CountedNode(10, &deletions));
    auto* grandchild = child->addChildNode(new CountedNode(11, &deletions));
    EXPECT_EQ(root.isChild(10u), 1);
    EXPECT_EQ(root.isChild(child), 1);
    EXPECT_EQ(root.isChild(11u), 0);
    EXPECT_EQ(root.isChild(grandchild), 0);
    EXPECT_EQ(child->isChild(grandchild), 1);
}

TEST(WorkletHierarchy, DeletingARootDeletesEveryNodeOnce) {
    int deletions = 0;
    {
        RefAssertScope asserts;
        auto* root = new CountedNode(1, &deletions);
        auto* a = root->addChildNode(new CountedNode(10, &deletions));
        root->addChildNode(new CountedNode(20, &deletions));
        a->addChildNode(new CountedNode(11, &deletions));
        // addChildNode returns the node just added, so 13 goes below 12 and not below a. The tree
        // is 1, then 10 and 20, then 11 and 12, then 13: six nodes.
        a->addChildNode(new CountedNode(12, &deletions))->addChildNode(new CountedNode(13, &deletions));
        delete root;
    }
    EXPECT_EQ(deletions, 6);
}

TEST(WorkletHierarchy, ALongLevelIsDeletedWithoutDeepRecursion) {
    int deletions = 0;
    // A destructor that called itself for the next sibling would need one stack frame for each of
    // the 300000 nodes; the level has to be walked in a loop instead.
    delete CountedNode::level(300000, &deletions);
    EXPECT_EQ(deletions, 300000);
}

TEST(WorkletHierarchy, ANodeThatCannotBeTakenIsRefused) {
    int deletions = 0;
    RefAssertScope asserts;
    CountedNode root(1, &deletions);
    EXPECT_EQ(root.addChildNode(nullptr), nullptr);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(root.getFirstChild(), nullptr);
}

TEST(WorkletHierarchy, ATreeIsWrittenAsHierarchyNodesAndReadsBackLinked) {
    int deletions = 0;
    RefAssertScope asserts;
    CountedNode root(1, &deletions);
    auto* a = root.addChildNode(new CountedNode(10, &deletions));
    root.addChildNode(new CountedNode(20, &deletions));
    a->addChildNode(new CountedNode(11, &deletions));

    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    ASSERT_EQ(out->writeRootObject(&root), 0);
    // The reader is given the writer's buffer pointer and size, so the writer is declared first
    // and outlives it.
    QvBufferArchive in(out->getBuffer(), out->getSize());
    std::unique_ptr<TObject> read(in.readRootObject());
    auto* back = dynamic_cast<TRepWFlowHierarchy*>(read.get());
    ASSERT_NE(back, nullptr);
    // The nodes come back as the plain hierarchy class, not as CountedNode, so deleting the read
    // tree leaves the deletion counter alone.
    EXPECT_EQ(back->GetRuntimeClass(), QV_RUNTIME_CLASS(TRepWFlowHierarchy));
    EXPECT_EQ(back->getId(), 1u);
    EXPECT_EQ(back->getTaskType(), 70u);
    EXPECT_EQ(childIds(*back), (std::vector<unsigned>{10, 20}));
    EXPECT_EQ(childIds(*back->getFirstChild()), (std::vector<unsigned>{11}));
    EXPECT_EQ(back->getFirstChild()->getNextSiblingId(), 20u);
}

}  // namespace
