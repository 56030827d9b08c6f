// The common expression lookups, driven through real parses: local and remote ports with their
// implicit-link records, target ports written back with their own instance, placeholders outside
// a mapping, mapping variables, and port classification.

#include "reposit/instances/cmnlkp.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "reposit/instances/tparser.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/evalobj.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// The caller chooses the port id and nothing here checks it against the ids in use, so ids within
// one widget must be kept distinct by hand. The returned pointer lets a test ask about the port
// directly after the widget has it.
TWidgetField* addPort(TRepWidget* widget, const char16_t* name, uint32_t id, int portType,
                      uint32_t cType = 1002) {
    auto* port = new TWidgetField;
    port->m_name = name;
    port->m_fieldId = id;
    port->m_portType = portType;
    port->m_cDataType = cType;
    widget->addField(port);
    port->setParentTable(widget);
    return port;
}

// An expression is tied to its port by id through m_outputFieldId, not by pointer, so portId has
// to match the id given to addPort. Expression ids are a separate count: in the fixture below
// expression 1 belongs to port 3, RIX.
void addEval(TRepWidget* widget, uint32_t expressionId, uint32_t portId, int kind, const char16_t* text) {
    auto* eval = new TEvalObject(expressionId, text);
    eval->m_outputFieldId = portId;
    eval->m_exprType = kind;
    eval->setParent(widget);
    widget->addEval(eval);
}

// A mapping with expressions E1 (ports IN1, OUT1, RIX, a rank index, and P) and E2 (P, an output,
// and V, a variable port), and two instances T1 and T2 of one target with column P.
class CommonLookup : public ::testing::Test {
  protected:
    // The order matters: the mapping gets its repository before its variable manager is made, the
    // widgets get their ports before they are placed, and T1 is placed before T2 because T2 reuses
    // the definition that T1 brings into the mapping.
    void SetUp() override {
        mapping.changeReposit(&repository);
        ASSERT_NE(mapping.createVarParamManager(nullptr), nullptr);
        e1Widget = new TExpressionWidget;
        addPort(e1Widget, u"IN1", 1, TTableField::PORT_INPUT);
        addPort(e1Widget, u"OUT1", 2, TTableField::PORT_OUTPUT);
        addPort(e1Widget, u"RIX", 3, TTableField::PORT_INPUT | TTableField::PORT_OUTPUT);
        addPort(e1Widget, u"P", 4, TTableField::PORT_OUTPUT);
        // RIX carries both direction bits, so its port type alone would let it through as an
        // input. This rank index expression is what sets it apart from IN1.
        addEval(e1Widget, 1, 3, TEvalObject::EXPR_RANKINDEX, u"");
        addEval(e1Widget, 2, 2, TEvalObject::EXPR_GENERAL, u"IN1 + 1");
        // Run after the last port is added, so that the highest id is 4 here and a port made by a
        // lookup gets 5. A test that adds ports later has to run it again.
        e1Widget->setHighestFieldId();
        auto* e2Widget = new TExpressionWidget;
        addPort(e2Widget, u"P", 1, TTableField::PORT_OUTPUT);
        // The 0x20 bit beside the output bit is what isVariablePort answers for, as the
        // classification test at the end shows. It makes V unusable from E1 although V is also an
        // output.
        addPort(e2Widget, u"V", 2, TTableField::PORT_OUTPUT | 0x20);
        target = new TRepTarget;
        auto* column = new TTargetField;
        column->m_name = u"P";
        column->m_cDataType = 1002;
        target->appendField(column);
        e1 = place(e1Widget, u"E1", new TExpressionInstance);
        e2 = place(e2Widget, u"E2", new TExpressionInstance);
        t1 = place(target, u"T1", new TTargetInstance);
        // Passing no definition makes place use the shared target. T1 and T2 therefore have the
        // same column object, and a reference to P can be told apart by its instance and not by
        // its field.
        t2 = place(nullptr, u"T2", new TTargetInstance);
        parser = TRepParserAccess::getGlobalParserAccess()->getParser(XMODE_TRANSFORMATION);
        ASSERT_NE(parser, nullptr);
    }
    void TearDown() override {
        // The input ports the lookups made for links go with their link records.
        e1->cleanUpObjects(1);
        // The parser access is global and outlives the fixture, so placeholder ports and name
        // strings left in its arrays would be counted by the next test.
        TRepParserAccess::getGlobalParserAccess()->clearParserArrays();
    }
    // Places an instance in the mapping, adding its definition first when one is given. A null
    // definition means the shared target, which is in the mapping already and must not be added a
    // second time; it needs the target member to be set.
    TWidgetInstance* place(TRepTable* definition, const char16_t* name, TWidgetInstance* instance) {
        if (definition != nullptr) {
            definition->m_objectId = ++nextDefinitionId;
            EXPECT_EQ(mapping.add(definition), 1);
        }
        instance->setInstanceName(QvUString(name));
        instance->setInstanceId(mapping.nextInstanceId());
        instance->setMapping(&mapping);
        instance->setWidget(definition != nullptr ? definition : target);
        mapping.add(instance);
        return instance;
    }
    // Renders the expression of the latest parse back to text. Ports come out under the names the
    // lookups gave them, which is how a mirror port's new name or a target's own spelling becomes
    // visible.
    QvUString written() {
        QvUString out;
        parser->getExprString(out);
        return out;
    }

