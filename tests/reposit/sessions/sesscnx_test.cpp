// The connections of a session: connection texts read and written, the lookup extension's
// reference, a deleted connection followed by the references that held it, and the extension
// summaries handed to session instances.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/workflows/treptask.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// Knows the two connection types by name, and fetches "ftp" (type 74) and "queue" (type 75).
class SessCnxRepository : public TRefRepository {
  public:
    SessCnxRepository() { EXPECT_EQ(initObjectTree(), 0); }
    // These names are the words the tests put before the colon: "Relational:src" asks for type 73,
    // "Application:dup" for type 74. Type 75 has no row here, so no text can name it.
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
    // The type asked for is ignored, so a caller that gets "queue" receives type 75 whatever it
    // wanted and has to check the kind itself. An unknown name leaves the output null and returns
    // -1. Each hit is a new object that this class does not keep.
    int fetchConnectionByName(const QvUString& name, unsigned, TRepConnection*& connection) override {
        connection = nullptr;
        ++fetches;
        uint32_t type = name == QvUString(u"ftp") ? 74 : name == QvUString(u"queue") ? 75 : 0;
        if (type == 0) return -1;
        connection = new TRepConnection;
        connection->changeReposit(this);
        connection->setName(name);
        connection->setObjectType(type);
        return 0;
    }
    int fetches = 0;
};

// Returns a loose node: the tests hold it in a unique_ptr, hand it to a session or widget instance
// as its attribute root, or chain it behind another node with setNext.
TRepObjectAttr* sessCnxAttr(uint32_t id, const QvUChar* value) {
    auto* node = new TRepObjectAttr;
    node->setAttrId(id);
    node->setAttrName(u"Connection Information");
    node->setAttrDataType(REP_ATTR_DT_TEXT);
    node->setValue(value);
    return node;
}

// Members are destroyed in reverse order, so the session goes first, while the connections and the
// repository it points to still exist. Keep that declaration order.
struct SessCnxFixture {
    SessCnxFixture() {
        session.changeReposit(&repository);
        // The source and target connections (7, 8) every session has.
        TRepObjectAttr* source = sessCnxAttr(7, u"");
        source->setNext(sessCnxAttr(8, u""));
        session.setAttributeRoot(source);
        // Apart from their ids, "Dup" and "dup" differ in case and type alone: the bare name is
        // ambiguous, while a type in front picks one. The row order gives the indexes the tests
        // use, 0 for Src, 1 for the relational Dup, 2 for the application dup.
        const struct {
            const char16_t* name;
            uint32_t type;
            uint32_t id;
        } rows[] = {{u"Src", 73, 1}, {u"Dup", 73, 2}, {u"dup", 74, 3}};
        for (const auto& row : rows) {
            auto connection = std::make_unique<TRepConnection>();
            connection->changeReposit(&repository);
            connection->setName(row.name);
            connection->setObjectType(row.type);
            connection->setConnectionId(row.id);
            // The raw pointer goes to the session before the move below, which leaves connection
            // empty.
            session.getLoadedConnections().push_back(connection.get());
            connections.push_back(std::move(connection));
        }
    }
    // The loaded list holds plain pointers to objects the connections vector owns, so it is
    // emptied before the session is destroyed and cannot touch them.
    ~SessCnxFixture() { session.getLoadedConnections().clear(); }
    TRepConnection* connection(size_t i) { return connections[i].get(); }

    SessCnxRepository repository;
    std::vector<std::unique_ptr<TRepConnection>> connections;
    TSessionTask session;
};

}  // namespace

