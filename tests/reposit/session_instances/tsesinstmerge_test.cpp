// A session instance following its session: what a changed session brings, which overrides stay,
// the reports of overrides that could not be kept, and the repository's instance fetch.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcpysmgr.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/ttaskval.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// Each caller passes the new node straight to setAttributeRoot and keeps no pointer to delete. The
// id matters as much as the value: trees are merged by id, and the command test below changes an
// id from 1 to 2 to make a merge fail.
TRepObjectAttr* sesmrgNode(uint32_t id, const char16_t* value) {
    auto* node = new TRepObjectAttr;
    node->setAttrId(id);
    node->setValue(QvUString(value));
    return node;
}

// A writer definition with two base references (connections 1 and 2) and a one-node tree.
std::unique_ptr<TRepSessionExtension> sesmrgDefinition() {
    auto def = std::make_unique<TRepSessionExtension>();
    def->setExtnType(79, 3);
    def->setName(QvUString(u"Writer"));
    def->setAttributeRoot(sesmrgNode(1, u"v"));
    // Numbers start at 1 while the list index starts at 0, so index 0 holds number 1, "first", and
    // index 1 holds number 2, "second". Later checks lean on this pairing to show that a replaced
    // reference kept its number, and the names are what the report lines print.
    for (uint32_t number : {1u, 2u}) {
        auto* reference = new TRepCnxRef;
        reference->setConnectionNumber(number);
        reference->setName(QvUString(number == 1 ? u"first" : u"second"));
        reference->setAttributeRoot(sesmrgNode(5, u"r"));
        def->addCnxRef(reference);
    }
    return def;
}

// A target (id, partition) of the session whose writer extension has two references on
// connection 10.
TRepSessionExtension* sesmrgAddTarget(TSessionTask& session, uint32_t id, const char16_t* name,
                                      uint32_t partitionId) {
    auto* target = new TSessWidgetInstance(id, name, 2);
    // The definition carries no partitions, yet tests index the extension's first partition, so
    // the target has to be in the session with its partition before the extension is filled. The
    // name P given here is the one that shows up in per-partition report lines such as "{32588
    // first,P}".
    target->addPartition(new TWidgetPartition(partitionId, u"P"));
    session.addSessWidgetInstance(target);
    auto* extension = new TRepSessionExtension;
    extension->setSessWidgInstId(id);
    extension->setWidgetType(2);
    extension->setExtnId(id);
    session.addExtension(extension);
    // The definition is a temporary that is destroyed at the end of this statement, so the
    // extension has to end up with parts of its own. Success is 1 here, unlike the merge and fetch
    // calls below, which answer 0.
    EXPECT_EQ(1, extension->copyObject(sesmrgDefinition().get(), 0, nullptr));
    // The references of the extension and those of its partitions all start on connection 10. That
    // is the common baseline: tests move one side to 11, 20, 30 or 99, so a difference found later
    // is one the test made.
    for (TRepCnxRef* reference : *extension->getCnxRefs()) reference->setConnectionId(10);
    for (TExtnPartition* partition : *extension->getPartitions())
        for (TRepCnxRef* reference : *partition->getCnxRefs()) reference->setConnectionId(10);
    return extension;
}

// A session with a valid mapping and a target (40, partition 5) whose writer extension has two
// references on connection 10; an instance of it in a workflow, filled from it.
struct SesmrgFixture {
    // With fill 0 the instance stays empty, which lets a test add targets or components to the
    // session first and copy them itself, or leave the filling to a fetch.
    explicit SesmrgFixture(int fill = 1) {
        mapping.setValid(1);
        session.setMapping(&mapping);
        session.setName(QvUString(u"s_load"));
        addTarget(40, u"TGT", 5);
        instance.setTask(&session);
        instance.setWorkflow(&workflow);
        instance.setObjectName(QvUString(u"inst"));
        if (fill) instance.copyComponentsExtensionsFromSession();
        // Both flags are cleared after all the setup above, so that a mark seen later comes from
        // the call under test and not from filling the instance.
        instance.setModified(0);
        workflow.setModified(0);
    }
    TRepSessionExtension* addTarget(uint32_t id, const char16_t* name, uint32_t partitionId) {
        return sesmrgAddTarget(session, id, name, partitionId);
    }
    // Index 0 is target 40, which the constructor adds before a test can add others. It must not
    // be called once a test has emptied the session's extensions.
    TRepSessionExtension* sessionExtension() { return session.getSessionExtensions()[0]; }
    TRepSessionExtension* instanceExtension() { return instance.getExtensions()[0]; }
    TRepCnxRef* ref(TRepSessionExtension* e, size_t i) { return (*e->getCnxRefs())[i]; }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // instance goes before the session and the workflow it points to, and the session goes before
    // its mapping.
    TRefRepository repository;
    TLoaderMapping mapping;
    TWorkflow workflow{u"flow", 9};
    TSessionTask session;
    TSessionInstance instance;
};

// The extension disappears from the instance in both rounds; the mapping's validity decides just
// whether that counts as a change. With valid 1 the instance and its workflow end up modified,
// with valid 0 neither does.
TEST(SessionInstanceFollowing, ALostExtensionGoesAndMarksOnlyWithAValidMapping) {
    for (int valid : {1, 0}) {
        SCOPED_TRACE(valid);
        SesmrgFixture f;
        ASSERT_EQ(f.instance.getExtensions().entries(), 1u);
        // Validity is switched after the fixture has filled the instance, so both rounds start
        // from the same single extension and differ in the merge alone.
        f.mapping.setValid(valid);
        f.session.getSessionExtensions().clearAndDestroy();
        EXPECT_EQ(f.instance.updateTaskToInstance(), 0);
        EXPECT_TRUE(f.instance.getExtensions().isEmpty());
        EXPECT_EQ(f.instance.isModified() != 0, valid == 1);
        EXPECT_EQ(f.workflow.isModified() != 0, valid == 1);
    }
}

TEST(SessionInstanceFollowing, AGainedExtensionArrivesAsTheSessionsWithoutMarkingTheInstance) {
    SesmrgFixture f;
    TRepSessionExtension* gained = f.addTarget(41, u"TGT2", 6);
    // The session's tree and first reference are marked modified, and the merge turns that mark
    // into override scope 2 on the copies while their own modified flag is 0. The second reference
    // is left unmarked and therefore arrives with scope 0.
    gained->getAttributeRoot(0)->setModified(1);
    f.ref(gained, 0)->setModified(1);
    EXPECT_EQ(f.instance.updateTaskToInstance(), 0);
    ASSERT_EQ(f.instance.getExtensions().entries(), 2u);
    TRepSessionExtension* copy = f.instance.getExtensions()[1];
    ASSERT_EQ(copy->getSessWidgInstId(), 41u);
    EXPECT_EQ(copy->getSessionInstance(), &f.instance);
    EXPECT_EQ(copy->getAttributeRoot(0)->isModified(), 0);
    EXPECT_EQ(copy->getAttributeRoot(0)->getOverrideScope(), 2);
    EXPECT_EQ(f.ref(copy, 0)->isModified(), 0);
    EXPECT_EQ(f.ref(copy, 0)->getOverrideScope(), 2u);
    EXPECT_EQ(f.ref(copy, 1)->getOverrideScope(), 0u) << "not modified in the session";
    // Taking over something the session gained is no change of the instance's own, so neither it
    // nor the workflow may be marked, in contrast to the loss of an extension under a valid
    // mapping.
    EXPECT_EQ(f.instance.isModified(), 0);
    EXPECT_EQ(f.workflow.isModified(), 0);
}

