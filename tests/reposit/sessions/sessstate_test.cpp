// What a session and its transformation instances keep beside their archived fields: resource
// summaries, override marks, the complete-state and partitioned flags, and the objects the session fetches,
// which it frees only when it fetched them itself.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <tuple>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/workflows/alltask.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/hostilebytes.h"

namespace {

// A chain of attributes (id, value, data type); the first owns the rest.
TRepObjectAttr* sessStateAttrs(std::initializer_list<std::tuple<uint32_t, const char16_t*, int32_t>> rows) {
    // An empty list leaves first null, so the function returns nullptr rather than an empty node.
    // Nothing here frees the nodes; the caller gets the raw head and hands it on through
    // setAttributeRoot.
    TRepObjectAttr* first = nullptr;
    TRepObjectAttr* last = nullptr;
    for (const auto& [id, value, dataType] : rows) {
        auto* attr = new TRepObjectAttr;
        attr->setAttrId(id);
        attr->setAttrName(QvUString(u"attr"));
        attr->setValue(value);
        attr->setAttrDataType(dataType);
        // The first row becomes the head and each later one is hooked onto the previous node, so
        // the chain keeps the order of the rows and the head carries the id of the first row.
        if (last != nullptr)
            last->setNext(attr);
        else
            first = attr;
        last = attr;
    }
    return first;
}

// An instance of the widget type with count partitions.
std::unique_ptr<TSessWidgetInstance> sessStateInstance(uint32_t widgetType, uint32_t count) {
    // Instances made here share the id 7 and the name W. A test that puts two of them into one
    // session has to give the second another id first.
    auto instance = std::make_unique<TSessWidgetInstance>(7, u"W", widgetType);
    // Each partition takes the next free id before it is added, so ids run from 1 upwards;
    // getPartition(1) and getPartition(2) further down count on that. With a count of 0 the
    // instance has no partitions at all.
    for (uint32_t i = 0; i < count; ++i) {
        TWidgetPartition* partition = instance->createWidgetPartition();
        partition->setPartitionId(instance->nextPartitionId());
        instance->addPartition(partition);
    }
    return instance;
}

// Which attributes count towards the cache size depends on the widget type. Type 9 adds attributes
// 4 and 5 (100 + 23 = 123) and leaves out attribute 6 with its 1000; type 11 adds 13 and 14, type
// 12 adds 10 and 11, type 26 adds 6 and 7, and type 80 uses attribute 1.
TEST(SessWidgetResource, CacheSizesAddUpByWidgetType) {
    constexpr int32_t n64 = REP_ATTR_DT_NUMBER64;
    struct Case {
        uint32_t widgetType;
        TRepObjectAttr* tree;
        const char* cacheSize;
    };
    // The type 11 row adds 4294967296 and 1, which is beyond 32 bits, so the sum has to be formed
    // in a wider type. In the type 26 row an empty value adds nothing and raises no assert.
    const Case cases[] = {
        {9, sessStateAttrs({{4, u"100", n64}, {5, u"23", n64}, {6, u"1000", n64}}), "123"},
        {11, sessStateAttrs({{13, u"4294967296", n64}, {14, u"1", n64}}), "4294967297"},
        {12, sessStateAttrs({{10, u"2", n64}, {11, u"3", n64}}), "5"},
        {26, sessStateAttrs({{6, u"7", n64}, {7, u"", n64}}), "7"},
        {80, sessStateAttrs({{1, u"1000000", n64}}), "1000000"},
        {5, sessStateAttrs({{1, u"1000000", n64}}), "0"},  // keeps no cache
    };
    // Each row's tree is given to one instance only, so a row cannot be used a second time once
    // the loop has passed it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widgetType);
        auto instance = sessStateInstance(c.widgetType, 3);
        instance->setAttributeRoot(c.tree);
        // The three ids differ from each other and from the instance id 7, so a summary that mixed
        // up two of its fields would fail one of the checks below.
        instance->setWidgetId(40);
        instance->setPipelineId(2);
        instance->setRepartitionPoint(1);
        // Opened after the instance is set up, so the count covers just the building of the
        // summary and the reading of its size.
        RefAssertScope asserts;
        TWidgInstResource resource(instance.get());
        EXPECT_EQ(resource.m_cacheSize.toUtf8(), c.cacheSize);
        EXPECT_EQ(asserts.count(), 0u);
        EXPECT_EQ(resource.m_sessWidgInstId, 7u);
        EXPECT_EQ(resource.m_widgetId, 40u);
        EXPECT_EQ(resource.m_widgetType, c.widgetType);
        EXPECT_EQ(resource.m_pipelineId, 2u);
        EXPECT_EQ(resource.m_numPartitions, 3u);
        EXPECT_EQ(resource.m_bRepartitionPoint, 1);
    }
    // A size the attribute cannot give is reported, not guessed.
    auto instance = sessStateInstance(80, 1);
    // Text that is no number leaves the size at 0 and raises exactly one assert. That sets it
    // apart from the empty value in the table, which also counts as 0 but silently.
    instance->setAttributeRoot(sessStateAttrs({{1, u"many", n64}}));
    RefAssertScope asserts;
    TWidgInstResource resource(instance.get());
    EXPECT_EQ(resource.m_cacheSize.toUtf8(), "0");
    EXPECT_EQ(asserts.count(), 1u);
}

