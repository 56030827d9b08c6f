// The port-level graph built from links and from the dependencies inside transformations, the
// walk to a target port's root sources, and the key links between sources.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/validation/mappingvalidator.h"
#include "reposit/validation/tfieldnode.h"
#include "tests/host/refassert.h"
#include "tests/reposit/mappings/mapgraphkit.h"

namespace {

using mapkit::Port;
constexpr int kIn = TTableField::PORT_INPUT;
constexpr int kOut = TTableField::PORT_OUTPUT;

class PortGraphTest : public ::testing::Test {
  protected:
    TLoaderMapping& mapping() { return kit.mapping; }
    TTableField* port(TWidgetInstance* instance, uint32_t id) { return instance->getWidget()->getField(id); }
    TFieldNode* node(TWidgetInstance* instance, uint32_t id) {
        return mapping().contains(instance, port(instance, id));
    }
    // The instance names of a node's dependency list, in the graph's order.
    static std::string roots(const TFieldNode* n) {
        std::string out;
        if (n == nullptr) return "no node";
        for (const TFieldNode* r : n->getDependencyList())
            out += (out.empty() ? "" : " ") + mapkit::MappingKit::narrow(r->getInstance()->getInstanceName());
        return out;
    }
    // A source instance of definition placed in the mapping.
    TSourceInstance* placeSource(const char* name, TRepSource* definition) {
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

TEST_F(PortGraphTest, ATargetPortListsOnlyTheSourcePortsAtTheStartOfItsChain) {
    struct Case {
        const char* name;
        bool expressionInChain;
        const char* expected;
    };
    for (const Case& c : {Case{"procedures only", false, "SRC"}, Case{"expression in the chain", true, ""}}) {
        SCOPED_TRACE(c.name);
        mapkit::MappingKit k;
        auto* src = k.place<TSourceInstance>("SRC", k.define(1, {Port{kOut}}));
        auto* sp = k.place<TSPInstance>("SP", k.define(6, {Port{kIn}, Port{kOut}}));
        auto* ep = k.place<TExternalProcInstance>("EP", k.define(8, {Port{kIn}, Port{kOut}}));
        auto* tgt = k.place<TTargetInstance>("TGT", k.define(2, {Port{kIn}}));
        k.link(src, 1, sp, 1);
        TWidgetInstance* last = sp;
        if (c.expressionInChain) {
            TWidgetInstance* exp = k.make("EXP", 5, {Port{kIn}, Port{kOut}});
            k.link(sp, 2, exp, 1);
            last = exp;
        }
        k.link(last, 2, ep, 1);
        k.link(ep, 2, tgt, 1);
        EXPECT_EQ(k.mapping.parse(nullptr, 1, 0), 1);
        TFieldNode* target = k.mapping.contains(tgt, tgt->getWidget()->getField(1));
        ASSERT_NE(target, nullptr);
        // Each link is held at both its instances and still gives one edge.
        EXPECT_EQ(target->getBcount(), 1u);
        EXPECT_EQ(roots(target), c.expected);
        EXPECT_EQ(k.mapping.m_targetFieldNodes.size(), 1u);
    }
}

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

TEST_F(PortGraphTest, InnerEdgesOfEachKind) {
    // A procedure's output-only ports depend on every input port; a port with both bits is an
    // input and receives nothing.
    auto* sp = kit.place<TSPInstance>("SP", kit.define(6, {Port{kIn}, Port{kIn | kOut}, Port{kOut}}));
    mapping().buildInnerDependencies(static_cast<TWidgetInstance*>(sp), &mapping().m_fieldNodes, nullptr);
    ASSERT_NE(node(sp, 3), nullptr);
    EXPECT_EQ(node(sp, 3)->getBcount(), 2u);
    EXPECT_EQ(node(sp, 2)->getBcount(), 0u);
    EXPECT_EQ(node(sp, 1)->getBcount(), 0u);
}

TEST_F(PortGraphTest, KeyLinksAreFoundOnceAndJoinBothNodes) {
    struct Field {
        uint32_t id;
        bool pk;
        uint32_t references;  // 0: not a foreign key
    };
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
    links.append(TLink{});
    mapping().getPKFKlinks(sources, links);
    ASSERT_EQ(links.entries(), 2u);
    EXPECT_EQ(links[0].m_pkTable, emp);
    EXPECT_EQ(links[0].m_fkTable, emp);
    EXPECT_EQ(links[0].m_pkField, emp->getField(1u));
    EXPECT_EQ(links[1].m_pkTable, dept);
    EXPECT_EQ(links[1].m_fkField, emp->getField(3u));

    RWTValOrderedVector<TLinkInst> byInstance;
    mapping().getPKFKlinks(sources, byInstance);
    ASSERT_EQ(byInstance.entries(), 3u);
    EXPECT_EQ(byInstance[0].m_pkInstance, e);
    EXPECT_EQ(byInstance[0].m_fkInstance, e);

    EXPECT_EQ(mapping().buildPkFkGraph(), 0);
    TFieldNode* ne = mapping().contains(e, nullptr);
    TFieldNode* nd1 = mapping().contains(d1, nullptr);
    ASSERT_NE(ne, nullptr);
    ASSERT_NE(nd1, nullptr);
    EXPECT_EQ(ne->getBedges(), (TFieldNode::EdgeSet{ne, nd1, mapping().contains(d2, nullptr)}));
    EXPECT_EQ(nd1->getBedges(), (TFieldNode::EdgeSet{ne}));
}

}  // namespace
