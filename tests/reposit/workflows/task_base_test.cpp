// The task base: names, ids, storing and its messages, the last-saved query, revert, comparison
// rows, and what copies and resets do with the parts a task owns.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "reposit/cache/trepcache.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/repository/objectid.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/host/refsql.h"
#include "tests/reposit/workflows/tasktestkit.h"

namespace {

using namespace tasktest;

// GoogleTest builds a new fixture for each test, so calls, forced results and stored tasks in host
// and cache don't carry over from one test to the next. Within a test they do, which is why the
// loops below clear them for each case.
class TaskBaseTest : public ::testing::Test {
  protected:
    void SetUp() override { installCatalogue(); }
    std::unique_ptr<TRepTask> command() { return makeTask(CLASSID_TCommandTask, &host); }
    // The host is declared before the cache because the cache is built with its address. Members
    // are destroyed in reverse order, so the host also outlives the cache.
    TaskHost host;
    TaskCache cache{&host};
};

// ---- names ----

TEST_F(TaskBaseTest, NameChecksGiveTheirMessage) {
    // This is the other task that a name may collide with. It has id 9, while the task under check
    // has id 3. The cache is given only its bare pointer, so it must live until the loop ends.
    auto found = command();
    found->m_taskId = 9;
    found->setName(QvUString(u"Other"));
    struct Case {
        const char16_t* name;
        // How the cache answers: no task, this task's id, a live task, a deleted one.
        enum { None, Own, Live, Deleted } cacheHas;
        const char16_t* foundName;
        int accepted;
        const char* error;
    };
    // The expected text is a message number followed by what was filled in. T_DUP collides with
    // t_dup, so case is ignored when names are compared. In the last row the cache finds id 9
    // under t_dup, but that task is now called t_renamed, and this gives 32507 with the current
    // name instead of 32503.
    const Case cases[] = {
        {u"#x", Case::None, nullptr, 0, "32497"},
        {u"null", Case::None, nullptr, 0, "32502 NULL"},
        {u"t_new", Case::None, nullptr, 1, ""},
        {u"t_me", Case::Own, nullptr, 1, ""},
        {u"t_dup", Case::Live, u"t_dup", 0, "32503 Command t_dup"},
        {u"t_dup", Case::Live, u"T_DUP", 0, "32503 Command t_dup"},
        {u"t_dup", Case::Deleted, u"t_dup", 0, "32506 Command"},
        {u"t_dup", Case::Live, u"t_renamed", 0, "32507 Command t_renamed"},
    };
    for (const Case& c : cases) {
        auto task = command();
        task->m_taskId = 3;
        cache.ids.clear();
        cache.tasks.clear();
        // The cache answers in two steps, from name to id and from id to task. For Own it gives id
        // 3, the checked task's own, so keeping one's name is no collision and no task entry is
        // needed.
        if (c.cacheHas != Case::None) cache.ids[QvUString(c.name).toUtf8()] = c.cacheHas == Case::Own ? 3 : 9;
        if (c.cacheHas == Case::Live || c.cacheHas == Case::Deleted) {
            found->setName(QvUString(c.foundName));
            found->setDeleted(c.cacheHas == Case::Deleted ? 1 : 0);
            cache.tasks[9] = found.get();
        }
        EXPECT_EQ(task->canChangeTaskName(QvUString(c.name), 1, &cache), c.accepted)
            << QvUString(c.name).toUtf8();
        EXPECT_EQ(task->getError().toUtf8(), c.error) << QvUString(c.name).toUtf8();
    }
}

TEST_F(TaskBaseTest, ADisplayedErrorReachesTheHostAsMessage205) {
    RefCallbackScope callback;
    // The recorder is shared state and not part of the fixture, so it is emptied before use and
    // again at the end. Messages left from elsewhere would break the counts.
    RefMessageRecorder::reset();
    auto task = command();
    // No cache is passed, so the reserved name has to be refused without looking anything up. With
    // display off the check still fails, but the host hears nothing.
    EXPECT_EQ(task->checkTaskName(QvUString(u"null"), 0, nullptr), 0);
    EXPECT_TRUE(RefMessageRecorder::messages().empty());
    task->enableErrorDisplay(1);
    EXPECT_EQ(task->checkTaskName(QvUString(u"null"), 0, nullptr), 0);
    ASSERT_EQ(RefMessageRecorder::messages().size(), 1u);
    EXPECT_EQ(RefMessageRecorder::messages()[0].code, 205);
    EXPECT_EQ(RefMessageRecorder::messages()[0].text.toUtf8(), "32502 NULL");
    task->clearError();
    // Once the error is cleared there is nothing to show, and displayError says so with -1.
    EXPECT_EQ(task->displayError(0), -1);
    RefMessageRecorder::reset();
}

// ---- ids ----

TEST_F(TaskBaseTest, IdsComeFromTheCacheWhenGivenElseFromTheRepository) {
    struct Case {
        bool withCache;
        int failure;
        int result;
        uint32_t id;
    };
    // The cache hands out 500 and the host 100, so the id itself shows which source was used. A
    // failed draw returns -1 and leaves the id at 0.
    for (const Case& c :
         {Case{true, 0, 0, 500}, Case{false, 0, 0, 100}, Case{true, 1, -1, 0}, Case{false, 1, -1, 0}}) {
        auto task = command();
        cache.draws.clear();
        cache.sequenceResult = c.failure;
        host.clearCalls();
        // The host gets the same forced result even when a cache is given. The call count below
        // then proves that the cache path never turns to the host, not even after a failure.
        host.setResult("getNextSequence", c.failure);
        EXPECT_EQ(task->assignIds(c.withCache ? &cache : nullptr), c.result);
        EXPECT_EQ(task->getObjectId(), c.id);
        if (c.withCache) {
            EXPECT_EQ(cache.draws, std::vector<std::string>{"TASKSEQ:1"});
            EXPECT_EQ(host.callCount("getNextSequence"), 0);
        } else {
            ASSERT_EQ(host.callCount("getNextSequence"), 1);
            EXPECT_EQ(host.calls().back().args[0], "\"TASKSEQ\"");
        }
        // After a successful draw the version properties must carry the same id as the task,
        // otherwise the two would name different objects.
        if (c.result == 0) {
            EXPECT_EQ(task->getSubjectId(1), 41u);
            EXPECT_EQ(task->getVersionNumber(1), 1u);
            EXPECT_EQ(task->getVersionProps(1)->getObjectId(), c.id);
        }
    }
    host.setResult("getNextSequence", 0);
}

TEST_F(TaskBaseTest, ShiftedIdsMoveOnceAndZeroStays) {
    auto task = command();
    task->m_taskId = 5;
    task->setShortSkirtsIds();
    // 5 + 0x7FFFFFFF is 0x80000004. The second call must leave that alone: adding the offset again
    // would wrap around 32 bits and give 3. An id of 0 is not moved at all.
    EXPECT_EQ(task->getObjectId(), 5u + 0x7FFFFFFFu);
    task->setShortSkirtsIds();
    EXPECT_EQ(task->getObjectId(), 5u + 0x7FFFFFFFu);
    task->m_taskId = 0;
    task->setShortSkirtsIds();
    EXPECT_EQ(task->getObjectId(), 0u);
}

TEST_F(TaskBaseTest, TheAgentCacheKeyIsMadeOnceFromTheTaskOrCopied) {
    TRepAgentCache agent(8, 0);
    auto task = command();
    task->m_taskId = 6;
    task->setSubjectId(41);
    task->setVersionNumber(3, 1);
    // With no key to copy from, the task builds one from its own id, subject and version number,
    // and ties it to the given agent cache.
    task->setRepCacheId(&agent, nullptr);
    ASSERT_NE(task->getCacheId(), nullptr);
    const TRepCacheId* key = task->getCacheId();
    EXPECT_EQ(key->getObjectId(), 6u);
    EXPECT_EQ(key->getFolderId(), 41u);
    EXPECT_EQ(key->getObjectType(), 58u);
    EXPECT_EQ(key->getVersionNumber(), 3u);
    EXPECT_EQ(key->getRepCache(), &agent);
    TRepCacheId other(9, 1, 58, 0, 1, 0, 0, nullptr);
    // A key that is already there stays, even when another one is offered: the pointer must be the
    // same as before.
    task->setRepCacheId(&agent, &other);
    EXPECT_EQ(task->getCacheId(), key);
    auto copied = command();
    copied->setRepCacheId(&agent, &other);
    ASSERT_NE(copied->getCacheId(), nullptr);
    // The offered key lives on this test's stack, so the task has to make its own copy. Keeping
    // the address would leave it dangling after the test.
    EXPECT_NE(copied->getCacheId(), &other);
    EXPECT_EQ(copied->getCacheId()->getObjectId(), 9u);
}

TEST_F(TaskBaseTest, TheReferenceHostAnswersTheConnectionAndFolderLookUps) {
    EXPECT_EQ(host.isConnected(), 0);
    EXPECT_EQ(host.connectRepository(QvUString(u"repo_b"), nullptr, 0, 0, 0, 1, 1, 0), 0);
    EXPECT_EQ(host.isConnected(), 1);
    // The comparison test further down depends on this look-up to turn a subject id into a folder
    // name.
    host.storeFolderName(5, QvUString(u"F5"));
    TRepFolder folder;
    EXPECT_EQ(host.getProjInfo(5, &folder), 0);
    EXPECT_EQ(folder.getFolderName().toUtf8(), "F5");
    host.setResult("connectRepository", 2);
    EXPECT_EQ(host.connectRepository(QvUString(u"repo_c"), nullptr, 0, 0, 0, 1, 1, 0), 2);
    EXPECT_EQ(host.callCount("getProjInfo"), 1);
}

// ---- storing ----

TEST_F(TaskBaseTest, StoringWritesTheOutcomeWithTypeAndName) {
    struct Case {
        bool shortcut;
        bool update;
        int failure;
        const char* call;
        std::string text;
    };
    // Without a shortcut the text gives the type word and the name. With one, a different set of
    // messages is used, without the type word, and the host's shortcut call is made in place of
    // the task call.
    const Case cases[] = {
        {false, false, 0, "insertTask", "22203 Command T"},
        {false, false, 3, "insertTask", "22206 Command T"},
        {false, true, 0, "updateTask", "22204 Command T"},
        {false, true, 3, "updateTask", "22207 Command T"},
        {true, false, 0, "insertShortCut", "12663 T"},
        {true, false, 3, "insertShortCut", "12614 T"},
        {true, true, 0, "updateShortCut", "12664 T"},
        {true, true, 3, "updateShortCut", "12618 T"},
    };
    for (const Case& c : cases) {
        auto task = command();
        if (c.shortcut) {
            auto* shortcut = new TRepShortCut;
            // The shortcut is made without a repository, so it is given the host here. Its name
            // differs from the task's T, which shows that the logged name is the task's and that
            // storing leaves the shortcut's own name alone.
            shortcut->changeReposit(&host);
            shortcut->m_name = QvUString(u"own");
            task->setShortcutObject(shortcut);
        }
        host.setResult(c.call, c.failure);
        zostrstream log;
        // The host's code comes back unchanged: a forced 3 is returned as 3, not turned into -1.
        EXPECT_EQ(c.update ? task->updateRep(&log) : task->insertRep(&log), c.failure);
        EXPECT_EQ(log.str().toUtf8(), c.text);
        // One call is expected in the failing cases too, so a failed store is not tried again.
        EXPECT_EQ(host.callCount(c.call), 1) << c.call;
        if (c.shortcut) EXPECT_EQ(task->getShortcutObject()->m_name.toUtf8(), "own");
        host.setResult(c.call, 0);
        host.clearCalls();
    }
}

TEST_F(TaskBaseTest, TheLastSavedQueryIsExactAndPrintsIdsSigned) {
    auto task = command();
    QvUString query;
    // 0x80000005 is 2147483653 unsigned. Read as a signed 32-bit number it is 2147483653 -
    // 4294967296 = -2147483643, the form the query must contain. The 41 becomes the subject and
    // the 7 passed below the checkout user, while 77 doesn't appear.
    const RObjectID id(58, 77, 41, 0x80000005u, 1);
    EXPECT_EQ(task->getLastSavedQuery(query, id, 7), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    // The text is compared exactly, so the double space after FROM and the space at the end count.
    // Column 2 is IS_VISIBLE, so sorting it downwards puts a row checked out by user 7, with value
    // 2, ahead of the visible row with value 1.
    EXPECT_EQ(
        query.toUtf8(),
        "SELECT B.LAST_SAVED, B.IS_VISIBLE, B.IS_INVALIDATED FROM  OPB_TASK B WHERE B.TASK_ID = -2147483643 "
        "AND B.SUBJECT_ID = 41 AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = 7)) "
        "ORDER BY 2 DESC ");
}

// ---- revert ----

TEST_F(TaskBaseTest, RevertReportsEachOutcome) {
    struct Case {
        const char* name;
        bool isNew;
        int exists;
        uint32_t flags;
        bool temporary;
        bool stored;
        unsigned nameUsed;
        int result;
        std::vector<unsigned> codes;
    };
    // A new task is refused with 137 even though a stored one exists. A task the repository lacks
    // gives 121 and then 131, or 141 if it is temporary. Flag 0x8 drops the messages but not the
    // -1.
    const Case cases[] = {
        {"new", true, 1, 0, false, true, 0, -1, {137}},
        {"never saved", false, 0, 0, false, false, 0, -1, {121, 131}},
        {"never saved, temporary", false, 0, 0, true, false, 0, -1, {121, 141}},
        {"never saved, silent", false, 0, 0x8, false, false, 0, -1, {}},
        {"name used", false, 1, 0, false, true, 1, -1, {123}},
        {"fetch fails", false, 1, 0, false, false, 0, -1, {122}},
        {"reverted", false, 1, 0, false, true, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stored = command();
        stored->m_taskId = 12;
        stored->m_reusable = 1;
        stored->setDescription(QvUString(u"saved"));
        // The host is shared by all cases, so the task kept by an earlier one has to go first.
        // Otherwise the case where the fetch fails would find it.
        host.forgetTask(12);
        if (c.stored) ASSERT_EQ(host.storeTask(*stored), 0);
        auto task = command();
        task->m_taskId = 12;
        task->m_reusable = 1;
        task->setDescription(QvUString(u"changed"));
        task->setNew(c.isNew ? 1 : 0);
        task->setModified(1);
        task->setTemporary(c.temporary ? 1 : 0);
        // This answer is forced and doesn't depend on what is stored. That is how a task can be
        // said to exist and still fail to load, as in the 122 case.
        host.setResult("taskExists", c.exists);
        cache.nameUsed = c.nameUsed;
        // The manager remembers which objects were reverted and which codes were reported, so each
        // case needs its own.
        RecordingRevert manager(&cache);
        EXPECT_EQ(task->revert(&manager, c.flags), c.result);
        EXPECT_EQ(manager.codes, c.codes);
        // A task that turns out not to be in the repository is marked new again, although it was
        // set as not new above.
        if (c.exists == 0) EXPECT_TRUE(task->isNew());
        if (c.result == 0) {
            EXPECT_EQ(task->getDescription().toUtf8(), "saved");
            EXPECT_EQ(manager.isRevertedObject(task.get()), 1);
            // The task is already noted as reverted, and asking again with the same manager still
            // succeeds.
            EXPECT_EQ(task->revert(&manager, c.flags), 0);
        }
    }
    host.forgetTask(12);
}

// ---- comparison ----

TEST_F(TaskBaseTest, ComparisonRowsOfTheBaseAndOfTheAssignment) {
    host.storeFolderName(41, QvUString(u"F1"));
    // The decision task stands for the rows of the base. Both tasks share a folder and differ only
    // in their descriptions.
    auto decision = makeTask(CLASSID_TDecisionTask, &host);
    decision->setSubjectId(41);
    auto other = makeTask(CLASSID_TDecisionTask, &host);
    other->setSubjectId(41);
    other->setDescription(QvUString(u"other"));
    for (int withVersion : {0, 1}) {
        RWTPtrOrderedVector<TDiffNODE> rows;
        EXPECT_EQ(decision->compareDiff(other.get(), rows, TDiffNODE::BOTH, withVersion), 0);
        // Asking for the version adds one row, 6 instead of 5. The folder and description rows
        // stay the last two either way, so they are found by counting from the end.
        ASSERT_EQ(rows.entries(), withVersion ? 6u : 5u);
        // The folder row names both folders; the description row shows the difference.
        TDiffNODE* folder = rows[rows.entries() - 2];
        EXPECT_EQ(folder->getFirstValues()[0].toUtf8(), "F1");
        EXPECT_EQ(rows[rows.entries() - 1]->isDifferent(), 1);
        // The vector holds bare pointers and doesn't delete them itself, so the rows must be freed
        // before it goes out of scope.
        rows.clearAndDestroy();
    }
    auto assignment = makeTask(CLASSID_TAssignmentTask, &host);
    static_cast<TAssignmentTask*>(assignment.get())
        ->addAssignment(new TDescriptionValuePair(1, u"$$A", u"1"));
    RWTPtrOrderedVector<TDiffNODE> rows;
    // With no second task and only the first side asked for, the single pair gives a single row.
    // The rows of the base don't appear, though the version flag is set.
    EXPECT_EQ(assignment->compareDiff(nullptr, rows, TDiffNODE::FIRST, 1), 0);
    ASSERT_EQ(rows.entries(), 1u);
    EXPECT_EQ(rows[0]->getLabel().toUtf8(), qvGetMsg(22709).toUtf8());
    rows.clearAndDestroy();
}

// ---- copies and resets ----

TEST_F(TaskBaseTest, CopiesAreDeepAndResetFreesWhatItDrops) {
    // A plain C++ copy would leave two tasks holding the same owned pointers, so copying has to go
    // through bitwiseCopy or createDeepCopy. These checks fail at compile time if that changes.
    static_assert(!std::is_copy_constructible_v<TRepTask> && !std::is_copy_assignable_v<TRepTask>);
    static_assert(!std::is_copy_constructible_v<TCommandTask>);
    auto source = command();
    source->setDescription(QvUString(u"d"));
    source->setShortcutObject(new TRepShortCut);
    auto target = command();
    TRepObjectAttr* ownTree = target->getAttributeRoot();
    // Despite its name, this copies plain fields such as the description but not the owned parts.
    // The target keeps its own attribute tree and doesn't take over the source's shortcut.
    target->bitwiseCopy(source.get());
    EXPECT_EQ(target->getDescription().toUtf8(), "d");
    EXPECT_EQ(target->getAttributeRoot(), ownTree);
    EXPECT_EQ(target->getShortcutObject(), nullptr);

    // The deep copy comes back as a bare pointer that the caller must free. It has the same kinds
    // of parts as the source but at other addresses, so either task can be destroyed first.
    auto copy = std::unique_ptr<TRepositObject>(source->createDeepCopy(0, nullptr));
    auto* task = dynamic_cast<TCommandTask*>(copy.get());
    ASSERT_NE(task, nullptr);
    ASSERT_NE(task->getAttributeRoot(), nullptr);
    EXPECT_NE(task->getAttributeRoot(), source->getAttributeRoot());
    ASSERT_NE(task->getShortcutObject(), nullptr);
    EXPECT_NE(task->getShortcutObject(), source->getShortcutObject());

    // This has to come last, because it empties the source that the copies were compared with. The
    // tree and the shortcut become null, while the task itself remains valid and visible.
    source->reset();
    EXPECT_EQ(source->getShortcutObject(), nullptr);
    EXPECT_EQ(source->getAttributeRoot(), nullptr);
    EXPECT_EQ(source->isValid(), 1);
    EXPECT_EQ(source->getIsVisible(1), 1u);
}

}  // namespace