// Traces the parsing: " Relational : SRC " loses the blanks around both halves, matches type 73
// and then Src without regard to case, giving index 0, while the reported name keeps its spelling,
// "SRC". "Application:src" finds none although a relational Src exists, so a type given is
// binding.
TEST(SessionConnections, AttributeTextsResolveByTypeAndNameIgnoringCase) {
    struct Case {
        const char16_t* value;
        int expected;  // index of the loaded connection, -1 for none
        const char* name;
    } cases[] = {
        {u"Relational:src", 0, "src"},
        {u" Relational : SRC ", 0, "SRC"},
        {u"src", 0, "src"},
        {u"Dup", -1, "Dup"},  // two types share the name
        {u"Relational:DUP", 1, "DUP"},
        {u"Application:dup", 2, "dup"},
        {u"Application:src", -1, "src"},
        {u"", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.value).toUtf8());
        SessCnxFixture f;
        std::unique_ptr<TRepObjectAttr> attr(sessCnxAttr(6, c.value));
        QvUString name;
        // The name comes back even when no connection does: "Dup" and "Application:src" give null
        // together with the name part of the text.
        EXPECT_EQ(f.session.getConnectionFromAttr(attr.get(), &name),
                  c.expected < 0 ? nullptr : f.connection(c.expected));
        EXPECT_EQ(name.toUtf8(), c.name);
    }
    // Written back, each connection names its kind.
    SessCnxFixture f;
    std::unique_ptr<TRepObjectAttr> attr(sessCnxAttr(6, u""));
    for (size_t i : {0u, 2u}) {
        TSessionTask::setAttrFromConnection(attr.get(), f.connection(i));
        EXPECT_EQ(attr->getAttrValue().toUtf8(), i == 0 ? "Relational:Src" : "Application:dup");
    }
    // A null connection leaves the text alone: it still holds what the last turn of the loop wrote
    // for index 2.
    TSessionTask::setAttrFromConnection(attr.get(), nullptr);
    EXPECT_EQ(attr->getAttrValue().toUtf8(), "Application:dup");
    EXPECT_EQ(TSessionTask::attributeIsConnectionVariable(u"$DBConnection", u"$"), 1);
    EXPECT_EQ(TSessionTask::attributeIsConnectionVariable(u"DBConnection", u"$"), 0);
}

TEST(SessionConnections, ALookupExtensionFollowsItsLookupsConnection) {
    struct Case {
        const char16_t* value;
        int cached;           // index of the loaded connection expected, -1 none
        const char* fetched;  // name of a fetched connection expected, or ""
        const char* variable;
    } cases[] = {
        {u"$target", -1, "", "$target"},  {u"Relational:Src", 0, "", ""}, {u"Application:ftp", -1, "ftp", ""},
        {u"queue", -1, "", ""},  // fetched, but of a kind a lookup cannot use
        {u"Relational:none", -1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.value).toUtf8());
        SessCnxFixture f;
        auto* lookup = new TSessWidgetInstance(4, u"LKP", 11);
        lookup->setAttributeRoot(sessCnxAttr(6, c.value));
        f.session.addSessWidgetInstance(lookup);
        auto* extension = new TRepSessionExtension;
        extension->setRepository(&f.repository);
        extension->setExtnType(103, 1000);
        extension->setExtnId(1);
        extension->setSessWidgInstId(4);
        extension->setWidgetType(11);
        extension->addCnxRef(extension->createCnxRef());
        f.session.addExtension(extension);
        TRepCnxRef* reference = (*extension->getCnxRefs())[0];
        reference->changeReposit(&f.repository);
        // A leftover value, so that an empty variable afterwards proves it was cleared and
        // "$target" proves it was replaced.
        reference->setVariable(u"$old");
        RefAssertScope asserts;
        TSessionTask::setupLookupConnectionRef(&f.session, extension);
        EXPECT_EQ(asserts.count(), 0u);
        TRepConnection* got = reference->getConnection();
        if (c.cached >= 0) {
            EXPECT_EQ(got, f.connection(c.cached));
        } else if (c.fetched[0] != 0) {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->getName().toUtf8(), c.fetched);
            // Kept for the session's other references, and found there next time.
            TRepConnection* again = nullptr;
            // The repository builds a new object on every successful fetch, so getting the same
            // pointer back shows that the session kept the first one.
            EXPECT_EQ(f.session.findConnectionByName(u"ftp", 74, again), 0);
            EXPECT_EQ(again, got);
        } else {
            EXPECT_EQ(got, nullptr);
        }
        // Checked in every case: the old variable goes even when no connection is found to take
        // its place.
        EXPECT_EQ(reference->getVariable().toUtf8(), c.variable);
    }
}

