// Mapplet expansion: a mapping whose mapplet instances give way to what their mapplets hold.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/mappings/tmaptarg.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/mappings/mappletports.h"
#include "tests/support/linkrecords.h"

namespace {

constexpr uint32_t kInput = 46;
constexpr uint32_t kOutput = 47;
constexpr uint32_t kExpression = 5;

std::string expandNarrow(const QvUString& text) {
    return text.toUtf8();
}

using mappletports::addPorts;
using mappletports::PortSpec;
using mappletports::wide;

// A definition owned by the mapping's transformation list, and an instance of it in the mapping.
template <class K = TWidgetInstance>
K* place(TLoaderMapping& mapping, uint32_t id, const char* name, TRepTable* definition) {
    auto* instance = new K;
    instance->setWidget(definition);
    instance->setMapping(&mapping);
    instance->setInstanceId(id);
    instance->setInstanceName(wide(name));
    instance->changeReposit(mapping.getRepository());
    mapping.add(instance);
    return instance;
}

TRepWidget* define(TLoaderMapping& mapping, uint32_t definitionId, uint32_t widgetType,
                   const std::vector<PortSpec>& ports) {
    auto* definition = new TRepWidget(u"def", definitionId, widgetType, 1);
    addPorts(definition, ports);
    mapping.add(definition);
    return definition;
}

// Both records of a link, peers of each other, ports resolved.
void link(TWidgetInstance* a, uint32_t fromPort, TWidgetInstance* b, uint32_t toPort) {
    linkrecords::add(a, fromPort, b, toPort);
}

using LinkIds = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;
// Each tuple reads from instance, from port, to instance, to port. A set makes the order of the
// records irrelevant, but it also folds equal records into one, so a link recorded twice would not
// show here.
std::set<LinkIds> linksOf(const TWidgetInstance* instance) {
    std::set<LinkIds> out;
    for (TWidgetDependency* d : *instance->getDependencies())
        out.insert({d->m_fromInstanceId, d->m_fromFieldId, d->m_toInstanceId, d->m_toFieldId});
    return out;
}

// Compares addresses, not ids, because expansion changes ids while the tests follow the same
// objects from list to list.
bool holds(const RWTValOrderedVector<TWidgetInstance*>& list, const TWidgetInstance* instance) {
    for (TWidgetInstance* i : list)
        if (i == instance) return true;
    return false;
}
bool holds(const RWTValOrderedVector<TRepTable*>& list, const TRepTable* definition) {
    for (TRepTable* d : list)
        if (d == definition) return true;
    return false;
}

// A mapplet "mplt": Input (id 1, port 1 and an unlinked port 2 when asked) feeds ports 1 and 3
// of expression EXP (id 2), whose port 2 feeds Output (id 3, port 1). Its transformation's
// port 10 stands for Input port 1, port 11 for Output port 1.
struct Mapplet {
    TMappletWidget* widget = nullptr;   // owned by the mapping that uses it
    TLoaderMapping* mapping = nullptr;  // held by the widget
    // These stay usable after an expansion, since instances are moved or parked and not copied or
    // freed.
    TWidgetInstance* input = nullptr;
    TWidgetInstance* expression = nullptr;
    TWidgetInstance* output = nullptr;
};

// The three inner definitions take the ids widgetId + 1 to widgetId + 3, so two mapplets in one
// mapping need base ids more than three apart, such as 900 and 950. A test can choose expressionId
// to try an id that is too large to pack.
Mapplet makeMapplet(TRefRepository& repository, uint32_t widgetId, uint32_t mappingId,
                    uint32_t expressionId = 2) {
    Mapplet m;
    m.widget = new TMappletWidget;
    m.widget->m_objectId = widgetId;
    m.widget->changeReposit(&repository);
    m.mapping = new TLoaderMapping(u"mplt", mappingId);
    m.mapping->changeReposit(&repository);
    // The widget takes the mapping over, and the next call gives the mapping its way back to the
    // widget, which also marks it as a mapplet's mapping.
    m.widget->adoptMapping(m.mapping);
    m.mapping->setMappletWidget(m.widget);
    TLoaderMapping& inner = *m.mapping;
    m.input = place(inner, 1, "IN", define(inner, widgetId + 1, kInput, {{1}, {2}}));
    m.expression =
        place(inner, expressionId, "EXP", define(inner, widgetId + 2, kExpression, {{1}, {2}, {3}}));
    m.output = place(inner, 3, "OUT", define(inner, widgetId + 3, kOutput, {{1}}));
    link(m.input, 1, m.expression, 1);
    link(m.input, 1, m.expression, 3);
    link(m.expression, 2, m.output, 1);
    // Each entry gives the port id, its direction, then the inner instance and the port there that
    // it stands for: port 11 leads to instance 3, port 1.
    addPorts(m.widget, {{10, TTableField::PORT_INPUT, 1, 1}, {11, TTableField::PORT_OUTPUT, 3, 1}});
    return m;
}

class ExpandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // 12390 takes the mapping's name, 12391 the mapping's and then the mapplet instance's,
        // which gives "unlinked map m1".
        qvSetMsgCatalogue({{12390, QvUString(u"broken %s")}, {12391, QvUString(u"unlinked %s %s")}});
        mapping.changeReposit(&repository);
        mapping.setName(u"map");
    }
    void TearDown() override { qvSetMsgCatalogue({}); }

    // Source qualifier SQ (1) feeds mapplet port 10 of m1 (3); port 11 feeds targets T1 (2) and T2 (4).
    void build() {
        m1 = makeMapplet(repository, 900, 700);
        // The mapping must own the mapplet's transformation before an instance refers to it;
        // expansion later moves it to the parked list.
        mapping.add(m1.widget);
        sq = place(mapping, 1, "SQ", define(mapping, 101, 3, {{1}}));
        t1 = place(mapping, 2, "T1", define(mapping, 102, 2, {{1}}));
        // This id 3 becomes the upper half of each packed id that the tests expect.
        p = place<TMappletInstance>(mapping, 3, "m1", m1.widget);
        t2 = place(mapping, 4, "T2", define(mapping, 104, 2, {{1}}));
        link(sq, 1, p, 10);
        link(p, 11, t1, 1);
        link(p, 11, t2, 1);
    }

    // Declared before the mapping and so destroyed after it, because the mapping and its objects
    // point at the repository.
    TRefRepository repository;
    TLoaderMapping mapping{u"map", 500};
    Mapplet m1;
    TWidgetInstance* sq = nullptr;
    TWidgetInstance* t1 = nullptr;
    TWidgetInstance* t2 = nullptr;
    TWidgetInstance* p = nullptr;
};

