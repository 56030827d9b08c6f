// Task instances: binding a task, the validity an instance of a non-reusable task borrows, the
// server configuration of copies, moving ids into the global range, copies of linked instances,
// the instance row of a comparison, and the archive form (its fields, which task travels with it,
// a linked pair through an owning list, and hostile bytes for every class of links and instances).

#include "reposit/workflows/taskinst.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reposit/object/basictypes.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcpysmgr.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/hostilebytes.h"

namespace {

using TaskInstBytes = std::vector<char>;

// The instance's own block follows TRepositObject's.
constexpr int kTaskInstBlock = 1;

// An instance that shows its own valid flag, which isValid hides for a non-reusable task.
class TaskInstOpen : public TTaskInstance {
  public:
    // Reads the member directly, so a test can see where setIsValidFlag put its value. With a
    // non-reusable task the flag goes to the task and this one stays 1, which isValid alone would
    // not show.
    int ownValidFlag() const { return m_valid; }
};

// A condition that counts the living ones.
class TaskInstCountedCondition : public TWorkflowExpr {
  public:
    explicit TaskInstCountedCondition(const char16_t* text) : TWorkflowExpr(QvUString(text)) { ++alive; }
    // Copies have to be counted too, because the destructor counts down for them as well; without
    // this a copy would bring alive below the number of conditions that still exist.
    TaskInstCountedCondition(const TaskInstCountedCondition& other) : TWorkflowExpr(other) { ++alive; }
    ~TaskInstCountedCondition() override { --alive; }
    // Shared by the tests that use this class, and they compare it with 0 outright, so a test that
    // left a condition behind would make a later one fail.
    static inline int alive = 0;
};

// Joins from and to (their ids as set) with a pair of halves on condition.
void taskInstLink(TTaskInstance& from, TTaskInstance& to, TWorkflowExpr* condition) {
    // Both ids are passed here as they are now, so the instances need their ids before they are
    // linked. Each half gets the instance that holds it as parent.
    auto* out = new TTaskDependency(from.getObjectId(), to.getObjectId(), &from);
    auto* in = new TTaskDependency(from.getObjectId(), to.getObjectId(), &to);
    // The condition is set on one half only and serves the pair. The instances take over the
    // halves and the condition with them: the counted condition drops to 0 once both ends are
    // deleted, and no test deletes a half.
    out->setCondition(condition);
    out->pairWith(in);
    from.addDependency(out);
    to.addDependency(in);
}

// Five attribute nodes of the task type.
TRepObjectAttr* taskInstTree(uint32_t type) {
    // Builds a chain through setNext: ids 1 to 5 with the values "v1" to "v5". The head is
    // returned for setAttributeRoot, and the archive test recognises it after reading by its value
    // "v1".
    TRepObjectAttr* first = nullptr;
    TRepObjectAttr* last = nullptr;
    for (uint32_t id = 1; id <= 5; ++id) {
        auto* node = new TRepObjectAttr;
        node->setObjectType(static_cast<int32_t>(type));
        node->setAttrId(id);
        node->setValue(QvUString::format(u"v%u", id));
        if (last == nullptr)
            first = node;
        else
            last->setNext(node);
        last = node;
    }
    return first;
}

// An instance with every plain field set, a task of its own that is not reusable, and a tree.
std::unique_ptr<TTaskInstance> taskInstPopulated() {
    // The caller has to put getTask() into a pointer of its own and call setTask(nullptr) before
    // that pointer deletes the task; otherwise the instance would be left holding a deleted one.
    auto instance = std::make_unique<TTaskInstance>();
    instance->setObjectId(11);
    instance->setObjectType(58);
    auto* task = new TRepTask(QvUString(u"cmd_touch"), 40, 58, 0);
    task->setVersionNumber(3, 1);
    // As the task is not reusable, binding it also gives the instance the name cmd_touch and
    // version 3, besides the task id 40. The read-back test expects these although nothing here
    // sets them on the instance itself.
    instance->setTask(task);
    // setTask binds without taking ownership; a task given so is the test's until the read.
    instance->setDescription(QvUString(u"runs a command"));
    instance->setSpareWord(0xABCD);
    instance->setFlags(TTaskInstance::kInputLinksAsAnd | TTaskInstance::kFailParentIfFails);
    instance->setEnabled(0);
    instance->setServerId(9);
    instance->setAttributeRoot(taskInstTree(58));
    return instance;
}

// With serRefObjects left at 1 a bound task is written whatever its kind; with 0 that depends on
// whether it is reusable and on its type, as the task-travel test shows.
TaskInstBytes taskInstWrite(const TObject& root, int serRefObjects = 1) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
    // The archive gets only the address of the context, so the context has to live until the write
    // below is done.
    QvArchContext context(nullptr, serRefObjects);
    w->setArchContext(&context);
    // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros can only be used in functions
    // that return void.
    EXPECT_EQ(w->writeRootObject(&root), 0);
    return TaskInstBytes(w->getBuffer(), w->getBuffer() + w->getSize());
}

// ---- binding and validity ----

TEST(TaskInstance, BindingATaskTakesItsIdAndForANonReusableOneItsNameAndVersion) {
    // The last three fields are what the instance should show after the second binding; it starts
    // with the name inst.
    struct Case {
        const char16_t* taskName;  // null: no task
        int reusable;
        const char16_t* name;
        uint32_t taskId, version;
    };
    // A reusable task gives only its id: 40, with the version left at 0 and the name at inst. A
    // non-reusable one also gives version 6 and its name, cmd, but an empty task name does not
    // wipe out inst.
    const Case cases[] = {
        {nullptr, 0, u"inst", 0, 0}, {u"cmd", 1, u"inst", 40, 0},  {u"cmd", 0, u"cmd", 40, 6},
        {u"", 0, u"inst", 40, 6},    {u"inst", 0, u"inst", 40, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taskName != nullptr ? QvUString(c.taskName).toUtf8() : std::string("none"));
        // Declared before the instance so that it is destroyed after it; setTask leaves the
        // ownership here.
        std::unique_ptr<TRepTask> task;
        if (c.taskName != nullptr) {
            task = std::make_unique<TRepTask>(QvUString(c.taskName), 40, 58, c.reusable);
            task->setVersionNumber(6, 1);
        }
        TTaskInstance instance;
        instance.setObjectName(QvUString(u"inst"));
        RefAssertScope asserts;
        // An earlier binding must not linger when the task goes.
        TRepTask earlier(QvUString(), 5, 58, 0);
        // The earlier task is non-reusable with an empty name, so it sets id 5 and version 2 but
        // leaves inst alone. If rebinding failed to clear them, the row without a task would show
        // 5 and 2 instead of 0 and 0.
        earlier.setVersionNumber(2, 1);
        instance.setTask(&earlier);
        instance.setTask(task.get());
        EXPECT_EQ(instance.getTask(), task.get());
        EXPECT_EQ(instance.getObjectName(), QvUString(c.name));
        EXPECT_EQ(instance.getTaskId(), c.taskId);
        EXPECT_EQ(instance.getTaskVersion(), c.version);
        // Unlike the id and the version, the type does not go back to 0 in the row without a task:
        // 58 is expected throughout.
        EXPECT_EQ(instance.getTaskType(), 58u);
        EXPECT_EQ(asserts.count(), 0u);
    }
}

