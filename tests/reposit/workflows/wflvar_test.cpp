// Workflow variables, persisted values and events: the token syntax, display names, the archive
// forms and hostile bytes, the XML forms and the messages that refuse an import, event ids, and
// the built-in variable table with the workflow's operations on it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/vars/svarparam.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/workflows/wfdefvar.h"
#include "reposit/xml/exptctxt.h"
#include "tests/host/refassert.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/reposit/workflows/tasktestkit.h"
#include "tests/support/hostilebytes.h"
#include "tests/support/xmlimport.h"

namespace {

using msgs_test::blockTags;
using msgs_test::readRoot;
using msgs_test::writeRoot;

// ---- tokens ----

TEST(WorkflowVariableTokens, TheTokenFormsAndTheirKindsAndLengths) {
    // Each row is probed at offset 0. The length counts the dollar signs, so "$$a" gives 3, and
    // the kind is 0 for a "$$" token and 1 for a single "$". The last column is for
    // isValidTokenSyntax, which wants the whole text to be one token: "$$v+1" opens with the three
    // characters "$$v", so it is found with length 3, but the rest makes the whole text invalid. A
    // dot with no name after it, as in "$S1.", gives no token, not even the part before the dot.
    struct Case {
        const char16_t* text;
        int found;
        size_t length;
        int kind;  // -1: left untouched
        int whole;
    };
    const Case cases[] = {
        {u"$$", 0, 0, -1, 0},          {u"$", 0, 0, -1, 0},          {u"$.", 0, 0, -1, 0},
        {u"$S1.", 0, 0, -1, 0},        {u"$a", 1, 2, 1, 1},          {u"$$a", 1, 3, 0, 1},
        {u"$$v+1", 1, 3, 0, 0},        {u"$S1.Status", 1, 10, 1, 1}, {u"$QVSessionLogFile", 1, 17, 1, 1},
        {u"$\uFF3Fx.y_1", 1, 7, 1, 1}, {u"x$$a", 0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        const QvUString text(c.text);
        // Both outputs start at values that a result can't be confused with. After a failed probe
        // the length must be 0, so the call has to write it, while the kind must still be -1, so
        // the call has to leave it alone.
        size_t length = 99;
        int kind = -1;
        EXPECT_EQ(TWorkflowVariable::containsValidTokenSyntax(text, 0, length, kind), c.found)
            << text.toUtf8();
        EXPECT_EQ(length, c.length) << text.toUtf8();
        EXPECT_EQ(kind, c.kind) << text.toUtf8();
        EXPECT_EQ(TWorkflowVariable::isValidTokenSyntax(text), c.whole) << text.toUtf8();
    }
    QvUString token;
    // The starting 7 is no expected answer, so a call that doesn't write the position shows up. In
    // the text below, the lone "$" at index 4 has no name after it and is passed over, and the
    // search goes on to the "$$" at index 8.
    size_t position = 7;
    EXPECT_EQ(TWorkflowVariable::findValidTokenSyntax(QvUString(u"a + $ + $$b1 * 2"), 0, token, position), 1);
    EXPECT_EQ(token.toUtf8(), "$$b1");
    EXPECT_EQ(position, 8u);
    // From inside a user token, its tail is a token of its own.
    EXPECT_EQ(TWorkflowVariable::findValidTokenSyntax(QvUString(u"a + $$b1"), 5, token, position), 1);
    EXPECT_EQ(token.toUtf8(), "$b1");
    EXPECT_EQ(position, 5u);
    // From index 6 just "b1" is left, which has no dollar sign. A failed search empties the token
    // and sets the position to 0. Since 0 is also the index of a token at the start of a text, a
    // caller has to read the return value and not the position.
    EXPECT_EQ(TWorkflowVariable::findValidTokenSyntax(QvUString(u"a + $$b1"), 6, token, position), 0);
    EXPECT_TRUE(token.isEmpty());
    EXPECT_EQ(position, 0u);
}

// A built-in token with a dot splits at the dot and loses its "$": "$S1.Status" gives "S1" and
// "Status". One without a dot has no instance, and its name keeps the "$". User tokens with "$$"
// are refused here, although they are valid tokens elsewhere.
TEST(WorkflowVariableTokens, BuiltInTokensSplitIntoInstanceAndName) {
    struct Case {
        const char16_t* text;
        int result;
        const char* instance;
        const char* name;
    };
    const Case cases[] = {
        {u"$S1.Status", 1, "S1", "Status"},
        {u"$QVSessionLogFile", 1, "", "$QVSessionLogFile"},
        {u"$$V", 0, "", ""},
        {u"$S1.", 0, "", ""},
    };
    for (const Case& c : cases) {
        // The junk text proves that a refused token empties both outputs instead of leaving what
        // the caller had in them.
        QvUString instance(u"junk"), name(u"junk");
        EXPECT_EQ(TWorkflowVariable::parseBuiltInVariable(QvUString(c.text), instance, name), c.result);
        EXPECT_EQ(instance.toUtf8(), c.instance);
        EXPECT_EQ(name.toUtf8(), c.name);
    }
    TWorkflowVariable user(1, QvUString(u"V"));
    EXPECT_EQ(user.getDispName().toUtf8(), "$$V");
    // The third constructor argument makes this a built-in. Its display name is put together from
    // two fields, the instance name and the variable's own name, so m_taskInstanceName has to be
    // set before getDispName gives the full token. A user variable needs just its name behind
    // "$$".
    TWorkflowVariable builtIn(2, QvUString(u"Status"), 1);
    builtIn.m_taskInstanceName = u"S1";
    EXPECT_EQ(builtIn.getDispName().toUtf8(), "$S1.Status");
}

// ---- archive ----

std::unique_ptr<TWorkflowVariable> wflvarPopulated() {
    auto v = std::make_unique<TWorkflowVariable>(5, QvUString(u"Count"));
    v->m_workflowId = 9;
    v->m_description = u"counts";
    v->setDataType(4);
    v->m_defaultValue = u"3";
    v->m_isNewVariable = 1;
    v->m_extraText = u"x";
    v->m_taskInstanceId = 0;
    v->m_varFlags = TWorkflowVariable::kPersistent;
    return v;
}

// Three checks are made for each class: the tags of the block in their order, that the bytes read
// back as the same class, and that writing the result again gives the same bytes. The last one
// covers the fields without naming them, but it can show a lost field only if the field was set to
// something other than its default, which is why the objects are filled in first.
TEST(WorkflowVariableArchive, EveryClassKeepsItsFieldsAndItsTagOrder) {
    auto variable = wflvarPopulated();
    EXPECT_EQ(blockTags(*variable, 1), (std::vector<short>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14}));
    std::unique_ptr<TObject> back = readRoot(writeRoot(*variable));
    auto* v = msgs_test::as<TWorkflowVariable>(back);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getDispName().toUtf8(), "$$Count");
    // The helper that fills the variable sets data type 4 and doesn't touch this field itself, so
    // the pair of 4 and 1002 is a rule of the class that has to hold after reading too.
    EXPECT_EQ(v->m_converterType, 1002u);
    EXPECT_EQ(v->m_varFlags, 1u);
    EXPECT_EQ(writeRoot(*v), writeRoot(*variable));

