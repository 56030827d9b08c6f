// Copying and replacing sessions: a plain copy shares the mapping and owns new parts that carry
// the source's ids and outlives its source, with the reusable task and connections the source
// fetched; the engine decides the mapping and the invalidation references; a qualifier reading
// two sources gives three extensions under its id; a replace that fails leaves the session as it
// was; the failure messages carry the operation; file descriptions made in one process never
// share an id.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "reposit/object/tinvldt.h"
#include "reposit/object/tobjattr.h"
#include "reposit/workflows/alltask.h"
#include "tests/reposit/sessions/sesscopykit.h"

using sesscopy::Engine;
using sesscopy::Fixture;
using sesscopy::MappingKit;

namespace {

// Gives the session's qualifier an attribute tree of another shape than its mapping instance's,
// so that no merge can carry its values over.
bool sesscopyUnmergeable(TSessionTask& session) {
    // Finds SQ and lengthens its attribute list by one node that the mapping instance does not
    // have. False means there was no list to change; callers assert on it, so a case cannot go on
    // with trees that still match.
    TSessWidgetInstance* qualifier = session.getSessWidgetInstance(u"SQ", 3);
    TRepObjectAttr* node = qualifier != nullptr ? qualifier->getAttributeRoot(0) : nullptr;
    if (node == nullptr) return false;
    while (node->getNext() != nullptr) node = node->getNext();
    auto* extra = new TRepObjectAttr;
    extra->setAttrId(999);
    node->setNext(extra);
    return true;
}

// The messages on a stream, "{n args}" each.
std::vector<std::string> sesscopyMessages(const zostrstream& out) {
    return vkit::written(out);
}

}  // namespace

// Whatever is compared as text or id must be equal in the copy, and whatever is compared by
// address must differ, save for the mapping, which is shared. The source is then destroyed and the
// copy read again, so a pointer left into the source would be followed after its target is gone.
TEST(SessionCopy, APlainCopySharesTheMappingOwnsNewPartsWithTheSourcesIdsAndOutlivesItsSource) {
    Fixture f;
    f.session->getInvalidateRefs()->insert(new TInvalidateRef(23, 9, 2, 1));
    const std::vector<std::string> instances = sesscopy::instancesOf(*f.session);
    const std::vector<std::string> extensions = sesscopy::extensionsOf(*f.session);
    // Five instances give four extensions: one for SQ, one each for SRC1 and SRC2 under SQ's
    // extension id, and one for TGT. LONE has nothing feeding it and gets none.
    ASSERT_EQ(extensions.size(), 4u) << "SQ, both sources under its id, and TGT";
    ASSERT_FALSE(f.session->getFileRefs().isEmpty());
    std::set<const void*> sourceParts;
    for (auto* p : f.session->getSessWidgetInstances()) sourceParts.insert(p);
    for (auto* p : f.session->getSessionExtensions()) sourceParts.insert(p);
    for (auto* p : f.session->getComponents()) sourceParts.insert(p);
    for (auto* p : f.session->getFileRefs()) sourceParts.insert(p);
    std::vector<std::pair<uint32_t, uint32_t>> files;
    for (const TSessFileRef* r : f.session->getFileRefs())
        files.emplace_back(r->getSessWidgInstId(), r->getFileDescId());

    std::unique_ptr<TSessionTask> copy = f.blank();
    // The copy and replace calls answer 1 for success and 0 for failure, while
    // createDefaultSession and the fetches answer 0 for success; the assertions in these tests
    // follow each convention.
    ASSERT_EQ(copy->copyObject(f.session.get(), 0, nullptr), 1);
    EXPECT_EQ(copy->getMapping(), &f.first.kit.mapping);
    EXPECT_EQ(copy->getName(), f.session->getName());
    EXPECT_EQ(sesscopy::instancesOf(*copy), instances);
    EXPECT_EQ(sesscopy::extensionsOf(*copy), extensions);
    EXPECT_EQ(copy->getComponents().size(), f.session->getComponents().size());
    std::vector<std::pair<uint32_t, uint32_t>> copiedFiles;
    for (const TSessFileRef* r : copy->getFileRefs())
        copiedFiles.emplace_back(r->getSessWidgInstId(), r->getFileDescId());
    EXPECT_EQ(copiedFiles, files);
    for (auto* p : copy->getSessWidgetInstances()) EXPECT_EQ(sourceParts.count(p), 0u);
    for (auto* p : copy->getSessionExtensions()) EXPECT_EQ(sourceParts.count(p), 0u);
    for (auto* p : copy->getComponents()) EXPECT_EQ(sourceParts.count(p), 0u);
    for (auto* p : copy->getFileRefs()) EXPECT_EQ(sourceParts.count(p), 0u);
    ASSERT_EQ(copy->getInvalidateRefs()->entries(), 1u);
    EXPECT_NE((*copy->getInvalidateRefs())[0], (*f.session->getInvalidateRefs())[0]);
    EXPECT_EQ((*copy->getInvalidateRefs())[0]->getObjectId(), 9u);

    // Nothing of the copy may still point into its source (the sanitizer watches).
    f.session.reset();
    // Each mapping instance points through its session attribute object to one session widget
    // instance. The copy must have taken this binding over, for LONE as well, or the mapping would
    // still lead to the destroyed source.
    for (TWidgetInstance* i : f.first.all()) {
        auto* bound = dynamic_cast<TSessWidgetInstance*>(i->getSessionAttrObject()->getRepositObject());
        ASSERT_NE(bound, nullptr);
        EXPECT_EQ(bound->getSessionTask(), copy.get());
    }
    for (TRepSessionExtension* e : copy->getSessionExtensions()) EXPECT_EQ(e->getSession(), copy.get());
    EXPECT_EQ(copy->isPartitionInfoValid(nullptr), 1);
    EXPECT_EQ(sesscopy::extensionsOf(*copy), extensions);
}

