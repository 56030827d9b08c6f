// The debugger configuration helper: tables keyed by mapplet and instance, the subtypes each table
// is offered (a flat-file lookup only its own), the client's choice kept while it stays allowed,
// and default file names that never repeat.

#include "reposit/sessions/qvdbghpr.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/textlink.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/repository/robjects.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refassert.h"
#include "tests/reposit/validation/mapvalidkit.h"

namespace {

// Readers 5 (linked as the default) and 6 for database type 1, writer 7; lookups 1000 and 1001.
class DbgHprHost : public TRefRepository {
  public:
    // Passing false withdraws only the link between database type 1 and subtype 6. A second host
    // built that way plays a repository whose offer has shrunk between two configurations.
    explicit DbgHprHost(bool offersSix = true) : m_offersSix(offersSix) {}
    int fetchSessionExtensions(RWTPtrOrderedVector<TRepSessionExtension>& out) override {
        // Each pair is an extension type and subtype. The name is made from the subtype, so 5
        // becomes E5.
        for (auto [type, subtype] : {std::pair{78u, 5u}, std::pair{78u, 6u}, std::pair{79u, 7u},
                                     std::pair{103u, 1000u}, std::pair{103u, 1001u}}) {
            auto* e = new TRepSessionExtension;
            e->setExtnType(type, subtype);
            e->setName(QvUString::format(u"E%u", subtype));
            out.append(e);
        }
        return 0;
    }
    int fetchExtensionDbTypes(RWTPtrOrderedVector<TRepDbtyp2Extension>& out) override {
        for (auto [type, subtype, isDefault] :
             {std::tuple{78u, 5u, 1u}, std::tuple{78u, 6u, 0u}, std::tuple{79u, 7u, 1u}}) {
            // Extension 6 is still listed by fetchSessionExtensions. It stops being offered
            // because no database type leads to it any more.
            if (subtype == 6 && !m_offersSix) continue;
            auto* link = new TRepDbtyp2Extension;
            link->setDbType(1);
            link->setExtType(type);
            link->setExtSubtype(subtype);
            // Option bit 1 marks the default, so of the two readers 5 is chosen until a client
            // picks 6.
            link->setBitOptions(isDefault);
            out.append(link);
        }
        return 0;
    }
    int fetchWidgetTypeExtensions(RWTPtrOrderedVector<TRepWidgetType2Extension>& out) override {
        for (uint32_t subtype : {1000u, 1001u}) {
            auto* link = new TRepWidgetType2Extension;
            link->setWidgetType(11);
            link->setExtType(103);
            link->setExtSubtype(subtype);
            // Both lookup subtypes carry the default bit, so the bit cannot decide between them.
            // The lookup's own source type has to.
            link->setBitOptions(1);
            out.append(link);
        }
        return 0;
    }

  private:
    bool m_offersSix;
};

// Reaches the steps a client never calls directly.
class DbgHprProbe : public QvDebuggerHelper {
  public:
    using QvDebuggerHelper::fetchMapping;
    using QvDebuggerHelper::mergeCnxRef;
    using QvDebuggerHelper::mergeSrcCnxRefs;
    using QvDebuggerHelper::QvDebuggerHelper;
    using QvDebuggerHelper::setDefaultConnection;
    using QvDebuggerHelper::setupDefaultFilenamesForExtn;
    using QvDebuggerHelper::setupValidExtensionTypes;
};

// SRC -> SQ -> TGT, and a mapplet MPLT whose own mapping holds the target ITGT.
struct DbgHprFixture {
    DbgHprFixture() {
        pipeline = {kit.source("SRC"), kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("SQ"), nullptr,
                    kit.target("TGT")};
        kit.link(pipeline.source, pipeline.qualifier);
        kit.link(pipeline.qualifier, pipeline.target);
        innerTarget = inner.target("ITGT");
        mapplet = kit.make<TMappletInstance, TMappletWidget>("MPLT");
        // The widget only borrows this mapping, which is part of the inner kit held by the
        // fixture.
        static_cast<TMappletWidget*>(mapplet->getWidget())->setMapping(&inner.mapping);
    }
    // Members die in reverse order, so inner goes before kit, through which the mapplet was built.
    // Clearing the pointer first keeps the mapplet's widget from reaching a mapping that is
    // already gone.
    ~DbgHprFixture() { static_cast<TMappletWidget*>(mapplet->getWidget())->setMapping(nullptr); }
    // A mapplet id of 0 means the instance stands in the outer mapping. For an instance inside a
    // mapplet, pass the object id of the mapplet instance, not that of its widget.
    uint32_t keyOf(TWidgetInstance* instance, uint32_t mappletId = 0) {
        return QvTableInfo::makeKey(mappletId, instance->getObjectId());
    }