    TWorkflowEvent event(4, QvUString(u"done"));
    event.m_description = u"d";
    event.m_firstCode = 1;
    event.m_secondCode = 2;
    event.m_workflowId = 9;
    event.m_folderId = 41;
    EXPECT_EQ(blockTags(event, 1), (std::vector<short>{1, 2, 3, 4, 5, 6, 7}));
    back = readRoot(writeRoot(event));
    ASSERT_NE(msgs_test::as<TWorkflowEvent>(back), nullptr);
    EXPECT_EQ(writeRoot(*back), writeRoot(event));

    // No variable is attached here, so the pointer's tag is left out of the block and the value
    // can be read back alone. The next test attaches one and gets the opposite outcome.
    TWflowVarPersistValue value;
    value.m_firstId = 1;
    value.m_valueText = u"7";
    value.m_lastId = 6;
    EXPECT_EQ(blockTags(value, 1), (std::vector<short>{1, 2, 3, 4, 6})) << "no variable, no tag 5";
    back = readRoot(writeRoot(value));
    ASSERT_NE(msgs_test::as<TWflowVarPersistValue>(back), nullptr);
    EXPECT_EQ(writeRoot(*back), writeRoot(value));
}

TEST(WorkflowVariableArchive, APersistedValueAloneCannotOwnItsVariable) {
    // The variable is the workflow's; a value read alone leaves it without an owner.
    TWorkflowVariable variable(1, QvUString(u"V"));
    TWflowVarPersistValue value;
    value.m_variable = &variable;
    // With the pointer set, tag 5 takes its place between 4 and 6. Writing works; it is the
    // reading below that gives null, because nothing in this archive owns the variable that the
    // value points to.
    EXPECT_EQ(blockTags(value, 1), (std::vector<short>{1, 2, 3, 4, 5, 6}));
    RefAssertScope asserts;
    EXPECT_EQ(readRoot(writeRoot(value)), nullptr);
}

