// The mapping comparer: how it pairs instances, variables, load-order groups and domains, how it
// compares the links around two instances, and the summary texts it writes.

#include "reposit/compare/tmapdiff.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/compare/tobjdiff.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tloadgrp.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/utils/qvmsg.h"
#include "tests/host/refassert.h"
#include "tests/reposit/compare/tobjdiff_kit.h"
#include "tests/support/linkrecords.h"

namespace {

using tobjdiffkit::DiffHost;

constexpr int kMapdiffIn = TTableField::PORT_INPUT;
constexpr int kMapdiffOut = TTableField::PORT_OUTPUT;
// The port directions combine as bits, so a port that is both input and output carries the OR of
// the two. The sample definitions use the single directions for qualifiers and targets and this
// one for the widgets between them.
constexpr int kMapdiffInOut = TTableField::PORT_INPUT | TTableField::PORT_OUTPUT;

// Each message shows its number and its arguments.
class MapdiffCatalogue : public ::testing::Test {
  protected:
    void SetUp() override {
        // The numbers and arguments stand in for real wording, so a test can tell which message
        // was chosen and what was put into it: 32650 with LKP and LKP_NEW reads <32650
        // LKP|LKP_NEW>. 12426 is the exception, a bare word that ends up inside mapping names such
        // as "M1 (version 3)".
        qvSetMsgCatalogue({{32641, u"<32641 %s>"},
                           {32642, u"<32642 %s>"},
                           {32643, u"<32643 %s %s>"},
                           {32644, u"<32644 %s|%s|%s>"},
                           {32645, u"<32645 %s|%s|%s>"},
                           {32646, u"<32646 %s|%s|%s>"},
                           {32647, u"<32647>"},
                           {32648, u"<32648 %s|%s|%s>"},
                           {32649, u"<32649 %s>"},
                           {32650, u"<32650 %s|%s>"},
                           {32651, u"<32651 %s>"},
                           {32652, u"<32652 %s>"},
                           {22840, u"<22840 %s|%s>"},
                           {22841, u"<22841 %s|%s>"},
                           {12426, u"version"}});
    }
    // The catalogue is set through a free function and not held by the fixture, so it has to be
    // emptied here or the texts would stay installed for tests that do not use this fixture.
    void TearDown() override { qvSetMsgCatalogue({}); }
};

// Builds an expected text through the same catalogue the comparer reads, so it needs the fixture
// above. Each argument is wrapped in a QvUString, which lets literals and strings mix; those
// temporaries live until the end of the return expression, so the c_str() pointers stay valid
// while format() reads them.
template <class... A>
QvUString mapdiffMsg(int n, const A&... args) {
    return QvUString::format(qvGetMsg(n).c_str(), QvUString(args).c_str()...);
}

// Cuts each character to one byte so that test output is readable and std::string searches work.
// This loses nothing for the plain ASCII names and messages used here, but would garble other
// text.
std::string mapdiffNarrow(const QvUString& text) {
    std::string out;
    for (size_t i = 0; i < text.length(); ++i) out += static_cast<char>(text[i]);
    return out;
}

// Two repositories, shared definitions and the mappings built over them. The mappings go first,
// then the definitions and mapplet transformations they point at, then the repositories.
class MapdiffKit {
  public:
    MapdiffKit() : host1(u"R1"), host2(u"R2") {}

    // The object id decides how two mappings are paired: equal ids in one repository mean pairing
    // by id, others mean pairing by name. The version shows up in the instance texts even when it
    // is 0, as in "M (version 0)", while the variable and load-order texts name the mapping
    // without it. The kit owns the mapping and the caller gets a plain pointer.
    TLoaderMapping* mapping(DiffHost& host, const char16_t* name, uint32_t id, uint32_t version = 0) {
        auto m = std::make_unique<TLoaderMapping>();
        m->changeReposit(&host);
        m->setName(name);
        m->m_objectId = id;
        m->setSubjectId(7);
        m->setVersionNumber(version, 0);
        mappings.push_back(std::move(m));
        return mappings.back().get();
    }

    // A definition of the widget type with ports P1..Pn of one port type, kept by the kit.
    TRepWidget* define(uint32_t widgetType, int portType = kMapdiffInOut, uint32_t ports = 4) {
        // The id is raised before use, so the first definition gets 501 and no two share an id.
        // Two calls with the same widget type therefore give definitions that count as different,
        // which the record tests rely on.
        const uint32_t id = ++m_nextDefinition;
        auto def = std::make_unique<TRepWidget>(u"DEF", id, widgetType, 1);
        def->changeReposit(&host1);
        def->enableErrorDisplay(0);
        // Ports count from 1, and the same number is the field id and the digits of the name. A
        // link to port 2 is thus a link to the field named P2, which is how port names appear in
        // the dependency pair test.
        for (uint32_t n = 1; n <= ports; ++n) {
            auto* port = new TWidgetField;
            port->m_fieldId = n;
            port->m_name = QvUString::format(u"P%u", n);
            port->m_portType = portType;
            port->m_tableId = id;
            def->addField(port);
            port->setParentTable(def.get());
        }
        definitions.push_back(std::move(def));
        return definitions.back().get();
    }

    // K picks the instance class, since qualifiers and targets need their own classes for load
    // order. The id is given by the caller and not generated, so that instances in two mappings
    // can be made to agree or disagree by id independently of their names. The instance joins the
    // mapping last, when its definition, id, name and repository are set.
    template <class K = TWidgetInstance>
    static K* place(TLoaderMapping* m, const char16_t* name, TRepWidget* def, uint32_t id) {
        auto* instance = new K;
        instance->setWidget(def);
        instance->setMapping(m);
        instance->setInstanceId(id);
        instance->setInstanceName(name);
        instance->changeReposit(m->getRepository());
        m->add(instance);
        return instance;
    }

