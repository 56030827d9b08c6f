// The transient session of a debugging run: nothing happens for another kind of run; otherwise a
// default session whose name, attributes, extension subtypes, connections and configuration take
// the debugger configuration's values, failing on a required connection left unset.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/textlink.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/qvdbgcfg.h"
#include "reposit/platform/utils/qvencrypt.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "tests/host/refassert.h"
#include "tests/reposit/validation/mapvalidkit.h"

namespace {

// Readers 5 (the default) and 6, writer 7, for database type 1; each reader has one required
// connection reference "Conn" (number 1). Sessions and session configurations have the attributes
// the transient session sets, and those a default session reads as a real host's tables give
// them: the log file name, the commit and aggregation settings, the recovery and CBLO switches.
class SessTransHost : public TRefRepository {
  public:
    // initObjectTree has to run before the two setFirstAttr calls, because getObjectType is
    // dereferenced at once and the types 68 and 72 come from fetchObjectTypes below.
    SessTransHost() {
        useSequences(300);
        EXPECT_EQ(initObjectTree(), 0);
        // The ids that the tests later compare, such as 4, 9, 101 and 105, start empty, so a value
        // found there after the call was put there by the session code and not by this table.
        getObjectType(68u)->setFirstAttr(chain(68, {{2, kText, u".log"},
                                                    {4, kText, u""},
                                                    {7, kText, u""},
                                                    {8, kText, u""},
                                                    {9, kText, u""},
                                                    {11, kText, u""},
                                                    {12, kText, u""},
                                                    {13, kNumber, u"1"},
                                                    {14, kNumber, u"10000"},
                                                    {15, kNumber, u"1"},
                                                    {16, kNumber, u"0"},
                                                    {101, kText, u""},
                                                    {103, kNumber, u"0"},
                                                    {104, kNumber, u"0"},
                                                    {105, kText, u""}}));
        // Attribute 3 starts at 0, and the fixture's configuration parameter is 1, so the two can
        // be told apart when the test reads the attribute back.
        getObjectType(72u)->setFirstAttr(chain(72, {{3, kNumber, u"0"}, {208, kNumber, u"0"}}));
    }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        for (unsigned type : {68u, 72u}) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectName(QvUString::format(u"T%u", type));
            out.append(entry);
        }
        return 0;
    }
    // The attribute fetches succeed without adding a row, since the constructor hangs the
    // attribute lists directly on the object types.
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    // The default configuration is 70 while the fixture asks for 71, so a test can see which of
    // the two the session ended up with.
    int getDefaultSessionConfigId(unsigned, unsigned& configId, unsigned&, unsigned&) override {
        configId = 70;
        return 0;
    }
    int fetchSessionExtensions(RWTPtrOrderedVector<TRepSessionExtension>& out) override {
        for (auto [type, subtype] : {std::pair{78u, 5u}, std::pair{78u, 6u}, std::pair{79u, 7u}}) {
            auto* e = new TRepSessionExtension;
            e->setExtnType(type, subtype);
            e->setName(QvUString::format(u"E%u", subtype));
            // Only the readers get a password attribute and a connection reference. The writer
            // 79/7 has neither, and the fixture's writer records are left without them to match.
            if (type == 78) {
                auto* password = new TRepObjectAttr;
                password->setObjectType(78);
                password->setAttrId(1);
                password->setAttrName(u"Password");
                password->setAttrType(REP_ATTR_PASSWORD);
                password->setAttrDataType(REP_ATTR_DT_TEXT);
                e->setAttributeRoot(password);
                TRepCnxRef* reference = e->createCnxRef();
                reference->setConnectionNumber(1);
                reference->setName(u"Conn");
                reference->setIsRequired(1);
                e->addCnxRef(reference);
            }
            e->changeReposit(this);
            out.append(e);
        }
        return 0;
    }
    int fetchExtensionDbTypes(RWTPtrOrderedVector<TRepDbtyp2Extension>& out) override {
        // The third value goes in as the link's bit options: 1 marks readers 5 and writer 7 as
        // defaults, 0 leaves reader 6 as the alternative. A session that shows reader 6 must
        // therefore have taken it from a table record.
        for (auto [type, subtype, isDefault] :
             {std::tuple{78u, 5u, 1u}, std::tuple{78u, 6u, 0u}, std::tuple{79u, 7u, 1u}}) {
            auto* link = new TRepDbtyp2Extension;
            link->setDbType(1);
            link->setExtType(type);
            link->setExtSubtype(subtype);
            link->setBitOptions(isDefault);
            out.append(link);
        }
        return 0;
    }

  private:
    static constexpr int kText = REP_ATTR_DT_TEXT;
    static constexpr int kNumber = REP_ATTR_DT_NUMBER;
    struct Row {
        uint32_t id;
        int dataType;
        const char16_t* value;
    };
    // Builds one node per row and joins them in the order given, so the first row becomes the head
    // that is returned. An empty list of rows gives null. Each node is named after its id, for
    // example A101.
    static TRepObjectAttr* chain(int32_t type, std::vector<Row> rows) {
        TRepObjectAttr* first = nullptr;
        TRepObjectAttr* last = nullptr;
        for (const Row& row : rows) {
            const uint32_t id = row.id;
            auto* node = new TRepObjectAttr;
            node->setObjectType(type);
            node->setAttrId(id);
            node->setAttrName(QvUString::format(u"A%u", id));
            node->setAttrDataType(row.dataType);
            node->setValue(QvUString(row.value));
            if (last == nullptr) {
                first = node;
            } else {
                // A node is tied to its successor twice, by pointer and by sibling id, and both
                // must name the same node. For the rows 2 and 4, node 2 points to node 4 and has
                // sibling id 4.
                last->setNext(node);
                last->setSiblingId(id);
            }
            last = node;
        }
        return first;
    }
};