// Each run starts from a valid archive of one class and is given the same reader and writer as the
// round trips. A class that gets a new field should have it filled in here as well, or the bytes
// of that field are hardly exercised.
TEST(WorkflowVariableArchive, EveryClassSurvivesHostileBytes) {
    auto variable = wflvarPopulated();
    expectHostileBytesReadOrFailWithoutHarm(writeRoot(*variable), readRoot, writeRoot);
    TWorkflowEvent event(4, QvUString(u"done"));
    expectHostileBytesReadOrFailWithoutHarm(writeRoot(event), readRoot, writeRoot);
    TWflowVarPersistValue value;
    value.m_valueText = u"7";
    expectHostileBytesReadOrFailWithoutHarm(writeRoot(value), readRoot, writeRoot);
}

// ---- XML ----

class WflVarXml : public ::testing::Test {
  protected:
    void SetUp() override {
        tasktest::installCatalogue();
        // The two texts carry placeholders so that a test can check the arguments and their order
        // as well as the number. For 32269 the value comes first and the variable's name second,
        // as in "32269 1.5 Count".
        qvSetMsgText(32207, QvUString(u"32207 %s"));
        qvSetMsgText(32269, QvUString(u"32269 %s %s"));
    }
    // The message catalogue is shared by the whole process, so it is emptied again to keep these
    // texts out of later tests.
    void TearDown() override { qvSetMsgCatalogue({}); }
    // The host must stay declared before the driver, which takes its address while it is being
    // built. Members are destroyed in reverse order, so the host also outlives the driver.
    tasktest::TaskHost host;
    ximport::ImportDriver driver{&host, nullptr, false};
};

