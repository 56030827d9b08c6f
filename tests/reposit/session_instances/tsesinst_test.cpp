// The session instance: its archive form and its records', who frees the tasks its components
// refer to, the session run log, what reaches the component tasks, and the dependents it reports.

#include "reposit/session_instances/tsesinst.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcpysmgr.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/workflows/seswklog.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/hostilebytes.h"

namespace {

// Makes a task that the caller owns. Components refer to it by plain pointer, so each test has to
// arrange that either its unique_ptr or the instance frees it, but not both. The reusable flag is
// one of the things that decide this.
std::unique_ptr<TRepTask> sesinstTask(uint32_t id, int reusable) {
    auto task = std::make_unique<TRepTask>();
    task->m_taskId = id;
    task->m_reusable = reusable;
    task->m_taskType = 65;
    task->setName(QvUString(u"mail"));
    return task;
}

// One repository shared by the tests that need no recorded calls. Being static it lives to the end
// of the process, so no component or instance can outlast it.
TRepositoryBase* sesinstRepository() {
    static TRefRepository repository;
    return &repository;
}

// A component of the type referring to task (may be null), owned by nobody yet.
TComponentTaskInstance* sesinstComponent(uint32_t componentType, TRepTask* task) {
    auto* component = new TComponentTaskInstance;
    component->changeReposit(sesinstRepository());
    component->m_componentType = componentType;
    component->m_objectType = 65;
    // A null task is not passed on, so the component is then left as it was built, with no task to
    // refer to.
    if (task != nullptr) component->setTask(task);
    return component;
}

// The result belongs to nobody until it is given to an instance or a record. The widget instance
// id is the one thing that varies, and the tests use it to recognise the extension after reading.
TRepSessionExtension* sesinstExtension(uint32_t widgetInstanceId) {
    auto* extension = new TRepSessionExtension;
    extension->setExtnType(TRepSessionExtension::kWriter, 3);
    extension->setSessWidgInstId(widgetInstanceId);
    extension->setWidgetType(TRepSessionExtension::kTargetKind);
    extension->setName(QvUString(u"writer"));
    return extension;
}

// The bytes with one extra unsigned field (tag 9) written at the end of the last block.
msgs_test::Bytes sesinstWithUnknownTag(msgs_test::Bytes bytes) {
    // The layout is one byte for the kind, 2 for an unsigned integer, then the tag in two bytes
    // and the value in four, low byte first: tag 9, value 42.
    const char extra[] = {0x02, 0x09, 0x00, 0x2A, 0x00, 0x00, 0x00};
    // The last byte closes the block, so the field goes in just before it; after it the field
    // would lie outside the block. The parameter is a copy, and the caller's bytes stay as they
    // were.
    bytes.insert(bytes.end() - 1, extra, extra + sizeof extra);
    return bytes;
}

// The fetched flag has tag 3 but is written ahead of the lists under tags 1 and 2, so the tags are
// not in rising order. They are looked up at level 2, after the blocks of two base parts.
TEST(SessionInstanceArchive, FetchedFlagThenTheTwoListsAndUnknownTagsAreSkipped) {
    TSessionTask session;
    TSessionInstance instance;
    instance.setTask(&session);
    instance.copyComponentsExtensionsFromSession();  // an empty session: empty lists, fetched
    ASSERT_EQ(instance.isFetched(), 1);
    EXPECT_EQ(msgs_test::blockTags(instance, 2), (std::vector<short>{3, 1, 2}));

    const msgs_test::Bytes bytes = msgs_test::writeRoot(instance);
    // Both forms are compared with the original bytes after being written again. For the second
    // form this also shows that an unknown field is dropped when read and is not carried along.
    for (const msgs_test::Bytes& form : {bytes, sesinstWithUnknownTag(bytes)}) {
        std::unique_ptr<TObject> back = msgs_test::readRoot(form);
        auto* read = msgs_test::as<TSessionInstance>(back);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->isFetched(), 1);
        EXPECT_EQ(read->getObjectType(), 68u);
        EXPECT_TRUE(read->getComponents().isEmpty());
        EXPECT_TRUE(read->getExtensions().isEmpty());
        EXPECT_EQ(msgs_test::writeRoot(*read), bytes);
    }
    EXPECT_EQ(expectHostileBytesReadOrFailWithoutHarm(bytes, msgs_test::readRoot, msgs_test::writeRoot), "");
}

