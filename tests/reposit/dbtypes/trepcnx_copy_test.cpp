// Connection references: copying and replacing with and without a copy engine, identity, the
// same-logical-connection test, dependents and comparison rows.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/textlink.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepuser.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcpysmgr.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "tests/host/refassert.h"
#include "tests/reposit/dbtypes/trepcnx_fixture.h"

// A reference whose connection step can be made to fail, counting the instances that die.
class FailingRef : public TRepCnxRef {
    // Gives the class its own serial entry, so that a deep copy of a FailingRef is again a
    // FailingRef. A copy of the base class would neither fail on request nor be counted when
    // destroyed.
    QV_DECLARE_SERIAL(FailingRef)

  public:
    ~FailingRef() override { ++s_destroyed; }
    int copyConnection(TRepCnxRef* other, uint32_t flags, TDeepCopy* engine) override {
        // 0 is the failure answer of this step, given before anything has been copied.
        if (s_fail) return 0;
        return TRepCnxRef::copyConnection(other, flags, engine);
    }
    // Static because the copy is created inside makeDeepCopy, where a test cannot reach it. The
    // value outlasts a test, so whoever sets it must set it back.
    static inline int s_fail = 0;
    static inline int s_destroyed = 0;
};
QV_IMPLEMENT_SERIAL(FailingRef, TRepCnxRef, 62801)

namespace {

using cnx_test::attr;
using cnx_test::chain;
using cnx_test::CnxHost;
using cnx_test::utf8;

// An engine that hands out a chosen connection for every object it is asked to process.
class YieldingEngine : public TDeepCopy {
  public:
    YieldingEngine() { setCopyStateManager(new TDefaultCopyStateManager); }
    // Copies nothing: it records the object, marks it as not skipped and returns the preset
    // connection. The processed list therefore shows whether a reference consulted the engine at
    // all, and yield is null until a test sets it.
    TRepositObject* processObject(TRepositObject* object, uint32_t, int* skipped) override {
        processed.push_back(object);
        if (skipped != nullptr) *skipped = 0;
        return yield;
    }
    TRepositObject* yield = nullptr;
    std::vector<TRepositObject*> processed;
};

// The object is created with new and meant to be appended to a reference's allowed types, as the
// callers here do.
TRepCnxType* allowed(uint32_t type, uint32_t subType) {
    auto* t = new TRepCnxType;
    t->setCnxType(type);
    t->setCnxSubtype(subType);
    return t;
}

class CnxCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        cnx_test::installCnxMessages();
        // The two hosts need different repository ids so that a copy between them counts as one
        // into another repository.
        host.setRepositoryId(1);
        target.setRepositoryId(2);
        auto* user = new TRepUser(7, u"copier");
        // Two groups are added in a fixed order, so a test can see that the first one, 40, is
        // chosen.
        user->addGroup(new TRepGroup(40, u"first"));
        user->addGroup(new TRepGroup(41, u"second"));
        target.setUser(user);
        setup(ora, &host, 11, u"Ora", 5);
        // Same id, name and subtype as ora but in the target repository: what an engine would
        // deliver as the copied connection.
        setup(copyOfOra, &target, 11, u"Ora", 5);
        // Subtype 6 is not among the types a slot accepts by default, which makes this the
        // connection to be refused.
        setup(other, &host, 12, u"Other", 6);
    }
    static void setup(TRepConnection& c, TRepositoryBase* repository, uint32_t id, const char16_t* name,
                      uint32_t subType) {
        c.setRepository(repository);
        c.setObjectType(73);
        c.setSubType(subType);
        c.setConnectionId(id);
        c.setName(name);
        c.setUserName(u"scott");
        c.setAttributeRoot(attr(73, subType, 1, u"v"));
    }
    // A slot of number 1 that accepts (73, 5).
    std::unique_ptr<TRepCnxRef> slot(TRepConnection* connection) {
        auto ref = std::make_unique<TRepCnxRef>();
        ref->setRepository(&host);
        ref->setName(u"DB Connection");
        ref->setConnectionNumber(1);
        // The accepted type is listed before the connection is set, so a check against the list
        // can already find it.
        ref->getAllowedTypes()->append(allowed(73, 5));
        if (connection != nullptr) ref->setConnection(connection);
        return ref;
    }

    CnxHost host;
    CnxHost target;
    // Declared after the hosts and therefore destroyed before them, as the connections point to
    // their repository.
    TRepConnection ora, copyOfOra, other;
};