    // Keep kit declared before inner: the destructor's clearing of the mapplet's mapping is
    // written for that order.
    vkit::Kit kit;
    vkit::Kit inner;
    vkit::Kit::Pipeline pipeline{};
    TTargetInstance* innerTarget = nullptr;
    TMappletInstance* mapplet = nullptr;
};

}  // namespace

TEST(DebuggerHelper, TablesAreKeyedByMappletAndInstanceAndSourcesShareTheirQualifiersExtension) {
    DbgHprFixture f;
    DbgHprHost host;
    QvDebuggerHelper helper(&host);
    QvDebuggerConfig config;
    ASSERT_EQ(helper.createDebugConfigInfo(&config, 1, 1, &f.kit.mapping), 0);

    const QvTableInfo* inside = config.getTableInfo(f.keyOf(f.innerTarget, f.mapplet->getObjectId()));
    ASSERT_NE(inside, nullptr);
    // The mapplet instance's id fills the high 16 bits and the low 16 bits of the instance's id
    // fill the rest. Ids 2 and 5, for example, give 0x20005.
    EXPECT_EQ(inside->getKey(), (f.mapplet->getObjectId() << 16) | (f.innerTarget->getObjectId() & 0xFFFF));
    EXPECT_EQ(inside->getParamValue(QvTableInfo::kInstanceName), QvUString(u"MPLT.ITGT"));
    // Subtype 7 is the only writer the host links to database type 1, so a target has no other
    // choice.
    EXPECT_EQ(inside->getExtnSubtype(), 7u);

    const QvTableInfo* qualifier = config.getTableInfo(f.keyOf(f.pipeline.qualifier));
    ASSERT_NE(qualifier, nullptr);
    EXPECT_EQ(qualifier->getParamValue(QvTableInfo::kInstanceName), QvUString(u"SQ"));
    EXPECT_EQ(qualifier->getExtnSubtype(), 5u) << "the linked subtype is the default";
    EXPECT_EQ(qualifier->getExtnTypes().size(), 2u);
    ASSERT_EQ(qualifier->getExtensions().size(), 1u);
    // The qualifier's record names the sources that feed it, by key. This is the link back to the
    // source record checked below.
    EXPECT_EQ(qualifier->getSourceKeys(), (std::vector<uint32_t>{f.keyOf(f.pipeline.source)}));

    const QvTableInfo* source = config.getTableInfo(f.keyOf(f.pipeline.source));
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->getExtensions().size(), 1u);
    // The source's extension carries the qualifier's key as its owner and the same extension id. A
    // source therefore follows its qualifier and has no choice of its own.
    EXPECT_EQ(source->getExtensions()[0]->getOwnerKey(), qualifier->getKey());
    EXPECT_EQ(source->getExtensions()[0]->getExtnId(), qualifier->getExtensions()[0]->getExtnId());
    EXPECT_EQ(source->getExtnSubtype(), 5u);
    // The four records are SRC, SQ, TGT and MPLT.ITGT. The mapplet instance itself gets none.
    EXPECT_EQ(config.getTables().size(), 4u);
}