    // Members are destroyed in reverse order, so the mapping goes before the repository it points
    // to. Keep the repository declared first.
    TRefRepository repository;
    TLoaderMapping mapping{u"m", 1};
    uint32_t nextDefinitionId = 0;
    TExpressionWidget* e1Widget = nullptr;
    TRepTarget* target = nullptr;
    TWidgetInstance *e1 = nullptr, *e2 = nullptr, *t1 = nullptr, *t2 = nullptr;
    TRepParser* parser = nullptr;
    // The value is not used, just the address: it serves as the parse context that the lookups
    // carry into link records and mirror ports.
    int context = 0;
};

// A local port leaves a record with the receiving end filled in and the sending end null, since no
// link has to be made for it. The refused texts must leave no record behind.
TEST_F(CommonLookup, ALocalInputPortIsRecordedAndOutputOnlyOrRankIndexPortsAreRefused) {
    e1->initializeForParsing(nullptr);
    ASSERT_EQ(parser->parse(u"IN1 * 2", e1), 0) << parser->getError().toUtf8();
    ASSERT_EQ(e1->getNewParseList()->entries(), 1u);
    const InstFld& record = *(*e1->getNewParseList())[0];
    EXPECT_EQ(record.m_fromInstance, nullptr);
    EXPECT_EQ(record.m_fromField, nullptr);
    EXPECT_EQ(record.m_toInstance, e1);
    EXPECT_EQ(record.m_toField, e1Widget->getField(QvUString(u"IN1")));
    EXPECT_EQ(record.m_context, nullptr);
    EXPECT_EQ(written(), QvUString(u"IN1 * 2"));

    // Three reasons for refusal: OUT1 is output only, RIX has an input bit but a rank index
    // expression, and e2.P is a port of another instance while the parse has no context.
    for (const char16_t* text : {u"OUT1", u"RIX", u"e2.P"}) {
        // Each text starts from a fresh initialisation, so a record left by IN1 * 2 or by the
        // previous text cannot be mistaken for one of its own.
        e1->initializeForParsing(nullptr);
        EXPECT_EQ(parser->parse(text, e1), -1) << QvUString(text).toUtf8();
        EXPECT_TRUE(e1->getNewParseList()->isEmpty());
    }
    e1->cleanUpObjects(0);
}