// The links from a component or an extension to its instance have to point at the instance that
// was read, not at the one that was written, so reading must set them up anew.
TEST(SessionInstanceArchive, ComponentsAndExtensionsComeBackOwnedByTheReadInstance) {
    TSessionInstance instance;
    instance.setObjectId(12);
    instance.addComponent(sesinstComponent(TComponentInstance::kSuccessEmail, nullptr));
    instance.addExtension(sesinstExtension(7));
    const msgs_test::Bytes bytes = msgs_test::writeRoot(instance);
    std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
    auto* read = msgs_test::as<TSessionInstance>(back);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->getComponents().entries(), 1u);
    ASSERT_EQ(read->getExtensions().entries(), 1u);
    EXPECT_EQ(read->getComponents()[0]->m_sessionInstance, read);
    EXPECT_EQ(read->getExtensions()[0]->getSessionInstance(), read);
    EXPECT_EQ(read->getExtensions()[0]->getSessWidgInstId(), 7u);
    // Adding a component and an extension by hand does not mark the instance as fetched, and
    // reading does not do so either. The flag comes back as it was written.
    EXPECT_EQ(read->isFetched(), 0);
    EXPECT_EQ(msgs_test::writeRoot(*read), bytes);
    EXPECT_EQ(expectHostileBytesReadOrFailWithoutHarm(bytes, msgs_test::readRoot, msgs_test::writeRoot), "");
}

TEST(SessionInstanceRecords, EachRecordRoundTripsAndSurvivesHostileBytes) {
    TSessionInstanceInfo info;
    info.getComponents().insert(sesinstComponent(TComponentInstance::kFailureEmail, nullptr));
    info.getExtensions().insert(sesinstExtension(4));
    EXPECT_EQ(msgs_test::blockTags(info, 0), (std::vector<short>{1, 2}));

    TExtensionInfo extension;
    extension.m_extnType = 79;
    extension.m_extnSubType = 3;
    extension.m_extnId = 11;
    extension.m_sessWidgInstId = 4;
    extension.m_widgetType = 2;
    // The ids are added out of order so that sorting would show: the list must come back as 30,
    // 10, 20, while a sorted one would begin with 10 and end with 30.
    extension.m_partitionIds.append(30);
    extension.m_partitionIds.append(10);
    extension.m_partitionIds.append(20);
    // The partition ids come between the keys and the transformation kind.
    EXPECT_EQ(msgs_test::blockTags(extension, 1), (std::vector<short>{1, 2, 3, 4, 5, 6}));

    TSessInstResource resource;
    EXPECT_EQ(msgs_test::blockTags(resource, 0), (std::vector<short>{1, 2, 3}));

    // The three records have different types, and a braced list in a range-for needs a single one,
    // hence the casts to the common base.
    for (const TObject* record : {static_cast<const TObject*>(&info), static_cast<const TObject*>(&extension),
                                  static_cast<const TObject*>(&resource)}) {
        const msgs_test::Bytes bytes = msgs_test::writeRoot(*record);
        std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(msgs_test::writeRoot(*back), bytes);
        EXPECT_EQ(expectHostileBytesReadOrFailWithoutHarm(bytes, msgs_test::readRoot, msgs_test::writeRoot),
                  "");
    }
    // Equal bytes would not reveal a value read into the wrong member, so the extension record is
    // also checked field by field.
    std::unique_ptr<TObject> back = msgs_test::readRoot(msgs_test::writeRoot(extension));
    auto* read = msgs_test::as<TExtensionInfo>(back);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->m_partitionIds.entries(), 3u);
    EXPECT_EQ(read->m_partitionIds[0], 30u);
    EXPECT_EQ(read->m_partitionIds[2], 20u);
    EXPECT_EQ(read->m_widgetType, 2u);
    EXPECT_EQ(read->m_extnId, 11u);

    // A peer that sends no partition ids leaves the list empty.
    const msgs_test::Bytes noIds = msgs_test::writeScripted(556, [](QvArchive& ar) {
        msgs_test::emptyBlock(ar);
        ar.writeObjectBegin();
        ar.writeUInt(1, 78);
        ar.writeUInt(6, 1);
        ar.writeObjectEnd();
    });
    std::unique_ptr<TObject> bare = msgs_test::readRoot(noIds);
    auto* readBare = msgs_test::as<TExtensionInfo>(bare);
    ASSERT_NE(readBare, nullptr);
    EXPECT_EQ(readBare->m_extnType, 78u);
    EXPECT_EQ(readBare->m_widgetType, 1u);
    EXPECT_TRUE(readBare->m_partitionIds.isEmpty());
}