// The caller owns the connection; the tests hold it in a unique_ptr declared before the fixture,
// so it outlives the references that point to it.
TRepConnection* sesmrgConnection(uint32_t id) {
    auto* connection = new TRepConnection;
    connection->setConnectionId(id);
    return connection;
}

// Sets the object and the id together so that the two cannot disagree. With connection 99 the
// reference gets that object and id 99; with null it loses the object and its id becomes 0.
void sesmrgPoint(TRepCnxRef* reference, TRepConnection* connection) {
    reference->setConnectionObject(connection);
    reference->setConnectionId(connection != nullptr ? connection->getObjectId() : 0);
}

// Override scope 4 protects a reference: it stays the same object on connection 99 although the
// session moved to 11. With scope 0 the slot gets a new object carrying the session's connection
// and variable, while the owning extension and the connection number remain as they were.
TEST(SessionInstanceFollowing, AnOverriddenReferenceKeepsItsConnectionAnInheritedOneIsReplacedInPlace) {
    std::unique_ptr<TRepConnection> c11(sesmrgConnection(11)), c99(sesmrgConnection(99));
    struct Case {
        const char* what;
        uint32_t scope;
        bool variableOnly;  // neither side has a connection; the session's variable changed
        uint32_t connectionAfter;
        bool sameObject;
    };
    const Case cases[] = {
        {"scope 4 keeps its own connection", 4, false, 99, true},
        {"inherited takes the session's connection", 0, false, 11, false},
        {"inherited, the session changed only its variable", 0, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SesmrgFixture f;
        TRepSessionExtension* mine = f.instanceExtension();
        TRepCnxRef* before = f.ref(mine, 0);
        TRepCnxRef* theirs = f.ref(f.sessionExtension(), 0);
        // Both sides lose their connection here, so their ids are equal at 0 and the variable is
        // the one thing that differs. The reference must still be replaced, which shows that
        // comparing connections alone would miss a change.
        if (c.variableOnly) {
            sesmrgPoint(before, nullptr);
            sesmrgPoint(theirs, nullptr);
            theirs->setVariable(QvUString(u"$DBConnection_tgt"));
        } else {
            sesmrgPoint(before, c99.get());
            sesmrgPoint(theirs, c11.get());
        }
        before->setOverrideScope(c.scope);
        EXPECT_EQ(f.instance.updateTaskToInstance(), 0);
        // The slot is read again because an inherited reference is swapped for another object
        // during the merge. The extension itself is not replaced, so mine still names the right
        // owner.
        TRepCnxRef* after = f.ref(mine, 0);
        EXPECT_EQ(after->getConnectionId(), c.connectionAfter);
        EXPECT_EQ(after->getVariable(), theirs->getVariable());
        EXPECT_EQ(after == before, c.sameObject);
        EXPECT_EQ(after->getExtension(), mine);
        EXPECT_EQ(after->getPartition(), nullptr);
        EXPECT_EQ(after->getConnectionNumber(), 1u);
    }
    // A partition's inherited reference is replaced in place and stays the partition's.
    SesmrgFixture f;
    TExtnPartition* partition = (*f.instanceExtension()->getPartitions())[0];
    TRepCnxRef* before = (*partition->getCnxRefs())[1];
    // The change is made on the session's partition at index 1, which holds connection number 2,
    // so this also shows that a replacement is put back at its own position and not at the front
    // of the list.
    sesmrgPoint((*(*f.sessionExtension()->getPartitions())[0]->getCnxRefs())[1], c11.get());
    EXPECT_EQ(f.instance.updateTaskToInstance(), 0);
    TRepCnxRef* after = (*partition->getCnxRefs())[1];
    EXPECT_NE(after, before);
    EXPECT_EQ(after->getConnectionId(), 11u);
    EXPECT_EQ(after->getPartition(), partition);
    EXPECT_EQ(after->getExtension(), f.instanceExtension());
    EXPECT_EQ(after->getConnectionNumber(), 2u);
}

TEST(SessionInstanceFollowing, ACommandOnItsOwnTaskTakesTheTasksValuesAndAMismatchFails) {
    RefAssertScope asserts;
    SesmrgFixture f(0);
    // The command is not reusable, so it belongs to this one component. The merge then reads its
    // values from the task itself rather than from the session component's tree, as the three
    // different values set below bring out.
    auto command = std::make_unique<TCommandTask>();
    command->m_reusable = 0;
    command->setAttributeRoot(sesmrgNode(1, u"task value"));
    command->addCommand(new TDescriptionValuePair(1, QvUString(u"c1"), QvUString(u"echo 1")));
    auto* component = new TComponentTaskInstance;
    component->m_componentType = TComponentInstance::kPreSessionCommand;
    component->m_objectType = TComponentInstance::kCommandTaskType;
    component->m_session = &f.session;
    component->changeReposit(&f.repository);
    command->changeReposit(&f.repository);
    // setTask answers 1 on success and leaves the component with an attribute tree, checked next
    // because the test writes to it later. The repository is set on both the component and the
    // task beforehand.
    ASSERT_EQ(component->setTask(command.get()), 1);
    ASSERT_NE(component->m_attributeRoot, nullptr);
    f.session.addComponent(component);
    f.instance.copyComponentsExtensionsFromSession();
    ASSERT_EQ(f.instance.getComponents().entries(), 1u);

    // The instance already holds copies of the old values when the task and the session's
    // component are given different new ones. After the merge "new task value" must win over both
    // the old "task value" and "component value", and the command must read "echo 2" instead of
    // "echo 1".
    command->getAttributeRoot()->setValue(QvUString(u"new task value"));
    (*command->getCommands().begin())->setValue(QvUString(u"echo 2"));
    component->m_attributeRoot->setValue(QvUString(u"component value"));
    EXPECT_EQ(f.instance.updateTaskToInstance(), 0);
    auto* mine = dynamic_cast<TComponentTaskInstance*>(f.instance.getComponents()[0]);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->m_attributeRoot->getAttrValue(), QvUString(u"new task value"));
    ASSERT_NE(mine->getValueDescs(), nullptr);
    ASSERT_EQ(mine->getValueDescs()->entries(), 1u);
    EXPECT_EQ((*mine->getValueDescs())[0]->getValue(), QvUString(u"echo 2"));

    // Trees that no longer have the same ids stop the merge.
    command->getAttributeRoot()->setAttrId(2);
    EXPECT_EQ(f.instance.updateTaskToInstance(), -1);
    // The command was declared after the fixture and is therefore destroyed before it. Emptying
    // the list here ends the instance's components while the task they were filled from still
    // exists.
    f.instance.getComponents().clearAndDestroy();
}

// ---- reports ----

// The reference's own tree, made when it has none.
TRepObjectAttr* sesmrgTree(TRepCnxRef* reference) {
    // The added node has the same id 5 and value "r" as the trees made by sesmrgDefinition, so the
    // scope a caller sets on it is what tells it apart.
    if (reference->getOwnAttributeRoot() == nullptr) reference->setAttributeRoot(sesmrgNode(5, u"r"));
    return reference->getOwnAttributeRoot();
}

// Each text is reduced to its number and its values, so a test can compare the whole log exactly
// without depending on wording. sesmrgCopyCatalogue installs another table through the same call,
// so each report test begins by installing the one it expects.
void sesmrgCatalogue() {
    std::unordered_map<int, QvUString> table;
    table[32561] = u"{32561 %s,%s}";
    table[32586] = u"{32586 %s}";
    table[32588] = u"{32588 %s,%s}";
    table[32587] = u"{32587}";
    table[32578] = u"{32578}";
    table[32589] = u"{32589 %s}";
    table[32583] = u"{32583}";
    table[32584] = u"{32584}";
    table[32613] = u"{32613 %s}";
    qvSetMsgCatalogue(std::move(table));
}