// The summary is written as a single block with tags 1 to 7 in order. Adding, dropping or
// reordering a tag changes the archived form and fails the first check, even if reading and
// writing still agree with each other.
TEST(SessWidgetResource, ArchiveKeepsSevenTagsAndSurvivesHostileBytes) {
    TWidgInstResource resource;
    resource.m_sessWidgInstId = 3;
    // 4294967297 is 2^32 + 1, so this value would be cut down to 1 if the size passed through a
    // 32-bit number on its way to or from the archive.
    resource.m_cacheSize = u"4294967297";
    resource.m_numPartitions = 2;
    EXPECT_EQ(msgs_test::blockTags(resource, 0), (std::vector<short>{1, 2, 3, 4, 5, 6, 7}));
    const msgs_test::Bytes bytes = msgs_test::writeRoot(resource);
    std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
    auto* read = msgs_test::as<TWidgInstResource>(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->m_cacheSize, resource.m_cacheSize);
    // Writing the object that was read must give the same bytes again, which also covers the
    // fields that are not compared one by one.
    EXPECT_EQ(msgs_test::writeRoot(*read), bytes);
    expectHostileBytesReadOrFailWithoutHarm(bytes, msgs_test::readRoot, msgs_test::writeRoot);
}

// Only attributes marked as modified take the scope. The instance's own get the 4 that was passed,
// those of a live partition get 4 | 0x10 = 0x14, and a deleted partition is passed over, so its
// modified attribute stays at 0.
TEST(SessWidgetScope, ModifiedValuesTakeTheScopeAndLivePartitionsItsPartitionBit) {
    auto instance = sessStateInstance(5, 2);
    // Every call builds a new chain, because each holder needs one of its own. Only the root,
    // attribute 1, is marked modified; attribute 2 is there to show that its scope stays 0.
    auto tree = [] {
        TRepObjectAttr* root = sessStateAttrs({{1, u"a", 2}, {2, u"b", 2}});
        root->setModified(1);
        return root;
    };
    instance->setAttributeRoot(tree());
    for (TWidgetPartition* partition : instance->getPartitions()) partition->setAttributeRoot(tree());
    // This has to come before updateOverrideScope, which looks at the deleted mark while it goes
    // through the partitions.
    instance->getPartition(2)->setDeleted(1);
    instance->updateOverrideScope(4);
    struct Case {
        TRepObjectAttr* root;
        int32_t modified, untouched;
    };
    const Case cases[] = {
        {instance->getAttributeRoot(0), 4, 0},
        {instance->getPartition(1)->getAttributeRoot(), 0x14, 0},
        {instance->getPartition(2)->getAttributeRoot(), 0, 0},  // deleted
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.root->getOverrideScope(), c.modified);
        EXPECT_EQ(c.root->find(2)->getOverrideScope(), c.untouched);
    }

    // The session marks its instances at their own level.
    TSessionTask session;
    // The session takes over the released pointer. The instance has no partitions, so only its own
    // attributes can be marked.
    auto* held = sessStateInstance(5, 0).release();
    held->setAttributeRoot(tree());
    session.addSessWidgetInstance(held);
    RefAssertScope asserts;
    // The session is called with 1, yet the instance's attribute ends up with 4: the session does
    // not pass its own scope down but uses the level that belongs to instances.
    session.updateOverrideScope(1);
    EXPECT_EQ(held->getAttributeRoot(0)->getOverrideScope(), 4);
    EXPECT_EQ(asserts.count(), 0u);
}