// Hands out the kit's mapping and keeps the configurations and connections it makes.
class SessTransCache : public TCacheManager {
  public:
    // Both pointers are borrowed, so the repository and the mapping must outlive the cache.
    SessTransCache(TRepositoryBase* repository, TLoaderMapping* mapping)
        : m_repository(repository), m_mapping(mapping) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    // The ids are ignored: whichever mapping is asked for, the caller gets the one the kit built.
    TLoaderMapping* getExpandedMapping(unsigned, unsigned, unsigned, int, int, int) override {
        return m_mapping;
    }
    unsigned getSubjectId() const override { return 23; }
    // The first request for an id creates the configuration and later requests return the same
    // object, so a change made through one pointer is seen through the others. The map keeps
    // ownership, and callers must not delete the result.
    TSessionConfig* getSessCfg(unsigned id, unsigned, unsigned, int, int, int) override {
        std::unique_ptr<TSessionConfig>& config = m_configs[id];
        // The repository and the id are set before setAttributes is called, so the object is
        // already attached to the host when its attributes are set up.
        if (!config) {
            config = std::make_unique<TSessionConfig>();
            config->changeReposit(m_repository);
            config->m_objectId = id;
            config->setAttributes();
        }
        return config.get();
    }
    TRepConnection* getConnection(unsigned id, int, int, int) override {
        // Every id but 55 gives null, including 0. The case with connection 56 depends on this to
        // stand for a connection that cannot be found.
        if (id != kKnownConnection) return nullptr;
        if (!m_connection) {
            m_connection = std::make_unique<TRepConnection>();
            m_connection->setConnectionId(id);
            m_connection->setObjectType(73);
            m_connection->setSubType(5);
        }
        return m_connection.get();
    }
    static constexpr unsigned kKnownConnection = 55;

  private:
    TRepositoryBase* m_repository;
    TLoaderMapping* m_mapping;
    std::map<unsigned, std::unique_ptr<TSessionConfig>> m_configs;
    std::unique_ptr<TRepConnection> m_connection;
};

// This has to equal the type 68 that the host gives its session attributes to, since the fixture
// assigns it to the session before calling setAttributes.
constexpr uint32_t kSessTransSessionType = 68;

// Reaches the merges a caller never calls directly.
class SessTransSession : public TSessionTask {
  public:
    using TSessionTask::mergeTransientExtensions;
};

