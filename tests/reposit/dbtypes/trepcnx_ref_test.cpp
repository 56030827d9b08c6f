// Connection references: assigning and clearing connections and variables, their mirroring to
// partitions and to sibling extensions, validation, modification and override scope, errors to the
// host, the archive form inside an extension, and the allowed-connection elements of plug-ins.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/textlink.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/xml/importplg.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/reposit/dbtypes/trepcnx_fixture.h"
#include "tests/reposit/repository/msgs_testutil.h"

namespace {

using cnx_test::attr;
using cnx_test::CnxHost;
using cnx_test::utf8;
using msgs_test::readRoot;
using msgs_test::writeRoot;

// Counts the assignments that reach it, the mirrored ones included.
class CountingRef : public TRepCnxRef {
  public:
    int setConnection(TRepConnection* connection) override {
        // Counting happens before the base class decides what to do, so an assignment that changes
        // nothing is counted as well.
        ++assignments;
        return TRepCnxRef::setConnection(connection);
    }
    int assignments = 0;
};

// Returns an unowned reference: tests either wrap it in a unique_ptr or give it to an extension or
// partition with addCnxRef. The archive tests pass a null repository.
CountingRef* makeRef(uint32_t number, uint32_t level, uint32_t flags, TRepositoryBase* repository) {
    auto* ref = new CountingRef;
    ref->setConnectionNumber(number);
    ref->setReferenceLevel(level);
    ref->setFlags(flags);
    ref->setName(u"DB Connection");
    ref->setRepository(repository);
    return ref;
}

class CnxRef : public ::testing::Test {
  protected:
    void SetUp() override {
        cnx_test::installCnxMessages();
        session.setName(u"s_load");
        // Instance ids 30 and 31 are the ones the tests pass to extension(), with the same kinds 3
        // and 1. Validation messages take the name SQ_Orders from here.
        session.addSessWidgetInstance(new TSessWidgetInstance(30, u"SQ_Orders", 3));
        session.addSessWidgetInstance(new TSessWidgetInstance(31, u"Orders", 1));
        // The two connections share type 73 and differ in subtype, 5 against 6, so a check that
        // compared types alone would confuse them. Only the first one has an attribute tree.
        ora.setRepository(&host);
        ora.setObjectType(73);
        ora.setSubType(5);
        ora.setConnectionId(11);
        ora.setName(u"Ora");
        ora.setAttributeRoot(attr(73, 5, 1, u"v"));
        other.setRepository(&host);
        other.setObjectType(73);
        other.setSubType(6);
        other.setConnectionId(12);
        other.setName(u"Other");
    }

    // An extension of type 78 subtype 5 under source qualifier 7, serving instance instanceId of
    // transformation kind widgetType, with the given partitions; added to the session.
    TRepSessionExtension* extension(uint32_t instanceId, uint32_t widgetType,
                                    std::vector<uint32_t> partitions) {
        // Two extensions made in one test share type, subtype and id 7, and differ in instance,
        // kind and partitions. The sibling tests rely on that to have a qualifier and a source
        // extension that belong together.
        auto* ext = new TRepSessionExtension;
        ext->setRepository(&host);
        ext->setExtnType(78, 5);
        ext->setExtnId(7);
        ext->setSessWidgInstId(instanceId);
        ext->setWidgetType(widgetType);
        for (uint32_t id : partitions) {
            auto* partition = new TExtnPartition;
            partition->setPartitionId(id);
            ext->addPartition(partition);
        }
        session.addExtension(ext);
        return ext;
    }

