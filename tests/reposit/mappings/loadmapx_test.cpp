// The mapping's runtime-class tables, id shift, detaching, variable-parameter manager and the
// expression parser's look-ups.

#include <gtest/gtest.h>

#include <memory>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/vars/svarparam.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// Shifting adds this base to an id once: 10 becomes 2147483657. The largest id still below the
// base, 2147483646, becomes 4294967293, which fits in 32 bits, so an unsigned id that qualifies
// for the move cannot wrap.
constexpr uint32_t kShift = 2147483647u;

TEST(MappingRuntimeClasses, TablesHoldEachWidgetTypeAtTypeMinusOne) {
    TLoaderMapping mapping;
    mapping.setupDefaultRuntimeClasses(nullptr, nullptr);
    EXPECT_EQ(mapping.m_widgetClasses, nullptr);
    TRuntimeClass** widgets = nullptr;
    TRuntimeClass** instances = nullptr;
    mapping.setupDefaultRuntimeClasses(&widgets, &instances);
    ASSERT_NE(widgets, nullptr);
    ASSERT_NE(instances, nullptr);
    // A row names a widget type and the classes expected in slot type - 1 of the two tables, so
    // type 26 is read from index 25. The rows with null classes, 13 and 105, are types without an
    // entry; reading 105 needs a table of at least 105 slots.
    struct Row {
        uint32_t type;
        TRuntimeClass* widget;
        TRuntimeClass* instance;
    };
    const Row rows[] = {
        {1, QV_RUNTIME_CLASS(TRepSource), QV_RUNTIME_CLASS(TSourceInstance)},
        {2, QV_RUNTIME_CLASS(TRepTarget), QV_RUNTIME_CLASS(TTargetInstance)},
        {26, QV_RUNTIME_CLASS(TRankWidget), QV_RUNTIME_CLASS(TRankInstance)},
        {45, QV_RUNTIME_CLASS(TERPDSQWidget), QV_RUNTIME_CLASS(TERPDSQInstance)},
        {97, QV_RUNTIME_CLASS(TMGExternalProcWidget), QV_RUNTIME_CLASS(TMGExternalProcInstance)},
        {13, nullptr, nullptr},
        {105, nullptr, nullptr},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(widgets[r.type - 1], r.widget) << r.type;
        EXPECT_EQ(instances[r.type - 1], r.instance) << r.type;
    }
    // The rows above check five filled slots; the count catches a class added to or lost from the
    // slots no row looks at. The comparison adds 0 or 1 per slot, and a new widget class means
    // raising 26 along with it.
    size_t filled = 0;
    for (size_t i = 0; i < TLoaderMapping::kRuntimeClassTableSize; ++i) filled += widgets[i] != nullptr;
    EXPECT_EQ(filled, 26u);
    EXPECT_EQ(mapping.ownsWidgetClasses(), 1);

    // A table the mapping has is handed out unchanged and stays the giver's.
    TRuntimeClass* mine[TLoaderMapping::kRuntimeClassTableSize] = {};
    // The mapping keeps the address of the array, so the array is declared before it and thus
    // outlives it. Being on the stack, the array must not be the mapping's to free, which is why
    // the widget flag has to read 0; the instance flag is separate and reads 1.
    TLoaderMapping other;
    other.m_widgetClasses = mine;
    TRuntimeClass** out = nullptr;
    other.setupDefaultRuntimeClasses(&out, nullptr);
    EXPECT_EQ(out, mine);
    EXPECT_EQ(other.ownsWidgetClasses(), 0);
    EXPECT_EQ(other.ownsInstanceClasses(), 1);
}