TEST_F(WflVarXml, VariablesGoOutAndComeBackOrAreRefusedByTheirMessage) {
    struct Case {
        const char16_t* name;
        const char16_t* userDefined;
        const char16_t* type;
        const char16_t* value;
        int result;
        const char* error;
        const char* defaultAfter;
    };
    // A refused default still ends up in the object: "1.5" fails as an integer, yet m_defaultValue
    // holds "1.5" afterwards, so a caller must go by the result and not by the fields. The type is
    // matched without regard to case, since "INTEGER" fails on its value with 32269 and not on its
    // type with 32207. A built-in accepts the value 5 but drops it.
    const Case cases[] = {
        {u"Count", u"YES", u"integer", u"12", 1, "", "12"},
        {u"Count", u"YES", u"INTEGER", u"1.5", 0, "32269 1.5 Count", "1.5"},
        {u"Count", u"YES", u"integer", u"Count", 0, "32269 Count Count", "Count"},
        {u"When", u"YES", u"date/time", u"02/03/2004", 1, "", "02/03/2004"},
        {u"When", u"YES", u"date/time", u"soon", 0, "32269 soon When", "soon"},
        {u"Text", u"YES", u"string", u"Text2", 1, "", "Text2"},
        {u"Text", u"YES", u"colour", u"", 0, "32207 Text", ""},
        {u"Status", u"NO", u"integer", u"5", 1, "", ""},  // a built-in keeps no default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(QvUString(c.name).toUtf8()) + " " + QvUString(c.value).toUtf8());
        ximport::XmlDoc doc(u"WORKFLOW");
        const TXMLNode node = ximport::XmlDoc::add(doc.root, u"WORKFLOWVARIABLE",
                                                   {{u"NAME", c.name},
                                                    {u"DESCRIPTION", u"d"},
                                                    {u"USERDEFINED", c.userDefined},
                                                    {u"DATATYPE", c.type},
                                                    {u"DEFAULTVALUE", c.value},
                                                    {u"ISPERSISTENT", u"YES"},
                                                    {u"ISNULL", u"NO"}});
        // The driver is shared by the rows and gathers its messages, so without this the first
        // entry would still be the message of an earlier row.
        driver.errors.clear();
        TWorkflowVariable variable;
        auto context = driver.makeContext(node, nullptr);
        EXPECT_EQ(variable.constructUsing(context.get()), c.result);
        // The context has to carry an error exactly when the construction is refused, because code
        // further up may look at the context alone.
        EXPECT_EQ(context->getError() != 0, c.result == 0);
        EXPECT_EQ(driver.errors.empty() ? std::string() : driver.errors[0], c.error);
        EXPECT_EQ(variable.m_defaultValue.toUtf8(), c.defaultAfter);
        // A refused variable is half filled, so the export is tried just for the accepted ones.
        if (c.result != 1) continue;
        EXPECT_EQ(variable.m_isNewVariable, 1);
        EXPECT_EQ(variable.m_varFlags, TWorkflowVariable::kPersistent);
        ximport::XmlDoc out(u"WORKFLOW");
        TXMLExportContext exportContext(&host, nullptr, nullptr, nullptr);
        ASSERT_EQ(variable.exportXMLNode(&out.root, exportContext, nullptr), 0);
        // The vectors are compared in order, so this fixes the sequence of the attributes as well
        // as their presence. The export writes the same seven that the import was given.
        EXPECT_EQ(ximport::XmlDoc::attrNames(out.first()),
                  (std::vector<std::string>{"NAME", "DESCRIPTION", "USERDEFINED", "DATATYPE", "DEFAULTVALUE",
                                            "ISPERSISTENT", "ISNULL"}));
        EXPECT_EQ(ximport::XmlDoc::attr(out.first(), u"USERDEFINED"), QvUString(c.userDefined).toUtf8());
        EXPECT_EQ(ximport::XmlDoc::attr(out.first(), u"DATATYPE"), QvUString(c.type).toLower().toUtf8());
    }
}

// The type is looked up in the middle of writing. When that fails, the three attributes before
// DATATYPE are already on the node, so -1 means that the caller is left with an incomplete element
// in its document.
TEST_F(WflVarXml, AVariableOfAnUnknownTypeIsNotExported) {
    TWorkflowVariable variable(1, QvUString(u"V"));
    variable.m_dataType = 999;
    ximport::XmlDoc out(u"WORKFLOW");
    TXMLExportContext context(&host, nullptr, nullptr, nullptr);
    EXPECT_EQ(variable.exportXMLNode(&out.root, context, nullptr), -1);
    EXPECT_EQ(ximport::XmlDoc::attrNames(out.first()),
              (std::vector<std::string>{"NAME", "DESCRIPTION", "USERDEFINED"}));
}

TEST_F(WflVarXml, EventsNeedANameThatPassesTheNameRule) {
    struct Case {
        const char16_t* name;
        int result;
        const char* error;
    };
    // An empty name counts as a missing attribute and gives 32193 with the attribute and element
    // names. A name that is there but starts with a digit breaks the name rule and gives 32210.
    const Case cases[] = {
        {u"done", 1, ""},
        {u"", 0, "32193 NAME WORKFLOWEVENT"},
        {u"1done", 0, "32210 1done"},
    };
    for (const Case& c : cases) {
        ximport::XmlDoc doc(u"WORKFLOW");
        const TXMLNode node =
            ximport::XmlDoc::add(doc.root, u"WORKFLOWEVENT", {{u"NAME", c.name}, {u"DESCRIPTION", u"d"}});
        driver.errors.clear();
        TWorkflowEvent event;
        auto context = driver.makeContext(node, nullptr);
        EXPECT_EQ(event.constructUsing(context.get()), c.result) << QvUString(c.name).toUtf8();
        // The message is cut to the length of the expected text before the comparison, so a row
        // fixes the number and the first arguments while the rest of the wording is left open.
        EXPECT_EQ(
            driver.errors.empty() ? std::string() : driver.errors[0].substr(0, std::string(c.error).size()),
            c.error);
        // The node has no folder attribute, so the 41 must come from the context the event was
        // built with.
        if (c.result == 1) EXPECT_EQ(event.m_folderId, 41u);
    }
}

