// How names reach the context: qualifiers nearest first and as written, which lookups each mode
// may call, and what a failed lookup or a malformed text reports.

#include <gtest/gtest.h>

#include "tests/reposit/platform/expr/expr_test_context.h"

namespace exprtest {
namespace {

using Strings = std::vector<std::string>;

// One name as written in the text, and the pieces the context must receive for it.
struct QualifierCase {
    const char* text;
    const char* portKey;  // key that resolves the port in the context's table
    const char* name;
    Strings qualifiers;
};

TEST(ExprNames, PortLookupGetsNameAndQualifiersNearestFirstAsWritten) {
    // The rows cover the leading colon, which stays part of its qualifier, the letter case, which
    // is kept (":td" is not raised to ":TD"), and blanks around the dot, which are dropped: "a .
    // b" arrives as "b" with the qualifier "a".
    const QualifierCase cases[] = {
        {":TD.T.P", ":TD.T.P", "P", {"T", ":TD"}},    {"a.b.c", "a.b.c", "c", {"b", "a"}},
        {"INST.PORT", "INST.PORT", "PORT", {"INST"}}, {"plain", "plain", "plain", {}},
        {":td.T.P", ":td.T.P", "P", {"T", ":td"}},    {"a . b", "a.b", "b", {"a"}},
    };
    for (const auto& c : cases) {
        // A new harness for each row keeps the call log to that row's single lookup, which the
        // size check below relies on.
        Harness h;
        h.ctx().ports[c.portKey] = Port{};
        ASSERT_EQ(h.parse(c.text), 0) << c.text << ": " << h.error();
        ASSERT_EQ(h.ctx().calls.size(), 1u) << c.text;
        const Call& call = h.ctx().calls[0];
        EXPECT_EQ(call.what, "findPort") << c.text;
        EXPECT_EQ(call.name, c.name) << c.text;
        EXPECT_EQ(call.qualifiers, c.qualifiers) << c.text;
    }
}

TEST(ExprNames, QualifiedCallGoesToFindWidgetWithArgumentsAndUnsetSlots) {
    Harness h;
    h.ctx().ports["x"] = Port{"x", XTYPE_INTEGER};
    h.ctx().ports["y"] = Port{"y", XTYPE_STRING, 10};
    // A null return port lets the call resolve without giving it a value, hence the XTYPE_NULL
    // result at the end.
    h.ctx().widgets[":LKP.f"] = nullptr;
    ASSERT_EQ(h.parse(":LKP.f(x, y)"), 0) << h.error();
    // Arguments are looked up before the call that takes them, so x and y are entries 0 and 1 and
    // the call itself is entry 2.
    ASSERT_EQ(h.ctx().calls.size(), 3u);
    EXPECT_EQ(h.ctx().calls[0].name, "x");
    EXPECT_EQ(h.ctx().calls[1].name, "y");
    const Call& call = h.ctx().calls[2];
    EXPECT_EQ(call.what, "findWidget");
    EXPECT_EQ(call.name, "f");
    EXPECT_EQ(call.qualifiers, Strings{":LKP"});
    EXPECT_EQ(call.numArgs, 2);
    EXPECT_EQ(call.argsPassed, 2);
    // Both slots are still unset when findWidget is asked: filling them from the passed arguments
    // is the context's task, not the parser's.
    EXPECT_EQ(call.slotsUnset, 2);
    // Without a return port the call has no value.
    EXPECT_EQ(h.resultType(), XTYPE_NULL);
}

TEST(ExprNames, NestedQualifiedNamesKeepTheirOwnPartsAndLongChainsPassWhole) {
    // The outer call's name is still its own after its arguments' qualified names were read.
    Harness h;
    h.ctx().ports["a.b.x"] = Port{"x", XTYPE_INTEGER};
    h.ctx().ports["p.q.r.s.t.u.v.w.y.z"] = Port{"z", XTYPE_INTEGER};
    h.ctx().widgets[":LKP.inner"] = nullptr;
    h.ctx().widgets[":LKP.outer"] = nullptr;
    h.ctx().widgets["m.n.last"] = nullptr;
    // The log order follows from arguments being resolved first: a.b.x, then z, then inner which
    // takes z, then last, and outer at the very end. Each entry must hold its own qualifiers
    // although other dotted names were read in between.
    ASSERT_EQ(h.parse(":LKP.outer(a.b.x, :LKP.inner(p.q.r.s.t.u.v.w.y.z), m.n.last())"), 0) << h.error();
    ASSERT_EQ(h.ctx().calls.size(), 5u);
    EXPECT_EQ(h.ctx().calls[0].qualifiers, (Strings{"b", "a"}));
    EXPECT_EQ(h.ctx().calls[1].name, "z");
    // The name has ten parts: z is the name itself and the other nine arrive as qualifiers, in
    // reverse of the written order.
    EXPECT_EQ(h.ctx().calls[1].qualifiers, (Strings{"y", "w", "v", "u", "t", "s", "r", "q", "p"}));
    EXPECT_EQ(h.ctx().calls[2].name, "inner");
    EXPECT_EQ(h.ctx().calls[3].name, "last");
    EXPECT_EQ(h.ctx().calls[3].qualifiers, (Strings{"n", "m"}));
    const Call& outer = h.ctx().calls[4];
    EXPECT_EQ(outer.what, "findWidget");
    EXPECT_EQ(outer.name, "outer");
    EXPECT_EQ(outer.qualifiers, Strings{":LKP"});
    EXPECT_EQ(outer.argsPassed, 3);
}

TEST(ExprNames, CallThatIsNotBuiltInGoesToFindWidgetWithoutQualifiers) {
    Harness h;
    h.ctx().widgets["g"] = nullptr;
    ASSERT_EQ(h.parse("g(1)"), 0) << h.error();
    ASSERT_EQ(h.ctx().calls.size(), 1u);
    EXPECT_EQ(h.ctx().calls[0].what, "findWidget");
    EXPECT_EQ(h.ctx().calls[0].name, "g");
    EXPECT_TRUE(h.ctx().calls[0].qualifiers.empty());
    EXPECT_EQ(h.ctx().calls[0].numArgs, 1);

    // A built-in name asks nobody; the same name qualified is a transformation call.
    Harness b;
    b.ctx().widgets["pkg.SUM"] = nullptr;
    // The lower-case sum is still taken as the built-in, so it leaves no entry; the one logged
    // call is pkg.SUM.
    ASSERT_EQ(b.parse("sum(1) + pkg.SUM(2)"), 0) << b.error();
    ASSERT_EQ(b.ctx().calls.size(), 1u);
    EXPECT_EQ(b.ctx().calls[0].qualifiers, Strings{"pkg"});
}

TEST(ExprNames, MappingVariableTokensAreTestedAtDollarAndResolvedByFindMapVar) {
    Harness h;
    h.ctx().mapVars["$$R"] = XTYPE_INTEGER;
    ASSERT_EQ(h.parse("$$R + 1"), 0) << h.error();
    // One entry, although the name starts with two dollar signs: the token test is asked once for
    // the whole variable.
    EXPECT_EQ(h.ctx().tokenTests, Strings{"mapvar"});
    ASSERT_EQ(h.ctx().calls.size(), 1u);
    EXPECT_EQ(h.ctx().calls[0].what, "findMapVar");
    EXPECT_EQ(h.ctx().calls[0].name, "$$R");
}

struct FailedLookupCase {
    const char* text;
    const char* named;  // what the error must name
};

TEST(ExprNames, LookupAnsweringMinusOneFailsTheParseNamingIt) {
    // One row for each kind of lookup: a port, a called name and a mapping variable. All tables
    // are empty, so each lookup answers -1, and the error must quote the name with its qualifiers.
    const FailedLookupCase cases[] = {
        {"1 + INST.MISSING", "'INST.MISSING'"},
        {"other.f(1)", "'other.f'"},
        {"$$NOPE * 2", "'$$NOPE'"},
    };
    for (const auto& c : cases) {
        Harness h;
        EXPECT_NE(h.parse(c.text), 0) << c.text;
        EXPECT_EQ(h.tree(), nullptr) << c.text;
        EXPECT_NE(h.error().find(c.named), std::string::npos) << c.text << " -> " << h.error();
        EXPECT_NE(h.error().find("unresolved"), std::string::npos) << h.error();
    }
    Harness h;
    EXPECT_NE(h.parse("1 + INST.MISSING"), 0);
    EXPECT_EQ(h.error().rfind("5: ", 0), 0u) << h.error();
}

// The error must begin with errorStart, while expected may stand anywhere in it.
struct SyntaxCase {
    const char* text;
    const char* errorStart;  // position, what was found
    const char* expected;
};

TEST(ExprNames, MalformedTextReportsPositionFoundAndExpected) {
    // Positions count from 1, and the end of the text lies one past the last character: "1 +" has
    // three, so the error is at 4. What is pointed at depends on the error: operands of mismatched
    // kinds are reported at the operator ("'a' + 1" at 5), a wrong argument type at the argument
    // ("LENGTH(3)" at 8), and a wrong argument count at the function's name ("SUM(1, 2)" at 1).
    const SyntaxCase cases[] = {
        {"1 +", "4: found end of text", "expected an operand"},
        {"(1", "3: found end of text", "expected an operator or ')'"},
        {"'abc", "1: found a string with no closing quote", "expected"},
        {"1 # 2", "3: found '#'", "expected an operator or end of text"},
        {"", "1: found end of text", "expected an operand"},
        {"f(1,", "5: found end of text", "expected an operand"},
        {"IIF(1, 2 3)", "10: found '3'", "expected an operator, ',' or ')'"},
        {"1 | 2", "3: found '|'", "expected an operator"},
        {":TD", "1: found ':TD'", "expected a qualified name"},
        {"a.", "3: found end of text", "expected a name after '.'"},
        {"$ + 1", "1: found '$' that is no variable", "expected an operand"},
        {"SUM(1, 2)", "1: found 2 arguments to SUM", "expected 1 arguments"},
        {"'a' + 1", "5: found string and integer operands of +", "expected numbers"},
        {"LENGTH(3)", "8: found integer as argument 1 of LENGTH", "expected a string"},
        {"1 = 'x'", "3: found integer and string operands of =", "expected values of one kind"},
    };
    for (const auto& c : cases) {
        Harness h;
        EXPECT_NE(h.parse(c.text), 0) << c.text;
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        EXPECT_EQ(h.error().rfind(c.errorStart, 0), 0u) << c.text << " -> " << h.error();
        EXPECT_NE(h.error().find(c.expected), std::string::npos) << c.text << " -> " << h.error();
    }
}

TEST(ExprNames, AParsedTextLeavesNoErrorAndNoWarning) {
    XParser parser;
    parser.setParserContext(new XParserContext(), 1);
    XParsedTree* tree = nullptr;
    // Both strings start out non-empty, so finding them empty afterwards shows that a successful
    // parse clears them.
    QvUString error(u"old"), warning(u"old");
    ASSERT_EQ(parser.parse(u"1 + 2", &tree, error, warning), 0);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(warning.isEmpty());
    delete tree;
}

TEST(ExprNames, ParseWithoutContextFailsWithAnError) {
    XParser parser;
    // The value is never dereferenced; it only has to be non-null, so that the null seen below
    // must come from parse().
    XParsedTree* tree = reinterpret_cast<XParsedTree*>(&parser);  // must be overwritten
    QvUString error, warning;
    EXPECT_NE(parser.parse(u"1", &tree, error, warning), 0);
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(error.toUtf8().rfind("1: ", 0), 0u) << error.toUtf8();
}

TEST(ExprNames, WorkflowModeCallsOnlyTheWorkflowLookupAndItsTokenTest) {
    Harness h(XMODE_WORKFLOW);
    // In this mode a dotted name is looked up as one string, so the keys hold the full text, such
    // as "$s_load.Status".
    h.ctx().workflowVars["$$Count"] = WorkflowVar{"$$Count", XTYPE_INTEGER};
    h.ctx().workflowVars["$s_load.Status"] = WorkflowVar{"$s_load.Status", XTYPE_STRING};
    h.ctx().workflowVars["WF.Done"] = WorkflowVar{"WF.Done", XTYPE_INTEGER};
    // Ports, mapping variables and transformations that a transformation parse would find.
    h.ctx().ports["WF.Done"] = Port{};
    h.ctx().mapVars["$$Count"] = XTYPE_INTEGER;
    h.ctx().widgets["g"] = nullptr;
    ASSERT_EQ(h.parse("$$Count > 2 AND $s_load.Status = 'OK' AND WF.Done AND ISNULL(SYSDATE())"), 0)
        << h.error();
    // Two tests for three variables: only names that begin with a dollar sign are put to the token
    // test, and WF.Done does not. ISNULL and SYSDATE are built in and cause no lookup at all.
    EXPECT_EQ(h.ctx().tokenTests, (Strings{"wflowvar", "wflowvar"}));
    Strings names;
    for (const Call& c : h.ctx().calls) {
        EXPECT_EQ(c.what, "findWorkflowVar");
        names.push_back(c.name);
    }
    EXPECT_EQ(names, (Strings{"$$Count", "$s_load.Status", "WF.Done"}));

    // A transformation call has no meaning there.
    EXPECT_NE(h.parse("g(1)"), 0);
    EXPECT_EQ(h.error().rfind("1: found a call of 'g'", 0), 0u) << h.error();
    // The call log still holds the entries of the first parse, so this loop covers both texts.
    for (const Call& c : h.ctx().calls) EXPECT_EQ(c.what, "findWorkflowVar");
}

TEST(ExprNames, TransformationModeNeverCallsTheWorkflowLookup) {
    Harness h;
    // Both names exist only in the workflow table. A parse that consulted it would resolve them,
    // so the failure below is itself part of the check.
    h.ctx().workflowVars["$$Count"] = WorkflowVar{};
    h.ctx().workflowVars["p"] = WorkflowVar{};
    EXPECT_NE(h.parse("$$Count + p"), 0);
    for (const Call& c : h.ctx().calls) EXPECT_NE(c.what, "findWorkflowVar");
    for (const std::string& t : h.ctx().tokenTests) EXPECT_EQ(t, "mapvar");
}

// A context whose token test answers outside the text must not make the parser read there.
class WildTokenContext : public XParserContext {
  public:
    // Claims a valid token that ends 1000 units past its start, while the text parsed below has
    // only three.
    int containsValidTokenMapVar(const QvUChar*, int start, int& end) override {
        end = start + 1000;
        return 1;
    }
};

TEST(ExprNames, TokenEndOutsideTheTextCountsAsNoToken) {
    XParser parser;
    parser.setParserContext(new WildTokenContext(), 1);
    XParsedTree* tree = nullptr;
    QvUString error, warning;
    EXPECT_NE(parser.parse(u"$$X", &tree, error, warning), 0);
    EXPECT_EQ(tree, nullptr);
    // The parser rejects the out-of-range end and reports the same error as for a dollar sign that
    // starts no variable.
    EXPECT_EQ(error.toUtf8().rfind("1: found '$' that is no variable", 0), 0u) << error.toUtf8();
}

// Letters and digits outside the Basic Multilingual Plane are written as surrogate pairs; a name
// takes them whole. U+1D400 is a letter, U+1D7CE a digit.
TEST(ExprNames, NamesTakeLettersAndDigitsWrittenAsSurrogatePairs) {
    // The pair is tried at the start, at the end and as the whole name. The digit U+1D7CE appears
    // only after a letter, since a digit cannot begin a name.
    const std::u16string names[] = {u"\U0001D400b", u"a\U0001D400", u"a\U0001D7CE", u"\U0001D400"};
    for (const std::u16string& name : names) {
        Harness h;
        // The context's tables are keyed by UTF-8, so the lookup succeeds only if the parser
        // passes both halves of the pair.
        const std::string key = QvUString(name).toUtf8();
        h.ctx().ports[key] = Port{key};
        ASSERT_EQ(h.parse(name + u" + 1"), 0) << key << ": " << h.error();
        ASSERT_EQ(h.ctx().calls.size(), 1u) << key;
        EXPECT_EQ(h.ctx().calls[0].name, key);
    }
    // A qualifier and a called name take them too.
    Harness h;
    h.ctx().ports[QvUString(u"\U0001D400.p").toUtf8()] = Port{"p"};
    h.ctx().widgets[QvUString(u"f\U0001D400").toUtf8()] = nullptr;
    ASSERT_EQ(h.parse(u"f\U0001D400(\U0001D400.p)"), 0) << h.error();
    ASSERT_EQ(h.ctx().calls.size(), 2u);
    EXPECT_EQ(h.ctx().calls[0].qualifiers, Strings{QvUString(u"\U0001D400").toUtf8()});
    EXPECT_EQ(h.ctx().calls[1].name, QvUString(u"f\U0001D400").toUtf8());
}

TEST(ExprNames, ADigitPairOrALoneSurrogateStartsNoName) {
    // In the second row the name ends after "a", because the lone high half is followed by a blank
    // and forms no character; the error is therefore at 2.
    const std::pair<std::u16string, const char*> cases[] = {
        {u"\U0001D7CEa", "1: found '"},
        {u"a\xD835 + 1", "2: found '"},
        {u"\xDC00", "1: found '"},
    };
    for (const auto& [text, errorStart] : cases) {
        Harness h;
        // With "a" resolvable, the second row cannot fail merely because of an unknown port.
        h.ctx().ports["a"] = Port{"a"};
        EXPECT_NE(h.parse(text), 0) << errorStart;
        EXPECT_EQ(h.error().rfind(errorStart, 0), 0u) << h.error();
    }
}

// Quoted tokens are cut after 40 code units, never between the two halves of a pair.
TEST(ExprNames, ErrorQuotesAreNeverCutInsideASurrogatePair) {
    const std::u16string a38(38, u'a'), a39(39, u'a');
    const std::u16string letter = u"\U0001D400";
    // The first token is an opening quote, 38 letters and a pair, so the pair takes units 40 and
    // 41; a cut after 40 would split it, and the quote stops at 39 units. In the last row the pair
    // takes units 39 and 40, so the cut falls just behind it and the pair is kept.
    const std::pair<std::u16string, std::u16string> cases[] = {
        // a string of 41 units and more: its pair would straddle the cut
        {u"1 '" + a38 + letter + u"b'", u"''" + a38 + u"...'"},
        // an unresolved name whose pair straddles the cut
        {u"1 + " + a39 + letter, u"'" + a39 + u"...'"},
        // a name of 40 units ending in a pair is quoted whole
        {u"1 + " + a38 + letter, u"'" + a38 + letter + u"'"},
        // a pair just before the cut stays whole
        {u"1 + " + a38 + letter + u"cc", u"'" + a38 + letter + u"...'"},
    };
    for (const auto& [text, quote] : cases) {
        Harness h;
        // The first row fails because a string follows an operand with no operator between them;
        // the others fail because the context has no ports.
        EXPECT_NE(h.parse(text), 0);
        const std::string expected = QvUString(quote).toUtf8();
        EXPECT_NE(h.error().find(expected), std::string::npos) << expected << " in " << h.error();
    }
}

}  // namespace
}  // namespace exprtest