TEST_F(CommonLookup, ARemotePortGetsAMirrorInputPortReusedWithinTheParse) {
    e1->initializeForParsing(&context);
    // The two references differ in case alone and name one port, so the second must find the
    // mirror made for the first. One record in each list and the same name twice in the written
    // text show that it did.
    ASSERT_EQ(parser->parse(u"E2.P + e2.p", e1), 0) << parser->getError().toUtf8();
    ASSERT_EQ(e1->getParseFieldList()->entries(), 1u);
    ASSERT_EQ(e1->getNewParseList()->entries(), 1u);
    const InstFld& link = *(*e1->getParseFieldList())[0];
    EXPECT_EQ(link.m_fromInstance, e2);
    EXPECT_EQ(link.m_toInstance, e1);
    EXPECT_EQ(link.m_context, &context);
    TTableField* mirror = link.m_toField;
    ASSERT_NE(mirror, nullptr);
    // The link record and the parse record share the mirror, so code that deletes the port through
    // one of them has to mind the other.
    EXPECT_EQ((*e1->getNewParseList())[0]->m_toField, mirror);
    // E1 has a port P already: the mirror takes the next free name and id.
    EXPECT_EQ(mirror->m_name, QvUString(u"P1"));
    // The highest id in E1 was 4, for its own P, so the mirror gets 5.
    EXPECT_EQ(mirror->m_fieldId, 5u);
    // The port mirrored is an output of E2. On E1's side it receives the value, so it has the
    // input bit and no other.
    EXPECT_EQ(mirror->m_portType, TTableField::PORT_INPUT);
    EXPECT_EQ(mirror->getParentTable(), e1Widget);
    EXPECT_EQ(mirror->m_marker, &context);
    EXPECT_EQ(written(), QvUString(u"P1 + P1"));

    // A variable port elsewhere is never mirrored; without a parse context nothing is searched.
    EXPECT_EQ(parser->parse(u"E2.V", e1), -1);
    // The same text that resolved above now fails, and the null context is the sole difference.
    e1->initializeForParsing(nullptr);
    EXPECT_EQ(parser->parse(u"E2.P", e1), -1);
}

// The port made for a link goes with its record when the parse's links are cleaned up, unless the
// transformation took it among its ports meanwhile (the sanitizer build sees a leak or a double free).
TEST_F(CommonLookup, AMirrorPortGoesWithItsRecordUnlessItsTransformationTookIt) {
    e1->initializeForParsing(&context);
    ASSERT_EQ(parser->parse(u"E2.P", e1), 0) << parser->getError().toUtf8();
    // Nobody took this mirror, so the clean-up has to delete it together with its record.
    e1->cleanUpObjects(1);
    EXPECT_EQ(e1->getParseFieldList()->entries(), 0u);

    // The first mirror is gone, so this parse has to build another one. The pointer for the second
    // half is read from the new record.
    e1->initializeForParsing(&context);
    ASSERT_EQ(parser->parse(u"E2.P", e1), 0) << parser->getError().toUtf8();
    auto* taken = dynamic_cast<TWidgetField*>((*e1->getParseFieldList())[0]->m_toField);
    ASSERT_NE(taken, nullptr);
    // From here on the widget holds the port, and the clean-up may drop the record but not the
    // port.
    ASSERT_EQ(e1Widget->addField(taken), 1);
    e1->cleanUpObjects(1);
    // Reading the id through taken is part of the check: had the clean-up deleted the port, this
    // would read freed memory before the lookup in the widget even ran.
    EXPECT_NE(e1Widget->getField(taken->m_fieldId), nullptr);
}

// The name search tries P, which E1 has, then P1, added here, and settles on P2. The id does not
// follow the name's number: it is one above the highest, 9 + 1 = 10.
TEST_F(CommonLookup, MirrorNamesCountUpPastTakenNames) {
    addPort(e1Widget, u"P1", 9, TTableField::PORT_OUTPUT);
    // Without this the highest id would still be 4 from the fixture, and the new port with id 9
    // would not count.
    e1Widget->setHighestFieldId();
    e1->initializeForParsing(&context);
    ASSERT_EQ(parser->parse(u"E2.P", e1), 0) << parser->getError().toUtf8();
    EXPECT_EQ((*e1->getParseFieldList())[0]->m_toField->m_name, QvUString(u"P2"));
    EXPECT_EQ((*e1->getParseFieldList())[0]->m_toField->m_fieldId, 10u);
}

TEST_F(CommonLookup, AnAmbiguousRemoteNameIsUnresolved) {
    auto* e3Widget = new TExpressionWidget;
    addPort(e3Widget, u"P", 1, TTableField::PORT_OUTPUT);
    place(e3Widget, u"E3", new TExpressionInstance);
    // The context lets the lookup search other instances. With a null one the parse would fail for
    // that reason alone and say nothing about ambiguity.
    e1->initializeForParsing(&context);
    // Unqualified, P is E1's own output port (refused) and E2's and E3's: no choice is made.
    EXPECT_EQ(parser->parse(u"P", e1), -1);
    EXPECT_TRUE(e1->getParseFieldList()->isEmpty());
}

