// Expression checks of workflow task instances: link conditions, expression attributes,
// assignments, worklet parameters, and the single-expression checks a client runs while editing.

#include "reposit/instances/taskparser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/instances/tparser.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/vars/svarparam.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/atskinst.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refcallback.h"

namespace {

// A variable library whose workflow lookup finds the workflow's variables by "$$" and name.
class TaskParserWorkflowVars : public SVarParamManager {
  public:
    // Gives 0 with the workflow's own variable in out, or -1 when the object is no TWorkflow or no
    // name matches. Out is cleared first, so a failed lookup never leaves an old pointer behind. A
    // variable named COUNT is found as "$$COUNT" and not as "COUNT".
    int workflowVariableLookup(const QvUString& name, TObject* workflow, TObject*, TObject*& out) override {
        out = nullptr;
        auto* flow = dynamic_cast<TWorkflow*>(workflow);
        if (flow == nullptr) return -1;
        for (TWorkflowVariable* v : flow->getVariables())
            if (QvUString(u"$$") + v->getName() == name) {
                out = v;
                return 0;
            }
        return -1;
    }
};

// Hands back the variable after the workflow has it, so that a caller can still change it, as the
// worklet cases do to mark W_GONE deleted. The cases below treat type 1002 as a number, 1003 as a
// string and 1007 as a date.
TWorkflowVariable* addVariable(TWorkflow& flow, uint32_t id, const char16_t* name, uint32_t type,
                               int builtIn = 0) {
    auto* variable = new TWorkflowVariable(id, QvUString(name), builtIn);
    variable->m_converterType = type;
    flow.addVariable(variable);
    return variable;
}

// The kind is a parameter so that a test can also plant an attribute that is not an expression and
// see it passed over.
TRepObjectAttr* expressionAttribute(const char16_t* name, const char16_t* value,
                                    int32_t kind = REP_ATTR_EXPRESSION) {
    auto* attribute = new TRepObjectAttr;
    attribute->setAttrType(kind);
    attribute->setAttrName(QvUString(name));
    attribute->setValue(QvUString(value));
    return attribute;
}

// A chain of attributes, the first the root.
TRepObjectAttr* attributeChain(std::vector<TRepObjectAttr*> attributes) {
    // Written as i + 1 < size because size() - 1 would wrap round to a huge number for an empty
    // vector. With three attributes the loop links 0 to 1 and 1 to 2 and leaves the last one's
    // next alone.
    for (size_t i = 0; i + 1 < attributes.size(); ++i) attributes[i]->setNext(attributes[i + 1]);
    return attributes.empty() ? nullptr : attributes.front();
}

// The instance gets the link whichever end it stands at. Whether the link leaves or enters the
// instance depends only on which of the two ids equals the instance's own.
void addLink(TTaskInstance& instance, uint32_t from, uint32_t to, const char16_t* condition) {
    auto* link = new TTaskDependency;
    link->m_fromInstanceId = from;
    link->m_toInstanceId = to;
    link->setCondition(new TWorkflowExpr(QvUString(condition)));
    instance.addDependency(link);
}

std::vector<std::string> linesOf(const zostrstream& stream) {
    std::vector<std::string> lines;
    const std::string text = stream.str().toUtf8();
    size_t start = 0;
    // Cuts at each newline and keeps empty lines in the middle: "a\n\nb" gives "a", "" and "b".
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Keeps a last line that has no newline. Text that ends in a newline has start equal to its
    // size here, so it gives no extra empty line.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The lines that are catalogue messages: a parse error's detail line is replaced by "<error>".
std::vector<std::string> messagesOf(const zostrstream& stream) {
    std::vector<std::string> lines = linesOf(stream);
    // Lets the tests pin which messages came and in what order without fixing the parser's
    // wording. A catalogue text that contained "found" would be masked as well, so the placeholder
    // texts set in SetUp must not use that word.
    for (std::string& line : lines)
        if (line.find("found") != std::string::npos) line = "<error>";
    return lines;
}

// The texts of the message boxes (205) sent to the host so far.
std::vector<QvUString> hostTexts() {
    std::vector<QvUString> texts;
    for (const RefHostMessage& m : RefMessageRecorder::messages())
        if (m.code == eRepMsgBox) texts.push_back(m.text);
    return texts;
}

class TaskParse : public ::testing::Test {
  protected:
    void SetUp() override {
        // The factory is registered before the workflow makes its variable manager, so that
        // lookups in these tests reach the class above. The one it replaces is kept, because the
        // registration outlives a single test.
        m_previous = SVarParamManager::registerFactory(QvUString(u"qvrepvar.dll"), [] {
            return static_cast<SVarParamManager*>(new TaskParserWorkflowVars);
        });
        ASSERT_NE(workflow.createVarParamManager(nullptr), nullptr);
        // The order matters: a later test reaches LABEL as element 1 of the workflow's variables.
        addVariable(workflow, 1, u"COUNT", 1002);
        addVariable(workflow, 2, u"LABEL", 1003);
        addVariable(workflow, 3, u"START", 1007);
        // Each text is its own number followed by its arguments, so an expected line shows both
        // which message was chosen and what was filled in. The bars keep an empty argument
        // visible, as in "32988 ASG||$$COUNT +", where the middle one is empty.
        qvSetMsgCatalogue({{32964, u"32964"},
                           {32965, u"32965"},
                           {32980, u"32980"},
                           {32982, u"32982 %s"},
                           {32983, u"32983 %s"},
                           {32984, u"32984 %s"},
                           {32985, u"32985 %s %s"},
                           {32986, u"32986 %s %s"},
                           {32987, u"32987 %s %s"},
                           {32988, u"32988 %s|%s|%s"},
                           {32989, u"32989 %s %s"},
                           {32990, u"32990 %s|%s"},
                           {32991, u"32991 %s"},
                           {32992, u"32992 %s"},
                           {32993, u"32993 %s %s"}});
    }
    // Puts back both process-wide settings, the catalogue and the factory, so that later tests do
    // not run with this fixture's ones.
    void TearDown() override {
        qvSetMsgCatalogue({});
        SVarParamManager::registerFactory(QvUString(u"qvrepvar.dll"), m_previous);
    }

    // Callers declare the task before the instance, so the instance is destroyed first and does
    // not outlive the task whose address it is given here. The workflow is the fixture's, which
    // lasts longer than both.
    void place(TTaskInstance& instance, TRepTask& task, uint32_t id, const char16_t* name) {
        instance.setObjectId(id);
        instance.setObjectName(QvUString(name));
        instance.setTask(&task);
        instance.setWorkflow(&workflow);
    }

    SVarParamManager::Factory m_previous = nullptr;
    TWorkflow workflow;
};

TEST_F(TaskParse, LinkConditionsLeavingTheInstanceMustGiveANumberAndOneFailureFailsThemAll) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, const char16_t*>> links;  // from-instance id, condition
        int result;
        std::vector<std::string> messages;
    };
    // In "failure before a pass" the broken condition does not end the check: the second link
    // still writes its 32984, yet the result stays 0. A parse failure takes two lines, 32982 and
    // the detail. NULL counts as a number, while a condition that is only a string variable gives
    // 32983.
    const Case cases[] = {
        {"string condition", {{7, u"$$LABEL"}}, 0, {"32983 DEC"}},
        {"numeric condition", {{7, u"$$COUNT > 1"}}, 1, {"32984 DEC"}},
        {"NULL condition", {{7, u"NULL"}}, 1, {"32984 DEC"}},
        {"failure before a pass",
         {{7, u"$$COUNT +"}, {7, u"$$COUNT > 1"}},
         0,
         {"32982 DEC", "<error>", "32984 DEC"}},
        {"undefined variable", {{7, u"$$NOPE = 1"}}, 0, {"32982 DEC", "<error>"}},
        {"empty condition skipped, later ones checked", {{7, u""}, {7, u"$$LABEL"}}, 0, {"32983 DEC"}},
        {"entering links are the other instance's", {{3, u"$$LABEL"}}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRepTask task;
        task.m_taskType = 59;
        TTaskInstance instance;
        place(instance, task, 7, u"DEC");
        // Id 7 is the instance under test. A from id of 7 makes a link 7 to 8 that leaves it, and
        // the one case with 3 makes a link 3 to 7 that enters it. Its string condition would fail
        // if it were checked, so a result of 1 with no message shows it was passed over.
        for (const auto& [from, condition] : c.links) addLink(instance, from, from == 7 ? 8 : 7, condition);
        zostrstream log;
        // The last three arguments are whether a number is required of attributes and assignments,
        // whether to skip the links, and whether to skip the attributes. Here only the links are
        // checked, and they must give a number although the first of the three is 0.
        EXPECT_EQ(instance.parse(&log, 1, 0, 0, 1), c.result);
        EXPECT_EQ(messagesOf(log), c.messages);
        // Without a stream nothing is written, and the result is the same.
        EXPECT_EQ(instance.parse(nullptr, 1, 0, 0, 1), c.result);
    }
}

TEST_F(TaskParse, ExpressionAttributesOfTheTaskOrOfTheInstanceAreParsed) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char16_t*, const char16_t*>> attributes;  // name, value
        int numericRequired;
        int result;
        std::vector<std::string> messages;
    };
    // The same text $$LABEL fails with 32986 when a number is required and passes with 32987 when
    // it is not, so the type rule depends on the argument and not on the attribute. An empty value
    // writes no line at all, and B after it is still checked.
    const Case cases[] = {
        {"numeric", {{u"A", u"$$COUNT * 2"}}, 1, 1, {"32987 CMD A"}},
        {"string where a number is required", {{u"A", u"$$LABEL"}}, 1, 0, {"32986 CMD A"}},
        {"string where any type will do", {{u"A", u"$$LABEL"}}, 0, 1, {"32987 CMD A"}},
        {"parse failure", {{u"A", u"$$COUNT +"}}, 0, 0, {"32985 CMD A", "<error>"}},
        {"empty value skipped, later ones checked", {{u"A", u""}, {u"B", u"$$LABEL"}}, 1, 0, {"32986 CMD B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TRepObjectAttr*> chain;
        for (const auto& [name, value] : c.attributes) chain.push_back(expressionAttribute(name, value));
        // An attribute of another kind is never parsed.
        chain.push_back(expressionAttribute(u"TEXT", u"not ( an expression", 1));
        TRepTask task;
        task.m_taskType = 58;
        task.setAttributeRoot(attributeChain(chain));
        TTaskInstance instance;
        place(instance, task, 7, u"CMD");
        zostrstream log;
        EXPECT_EQ(instance.parse(&log, 1, c.numericRequired, 1, 0), c.result);
        EXPECT_EQ(messagesOf(log), c.messages);
    }
}

// Task and instance carry the same attribute A with opposite outcomes. $$COUNT + 1 on the task
// would pass as a number and $$LABEL on the instance fails, so the 0 can only come from the
// instance's value.
TEST_F(TaskParse, AReusableTasksValuesAreTheInstances) {
    TRepTask task;
    task.m_taskType = 58;
    task.m_reusable = 1;
    task.setAttributeRoot(expressionAttribute(u"A", u"$$COUNT + 1"));
    TTaskInstance instance;
    place(instance, task, 7, u"CMD");
    instance.setAttributeRoot(expressionAttribute(u"A", u"$$LABEL"));
    zostrstream log;
    EXPECT_EQ(instance.parse(&log, 0, 1, 1, 0), 0);
    EXPECT_EQ(messagesOf(log), std::vector<std::string>{"32986 CMD A"});
}

TEST_F(TaskParse, AssignmentsParseCheckTheirVariableAndItsType) {
    struct Case {
        const char* what;
        const char16_t* variable;
        const char16_t* expression;
        int numericRequired;
        int result;
        std::vector<std::string> messages;
    };
    // The variable is looked up before the expression is looked at: an empty expression gives
    // 32992 for $$COUNT but 32991 for $$MISSING. The type check comes after parsing and refuses a
    // number for a date, while NULL fits. A string may go into a number unless the caller requires
    // a numeric expression.
    const Case cases[] = {
        {"valid", u"$$COUNT", u"$$COUNT + 1", 1, 1, {"32993 ASG $$COUNT"}},
        {"names ignore case", u"$$count", u"$$COUNT + 1", 1, 1, {"32993 ASG $$count"}},
        {"undefined variable", u"$$MISSING", u"1", 0, 0, {"32991 $$MISSING"}},
        {"a name without its dollar signs", u"COUNT", u"1", 0, 0, {"32991 COUNT"}},
        {"empty expression", u"$$COUNT", u"", 0, 0, {"32992 $$COUNT"}},
        {"empty expression to an undefined variable", u"$$MISSING", u"", 0, 0, {"32991 $$MISSING"}},
        {"number into a date", u"$$START", u"$$COUNT + 1", 0, 0, {"32990 ASG|$$START = $$COUNT + 1"}},
        {"NULL into a date", u"$$START", u"NULL", 0, 1, {"32993 ASG $$START"}},
        {"parse failure", u"$$COUNT", u"$$COUNT +", 0, 0, {"32988 ASG||$$COUNT +", "<error>"}},
        {"string where a number is required", u"$$COUNT", u"$$LABEL", 1, 0, {"32989 ASG $$LABEL"}},
        {"string into a number where any type will do", u"$$COUNT", u"$$LABEL", 0, 1, {"32993 ASG $$COUNT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TAssignmentTask task;
        task.addAssignment(new TDescriptionValuePair(1, QvUString(c.variable), QvUString(c.expression)));
        TAssignmentInstance instance;
        place(instance, task, 7, u"ASG");
        zostrstream log;
        EXPECT_EQ(instance.parse(&log, 1, c.numericRequired, 1, 0), c.result);
        EXPECT_EQ(messagesOf(log), c.messages);
    }
}

TEST_F(TaskParse, FailingAttributesFailTheInstanceEvenWithValidAssignments) {
    TAssignmentTask task;
    task.setAttributeRoot(expressionAttribute(u"A", u"$$COUNT +"));
    task.addAssignment(new TDescriptionValuePair(1, QvUString(u"$$COUNT"), QvUString(u"$$COUNT + 1")));
    TAssignmentInstance instance;
    place(instance, task, 7, u"ASG");
    zostrstream log;
    EXPECT_EQ(instance.parse(&log, 1, 0, 1, 0), 0);
    // The 32993 line shows that the assignments are still checked after an attribute has failed.
    // One pass thus reports on both parts, and either failure is enough for a result of 0.
    EXPECT_EQ(messagesOf(log), (std::vector<std::string>{"32985 ASG A", "<error>", "32993 ASG $$COUNT"}));
    // And valid attributes with a failing assignment.
    task.setAttributeRoot(expressionAttribute(u"A", u"$$COUNT + 2"));
    // The valid assignment from above is still in the task and the attribute now parses, so the 0
    // comes from this second assignment alone.
    task.addAssignment(new TDescriptionValuePair(2, QvUString(u"MISSING"), QvUString(u"1")));
    EXPECT_EQ(instance.parse(nullptr, 1, 0, 1, 0), 0);
}

TEST_F(TaskParse, WorkletParametersNameAWorkletVariableAndAWorkflowVariableOfAFittingType) {
    struct Case {
        const char* what;
        const char16_t* name;
        const char16_t* value;
        int result;
        std::vector<std::string> messages;
    };
    // The name is looked up in the worklet and the value in the workflow around it. A miss on
    // either side gives the same 32988 line, with the whole "name = value" as its last part.
    // Built-in and deleted worklet variables exist but are refused like missing ones. A valid
    // parameter writes nothing, unlike a valid assignment.
    const Case cases[] = {
        {"valid", u"$$W_COUNT", u"$$COUNT", 1, {}},
        {"names ignore case", u"$$w_count", u"$$count", 1, {}},
        {"missing workflow variable",
         u"$$W_COUNT",
         u"$$MISSING",
         0,
         {"32988 WKL|$$W_COUNT|$$W_COUNT = $$MISSING"}},
        {"missing worklet variable", u"$$W_NONE", u"$$COUNT", 0, {"32988 WKL|$$W_NONE|$$W_NONE = $$COUNT"}},
        {"built-in worklet variable",
         u"$$W_BUILTIN",
         u"$$COUNT",
         0,
         {"32988 WKL|$$W_BUILTIN|$$W_BUILTIN = $$COUNT"}},
        {"deleted worklet variable", u"$$W_GONE", u"$$COUNT", 0, {"32988 WKL|$$W_GONE|$$W_GONE = $$COUNT"}},
        {"number into a date", u"$$W_DATE", u"$$COUNT", 0, {"32990 WKL|$$W_DATE = $$COUNT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TWorkflow worklet;
        worklet.setObjectType(TWorkflow::kWorklet);
        addVariable(worklet, 1, u"W_COUNT", 1002);
        addVariable(worklet, 2, u"W_BUILTIN", 1002, 1);
        addVariable(worklet, 3, u"W_DATE", 1007);
        addVariable(worklet, 4, u"W_GONE", 1002)->setDeleted(1);
        TWorkletInstance instance;
        // The worklet stands in the task's place, while place() sets the fixture's workflow as the
        // surrounding one. That gives the two sets of variables the check has to keep apart.
        place(instance, worklet, 7, u"WKL");
        instance.addParameter(new TDescriptionValuePair(1, QvUString(c.name), QvUString(c.value)));
        zostrstream log;
        EXPECT_EQ(instance.parse(&log, 1, 0, 1, 0), c.result);
        EXPECT_EQ(messagesOf(log), c.messages);
    }
}

TEST_F(TaskParse, TheWholePassJoinsAttributesAndLinksUnlessSkipped) {
    TRepTask task;
    task.m_taskType = 58;
    task.setAttributeRoot(expressionAttribute(u"A", u"$$LABEL"));
    TTaskInstance instance;
    place(instance, task, 7, u"CMD");
    // This condition is numeric, so the link passes in the first three calls and their results
    // turn on the attribute alone.
    addLink(instance, 7, 8, u"$$COUNT > 0");
    EXPECT_EQ(instance.parse(nullptr, 0, 1, 0, 0), 0);  // the attribute fails
    EXPECT_EQ(instance.parse(nullptr, 0, 1, 0, 1), 1);  // attributes skipped
    EXPECT_EQ(instance.parse(nullptr, 0, 0, 0, 0), 1);  // any type will do
    // With any type allowed, the attribute passes in both remaining calls. The first link passes
    // too, so the 0 comes from this string condition, and skipping the links brings the result
    // back to 1.
    addLink(instance, 7, 9, u"$$LABEL");
    EXPECT_EQ(instance.parse(nullptr, 0, 0, 0, 0), 0);  // the second link fails
    EXPECT_EQ(instance.parse(nullptr, 0, 0, 1, 0), 1);  // links skipped
}

TEST_F(TaskParse, ASingleConditionReportsToTheHostOnlyWithTheHostMessageFlag) {
    TRepTask task;
    task.m_taskType = 59;
    TTaskInstance instance;
    place(instance, task, 7, u"DEC");
    for (int flag : {1, 0}) {
        SCOPED_TRACE(flag);
        instance.setHostMessageFlag(flag);
        RefCallbackScope host;
        QvUString text(u"untouched"), message;
        // The last argument asks for a number, so the string variable fails in both rounds. The
        // flag changes only whether the host hears of it through 32980, and the caller's text is
        // left as it was.
        EXPECT_EQ(instance.parse(QvUString(u"$$LABEL"), &text, &message, 1), 0);
        EXPECT_EQ(text, QvUString(u"untouched"));
        EXPECT_EQ(hostTexts(), flag ? std::vector<QvUString>{QvUString(u"32980")} : std::vector<QvUString>{});
    }
}

TEST_F(TaskParse, ASingleExpressionIsWrittenBackWithWorkflowNamesOrGivesItsError) {
    TRepTask task;
    task.m_taskType = 59;
    TTaskInstance instance;
    place(instance, task, 7, u"DEC");
    // The lookup name differs from the typed $$LABEL only in case, so the text written back shows
    // which of the two was used: $$LABEL comes back as $$Label.
    workflow.getVariables()[1]->m_lookupName = u"$$Label";
    RefCallbackScope host;
    QvUString text, message;
    EXPECT_EQ(instance.parse(QvUString(u"$$COUNT + LENGTH($$LABEL)"), &text, &message, 1), 1);
    EXPECT_EQ(text, QvUString(u"$$COUNT + LENGTH($$Label)"));
    EXPECT_EQ(message, QvUString(u"32964"));
    // A string passes when no number is asked for.
    EXPECT_EQ(instance.parse(QvUString(u"$$LABEL"), nullptr, &message, 0), 1);

    EXPECT_EQ(instance.parse(QvUString(u"$$COUNT +"), &text, &message, 0), 0);
    EXPECT_NE(message.toUtf8().find("found"), std::string::npos);
    // One message box for each of the three calls, in order: two successes, then the same error
    // text the caller received in message.
    EXPECT_EQ(hostTexts(), (std::vector<QvUString>{QvUString(u"32964"), QvUString(u"32964"), message}));
}

TEST_F(TaskParse, ParseExpressionReportsToTheStreamOrTheHost) {
    TRepTask task;
    task.m_taskType = 59;
    TTaskInstance instance;
    place(instance, task, 7, u"DEC");
    TRepParser* parser = TRepParserAccess::getGlobalParserAccess()->getParser(XMODE_WORKFLOW);
    ASSERT_NE(parser, nullptr);
    // These checks belong to the instance, so the stream and the host flag set on the instance
    // below decide where their messages go.
    TRepTaskInstanceParser& checks = instance.getParser();

    zostrstream log;
    instance.setMessageStream(&log);
    instance.setHostMessageFlag(0);
    {
        RefCallbackScope host;
        EXPECT_EQ(checks.parseExpression(parser, u"SUM($$COUNT)", nullptr, nullptr), 0);
        EXPECT_EQ(linesOf(log), std::vector<std::string>{"32965"});
        EXPECT_TRUE(hostTexts().empty());
        QvUString text;
        EXPECT_EQ(checks.parseExpression(parser, u"$$COUNT  + 1", &text, nullptr), 1);
        EXPECT_EQ(text, QvUString(u"$$COUNT  + 1"));  // workflow variables keep their text
        EXPECT_TRUE(hostTexts().empty());
    }
    // No stream: everything goes to the host.
    instance.setMessageStream(nullptr);
    {
        RefCallbackScope host;
        // The host flag is still 0 here, so without a stream the error reaches the host whatever
        // the flag says. The size is asserted before element 0 is read.
        EXPECT_EQ(checks.parseExpression(parser, u"$$COUNT +", nullptr, nullptr), 0);
        ASSERT_EQ(hostTexts().size(), 1u);
        EXPECT_NE(hostTexts()[0].toUtf8().find("found"), std::string::npos);
    }
    // With the flag, success is told to the host too.
    instance.setHostMessageFlag(1);
    {
        RefCallbackScope host;
        EXPECT_EQ(checks.parseExpression(parser, u"$$COUNT", nullptr, nullptr), 1);
        EXPECT_EQ(hostTexts(), std::vector<QvUString>{QvUString(u"32964")});
    }
}

}  // namespace
