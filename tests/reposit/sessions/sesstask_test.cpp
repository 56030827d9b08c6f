// The session task's small services: ids handed to its instances, connection texts split into
// type and name, connections found by name, and its last-saved query.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/repository/objectid.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/sessmatch.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/mappings/mapgraphkit.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/hostilebytes.h"

namespace {

// A repository that knows two connection types by name.
class SessTaskTypesRepository : public TRefRepository {
  public:
    // Loads the object types at once, so that a type can be looked up by name as soon as the
    // repository exists. Virtual calls made from here reach this class's overrides, not those of a
    // class derived from it.
    SessTaskTypesRepository() { EXPECT_EQ(initObjectTree(), 0); }
    // Appends a new entry for each type to the caller's list: 73 answers to "Relational" and 74 to
    // "Application". Any other type name in these tests is therefore unknown.
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        const std::pair<unsigned, const QvUChar*> rows[] = {{73, u"Relational"}, {74, u"Application"}};
        for (const auto& [type, name] : rows) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectName(QvUString(name));
            out.append(entry);
        }
        return 0;
    }
};

// An empty session hands out 1. With ids 3 and 9 held the next one is 10, not 4: gaps below the
// highest id are not filled.
TEST(SessionTaskIds, NextInstanceIdFollowsTheHighestHeld) {
    TSessionTask session;
    EXPECT_EQ(session.nextSessWidgInstId(), 1u);
    session.addSessWidgetInstance(new TSessWidgetInstance(3, u"A", 5));
    session.addSessWidgetInstance(new TSessWidgetInstance(9, u"B", 5));
    EXPECT_EQ(session.getHighestSessWidgInstId(), 9u);
    // Brings the counter in line with the instances held before the next id is taken, so that it
    // cannot hand out one that is in use.
    session.setHighestSessWidgInstId();
    EXPECT_EQ(session.nextSessWidgInstId(), 10u);
    // A list passed in is searched instead of the session's own instances; an empty one gives 0,
    // although the session itself holds id 9.
    RWTPtrSortedVector<TSessWidgetInstance> none;
    EXPECT_EQ(session.getHighestSessWidgInstId(&none), 0u);
}

// The part before the colon is the type, the part after it the name, and blanks around either are
// dropped. Without a type the number becomes 0 and the type text is left alone; an unknown type
// also gives 0, but its text is handed back.
TEST(SessionTaskConnections, TextsSplitIntoTypeAndName) {
    SessTaskTypesRepository repository;
    struct Case {
        const char16_t* text;
        const char16_t* name;
        uint32_t type;
        const char16_t* typeText;
    };
    const Case cases[] = {
        {u" Relational : c1 ", u"c1", 73, u"Relational"},
        {u":x", u"x", 0, u"-"},
        {u"c2", u"c2", 0, u"-"},
        {u"Unknown:c3", u"c3", 0, u"Unknown"},
        {u"", u"kept", 99, u"-"},  // nothing changes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.text).toUtf8());
        // The outputs start with values that no other row expects, so the row with the empty text
        // can show that the call leaves all three as they were.
        QvUString name(u"kept"), typeText(u"-");
        uint32_t type = 99;
        TSessionTask::parseNameType(c.text, name, type, &repository, &typeText);
        EXPECT_EQ(name, QvUString(c.name));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(typeText, QvUString(c.typeText));
    }
}

// Names are compared without regard to case, so "C" matches both a and b. Among matches of one
// type the last one loaded wins; matches of different types are refused unless the caller names
// the type.
TEST(SessionTaskConnections, NamesFindOneConnectionUnlessTypesDiffer) {
    auto connection = [](uint32_t type, const char16_t* name) {
        auto c = std::make_unique<TRepConnection>();
        c->setObjectType(type);
        c->setName(name);
        return c;
    };
    // Declared before the session, so the connections outlive it. The session's list receives
    // plain pointers to them and the unique pointers go on owning them.
    auto a = connection(73, u"C"), b = connection(73, u"c"), other = connection(74, u"C");
    TSessionTask session;
    session.getLoadedConnections() = {a.get(), b.get()};
    TRepConnection* out = nullptr;
    EXPECT_EQ(session.findConnectionByName(u"C", 0, out), 0);
    EXPECT_EQ(out, b.get()) << "the later of one type";
    session.getLoadedConnections().push_back(other.get());
    // Type 0 stands for any type. Now that a connection of type 74 has the same name, the answer
    // would be ambiguous, so the call fails; asking for 74 in the next step settles it.
    EXPECT_EQ(session.findConnectionByName(u"C", 0, out), -1) << "two types";
    EXPECT_EQ(session.findConnectionByName(u"C", 74, out), 0);
    EXPECT_EQ(out, other.get());
    EXPECT_EQ(session.findConnectionByName(u"none", 0, out), -1);
    // A failed search by name sets the output to null; the pointer found by the search before it
    // does not linger.
    EXPECT_EQ(out, nullptr);
}

