// A session's ids, its identity and the connections a copy gives it: sub-object ids untouched
// by a task-only id pass, shortcut ids moved once, ids assigned part by part up to the first
// failure, a reusable session's identity, reference time and lock handed to the tasks its changed
// components run, status settled in every tree, every part moved to another repository, each
// dependency kind collected under its own filter bit, names compared ignoring case, instances
// matched to their predecessors, and each required reference given the most fitting connection.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/export/tdepcollector.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/workflows/alltask.h"
#include "tests/reposit/sessions/sesscopykit.h"

namespace {

// A state manager under which every object counts as copied, so that the engine sets ids.
class SessidentCopiedStates : public TDefaultCopyStateManager {
  public:
    // The argument is ignored, so the engine gets the same answer for the session, for its parts
    // and for the tasks its components run.
    TCopyOption getTargetObjectCopyOption(const TRepositObject*) override { return TDeepCopy::OptCopied; }
};

// The session takes the component but only borrows the task, which may be null. A caller whose
// task lives on the stack or in a smart pointer has to call setTask(nullptr) on the component
// before that task or the session goes. The modified argument matters to the tests below: it helps
// decide whether the task is handed the session's id, reference time and lock.
TComponentTaskInstance* sessidentTaskComponent(TSessionTask& session, TRepTask* task, int modified) {
    auto* component = new TComponentTaskInstance;
    component->changeReposit(session.getRepository());
    component->m_componentType = TComponentInstance::kPreSessionCommand;
    component->m_objectType = TComponentInstance::kCommandTaskType;
    component->m_session = &session;
    component->setTask(task);
    component->setModified(modified);
    session.addComponent(component);
    return component;
}

// A writer (79) or reader (78) extension of the session with one required reference allowing
// relational connections of subtype 1, and holding connection when given.
TRepCnxRef* sessidentReference(TSessionTask& session, uint32_t type, uint32_t instanceId,
                               TRepConnection* connection, const QvUChar* variable = nullptr) {
    // The extension is filled in completely before the session is given it. The instance id serves
    // as the extension id too, so instance 8 is reported as "extension 8 of instance 8".
    TRepSessionExtension* extension = session.createNewExtension();
    extension->setExtnType(type, type == 79 ? 7 : 5);
    extension->setSessWidgInstId(instanceId);
    extension->setExtnId(instanceId);
    TRepCnxRef* reference = extension->createCnxRef();
    reference->setIsRequired(1);
    reference->setConnectionNumber(1);
    // The allowed type is 73 with subtype 1, which is what sessidentConnection builds by default.
    // A connection of type 73 and subtype 9 therefore does not fit this reference.
    auto* allowed = new TRepCnxType;
    allowed->setCnxType(73);
    allowed->setCnxSubtype(1);
    allowed->setBitOptions(1);
    reference->getAllowedTypes()->append(allowed);
    // With neither a connection nor a variable the reference stays open although it is required,
    // which is the state setDefaultConnectionsAfterCopy looks for.
    if (connection != nullptr) reference->setConnectionObject(connection);
    if (variable != nullptr) reference->setVariable(variable);
    extension->addCnxRef(reference);
    session.addExtension(extension);
    return reference;
}

// The caller owns the result, and an extension reference given it holds a plain pointer. The
// default subtype is the one sessidentReference allows.
TRepConnection* sessidentConnection(uint32_t id, uint32_t subtype = 1) {
    auto* connection = new TRepConnection;
    connection->setConnectionId(id);
    connection->setObjectType(73);
    connection->setSubType(subtype);
    return connection;
}

}  // namespace

TEST(SessionIds, ATaskOnlyIdPassLeavesTheSubObjectIdsAlone) {
    // The same fixture is run with the task-only flag and without it. The second run shows that
    // the ids do move in a full pass, so the first cannot succeed merely because the engine sets
    // nothing.
    for (uint32_t flags : {uint32_t{TSessionTask::kCopyTaskIdsOnly}, uint32_t{0}}) {
        SCOPED_TRACE(flags);
        sesscopy::Fixture f;
        TDeepCopy engine;
        engine.setCopyStateManager(new SessidentCopiedStates);
        engine.setTargetRepository(&f.host);
        std::vector<uint32_t> before;
        for (const TSessFileRef* r : f.session->getFileRefs()) before.push_back(r->getFileDescId());
        // Without a file reference both lists would be empty and equal, and the task-only case
        // would pass having checked nothing.
        ASSERT_FALSE(before.empty());
        RefAssertScope quiet;
        ASSERT_EQ(f.session->setIds(&engine, flags), 1);
        std::vector<uint32_t> after;
        for (const TSessFileRef* r : f.session->getFileRefs()) after.push_back(r->getFileDescId());
        // One comparison serves both runs: with the flag the lists must be equal, and with flags 0
        // they must differ.
        EXPECT_EQ(after == before, flags != 0);
    }
}