// The same configuration goes through two helpers with two hosts. The first run records the
// client's choice of subtype 6, and the second has to merge that choice with whatever the later
// host offers.
TEST(DebuggerHelper, ReconfiguringKeepsAChoiceStillAllowedAndElseFallsBackToTheDefault) {
    struct Case {
        bool stillOffered;
        uint32_t expected;
    };
    for (const Case& c : {Case{true, 6u}, Case{false, 5u}}) {
        SCOPED_TRACE(c.stillOffered);
        DbgHprFixture f;
        DbgHprHost host;
        QvDebuggerConfig config;
        {
            // This helper ends with the block while the configuration lives on, so the second run
            // can know the earlier choice only from the configuration's own records.
            QvDebuggerHelper helper(&host);
            ASSERT_EQ(helper.createDebugConfigInfo(&config, 1, 1, &f.kit.mapping), 0);
            QvTableInfo* qualifier = config.getTableInfo(f.keyOf(f.pipeline.qualifier));
            ASSERT_NE(qualifier, nullptr);
            // Subtype 6 is not the default. If it is still there after the second run it was kept,
            // not chosen afresh.
            ASSERT_EQ(helper.changeExtensionType(qualifier, 6), 0);
            EXPECT_EQ(qualifier->getExtensions()[0]->getSubtype(), 6u);
            // The source's extension belongs to the qualifier, so a change asked for on the source
            // is refused with -1. It has to be made on the qualifier's table.
            EXPECT_EQ(helper.changeExtensionType(config.getTableInfo(f.keyOf(f.pipeline.source)), 6), -1);
        }
        DbgHprHost later(c.stillOffered);
        QvDebuggerHelper again(&later);
        // When subtype 6 is still offered the choice stays at 6. When it is not, the table and its
        // one extension both go back to the default 5.
        ASSERT_EQ(again.createDebugConfigInfo(&config, 1, 1, &f.kit.mapping), 0);
        const QvTableInfo* qualifier = config.getTableInfo(f.keyOf(f.pipeline.qualifier));
        ASSERT_NE(qualifier, nullptr);
        EXPECT_EQ(qualifier->getExtnSubtype(), c.expected);
        ASSERT_EQ(qualifier->getExtensions().size(), 1u);
        EXPECT_EQ(qualifier->getExtensions()[0]->getSubtype(), c.expected);
        EXPECT_EQ(config.getTables().size(), 4u) << "records are reused, not added";
    }
}

TEST(DebuggerHelper, AFlatFileLookupIsOfferedItsOwnSubtypeOnly) {
    for (auto [source, expected] : {std::pair{u"Flat File", 1001u}, std::pair{u"Database", 1000u}}) {
        vkit::Kit kit;
        auto* widget = kit.widget<TLookupWidget>();
        auto* tree = new TRepObjectAttr;
        // Object type 11 is also the widget type for which the host links subtypes 1000 and 1001.
        tree->setObjectType(11);
        tree->setAttrId(7);
        tree->setAttrName(u"Source Type");
        tree->setValue(QvUString(source));
        widget->setAttributeTree(tree);
        TLookupInstance* lookup = kit.place<TLookupInstance>("LKP", widget);
        DbgHprHost host;
        DbgHprProbe helper(&host);
        QvTableInfo table(QvTableInfo::makeKey(0, lookup->getObjectId()), 0);
        // This step is called directly through the probe, so the table needs only a key and no
        // mapping has to be walked.
        helper.setupValidExtensionTypes(&table, lookup);
        // The host links two subtypes to lookups, so a single entry shows that the other was
        // filtered out: a flat file keeps 1001 and a database lookup 1000.
        ASSERT_EQ(table.getExtnTypes().size(), 1u);
        EXPECT_EQ(table.getExtnTypes()[0].getSubtype(), expected);
        EXPECT_EQ(table.getExtnSubtype(), expected);
    }
}

