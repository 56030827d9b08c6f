// Structural checks of a mapping: XML sources, transaction-control placement, dynamic lookups,
// and the partitionable flags of qualifiers; what each writes to the log and answers.

#include <gtest/gtest.h>

#include <string>

#include "reposit/mappings/tgraph.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlsrcvalidator.h"
#include "tests/host/refassert.h"
#include "tests/reposit/instances/instkinds_kit.h"
#include "tests/reposit/mappings/mapgraphkit.h"
#include "tests/reposit/source_target/xml_table_fixture.h"

namespace {

using mapkit::MappingKit;
using mapkit::Port;

constexpr int kStructcheckIn = TTableField::PORT_INPUT;
constexpr int kStructcheckOut = TTableField::PORT_OUTPUT;
constexpr int kLookupPort = 8;

// Texts that show each message's number and arguments.
struct Messages {
    // Each text is formatted twice. The first pass fills in the number and turns the doubled
    // percent into a plain %s, which is left for the message's own argument. So 32653 is stored as
    // "32653 %s|" and later prints as "32653 M|". The closing bar shows where one message ends
    // when a log holds several.
    Messages() {
        std::unordered_map<int, QvUString> table;
        for (int n : {81404, 32653, 22144, 22157, 22153}) table[n] = QvUString::format(u"%d %%s|", n);
        for (int n : {61058, 32655, 32668, 32134}) table[n] = QvUString::format(u"%d %%s %%s|", n);
        for (int n : {22154, 32133, 51442}) table[n] = QvUString::format(u"%d|", n);
        qvSetMsgCatalogue(std::move(table));
    }
    // An empty catalogue replaces the test texts, so they do not reach tests that run after this
    // object's scope ends.
    ~Messages() { qvSetMsgCatalogue({}); }
};

std::string text(const zostrstream& log) {
    return MappingKit::narrow(log.str());
}

// Starts a pipeline with a source of type 1 linked into a qualifier of type 3. The qualifier is
// returned because the tests hang the rest of the pipeline on it.
TWidgetInstance* qualifier(MappingKit& kit, const char* source, const char* name) {
    auto* src = kit.make(source, 1);
    auto* sq = kit.make<TDataSrcQualInstance>(name, 3);
    kit.link(src, sq);
    return sq;
}

TEST(StructuralChecks, NoXMLSourceWritesNothingAndPasses) {
    Messages messages;
    MappingKit kit;
    // The pipeline starts at the qualifier, so the mapping holds no source at all for the check to
    // look at.
    kit.link(kit.make<TDataSrcQualInstance>("SQ", 3), kit.make("T", 2));
    zostrstream log;
    RefAssertScope asserts;
    EXPECT_EQ(kit.mapping.validateXMLSources(&log), 0);
    // The log is optional: a null one gives the same answer.
    EXPECT_EQ(kit.mapping.validateXMLSources(nullptr), 0);
    EXPECT_EQ(kit.mapping.validateMQTargets(&log), 0);
    EXPECT_EQ(text(log), "");
    EXPECT_EQ(asserts.count(), 0u);
}

// ---- transaction control ----

TEST(StructuralChecks, TargetsWithAndWithoutTransactionControlFailAMappingNotAMapplet) {
    for (bool mapplet : {false, true}) {
        SCOPED_TRACE(mapplet ? "mapplet" : "mapping");
        Messages messages;
        MappingKit kit;
        // The pipeline ends in instances of type 47 inside a mapplet and of type 2 in a mapping.
        const uint32_t out = mapplet ? 47 : 2;
        auto* sq = qualifier(kit, "SRC", "SQ");
        auto* tc = kit.make<TTransControlInstance>("TC", 92);
        kit.link(sq, tc);
        kit.link(tc, kit.make("T1", out));
        // T2 is fed straight from the qualifier and bypasses TC, while T1 is fed through it. This
        // mix is what the check reports, naming T2.
        kit.link(sq, kit.make("T2", out));
        if (mapplet) kit.mapping.createMappletWidget();
        TMappletWidget* own = kit.mapping.getMappletWidget();
        kit.mapping.buildGraph(1, 0, 0);
        zostrstream log;
        RefAssertScope asserts;  // the reference host may not know the target's object type
        EXPECT_EQ(kit.mapping.validateTCWidgets(&log), mapplet ? 0 : -1);
        // Comparing with !mapplet checks both directions: 32655 must appear for the mapping and
        // must be absent for the mapplet.
        EXPECT_EQ(text(log).find("32655") != std::string::npos, !mapplet) << text(log);
        if (!mapplet) {
            EXPECT_NE(text(log).find(" T2|"), std::string::npos) << text(log);
        }
        // The mapplet widget and the mapping point at each other. Both links are cut before the
        // delete, because the kit's mapping lives until the end of the loop body and must not keep
        // a pointer to a deleted widget.
        if (own != nullptr) {
            kit.mapping.setMappletWidget(nullptr);
            own->setMapping(nullptr);
            delete own;
        }
    }
}

TEST(StructuralChecks, AnIneffectivePointIsNamedButDoesNotFail) {
    class AllInputAggregator : public TAggregateInstance {
      public:
        // The answer is fixed at 1 whatever the ports are, so the aggregator always counts as
        // active for the transaction control point in front of it.
        int isActiveForTC() override { return 1; }
    };
    Messages messages;
    MappingKit kit;
    auto* sq = qualifier(kit, "SRC", "SQ");
    auto* tc = kit.make<TTransControlInstance>("TC", 92);
    auto* agg = kit.make<AllInputAggregator>("AGG", 9);
    kit.link(sq, tc);
    kit.link(tc, agg);
    kit.link(agg, kit.make("T", 2));
    kit.mapping.buildGraph(1, 0, 0);
    zostrstream log;
    EXPECT_EQ(kit.mapping.validateTCWidgets(&log), 0);
    // The text of 32668 has two places, filled here with "mapping" and "TC". The message is logged
    // although the check answers 0, so a caller cannot take an empty log as the sign of success.
    EXPECT_EQ(text(log), "32668 mapping TC|");
    EXPECT_EQ(kit.mapping.validateTCWidgets(nullptr), 0);
}

TEST(StructuralChecks, AConcatenationOfTwoPointsNamesTheMeetingInstance) {
    Messages messages;
    MappingKit kit;
    auto* sq = qualifier(kit, "SRC", "SQ");
    auto* tc1 = kit.make<TTransControlInstance>("TC1", 92);
    auto* tc2 = kit.make<TTransControlInstance>("TC2", 92);
    // M needs two ports so that each transaction control point arrives on a port of its own; both
    // branches start at the same qualifier.
    auto* meet = kit.make("M", 5, {Port{}, Port{}});
    kit.link(sq, tc1);
    kit.link(sq, tc2);
    kit.link(tc1, 1, meet, 1);
    kit.link(tc2, 1, meet, 2);
    kit.link(meet, kit.make("T", 2));
    kit.mapping.buildGraph(1, 0, 0);
    zostrstream log;
    EXPECT_EQ(kit.mapping.validateTCWidgets(&log), -1);
    EXPECT_EQ(text(log), "32653 M|");
}

// ---- dynamic lookups ----

// A lookup with a dynamic cache: port 1 takes rows, port 2 is the lookup port returning them and
// is associated with port 3.
struct DynamicLookup {
    DynamicLookup() {
        auto* def = instkit::defineKind<TLookupWidget>(kit);
        def->m_objectId = 900;
        kinds::addPort(*def, u"IN", kStructcheckIn);
        // The value 3 refers to ASSOC, the third port added. The links in the tests also use the
        // numbers 1 to 3, so a change in the order of the addPort calls would break both.
        kinds::addPort(*def, u"LKP", kStructcheckIn | kStructcheckOut | kLookupPort)->m_kindFlags = 3;
        kinds::addPort(*def, u"ASSOC", kStructcheckIn);
        for (TWidgetField* p : *def->getPorts()) p->m_tableId = 900;
        lookup = instkit::placeKind<TLookupInstance>(kit, "L", def);
        // The dynamic cache is switched on for the placed instance, so this has to follow
        // placeKind.
        instkit::setOwn(lookup, TLookupWidget::kDynamicCache, u"1");
    }
    // Members are destroyed in reverse order, so with messages declared first the catalogue is in
    // place before the kit is built and is cleared only after the kit is gone.
    Messages messages;
    MappingKit kit;
    TLookupInstance* lookup = nullptr;
};

TEST(StructuralChecks, ADynamicLookupOutsideAPipelineFailsEvenWithItsPortsLinked) {
    DynamicLookup d;
    auto* e = d.kit.make("E", 5);
    d.kit.link(e, 1, d.lookup, 1);
    // The associated port is linked as well, which rules out 32134 as the cause of the failure.
    // What remains wrong is that E, which feeds the lookup, belongs to no pipeline from a source.
    d.kit.link(e, 1, d.lookup, 3);
    d.kit.link(d.lookup, 2, d.kit.make("E2", 5), 1);
    d.kit.mapping.buildGraph(1, 0, 0);
    zostrstream log;
    EXPECT_EQ(d.kit.mapping.validateDynamicLookUp(&log), -1);
    EXPECT_EQ(text(log), "22153 L|22154|");
    EXPECT_EQ(d.kit.mapping.validateDynamicLookUp(nullptr), -1);
}

TEST(StructuralChecks, ADynamicLookupNeedsItsAssociatedPortConnected) {
    DynamicLookup d;
    auto* sq = qualifier(d.kit, "SRC", "SQ");
    // Only port 1 is fed; port 3, the associated one, is left open on purpose and is named as
    // ASSOC in the log.
    d.kit.link(sq, 1, d.lookup, 1);
    d.kit.link(d.lookup, 2, d.kit.make("T", 2), 1);
    d.kit.mapping.buildGraph(1, 0, 0);
    zostrstream log;
    EXPECT_EQ(d.kit.mapping.validateDynamicLookUp(&log), -1);
    EXPECT_EQ(text(log), "32134 L ASSOC|32133|");

    d.kit.link(sq, 1, d.lookup, 3);
    // The graph was built before the new link existed, so it is built again before the check is
    // repeated.
    d.kit.mapping.buildGraph(1, 0, 0);
    zostrstream again;
    EXPECT_EQ(d.kit.mapping.validateDynamicLookUp(&again), 0);
    EXPECT_EQ(text(again), "");
}

// ---- partition flags ----

TEST(StructuralChecks, PartitionFlagsListTheQualifiersWithASpaceBeforeEachComma) {
    Messages messages;
    MappingKit kit;
    RWTValOrderedVector<TWidgetInstance*> qualifiers;
    qualifiers.append(kit.make<TXMLDSQInstance>("a", 55));
    qualifiers.append(kit.make<TXMLDSQInstance>("b", 55));
    zostrstream log;
    RefAssertScope asserts;  // some qualifier kinds keep no flag and say so
    kit.mapping.setPartitionFlags(qualifiers, &log);
    // The whole list goes into the single argument of 22157, so two qualifiers give one message
    // and not two.
    EXPECT_EQ(text(log), "22157 a ,b|");
    zostrstream none;
    kit.mapping.setPartitionFlags(RWTValOrderedVector<TWidgetInstance*>(), &none);
    EXPECT_EQ(text(none), "");
    // Reports made by setPartitionFlags are dropped here, so the count of 2 below belongs to the
    // next call alone, one for "a" and one for "b".
    asserts.clear();
    EXPECT_EQ(kit.mapping.setIsValidBasedOnPartitions(qualifiers, &log), 0);
    EXPECT_EQ(asserts.count(), 2u);  // not supported: one report per instance
}

}  // namespace