TEST(MappingIdShift, MovesTheMappingAndItsRecordsOnce) {
    TRefRepository host(u"REP");
    TLoaderMapping mapping(u"m", 10);
    auto* program = new TERPProgramInfo;
    program->m_mappingId = 10;
    mapping.m_erpPrograms.append(program);
    auto* own = new TMapVariable;
    own->m_mappingId = 10;
    mapping.m_variables.append(own);
    auto* copied = new TMapVariable;
    copied->m_mappingId = 10;
    copied->m_mappletMappingId = 5;
    mapping.m_variables.append(copied);
    auto* widget = new TExpressionWidget;
    widget->m_objectId = 4;
    mapping.add(widget);
    auto* instance = new TExpressionInstance;
    mapping.add(instance);
    instance->setMapping(&mapping);
    instance->setWidget(widget);

    mapping.setShortSkirtsIds();
    EXPECT_EQ(mapping.getMappingId(), 10u + kShift);
    EXPECT_EQ(program->m_mappingId, 10u + kShift);
    EXPECT_EQ(own->m_mappingId, 10u + kShift);
    EXPECT_EQ(own->m_mappletMappingId, 0u);
    EXPECT_EQ(copied->m_mappletMappingId, 5u + kShift);
    EXPECT_EQ(widget->getObjectId(), 4u + kShift);
    EXPECT_EQ(instance->getWidgetId(), 4u + kShift);

    // Without the already-moved check a second addition would wrap in 32 bits: 10 + 2 * 2147483647
    // is 4294967304, which leaves 8, an id that could belong to another mapping.
    mapping.setShortSkirtsIds();
    EXPECT_EQ(mapping.getMappingId(), 10u + kShift);
    EXPECT_EQ(copied->m_mappletMappingId, 5u + kShift);
    EXPECT_EQ(widget->getObjectId(), 4u + kShift);
}

