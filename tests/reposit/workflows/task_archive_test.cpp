// The archive form of tasks: the base block's fields and their order with and without the owned
// parts, the pair lists of the command and assignment tasks, every class registered under its id,
// and hostile bytes for every task class and the pair.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "tests/host/refassert.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/reposit/workflows/tasktestkit.h"
#include "tests/support/hostilebytes.h"

namespace {

using msgs_test::blockTags;
using msgs_test::Bytes;
using msgs_test::readRoot;
using msgs_test::writeRoot;
using namespace tasktest;

// TRepositObject's block and TExtensibleObject's come before the task's.
constexpr int kTaskBlock = 2;
// Blocks are counted from zero, so the two that come first are 0 and 1, the base task's is 2, and
// whatever a derived task class writes for itself is block 3.
constexpr int kKindBlock = 3;

// A task with every field set; the owned parts only when withParts.
std::unique_ptr<TRepTask> populated(unsigned short classId, bool withParts = true) {
    // An id that makeTask can't build gives null, which the hostile-bytes table carries on to its
    // own null check. The other tests use the result at once, so they must pass ids that makeTask
    // knows.
    std::unique_ptr<TRepTask> task = makeTask(classId, nullptr);
    if (task == nullptr) return nullptr;
    task->m_taskId = 7;
    task->setDescription(QvUString(u"d"));
    if (withParts) {
        // The tree is built for the task's own type. Both the tree and the new shortcut are handed
        // over as bare pointers that the task owns from here on, so nothing else may delete them.
        task->setAttributeRoot(attributeTree(task->getTaskType()));
        task->setShortcutObject(new TRepShortCut);
    }
    task->setParentId(3);
    task->setParentRefTime(9);
    return task;
}

TEST(TaskArchive, TheBaseBlockKeepsItsOrderWithAndWithoutParts) {
    // Tags are listed in the order they are written, which is not numeric: 19 comes before 18 and
    // 17, and 24 before 22. The bare list has 21 tags and the whole one 24. The extra ones are 10
    // and 11, which sit between 9 and 12, and 21, which closes the block.
    const std::vector<short> bare = {1,  2,  3,  4,  5,  6,  7,  8,  9,  12, 13,
                                     14, 15, 16, 19, 18, 17, 20, 24, 22, 23};
    const std::vector<short> whole = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                      13, 14, 15, 16, 19, 18, 17, 20, 24, 22, 23, 21};
    TRepTask plain(QvUString(u"T"), 4, 58, 1);
    // The constructor already gives the task version properties, so they have to be taken away
    // before the bare list can match.
    plain.setVersionProps(nullptr);
    EXPECT_EQ(blockTags(plain, kTaskBlock), bare);
    auto full = populated(CLASSID_TCommandTask);
    EXPECT_EQ(blockTags(*full, kTaskBlock), whole);

    for (TRepTask* task : {&plain, full.get()}) {
        const Bytes bytes = writeRoot(*task);
        // The scope has to exist before the read, so that an assertion raised while reading or
        // writing back is included in the count checked at the end.
        RefAssertScope asserts;
        std::unique_ptr<TObject> back = readRoot(bytes);
        auto* read = msgs_test::as<TRepTask>(back);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetRuntimeClass(), task->GetRuntimeClass());
        // A reader keeps the version properties every task is made with when none are sent.
        if (task == &plain) read->setVersionProps(nullptr);
        // Equal bytes after a second write cover every field the archive holds, including those
        // that the getters below don't look at.
        EXPECT_EQ(writeRoot(*read), bytes);
        EXPECT_EQ(read->getName(), task->getName());
        EXPECT_EQ(read->getObjectId(), task->getObjectId());
        EXPECT_EQ(read->isReusable(), task->isReusable());
        EXPECT_EQ(read->getParentRefTime(), task->getParentRefTime());
        EXPECT_EQ(asserts.count(), 0u);
    }
}