// For a non-reusable task the instance's validity is stored in the task; for a reusable one, which
// other instances may use too, it stays in the instance and the task is left as it was.
TEST(TaskInstance, ANonReusableTaskCarriesTheValidityOfItsInstance) {
    for (int reusable : {0, 1}) {
        SCOPED_TRACE(reusable);
        TRepTask task(QvUString(u"cmd"), 40, 58, reusable);
        TaskInstOpen instance;
        instance.setTask(&task);
        instance.setIsValidFlag(0);
        EXPECT_EQ(instance.isValid(), 0);
        EXPECT_EQ(task.isValid(), reusable ? 1 : 0);
        // After setting 0 the non-reusable case has task 0 and own flag 1, while the reusable case
        // has task 1 and own flag 0. isValid gives 0 in both, so only this line tells the two
        // stores apart.
        EXPECT_EQ(instance.ownValidFlag(), reusable ? 0 : 1);
        // Only a change of the instance's own flag marks it as modified; passing the value on to
        // the task does not.
        EXPECT_EQ(instance.isModified() != 0, reusable != 0);
        instance.setIsValidFlag(1);
        EXPECT_EQ(instance.isValid(), 1);
        EXPECT_EQ(task.isValid(), 1);
    }
}

// ---- server configuration ----

TEST(TaskInstance, CopyingTheServerConfigurationKeepsAServerOnlyForASession) {
    // The target starts with server 7 and targetFlags; server and flags are what it should hold
    // afterwards. The call returns 1 in every row, so only these two values show what was done.
    struct Case {
        const char* label;
        bool engine;
        uint32_t type;
        uint32_t sourceServer, sourceFlags;
        uint32_t targetFlags;
        int onlyWhenRequired;
        uint32_t server, flags;
    };
    const uint32_t need = TTaskInstance::kServerRequired;
    // Flag 1 stands for the target's own flags and 0x10 for the source's, so the result shows
    // whose were kept. When the server is lost, only the need bit leaves the target's flags: 1 |
    // need becomes 1. In the last row the source needs a server that is not found, so its flags
    // are taken over, need | 0x10, while the target keeps server 7.
    const Case cases[] = {
        {"no engine changes nothing", false, 58, 0, 0, 1 | need, 0, 7, 1 | need},
        {"not a session loses its server", true, 58, 3, need, 1 | need, 0, 0, 1},
        {"a session without a source server", true, 68, 0, need | 0x10, 1 | need, 0, 0, 1},
        {"not needed and only when required", true, 68, 0, 1, 1 | need, 1, 7, 1 | need},
        {"needed but the server cannot be found", true, 68, 3, need | 0x10, 1, 1, 7, need | 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TRepTask task(QvUString(u"t"), 40, c.type, 1);
        TWorkflow workflow;
        TTaskInstance source, target;
        // Both ends share one task and workflow, so the type of the row, 58 or 68, holds for
        // source and target alike.
        for (TTaskInstance* instance : {&source, &target}) {
            instance->setTask(&task);
            instance->setWorkflow(&workflow);
        }
        source.setServerId(c.sourceServer);
        source.setFlags(c.sourceFlags);
        target.setServerId(7);
        target.setFlags(c.targetFlags);
        TDeepCopy engine;
        RefAssertScope asserts;
        EXPECT_EQ(target.copyServerConfig(&source, c.engine ? &engine : nullptr, c.onlyWhenRequired), 1);
        EXPECT_EQ(target.getServerId(), c.server);
        EXPECT_EQ(target.getFlags(), c.flags);
        EXPECT_EQ(asserts.count(), 0u);
    }
}

TEST(TaskInstance, WithoutACacheManagerThereIsNoServerAndNothingToFetch) {
    TWorkflow workflow;
    TTaskInstance instance;
    instance.setWorkflow(&workflow);
    // A server id alone is not enough: with 4 set, getServer still gives null and the name is
    // empty. deepFetch treats having nothing to fetch as success and returns 0.
    instance.setServerId(4);
    EXPECT_EQ(instance.getServer(), nullptr);
    EXPECT_EQ(instance.getServerName(), QvUString());
    EXPECT_EQ(instance.deepFetch(), 0);
}

// ---- ids ----

TEST(TaskInstance, IdsMoveIntoTheGlobalRangeOnce) {
    constexpr uint32_t base = TTaskInstance::kShortcutIdBase;
    TRepTask task(QvUString(u"t"), 40, 58, 1);
    TWorkflow workflow;
    TTaskInstance a, b;
    a.setObjectId(1);
    b.setObjectId(2);
    for (TTaskInstance* instance : {&a, &b}) {
        instance->setTask(&task);
        instance->setWorkflow(&workflow);
    }
    // Linked while the ids are still 1 and 2, so the halves start with ids below the base and have
    // to be moved along with the instance.
    taskInstLink(a, b, new TWorkflowExpr);
    // A link end already at the mark is not moved.
    auto* marked = new TTaskDependency(base, 1, &a);
    a.addDependency(marked);
    RefAssertScope asserts;
    // The second round has to change nothing. Id 1 becomes base + 1 in the first; adding the base
    // again would give 2 * base + 1.
    for (int round = 0; round < 2; ++round) {
        a.setShortSkirtsIds();
        EXPECT_EQ(a.getObjectId(), base + 1) << round;
        // The task's id is not part of the move, though it lies below the base as well.
        EXPECT_EQ(a.getTaskId(), 40u);
        EXPECT_EQ(a.getDependencies()[0]->getFromInstanceId(), base + 1) << round;
        // The far end is moved in a's half even though b itself is never asked to move its ids.
        EXPECT_EQ(a.getDependencies()[0]->getToInstanceId(), base + 2) << round;
        EXPECT_EQ(marked->getFromInstanceId(), base) << round;
        EXPECT_EQ(marked->getToInstanceId(), base + 1) << round;
    }
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(TaskInstance, AnIdIsDrawnOnceAndAFailedDrawLeavesNone) {
    TRefRepository repository;
    // The numbers drawn start at 500, so the first instance that asks gets exactly that.
    repository.useSequences(500);
    TTaskInstance fresh, kept, failing;
    kept.setObjectId(7);
    for (TTaskInstance* instance : {&fresh, &kept, &failing}) instance->changeReposit(&repository);
    EXPECT_EQ(fresh.assignIds(nullptr), 0);
    EXPECT_EQ(fresh.getObjectId(), 500u);
    // An instance that has an id keeps it, whether it was drawn before, like 500, or set by hand,
    // like 7. That makes a repeated call harmless.
    EXPECT_EQ(fresh.assignIds(nullptr), 0);
    EXPECT_EQ(fresh.getObjectId(), 500u);
    EXPECT_EQ(kept.assignIds(nullptr), 0);
    EXPECT_EQ(kept.getObjectId(), 7u);
    // Set only now, when failing is the one instance still without an id and so the one that has
    // to draw. The -1 comes back to the caller and the id stays 0, so a later call can try again.
    repository.setResult("getNextSequence", -1);
    EXPECT_EQ(failing.assignIds(nullptr), -1);
    EXPECT_EQ(failing.getObjectId(), 0u);
}

TEST(TaskInstance, CopiesTakeTheEnginesIdsAndSoDoLinksBetweenCopiedEnds) {
    TRepTask task(QvUString(u"t"), 40, 58, 1);
    TTaskInstance a, b, c;
    a.setObjectId(1);
    b.setObjectId(2);
    c.setObjectId(3);
    for (TTaskInstance* instance : {&a, &b, &c}) instance->setTask(&task);
    taskInstLink(a, b, new TWorkflowExpr);
    taskInstLink(a, c, new TWorkflowExpr);
    // Copied after linking, so ca starts with both links of a, and cb with the one link of b. The
    // third instance is not copied on purpose.
    TTaskInstance ca(a), cb(b);
    TDeepCopy engine;
    engine.setCopyStateManager(new TDefaultCopyStateManager());
    // The engine has to know which copy belongs to which source, since a link is given new ids
    // only when both of its ends were copied.
    engine.setCopiedObject(&a, &ca);
    engine.setCopiedObject(&b, &cb);
    RefAssertScope asserts;
    // The pair (source's id, this id) is recorded as task-instance ids.
    ca.setObjectId(101);
    // countIds records the copy's present id as the new one for the source's, here 1 to 101, which
    // is why ca was given 101 first.
    EXPECT_EQ(ca.countIds(&a, &engine, 0, 0, 0), 1);
    EXPECT_EQ(engine.getNewObjectId(43, 1), 101u);
    // Puts the old id back so that setIds has something to translate; with 101 left in place the
    // check below would pass even if setIds did nothing.
    ca.setObjectId(1);
    // For b the pair 2 to 102 is entered by hand, in place of a countIds call on cb.
    engine.addIds(43, 2, 102, 0, 0);
    EXPECT_EQ(ca.setIds(&engine, 0), 1);
    EXPECT_EQ(cb.setIds(&engine, 0), 1);
    EXPECT_EQ(ca.getObjectId(), 101u);
    EXPECT_EQ(cb.getObjectId(), 102u);
    EXPECT_EQ(ca.getTaskId(), 40u);
    ASSERT_EQ(ca.getDependencies().entries(), 2u);
    ASSERT_EQ(cb.getDependencies().entries(), 1u);
    // The halves lie in two different copies, and each has to translate both of its ends: 1 to 101
    // and 2 to 102. If one call changed only its own end, the halves would disagree.
    for (TTaskDependency* half : {ca.getDependencies()[0], cb.getDependencies()[0]}) {
        EXPECT_EQ(half->getFromInstanceId(), 101u);
        EXPECT_EQ(half->getToInstanceId(), 102u);
    }
    // The end that was not copied keeps the link's old ids.
    EXPECT_EQ(ca.getDependencies()[1]->getFromInstanceId(), 1u);
    // Even the copied end stays at 1 here: the link's ids are moved together or not at all, so it
    // never points from a new id to an old one.
    EXPECT_EQ(ca.getDependencies()[1]->getToInstanceId(), 3u);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(TaskInstance, TheAgentCacheKeyKeepsTheSlotsAnInstanceHasAlwaysFilled) {
    TRepTask task(QvUString(u"t"), 40, 58, 1);
    task.setSubjectId(12);
    TWorkflow workflow;
    // Distinct values are used throughout (7, 12, 30, 4), so that each slot of the key can be
    // traced to its source.
    workflow.m_taskId = 30;
    workflow.setVersionNumber(4, 1);
    TTaskInstance instance;
    instance.setObjectId(7);
    instance.setTask(&task);
    instance.setWorkflow(&workflow);
    TRepAgentCache cache;
    // Without a key to start from, the instance builds one from itself, its task and its workflow.
    instance.setRepCacheId(&cache, nullptr);
    const TRepCacheId* key = instance.getCacheId();
    ASSERT_NE(key, nullptr);
    const std::vector<uint32_t> slots = {key->getObjectId(),      key->getFolderId(),
                                         key->getObjectType(),    key->getParentId(),
                                         key->getVersionNumber(), static_cast<uint32_t>(key->IsShortCut()),
                                         key->getFlags()};
    // The getters do not tell what the slots hold: the workflow's m_taskId 30 comes back from
    // getVersionNumber and its version 4 from IsShortCut, while the type and parent slots are 0.
    // The folder slot holds the task's subject 12. Keys compared with older ones depend on this
    // layout.
    EXPECT_EQ(slots, (std::vector<uint32_t>{7, 12, 0, 0, 30, 4, 0}));
    EXPECT_TRUE(key->getName().isEmpty());
    EXPECT_EQ(key->getRepCache(), &cache);
    // A key held is kept; a copy starts without one.
    TRepCacheId other(1, 2, 3, 4, 5, 0, 0, nullptr);
    instance.setRepCacheId(&cache, &other);
    EXPECT_EQ(instance.getCacheId(), key);
    TTaskInstance copy(instance);
    EXPECT_EQ(copy.getCacheId(), nullptr);
    copy.setRepCacheId(&cache, &other);
    ASSERT_NE(copy.getCacheId(), nullptr);
    // A key passed in is duplicated, not adopted: the copy has a key of its own with the same
    // content, shown by version 5, so other can go out of scope on its own.
    EXPECT_NE(copy.getCacheId(), &other);
    EXPECT_EQ(copy.getCacheId()->getVersionNumber(), 5u);
}

TEST(TaskInstance, VersionVisibilityAndSubjectComeFromTheTaskThenTheWorkflow) {
    TRefRepository repository;
    repository.setProjId(41);
    TRepTask reusable(QvUString(u"r"), 40, 58, 1), own(QvUString(u"o"), 41, 58, 0);
    reusable.setVersionNumber(5, 1);
    reusable.setSubjectId(12);
    own.setVersionNumber(6, 1);
    TWorkflow workflow;
    workflow.setSubjectId(13);
    TTaskInstance instance;
    instance.changeReposit(&repository);
    // The subject is looked up from the nearest source outward: the task's 12, else the workflow's
    // 13, else the repository's project 41. The test adds the sources from the far end, so each
    // step should override the one before.
    EXPECT_EQ(instance.getSubjectId(0), 41u);
    // Version and visibility have no such fallback: without a task both are 0.
    EXPECT_EQ(instance.getVersionNumber(0), 0u);
    EXPECT_EQ(instance.getIsVisible(0), 0u);
    instance.setWorkflow(&workflow);
    EXPECT_EQ(instance.getSubjectId(0), 13u);
    instance.setTask(&reusable);
    EXPECT_EQ(instance.getSubjectId(0), 12u);
    EXPECT_EQ(instance.getVersionNumber(0), 5u);
    EXPECT_EQ(instance.getIsVisible(0), 1u);
    // The version is expected from the task whether it is reusable (5) or not (6).
    instance.setTask(&own);
    EXPECT_EQ(instance.getVersionNumber(0), 6u);
}

// ---- copies ----

TEST(TaskInstance, ACopyTakesTheTaskAndTheLinksAsItsFlagsSay) {
    struct Case {
        uint32_t flags;
        bool ownTask;  // else the source's task
        size_t links;
    };
    // Bit 0x8 makes the copy share the source's task, without it the copy gets a task of its own
    // and owns it; bit 0x200 brings the links. The two work independently: 0x208 gives the shared
    // task and one link.
    const Case cases[] = {{0, true, 0}, {0x8, false, 0}, {0x200, true, 1}, {0x208, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        TRefRepository repository;
        TRepTask task(QvUString(u"cmd"), 40, 58, 0);
        task.changeReposit(&repository);
        TTaskInstance a, b;
        a.setObjectId(1);
        b.setObjectId(2);
        a.setTask(&task);
        a.setDescription(QvUString(u"d"));
        a.setAttributeRoot(taskInstTree(58));
        taskInstLink(a, b, new TWorkflowExpr(QvUString(u"c")));
        TTaskInstance copy;
        RefAssertScope asserts;
        EXPECT_EQ(copy.copyObject(&a, c.flags, nullptr), 1);
        // A copy keeps the source's id; giving it a new one is a separate step, through setIds or
        // assignIds.
        EXPECT_EQ(copy.getObjectId(), 1u);
        EXPECT_EQ(copy.getObjectName(), QvUString(u"cmd"));
        EXPECT_EQ(copy.getDescription(), QvUString(u"d"));
        ASSERT_NE(copy.getTask(), nullptr);
        EXPECT_EQ(copy.getTask() == &task, !c.ownTask);
        EXPECT_EQ(copy.ownsTask(), c.ownTask ? 1 : 0);
        EXPECT_EQ(copy.getTask()->getName(), QvUString(u"cmd"));
        ASSERT_NE(copy.getAttributeRoot(), nullptr);
        // The attribute tree is duplicated whatever the flags, so changing or deleting one
        // instance's tree does not touch the other's.
        EXPECT_NE(copy.getAttributeRoot(), a.getAttributeRoot());
        EXPECT_EQ(copy.getDependencies().entries(), c.links);
        // The links are copied, not moved: the source still has its own.
        EXPECT_EQ(a.getDependencies().entries(), 1u);
        EXPECT_EQ(asserts.count(), 0u);
    }
}

// Invalidation references of objects 1..count, in version 1.
void taskInstInvalidate(TTaskInstance& instance, uint32_t count) {
    for (uint32_t id = 1; id <= count; ++id)
        instance.getInvalidateRefs()->insert(new TInvalidateRef(5, id, 58, 1));
}

// Reduces the references to their ids in the order gathered. It expects success itself, so the
// failing call with a null list has to be made directly, not through here.
std::vector<uint32_t> taskInstGathered(TTaskInstance& instance) {
    RWTValOrderedVector<TInvalidateRef*> out(8);
    EXPECT_EQ(instance.gatherInvltReasons(&out), 0);
    std::vector<uint32_t> ids;
    for (TInvalidateRef* ref : out) ids.push_back(ref->getObjectId());
    return ids;
}

TEST(TaskInstance, InvalidationReferencesAreGatheredLastFirstAndNoneForANewInstance) {
    TRepTask task(QvUString(u"t"), 40, 58, 1);
    TTaskInstance instance;
    instance.setTask(&task);
    taskInstInvalidate(instance, 3);
    RefAssertScope asserts;
    EXPECT_EQ(taskInstGathered(instance), (std::vector<uint32_t>{3, 2, 1}));
    // The three references are still held at this point; being new only keeps them from being
    // reported.
    instance.setNew(1);
    EXPECT_TRUE(taskInstGathered(instance).empty());
    EXPECT_EQ(instance.gatherInvltReasons(nullptr), -1);
    // The one assert comes from the null list; the two gatherings before it must raise none.
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(TaskInstance, CopiesTakeTheSourcesInvalidationReferencesOnlyInPlaceOrWithoutAnEngine) {
    struct Case {
        const char* label;
        bool replace, engine;
        uint32_t flags;
        size_t refs;
    };
    // 0x8 keeps the source's task, so that the engine need not map it.
    const Case cases[] = {
        {"copy without an engine", false, false, 0x8, 2},
        {"copy by the engine", false, true, 0x8, 0},
        {"copy by the engine in place", false, true, 0xC, 2},
        {"replace without an engine", true, false, 0, 2},
        {"replace by the engine", true, true, 0, 0},
        {"replace by the engine in place", true, true, 0x4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TRepTask task(QvUString(u"t"), 40, 58, 1);
        TTaskInstance source, target;
        source.setObjectId(1);
        target.setObjectId(2);
        source.setTask(&task);
        target.setTask(&task);
        taskInstInvalidate(source, 2);
        // What the target held before is replaced either way.
        target.getInvalidateRefs()->insert(new TInvalidateRef(5, 77, 58, 1));
        TDeepCopy engine;
        engine.setCopyStateManager(new TDefaultCopyStateManager());
        RefAssertScope asserts;
        TDeepCopy* copy = c.engine ? &engine : nullptr;
        EXPECT_EQ(c.replace ? target.replaceObject(&source, c.flags, copy)
                            : target.copyObject(&source, c.flags, copy),
                  1);
        // An exact count, so the reference to object 77 must be gone even in the rows that expect
        // 0.
        ASSERT_EQ(target.getInvalidateRefs()->entries(), c.refs);
        for (size_t i = 0; i < c.refs; ++i) {
            // Equal in value but different objects, so that each instance can delete its own list
            // without freeing the other's references.
            EXPECT_NE((*target.getInvalidateRefs())[i], (*source.getInvalidateRefs())[i]);
            EXPECT_EQ(*(*target.getInvalidateRefs())[i], *(*source.getInvalidateRefs())[i]);
        }
        EXPECT_EQ(source.getInvalidateRefs()->entries(), 2u);
        EXPECT_EQ(asserts.count(), 0u);
    }
    // A plain copy holds references of its own.
    TRepTask task(QvUString(u"t"), 40, 58, 1);
    TTaskInstance source;
    source.setTask(&task);
    taskInstInvalidate(source, 1);
    TTaskInstance copied(source);
    ASSERT_EQ(copied.getInvalidateRefs()->entries(), 1u);
    EXPECT_NE((*copied.getInvalidateRefs())[0], (*source.getInvalidateRefs())[0]);
}

TEST(TaskInstance, AReplacementKeepsTheInstanceIdAndMarksTheChange) {
    // Replacing takes the source's name and workflow but keeps the target's id 9. With 0 the
    // target is marked as modified; with the in-place bit 0x4 the same replacement leaves it
    // unmarked.
    for (uint32_t flags : {0u, 0x4u}) {
        SCOPED_TRACE(flags);
        TRepTask task(QvUString(u"t"), 40, 58, 1);
        TWorkflow workflow;
        TTaskInstance source, target;
        source.setObjectId(1);
        source.setObjectName(QvUString(u"new_name"));
        source.setTask(&task);
        source.setWorkflow(&workflow);
        target.setObjectId(9);
        target.setTask(&task);
        RefAssertScope asserts;
        EXPECT_EQ(target.replaceObject(&source, flags, nullptr), 1);
        EXPECT_EQ(target.getObjectId(), 9u);
        EXPECT_EQ(target.getObjectName(), QvUString(u"new_name"));
        EXPECT_EQ(target.getWorkflow(), &workflow);
        EXPECT_EQ(target.isModified() != 0, flags == 0);
        EXPECT_EQ(asserts.count(), 0u);
    }
}

// ---- names ----

TEST(TaskInstance, NamesAreCheckedForRulesReservedWordsAndOtherInstances) {
    // Short texts let the expected errors be written out with the name filled in. The catalogue
    // outlives this test, so it is emptied at the end; the checks in between are EXPECTs, which do
    // not return early and skip that.
    qvSetMsgCatalogue({{32502, QvUString(u"32502 %s")}, {32508, QvUString(u"32508 %s")}});
    TWorkflow workflow;
    auto* own = new TTaskInstance;
    auto* other = new TTaskInstance;
    own->setObjectId(1);
    own->setObjectName(QvUString(u"load"));
    other->setObjectId(2);
    other->setObjectName(QvUString(u"Other"));
    for (TTaskInstance* instance : {own, other}) {
        // The workflow is what connects the two instances: the duplicate check can find the name
        // of the other one only there.
        instance->setWorkflow(&workflow);
        workflow.addTaskInstance(instance);
    }
    struct Case {
        const char16_t* name;
        int result;
        const char16_t* error;  // null: any non-empty reason
    };
    // Names are compared without regard to case: LOAD passes because the only match is the
    // instance itself, while other collides with Other. The duplicate error quotes the name as
    // given, the reserved-word error in upper case. For a name starting with a digit only some
    // reason is required.
    const Case cases[] = {
        {u"LOAD", 1, u""},
        {u"fresh", 1, u""},
        {u"other", 0, u"32508 other"},
        {u"sysdate", 0, u"32502 SYSDATE"},
        {u"1st", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.name).toUtf8());
        // A leftover error shows that a passing check also clears it: the accepted names expect an
        // empty text, not stale.
        own->setError(QvUString(u"stale"));
        EXPECT_EQ(own->canChangeTaskInstanceName(QvUString(c.name), 1), c.result);
        if (c.error != nullptr)
            EXPECT_EQ(own->getError().toUtf8(), QvUString(c.error).toUtf8());
        else
            EXPECT_FALSE(own->getError().isEmpty());
    }
    // Without the duplicate check another instance's name passes.
    EXPECT_EQ(own->canChangeTaskInstanceName(QvUString(u"other"), 0), 1);
    qvSetMsgCatalogue({});
}

// ---- links ----

TEST(TaskInstance, LinkListsAreTheCallersAndEmptyWhenNothingMatches) {
    TTaskInstance a, b, c;
    a.setObjectId(1);
    b.setObjectId(2);
    c.setObjectId(3);
    taskInstLink(a, b, new TWorkflowExpr);
    taskInstLink(a, c, new TWorkflowExpr);
    taskInstLink(c, a, new TWorkflowExpr);
    // An id of 0 asks for links to any other end; another id narrows the list to that one.
    struct Case {
        bool input;
        uint32_t id;
        std::vector<uint32_t> ends;  // the other end of each link found
    };
    // Instance 1 has one input, from 3, and two outputs, to 2 and 3. Asking for inputs from 2
    // therefore gives an empty list, since 2 is joined to it by an output only.
    const Case cases[] = {{true, 0, {3}}, {false, 0, {2, 3}}, {true, 3, {3}}, {false, 3, {3}}, {true, 2, {}}};
    for (const Case& c : cases) {
        // The list is a new one that the caller deletes; the links in it still belong to their
        // instances. Inside this loop c is the case, hiding the third instance.
        std::unique_ptr<RWTValOrderedVector<TTaskDependency*>> found(c.input ? a.getInputDependencies(c.id)
                                                                             : a.getOutputDependencies(c.id));
        ASSERT_NE(found, nullptr);
        std::vector<uint32_t> ends;
        for (TTaskDependency* link : *found)
            ends.push_back(link->getFromInstanceId() == 1 ? link->getToInstanceId()
                                                          : link->getFromInstanceId());
        EXPECT_EQ(ends, c.ends) << c.input << " " << c.id;
    }
    std::unique_ptr<RWTValOrderedVector<TTaskDependency*>> none(b.getOutputDependencies(0));
    EXPECT_TRUE(none->isEmpty());
    // Has the same ids and parent as the half that b holds and is still not removed, so equal ids
    // are not enough to match a link.
    TTaskDependency stranger(1, 2, &b);
    EXPECT_EQ(b.removeDependency(&stranger), 0);
    EXPECT_EQ(b.removeDependency(b.getDependencies()[0]), 1);
    EXPECT_TRUE(b.getDependencies().isEmpty());
}

TEST(TaskInstance, CopiesOfBothEndsMakeOneLinkOnOneNewCondition) {
    // Either end may be copied first. The first copy has no partner yet, and it is the second that
    // has to find it and complete the pair.
    for (bool fromFirst : {true, false}) {
        SCOPED_TRACE(fromFirst);
        {
            auto a = std::make_unique<TTaskInstance>();
            auto b = std::make_unique<TTaskInstance>();
            a->setObjectId(1);
            b->setObjectId(2);
            auto* condition = new TaskInstCountedCondition(u"$a.Status = SUCCEEDED");
            condition->setConditionId(5);
            taskInstLink(*a, *b, condition);
            // Both copies are made from the originals while these are still linked; ca and cb
            // below name them by role, whichever was made first.
            std::unique_ptr<TTaskInstance> first(new TTaskInstance(fromFirst ? *a : *b));
            std::unique_ptr<TTaskInstance> second(new TTaskInstance(fromFirst ? *b : *a));
            TTaskInstance& ca = fromFirst ? *first : *second;
            TTaskInstance& cb = fromFirst ? *second : *first;
            ASSERT_EQ(ca.getDependencies().entries(), 1u);
            ASSERT_EQ(cb.getDependencies().entries(), 1u);
            TTaskDependency* out = ca.getDependencies()[0];
            TTaskDependency* in = cb.getDependencies()[0];
            EXPECT_EQ(out->getTwin(), in);
            EXPECT_EQ(in->getTwin(), out);
            EXPECT_EQ(out->getParent(), &ca);
            EXPECT_EQ(in->getParent(), &cb);
            ASSERT_NE(out->getCondition(), nullptr);
            // One new condition for both halves, not one each: a condition made per half would
            // give the copies two that could drift apart.
            EXPECT_EQ(out->getCondition(), in->getCondition());
            EXPECT_NE(out->getCondition(), condition);
            EXPECT_EQ(out->getCondition()->getConditionText(), QvUString(u"$a.Status = SUCCEEDED"));
            EXPECT_EQ(out->getCondition()->getConditionId(), 5u);
            // The peer is the mark by which the second copy finds the first. It has to be cleared
            // on originals and copies alike once the pair is complete, or it would be left
            // pointing at halves that may be deleted.
            for (TTaskDependency* half : {out, in, a->getDependencies()[0], b->getDependencies()[0]})
                EXPECT_EQ(half->getCopyPeer(), nullptr);
            // The originals' condition goes with them; the copies keep theirs.
            a.reset();
            b.reset();
            // The copies' condition is not of the counting class, so 0 means that the original was
            // freed while the copies still have theirs.
            EXPECT_EQ(TaskInstCountedCondition::alive, 0);
            EXPECT_EQ(out->getCondition()->getConditionText(), QvUString(u"$a.Status = SUCCEEDED"));
            (fromFirst ? first : second).reset();  // the copy holding out
            // Deleting one half has to clear the other's twin and leave it the shared condition;
            // otherwise in would point at a deleted half or a deleted condition.
            EXPECT_EQ(in->getTwin(), nullptr);
            EXPECT_EQ(in->getCondition()->getConditionText(), QvUString(u"$a.Status = SUCCEEDED"));
        }
    }
}

TEST(TaskInstance, ACopyOfOneEndOutlivesTheOriginals) {
    auto a = std::make_unique<TTaskInstance>();
    auto b = std::make_unique<TTaskInstance>();
    a->setObjectId(1);
    b->setObjectId(2);
    taskInstLink(*a, *b, new TaskInstCountedCondition(u"c"));
    {
        // Only one end is copied, so the half has no twin and gets a condition of its own, which
        // must not depend on the originals.
        TTaskInstance lone(*a);
        // Copied twice: the first copy's mark must not outlive the originals.
        auto again = std::make_unique<TTaskInstance>(*a);
        ASSERT_EQ(lone.getDependencies().entries(), 1u);
        TTaskDependency* half = lone.getDependencies()[0];
        EXPECT_EQ(half->getTwin(), nullptr);
        ASSERT_NE(half->getCondition(), nullptr);
        // The second copy of the same end does not join the first: each has a separate condition,
        // so deleting one leaves the other's usable.
        EXPECT_NE(half->getCondition(), again->getDependencies()[0]->getCondition());
        a.reset();
        b.reset();
        again.reset();
        EXPECT_EQ(TaskInstCountedCondition::alive, 0);
        // Both the originals and the other copy are gone by now, so any peer still set here would
        // point at a deleted half.
        EXPECT_EQ(half->getCopyPeer(), nullptr);
        EXPECT_EQ(half->getCondition()->getConditionText(), QvUString(u"c"));
    }
}

// ---- comparison ----

TEST(TaskInstance, TheInstanceRowNamesItAndListsItsLinksByTheirOtherEnds) {
    struct Case {
        const char16_t* otherName;  // null: one-sided
        unsigned char nodeType;
        std::string label;
        int different;
    };
    // B and b count as the same name, giving the plain label b and no difference; b2 gives both
    // names, b/b2. A one-sided row shows the one name and counts as different on either side.
    const Case cases[] = {
        {u"B", TDiffNODE::BOTH, "b", 0},
        {u"b2", TDiffNODE::BOTH, "b/b2", 1},
        {nullptr, TDiffNODE::FIRST, "b", 1},
        {nullptr, TDiffNODE::SECOND, "b", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TRepTask task(QvUString(u"t"), 40, 58, 1);
        TTaskInstance a, b, oa, ob;
        a.setObjectId(1);
        b.setObjectId(2);
        oa.setObjectId(1);
        ob.setObjectId(2);
        // Both sides have the same ids, task and link conditions, so in the two-sided rows the
        // name is the only thing that can make a difference.
        for (TTaskInstance* instance : {&a, &b, &oa, &ob}) instance->setTask(&task);
        a.setObjectName(QvUString(u"a"));
        b.setObjectName(QvUString(u"b"));
        oa.setObjectName(QvUString(u"a"));
        // In the one-sided rows ob is never passed to the comparison, so the name x only fills the
        // gap.
        ob.setObjectName(QvUString(c.otherName != nullptr ? c.otherName : u"x"));
        taskInstLink(a, b, new TWorkflowExpr(QvUString(u"x > 1")));
        taskInstLink(oa, ob, new TWorkflowExpr(QvUString(u"x > 1")));
        RWTPtrOrderedVector<TDiffNODE> rows;
        RefAssertScope asserts;
        EXPECT_EQ(b.compareInstances(c.otherName != nullptr ? &ob : nullptr, rows, c.nodeType, 0), 0);
        ASSERT_EQ(rows.entries(), 1u);
        TDiffNODE* row = rows[0];
        EXPECT_EQ(row->getLabel().toUtf8(), c.label);
        EXPECT_EQ(row->isDifferent(), c.different);
        EXPECT_EQ(row->getObjType(), 58u);
        ASSERT_NE(row->getChildList(), nullptr);
        ASSERT_EQ(row->getChildList()->entries(), 1u) << "input links only";
        // b has an input link only, so its row has a single child, which in turn lists the one
        // link under the name of its far end, a.
        TDiffNODE* inputs = (*row->getChildList())[0];
        ASSERT_NE(inputs->getChildList(), nullptr);
        ASSERT_EQ(inputs->getChildList()->entries(), 1u);
        EXPECT_EQ((*inputs->getChildList())[0]->getLabel().toUtf8(), "a");
        EXPECT_EQ(asserts.count(), 0u);
        // The vector holds bare pointers and does not delete them by itself, so the rows have to
        // be destroyed here before it goes.
        rows.clearAndDestroy();
    }
}

// ---- archive ----

TEST(TaskInstanceArchive, TheBlockKeepsItsOrder) {
    TTaskInstance bare;
    // The fields are not written in the order of their numbers: 15 to 17 come between 8 and 11.
    // Tags 9, 10 and 14 are left out when there is nothing to write, and 9 is the task, as the
    // next test shows.
    EXPECT_EQ(msgs_test::blockTags(bare, kTaskInstBlock),
              (std::vector<short>{1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 17, 11, 12, 13}));
    auto full = taskInstPopulated();
    std::unique_ptr<TRepTask> task(full->getTask());
    TWorkflow workflow;
    full->setWorkflow(&workflow);
    EXPECT_EQ(msgs_test::blockTags(*full, kTaskInstBlock),
              (std::vector<short>{1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 17, 9, 10, 11, 12, 13, 14}));
    // The task's pointer is declared after the instance and so deletes it first; unbinding keeps
    // the instance from holding a deleted task in its destructor.
    full->setTask(nullptr);
}

TEST(TaskInstanceArchive, ATaskTravelsWithItsInstanceUnlessItIsSentElsewhere) {
    struct Case {
        int serRef;
        int reusable;
        uint32_t type;
        bool written;
    };
    // With serRef 1 the task is written in any case. With 0 only a non-reusable task that is not a
    // worklet is written: the instance is its one carrier, while a reusable task or a worklet is
    // left to be sent separately.
    const Case cases[] = {
        {1, 1, 58, true}, {1, 0, 70, true}, {0, 1, 58, false}, {0, 0, 58, true}, {0, 0, 70, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.serRef) + " " + std::to_string(c.reusable) + " " +
                     std::to_string(c.type));
        std::unique_ptr<TRepTask> task;
        if (c.type == TTaskInstance::kWorkletTaskType) {
            // A worklet is a workflow object, not a plain task, so it is built from that class and
            // its type and reusable flag are set afterwards.
            auto* worklet = new TWorkflow;
            worklet->setObjectType(70);
            worklet->m_reusable = c.reusable;
            task.reset(worklet);
        } else {
            task = std::make_unique<TRepTask>(QvUString(u"t"), 4, c.type, c.reusable);
        }
        TTaskInstance instance;
        instance.setTask(task.get());
        std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
        QvArchContext context(nullptr, c.serRef);
        w->setArchContext(&context);
        instance.serialize(*w);
        // Goes through the bytes without building any object. The first block, TRepositObject's,
        // is opened and closed with nothing read; the second is the instance's own, and from it
        // only the tags are noted. The reader works on the writer's buffer, so w has to stay
        // alive.
        QvBufferArchive r(w->getBuffer(), w->getSize());
        (void)r.readObjectBegin();  // the archive keeps the failure; the root read reports it
        (void)r.readObjectEnd();    // the archive keeps the failure; the root read reports it
        std::vector<short> tags;
        (void)r.readObjectBegin();  // the archive keeps the failure; the root read reports it
        while (!r.isEndOfObject()) {
            tags.push_back(r.readTag());
            (void)r.skipField();  // the archive keeps the failure; the root read reports it
        }
        EXPECT_EQ(std::find(tags.begin(), tags.end(), 9) != tags.end(), c.written);
        instance.setTask(nullptr);
    }
}

TEST(TaskInstanceArchive, AnInstanceReadAloneOwnsTheTaskItBrought) {
    auto instance = taskInstPopulated();
    std::unique_ptr<TRepTask> task(instance->getTask());
    const TaskInstBytes bytes = taskInstWrite(*instance);
    RefAssertScope asserts;
    std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
    auto* read = msgs_test::as<TTaskInstance>(back);
    ASSERT_NE(read, nullptr);
    // Writing the read instance again has to give the same bytes, which also covers fields not
    // checked one by one below.
    EXPECT_EQ(msgs_test::writeRoot(*read), bytes);
    EXPECT_EQ(read->getObjectName(), QvUString(u"cmd_touch"));
    EXPECT_EQ(read->getObjectId(), 11u);
    EXPECT_EQ(read->getTaskId(), 40u);
    EXPECT_EQ(read->getTaskVersion(), 3u);
    EXPECT_EQ(read->getDescription(), QvUString(u"runs a command"));
    EXPECT_EQ(read->getSpareWord(), 0xABCDu);
    EXPECT_EQ(read->getFlags(), TTaskInstance::kInputLinksAsAnd | TTaskInstance::kFailParentIfFails);
    EXPECT_EQ(read->isEnabled(), 0);
    EXPECT_EQ(read->getServerId(), 9u);
    ASSERT_NE(read->getTask(), nullptr);
    EXPECT_NE(read->getTask(), task.get());
    // Unlike setTask, reading makes the instance the owner, since nobody else knows of the task
    // that came with it.
    EXPECT_EQ(read->ownsTask(), 1);
    ASSERT_NE(read->getAttributeRoot(), nullptr);
    EXPECT_EQ(read->getAttributeRoot()->getAttrValue(), QvUString(u"v1"));
    // The owned task goes to a keeper that asks for it.
    std::unique_ptr<TRepTask> kept(read->releaseTask());
    // Releasing gives up the ownership but not the binding: getTask still returns the task, and a
    // second release gives null, so two keepers can never both get it.
    EXPECT_EQ(kept.get(), read->getTask());
    EXPECT_EQ(read->ownsTask(), 0);
    EXPECT_EQ(read->releaseTask(), nullptr);
    EXPECT_EQ(asserts.count(), 0u);
    instance->setTask(nullptr);
}

// Two instances joined by a link, with each other as successor and predecessor, in a list that
// owns them; when alsoSecond is false the list holds the first only, and the caller the second.
std::unique_ptr<QvObjVecObj> taskInstLinkedPair(bool alsoSecond) {
    // The second argument makes the list the owner of what is inserted.
    auto list = std::make_unique<QvObjVecObj>(4, 1);
    auto* a = new TTaskInstance;
    auto* b = new TTaskInstance;
    a->setObjectId(1);
    a->setObjectName(QvUString(u"a"));
    b->setObjectId(2);
    b->setObjectName(QvUString(u"b"));
    auto* condition = new TWorkflowExpr(QvUString(u"$a.Status = SUCCEEDED"));
    condition->setConditionId(3);
    taskInstLink(*a, *b, condition);
    // Successors and predecessors are plain references; the list owns the instances. With
    // alsoSecond false, this entry is how the caller gets hold of b to delete it.
    a->getSuccessors().append(b);
    b->getPredecessors().append(a);
    list->insertObject(a);
    if (alsoSecond) list->insertObject(b);
    return list;
}

TEST(TaskInstanceArchive, ALinkedPairReadsBackThroughItsOwningList) {
    auto list = taskInstLinkedPair(true);
    const TaskInstBytes bytes = msgs_test::writeRoot(*list);
    RefAssertScope asserts;
    // The read has to restore one object for each instance, half and condition although they are
    // referred to from several places; the checks below therefore compare pointers, not contents.
    std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
    auto* read = msgs_test::as<QvObjVecObj>(back);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->length(), 2u);
    auto* a = dynamic_cast<TTaskInstance*>(read->at(0));
    auto* b = dynamic_cast<TTaskInstance*>(read->at(1));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->getDependencies().entries(), 1u);
    ASSERT_EQ(b->getDependencies().entries(), 1u);
    TTaskDependency* out = a->getDependencies()[0];
    TTaskDependency* in = b->getDependencies()[0];
    EXPECT_EQ(out->getTwin(), in);
    EXPECT_EQ(in->getTwin(), out);
    EXPECT_EQ(out->getParent(), a);
    EXPECT_EQ(in->getParent(), b);
    ASSERT_NE(out->getCondition(), nullptr);
    EXPECT_EQ(out->getCondition(), in->getCondition());
    EXPECT_EQ(out->getCondition()->getConditionText(), QvUString(u"$a.Status = SUCCEEDED"));
    // Asked for id 2, the half in a gives the very instance in the list, so the link leads to the
    // object and not just to its id.
    EXPECT_EQ(out->getDependentInstance(2), b);
    ASSERT_EQ(a->getSuccessors().entries(), 1u);
    EXPECT_EQ(a->getSuccessors()[0], b);
    ASSERT_EQ(b->getPredecessors().entries(), 1u);
    EXPECT_EQ(b->getPredecessors()[0], a);
    EXPECT_EQ(msgs_test::writeRoot(*read), bytes);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(TaskInstanceArchive, AnInstanceNoOwnerHoldsFailsTheRead) {
    auto list = taskInstLinkedPair(false);
    auto* a = dynamic_cast<TTaskInstance*>(list->at(0));
    ASSERT_NE(a, nullptr);
    // The list does not own b here, so the test takes it over through a's successors before
    // writing.
    std::unique_ptr<TTaskInstance> b(a->getSuccessors()[0]);
    const TaskInstBytes bytes = msgs_test::writeRoot(*list);
    RefAssertScope asserts;
    // b is known to the bytes only through a's link and successor entry, and nothing read back
    // would own it. The whole read gives null instead of a list with an instance that nobody
    // deletes.
    EXPECT_EQ(msgs_test::readRoot(bytes), nullptr);
}

TEST(TaskInstanceArchive, TheServerRecordComparesByItsFirstThreeValues) {
    AssignTaskInstServer record(1, 2, 3, 4);
    std::unique_ptr<TObject> back = msgs_test::readRoot(msgs_test::writeRoot(record));
    auto* read = msgs_test::as<AssignTaskInstServer>(back);
    ASSERT_NE(read, nullptr);
    // All four values are archived, including the last, which the comparison below leaves out.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(read->getValue(i), i + 1);
    EXPECT_EQ(record.GetRuntimeClass()->getClassId(), 145);
    EXPECT_EQ(TTaskInstance().GetRuntimeClass()->getClassId(), 531);
    // The fourth value differs, 9 against 4, and the records still count as equal; a difference in
    // the first or third is enough to make them unequal.
    EXPECT_EQ(record == AssignTaskInstServer(1, 2, 3, 9), 1);
    EXPECT_EQ(record == AssignTaskInstServer(1, 2, 4, 4), 0);
    EXPECT_EQ(record == AssignTaskInstServer(0, 2, 3, 4), 0);
}

TEST(TaskInstanceArchive, InstancesLinksAndRecordsSurviveHostileBytes) {
    // Each entry makes a new object on request, so that the classes are written and read one by
    // one and a failure names the entry. Ownership passes to the base pointer by way of release().
    std::vector<std::pair<std::string, std::function<std::unique_ptr<TObject>()>>> table = {
        {"TTaskInstance", [] { return std::unique_ptr<TObject>(taskInstPopulated().release()); }},
        {"linked pair", [] { return std::unique_ptr<TObject>(taskInstLinkedPair(true).release()); }},
        {"TTaskDependency",
         [] {
             // A half on its own, with neither parent nor twin, so the link class is also read
             // without instances around it.
             auto half = std::make_unique<TTaskDependency>(5, 6, nullptr);
             half->setCondition(new TWorkflowExpr(QvUString(u"$$n > 2")));
             return std::unique_ptr<TObject>(half.release());
         }},
        {"TWorkflowExpr", [] { return std::unique_ptr<TObject>(new TWorkflowExpr(QvUString(u"c"))); }},
        {"AssignTaskInstServer",
         [] { return std::unique_ptr<TObject>(new AssignTaskInstServer(1, 2, 3, 4)); }},
    };
    for (const auto& [name, make] : table) {
        SCOPED_TRACE(name);
        std::unique_ptr<TObject> object = make();
        ASSERT_NE(object, nullptr);
        std::unique_ptr<TRepTask> task;
        // Only the instance from taskInstPopulated needs this, as its task belongs to the test.
        // The linked pair is a list, so the cast gives null, and its instances have no task bound.
        if (auto* instance = dynamic_cast<TTaskInstance*>(object.get())) task.reset(instance->getTask());
        expectHostileBytesReadOrFailWithoutHarm(msgs_test::writeRoot(*object), msgs_test::readRoot,
                                                msgs_test::writeRoot);
        // Has to come before the end of the loop body, where task is deleted ahead of object.
        if (auto* instance = dynamic_cast<TTaskInstance*>(object.get())) instance->setTask(nullptr);
    }
}

}  // namespace