TEST_F(ExpandTest, MappletContentsMoveInWithPackedIdsAndDirectLinks) {
    build();
    zostrstream log;
    ASSERT_EQ(mapping.expandMapping(0, &log, nullptr, 0), 0);
    EXPECT_EQ(expandNarrow(log.str()), "");
    EXPECT_EQ(mapping.isValid(), 1u);
    EXPECT_EQ(mapping.isExpanded(), 1);

    // Inner ids 1, 2, 3 of mapplet instance 3 are packed; the expression is renamed and moved in.
    EXPECT_EQ(m1.input->getObjectId(), 0x00030001u);
    // The mapplet instance's id fills the upper 16 bits and the inner id the lower 16: (3 << 16) |
    // 2 is 0x00030002. That keeps inner ids apart from outer ones, such as T1, which also has id
    // 2.
    EXPECT_EQ(m1.expression->getObjectId(), 0x00030002u);
    EXPECT_EQ(m1.output->getObjectId(), 0x00030003u);
    EXPECT_EQ(expandNarrow(m1.expression->getInstanceName()), "m1.EXP");
    EXPECT_EQ(m1.expression->getMapping(), &mapping);
    EXPECT_EQ(mapping.getWidgetInstance(0x00030002u), m1.expression);
    // SQ, T1, T2 and the moved expression. The mapplet instance and its Input and Output only
    // passed data on, so they leave the list once direct links replace them.
    EXPECT_EQ(mapping.m_widgetInstances.entries(), 4u);
    for (TWidgetInstance* parked : {p, m1.input, m1.output}) {
        EXPECT_FALSE(holds(mapping.m_widgetInstances.list(), parked));
        EXPECT_TRUE(holds(mapping.m_parkedInstances, parked));
    }

    // S -> port 10 -> Input -> EXP.1 and EXP.3 becomes two direct links held at both ends; the
    // output port feeding two targets gives a direct link to each.
    const uint32_t exp = 0x00030002u;
    // Both links start at the same port of SQ, since the Input port fed two ports of the
    // expression.
    EXPECT_EQ(linksOf(sq), (std::set<LinkIds>{{1, 1, exp, 1}, {1, 1, exp, 3}}));
    EXPECT_EQ(linksOf(m1.expression),
              (std::set<LinkIds>{{1, 1, exp, 1}, {1, 1, exp, 3}, {exp, 2, 2, 1}, {exp, 2, 4, 1}}));
    EXPECT_EQ(linksOf(t1), (std::set<LinkIds>{{exp, 2, 2, 1}}));
    EXPECT_EQ(linksOf(t2), (std::set<LinkIds>{{exp, 2, 4, 1}}));
    // A link is two records, one at each end. Each must name the other as its peer, belong to the
    // opposite instance and agree on the resolved ports, or the two ends would describe different
    // links.
    for (TWidgetInstance* end : {sq, m1.expression, t1, t2})
        for (TWidgetDependency* d : *end->getDependencies()) {
            ASSERT_NE(d->getPeer(), nullptr);
            EXPECT_EQ(d->getPeer()->getPeer(), d);
            EXPECT_NE(d->getPeer()->getParent(), end);
            EXPECT_EQ(d->getFromField(), d->getPeer()->getFromField());
            ASSERT_NE(d->getToField(), nullptr);
            EXPECT_EQ(d->getToField()->m_fieldId, d->m_toFieldId);
        }
    // The neighbour lists follow the new links.
    ASSERT_NE(sq->getOutputWidgetList(), nullptr);
    // This list is kept apart from the link records, so it must be brought up to date or it would
    // still lead to the parked mapplet instance.
    EXPECT_TRUE(holds(*sq->getOutputWidgetList(), m1.expression));

    // The mapplet's definitions and the mapplet transformation are held, the mapplet mapping empty.
    EXPECT_TRUE(holds(mapping.m_usedObjects, m1.expression->getWidget()));
    EXPECT_TRUE(holds(mapping.m_parkedWidgets, m1.widget));
    EXPECT_TRUE(holds(mapping.m_parkedWidgets, m1.input->getWidget()));
    EXPECT_FALSE(holds(mapping.m_usedObjects, m1.widget));
    // What moved out must leave the mapplet's own lists, or two mappings would hold the same
    // objects and both would free them.
    EXPECT_TRUE(m1.mapping->m_widgetInstances.isEmpty());
    EXPECT_TRUE(m1.mapping->m_usedObjects.isEmpty());
    ASSERT_EQ(mapping.m_expandedMapplets.entries(), 1u);
    // Once the mapplet instance is out of the list, this entry still tells which mapplet and which
    // instance the packed ids came from.
    const TMappletInstanceRef* ref = mapping.m_expandedMapplets[0];
    EXPECT_EQ(std::make_tuple(expandNarrow(ref->m_mappletName), ref->m_mappletMappingId,
                              expandNarrow(ref->m_instanceName), ref->m_instanceId),
              std::make_tuple(std::string("mplt"), 700u, std::string("m1"), 3u));

    // An expanded mapping is left alone.
    EXPECT_EQ(mapping.expandMapping(0, &log, nullptr, 0), 0);
    EXPECT_EQ(mapping.m_widgetInstances.entries(), 4u);
    EXPECT_EQ(mapping.m_expandedMapplets.entries(), 1u);
}