    // Adds one link from a port of a to a port of b, then prepares the input and output lists of
    // both ends again. Doing so after each link means the tests can call the link comparison
    // directly, without a further preparation step.
    static void link(TWidgetInstance* a, uint32_t fromPort, TWidgetInstance* b, uint32_t toPort) {
        linkrecords::add(a, fromPort, b, toPort);
        EXPECT_EQ(a->prepareIOWidgetList(3), 0);
        EXPECT_EQ(b->prepareIOWidgetList(3), 0);
    }

    // Datatype and precision are the same for each variable made here, so two of them differ at
    // most in name, id and the parameter flag.
    static TMapVariable* variable(TLoaderMapping* m, const char16_t* name, uint32_t id, int parameter) {
        auto* v = new TMapVariable;
        v->m_name = name;
        v->m_variableId = id;
        v->m_isParameter = parameter;
        v->m_dataType = 12;
        v->m_precision = 10;
        m->m_variables.append(v);
        return v;
    }

    static TRepMMDMxtnDomain* domain(DiffHost& host, const char16_t* name, uint32_t id) {
        auto* d = new TRepMMDMxtnDomain;
        d->setName(name);
        d->setDomainId(id);
        d->setVendorId(1);
        host.domains.append(d);
        return d;
    }

    // Members are destroyed in reverse order of declaration, which is what gives the teardown
    // order stated above the class. Moving the mappings before the definitions or the mapplet
    // transformations would leave instances and mappings pointing at destroyed objects while they
    // are torn down.
    DiffHost host1, host2;
    std::deque<std::unique_ptr<TRepWidget>> definitions;
    std::deque<std::unique_ptr<TMappletWidget>> mappletWidgets;
    std::deque<std::unique_ptr<TLoaderMapping>> mappings;

  private:
    uint32_t m_nextDefinition = 500;
};

// Definitions that two mappings of one test share, so that paired instances have the same
// definition unless a test says otherwise.
struct MapdiffDefs {
    // Qualifiers have output ports only and targets input ports only, so they can stand at the two
    // ends of a chain. The struct holds plain pointers; the kit keeps the definitions alive, so
    // this object may go out of scope before the mappings do.
    explicit MapdiffDefs(MapdiffKit& kit)
        : qualifier(kit.define(3, kMapdiffOut)),
          expression(kit.define(5)),
          lookup(kit.define(11)),
          target(kit.define(2, kMapdiffIn)) {}
    TRepWidget* qualifier;
    TRepWidget* expression;
    TRepWidget* lookup;
    TRepWidget* target;
};

// SQ_A -> <expression> -> T1 (load order 1), SQ_B -> T2 (load order 2), an unlinked lookup, a
// variable and a parameter; the instance ids are the same in every mapping built so.
void mapdiffSample(TLoaderMapping* m, const MapdiffDefs& defs, const char16_t* expression,
                   const char16_t* lookup, const char16_t* variable) {
    auto* sqA = MapdiffKit::place<TDataSrcQualInstance>(m, u"SQ_A", defs.qualifier, 1);
    auto* exp = MapdiffKit::place(m, expression, defs.expression, 2);
    auto* t1 = MapdiffKit::place<TTargetInstance>(m, u"T1", defs.target, 3);
    auto* sqB = MapdiffKit::place<TDataSrcQualInstance>(m, u"SQ_B", defs.qualifier, 4);
    auto* t2 = MapdiffKit::place<TTargetInstance>(m, u"T2", defs.target, 5);
    // The lookup has no links, so a test can rename it without changing the neighbours or links of
    // another instance. That keeps the number of flagged records in the rename test down to the
    // lookup itself.
    MapdiffKit::place(m, lookup, defs.lookup, 6);
    MapdiffKit::link(sqA, 1, exp, 1);
    MapdiffKit::link(sqA, 2, exp, 2);
    MapdiffKit::link(exp, 1, t1, 1);
    MapdiffKit::link(sqB, 1, t2, 1);
    // SQ_A and SQ_B reach different targets, so the mapping falls into two load groups, and the
    // orders 1 and 2 give each of them something to compare.
    t1->setTargetLoadOrder(1);
    t2->setTargetLoadOrder(2);
    MapdiffKit::variable(m, variable, 1, 0);
    MapdiffKit::variable(m, u"$$P2", 2, 1);
}

TEST_F(MapdiffCatalogue, IdenticalMappingsPairEverythingAndReportOnlyTheVariables) {
    // The second mapping differs only in the case of names that pair ignoring case.
    for (bool sameId : {false, true}) {
        SCOPED_TRACE(sameId);
        MapdiffKit kit;
        MapdiffDefs defs(kit);
        MapdiffKit::domain(kit.host1, u"DOM", 1);
        MapdiffKit::domain(kit.host2, u"dom", 1);
        TLoaderMapping* m1 = kit.mapping(kit.host1, u"M1", 10);
        // With sameId both mappings are object 10 of the first repository and pairing goes by id.
        // Otherwise they are objects 10 and 11 of two repositories and pairing goes by name. Both
        // routes must lead to the same pairs.
        TLoaderMapping* m2 = sameId ? kit.mapping(kit.host1, u"m1", 10) : kit.mapping(kit.host2, u"m1", 11);
        mapdiffSample(m1, defs, u"EXP", u"LKP", u"$$V1");
        // The expression, lookup and variable change case, but the qualifiers SQ_A and SQ_B do
        // not: without ids a load group matches qualifier names exactly, so a change there would
        // leave the groups unpaired.
        mapdiffSample(m2, defs, u"exp", u"lkp", u"$$v1");
        RefAssertScope asserts;
        TCompareMappings cmp(m1, m2);
        EXPECT_EQ(cmp.m_sameId, sameId ? 1 : 0);
        TMapDiffResults* r = cmp.compareMappings();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->m_mappingDiffFlag, 0u);
        EXPECT_EQ(r->m_shortcutDiff, nullptr);
        ASSERT_EQ(r->m_instanceDiffs->entries(), m1->m_widgetInstances.entries());
        for (TInstanceDiff* d : *r->m_instanceDiffs) {
            ASSERT_TRUE(d->m_instance1 != nullptr && d->m_instance2 != nullptr);
            EXPECT_EQ(d->m_instance1->getObjectId(), d->m_instance2->getObjectId());
            EXPECT_EQ(d->getInstanceDiffFlag(), 0u) << mapdiffNarrow(d->m_instance1->getDispName());
        }
        ASSERT_EQ(r->m_mapVarDiffs->entries(), 2u);
        for (TMapVarDiff* d : *r->m_mapVarDiffs) {
            ASSERT_TRUE(d->m_variable1 != nullptr && d->m_variable2 != nullptr);
            EXPECT_EQ(d->m_variable1->m_variableId, d->m_variable2->m_variableId);
            EXPECT_EQ(d->getVarDiffFlag(), 0u);
        }
        // The variable text also lists pairs that are equal, one 32649 message each, in the order
        // of the first mapping and with its spelling. The other texts stay empty when nothing
        // differs.
        EXPECT_EQ(r->m_variableText, mapdiffMsg(32649, u"$$V1") + mapdiffMsg(32649, u"$$P2"));
        ASSERT_EQ(r->m_loadGroupDiffs->entries(), 2u);
        for (TLoadGroupDiff* d : *r->m_loadGroupDiffs) {
            ASSERT_TRUE(d->m_loadGroup1 != nullptr && d->m_loadGroup2 != nullptr);
            QvUString name1, name2;
            d->m_loadGroup1->getName(name1);
            d->m_loadGroup2->getName(name2);
            EXPECT_EQ(name1, name2);
            EXPECT_EQ(d->m_sameOrder, 1);
        }
        ASSERT_EQ(r->m_domainDiffs->entries(), 1u);
        EXPECT_TRUE((*r->m_domainDiffs)[0]->m_domain1 != nullptr &&
                    (*r->m_domainDiffs)[0]->m_domain2 != nullptr);
        for (const QvUString* text :
             {&r->m_mappingText, &r->m_instanceText, &r->m_loadOrderText, &r->m_domainText})
            EXPECT_EQ(mapdiffNarrow(*text), "");
        EXPECT_EQ(cmp.getDiffExceptionCode(), 0);
        EXPECT_EQ(asserts.count(), 0u);
    }
}