    CnxHost host;
    TSessionTask session;
    TRepConnection ora;
    TRepConnection other;
};

// ---- assigning and clearing ----

TEST_F(CnxRef, AssigningNullKeepsTheSlotTypeAndClearsTheRest) {
    std::unique_ptr<CountingRef> ref(makeRef(1, 5, 0, &host));
    ref->setConnection(&ora);
    EXPECT_EQ(ref->getConnectionId(), 11u);
    EXPECT_EQ(ref->getConnectionType(), 73u);
    EXPECT_EQ(ref->getConnectionSubType(), 5u);
    ASSERT_NE(ref->getOwnAttributeRoot(), nullptr);
    // The reference holds its own copy of the connection's tree, so changing values on the
    // reference leaves the connection's tree alone.
    EXPECT_NE(ref->getOwnAttributeRoot(), ora.getAttributeRoot(0));

    ref->setConnection(nullptr);
    EXPECT_EQ(ref->getConnection(), nullptr);
    // Type 73 survives because it describes what the slot accepts, while subtype, id and tree
    // belonged to the connection that was removed. clearConnection goes further and zeroes the
    // type too.
    EXPECT_EQ(ref->getConnectionType(), 73u);
    EXPECT_EQ(ref->getConnectionSubType(), 0u);
    EXPECT_EQ(ref->getConnectionId(), 0u);
    EXPECT_EQ(ref->getOwnAttributeRoot(), nullptr);
}

// With no connection object set, a null assignment takes a shorter path: the stale id 9 goes to 0,
// but the variable and type 74 stay. Code that nulls a slot therefore cannot count on the variable
// being gone.
TEST_F(CnxRef, AssigningNullWithoutConnectionOnlyZeroesTheIdAndKeepsTheVariable) {
    std::unique_ptr<CountingRef> ref(makeRef(1, 5, 0, &host));
    ref->setConnectionType(74);
    ref->setVariable(u"$DBConnection_src");
    ref->setConnectionId(9);
    ref->setConnection(nullptr);
    EXPECT_EQ(ref->getConnectionId(), 0u);
    EXPECT_EQ(ref->getVariable(), QvUString(u"$DBConnection_src"));
    EXPECT_EQ(ref->getConnectionType(), 74u);
}

// Subtype 99 is planted as a marker. Had the second assignment copied everything again, it would
// be back to 5 and the tree would be a new one; instead just the id moves, from 11 to 15. Values
// overridden on the reference thus survive a repeated assignment.
TEST_F(CnxRef, AssigningTheSameConnectionRefreshesOnlyTheId) {
    std::unique_ptr<CountingRef> ref(makeRef(1, 5, 0, &host));
    ref->setConnection(&ora);
    TRepObjectAttr* tree = ref->getOwnAttributeRoot();
    ref->setConnectionSubType(99);
    ora.setConnectionId(15);
    ref->setConnection(&ora);
    EXPECT_EQ(ref->getConnectionId(), 15u);
    EXPECT_EQ(ref->getConnectionSubType(), 99u);
    EXPECT_EQ(ref->getOwnAttributeRoot(), tree);
}

// Connection and variable exclude each other, but not symmetrically: a variable is refused while a
// connection is set, whereas a connection pushes out an existing variable. To switch from a
// connection to a variable, the slot has to be cleared first.
TEST_F(CnxRef, VariableIsIgnoredWhenConnectedOrEmpty) {
    std::unique_ptr<CountingRef> ref(makeRef(1, 5, 0, &host));
    ref->setVariable(u"");
    EXPECT_TRUE(ref->getVariable().isEmpty());
    ref->setConnection(&ora);
    ref->setVariable(u"$DBConnection_x");
    EXPECT_TRUE(ref->getVariable().isEmpty());
    ref->clearConnection();
    EXPECT_EQ(ref->getConnectionType(), 0u);
    EXPECT_EQ(ref->getConnectionId(), 0u);
    ref->setVariable(u"$DBConnection_x");
    EXPECT_EQ(ref->getVariable(), QvUString(u"$DBConnection_x"));
    // A connection replaces the variable.
    ref->setConnection(&other);
    EXPECT_TRUE(ref->getVariable().isEmpty());
}

// A connection must match an allowed entry in both type and subtype, so 73/5 passes and 73/6 is
// refused. Option bit 1 is what puts the first entry among the defaults; the second keeps its
// initial bits and is left out. The result lists the reference's own entry, not a copy.
TEST_F(CnxRef, OnlyAllowedTypesCanBeAssignedAndDefaultsAreListed) {
    std::unique_ptr<CountingRef> ref(makeRef(1, 5, 0, &host));
    auto* allowed = new TRepCnxType;
    allowed->setCnxType(73);
    allowed->setCnxSubtype(5);
    allowed->setBitOptions(1);
    auto* notDefault = new TRepCnxType;
    notDefault->setCnxType(74);
    notDefault->setCnxSubtype(1);
    ref->getAllowedTypes()->append(allowed);
    ref->getAllowedTypes()->append(notDefault);
    EXPECT_EQ(ref->canAssignConnection(&ora), 1);
    EXPECT_EQ(ref->canAssignConnection(&other), 0);
    RWTPtrSortedVector<TRepCnxType> defaults;
    ref->getDefaultCnxTypes(defaults);
    ASSERT_EQ(defaults.entries(), 1u);
    EXPECT_EQ(defaults[0], allowed);
}

// An object of the wrong class is treated as misuse: the call returns 0, raises one assertion and
// keeps the current connection. Null is a valid argument and clears the connection.
TEST_F(CnxRef, RefObjectMustBeAConnection) {
    std::unique_ptr<CountingRef> ref(makeRef(1, 5, 0, &host));
    EXPECT_EQ(ref->setRefObject(&ora), 1);
    EXPECT_EQ(ref->getConnection(), &ora);
    EXPECT_EQ(ref->getObjectName(), QvUString(u"Ora"));
    RefAssertScope asserts;
    TRepSessionExtension notAConnection;
    EXPECT_EQ(ref->setRefObject(&notAConnection), 0);
    EXPECT_EQ(ref->getConnection(), &ora);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(ref->setRefObject(nullptr), 1);
    EXPECT_EQ(ref->getConnection(), nullptr);
}

// ---- partitions and siblings ----

TEST_F(CnxRef, NonPartitionableBaseMirrorsToEachPartitionOnce) {
    // Without the partition-overridable flag the base reference speaks for all partitions, so its
    // changes are pushed down. Each partition also has a number 2 reference, and the counterpart
    // with number 1 must be the one that follows.
    TRepSessionExtension* writer = extension(40, 2, {1, 2});
    CountingRef* base = makeRef(1, 5, 0, &host);
    writer->addCnxRef(base);
    std::vector<CountingRef*> parts;
    for (TExtnPartition* partition : *writer->getPartitions()) {
        parts.push_back(makeRef(1, 5, 0, &host));
        partition->addCnxRef(parts.back());
        partition->addCnxRef(makeRef(2, 5, 0, &host));
    }
    // getPartitionId takes a zero-based index, so index 1 gives the second partition's id, 2.
    // getAttributeRoot further down takes a partition id instead, which is why 2 there means
    // parts[1].
    EXPECT_EQ(base->getNumberOfPartitions(), 2u);
    EXPECT_EQ(base->getPartitionId(1), 2u);

    base->setConnection(&ora);
    for (CountingRef* part : parts) {
        EXPECT_EQ(part->assignments, 1);
        EXPECT_EQ(part->getConnection(), &ora);
    }
    EXPECT_EQ(base->getAttributeRoot(2), parts[1]->getAttributeRoot(0));

    // The null assignment has to come first, since a connected reference ignores a variable. It
    // accounts for the second counted assignment; the three setters after it reach the partitions
    // without going through setConnection.
    base->setConnection(nullptr);
    base->setVariable(u"$DBConnection_t");
    base->setModified(1);
    base->setOverrideScope(4);
    for (CountingRef* part : parts) {
        EXPECT_EQ(part->assignments, 2);
        EXPECT_EQ(part->getVariable(), QvUString(u"$DBConnection_t"));
        EXPECT_NE(part->isModified(), 0);
        EXPECT_EQ(part->getOverrideScope(), 4u);
    }
}

// With the flag set, partitions choose their own connections, so nothing is pushed to them. The
// base then reports a single partition with id 0, although the extension has two, and a request
// for partition 1's tree gets the base's own tree.
TEST_F(CnxRef, PartitionOverridableBaseLeavesPartitionsAloneAndReportsOnePartition) {
    TRepSessionExtension* writer = extension(40, 2, {1, 2});
    CountingRef* base = makeRef(1, 5, TRepCnxRef::kPartitionOverridable, &host);
    writer->addCnxRef(base);
    CountingRef* part = makeRef(1, 5, TRepCnxRef::kPartitionOverridable, &host);
    (*writer->getPartitions())[0]->addCnxRef(part);
    base->setConnection(&ora);
    EXPECT_EQ(part->assignments, 0);
    EXPECT_EQ(base->getNumberOfPartitions(), 1u);
    EXPECT_EQ(base->getPartitionId(0), 0u);
    EXPECT_EQ(base->getAttributeRoot(1), base->getAttributeRoot(0));
}

// Level 9 is the qualifier-level reference, and there the qualifier side leads. Its assignment
// reaches the source reference with the same number and leaves number 2 alone. Assigning on the
// source side changes just that side: the qualifier's count stays at 1 and it keeps its first
// connection, so the two can differ afterwards.
TEST_F(CnxRef, QualifierReferenceMirrorsOnceToTheSourceExtensionNeverBack) {
    TRepSessionExtension* qualifier = extension(30, 3, {});
    TRepSessionExtension* source = extension(31, 1, {});
    CountingRef* dsqRef = makeRef(1, 9, TRepCnxRef::kPartitionOverridable, &host);
    CountingRef* srcRef = makeRef(1, 9, TRepCnxRef::kPartitionOverridable, &host);
    CountingRef* unrelated = makeRef(2, 9, TRepCnxRef::kPartitionOverridable, &host);
    qualifier->addCnxRef(dsqRef);
    source->addCnxRef(srcRef);
    source->addCnxRef(unrelated);
    ASSERT_EQ(qualifier->isDSQSessionExtension(), 1);

    dsqRef->setConnection(&ora);
    EXPECT_EQ(srcRef->assignments, 1);
    EXPECT_EQ(srcRef->getConnection(), &ora);
    EXPECT_EQ(unrelated->assignments, 0);

    srcRef->setConnection(&other);
    EXPECT_EQ(dsqRef->assignments, 1);
    EXPECT_EQ(dsqRef->getConnection(), &ora);

    // Both sides are cleared because each holds a different connection by now, and a reference
    // with a connection would ignore the mirrored variable.
    dsqRef->clearConnection();
    srcRef->clearConnection();
    dsqRef->setVariable(u"$DBConnection_q");
    EXPECT_EQ(srcRef->getVariable(), QvUString(u"$DBConnection_q"));
}

// Level 3 reverses the roles of the level 9 case: the source reference leads and the qualifier
// follows. The count of 1 on the follower shows that the assignment is not bounced between the two
// extensions.
TEST_F(CnxRef, SourceLevelReferenceMirrorsToTheQualifiersSameNumberedOne) {
    TRepSessionExtension* qualifier = extension(30, 3, {});
    TRepSessionExtension* source = extension(31, 1, {});
    CountingRef* srcRef = makeRef(1, 3, TRepCnxRef::kPartitionOverridable, &host);
    CountingRef* dsqRef = makeRef(1, 3, TRepCnxRef::kPartitionOverridable, &host);
    source->addCnxRef(srcRef);
    qualifier->addCnxRef(dsqRef);
    srcRef->setConnection(&ora);
    EXPECT_EQ(dsqRef->assignments, 1);
    EXPECT_EQ(dsqRef->getConnection(), &ora);
}

// ---- validation ----

TEST_F(CnxRef, AVariableSatisfiesTheSlot) {
    TRepSessionExtension* qualifier = extension(30, 3, {});
    CountingRef* ref = makeRef(1, 9, 0, &host);
    qualifier->addCnxRef(ref);
    // The slot is required and has neither a connection nor an id, which would be an error by
    // itself. The variable is enough to make validation return 0 and write nothing to the log.
    ref->setIsRequired(1);
    ref->setConnectionType(73);
    ref->setVariable(u"$DBConnection_q");
    zostrstream log;
    EXPECT_EQ(ref->validateObj(nullptr, &log, nullptr, nullptr, 0, 0, nullptr), 0);
    EXPECT_TRUE(log.str().isEmpty());
}

// Where the report goes and how it reads depend on the arguments. With a log, the text names
// instance and owner; with an error string, a different message names the instance alone and
// replaces the old content. A null owner name falls back to the session's name, s_load. The tests
// look at bit 1 of the result and leave other bits open.
TEST_F(CnxRef, MissingConnectionsAreReportedWithInstanceAndOwnerNames) {
    TRepSessionExtension* qualifier = extension(30, 3, {});
    CountingRef* ref = makeRef(1, 9, TRepCnxRef::kPartitionOverridable, &host);
    qualifier->addCnxRef(ref);
    ref->setIsRequired(1);

    zostrstream log;
    EXPECT_EQ(ref->validateObj(nullptr, &log, nullptr, nullptr, 0, 0, u"pre") & 1, 1);
    EXPECT_EQ(utf8(log.str()), "[pre] 32540 SQ_Orders s_load");
    QvUString error(u"old");
    EXPECT_EQ(ref->validateObj(nullptr, nullptr, &error, u"wf_session", 0, 0, nullptr) & 1, 1);
    EXPECT_EQ(error, QvUString(u"32541 SQ_Orders"));

    // This is the second way to fail: the slot is no longer required, but it has id 5 and no
    // connection object behind it. That counts as a lost connection and gives message 32538, with
    // the caller's owner name in place of the session's.
    ref->setIsRequired(0);
    ref->setConnectionId(5);
    zostrstream lost;
    EXPECT_EQ(ref->validateObj(nullptr, &lost, nullptr, u"wf_session", 0, 0, nullptr) & 1, 1);
    EXPECT_EQ(utf8(lost.str()), "32538 SQ_Orders wf_session");
}

// The scope argument divides the references between two passes. An overridable reference is
// skipped at instance scope and checked at definition scope; one without the flag is skipped at
// definition scope. Both are required and empty, so a silent pass proves the skip and not a valid
// slot.
TEST_F(CnxRef, ScopeSelectsWhichReferencesAreChecked) {
    TRepSessionExtension* qualifier = extension(30, 3, {});
    CountingRef* perPartition = makeRef(1, 9, TRepCnxRef::kPartitionOverridable, &host);
    CountingRef* perSession = makeRef(2, 9, TRepCnxRef::kPartitionOverridable, &host);
    qualifier->addCnxRef(perPartition);
    qualifier->addCnxRef(perSession);
    // Dropping the flag is what separates the two references, which otherwise differ in number
    // alone.
    perSession->setFlags(0);
    for (CountingRef* ref : {perPartition, perSession}) ref->setIsRequired(1);
    zostrstream log;
    EXPECT_EQ(perPartition->validateObj(nullptr, &log, nullptr, nullptr, 0, REP_SCOPE_INSTANCE, nullptr), 0);
    EXPECT_EQ(perSession->validateObj(nullptr, &log, nullptr, nullptr, 0, REP_SCOPE_DEFINITION, nullptr), 0);
    EXPECT_TRUE(log.str().isEmpty());
    EXPECT_EQ(
        perPartition->validateObj(nullptr, &log, nullptr, nullptr, 0, REP_SCOPE_DEFINITION, nullptr) & 1, 1);
}

// The subtype is queued before anything is validated, because its bits are what make a connect
// string mandatory for 73/5. The complaint names the connection, Ora, and not the instance.
// Setting the string on the connection itself is enough for the next validation through the
// reference to return 0.
TEST_F(CnxRef, AssignedConnectionIsValidatedWithTheReferencesValues) {
    host.addSubtype(73, 5, TRepCnxSubtype::HAS_CONNECT_STRING);
    TRepSessionExtension* qualifier = extension(30, 3, {});
    CountingRef* ref = makeRef(1, 9, TRepCnxRef::kPartitionOverridable, &host);
    qualifier->addCnxRef(ref);
    ref->setConnection(&ora);
    QvUString error;
    EXPECT_EQ(ref->validateObj(nullptr, nullptr, &error, nullptr, 0, 0, nullptr) & 1, 1);
    EXPECT_EQ(error, QvUString(u"32527 Ora"));
    ora.setConnectString(u"tns");
    EXPECT_EQ(ref->validateObj(nullptr, nullptr, &error, nullptr, 0, 0, nullptr), 0);
}

// A hidden row applies when extension type, extension subtype and attribute id match the query,
// and the connection is the 73/5 the row names. Extension type 79 therefore finds nothing.
TEST_F(CnxRef, HiddenAttributesOfTheExtensionAreDisabled) {
    TRepSessionExtension* qualifier = extension(30, 3, {});
    CountingRef* ref = makeRef(1, 9, TRepCnxRef::kPartitionOverridable, &host);
    qualifier->addCnxRef(ref);
    ref->setConnection(&ora);
    auto* row = new TRepExtension2CnxAttr;
    row->setEnds(78, 5, 73, 5);
    row->setAttrId(1);
    ref->getHiddenAttributes()->append(row);
    EXPECT_EQ(ref->isConnectionAttrHiddenForExtension(1, 78, 5), 1);
    EXPECT_EQ(ref->isConnectionAttrHiddenForExtension(1, 79, 5), 0);
    // validateAtts returns 1 and, as a side effect, marks the hidden node on the reference's own
    // tree as disabled, after which it no longer counts as applicable.
    EXPECT_EQ(ref->validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr), 1);
    EXPECT_EQ(ref->getOwnAttributeRoot()->getCheckState(CNX_MARK_DISABLED), 1);
    EXPECT_EQ(ref->getOwnAttributeRoot()->isApplicable(), 0);
}