TEST_F(CommonLookup, EachTargetInstanceIsNamedWhenWrittenBack) {
    e1->initializeForParsing(nullptr);
    // The second reference is spelled t2 and is written back as T2, so the text comes from the
    // instance's name and not from the input.
    ASSERT_EQ(parser->parse(u":TD.T1.P + :TD.t2.P + :TD.T1.P", e1), 0) << parser->getError().toUtf8();
    EXPECT_EQ(written(), QvUString(u":TD.T1.P + :TD.T2.P + :TD.T1.P"));
    TRepParserAccess* access = TRepParserAccess::getGlobalParserAccess();
    // Three references name two distinct instances, so two placeholder ports are enough: the
    // second use of T1 shares the port of the first.
    EXPECT_EQ(access->getPlaceholderPorts()->entries(), 2u);
    EXPECT_EQ(target->m_instanceLink, t1);  // the last one reached
    // Repeating the parse checks that the arrays belong to the latest parse. If they grew, the
    // counts below would be above one after three rounds.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(parser->parse(u":TD.T2.P", e1), 0);
    EXPECT_EQ(written(), QvUString(u":TD.T2.P"));
    EXPECT_EQ(access->getPlaceholderPorts()->entries(), 1u);
    EXPECT_EQ(access->getNameStrings()->entries(), 1u);
    e1->cleanUpObjects(0);
}