// Parts whose new ids the copy cannot give, each answering 0 as a refused id step does.
class SessidentRefusedFileDesc : public TRepFileDesc {
  public:
    int setIds(TDeepCopy*, uint32_t) override { return 0; }
};
class SessidentRefusedConnection : public TRepConnection {
  public:
    int setIds(TDeepCopy*, uint32_t) override { return 0; }
};
class SessidentRefusedTask : public TCommandTask {
  public:
    int setIds(TDeepCopy*, uint32_t) override { return 0; }
};

// A part of each kind whose ids are refused fails the session's ids, naming the session and the
// part, and the parts after it are not asked; with the part's ids given, the session's are set.
TEST(SessionIds, APartWhoseIdsAreRefusedFailsTheSessionNamingThePart) {
    // The report names a file reference by its instance and an extension by its own id and its
    // instance. For a component the test asks only for the word itself.
    const struct {
        const char* part;
        const char* named;  // what the report names the part by
    } cases[] = {{"file reference", "file reference of instance 7"},
                 {"extension", "extension 8 of instance 8"},
                 {"component", "component"}};
    for (const auto& c : cases) {
        // Each part is also run with its ids given, so a failure in the refused run comes from the
        // refusal and not from how the session was set up.
        for (bool refused : {false, true}) {
            SCOPED_TRACE(std::string(c.part) + (refused ? ", refused" : ", given"));
            sesscopy::Host host;
            TSessionTask session;
            session.changeReposit(&host);
            session.setName(u"s_refused");
            session.m_taskType = TSessionTask::kSessionType;
            session.m_taskId = 900;
            std::unique_ptr<TRepConnection> connection(refused ? new SessidentRefusedConnection
                                                               : sessidentConnection(11));
            // The connection is made in every case, but only the extension case attaches it to the
            // session.
            connection->changeReposit(&host);
            TCommandTask given;
            SessidentRefusedTask refusing;
            const std::string part = c.part;
            if (part == "file reference") {
                auto* reference = new TSessFileRef;  // the session's
                // Instance 7 here and instance 8 for the extension are the numbers the expected
                // report texts contain, so they have to change together with the table above.
                reference->setSessWidgInstId(7);
                reference->setFileDesc(refused ? new SessidentRefusedFileDesc : new TRepFileDesc);
                reference->getFileDesc()->changeReposit(&host);
                session.getFileRefs().insert(reference);
            } else if (part == "extension") {
                sessidentReference(session, 79, 8, connection.get());
            } else {
                TRepTask* task = refused ? static_cast<TRepTask*>(&refusing) : &given;
                task->changeReposit(&host);
                sessidentTaskComponent(session, task, 1);
            }
            // A part after the refused one, which its refusal leaves alone.
            TComponentTaskInstance* last = sessidentTaskComponent(session, nullptr, 1);
            // The value 3 is a marker. An id pass that reaches this component replaces it with the
            // host's project id, set to 5 below, so a 3 at the end shows that the pass stopped
            // earlier. It is added last because in the component case the refused part sits in the
            // same list.
            last->m_subjectId = 3;
            TDeepCopy engine;
            engine.setCopyStateManager(new SessidentCopiedStates);
            engine.setTargetRepository(&host);
            zostrstream log;
            engine.setMessageStream(&log);
            // The project id has to differ from the marker 3, or a component that was reached
            // would look like one that was not.
            host.setProjId(5);
            RefAssertScope asserts;
            // setIds answers 1 for success and 0 for failure, unlike assignIds, which answers 0
            // and -1.
            EXPECT_EQ(session.setIds(&engine, 0), refused ? 0 : 1);
            const std::string text = log.str().toUtf8();
            if (refused) {
                EXPECT_NE(text.find("s_refused"), std::string::npos) << text;
                EXPECT_NE(text.find(c.named), std::string::npos) << text;
            } else {
                // A pass that succeeds must write nothing to the message stream, so the report
                // belongs to the failure alone.
                EXPECT_EQ(text, "");
            }
            EXPECT_EQ(last->m_subjectId, refused ? 3u : 5u);
            EXPECT_EQ(asserts.sites(), "");
            // The tasks are declared after the session and are therefore destroyed before it.
            // Clearing the pointers keeps the session from being torn down while its components
            // still point at dead tasks.
            for (TComponentInstance* component : session.getComponents())
                if (auto* task = dynamic_cast<TComponentTaskInstance*>(component)) task->setTask(nullptr);
        }
    }
}