// The lookup keeps id 6 but changes its name. By id it is still one pair, so there are 6 records
// and one is flagged as a changed definition. By name the other five pair and the two lookups
// stand alone, which gives 7 records, two of them flagged as missing a partner.
TEST_F(MapdiffCatalogue, ARenamedInstancePairsByIdInOneMappingAndByNameBetweenTwo) {
    for (bool sameId : {true, false}) {
        SCOPED_TRACE(sameId);
        MapdiffKit kit;
        MapdiffDefs defs(kit);
        TLoaderMapping* m1 = kit.mapping(kit.host1, u"M1", 10, 3);
        // Both mappings live in the first repository, so the object id is the one thing that
        // switches between pairing by id and by name.
        TLoaderMapping* m2 = kit.mapping(kit.host1, u"M2", sameId ? 10 : 11, 4);
        mapdiffSample(m1, defs, u"EXP", u"LKP", u"$$V1");
        mapdiffSample(m2, defs, u"EXP", u"LKP_NEW", u"$$V1");
        TCompareMappings cmp(m1, m2);
        TMapDiffResults* r = cmp.compareMappings();
        // The names differ, the rename aside.
        EXPECT_EQ(r->m_mappingDiffFlag, TMapDiffResults::DIFF_NAME);
        EXPECT_EQ(r->m_mappingText, mapdiffMsg(32641, u"mapping"));
        if (sameId) {
            EXPECT_EQ(r->m_instanceDiffs->entries(), m1->m_widgetInstances.entries());
            EXPECT_EQ(r->m_instanceText, mapdiffMsg(32650, u"LKP", u"LKP_NEW"));
        } else {
            EXPECT_EQ(r->m_instanceDiffs->entries(), m1->m_widgetInstances.entries() + 1);
            EXPECT_EQ(r->m_instanceText, mapdiffMsg(32644, u"LKP", u"mapping", u"M1 (version 3)") +
                                             mapdiffMsg(32644, u"LKP_NEW", u"mapping", u"M2 (version 4)"));
        }
        size_t flagged = 0;
        for (TInstanceDiff* d : *r->m_instanceDiffs) {
            if (d->getInstanceDiffFlag() == 0) continue;
            ++flagged;
            // A renamed pair and a record without a partner both count as a different instance.
            // Differences in links do not, as the next test shows.
            EXPECT_EQ(d->isInstanceDifferent(), 1);
            EXPECT_EQ(d->getInstanceDiffFlag(),
                      sameId ? TInstanceDiff::DIFF_DEFINITION : TInstanceDiff::DIFF_MISSING);
        }
        EXPECT_EQ(flagged, sameId ? 1u : 2u);
    }
}

// One link between X and a neighbour: which neighbour, its port and X's port.
struct MapdiffLink {
    char peer;
    uint32_t peerPort;
    uint32_t xPort;
};