// One rule for every id the shift touches: 0 stays 0, an id at or above the base counts as moved,
// and a second shift changes nothing.
TEST(MappingIdShift, ZeroStaysAndASecondShiftChangesNothing) {
    struct Case {
        uint32_t id;
        uint32_t shifted;
    };
    // The boundary lies between kShift - 1, which still moves, and kShift, which stays. Adding the
    // base to 0xFFFFFFFF would wrap to 2147483646, so leaving high ids alone also avoids overflow.
    const Case cases[] = {
        {0, 0},           {1, 1u + kShift},         {kShift - 1, 2u * kShift - 1},
        {kShift, kShift}, {kShift + 1, kShift + 1}, {0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        TLoaderMapping mapping(u"m", c.id);
        auto* program = new TERPProgramInfo;
        program->m_mappingId = c.id;
        mapping.m_erpPrograms.append(program);
        auto* variable = new TMapVariable;
        variable->m_mappingId = c.id;
        variable->m_mappletMappingId = c.id;
        mapping.m_variables.append(variable);
        auto* mapplet = new TMappletInstanceRef(u"mplt", c.id, u"i", 1);
        mapping.m_expandedMapplets.append(mapplet);
        for (int round = 0; round < 2; ++round) {
            mapping.setShortSkirtsIds();
            EXPECT_EQ(mapping.getMappingId(), c.shifted) << c.id << " round " << round;
            EXPECT_EQ(program->m_mappingId, c.shifted) << c.id << " round " << round;
            EXPECT_EQ(variable->m_mappingId, c.shifted) << c.id << " round " << round;
            EXPECT_EQ(variable->m_mappletMappingId, c.shifted) << c.id << " round " << round;
            EXPECT_EQ(mapplet->m_mappletMappingId, c.shifted) << c.id << " round " << round;
        }
    }
}

// A mapping without an id still moves the ids of its parts.
TEST(MappingIdShift, AMappingWithoutIdStillMovesItsParts) {
    // The mapping's id of 0 stays 0 in both rounds, so it can neither be a reason to leave early
    // nor tell whether the parts have been moved. In the second round the widget and the variable
    // must be recognised as moved by their own ids.
    TLoaderMapping mapping(u"m", 0);
    auto* widget = new TExpressionWidget;
    widget->m_objectId = 4;
    mapping.add(widget);
    auto* variable = new TMapVariable;
    variable->m_mappletMappingId = 6;
    mapping.m_variables.append(variable);
    for (int round = 0; round < 2; ++round) {
        mapping.setShortSkirtsIds();
        EXPECT_EQ(mapping.getMappingId(), 0u);
        EXPECT_EQ(widget->getObjectId(), 4u + kShift);
        EXPECT_EQ(variable->m_mappingId, 0u);
        EXPECT_EQ(variable->m_mappletMappingId, 6u + kShift);
    }
}

TEST(MappingDetach, EveryDefinitionGoesToTheSetOnceAndTheListsEmpty) {
    TLoaderMapping inner(u"mplt", 2);
    auto* innerWidget = new TFilterWidget;
    inner.add(innerWidget);
    inner.createMappletWidget();
    // The mapplet transformation belongs to the inner mapping, and adding it to the outer one
    // below makes the inner mapping reachable. That is how innerWidget, which is not added to the
    // outer mapping, comes to be collected and why the inner list is expected to be empty too.
    TMappletWidget* mappletWidget = inner.getMappletWidget();

    TLoaderMapping mapping(u"m", 1);
    auto* dbd = new TRepDBD;
    auto* source = new TRepSource;
    dbd->setSource(source);
    mapping.add(dbd);
    // The DBD holds the source, and the source is registered with the mapping here as well. It
    // still must not enter the set by itself: the loop at the end deletes the DBD and would then
    // delete the same source again.
    mapping.addSourceToWidgetList(dbd);
    auto* widget = new TExpressionWidget;
    mapping.add(widget);
    mapping.add(mappletWidget);
    mapping.createMappletWidget();
    TMappletWidget* own = mapping.getMappletWidget();
    mapping.m_usedObjects.append(own);

    RWTValSortedVector<TObject*> set;
    set.insert(widget);  // already there: not added twice
    mapping.appendWidgetSet(set);
    EXPECT_TRUE(mapping.m_dbdList.isEmpty());
    EXPECT_TRUE(mapping.m_usedObjects.isEmpty());
    EXPECT_TRUE(inner.m_usedObjects.isEmpty());
    EXPECT_EQ(mapping.getMappletWidget(), nullptr);
    std::vector<TObject*> held(set.begin(), set.end());
    std::vector<TObject*> expected = {dbd, widget, mappletWidget, own, innerWidget};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(held, expected);  // no source: its DBD holds it
    EXPECT_TRUE(std::is_sorted(held.begin(), held.end()));
    // The caller disposes of each object once; the mapplet transformations still name their
    // mappings, which outlive them here.
    inner.setMappletWidget(nullptr);
    // By now inner has let go of its mapplet transformation, which is among these objects; inner
    // is destroyed after the loop and would otherwise still point at it.
    for (TObject* object : held) delete object;
}

TEST(MappingVarParamManager, TheManagerIsBoundToTheMappingAndAsksItsVariables) {
    TLoaderMapping mapping(u"m", 1);
    auto* variable = new TMapVariable;
    variable->m_name = u"$$Rate";
    mapping.m_variables.append(variable);
    QvUString error(u"untouched");
    SVarParamManager* manager = mapping.createVarParamManager(&error);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(error, QvUString(u"untouched"));
    EXPECT_EQ(mapping.getVarParamManager(), manager);
    EXPECT_EQ(manager->getMapping(), &mapping);

    TExpressionInstance instance;
    // Instance id 3 has nothing in its upper 16 bits, so it lies in no mapplet and sees the
    // variable, whose mapplet instance id was left alone. The names differ in case, $$Rate and
    // $$RATE, and still match.
    instance.setInstanceId(3);
    int flag = 9;
    TObject* found = nullptr;
    EXPECT_EQ(manager->mappingVariableLookup(QvUString(u"$$RATE"), &instance, flag, found), 0);
    EXPECT_EQ(found, variable);
    EXPECT_EQ(flag, 0);
    // The result still holds the variable from the lookup before, so the null shows that a failed
    // lookup clears it instead of leaving the earlier one in place.
    EXPECT_EQ(manager->workflowVariableLookup(QvUString(u"$$RATE"), nullptr, nullptr, found), -1);
    EXPECT_EQ(found, nullptr);

    SVarParamManager* second = mapping.createVarParamManager(nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(mapping.getVarParamManager(), second);
}

TEST(MappingLookups, AVariableIsSoughtInTheInstancesMappletPartOnly) {
    TLoaderMapping mapping(u"m", 1);
    struct Var {
        uint32_t mapplet;
        const char16_t* name;
    };
    std::vector<TMapVariable*> made;
    // $$A exists twice, outside the mapplets and in mapplet instance 3, so a search by name alone
    // would return the same variable for both and be caught.
    for (const Var& v : {Var{0, u"$$A"}, Var{3, u"$$A"}, Var{3, u"$$B"}, Var{4, u"$$C"}}) {
        auto* variable = new TMapVariable;
        variable->m_mappletInstanceId = v.mapplet;
        variable->m_name = v.name;
        mapping.m_variables.append(variable);
        made.push_back(variable);
    }
    struct Case {
        uint32_t instanceId;
        const char16_t* name;
        int result;
        int index;
    };
    // The upper 16 bits of an instance id are the mapplet instance: 0x00030007 gives 3, and 7
    // gives 0. Neither part falls back to the other, so $$B is found from the first and missed
    // from the second.
    const Case cases[] = {
        {0x00030007, u"$$a", 0, 1}, {0x00030007, u"$$B", 0, 2}, {0x00030007, u"$$C", -1, -1},
        {7, u"$$A", 0, 0},          {7, u"$$B", -1, -1},
    };
    for (const Case& c : cases) {
        TExpressionInstance instance;
        instance.setInstanceId(c.instanceId);
        TMapVariable* out = made[0];
        EXPECT_EQ(mapping.variableLookup(QvUString(c.name), &instance, out), c.result);
        EXPECT_EQ(out, c.index < 0 ? nullptr : made[static_cast<size_t>(c.index)]);
    }
}

// A mapping with expression, input and target instances that all have a port "P".
class PortLookup : public ::testing::Test {
  protected:
    // Places a definition and an instance bound to it. The object type picks the instance class, 2
    // for a target and 46 for an input; the rest, the lookup of the last test included, get a
    // TExpressionInstance. The order of calls is the order in which the results of fieldLookup are
    // expected.
    TWidgetInstance* place(TRepTable* definition, const char16_t* name) {
        definition->m_objectId = ++m_nextDefinitionId;
        EXPECT_EQ(m_mapping.add(definition), 1);
        TWidgetInstance* instance = nullptr;
        switch (definition->getObjectType()) {
            case 2:
                instance = new TTargetInstance;
                break;
            case 46:
                instance = new TInputInstance;
                break;
            default:
                instance = new TExpressionInstance;
                break;
        }
        instance->setInstanceName(QvUString(name));
        instance->setInstanceId(m_mapping.nextInstanceId());
        instance->setMapping(&m_mapping);
        instance->setWidget(definition);
        m_mapping.add(instance);
        return instance;
    }
    static TRepWidget* withPort(TRepWidget* widget, const char16_t* name) {
        widget->setName(QvUString(name));
        auto* port = new TWidgetField;
        port->m_name = u"P";
        widget->addField(port);
        return widget;
    }
    TLoaderMapping m_mapping{u"m", 1};
    uint32_t m_nextDefinitionId = 0;
};

TEST_F(PortLookup, QualifiersPickOneInstanceOrTheTargetsAndEveryOtherCandidateIsListed) {
    TWidgetInstance* e1 = place(withPort(new TExpressionWidget, u"w1"), u"E1");
    TWidgetInstance* e2 = place(withPort(new TExpressionWidget, u"w2"), u"E2");
    TWidgetInstance* e3 = place(withPort(new TExpressionWidget, u"w3"), u"E3");
    place(withPort(new TInputWidget, u"in"), u"IN");
    auto* target = new TRepTarget;
    auto* field = new TTargetField;
    field->m_name = u"P";
    target->appendField(field);
    TWidgetInstance* t = place(target, u"T");

    struct Case {
        const char16_t* instanceName;
        const char16_t* second;
        std::vector<TWidgetInstance*> expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, {e2, e3}},
        {u"e3", nullptr, {e3}},
        {u"E1", nullptr, {}},  // the current instance is never a candidate
        {nullptr, u":td", {t}},
        {u"t", u":TD", {t}},
        {u"E2", u":TD", {}},
    };
    for (const Case& c : cases) {
        // Two entries, either of which may be null: the instance name and the marker :TD. Without
        // the marker the target is left out, and so is the input instance, although both have a
        // port P; with it a name has to be that of a target, so E2 with :TD finds nothing. Case is
        // ignored in both.
        const QvUChar* qualifiers[2] = {c.instanceName, c.second};
        RWTValOrderedVector<TTableField*> ports;
        RWTValOrderedVector<TWidgetInstance*> instances;
        m_mapping.fieldLookup(qualifiers, QvUString(u"P"), e1, &ports, &instances);
        std::vector<TWidgetInstance*> got(instances.begin(), instances.end());
        EXPECT_EQ(got, c.expected) << (c.instanceName ? QvUString(c.instanceName).toUtf8() : "-") << " "
                                   << (c.second ? QvUString(c.second).toUtf8() : "-");
        EXPECT_EQ(ports.entries(), instances.entries());
    }
    RWTValOrderedVector<TTableField*> ports;
    m_mapping.fieldLookup(nullptr, QvUString(u"NOPE"), e1, &ports, nullptr);
    EXPECT_TRUE(ports.isEmpty());
}

// A lookup that answers every call.
class AnsweringLookup : public TLookupWidget {
  public:
    void functionLookup(const QvUChar*, const QvUChar*, void**, TRepWidget** out) override { *out = this; }
};

TEST_F(PortLookup, AFunctionIsFoundOnlyOnAnUnconnectedInstanceOfTheSameMapplet) {
    qvSetMsgText(12741, u"12741 %s");
    TWidgetInstance* current = place(withPort(new TExpressionWidget, u"w"), u"EXP");
    auto* lookup = new AnsweringLookup;
    lookup->setName(QvUString(u"lkp"));
    TWidgetInstance* candidate = place(lookup, u"MP1.LKP");

    // The part after the first point is the call name; both must come from the same mapplet.
    candidate->setInstanceId(0x00010005);
    current->setInstanceId(0x00010002);
    EXPECT_EQ(m_mapping.matchFunctionInstance(QvUString(u"lkp"), current, candidate), 1);
    EXPECT_EQ(m_mapping.matchFunctionInstance(QvUString(u"MP1.LKP"), current, candidate), 0);
    TExpressionInstance outside;
    outside.setInstanceId(7);
    EXPECT_EQ(m_mapping.matchFunctionInstance(QvUString(u"lkp"), &outside, candidate), 0);

    zostrstream trace;
    current->setTraceStream(&trace);
    TWidgetInstance* foundInstance = nullptr;
    TRepWidget* foundDefinition = nullptr;
    m_mapping.functionLookup(nullptr, QvUString(u"LKP"), nullptr, current, foundInstance, foundDefinition);
    EXPECT_EQ(foundInstance, candidate);
    EXPECT_EQ(foundDefinition, lookup);
    EXPECT_TRUE(trace.str().isEmpty());

    // Connected into a pipeline, it is not a function.
    candidate->addDependency(new TWidgetDependency(0x00010005, 1, 0x00010002, 1, candidate));
    // Both results still point at the candidate from the call before, so the nulls show that the
    // refusal resets them. The refusal is also what writes to the trace, with %s replaced by the
    // full instance name.
    m_mapping.functionLookup(nullptr, QvUString(u"LKP"), nullptr, current, foundInstance, foundDefinition);
    EXPECT_EQ(foundInstance, nullptr);
    EXPECT_EQ(foundDefinition, nullptr);
    EXPECT_EQ(trace.str(), QvUString(u"12741 MP1.LKP"));
    // The instance belongs to the fixture's mapping and outlives this local stream, so the pointer
    // must be taken back before the stream goes out of scope.
    current->setTraceStream(nullptr);
}

}  // namespace