TEST(TaskArchive, CommandAndAssignmentKeepTheirPairsInOrder) {
    for (unsigned short classId : {CLASSID_TCommandTask, CLASSID_TAssignmentTask}) {
        auto task = populated(classId);
        // This must stay a reference to the list inside the task. Inserting into a copy would
        // leave the task empty, and the archive would carry no pairs.
        auto& pairs = classId == CLASSID_TCommandTask
                          ? static_cast<TCommandTask*>(task.get())->getCommands()
                          : static_cast<TAssignmentTask*>(task.get())->getAssignments();
        // Pairs go in as 3, 1, 2 and must come back as 1, 2, 3 with the names n1, n2, n3, so a
        // pair's order value decides its place, not the moment it was inserted.
        for (int order : {3, 1, 2})
            pairs.insert(new TDescriptionValuePair(order, QvUString::format(u"n%d", order)));
        // All three pairs travel under one tag, so the number of tags in this block doesn't grow
        // with the list.
        EXPECT_EQ(blockTags(*task, kKindBlock), std::vector<short>{1});
        const Bytes bytes = writeRoot(*task);
        std::unique_ptr<TObject> back = readRoot(bytes);
        ASSERT_NE(back, nullptr);
        const TDescriptionValuePairList& read = classId == CLASSID_TCommandTask
                                                    ? msgs_test::as<TCommandTask>(back)->getCommands()
                                                    : msgs_test::as<TAssignmentTask>(back)->getAssignments();
        ASSERT_EQ(read.entries(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(read[static_cast<size_t>(i)]->getOrder(), i + 1);
            EXPECT_EQ(read[static_cast<size_t>(i)]->getName(), QvUString::format(u"n%d", i + 1));
        }
        EXPECT_EQ(writeRoot(*back), bytes);
    }
}

TEST(TaskArchive, EveryKindIsRegisteredWithItsIdTypeAndWord) {
    struct Row {
        unsigned short id;
        uint32_t type;
        const char16_t* word;
        const char* name;
    };
    // The rows are generated from REPOSIT_TASK_KINDS, so a kind added to that list is checked here
    // without further work, except that the expected count of 10 below must be raised with it.
    const Row rows[] = {
#define REPOSIT_TASK_KIND_ROW(ClassName, id, taskType, word) {id, taskType, word, #ClassName},
        REPOSIT_TASK_KINDS(REPOSIT_TASK_KIND_ROW)
#undef REPOSIT_TASK_KIND_ROW
    };
    ASSERT_EQ(std::size(rows), 10u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto task = makeTask(row.id, nullptr);
        ASSERT_NE(task, nullptr);
        EXPECT_STREQ(task->GetRuntimeClass()->getClassName(), row.name);
        EXPECT_EQ(task->getTaskType(), row.type);
        EXPECT_EQ(task->getObjectTypeName().toUtf8(), QvUString(row.word).toUtf8());
        EXPECT_EQ(task->getClassVersion(), 1u);
        EXPECT_TRUE(task->IsKindOf(QV_RUNTIME_CLASS(TRepTask)));
        // These tasks hold no pairs, yet the command and assignment kinds still write tag 1: an
        // empty list is sent, not skipped. The other kinds add no fields of their own.
        EXPECT_EQ(blockTags(*task, kKindBlock),
                  row.id == CLASSID_TCommandTask || row.id == CLASSID_TAssignmentTask ? std::vector<short>{1}
                                                                                      : std::vector<short>{});
    }
// The null check has to come first because the two lines after it dereference the class. As an
// ASSERT it also ends the test, so classes later in the list are then not checked.
#define REPOSIT_TASK_CLASS_CHECK(ClassName, BaseName, id)                                 \
    ASSERT_NE(QvRuntimeClassManager::getRuntimeClass(id), nullptr);                       \
    EXPECT_STREQ(QvRuntimeClassManager::getRuntimeClass(id)->getClassName(), #ClassName); \
    EXPECT_TRUE(QvRuntimeClassManager::getRuntimeClass(id)->IsDerivedFrom(QV_RUNTIME_CLASS(BaseName)));
    REPOSIT_TASK_CLASSES(REPOSIT_TASK_CLASS_CHECK)
#undef REPOSIT_TASK_CLASS_CHECK
}

TEST(TaskArchive, EveryTaskClassAndThePairSurviveHostileBytes) {
    std::vector<std::pair<std::string, std::function<std::unique_ptr<TObject>()>>> table = {
        {"TRepTask", [] { return std::unique_ptr<TObject>(populated(503).release()); }},
        {"TDescriptionValuePair",
         [] { return std::make_unique<TDescriptionValuePair>(2, QvUString(u"n"), QvUString(u"v")); }},
    };
// The kinds are built without the owned parts, which the TRepTask row above includes. A command
// task gets one pair so that its list has content to be damaged. The lambda needs no capture
// because the macro pastes the id in as a constant.
#define REPOSIT_TASK_KIND_HOSTILE(ClassName, id, taskType, word)                \
    table.push_back({#ClassName, [] {                                           \
                         auto task = populated(id, false);                      \
                         if (auto* c = dynamic_cast<TCommandTask*>(task.get())) \
                             c->addCommand(new TDescriptionValuePair(1, u"c")); \
                         return std::unique_ptr<TObject>(task.release());       \
                     }});
    REPOSIT_TASK_KINDS(REPOSIT_TASK_KIND_HOSTILE)
#undef REPOSIT_TASK_KIND_HOSTILE
    for (const auto& [name, make] : table) {
        SCOPED_TRACE(name);
        std::unique_ptr<TObject> object = make();
        ASSERT_NE(object, nullptr);
        expectHostileBytesReadOrFailWithoutHarm(writeRoot(*object), readRoot, writeRoot);
    }
}

}  // namespace