TEST_F(ExpandTest, AMappletIsLeftAlone) {
    build();
    // Returns 0 although nothing is expanded, so a caller must ask isExpanded and not rely on the
    // result. The mapplet's contents keep their plain ids until a mapping that uses it is
    // expanded.
    EXPECT_EQ(m1.mapping->expandMapping(0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(m1.mapping->isExpanded(), 0);
    EXPECT_EQ(m1.mapping->m_widgetInstances.entries(), 3u);
    EXPECT_EQ(m1.expression->getObjectId(), 2u);
}

TEST_F(ExpandTest, AMappingWithoutMappletsIsOnlyMarkedExpanded) {
    place(mapping, 1, "SQ", define(mapping, 101, 3, {{1}}));
    // With nothing to replace, the mark and the valid verdict are all that changes; no instance is
    // parked.
    EXPECT_EQ(mapping.expandMapping(1, nullptr, nullptr, 0), 0);
    EXPECT_EQ(mapping.isExpanded(), 1);
    EXPECT_EQ(mapping.isValid(), 1u);
    EXPECT_EQ(mapping.m_widgetInstances.entries(), 1u);
    EXPECT_TRUE(mapping.m_parkedInstances.isEmpty());
}

// A mapplet port whose Input port nothing links inside: 12391, -1, valid 0; to the log when there
// is one, else to the host with the report flag, else nowhere.
TEST_F(ExpandTest, AnUnlinkedMappletPortFailsTheExpansion) {
    // Each case pairs the two ways to report with the number of messages the host should get. A
    // log takes the message even when the report flag is set, so the first case expects none at
    // the host.
    struct Case {
        bool withLog;
        int report;
        int hostMessages;
    };
    for (const Case& c : {Case{true, 1, 0}, Case{false, 1, 1}, Case{false, 0, 0}}) {
        SCOPED_TRACE(c.withLog ? "log" : (c.report ? "host" : "silent"));
        // A repository of its own per case starts the call count at zero.
        TRefRepository host;
        TLoaderMapping m(u"map", 500);
        m.changeReposit(&host);
        Mapplet mplt = makeMapplet(host, 900, 700);
        // Port 12 stands for Input port 2, which makeMapplet leaves unlinked. Nothing in the outer
        // mapping feeds port 12 either; the port alone is enough to fail the expansion.
        addPorts(mplt.widget, {{12, TTableField::PORT_INPUT, 1, 2}});
        m.add(mplt.widget);
        TWidgetInstance* source = place(m, 1, "SQ", define(m, 101, 3, {{1}}));
        TWidgetInstance* instance = place<TMappletInstance>(m, 3, "m1", mplt.widget);
        link(source, 1, instance, 10);
        zostrstream log;
        EXPECT_EQ(m.expandMapping(c.report, c.withLog ? &log : nullptr, nullptr, 0), -1);
        EXPECT_EQ(m.isValid(), 0u);
        EXPECT_EQ(expandNarrow(log.str()), c.withLog ? "unlinked map m1\n" : "");
        EXPECT_EQ(host.callCount("postFormattedMessage"), c.hostMessages);
        for (const RefCall& call : host.calls())
            if (call.name == "postFormattedMessage") {
                // The last argument is the message number, so the host gets the same message that
                // the log would have.
                EXPECT_EQ(call.args, (std::vector<std::string>{"0", "0", "12391"}));
            }
        // Nothing was moved: the mapplet instance and its mapplet stay as they were.
        EXPECT_TRUE(holds(m.m_widgetInstances.list(), instance));
        // The id is still unpacked, so the failure was found before the first change and the
        // mapping can still be used in its unexpanded form.
        EXPECT_EQ(mplt.expression->getObjectId(), 2u);
    }
}

// A broken link of the mapplet instance is reported and makes the mapping invalid; the
// expansion itself goes on.
TEST_F(ExpandTest, ABrokenMappletLinkInvalidatesButExpands) {
    build();
    // The peer of T2's record is the one held by the mapplet instance. Clearing its target port
    // breaks the link on that side only; the link to T1 stays whole.
    for (TWidgetDependency* d : *t2->getDependencies()) d->getPeer()->setToField(nullptr);
    zostrstream log;
    // The result is 0 although the mapping ends up invalid, so a caller has to check isValid as
    // well.
    EXPECT_EQ(mapping.expandMapping(0, &log, nullptr, 0), 0);
    EXPECT_EQ(expandNarrow(log.str()), "broken map\n");
    EXPECT_EQ(mapping.isValid(), 0u);
    EXPECT_EQ(mapping.getWidgetInstance(0x00030002u), m1.expression);
}

TEST_F(ExpandTest, AnIdListNamingOneOfTwoMappletsKeepsTheOther) {
    build();
    // Its ids stay clear of those of the first mapplet: 950 to 953 against 900 to 903, and mapping
    // 750 against 700.
    Mapplet m2 = makeMapplet(repository, 950, 750);
    mapping.add(m2.widget);
    TWidgetInstance* second = place<TMappletInstance>(mapping, 5, "m2", m2.widget);
    TWidgetInstance* t3 = place(mapping, 6, "T3", define(mapping, 106, 2, {{1}}));
    link(sq, 1, second, 10);
    link(second, 11, t3, 1);

    RWTValOrderedVector<uint32_t> ids;
    // The list names mapplet instances, not mapplets: 3 is m1, and m2 with id 5 is left out.
    // Without a list, as in the other tests, the mapplet is expanded unasked.
    ids.append(3);
    ASSERT_EQ(mapping.expandMapping(0, nullptr, &ids, 0), 0);
    EXPECT_TRUE(holds(mapping.m_widgetInstances.list(), second));
    EXPECT_TRUE(holds(mapping.m_usedObjects, m2.widget));
    EXPECT_FALSE(holds(mapping.m_parkedWidgets, m2.widget));
    EXPECT_EQ(m2.mapping->m_widgetInstances.entries(), 3u);
    EXPECT_EQ(m2.expression->getObjectId(), 2u);
    EXPECT_TRUE(holds(mapping.m_parkedWidgets, m1.widget));
    EXPECT_EQ(mapping.getWidgetInstance(0x00030002u), m1.expression);
    // The kept instance is still linked through its own ports 10 and 11, although SQ, which feeds
    // it, had its links to m1 replaced.
    EXPECT_EQ(linksOf(second), (std::set<LinkIds>{{1, 1, 5, 10}, {5, 11, 6, 1}}));
}

TEST_F(ExpandTest, VariablesAndQualifierRowsCarryThePackedIds) {
    build();
    auto* variable = new TMapVariable;
    variable->m_name = u"$$COUNT";
    variable->m_variableId = 1;
    m1.mapping->m_variables.append(variable);
    // A source qualifier row (target side 3) and a target row, which stays the mapplet's own.
    m1.mapping->m_targetInfo.append(new TMapTargetInfo(1, 7, 6, 3));
    // The arguments are upstream type, upstream instance, target instance and target type, so this
    // row says that expression 2 feeds Output 3.
    m1.mapping->m_targetInfo.append(new TMapTargetInfo(kExpression, 2, 3, kOutput));

    ASSERT_EQ(mapping.expandMapping(0, nullptr, nullptr, 0), 0);
    ASSERT_EQ(mapping.m_variables.entries(), 1u);
    // The variable itself moves, so the mapplet's list must end up empty.
    EXPECT_EQ(mapping.m_variables[0], variable);
    // The three ids record the new owner 500, the mapplet's mapping 700 and the mapplet instance
    // 3. The last one keeps variables of the same name apart when they come from different mapplet
    // instances.
    EXPECT_EQ(
        std::make_tuple(variable->m_mappingId, variable->m_mappletMappingId, variable->m_mappletInstanceId),
        std::make_tuple(500u, 700u, 3u));
    EXPECT_TRUE(m1.mapping->m_variables.isEmpty());
    TMapVariable* found = nullptr;
    // The name matches regardless of case, and the instance decides what is visible: the
    // expression came from the mapplet and sees $$COUNT, while SQ belongs to the outer mapping and
    // does not.
    EXPECT_EQ(mapping.variableLookup(u"$$count", m1.expression, found), 0);
    EXPECT_EQ(found, variable);
    EXPECT_EQ(mapping.variableLookup(u"$$count", sq, found), -1);

    ASSERT_EQ(mapping.m_targetInfo.entries(), 1u);
    // Both instance ids are packed, 7 to 0x00030007 and 6 to 0x00030006, while the widget types
    // stay.
    const TMapTargetInfo* row = mapping.m_targetInfo[0];
    EXPECT_EQ(std::make_tuple(row->m_upstreamWidgetType, row->m_upstreamInstanceId, row->m_targetInstanceId,
                              row->m_targetWidgetType),
              std::make_tuple(1u, 0x00030007u, 0x00030006u, 3u));
    // Unlike variables, rows are copied: the mapplet still has both of its own.
    EXPECT_EQ(m1.mapping->m_targetInfo.entries(), 2u);
}

// An id that does not fit in 16 bits fails the expansion in every mode; no id is cut.
TEST_F(ExpandTest, AnIdAbove16BitsFailsTheExpansion) {
    struct Case {
        const char* what;
        uint32_t innerId;
        uint32_t mappletInstanceId;
        int report;
    };
    // 0x10000 needs 17 bits. Packed under instance 3 it would vanish into the upper half, as
    // 0x00030000 | 0x10000 is 0x00030000, the value for inner id 0. As a mapplet instance id it
    // would be shifted out of 32 bits, leaving inner id 2 equal to outer id 2.
    for (const Case& c : {Case{"inner, silent", 0x10000, 3, 0}, Case{"inner, reporting", 0x10000, 3, 1},
                          Case{"mapplet instance", 2, 0x10000, 1}}) {
        SCOPED_TRACE(c.what);
        TRefRepository host;
        TLoaderMapping m(u"map", 500);
        m.changeReposit(&host);
        Mapplet mplt = makeMapplet(host, 900, 700, c.innerId);
        m.add(mplt.widget);
        TWidgetInstance* source = place(m, 1, "SQ", define(m, 101, 3, {{1}}));
        TWidgetInstance* instance = place<TMappletInstance>(m, c.mappletInstanceId, "m1", mplt.widget);
        link(source, 1, instance, 10);
        EXPECT_EQ(m.expandMapping(c.report, nullptr, nullptr, 0), -1);
        EXPECT_EQ(m.isValid(), 0u);
        EXPECT_EQ(mplt.expression->getObjectId(), c.innerId);
        // The Input's id would have fitted, but it is unchanged too: the ids are checked before
        // any of them is packed, so no half-packed mapplet is left behind.
        EXPECT_EQ(mplt.input->getObjectId(), 1u);
        EXPECT_TRUE(holds(m.m_widgetInstances.list(), instance));
        EXPECT_EQ(linksOf(source), (std::set<LinkIds>{{1, 1, c.mappletInstanceId, 10}}));
    }
}

TEST_F(ExpandTest, TargetRowsFedFromAMappletOutputComeFromInside) {
    build();
    // T1 is fed through output group 3 of mapplet instance 3; inside, EXP feeds that Output.
    mapping.m_targetInfo.append(new TMapTargetInfo(44, (3u << 16) | 3u, 2, 2));
    // This row comes straight from SQ, not from a mapplet, and must survive unchanged.
    mapping.m_targetInfo.append(new TMapTargetInfo(3, 1, 2, 2));
    m1.mapping->m_targetInfo.append(new TMapTargetInfo(kExpression, 2, 3, kOutput));
    // An Input that feeds the Output directly is no transformation that stays after expansion, so
    // this row must not appear in the result.
    m1.mapping->m_targetInfo.append(new TMapTargetInfo(kInput, 1, 3, kOutput));
    // Called on its own here, without expandMapping, so the inner instances still have their plain
    // ids and only the rows are rewritten.
    ASSERT_EQ(mapping.expandMapTargInfo(0, nullptr, nullptr), 0);
    std::set<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> rows;
    for (const TMapTargetInfo* r : mapping.m_targetInfo)
        rows.insert(
            {r->m_upstreamWidgetType, r->m_upstreamInstanceId, r->m_targetInstanceId, r->m_targetWidgetType});
    // The replaced row joins two others: type and instance come from the inner row, with 2 packed
    // to 0x00030002, and the target T1 comes from the outer row.
    EXPECT_EQ(rows, (std::set<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>>{
                        {3, 1, 2, 2}, {kExpression, 0x00030002u, 2, 2}}));
}

TEST_F(ExpandTest, MessageQueueAssociationsArePackedAndGivenBack) {
    build();
    TLoaderMapping& inner = *m1.mapping;
    auto* partnerDefinition = define(inner, 920, 3, {{1}});
    place(inner, 5, "SQ_IN", partnerDefinition);
    auto* queue = place<TMQDSQInstance>(inner, 6, "MQ", define(inner, 921, 56, {{1}}));
    // The id is an inner one, so it has to be packed together with the instance it names, or it
    // would point at nothing in the outer mapping.
    queue->setAssociatedInstanceId(5);

    ASSERT_EQ(mapping.expandMapping(0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(queue->getAssociatedInstanceId(), 0x00030005u);
    // The link is kept at both ends: the queue names its partner, and the partner's definition
    // names the queue by its packed id 0x00030006.
    EXPECT_EQ(partnerDefinition->m_mqSourceQualifierId, 0x00030006u);

    // Cleared to show that unexpandMapping sets it again from the queue's association, and not
    // merely leaves it in place.
    partnerDefinition->m_mqSourceQualifierId = 0;
    EXPECT_EQ(mapping.unexpandMapping(), 0);
    EXPECT_EQ(partnerDefinition->m_mqSourceQualifierId, 0x00030006u);
    // No instance has the packed id 0x00030009, so the partner cannot be found and the call fails.
    queue->setAssociatedInstanceId(0x00030009u);
    EXPECT_EQ(mapping.unexpandMapping(), -1);
}

TEST_F(ExpandTest, AnAssociationToAMissingInstanceFailsTheExpansion) {
    build();
    auto* queue = place<TMQDSQInstance>(*m1.mapping, 6, "MQ", define(*m1.mapping, 921, 56, {{1}}));
    // The mapplet holds instances 1, 2, 3 and 6, so 9 names none of them.
    queue->setAssociatedInstanceId(9);
    EXPECT_EQ(mapping.expandMapping(0, nullptr, nullptr, 0), -1);
}

TEST_F(ExpandTest, DeletingTheExpansionFreesTheMappletTransformationsAndDetaches) {
    build();
    TLoaderMapping origin(u"map", 500);
    // Ties the two mappings together by hand, so the detaching can be checked without making a
    // copy.
    origin.setExpandedMapping(&mapping);
    ASSERT_EQ(mapping.expandMapping(0, nullptr, nullptr, 0), 0);
    mapping.deleteExpandedMapping();
    EXPECT_EQ(origin.getExpandedMapping(0), nullptr);
    EXPECT_EQ(mapping.getUnexpandedMapping(), nullptr);
    // A mapplet transformation left in either list would be freed a second time by the mapping's
    // destructor, so both lists are searched.
    for (TRepTable* d : mapping.m_parkedWidgets)
        EXPECT_NE(d->getObjectType(), TLoaderMapping::WIDGET_MAPPLET);
    for (TRepTable* d : mapping.m_usedObjects) EXPECT_NE(d->getObjectType(), TLoaderMapping::WIDGET_MAPPLET);
    // The sanitizer checks that the mapping then frees the rest exactly once.
}

// A mapping whose deep copy is a prepared one: the copy's expansion decides the verdict.
class CopyingMapping : public TLoaderMapping {
  public:
    using TLoaderMapping::TLoaderMapping;
    // Hands the prepared mapping out once and null after that, so the same object is never given
    // out as two copies.
    TRepositObject* createDeepCopy(uint32_t, TDeepCopy*) override { return std::exchange(prepared, nullptr); }
    // Not owned here: the test points it at the fixture's mapping, which is a member and must not
    // be deleted.
    TLoaderMapping* prepared = nullptr;
};

TEST_F(ExpandTest, TheExpandedCopyIsRecordedBothWays) {
    build();
    CopyingMapping origin(u"map", 500);
    origin.changeReposit(&repository);
    // Starts invalid, so the valid verdict at the end can only have come from the copy's
    // expansion.
    origin.setValid(0);
    origin.prepared = &mapping;
    TLoaderMapping* copy = nullptr;
    // Keeping the verdict, the copy's own (valid) verdict becomes the mapping's.
    ASSERT_EQ(origin.getExpandedMapping(copy, 0, nullptr, nullptr, 0, 1), 0);
    EXPECT_EQ(copy, &mapping);
    EXPECT_EQ(origin.getExpandedMapping(0), &mapping);
    EXPECT_EQ(mapping.getUnexpandedMapping(), &origin);
    EXPECT_EQ(mapping.isExpanded(), 1);
    EXPECT_EQ(origin.isValid(), 1u);
    EXPECT_NE(mapping.getVarParamManager(), nullptr);
    // Cuts the tie while both mappings are alive: origin is destroyed at the end of the test,
    // before the fixture's mapping, and neither may keep a pointer to the other.
    mapping.deleteExpandedMapping();
}

TEST_F(ExpandTest, AMappingWithoutMappletsGetsACopyAsItsExpandedForm) {
    TLoaderMapping* copy = nullptr;
    // Even with nothing to expand, the mapping itself is not marked or changed; the caller gets a
    // separate object that it can treat like any other expanded form.
    ASSERT_EQ(mapping.getExpandedMapping(copy, 0, nullptr, nullptr, 0, 0), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &mapping);
    // The overload without an output argument only returns the copy already recorded, so it yields
    // the same pointer.
    EXPECT_EQ(mapping.getExpandedMapping(1), copy);
    EXPECT_EQ(copy->getUnexpandedMapping(), &mapping);
    EXPECT_EQ(copy->getName(), mapping.getName());
    // The expanded form is its holder's to free.
    copy->deleteExpandedMapping();
    // deleteExpandedMapping detaches the copy from its origin but does not free the object, so the
    // delete has to follow, and in this order.
    delete copy;
}

}  // namespace