// A repository whose relational connections (73) are SQL connections and application ones (74)
// are not.
class SessTaskCnxRepository : public SessTaskTypesRepository {
  public:
    // Subtype 1 exists under both types, but only the one under 73 has the relational bit. Whether
    // a connection is an SQL connection is thus decided by type and subtype together, not by the
    // subtype number.
    int fetchConnectionSubtypes(RWTPtrOrderedVector<TRepCnxSubtype>& out) override {
        auto* relational = new TRepCnxSubtype(73, 1);
        relational->setBitOptions(TRepCnxSubtype::IS_RELATIONAL);
        out.append(relational);
        out.append(new TRepCnxSubtype(74, 1));
        return 0;
    }
};

// A chain of attributes (id, value, override scope); the first owns the rest.
TRepObjectAttr* sessTaskAttrs(std::initializer_list<std::tuple<uint32_t, const char16_t*, int32_t>> rows) {
    TRepObjectAttr* first = nullptr;
    TRepObjectAttr* last = nullptr;
    // The third value of a row is the override scope here, not the data type, and the data type
    // stays at its default. An empty list gives a null head.
    for (const auto& [id, value, scope] : rows) {
        auto* attr = new TRepObjectAttr;
        attr->setAttrId(id);
        attr->setAttrName(QvUString(u"attr"));
        attr->setValue(value);
        attr->setOverrideScope(scope);
        if (last != nullptr)
            last->setNext(attr);
        else
            first = attr;
        last = attr;
    }
    return first;
}