TEST_F(WflVarXml, AnEventKeepsTheIdItWasGiven) {
    TWorkflowEvent event;
    event.changeReposit(&host);
    EXPECT_EQ(event.assignIds(nullptr), 0);
    const uint32_t first = event.getId();
    EXPECT_NE(first, 0u);
    // A second call succeeds but doesn't draw a new number. Other objects may refer to the event
    // by its id, so saving it again must not change it.
    EXPECT_EQ(event.assignIds(nullptr), 0);
    EXPECT_EQ(event.getId(), first);
    EXPECT_EQ(event.m_folderId, 41u);
    // A fresh event is needed, because the first one has its id by now and keeps it. The host then
    // fails the sequence call with 1, which turns into -1 here and leaves the id at 0.
    TWorkflowEvent refused;
    refused.changeReposit(&host);
    host.setResult("getNextSequence", 1);
    EXPECT_EQ(refused.assignIds(nullptr), -1);
    EXPECT_EQ(refused.getId(), 0u);
}

// ---- built-ins ----

TTaskInstance* wflvarInstance(TWorkflow& workflow, uint32_t id, uint32_t type, const char16_t* name) {
    // The instance is handed to the workflow, and the tests don't delete it. The id, type and name
    // are set before it is added, as the built-in variables made for it later depend on them.
    auto* instance = new TTaskInstance;
    instance->setObjectId(id);
    instance->setObjectType(type);
    instance->setObjectName(QvUString(name));
    instance->setWorkflow(&workflow);
    workflow.addTaskInstance(instance);
    return instance;
}

TEST(BuiltInVariables, TheTableAndItsLookUps) {
    EXPECT_EQ(builtInVariableCount(), 74u);
    // The table has one row more than its count: index 74 is the end mark with task type 0. Code
    // that walks the rows can stop there, so a new row must go in before it.
    EXPECT_EQ(builtInVariableRows()[74].taskType, 0u);
    TWorkflow workflow(u"wf", 9);
    struct Case {
        uint32_t type;
        size_t count;
    };
    const Case cases[] = {{68, 13}, {59, 7}, {58, 6}, {70, 6}, {64, 0}, {63, 0}, {71, 0}};
    for (const Case& c : cases) {
        // This instance is never added to the workflow. createDefaultVariables puts the new
        // variables into the vector and not into the workflow, so the test owns them and has to
        // destroy them at the end of the loop.
        TTaskInstance instance;
        instance.setObjectId(3);
        instance.setObjectType(c.type);
        instance.setObjectName(QvUString(u"I"));
        RWTValOrderedVector<TWorkflowVariable*> made;
        workflow.createDefaultVariables(&instance, made);
        EXPECT_EQ(made.entries(), c.count) << c.type;
        for (TWorkflowVariable* v : made) {
            EXPECT_EQ(v->isBuiltIn(), 1);
            EXPECT_EQ(v->m_taskInstanceId, 3u);
            EXPECT_EQ(v->m_workflowId, 9u);
        }
        if (c.count > 0) EXPECT_EQ(made[0]->getDispName().toUtf8(), "$I.StartTime");
        made.clearAndDestroy();
    }
    // The name is compared without regard to case, but it has to belong to the given task type:
    // "condition" is known for type 59 and not for 58.
    EXPECT_EQ(TWorkflow::isWorkflowVarBuiltIn(59, QvUString(u"condition")), 1);
    EXPECT_EQ(TWorkflow::isWorkflowVarBuiltIn(58, QvUString(u"Condition")), 0);
    struct TypeCase {
        const char16_t* name;
        int result;
        uint32_t type;
    };
    const TypeCase types[] = {
        {u"errormsg", 0, 1014}, {u"StartTime", 0, 1007}, {u"Status", 0, 1002}, {u"Nothing", -1, 77}};
    for (const TypeCase& t : types) {
        // For an unknown name the call returns -1 and leaves the type as the caller had it, which
        // the 77 makes visible.
        uint32_t type = 77;
        EXPECT_EQ(TWorkflow::getPredefinedWflowVarType(QvUString(t.name), type), t.result);
        EXPECT_EQ(type, t.type);
    }
}

