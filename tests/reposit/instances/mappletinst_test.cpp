// The mapplet instance's questions about its mapplet (source, query overrides inside it, unlinked
// output ports, the mapping's ERP qualifiers) and the readers of the router, active external
// procedure and transaction control instances.

#include <gtest/gtest.h>

#include <memory>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refassert.h"
#include "tests/reposit/instances/instkinds_kit.h"

using namespace instkit;
using mapkit::MappingKit;
using mapkit::Port;

namespace {

// These tests check what the mapplet, router, active external procedure and transaction control
// instances answer about themselves. The mapplet fixture nests two mapping kits: the inner one
// holds two qualifiers and becomes the mapplet definition's mapping, and the outer one holds that
// definition and the instance placed from it. Questions about queries and sources are settled by
// the inner mapping, while those about links and ERP qualifiers are settled by the outer one. The
// last two tests need no nesting and place their instances in a plain kit.
constexpr int kMappletinstIn = TTableField::PORT_INPUT, kMappletinstOut = TTableField::PORT_OUTPUT;

// A mapplet whose inner mapping holds a source qualifier and an ERP source qualifier with the
// catalogue's attributes, placed in an outer mapping.
class MappletInstance : public ::testing::Test {
  protected:
    void SetUp() override {
        auto mapplet = std::make_unique<TMappletWidget>();
        def = mapplet.get();
        // The order fixes the port numbers the link test uses: 1, 2, 3 and 5 are outputs and 4 is
        // the input.
        for (int type : {kMappletinstOut, kMappletinstOut, kMappletinstOut, kMappletinstIn, kMappletinstOut})
            kinds::addPort(*def, u"P", type);
        // The inner mapping is part of the fixture, so the definition only borrows it; TearDown
        // detaches it before the outer kit goes.
        def->setMapping(&inner.mapping);
        // Ownership passes to the outer kit, and def stays usable as a plain pointer to the same
        // object.
        outer.m_definitions.emplace_back(std::move(mapplet));
        instance = outer.place<TMappletInstance>("MPLT", def);
        qualifier = qualifierOf<TDataSrcQualInstance>(3, "SQ");
        erp = qualifierOf<TERPDSQInstance>(45, "ERP_SQ");
    }
    void TearDown() override { def->setMapping(nullptr); }

    template <class K>
    K* qualifierOf(uint32_t type, const char* name) {
        TRepWidget* d = inner.define(type, {Port{}});
        d->setAttributeTree(catalogueTree(type).release());
        K* placed = inner.place<K>(name, d);
        placed->setAttributes();
        return placed;
    }

    MappingKit inner, outer;
    TMappletWidget* def = nullptr;
    TMappletInstance* instance = nullptr;
    TDataSrcQualInstance* qualifier = nullptr;
    TERPDSQInstance* erp = nullptr;
};

// The query sits in attribute 5 of the ERP qualifier but in attribute 1 of the plain one, and
// either alone must be enough.
TEST_F(MappletInstance, AnyQualifierInsideWithAQueryOverrideCounts) {
    EXPECT_EQ(instance->hasSQLOverride(), 0);
    setOwn(erp, 5, u"SELECT 1");
    EXPECT_EQ(instance->hasSQLOverride(), 1);
    // Clearing the ERP query first makes sure the last answer comes from the plain qualifier
    // alone.
    setOwn(erp, 5, u"");
    setOwn(qualifier, 1, u"SELECT 2");
    EXPECT_EQ(instance->hasSQLOverride(), 1);
}

TEST_F(MappletInstance, ASourceQualifierInsideMakesTheMappletASource) {
    EXPECT_EQ(instance->isSource(), def->isSource());
    // The fixed value matters because the comparison above would also hold if both answered 0.
    EXPECT_EQ(instance->isSource(), 1);
}

TEST_F(MappletInstance, DisconnectedOutputPortsAreLiveUnlinkedOutputs) {
    auto* downstream = outer.make("EXP", 5, {Port{}, Port{}, Port{}});
    auto* upstream = outer.make("UP", 5, {Port{}});
    // Ports 1, 2 linked out; 3 unlinked but deleted; 4 an input; 5 unlinked.
    def->getField(3u)->setDeleted(1);
    outer.link(instance, 1, downstream, 1);
    outer.link(instance, 2, downstream, 2);
    // A link entering the mapplet marks nothing.
    outer.link(upstream, 1, instance, 5);
    // Of outputs 1, 2, 3 and 5, two are linked and one is deleted, which leaves only port 5 to
    // count.
    EXPECT_EQ(instance->numberOfDisconnectedOutputPorts(), 1);
    outer.link(instance, 5, downstream, 3);
    EXPECT_EQ(instance->numberOfDisconnectedOutputPorts(), 0);
}

TEST_F(MappletInstance, TheERPQualifiersAreThoseOfTheMappingHoldingTheInstance) {
    RWTValOrderedVector<TWidgetInstance*> found;
    // The ERP qualifier placed by SetUp is in the inner mapping, so it must not be found here.
    EXPECT_EQ(instance->getERPDSQInstances(found), 0);
    EXPECT_TRUE(found.isEmpty());
    TRepWidget* d = outer.define(45, {Port{}});
    auto* outerErp = outer.place<TERPDSQInstance>("OUTER_ERP", d);
    EXPECT_EQ(instance->getERPDSQInstances(found), 1);
    ASSERT_EQ(found.entries(), 1u);
    EXPECT_EQ(found[0], outerErp);
}

TEST(SimpleInstanceKinds, ReadersUseTheirOwnAttributeNumbers) {
    MappingKit kit;
    auto* router = placeKind<TRouterInstance>(kit, "RTR", defineKind<TRouterWidget>(kit));
    auto* tc = placeKind<TTransControlInstance>(kit, "TC", defineKind<TTransControlWidget>(kit));
    setOwn(router, 1, u"4");
    setOwn(tc, 1, u"IIF(x, TC_COMMIT_BEFORE)");
    // Tracing is attribute 2 here but 1 on the router; reading 1 would hit the expression.
    setOwn(tc, 2, u"3");
    EXPECT_EQ(router->getInstTracingLevel(0), 4);
    EXPECT_EQ(tc->getTransControlExpression(0), QvUString(u"IIF(x, TC_COMMIT_BEFORE)"));
    EXPECT_EQ(tc->getInstTracingLevel(0), 3);
    EXPECT_EQ(tc->isTCWidget(), 1);
}

TEST(SimpleInstanceKinds, AnActiveExternalProcedureOffersTheBaseTypesWhateverTheFlags) {
    MappingKit kit;
    auto* active =
        placeKind<TActiveExternalProcInstance>(kit, "AEP", defineKind<TActiveExternalProcWidget>(kit));
    for (auto [a, b, c] :
         {std::tuple{0, 0, 0}, std::tuple{1, 1, 1}, std::tuple{0, 1, 0}, std::tuple{1, 0, 1}}) {
        RWTValOrderedVector<TPartitionType> list;
        active->getValidPartitionTypes(&list, 0, a, b, c);
        std::vector<uint32_t> kinds;
        for (const auto& t : types(list)) kinds.push_back(t.first);
        // Only the type numbers are compared; the second value of each pair is left out.
        EXPECT_EQ(kinds, (std::vector<uint32_t>{1, 3, 4, 5})) << a << b << c;
    }
    EXPECT_EQ(active->getTransformationScope(0), 2);
    EXPECT_EQ(active->isInTransactionScope(0), 0);
    EXPECT_EQ(active->isActiveForTC(), 1);
}

}  // namespace