TEST_F(MapdiffCatalogue, LinksDifferByUpstreamPortsNotByTheirOrder) {
    struct Case {
        const char* what;
        std::vector<MapdiffLink> links1, links2;
        bool differ;
    };
    // Links match when the same neighbours are joined through the same port pairs, in whatever
    // order they were made. The cases with counts (2,1) and (1,2) both have three links and two
    // neighbours, so totals cannot tell them apart: A has two links in the first mapping and one
    // in the second, and B the reverse.
    const Case cases[] = {
        {"same links", {{'A', 1, 1}, {'B', 1, 2}}, {{'A', 1, 1}, {'B', 1, 2}}, false},
        {"same links, other order", {{'A', 1, 1}, {'B', 1, 2}}, {{'B', 1, 2}, {'A', 1, 1}}, false},
        {"another port of the neighbour", {{'A', 1, 1}}, {{'A', 2, 1}}, true},
        {"another port of X", {{'A', 1, 1}}, {{'A', 1, 2}}, true},
        {"counts (2,1) against (1,2)",
         {{'A', 1, 1}, {'A', 2, 2}, {'B', 1, 3}},
         {{'A', 1, 1}, {'B', 1, 2}, {'B', 2, 3}},
         true},
        {"counts (2,1) in another order",
         {{'A', 1, 1}, {'A', 2, 2}, {'B', 1, 3}},
         {{'B', 1, 3}, {'A', 2, 2}, {'A', 1, 1}},
         false},
        {"counts (2,1) against (2,2)",
         {{'A', 1, 1}, {'A', 2, 2}, {'B', 1, 3}},
         {{'A', 1, 1}, {'A', 2, 2}, {'B', 1, 3}, {'B', 2, 4}},
         true},
        {"one neighbour against two", {{'A', 1, 1}, {'A', 2, 2}}, {{'A', 1, 1}, {'B', 2, 2}}, true},
        {"no links", {}, {}, false},
    };
    // Each case runs in both directions. For input the neighbour's port is the from-port, for
    // output it is the to-port, so the two cases with one changed port cover a change at either
    // end of a link in either direction.
    for (bool input : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (input ? ", input" : ", output"));
            MapdiffKit kit;
            TRepWidget* def = kit.define(5);
            TWidgetInstance* x[2] = {};
            for (int side = 0; side < 2; ++side) {
                // The two mappings have different ids in different repositories, so A, B and X
                // pair by name. All three use one definition, which leaves links as the sole
                // source of flags.
                TLoaderMapping* m = kit.mapping(side == 0 ? kit.host1 : kit.host2, u"M", 10 + side);
                TWidgetInstance* a = MapdiffKit::place(m, u"A", def, 1);
                TWidgetInstance* b = MapdiffKit::place(m, u"B", def, 2);
                x[side] = MapdiffKit::place(m, u"X", def, 3);
                for (const MapdiffLink& l : side == 0 ? c.links1 : c.links2) {
                    TWidgetInstance* peer = l.peer == 'A' ? a : b;
                    if (input)
                        MapdiffKit::link(peer, l.peerPort, x[side], l.xPort);
                    else
                        MapdiffKit::link(x[side], l.xPort, peer, l.peerPort);
                }
            }
            const uint32_t bit = input ? TInstanceDiff::DIFF_INPUT_LINKS : TInstanceDiff::DIFF_OUTPUT_LINKS;
            TCompareMappings cmp(kit.mappings[0].get(), kit.mappings[1].get());
            TMapDiffResults* r = cmp.compareMappings();
            const TInstanceDiff* recordX = nullptr;
            // A changed link can also flag the neighbour at its other end. The record of X is
            // therefore picked out by its first instance, and the text is searched for the message
            // naming X rather than compared as a whole.
            for (TInstanceDiff* d : *r->m_instanceDiffs)
                if (d->m_instance1 == x[0]) recordX = d;
            ASSERT_NE(recordX, nullptr);
            EXPECT_EQ(recordX->m_instance2, x[1]);
            EXPECT_EQ(recordX->getInstanceDiffFlag(), c.differ ? bit : 0u);
            // A link difference sets its own bit and writes its own message, but the instance
            // itself does not count as different, and so no 32650 message may appear for it.
            EXPECT_EQ(recordX->isInstanceDifferent(), 0);
            const std::string text = mapdiffNarrow(r->m_instanceText);
            const std::string message = mapdiffNarrow(mapdiffMsg(input ? 22840 : 22841, u"X", u"X"));
            EXPECT_EQ(text.find(message) != std::string::npos, c.differ) << text;
            EXPECT_EQ(text.find("<32650"), std::string::npos) << text;
            // The static comparison needs no comparer object and no earlier run. It answers 1 for
            // different and 0 for equal, and must agree with the bit set during the full
            // comparison.
            const int direct = input ? TCompareMappings::compareInputLinks(x[0], x[1])
                                     : TCompareMappings::compareOutputLinks(x[0], x[1]);
            EXPECT_EQ(direct, c.differ ? 1 : 0);
        }
    }
}