TEST(SessionCopy, WithoutAnEngineTheReusableTaskAndConnectionsTheSourceFetchedOutliveTheSource) {
    // A plain copy, and a plain replace of a session of the same mapping, both refer to the
    // source's reusable task and connection rather than copying them.
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replace" : "copy");
        Fixture f;
        TRepSessionExtension* writer = nullptr;
        for (TRepSessionExtension* e : f.session->getSessionExtensions())
            if (e->getExtnType() == 79) writer = e;
        ASSERT_NE(writer, nullptr);
        writer->addCnxRef(writer->createCnxRef());
        TRepCnxRef* reference = (*writer->getCnxRefs())[writer->getCnxRefs()->entries() - 1];
        reference->changeReposit(&f.host);
        std::unique_ptr<TSessionTask> target = f.blank();
        // The replace needs a target that is already a session of the same mapping. It is filled
        // before the task and the connection are fetched, so it can have got them from the replace
        // alone.
        if (replace) ASSERT_EQ(target->copyObject(f.session.get(), 0, nullptr), 1);

        // Fetched by the source itself, without a cache manager: the source's to free.
        TCommandTask stored;
        stored.m_taskId = 77;
        stored.m_reusable = 1;
        ASSERT_EQ(f.host.storeTask(stored), 0);
        TRepositObject* fetched = nullptr;
        ASSERT_EQ(f.session->fetchComponent(77, 0, 0, TComponentInstance::kPreSessionCommand, fetched), 0);
        auto* task = dynamic_cast<TRepTask*>(fetched);
        ASSERT_NE(task, nullptr);
        ASSERT_EQ(task->isReusable(), 1);
        auto* command = dynamic_cast<TComponentTaskInstance*>(TComponentInstance::findComponentByType(
            TComponentInstance::kPreSessionCommand, &f.session->getComponents()));
        ASSERT_NE(command, nullptr);
        ASSERT_EQ(command->setTask(task), 1);
        // The host builds connection 31 from this entry, type 79 and subtype 7, the kind of the
        // writer's extension.
        f.host.connections[31] = {79, 7};
        TRepConnection* connection = nullptr;
        ASSERT_EQ(f.session->fetchConnection(31, connection), 0);
        // The reference stands on the extension alone: its partitions have no counterpart to update.
        RefAssertScope quiet;
        reference->setConnection(connection);
        ASSERT_EQ(replace ? target->replaceObject(f.session.get(), 0, nullptr)
                          : target->copyObject(f.session.get(), 0, nullptr),
                  1);
        // From here on the task and the connection live only if the target shares their ownership;
        // reading their ids below would otherwise touch freed memory.
        f.session.reset();
        const TComponentInstance* copied = TComponentInstance::findComponentByType(
            TComponentInstance::kPreSessionCommand, &target->getComponents());
        ASSERT_NE(copied, nullptr);
        ASSERT_EQ(copied->getRefObject(), task) << "a reusable task is referred to, not copied";
        EXPECT_EQ(task->getObjectId(), 77u);
        EXPECT_EQ(task->isReusable(), 1);
        const TRepConnection* kept = nullptr;
        for (TRepSessionExtension* e : target->getSessionExtensions())
            for (TRepCnxRef* r : *e->getCnxRefs())
                if (r->getConnection() != nullptr) kept = r->getConnection();
        ASSERT_EQ(kept, connection);
        EXPECT_EQ(kept->getObjectId(), 31u);
        // The target frees them alone now (the sanitizer sees a leak or a second free).
        target.reset();
    }
}