// The first pass, with a live connection, is the control: the same update must leave the
// reference, the modified flags and the validity as they were.
TEST(SessionConnections, ADeletedConnectionLeavesItsPartitionReferencesAndInvalidatesTheSession) {
    for (bool deleted : {false, true}) {
        SCOPED_TRACE(deleted);
        SessCnxFixture f;
        TLoaderMapping mapping;
        mapping.setValid(1);
        f.session.setMapping(&mapping);
        f.session.setFetched(1);
        f.session.setValid(1);
        auto* extension = new TRepSessionExtension;
        extension->setRepository(&f.repository);
        extension->setExtnType(79, 1);
        extension->setExtnId(1);
        extension->setSessWidgInstId(4);
        f.session.addExtension(extension);
        TExtnPartition* partition = extension->createExtnPartition();
        partition->setPartitionId(1);
        extension->addPartition(partition);
        TRepCnxRef* reference = partition->createCnxRef();
        reference->changeReposit(&f.repository);
        reference->setFlags(TRepCnxRef::kPartitionOverridable);
        partition->addCnxRef(reference);
        reference->setConnection(f.connection(0));
        // Cleared after setConnection, so that the flag read below reports what updateObject did
        // and not this setup.
        reference->setModified(0);
        // Deletion is a mark on the object, which stays alive in the fixture, so the reference
        // must drop it because of the mark.
        f.connection(0)->setDeleted(deleted ? 1 : 0);
        TUpdateObjectContext context;
        context.setUpdateFlags(0x001);
        EXPECT_EQ(f.session.updateObject(&context), 0);
        EXPECT_EQ(reference->getConnection(), deleted ? nullptr : f.connection(0));
        EXPECT_EQ(reference->isModified() != 0, deleted);
        EXPECT_EQ(f.session.isValid(), deleted ? 0 : 1);
        EXPECT_EQ(f.session.isModified() != 0, deleted);
        // The mapping is declared after the fixture and so destroyed before it; without this line
        // the session would be left pointing to a dead object when its own destructor runs.
        f.session.setMapping(nullptr);
    }
}

TEST(SessionConnections, ExtensionSummariesCarryTheirPartitionIdsInOrder) {
    SessCnxFixture f;
    for (uint32_t id : {1u, 2u}) {
        auto* extension = new TRepSessionExtension;
        extension->setRepository(&f.repository);
        extension->setExtnType(78, 5);
        extension->setExtnId(id);
        extension->setSessWidgInstId(10 + id);
        extension->setWidgetType(3);
        f.session.addExtension(extension);
        // Falling ids, so that sorting would show: extension 1 gets 7 and 3, extension 2 gets 14
        // and 6.
        for (uint32_t partitionId : {7u, 3u}) {
            TExtnPartition* partition = extension->createExtnPartition();
            partition->setPartitionId(partitionId * id);
            extension->addPartition(partition);
        }
    }
    RWTPtrOrderedVector<TExtensionInfo> infos;
    f.session.buildExtensionInfoList(infos);
    ASSERT_EQ(infos.entries(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const uint32_t id = static_cast<uint32_t>(i + 1);
        EXPECT_EQ(infos[i]->m_extnId, id);
        EXPECT_EQ(infos[i]->m_sessWidgInstId, 10 + id);
        EXPECT_EQ(infos[i]->m_extnType, 78u);
        EXPECT_EQ(infos[i]->m_extnSubType, 5u);
        ASSERT_EQ(infos[i]->m_partitionIds.entries(), 2u);
        EXPECT_EQ(infos[i]->m_partitionIds[0], 7 * id);
        EXPECT_EQ(infos[i]->m_partitionIds[1], 3 * id);
    }
    EXPECT_FALSE(*infos[0] == *infos[1]);
    // The list holds plain pointers and does not delete them when it goes out of scope.
    infos.clearAndDestroy();
}