TEST_F(CnxRef, LevelNamesComeFromTheTable) {
    EXPECT_EQ(TRepCnxRef::getCnxRefLevelName(9), QvUString(u"DSQ Reference"));
    EXPECT_EQ(TRepCnxRef::getCnxRefLevelName(3), QvUString(u"Source Reference"));
    EXPECT_EQ(TRepCnxRef::getCnxRefLevelName(17), QvUString(u"Transformation Reference"));
    RefAssertScope asserts;
    // Level 4 is not in the table. The lookup gives an empty name and raises one assertion, so
    // callers should pass known levels.
    EXPECT_TRUE(TRepCnxRef::getCnxRefLevelName(4).isEmpty());
    EXPECT_EQ(asserts.count(), 1u);
}

// Zero is not a legal connection number and raises an assertion, while a number that is merely
// absent returns null quietly. The assertion scope opens after the miss on 3, so the single count
// belongs to the zero lookup.
TEST_F(CnxRef, LookupByNumberRefusesZeroAndMissesAbsentNumbers) {
    TRepSessionExtension* qualifier = extension(30, 3, {});
    qualifier->addCnxRef(makeRef(1, 9, 0, &host));
    qualifier->addCnxRef(makeRef(2, 9, 0, &host));
    EXPECT_EQ(TRepCnxRef::getCnxRefByCnxNumber(2, qualifier->getCnxRefs()), (*qualifier->getCnxRefs())[1]);
    EXPECT_EQ(TRepCnxRef::getCnxRefByCnxNumber(3, qualifier->getCnxRefs()), nullptr);
    RefAssertScope asserts;
    EXPECT_EQ(TRepCnxRef::getCnxRefByCnxNumber(0, qualifier->getCnxRefs()), nullptr);
    EXPECT_EQ(asserts.count(), 1u);
}