// Two things keep the references: having no engine, or the task-level flag. An ordinary copy with
// an engine drops them, so one reference in the source becomes 0 in the middle case and 1 in the
// others.
TEST(SessionCopy, InvalidationReferencesAreCopiedWithoutAnEngineOrForATaskLevelCopy) {
    struct Case {
        bool engine;
        uint32_t flags;
        size_t references;
    } cases[] = {{false, 0, 1}, {true, 0, 0}, {true, TSessionTask::kCopyTaskLevel, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.engine) + "/" + std::to_string(c.flags));
        Fixture f;
        f.session->getInvalidateRefs()->insert(new TInvalidateRef(23, 9, 2, 1));
        // With nothing in over, the engine hands every object back as itself, so the copy stays on
        // the first mapping. It is built in each case but passed on in two of the three.
        Engine engine(&f.host);
        std::unique_ptr<TSessionTask> copy = f.blank();
        RefAssertScope quiet;
        ASSERT_EQ(copy->copyObject(f.session.get(), c.flags, c.engine ? &engine : nullptr), 1);
        EXPECT_EQ(copy->getInvalidateRefs()->entries(), c.references);
        EXPECT_EQ(copy->getMapping(), &f.first.kit.mapping) << "the engine gave the same mapping";
        EXPECT_EQ(sesscopy::extensionsOf(*copy), sesscopy::extensionsOf(*f.session));
    }
}

TEST(SessionCopy, WithTheEngineAQualifierOverTwoSourcesGivesThreeExtensionsUnderItsId) {
    Fixture f;
    // A second mapping of the same shape. Naming it in over as the counterpart of the first makes
    // the copy rebuild itself on other widget instances instead of sharing them.
    MappingKit second(f.host);
    Engine engine(&f.host);
    engine.over[&f.first.kit.mapping] = &second.kit.mapping;
    std::unique_ptr<TSessionTask> copy = f.blank();
    RefAssertScope quiet;
    ASSERT_EQ(copy->copyObject(f.session.get(), 0, &engine), 1) << engine.out.str().toUtf8();
    EXPECT_EQ(copy->getMapping(), &second.kit.mapping);
    // Rebuilt from the new mapping, the instances keep the ids their counterparts had.
    EXPECT_EQ(sesscopy::instancesOf(*copy), sesscopy::instancesOf(*f.session));
    // From a mapping instance through its session attribute object to the session widget instance
    // bound to it, or null if something else is bound.
    auto bound = [](TWidgetInstance* i) {
        return dynamic_cast<TSessWidgetInstance*>(i->getSessionAttrObject()->getRepositObject());
    };
    const uint32_t qualifierId = bound(second.qualifier)->getExtensionId();
    ASSERT_NE(qualifierId, 0u);
    // Adds one for each extension under SQ's id: SQ itself, SRC1 and SRC2. TGT has an id of its
    // own, so the sum is 3 and not 4.
    int sharing = 0;
    for (const TRepSessionExtension* e : copy->getSessionExtensions())
        sharing += e->getExtnId() == qualifierId;
    EXPECT_EQ(sharing, 3);
    EXPECT_NE(copy->getSessionExtension(bound(second.source1)->getInstanceId(), qualifierId), nullptr);
    EXPECT_NE(copy->getSessionExtension(bound(second.source2)->getInstanceId(), qualifierId), nullptr);
    EXPECT_EQ(copy->getSessionExtension(bound(second.lonely)->getInstanceId(), 0), nullptr);
    // Every file description made gets a temporary id of its own, shared with its reference.
    std::set<uint32_t> ids;
    for (const TSessFileRef* r : copy->getFileRefs()) {
        ASSERT_NE(r->getFileDesc(), nullptr);
        EXPECT_EQ(r->getFileDescId(), r->getFileDesc()->getFileId());
        // Temporary ids count down from 2147483646, and other tests in the process may have drawn
        // some already. The bound accepts 2146483647 up to the start, one million ids, instead of
        // an exact value.
        EXPECT_GT(r->getFileDescId(), 2147483646u - 1000000u);
        ids.insert(r->getFileDescId());
    }
    // As many distinct ids as references means no two share one; the next check rules out that
    // both counts are 0.
    EXPECT_EQ(ids.size(), copy->getFileRefs().entries());
    EXPECT_FALSE(ids.empty());

    // Matched against its source, SQ's new extension stands for the old one and each source's
    // extension under it for the old source's.
    ASSERT_EQ(copy->matchSWidgetIds(f.session.get(), 0, &engine), 1);
    ASSERT_EQ(copy->matchExtensionIds(f.session.get(), 0, &engine), 1);
    ASSERT_EQ(copy->matchSrcExtensionIds(f.session.get(), 0, &engine), 1);
    uint32_t old = 99;
    ASSERT_EQ(engine.getOldSubSequenceId(42, 41, 1002, qualifierId, &old), 1);
    EXPECT_EQ(old, qualifierId);
}