// A new session and a new file description both report object version 1, class version 1 and
// lowest downgrade version 1. The partitioned flag is 0 while every instance has one partition and
// 1 as soon as one of them has several.
TEST(SessionTaskState, StartsAtVersionOneAndIncompleteAndKnowsWhenItIsPartitioned) {
    TSessionTask session;
    EXPECT_EQ(session.getCurObjVersion(), 1u);
    TRepFileDesc desc;
    EXPECT_EQ(desc.getCurObjVersion(), 1u);
    for (const TRepositObject* object :
         {static_cast<const TRepositObject*>(&session), static_cast<const TRepositObject*>(&desc)}) {
        EXPECT_EQ(object->getClassVersion(), 1u);
        EXPECT_EQ(object->getLowestDowngradeVersion(), 1u);
    }
    EXPECT_EQ(session.isFetched(), 0);
    session.setFetched(1);
    EXPECT_EQ(session.isFetched(), 1);
    auto* one = sessStateInstance(9, 1).release();
    session.addSessWidgetInstance(one);
    // One instance with a single partition is not partitioning, so the flag has to stay 0 here;
    // this guards against merely counting instances or partitions.
    session.setIsPartitionedFlag();
    EXPECT_EQ(session.isSessionPartitioned(), 0);
    auto* three = sessStateInstance(9, 3).release();
    // The builder gave both instances the id 7; the second gets 8 so that the session holds two
    // distinct ones.
    three->setInstanceId(8);
    session.addSessWidgetInstance(three);
    // The flag is worked out again after the second instance has been added, so that its three
    // partitions are taken into account.
    session.setIsPartitionedFlag();
    EXPECT_EQ(session.isSessionPartitioned(), 1);
}

// Without instances the check answers 1 and the fix answers 0, neither raising an assert. The rest
// covers the search for the configuration component and the two ways of resetting the marks on an
// instance.
TEST(SessionTaskState, PassesOverNoInstancesAnswerWithoutWaiting) {
    TSessionTask session;
    RefAssertScope asserts;
    EXPECT_EQ(session.checkPartitionTypesForAllWgtInst(1, u"name", 0, 0), 1);
    EXPECT_EQ(session.fixPartitionTypesForAllWgtInst(), 0);
    EXPECT_EQ(session.getSessionConfigComponent(0), nullptr);
    auto* config = new TConfigInstance;
    // A component of another kind goes in first, so the lookup has to pass over it and pick the
    // configuration by its kind instead of taking the first entry.
    session.addComponent(new TComponentTaskInstance);
    session.addComponent(config);
    EXPECT_EQ(session.getSessionConfigComponent(0), config);
    EXPECT_EQ(asserts.count(), 0u);

    // Marks of the partitioning passes are cleared for the next walk.
    auto* instance = sessStateInstance(5, 1).release();
    instance->setProcessed(1);
    instance->setCanPartitionDownstream(0);
    session.addSessWidgetInstance(instance);
    // With 0 only the processed mark is cleared and canPartitionDownstream keeps its 0. With 1 the
    // downstream mark is also set back to 1, so a caller that needs what an earlier pass found out
    // must pass 0.
    session.resetProcessedGraph(0);
    EXPECT_EQ(instance->isProcessed(), 0);
    EXPECT_EQ(instance->canPartitionDownstream(), 0);
    session.resetProcessedGraph(1);
    EXPECT_EQ(instance->canPartitionDownstream(), 1);
}