// ---- modification and errors ----

TEST_F(CnxRef, PartitionOverridableReferenceIsModifiedThroughItsPartitions) {
    TRepSessionExtension* writer = extension(40, 2, {1});
    CountingRef* base = makeRef(1, 5, TRepCnxRef::kPartitionOverridable, &host);
    writer->addCnxRef(base);
    CountingRef* part = makeRef(1, 5, TRepCnxRef::kPartitionOverridable, &host);
    (*writer->getPartitions())[0]->addCnxRef(part);
    // The base's own modified flag is not enough here: for an overridable reference the answer
    // comes from the partitions, so it stays 0 until a partition's reference changes.
    base->setModified(1);
    EXPECT_EQ(base->isCnxRefModified(), 0);
    part->setModified(1);
    EXPECT_EQ(base->isCnxRefModified(), 1);
    // Each trigger is withdrawn before the next is tried, so that every positive answer has one
    // cause: first the partition's modified flag, then its override scope, then an attribute in
    // its tree.
    part->setModified(0);
    part->setOverrideScope(4);
    EXPECT_EQ(base->isCnxRefModified(), 1);
    part->setOverrideScope(0);
    // A partition-scoped attribute changed in the partition's tree counts too.
    part->setAttributeRoot(attr(73, 5, 1, u"v", REP_SCOPE_PARTITION));
    part->getOwnAttributeRoot()->setModified(1);
    EXPECT_EQ(base->isCnxRefModified(), 1);
}

