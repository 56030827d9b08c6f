// Folder-node trees in memory: counts and look-ups, adding, deleting, moving, copying, the object
// map, and arranging fetched rows into a tree.
#include <gtest/gtest.h>

#include <memory>

#include "reposit/dimensional_erp/tbcfimpl.h"
#include "tests/host/refassert.h"
#include "tests/reposit/dimensional_erp/bcf_testkit.h"

using namespace bcf_test;

namespace {

// root 1: leaves 11 (type 2, id 500) and 12 (type 3, id 600, subtype 4); folders 2 "Sales" and
// 3 "Marketing"; under 2 the leaf 21 (type 2, id 501) and folder 4 "Leads" with leaf 41 (type 2,
// id 500, subtype 9).
struct Tree {
    // Built from the top down, so that sales already has root id 1 when leads takes its root id
    // from it. The order also fixes the indexes used below: sales is folder 0 and marketing folder
    // 1 of the root, l11 is leaf 0 and l12 leaf 1.
    explicit Tree(TRepositoryBase* rep) : root(makeRoot(rep, 1)) {
        l11 = addLeaf(*root, 11, 2, 500);
        l12 = addLeaf(*root, 12, 3, 600, 4);
        sales = addFolder(*root, 2, u"Sales");
        marketing = addFolder(*root, 3, u"Marketing");
        l21 = addLeaf(*sales, 21, 2, 501);
        leads = addFolder(*sales, 4, u"Leads");
        l41 = addLeaf(*leads, 41, 2, 500, 9);
    }
    // Owns the whole tree. The pointers below are borrowed and hold good only while their nodes
    // stay in it.
    std::unique_ptr<TRepBCF> root;
    TRepBCF *sales, *marketing, *leads;
    TRepBusComponent *l11, *l12, *l21, *l41;
};

// Lets a test join the marks of folders and leaves with "|": the result is 0 exactly when none of
// the nodes has a mark.
uint32_t statusOf(const TRepositObject* o) {
    return o->getStatus();
}

}  // namespace

TEST(BcfTree, NodesAreTheirOwnKindsWithClassVersionOne) {
    TRepBCF node;
    TRepBusComponent leaf;
    EXPECT_EQ(node.GetRuntimeClass()->getClassId(), 223);
    EXPECT_EQ(leaf.GetRuntimeClass()->getClassId(), 224);
    EXPECT_EQ(node.getObjectType(), 48u);
    EXPECT_EQ(leaf.getObjectType(), 49u);
    EXPECT_EQ(node.getObjectTypeName(), QvUString(u"BCF Node"));
    EXPECT_EQ(node.getCurObjVersion(), 1u);
    EXPECT_EQ(leaf.getCurObjVersion(), 1u);
    EXPECT_EQ(node.getVersionId(1), 0u);

    node.setNodeId(5);
    node.setName(u"Shown");
    EXPECT_EQ(node.getObjectId(), 5u);
    EXPECT_EQ(node.getDispName(), QvUString(u"Shown"));
    TRepBCF same;
    same.setNodeId(5);
    TRepBCF other;
    other.setNodeId(6);
    // Folder nodes compare by node id: both have 5, and the name set on just one of them does not
    // matter.
    EXPECT_EQ(node == same, 1);
    EXPECT_EQ(node == other, 0);
    EXPECT_EQ(node == leaf, 0);
}

TEST(BcfTree, CountsAndIndexedChildrenStopAtTheCount) {
    BcfRepository rep;
    TRepBCF root;
    root.changeReposit(&rep);
    addFolder(root, 2, u"a");
    addFolder(root, 3, u"b");
    // Gives the leaves the ids 10 to 14, so index 4 must find 14. Folders and leaves are counted
    // in separate lists, and an index of -1 or one equal to the count gives null.
    for (uint32_t i = 0; i < 5; ++i) addLeaf(root, 10 + i, 2, 500 + i);
    EXPECT_EQ(root.getBCFChildCount(), 2);
    EXPECT_EQ(root.getBusCompChildCount(), 5);
    EXPECT_EQ(root.getBCFChild(1)->getNodeId(), 3u);
    EXPECT_EQ(root.getBCFChild(2), nullptr);
    EXPECT_EQ(root.getBCFChild(-1), nullptr);
    EXPECT_EQ(root.getBusCompChild(4)->getBusCompId(), 14u);
    EXPECT_EQ(root.getBusCompChild(5), nullptr);
}

TEST(BcfTree, AttachedChildrenTakeTheRootIdAndParentWithoutMarks) {
    BcfRepository rep;
    Tree t(&rep);
    EXPECT_EQ(t.leads->getParent(), t.sales);
    EXPECT_EQ(t.leads->getRootId(), 1u);
    EXPECT_EQ(t.l41->getParent(), t.leads);
    EXPECT_EQ(t.l41->getRootId(), 1u);
    EXPECT_EQ(statusOf(t.root.get()) | statusOf(t.sales) | statusOf(t.l41), 0u);
    RefAssertScope asserts;
    // The cast picks the overload: a bare nullptr would fit both the folder and the leaf version
    // and not compile.
    EXPECT_EQ(t.root->attachChild(static_cast<TRepBCF*>(nullptr)), 0);
    EXPECT_EQ(t.root->attachChild(static_cast<TRepBusComponent*>(nullptr)), 0);
    EXPECT_EQ(asserts.count(), 2u);
}