// The counters are set from the highest id held, not from the number of entries or the last one
// added: extensions 5 and 2, added in that order, make the next id 6.
TEST(SessionTaskIds, CountersFollowTheHighestIdsHeld) {
    TSessionTask session;
    for (uint32_t id : {5u, 2u}) {
        auto* extension = new TRepSessionExtension;
        extension->setSessWidgInstId(id);
        extension->setExtnId(id);
        session.addExtension(extension);
    }
    session.setHighestExtensionId();
    EXPECT_EQ(session.nextExtensionId(), 6u);
    struct Row {
        uint32_t id, pipeline, stage;
    };
    // The highest pipeline (4) and the highest stage (7) sit on different instances, so each
    // maximum must be found separately. The next ids are then 5 and 8.
    for (const Row& r : {Row{1, 3, 7}, Row{2, 4, 2}}) {
        auto* instance = sessStateInstance(5, 0).release();
        instance->setInstanceId(r.id);
        instance->setPipelineId(r.pipeline);
        instance->setStageId(r.stage);
        session.addSessWidgetInstance(instance);
    }
    session.setHighestPipelineStageId();
    EXPECT_EQ(session.nextPipelineId(), 5u);
    EXPECT_EQ(session.nextStageId(), 8u);
    // A list passed in is used in place of the session's own instances. This one is empty, so the
    // stage counter starts over and hands out 1 even though the session still holds stage 7.
    RWTPtrSortedVector<TSessWidgetInstance> none;
    session.setHighestPipelineStageId(&none);
    EXPECT_EQ(session.nextStageId(), 1u);
}

// The last argument picks the rule. With 1 the mapping instance id 11 leads to the second entry,
// though its mapplet name differs from the probe's; with 0 the pair of names "a" and "" leads to
// the third, though its mapping instance id is 12.
TEST(SessionTaskIds, FetchedInstancesMatchByMappingInstanceOrByExactNames) {
    auto named = [](uint32_t id, const char16_t* name, const char16_t* mapplet, uint32_t widgetInstId) {
        auto* instance = new TSessWidgetInstance(id, name, 5);
        instance->setMappletInstName(mapplet);
        instance->setWidgetInstId(widgetInstId);
        return instance;
    };
    RWTPtrSortedVector<TSessWidgetInstance> fetched;
    fetched.insert(named(1, u"A", u"M", 10));
    fetched.insert(named(2, u"a", u"M", 11));
    fetched.insert(named(3, u"a", u"", 12));
    // The probe's own id 9 is held by no entry, so a match cannot come from the instance id. The
    // probe never enters the list and is freed by its own pointer.
    std::unique_ptr<TSessWidgetInstance> probe(named(9, u"a", u"", 11));
    EXPECT_EQ(TSessionTask::findFetchedSessWidgInst(probe.get(), fetched, 1), fetched[1]);
    EXPECT_EQ(TSessionTask::findFetchedSessWidgInst(probe.get(), fetched, 0), fetched[2]);
    // The list has the mapplet name "M" but not "m", so a comparison that ignored case would
    // return the second entry here instead of nothing.
    probe->setMappletInstName(u"m");
    EXPECT_EQ(TSessionTask::findFetchedSessWidgInst(probe.get(), fetched, 0), nullptr) << "names are exact";
    // The list does not free its elements when it goes out of scope, so they are destroyed here,
    // after the last use of fetched.
    fetched.clearAndDestroy();
}