TEST(SessionIds, ShortcutIdsMoveIntoTheGlobalRangeOnce) {
    // The id 5 becomes 5 + 2147483647 = 2147483652. The id 2147483648, where an id of 1 would
    // land, is already in the upper range and stays, so a repeated call does not add the offset
    // again. The id 0 also stays 0.
    struct Case {
        uint32_t id, expected;
    } cases[] = {{5, 5u + 0x7FFFFFFFu}, {2147483648u, 2147483648u}, {0, 0}};
    for (const Case& c : cases) {
        TSessionTask session;
        session.m_taskId = c.id;
        session.setShortSkirtsIds();
        EXPECT_EQ(session.getObjectId(), c.expected) << c.id;
    }
}

// The session's id moves from 900 to 901 in both runs, and only the reusable session passes the
// new id on. Three tasks start with parent 7: one in a changed component, one in an unchanged
// component, and one that is itself reusable. A 7 at the end means that nothing was handed over.
TEST(SessionIds, AReusableSessionHandsItsIdToTheNonReusableTasksOfItsChangedComponents) {
    for (int reusable : {1, 0}) {
        SCOPED_TRACE(reusable);
        sesscopy::Host host;
        TSessionConfig configuration;  // outlives the session whose component names it
        configuration.changeReposit(&host);
        TSessionTask session;
        session.changeReposit(&host);
        session.m_taskType = TSessionTask::kSessionType;
        session.m_taskId = 900;
        session.m_reusable = reusable;
        // The version travels with the id: the changed task ends with parent 901 at version 4, or
        // keeps version 0 when the session is not reusable.
        session.setVersionNumber(4, 0);
        TCommandTask changed, untouched, shared;
        for (TCommandTask* task : {&changed, &untouched, &shared}) {
            task->changeReposit(&host);
            task->setParentId(7);
        }
        shared.m_reusable = 1;
        sessidentTaskComponent(session, &changed, 1);
        sessidentTaskComponent(session, &untouched, 0);
        sessidentTaskComponent(session, &shared, 1);
        // This component is changed like the first one but runs no task. The id pass has to get
        // past it and still answer 1.
        auto* config = new TConfigInstance;
        config->changeReposit(&host);
        config->m_componentType = TComponentInstance::kSessionConfig;
        config->m_objectType = TComponentInstance::kSessionConfigType;
        ASSERT_EQ(config->setConfig(&configuration), 1);
        config->setModified(1);
        session.addComponent(config);
        TDeepCopy engine;
        // The default state manager is enough here, because the new id comes from the pair
        // registered with addIds below.
        engine.setCopyStateManager(new TDefaultCopyStateManager);
        engine.setTargetRepository(&host);
        engine.addIds(TSessionTask::kTaskIdSequence, 900, 901, 0, 0);
        RefAssertScope quiet;
        ASSERT_EQ(session.setIds(&engine, 0), 1);
        // This is checked before the parents: if the session itself had not moved to 901, the
        // parent checks would say nothing about handing the id on.
        ASSERT_EQ(session.getObjectId(), 901u);
        EXPECT_EQ(changed.getParentId(), reusable ? 901u : 7u);
        EXPECT_EQ(changed.getParentVersion(), reusable ? 4u : 0u);
        EXPECT_EQ(untouched.getParentId(), 7u);
        EXPECT_EQ(shared.getParentId(), 7u);
        // The three tasks are destroyed before the session, which was declared first, so the
        // components let go of them here.
        for (TComponentInstance* component : session.getComponents())
            if (auto* task = dynamic_cast<TComponentTaskInstance*>(component)) task->setTask(nullptr);
    }
}

