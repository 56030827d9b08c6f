// What a mapping keeps of the sources its qualifiers read: removing a source instance takes it out
// of every qualifier's list before it is freed, the source-qualifier information records each
// qualifier's sources and gives them back after a fetch, and the update strategy a joiner sees
// upstream may be a custom transformation that updates rows.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/instances/twinst.h"
#include "reposit/mappings/tmaptarg.h"
#include "reposit/source_target/tsource.h"
#include "tests/host/refassert.h"
#include "tests/reposit/instances/instkinds_kit.h"
#include "tests/reposit/mappings/mapgraphkit.h"

namespace {

using mapkit::MappingKit;

constexpr uint32_t kSourceType = 1;
constexpr uint32_t kQualifierType = 3;
constexpr uint32_t kERPQualifierType = 45;

// The names of the sources a qualifier of either kind holds.
std::string sourcesOf(TWidgetInstance* qualifier) {
    std::string out;
    const RWTValOrderedVector<TSourceInstance*>* list = nullptr;
    if (auto* plain = dynamic_cast<TDataSrcQualInstance*>(qualifier)) list = &plain->getSourceInstances();
    if (auto* erp = dynamic_cast<TERPDSQInstance*>(qualifier)) list = &erp->getSourceInstances();
    if (list == nullptr) return "<not a qualifier>";
    for (TSourceInstance* s : *list)
        out += (out.empty() ? "" : " ") + MappingKit::narrow(s->getInstanceName());
    return out;
}

// Two sources linked into one qualifier of the kind, as a fetched
// mapping holds them.
struct Qualified {
    explicit Qualified(uint32_t qualifierType) {
        a = source("S_A", 11);
        b = source("S_B", 12);
        if (qualifierType == kERPQualifierType)
            qualifier = kit.make<TERPDSQInstance>("SQ", qualifierType);
        else
            qualifier = kit.make<TDataSrcQualInstance>("SQ", qualifierType);
        kit.link(a, qualifier);
        kit.link(b, qualifier);
    }
    // An instance of a source definition of its own, which the mapping uses.
    TSourceInstance* source(const char* name, uint32_t id) {
        auto* definition = new TRepSource;
        definition->changeReposit(&kit.repository);
        definition->setName(MappingKit::wide(name));
        definition->m_objectId = id;
        auto dbd = std::make_unique<TRepDBD>();
        dbd->changeReposit(&kit.repository);
        dbd->m_objectId = id + 100;
        dbd->setSource(definition);  // the database definition owns its source
        kit.mapping.add(dbd.get());
        kit.mapping.add(definition);
        dbds.push_back(std::move(dbd));
        auto* instance = new TSourceInstance;
        instance->setWidget(definition);
        instance->setMapping(&kit.mapping);
        instance->setInstanceId(kit.mapping.nextInstanceId());
        instance->setInstanceName(MappingKit::wide(name));
        instance->changeReposit(&kit.repository);
        kit.mapping.add(instance);
        return instance;
    }
    // The mapping lets go of a definition it no longer uses; the test keeps the rest too.
    ~Qualified() {
        for (auto& dbd : dbds)
            (void)kit.mapping.m_dbdList.remove(dbd.get());  // one let go already is not listed
    }
    // The instances go before the definitions they point to.
    std::vector<std::unique_ptr<TRepDBD>> dbds;
    MappingKit kit;
    TSourceInstance* a = nullptr;
    TSourceInstance* b = nullptr;
    TWidgetInstance* qualifier = nullptr;
};

TEST(QualifierSources, RemovingASourceInstanceTakesItOutOfEveryQualifierThatReadsIt) {
    for (uint32_t type : {kQualifierType, kERPQualifierType}) {
        SCOPED_TRACE(type);
        Qualified m(type);
        ASSERT_EQ(sourcesOf(m.qualifier), "S_A S_B");
        EXPECT_EQ(m.kit.mapping.removeInstance(m.a), 1);
        // The freed instance is gone from the list: reading it again is what the sanitizer
        // would catch.
        EXPECT_EQ(sourcesOf(m.qualifier), "S_B");
        EXPECT_EQ(m.kit.mapping.removeInstance(m.b), 1);
        EXPECT_EQ(sourcesOf(m.qualifier), "");
    }
}

TEST(QualifierSources, TheRecordsGiveEachQualifierItsSourcesBackAfterAFetch) {
    for (uint32_t type : {kQualifierType, kERPQualifierType}) {
        SCOPED_TRACE(type);
        Qualified m(type);
        m.kit.mapping.addMapDSQInfo();
        const RWTValOrderedVector<TMapTargetInfo*>& records = m.kit.mapping.m_targetInfo;
        ASSERT_EQ(records.entries(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(records[i]->m_targetInstanceId, m.qualifier->getObjectId());
            EXPECT_EQ(records[i]->m_targetWidgetType, type);
            EXPECT_EQ(records[i]->m_upstreamWidgetType, kSourceType);
        }
        EXPECT_EQ(records[0]->m_upstreamInstanceId, m.a->getObjectId());
        EXPECT_EQ(records[1]->m_upstreamInstanceId, m.b->getObjectId());

        // A fetched qualifier knows no sources until the records are restored.
        for (TSourceInstance* s : {m.a, m.b}) {
            if (auto* plain = dynamic_cast<TDataSrcQualInstance*>(m.qualifier)) plain->deleteSource(s);
            if (auto* erp = dynamic_cast<TERPDSQInstance*>(m.qualifier)) erp->deleteSource(s);
        }
        ASSERT_EQ(sourcesOf(m.qualifier), "");
        m.kit.mapping.restoreMapDSQInfo();
        EXPECT_EQ(sourcesOf(m.qualifier), "S_A S_B");
        // Restoring again adds nothing twice.
        m.kit.mapping.restoreMapDSQInfo();
        EXPECT_EQ(sourcesOf(m.qualifier), "S_A S_B");
    }
}

TEST(QualifierSources, ARecordNamingAMissingInstanceIsPassedOver) {
    Qualified m(kQualifierType);
    m.kit.mapping.addMapDSQInfo();
    auto* plain = dynamic_cast<TDataSrcQualInstance*>(m.qualifier);
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(m.kit.mapping.removeInstance(m.a), 1);
    plain->deleteSource(m.b);
    m.kit.mapping.restoreMapDSQInfo();
    EXPECT_EQ(sourcesOf(m.qualifier), "S_B");
}

TEST(JoinerUpdateStrategies, ACustomTransformationThatUpdatesRowsAnswersItsOwnId) {
    using W = TMGExternalProcWidget;
    struct Case {
        const char16_t* updates;
        bool found;
    };
    for (const Case& k : {Case{u"1", true}, Case{u"0", false}}) {
        MappingKit kit;
        W* def = instkit::defineKind<W>(kit);
        auto* custom = instkit::placeKind<TMGExternalProcInstance>(kit, "CT", def);
        instkit::setOwn(custom, W::kUpdateStrategy, k.updates);
        auto* expression = kit.make<TExpressionInstance>("E", 5);
        kit.link(custom, expression);
        EXPECT_EQ(kit.mapping.getJoinerUpdateStrategies(expression), k.found ? custom->getObjectId() : 0u);
    }
}

}  // namespace