TEST(DebuggerHelper, DefaultFileNamesNeverRepeat) {
    struct Case {
        const char16_t* instanceName;
        std::vector<const char16_t*> values;
        std::vector<const char16_t*> expected;
    };
    // The lowercased instance name goes in front of each value, and a number is added only on a
    // clash. In the second case 1.out becomes a1.out and the first .out becomes a.out. The last
    // .out finds a.out and a1.out taken and becomes a2.out. In the third case the dots and slashes
    // of the instance name are dropped, leaving dirb.
    const Case cases[] = {
        {u"A", {u".out", u".out"}, {u"a.out", u"a1.out"}},
        {u"A", {u"1.out", u".out", u".out"}, {u"a1.out", u"a.out", u"a2.out"}},
        {u"../Dir/B", {u".bad"}, {u"dirb.bad"}},
    };
    for (const Case& c : cases) {
        DbgHprHost host;
        DbgHprProbe helper(&host);
        QvTableInfo table(QvTableInfo::makeKey(0, 3), 0);
        table.setWidgetType(QvDebuggerHelper::kTargetType);
        // The file names are built from this parameter, so it has to be set before the helper
        // runs.
        table.setParam(QvTableInfo::kInstanceName, QvUString(c.instanceName));
        QvTableExtn extension;
        for (const char16_t* value : c.values) {
            auto attribute = std::make_unique<QvRepObjectAttr>();
            // Attribute type 9 is the one treated as a file name. The attribute of type 4 further
            // down holds the same .out and must stay as it is.
            attribute->setAttrType(9);
            attribute->setValue(QvUString(value));
            extension.getAttrs().push_back(std::move(attribute));
        }
        // Neither a value the client changed nor a non-file attribute takes a default name.
        auto edited = std::make_unique<QvRepObjectAttr>();
        edited->setAttrType(9);
        // The modified flag marks the value as the client's own, which keeps mine.out from getting
        // the prefix.
        edited->setModified(1);
        edited->setValue(u"mine.out");
        extension.getAttrs().push_back(std::move(edited));
        auto other = std::make_unique<QvRepObjectAttr>();
        other->setAttrType(4);
        other->setValue(u".out");
        extension.getAttrs().push_back(std::move(other));

        helper.setupDefaultFilenamesForExtn(&table, &extension);
        std::vector<QvUString> got;
        for (const auto& attribute : extension.getAttrs()) got.push_back(attribute->getValue());
        // The expected list follows the order in which the attributes were added: first the
        // renamed ones, then the two that must not change.
        std::vector<QvUString> want(c.expected.begin(), c.expected.end());
        want.push_back(u"mine.out");
        want.push_back(u".out");
        EXPECT_EQ(got, want);
    }
}

TEST(DebuggerConfiguration, CopiesAreDeepAndTablesAreFoundByKey) {
    QvDebuggerConfig config;
    config.setConfigKind(QvDebuggerConfig::kRunMappingSession);
    // Only the low 16 bits of the instance id enter the key: 0x12345 is cut to 0x2345, and mapplet
    // 2 in the high half makes 0x22345.
    auto* table = new QvTableInfo(QvTableInfo::makeKey(2, 0x12345), 0);
    table->getExtensions().push_back(std::make_unique<QvTableExtn>());
    table->getExtensions()[0]->setExtnId(9);
    config.addTableInfo(table);
    EXPECT_EQ(table->getKey(), 0x22345u);
    EXPECT_EQ(config.getTableInfo(0x22345u), table);
    // The uncut instance id is no key. Read as one it would mean mapplet 1 with instance 0x2345,
    // which was never added.
    EXPECT_EQ(config.getTableInfo(0x12345u), nullptr);

    QvDebuggerConfig copy(config);
    QvTableInfo* copied = copy.getTableInfo(0x22345u);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, table);
    ASSERT_NE(copied->getTableExtn(9), nullptr);
    // Renaming the extension in the copy shows whether the two share it: the original's name has
    // to stay empty.
    copied->getTableExtn(9)->setName(u"changed");
    EXPECT_TRUE(table->getTableExtn(9)->getName().isEmpty());
    EXPECT_EQ(copy.getConfigKind(), QvDebuggerConfig::kRunMappingSession);
    // takeTables hands the records over and leaves the configuration without them, so the lookup
    // that worked above now gives null.
    EXPECT_EQ(config.takeTables().size(), 1u);
    EXPECT_EQ(config.getTableInfo(0x22345u), nullptr);
}