// SRC -> SQ -> TGT and TGT2.
struct SessTransFixture {
    SessTransFixture() : cache(&host, &kit.mapping) {
        // Passwords travel encoded under the host's key.
        static const unsigned char key[32] = {7};
        // The key must be in place before encryptString is called, and it stays set while the test
        // runs. It is set through a free function and not on a fixture member, so the destructor
        // has to clear it.
        EXPECT_EQ(0, qvSetEncryptionKey(key, sizeof key));
        EXPECT_EQ(0, encryptString(u"secret", encodedSecret));
        host.setDbTypeRegistry(&kit.registry);
        kit.mapping.changeReposit(&host);
        source = kit.source("SRC");
        qualifier = kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("SQ");
        target = kit.target("TGT");
        secondTarget = kit.target("TGT2");
        kit.link(source, qualifier);
        kit.link(qualifier, target);
        kit.link(qualifier, secondTarget);
        // The four pointers have different static types, so the vector's element type is spelled
        // out to convert them to the common base.
        for (TWidgetInstance* i : std::vector<TWidgetInstance*>{source, qualifier, target, secondTarget})
            i->changeReposit(&host);
        session.changeReposit(&host);
        session.setCacheManager(&cache);
        // The task type comes before setAttributes, so that it is known when the session's
        // attributes are set up.
        session.m_taskType = kSessTransSessionType;
        session.setAttributes();
        config.setConfigKind(QvDebuggerConfig::kRunMappingSession);
        config.setMappingId(7);
        config.setFolderId(23);
        config.setSessConfigId(71);
        // Each parameter gets a text that holds its own number, which lets a test trace where it
        // went: parameter 3 is p3 and is expected in attribute 9. Parameter 2 is replaced on the
        // next line.
        for (int p : {2, 3, 5, 6, 7, 8, 9}) config.setSessParam(p, QvUString::format(u"p%d", p));
        // The space and the slash are there to be replaced: with the prefix dbg the expected
        // session name is dbgSession_run_1_a.
        config.setSessParam(2, u"run 1/a");
        config.setCfgParam(1, u"1");
        // A table for each instance, each with one extension record.
        for (auto [instance, type, subtype, id] :
             {std::tuple{static_cast<TWidgetInstance*>(qualifier), 78u, 6u, 1u},
              std::tuple{static_cast<TWidgetInstance*>(target), 79u, 7u, 2u},
              std::tuple{static_cast<TWidgetInstance*>(secondTarget), 79u, 7u, 3u},
              std::tuple{static_cast<TWidgetInstance*>(source), 78u, 6u, 1u}}) {
            // The table is keyed by the instance's object id, the same id that recordOf later uses
            // to find it. The source's record repeats the qualifier's extension id 1, because the
            // source's record is matched by that id.
            auto* table = new QvTableInfo(QvTableInfo::makeKey(0, instance->getObjectId()), 0);
            auto record = std::make_unique<QvTableExtn>();
            record->setType(type);
            record->setSubtype(subtype);
            record->setExtnId(id);
            if (type == 78) {
                auto password = std::make_unique<QvRepObjectAttr>();
                // Id 1 matches the Password attribute that the host gives both readers, and the
                // value is stored in its encoded form.
                password->setAttrId(1);
                password->setValue(encodedSecret);
                record->getAttrs().push_back(std::move(password));
                auto reference = std::make_unique<QvTableCnxRef>();
                reference->setCnxNumber(1);
                reference->setRefName(u"Conn");
                reference->setRequired(1);
                reference->setCnxId(SessTransCache::kKnownConnection);
                record->getCnxRefs().push_back(std::move(reference));
            }
            table->getExtensions().push_back(std::move(record));
            config.addTableInfo(table);
        }
    }
    // Members are destroyed in reverse order, so the kit goes before the host. Clearing the
    // registry here keeps the host from holding a pointer into a kit that is gone, and the session
    // is likewise detached from the mapping and the cache, which it does not own.
    ~SessTransFixture() {
        EXPECT_EQ(0, qvSetEncryptionKey(nullptr, 0));
        session.setMapping(nullptr);
        session.setCacheManager(nullptr);
        host.setDbTypeRegistry(nullptr);
    }
    // Returns a reference to the stored record, so a test can alter it before it calls
    // createTransientSession. Index 0 is enough because the constructor gives each table exactly
    // one record.
    QvTableExtn& recordOf(TWidgetInstance* instance) {
        return *config.getTableInfo(instance->getObjectId())->getExtensions()[0];
    }
    // Goes from the mapping's instance through its session attribute object to the session's own
    // instance, then looks the extension up by that instance's id. The attribute object is
    // dereferenced unchecked, so call this only after a session has been created. It gives null
    // when the object is not a session widget instance.
    TRepSessionExtension* extensionOf(TWidgetInstance* instance) {
        auto* own = dynamic_cast<TSessWidgetInstance*>(instance->getSessionAttrObject()->getRepositObject());
        return own == nullptr ? nullptr : session.getSessionExtension(own->getInstanceId(), 0);
    }
    // The result of find is used without a check, so the id must be one of those the host lists
    // for type 68.
    QvUString attribute(uint32_t id) { return session.getAttributeRoot()->find(id)->getAttrValue(); }