// ---- copying ----

TEST_F(CnxCopy, VariableOnlySourceGivesNoConnectionKeepsTheTypeAndCopiesVariableAndLists) {
    auto source = slot(nullptr);
    // The type is set on the reference itself, as there is no connection to take it from; the copy
    // must keep the 73.
    source->setConnectionType(73);
    source->setVariable(u"$DBConnection_Src");
    source->getHiddenAttributes()->append(new TRepExtension2CnxAttr);
    std::unique_ptr<TRepositObject> made(source->makeDeepCopy(0, nullptr));
    auto* copy = dynamic_cast<TRepCnxRef*>(made.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getConnection(), nullptr);
    EXPECT_EQ(copy->getConnectionId(), 0u);
    EXPECT_EQ(copy->getConnectionType(), 73u);
    EXPECT_EQ(utf8(copy->getVariable()), "$DBConnection_Src");
    ASSERT_EQ(copy->getAllowedTypes()->entries(), 1u);
    // The entry must be a new object, or changing the copy's allowed types would reach into the
    // source.
    EXPECT_NE((*copy->getAllowedTypes())[0], (*source->getAllowedTypes())[0]);
    EXPECT_EQ(copy->getHiddenAttributes()->entries(), 1u);
}

TEST_F(CnxCopy, WithoutEngineTheConnectionIsSharedOrDeepCopiedWithItsValues) {
    auto source = slot(&ora);
    std::unique_ptr<TRepositObject> shared(source->makeDeepCopy(0, nullptr));
    auto* plain = static_cast<TRepCnxRef*>(shared.get());
    // With flags 0 and no engine, both references point to the same connection, but each gets its
    // own attribute tree.
    EXPECT_EQ(plain->getConnection(), &ora);
    ASSERT_NE(plain->getOwnAttributeRoot(), nullptr);
    EXPECT_NE(plain->getOwnAttributeRoot(), source->getOwnAttributeRoot());

    // Changed on the reference alone; the connection still has the value v. Finding the new text
    // in the copy shows that the reference's values were carried over.
    source->getOwnAttributeRoot()->setValue(u"changed");
    // Flag 0x100 asks for a copy of the connection as well. The copy keeps id 11, so the id cannot
    // tell the two objects apart.
    std::unique_ptr<TRepositObject> deep(source->makeDeepCopy(0x100, nullptr));
    auto* own = static_cast<TRepCnxRef*>(deep.get());
    std::unique_ptr<TRepConnection> copied(own->getConnection());  // the caller owns a deep copy
    ASSERT_NE(copied.get(), nullptr);
    EXPECT_NE(copied.get(), &ora);
    EXPECT_EQ(own->getConnectionId(), 11u);
    EXPECT_EQ(utf8(own->getOwnAttributeRoot()->getAttrValue()), "changed");
}

TEST_F(CnxCopy, EngineCopyIntoAnotherRepositoryGivesTheTargetUserAndFirstGroup) {
    YieldingEngine engine;
    engine.setTargetRepository(&target);
    // The engine answers with the connection in the target repository, as if it had copied ora
    // there.
    engine.yield = &copyOfOra;
    auto source = slot(&ora);
    std::unique_ptr<TRepositObject> made(source->makeDeepCopy(0, &engine));
    auto* copy = static_cast<TRepCnxRef*>(made.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getConnection(), &copyOfOra);
    ASSERT_EQ(engine.processed.size(), 1u);
    EXPECT_EQ(engine.processed[0], &ora);
    // Owner and group come from the target repository's current user: user 7 and the first group,
    // 40. They are written to the connection, not to the reference.
    EXPECT_EQ(copyOfOra.getOwnerId(), 7u);
    EXPECT_EQ(copyOfOra.getGroupId(), 40u);

    // Within one repository the owner stays.
    engine.yield = &ora;
    ora.setOwnerId(3);
    // The engine still names the other repository as its target, but the connection it yields
    // lives in the source's own one. Owner 3 must survive and not become user 7.
    std::unique_ptr<TRepositObject> same(source->makeDeepCopy(0, &engine));
    EXPECT_EQ(ora.getOwnerId(), 3u);
}