// Gathering skips the reference that names the session itself, stops after one reason if firstOnly
// is set, and gives an empty list for a new session. A missing list is answered with -1, an empty
// result with 0.
TEST(SessionTaskInvalidation, ReasonsLeaveOutTheSessionItselfAndANewSessionHasNone) {
    TSessionTask session;
    // Task id and folder are set before the reference is built from the session, so that it
    // carries the identity by which it is left out later.
    session.m_taskId = 4;
    session.setSubjectId(2);
    session.getInvalidateRefs()->insert(new TInvalidateRef(&session));
    session.getInvalidateRefs()->insert(new TInvalidateRef(2, 30, 21, 1));
    session.getInvalidateRefs()->insert(new TInvalidateRef(2, 31, 21, 1));
    EXPECT_EQ(session.gatherInvltReasons(nullptr, 0), -1);
    struct Case {
        int isNew, firstOnly;
        std::vector<uint32_t> ids;
    };
    const Case cases[] = {{0, 0, {30, 31}}, {0, 1, {30}}, {1, 0, {}}};
    for (const Case& c : cases) {
        session.setNew(c.isNew);
        // A new list for every case, as results would otherwise pile up. It only borrows the
        // references, which still belong to the session, so nothing is freed here.
        RWTValOrderedVector<TInvalidateRef*> reasons(4);
        EXPECT_EQ(session.gatherInvltReasons(&reasons, c.firstOnly), 0);
        std::vector<uint32_t> ids;
        for (TInvalidateRef* ref : reasons) ids.push_back(ref->getObjectId());
        EXPECT_EQ(ids, c.ids);
    }
    // The last case left the session marked as new, a state in which it has no reasons, so that is
    // undone first. Clearing the modified flag then makes sure that a nonzero value comes from the
    // check alone.
    session.setNew(0);
    session.setModified(0);
    session.checkShortcutInvltReasons();
    EXPECT_NE(session.isModified(), 0);
}

// Attribute 1 is copied from the instance to both partitions, replacing their empty text.
// Attribute 2 carries the scope bit 0x10, which marks it as set per partition, so each partition
// keeps "own".
TEST(SessionTaskPartitions, SessionLevelValuesReachEveryPartitionButPerPartitionOnesDoNot) {
    auto instance = sessStateInstance(5, 2);
    auto tree = [](const char16_t* first, const char16_t* second) {
        TRepObjectAttr* root = sessStateAttrs({{1, first, 2}, {2, second, 2}});
        root->find(2)->setAttrScope(0x10);
        return root;
    };
    instance->setAttributeRoot(tree(u"session", u"kept apart"));
    for (TWidgetPartition* partition : instance->getPartitions())
        partition->setAttributeRoot(tree(u"", u"own"));
    TSessionTask session;
    RefAssertScope asserts;
    session.propagateNPSessionLevelOverrideToPartitions(instance.get());
    // A null instance is accepted and ignored; the assert count at the end covers this call as
    // well.
    session.propagateNPSessionLevelOverrideToPartitions(nullptr);
    for (TWidgetPartition* partition : instance->getPartitions()) {
        EXPECT_EQ(partition->getAttributeRoot()->find(1)->getAttrValue().toUtf8(), "session");
        EXPECT_EQ(partition->getAttributeRoot()->find(2)->getAttrValue().toUtf8(), "own");
    }
    EXPECT_EQ(asserts.count(), 0u);
}

// A repository and a cache manager that hand out what a session fetches. The cache manager's
// objects are the test's: the session must leave them alone.
class SessStateRepository : public TRefRepository {
  public:
    // Counts the call and returns whatever completeResult says, so a test can make the fetch fail
    // first and succeed later. The session passed in is not touched.
    int fetchSessionComplete(unsigned, unsigned, unsigned, TSessionTask*, eQVShortCutMode,
                             zostream*) override {
        ++completeFetches;
        return completeResult;
    }
    int fetchSessionWithoutMapping(unsigned, unsigned, unsigned, TSessionTask*, eQVShortCutMode,
                                   zostream*) override {
        ++headerFetches;
        return 0;
    }
    // Notes the folder and the override flag as they stand during the call, because the session
    // puts both back before its fetchMapping returns and a later look would miss them. No mapping
    // is handed out, even on success.
    int fetchMapping(unsigned id, unsigned, unsigned, TLoaderMapping*& out, eQVShortCutMode, TRepWidget*, int,
                     unsigned) override {
        folderDuringFetch = getProjId();
        overrideDuringFetch = GetSessionOverrideFlag();
        out = nullptr;
        return id == 0 ? -1 : 0;
    }
    int completeFetches = 0, headerFetches = 0, completeResult = 0;
    unsigned folderDuringFetch = 0, overrideDuringFetch = 0;
    // Makes a new object on each call and keeps no pointer to it, so the receiver has to free it.
    // The two fetches below work the same way.
    int fetchConnection(unsigned id, TRepConnection*& out) override {
        out = new TRepConnection;
        out->setConnectionId(id);
        return 0;
    }
    int fetchSessionConfig(unsigned, unsigned id, unsigned, unsigned, unsigned, TRepositObject*& out,
                           eQVShortCutMode) override {
        auto* config = new TSessionConfig;
        config->m_objectId = id;
        out = config;
        return 0;
    }
    int fetchTask(unsigned, unsigned id, unsigned, unsigned, TRepositObject*& out, eQVShortCutMode) override {
        auto* task = new TCommandTask;
        task->m_taskId = id;
        out = task;
        return 0;
    }
};