TEST(BcfTree, LookUpsFindByIdNameAndReferenceSkippingDeletedOnes) {
    BcfRepository rep;
    Tree t(&rep);
    // The search starts with the node itself and goes down through every level, so the root finds
    // itself as well as folder 4, two levels below.
    EXPECT_EQ(t.root->findBCFNode(1), t.root.get());
    EXPECT_EQ(t.root->findBCFNode(3), t.marketing);
    EXPECT_EQ(t.root->findBCFNode(4), t.leads);
    EXPECT_EQ(t.root->findBCFNode(99), nullptr);

    // Names are compared without regard to case.
    EXPECT_EQ(t.root->childBCFExists(u"sALES"), 1);
    EXPECT_EQ(t.root->childBCFExists(u"Leads"), 0);  // not a direct child
    // The arguments are type, object id, a flag for searching the folders below, and subtype. Leaf
    // 21 lies in Sales, so it is missed with the flag 0 and found with 1.
    EXPECT_EQ(t.root->childBusComponentExists(2, 501, 0, 0), 0);
    EXPECT_EQ(t.root->childBusComponentExists(2, 501, 1, 0), 1);
    EXPECT_EQ(t.root->childBusComponentExists(3, 600, 0, 4), 1);
    EXPECT_EQ(t.root->childBusComponentExists(3, 600, 0, 5), 0);  // the subtype counts

    // Deleting Sales marks it but leaves it in the list, so the look-ups have to pass over it and
    // over leaf 21 below it.
    ASSERT_EQ(t.root->deleteChild(t.sales), 1);
    EXPECT_EQ(t.root->childBCFExists(u"sales"), 0);
    EXPECT_EQ(t.root->childBusComponentExists(2, 501, 1, 0), 0);
    ASSERT_EQ(t.root->deleteChild(t.l12), 1);
    EXPECT_EQ(t.root->childBusComponentExists(3, 600, 0, 4), 0);
}

TEST(BcfTree, AddingMarksTheChildTheParentAndTheRoot) {
    BcfRepository rep;
    Tree t(&rep);
    // Set after the tree was built in folder 7, so that the 8 below shows that an added node takes
    // the repository's current folder and not its parent's.
    rep.setProjId(8);
    auto* fresh = new TRepBCF;
    // The flag 1 adds the child as new, which draws an id for it: 100 here, then 101 for the leaf
    // further down.
    ASSERT_EQ(t.leads->addChild(fresh, 1), 1);
    EXPECT_EQ(fresh->getNodeId(), 100u);
    EXPECT_EQ(fresh->getParentId(), 4u);
    EXPECT_EQ(fresh->getRootId(), 1u);
    EXPECT_EQ(fresh->getSubjectId(0), 8u);  // the repository's current folder
    EXPECT_EQ(fresh->getRepository(), &rep);
    EXPECT_EQ(fresh->getParent(), t.leads);
    EXPECT_TRUE(fresh->isNew());
    EXPECT_TRUE(t.leads->isModified());
    EXPECT_TRUE(t.root->isModified());
    EXPECT_FALSE(t.sales->isModified());  // only the root is marked up the chain

    auto* leaf = new TRepBusComponent;
    ASSERT_EQ(t.marketing->addChild(leaf, 1), 1);
    EXPECT_EQ(leaf->getBusCompId(), 101u);
    EXPECT_EQ(leaf->getNodeId(), 3u);
    EXPECT_EQ(leaf->getRootId(), 1u);
    EXPECT_TRUE(leaf->isNew());
    // Attaching the fetched tree makes no host call, so the first two logged calls are the draws
    // for the folder and the leaf.
    EXPECT_EQ(rep.calls()[0].args[0], "\"BCFSEQ\"");
    EXPECT_EQ(rep.calls()[1].args[0], "\"BCFBCSEQ\"");

    auto* moved = new TRepBCF;
    moved->setNodeId(55);
    // With the flag 0 the child keeps the id it came with, draws none and is marked modified
    // instead of new, as a moved node needs.
    ASSERT_EQ(t.marketing->addChild(moved, 0), 1);
    EXPECT_EQ(moved->getNodeId(), 55u);
    EXPECT_TRUE(moved->isModified());
    EXPECT_FALSE(moved->isNew());
}

// A leaf without its id would be stored with id 0: it fails as a folder does.
TEST(BcfTree, AFailedIdDrawLeavesAFolderOrALeafAppendedAndFails) {
    BcfRepository rep;
    Tree t(&rep);
    rep.setResult("getNextSequence", -1);
    auto* folder = new TRepBCF;
    // A result of 0 does not hand the folder back. It is already in the root's list and belongs to
    // the root, so the caller must not delete it.
    EXPECT_EQ(t.root->addChild(folder, 1), 0);
    EXPECT_EQ(t.root->getBCFChild(2), folder);
    EXPECT_EQ(folder->getNodeId(), 0u);
    // The parent is marked only once the add has succeeded, so a failed draw leaves it without a
    // mark.
    EXPECT_FALSE(t.root->isModified());

    auto* leaf = new TRepBusComponent;
    EXPECT_EQ(t.root->addChild(leaf, 1), 0);
    EXPECT_EQ(leaf->getBusCompId(), 0u);
    EXPECT_EQ(leaf->getParent(), t.root.get());
    EXPECT_FALSE(t.root->isModified());
    RefAssertScope asserts;
    EXPECT_EQ(t.root->addChild(static_cast<TRepBCF*>(nullptr), 1), 0);
    EXPECT_EQ(t.root->addChild(static_cast<TRepBusComponent*>(nullptr), 1), 0);
    EXPECT_EQ(asserts.count(), 2u);
}