TEST(BuiltInVariables, AddingAndRemovingThemWithUserVariables) {
    TWorkflow workflow(u"wf", 9);
    TTaskInstance* session = wflvarInstance(workflow, 3, 68, u"s1");
    wflvarInstance(workflow, 4, 59, u"d1");
    auto* x = new TWorkflowVariable(0, QvUString(u"X"));
    EXPECT_EQ(workflow.addUserDefinedVariables(x), 1);
    // A duplicate name is refused with 0 and stays the caller's, hence the delete below. An
    // accepted variable, with 1, goes over to the workflow and must not be deleted here. The check
    // is exact, so "x" can stand beside "X".
    auto* second = std::make_unique<TWorkflowVariable>(0, QvUString(u"X")).release();
    EXPECT_EQ(workflow.addUserDefinedVariables(second), 0);
    delete second;
    auto* lower = new TWorkflowVariable(0, QvUString(u"x"));
    EXPECT_EQ(workflow.addUserDefinedVariables(lower), 1);
    EXPECT_EQ(workflow.setupDefaultVariables(), 0);
    EXPECT_EQ(workflow.getVariables().entries(), 2u + 13u + 7u);
    // This call doesn't look for variables that are already there, so the session's 13 are added a
    // second time and the total goes from 22 to 35. A caller that wants one set has to remove the
    // old one first.
    workflow.addBuiltInVariables(session);
    EXPECT_EQ(workflow.getVariables().entries(), 2u + 13u + 7u + 13u);
    for (TWorkflowVariable* v : workflow.getVariables()) {
        EXPECT_NE(v->getId(), 0u);
        EXPECT_EQ(v->m_workflowId, 9u);
    }
    // The argument is a task instance id. Both sets of the session go, 35 - 26 = 9, and what stays
    // keeps its order: the two user variables first, then those of the other instance.
    workflow.removeVariables(3);
    ASSERT_EQ(workflow.getVariables().entries(), 2u + 7u);
    EXPECT_EQ(workflow.getVariables()[0], x);
    EXPECT_EQ(workflow.getVariables()[1], lower);
    EXPECT_EQ(workflow.getVariables()[2]->getDispName().toUtf8(), "$d1.StartTime");
}

TEST(BuiltInVariables, TheVariableLibraryFindsBothKindsThroughItsWorkflow) {
    TWorkflow workflow(u"wf", 9);
    TTaskInstance* session = wflvarInstance(workflow, 3, 68, u"s1");
    workflow.addBuiltInVariables(session);
    auto* count = new TWorkflowVariable(0, QvUString(u"Count"));
    workflow.addUserDefinedVariables(count);
    SVarParamManager manager;
    EXPECT_EQ(manager.setWorkflow(&workflow), 0);
    struct Case {
        const char16_t* token;
        const char* found;
    };
    // The look-up ignores case in the instance name and in the variable name, unlike the duplicate
    // check when a user variable is added. The whole text has to be a token, so neither a bare
    // name nor "$$Count+1" finds anything.
    const Case cases[] = {
        {u"$$count", "$$Count"}, {u"$S1.status", "$s1.Status"},
        {u"$s1.Nothing", ""},    {u"$$Other", ""},
        {u"Count", ""},          {u"$$Count+1", ""},
    };
    for (const Case& c : cases) {
        // The output starts at an object of another class. If a look-up reported success without
        // setting it, the cast below would give null and the row would fail.
        TObject* out = &workflow;
        const int result = manager.workflowVariableLookup(QvUString(c.token), nullptr, nullptr, out);
        auto* variable = dynamic_cast<TWorkflowVariable*>(out);
        EXPECT_EQ(result, *c.found ? 0 : -1) << QvUString(c.token).toUtf8();
        EXPECT_EQ(variable != nullptr ? variable->getDispName().toUtf8() : std::string(), c.found);
    }
    // A manager without a workflow finds nothing on its own, but one passed with the call is
    // enough. The result is the very object the workflow holds, so it lives no longer than the
    // workflow does.
    SVarParamManager unbound;
    TObject* out = nullptr;
    EXPECT_EQ(unbound.workflowVariableLookup(QvUString(u"$$Count"), nullptr, nullptr, out), -1);
    EXPECT_EQ(unbound.workflowVariableLookup(QvUString(u"$$Count"), &workflow, nullptr, out), 0);
    EXPECT_EQ(out, count);
}

}  // namespace