class SessStateCache : public TCacheManager {
  public:
    explicit SessStateCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    // Hands out the address of a member, so every call returns the same object, renumbered to the
    // id last asked for.
    TRepConnection* getConnection(unsigned id, int, int, int) override {
        m_connection.setConnectionId(id);
        return &m_connection;
    }
    TSessionConfig* getSessCfg(unsigned id, unsigned, unsigned, int, int, int) override {
        m_config.m_objectId = id;
        return &m_config;
    }
    TRepTask* getTask(unsigned id, unsigned, unsigned, int, int, int, int) override {
        m_task.m_taskId = id;
        return &m_task;
    }

    TRepositoryBase* m_repository;
    // These objects are held by value and live as long as the cache manager. They were not
    // allocated on their own, so a session that deleted one would corrupt memory.
    TRepConnection m_connection;
    TSessionConfig m_config;
    TCommandTask m_task;
};

// A failed deep fetch leaves the session unfetched, so the next call asks the repository again; a
// successful one is remembered. Three calls therefore make two fetches: one that fails, one that
// succeeds and one that is answered without asking.
TEST(SessionTaskFetch, DeepAndShallowFetchesHappenOnceAndTheMappingIsReadWithTheSessionsSettings) {
    SessStateRepository repository;
    {
        TSessionTask session;
        session.changeReposit(&repository);
        session.m_taskId = 4;
        session.setSubjectId(2);
        repository.completeResult = -1;
        EXPECT_EQ(session.deepFetch(0), -1);
        EXPECT_EQ(session.isFetched(), 0);
        repository.completeResult = 0;
        EXPECT_EQ(session.deepFetch(0), 0);
        EXPECT_EQ(session.deepFetch(0), 0);
        EXPECT_EQ(session.isFetched(), 1);
        EXPECT_EQ(repository.completeFetches, 2);
    }
    // A second session is used so that the shallow fetch starts without the state left by the deep
    // one.
    TSessionTask header;
    header.changeReposit(&repository);
    header.m_taskId = 5;
    header.setSubjectId(2);
    EXPECT_EQ(header.shallowFetch(), 0);
    EXPECT_EQ(header.shallowFetch(), 0);
    EXPECT_EQ(header.isShallowFetched(), 1);
    EXPECT_EQ(repository.headerFetches, 1);

    // Inside the server the session's override setting (attribute 105) holds during the fetch.
    header.setAttributeRoot(sessStateAttrs({{105, u"1", 1}}));
    // Folder 9 is current before the call and must be current again after it, while the fetch
    // itself has to see the session's folder 2.
    repository.setProjId(9);
    for (int server : {0, 1}) {
        SCOPED_TRACE(server);
        repository.setIsServer(server);
        // The flag is cleared before each round, so the 1 seen during the server round comes from
        // the session's attribute, and the 0 checked afterwards shows that the old value was put
        // back.
        repository.SetSessionOverrideFlag(0);
        EXPECT_EQ(header.fetchMapping(2, 7, 0, 0), nullptr);
        EXPECT_EQ(repository.folderDuringFetch, 2u);
        EXPECT_EQ(repository.overrideDuringFetch, static_cast<unsigned>(server));
        EXPECT_EQ(repository.getProjId(), 9u);
        EXPECT_EQ(repository.GetSessionOverrideFlag(), 0u);
    }
}