// The value is given as text although the type is a 64-bit number, so the digits can be compared
// exactly. The node passes to the instance with setAttributeRoot.
TRepObjectAttr* sesinstNumberNode(uint32_t id, const char16_t* value) {
    auto* node = new TRepObjectAttr;
    node->setAttrId(id);
    node->setAttrDataType(REP_ATTR_DT_NUMBER64);
    node->setValue(QvUString(value));
    return node;
}

// The summary is built from the instance's own attribute and from the widget instances of its
// session. The session is on the stack and is used by two instances in turn, so neither the
// summary nor a dying instance may empty or free it.
TEST(SessionInstanceResource, SummarisesTheInstanceInDigitsAndLeavesTheSharedSessionUsable) {
    TSessionTask session;
    session.setFetched(1);
    for (uint32_t id : {3u, 5u}) {
        auto* widget = new TSessWidgetInstance;
        widget->setInstanceId(id);
        widget->setWidgetType(2);
        session.addSessWidgetInstance(widget);
    }
    // The first value is 2 to the power of 64 less 1, the largest an unsigned 64-bit integer can
    // hold. It would come out wrong if it passed through a signed number or a double on its way to
    // the resource.
    const char16_t* values[] = {u"18446744073709551615", u"0"};
    for (const char16_t* value : values) {
        auto instance = std::make_unique<TSessionInstance>();
        instance->setObjectId(42);
        instance->setTask(&session);
        instance->setAttributeRoot(sesinstNumberNode(TSessionInstance::kDTMAttr, value));
        TSessInstResource resource(instance.get());
        EXPECT_EQ(resource.getInstanceId(), 42u);
        EXPECT_EQ(resource.getDTMValue(), QvUString(value));
        // The resources follow the order in which the widgets were added, so the entry at index 1
        // is the widget with id 5.
        ASSERT_EQ(resource.getWidgInstResources().entries(), 2u);
        EXPECT_EQ(resource.getWidgInstResources()[1]->m_sessWidgInstId, 5u);
    }
    // Both summaries read the same session; it is still whole.
    EXPECT_EQ(session.getSessWidgetInstances().entries(), 2u);
}

// ---- who frees the component tasks ----