TEST(BcfTree, TheRootIsNotMarkedThroughABrokenChain) {
    BcfRepository rep;
    Tree t(&rep);
    // A node that claims a parent it is not hung under.
    TRepBCF orphan;
    orphan.changeReposit(&rep);
    orphan.setNodeId(70);
    orphan.setParentId(1);
    // The add itself succeeds and marks the orphan. What fails is the way up: its parent id is 1
    // but it has no parent pointer, so no root is reached.
    ASSERT_EQ(orphan.addChild(new TRepBusComponent, 0), 1);
    EXPECT_TRUE(orphan.isModified());
    EXPECT_FALSE(t.root->isModified());
}

TEST(BcfTree, DeletingMarksWholeSubtreesAndOnlyDirectChildren) {
    BcfRepository rep;
    Tree t(&rep);
    EXPECT_EQ(t.sales->deleteRoot(), 0);         // not a root
    EXPECT_EQ(t.root->deleteChild(t.leads), 0);  // not a direct child
    TRepBusComponent stranger;
    EXPECT_EQ(t.root->deleteChild(&stranger), 0);
    EXPECT_EQ(t.root->deleteChild(static_cast<TRepBusComponent*>(nullptr)), 0);
    EXPECT_EQ(t.root->deleteChild(static_cast<TRepBCF*>(nullptr)), 0);
    // The refused calls above must leave no mark behind, or a later store would write an unchanged
    // root.
    EXPECT_FALSE(t.root->isModified());

    // The mark goes down to leaf 41 below the deleted folder, while leaf 21 beside it is spared.
    // Upwards, the parent and the root become modified.
    ASSERT_EQ(t.sales->deleteChild(t.leads), 1);
    EXPECT_TRUE(t.leads->isDeleted());
    EXPECT_TRUE(t.l41->isDeleted());
    EXPECT_FALSE(t.l21->isDeleted());
    EXPECT_TRUE(t.sales->isModified());
    EXPECT_TRUE(t.root->isModified());
    EXPECT_EQ(t.sales->deleteChild(t.leads), 0);  // already marked
    EXPECT_EQ(t.sales->getBCFChildCount(), 1);    // nothing removed before store

    ASSERT_EQ(t.root->deleteRoot(), 1);
    // leads is left out of this list because it was already marked above; deleteRoot has to reach
    // the rest despite that.
    for (const TRepositObject* o : std::initializer_list<const TRepositObject*>{
             t.root.get(), t.sales, t.marketing, t.l11, t.l12, t.l21})
        EXPECT_TRUE(o->isDeleted());
    EXPECT_EQ(t.root->deleteRoot(), 0);
    EXPECT_EQ(t.root->deleteChild(t.marketing), 0);  // a deleted node takes no more deletes
}

TEST(BcfTree, DelAllBusCompNodesRemovesMatchesOutsideDeletedFolders) {
    BcfRepository rep;
    Tree t(&rep);
    addLeaf(*t.marketing, 31, 2, 500);
    addLeaf(*t.marketing, 32, 2, 500, 9);
    addLeaf(*t.marketing, 33, 2, 500);
    t.sales->setDeleted(1);
    // Takes the matching leaves out of their lists at once, where deleteChild would just mark
    // them. Leaves 11, 31 and 33 match type 2, id 500 and subtype 0, so l11 must not be used
    // afterwards.
    t.root->delAllBusCompNodes(2, 500, 0);
    EXPECT_EQ(t.root->getBusCompChildCount(), 1);  // l11 gone, l12 stays
    ASSERT_EQ(t.marketing->getBusCompChildCount(), 1);
    EXPECT_EQ(t.marketing->getBusCompChild(0)->getBusCompId(), 32u);  // other subtype
    EXPECT_EQ(t.leads->getBusCompChildCount(), 1);                    // below a deleted folder
}

TEST(BcfTree, IsValidCopyMoveRefusesItselfItsSubtreeAndDeletedNodes) {
    BcfRepository rep;
    Tree t(&rep);
    std::unique_ptr<TRepBCF> otherTree(makeRoot(&rep, 90));
    std::unique_ptr<TRepBCF> otherFolder(makeRoot(&rep, 1));
    // This target has node id 1 like the tree's root, but lies in folder 8 and not 7.
    otherFolder->setSubjectId(kBcfFolderId + 1);
    struct Case {
        const TRepBCF* node;
        const TRepBCF* target;
        int expected;
    } cases[] = {
        {t.sales, nullptr, 1},      {t.sales, t.sales, 0},         {t.sales, t.leads, 0},
        {t.root.get(), t.leads, 0}, {t.sales, t.marketing, 1},     {t.sales, t.root.get(), 1},
        {t.leads, t.sales, 1},      {t.sales, otherTree.get(), 1}, {t.sales, otherFolder.get(), 1},
    };
    // A null target stands for becoming a root and is allowed, as are the node's own parent and
    // another tree. Refused are the node itself and whatever lies below it, since either would
    // close a loop.
    for (const Case& c : cases)
        EXPECT_EQ(c.node->isValidCopyMove(c.target), c.expected) << c.node->getNodeId();
    // A deleted node is refused on both sides, as target and as the node to move.
    t.marketing->setDeleted(1);
    EXPECT_EQ(t.sales->isValidCopyMove(t.marketing), 0);
    EXPECT_EQ(t.marketing->isValidCopyMove(t.sales), 0);
}

TEST(BcfTree, MovingIntoItsOwnGrandchildChangesNothing) {
    BcfRepository rep;
    Tree t(&rep);
    // leads lies two levels below the root but directly below sales, so the two calls try both
    // depths.
    EXPECT_EQ(t.root->reLocate(t.leads), 0);
    EXPECT_EQ(t.sales->reLocate(t.leads), 0);
    EXPECT_EQ(t.sales->getParent(), t.root.get());
    EXPECT_EQ(t.root->getBCFChildCount(), 2);
    EXPECT_EQ(statusOf(t.root.get()) | statusOf(t.sales) | statusOf(t.leads), 0u);
}