TEST_F(CnxCopy, ProcessedConnectionThatIsNotAllowedLeavesNoConnectionAndNoId) {
    YieldingEngine engine;
    engine.yield = &other;  // (73, 6): not among the allowed types
    auto source = slot(&ora);
    std::unique_ptr<TRepositObject> made(source->makeDeepCopy(0, &engine));
    auto* copy = static_cast<TRepCnxRef*>(made.get());
    // A refused connection does not make the copy fail: a reference is still returned, with id 0
    // and no attribute tree.
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getConnection(), nullptr);
    EXPECT_EQ(copy->getConnectionId(), 0u);
    EXPECT_EQ(copy->getOwnAttributeRoot(), nullptr);
}

TEST_F(CnxCopy, UnmodifiedSessionInstanceReferenceTakesTheSessionsSameNumberedConnection) {
    TSessionTask session;
    session.changeReposit(&host);
    auto* sessionExt = new TRepSessionExtension;
    // The session's extension and the instance's below agree in type, extension id, widget
    // instance and widget type. That is how the instance's reference finds its counterpart,
    // together with connection number 1 on both slots.
    sessionExt->setExtnType(78, 5);
    sessionExt->setExtnId(7);
    sessionExt->setSessWidgInstId(30);
    sessionExt->setWidgetType(2);
    session.addExtension(sessionExt);
    auto sessionRef = slot(nullptr);
    sessionRef->setExtension(sessionExt);
    sessionRef->setConnection(&ora);

    TSessionInstance instance;
    // Links the instance to its session; the search for the counterpart starts from here.
    instance.setTask(&session);
    auto* instanceExt = new TRepSessionExtension;
    instanceExt->setExtnType(78, 5);
    instanceExt->setExtnId(7);
    instanceExt->setSessWidgInstId(30);
    instanceExt->setWidgetType(2);
    instance.addExtension(instanceExt);
    auto instanceRef = slot(nullptr);
    // Also accepts (73, 6), so that the other connection is a valid choice for this slot. Without
    // it the overridden case at the end would give no connection.
    instanceRef->getAllowedTypes()->append(allowed(73, 6));
    instanceRef->setExtension(instanceExt);
    instanceRef->setConnection(&other);
    // The session's base list holds its reference.
    sessionExt->getCnxRefs()->append(sessionRef.release());

    YieldingEngine engine;
    // If the engine were used, the copy would hold this connection, so finding ora proves that the
    // session was asked.
    engine.yield = &other;
    std::unique_ptr<TRepositObject> made(instanceRef->createDeepCopy(0, &engine));
    auto* copy = static_cast<TRepCnxRef*>(made.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getConnection(), &ora);
    // The session's connection is taken as it is and never handed to the engine.
    EXPECT_TRUE(engine.processed.empty());

    // Overridden in the instance, its own connection goes through the engine.
    instanceRef->setOverrideScope(0x04);
    YieldingEngine second;
    second.yield = &other;
    std::unique_ptr<TRepositObject> overridden(instanceRef->createDeepCopy(0, &second));
    EXPECT_EQ(static_cast<TRepCnxRef*>(overridden.get())->getConnection(), &other);
    // With the override set, the instance's own connection is processed once and the session's is
    // left aside.
    EXPECT_EQ(second.processed.size(), 1u);
}

TEST_F(CnxCopy, FailingMakeDeepCopyGivesNullAndLeavesTheSourceAlone) {
    FailingRef source;
    source.setRepository(&host);
    source.setConnectionNumber(1);
    source.getAllowedTypes()->append(allowed(73, 5));
    source.setConnection(&ora);
    auto* extension = new TRepSessionExtension;
    extension->setExtnType(78, 5);
    TSessionTask session;
    session.addExtension(extension);
    // The source knows the extension but is not in its list, so the list should still be empty
    // after the failed copy.
    source.setExtension(extension);
    FailingRef::s_fail = 1;
    // Reset right before the call, so that just the objects destroyed during the copy are counted.
    FailingRef::s_destroyed = 0;
    EXPECT_EQ(source.makeDeepCopy(0, nullptr), nullptr);
    // Switched back before the checks; left on, it would make later copies of this class fail too.
    FailingRef::s_fail = 0;
    // Exactly one object died, the unfinished copy; the source is still alive and so not counted.
    EXPECT_EQ(FailingRef::s_destroyed, 1);
    EXPECT_EQ(source.getConnection(), &ora);
    EXPECT_EQ(source.getExtension(), extension);
    EXPECT_EQ(source.getAllowedTypes()->entries(), 1u);
    // The unfinished copy must leave no entry behind, since that would point to a destroyed
    // object.
    EXPECT_TRUE(extension->getCnxRefs()->isEmpty());
    // The session is declared after the source and thus destroyed first. Cutting the link here
    // keeps the source from reaching for the extension later, in its own destructor.
    source.setExtension(nullptr);
}