// ---- XML sources ----

namespace xmltabletest {
namespace {

// The XML source check asks the source validator whether every group of the source's table has
// an element root.
TEST_F(XMLTableTest, ASourceTableIsValidWhenEveryGroupHasAnElementRoot) {
    auto target = newTarget({u"Order", u"Loose"});
    targetField(*target, 10, u"Id", u"/Orders/Order/Id", 1);
    targetField(*target, 11, u"Free", u"", 2);
    // The empty path leaves the group Loose without an element root, while Order gets one through
    // the path of Id.
    TXMLTargetRepTable bridge(&host);
    bridge.setRepTable(target.get());
    TXMLRepositAdapter adapter;
    ASSERT_EQ(bridge.copyFromRepTable(&adapter), 1);
    ASSERT_EQ(bridge.getAllGroups().size(), 2u);
    zostrstream log;
    // The answer here is 1 for valid and 0 for not valid, the reverse of the mapping checks above,
    // where 0 means passed. The refusal leaves the log empty.
    EXPECT_EQ(TXMLSrcValidator(&bridge, &adapter).isValid(&log, 0), 0);
    EXPECT_EQ(log.str(), QvUString());
    // Index 1 is the second group, Loose. With it gone, only the rooted group remains and the
    // answer turns to 1.
    bridge.removeGroup(*bridge.getAllGroups()[1]);
    EXPECT_EQ(TXMLSrcValidator(&bridge, &adapter).isValid(nullptr, 0), 1);
    EXPECT_EQ(TXMLSrcValidator(nullptr, nullptr).isValid(nullptr, 0), 0);
}

}  // namespace
}  // namespace xmltabletest