// The reference and its nodes are judged separately. In the first call just the node is modified,
// so it gets scope 4 and the reference stays at 0; once the reference is flagged too, a second
// call gives it scope 4.
TEST_F(CnxRef, UpdateOverrideScopeMarksModifiedReferenceAndNodes) {
    std::unique_ptr<CountingRef> ref(makeRef(1, 5, 0, &host));
    ref->setConnection(&ora);
    ref->getOwnAttributeRoot()->setModified(1);
    ref->updateOverrideScope(4);
    EXPECT_EQ(ref->getOverrideScope(), 0u);
    EXPECT_EQ(ref->getOwnAttributeRoot()->getOverrideScope(), 4);
    ref->setModified(1);
    ref->updateOverrideScope(4);
    EXPECT_EQ(ref->getOverrideScope(), 4u);
}

// Storing an error and showing it are separate steps. With display off the text "quiet" is still
// kept for getError, but the host hears nothing. An empty text is not sent even with display on,
// so the recorder stays at one message throughout.
TEST_F(CnxRef, ErrorsReachTheHostOnlyWhileDisplayIsOn) {
    RefCallbackScope callback;
    RefMessageRecorder::clear();
    TRepCnxRef ref;
    ref.setError(QvUString(u"no connection"));
    ASSERT_EQ(RefMessageRecorder::messages().size(), 1u);
    EXPECT_EQ(RefMessageRecorder::messages()[0].code, 205);
    EXPECT_EQ(RefMessageRecorder::messages()[0].text, QvUString(u"no connection"));
    ref.enableErrorDisplay(0);
    ref.setError(QvUString(u"quiet"));
    EXPECT_EQ(RefMessageRecorder::messages().size(), 1u);
    EXPECT_EQ(ref.getError(), QvUString(u"quiet"));
    ref.enableErrorDisplay(1);
    ref.setError(QvUString());
    EXPECT_EQ(RefMessageRecorder::messages().size(), 1u);
    ref.clearError();
    EXPECT_TRUE(ref.getError().isEmpty());
}

