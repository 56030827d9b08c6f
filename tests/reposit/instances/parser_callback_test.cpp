// The parser context callback: configuration answers, the aggregation level across instances,
// how ports, transformation calls, mapping variables and workflow variables are described to
// the parser, and the reference replacer.

#include <gtest/gtest.h>

#include <string>

#include "reposit/instances/xparserctxcb.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/tworkflow.h"

namespace {

// What the test lookups hand out.
const TMapVariable* g_variable = nullptr;
// The lookups below are plain functions, so a test passes them their answers through these globals
// and sets them before each call.
int g_aggContext = 0;
const TWorkflowVariable* g_workflowVariable = nullptr;
TRepWidget* g_widget = nullptr;

// The function returns nothing, so a lookup that finds nothing says so by a null variable. The
// remaining outputs are left as the caller set them.
void paramLookup(void*, const QvUChar*, const TMapVariable** variable, int* aggContext, void**, void**,
                 void**, void**, XMutex**) {
    *variable = g_variable;
    *aggContext = g_aggContext;
}

void workflowLookup(void*, const QvUChar*, const TWorkflowVariable** variable, void**, void**) {
    *variable = g_workflowVariable;
}

void functionLookup(void*, const QvUChar* const*, const QvUChar*, XMetadataBase**, TRepWidget** widget,
                    void**) {
    *widget = g_widget;
}

class Config : public XConfigManagerBase {
  public:
    // Knows a single key, which it answers with 20; another key returns -1 and leaves the value
    // alone.
    int getIntValue(const char* key, int& value) const override {
        if (std::string(key) != "MaxDecimalPrecision") return -1;
        value = 20;
        return 0;
    }
};

TEST(ParserCallback, ConfigurationWithoutAManagerLeavesTheParsersDefaults) {
    XParserContextCallback context(0, nullptr, 1);
    int value = 7;
    EXPECT_EQ(context.getConfigDebugPrintLevel(value), -1);
    EXPECT_EQ(context.getConfigDecMaxPrecision(value), -1);
    // The value is still 7 after two failed questions, so a caller can put its default there
    // first. The ASCII question differs: it succeeds without a manager and writes 1.
    EXPECT_EQ(value, 7);
    EXPECT_EQ(context.getConfigIsAscii(value), 0);
    EXPECT_EQ(value, 1);

    Config config;
    XParserContextCallback managed(0, &config, 1);
    EXPECT_EQ(managed.getConfigDecMaxPrecision(value), 0);
    EXPECT_EQ(value, 20);
    // A manager that does not know the key gives the same -1 as having no manager.
    EXPECT_EQ(managed.getConfigDebugPrintLevel(value), -1);
}

// The instance is told apart by its address, so two plain integers serve. Setting a again keeps
// level 2; setting b brings it to 0.
TEST(ParserCallback, TheAggregationLevelIsResetOnlyForAnotherInstance) {
    XParserContextCallback context;
    int a = 0, b = 0;
    context.setWidget(&a);
    context.noteWidgetAggLevel(2);
    context.setWidget(&a);
    EXPECT_EQ(context.getCurrentWidgetAggLevel(), 2);
    context.setWidget(&b);
    EXPECT_EQ(context.getCurrentWidgetAggLevel(), 0);
}

TEST(ParserCallback, AnUnsetLookupFindsNothing) {
    XParserContextCallback context;
    // A qualifier list ends with a null pointer, so this one is empty.
    const QvUChar* none[] = {nullptr};
    XMetadataPort port;
    XMetadataWidget widget;
    XMetadataMapVar mapVar;
    XMetadataWorkflowVar workflowVar;
    XMetadataBase* args[] = {nullptr};
    EXPECT_EQ(context.findPort(none, u"P", &port), -1);
    EXPECT_EQ(context.findWidget(none, u"F", args, &widget), -1);
    EXPECT_EQ(context.findMapVar(u"$$V", &mapVar), -1);
    EXPECT_EQ(context.findWorkflowVar(u"$$V", &workflowVar), -1);
}

TEST(ParserCallback, MappingVariablesAreDescribedByTypeAndAggregation) {
    XParserContextCallback context;
    context.setWidgetCallback(nullptr, &paramLookup, nullptr, nullptr);
    // The first row shows the order of the decisions: a parameter stays a parameter even with an
    // aggregation set. For the others the aggregation chooses the type, and no aggregation gives a
    // plain variable.
    struct Case {
        int isParameter;
        uint32_t aggregation;
        EXMapVarType expected;
    } cases[] = {
        {1, TMapVariable::AGG_MAX, XMAPVAR_PARAMETER}, {0, TMapVariable::AGG_NONE, XMAPVAR_VARIABLE},
        {0, TMapVariable::AGG_COUNT, XMAPVAR_COUNT},   {0, TMapVariable::AGG_MAX, XMAPVAR_MAX},
        {0, TMapVariable::AGG_MIN, XMAPVAR_MIN},
    };
    for (const Case& c : cases) {
        TMapVariable variable;
        variable.m_cDataType = 1002;
        variable.m_precision = 10;
        variable.m_isParameter = c.isParameter;
        variable.m_aggregation = c.aggregation;
        // Points at a local of this pass, which is valid because findMapVar is called before the
        // pass ends and the next pass sets the pointer anew.
        g_variable = &variable;
        g_aggContext = 1;
        XMetadataMapVar described;
        EXPECT_EQ(context.findMapVar(u"$$V", &described), 0);
        EXPECT_EQ(described.getMapVarType(), c.expected) << c.aggregation;
        EXPECT_EQ(described.getIsAggContext(), 1);
        // The precision is 10, but it becomes a character count for strings alone. The text
        // variable below, with precision 40, gives 40.
        EXPECT_EQ(static_cast<int>(described.getNumCharsMax()), 0);  // not a string
    }
    TMapVariable text;
    text.m_cDataType = 1003;
    text.m_precision = 40;
    text.m_scale = 0;
    g_variable = &text;
    g_aggContext = 0;
    XMetadataMapVar described(1);
    EXPECT_EQ(context.findMapVar(u"$$T", &described), 0);
    EXPECT_EQ(described.getDataType().getCode(), 1003);
    EXPECT_EQ(static_cast<int>(described.getNumCharsMax()), 40);
    EXPECT_EQ(described.getDataType60(), 1003);
    EXPECT_EQ(static_cast<int>(described.getNumCharsMax60()), 40);
    // The last pass of the loop used 1, so this 0 follows the lookup's new answer.
    EXPECT_EQ(described.getIsAggContext(), 0);
    // A null answer from the lookup turns into -1. It also drops the pointer to the local variable
    // before that goes out of scope.
    g_variable = nullptr;
    EXPECT_EQ(context.findMapVar(u"$$T", &described), -1);
}

TEST(ParserCallback, AStringWorkflowVariableHas600CharactersAndScale0) {
    XParserContextCallback context(1);
    context.setWflowCallback(&workflowLookup);
    TWorkflowVariable variable(1, QvUString(u"V"));
    variable.m_converterType = 1003;
    g_workflowVariable = &variable;
    XMetadataWorkflowVar described;
    // Set to 5 first, so that the 0 read below must have been written by the lookup and is not a
    // leftover default.
    described.setScale(5);
    EXPECT_EQ(context.findWorkflowVar(u"$$V", &described), 0);
    EXPECT_EQ(described.getDataType().getCode(), 1003);
    EXPECT_EQ(static_cast<int>(described.getScale()), 0);
    EXPECT_EQ(static_cast<int>(described.getNumCharsMax()), 600);
    // The reference in the description leads back to the very variable the lookup returned, not to
    // a copy of it.
    EXPECT_EQ(TWorkflowVarRef(described.getRef()).get(), &variable);
    g_workflowVariable = nullptr;
}

// Three calls share one argument list that ends with null. The argument's type 1005 must reach the
// description whether the transformation has no return port, has one, or the call has no name at
// all.
TEST(ParserCallback, ACallDescribesItsReturnPortOnlyWhenTheTransformationHasOne) {
    XParserContextCallback context;
    context.setWidgetCallback(nullptr, nullptr, &functionLookup, nullptr);
    // A transformation without fields has no return port. The call still succeeds, and the
    // description just leaves that part unset.
    TRepWidget none;
    g_widget = &none;
    XMetadata argument;
    argument.setDataType(1005, 1);
    XMetadataBase* args[] = {&argument, nullptr};
    const QvUChar* qualifiers[] = {u":LKP", nullptr};
    XMetadataWidget withoutReturn(1);
    EXPECT_EQ(context.findWidget(qualifiers, u"F", args, &withoutReturn), 0);
    EXPECT_EQ(withoutReturn.isRetPortMetadataSet(), 0);
    EXPECT_EQ(withoutReturn.getArgMetadata(0)->getDataType().getCode(), 1005);

    TRepWidget returning;
    auto* port = new TWidgetField;
    port->m_fieldId = 3;
    port->m_portType = 6;  // output and return
    port->m_cDataType = 1002;
    returning.addField(port);
    g_widget = &returning;
    XMetadataWidget withReturn(1);
    EXPECT_EQ(context.findWidget(qualifiers, u"F", args, &withReturn), 0);
    EXPECT_EQ(withReturn.isRetPortMetadataSet(), 1);
    EXPECT_EQ(withReturn.getRetPortMetadata()->getDataType().getCode(), 1002);
    // The port's id comes from m_fieldId, 3, and its reference leads to the same field object.
    EXPECT_EQ(withReturn.getRetPortMetadata()->getPortId(), 3);
    EXPECT_EQ(TPortRef(withReturn.getRetPortMetadata()->getRef()).get(), port);

    // Neither qualifiers nor a name, and no lookup of lookups: the arguments are still copied.
    const QvUChar* empty[] = {nullptr};
    XMetadataWidget anonymous(1);
    EXPECT_EQ(context.findWidget(empty, nullptr, args, &anonymous), 0);
    EXPECT_EQ(anonymous.getArgMetadata(0)->getDataType().getCode(), 1005);
    g_widget = nullptr;
    // With a name given, the null transformation from the lookup makes the call fail, unlike the
    // nameless call above, which returned 0.
    EXPECT_EQ(context.findWidget(qualifiers, u"F", args, &anonymous), -1);
}

TEST(ParserCallback, ATableFieldAndItsDescriptionConvertBothWays) {
    TWidgetField field;
    field.m_fieldId = 9;
    field.m_cDataType = 1003;
    field.m_precision = 12;
    field.m_portType = TTableField::PORT_INPUT;
    XMetadataPort port;
    // The last argument is 0 and the port's reference stays null, while the id, the type and the
    // length are still copied.
    XParserContextCallback::tableFieldToXMetadataPort(&field, &port, 0);
    EXPECT_TRUE(port.getRef().isNull());
    EXPECT_EQ(port.getPortId(), 9);
    EXPECT_EQ(static_cast<int>(port.getNumCharsMax()), 12);

    TWidgetField back;
    // A value that neither conversion produces, so both have to overwrite it: the string gives 12.
    back.m_precision = 99;
    XParserContextCallback::xMetadataToTableField(&port, &back);
    EXPECT_EQ(back.m_cDataType, 1003u);
    EXPECT_EQ(back.m_precision, 12);
    EXPECT_EQ(back.m_portType, TTableField::PORT_INPUT);
    XMetadata number;
    number.setDataType(1002, 1);
    // A character count on a number is ignored on the way back: the precision becomes 0, neither 5
    // nor the earlier 12.
    number.setNumCharsMax(5);
    XParserContextCallback::xMetadataToTableField(&number, &back);
    EXPECT_EQ(back.m_precision, 0);
}

TEST(ParserCallback, TheReplacerRefusesReferencesThatAreNotVariables) {
    // The cast picks the constructor that takes a name lookup, since a bare nullptr does not say
    // which type is meant.
    XRefReplacerCallback replacer(static_cast<TRepNameLookupFn>(nullptr), 0);
    QvUString out(u"kept");
    int replaced = 5;
    // On refusal both outputs keep what the caller had: the text "kept" and the count 5.
    EXPECT_EQ(replacer.replace(XRefInfo(nullptr), XREFINFO_WIDGET, out, replaced), -1);
    EXPECT_EQ(out, QvUString(u"kept"));
    EXPECT_EQ(replaced, 5);
    EXPECT_EQ(replacer.expectWidgetRef(), 0);
}

TEST(ParserCallback, WorkflowVariableTokens) {
    // The length counts the dollar signs and starts at the given position: "$$Count" is 7, and "x
    // $$A" read from 2 gives 3. Kind 1 is the single-dollar form, with or without a part after the
    // dot, so "$S1" has 3 characters and "$S1.Status" 10. A dot with nothing after it spoils the
    // whole token.
    struct Case {
        const char16_t* text;
        size_t start;
        int result;
        size_t length;
        int kind;
    } cases[] = {
        {u"$$Count + 1", 0, 1, 7, 0}, {u"$S1.Status", 0, 1, 10, 1}, {u"$S1", 0, 1, 3, 1},
        {u"$S1.", 0, 0, 0, -1},       {u"$$", 0, 0, 0, -1},         {u"x $$A", 2, 1, 3, 0},
        {u"$", 0, 0, 0, -1},          {u"$ A", 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        // Starts at 99, so that a row without a token must set the length to 0 and not merely
        // leave it.
        size_t length = 99;
        int kind = -1;
        EXPECT_EQ(TWorkflowVariable::containsValidTokenSyntax(QvUString(c.text), c.start, length, kind),
                  c.result)
            << QvUString(c.text).toUtf8();
        EXPECT_EQ(length, c.length) << QvUString(c.text).toUtf8();
        EXPECT_EQ(kind, c.kind) << QvUString(c.text).toUtf8();
    }
}

}  // namespace