TEST(BcfTree, MovingAChildOutMakesARootThatEveryLiveDescendantFollows) {
    BcfRepository rep;
    Tree t(&rep);
    t.l21->setDeleted(1);
    // Detaches the folder from the root's list. The caller owns it from here on and has to free
    // it, hence the unique_ptr below.
    ASSERT_EQ(t.sales->reLocate(nullptr), 1);
    std::unique_ptr<TRepBCF> sales(t.sales);  // no longer the old root's
    EXPECT_EQ(t.root->getBCFChildCount(), 1);
    EXPECT_TRUE(t.root->isModified());
    EXPECT_EQ(sales->getParent(), nullptr);
    EXPECT_EQ(sales->getParentId(), 0u);
    // A node without a parent is its own root, so the root id changes from 1 to 2, and the live
    // nodes below it take the new value and are marked for writing.
    EXPECT_EQ(sales->getRootId(), 2u);
    EXPECT_TRUE(sales->isModified());
    EXPECT_EQ(t.leads->getRootId(), 2u);
    EXPECT_TRUE(t.leads->isModified());
    EXPECT_EQ(t.l41->getRootId(), 2u);
    EXPECT_TRUE(t.l41->isModified());
    EXPECT_EQ(t.l21->getRootId(), 1u);  // deleted: left alone
    EXPECT_FALSE(t.l21->isModified());

    // A root moved to no parent stays as it is.
    t.root->clearStatus();
    EXPECT_EQ(t.root->reLocate(nullptr), 1);
    EXPECT_EQ(t.root->getStatus(), 0u);
    EXPECT_EQ(t.root->getRootId(), 1u);
}

TEST(BcfTree, MovingAFolderAndALeafMarksBothParents) {
    BcfRepository rep;
    Tree t(&rep);
    ASSERT_EQ(t.leads->reLocate(t.marketing), 1);
    EXPECT_EQ(t.sales->getBCFChildCount(), 0);
    EXPECT_EQ(t.marketing->getBCFChild(0), t.leads);
    EXPECT_EQ(t.leads->getParentId(), 3u);
    EXPECT_TRUE(t.sales->isModified());
    EXPECT_TRUE(t.marketing->isModified());
    EXPECT_TRUE(t.leads->isModified());
    // The leaf is marked along with its folder although its root id stays 1, as the move is within
    // one tree.
    EXPECT_TRUE(t.l41->isModified());

    // Clears the marks of the first move, so that those checked below come from the leaf's move
    // alone.
    t.root->clearStatus();
    t.sales->clearStatus();
    t.marketing->clearStatus();
    // Leaf 21 goes from Sales to Leads and is appended after leaf 41, which gives it index 1 there
    // and node id 4.
    ASSERT_EQ(t.l21->reLocate(t.leads), 1);
    EXPECT_EQ(t.sales->getBusCompChildCount(), 0);
    EXPECT_EQ(t.leads->getBusCompChild(1), t.l21);
    EXPECT_EQ(t.l21->getNodeId(), 4u);
    EXPECT_TRUE(t.sales->isModified());
    EXPECT_TRUE(t.l21->isModified());
    EXPECT_TRUE(t.root->isModified());  // through the new folder's add

    TRepBusComponent loose;
    EXPECT_EQ(loose.reLocate(t.leads), 0);  // no current folder
    // A parent pointer alone is not enough: the move also looks for the leaf in that folder's list
    // and refuses if it is not there.
    loose.setParent(t.sales);
    EXPECT_EQ(loose.reLocate(t.leads), 0);  // not in that folder's list
    // Unlike a folder, a leaf cannot stand without a parent, so a null target is refused.
    EXPECT_EQ(t.l21->reLocate(nullptr), 0);
    t.l21->setDeleted(1);
    EXPECT_EQ(t.l21->reLocate(t.marketing), 0);
}