// The same bytes are read twice. Without a repository in the archive context the session has no
// cache manager; with one it takes the manager that was set on that repository.
TEST(SessionTaskFetch, ASessionReadForARepositoryTakesItsCacheManager) {
    SessStateRepository repository;
    SessStateCache cache(&repository);
    repository.setCacheManager(&cache);
    TSessionTask session;
    const msgs_test::Bytes bytes = msgs_test::writeRoot(session);
    for (TRepositoryBase* given :
         {static_cast<TRepositoryBase*>(nullptr), static_cast<TRepositoryBase*>(&repository)}) {
        // The archive is given only the address of the context, so the context is declared first
        // and outlives the reader.
        QvArchContext context(given, 1);
        QvBufferArchive reader(bytes.data(), bytes.size());
        reader.setArchContext(&context);
        std::unique_ptr<TObject> back(reader.readRootObject());
        auto* read = dynamic_cast<TSessionTask*>(back.get());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getCacheManager(), given != nullptr ? &cache : nullptr);
    }
}

TEST(SessionTaskOwnership, ASessionHoldingCacheOwnedObjectsDiesFreeingOnlyItsOwn) {
    SessStateRepository repository;
    SessStateCache cache(&repository);
    // Declared outside the block, so that asserts raised while the session is being destroyed are
    // counted too.
    RefAssertScope asserts;
    {
        TSessionTask session;
        session.changeReposit(&repository);
        TRepConnection* connection = nullptr;
        TRepositObject* object = nullptr;
        // Fetched by the session itself: its own, freed with it (a second configuration replaces
        // and frees the first).
        EXPECT_EQ(session.fetchConnection(5, connection), 0);
        EXPECT_EQ(session.getConnection(5), connection);
        EXPECT_EQ(session.fetchComponent(6, 0, 0, TSessionTask::kSessionConfigComponent, object), 0);
        EXPECT_EQ(session.fetchComponent(7, 0, 0, TSessionTask::kSessionConfigComponent, object), 0);
        EXPECT_EQ(session.getSessionConfig(), object);
        // Component type 2 leads to the repository's fetchTask, and the task joins the component
        // tasks instead of replacing an earlier one as a configuration does.
        EXPECT_EQ(session.fetchComponent(8, 0, 0, 2, object), 0);
        // Handed out by the cache manager: the cache manager's, never freed by the session.
        session.setCacheManager(&cache);
        EXPECT_EQ(session.fetchConnection(9, connection), 0);
        EXPECT_EQ(connection, &cache.m_connection);
        EXPECT_EQ(session.fetchConnection(9, connection), 0);
        // Connections 5 and 9 make two entries; the second request for 9 adds nothing, even though
        // the cache manager hands out the same pointer again.
        EXPECT_EQ(session.getLoadedConnections().size(), 2u) << "loaded once";
        EXPECT_EQ(session.fetchComponent(10, 0, 0, TSessionTask::kSessionConfigComponent, object), 0);
        EXPECT_EQ(session.getSessionConfig(), &cache.m_config);
        EXPECT_EQ(session.fetchComponent(11, 0, 0, 2, object), 0);
        EXPECT_EQ(object, &cache.m_task);
        EXPECT_EQ(session.getComponentTasks().entries(), 2u);
    }
    EXPECT_EQ(asserts.count(), 0u);
    // Still whole after the session has gone (the sanitizer would see a double free).
    EXPECT_EQ(cache.m_connection.getObjectId(), 9u);
    // The ids are the ones last asked for, 10 for the configuration and 11 for the task, and
    // reading them touches the objects again after the session's destructor has run.
    EXPECT_EQ(cache.m_config.getObjectId(), 10u);
    EXPECT_EQ(cache.m_task.m_taskId, 11u);
}

}  // namespace