TEST(SessionCopy, ASessionWithoutAMappingGetsOnlyItsComponents) {
    // A replace rebuilds the session with an engine; a plain one pairs the components up.
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        Fixture f;
        std::unique_ptr<TSessionTask> source = f.blank();
        source->setName(u"s_bare");
        source->m_taskType = TSessionTask::kSessionType;
        // Taking over the components alone gives a session that has parts but no mapping.
        ASSERT_EQ(source->copyComponents(f.session.get(), 0, nullptr), 1);
        std::unique_ptr<TSessionTask> target = f.blank();
        target->m_taskType = TSessionTask::kSessionType;
        Engine engine(&f.host);
        // The option is keyed by the session being replaced, not by the source. The plain copy
        // does not pass the engine, so there it has no effect.
        engine.states->options[target.get()] = TDeepCopy::OptReplaced;
        RefAssertScope quiet;
        const int result = replace ? target->replaceObject(source.get(), 0, &engine)
                                   : target->copyObject(source.get(), 0, nullptr);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(target->getMapping(), nullptr);
        EXPECT_EQ(target->getComponents().size(), f.session->getComponents().size());
        EXPECT_TRUE(target->getSessWidgetInstances().isEmpty());
        EXPECT_TRUE(target->getSessionExtensions().isEmpty());
    }
}

// The source differs in three ways: the name, an added invalidation reference and a renamed widget
// instance. The first two must arrive, the third must not.
TEST(SessionReplace, ATaskLevelReplaceChangesOnlyTheHeaderAttributesAndInvalidationReferences) {
    Fixture f;
    std::unique_ptr<TSessionTask> source = f.blank();
    ASSERT_EQ(source->copyObject(f.session.get(), 0, nullptr), 1);
    source->setName(u"s_renamed");
    source->getInvalidateRefs()->insert(new TInvalidateRef(23, 5, 2, 1));
    source->getSessWidgetInstances()[0]->setInstanceName(u"ELSEWHERE");
    std::vector<const void*> parts;
    for (auto* p : f.session->getSessWidgetInstances()) parts.push_back(p);
    for (auto* p : f.session->getSessionExtensions()) parts.push_back(p);
    const std::vector<std::string> instances = sesscopy::instancesOf(*f.session);
    RefAssertScope quiet;
    ASSERT_EQ(f.session->replaceObject(source.get(), TSessionTask::kCopyTaskLevel, nullptr), 1);
    EXPECT_EQ(f.session->getName(), QvUString(u"s_renamed"));
    EXPECT_EQ(f.session->getInvalidateRefs()->entries(), 1u);
    std::vector<const void*> after;
    for (auto* p : f.session->getSessWidgetInstances()) after.push_back(p);
    for (auto* p : f.session->getSessionExtensions()) after.push_back(p);
    EXPECT_EQ(after, parts);
    EXPECT_EQ(sesscopy::instancesOf(*f.session), instances);
}