// ---- copies and archive ----

TEST_F(CnxRef, CopiesOwnTheirTreeAllowedTypesAndHiddenRows) {
    // A copy shares the connection pointer but clones the tree, the allowed types and the hidden
    // rows. Sharing those would let two references release or edit the same objects. Assignment is
    // tried separately, since it has to replace the contents of an existing reference.
    std::unique_ptr<CountingRef> ref(makeRef(1, 5, 0, &host));
    ref->setConnection(&ora);
    ref->getAllowedTypes()->append(new TRepCnxType);
    ref->getHiddenAttributes()->append(new TRepExtension2CnxAttr);
    TRepCnxRef copy(*ref);
    EXPECT_EQ(copy.getConnection(), &ora);
    ASSERT_NE(copy.getOwnAttributeRoot(), nullptr);
    EXPECT_NE(copy.getOwnAttributeRoot(), ref->getOwnAttributeRoot());
    ASSERT_EQ(copy.getAllowedTypes()->entries(), 1u);
    EXPECT_NE((*copy.getAllowedTypes())[0], (*ref->getAllowedTypes())[0]);
    ASSERT_EQ(copy.getHiddenAttributes()->entries(), 1u);
    EXPECT_NE((*copy.getHiddenAttributes())[0], (*ref->getHiddenAttributes())[0]);
    TRepCnxRef assigned;
    assigned = copy;
    EXPECT_NE(assigned.getOwnAttributeRoot(), copy.getOwnAttributeRoot());
}

TEST_F(CnxRef, ReferencesRoundTripWithTheirExtensionAndPartition) {
    TRepSessionExtension ext;
    ext.setExtnType(78, 5);
    ext.setExtnId(7);
    ext.setName(u"Reader");
    auto* partition = new TExtnPartition;
    partition->setPartitionId(2);
    partition->setName(u"P2");
    ext.addPartition(partition);
    // The base has connection id 11 but no connection object, so the id read back must come from
    // the archive itself. Base and partition references both carry number 1, and what tells them
    // apart after reading is the partition pointer, null on the base.
    TRepCnxRef* base = makeRef(1, 9, 0, nullptr);
    base->setConnectionId(11);
    base->setAttributeRoot(attr(73, 5, 1, u"v"));
    ext.addCnxRef(base);
    partition->addCnxRef(makeRef(1, 9, 0, nullptr));

    const auto bytes = writeRoot(ext);
    std::unique_ptr<TObject> back = readRoot(bytes);
    auto* read = dynamic_cast<TRepSessionExtension*>(back.get());
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->getCnxRefs()->entries(), 1u);
    TRepCnxRef* readBase = (*read->getCnxRefs())[0];
    EXPECT_EQ(readBase->getExtension(), read);
    EXPECT_EQ(readBase->getPartition(), nullptr);
    EXPECT_EQ(readBase->getConnectionId(), 11u);
    TExtnPartition* readPartition = read->getExtnPartition(2);
    ASSERT_NE(readPartition, nullptr);
    EXPECT_EQ(readPartition->getExtension(), read);
    TRepCnxRef* readPart = readPartition->findCnxRef(1);
    ASSERT_NE(readPart, nullptr);
    EXPECT_EQ(readPart->getExtension(), read);
    EXPECT_EQ(readPart->getPartition(), readPartition);
    // Writing the restored extension again must give identical bytes, which also covers fields
    // that have no check of their own above.
    EXPECT_EQ(writeRoot(*read), bytes);
}