// Which attribute names a connection depends on the widget type: attribute 6 for the lookup (11),
// but only if its attribute 7 is "1", and attribute 2 for type 6. Type 9 has none, whatever its
// attributes say.
TEST(SessionTaskConnections, AttributesNameEachSQLConnectionOnce) {
    SessTaskCnxRepository repository;
    // Each connection needs its type, its subtype and the repository, since the repository is what
    // knows whether that subtype is relational.
    auto connection = [&repository](uint32_t type, const char16_t* name) {
        auto c = std::make_unique<TRepConnection>();
        c->setObjectType(type);
        c->setSubType(1);
        c->setName(name);
        c->changeReposit(&repository);
        return c;
    };
    auto relational = connection(73, u"c1"), application = connection(74, u"a1");
    TSessionTask session;
    session.changeReposit(&repository);
    session.getLoadedConnections() = {relational.get(), application.get()};
    // The session's own attributes name one connection of each type. Attribute 7 appears in the
    // expected lists below and attribute 8 does not, as its connection is not an SQL one.
    session.setAttributeRoot(sessTaskAttrs({{7, u"Relational:c1", 0}, {8, u"Application:a1", 0}}));
    struct Row {
        uint32_t widgetType;
        TRepObjectAttr* tree;
    };
    const Row rows[] = {
        {11, sessTaskAttrs({{7, u"1", 0}, {6, u"Relational : C1", 0}})},  // a relational lookup
        {11, sessTaskAttrs({{7, u"0", 0}, {6, u"Relational:c1", 4}})},    // a flat-file lookup
        {6, sessTaskAttrs({{2, u"$target", 4}})},                         // no connection name
        {6, sessTaskAttrs({{2, u"Relational:c1", 4}})},                   // overridden here
        {9, sessTaskAttrs({{2, u"Relational:c1", 4}})},                   // holds no connection
    };
    uint32_t id = 0;
    for (const Row& row : rows) {
        // Ids are given out from 1 in the order of the rows, so the instances are visited in that
        // order and the expected lists can follow it.
        auto* instance = new TSessWidgetInstance(++id, u"W", row.widgetType);
        instance->setAttributeRoot(row.tree);
        session.addSessWidgetInstance(instance);
    }
    RefAssertScope asserts;
    QvUString name;
    // The text reads "Relational : C1" while the connection is called "c1": the search ignores
    // case and blanks, but the name handed back is spelled as in the attribute.
    EXPECT_EQ(session.getConnectionFromAttr(rows[0].tree->find(6), &name), relational.get());
    EXPECT_EQ(name, QvUString(u"C1"));
    for (int changedOnly : {0, 1}) {
        SCOPED_TRACE(changedOnly);
        std::vector<TRepObjectAttr*> attrs;
        session.getAllNonExtnAttrsReferringCnx(attrs, changedOnly);
        // The session's own attribute comes last. It is listed in both rounds even though its
        // scope is 0, so the limit to changed attributes applies to the instances only.
        std::vector<TRepObjectAttr*> expected{rows[3].tree, session.getAttributeRoot()};
        // The lookup's attribute has scope 0, which means that it is not overridden. It therefore
        // appears only if all attributes are asked for, and then first, as it belongs to instance
        // 1.
        if (changedOnly == 0) expected.insert(expected.begin(), rows[0].tree->find(6));
        EXPECT_EQ(attrs, expected);
    }
    // The list starts with an entry to show that results are added to it. The relational
    // connection is named by the lookup, the type 6 instance and the session, yet it is appended
    // once.
    std::vector<TRepConnection*> connections{application.get()};
    EXPECT_EQ(session.getAllNonExtensionConnections(connections, 0), 0);
    EXPECT_EQ(connections, (std::vector<TRepConnection*>{application.get(), relational.get()}));
    EXPECT_EQ(asserts.count(), 0u);

    // A session instance names only what it overrides itself (scope bit 2).
    TSessionInstance instance;
    connections.clear();
    // Without a task there is no session whose connections could be searched, so the call fails
    // and raises the single assert that the later counts still expect.
    EXPECT_EQ(instance.getAllNonExtensionConnections(connections), -1) << "no session";
    EXPECT_EQ(asserts.count(), 1u);
    instance.setTask(&session);
    // Attribute 7 is overridden but names an application connection, and attribute 8 names a
    // relational one but has scope 0. Each fails one condition, so the result is empty.
    instance.setAttributeRoot(sessTaskAttrs({{7, u"Application:a1", 2}, {8, u"Relational:c1", 0}}));
    EXPECT_EQ(instance.getAllNonExtensionConnections(connections), 0);
    EXPECT_TRUE(connections.empty()) << "an application connection is no SQL connection";
    // With scope bit 2 set, attribute 8 now qualifies. The list already holds its connection, so
    // the call succeeds without adding a second entry.
    instance.getAttributeRoot()->find(8)->setOverrideScope(2);
    connections = {relational.get()};
    EXPECT_EQ(instance.getAllNonExtensionConnections(connections), 0);
    EXPECT_EQ(connections, (std::vector<TRepConnection*>{relational.get()})) << "held already";
    // Detaches the session, which lives on the stack and was never the instance's to free, before
    // the instance is destroyed. Setting a null task raises no further assert.
    instance.setTask(nullptr);
    EXPECT_EQ(asserts.count(), 1u);
}