TEST(SessionIdentity, InstancesPairByTypeAndNamesIgnoringCase) {
    // In the last row the first two names match and only the length differs, so comparing just the
    // names both lists have would wrongly answer 1.
    struct Case {
        const char* what;
        std::vector<const char16_t*> first, second;
        int result, flag;
    } cases[] = {
        {"same", {u"SQ", u"TGT"}, {u"SQ", u"TGT"}, 1, 1},
        {"case only", {u"SQ", u"TGT"}, {u"sq", u"Tgt"}, 1, 1},
        {"one renamed", {u"SQ", u"TGT"}, {u"SQ", u"OTHER"}, 0, 0},
        {"one more", {u"SQ", u"TGT"}, {u"SQ", u"TGT", u"X"}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSessionTask a, b;
        uint32_t id = 0;
        for (const char16_t* name : c.first) a.addSessWidgetInstance(new TSessWidgetInstance(++id, name, 3));
        // The ids restart at 1 for the second session, and each instance has type 3, so paired
        // instances can differ only in their names.
        id = 0;
        for (const char16_t* name : c.second) b.addSessWidgetInstance(new TSessWidgetInstance(++id, name, 3));
        // The flag starts at 7, which neither outcome uses. Reading 0 or 1 afterwards proves that
        // the call wrote it, and it is reset to 7 before the second call for the same reason.
        int flag = 7;
        RefAssertScope quiet;
        EXPECT_EQ(TSessionTask::areSessWidgInstancesIdentical(a.getSessWidgetInstances(),
                                                              b.getSessWidgetInstances(), flag),
                  c.result);
        EXPECT_EQ(flag, c.flag);
        flag = 7;
        // Neither session has been named or given components, so the instances alone decide, and
        // the whole comparison has to agree with the list comparison above.
        EXPECT_EQ(a.isIdentical(&b, flag), c.result);
        EXPECT_EQ(flag, c.flag);
    }
}

// A session has one name, the task's: two sessions compare by it, case aside.
TEST(SessionIdentity, SessionsCompareByTheirNameCaseAside) {
    TSessionTask stored, readBack, renamed;
    stored.setName(u"s_orders");
    readBack.setName(u"S_ORDERS");
    renamed.setName(u"s_other");
    int flag = 7;
    RefAssertScope quiet;
    // The comparison is made in both directions, as a stored session and one read back may stand
    // on either side.
    EXPECT_EQ(stored.isIdentical(&readBack, flag), 1);
    EXPECT_EQ(readBack.isIdentical(&stored, flag), 1);
    EXPECT_EQ(stored.isIdentical(&renamed, flag), 0);
}

TEST(SessionIdentity, ComponentListsOfUnequalLengthAreNotTheSame) {
    sesscopy::Fixture f;
    std::unique_ptr<TSessionTask> copy = f.blank();
    ASSERT_EQ(copy->copyObject(f.session.get(), 0, nullptr), 1);
    int flag = 0;
    RefAssertScope quiet;
    // The copy has to count as identical while it is whole; otherwise the 0 answers below could
    // come from some other difference.
    EXPECT_EQ(copy->isIdentical(f.session.get(), flag), 1);
    // The vector holds plain pointers, so the component is deleted first and its entry removed
    // next. Leaving the entry would give the comparisons and the session's destructor a dangling
    // pointer. The const_cast is needed because the accessor hands out a const list.
    delete copy->getComponents().back();
    const_cast<std::vector<TComponentInstance*>&>(copy->getComponents()).pop_back();
    // Both orders are tried, because a loop bounded by the first list alone would miss the extra
    // component when the shorter list comes first.
    EXPECT_EQ(TSessionTask::areSessComponentsIdentical(copy->getComponents(), f.session->getComponents()), 0);
    EXPECT_EQ(TSessionTask::areSessComponentsIdentical(f.session->getComponents(), copy->getComponents()), 0);
    EXPECT_EQ(copy->isIdentical(f.session.get(), flag), 0);
}

TEST(SessionMatch, AnUnmatchedInstanceIsRecordedWithOldIdZeroAndALinklessTargetNotAtAll) {
    sesscopy::Fixture f;
    std::unique_ptr<TSessionTask> copy = f.blank();
    ASSERT_EQ(copy->copyObject(f.session.get(), 0, nullptr), 1);
    // The copy needs an id of its own before matching, because matchSWidgetIds records it with the
    // engine; the last check reads this 77 back.
    copy->m_taskId = 77;
    // The source's TGT goes by another name: the copy's TGT has no counterpart.
    TSessWidgetInstance* renamed = f.session->getSessWidgetInstance(u"TGT", 2);
    TSessWidgetInstance* lonely = copy->getSessWidgetInstance(u"LONE", 2);
    TSessWidgetInstance* target = copy->getSessWidgetInstance(u"TGT", 2);
    TSessWidgetInstance* qualifier = copy->getSessWidgetInstance(u"SQ", 3);
    ASSERT_TRUE(renamed && lonely && target && qualifier);
    // The rename comes after copyObject and touches the source only, so the copy still has TGT
    // while the source no longer does.
    renamed->setInstanceName(u"TGT_OLD");
    sesscopy::Engine engine(&f.host);
    RefAssertScope quiet;
    ASSERT_EQ(copy->matchSWidgetIds(f.session.get(), 0, &engine), 1);
    // The value 99 is a marker, so the 0 read back for TGT is known to have been written by the
    // lookup.
    uint32_t old = 99;
    // SQ is found in both sessions, and the recorded old id equals the copy's instance id, since
    // the copied instance kept its number.
    ASSERT_EQ(engine.getOldSubSequenceId(42, 41, 1000, qualifier->getInstanceId(), &old), 1);
    EXPECT_EQ(old, qualifier->getInstanceId());
    old = 99;
    // The answer 1 with an old id of 0 means that a record exists but names no predecessor. For
    // LONE the lookup itself answers 0, meaning there is no record.
    ASSERT_EQ(engine.getOldSubSequenceId(42, 41, 1000, target->getInstanceId(), &old), 1);
    EXPECT_EQ(old, 0u);
    EXPECT_EQ(engine.getOldSubSequenceId(42, 41, 1000, lonely->getInstanceId(), &old), 0);
    EXPECT_EQ(engine.getNewObjectId(42, 41), 77u);
}

TEST(SessionDefaultConnections, ARequiredReferenceTakesTheMostFittingConnection) {
    // The rows take away one supplier at a time, which shows the order of preference: a writer in
    // the new session, then the source's writer as the engine maps it, then a reader in the new
    // session, then the repository. In the first row the first three are present and the writer
    // with id 11 wins.
    struct Case {
        const char* what;
        bool newWriter, sourceWriter, newReader;
        uint32_t expected;  // the connection id the writer reference ends with, 0 for none
    } cases[] = {
        {"the new session's writer", true, true, true, 11},
        {"the source's writer, mapped over", false, true, true, 112},
        {"a reader of the new session", false, false, true, 13},
        {"the first fetchable one in the repository", false, false, false, 52},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sesscopy::Host host;
        // Connection 50 has subtype 9 and does not fit, 51 fits but its fetch is refused, and 52
        // fits and can be fetched, so the search ends there and 53 is not needed.
        host.connections = {{50, {73, 9}}, {51, {73, 1}}, {52, {73, 1}}, {53, {73, 1}}};
        host.refused = {51};
        std::unique_ptr<TRepConnection> newWriter(sessidentConnection(11)),
            sourceWriter(sessidentConnection(12)), mappedWriter(sessidentConnection(112)),
            newReader(sessidentConnection(13));
        TSessionTask session, source;
        session.changeReposit(&host);
        source.changeReposit(&host);
        // Two open references are used so that the second shows whether a connection already found
        // is used again. The third names a variable and must stay without a connection.
        TRepCnxRef* needy = sessidentReference(session, 79, 1, nullptr);
        TRepCnxRef* needyToo = sessidentReference(session, 79, 2, nullptr);
        TRepCnxRef* variable = sessidentReference(session, 79, 3, nullptr, u"$DBConnection_x");
        if (c.newWriter) sessidentReference(session, 79, 4, newWriter.get());
        if (c.newReader) sessidentReference(session, 78, 5, newReader.get());
        if (c.sourceWriter) sessidentReference(source, 79, 1, sourceWriter.get());
        sesscopy::Engine engine(&host);
        // The source's connection 12 must not enter the new session as it is. The engine replaces
        // it with 112, the id expected in the second row.
        engine.over[sourceWriter.get()] = mappedWriter.get();
        RefAssertScope quiet;
        session.setDefaultConnectionsAfterCopy(&source, &engine);
        ASSERT_NE(needy->getConnection(), nullptr);
        EXPECT_EQ(needy->getConnection()->getObjectId(), c.expected);
        EXPECT_EQ(needyToo->getConnection(), needy->getConnection()) << "a repository find is reused";
        EXPECT_EQ(variable->getConnection(), nullptr) << "a variable stands in for the connection";
        // The count of 2 shows that 50 was passed over without a fetch and that the second open
        // reference started no new search. In the other rows the repository is not asked at all.
        EXPECT_EQ(host.fetches, c.expected == 52 ? 2 : 0) << "refused 51, then 52, once";
    }
}

namespace {

// A modified attribute tree of one node, owned by whoever it is given to.
TRepObjectAttr* sessidentChangedTree(std::vector<const TRepObjectAttr*>& trees) {
    // The pointer goes both to the list and to the caller, which hands it to an owner. The list is
    // therefore good only while the session holding the trees lives.
    auto* node = new TRepObjectAttr;
    node->setAttrId(1);
    node->setModified(1);
    trees.push_back(node);
    return node;
}

// A session that names one connection outside its extensions, as a lookup would.
class SessidentNamingSession : public TSessionTask {
  public:
    TRepConnection* named = nullptr;
    // The integer argument is ignored, and a null pointer adds nothing, so the test alone decides
    // which connection is reported.
    int getAllNonExtensionConnections(std::vector<TRepConnection*>& out, int) override {
        if (named != nullptr) out.push_back(named);
        return 0;
    }
};

// Lets go of the tasks the test's components borrow.
void sessidentReleaseTasks(TSessionTask& session) {
    // The cast skips components that run no task, such as a configuration. Call this while both
    // the session and its tasks are still alive.
    for (TComponentInstance* component : session.getComponents())
        if (auto* task = dynamic_cast<TComponentTaskInstance*>(component)) task->setTask(nullptr);
}

}  // namespace

TEST(SessionStatus, ChangeStatusSettlesEveryTreeAndOnlyTheNonReusableTasks) {
    sesscopy::Host host;
    TSessionTask session;
    session.changeReposit(&host);
    session.setInvalidated(1);
    // Seven trees are collected in the order they are made: the instance, its partition, the
    // extension, its reference, the extension's partition, that partition's reference, and the
    // component. The index in a failure message points into this order.
    std::vector<const TRepObjectAttr*> trees;
    auto* instance = new TSessWidgetInstance(1, u"SQ", 3);
    instance->setAttributeRoot(sessidentChangedTree(trees));
    auto* widgetPartition = new TWidgetPartition(1, u"P1");
    widgetPartition->setAttributeRoot(sessidentChangedTree(trees));
    instance->addPartition(widgetPartition);
    session.addSessWidgetInstance(instance);
    TRepSessionExtension* extension = session.createNewExtension();
    extension->setExtnType(79, 7);
    extension->setSessWidgInstId(1);
    extension->setExtnId(1);
    extension->setAttributeRoot(sessidentChangedTree(trees));
    TRepCnxRef* reference = extension->createCnxRef();
    reference->setAttributeRoot(sessidentChangedTree(trees));
    extension->addCnxRef(reference);
    TExtnPartition* partition = extension->createExtnPartition();
    partition->setPartitionId(1);
    partition->setAttributeRoot(sessidentChangedTree(trees));
    TRepCnxRef* partitionReference = partition->createCnxRef();
    partitionReference->setAttributeRoot(sessidentChangedTree(trees));
    partition->addCnxRef(partitionReference);
    extension->addPartition(partition);
    session.addExtension(extension);
    TCommandTask own, shared;
    // Both tasks start as new, so the checks at the end can tell the one that was settled from the
    // one left alone.
    for (TCommandTask* task : {&own, &shared}) {
        task->changeReposit(&host);
        task->setNew(1);
    }
    shared.m_reusable = 1;
    // The component is added as unmodified, yet its task must still be settled: unlike the handing
    // down of ids and times, changeStatus does not depend on the component having changed.
    TComponentTaskInstance* component = sessidentTaskComponent(session, &own, 0);
    // The member is assigned directly, so the tree it held has to be deleted first or it would
    // leak. Deleting a null pointer does no harm.
    delete component->m_attributeRoot;
    component->m_attributeRoot = sessidentChangedTree(trees);
    sessidentTaskComponent(session, &shared, 0);
    // A tree that was not marked as modified beforehand would pass the later check even if
    // changeStatus never reached it.
    for (const TRepObjectAttr* tree : trees) ASSERT_NE(tree->isModified(), 0);

    RefAssertScope asserts;
    session.changeStatus();
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_EQ(session.getIsInvalidated(0), 0);
    for (size_t i = 0; i < trees.size(); ++i) EXPECT_EQ(trees[i]->isModified(), 0) << "tree " << i;
    EXPECT_EQ(own.isNew(), 0);
    EXPECT_EQ(shared.isNew(), 1) << "a reusable task keeps its own status";
    sessidentReleaseTasks(session);
}

TEST(SessionStatus, RefTimeAndParentLockPassOnlyToTheNonReusableTasksOfChangedComponents) {
    // Either a modified component or scope bit 0x2 is enough for the handover, while bit 0x4 alone
    // is not. The last row meets both conditions and is still left out, because its task is
    // reusable.
    struct Case {
        const char* what;
        int modified;
        uint32_t overrideScope;
        int reusable;
        bool handed;
    } cases[] = {
        {"changed", 1, 0, 0, true},     {"overridden at the session", 0, 0x2, 0, true},
        {"untouched", 0, 0, 0, false},  {"overridden in an instance only", 0, 0x4, 0, false},
        {"reusable", 1, 0x2, 1, false},
    };
    sesscopy::Host host;
    TSessionTask session;
    session.changeReposit(&host);
    std::vector<std::unique_ptr<TCommandTask>> tasks;
    for (const Case& c : cases) {
        tasks.push_back(std::make_unique<TCommandTask>());
        tasks.back()->changeReposit(&host);
        tasks.back()->m_reusable = c.reusable;
        TComponentTaskInstance* component = sessidentTaskComponent(session, tasks.back().get(), c.modified);
        component->m_overrideScope = c.overrideScope;
    }
    TSessionConfig config;
    // The configuration component is modified and has scope 0x2, so it meets both conditions that
    // would hand things to a task. Only its kind keeps the lock from reaching the configuration.
    auto* configComponent = new TConfigInstance;
    configComponent->changeReposit(&host);
    configComponent->m_componentType = TComponentInstance::kSessionConfig;
    configComponent->setConfig(&config);
    configComponent->setModified(1);
    configComponent->m_overrideScope = 0x2;
    session.addComponent(configComponent);

    RefAssertScope asserts;
    // The time and the lock are handed on by separate calls, and both must choose the same tasks;
    // the loop below checks them against one expected value per row.
    session.propagateRefTime(1234);
    session.setParentLocked(1);
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_NE(session.isParentLocked(), 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(tasks[i]->getUTCRefTime(0), cases[i].handed ? 1234u : 0u);
        EXPECT_EQ(tasks[i]->isParentLocked() != 0, cases[i].handed);
    }
    EXPECT_EQ(config.isParentLocked(), 0) << "the configuration is never handed anything";
    // The configuration is declared after the session and is destroyed first, so the component has
    // to let go of it here, as the others do of their tasks.
    configComponent->setConfig(nullptr);
    sessidentReleaseTasks(session);
}

TEST(SessionReposit, EveryPartMovesWithTheSession) {
    // The second host is declared before the fixture, so it is still alive when the fixture and
    // its session are destroyed.
    sesscopy::Host other;
    sesscopy::Fixture f;
    std::vector<TRepositObject*> parts;
    for (auto* p : f.session->getSessWidgetInstances()) parts.push_back(p);
    for (auto* p : f.session->getComponents()) parts.push_back(p);
    for (auto* p : f.session->getFileRefs()) parts.push_back(p);
    for (auto* p : f.session->getSessionExtensions()) parts.push_back(p);
    // An empty list would add no parts, and the test would then say nothing about that kind.
    ASSERT_FALSE(f.session->getFileRefs().isEmpty());
    ASSERT_FALSE(f.session->getSessionExtensions().isEmpty());
    // No part may start out under the second host, or the check after the move would hold without
    // any move.
    for (TRepositObject* part : parts) ASSERT_NE(part->getRepository(), &other);
    RefAssertScope asserts;
    f.session->changeReposit(&other);
    EXPECT_EQ(f.session->getRepository(), &other);
    for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i]->getRepository(), &other) << "part " << i;
    // The session goes back to its own host, so the fixture is torn down in the arrangement it was
    // built with.
    f.session->changeReposit(&f.host);
}