    // The order of the members matters: the cache is constructed with pointers to the host and
    // into the kit, so both are declared before it.
    QvUString encodedSecret;
    SessTransHost host;
    vkit::Kit kit;
    SessTransCache cache;
    TSourceInstance* source = nullptr;
    TDataSrcQualInstance* qualifier = nullptr;
    TTargetInstance* target = nullptr;
    TTargetInstance* secondTarget = nullptr;
    SessTransSession session;
    QvDebuggerConfig config;
};

}  // namespace

TEST(TransientSession, AnotherKindOfRunLeavesTheSessionUntouched) {
    SessTransFixture f;
    // This is the only setting that differs from the fixture's configuration, so the run kind
    // alone decides that nothing happens.
    f.config.setConfigKind(QvDebuggerConfig::kRunSession);
    f.session.setName(u"kept");
    // A run of another kind counts as success and not as an error, hence the expected 0.
    EXPECT_EQ(f.session.createTransientSession(&f.config, u"dbg"), 0);
    EXPECT_EQ(f.session.getName(), QvUString(u"kept"));
    EXPECT_EQ(f.session.getSessionExtensions().entries(), 0u);
    EXPECT_TRUE(f.attribute(105).isEmpty());
}

TEST(TransientSession, TakesTheConfigurationsNameAttributesSubtypesConnectionsAndConfiguration) {
    SessTransFixture f;
    // Declared after the fixture, so it covers the session's creation and the checks below; what
    // it collected is read at the end of the test.
    RefAssertScope asserts;
    ASSERT_EQ(f.session.createTransientSession(&f.config, u"dbg"), 0);
    EXPECT_EQ(f.session.getName(), QvUString(u"dbgSession_run_1_a"));
    // Pairs of attribute id and expected text. The first six come from session parameters 3 and 5
    // to 9; the last two, for attributes 12 and 11, do not come from those parameters.
    const std::pair<uint32_t, const char16_t*> attributes[] = {
        {9, u"p3"}, {4, u"p5"}, {101, u"p6"}, {105, u"p7"}, {7, u"p8"}, {8, u"p9"}, {12, u"1"}, {11, u"2"}};
    for (const auto& [id, value] : attributes) EXPECT_EQ(f.attribute(id), QvUString(value)) << id;
    // The qualifier's table chose reader 6, and its source reads through it.
    ASSERT_NE(f.extensionOf(f.qualifier), nullptr);
    EXPECT_EQ(f.extensionOf(f.qualifier)->getExtnSubType(), 6u);
    ASSERT_NE(f.extensionOf(f.source), nullptr);
    EXPECT_EQ(f.extensionOf(f.source)->getExtnSubType(), 6u);
    ASSERT_EQ(f.extensionOf(f.qualifier)->getCnxRefs()->entries(), 1u);
    const TRepConnection* connection = (*f.extensionOf(f.qualifier)->getCnxRefs())[0]->getConnection();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->getObjectId(), SessTransCache::kKnownConnection);
    // The configuration component holds configuration 71 and its attribute 3 the parameter.
    const TConfigInstance* component = nullptr;
    // The loop does not stop at a match, so the last configuration component would win. Should the
    // cast fail, the pointer is null and the assertion below stops the test.
    for (const TComponentInstance* c : f.session.getComponents())
        if (c->isSessionConfig()) component = dynamic_cast<const TConfigInstance*>(c);
    ASSERT_NE(component, nullptr);
    ASSERT_NE(component->getConfig(), nullptr);
    // 71 is the configuration's own choice; 70 here would mean that the default from
    // getDefaultSessionConfigId had been kept.
    EXPECT_EQ(component->getConfig()->getObjectId(), 71u);
    EXPECT_EQ(const_cast<TConfigInstance*>(component)->getAttributeRoot(0)->find(3)->getAttrValue(),
              QvUString(u"1"));
    // The host gives the attribute tables a real one has, so nothing is reported.
    for (const RefAssertReport& report : asserts.reports())
        ADD_FAILURE() << report.file << ":" << report.line;
}