// A mapping of sources read by one qualifier and a target, each with its session instance and
// partitions. A definition of n groups has n output ports, one group each.
struct SessTaskTotalsFixture {
    // Creates the session's counterpart of a mapping instance under the next free id and adds the
    // given number of partitions. The session takes over the new object; the returned pointer is
    // only borrowed.
    TSessWidgetInstance* place(TWidgetInstance* instance, uint32_t widgetType, uint32_t partitions) {
        auto* si =
            new TSessWidgetInstance(session.nextSessWidgInstId(), instance->getInstanceName(), widgetType);
        si->setWidgetInstance(instance);
        session.addSessWidgetInstance(si);
        for (uint32_t i = 0; i < partitions; ++i) {
            TWidgetPartition* p = si->createWidgetPartition();
            p->setPartitionId(si->nextPartitionId());
            si->addPartition(p);
        }
        return si;
    }
    static std::vector<mapkit::Port> ports(uint32_t groups) {
        // Without groups there is a single default port, so the definition is never without ports.
        // Otherwise groups are numbered from 1: ports(2) gives two output ports, one in group 1
        // and one in group 2.
        if (groups == 0) return {mapkit::Port{}};
        std::vector<mapkit::Port> out;
        for (uint32_t g = 1; g <= groups; ++g) out.push_back(mapkit::Port{TTableField::PORT_OUTPUT, 0, g});
        return out;
    }
    // Members are destroyed in reverse order of declaration, so kit has to stay above session.
    // Swapping the two would leave the session's instances pointing at mapping objects that are
    // already gone.
    mapkit::MappingKit kit;
    TSessionTask session;  // dies before the mapping its instances point into
};