// The tags of the reference's own block when written under the context.
std::vector<short> refTags(const TRepCnxRef& ref, QvArchContext* context) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
    // The context has to be in place before serialize runs, because it decides whether the owning
    // extension is written.
    w->setArchContext(context);
    ref.serialize(*w);
    QvBufferArchive r(w->getBuffer(), w->getSize());
    (void)r.readObjectBegin();  // the archive keeps the failure; the root read reports it
    (void)r.readObjectEnd();    // the archive keeps the failure; the root read reports it
    std::vector<short> tags;
    (void)r.readObjectBegin();  // the archive keeps the failure; the root read reports it
    // The first block has been opened and closed unread; the tags come from the second one. Each
    // value is skipped after its tag, so the result records which fields were written and in what
    // order, not what they hold.
    while (!r.isEndOfObject()) {
        tags.push_back(r.readTag());
        (void)r.skipField();  // the archive keeps the failure; the root read reports it
    }
    (void)r.readObjectEnd();  // the archive keeps the failure; the root read reports it
    return tags;
}

TEST_F(CnxRef, TheExtensionIsWrittenOnlyWhenReferencedObjectsGoInFull) {
    TRepSessionExtension ext;
    auto* partition = new TExtnPartition;
    partition->setPartitionId(1);
    ext.addPartition(partition);
    // Pointing at its extension and partition without being listed by them.
    std::unique_ptr<TRepCnxRef> loose(makeRef(1, 9, 0, nullptr));
    loose->setExtension(&ext);
    loose->setPartition(partition);
    QvArchContext full(nullptr, 1);
    QvArchContext byReference(nullptr, 0);
    // The expected lists differ in tags 13 and 14 alone. In full, the loose reference has both; by
    // reference it loses 13, the extension, and keeps 14. The owned reference further down has
    // neither, even in full. Tag 18 comes before 13 because the lists follow writing order, not
    // numeric order.
    EXPECT_EQ(refTags(*loose, &full),
              (std::vector<short>{1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 18, 13, 14, 15, 16, 17, 19}));
    EXPECT_EQ(refTags(*loose, &byReference),
              (std::vector<short>{1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 18, 14, 15, 16, 17, 19}));

    // A reference its partition owns, written ahead of its owners, leaves them out: in full, their
    // lists would claim the reference a second time.
    TRepCnxRef* owned = makeRef(2, 9, 0, nullptr);
    // The partition takes this reference over, so unlike the loose one it is not held by a
    // unique_ptr.
    partition->addCnxRef(owned);
    EXPECT_EQ(refTags(*owned, &full),
              (std::vector<short>{1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 18, 15, 16, 17, 19}));
}

// ---- allowed connections of plug-in definitions ----

struct Element {
    // The context is given addresses of the attribute list, the plug-in list and the message
    // stream, so it must stay the last member: members are built in declaration order and
    // destroyed in reverse. Attributes added in the body are still seen, as the context points at
    // the list and does not need it filled beforehand.
    Element(TRepositoryBase* repository, const char16_t* name,
            std::vector<std::pair<const char16_t*, const char16_t*>> attrs, TRepositObject* parent)
        : element(name), context(repository, name, &element.getXMLAttributes(), &plugins, &messages) {
        for (const auto& [n, v] : attrs) element.addAttribute(n, v);
        context.setParent(parent);
    }
    TXMLElement element;
    RWTPtrOrderedVector<TImportedPlugin> plugins;
    zostrstream messages;
    TPluginImportContext context;
};