TEST(TransientSession, AnExtensionThatDoesNotFitItsRecordFails) {
    struct Case {
        const char* what;
        uint32_t connectionId;
        int required;
        uint32_t recordType;
        const char16_t* password;  // null: the encoded secret
        int extraAttribute;
        int expected;
    };
    // The first row is the working setup and the others depart from it. Id 0 means unset, which is
    // accepted only when the reference is optional. Id 56 is set but the cache returns null for
    // it, so it fails although the reference is optional.
    const Case cases[] = {
        {"set", SessTransCache::kKnownConnection, 1, 78, nullptr, 0, 0},
        {"required and unset", 0, 1, 78, nullptr, 0, -1},
        {"optional and unset", 0, 0, 78, nullptr, 0, 0},
        {"a connection nobody has", 56, 0, 78, nullptr, 0, -1},
        {"a writer's record for a reader", SessTransCache::kKnownConnection, 1, 79, nullptr, 0, -1},
        {"a password in the clear", SessTransCache::kKnownConnection, 1, 78, u"secret", 0, -1},
        {"more values than attributes", SessTransCache::kKnownConnection, 1, 78, nullptr, 1, -1},
    };
    // A new fixture for each case keeps a changed record or a half-built session from reaching the
    // next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessTransFixture f;
        QvTableExtn& record = f.recordOf(f.qualifier);
        QvTableCnxRef& reference = *record.getCnxRefs()[0];
        // Only the qualifier's record is changed. The source's record still names connection 55
        // and holds the encoded password, so a failure comes from the qualifier's side.
        reference.setCnxId(c.connectionId);
        reference.setRequired(c.required);
        record.setType(c.recordType);
        if (c.password != nullptr) record.getAttrs()[0]->setValue(QvUString(c.password));
        // The reader has one attribute, Password, so a second value in the record has nothing to
        // go to.
        if (c.extraAttribute) record.getAttrs().push_back(std::make_unique<QvRepObjectAttr>());
        EXPECT_EQ(f.session.createTransientSession(&f.config, u"dbg"), c.expected);
        if (c.expected == 0) {
            TRepObjectAttr* stored = f.extensionOf(f.qualifier)->getAttributeRoot(0)->find(1);
            ASSERT_NE(stored, nullptr);
            // The extension keeps the password encoded, just as the record held it; the clear text
            // is not what is stored.
            EXPECT_EQ(stored->getAttrValue(), f.encodedSecret);
        }
    }
}

TEST(TransientSession, ASourceTakesItsTablesExtensionForTheQualifierElseKeepsTheQualifiersCopy) {
    for (bool sourceHasRecord : {true, false}) {
        SCOPED_TRACE(sourceHasRecord);
        SessTransFixture f;
        // The qualifier's record leaves the connection unset; the source's record for the
        // qualifier's extension id names one. Without that record the source keeps the copy the
        // default session made, which has none.
        QvTableCnxRef& qualifierReference = *f.recordOf(f.qualifier).getCnxRefs()[0];
        qualifierReference.setCnxId(0);
        // The reference must be made optional as well, because an unset required one makes the
        // call return -1 and the test would stop at its first assertion.
        qualifierReference.setRequired(0);
        // The qualifier's extension id is 1, so a source record with id 99 no longer matches and
        // counts as absent.
        if (!sourceHasRecord) f.recordOf(f.source).setExtnId(99);
        ASSERT_EQ(f.session.createTransientSession(&f.config, u"dbg"), 0);
        ASSERT_NE(f.extensionOf(f.source), nullptr);
        ASSERT_EQ(f.extensionOf(f.source)->getCnxRefs()->entries(), 1u);
        const TRepConnection* connection = (*f.extensionOf(f.source)->getCnxRefs())[0]->getConnection();
        // With a matching record the source's reference has connection 55; with id 99 it has none,
        // like the qualifier's copy.
        EXPECT_EQ(connection != nullptr, sourceHasRecord);
        // Checked in both rounds: the connection taken from the source's record must not leak into
        // the qualifier's own extension.
        EXPECT_EQ((*f.extensionOf(f.qualifier)->getCnxRefs())[0]->getConnection(), nullptr);
    }
}