TEST(BcfTree, CopyWithoutAMapRefusesItsOwnParentAndItsSubtree) {
    BcfRepository rep;
    Tree t(&rep);
    // isValidCopyMove allows this pair (leads, sales), so copy itself refuses a copy into the
    // folder's present parent. The call after it is refused because leads lies below sales.
    EXPECT_EQ(t.leads->copy(t.sales, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(t.sales->copy(t.leads, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(t.sales->getBCFChildCount(), 1);
    EXPECT_EQ(t.leads->getBCFChildCount(), 0);
}

TEST(BcfTree, CopyWithoutAMapDuplicatesTheLiveSubtreeWithFreshIds) {
    BcfRepository rep;
    Tree t(&rep);
    // This folder and the leaf after it are marked deleted and must not be copied: the copy ends
    // up with one leaf and one folder, although Sales has two of each.
    addFolder(*t.sales, 5, u"Gone")->setDeleted(1);
    addLeaf(*t.sales, 22, 2, 777)->setDeleted(1);
    // The result points into the target's tree. Marketing owns the copy, so the caller does not
    // free it.
    TRepBCF* copied = t.sales->copy(t.marketing, nullptr, nullptr, nullptr);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(t.marketing->getBCFChild(0), copied);
    EXPECT_EQ(copied->getName(), QvUString(u"Sales"));
    EXPECT_EQ(copied->getDescription(), QvUString(u"about Sales"));
    EXPECT_EQ(copied->getNodeId(), 100u);
    EXPECT_EQ(copied->getParentId(), 3u);
    EXPECT_TRUE(copied->isNew());
    ASSERT_EQ(copied->getBusCompChildCount(), 1);
    ASSERT_EQ(copied->getBCFChildCount(), 1);
    const TRepBusComponent* leaf = copied->getBusCompChild(0);
    EXPECT_EQ(leaf->getRefObjectId(), 501u);
    EXPECT_EQ(leaf->getNodeId(), 100u);
    // The copied folder drew 100 and its leaf 101, so a folder's leaves are copied before the
    // folders below it.
    EXPECT_EQ(leaf->getBusCompId(), 101u);
    const TRepBCF* leads = copied->getBCFChild(0);
    EXPECT_EQ(leads->getName(), QvUString(u"Leads"));
    EXPECT_EQ(leads->getParentId(), copied->getNodeId());
    ASSERT_EQ(leads->getBusCompChildCount(), 1);
    EXPECT_EQ(leads->getBusCompChild(0)->getRefObjectSubtype(), 9u);
    // The copy hangs in the same tree, so root id 1 reaches its lowest level too.
    EXPECT_EQ(leads->getBusCompChild(0)->getRootId(), 1u);

    // As a new root: its own id as root id, every node below following it.
    std::unique_ptr<TRepBCF> root(t.leads->copy(nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getRootId(), root->getNodeId());
    EXPECT_EQ(root->getParentId(), 0u);
    EXPECT_TRUE(root->isNew());
    EXPECT_EQ(root->getBusCompChild(0)->getRootId(), root->getNodeId());
}

TEST(BcfTree, CopyWithAMapRetargetsLeavesAndSkipsThoseWithoutACounterpart) {
    BcfRepository rep;
    BcfRepository target;
    target.setProjId(30);
    // Far from the 100 at which the other host starts, so a drawn id shows which repository gave
    // it.
    target.next = 5000;
    Tree t(&rep);
    addLeaf(*t.leads, 42, 2, 501, 3);  // the map keeps the subtype of leaf 21, met first
    std::unique_ptr<TRepBCF> there(makeRoot(&target, 900));
    TRepBCFBCMap* map = t.sales->getBCFBCMap();
    ASSERT_NE(map, nullptr);
    // Three leaves give two entries: 21 and 42 share type 2 and id 501, and leaf 41 adds id 500.
    ASSERT_EQ(map->entries(), 2u);
    // The map has to name both the target folder and the target repository before it is used; a
    // copy with a map that names neither fails.
    map->setTargetSubjectId(30);
    map->setTargetRepository(&target);
    // A new id of 0 means that there is no counterpart, so leaf 41 is left out and the copy goes
    // on. An entry that is missing altogether makes the copy fail instead.
    map->getElement(2, 500, 0)->setNewObjectId(0);  // the target has no such object
    TRepBCFBCInfo* kept = map->getElement(2, 501, 0);
    kept->setNewObjectId(1501);
    kept->setNewObjectType(5);
    // The copy consumes the map, so neither map nor kept may be used after this call.
    TRepBCF* copied = t.sales->copy(there.get(), nullptr, nullptr, map);  // takes the map
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->getNodeId(), 5000u);
    EXPECT_EQ(copied->getSubjectId(0), 30u);
    EXPECT_EQ(copied->getRepository(), &target);
    ASSERT_EQ(copied->getBusCompChildCount(), 1);
    EXPECT_EQ(copied->getBusCompChild(0)->getRefObjectId(), 1501u);
    ASSERT_EQ(copied->getBCFChildCount(), 1);
    const TRepBCF* leads = copied->getBCFChild(0);
    ASSERT_EQ(leads->getBusCompChildCount(), 1);  // leaf 41 had no counterpart
    const TRepBusComponent* leaf = leads->getBusCompChild(0);
    EXPECT_EQ(leaf->getRefObjectType(), 5u);
    EXPECT_EQ(leaf->getRefObjectId(), 1501u);
    EXPECT_EQ(leaf->getRefObjectSubtype(), 0u);  // the map entry's subtype, not the leaf's 3
    EXPECT_EQ(leaf->getSubjectId(0), 30u);
    EXPECT_EQ(leaf->getRepository(), &target);
    // The new ids came from the target's sequences; the source's were not touched.
    EXPECT_EQ(rep.callCount("getNextSequence"), 0);
}

TEST(BcfTree, CopyWithAMapLackingAnEntryFailsAndLeavesTheTargetAsItWas) {
    BcfRepository rep;
    Tree t(&rep);
    std::unique_ptr<TRepBCF> there(makeRoot(&rep, 900));
    auto* map = new TRepBCFBCMap;
    map->setTargetSubjectId(kBcfFolderId);
    map->setTargetRepository(&rep);
    map->addElement(2, 501, 0);
    map->getElement(2, 501, 0)->setNewObjectId(501);
    RefAssertScope asserts;
    // Leaf 21 finds its entry, and the miss comes one level deeper at leaf 41. The failure has to
    // undo the whole copy, so nothing half built stays under the target.
    EXPECT_EQ(t.sales->copy(there.get(), nullptr, nullptr, map), nullptr);  // 2/500 missing below
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(there->getBCFChildCount(), 0);
}

TEST(BcfTree, CopyWithAMapIntoItsOwnSubtreeIsRefused) {
    BcfRepository rep;
    Tree t(&rep);
    TRepBCFBCMap* map = t.sales->getBCFBCMap();
    map->setTargetSubjectId(kBcfFolderId);
    map->setTargetRepository(&rep);
    // A refused copy consumes its map just the same, so the next call is given a map of its own.
    EXPECT_EQ(t.sales->copy(t.leads, nullptr, nullptr, map), nullptr);
    EXPECT_EQ(t.leads->getBCFChildCount(), 0);
    RefAssertScope asserts;  // the second map names no target
    EXPECT_EQ(t.sales->copy(t.sales, nullptr, nullptr, t.sales->getBCFBCMap()), nullptr);
    EXPECT_EQ(t.sales->getBCFChildCount(), 1);
}

TEST(BcfTree, ACopyWhoseNodeGetsNoIdFailsAndTakesNothingAlong) {
    BcfRepository rep;
    Tree t(&rep);
    rep.setResult("getNextSequence", -1);
    // addChild keeps a child whose draw failed, but copy must not leave it behind: it returns null
    // and Marketing stays empty.
    EXPECT_EQ(t.leads->copy(t.marketing, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(t.marketing->getBCFChildCount(), 0);
    EXPECT_EQ(t.leads->copy(nullptr, nullptr, nullptr, nullptr), nullptr);
    RefAssertScope asserts;  // the map names no target
    EXPECT_EQ(t.leads->copy(t.marketing, nullptr, nullptr, new TRepBCFBCMap), nullptr);  // map freed too
    EXPECT_EQ(t.marketing->getBCFChildCount(), 0);
}

TEST(BcfTree, CopyCreatesTheGivenClassesAndRefusesOthers) {
    BcfRepository rep;
    Tree t(&rep);
    RefAssertScope asserts;
    // The second argument is the class for the copied folders and the third the one for their
    // leaves. Each is given the other kind here, and each refusal raises one assert.
    EXPECT_EQ(t.leads->copy(t.marketing, QV_RUNTIME_CLASS(TRepBusComponent), nullptr, nullptr), nullptr);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(t.leads->copy(t.marketing, nullptr, QV_RUNTIME_CLASS(TRepBCF), nullptr), nullptr);
    EXPECT_EQ(asserts.count(), 2u);
    EXPECT_EQ(t.marketing->getBCFChildCount(), 0);
    // A deleted source is refused before anything is copied, and the map passed along is consumed
    // all the same.
    t.leads->setDeleted(1);
    EXPECT_EQ(t.leads->copy(t.marketing, nullptr, nullptr, t.root->getBCFBCMap()), nullptr);
}

TEST(BcfTree, CopyingALeafConsumesTheMapOnEveryPath) {
    BcfRepository rep;
    Tree t(&rep);
    // Copying a leaf returns 1 or 0 and not a pointer, so the test fetches the new leaf from the
    // target folder.
    ASSERT_EQ(t.l41->copy(t.marketing, nullptr, nullptr), 1);
    const TRepBusComponent* plain = t.marketing->getBusCompChild(0);
    EXPECT_EQ(plain->getRefObjectId(), 500u);
    EXPECT_EQ(plain->getRefObjectSubtype(), 9u);
    EXPECT_EQ(plain->getNodeId(), 3u);
    EXPECT_TRUE(plain->isNew());

    // A map taken from a single leaf has one entry, whose new id starts as 0. Nobody fills it in
    // here, so this copy makes no leaf.
    TRepBCFBCMap* noCounterpart = t.l41->getBCFBCMap();
    noCounterpart->setTargetSubjectId(kBcfFolderId);
    noCounterpart->setTargetRepository(&rep);
    EXPECT_EQ(t.l41->copy(t.marketing, nullptr, noCounterpart), 0);  // new id 0

    RefAssertScope asserts;
    EXPECT_EQ(t.l41->copy(t.marketing, nullptr, new TRepBCFBCMap), 0);  // entry missing
    // A lower bound, because the empty map lacks a target as well as the entry.
    EXPECT_GE(asserts.count(), 1u);
    // Resets the count, so that the exact check at the end sees just the assert for the missing
    // target folder.
    asserts.clear();

    TRepBCFBCMap* map = t.l41->getBCFBCMap();
    map->setTargetSubjectId(kBcfFolderId);
    map->setTargetRepository(&rep);
    // The map was made from leaf 41 alone, so entry 0 is the one for type 2 and id 500.
    map->at(0)->setNewObjectId(4242);
    map->at(0)->setNewObjectType(6);
    ASSERT_EQ(t.l41->copy(t.marketing, nullptr, map), 1);
    const TRepBusComponent* mapped = t.marketing->getBusCompChild(1);
    EXPECT_EQ(mapped->getRefObjectType(), 6u);
    EXPECT_EQ(mapped->getRefObjectId(), 4242u);
    EXPECT_EQ(mapped->getRefObjectSubtype(), 9u);  // the leaf's own subtype
    // One plain and one mapped copy; the two failed attempts between them added nothing.
    EXPECT_EQ(t.marketing->getBusCompChildCount(), 2);

    EXPECT_EQ(t.l41->copy(nullptr, nullptr, t.l41->getBCFBCMap()), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(BcfTree, TheObjectMapHoldsEachLiveReferenceOnceInKeyOrderWithItsName) {
    BcfRepository rep;
    Tree t(&rep);
    // Type 1 would sort to the front, so if this deleted leaf were counted it would shift every
    // index checked below.
    addLeaf(*t.marketing, 31, 1, 900)->setDeleted(1);
    t.leads->setDeleted(1);
    addLeaf(*t.marketing, 32, 2, 501, 3);  // a duplicate of 21 under another subtype
    // The map returned belongs to the caller unless it is passed on to a copy.
    std::unique_ptr<TRepBCFBCMap> map(t.root->getBCFBCMap());
    // Leaves 11, 12, 21 and 32 are live. 21 and 32 share type 2 and id 501, which leaves three
    // entries in the order 2/500, 2/501, 3/600.
    ASSERT_EQ(map->entries(), 3u);
    EXPECT_EQ(map->at(0)->getObjectId(), 500u);
    EXPECT_EQ(map->at(1)->getObjectId(), 501u);
    EXPECT_EQ(map->at(1)->getObjectSubtype(), 0u);  // the first met wins
    EXPECT_EQ(map->at(2)->getObjectType(), 3u);
    EXPECT_EQ(map->at(2)->getObjectSubtype(), 4u);
    EXPECT_EQ(map->at(2)->getName(), QvUString(u"obj3.600"));
    // The host answers with the object id plus 1000, so 600 gives 1600.
    EXPECT_EQ(map->at(2)->getNumber(), 1600u);
    EXPECT_EQ(map->at(2)->getNewObjectType(), 3u);
    EXPECT_EQ(map->at(2)->getNewObjectId(), 0u);
    // One look-up for each entry, not for each leaf: the duplicate 501 is asked for once.
    ASSERT_EQ(rep.callCount("getObjectName"), 3);
    const RefCall& last = rep.calls().back();
    EXPECT_EQ(last.args[1], "3");
    EXPECT_EQ(last.args[2], "600");
    EXPECT_EQ(last.args[3], "7");
    EXPECT_EQ(last.args[4], "0");

    // A failed look-up leaves the entry unnamed.
    rep.setResult("getObjectName", -1);
    std::unique_ptr<TRepBCFBCMap> unnamed(t.l12->getBCFBCMap());
    ASSERT_EQ(unnamed->entries(), 1u);
    EXPECT_TRUE(unnamed->at(0)->getName().isEmpty());
    EXPECT_EQ(unnamed->at(0)->getNumber(), 0u);
}

TEST(BcfTree, MapEntriesAreKeyedByTypeAndIdAlone) {
    TRepBCFBCMap map;
    // The second add has the same key and is ignored, so subtype 1 stays. The entries end up as
    // 1/99, 2/3, 2/10, sorted by type and then by id.
    map.addElement(2, 10, 1);
    map.addElement(2, 10, 2);
    map.addElement(1, 99, 0);
    map.addElement(2, 3, 0);
    ASSERT_EQ(map.entries(), 3u);
    EXPECT_EQ(map.at(0)->getObjectType(), 1u);
    EXPECT_EQ(map.at(1)->getObjectId(), 3u);
    // The subtype passed in plays no part in the search: asking with 7 finds the entry that was
    // stored with 1.
    EXPECT_EQ(map.getElement(2, 10, 7)->getObjectSubtype(), 1u);
    EXPECT_EQ(map.getElement(2, 11, 1), nullptr);
    EXPECT_EQ(map.getElement(3, 10, 1), nullptr);
    // The constructor takes type, subtype, id, while addElement and getElement take type, id,
    // subtype. These two differ in subtype alone and are therefore equal.
    EXPECT_TRUE(TRepBCFBCInfo(2, 5, 10) == TRepBCFBCInfo(2, 6, 10));
    // The type outweighs the id: 1/99 comes before 2/1.
    EXPECT_TRUE(TRepBCFBCInfo(1, 0, 99) < TRepBCFBCInfo(2, 0, 1));
    EXPECT_FALSE(TRepBCFBCInfo(2, 0, 1) < TRepBCFBCInfo(2, 9, 1));
}

// ---- arranging fetched rows ----

namespace {

// Holds flat rows that know their parent by id but have no parent pointer yet. Organizing sets
// that pointer, and with it the ownership passes to the tree.
struct Rows {
    RWTPtrOrderedVector<TRepBCF> folders;
    RWTPtrOrderedVector<TRepBusComponent> leaves;
    TRepBCF* folder(uint32_t id, uint32_t parent) {
        auto* f = new TRepBCF;
        f->setNodeId(id);
        f->setParentId(parent);
        folders.append(f);
        return f;
    }
    TRepBusComponent* leaf(uint32_t id, uint32_t node) {
        auto* l = new TRepBusComponent;
        l->setBusCompId(id);
        l->setNodeId(node);
        leaves.append(l);
        return l;
    }
    // What the tree did not take is still the rows'.
    ~Rows() {
        // A node with a parent was taken by the tree and is freed with it. This reads nodes the
        // tree owns, so the tests declare their rows after the root, which makes this run while
        // those nodes still exist. Null entries are part of some tests and are passed over.
        for (TRepBCF* f : folders)
            if (f && !f->getParent()) delete f;
        for (TRepBusComponent* l : leaves)
            if (l && !l->getParent()) delete l;
    }
};

}  // namespace

TEST(BcfOrganize, HangsLeavesAndFoldersByIdRecursivelyInListOrder) {
    BcfRepository rep;
    std::unique_ptr<TRepBCF> root(makeRoot(&rep, 1));
    Rows rows;
    // The rows are listed with children before their parents: leaf 30 needs folder 4, which needs
    // folder 2. The result must not depend on parents coming first, though siblings keep their
    // list order.
    rows.leaf(30, 4);
    rows.folder(4, 2);
    rows.leaf(10, 1);
    rows.folder(2, 1);
    rows.folder(3, 1);
    rows.leaf(11, 1);
    rows.folder(9, 8);  // belongs to no node of this tree
    rows.leaf(20, 2);
    ASSERT_EQ(rep.organizeBCFSubTree(root.get(), rows.folders, rows.leaves), 0);
    ASSERT_EQ(root->getBusCompChildCount(), 2);
    EXPECT_EQ(root->getBusCompChild(0)->getBusCompId(), 10u);
    EXPECT_EQ(root->getBusCompChild(1)->getBusCompId(), 11u);
    ASSERT_EQ(root->getBCFChildCount(), 2);
    const TRepBCF* two = root->getBCFChild(0);
    EXPECT_EQ(two->getNodeId(), 2u);
    EXPECT_EQ(two->getBusCompChild(0)->getBusCompId(), 20u);
    EXPECT_EQ(two->getBCFChild(0)->getNodeId(), 4u);
    EXPECT_EQ(two->getBCFChild(0)->getBusCompChild(0)->getRootId(), 1u);
    // Index 3 is folder 9, whose parent 8 is not in this tree. It is left alone without an error
    // and stays with the rows.
    EXPECT_EQ(rows.folders[3]->getParent(), nullptr);
    EXPECT_EQ(root->getStatus(), 0u);
    // A null folder has nothing to arrange and counts as success.
    EXPECT_EQ(rep.organizeBCFSubTree(nullptr, rows.folders, rows.leaves), 0);
}

TEST(BcfOrganize, ANullEntryFailsAfterWhatCameBeforeIt) {
    BcfRepository rep;
    {
        std::unique_ptr<TRepBCF> root(makeRoot(&rep, 1));
        Rows rows;
        rows.leaf(10, 1);
        rows.leaves.append(nullptr);
        rows.leaf(11, 1);
        rows.folder(2, 1);
        EXPECT_EQ(rep.organizeBCFSubTree(root.get(), rows.folders, rows.leaves), -1);
        EXPECT_EQ(root->getBusCompChildCount(), 1);
        // Folder 2 was not hung although its row is good, so a folder's leaves are dealt with
        // before its child folders.
        EXPECT_EQ(root->getBCFChildCount(), 0);
    }
    {
        std::unique_ptr<TRepBCF> root(makeRoot(&rep, 1));
        Rows rows;
        rows.folder(2, 1);
        rows.folder(3, 2);
        rows.folders.append(nullptr);
        rows.folder(4, 1);
        rows.leaf(10, 3);
        // Folder 2 is hung and walked before the next row is looked at, and so is folder 3 with
        // leaf 10. The walk of folder 3 then meets the null entry, and its -1 is passed up, so
        // folder 4 is never hung.
        EXPECT_EQ(rep.organizeBCFSubTree(root.get(), rows.folders, rows.leaves), -1);
        ASSERT_EQ(root->getBCFChildCount(), 1);
        EXPECT_EQ(root->getBCFChild(0)->getBCFChild(0)->getBusCompChild(0)->getBusCompId(), 10u);
    }
}

TEST(BcfOrganize, RowsThatWouldHangANodeTwiceOrUnderItselfFail) {
    BcfRepository rep;
    {
        // A folder row that is its own parent, under a root of the same id.
        std::unique_ptr<TRepBCF> root(makeRoot(&rep, 5));
        Rows rows;
        // The row matches the root as its parent and then matches itself again, so without a stop
        // the walk would go down for ever.
        rows.folder(5, 5);
        EXPECT_EQ(rep.organizeBCFSubTree(root.get(), rows.folders, rows.leaves), -1);
    }
    {
        // One leaf listed twice.
        std::unique_ptr<TRepBCF> root(makeRoot(&rep, 1));
        Rows rows;
        TRepBusComponent* l = rows.leaf(10, 1);
        rows.leaves.append(l);
        EXPECT_EQ(rep.organizeBCFSubTree(root.get(), rows.folders, rows.leaves), -1);
        EXPECT_EQ(root->getBusCompChildCount(), 1);
        // The root owns the leaf by now. Emptying the list keeps ~Rows from visiting the same
        // pointer twice, which would delete it twice if the tree had not taken it.
        rows.leaves.clear();
    }
    {
        // The root itself among the rows, as a child of one of its children.
        std::unique_ptr<TRepBCF> root(makeRoot(&rep, 1));
        Rows rows;
        rows.folder(2, 1);
        rows.folders.append(root.get());
        // Makes the root a child of folder 2, which is itself a child of the root, so hanging this
        // row would close a loop.
        root->setParentId(2);
        EXPECT_EQ(rep.organizeBCFSubTree(root.get(), rows.folders, rows.leaves), -1);
        // Index 1 is the root, which has no parent pointer, so ~Rows would delete it although the
        // unique_ptr owns it.
        rows.folders.removeAt(1);
    }
}

// A host that sees every nested call through the virtual slot.
class CountingOrganizer : public BcfRepository {
  public:
    // The base walk calls this slot again for each folder it hangs, so the counter takes in the
    // nested walks as well as the outer one.
    int organizeBCFSubTree(TRepBCF* folder, RWTPtrOrderedVector<TRepBCF>& folders,
                           RWTPtrOrderedVector<TRepBusComponent>& components) override {
        ++calls;
        return BcfRepository::organizeBCFSubTree(folder, folders, components);
    }
    int calls = 0;
};

TEST(BcfOrganize, EachAttachedFolderIsWalkedThroughTheVirtualSlot) {
    CountingOrganizer rep;
    std::unique_ptr<TRepBCF> root(makeRoot(&rep, 1));
    Rows rows;
    rows.folder(2, 1);
    rows.folder(3, 2);
    rows.folder(4, 1);
    ASSERT_EQ(rep.organizeBCFSubTree(root.get(), rows.folders, rows.leaves), 0);
    // One call for the root and one each for folders 2, 3 and 4, including those with nothing
    // below them. A base that called itself directly would give 1.
    EXPECT_EQ(rep.calls, 4);
    EXPECT_EQ(root->findBCFNode(3)->getParent()->getNodeId(), 2u);
}