// The failing cases prove the all-or-nothing rule. The target is compared with snapshots of its
// texts and addresses taken before the call, so work done on the new parts must be thrown away
// without touching the old ones.
TEST(SessionReplace, AReplaceTakesTheSourcesPartsKeepingIdsAndAFailedOneChangesNothing) {
    struct Case {
        const char* what;
        bool engine;
        bool unmergeable;  // the source's qualifier has an attribute tree of another shape
        int result;
        std::vector<std::string> messages;
    } cases[] = {
        {"with the engine", true, false, 1, {}},
        {"failing with the engine", true, true, 0, {"60005 REPLACE,s_other"}},
        {"failing without an engine", false, true, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        MappingKit second(f.host);
        // The source is a session of the second mapping with another name.
        std::unique_ptr<TSessionTask> source = f.blank();
        source->setName(u"s_other");
        // Differs from the fixture's 41, so the id checked after the replace shows which session's
        // id survived.
        source->m_taskId = 52;
        {
            RefAssertScope quiet;
            ASSERT_EQ(source->createDefaultSession(7, 23, &second.kit.mapping), 0);
        }
        if (c.unmergeable) ASSERT_TRUE(sesscopyUnmergeable(*source));
        Engine engine(&f.host);
        engine.states->options[f.session.get()] = TDeepCopy::OptReplaced;
        const std::vector<std::string> instances = sesscopy::instancesOf(*f.session);
        const std::vector<std::string> extensions = sesscopy::extensionsOf(*f.session);
        std::vector<const void*> parts;
        for (auto* p : f.session->getSessWidgetInstances()) parts.push_back(p);
        for (auto* p : f.session->getComponents()) parts.push_back(p);
        RefAssertScope quiet;
        EXPECT_EQ(f.session->replaceObject(source.get(), 0, c.engine ? &engine : nullptr), c.result);
        // The message names the source, s_other, not the session being replaced, s_copy. Without
        // an engine nothing reaches its stream, so that failure shows in the result alone.
        EXPECT_EQ(sesscopyMessages(engine.out), c.messages);
        if (c.result == 1) {
            EXPECT_EQ(f.session->getMapping(), &second.kit.mapping);
            EXPECT_EQ(f.session->getName(), QvUString(u"s_other"));
            EXPECT_EQ(f.session->getObjectId(), 41u) << "the replaced session keeps its id";
            EXPECT_EQ(sesscopy::instancesOf(*f.session), instances);
            continue;
        }
        EXPECT_EQ(f.session->getMapping(), &f.first.kit.mapping);
        EXPECT_EQ(f.session->getName(), QvUString(u"s_copy"));
        EXPECT_EQ(sesscopy::instancesOf(*f.session), instances);
        EXPECT_EQ(sesscopy::extensionsOf(*f.session), extensions);
        std::vector<const void*> after;
        for (auto* p : f.session->getSessWidgetInstances()) after.push_back(p);
        for (auto* p : f.session->getComponents()) after.push_back(p);
        EXPECT_EQ(after, parts);
        // The first mapping's instances must still lead to the session's own parts and not to ones
        // built for the failed replace.
        for (TWidgetInstance* i : f.first.all())
            EXPECT_EQ(dynamic_cast<TSessWidgetInstance*>(i->getSessionAttrObject()->getRepositObject())
                          ->getSessionTask(),
                      f.session.get());
    }
}

// Each case compares the whole list of messages, so a second message after the first failure would
// be caught too. 60002 and 60005 carry the operation and the name, 60001 the name alone.
TEST(SessionCopy, FailuresAreToldOnTheEnginesStreamWithTheOperationAndTheSessionsName) {
    struct Case {
        const char* what;
        int failure;  // 1 the configuration refused, 2 unmergeable trees, 3 a chosen mapping not fetched
        std::vector<std::string> messages;
    } cases[] = {
        {"the configuration refused", 1, {"60002 COPY,s_copy"}},
        {"attribute trees of another shape", 2, {"60005 COPY,s_copy"}},
        {"chosen mapping not fetched", 3, {"60001 s_copy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        MappingKit second(f.host);
        Engine engine(&f.host);
        engine.over[&f.first.kit.mapping] = &second.kit.mapping;
        if (c.failure == 1) {
            ASSERT_NE(f.session->getSessionConfig(), nullptr);
            // An entry with a null counterpart makes the engine return null for the configuration;
            // without an entry it would hand the object back as itself.
            engine.over[f.session->getSessionConfig()] = nullptr;
        }
        if (c.failure == 2) ASSERT_TRUE(sesscopyUnmergeable(*f.session));
        // For a chosen mapping the copy has to fetch it, and the host's fetchMapping returns -1
        // for every request.
        if (c.failure == 3) engine.states->options[&f.first.kit.mapping] = TDeepCopy::OptChosen;
        std::unique_ptr<TSessionTask> copy = f.blank();
        RefAssertScope quiet;
        EXPECT_EQ(copy->copyObject(f.session.get(), 0, &engine), 0);
        EXPECT_EQ(sesscopyMessages(engine.out), c.messages);
    }
}

namespace {

// A session whose partitioning fails once told to.
class SesscopyGraphRefusing : public TSessionTask {
  public:
    // Off at first, so that a replace target can be built into a complete session before
    // partitioning is made to fail.
    bool refuse = false;
    int processGraph(const RWTPtrSortedVector<TSessWidgetInstance>* previous, int byId) override {
        return refuse ? -1 : TSessionTask::processGraph(previous, byId);
    }
};

}  // namespace

// The two failures come from different sides: the target itself refuses the partitioning, while
// the host refuses to list the extension kinds. Each has its own message number, with the
// operation in front of the source's name.
TEST(SessionCopy, FailedPartitioningAndExtensionStepsAreToldWithTheOperation) {
    struct Case {
        const char* what;
        bool replace;
        bool graph;  // the partitioning fails, else the extension kinds cannot be listed
        std::vector<std::string> messages;
    } cases[] = {
        {"copy, partitioning", false, true, {"60006 COPY,s_copy"}},
        {"copy, extensions", false, false, {"60007 COPY,s_copy"}},
        {"replace, partitioning", true, true, {"60006 REPLACE,s_copy"}},
        {"replace, extensions", true, false, {"60007 REPLACE,s_copy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        MappingKit second(f.host);
        Engine engine(&f.host);
        engine.over[&f.first.kit.mapping] = &second.kit.mapping;
        auto target = std::make_unique<SesscopyGraphRefusing>();
        target->changeReposit(&f.host);
        if (c.replace) {
            target->setName(u"s_target");
            target->m_taskId = 60;
            RefAssertScope quiet;
            ASSERT_EQ(target->createDefaultSession(7, 23, &second.kit.mapping), 0);
            engine.states->options[target.get()] = TDeepCopy::OptReplaced;
        }
        target->refuse = c.graph;
        f.host.refuseExtensionKinds = c.graph ? 0 : 1;
        RefAssertScope quiet;
        EXPECT_EQ(c.replace ? target->replaceObject(f.session.get(), 0, &engine)
                            : target->copyObject(f.session.get(), 0, &engine),
                  0);
        // The name s_copy is the source's in all four cases, also where the target is called
        // s_target.
        EXPECT_EQ(sesscopyMessages(engine.out), c.messages);
        if (c.replace)
            EXPECT_EQ(target->getName(), QvUString(u"s_target")) << "a failed replace changes nothing";
    }
}

TEST(SessionCopy, TemporaryFileDescriptionIdsCountDownAndAreNeverHandedOutTwice) {
    // No exact value is expected, since earlier tests in the process may have drawn ids;
    // 2147483646 is the highest possible.
    const uint32_t first = TSessionTask::nextTemporaryFileDescId();
    EXPECT_LE(first, 2147483646u);
    EXPECT_EQ(TSessionTask::nextTemporaryFileDescId(), first - 1);
    constexpr int kThreads = 8, kEach = 2000;
    // Sized before the threads start, so the outer vector never moves its elements. Each thread
    // appends to its own entry, and the counter is the one thing they share.
    std::vector<std::vector<uint32_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < kEach; ++i) drawn[t].push_back(TSessionTask::nextTemporaryFileDescId());
        });
    for (std::thread& thread : threads) thread.join();
    std::set<uint32_t> all;
    for (const auto& ids : drawn) all.insert(ids.begin(), ids.end());
    // The set drops duplicates, so all 8 * 2000 = 16000 draws must still be there, within a thread
    // and across threads.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
    // The largest id drawn by the threads lies below the second one drawn above: from a first id
    // of 2147483646, the threads can get at most 2147483644.
    EXPECT_LT(*all.rbegin(), first - 1);
}