// In the "two" case both stored references sit on connection 30 against the instance's 10, and the
// result is one header followed by two lines, each starting with the indent. In the "one" case the
// second reference still matches at 10 and writes nothing. Without any difference even the header
// is withheld, so the log stays empty and the result is 0.
TEST(SessionInstanceReports, TheHeaderOnceLinesIndentedAndNothingWithoutDifferences) {
    sesmrgCatalogue();
    struct Case {
        const char* what;
        int changedRefs;     // overridden stored references on another connection
        bool notOverridden;  // the first stored reference follows a session that moved
        bool perPartition;   // the references are kept per partition
        std::string expected;
    };
    const Case cases[] = {
        {"nothing differs", 0, false, false, ""},
        {"one", 1, false, false, "{32561 Writer,TGT}     {32586 first}{32578}\n"},
        {"two", 2, false, false, "{32561 Writer,TGT}     {32586 first}{32578}\n     {32586 second}{32578}\n"},
        {"the session moved", 0, true, false, "{32561 Writer,TGT}     {32587}\n"},
        {"per partition only", 1, false, true, "{32561 Writer,TGT}     {32588 first,P}{32578}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SesmrgFixture f;
        zostrstream log;
        f.session.setOutputStream(&log);
        // The stored extension starts as an exact deep copy of the instance's, so before mark runs
        // there is nothing to report. The test keeps ownership of it; the report just reads it.
        std::unique_ptr<TRepSessionExtension> stored(
            dynamic_cast<TRepSessionExtension*>(f.instanceExtension()->createDeepCopy(0, nullptr)));
        ASSERT_NE(stored, nullptr);
        auto mark = [&](TRepCnxRef* reference, int changed) {
            // The flag is set before the early return on purpose. In a per-partition case the
            // unchanged references need it too, including those held by the extension itself, or
            // the two levels would not agree on where overrides are kept.
            if (c.perPartition) reference->setFlags(TRepCnxRef::kPartitionOverridable);
            if (!changed) return;
            reference->setModified(1);
            reference->setConnectionId(30);
            // Scope 4 on the reference's tree is what adds {32578} to the line. The test of
            // reference levels further down makes the same change of connection without a scope
            // and gets "{32586 first}" alone.
            sesmrgTree(reference)->setOverrideScope(4);
        };
        for (int i = 0; i < 2; ++i) {
            // The change goes to one level at a time: to the extension's references in the
            // ordinary cases, to the partition's in the per-partition case. With changedRefs 1 the
            // index test i < 1 picks just the first reference.
            mark(f.ref(stored.get(), i), !c.perPartition && i < c.changedRefs);
            mark((*(*stored->getPartitions())[0]->getCnxRefs())[i], c.perPartition && i < c.changedRefs);
        }
        // This reference is moved to connection 20 but is not marked modified, so it counts as
        // inherited. The report then writes {32587}, which names no reference, instead of the
        // override line {32586 first}.
        if (c.notOverridden) {
            f.ref(stored.get(), 0)->setConnectionId(20);
            sesmrgTree(f.ref(stored.get(), 0))->setOverrideScope(4);
        }
        EXPECT_EQ(f.instance.reportExtensionDiff(f.instanceExtension(), stored.get(), nullptr),
                  c.expected.empty() ? 0 : 1);
        EXPECT_EQ(log.str().toUtf8(), c.expected);
    }
}

// Each stored extension is matched to the instance's and the session's own by key: one block per
// extension, in the stored list's order, and none for a stored extension the instance lacks.
TEST(SessionInstanceReports, AMergeReportsEveryMatchedExtensionInTheStoredOrder) {
    sesmrgCatalogue();
    // The fixture starts unfilled because targets 41 and 39 must be in the session before the
    // instance is filled; the instance then holds three extensions.
    SesmrgFixture f(0);
    f.addTarget(41, u"TGT2", 6);
    f.addTarget(39, u"TGT0", 7);
    f.instance.copyComponentsExtensionsFromSession();
    zostrstream log;
    f.session.setOutputStream(&log);
    TSessionInstanceInfo info;
    for (TRepSessionExtension* mine : f.instance.getExtensions()) {
        auto* stored = dynamic_cast<TRepSessionExtension*>(mine->createDeepCopy(0, nullptr));
        ASSERT_NE(stored, nullptr);
        // The extension id is part of the key, so 99 instead of 39 leaves this one without a
        // partner. It gets the same connection change as the others below, so its absence from the
        // log can be due to nothing but the failed match.
        if (stored->getSessWidgInstId() == 39) stored->setExtnId(99);  // no longer the instance's
        f.ref(stored, 0)->setConnectionId(20);
        sesmrgTree(f.ref(stored, 0))->setOverrideScope(4);
        info.getExtensions().insert(stored);
    }
    EXPECT_EQ(f.instance.reportMergeDiff(&info, nullptr), 1);
    EXPECT_EQ(log.str().toUtf8(), "{32561 Writer,TGT}     {32587}\n{32561 Writer,TGT2}     {32587}\n");
}

// Each kind of widget has references on a side that does not concern it. For a source the
// qualifier-side level is passed over, while a target with the very same level is reported; the
// counterpart for qualifiers is tested at the end of the file.
TEST(SessionInstanceReports, ASourcesQualifierSideIsSkippedAndComponentsWriteBareLines) {
    sesmrgCatalogue();
    struct Case {
        const char* what;
        uint32_t widgetType;
        uint32_t level;
        bool reported;
    };
    const Case cases[] = {
        {"source, qualifier-side reference", 1, TRepCnxRef::kDSQLevel, false},
        {"source, source-side reference", 1, TRepCnxRef::kSourceLevel, true},
        {"target, any level", 2, TRepCnxRef::kDSQLevel, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SesmrgFixture f;
        zostrstream log;
        f.session.setOutputStream(&log);
        std::unique_ptr<TRepSessionExtension> stored(
            dynamic_cast<TRepSessionExtension*>(f.instanceExtension()->createDeepCopy(0, nullptr)));
        ASSERT_NE(stored, nullptr);
        // Widget type and level are changed on the stored copy alone, and the outcome changes with
        // them, so the report takes both from the stored side and not from the instance's
        // extension.
        stored->setWidgetType(c.widgetType);
        TRepCnxRef* reference = f.ref(stored.get(), 0);
        reference->setReferenceLevel(c.level);
        reference->setModified(1);
        reference->setConnectionId(30);
        EXPECT_EQ(f.instance.reportExtensionDiff(f.instanceExtension(), stored.get(), nullptr),
                  c.reported ? 1 : 0);
        EXPECT_EQ(log.str().toUtf8(), c.reported ? "{32561 Writer,TGT}     {32586 first}\n" : "");
    }

    // A stored component overriding another task than the instance's: one bare line.
    SesmrgFixture f(0);
    // The session needs components before the copy, so that the instance has one of the success
    // mail type for the stored component to be matched with.
    TComponentInstance::createDefaultComponentInstances(&f.session);
    f.instance.copyComponentsExtensionsFromSession();
    zostrstream log;
    f.session.setOutputStream(&log);
    TSessionInstanceInfo info;
    auto* stored = new TComponentTaskInstance;
    stored->m_componentType = TComponentInstance::kSuccessEmail;
    stored->m_objectType = TComponentInstance::kEmailTaskType;
    // No task is bound to the stored component; the id 55 together with the modified flag is
    // enough to make it an override of another task. The line has neither a header nor an indent,
    // since components do not belong to an extension.
    stored->m_refObjectId = 55;
    stored->setModified(1);
    info.getComponents().insert(stored);
    EXPECT_EQ(f.instance.reportMergeDiff(&info, nullptr), 1);
    EXPECT_EQ(log.str(), QvUString(u"{32589 ") +
                             TComponentInstance::getComponentTypeName(TComponentInstance::kSuccessEmail) +
                             QvUString(u"}\n"));

    // A copy whose engine has no message stream reports nothing and leaves the session's stream.
    TDeepCopy engine;
    TSessionInstance source;
    // Without a message stream the call returns before touching the session, so the stream set
    // earlier must still be in place. This is checked by address, because an empty log alone would
    // not show whether the stream had been swapped.
    EXPECT_EQ(f.instance.reportMergeDiffForCopy(&source, &engine), 0);
    EXPECT_EQ(f.session.getOutputStream(), &log);
    zostrstream copyLog;
    engine.setMessageStream(&copyLog);
    // With a stream, the engine's stream becomes the session's and remains so after the call. The
    // source has no parts to compare, so the log holds just the line naming the instance, and that
    // line does not count as a difference: the result is still 0.
    EXPECT_EQ(f.instance.reportMergeDiffForCopy(&source, &engine), 0);
    EXPECT_EQ(f.session.getOutputStream(), &copyLog);
    EXPECT_EQ(copyLog.str().toUtf8(), "{32613 inst}\n");
}

// The merge itself writes the report in both rounds. What differs is the consequence: outside the
// server the instance becomes invalid and the workflow is marked modified, while on the server the
// instance stays valid and the workflow is left unmarked.
TEST(SessionInstanceReports, AReportAfterAMergeInvalidatesOutsideTheServerOnly) {
    sesmrgCatalogue();
    for (int server : {0, 1}) {
        SCOPED_TRACE(server);
        TRefRepository repository;
        repository.setIsServer(server);
        SesmrgFixture f;
        f.session.m_reusable = 1;  // the instance keeps a verdict of its own
        f.instance.changeReposit(&repository);
        zostrstream log;
        f.session.setOutputStream(&log);
        TSessionInstanceInfo info;
        auto* stored = dynamic_cast<TRepSessionExtension*>(f.sessionExtension()->createDeepCopy(0, nullptr));
        ASSERT_NE(stored, nullptr);
        // The stored reference sits on connection 20 while the session's is on 10, and it is not
        // marked modified. That is the "session moved" situation, which produces {32587} during
        // the merge.
        f.ref(stored, 0)->setConnectionId(20);
        sesmrgTree(f.ref(stored, 0))->setOverrideScope(4);
        info.getExtensions().insert(stored);
        EXPECT_EQ(f.instance.mergeSessionInfoToInstance(&info), 0);
        EXPECT_NE(log.str().toUtf8().find("{32587}"), std::string::npos);
        EXPECT_EQ(f.instance.isValid(), server ? 1 : 0);
        EXPECT_EQ(f.workflow.isModified() != 0, server == 0);
    }
}

// ---- the repository's instance fetch ----

class SesmrgHost : public TRefRepository {
  public:
    int fetchSessionInstanceInfo(unsigned folderId, unsigned key1, unsigned key2, unsigned refTime,
                                 unsigned key3, TSessionInstance* instance,
                                 TSessionInstanceInfo*& out) override {
        // The base runs first so that the call is logged for count() and a result preset with
        // setResult is respected. An empty info is handed out only on success; after a failure the
        // caller gets the base's answer unchanged.
        const int rc =
            TRefRepository::fetchSessionInstanceInfo(folderId, key1, key2, refTime, key3, instance, out);
        if (rc == 0) out = new TSessionInstanceInfo;
        return rc;
    }
    size_t count(const std::string& name) const {
        size_t n = 0;
        for (const RefCall& call : calls()) n += call.name == name ? 1 : 0;
        return n;
    }
};

// A missing folder, workflow or instance id is refused with -1 before any stored overrides are
// asked for. With all keys present, a non-reusable session succeeds without that call, while a
// reusable one makes it exactly once.
TEST(SessionInstanceFetch, KeysAreRequiredAndANonReusableSessionNeedsNoStoredOverrides) {
    struct Case {
        const char* what;
        unsigned folder, key1, key3;
        int reusable;
        int result;
        size_t infoCalls;
    };
    const Case cases[] = {
        {"no folder", 0, 9, 5, 1, -1, 0},      {"no workflow", 3, 0, 5, 1, -1, 0},
        {"no instance id", 3, 9, 0, 1, -1, 0}, {"non-reusable", 3, 9, 5, 0, 0, 0},
        {"reusable", 3, 9, 5, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope asserts;
        SesmrgHost host;
        // The instance starts empty, so the one extension counted after a successful fetch was put
        // there by the fetch, and a refused fetch must leave the count at 0.
        SesmrgFixture f(0);
        f.session.m_reusable = c.reusable;
        f.session.changeReposit(&host);
        // The fixture, not the host, holds the session's parts, so the session is marked as
        // already fetched.
        f.session.setFetched(1);
        TSessionInstance* instance = &f.instance;
        EXPECT_EQ(host.fetchSessionInstance(c.folder, c.key1, 1, 0, c.key3, instance, nullptr), c.result);
        // The instance is passed as a reference to a pointer because the fetch can create one.
        // When the caller brings its own, the pointer must come back unchanged, whether or not the
        // fetch succeeded.
        EXPECT_EQ(instance, &f.instance);
        EXPECT_EQ(f.instance.isFetched(), c.result == 0 ? 1 : 0);
        EXPECT_EQ(f.instance.getExtensions().entries(), c.result == 0 ? 1u : 0u);
        EXPECT_EQ(host.count("fetchSessionInstanceInfo"), c.infoCalls);
    }
}

}  // namespace

namespace {

// Answers the instance fetch with one stored component and one stored extension.
class SesmrgShallowHost : public SesmrgHost {
  public:
    int fetchSessionInstanceInfo(unsigned, unsigned, unsigned, unsigned, unsigned, TSessionInstance*,
                                 TSessionInstanceInfo*& out) override {
        // Unlike SesmrgHost, this answer does not go through the base, so results preset for this
        // call have no effect here. The info and the parts inserted into it are new on each call.
        out = new TSessionInstanceInfo;
        auto* component = new TComponentTaskInstance;
        component->m_componentType = TComponentInstance::kFailureEmail;
        component->m_objectType = TComponentInstance::kEmailTaskType;
        component->m_refObjectId = namedTask;
        // The component gets this host as its repository, so the task it names is looked for here,
        // where a test has stored it or hooked its fetch.
        component->changeReposit(this);
        out->getComponents().insert(component);
        auto* extension = new TRepSessionExtension;
        extension->setExtnType(79, 3);
        extension->setSessWidgInstId(40);
        // A reference is added just when a test asks for one. With connectionId 0 the extension
        // has none, so the shallow fetch has no connection to look for and the component tests are
        // not disturbed.
        if (connectionId != 0) {
            auto* reference = new TRepCnxRef;
            reference->setConnectionId(connectionId);
            extension->addCnxRef(reference);
        }
        out->getExtensions().insert(extension);
        return 0;
    }
    // The task the stored component names; 0 for none.
    uint32_t namedTask = 0;
    // The connection the stored extension's reference names; 0 for no reference.
    uint32_t connectionId = 0;
};

// For a reusable session the stored component and extension become the instance's own. For a
// non-reusable one the fetch still answers 0 and sets the repository, but fetches no header row
// and leaves both lists empty.
TEST(SessionInstanceFetch, AShallowFetchMovesTheStoredPartsIntoTheInstance) {
    for (int reusable : {1, 0}) {
        SCOPED_TRACE(reusable);
        SesmrgShallowHost host;
        SesmrgFixture f(0);
        f.session.m_reusable = reusable;
        f.session.m_taskId = 17;
        TSessionInstance* instance = &f.instance;
        EXPECT_EQ(host.shallowFetchSessionInstance(3, 9, 1, 0, 5, instance, nullptr), 0);
        EXPECT_EQ(f.instance.getRepository(), &host);
        ASSERT_EQ(f.instance.getComponents().entries(), reusable ? 1u : 0u);
        ASSERT_EQ(f.instance.getExtensions().entries(), reusable ? 1u : 0u);
        EXPECT_EQ(host.count("fetchSessionInstanceShallow"), reusable ? 1u : 0u);
        if (!reusable) continue;
        // Moving a part is more than changing lists: its links to the instance and the session
        // must be set too, since the host created it with neither.
        EXPECT_EQ(f.instance.getComponents()[0]->m_sessionInstance, &f.instance);
        EXPECT_EQ(f.instance.getComponents()[0]->m_session, &f.session);
        EXPECT_EQ(f.instance.getExtensions()[0]->getSessionInstance(), &f.instance);
        EXPECT_EQ(f.instance.getExtensions()[0]->getSession(), &f.session);
        EXPECT_EQ(f.instance.isFetched(), 0) << "the header only";
    }
}

}  // namespace

namespace {

// One shallow fetch of an instance of reusable session 17, with the repository's error cleared
// before and after.
struct SesmrgShallowRun {
    // The order of members is needed for teardown: the fixture goes first, then the host its
    // session uses, and the assertion scope last, so it also covers the destruction of the other
    // two.
    RefAssertScope asserts;
    SesmrgShallowHost host;
    SesmrgFixture f{0};
    SesmrgShallowRun() {
        // The last error is reset through the class and not through one host, so a failure left by
        // an earlier case could otherwise be taken for this run's. The destructor clears it again
        // for the tests that follow.
        TRepositoryBase::resetLastError();
        f.session.m_reusable = 1;
        f.session.m_taskId = 17;
        f.session.changeReposit(&host);
    }
    ~SesmrgShallowRun() { TRepositoryBase::resetLastError(); }
    // Copying is ruled out because the members point at one another: a copied instance would still
    // refer to the first run's session, and that session to the first run's host.
    SesmrgShallowRun(const SesmrgShallowRun&) = delete;
    SesmrgShallowRun& operator=(const SesmrgShallowRun&) = delete;
    int fetch() {
        TSessionInstance* instance = &f.instance;
        return host.shallowFetchSessionInstance(3, 9, 1, 0, 5, instance, nullptr);
    }
};

// Error class 2 stops the fetch with -1 before the extensions are reached, so their count is 0.
// Class 1, or the application error for a missing object, leaves the component without its task
// and raises one assertion, but the fetch goes on, moves the extension and answers 0.
TEST(SessionInstanceFetch, OnlyAHardFailureFetchingAComponentsTaskStopsTheShallowFetch) {
    struct Case {
        const char* what;
        int errorClass;     // the failing fetch's error class; 0 for none
        unsigned appErrNo;  // or its application error
        int result;
        bool bound;
        size_t extensions;
        size_t asserts;
    };
    const Case cases[] = {
        {"the task is there", 0, 0, 0, true, 1, 0},
        {"a hard failure", 2, 0, -1, false, 0, 0},
        {"a failure outside the hard ones", 1, 0, 0, false, 1, 1},
        {"no such task", 0, TSessionTask::kNoSuchObjectError, 0, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SesmrgShallowRun run;
        SesmrgShallowHost& host = run.host;
        SesmrgFixture& f = run.f;
        host.namedTask = 31;
        if (c.errorClass == 0 && c.appErrNo == 0) {
            TRepTask stored;
            stored.m_taskId = 31;
            stored.m_taskType = TComponentInstance::kEmailTaskType;
            ASSERT_EQ(host.storeTask(stored), 0);
        } else {
            // The hook replaces the lookup and sets at most one kind of error before answering -1.
            // The return value is the same in all failing cases, so the fetch has to tell them
            // apart by the error left in the repository.
            host.setHook("fetchTask", [&host, &c](const RefCall&) {
                if (c.errorClass != 0) host.setLastError(c.errorClass);
                if (c.appErrNo != 0) host.setAppErrNo(c.appErrNo);
                return -1;
            });
        }
        EXPECT_EQ(run.fetch(), c.result);
        // The component is the instance's before its task is looked for: nothing is owned twice.
        ASSERT_EQ(f.instance.getComponents().entries(), 1u);
        EXPECT_EQ(f.instance.getComponents()[0]->getRefObject() != nullptr, c.bound);
        EXPECT_EQ(f.instance.getExtensions().entries(), c.extensions);
        EXPECT_EQ(run.asserts.count(), c.asserts) << run.asserts.sites();
    }
}

// Connections follow the same rule as tasks, class 2 stopping and class 1 passing, but without an
// assertion in either case. Here the stored component names no task, so the connection is the one
// lookup that fails.
TEST(SessionInstanceFetch, OnlyAHardFailureFetchingAnExtensionsConnectionStopsTheShallowFetch) {
    const struct {
        const char* what;
        int errorClass;
        int result;
    } cases[] = {{"a hard failure", 2, -1}, {"a failure outside the hard ones", 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SesmrgShallowRun run;
        SesmrgShallowHost& host = run.host;
        host.connectionId = 50;
        host.setHook("fetchConnection", [&host, &c](const RefCall&) {
            host.setLastError(c.errorClass);
            return -1;
        });
        EXPECT_EQ(run.fetch(), c.result);
        // The extension is the instance's before its connections are looked for.
        ASSERT_EQ(run.f.instance.getExtensions().entries(), 1u);
        // One reference leads to one lookup, also after the failure that is passed over; the fetch
        // does not try again.
        EXPECT_EQ(host.count("fetchConnection"), 1u);
        EXPECT_EQ(run.asserts.count(), 0u) << run.asserts.sites();
    }
}

// Answers an instance the caller does not hold yet: its row names session 17, which the store
// holds as made by makeSession.
class SesmrgCreatingHost : public SesmrgHost {
  public:
    int fetchSessionInstanceDeep(unsigned folderId, unsigned key1, unsigned key2, unsigned refTime,
                                 unsigned key3, TSessionInstance* instance) override {
        // The base decides whether the row exists, so a preset failure works as usual. On success
        // the row's task id 17 is filled in, and that id is what leads the fetch on to fetchTask
        // below.
        const int rc =
            TRefRepository::fetchSessionInstanceDeep(folderId, key1, key2, refTime, key3, instance);
        if (rc == 0) {
            instance->setTaskId(17);
            instance->setObjectName(QvUString(u"inst"));
        }
        return rc;
    }
    int fetchTask(unsigned folderId, unsigned id, unsigned version, unsigned refTime, TRepositObject*& out,
                  eQVShortCutMode mode) override {
        // The base goes first here as well, so that "fetchTask" can be made to fail by name. For
        // id 17 the answer is then whatever makeSession creates, attached to this host; other ids
        // keep the base's answer.
        const int rc = TRefRepository::fetchTask(folderId, id, version, refTime, out, mode);
        if (rc == 0 && id == 17) {
            out = makeSession();
            out->changeReposit(this);
        }
        return rc;
    }
    int fetchSessionComplete(unsigned, unsigned, unsigned, TSessionTask*, eQVShortCutMode,
                             zostream*) override {
        // The base is not called, so a result preset by name would not reach this method. Tests
        // make it fail through completeResult instead and count its calls through completeCalls.
        ++completeCalls;
        return completeResult;
    }
    // This must be set before the first fetch of task 17, since calling an empty std::function
    // throws.
    std::function<TRepositObject*()> makeSession;
    int completeResult = 0;
    int completeCalls = 0;
};

// Creating an instance is all or nothing. Whichever step fails, whether the row, the session, its
// kind, its parts or the stored overrides, the result is -1, the caller's pointer stays null and
// no assertion is raised. The last case has to use a reusable session, because the stored
// overrides are not asked for otherwise.
TEST(SessionInstanceFetch, AnInstanceTheCallerLacksIsMadeWithItsSessionOrNotAtAll) {
    struct Case {
        const char* what;
        const char* failing;  // the host call that fails; null for none
        int reusable;
        bool aSession;  // the store answers a session, not another kind of task
        int result;
    };
    const Case cases[] = {
        {"non-reusable", nullptr, 0, true, 0},
        {"reusable", nullptr, 1, true, 0},
        {"no row", "fetchSessionInstanceDeep", 0, true, -1},
        {"no session", "fetchTask", 0, true, -1},
        {"another kind of task", nullptr, 0, false, -1},
        {"the session's parts", "fetchSessionComplete", 0, true, -1},
        {"the stored overrides", "fetchSessionInstanceInfo", 1, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope asserts;
        SesmrgCreatingHost host;
        host.makeSession = [&c]() -> TRepositObject* {
            // The lookup succeeds here but yields a plain task, so the fetch has to check the kind
            // of the object it received and not just the result code.
            if (!c.aSession) return new TRepTask;
            auto* session = new TSessionTask;
            session->m_taskId = 17;
            session->m_reusable = c.reusable;
            session->setSubjectId(3);
            // The value is there to be recognised later: finding it in the new instance's
            // attributes shows that the instance was filled from its session and not merely linked
            // to it.
            session->setAttributeRoot(sesmrgNode(1, u"from the session"));
            return session;
        };
        if (c.failing != nullptr && std::string(c.failing) == "fetchSessionComplete")
            host.completeResult = -1;
        else if (c.failing != nullptr)
            host.setResult(c.failing, -1);
        TSessionInstance* instance = nullptr;
        EXPECT_EQ(host.fetchSessionInstance(3, 9, 1, 0, 5, instance, nullptr), c.result);
        // The pointer is taken into ownership before any check, so a failed assertion further down
        // still frees the instance. It is declared after the host and therefore destroyed before
        // it.
        std::unique_ptr<TSessionInstance> made(instance);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
        if (c.result != 0) {
            EXPECT_EQ(instance, nullptr);
            continue;
        }
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(made->getRepository(), &host);
        ASSERT_NE(made->getSession(), nullptr);
        EXPECT_EQ(made->getSession()->getTaskId(), 17u);
        // The session's parts are loaded exactly once whether it is reusable or not; reusability
        // adds the fetch of stored overrides and replaces nothing.
        EXPECT_EQ(host.completeCalls, 1);
        EXPECT_EQ(made->isFetched(), 1);
        ASSERT_NE(made->getAttributeRoot(), nullptr);
        EXPECT_EQ(made->getAttributeRoot()->getAttrValue(), QvUString(u"from the session"));
        EXPECT_EQ(host.count("fetchSessionInstanceInfo"), c.reusable ? 1u : 0u);
    }
}

// Reverting copies connection, id and scope from the session's reference and clears the override's
// modified flag. The instance and its workflow are marked, because giving up an override is itself
// a change that has to be saved.
TEST(SessionInstanceRevert, AnOverrideGoesBackToTheSessionsValueAndMarksTheInstance) {
    std::unique_ptr<TRepConnection> c11(sesmrgConnection(11)), c99(sesmrgConnection(99));
    SesmrgFixture f;
    TRepCnxRef* mine = f.ref(f.instanceExtension(), 0);
    TRepCnxRef* theirs = f.ref(f.sessionExtension(), 0);
    sesmrgPoint(mine, c99.get());
    mine->setOverrideScope(4);
    mine->setModified(1);
    sesmrgPoint(theirs, c11.get());
    // The session's reference has scope 2 and the override scope 4. Expecting 2 afterwards shows
    // that the scope is taken over from the session's side and not simply reset to 0.
    theirs->setOverrideScope(2);
    EXPECT_EQ(f.instance.revertCnxRef(mine, theirs), 0);
    EXPECT_EQ(mine->getConnection(), c11.get());
    EXPECT_EQ(mine->getConnectionId(), 11u);
    EXPECT_EQ(mine->getOverrideScope(), 2u);
    EXPECT_EQ(mine->isModified(), 0);
    EXPECT_NE(f.instance.isModified(), 0);
    EXPECT_NE(f.workflow.isModified(), 0);

    // A component overriding another task goes back to the session's task and scope.
    SesmrgFixture g(0);
    std::unique_ptr<TRepTask> sessions = std::make_unique<TRepTask>(),
                              overriding = std::make_unique<TRepTask>();
    for (TRepTask* task : {sessions.get(), overriding.get()}) {
        // Reusable tasks are not freed by the components that use them, which is why the
        // unique_ptrs here can own them while two components point at them.
        task->m_reusable = 1;
        task->m_taskType = TComponentInstance::kEmailTaskType;
        task->changeReposit(&g.repository);
    }
    sessions->m_taskId = 21;
    overriding->m_taskId = 22;
    TComponentTaskInstance session, instance;
    for (TComponentTaskInstance* component : {&session, &instance}) {
        component->m_componentType = TComponentInstance::kSuccessEmail;
        component->m_objectType = TComponentInstance::kEmailTaskType;
        component->changeReposit(&g.repository);
    }
    ASSERT_EQ(session.setTask(sessions.get()), 1);
    ASSERT_EQ(instance.setTask(overriding.get()), 1);
    instance.m_overrideScope = 4;
    instance.setModified(1);
    EXPECT_EQ(g.instance.revertComponent(&instance, &session), 0);
    EXPECT_EQ(instance.getTask(), sessions.get());
    // The session's component was never given a scope, so 0 is its value, and it must replace the
    // 4 set on the overriding one.
    EXPECT_EQ(instance.m_overrideScope, 0u);
    EXPECT_EQ(instance.isModified(), 0);
    EXPECT_NE(g.instance.isModified(), 0);
}

}  // namespace

namespace {

// ---- reports after a copy into another folder or repository ----

// Maps what a test tells it to; everything else maps to nothing, as an object the copy left out.
class SesmrgMappingCopy : public TDeepCopy {
  public:
    // The lookup goes by the object's address, not by its id, so a test has to register the very
    // object the reference or component holds. Null is an ordinary answer here and means that the
    // copy has no counterpart for the object.
    TRepositObject* processObject(TRepositObject* object, uint32_t, int*) override {
        const auto found = mapped.find(object);
        return found != mapped.end() ? found->second : nullptr;
    }
    std::unordered_map<TRepositObject*, TRepositObject*> mapped;
};

// Tells the engine which object it replaces rather than copies.
class SesmrgReplacing : public TDeepCopyStateManager {
  public:
    // With null no object matches, so each object the engine asks about is answered as copied. The
    // pointer is just compared and never followed.
    explicit SesmrgReplacing(const TRepositObject* replaced) : m_replaced(replaced) {}
    TCopyOption getCopyOption(const TRepositObject* object) override {
        return object == m_replaced ? TDeepCopy::OptReplaced : TDeepCopy::OptCopied;
    }

  private:
    const TRepositObject* m_replaced;
};

// Each text shows its number and its values, comma-separated, so that a test sees their order.
void sesmrgCopyCatalogue() {
    // Each pair is a message number and how many values it takes. {32594, 4} becomes "{32594
    // %s,%s,%s,%s}" and {32578, 0} becomes "{32578}". A count that is too small would hide
    // trailing values from the comparison.
    const std::pair<int, int> entries[] = {
        {32561, 2}, {32578, 0}, {32589, 1}, {32591, 3}, {32593, 0}, {32594, 4}, {32597, 4}, {32599, 3},
        {32600, 4}, {32601, 4}, {32602, 5}, {32603, 4}, {32604, 5}, {32605, 0}, {32606, 4}, {32607, 5},
        {32608, 2}, {32609, 3}, {32610, 3}, {32611, 0}, {32612, 1}, {32613, 1}, {32622, 3},
    };
    std::unordered_map<int, QvUString> table;
    for (const auto& [number, values] : entries) {
        std::string text = "{" + std::to_string(number);
        for (int i = 0; i < values; ++i) text += i == 0 ? " %s" : ",%s";
        table[number] = QvUString((text + "}").c_str());
    }
    qvSetMsgCatalogue(std::move(table));
}

TRepConnection* sesmrgNamedConnection(uint32_t id, uint32_t type, const char16_t* name) {
    TRepConnection* connection = sesmrgConnection(id);
    connection->setObjectType(type);
    connection->setName(QvUString(name));
    return connection;
}

// For an overridden source reference the engine's mapping matters: if the target is the mapped
// connection and of the same kind, nothing is written; unmapped, it gives 32591. Without a target
// the tree's scope decides on the second part: scope 2 adds {32593}, scope 4 does not. For an
// inherited one it is the other way round, scope 4 adding {32605} and scope 2 not.
TEST(SessionInstanceReports, EachCopyRowWritesItsMessageWithItsValuesInOrder) {
    sesmrgCopyCatalogue();
    std::unique_ptr<TRepConnection> source(sesmrgNamedConnection(1, TRepConnection::kRelational, u"src_db")),
        sameKind(sesmrgNamedConnection(2, TRepConnection::kRelational, u"tgt_db")),
        otherKind(sesmrgNamedConnection(3, TRepConnection::kApplication, u"tgt_app"));
    struct Case {
        bool perPartition;
        int overridden;
        bool sourceHas;
        TRepConnection* target;
        bool mapsToTarget;  // the engine maps the source's connection to the target's
        uint32_t treeScope;
        const char* line;  // after the header and the indent; empty for none
    };
    const Case cases[] = {
        // the source side overrode its reference
        {false, 1, true, otherKind.get(), true, 2, "{32599 srcfirst,Writer,tgt_app}"},
        {false, 1, true, otherKind.get(), true, 4, ""},
        {false, 1, true, sameKind.get(), true, 2, ""},
        {false, 1, true, sameKind.get(), false, 0, "{32591 tgt_db,first,Writer}"},
        {false, 1, true, nullptr, false, 2, "{32622 first,SrcWriter,src_db}{32593}"},
        {false, 1, true, nullptr, false, 4, "{32622 first,SrcWriter,src_db}"},
        {false, 1, false, sameKind.get(), false, 0, "{32591 tgt_db,first,Writer}"},
        {false, 1, false, nullptr, false, 4, ""},
        // the source side inherited its reference
        {false, 0, false, sameKind.get(), false, 4, "{32601 s_load,first,Writer,tgt_db}"},
        {false, 0, true, nullptr, false, 4, "{32603 s_load,first,Writer,src_db}{32605}"},
        {false, 0, true, nullptr, false, 2, "{32603 s_load,first,Writer,src_db}"},
        {false, 0, true, otherKind.get(), false, 4, "{32606 s_load,first,Writer,tgt_app}{32605}"},
        {false, 0, true, sameKind.get(), false, 4, ""},
        // the same, kept per partition
        {true, 1, true, otherKind.get(), true, 2, "{32597 srcfirst,Writer,P,tgt_app}"},
        {true, 1, true, sameKind.get(), false, 0, "{32594 tgt_db,first,Writer,P}"},
        {true, 1, false, sameKind.get(), false, 0, "{32594 tgt_db,first,Writer,P}"},
        {true, 1, true, nullptr, false, 2, "{32600 first,SrcWriter,P,src_db}{32593}"},
        {true, 1, true, nullptr, false, 4, "{32600 first,SrcWriter,P,src_db}"},
        {true, 0, false, sameKind.get(), false, 4, "{32602 s_load,first,Writer,P,tgt_db}"},
        {true, 0, true, nullptr, false, 4, "{32604 s_load,first,Writer,P,src_db}{32605}"},
        {true, 0, true, otherKind.get(), false, 4, "{32607 s_load,first,Writer,P,tgt_app}{32605}"},
        {true, 0, true, otherKind.get(), false, 2, "{32607 s_load,first,Writer,P,tgt_app}"},
    };
    // Several cases share an empty or equal line, so the trace adds the partition, override and
    // scope values needed to find the failing row.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << " partition " << c.perPartition << " overridden "
                                        << c.overridden << " scope " << c.treeScope);
        SesmrgFixture f;
        zostrstream log;
        f.session.setOutputStream(&log);
        TRepSessionExtension* mine = f.instanceExtension();
        std::unique_ptr<TRepSessionExtension> stored(
            dynamic_cast<TRepSessionExtension*>(mine->createDeepCopy(0, nullptr)));
        ASSERT_NE(stored, nullptr);
        // The stored side gets names of its own, here and for the reference below, so the log
        // shows where each value comes from: "srcfirst" and "SrcWriter" are the source's, "first"
        // and "Writer" the instance's.
        stored->setName(QvUString(u"SrcWriter"));
        auto firstOf = [&](TRepSessionExtension* e) {
            return c.perPartition ? (*(*e->getPartitions())[0]->getCnxRefs())[0] : f.ref(e, 0);
        };
        TRepCnxRef* s = firstOf(stored.get());
        TRepCnxRef* t = firstOf(mine);
        // The flag is set on the stored reference alone, and that is enough to move the report to
        // the per-partition messages.
        if (c.perPartition) s->setFlags(TRepCnxRef::kPartitionOverridable);
        s->setName(QvUString(u"srcfirst"));
        s->setModified(c.overridden);
        sesmrgTree(s)->setOverrideScope(static_cast<int>(c.treeScope));
        s->setConnectionObject(c.sourceHas ? source.get() : nullptr);
        t->setConnectionObject(c.target);
        SesmrgMappingCopy engine;
        // When nothing is registered, the engine answers null for the source's connection, so a
        // target connection that is present cannot be the copied one. This is what separates the
        // 32591 row from the silent row above it.
        if (c.mapsToTarget) engine.mapped[source.get()] = c.target;

        const std::string expected = *c.line ? std::string("{32561 Writer,TGT}     ") + c.line + "\n" : "";
        EXPECT_EQ(f.instance.reportExtensionDiff(mine, stored.get(), &engine), *c.line ? 1 : 0);
        EXPECT_EQ(log.str().toUtf8(), expected);
    }
}

// An overridden command is compared by content with the one the copy maps it to: two mapped pairs
// against the target's one give 32608, one against one gives nothing, and pair scope 4 silences
// it. For an inherited command missing in the target, {32611} is added when either the tree or the
// pairs have scope 4; scope 2 on both leaves it out.
TEST(SessionInstanceReports, EachCopyRowOfAComponentWritesABareLine) {
    sesmrgCopyCatalogue();
    struct Case {
        int overridden;
        bool sourceTask, targetTask;
        size_t mappedPairs;  // pairs of the command the engine maps the source's task to
        uint32_t treeScope, pairScope;
        const char* line;  // "%T" stands for the component type's name; empty for none
    };
    const Case cases[] = {
        {1, true, true, 2, 0, 2, "{32608 %T,m_cmd}"},
        {1, true, true, 1, 0, 2, ""},
        {1, true, true, 2, 0, 4, ""},
        {0, false, true, 1, 0, 0, "{32609 s_load,%T,t_cmd}"},
        {0, true, false, 1, 4, 0, "{32610 s_load,%T,s_cmd}{32611}"},
        {0, true, false, 1, 0, 4, "{32610 s_load,%T,s_cmd}{32611}"},
        {0, true, false, 1, 2, 2, "{32610 s_load,%T,s_cmd}"},
        {0, true, true, 1, 4, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TRefRepository repository;
        // Reusable commands: the folder's, never freed by a component; they outlive the instance.
        auto command = [&](const char16_t* name, size_t pairs) {
            auto task = std::make_unique<TCommandTask>();
            task->m_reusable = 1;
            task->setName(QvUString(name));
            task->setAttributeRoot(sesmrgNode(1, u"v"));
            for (size_t i = 0; i < pairs; ++i)
                task->addCommand(new TDescriptionValuePair(static_cast<int32_t>(i + 1), QvUString(u"c"),
                                                           QvUString(u"echo")));
            task->changeReposit(&repository);
            return task;
        };
        // The three tasks are declared before the fixture and the info, so they outlive the
        // components in both that point at them.
        std::unique_ptr<TCommandTask> sourceTask = command(u"s_cmd", 1), targetTask = command(u"t_cmd", 1),
                                      mappedTask = command(u"m_cmd", c.mappedPairs);
        SesmrgFixture f(0);
        zostrstream log;
        f.session.setOutputStream(&log);
        auto component = [&](TRepTask* task) {
            auto* made = new TComponentTaskInstance;
            made->m_componentType = TComponentInstance::kPreSessionCommand;
            made->m_objectType = TComponentInstance::kCommandTaskType;
            made->changeReposit(&repository);
            // A component without a task is a valid case and stands for the side that lacks one.
            // The check is an EXPECT because the lambda returns a value, and the ASSERT macros can
            // only be used in functions returning void.
            if (task != nullptr) EXPECT_EQ(made->setTask(task), 1);
            return made;
        };
        f.instance.addComponent(component(c.targetTask ? targetTask.get() : nullptr));
        TSessionInstanceInfo info;
        TComponentTaskInstance* stored = component(c.sourceTask ? sourceTask.get() : nullptr);
        info.getComponents().insert(stored);
        stored->setModified(c.overridden);
        // A component that was given no task has neither a tree nor pairs, so both are tested for
        // null before their scopes are set.
        if (stored->m_attributeRoot != nullptr)
            stored->m_attributeRoot->setOverrideScope(static_cast<int>(c.treeScope));
        if (stored->getValueDescs() != nullptr)
            for (TDescriptionValuePair* pair : *stored->getValueDescs()) pair->setOverrideScope(c.pairScope);
        SesmrgMappingCopy engine;
        engine.mapped[sourceTask.get()] = mappedTask.get();

        std::string expected = c.line;
        // The type's name comes from the platform, so it is put in at run time and the table stays
        // independent of its spelling. A row with no expected line has no "%T" and is left empty.
        if (const size_t at = expected.find("%T"); at != std::string::npos)
            expected.replace(
                at, 2,
                TComponentInstance::getComponentTypeName(TComponentInstance::kPreSessionCommand).toUtf8());
        if (!expected.empty()) expected += "\n";
        EXPECT_EQ(f.instance.reportComponentDiff(&info, &engine), expected.empty() ? 0 : 1);
        EXPECT_EQ(log.str().toUtf8(), expected);
    }
}

// The line naming the instance depends on how the engine treats it: replaced gives 32612, copied
// gives 32613. Here a difference follows, so the result is 1, whereas the earlier copy with an
// empty source wrote the same kind of line and answered 0.
TEST(SessionInstanceReports, ACopyNamesTheInstanceAndLendsTheSourcesListsBack) {
    sesmrgCopyCatalogue();
    std::unique_ptr<TRepConnection> target(sesmrgNamedConnection(2, TRepConnection::kRelational, u"tgt_db"));
    for (int replaced : {0, 1}) {
        SCOPED_TRACE(replaced);
        SesmrgFixture f;
        TSessionInstance source;
        auto* theirs = dynamic_cast<TRepSessionExtension*>(f.instanceExtension()->createDeepCopy(0, nullptr));
        ASSERT_NE(theirs, nullptr);
        source.addExtension(theirs);
        // Only the instance's reference is given a connection object, and the source's is not
        // marked as overridden. That is the inherited row with a target and no source connection,
        // hence the 32601 line.
        f.ref(f.instanceExtension(), 0)->setConnectionObject(target.get());
        SesmrgMappingCopy engine;
        engine.setCopyStateManager(new SesmrgReplacing(replaced ? &f.instance : nullptr));
        zostrstream log;
        engine.setMessageStream(&log);
        EXPECT_EQ(f.instance.reportMergeDiffForCopy(&source, &engine), 1);
        EXPECT_EQ(log.str().toUtf8(), std::string(replaced ? "{32612 inst}\n" : "{32613 inst}\n") +
                                          "{32561 Writer,TGT}     {32601 s_load,first,Writer,tgt_db}\n");
        // The source instance must get its extensions back after the report: the same single
        // object, checked by address. Were the list left empty, or the object freed along with a
        // temporary holder, the source would be damaged by merely being reported on.
        ASSERT_EQ(source.getExtensions().entries(), 1u);
        EXPECT_EQ(source.getExtensions()[0], theirs);
    }
}

TEST(SessionInstanceReports, AQualifierSideSkipsSourceLevelAndAMissingPartitionIsSkipped) {
    sesmrgCatalogue();
    struct Case {
        const char* what;
        uint32_t widgetType;
        uint32_t level;
        uint32_t partitionId;  // of the stored extension's partition
        bool perPartition;
        bool reported;
    };
    const Case cases[] = {
        {"qualifier, source-side reference", 3, TRepCnxRef::kSourceLevel, 5, false, false},
        {"qualifier, qualifier-side reference", 3, TRepCnxRef::kDSQLevel, 5, false, true},
        {"a partition the instance has", 2, TRepCnxRef::kTargetLevel, 5, true, true},
        {"a partition the instance lacks", 2, TRepCnxRef::kTargetLevel, 6, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope asserts;
        SesmrgFixture f;
        zostrstream log;
        f.session.setOutputStream(&log);
        std::unique_ptr<TRepSessionExtension> stored(
            dynamic_cast<TRepSessionExtension*>(f.instanceExtension()->createDeepCopy(0, nullptr)));
        ASSERT_NE(stored, nullptr);
        stored->setWidgetType(c.widgetType);
        TExtnPartition* partition = (*stored->getPartitions())[0];
        // The instance's extension has partition 5. With 6 on the stored side there is no partner,
        // so its references are passed over even though the first one is changed.
        partition->setPartitionId(c.partitionId);
        TRepCnxRef* reference = c.perPartition ? (*partition->getCnxRefs())[0] : f.ref(stored.get(), 0);
        // The flag and the change go on the same reference, so the report has to look at the level
        // where the override is kept: the partition's in the last two cases, the extension's in
        // the first two.
        if (c.perPartition) reference->setFlags(TRepCnxRef::kPartitionOverridable);
        reference->setReferenceLevel(c.level);
        reference->setModified(1);
        reference->setConnectionId(30);
        EXPECT_EQ(f.instance.reportExtensionDiff(f.instanceExtension(), stored.get(), nullptr),
                  c.reported ? 1 : 0);
        const char* line = c.perPartition ? "{32588 first,P}" : "{32586 first}";
        EXPECT_EQ(log.str().toUtf8(), c.reported ? std::string("{32561 Writer,TGT}     ") + line + "\n" : "");
        // A partition that the instance lacks is an expected situation, so it must be skipped
        // silently, without an assertion being raised.
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

}  // namespace
