// The expression checks of a transformation instance: the whole-instance pass over port
// expressions, default values, expression attributes and router groups, and the single checks a
// client runs while one expression is edited, with where each message goes.

#include "reposit/instances/iparser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/reposit/instances/exprkit.h"

namespace {

using namespace exprkit;
using P = TRepWidgetInstanceParser;

// Turns the text into UTF-8 bytes, so that the comparisons and failure output of the tests work on
// std::string.
std::string iparserUtf8(const QvUString& text) {
    return text.toUtf8();
}

// The lines written, one per element.
std::vector<std::string> lines(const zostrstream& stream) {
    std::vector<std::string> out;
    // The stream's text is copied once, so the positions found below stay valid through the loop.
    std::string text = iparserUtf8(stream.str());
    size_t start = 0;
    // Each pass cuts up to the next newline and goes on one past it: "a\nb\n" gives "a" and "b",
    // and two newlines in a row give an empty element.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    // A last line without its newline still counts. Text that ends in a newline adds no empty
    // element, and an empty stream gives an empty vector.
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

// The texts of the message boxes the host was sent.
std::vector<std::string> hostTexts() {
    std::vector<std::string> out;
    // The recorder holds what came since its last clear, so a test that counts the messages of one
    // call must clear it before that call. Messages with another code are left out.
    for (const RefHostMessage& m : RefMessageRecorder::messages())
        if (m.code == eRepMsgBox) out.push_back(iparserUtf8(m.text));
    return out;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The fixture gives each test its own definitions, stream and assertion counter. A test may add
// ports and expressions to the widget after the instance is placed, because the parser goes by the
// definition as it stands when parse is called.
class InstanceParse : public ::testing::Test {
  protected:
    // Formatting with 32973 leaves the template "32973:%s|%s|%s|%s", since the doubled percent
    // signs survive the first pass. A message given E and BAD then reads "32973:E|BAD||": the
    // places without an argument stay empty, so a test sees both which message was chosen and how
    // many arguments came with it.
    void SetUp() override {
        // Every message shows its number and all the arguments it was given.
        for (int n :
             {32956, 32957, 32958, 32959, 32960, 32961, 32962, 32963, 32964, 32965, 32966, 32967, 32968,
              32969, 32971, 32972, 32973, 32974, 32975, 32976, 32977, 32978, 32979, 32995, 32996})
            qvSetMsgText(n, QvUString::format(u"%d:%%s|%%s|%%s|%%s", n));
        RefMessageRecorder::clear();
    }
    void TearDown() override {
        // Puts an empty catalogue in place, so the templates from SetUp don't stay behind for
        // tests that run later in the same process.
        qvSetMsgCatalogue({});
        // An assertion raised during a test body fails that test here. A test that provokes
        // assertions on purpose has to open an inner scope that counts them instead.
        EXPECT_EQ(asserts.count(), 0u);
    }

    // An expression transformation E with an input port IN (id 1) and the instance of it.
    TExpressionInstance* expression() {
        // The definition is kept in the member so the test can go on adding ports, expressions and
        // attributes to it after this returns.
        widget = kit.define<TExpressionWidget>(u"EXP");
        ExprMapping::port(widget, u"IN", 1, kIn);
        return kit.place<TExpressionInstance>(widget, u"E");
    }

    // Members are destroyed in reverse order, so the kit, declared first, goes last, after the
    // stream and the two scopes.
    ExprMapping kit;
    // Null until expression() has run; tests that define their own widget leave it unused. The
    // fixture never deletes it.
    TRepWidget* widget = nullptr;
    zostrstream log;
    RefCallbackScope callbacks;
    RefAssertScope asserts;
};

TEST_F(InstanceParse, AnInstanceWithNothingToParsePassesAndWritesNothing) {
    TExpressionInstance* e = expression();
    ExprMapping::port(widget, u"OUT", 2, kOut);
    EXPECT_EQ(e->getParser().parse(&log, 1), 1);
    EXPECT_TRUE(log.str().isEmpty());
    // The two calls report success differently: the parser gives 1, the instance gives 0. Swapping
    // one call for the other without turning the result round would reverse the verdict.
    EXPECT_EQ(e->parse(&log, 1), 0);
    EXPECT_TRUE(log.str().isEmpty());
}

TEST_F(InstanceParse, EveryPortIsTriedAndFailuresAreWrittenWithTheParserError) {
    TExpressionInstance* e = expression();
    ExprMapping::port(widget, u"BAD", 2, kOut);
    // No port is called NOPE, so the text fails to parse. That costs two lines in the stream: the
    // message, then the parser's own error.
    ExprMapping::expr(widget, 2, u"NOPE + 1");
    ExprMapping::port(widget, u"WHEN", 3, kOut, kDate);
    // This one parses, but yields an integer for a date/time port, so it fails on its type and
    // writes a single line.
    ExprMapping::expr(widget, 3, u"IN + 1");
    ExprMapping::port(widget, u"GOOD", 4, kOut);
    ExprMapping::expr(widget, 4, u"IN * 2");
    // An input port's expression is never parsed.
    ExprMapping::expr(widget, 1, u"(((");

    // One bad port makes the whole pass fail, but doesn't end it: WHEN and GOOD come after BAD and
    // still get their lines. The count is 2 for BAD, 1 for WHEN and 1 for GOOD; a try at IN's
    // broken text would add more.
    EXPECT_EQ(e->getParser().parse(&log, 1), 0);
    const std::vector<std::string> written = lines(log);
    ASSERT_EQ(written.size(), 4u) << iparserUtf8(log.str());
    EXPECT_EQ(written[0], "32973:E|BAD||");
    EXPECT_NE(written[1].find("NOPE"), std::string::npos);  // the parser's error text
    // The port's type comes first, the expression's type second.
    EXPECT_EQ(written[2], "32974:E|WHEN|date/time|integer");
    // A port that passes is written too, so a line in the stream isn't by itself a sign of
    // failure.
    EXPECT_EQ(written[3], "32979:E|GOOD||");

    // Without a stream the verdict is the same and nothing is written anywhere.
    EXPECT_EQ(e->getParser().parse(nullptr, 1), 0);
    EXPECT_TRUE(hostTexts().empty());
}

TEST_F(InstanceParse, AnAggregateInAFilterFailsWithOrWithoutAStream) {
    auto* filter = kit.define<TFilterWidget>(u"FIL");
    ExprMapping::port(filter, u"IN", 1, kIn);
    ExprMapping::port(filter, u"TOTAL", 2, kOut);
    ExprMapping::expr(filter, 2, u"SUM(IN)");
    auto* f = kit.place<TFilterInstance>(filter, u"F");

    EXPECT_EQ(f->getParser().parse(&log, 0), 0);
    // The text parses and its type fits; the aggregate alone is the reason for the refusal, which
    // takes one line.
    EXPECT_EQ(lines(log), std::vector<std::string>{"32975:F|TOTAL||"});
    EXPECT_EQ(f->getParser().parse(nullptr, 0), 0);
}

TEST_F(InstanceParse, AnAggregatorRefusesAggregatesInVariableGroupByAndRankPorts) {
    auto* agg = kit.define<TAggregateWidget>(u"AGG");
    ExprMapping::port(agg, u"IN", 1, kIn);
    ExprMapping::port(agg, u"V", 2, kOut | kVariable);
    ExprMapping::port(agg, u"G", 3, kOut);
    ExprMapping::port(agg, u"R", 4, kOut);
    ExprMapping::port(agg, u"TOTAL", 5, kOut);
    // Ports 2 to 5 get the same text, so the differences in the lines below come from the kind of
    // port alone.
    for (uint32_t id = 2; id <= 5; ++id) ExprMapping::expr(agg, id, u"SUM(IN)");
    // G and R get a further, empty expression of the group-by or rank kind. The SUM(IN) from the
    // loop is what gets refused for them, so these calls must not be taken for a reset of that
    // text.
    ExprMapping::expr(agg, 3, u"", TEvalObject::EXPR_GROUPBY);
    ExprMapping::expr(agg, 4, u"", TEvalObject::EXPR_RANKPORT);
    auto* a = kit.place<TAggregateInstance>(agg, u"A");

    // TOTAL is an ordinary output port and passes with the same SUM(IN), but the three refusals
    // before it still make the result 0.
    EXPECT_EQ(a->getParser().parse(&log, 1), 0);
    EXPECT_EQ(lines(log),
              (std::vector<std::string>{"32976:A|V||", "32977:A|G||", "32978:A|R||", "32979:A|TOTAL||"}));
    EXPECT_EQ(a->getParser().parse(nullptr, 1), 0);

    // A rank instance is no aggregator here: any aggregate is refused.
    auto* rank = kit.define<TRankWidget>(u"RNK");
    ExprMapping::port(rank, u"IN", 1, kIn);
    ExprMapping::port(rank, u"TOTAL", 2, kOut);
    ExprMapping::expr(rank, 2, u"SUM(IN)");
    auto* r = kit.place<TRankInstance>(rank, u"RK");
    // A stream of its own keeps the aggregator's four lines out of this comparison.
    zostrstream rankLog;
    EXPECT_EQ(r->getParser().parse(&rankLog, 0), 0);
    EXPECT_EQ(lines(rankLog), std::vector<std::string>{"32975:RK|TOTAL||"});
}

TEST_F(InstanceParse, DefaultValuesMustBeConstantsThePortTakes) {
    // One default value for a date/time input port, the result both calls must give, and the lines
    // the call with a stream must write.
    struct Case {
        const char16_t* value;
        int passes;
        std::vector<std::string> written;
    };
    // NULL fits the date port, and so does a function call on constants. 1 is constant but an
    // integer, so it fails on type. IN has the right type, date/time, and is refused only because
    // it reads a port.
    const Case cases[] = {
        {u"NULL", 1, {"32972:E|D||"}},
        {u"TO_DATE('2001-01-01')", 1, {"32972:E|D||"}},
        {u"1", 0, {"32971:E|D|date/time|integer"}},
        {u"IN", 0, {"32966:E|D||"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(iparserUtf8(QvUString(c.value)));
        // A fresh kit for each case, so that a pass sees just the one default value under test.
        ExprMapping local;
        auto* def = local.define<TExpressionWidget>(u"EXP");
        ExprMapping::port(def, u"IN", 1, kIn, kDate);
        ExprMapping::port(def, u"D", 2, kIn, kDate)->m_defaultValue = QvUString(c.value);
        auto* e = local.place<TExpressionInstance>(def, u"E");
        zostrstream out;
        EXPECT_EQ(e->getParser().parse(&out, 1), c.passes);
        EXPECT_EQ(lines(out), c.written);
        EXPECT_EQ(e->getParser().parse(nullptr, 1), c.passes);
    }

    // A default that does not parse gives its message and the parser's error.
    TExpressionInstance* e = expression();
    ExprMapping::port(widget, u"D", 2, kIn)->m_defaultValue = QvUString(u"1 +");
    EXPECT_EQ(e->getParser().parse(&log, 0), 0);
    const std::vector<std::string> written = lines(log);
    ASSERT_EQ(written.size(), 2u);
    // The second line is the parser's own wording, so only its presence is checked, through the
    // count above.
    EXPECT_EQ(written[0], "32969:E|D||");
}

TEST_F(InstanceParse, ExpressionAttributesAreCheckedAndConditionsOfLookupsAndJoinersAreNot) {
    TExpressionInstance* e = expression();
    // The five attributes give four lines: none for Empty, two for Broken (message and parser
    // error), one each for Dated and Counted. Plain has unbalanced text too, but it's SQL and not
    // an expression, so it isn't parsed.
    ExprMapping::attribute(widget, 1, u"Empty", REP_ATTR_EXPRESSION, u"");
    ExprMapping::attribute(widget, 2, u"Broken", REP_ATTR_EXPRESSION, u"1 +");
    ExprMapping::attribute(widget, 3, u"Dated", REP_ATTR_EXPRESSION, u"TO_DATE('x')");
    ExprMapping::attribute(widget, 4, u"Counted", REP_ATTR_EXPRESSION, u"IN + 1");
    ExprMapping::attribute(widget, 5, u"Plain", REP_ATTR_SQL, u"select (");
    // The instance was placed before the definition had any attributes, so it has to take them up
    // now; this call belongs after the last attribute and before parse.
    e->setAttributes();

    EXPECT_EQ(e->getParser().parse(&log, 1), 0);
    const std::vector<std::string> written = lines(log);
    ASSERT_EQ(written.size(), 4u) << iparserUtf8(log.str());
    // The attribute without text is passed over; those after it are still checked.
    EXPECT_EQ(written[0], "32956:E|Broken||");
    // The wanted type, integer, stands before the type found. IN + 1 gives an integer, which is
    // why Counted passes.
    EXPECT_EQ(written[2], "32996:E|Dated|integer|date/time");
    EXPECT_EQ(written[3], "32957:E|Counted||");

    // The lookup condition (5) and the join condition (12's attribute 3) are never parsed.
    auto* lookup = kit.define<TLookupWidget>(u"LKP");
    ExprMapping::port(lookup, u"IN", 1, kIn);
    ExprMapping::attribute(lookup, 5, u"Lookup condition", REP_ATTR_EXPRESSION, u"(((");
    auto* l = kit.place<TLookupInstance>(lookup, u"L");
    auto* joiner = kit.define<TJoinerWidget>(u"JNR");
    ExprMapping::port(joiner, u"IN", 1, kIn);
    ExprMapping::attribute(joiner, 3, u"Join Condition", REP_ATTR_EXPRESSION, u"(((");
    auto* j = kit.place<TJoinerInstance>(joiner, u"J");
    zostrstream quiet;
    EXPECT_EQ(l->getParser().parse(&quiet, 1), 1);
    EXPECT_EQ(j->getParser().parse(&quiet, 1), 1);
    EXPECT_TRUE(quiet.str().isEmpty());
}

TEST_F(InstanceParse, RouterGroupsWithoutConditionArePassedOverAndLaterGroupsChecked) {
    auto* router = kit.define<TRouterWidget>(u"RTR");
    ExprMapping::port(router, u"IN", 1, kIn);
    struct GroupSpec {
        const char16_t* name;
        uint32_t type;
        const char16_t* condition;
    };
    // Two groups must not be parsed: the input group, and the default group although it has the
    // output bit as well. Their broken text would show up as extra lines. OPEN sits between two
    // failing groups to show that an empty condition doesn't end the walk.
    const GroupSpec specs[] = {
        {u"INPUT", TTableGroup::GROUP_INPUT, u"((("},
        {u"FIRST", TTableGroup::GROUP_OUTPUT, u"IN +"},
        {u"OPEN", TTableGroup::GROUP_OUTPUT, u""},
        {u"LAST", TTableGroup::GROUP_OUTPUT, u"NOPE > 1"},
        {u"FINE", TTableGroup::GROUP_OUTPUT, u"IN > 1"},
        {u"DEFAULT", TTableGroup::GROUP_OUTPUT | TTableGroup::GROUP_DEFAULT, u"((("},
    };
    uint32_t id = 0;
    for (const GroupSpec& s : specs) {
        auto* group = new TTableGroup;
        // Ids run from 1 in the order of the table, so INPUT is 1 and DEFAULT is 6.
        group->setId(++id);
        group->setName(QvUString(s.name));
        group->setTypeFlags(s.type);
        group->setExpression(QvUString(s.condition));
        // The router takes the group over; the test doesn't delete it.
        router->addGroup(group);
    }
    auto* r = kit.place<TRouterInstance>(router, u"R");

    EXPECT_EQ(r->getParser().parse(&log, 1), 0);
    const std::vector<std::string> written = lines(log);
    // FIRST and LAST each write a message and the parser's error, FINE writes its one line of
    // success: 2 + 2 + 1. Elements 1 and 3 are the parser's texts and aren't compared.
    ASSERT_EQ(written.size(), 5u) << iparserUtf8(log.str());
    EXPECT_EQ(written[0], "32958:R|FIRST||");
    EXPECT_EQ(written[2], "32958:R|LAST||");
    EXPECT_EQ(written[4], "32959:R|FINE||");
}

TEST_F(InstanceParse, TheSinglePortCheckTellsTheHostOnlyWhenAsked) {
    TExpressionInstance* e = expression();
    // The caller opens the parse scope of a single check.
    e->initializeForParsing(nullptr);
    TWidgetField* out = ExprMapping::port(widget, u"OUT", 2, kOut);
    QvUString text, warning;

    // Success with to-host 1: 32964 to the host, the rewritten text to the caller.
    EXPECT_EQ(e->getParser().parse(u"in * 2", widget, out, &text, warning, 1), 1);
    ASSERT_EQ(hostTexts().size(), 1u);
    EXPECT_TRUE(startsWith(hostTexts()[0], "32964:"));
    EXPECT_EQ(iparserUtf8(text), "IN * 2");

    // With 0 and no trace stream, success is silent; through the instance the result is 0.
    RefMessageRecorder::clear();
    EXPECT_EQ(e->parse(QvUString(u"IN * 3"), out, text, warning, 0), 0);
    EXPECT_TRUE(hostTexts().empty());
    EXPECT_EQ(iparserUtf8(text), "IN * 3");

    // Failures go to the host while the host-message flag is set, else to the trace stream.
    struct Case {
        const char16_t* text;
        std::string message;
    };
    // An empty message means that only the number of messages is checked. For the type mismatch
    // the port's type comes first, then the type of the expression.
    const Case failures[] = {
        {u"NOPE", ""},  // the parser's error text
        {u"TO_DATE('x')", "32960:integer|date/time||"},
        {u"SUM(IN)", "32961:"},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(iparserUtf8(QvUString(c.text)));
        RefMessageRecorder::clear();
        e->setHostMessageFlag(1);
        EXPECT_EQ(e->getParser().parse(c.text, widget, out, &text, warning, 1), 0);
        // A single check sends one message for a failure, even for text that doesn't parse, where
        // the whole-instance pass writes two lines.
        ASSERT_EQ(hostTexts().size(), 1u);
        if (!c.message.empty()) {
            EXPECT_TRUE(startsWith(hostTexts()[0], c.message)) << hostTexts()[0];
        }

        RefMessageRecorder::clear();
        // The trace stream lives for one round of the loop, and the instance keeps only a pointer
        // to it. That pointer is therefore set back to null at the end of the round, before the
        // stream goes away.
        zostrstream trace;
        e->setHostMessageFlag(0);
        e->setTraceStream(&trace);
        // The pointer for the rewritten text may be null when the caller has no use for it.
        EXPECT_EQ(e->getParser().parse(c.text, widget, out, nullptr, warning, 0), 0);
        EXPECT_TRUE(hostTexts().empty());
        EXPECT_EQ(lines(trace).size(), 1u);
        e->setTraceStream(nullptr);
    }
}

TEST_F(InstanceParse, AnAggregatorRefusesAggregatesForTheVariableOrGroupByPortBeingEdited) {
    auto* agg = kit.define<TAggregateWidget>(u"AGG");
    ExprMapping::port(agg, u"IN", 1, kIn);
    TWidgetField* v = ExprMapping::port(agg, u"V", 2, kOut | kVariable);
    TWidgetField* g = ExprMapping::port(agg, u"G", 3, kOut);
    TWidgetField* total = ExprMapping::port(agg, u"TOTAL", 4, kOut);
    ExprMapping::expr(agg, 3, u"", TEvalObject::EXPR_GROUPBY);
    auto* a = kit.place<TAggregateInstance>(agg, u"A");
    QvUString warning;
    // The same text is refused for V and G, each with its own message, and accepted for TOTAL,
    // where 32964 is the message of success.
    const std::pair<TWidgetField*, std::string> cases[] = {{v, "32962:"}, {g, "32963:"}, {total, "32964:"}};
    for (const auto& [port, message] : cases) {
        SCOPED_TRACE(message);
        RefMessageRecorder::clear();
        // Each round opens the parse scope for the port being edited and closes it with
        // cleanUpObjects, so a round doesn't start with what the one before set up.
        a->initializeForParsing(port);
        EXPECT_EQ(a->getParser().parse(u"SUM(IN)", agg, port, nullptr, warning, 1),
                  message == "32964:" ? 1 : 0);
        a->cleanUpObjects(0);
        ASSERT_EQ(hostTexts().size(), 1u);
        EXPECT_TRUE(startsWith(hostTexts()[0], message)) << hostTexts()[0];
    }
}

TEST_F(InstanceParse, TheSingleAttributeCheckReportsToTheHostUnlessAStreamTakesIt) {
    TExpressionInstance* e = expression();
    // The caller opens the parse scope of a single check.
    e->initializeForParsing(nullptr);
    TRepObjectAttr* attr = ExprMapping::attribute(widget, 1, u"Cond", REP_ATTR_EXPRESSION, u"");
    QvUString text, warning;

    // This form has no to-host argument. As the host-message flag hasn't been touched, the failure
    // goes to the host, with the wanted type before the one found.
    EXPECT_EQ(e->getParser().parse(u"TO_DATE('x')", &text, warning, attr), 0);
    ASSERT_EQ(hostTexts().size(), 1u);
    EXPECT_EQ(hostTexts()[0], "32995:integer|date/time||");

    RefMessageRecorder::clear();
    EXPECT_EQ(e->parse(QvUString(u"in + 1"), text, warning, attr), 0);
    EXPECT_EQ(iparserUtf8(text), "IN + 1");
    // Success is told to the host here without being asked for, unlike in the port check with 0 as
    // its last argument.
    ASSERT_EQ(hostTexts().size(), 1u);
    EXPECT_TRUE(startsWith(hostTexts()[0], "32964:"));

    // With the flag off and a trace stream, failures go to the stream and success is silent.
    RefMessageRecorder::clear();
    zostrstream trace;
    e->setHostMessageFlag(0);
    e->setTraceStream(&trace);
    EXPECT_EQ(e->getParser().parse(u"SUM(IN)", nullptr, warning, attr), 0);
    EXPECT_EQ(e->getParser().parse(u"IN + 1", nullptr, warning, attr), 1);
    EXPECT_TRUE(hostTexts().empty());
    // The aggregate message carries no arguments, hence the three bare bars. The single line
    // belongs to SUM(IN); the accepted IN + 1 adds none.
    EXPECT_EQ(lines(trace), std::vector<std::string>{"32965:|||"});
}

TEST_F(InstanceParse, TheSingleDefaultValueCheckTellsTheHostEveryOutcome) {
    TExpressionInstance* e = expression();
    // The caller opens the parse scope of a single check.
    e->initializeForParsing(nullptr);
    TWidgetField* d = ExprMapping::port(widget, u"D", 2, kIn, kDate);
    // With the flag off and no trace stream set, the messages below still arrive at the host, so
    // this check doesn't go by the flag as the port and attribute checks do.
    e->setHostMessageFlag(0);
    QvUString text, warning;
    const std::pair<const char16_t*, std::string> cases[] = {
        {u"NULL", "32968:"},
        {u"1", "32967:date/time|integer||"},
        {u"IN", "32966:E|D||"},
    };
    for (const auto& [value, message] : cases) {
        SCOPED_TRACE(message);
        RefMessageRecorder::clear();
        // Through the instance a refused default gives -1 and an accepted one 0, so a caller must
        // not test for 1 here.
        EXPECT_EQ(e->parseDefaultValue(QvUString(value), d, text, warning), message == "32968:" ? 0 : -1);
        ASSERT_EQ(hostTexts().size(), 1u);
        EXPECT_TRUE(startsWith(hostTexts()[0], message)) << hostTexts()[0];
    }
}

TEST_F(InstanceParse, MisuseIsReportedAndFails) {
    TExpressionInstance* e = expression();
    QvUString text, warning;
    // This scope hides the fixture's member of the same name and counts the assertions raised
    // below; the fixture's own count stays 0, which TearDown insists on.
    RefAssertScope asserts;
    EXPECT_EQ(e->getParser().parse(nullptr, widget, nullptr, &text, warning, 0), 0);
    EXPECT_EQ(e->getParser().parseDefaultValue(nullptr, u"1", nullptr, &text, warning), 0);
    // A parser made on its own has no instance to work on. It must fail with an assertion and not
    // reach through a missing pointer. The three misuses raise one assertion each.
    TRepWidgetInstanceParser detached;
    EXPECT_EQ(detached.parse(&log, 1), 0);
    EXPECT_EQ(asserts.count(), 3u);
}

}  // namespace