TEST_F(CnxCopy, CopyingOntoAReferenceThatHasATreeIsReportedAndFails) {
    auto source = slot(&ora);
    auto target = slot(nullptr);
    // copyObject expects a target without an attribute tree. This one has a tree, so the call is
    // reported and answers 0.
    target->setAttributeRoot(attr(73, 5, 1, u"x"));
    RefAssertScope asserts;
    EXPECT_EQ(target->copyObject(source.get(), 0, nullptr), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST_F(CnxCopy, ReplaceWithConnectionFlagReplacesTheOwnConnectionsContent) {
    TRepConnection mine;
    setup(mine, &host, 90, u"Mine", 5);
    auto source = slot(&ora);
    auto kept = slot(&mine);
    // With 0x100 the content of the connection is replaced in place: the object stays the same and
    // takes the name Ora but keeps its id 90, so others that refer to it by id still find it.
    ASSERT_EQ(kept->replaceObject(source.get(), 0x100, nullptr), 1);
    EXPECT_EQ(kept->getConnection(), &mine);
    EXPECT_EQ(utf8(mine.getName()), "Ora");
    EXPECT_EQ(mine.getObjectId(), 90u);
    EXPECT_EQ(kept->getConnectionId(), 90u);

    auto otherNumber = slot(nullptr);
    // Replacing works only between slots of the same number; 2 against 1 is reported and refused.
    otherNumber->setConnectionNumber(2);
    RefAssertScope asserts;
    EXPECT_EQ(kept->replaceObject(otherNumber.get(), 0, nullptr), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

// ---- identity ----

TEST_F(CnxCopy, IdentityFollowsTheSlotThenTheConnectionsNameTypeAndSubtype) {
    // Differs from ora in id, in the case of the name, in user name and in attribute value, and
    // none of these may count for identity.
    TRepConnection upper;
    setup(upper, &host, 13, u"ORA", 5);
    upper.setUserName(u"tiger");
    upper.setAttributeRoot(attr(73, 5, 1, u"other value"));
    auto a = slot(&ora);
    auto b = slot(&upper);
    // Brings the reference's own value in line with the v on the other side, so what still differs
    // lies in the connections.
    b->getOwnAttributeRoot()->setValue(u"v");
    // Starts at -1, which neither answer uses, so an output that was never written would be
    // noticed.
    int identical = -1;
    EXPECT_EQ(a->isIdentical(b.get(), identical), 1);
    EXPECT_EQ(identical, 1);

    auto none = slot(nullptr);
    auto none2 = slot(nullptr);
    // Two slots without any connection match each other.
    EXPECT_EQ(none->isIdentical(none2.get(), identical), 1);

    auto unassigned = slot(nullptr);
    unassigned->setAttributeRoot(attr(73, 5, 1, u"v"));
    EXPECT_EQ(a->isIdentical(unassigned.get(), identical), 0);
    // The two answers mean different things: the result is 0 as one side has no connection, while
    // the output stays 1 because the slots themselves match.
    EXPECT_EQ(identical, 1);

    b->setReferenceLevel(5);
    EXPECT_EQ(a->isIdentical(b.get(), identical), 0);
    // The reference level belongs to the slot, so now both the result and the output are 0.
    EXPECT_EQ(identical, 0);
}

TEST_F(CnxCopy, SameLogicalConnectionSkipsMarkedAttributesAndComparesStoredPasswords) {
    TRepConnection twin;
    setup(twin, &host, 14, u"Twin", 5);
    ora.setPassword(u"stored-a");
    twin.setPassword(u"stored-a");
    auto a = slot(&ora);
    auto b = slot(&twin);
    // Attribute 1 agrees and attribute 2 differs, so the outcome depends on whether attribute 2 is
    // skipped.
    a->setAttributeRoot(chain({attr(73, 5, 1, u"x"), attr(73, 5, 2, u"left")}));
    b->setAttributeRoot(chain({attr(73, 5, 1, u"x"), attr(73, 5, 2, u"right")}));
    for (TRepCnxRef* r : {a.get(), b.get()}) {
        TRepObjectAttr* skipped = r->getOwnAttributeRoot()->find(2u);
        // The 0x1000 mark is set on both sides and added to the existing flags. Left against right
        // then no longer matters, and neither do the differing names and ids of the connections.
        skipped->setFlags(skipped->getFlags() | 0x1000);
    }
    EXPECT_EQ(a->isSameLogicalConnection(b.get()), 1);

    // Attribute 1 carries no mark, so its difference counts.
    b->getOwnAttributeRoot()->setValue(u"y");
    EXPECT_EQ(a->isSameLogicalConnection(b.get()), 0);
    // Each change is undone before the next one, so that every 0 has a single cause.
    b->getOwnAttributeRoot()->setValue(u"x");
    twin.setPassword(u"stored-b");
    EXPECT_EQ(a->isSameLogicalConnection(b.get()), 0);
    twin.setPassword(u"stored-a");
    twin.setConnectString(u"other");
    EXPECT_EQ(a->isSameLogicalConnection(b.get()), 0);
}

// ---- dependents ----

TEST_F(CnxCopy, DependentsAtSessionInstanceScopeNeedAnOverride) {
    auto ref = slot(&ora);
    struct Case {
        int scope;
        int modified;
        uint32_t overrideScope;
        size_t expected;
    } cases[] = {{4, 0, 0, 0}, {4, 1, 0, 1}, {4, 0, 0x04, 1}, {0, 0, 0, 1}};
    // At scope 4 the connection is a dependent only if the reference is modified or has override
    // bit 0x04. With neither, nothing is collected, while at scope 0 the same plain reference
    // gives one entry.
    for (const Case& c : cases) {
        ref->setModified(c.modified);
        ref->setOverrideScope(c.overrideScope);
        // A new collector for each case keeps entries of the case before out of the count.
        TDepedencycollector collector;
        collector.setScope(c.scope);
        // The answer is 1 even where nothing is collected, so callers have to look at the
        // collector.
        EXPECT_EQ(ref->getDependents(&collector), 1);
        ASSERT_EQ(collector.getNoChildren(), c.expected) << c.scope << c.modified << c.overrideScope;
        if (c.expected) {
            EXPECT_EQ(collector.getChildAt(0), &ora);
            EXPECT_EQ(collector.getDependencyTypeAt(0), 8192u);
        }
    }
    auto none = slot(nullptr);
    TDepedencycollector collector;
    none->getDependents(&collector);
    EXPECT_EQ(collector.getNoChildren(), 0u);
}

// ---- comparison ----

class CnxCompare : public CnxCopy {
  protected:
    void SetUp() override {
        CnxCopy::SetUp();
        qvSetMsgText(51262, u"No type");
        session.changeReposit(&host);
        // Instance 30 of type 2 with partitions 1 and 2 matches the ids given to the extension and
        // its partitions below.
        auto* widget = new TSessWidgetInstance(30, u"Orders", 2);
        widget->addPartition(new TWidgetPartition(1, u"p1"));
        widget->addPartition(new TWidgetPartition(2, u"p2"));
        session.addSessWidgetInstance(widget);
        extension = new TRepSessionExtension;
        extension->setRepository(&host);
        extension->setExtnType(79, 5);
        extension->setSessWidgInstId(30);
        extension->setWidgetType(2);
        for (uint32_t id : {1u, 2u}) {
            auto* partition = new TExtnPartition;
            partition->setPartitionId(id);
            partition->setName(id == 1 ? u"p1" : u"p2");
            extension->addPartition(partition);
        }
        session.addExtension(extension);
    }
    // A partition-overridable base reference with one reference per partition: the first names
    // first, the second the variable.
    TRepCnxRef* overridable(TRepConnection* first, const char16_t* variable) {
        // The reference passes to the extension here and to the partitions in the loop, so the
        // unique pointers let go of them.
        auto* base = slot(nullptr).release();
        base->setFlags(TRepCnxRef::kPartitionOverridable);
        base->setConnectionType(73);
        extension->addCnxRef(base);
        for (TExtnPartition* partition : *extension->getPartitions()) {
            auto* ref = slot(nullptr).release();
            // The references of the partitions carry the same flag as the base reference, which
            // itself gets a type but no connection.
            ref->setFlags(TRepCnxRef::kPartitionOverridable);
            partition->addCnxRef(ref);
            // Partition 1 gets a real connection and the other a variable, so the two child rows
            // have different kinds of text.
            if (partition->getPartitionId() == 1)
                ref->setConnection(first);
            else {
                ref->setConnectionType(73);
                ref->setVariableFlags(TRepCnxRef::kSessionVars);
                ref->setVariable(variable);
            }
        }
        return base;
    }

    TSessionTask session;
    // Set anew in SetUp and added to the session there, so tests use the pointer without freeing
    // it.
    TRepSessionExtension* extension = nullptr;
};

TEST_F(CnxCompare, RowOfTypeEightyThreeShowsTheConnectionTypeAndName) {
    auto a = slot(&ora);
    auto b = slot(nullptr);
    b->setConnectionType(73);
    b->setVariableFlags(TRepCnxRef::kSessionVars);
    b->setVariable(u"$DBConnection_Ora");
    RWTPtrOrderedVector<TDiffNODE> rows;
    EXPECT_EQ(a->compareDiff(b.get(), rows, TDiffNODE::BOTH, 0), 0);
    ASSERT_EQ(rows.entries(), 1u);
    const TDiffNODE* row = rows[0];
    EXPECT_EQ(row->getObjType(), 83u);
    EXPECT_EQ(utf8(row->getLabel()), "DB Connection");
    EXPECT_EQ(row->getNodeType(), TDiffNODE::BOTH);
    // A real connection is shown with its type in front, whereas a variable stands alone, as the
    // next line shows.
    EXPECT_EQ(utf8(row->getFirstValues()[0]), "Relational: Ora");
    EXPECT_EQ(utf8(row->getSecondValues()[0]), "$DBConnection_Ora");
    EXPECT_TRUE(row->isDifferent());
    // Without partitions the child list is null, not empty, so readers of a row must test for it.
    EXPECT_EQ(row->getChildList(), nullptr);

    auto untyped = slot(nullptr);
    // With no partner and side SECOND, this reference's own text goes into the second column and
    // the first gets the mark for nothing. The row is appended, so it is found at index 1.
    EXPECT_EQ(untyped->compareDiff(nullptr, rows, TDiffNODE::SECOND, 0), 0);
    EXPECT_EQ(utf8(rows[1]->getFirstValues()[0]), "--");
    EXPECT_EQ(utf8(rows[1]->getSecondValues()[0]), "No type");
    // The list holds plain pointers, so the rows made by compareDiff are freed here.
    rows.clearAndDestroy();
}

TEST_F(CnxCompare, PartitionOverridableReferencesAddOneRowPerPartition) {
    TRepCnxRef* base = overridable(&ora, u"$DBConnection_P2");
    RWTPtrOrderedVector<TDiffNODE> rows;
    EXPECT_EQ(base->compareDiff(nullptr, rows, TDiffNODE::FIRST, 0), 0);
    ASSERT_EQ(rows.entries(), 1u);
    // The text of the last partition's reference stands, type only.
    EXPECT_EQ(utf8(rows[0]->getFirstValues()[0]), "$DBConnection_P2");
    const RWTPtrOrderedVector<TDiffNODE>* children = rows[0]->getChildList();
    ASSERT_NE(children, nullptr);
    ASSERT_EQ(children->entries(), 2u);
    EXPECT_EQ(utf8((*children)[0]->getLabel()), "p1");
    EXPECT_EQ((*children)[0]->getNodeType(), TDiffNODE::FIRST);
    // The row of a partition shows just the name, without the type in front that the main row of a
    // connection has.
    EXPECT_EQ(utf8((*children)[0]->getFirstValues()[0]), "Ora");
    // No partner was given, so the second column holds the mark for nothing in the rows of the
    // partitions as well.
    EXPECT_EQ(utf8((*children)[0]->getSecondValues()[0]), "--");
    EXPECT_EQ(utf8((*children)[1]->getFirstValues()[0]), "$DBConnection_P2");

    // One-sided on the second side: the rows are second-only.
    RWTPtrOrderedVector<TDiffNODE> second;
    EXPECT_EQ(base->compareDiff(nullptr, second, TDiffNODE::SECOND, 0), 0);
    const RWTPtrOrderedVector<TDiffNODE>* secondChildren = second[0]->getChildList();
    ASSERT_NE(secondChildren, nullptr);
    EXPECT_EQ((*secondChildren)[0]->getNodeType(), TDiffNODE::SECOND);
    EXPECT_EQ(utf8((*secondChildren)[0]->getFirstValues()[0]), "--");
    // The same text as on the first side, now in the other column: the side decides the place and
    // not the content.
    EXPECT_EQ(utf8((*secondChildren)[0]->getSecondValues()[0]), "Ora");
    rows.clearAndDestroy();
    // The second comparison made rows of its own, so both lists have to be freed.
    second.clearAndDestroy();
}

}  // namespace