TEST(MapdiffRecords, InstanceRecordsFlagMissingPartnersAndOtherKindsWithoutTheTableComparer) {
    MapdiffKit kit;
    TRepWidget* sourceLike = kit.define(1);
    TRepWidget* expression = kit.define(5);
    // The same widget type as the other expression, but a definition with its own id and two ports
    // instead of four. Comparing E with this E shows that equal names and types do not hide a
    // different definition.
    TRepWidget* otherExpression = kit.define(5, kMapdiffInOut, 2);
    TLoaderMapping* m = kit.mapping(kit.host1, u"M", 10);
    TWidgetInstance* e = MapdiffKit::place(m, u"E", expression, 1);
    TWidgetInstance* eLower = MapdiffKit::place(m, u"e", expression, 2);
    TWidgetInstance* eOther = MapdiffKit::place(m, u"E", otherExpression, 3);
    TWidgetInstance* f = MapdiffKit::place(m, u"F", expression, 4);
    // Of another widget type: the table comparer would refuse it as a source instance.
    TWidgetInstance* s = MapdiffKit::place(m, u"E", sourceLike, 5);
    struct Case {
        const char* what;
        TWidgetInstance *first, *second;
        uint32_t flag;
    };
    const Case cases[] = {
        {"second missing", e, nullptr, TInstanceDiff::DIFF_MISSING},
        {"first missing", nullptr, e, TInstanceDiff::DIFF_MISSING},
        {"names differ in case only", e, eLower, 0},
        {"names differ", e, f, TInstanceDiff::DIFF_DEFINITION},
        {"definitions differ", e, eOther, TInstanceDiff::DIFF_DEFINITION},
        {"widget types differ", s, e, TInstanceDiff::DIFF_DEFINITION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope asserts;
        // The flag is ready once the record is constructed; there is no separate compare step as
        // there is for load groups. The two instances may come from one mapping, since the record
        // looks at the pair it is given and does no pairing itself.
        TInstanceDiff d(TInstanceDiff::CAT_OTHERS, c.first, c.second);
        EXPECT_EQ(d.getInstanceDiffFlag(), c.flag);
        EXPECT_EQ(d.isInstanceDifferent(), c.flag != 0 ? 1 : 0);
        EXPECT_EQ(asserts.count(), 0u);
    }
}

TEST(MapdiffRecords, VariableRecordsSetTheBitsOfEachDifference) {
    struct Case {
        const char* what;
        void (*change)(TMapVariable&);
        uint32_t flag;
    };
    // Changing only the parameter flag sets two bits, because a parameter and a variable also read
    // differently as to aggregation even when the stored value is the same. An unknown aggregation
    // such as 9 equals AGG_NONE. Names and descriptions ignore case, while default values do not:
    // abc against ABC is a difference.
    const Case cases[] = {
        {"equal", [](TMapVariable&) {}, 0},
        {"name in another case", [](TMapVariable& v) { v.m_name = u"$$count"; }, 0},
        {"name", [](TMapVariable& v) { v.m_name = u"$$OTHER"; }, TMapVarDiff::DIFF_NAME},
        {"parameter against variable", [](TMapVariable& v) { v.m_isParameter = 1; },
         TMapVarDiff::DIFF_KIND | TMapVarDiff::DIFF_AGGREGATION},
        {"datatype", [](TMapVariable& v) { v.m_dataType = 3; }, TMapVarDiff::DIFF_DATATYPE},
        {"precision and scale", [](TMapVariable& v) { v.m_precision = 9, v.m_scale = 2; },
         TMapVarDiff::DIFF_PRECISION | TMapVarDiff::DIFF_SCALE},
        {"description in another case", [](TMapVariable& v) { v.m_description = u"ROWS"; }, 0},
        {"aggregation", [](TMapVariable& v) { v.m_aggregation = TMapVariable::AGG_MIN; },
         TMapVarDiff::DIFF_AGGREGATION},
        {"unknown aggregation reads as none", [](TMapVariable& v) { v.m_aggregation = 9; }, 0},
        {"default in another case", [](TMapVariable& v) { v.m_defaultValue = u"ABC"; },
         TMapVarDiff::DIFF_DEFAULT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMapVariable a;
        a.m_name = u"$$COUNT";
        a.m_description = u"rows";
        a.m_dataType = 12;
        a.m_precision = 10;
        a.m_aggregation = TMapVariable::AGG_NONE;
        a.m_defaultValue = u"abc";
        // The second variable starts as a copy, so the flag can come only from the one change made
        // to it.
        TMapVariable b(a);
        c.change(b);
        EXPECT_EQ(TMapVarDiff(&a, &b).getVarDiffFlag(), c.flag);
        // The same bits must come out with the two variables exchanged, so no check may depend on
        // which side holds the changed value.
        EXPECT_EQ(TMapVarDiff(&b, &a).getVarDiffFlag(), c.flag);
    }
    // Without a partner, or with no variable at all.
    TMapVariable v;
    EXPECT_EQ(TMapVarDiff(&v, nullptr).getVarDiffFlag(), TMapVarDiff::DIFF_MISSING);
    EXPECT_EQ(TMapVarDiff().getVarDiffFlag(), TMapVarDiff::DIFF_MISSING);
}

// Two mappings whose qualifiers all feed one target T (id 9): the first with SQ_A (1) and SQ_B
// (2), the second with the names given for ids 1 and 2.
struct MapdiffGroupPair {
    // Both qualifiers of a mapping feed the same target, which puts them into one load group.
    // Their ids are 1 and 2 on both sides whatever the names are, so the names given here decide
    // whether the groups match by name and leave a match by id untouched.
    explicit MapdiffGroupPair(MapdiffKit& kit, const char16_t* second1 = u"SQ_A",
                              const char16_t* second2 = u"SQ_B") {
        MapdiffDefs defs(kit);
        const char16_t* names[2][2] = {{u"SQ_A", u"SQ_B"}, {second1, second2}};
        for (int side = 0; side < 2; ++side) {
            TLoaderMapping* m = kit.mapping(kit.host1, u"M", 10 + side);
            auto* t = MapdiffKit::place<TTargetInstance>(m, u"T", defs.target, 9);
            for (uint32_t k = 0; k < 2; ++k) {
                sq[side][k] =
                    MapdiffKit::place<TDataSrcQualInstance>(m, names[side][k], defs.qualifier, k + 1);
                // Each qualifier feeds its own port of T, port 1 for the first and port 2 for the
                // second.
                MapdiffKit::link(sq[side][k], 1, t, k + 1);
            }
            EXPECT_EQ(m->buildLoadGroups(1), 0);
            mapping[side] = m;
        }
    }
    TLoaderMapping* mapping[2] = {};
    TWidgetInstance* sq[2][2] = {};
};

TEST(MapdiffRecords, LoadGroupsAreComparableWhenTheySpanTheSameInstances) {
    struct Case {
        const char* what;
        const char16_t *second1, *second2;
        bool swap;
        int byId;
        int comparable;
    };
    // By name the comparison is exact, so sq_a does not match SQ_A; by id the names are not looked
    // at, and id 1 matches id 1. The order in which qualifiers were put into a group does not
    // matter in either mode.
    const Case cases[] = {
        {"qualifiers in another order", u"SQ_A", u"SQ_B", true, 0, 1},
        {"qualifiers in another order, by id", u"SQ_A", u"SQ_B", true, 1, 1},
        {"a name in another case", u"sq_a", u"SQ_B", false, 0, 0},
        {"a name in another case, by id", u"sq_a", u"SQ_B", false, 1, 1},
        {"another name", u"SQ_A", u"SQ_C", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapdiffKit kit;
        MapdiffGroupPair pair(kit, c.second1, c.second2);
        // These groups are filled by hand, apart from the ones the mappings built, so that the
        // order of the qualifiers within a group is under the test's control.
        TLoadGroup g1(pair.mapping[0]), g2(pair.mapping[1]);
        g1.insert(pair.sq[0][0]);
        g1.insert(pair.sq[0][1]);
        g2.insert(pair.sq[1][c.swap ? 1 : 0]);
        g2.insert(pair.sq[1][c.swap ? 0 : 1]);
        TLoadGroupDiff d;
        EXPECT_EQ(d.canCompareLoadOrder(&g1, &g2, c.byId), c.comparable);
        // The targets are computed once the qualifiers match.
        if (c.comparable) {
            // Both qualifiers lead to T, yet it is listed once.
            EXPECT_EQ(g1.getTargetList().entries(), 1u);
            EXPECT_EQ(g2.getTargetList().entries(), 1u);
        }
    }
    // Without a second group the order is not compared.
    MapdiffKit kit;
    MapdiffGroupPair pair(kit);
    TLoadGroupDiff alone(pair.mapping[0]->m_loadGroups[0], nullptr);
    EXPECT_EQ(alone.compare(), 0);
    // A group without a partner leaves m_sameOrder at 0, the same value as for two groups whose
    // orders differ. The missing second group is what tells the cases apart.
    EXPECT_EQ(alone.m_sameOrder, 0);
}

TEST_F(MapdiffCatalogue, TargetLoadOrderIsComparedOverRebuiltGroups) {
    MapdiffKit kit;
    MapdiffDefs defs(kit);
    TLoaderMapping* m[2] = {kit.mapping(kit.host1, u"M1", 10), kit.mapping(kit.host1, u"M2", 11)};
    // First: SQ_A -> T1 (1), SQ_B -> T2 (2), SQ_C -> T3; second: SQ_A -> T1 (2), SQ_B -> T2 (1).
    for (int side = 0; side < 2; ++side) {
        const uint32_t qualifiers = side == 0 ? 3 : 2;
        // The groups of SQ_A and SQ_B pair by name, but their targets load as 1 and 2 in the first
        // mapping and as 2 and 1 in the second, so both pairs differ in order. The third value
        // belongs to T3, which exists in the first mapping only.
        const uint32_t orders[2][3] = {{1, 2, 0}, {2, 1, 0}};
        const char16_t* names[3] = {u"SQ_A", u"SQ_B", u"SQ_C"};
        const char16_t* targets[3] = {u"T1", u"T2", u"T3"};
        for (uint32_t k = 0; k < qualifiers; ++k) {
            // Qualifiers get the ids 1 to 3 and targets 11 to 13, so the two kinds cannot collide
            // within a mapping.
            auto* sq = MapdiffKit::place<TDataSrcQualInstance>(m[side], names[k], defs.qualifier, k + 1);
            auto* t = MapdiffKit::place<TTargetInstance>(m[side], targets[k], defs.target, k + 11);
            MapdiffKit::link(sq, 1, t, 1);
            t->setTargetLoadOrder(orders[side][k]);
        }
    }
    // The groups were never built: the comparison builds them.
    EXPECT_EQ(m[0]->m_loadGroups.entries(), 0u);
    TCompareMappings cmp(m[0], m[1]);
    TMapDiffResults* r = cmp.compareMappings();
    ASSERT_EQ(r->m_loadGroupDiffs->entries(), 3u);
    const char* expected[3] = {"SQ_A", "SQ_B", "SQ_C"};
    for (size_t k = 0; k < 3; ++k) {
        const TLoadGroupDiff& d = *(*r->m_loadGroupDiffs)[k];
        ASSERT_NE(d.m_loadGroup1, nullptr);
        QvUString name;
        d.m_loadGroup1->getName(name);
        EXPECT_EQ(mapdiffNarrow(name), expected[k]);
        // All three records have m_sameOrder 0, for two reasons: the first two have a partner with
        // another order and are reported with 32651, while SQ_C has no partner and is reported as
        // missing with 32646.
        EXPECT_EQ(d.m_loadGroup2 != nullptr, k < 2);
        EXPECT_EQ(d.m_sameOrder, 0);
    }
    EXPECT_EQ(r->m_loadOrderText, mapdiffMsg(32651, u"SQ_A") + mapdiffMsg(32651, u"SQ_B") +
                                      mapdiffMsg(32646, u"SQ_C", u"mapping", u"M1"));
}

TEST_F(MapdiffCatalogue, AGroupMatchesWhenEachOfItsMembersHasAMatchNotAPartnerOfItsOwn) {
    // First: two qualifiers named SQ_A; second: SQ_A and SQ_B; all feed T.
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        MapdiffKit kit;
        // The first mapping of the pair has SQ_A and SQ_B, the second has SQ_A twice. Their object
        // ids differ, so qualifiers are matched by name; by id both members would match and the
        // two directions would not differ.
        MapdiffGroupPair pair(kit, u"SQ_A", u"SQ_A");
        TLoaderMapping* first = reversed ? pair.mapping[0] : pair.mapping[1];
        TLoaderMapping* second = reversed ? pair.mapping[1] : pair.mapping[0];
        TCompareMappings cmp(first, second);
        TMapDiffResults* r = cmp.compareMappings();
        if (!reversed) {
            // Each of the two qualifiers named SQ_A finds the one SQ_A on the other side. Both use
            // the same match, and SQ_B being left over does not prevent the pair.
            ASSERT_EQ(r->m_loadGroupDiffs->entries(), 1u);
            EXPECT_EQ((*r->m_loadGroupDiffs)[0]->m_loadGroup2, second->m_loadGroups[0]);
            EXPECT_EQ(mapdiffNarrow(r->m_loadOrderText), "");
        } else {
            // Seen from the other side, SQ_B finds no match among two qualifiers named SQ_A, so
            // the groups stay apart and each is reported as missing, the first mapping's group
            // before the second's. The check is thus not symmetric.
            ASSERT_EQ(r->m_loadGroupDiffs->entries(), 2u);
            EXPECT_EQ(r->m_loadOrderText, mapdiffMsg(32646, u"SQ_A,SQ_B", u"mapping", u"M") +
                                              mapdiffMsg(32646, u"SQ_A,SQ_A", u"mapping", u"M"));
        }
    }
}

TEST_F(MapdiffCatalogue, MappletsTakeTheirShortcutsFromTheirTransformationsAndHaveNoLoadOrder) {
    MapdiffKit kit;
    MapdiffDefs defs(kit);
    TLoaderMapping* m[2] = {kit.mapping(kit.host1, u"MPLT", 10), kit.mapping(kit.host1, u"MPLT", 11)};
    const char16_t* shortcutNames[2] = {u"S1", u"S2"};
    for (int side = 0; side < 2; ++side) {
        auto widget = std::make_unique<TMappletWidget>();
        widget->changeReposit(&kit.host1);
        auto* shortcut = new TRepShortCut;
        shortcut->m_name = shortcutNames[side];
        widget->setShortcutObject(shortcut);
        // The mapping gets a plain pointer before the kit takes ownership. Moving the unique_ptr
        // does not move the transformation, so the pointer stays valid.
        m[side]->setMappletWidget(widget.get());
        kit.mappletWidgets.push_back(std::move(widget));
        auto* sq = MapdiffKit::place<TDataSrcQualInstance>(m[side], u"SQ", defs.qualifier, 1);
        auto* t = MapdiffKit::place<TTargetInstance>(m[side], u"T", defs.target, 2);
        MapdiffKit::link(sq, 1, t, 1);
        // The load orders are 1 and 2, which an ordinary pair of mappings would report as a
        // difference. The empty load-order results below therefore show that the step is skipped
        // for mapplets.
        t->setTargetLoadOrder(static_cast<uint32_t>(side + 1));
    }
    TCompareMappings cmp(m[0], m[1]);
    EXPECT_EQ(cmp.m_isMapplet, 1);
    TMapDiffResults* r = cmp.compareMappings();
    ASSERT_NE(r->m_shortcutDiff, nullptr);
    EXPECT_EQ(r->m_shortcutDiff->getShortcut1(), kit.mappletWidgets[0]->getShortcutObject());
    EXPECT_EQ(r->m_shortcutDiff->getShortcutDiffFlag(), TShortcutDiff::DIFF_OBJECT);
    // The mapplet names are equal, so the shortcut difference is the one message in the mapping
    // text.
    EXPECT_EQ(r->m_mappingText, mapdiffMsg(32647));
    EXPECT_EQ(r->m_loadGroupDiffs->entries(), 0u);
    EXPECT_EQ(mapdiffNarrow(r->m_loadOrderText), "");
    EXPECT_EQ(m[0]->m_loadGroups.entries(), 0u);
}

TEST_F(MapdiffCatalogue, PortPairsKeyOnTheToPortAndInstanceListsPairTheNeighbours) {
    MapdiffKit kit;
    TRepWidget* def = kit.define(5);
    TWidgetInstance* a[2] = {};
    TWidgetInstance* x[2] = {};
    for (int side = 0; side < 2; ++side) {
        TLoaderMapping* m = kit.mapping(kit.host1, u"M", 10 + side);
        a[side] = MapdiffKit::place(m, u"A", def, 1);
        // B and C share id 2, but the mappings have different object ids and pair by name, so
        // neither finds a partner.
        TWidgetInstance* b = MapdiffKit::place(m, side == 0 ? u"B" : u"C", def, 2);
        x[side] = MapdiffKit::place(m, u"X", def, 3);
        // This link is made before those from A, which makes B and C the first neighbours of X. It
        // uses port 4 of X and leaves ports 1 to 3 for the links from A.
        MapdiffKit::link(b, 1, x[side], 4);
    }
    // First: A.P1 -> X.P1, A.P2 -> X.P2; second: A.P3 -> X.P2, A.P1 -> X.P3.
    MapdiffKit::link(a[0], 1, x[0], 1);
    MapdiffKit::link(a[0], 2, x[0], 2);
    MapdiffKit::link(a[1], 3, x[1], 2);
    MapdiffKit::link(a[1], 1, x[1], 3);
    TCompareMappings cmp(kit.mappings[0].get(), kit.mappings[1].get());
    TMapDiffResults* r = cmp.compareMappings();

    for (bool input : {true, false}) {
        SCOPED_TRACE(input);
        RWTPtrOrderedVector<dependencyPairInfo_t_temp> pairs;
        if (input)
            cmp.getInputDependencyList(a[0], x[0], a[1], x[1], &pairs);
        else
            cmp.getOutputDependencyList(a[0], x[0], a[1], x[1], &pairs);
        std::string listed;
        for (const dependencyPairInfo_t_temp* p : pairs)
            listed += mapdiffNarrow(p->fromField1 + u">" + p->toField1 + u"|" + p->fromField2 + u">" +
                                    p->toField2) +
                      " ";
        // X.P2 is fed by A.P2 in the first mapping and by A.P3 in the second, so these two links
        // share a pair. A.P1 is linked in both mappings, but to X.P1 and X.P3, and so gives two
        // half-empty pairs. The input and output lists agree because both describe the links from
        // A to X.
        EXPECT_EQ(listed, "P1>P1|> P2>P2|P3>P2 >|P1>P3 ");
        // The vector holds pointers to records allocated for the caller, who has to delete them.
        pairs.clearAndDestroy();
    }

    // Listing the neighbours adds its messages to the text that the full comparison has already
    // written, so the text is copied first and the new part is checked behind it.
    const QvUString before = r->m_instanceText;
    RWTPtrOrderedVector<TInstanceDiff> around;
    cmp.getInputInstanceList(x[0], x[1], &around);
    // X's neighbours in order of first link: B then A, and C then A.
    ASSERT_EQ(around.entries(), 3u);
    EXPECT_EQ(around[0]->getInstanceDiffFlag(), TInstanceDiff::DIFF_MISSING);
    EXPECT_EQ(around[1]->m_instance1, a[0]);
    EXPECT_EQ(around[1]->m_instance2, a[1]);
    EXPECT_EQ(around[1]->m_category, TInstanceDiff::CAT_AROUND);
    EXPECT_EQ(around[2]->m_instance1, nullptr);
    // A's links into X differ by port: its output links are reported.
    EXPECT_EQ(r->m_instanceText, before + mapdiffMsg(32644, u"B", u"mapping", u"M (version 0)") +
                                     mapdiffMsg(22841, u"A", u"A") +
                                     mapdiffMsg(32644, u"C", u"mapping", u"M (version 0)"));
    around.clearAndDestroy();
}

TEST_F(MapdiffCatalogue, AFailedDomainFetchSkipsOnlyTheDomains) {
    for (int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        MapdiffKit kit;
        MapdiffDefs defs(kit);
        MapdiffKit::domain(kit.host1, u"DOM", 1);
        MapdiffKit::domain(kit.host2, u"DOM", 1);
        (failing == 1 ? kit.host1 : kit.host2).failDomains = true;
        TLoaderMapping* m1 = kit.mapping(kit.host1, u"M", 10);
        TLoaderMapping* m2 = kit.mapping(kit.host2, u"M", 11);
        mapdiffSample(m1, defs, u"EXP", u"LKP", u"$$V1");
        mapdiffSample(m2, defs, u"EXP", u"LKP", u"$$V2");
        TCompareMappings cmp(m1, m2);
        TMapDiffResults* r = cmp.compareMappings();
        // The failure shows in the exception code, with the same value for either side, and the
        // results are still returned with the other parts filled in.
        EXPECT_EQ(cmp.getDiffExceptionCode(), 1);
        EXPECT_EQ(r->m_domainDiffs->entries(), 0u);
        EXPECT_EQ(mapdiffNarrow(r->m_domainText), "");
        EXPECT_EQ(r->m_instanceDiffs->entries(), m1->m_widgetInstances.entries());
        EXPECT_EQ(r->m_loadGroupDiffs->entries(), 2u);
        // Variables follow the order of the first mapping, and those found only in the second come
        // last. $$V1 and $$V2 have the same variable id but do not pair, since the mappings have
        // different object ids.
        EXPECT_EQ(r->m_variableText, mapdiffMsg(32645, u"$$V1", u"mapping", u"M") +
                                         mapdiffMsg(32649, u"$$P2") +
                                         mapdiffMsg(32645, u"$$V2", u"mapping", u"M"));
    }
}

TEST_F(MapdiffCatalogue, ASecondComparisonIsReportedAndKeepsTheFirstResult) {
    MapdiffKit kit;
    MapdiffDefs defs(kit);
    TLoaderMapping* m1 = kit.mapping(kit.host1, u"M1", 10);
    TLoaderMapping* m2 = kit.mapping(kit.host1, u"M2", 11);
    mapdiffSample(m1, defs, u"EXP", u"LKP", u"$$V1");
    mapdiffSample(m2, defs, u"EXP", u"LKP2", u"$$V1");
    TCompareMappings cmp(m1, m2);
    TMapDiffResults* first = cmp.compareMappings();
    // The second call returns the same results object, so the text has to be copied now; comparing
    // the object with itself later would prove nothing.
    const QvUString instanceText = first->m_instanceText;
    const size_t records = first->m_instanceDiffs->entries();
    // Opened after the first comparison, so the single expected assertion belongs to the second
    // call.
    RefAssertScope asserts;
    EXPECT_EQ(cmp.compareMappings(), first);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(first->m_instanceText, instanceText);
    EXPECT_EQ(first->m_instanceDiffs->entries(), records);
}

TEST_F(MapdiffCatalogue, ALinkHeldByAnotherInstanceIsReportedAndSkipped) {
    MapdiffKit kit;
    TRepWidget* def = kit.define(5);
    TWidgetInstance* x[2] = {};
    for (int side = 0; side < 2; ++side) {
        TLoaderMapping* m = kit.mapping(kit.host1, u"M", 10 + side);
        TWidgetInstance* a = MapdiffKit::place(m, u"A", def, 1);
        x[side] = MapdiffKit::place(m, u"X", def, 2);
        MapdiffKit::link(a, 1, x[side], 1);
    }
    // A record naming X as its to-instance, held by X but tied to A.
    TWidgetInstance* a0 = kit.mappings[0]->findInstanceById(1);
    auto* stray = new TWidgetDependency(1, 2, 2, 2, a0);
    stray->setFromField(a0->getWidget()->getField(2));
    stray->setToField(x[0]->getWidget()->getField(2));
    // The record is accepted although it is tied to A, so the inconsistency is noticed only when
    // the links are compared.
    ASSERT_EQ(x[0]->addDependency(stray), 1);
    RefAssertScope asserts;
    // Were the extra record counted, the first X would have two input links against one and the
    // result would be 1. Equal links show that it was left out on its side while the proper link
    // from A still matched.
    EXPECT_EQ(TCompareMappings::compareInputLinks(x[0], x[1]), 0);
    EXPECT_GE(asserts.count(), 1u);
}

}  // namespace