TEST(SessionInstanceOwnership, TheInstanceFreesOnlyTheNonReusableTasksNoSessionComponentHolds) {
    struct Case {
        const char* what;
        int reusable;
        bool sessionComponentHolds;
        bool withSession;
        int owned;
    };
    const Case cases[] = {
        {"no session", 0, false, false, 1},
        {"session without that task", 0, false, true, 1},
        {"a session component holds the very task", 0, true, true, 0},
        {"a reusable task belongs to its folder", 1, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the session and the instance, so it is destroyed after both of them,
        // whose components may still point to it.
        std::unique_ptr<TRepTask> task = sesinstTask(8, c.reusable);
        TSessionTask session;
        if (c.sessionComponentHolds)
            session.addComponent(sesinstComponent(TComponentInstance::kSuccessEmail, task.get()));
        TSessionInstance instance;
        if (c.withSession) instance.setTask(&session);
        // The task is not added to the instance at all. The answer rests on the task's own flag
        // and the session's components, not on whether the instance uses the task.
        EXPECT_EQ(instance.isComponentOwnedByInst(task.get()), c.owned);
    }
}

TEST(SessionInstanceOwnership, TwoComponentsOnOneTaskFreeItOnceAndASharedTaskSurvives) {
    RefAssertScope asserts;
    {
        // Two components on one task of the instance's own: freed once (the sanitizer build
        // reports a double free or a leak).
        TSessionTask session;
        auto instance = std::make_unique<TSessionInstance>();
        instance->setTask(&session);
        // The unique_ptr lets go here, leaving the instance as the only one that can free the
        // task.
        TRepTask* own = sesinstTask(8, 0).release();
        instance->addComponent(sesinstComponent(TComponentInstance::kSuccessEmail, own));
        instance->addComponent(sesinstComponent(TComponentInstance::kFailureEmail, own));
        // The instance is destroyed while its session is still alive, because telling its own
        // tasks from shared ones means looking at the session's components.
        instance.reset();
    }
    {
        std::unique_ptr<TRepTask> shared = sesinstTask(9, 0);
        TSessionTask session;
        session.addComponent(sesinstComponent(TComponentInstance::kSuccessEmail, shared.get()));
        auto instance = std::make_unique<TSessionInstance>();
        instance->setTask(&session);
        instance->addComponent(sesinstComponent(TComponentInstance::kSuccessEmail, shared.get()));
        // Destroying the instance first gives the name check below its meaning: it reads the task
        // after the instance is gone, which would be a use of freed memory had the instance taken
        // the task with it.
        instance.reset();
        EXPECT_EQ(shared->getName(), QvUString(u"mail"));
    }
    EXPECT_EQ(asserts.count(), 0u);
}

// ---- the session run log ----

class SesinstRunHost : public TRefRepository {
  public:
    SesinstRunHost() { useSequences(100); }
    size_t count(const std::string& name) const {
        size_t n = 0;
        for (const RefCall& call : calls()) n += call.name == name ? 1 : 0;
        return n;
    }
};

// The run log record exists only between a successful start and the next one. Before any start,
// logEnd answers -1 without calling the repository, and setSessionRunLog does nothing and creates
// no record.
TEST(SessionInstanceRunLog, EndWithoutStartFailsAndASecondStartReplacesTheRecord) {
    SesinstRunHost host;
    TWorkflow workflow(u"flow", 9);
    workflow.changeReposit(&host);
    workflow.setFetched(1);
    TSessionTask session;
    session.setName(QvUString(u"s_load"));
    TSessionInstance instance;
    instance.changeReposit(&host);
    instance.setObjectId(5);
    instance.setTask(&session);
    instance.setWorkflow(&workflow);
    const QvDate when;

    EXPECT_EQ(instance.logEnd(1, 0, QvUString(), when), -1);
    EXPECT_EQ(host.count("logSessionEnd"), 0u);
    unsigned version = 3;
    instance.setSessionRunLog(QvUString(u"m"), version, 1, 2, 3, 4, 5, 6, QvUString(), QvUString(), 7);
    EXPECT_EQ(instance.getSessionRunLog(), nullptr);

    // The workflow's own run is started first, since the session's record names the workflow run
    // it belongs to.
    ASSERT_EQ(workflow.logStart(3, 1, QvUString(u"srv"), QvUString(u"wf.log"), QvUString(u"me"), when, 6, 0,
                                QvUString()),
              0);
    TTaskRunContext context;
    ASSERT_EQ(instance.logStart(nullptr, nullptr, when, context, 1, 1, 0, QvUString()), 0);
    ASSERT_NE(instance.getSessionRunLog(), nullptr);
    EXPECT_EQ(instance.getSessionRunLog()->getTaskInstId(), 5u);
    // The run id is compared with the context that was passed in, which ties the session's record
    // to the run that the context describes.
    EXPECT_EQ(instance.getSessionRunLog()->getWorkflowRunId(), context.workflowRunId);
    // This is the same call that had no effect before the start. Now the record exists and keeps
    // its values, such as 3 for the mapping version and 7 for the code page.
    instance.setSessionRunLog(QvUString(u"m"), version, 1, 2, 3, 4, 5, 6, QvUString(), QvUString(), 7);
    EXPECT_EQ(instance.getSessionRunLog()->getMappingVersion(), 3u);
    EXPECT_EQ(instance.getSessionRunLog()->getCodePageId(), 7u);

    // A second start does not reuse the record: the mapping version is 0 again and not 3. Values
    // set after the first start have to be set once more.
    ASSERT_EQ(instance.logStart(nullptr, nullptr, when, context, 1, 1, 0, QvUString()), 0);
    EXPECT_EQ(instance.getSessionRunLog()->getMappingVersion(), 0u) << "a fresh record";
    EXPECT_EQ(instance.logEnd(1, 0, QvUString(), when), 0);
    // The failed logEnd at the beginning is not in this count, so exactly the one end that had a
    // start reached the repository.
    EXPECT_EQ(host.count("logSessionEnd"), 1u);
}

// ---- what reaches the component tasks ----

TEST(SessionInstancePropagation, VersionsFollowOnlyRecordedOverridesWhileTimesFollowModifiedOnesToo) {
    struct Case {
        const char* what;
        int modified;
        uint32_t scope;
        int reusable;
        bool versionReaches;
        bool timeReaches;
    };
    const Case cases[] = {
        {"modified, not recorded", 1, 0, 0, false, true},
        {"recorded at scope 4", 0, 4, 0, true, true},
        {"inherited", 0, 2, 0, false, false},
        {"reusable task", 0, 4, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TRepTask> task = sesinstTask(8, c.reusable);
        // The task starts at version 1 so that a 6 found later can only have come from the
        // instance.
        task->setVersionNumber(1, 0);
        TSessionInstance instance;
        TComponentTaskInstance* component = sesinstComponent(TComponentInstance::kSuccessEmail, task.get());
        component->setModified(c.modified);
        component->m_overrideScope = c.scope;
        instance.addComponent(component);
        instance.setVersionNumber(6, 0);
        EXPECT_EQ(task->getVersionNumber(0) == 6, c.versionReaches);
        // The component keeps the version of the task it refers to, and this has to change
        // together with the task's own version. Otherwise the reference would name a version the
        // task does not have.
        EXPECT_EQ(component->m_refObjectVersion == 6, c.versionReaches);
        instance.propagateRefTime(777);
        EXPECT_EQ(task->getUTCRefTime(0) == 777, c.timeReaches);
        // The parent id follows the same rule as the time, which is why both are compared with the
        // same column.
        instance.propagateParentID(31, 2, 0);
        EXPECT_EQ(task->getParentId() == 31, c.timeReaches);
        // With no session, the instance would count a non-reusable task as its own and free it,
        // and the unique_ptr would then free it again. Destroying the components first leaves the
        // instance no way to reach the task.
        instance.getComponents().clearAndDestroy();
    }
}

// The filter bits are independent: 0x2000 brings in the connections of the extensions, while 0x8
// or 0x4 alone is enough for the components. With none of them only the session is reported.
TEST(SessionInstanceDependents, TheFilterChoosesComponentsOrExtensionsAndTheScopeComesBack) {
    struct Case {
        uint32_t filter;
        bool component;
        bool extensionPart;
    };
    const Case cases[] = {{0x2000, false, true}, {0x8, true, false}, {0x4, true, false}, {0x0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        // Being reusable, the task is not freed by the instance, so the components need not be
        // taken out at the end as in the tests with a task of the instance's own.
        std::unique_ptr<TRepTask> task = sesinstTask(8, 1);
        TRepConnection connection;
        connection.setName(QvUString(u"db"));
        TSessionTask session;
        TSessionInstance instance;
        instance.setTask(&session);
        TComponentTaskInstance* component = sesinstComponent(TComponentInstance::kSuccessEmail, task.get());
        // Scope 4 marks the component as overridden on this instance.
        component->m_overrideScope = 4;
        instance.addComponent(component);
        TRepSessionExtension* extension = sesinstExtension(3);
        TRepCnxRef* reference = extension->createCnxRef();
        reference->setReferenceLevel(TRepCnxRef::kTargetLevel);
        reference->setConnectionObject(&connection);
        extension->addCnxRef(reference);
        instance.addExtension(extension);
        // Attributes 7 and 8 are where an instance keeps its source and target connection. They
        // are present but have no value, so a connection that is found can only come from the
        // extension.
        auto* root = new TRepObjectAttr;
        root->setAttrId(7);
        auto* target = new TRepObjectAttr;
        target->setAttrId(8);
        root->setNext(target);
        instance.setAttributeRoot(root);

        TDepedencycollector collector;
        // The extensions record their connections under 0x4000.
        collector.setFilter(c.filter | 2048 | 0x4000);
        // The collector goes on to other objects after this one, so a scope changed during the
        // walk has to be put back. The value given here is compared again after the call.
        collector.setScope(1);
        EXPECT_EQ(instance.getDependents(&collector), 1);
        EXPECT_EQ(collector.getScope(), 1);
        EXPECT_EQ(collector.getChild(68), &session) << "the session, under 2048";
        bool sawComponent = false;
        bool sawConnection = false;
        for (size_t i = 0; i < collector.getNoChildren(); ++i) {
            // Either the task or the component itself counts, since what matters is whether the
            // component part was visited.
            sawComponent =
                sawComponent || collector.getChildAt(i) == task.get() || collector.getChildAt(i) == component;
            sawConnection = sawConnection || collector.getChildAt(i) == reference;
        }
        EXPECT_EQ(sawComponent, c.component);
        EXPECT_EQ(sawConnection, c.extensionPart);
    }
}

// ---- ids, status and repository reach the copies ----

// Records which operations reached it, in order.
class SesinstRecordingComponent : public TComponentTaskInstance {
  public:
    int countIds(TRepositObject*, TDeepCopy*, int, int, int) override {
        calls += "count ";
        return 1;
    }
    int setIds(TDeepCopy*, uint32_t) override {
        calls += "set ";
        return 1;
    }
    int assignIds(TCacheManager*) override {
        calls += "assign ";
        return assignResult;
    }
    // Unlike the others this one does call the base class, so the component really moves to the
    // new repository before the call is noted.
    void changeReposit(TRepositoryBase* repository) override {
        TComponentTaskInstance::changeReposit(repository);
        calls += "reposit ";
    }
    std::string calls;
    int assignResult = 0;
};

// Counting, assigning and changing the repository go to both components. Setting ids goes only to
// the overriding one; the inherited one instead takes the id of the task it refers to, 21. A
// failing assignIds stops the loop, so with -1 the second component sees no call.
TEST(SessionInstanceCopies, IdsStatusAndRepositoryReachEachComponentAsItsOverrideAsks) {
    struct Case {
        const char* what;
        int overridingAssigns;  // what the overriding component's assignIds answers
        int result;
        const char* overriding;  // calls the overriding component saw
        const char* inherited;   // calls the inherited one saw
        uint32_t inheritedRefId;
    };
    const Case cases[] = {
        {"countIds", 0, 1, "count ", "count ", 0},          {"setIds", 0, 1, "set ", "", 21},
        {"assignIds", 0, 0, "assign ", "assign ", 0},       {"assignIds", -1, -1, "assign ", "", 0},
        {"changeReposit", 0, 0, "reposit ", "reposit ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " " << c.overridingAssigns);
        RefAssertScope asserts;
        TRefRepository other;
        std::unique_ptr<TRepTask> own = sesinstTask(8, 0), shared = sesinstTask(21, 1);
        TSessionTask session;
        TSessionInstance instance;
        instance.changeReposit(sesinstRepository());
        instance.setTask(&session);
        instance.setObjectId(5);
        auto* overriding = new SesinstRecordingComponent;
        auto* inherited = new SesinstRecordingComponent;
        for (auto [component, type, task] :
             {std::tuple{overriding, TComponentInstance::kSuccessEmail, own.get()},
              std::tuple{inherited, TComponentInstance::kFailureEmail, shared.get()}}) {
            // The qualified call bypasses the recording version, so the list of calls is still
            // empty when the operation under test begins.
            component->TComponentTaskInstance::changeReposit(sesinstRepository());
            component->m_componentType = type;
            component->m_objectType = 65;
            component->setTask(task);
            instance.addComponent(component);
        }
        // This is the only difference in override between the two: scope 4 here, and the other
        // stays at its default and counts as inherited.
        overriding->m_overrideScope = 4;
        overriding->assignResult = c.overridingAssigns;
        // Cleared after setTask, so that a 21 found later was put there by setIds and is not left
        // over from the setup.
        inherited->m_refObjectId = 0;
        TRepSessionExtension* extension = sesinstExtension(3);
        instance.addExtension(extension);

        TDeepCopy engine;
        engine.setCopyStateManager(new TDefaultCopyStateManager);
        const std::string what = c.what;
        int result = 0;
        if (what == "countIds") result = instance.countIds(nullptr, &engine, 0, 0, 0);
        if (what == "setIds") result = instance.setIds(&engine, 0);
        if (what == "assignIds") result = instance.assignIds(nullptr);
        // This operation returns nothing, so the result keeps its initial 0, and the table gives 0
        // for it.
        if (what == "changeReposit") instance.changeReposit(&other);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(overriding->calls, c.overriding);
        EXPECT_EQ(inherited->calls, c.inherited);
        EXPECT_EQ(inherited->m_refObjectId, c.inheritedRefId);
        // Both sides are truth values: the extension must have moved to the other repository in
        // the changeReposit case and must not have moved in any other.
        EXPECT_EQ(extension->getRepository() == &other, what == "changeReposit");
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
        // The session holds no components, so the instance would free the non-reusable task that
        // the unique_ptr also owns. The components are taken out first.
        instance.getComponents().clearAndDestroy();
    }
}

// Two components share the instance's own task and a third refers to a reusable one, so the same
// setup shows both that a repeated task is taken once and that a folder's task is left alone.
TEST(SessionInstanceCopies, ATaskSetHoldsEachTaskOnceAndStatusClearsOnlyTheInstancesOwnTask) {
    std::unique_ptr<TRepTask> own = sesinstTask(8, 0), shared = sesinstTask(21, 1);
    for (TRepTask* task : {own.get(), shared.get()}) task->setModified(1);
    TSessionTask session;
    TSessionInstance instance;
    instance.setTask(&session);
    instance.addComponent(sesinstComponent(TComponentInstance::kSuccessEmail, own.get()));
    instance.addComponent(sesinstComponent(TComponentInstance::kFailureEmail, own.get()));
    instance.addComponent(sesinstComponent(TComponentInstance::kPreSessionCommand, shared.get()));
    // Not every component has attributes, hence the null check. The attribute roots are marked so
    // that the clearing below can be told from a flag that was never set.
    for (TComponentInstance* component : instance.getComponents())
        if (component->m_attributeRoot != nullptr) component->m_attributeRoot->setModified(1);

    instance.changeStatus();
    EXPECT_EQ(own->isModified(), 0) << "the instance's own task is saved with it";
    EXPECT_NE(shared->isModified(), 0) << "a reusable task is the folder's";
    for (TComponentInstance* component : instance.getComponents())
        if (component->m_attributeRoot != nullptr) EXPECT_EQ(component->m_attributeRoot->isModified(), 0);

    // The set holds the addresses of the tasks as numbers. With the shared task already in it and
    // the own task used twice, anything but two entries would mean that a task was entered again,
    // and a caller freeing the set would free it twice.
    RWTValSortedVector<unsigned long> tasks;
    tasks.insert(reinterpret_cast<unsigned long>(shared.get()));  // a sibling gave it already
    instance.appendTaskSet(tasks);
    ASSERT_EQ(tasks.entries(), 2u);
    EXPECT_TRUE(tasks.contains(reinterpret_cast<unsigned long>(own.get())));
    // After handing over its tasks the instance must not refer to them any more. Its destructor
    // then has nothing to free, and the unique_ptrs remain the only owners.
    for (TComponentInstance* component : instance.getComponents())
        EXPECT_EQ(component->getRefObject(), nullptr);
}

// Knows the relational and application types by name; relational connections are SQL ones.
class SesinstKindsHost : public TRefRepository {
  public:
    // Called in this constructor's body because the overrides below are in force by then; called
    // from the base class's constructor, a virtual call would not reach them.
    SesinstKindsHost() { EXPECT_EQ(initObjectTree(), 0); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        const std::pair<unsigned, const QvUChar*> rows[] = {{TRepConnection::kRelational, u"Relational"},
                                                            {TRepConnection::kApplication, u"Application"}};
        for (const auto& [type, name] : rows) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectName(QvUString(name));
            out.append(entry);
        }
        return 0;
    }
    int fetchConnectionSubtypes(RWTPtrOrderedVector<TRepCnxSubtype>& out) override {
        auto* relational = new TRepCnxSubtype(TRepConnection::kRelational, 0);
        // This option marks the subtype as relational. The application subtype is added without
        // it, and so an application connection is left out of the expected lists below.
        relational->setBitOptions(TRepCnxSubtype::IS_RELATIONAL);
        out.append(relational);
        out.append(new TRepCnxSubtype(TRepConnection::kApplication, 0));
        return 0;
    }
};

// A connection is reported only when the instance itself gives it: its attribute is either at
// scope 2 or modified. Scope 2 counts as the instance's own for these attributes, while a
// component at scope 2 counts as inherited.
TEST(SessionInstanceDependents, ConnectionsOutsideExtensionsComeFromTheInstancesOwnSourceAndTarget) {
    struct Case {
        const char* what;
        const char16_t* source;  // attribute 7's value
        int sourceCounts;        // 0 inherited, 2 scope 2, 1 modified
        const char16_t* target;  // attribute 8's value
        int targetCounts;
        std::vector<std::string> expected;
    };
    // A value is the type's name, a colon and the connection's name. When source and target name
    // the same connection it is reported once, although the two attributes count for different
    // reasons, one by scope and one by being modified.
    const Case cases[] = {
        {"both set on the instance", u"Relational:db", 2, u"Relational:dw", 2, {"db", "dw"}},
        {"one connection twice", u"Relational:db", 2, u"Relational:db", 1, {"db"}},
        {"an inherited source", u"Relational:db", 0, u"Relational:dw", 1, {"dw"}},
        {"not an SQL connection", u"Application:app", 2, u"", 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope asserts;
        SesinstKindsHost host;
        std::vector<std::unique_ptr<TRepConnection>> connections;
        TSessionTask session;
        session.changeReposit(&host);
        for (auto [name, type] :
             {std::pair{u"db", TRepConnection::kRelational}, std::pair{u"dw", TRepConnection::kRelational},
              std::pair{u"app", TRepConnection::kApplication}}) {
            auto connection = std::make_unique<TRepConnection>();
            connection->changeReposit(&host);
            connection->setName(QvUString(name));
            connection->setObjectType(type);
            // The session looks connections up in this list, which holds plain pointers; the
            // vector outside keeps ownership of them.
            session.getLoadedConnections().push_back(connection.get());
            connections.push_back(std::move(connection));
        }
        TSessionInstance instance;
        instance.setTask(&session);
        auto attr = [](uint32_t id, const char16_t* value, int counts) {
            auto* node = new TRepObjectAttr;
            node->setAttrId(id);
            node->setAttrName(u"Connection Information");
            node->setAttrDataType(REP_ATTR_DT_TEXT);
            node->setValue(value);
            // The two marks are set separately, so each row exercises one reason for an attribute
            // to count. With 0 neither is set and the value passes for an inherited one.
            if (counts == 2) node->setOverrideScope(2);
            if (counts == 1) node->setModified(1);
            return node;
        };
        TRepObjectAttr* root = attr(TSessionTask::kSourceConnectionAttr, c.source, c.sourceCounts);
        root->setNext(attr(TSessionTask::kTargetConnectionAttr, c.target, c.targetCounts));
        instance.setAttributeRoot(root);

        TDepedencycollector collector;
        // The value 2048 lets the session through and 0x2000 the connections, so the collector
        // ends up with children of both kinds.
        collector.setFilter(0x2000 | 2048);
        EXPECT_EQ(instance.getDependents(&collector), 1);
        std::vector<std::string> seen;
        // 8192 is the same number as 0x2000. Keeping only children recorded under it leaves out
        // the session, and the names are compared in the order in which they were reported, source
        // before target.
        for (size_t i = 0; i < collector.getNoChildren(); ++i)
            if (collector.getDependencyTypeAt(i) == 8192)
                seen.push_back(collector.getChildAt(i)->getDispName().toUtf8());
        EXPECT_EQ(seen, c.expected);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
        // The list is emptied while the connections are still alive, so that the session,
        // destroyed before them, has no hold on objects the vector will free.
        session.getLoadedConnections().clear();
    }
}

}  // namespace

// Each session given to an instance takes its extensions, whether the instance owns the session
// or the session belongs to a workflow that may free it first.
TEST(SessionInstanceOwnership, EachSetTaskMovesTheExtensionsToTheSessionGiven) {
    // Both sessions are declared before the instance and so are destroyed after it, which keeps
    // the pointers held by the instance and its extension valid to the end.
    TSessionTask first, second;
    first.setName(QvUString(u"s_a"));
    second.setName(QvUString(u"s_b"));
    TSessionInstance instance;
    instance.changeReposit(sesinstRepository());
    instance.setTask(&first);
    TRepSessionExtension* extension = sesinstExtension(4);
    extension->setSession(&first);
    instance.addExtension(extension);
    // A session passed to setTask stays with its giver. The instance therefore has to move the
    // extensions itself, since the session they point to may go away without its knowing.
    ASSERT_EQ(instance.ownsTask(), 0);

    instance.setTask(&second);
    EXPECT_EQ(extension->getSession(), &second);
    // Going back to the first session shows that the move happens on each call and not just the
    // first time the session changes.
    instance.setTask(&first);
    EXPECT_EQ(extension->getSession(), &first);
    // Without a session the extension must hold null; if it kept the old pointer, it would dangle
    // once that session was freed.
    instance.setTask(nullptr);
    EXPECT_EQ(extension->getSession(), nullptr);
}