TEST_F(CommonLookup, MappingVariablesComeFromTheMappingAndAggregatorsAreAnAggregationContext) {
    auto* variable = new TMapVariable;
    variable->m_name = u"$$Rate";
    variable->m_cDataType = 1002;
    mapping.m_variables.append(variable);
    // Starts at a value the lookup does not give, so a lookup that leaves it untouched fails the
    // check for 0.
    int aggregation = -1;
    const TMapVariable* found = nullptr;
    // The stored name is $$Rate and the lookup asks for $$RATE, so the match ignores case. The
    // null arguments are results this caller does not want.
    TRepCommonLkup::paramLookup(e1, u"$$RATE", &found, &aggregation, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    EXPECT_EQ(found, variable);
    EXPECT_EQ(aggregation, 0);

    // This instance was given no mapping, so there are no variables to search and a name starting
    // with $$ gets a placeholder instead.
    TAggregateInstance aggregator;
    aggregator.setObjectType(9);
    TRepCommonLkup::paramLookup(&aggregator, u"$$X", &found, &aggregation, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    EXPECT_EQ(aggregation, 1);
    ASSERT_NE(found, nullptr);  // outside a mapping: a placeholder
    EXPECT_EQ(found->m_name, QvUString(u"$$X"));
    EXPECT_EQ(found->m_dataType, 4u);
    // A name without the $$ prefix gets no placeholder. The result still points to the one from
    // the call above, so the lookup must write null itself.
    TRepCommonLkup::paramLookup(&aggregator, u"X", &found, &aggregation, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    EXPECT_EQ(found, nullptr);
}

// ---- outside a mapping ----

class FreeLookup : public ::testing::Test {
  protected:
    void SetUp() override {
        widget.setName(QvUString(u"EXP"));
        addPort(&widget, u"IN1", 1, TTableField::PORT_INPUT);
        instance.setInstanceName(QvUString(u"EXP"));
        instance.setWidget(&widget);
        // The null context rules out links to other instances, so what resolves below is a local
        // port or a placeholder.
        instance.initializeForParsing(nullptr);
        parser = TRepParserAccess::getGlobalParserAccess()->getParser(XMODE_TRANSFORMATION);
        ASSERT_NE(parser, nullptr);
    }
    void TearDown() override {
        instance.cleanUpObjects(1);
        TRepParserAccess::getGlobalParserAccess()->clearParserArrays();
    }
    // Declared before the instance that points to it, so the widget is still there while the
    // instance is destroyed.
    TExpressionWidget widget;
    TExpressionInstance instance;
    TRepParser* parser = nullptr;
};

TEST_F(FreeLookup, TargetQualifiedPortsAndCallsGetPlaceholders) {
    TRepParserAccess* access = TRepParserAccess::getGlobalParserAccess();
    // With no mapping to search, the whole reference text becomes the placeholder's name. Its
    // type, 1003, also differs from the 1002 of the real column in the other fixture.
    ASSERT_EQ(parser->parse(u":TD.T.P", &instance), 0) << parser->getError().toUtf8();
    ASSERT_EQ(access->getPlaceholderPorts()->entries(), 1u);
    EXPECT_EQ((*access->getPlaceholderPorts())[0]->m_name, QvUString(u":TD.T.P"));
    EXPECT_EQ((*access->getPlaceholderPorts())[0]->m_cDataType, 1003u);
    // The :TD prefix is matched with case, unlike the instance and port names in a mapping.
    // Without the prefix, as in the next parse, a qualified name gets no placeholder either.
    EXPECT_EQ(parser->parse(u":td.T.P", &instance), -1);
    EXPECT_EQ(parser->parse(u"T.P", &instance), -1);

    ASSERT_EQ(parser->parse(u":LKP.f(IN1)", &instance), 0) << parser->getError().toUtf8();
    ASSERT_EQ(access->getPlaceholderWidgets()->entries(), 1u);
    EXPECT_EQ((*access->getPlaceholderWidgets())[0]->m_callName, QvUString(u":LKP.f"));
    // An unknown prefix is refused, and the failed parse also leaves the array empty, so the
    // placeholder of the call before it is gone.
    EXPECT_EQ(parser->parse(u":XYZ.f(IN1)", &instance), -1);
    EXPECT_TRUE(access->getPlaceholderWidgets()->isEmpty());
}

// Port classification draws on two sources: bits of the port type for variable and join size
// ports, and the kind of the expression tied to the port's id for group-by and rank ports.
TEST(CommonLookupTables, ExpressionsAndPortClassification) {
    TRepWidget widget;
    TWidgetField* plain = addPort(&widget, u"A", 1, TTableField::PORT_OUTPUT | 0x20);
    TWidgetField* group = addPort(&widget, u"B", 2, TTableField::PORT_INPUT | 0x40);
    TWidgetField* rank = addPort(&widget, u"C", 3, TTableField::PORT_INPUT);
    addEval(&widget, 1, 2, TEvalObject::EXPR_GROUPBY, u"");
    addEval(&widget, 2, 3, TEvalObject::EXPR_RANKPORT, u"");
    addEval(&widget, 3, 1, TEvalObject::EXPR_GENERAL, u"B + 1");
    EXPECT_EQ(QvUString(TRepCommonLkup::getExpression(&widget, 1)), QvUString(u"B + 1"));
    // A port without an expression gives a null pointer rather than an empty text, so callers must
    // test before they build a string from it.
    EXPECT_EQ(TRepCommonLkup::getExpression(&widget, 9), nullptr);
    EXPECT_EQ(TRepCommonLkup::isVariablePort(plain), 1);
    EXPECT_EQ(TRepCommonLkup::isVariablePort(group), 0);
    // Compared with zero because the answer is merely nonzero; do not rely on it being 1 as with
    // the other classifiers.
    EXPECT_NE(TRepCommonLkup::isJoinSizePort(group), 0);
    EXPECT_EQ(TRepCommonLkup::isGroupBy(group), 1);
    // Port C does have an expression, but of the rank kind, so the kind decides and not the mere
    // presence of one.
    EXPECT_EQ(TRepCommonLkup::isGroupBy(rank), 0);
    EXPECT_EQ(TRepCommonLkup::isRankPort(rank), 1);

    // Group-by is answered from the expressions of the port's table. A port with no table gives 0
    // and raises an assertion, which the scope below counts, so the scope must exist before the
    // call.
    TWidgetField orphan;
    RefAssertScope asserts;
    EXPECT_EQ(TRepCommonLkup::isGroupBy(&orphan), 0);
    EXPECT_GE(asserts.count(), 1u);
}

}  // namespace