// A source counts its groups, or 1 if it has none, times the partitions of the qualifier that
// reads it; a target does the same with its own partitions. For sources with 2 and 0 groups and a
// qualifier with 2 partitions that is (2 + 1) * 2 = 6.
TEST(SessionTaskPartitions, TotalsMultiplyPartitionsByGroupsCountingNoneAsOne) {
    struct Case {
        const char* what;
        std::vector<uint32_t> sourceGroups;
        uint32_t qualifierPartitions;
        uint32_t targetGroups;
        uint32_t targetPartitions;
        uint32_t sourceTotal;
        uint32_t targetTotal;
    };
    // In the third row the target gives 3 groups * 2 partitions = 6. In the last one the
    // qualifier's 5 partitions have no source to multiply, so the source total is 0 and not 5.
    const Case cases[] = {
        {"group-less sources and target", {0, 0}, 3, 0, 1, 6, 1},
        {"grouped source beside a group-less one", {2, 0}, 2, 0, 4, 6, 4},
        {"grouped target", {0}, 1, 3, 2, 1, 6},
        {"no sources read", {}, 5, 2, 1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for every row keeps the instances of one case out of the totals of the
        // next.
        SessTaskTotalsFixture f;
        f.session.setMapping(&f.kit.mapping);
        auto* qualifier = f.kit.make<TDataSrcQualInstance>("SQ", 3);
        for (uint32_t groups : c.sourceGroups) {
            auto* source =
                f.kit.make<TSourceInstance>("S", 1, SessTaskTotalsFixture::ports(groups), groups != 0);
            // The link to the qualifier is what lets the source take part in the total, because
            // the partition count comes from the qualifier.
            qualifier->insertSource(source);
            f.place(source, 1, 4);  // a source's own partitions do not count
        }
        f.place(qualifier, 3, c.qualifierPartitions);
        auto* target = f.kit.make<TTargetInstance>("T", 2, SessTaskTotalsFixture::ports(c.targetGroups),
                                                   c.targetGroups != 0);
        f.place(target, 2, c.targetPartitions);
        // Opened after the mapping has been built, so that only the counting, the saving of the
        // totals and the flag are watched.
        RefAssertScope asserts;
        EXPECT_EQ(f.session.getTotalSourcePartitions(), c.sourceTotal);
        EXPECT_EQ(f.session.getTotalTargetPartitions(), c.targetTotal);
        // Saving writes both totals into the session's attributes 12 and 11.
        f.session.setAttributeRoot(sessTaskAttrs({{11, u"", 0}, {12, u"", 0}}));
        f.session.setTotalSourceTargetPartitions();
        EXPECT_EQ(f.session.getAttributeRoot()->find(12)->getAttrValue().toUtf8(),
                  std::to_string(c.sourceTotal));
        EXPECT_EQ(f.session.getAttributeRoot()->find(11)->getAttrValue().toUtf8(),
                  std::to_string(c.targetTotal));
        // setTotalSourceTargetPartitions also works out the partitioned flag. Every row has at
        // least one instance with more than one partition: the qualifier in the first, second and
        // last, the source and the target in the third.
        EXPECT_EQ(f.session.isSessionPartitioned(), 1) << "some instance runs in several partitions";
        EXPECT_EQ(asserts.count(), 0u);
    }
}

// Saving a workflow recounts the totals only for a session that is not reusable, has a mapping and
// was fetched completely. The first row meets all three conditions and each of the others breaks
// exactly one.
TEST(SessionTaskPartitions, AWorkflowRefreshesTheTotalsOfItsOwnCompleteSessionsBeforeSaving) {
    struct Case {
        const char* what;
        int reusable;
        uint32_t mappingId;
        int fetched;
        bool refreshed;
    };
    const Case cases[] = {
        {"its own complete session", 0, 7, 1, true},
        {"a reusable session is saved on its own", 1, 7, 1, false},
        {"a session without mapping", 0, 0, 1, false},
        {"a session known by its header has nothing to count", 0, 7, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessTaskTypesRepository repository;
        mapkit::MappingKit kit;
        // Declared after the kit so that it is destroyed first; its session holds pointers to the
        // mapping and the target, which the kit owns.
        auto workflow = std::make_unique<TWorkflow>(u"wf", 71u);  // dies before the mapping
        workflow->changeReposit(&repository);
        auto* session = new TSessionTask;
        session->m_reusable = c.reusable;
        session->setMappingId(c.mappingId);
        session->setFetched(c.fetched);
        session->setMapping(&kit.mapping);
        // The text "stale" can never be the result of a count, so finding it after the save proves
        // that the attribute was not written.
        session->setAttributeRoot(sessTaskAttrs({{11, u"stale", 0}, {12, u"stale", 0}}));
        auto* target = kit.make<TTargetInstance>("T", 2, SessTaskTotalsFixture::ports(0), false);
        auto* si = new TSessWidgetInstance(session->nextSessWidgInstId(), target->getInstanceName(), 2);
        si->setWidgetInstance(target);
        session->addSessWidgetInstance(si);
        // Three partitions on a target without groups make a total of 3. The mapping has no
        // sources, so a refresh has to write "0" as the source total.
        for (int i = 0; i < 3; ++i) {
            TWidgetPartition* p = si->createWidgetPartition();
            p->setPartitionId(si->nextPartitionId());
            si->addPartition(p);
        }
        workflow->add(session);
        // A command instance beside it is no session and is passed over.
        auto* command = new TCommandTask;
        workflow->add(command);
        // Every task needs an instance in the workflow: the command goes in with type 58, the
        // session with type 68. The command comes first, so the refresh has to get past it to
        // reach the session.
        for (std::pair<uint32_t, TRepTask*> run :
             {std::pair<uint32_t, TRepTask*>{58, command}, {68, session}}) {
            auto* instance = new TTaskInstance;
            instance->setObjectType(run.first);
            instance->setTask(run.second);
            workflow->addTaskInstance(instance);
        }
        // Only the refresh of the session's attributes is checked here.
        (void)workflow->insertRep(nullptr);
        const std::string target11 = session->getAttributeRoot()->find(11)->getAttrValue().toUtf8();
        const std::string source12 = session->getAttributeRoot()->find(12)->getAttrValue().toUtf8();
        EXPECT_EQ(target11, c.refreshed ? "3" : "stale");
        EXPECT_EQ(source12, c.refreshed ? "0" : "stale");
        // The session has three partitions in every row, yet the flag is 1 only where the refresh
        // ran, since the refresh is what works it out here.
        EXPECT_EQ(session->isSessionPartitioned(), c.refreshed ? 1 : 0);
        // An update refreshes them the same way.
        session->getAttributeRoot()->find(11)->setValue(u"stale");
        (void)workflow->updateRep(nullptr);
        // Attribute 11 was set back to "stale" after the insert, so a "3" at this point can only
        // have been written by the update.
        EXPECT_EQ(session->getAttributeRoot()->find(11)->getAttrValue().toUtf8(),
                  c.refreshed ? "3" : "stale");
    }
}

// The index has to return the very entry that the search through the list returns, by id as well
// as by names. The list search serves as the reference, so a change to its matching rule must be
// made in the index too.
TEST(SessionTaskIds, CounterpartsFoundThroughTheIndexFollowTheListsOwnRule) {
    struct Row {
        uint32_t id;
        const char16_t* name;
        const char16_t* mapplet;
        uint32_t type;
        uint32_t widgetInstId;
    };
    // The names "AB" with "" and "A" with "B" are the same once joined, so a key made by plain
    // joining would confuse them. The last two rows differ in nothing but their id, which tests
    // which of two equal candidates is returned.
    const Row listed[] = {
        {1, u"AB", u"", 5, 40}, {2, u"A", u"B", 5, 41}, {3, u"X", u"", 5, 42}, {4, u"X", u"", 5, 42}};
    // The first two probes carry the names of one listed entry and the mapping instance id of the
    // other, so the two rules pull towards different entries. The later ones try a duplicate,
    // another widget type, and a name in the wrong case with an id nobody has.
    const Row asked[] = {
        {9, u"AB", u"", 5, 41}, {9, u"A", u"B", 5, 40}, {9, u"X", u"", 5, 42},
        {9, u"X", u"", 2, 42},  {9, u"ab", u"", 5, 99},
    };
    RWTPtrSortedVector<TSessWidgetInstance> list(4);
    auto make = [](const Row& r) {
        auto* i = new TSessWidgetInstance(r.id, r.name, r.type);
        i->setMappletInstName(r.mapplet);
        i->setWidgetInstId(r.widgetInstId);
        return i;
    };
    for (const Row& r : listed) list.insert(make(r));
    for (int byId : {0, 1}) {
        // Built anew for each rule, as the rule is fixed at construction. The index goes out of
        // scope before the list's elements are destroyed below.
        const TSessWidgInstIndex index(list, byId);
        for (const Row& r : asked) {
            std::unique_ptr<TSessWidgetInstance> probe(make(r));
            SCOPED_TRACE(QvUString(r.name).toUtf8() + "/" + QvUString(r.mapplet).toUtf8() + " by id " +
                         std::to_string(byId));
            EXPECT_EQ(index.find(probe.get()),
                      TSessionTask::findFetchedSessWidgInst(probe.get(), list, byId));
        }
    }
    // The list does not own its elements, so they have to be freed by hand once all comparisons
    // are done.
    list.clearAndDestroy();
}

// A session with one transformation instance and two component tasks, one of them reusable.
std::unique_ptr<TSessionTask> sessTaskArchived() {
    // Puts at least one element into each list the archive tests count, so that a list dropped in
    // writing or reading shows up as a wrong number of entries.
    auto session = std::make_unique<TSessionTask>();
    session->setMappingId(7);
    session->setInvalidated(1);
    session->addSessWidgetInstance(new TSessWidgetInstance(3, u"I", 5));
    auto* extension = new TRepSessionExtension;
    extension->setSessWidgInstId(3);
    extension->setExtnId(1);
    session->addExtension(extension);
    auto* fileRef = new TSessFileRef;
    fileRef->setSessWidgInstId(3);
    session->getFileRefs().insert(fileRef);
    session->getInvalidateRefs()->insert(new TInvalidateRef(1, 2, 21, 1));
    // The reusable task is appended first with id 21, the session's own second with id 20. Tests
    // that compare ids rely on that order.
    for (int reusable : {1, 0}) {
        auto* task = new TCommandTask;
        task->m_taskId = 20 + static_cast<uint32_t>(reusable);
        task->m_reusable = reusable;
        session->getComponentTasks().append(task);
    }
    return session;
}

// The session's own block follows the object's, the extensible object's and the task's.
constexpr int kSessTaskOwnBlock = 3;

// The tags are not written in rising order: 16 comes before 9, and 14 and 15 before 10. The
// numbers 2 and 7 are left out. The sequence is part of the stored form, so it must not be sorted
// or closed up.
TEST(SessionTaskArchive, WritesItsTagsInOrderAndRoundTrips) {
    auto session = sessTaskArchived();
    const std::vector<short> tags{1, 3, 4, 5, 6, 8, 16, 9, 14, 15, 10, 11, 12, 13, 17, 18, 19};
    EXPECT_EQ(msgs_test::blockTags(*session, kSessTaskOwnBlock), tags);
    const msgs_test::Bytes bytes = msgs_test::writeRoot(*session);
    RefAssertScope asserts;
    std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
    auto* read = msgs_test::as<TSessionTask>(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(msgs_test::writeRoot(*read), bytes);
    EXPECT_EQ(read->getMappingId(), 7u);
    EXPECT_EQ(read->getIsInvalidated(0), 1);
    ASSERT_NE(read->getSessWidgetInstance(3), nullptr);
    // The link from an instance to its session has to lead to the session just read, so it is set
    // up again during reading and does not come from the bytes.
    EXPECT_EQ(read->getSessWidgetInstance(3)->getSessionTask(), read);
    EXPECT_EQ(read->getComponentTasks().entries(), 2u);
    EXPECT_EQ(read->getSessionExtensions().entries(), 1u);
    EXPECT_EQ(read->getFileRefs().entries(), 1u);
    EXPECT_EQ(read->getInvalidateRefs()->entries(), 1u);
    EXPECT_EQ(asserts.count(), 0u);
    expectHostileBytesReadOrFailWithoutHarm(bytes, msgs_test::readRoot, msgs_test::writeRoot);
}

// With the setting at 1 both component tasks are written. At 0 the reusable task 21 is left out,
// as it is an object of its own that the session merely refers to, and only task 20 remains.
TEST(SessionTaskArchive, WithoutReferencedObjectsOnlyTheSessionsOwnTasksTravel) {
    auto session = sessTaskArchived();
    for (int serRefObjects : {1, 0}) {
        SCOPED_TRACE(serRefObjects);
        QvArchContext context(nullptr, serRefObjects);
        std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
        // The context has to be attached before the object is written, because the writer takes
        // the setting from it. Reading needs no such setting, since it takes whatever tasks the
        // bytes hold.
        w->setArchContext(&context);
        ASSERT_EQ(w->writeRootObject(session.get()), 0);
        std::unique_ptr<TObject> back = msgs_test::readRoot(msgs_test::toBytes(*w));
        auto* read = msgs_test::as<TSessionTask>(back);
        ASSERT_NE(read, nullptr);
        std::vector<uint32_t> ids;
        for (TRepTask* task : read->getComponentTasks()) ids.push_back(task->getTaskId());
        const std::vector<uint32_t> expected =
            serRefObjects != 0 ? std::vector<uint32_t>{21, 20} : std::vector<uint32_t>{20};
        EXPECT_EQ(ids, expected);
    }
}

// A session has one name, the task's: the name it is given is the one it is shown, found and
// stored by, and a session read back from its archive is known by it again.
TEST(SessionTaskArchive, ASessionReadBackKeepsItsName) {
    auto session = sessTaskArchived();
    session->setName(u"s_orders");
    // Asking through the base class shows that there is just one name: a second one kept by the
    // session would leave these two accessors with an empty or older text.
    TRepTask& task = *session;
    EXPECT_EQ(task.getName(), QvUString(u"s_orders"));
    EXPECT_EQ(task.getObjectName(), QvUString(u"s_orders"));
    RefAssertScope asserts;
    std::unique_ptr<TObject> back = msgs_test::readRoot(msgs_test::writeRoot(*session));
    auto* read = msgs_test::as<TSessionTask>(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getDispName(), QvUString(u"s_orders"));
    EXPECT_EQ(read->getName(), QvUString(u"s_orders"));
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(SessionTaskArchive, RetiredAndUnknownTagsAreSkipped) {
    // The stream is put together by hand, because the session's own writer no longer produces tags
    // 2 and 7. The tag read last holds the mapping id, so the value 8 proves that the reader got
    // past the three before it.
    const msgs_test::Bytes bytes = msgs_test::writeScripted(504, [](QvArchive& ar) {
        TCommandTask base;
        // The qualified call writes only the blocks up to and including the task's, without those
        // a command task would add. The session's own block has to follow directly after them.
        base.TRepTask::serialize(ar);
        ar.writeObjectBegin();
        ar.writeUInt(2, 5);
        ar.writeUInt(7, 6);
        ar.writeString(99, u"unknown");
        ar.writeUInt(1, 8);
        ar.writeObjectEnd();
    });
    RefAssertScope asserts;
    std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
    auto* read = msgs_test::as<TSessionTask>(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getMappingId(), 8u);
    EXPECT_EQ(asserts.count(), 0u);
}

// The four lists are written under tags 1 to 4 in a single block. An array under an unknown tag is
// passed over, but an element of the wrong class under a known tag makes the whole read fail.
TEST(SessionInfoArchive, FourListsRoundTripAndForeignElementsFailTheRead) {
    TSessionInfo info;
    // Inserted with the higher id first, so that finding instance 2 at index 0 after reading shows
    // that the list orders its elements by itself.
    info.getSessWidgetInstances().insert(new TSessWidgetInstance(4, u"T", 2));
    info.getSessWidgetInstances().insert(new TSessWidgetInstance(2, u"S", 1));
    auto* extension = new TRepSessionExtension;
    extension->setSessWidgInstId(2);
    info.getSessionExtensions().insert(extension);
    auto* fileRef = new TSessFileRef;
    fileRef->setSessWidgInstId(2);
    info.getFileRefs().insert(fileRef);
    EXPECT_EQ(msgs_test::blockTags(info, 0), (std::vector<short>{1, 2, 3, 4}));
    const msgs_test::Bytes bytes = msgs_test::writeRoot(info);
    {
        RefAssertScope asserts;
        std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
        auto* read = msgs_test::as<TSessionInfo>(back);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(msgs_test::writeRoot(*read), bytes);
        ASSERT_EQ(read->getSessWidgetInstances().entries(), 2u);
        EXPECT_EQ(read->getSessWidgetInstances()[0]->getInstanceId(), 2u) << "kept sorted";
        EXPECT_EQ(read->getSessionExtensions().entries(), 1u);
        EXPECT_EQ(read->getFileRefs().entries(), 1u);
        EXPECT_EQ(read->getCacheId(), nullptr);
        EXPECT_EQ(asserts.count(), 0u);
    }
    expectHostileBytesReadOrFailWithoutHarm(bytes, msgs_test::readRoot, msgs_test::writeRoot);

    // An unknown tag is skipped; a file reference under the instances' tag fails the read.
    struct Case {
        short tag;
        bool read;
    };
    for (const Case& c : {Case{9, true}, Case{2, false}}) {
        SCOPED_TRACE(c.tag);
        const msgs_test::Bytes scripted = msgs_test::writeScripted(553, [&c](QvArchive& ar) {
            ar.writeObjectBegin();
            // A file reference is a valid object in its own right; what makes it wrong is only the
            // tag under which its array is written.
            TSessFileRef stray;
            // The handle returned here has to be passed to writeArrayEnd, which closes this same
            // array.
            const unsigned int handle = ar.writeArrayBegin(c.tag, 1);
            ar.writeArrayElement(&stray);
            ar.writeArrayEnd(handle);
            ar.writeObjectEnd();
        });
        RefAssertScope asserts;
        std::unique_ptr<TObject> back = msgs_test::readRoot(scripted);
        // With tag 9 an object comes back although the array was skipped. With tag 2 nothing comes
        // back, rather than an object lacking the foreign element.
        EXPECT_EQ(back != nullptr, c.read);
    }
}

// The query is compared character by character, including the two blanks after FROM and the one at
// the end. It accepts the row with visibility 1, or one with visibility 2 checked out by user 12,
// and the descending order puts the checked-out row first.
TEST(SessionTaskQuery, LastSavedQueryTakesIdsInTheStoredForm) {
    TSessionTask session;
    RObjectID id;
    // 0x80000001 is 2147483649; taken as a signed 32-bit number it is 2147483649 - 4294967296 =
    // -2147483647, which is how it must appear in the query. The unsigned form would match no
    // stored row.
    id.objectId = 0x80000001u;  // above 2^31: the stored column reads it as signed
    id.subjectId = 7;
    QvUString query;
    EXPECT_EQ(session.getLastSavedQuery(query, id, 12), 0);
    EXPECT_EQ(
        query.toUtf8(),
        "SELECT B.LAST_SAVED, B.IS_VISIBLE, B.IS_INVALIDATED FROM  OPB_TASK B WHERE B.TASK_ID = -2147483647 "
        "AND B.SUBJECT_ID = 7 AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = 12)) ORDER "
        "BY 2 DESC ");
}

}  // namespace
