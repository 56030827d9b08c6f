// The two records that carry a workflow's structure: the hierarchy of a workflow and its worklets
// (pre-order walks, the look-up by id, linking a flat list, the archive's tag order) and the
// fetched contents of a workflow (four lists through the archive, the agent-cache key), both
// against hostile bytes.

#include "reposit/workflows/workinfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reposit/cache/trepcache.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/twflvar.h"
#include "reposit/workflows/wkhiercy.h"
#include "tests/host/refassert.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/hostilebytes.h"

namespace {

using msgs_test::blockTags;
using msgs_test::readRoot;
using msgs_test::writeRoot;

// All fields are derived from the id, so a value read back can be checked by sight: node 3 has
// value A 30, name "n3" and value B 300. The ids of the next sibling and the first child are taken
// from the pointers, with 0 for none, so ids and links agree.
TRepWFlowHierarchy* wkinfoNode(uint32_t id, uint32_t type, TRepWFlowHierarchy* next = nullptr,
                               TRepWFlowHierarchy* child = nullptr) {
    return new TRepWFlowHierarchy(id, type, id * 10, QvUString::format(u"n%u", id), id * 100,
                                  next != nullptr ? next->getId() : 0, child != nullptr ? child->getId() : 0,
                                  next, child);
}

// The list filled by flatten holds pointers into the tree, which still owns its nodes; only their
// ids are copied out.
std::vector<uint32_t> wkinfoIds(TRepWFlowHierarchy& root) {
    RWTValOrderedVector<TRepWFlowHierarchy*> nodes;
    root.flatten(nodes);
    std::vector<uint32_t> ids;
    for (const TRepWFlowHierarchy* node : nodes) ids.push_back(node->getId());
    return ids;
}

// The root 1 holds 2 (which holds 3) and 4.
std::unique_ptr<TRepWFlowHierarchy> wkinfoTree() {
    // Built from the bottom up, because a node receives its sibling and child when it is made.
    // Only the root is returned in a unique_ptr; the others hang on it.
    TRepWFlowHierarchy* second = wkinfoNode(4, 70);
    TRepWFlowHierarchy* grandchild = wkinfoNode(3, 70);
    TRepWFlowHierarchy* first = wkinfoNode(2, 70, second, grandchild);
    return std::unique_ptr<TRepWFlowHierarchy>(wkinfoNode(1, 71, nullptr, first));
}

TEST(WorkflowHierarchy, FlattenAndFindWalkInPreOrder) {
    auto root = wkinfoTree();
    // Node 2 is followed by its child 3 before its sibling 4; a walk that took siblings first
    // would give 1, 2, 4, 3.
    EXPECT_EQ(wkinfoIds(*root), (std::vector<uint32_t>{1, 2, 3, 4}));
    for (uint32_t id : {1u, 2u, 3u, 4u}) {
        ASSERT_NE(root->find(id), nullptr) << id;
        EXPECT_EQ(root->find(id)->getId(), id);
    }
    EXPECT_EQ(root->find(5), nullptr);
    // A node without child or sibling has to end the search by itself, both when it is the one
    // looked for and when it is not.
    TRepWFlowHierarchy single(9, 70, 0, QvUString(), 0, 0, 0, nullptr, nullptr);
    EXPECT_EQ(single.find(9), &single);
    EXPECT_EQ(single.find(1), nullptr);
}

TEST(WorkflowHierarchy, NodesAreOneByIdAndTypeAndOrderByTypeThenId) {
    // The id 9 of smaller is the largest, but its type 69 is the lowest, so it shows that the type
    // is compared ahead of the id.
    const std::unique_ptr<TRepWFlowHierarchy> a(wkinfoNode(5, 70)), same(wkinfoNode(5, 70)),
        other(wkinfoNode(5, 71)), larger(wkinfoNode(6, 70)), smaller(wkinfoNode(9, 69));
    EXPECT_TRUE(*a == *same);
    EXPECT_FALSE(*a == *other);
    EXPECT_TRUE(*a < *larger);
    EXPECT_TRUE(*a < *other);
    EXPECT_TRUE(*smaller < *a);
    EXPECT_FALSE(*larger < *a);
}

TEST(WorkflowHierarchy, BuildTreeLinksAFlatListByIdsWithinOneTaskType) {
    struct Case {
        const char* what;
        uint32_t childType;    // of the element whose id the root names as its first child
        uint32_t siblingLoop;  // the child names this id as its next sibling (0: none)
        std::vector<uint32_t> ids;
    };
    const Case cases[] = {
        {"same type links", 70, 0, {1, 2, 3}},
        {"another task type is not linked even with the id", 71, 0, {1}},
        {"a sibling chain that comes back to the root stops", 70, 1, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The root names 2 as its first child by id alone, with null pointers; buildTree has to
        // turn such ids into links. It lives on the stack, so the test must not delete it.
        TRepWFlowHierarchy root(1, 70, 0, QvUString(), 0, 0, 2, nullptr, nullptr);
        auto* child =
            new TRepWFlowHierarchy(2, c.childType, 0, QvUString(), 0, c.siblingLoop, 3, nullptr, nullptr);
        auto* grandchild = new TRepWFlowHierarchy(3, c.childType, 0, QvUString(), 0, 0, 0, nullptr, nullptr);
        auto* stray = new TRepWFlowHierarchy(8, 70, 0, QvUString(), 0, 0, 0, nullptr, nullptr);
        RWTValOrderedVector<TRepWFlowHierarchy*> list;
        // The list starts with a node that no other one names and puts children ahead of their
        // parents, so the linking cannot rely on the order of the list.
        for (TRepWFlowHierarchy* node : {stray, grandchild, child, &root}) list.append(node);
        root.buildTree(list, 0, static_cast<unsigned>(list.entries()));
        EXPECT_EQ(wkinfoIds(root), c.ids);
        // What the tree did not take stays the caller's.
        const bool linked = root.getFirstChild() != nullptr;
        // No node names id 8, so the stray is left over in all cases. The child and grandchild are
        // left over only when the root took no child; once linked, they belong to the tree and
        // deleting them here would free them twice.
        delete stray;
        if (!linked) {
            delete child;
            delete grandchild;
        }
    }
}

TEST(WorkflowHierarchy, TheArchiveKeepsTheTagOrderAndReadsBackWhole) {
    auto root = wkinfoTree();
    // The root has no next sibling and its block lacks tag 6, while node 2, whose sibling is 4,
    // has it between 5 and 7. Tags 8 and 9 come ahead of 5, so the order is not numerical.
    EXPECT_EQ(blockTags(*root, 1), (std::vector<short>{1, 2, 3, 4, 8, 9, 5, 7}));
    const TRepWFlowHierarchy* first = root->getFirstChild();
    EXPECT_EQ(blockTags(*first, 1), (std::vector<short>{1, 2, 3, 4, 8, 9, 5, 6, 7}));
    const msgs_test::Bytes bytes = writeRoot(*root);
    auto read = readRoot(bytes);
    auto* back = msgs_test::as<TRepWFlowHierarchy>(read);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(wkinfoIds(*back), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(back->find(3)->getValueA(), 30u);
    EXPECT_EQ(back->find(3)->getValueB(), 300u);
    EXPECT_EQ(back->find(4)->getName().toUtf8(), "n4");
    // Writing the copy again has to give the same bytes, which also covers fields that are not
    // checked one by one.
    EXPECT_EQ(writeRoot(*back), bytes);
    expectHostileBytesReadOrFailWithoutHarm(bytes, readRoot, [](const TObject& o) { return writeRoot(o); });
}

// The numbers differ from list to list, so contents that ended up in the wrong list would be
// noticed: task ids 501 and 502, variable 7, event 3, condition 4.
std::unique_ptr<TWorkflowInfo> wkinfoSample() {
    auto info = std::make_unique<TWorkflowInfo>();
    for (uint32_t id : {1u, 2u}) {
        auto* instance = new TTaskInstance;
        instance->setObjectId(id);
        instance->setObjectType(58);
        instance->setTaskId(500 + id);
        instance->setObjectName(QvUString::format(u"i%u", id));
        info->getInstances()->append(instance);
    }
    info->getVariables()->append(new TWorkflowVariable(7, QvUString(u"v"), 0));
    info->getEvents()->append(new TWorkflowEvent(3, QvUString(u"e")));
    // The link stands alone, without an instance to hang on, and refers to its ends by the ids 1
    // and 2.
    auto* link = new TTaskDependency(1, 2, nullptr);
    auto* condition = new TWorkflowExpr(QvUString(u"1 = 1"));
    condition->setConditionId(4);
    link->setCondition(condition);
    info->getLinks()->append(link);
    return info;
}

TEST(WorkflowInfoRecord, TheFourListsGoThroughTheArchive) {
    auto info = wkinfoSample();
    EXPECT_EQ(blockTags(*info, 0), (std::vector<short>{1, 2, 3, 4}));
    const msgs_test::Bytes bytes = writeRoot(*info);
    auto read = readRoot(bytes);
    auto* back = msgs_test::as<TWorkflowInfo>(read);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->getInstances()->entries(), 2u);
    // The second entry is checked because it also shows that the order of the list was kept.
    EXPECT_EQ((*back->getInstances())[1]->getObjectId(), 2u);
    EXPECT_EQ((*back->getInstances())[1]->getTaskId(), 502u);
    ASSERT_EQ(back->getVariables()->entries(), 1u);
    EXPECT_EQ((*back->getVariables())[0]->getId(), 7u);
    ASSERT_EQ(back->getEvents()->entries(), 1u);
    EXPECT_EQ((*back->getEvents())[0]->getName().toUtf8(), "e");
    ASSERT_EQ(back->getLinks()->entries(), 1u);
    const TTaskDependency* link = (*back->getLinks())[0];
    EXPECT_EQ(link->getToInstanceId(), 2u);
    ASSERT_NE(link->getCondition(), nullptr);
    EXPECT_EQ(link->getCondition()->getConditionId(), 4u);
    EXPECT_EQ(writeRoot(*back), bytes);
    expectHostileBytesReadOrFailWithoutHarm(bytes, readRoot, [](const TObject& o) { return writeRoot(o); });
}

TEST(WorkflowInfoRecord, TheAgentCacheKeyIsSetOnce) {
    TWorkflowInfo info;
    EXPECT_EQ(info.getCacheId(), nullptr);
    const TRepCacheId first(11, 2, 554, 0, 1, 0, 0, nullptr);
    const TRepCacheId second(12, 2, 554, 0, 1, 0, 0, nullptr);
    TRepAgentCache agent(8, 0);
    TRepAgentCache* cache = &agent;
    info.setRepCacheId(cache, &first);
    // The second call has to be ignored: the key keeps object id 11 and does not become 12.
    info.setRepCacheId(cache, &second);
    ASSERT_NE(info.getCacheId(), nullptr);
    EXPECT_EQ(info.getCacheId()->getObjectId(), 11u);
    // The key was made with a null cache, and setRepCacheId is what fills in the cache it was
    // given.
    EXPECT_EQ(info.getCacheId()->getRepCache(), cache);
    info.setObjectRACached(1);
    EXPECT_EQ(info.isObjectRACached(), 1);
}

}  // namespace
