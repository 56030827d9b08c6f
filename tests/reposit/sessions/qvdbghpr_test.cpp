// The debugger configuration helper: tables keyed by mapplet and instance, the subtypes each table
// is offered (a flat-file lookup only its own), the client's choice kept while it stays allowed,
// and default file names that never repeat.

#include "reposit/sessions/qvdbghpr.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "reposit/object/tcnxtype.h"
#include "reposit/object/textlink.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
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
    explicit DbgHprHost(bool offersSix = true) : m_offersSix(offersSix) {}
    int fetchSessionExtensions(RWTPtrOrderedVector<TRepSessionExtension>& out) override {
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
            if (subtype == 6 && !m_offersSix) continue;
            auto* link = new TRepDbtyp2Extension;
            link->setDbType(1);
            link->setExtType(type);
            link->setExtSubtype(subtype);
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
    using QvDebuggerHelper::QvDebuggerHelper;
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
        static_cast<TMappletWidget*>(mapplet->getWidget())->setMapping(&inner.mapping);
    }
    ~DbgHprFixture() { static_cast<TMappletWidget*>(mapplet->getWidget())->setMapping(nullptr); }
    uint32_t keyOf(TWidgetInstance* instance, uint32_t mappletId = 0) {
        return QvTableInfo::makeKey(mappletId, instance->getObjectId());
    }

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
    EXPECT_EQ(inside->getKey(), (f.mapplet->getObjectId() << 16) | (f.innerTarget->getObjectId() & 0xFFFF));
    EXPECT_EQ(inside->getParamValue(QvTableInfo::kInstanceName), QvUString(u"MPLT.ITGT"));
    EXPECT_EQ(inside->getExtnSubtype(), 7u);

    const QvTableInfo* qualifier = config.getTableInfo(f.keyOf(f.pipeline.qualifier));
    ASSERT_NE(qualifier, nullptr);
    EXPECT_EQ(qualifier->getParamValue(QvTableInfo::kInstanceName), QvUString(u"SQ"));
    EXPECT_EQ(qualifier->getExtnSubtype(), 5u) << "the linked subtype is the default";
    EXPECT_EQ(qualifier->getExtnTypes().size(), 2u);
    ASSERT_EQ(qualifier->getExtensions().size(), 1u);
    EXPECT_EQ(qualifier->getSourceKeys(), (std::vector<uint32_t>{f.keyOf(f.pipeline.source)}));

    const QvTableInfo* source = config.getTableInfo(f.keyOf(f.pipeline.source));
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->getExtensions().size(), 1u);
    EXPECT_EQ(source->getExtensions()[0]->getOwnerKey(), qualifier->getKey());
    EXPECT_EQ(source->getExtensions()[0]->getExtnId(), qualifier->getExtensions()[0]->getExtnId());
    EXPECT_EQ(source->getExtnSubtype(), 5u);
    EXPECT_EQ(config.getTables().size(), 4u);
}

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
            QvDebuggerHelper helper(&host);
            ASSERT_EQ(helper.createDebugConfigInfo(&config, 1, 1, &f.kit.mapping), 0);
            QvTableInfo* qualifier = config.getTableInfo(f.keyOf(f.pipeline.qualifier));
            ASSERT_NE(qualifier, nullptr);
            ASSERT_EQ(helper.changeExtensionType(qualifier, 6), 0);
            EXPECT_EQ(qualifier->getExtensions()[0]->getSubtype(), 6u);
            EXPECT_EQ(helper.changeExtensionType(config.getTableInfo(f.keyOf(f.pipeline.source)), 6), -1);
        }
        DbgHprHost later(c.stillOffered);
        QvDebuggerHelper again(&later);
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
        tree->setObjectType(11);
        tree->setAttrId(7);
        tree->setAttrName(u"Source Type");
        tree->setValue(QvUString(source));
        widget->setAttributeTree(tree);
        TLookupInstance* lookup = kit.place<TLookupInstance>("LKP", widget);
        DbgHprHost host;
        DbgHprProbe helper(&host);
        QvTableInfo table(QvTableInfo::makeKey(0, lookup->getObjectId()), 0);
        helper.setupValidExtensionTypes(&table, lookup);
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
        table.setParam(QvTableInfo::kInstanceName, QvUString(c.instanceName));
        QvTableExtn extension;
        for (const char16_t* value : c.values) {
            auto attribute = std::make_unique<QvRepObjectAttr>();
            attribute->setAttrType(9);
            attribute->setValue(QvUString(value));
            extension.getAttrs().push_back(std::move(attribute));
        }
        // Neither a value the client changed nor a non-file attribute takes a default name.
        auto edited = std::make_unique<QvRepObjectAttr>();
        edited->setAttrType(9);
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
        std::vector<QvUString> want(c.expected.begin(), c.expected.end());
        want.push_back(u"mine.out");
        want.push_back(u".out");
        EXPECT_EQ(got, want);
    }
}

TEST(DebuggerConfiguration, CopiesAreDeepAndTablesAreFoundByKey) {
    QvDebuggerConfig config;
    config.setConfigKind(QvDebuggerConfig::kRunMappingSession);
    auto* table = new QvTableInfo(QvTableInfo::makeKey(2, 0x12345), 0);
    table->getExtensions().push_back(std::make_unique<QvTableExtn>());
    table->getExtensions()[0]->setExtnId(9);
    config.addTableInfo(table);
    EXPECT_EQ(table->getKey(), 0x22345u);
    EXPECT_EQ(config.getTableInfo(0x22345u), table);
    EXPECT_EQ(config.getTableInfo(0x12345u), nullptr);

    QvDebuggerConfig copy(config);
    QvTableInfo* copied = copy.getTableInfo(0x22345u);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, table);
    ASSERT_NE(copied->getTableExtn(9), nullptr);
    copied->getTableExtn(9)->setName(u"changed");
    EXPECT_TRUE(table->getTableExtn(9)->getName().isEmpty());
    EXPECT_EQ(copy.getConfigKind(), QvDebuggerConfig::kRunMappingSession);
    EXPECT_EQ(config.takeTables().size(), 1u);
    EXPECT_EQ(config.getTableInfo(0x22345u), nullptr);
}

namespace {

// Connection subtypes of two connection types, one relational; session configuration 71 whose
// attribute 3 holds "42".
class DbgHprCatalogueHost : public TRefRepository {
  public:
    DbgHprCatalogueHost() {
        initObjectTree();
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
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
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
        config->changeReposit(this);
        config->setAttributes();
        out = config;
        return 0;
    }
};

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
    EXPECT_EQ(dbgHprRecords(list), (std::vector<Row>{{5, 73, "Oracle"}, {6, 73, "Flat"}}));
    helper.listSqlConnectionSubTypes(73, list);
    EXPECT_EQ(dbgHprRecords(list), (std::vector<Row>{{5, 73, "Oracle"}}));
    list.clearAndDestroy();
}

TEST(DebuggerHelper, TheSessionConfigurationsAttributeBecomesConfigurationParameterOne) {
    DbgHprCatalogueHost host;
    QvDebuggerHelper helper(&host);
    QvDebuggerConfig config;
    config.setCfgParam(1, u"before");
    helper.setConfig(&config);
    EXPECT_EQ(helper.updateSessCfgAttr(70), 0);
    EXPECT_EQ(config.getCfgParamValue(1), QvUString(u"before"));
    EXPECT_EQ(helper.updateSessCfgAttr(71), 1);
    EXPECT_EQ(config.getCfgParamValue(1), QvUString(u"42"));
}