// The lower-case "relational" is resolved to type 73 through the host's table, where it is spelled
// "Relational", so case does not matter. Subtype 6 is new to the reference and is accepted.
// Subtype 5 repeats 73/5, so construction returns 0, sets the context's error and writes a line
// with type name, subtype and reference name.
TEST_F(CnxRef, AllowedConnectionRefusesAKindTheReferenceAlreadyAccepts) {
    qvSetMsgText(58060, u"58060 %s %u %s");
    std::unique_ptr<CountingRef> ref(makeRef(1, 9, 0, &host));
    auto* accepted = new TRepCnxType;
    accepted->setCnxType(73);
    accepted->setCnxSubtype(5);
    ref->getAllowedTypes()->append(accepted);
    Element fresh(&host, u"ALLOWEDCONNECTION",
                  {{u"CONNECTIONTYPE", u"relational"}, {u"CONNECTIONSUBTYPE", u"6"}}, ref.get());
    TRepCnxType other;
    EXPECT_EQ(other.pluginConstructUsing(&fresh.context), 1);
    Element repeated(&host, u"ALLOWEDCONNECTION",
                     {{u"CONNECTIONTYPE", u"relational"}, {u"CONNECTIONSUBTYPE", u"5"}}, ref.get());
    TRepCnxType again;
    EXPECT_EQ(again.pluginConstructUsing(&repeated.context), 0);
    EXPECT_EQ(repeated.context.getError(), 1);
    EXPECT_EQ(utf8(repeated.messages.str()), "58060 relational 5 DB Connection\n");
}

// A plug-in document may put a connection reference under something other than an extension (or
// at its top): the reference is refused, which fails its plug-in, without a misuse report.
TEST_F(CnxRef, AReferenceOutsideAnExtensionIsRefused) {
    TRepObjectAttr attribute;
    for (TRepositObject* parent :
         {static_cast<TRepositObject*>(nullptr), static_cast<TRepositObject*>(&attribute)}) {
        Element e(
            &host, u"CONNECTIONREFERENCE",
            {{u"NAME", u"Queue Connection"}, {u"CONNECTIONNUMBER", u"1"}, {u"REFERENCELEVEL", u"SOURCE"}},
            parent);
        // A new assertion scope is opened for each parent, so its count covers one attempt. Zero
        // assertions is the point here: bad input from a document is answered by the return value
        // and the context's error, not handled as a programming mistake.
        RefAssertScope asserts;
        TRepCnxRef ref;
        EXPECT_EQ(ref.pluginConstructUsing(&e.context), 0);
        EXPECT_EQ(e.context.getError(), 1);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

// Nor may an allowed connection stand outside a connection reference.
TEST_F(CnxRef, AnAllowedConnectionOutsideAReferenceIsRefused) {
    TRepObjectAttr attribute;
    for (TRepositObject* parent :
         {static_cast<TRepositObject*>(nullptr), static_cast<TRepositObject*>(&attribute)}) {
        Element e(&host, u"ALLOWEDCONNECTION",
                  {{u"CONNECTIONTYPE", u"relational"}, {u"CONNECTIONSUBTYPE", u"6"}}, parent);
        // Both attributes are well formed and name a kind accepted elsewhere in these tests, so
        // the refusal can come from the parent alone, whether it is null or of the wrong class.
        RefAssertScope asserts;
        TRepCnxType allowed;
        EXPECT_EQ(allowed.pluginConstructUsing(&e.context), 0);
        EXPECT_EQ(e.context.getError(), 1);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

TEST_F(CnxRef, AllowedConnectionFilesHiddenAttributesWithTheExtensionKeysOnce) {
    qvSetMsgText(58131, u"58131 %u");
    TRepSessionExtension* qualifier = extension(30, 3, {});
    CountingRef* ref = makeRef(1, 9, 0, &host);
    qualifier->addCnxRef(ref);
    TRepCnxType allowed;
    allowed.setCnxType(73);
    allowed.setCnxSubtype(5);
    // Each call gets a new element and context, while allowed and ref are shared. The second call
    // therefore meets the row filed by the first, and messages and error flag start out empty both
    // times.
    auto hide = [&](const char16_t* id) {
        Element e(&host, u"HIDDENCONNECTIONATTRIBUTETOEXTENSION", {{u"CNXATTRIBUTEID", id}}, &allowed);
        // The parent is the allowed connection, which has no link to the reference in this test.
        // The context's current reference is what tells the handler where to file the row.
        e.context.setCurrentCnxRef(ref);
        TRepositObject* made = allowed.pluginHandleElement(&e.context);
        return std::make_tuple(made, utf8(e.messages.str()), e.context.getError());
    };
    auto [first, firstText, firstError] = hide(u"4");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(firstError, 0);
    ASSERT_EQ(ref->getHiddenAttributes()->entries(), 1u);
    // The element supplies just the attribute id, 4. The extension keys 78 and 5 come from the
    // extension that holds the reference, and type 73 from the allowed connection.
    const TRepExtension2CnxAttr* row = (*ref->getHiddenAttributes())[0];
    EXPECT_EQ(row->getExtType(), 78u);
    EXPECT_EQ(row->getExtSubtype(), 5u);
    EXPECT_EQ(row->getCnxType(), 73u);
    EXPECT_EQ(row->getAttrId(), 4u);
    // A repeated id is an error and is not silently merged: the handler returns null, sets the
    // error, names the id in the message and leaves the list at one row.
    auto [second, secondText, secondError] = hide(u"4");
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(secondError, 1);
    EXPECT_EQ(secondText, "58131 4\n");
    EXPECT_EQ(ref->getHiddenAttributes()->entries(), 1u);
}

}  // namespace
