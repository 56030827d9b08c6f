// The port-level graph built from links and from the dependencies inside transformations, the
// walk to a target port's root sources, and the key links between sources.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmaptarg.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/mpltpair.h"
#include "reposit/validation/mappingvalidator.h"
#include "reposit/validation/tfieldnode.h"
#include "tests/host/refassert.h"
#include "tests/reposit/instances/instkinds_kit.h"
#include "tests/reposit/mappings/mapgraphkit.h"

namespace {

using mapkit::Port;
// These are bit flags, so a port can carry both: kIn | kOut is an input that also gives output.
// The tests rely on such ports being treated differently from output-only ones.
constexpr int kIn = TTableField::PORT_INPUT;
constexpr int kOut = TTableField::PORT_OUTPUT;

// Each test gets a fresh kit, and the helpers here look only at that kit's mapping. Tests that
// build further kits or mappings of their own must query those directly.
class PortGraphTest : public ::testing::Test {
  protected:
    TLoaderMapping& mapping() { return kit.mapping; }
    TTableField* port(TWidgetInstance* instance, uint32_t id) { return instance->getWidget()->getField(id); }
    // The result is null when the port has no node in the graph, which is how an unlinked port
    // shows up in the tests.
    TFieldNode* node(TWidgetInstance* instance, uint32_t id) {
        return mapping().contains(instance, port(instance, id));
    }
    // The instance names of a node's dependency list, in the graph's order.
    static std::string roots(const TFieldNode* n) {
        // A missing node gives "no node", while a node with an empty dependency list gives "". A
        // test that expects "" therefore also proves that the node exists.
        std::string out;
        if (n == nullptr) return "no node";
        for (const TFieldNode* r : n->getDependencyList())
            out += (out.empty() ? "" : " ") + mapkit::MappingKit::narrow(r->getInstance()->getInstanceName());
        return out;
    }
    // A source instance of definition placed in the mapping.
    TSourceInstance* placeSource(const char* name, TRepSource* definition) {
        // This takes a definition built by hand, so that several instances can share one
        // definition, as D1 and D2 do in the key link test. The id comes from the mapping's own
        // counter, which keeps it distinct within the mapping.
        auto* instance = new TSourceInstance;
        instance->setWidget(definition);
        instance->setMapping(&kit.mapping);
        instance->setInstanceId(kit.mapping.nextInstanceId());
        instance->setInstanceName(mapkit::MappingKit::wide(name));
        instance->changeReposit(&kit.repository);
        kit.mapping.add(instance);
        return instance;
    }
    // Outlive the mapping, whose instances point at them.
    std::deque<std::unique_ptr<TRepSource>> m_sources;
    mapkit::MappingKit kit;
};

// The list comes from walking back from the target: TGT.1, EP.2, EP.1, SP.2, SP.1, SRC.1.
// Procedures link their inputs to their outputs, so the walk reaches SRC. With EXP between SP and
// EP the walk stops at EXP.2, because the base mapping adds no edge inside an expression, and
// EXP.2 is not a source port, so the list stays empty.
TEST_F(PortGraphTest, ATargetPortListsOnlyTheSourcePortsAtTheStartOfItsChain) {
    struct Case {
        const char* name;
        bool expressionInChain;
        const char* expected;
    };
    for (const Case& c : {Case{"procedures only", false, "SRC"}, Case{"expression in the chain", true, ""}}) {
        SCOPED_TRACE(c.name);
        // A kit per case keeps the instances and nodes of the first chain out of the second.
        mapkit::MappingKit k;
        auto* src = k.place<TSourceInstance>("SRC", k.define(1, {Port{kOut}}));
        auto* sp = k.place<TSPInstance>("SP", k.define(6, {Port{kIn}, Port{kOut}}));
        auto* ep = k.place<TExternalProcInstance>("EP", k.define(8, {Port{kIn}, Port{kOut}}));
        auto* tgt = k.place<TTargetInstance>("TGT", k.define(2, {Port{kIn}}));
        k.link(src, 1, sp, 1);
        // Whichever instance ends up here feeds EP from its port 2. SP and EXP both have their
        // output there, so one link call serves both cases.
        TWidgetInstance* last = sp;
        if (c.expressionInChain) {
            TWidgetInstance* exp = k.make("EXP", 5, {Port{kIn}, Port{kOut}});
            k.link(sp, 2, exp, 1);
            last = exp;
        }
        k.link(last, 2, ep, 1);
        k.link(ep, 2, tgt, 1);
        // The parse reports 1 for the broken chain too: a target port without a root source is not
        // a failure.
        EXPECT_EQ(k.mapping.parse(nullptr, 1, 0), 1);
        TFieldNode* target = k.mapping.contains(tgt, tgt->getWidget()->getField(1));
        ASSERT_NE(target, nullptr);
        // Each link is held at both its instances and still gives one edge.
        EXPECT_EQ(target->getBcount(), 1u);
        EXPECT_EQ(roots(target), c.expected);
        // Of all the ports in the chain, only the one on the target instance is collected here,
        // though the others have nodes as well.
        EXPECT_EQ(k.mapping.m_targetFieldNodes.size(), 1u);
    }
}

// The graph is a map whose iteration order other tests depend on, since they compare edge lists as
// plain text. The expected order also needs A to have the lower instance id, which it gets by
// being made first.
TEST_F(PortGraphTest, NodesAreOrderedByInstanceIdThenPortId) {
    TWidgetInstance* a = kit.make("A", 5, {Port{}, Port{}});
    TWidgetInstance* b = kit.make("B", 5, {Port{}, Port{}});
    // Made out of order on purpose.
    for (auto [instance, id] : {std::pair{b, 2u}, {a, 2u}, {b, 1u}, {a, 1u}})
        mapping().createNode(instance, port(instance, id), &mapping().m_fieldNodes, nullptr);
    std::vector<std::pair<uint32_t, uint32_t>> order;
    for (auto& [key, n] : mapping().m_fieldNodes)
        order.emplace_back(n->getInstance()->getObjectId(), n->getField()->m_fieldId);
    const uint32_t ia = a->getObjectId(), ib = b->getObjectId();
    EXPECT_EQ(order, (std::vector<std::pair<uint32_t, uint32_t>>{{ia, 1}, {ia, 2}, {ib, 1}, {ib, 2}}));
}

// The edges among the ports of one transformation, "FROM>TO" in node order.
std::string portGraphInnerEdges(const TLoaderMapping& m) {
    // The text follows the map's order for the starting ports and the edge set's order for the
    // ports reached. A port without forward edges adds nothing, so ports that should stay
    // unconnected are tested by their absence.
    std::string out;
    for (const auto& [key, n] : m.m_fieldNodes)
        for (const TFieldNode* to : n->getFedges())
            out += (out.empty() ? "" : " ") + kinds::utf8(n->getField()->m_name) + ">" +
                   kinds::utf8(to->getField()->m_name);
    return out;
}

// Each case places a single transformation and no links, so every edge found was made inside it.
TEST_F(PortGraphTest, InnerEdgesOfEachKind) {
    // A lookup-side port is an output as well, so both flags have to be set.
    constexpr int kLookupSide = TLookupWidget::kPortLookup | kOut;
    // Each fixture places one transformation in the kit's mapping.
    using Fixture = std::function<void(mapkit::MappingKit&)>;
    // kindValue ties a port to another one, and what it means depends on the transformation: the
    // id of the associated input for a dynamic lookup, the id of the repeated input for a router,
    // the shared layout field id for a normalizer. Ids follow the order of the calls, starting at
    // 1.
    auto port = [](TRepWidget* w, const char16_t* name, int type, uint32_t kindValue = 0) {
        kinds::addPort(*w, name, type)->m_kindFlags = kindValue;
    };
    // The returned fixture runs after this call has ended, so it captures its arguments by value.
    auto lookup = [port](const char16_t* condition, bool dynamic) {
        return [=](mapkit::MappingKit& k) {
            auto* def = instkit::defineKind<TLookupWidget>(k);
            port(def, u"IN_ID", kIn);
            // OTHER does not appear in the condition and nothing is associated with it, so no case
            // expects an edge from it.
            port(def, u"OTHER", kIn);
            // The lookup side of the condition; a dynamic cache associates it with IN_ID.
            port(def, u"LKP_ID", kLookupSide, dynamic ? 1 : 0);
            // NAME has no associated port. With a static cache it still depends on IN_ID through
            // the condition; with a dynamic cache only the association counts, so NAME gets no
            // edge although the condition is the same.
            port(def, u"NAME", kLookupSide);
            // The cache setting goes on the definition, whereas the condition is set as the
            // instance's own value, so the parse has to consult both.
            kinds::setValue(*def, TLookupWidget::kDynamicCache, dynamic ? u"1" : u"0");
            auto* instance = instkit::placeKind<TLookupInstance>(k, "L", def);
            instkit::setOwn(instance, TLookupWidget::kCondition, condition);
        };
    };
    auto normalizer = [port](bool vsam) {
        return [=](mapkit::MappingKit& k) {
            // Ports generated for layout field 5 share its id; a record's key port stands alone.
            auto* def = instkit::defineKind<TNormalWidget>(k);
            // Four ports share id 5 and two of them are inputs. Each input leads to the three
            // others, the other input included, which makes the six edges expected below. GK_R has
            // id 1 and stays out of the group.
            port(def, u"X_in1", kIn, 5);
            port(def, u"X_in2", kIn, 5);
            port(def, u"X", kOut, 5);
            port(def, u"GCID_X", kOut, 5);
            port(def, u"GK_R", kOut, 1);
            // With this id set, the same five ports are expected to give no edges at all.
            if (vsam) def->m_assocSourceId = 7;
            instkit::placeKind<TNormalInstance>(k, "N", def);
        };
    };
    struct Case {
        const char* name;
        Fixture fixture;
        const char* edges;
    };
    const Case cases[] = {
        {"a static lookup: from the input side of the condition", lookup(u"LKP_ID = IN_ID", false),
         "IN_ID>LKP_ID IN_ID>NAME"},
        {"a static lookup without a condition", lookup(u"", false), ""},
        {"a dynamic lookup: from the associated port", lookup(u"LKP_ID = IN_ID", true), "IN_ID>LKP_ID"},
        {"a router: from the input its output repeats",
         [port](mapkit::MappingKit& k) {
             // The ports get the ids 1 to 6 in this order, so A1 with value 1 repeats A and B1
             // with value 2 repeats B.
             auto* def = instkit::defineKind<TRouterWidget>(k);
             port(def, u"A", kIn);
             port(def, u"B", kIn);
             port(def, u"A1", kOut, 1);
             port(def, u"B1", kOut, 2);
             // No port has id 9. An output whose input cannot be found gets no edge, and the parse
             // carries on.
             port(def, u"GONE", kOut, 9);
             // BOTH names port 1 just as A1 does, but it is an input too, so it is not taken for a
             // repeated output.
             port(def, u"BOTH", kIn | kOut, 1);
             instkit::placeKind<TRouterInstance>(k, "R", def);
         },
         "A>A1 B>B1"},
        {"a normalizer: each input to the rest of its group", normalizer(false),
         "X_in1>X_in2 X_in1>X X_in1>GCID_X X_in2>X_in1 X_in2>X X_in2>GCID_X"},
        {"a VSAM normalizer", normalizer(true), ""},
        {"a procedure: output-only ports from every input",
         [](mapkit::MappingKit& k) {
             // P2 is both input and output: it feeds P3 but is not itself fed by P1, because only
             // ports that are purely output depend on the inputs.
             k.place<TSPInstance>("SP", k.define(6, {Port{kIn}, Port{kIn | kOut}, Port{kOut}}));
         },
         "P1>P3 P2>P3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mapkit::MappingKit k;
        c.fixture(k);
        RefAssertScope asserts;  // the expression parse of a bare definition may report
        // Only the step over the instances is run here, as there are no links to turn into edges.
        k.mapping.parseInstances(nullptr);
        EXPECT_EQ(portGraphInnerEdges(k.mapping), c.edges);
    }
}

// An instance of kind K in a mapping other than the kit's; the kit holds the definitions.
template <class K>
K* portGraphPlace(TLoaderMapping& m, mapkit::MappingKit& defs, const char* name, TRepWidget* def) {
    // The definition stays with the kit and the instance points at it, so the kit has to outlive
    // the mapping m.
    auto* instance = new K;
    instance->setWidget(def);
    instance->setMapping(&m);
    instance->setInstanceId(m.nextInstanceId());
    instance->setInstanceName(mapkit::MappingKit::wide(name));
    instance->changeReposit(&defs.repository);
    m.add(instance);
    return instance;
}

// A mapping that reads expressions: each port an expression computes depends on every input
// port of its transformation.
class PortGraphExpressionMapping : public TLoaderMapping {
  public:
    void buildAdjacencyList(TTableField* port, TWidgetInstance* instance) override {
        // The cookie carries the position of the sibling walk from one call to the next and must
        // start at 0 for each walk.
        unsigned cookie = 0;
        for (TTableField* in = instance->getWidget()->getFirstField(); in != nullptr;
             in = in->getSibling(&cookie))
            if ((in->m_portType & TTableField::PORT_INPUT) != 0)
                insertFieldNodeDep(createNode(instance, in, &m_fieldNodes, &m_targetFieldNodes),
                                   createNode(instance, port, &m_fieldNodes, &m_targetFieldNodes), nullptr);
    }
};

// This is the chain that gave an empty list in the base mapping, cut down to its expression. With
// the edge EXP.1 to EXP.2 added by the override, the walk from TGT.1 runs through to SRC.1.
TEST_F(PortGraphTest, ADerivedMappingAddsTheEdgesOfExpressions) {
    PortGraphExpressionMapping m;
    m.changeReposit(&kit.repository);
    auto* src = portGraphPlace<TSourceInstance>(m, kit, "SRC", kit.define(1, {Port{kOut}}));
    auto* exp = portGraphPlace<TExpressionInstance>(m, kit, "EXP", kit.define(5, {Port{kIn}, Port{kOut}}));
    auto* tgt = portGraphPlace<TTargetInstance>(m, kit, "TGT", kit.define(2, {Port{kIn}}));
    // A link is held by the two instances it joins, so the kit can make it although both belong to
    // m.
    kit.link(src, 1, exp, 1);
    kit.link(exp, 2, tgt, 1);
    EXPECT_EQ(m.parse(nullptr, 1, 0), 1);
    // The base mapping leaves this list empty (the chain test above).
    EXPECT_EQ(roots(m.contains(tgt, tgt->getWidget()->getField(1))), "SRC");
}

// A mapplet's mapping that counts the nodes it makes, so that a second parse would show.
class PortGraphCountingMapping : public TLoaderMapping {
  public:
    // The count goes up before the base class makes the node, so it measures the work of a parse
    // even after the graph has been dropped.
    TFieldNode* createNewFieldNode(TWidgetInstance* instance, TTableField* port) override {
        ++m_made;
        return TLoaderMapping::createNewFieldNode(instance, port);
    }
    int m_made = 0;
};

// The mapplet's mapping is first parsed alone to learn how many nodes one parse makes. The outer
// parse must then make exactly that number again: twice as many would mean one parse per user, and
// fewer would mean that nodes left from the first parse were reused.
TEST_F(PortGraphTest, AMappletUsedTwiceIsParsedOnceAndFeedsBothInstances) {
    // Inside: IN.1 goes straight to OUT.1; two sources feed OUT.2 through a procedure.
    // Declared so that the mapping using the mapplet goes first, then the mapplet's mapping,
    // then the definitions.
    mapkit::MappingKit in;
    PortGraphCountingMapping inner;
    inner.changeReposit(&in.repository);
    auto* input = portGraphPlace<TInputInstance>(inner, in, "IN", in.define(46, {Port{kOut}}));
    auto* src1 = portGraphPlace<TSourceInstance>(inner, in, "SRC1", in.define(1, {Port{kOut}}));
    auto* src2 = portGraphPlace<TSourceInstance>(inner, in, "SRC2", in.define(1, {Port{kOut}}));
    auto* sp = portGraphPlace<TSPInstance>(inner, in, "SP", in.define(6, {Port{kIn}, Port{kIn}, Port{kOut}}));
    auto* output = portGraphPlace<TOutputInstance>(inner, in, "OUT", in.define(47, {Port{kIn}, Port{kIn}}));
    in.link(input, 1, output, 1);
    in.link(src1, 1, sp, 1);
    in.link(src2, 1, sp, 2);
    in.link(sp, 3, output, 2);
    EXPECT_EQ(inner.parse(nullptr, 1, 0), 1);
    const int madeByOneParse = inner.m_made;
    // With a count of 0 the later comparison would hold even if the mapplet were never parsed.
    ASSERT_GT(madeByOneParse, 0);
    inner.m_made = 0;

    // The mapplet's ports stand for IN.1, OUT.1 and OUT.2.
    mapkit::MappingKit outer;
    // This hides the fixture's helper of the same name, which would search the fixture's own
    // mapping instead of the outer one.
    auto node = [&outer](TWidgetInstance* instance, uint32_t id) {
        return outer.mapping.contains(instance, instance->getWidget()->getField(id));
    };
    auto* mapplet = new TMappletWidget;
    outer.m_definitions.emplace_back(mapplet);
    mapplet->setMapping(&inner);
    for (auto [type, standsFor, innerPort] :
         {std::tuple<int, TWidgetInstance*, uint32_t>{kIn, input, 1}, {kOut, output, 1}, {kOut, output, 2}}) {
        // All three ports are named M, so only ids can tell them apart: m_groupId holds the id of
        // the inner instance and m_kindFlags the id of its port. Port 3 of the mapplet thus stands
        // for OUT.2.
        TWidgetField* p = kinds::addPort(*mapplet, u"M", type);
        p->m_groupId = standsFor->getObjectId();
        p->m_kindFlags = innerPort;
    }
    auto* src = outer.make<TSourceInstance>("S", 1, {Port{kOut}});
    TMappletInstance* users[2];
    TWidgetInstance* targets[2];
    for (int i = 0; i < 2; ++i) {
        users[i] = outer.place<TMappletInstance>(i == 0 ? "MA" : "MB", mapplet);
        targets[i] = outer.make<TTargetInstance>(i == 0 ? "TA" : "TB", 2, {Port{kIn}});
        outer.link(src, 1, users[i], 1);
        outer.link(users[i], 2, targets[i], 1);
    }
    EXPECT_EQ(outer.mapping.parse(nullptr, 1, 0), 1);
    EXPECT_EQ(inner.m_made, madeByOneParse);
    EXPECT_TRUE(inner.m_fieldNodes.empty());  // the mapplet's graph is dropped after the parse
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(node(users[i], 2), nullptr);
        // The inner path from IN.1 to OUT.1 appears outside as one edge from port 1 to port 2 of
        // the same instance. Comparing the whole set also shows that MA and MB do not feed each
        // other.
        EXPECT_EQ(node(users[i], 2)->getBedges(), (TFieldNode::EdgeSet{node(users[i], 1)}));
        // OUT.2 is fed from inside only: its port leads nowhere back.
        EXPECT_EQ(node(users[i], 3), nullptr);
        EXPECT_EQ(roots(node(targets[i], 1)), "S");
    }

    // The pairs: each root source inside, with the output port it feeds.
    outer.mapping.initMappletIOFieldPairs();
    RWTPtrOrderedVector<TMappletIOFldPair>* pairs = mapplet->getIOFieldPairs();
    ASSERT_NE(pairs, nullptr);
    std::vector<std::vector<uint32_t>> got;
    for (const TMappletIOFldPair* pair : *pairs)
        got.push_back({pair->getInputPortId(), pair->getInputInstanceId(), pair->getOutputPortId(),
                       pair->getOutputInstanceId()});
    const uint32_t out = output->getObjectId();
    // IN.1 feeds OUT.1 but gives no pair, since its path starts at the mapplet's input and not at
    // a source.
    EXPECT_EQ(got, (std::vector<std::vector<uint32_t>>{{1, src1->getObjectId(), 2, out},
                                                       {1, src2->getObjectId(), 2, out}}));
}

// Of the mapping's own entries only {2, 44, 4} stays: the next two have another upstream type and
// the last has own type 47. From the copy, 5, 8 and 0xFFFF move over, while 0x10003 lies above
// 0xFFFF, 10 has upstream type 5 and 11 has own type 47.
TEST_F(PortGraphTest, ExpandedTargetInformationReplacesTheSourceEntries) {
    TLoaderMapping expanded;
    // (own type, other type, other id): the mapping's entries, then the copy's.
    struct Entry {
        uint32_t targetType, upstreamType, upstreamId;
    };
    // The constructor takes the upstream type and id first and the own type last, the reverse of
    // the order in Entry.
    auto fill = [](TLoaderMapping& m, std::vector<Entry> entries) {
        for (const Entry& e : entries)
            m.m_targetInfo.append(new TMapTargetInfo(e.upstreamType, e.upstreamId, 9, e.targetType));
    };
    fill(mapping(), {{2, 44, 4}, {2, 3, 5}, {2, 1, 6}, {47, 44, 7}});
    fill(expanded, {{2, 3, 5}, {2, 3, 0x10003}, {2, 56, 8}, {2, 5, 10}, {47, 3, 11}, {2, 84, 0xFFFF}});
    // Entries are moved, not duplicated: the ones taken over disappear from the copy's list, so no
    // record sits in both.
    mapping().mergeMapTargInfo(&expanded);
    auto ids = [](const TLoaderMapping& m) {
        std::vector<uint32_t> out;
        for (const TMapTargetInfo* info : m.m_targetInfo) out.push_back(info->m_upstreamInstanceId);
        return out;
    };
    // Kept: the target-to-mapplet entry, then the copy's source and qualifier entries of ids
    // that did not come out of a mapplet. The copy keeps what it did not give.
    EXPECT_EQ(ids(mapping()), (std::vector<uint32_t>{4, 5, 8, 0xFFFF}));
    EXPECT_EQ(ids(expanded), (std::vector<uint32_t>{0x10003, 10, 11}));
}

// Targets are paired by name and, among equal names, by position. The first T takes 3 and the
// second takes 2; a match on the name alone would give both the same order.
TEST_F(PortGraphTest, SameNamedTargetsTakeTheCopysLoadOrderInTurn) {
    mapkit::MappingKit copy;
    struct Target {
        const char* name;
        uint32_t loadOrder;  // in the copy
    };
    const Target targets[] = {{"T", 3}, {"U", 1}, {"T", 2}};
    std::vector<TTargetInstance*> ours;
    for (const Target& t : targets) {
        copy.make<TTargetInstance>(t.name, 2)->setTargetLoadOrder(t.loadOrder);
        ours.push_back(kit.make<TTargetInstance>(t.name, 2));
    }
    mapping().copyTargetLoadOrder(&copy.mapping);
    std::vector<uint32_t> got;
    for (TTargetInstance* t : ours) got.push_back(t->getTargetLoadOrder());
    EXPECT_EQ(got, (std::vector<uint32_t>{3, 1, 2}));
}

// The walk back from T.1 reaches SP.3, which depends on both SP.1 and SP.2, and so ends at A.1 and
// B.1. Each root gives a record of its own.
TEST_F(PortGraphTest, ATargetPortWithTwoRootsGetsTwoAnalysisRecords) {
    auto* a = kit.make<TSourceInstance>("A", 1, {Port{kOut}});
    auto* b = kit.make<TSourceInstance>("B", 1, {Port{kOut}});
    auto* sp = kit.place<TSPInstance>("SP", kit.define(6, {Port{kIn}, Port{kIn}, Port{kOut}}));
    auto* tgt = kit.make<TTargetInstance>("T", 2, {Port{kIn}, Port{kIn}});
    kit.link(a, 1, sp, 1);
    kit.link(b, 1, sp, 2);
    kit.link(sp, 3, tgt, 1);
    EXPECT_EQ(mapping().parse(nullptr, 1, 0), 1);
    // The records are drawn from the graph, so the parse has to come first.
    mapping().buildTargetDependencies();
    std::vector<std::vector<uint32_t>> got;
    for (const TWidgetDependency* d : mapping().m_analyzeDependencies)
        got.push_back({d->m_fromInstanceId, d->m_fromFieldId, d->m_toInstanceId, d->m_toFieldId});
    // Port 2 of the target has no link, hence no node and no record.
    const uint32_t t = tgt->getObjectId();
    EXPECT_EQ(got,
              (std::vector<std::vector<uint32_t>>{{a->getObjectId(), 1, t, 1}, {b->getObjectId(), 1, t, 1}}));
}

TEST_F(PortGraphTest, KeyLinksAreFoundOnceAndJoinBothNodes) {
    struct Field {
        uint32_t id;
        bool pk;
        uint32_t references;  // 0: not a foreign key
    };
    // The definition goes into m_sources at once, which keeps it alive for the instances placed on
    // it later.
    auto source = [&](const char* name, std::vector<Field> fields) {
        auto* definition = new TRepSource;
        definition->setName(mapkit::MappingKit::wide(name));
        m_sources.emplace_back(definition);
        TSourceField* last = nullptr;
        for (const Field& f : fields) {
            auto* sf = new TSourceField;
            sf->m_fieldId = f.id;
            sf->setParentTable(definition);
            if (f.pk) sf->setPrimaryKey(1);
            if (f.references != 0) {
                sf->setForeignKey(1);
                sf->m_refFieldId = f.references;
            }
            // The fields form a singly linked chain: the first hangs on the definition and each
            // later one on the field before it.
            if (last == nullptr)
                definition->setFirstField(sf);
            else
                last->m_sibling = sf;
            last = sf;
        }
        return definition;
    };
    // EMP.MANAGER references EMP.ID (itself); DEPT is used twice.
    TRepSource* emp = source("EMP", {{1, true, 0}, {2, false, 1}, {3, false, 10}});
    TRepSource* dept = source("DEPT", {{10, true, 0}});
    auto* e = placeSource("E", emp);
    auto* d1 = placeSource("D1", dept);
    auto* d2 = placeSource("D2", dept);
    RWTValOrderedVector<TSourceInstance*> sources;
    for (TSourceInstance* s : {e, d1, d2}) sources.append(s);

    RWTValOrderedVector<TLink> links;
    // A leftover entry shows that the call empties the list before filling it; otherwise three
    // links would be counted below.
    links.append(TLink{});
    mapping().getPKFKlinks(sources, links);
    // Links are found per definition here, so the second use of DEPT adds nothing: EMP.2 to EMP.1
    // and EMP.3 to DEPT.10 make two.
    ASSERT_EQ(links.entries(), 2u);
    EXPECT_EQ(links[0].m_pkTable, emp);
    EXPECT_EQ(links[0].m_fkTable, emp);
    EXPECT_EQ(links[0].m_pkField, emp->getField(1u));
    EXPECT_EQ(links[1].m_pkTable, dept);
    EXPECT_EQ(links[1].m_fkField, emp->getField(3u));

    RWTValOrderedVector<TLinkInst> byInstance;
    mapping().getPKFKlinks(sources, byInstance);
    // By instance, each use of DEPT counts: E to E, E to D1 and E to D2.
    ASSERT_EQ(byInstance.entries(), 3u);
    EXPECT_EQ(byInstance[0].m_pkInstance, e);
    EXPECT_EQ(byInstance[0].m_fkInstance, e);

    // Success is 0 here, unlike the parse, which answers 1.
    EXPECT_EQ(mapping().buildPkFkGraph(), 0);
    // In this graph a node stands for a whole source instance, so it is looked up with a null
    // port.
    TFieldNode* ne = mapping().contains(e, nullptr);
    TFieldNode* nd1 = mapping().contains(d1, nullptr);
    ASSERT_NE(ne, nullptr);
    ASSERT_NE(nd1, nullptr);
    // A key link is entered on both nodes, so E lists D1 and D1 lists E. The self-reference puts E
    // into its own set, and D1 and D2 stay unconnected to each other because no key joins them.
    EXPECT_EQ(ne->getBedges(), (TFieldNode::EdgeSet{ne, nd1, mapping().contains(d2, nullptr)}));
    EXPECT_EQ(nd1->getBedges(), (TFieldNode::EdgeSet{ne}));
}

}  // namespace