namespace {

// Connection subtypes of two connection types, one relational; session configuration 71 whose
// attribute 3 holds "42".
class DbgHprCatalogueHost : public TRefRepository {
  public:
    DbgHprCatalogueHost() {
        // Building the object tree creates the entry for type 72, without which there would be
        // nothing to hang the attribute on. The overrides below already apply here, because a
        // virtual call in a constructor reaches the class under construction.
        EXPECT_EQ(initObjectTree(), 0);
        auto* attribute = new TRepObjectAttr;
        attribute->setObjectType(72);
        attribute->setAttrId(3);
        attribute->setValue(u"42");
        getObjectType(72u)->setFirstAttr(attribute);
    }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        auto* entry = new TRepObjectType;
        entry->setObjectType(72);
        entry->setObjectName(u"Session Configuration");
        out.append(entry);
        return 0;
    }
    // The attribute fetches succeed with nothing, so the tree holds no attribute but the one the
    // constructor adds by hand.
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    // The requested type is ignored and all rows are returned, type 74 included. Whatever is
    // missing from the helper's list was therefore filtered out by the helper.
    int listConnectionSubTypes(unsigned, RWTPtrOrderedVector<TRepCnxSubtype>& out) override {
        for (auto [type, subtype, name, relational] :
             {std::tuple{73u, 5u, u"Oracle", true}, std::tuple{73u, 6u, u"Flat", false},
              std::tuple{74u, 7u, u"App", true}}) {
            auto* kind = new TRepCnxSubtype(type, subtype);
            kind->setName(QvUString(name));
            kind->setBitOptions(relational ? TRepCnxSubtype::IS_RELATIONAL : 0);
            out.append(kind);
        }
        return 0;
    }
    int fetchSessionConfig(unsigned, unsigned id, unsigned, unsigned, unsigned, TRepositObject*& out,
                           eQVShortCutMode) override {
        if (id != 71) return -1;
        auto* config = new TSessionConfig;
        // The configuration is tied to this host before setAttributes runs, because the value 42
        // exists only in the host's object tree and has to be taken from there.
        config->changeReposit(this);
        config->setAttributes();
        out = config;
        return 0;
    }
};

// Flattens the records into plain tuples, so that a whole list is compared at once, order
// included, and a mismatch prints readable values.
std::vector<std::tuple<uint32_t, uint32_t, std::string>> dbgHprRecords(
    const RWTPtrOrderedVector<TGenericObject>& list) {
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> out;
    for (const TGenericObject* record : list)
        out.emplace_back(record->objectType, record->objectSubType, record->name.toUtf8());
    return out;
}

}  // namespace

TEST(DebuggerHelper, ConnectionSubtypesAreListedAsSubtypeTypeAndName) {
    DbgHprCatalogueHost host;
    QvDebuggerHelper helper(&host);
    RWTPtrOrderedVector<TGenericObject> list;
    helper.listConnectionSubTypes(73, list);
    using Row = std::tuple<uint32_t, uint32_t, std::string>;
    // The listed records turn the fields round: objectType holds the connection subtype, 5 or 6,
    // and objectSubType holds the connection type, 73.
    EXPECT_EQ(dbgHprRecords(list), (std::vector<Row>{{5, 73, "Oracle"}, {6, 73, "Flat"}}));
    // The same list is passed again without being cleared. One row afterwards means the call
    // replaces the old contents, and Flat is gone because it is not relational.
    helper.listSqlConnectionSubTypes(73, list);
    EXPECT_EQ(dbgHprRecords(list), (std::vector<Row>{{5, 73, "Oracle"}}));
    // The vector holds bare pointers and does not delete them itself, so the records of the last
    // call are freed here.
    list.clearAndDestroy();
}

TEST(DebuggerHelper, TheSessionConfigurationsAttributeBecomesConfigurationParameterOne) {
    DbgHprCatalogueHost host;
    QvDebuggerHelper helper(&host);
    QvDebuggerConfig config;
    config.setCfgParam(1, u"before");
    // updateSessCfgAttr takes no configuration argument. It writes into the one set here, so this
    // call has to come first.
    helper.setConfig(&config);
    // The host knows no session configuration 70. The failed fetch gives 0 and leaves parameter 1
    // with its earlier value.
    EXPECT_EQ(helper.updateSessCfgAttr(70), 0);
    EXPECT_EQ(config.getCfgParamValue(1), QvUString(u"before"));
    EXPECT_EQ(helper.updateSessCfgAttr(71), 1);
    EXPECT_EQ(config.getCfgParamValue(1), QvUString(u"42"));
}