TEST(SessionDependents, EachFilterBitCollectsItsOwnKind) {
    sesscopy::Host host;
    TLoaderMapping mapping;
    TCommandTask task;
    task.changeReposit(&host);
    std::unique_ptr<TRepConnection> held(sessidentConnection(11)), named(sessidentConnection(12));
    SessidentNamingSession session;
    session.changeReposit(&host);
    session.setMapping(&mapping);
    session.named = named.get();
    TComponentTaskInstance* component = sessidentTaskComponent(session, &task, 1);
    TRepCnxRef* reference = sessidentReference(session, 79, 1, held.get());
    reference->setReferenceLevel(session.getSessionExtensions()[0]->getAttrRefLevel());
    using Child = std::pair<const void*, uint32_t>;
    // Each child is paired with the bit it was collected under. The filter 0x6000 is 0x4000 and
    // 0x2000 together: the extension's reference comes first as 0x4000, then the named connection
    // as 0x2000. The child is the reference itself, not connection 11 that it holds, and 0x2000
    // alone does not bring it in.
    struct Case {
        uint32_t filter;
        std::vector<Child> children;
    } cases[] = {
        {0, {}},
        {0x8000, {{&mapping, 0x8000}}},
        {0x4, {{&task, 4}}},
        {0x8, {{component, 8}}},
        {0x2000, {{named.get(), 0x2000}}},
        {0x4000, {}},  // the extensions are asked only for connection dependencies
        {0x6000, {{reference, 0x4000}, {named.get(), 0x2000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        TDepedencycollector collector;
        collector.setFilter(c.filter);
        RefAssertScope asserts;
        // The answer is 1 even when the filter lets nothing through, so an empty result is not a
        // failure.
        EXPECT_EQ(session.getDependents(&collector), 1);
        EXPECT_EQ(asserts.count(), 0u);
        std::vector<Child> children;
        for (size_t i = 0; i < collector.getNoChildren(); ++i)
            children.emplace_back(collector.getChildAt(i), collector.getDependencyTypeAt(i));
        // The lists are compared as they stand, so the order of collection is checked along with
        // the contents.
        EXPECT_EQ(children, c.children);
    }
    // The mapping is a local of the test, so the session is made to let go of it before it is
    // destroyed.
    session.setMapping(nullptr);
    sessidentReleaseTasks(session);
}

TEST(SessionIds, AssignIdsStopsAtTheFirstPartThatFails) {
    // Three ids are drawn in turn, for the session, the task and the file. When draw 2 fails, the
    // session keeps the id it already has while the task and the file stay at 0, so a failure does
    // not undo earlier ids.
    struct Case {
        int failAt;  // the sequence call that fails, 0 for none
        int result;
        bool sessionId, taskId, fileId;
    } cases[] = {
        {0, 0, true, true, true},
        {1, -1, false, false, false},
        {2, -1, true, false, false},
        {3, -1, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failAt);
        sesscopy::Host host;
        TSessionTask session;
        session.changeReposit(&host);
        session.m_taskType = TSessionTask::kSessionType;
        TCommandTask task;
        task.changeReposit(&host);
        sessidentTaskComponent(session, &task, 1);
        // The session also gets an extension, though the expected order below has no draw for it.
        sessidentReference(session, 79, 1, nullptr);
        auto* reference = new TSessFileRef;
        reference->setSessWidgInstId(1);
        auto* description = new TRepFileDesc;
        description->setRepository(&host);
        reference->setFileDesc(description);
        session.getFileRefs().insert(reference);
        std::vector<std::string> sequences;
        host.setHook("getNextSequence", [&](const RefCall& call) {
            sequences.push_back(call.args.empty() ? std::string() : call.args[0]);
            // The call is recorded before its number is compared, so the first draw counts as 1
            // and a failAt of 0 matches no draw.
            return static_cast<int>(sequences.size()) == c.failAt ? -1 : 0;
        });
        RefAssertScope asserts;
        EXPECT_EQ(session.assignIds(nullptr), c.result);
        EXPECT_EQ(session.getObjectId() != 0, c.sessionId);
        EXPECT_EQ(task.getObjectId() != 0, c.taskId);
        EXPECT_EQ(reference->getFileDescId() != 0, c.fileId);
        if (c.failAt == 0) {
            // The host records its arguments as quoted text, so the quotation marks are part of
            // the expected strings.
            const std::vector<std::string> order = {"\"TASKSEQ\"", "\"TASKSEQ\"", "\"FILESSEQ\""};
            EXPECT_EQ(sequences, order) << "the session, its component's task, then its file";
        }
        sessidentReleaseTasks(session);
    }
}