TEST(DebuggerHelper, ATableReachedThroughAShortcutIsNamedAfterTheReferredObject) {
    for (bool shortcut : {true, false}) {
        SCOPED_TRACE(shortcut);
        DbgHprFixture f;
        auto* definition = static_cast<TRepTarget*>(f.pipeline.target->getWidget());
        // The definition has this name in both runs, so only the shortcut object decides which
        // name the table shows. Without one, even a name that looks like a shortcut's is used as
        // it stands.
        definition->setName(u"Shortcut_to_ORDERS");
        if (shortcut) {
            auto* holder = new TRepShortCut;  // the definition's
            holder->m_name = u"ORDERS";
            definition->setShortcutObject(holder);
        }
        DbgHprHost host;
        QvDebuggerHelper helper(&host);
        QvDebuggerConfig config;
        ASSERT_EQ(helper.createDebugConfigInfo(&config, 1, 1, &f.kit.mapping), 0);
        const QvTableInfo* table = config.getTableInfo(f.keyOf(f.pipeline.target));
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->getParamValue(QvTableInfo::kDefinitionName),
                  QvUString(shortcut ? u"ORDERS" : u"Shortcut_to_ORDERS"));
        // The shortcut affects the definition name only. The instance name is TGT either way.
        EXPECT_EQ(table->getParamValue(QvTableInfo::kInstanceName), QvUString(u"TGT"));
    }
}

namespace {

// Connections 31 (73/5 "ora_a"), 32 (73/6 "flat_b") and 41 (74/7 "app_c"); fetching 31 by id fails
// when told to. Mapping 7 is fetched in whatever folder is current at the time.
class DbgHprCnxHost : public TRefRepository {
  public:
    struct Row {
        uint32_t id, type, subtype;
        const char16_t* name;
    };
    static constexpr Row kRows[] = {{31, 73, 5, u"ora_a"}, {32, 73, 6, u"flat_b"}, {41, 74, 7, u"app_c"}};
    int listConnections(RWTPtrOrderedVector<TGenericObject>& out, unsigned type, int) override {
        // Rows go out in table order, so connection 31 is listed before 32 for type 73. The test
        // of default connections relies on that order.
        for (const Row& row : kRows)
            if (row.type == type) {
                auto* listed = new TGenericObject;
                listed->id = row.id;
                listed->objectType = row.type;
                listed->objectSubType = row.subtype;
                listed->name = QvUString(row.name);
                out.append(listed);
            }
        return 0;
    }
    int fetchConnection(unsigned id, TRepConnection*& out) override {
        // Failed fetches count as well, so the counter shows how often the helper asked and not
        // how often it succeeded.
        ++fetches;
        for (const Row& row : kRows)
            if (row.id == id && !(failFirst && id == 31)) return make(row, out);
        return -1;
    }
    int fetchConnectionByName(const QvUString& name, unsigned type, TRepConnection*& out) override {
        ++fetches;
        for (const Row& row : kRows)
            if (row.type == type && name == QvUString(row.name)) return make(row, out);
        return -1;
    }
    int fetchMapping(unsigned id, unsigned version, unsigned refTime, TLoaderMapping*& mapping,
                     eQVShortCutMode mode, TRepWidget* widget, int contents, unsigned lock) override {
        // The arguments are noted before the id is checked, so a fetch that fails leaves its trace
        // too. The first entry is the folder current at that moment, which shows whether the
        // helper switched before fetching.
        seen = {getProjId(),
                version,
                refTime,
                static_cast<unsigned>(mode),
                widget == nullptr ? 0u : 1u,
                static_cast<unsigned>(contents),
                lock};
        if (id != 7) return -1;
        mapping = new TLoaderMapping;
        return 0;
    }
    int fetches = 0;
    bool failFirst = false;
    std::vector<unsigned> seen;

  private:
    // Makes a new connection on each call, so two fetches of the same row never return the same
    // object.
    static int make(const Row& row, TRepConnection*& out) {
        out = new TRepConnection;
        out->setConnectionId(row.id);
        out->setObjectType(row.type);
        out->setSubType(row.subtype);
        out->setName(QvUString(row.name));
        return 0;
    }
};

// A reference allowing each (type, subtype, options) given; option 1 marks a default.
void dbgHprAllow(TRepCnxRef& reference, std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> types) {
    for (auto [type, subtype, options] : types) {
        auto* allowed = new TRepCnxType;  // the reference's
        allowed->setCnxType(type);
        allowed->setCnxSubtype(subtype);
        allowed->setBitOptions(options);
        reference.getAllowedTypes()->append(allowed);
    }
}

}  // namespace

TEST(DebuggerHelper, AReferenceTakesTheFirstListedConnectionOfADefaultType) {
    struct Case {
        const char* what;
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> allowed;
        bool failFirst;
        int expected;
        uint32_t connectionId;  // 0: none given
    };
    // In the second case the reference allows subtype 6 before 5 and still gets 31, so the order
    // of the host's list decides and not that of the allowed types. In the third, 73/5 is allowed
    // without the default bit and is passed over for 74/7.
    const Case cases[] = {
        {"one default subtype", {{73, 6, 1}}, false, 1, 32},
        {"both subtypes, first listed wins", {{73, 6, 1}, {73, 5, 1}}, false, 1, 31},
        {"a default of another type", {{73, 5, 0}, {74, 7, 1}}, false, 1, 41},
        {"allowed but no default", {{73, 5, 0}}, false, 0, 0},
        {"a type without connections", {{75, 1, 1}}, false, 0, 0},
        {"the fetch fails", {{73, 5, 1}}, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DbgHprCnxHost host;
        host.failFirst = c.failFirst;
        DbgHprProbe helper(&host);
        TRepCnxRef reference;
        reference.setRepository(&host);
        dbgHprAllow(reference, c.allowed);
        EXPECT_EQ(helper.setDefaultConnection(&reference), c.expected);
        if (c.connectionId == 0) {
            // When nothing fits or the fetch fails, the reference is left without any connection.
            EXPECT_EQ(reference.getConnection(), nullptr);
        } else {
            ASSERT_NE(reference.getConnection(), nullptr);
            EXPECT_EQ(reference.getConnection()->getObjectId(), c.connectionId);
            EXPECT_EQ(reference.getConnectionId(), c.connectionId);
        }
        reference.setRefObject(nullptr);
    }
}

TEST(DebuggerHelper, ConnectionInfoComesFromTheNamedConnectionOnly) {
    struct Case {
        const char16_t* name;
        uint32_t type;
        uint32_t id, subtype, recordType;
        const char16_t* recordName;
        int fetches;
    };
    // A match overwrites all four fields of the record. In the second case flat_b is asked for
    // under type 74, so one fetch fails and the record keeps its values. An empty name or a type
    // of 0 ends the call before any fetch.
    const Case cases[] = {
        {u"flat_b", 73, 32, 6, 73, u"flat_b", 1},
        {u"flat_b", 74, 9, 9, 9, u"mine", 1},
        {u"", 73, 9, 9, 9, u"mine", 0},
        {u"flat_b", 0, 9, 9, 9, u"mine", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << QvUString(c.name).toUtf8());
        DbgHprCnxHost host;
        DbgHprProbe helper(&host);
        QvTableCnxRef record;
        // No row of the host uses 9 as an id, type or subtype, so a field that still holds 9 was
        // not touched.
        record.setCnxId(9);
        record.setCnxSubtype(9);
        record.setCnxType(9);
        record.setCnxName(u"mine");
        helper.getConnectionInfo(QvUString(c.name), c.type, &record);
        EXPECT_EQ(std::make_tuple(record.getCnxId(), record.getCnxSubtype(), record.getCnxType()),
                  std::make_tuple(c.id, c.subtype, c.recordType));
        EXPECT_EQ(record.getCnxName(), QvUString(c.recordName));
        EXPECT_EQ(host.fetches, c.fetches);
    }
}

TEST(DebuggerHelper, AMappingIsFetchedInItsFolderAndTheCurrentFolderComesBack) {
    for (uint32_t mappingId : {7u, 8u}) {
        DbgHprCnxHost host;
        // Folder 5 is current before the call, and the mapping is asked for in folder 23. Two
        // different numbers make both the switch and the return visible.
        host.setProjId(5);
        DbgHprProbe helper(&host);
        std::unique_ptr<TLoaderMapping> mapping(helper.fetchMapping(mappingId, 23));
        EXPECT_EQ(mapping != nullptr, mappingId == 7);
        // The host saw folder 23, version 0, reference time 0, mode 1, no widget, contents 1 and
        // lock 0, for the mapping that exists and for the one that does not.
        EXPECT_EQ(host.seen, (std::vector<unsigned>{23, 0, 0, 1, 0, 1, 0}));
        // Checked for mapping 8 as well: the earlier folder has to come back even when the fetch
        // fails.
        EXPECT_EQ(host.getProjId(), 5u);
    }
}

TEST(DebuggerHelper, AClientsConnectionIsKeptWhileItExistsElseTheReferenceGivesItsOwn) {
    for (bool stillThere : {true, false}) {
        SCOPED_TRACE(stillThere);
        DbgHprCnxHost host;
        DbgHprProbe helper(&host);
        TRepCnxRef reference;
        reference.setRepository(&host);
        reference.setConnectionNumber(2);
        reference.setName(u"Lookup");
        reference.setIsRequired(1);
        reference.setVarPrefix(u"$DB");
        reference.setReferenceLevel(TRepCnxRef::kTargetLevel);
        // The default is 73/6, which only flat_b has, so a record ending up with flat_b got it
        // from the reference. The client's ora_a is 73/5 and not among these types, yet it is
        // kept.
        dbgHprAllow(reference, {{73, 6, 1}, {74, 7, 0}});
        QvTableCnxRef record;
        record.setCnxNumber(2);
        record.setRefName(u"Lookup");
        record.setCnxName(stillThere ? u"ora_a" : u"dropped");
        record.setCnxType(73);
        // No connection has the id 99. The record is matched by connection name and type, and its
        // id is then refreshed to 31 or 32.
        record.setCnxId(99);
        helper.mergeCnxRef(&record, &reference);
        // The client's ora_a, or the reference's default flat_b.
        EXPECT_EQ(record.getCnxName(), QvUString(stillThere ? u"ora_a" : u"flat_b"));
        EXPECT_EQ(record.getCnxId(), stillThere ? 31u : 32u);
        EXPECT_EQ(record.getCnxSubtype(), stillThere ? 5u : 6u);
        EXPECT_EQ(record.getCnxType(), 73u);
        // From here on the values come from the reference in both runs. Keeping the client's
        // connection does not keep the record's old settings.
        EXPECT_EQ(record.isRequired(), 1);
        EXPECT_EQ(record.getSecondText(), QvUString(u"$DB"));
        EXPECT_EQ(record.getRefLevel(), static_cast<uint32_t>(TRepCnxRef::kTargetLevel));
        EXPECT_EQ(record.getCnxTypes().size(), 2u);
        reference.setRefObject(nullptr);
    }
}

TEST(DebuggerHelper, ASourcesNewReferencesTakeTheEarlierConnectionsThatStillExist) {
    // Builds a record with every field that takes part in the merge. All use type 73, so the
    // outcome depends on number, reference name and connection name.
    auto reference = [](uint32_t number, const char16_t* refName, const char16_t* cnxName, uint32_t id) {
        auto made = std::make_unique<QvTableCnxRef>();
        made->setCnxNumber(number);
        made->setRefName(refName);
        made->setCnxName(cnxName);
        made->setCnxType(73);
        made->setCnxId(id);
        return made;
    };
    QvTableExtn earlier;
    // The first pair agrees in number and name, and ora_a exists, so it is carried over. The
    // second agrees too, but its connection is gone. The third differs in the case of its name,
    // which counts here.
    earlier.getCnxRefs().push_back(reference(1, u"Conn", u"ora_a", 1));
    earlier.getCnxRefs().push_back(reference(2, u"Other", u"dropped", 2));
    earlier.getCnxRefs().push_back(reference(3, u"Case", u"ora_a", 3));
    QvTableExtn fresh;
    fresh.getCnxRefs().push_back(reference(1, u"Conn", u"new", 0));
    fresh.getCnxRefs().push_back(reference(2, u"Other", u"new", 0));
    fresh.getCnxRefs().push_back(reference(3, u"case", u"new", 0));
    // The name Conn also occurs in the earlier list, but under number 1. A matching name without
    // the matching number is not enough.
    fresh.getCnxRefs().push_back(reference(4, u"Conn", u"new", 0));
    DbgHprCnxHost host;
    DbgHprProbe helper(&host);
    helper.mergeSrcCnxRefs(earlier, fresh);
    std::vector<std::pair<std::string, uint32_t>> got;
    for (const auto& r : fresh.getCnxRefs()) got.emplace_back(r->getCnxName().toUtf8(), r->getCnxId());
    // The carried reference has id 31, the one the host gives for ora_a, and not the outdated 1 of
    // the earlier record. The others keep new and 0.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, uint32_t>>{
                       {"ora_a", 31}, {"new", 0}, {"new", 0}, {"new", 0}}));
    // The subtype was set in neither list. It comes from the connection fetched during the merge.
    EXPECT_EQ(fresh.getCnxRefs()[0]->getCnxSubtype(), 5u);
}
