// Writing a parsed expression back with its references replaced, and what a reference node
// gives back to the replacer.

#include <gtest/gtest.h>

#include "tests/reposit/platform/expr/expr_test_context.h"

namespace exprtest {
namespace {

// Replaces each port with the text the table gives for it, as the port-name callback does.
class PortRenamer : public XRefReplacer {
  public:
    // Keyed by the name stored in the port, not by the text written in the expression, so INST . p
    // is looked up as "p" when its port carries that name.
    std::map<std::string, std::string> newText;  // port name -> replacement
    // Handed back by expectWidgetRef(); while it is 0 the rewrite offers no widget call to
    // replace().
    int offerWidgets = 0;
    std::vector<EXRefInfoType> kinds;

    // The rewrite reads three answers: -1 fails it, 0 with replaced at 0 keeps the text as
    // written, and 0 with replaced at 1 puts the content of out in place of the reference. The
    // kind is recorded before any decision, so references left alone are listed too.
    int replace(const XRefInfo& info, EXRefInfoType kind, QvUString& out, int& replaced) override {
        kinds.push_back(kind);
        replaced = 0;
        if (kind == XREFINFO_WIDGET) {
            out = u"renamed_call";
            replaced = 1;
            return 0;
        }
        // A reference that is not a port, such as $$R, leaves here with replaced still 0, before
        // the cast to Port below could be applied to it.
        if (!XParser::isNodePortVar(info.getNode())) return 0;
        QvTypedRef<Port, kPortRefClass> port(XParser::getNodeMetadataConstPtr(info.getNode())->getRef());
        if (!port.get()) return -1;
        auto it = newText.find(port->name);
        if (it == newText.end()) return 0;
        out = QvUString(it->second.c_str());
        replaced = 1;
        return 0;
    }
    int expectWidgetRef() override { return offerWidgets; }
};

struct RewriteCase {
    const char* text;
    const char* port;
    const char* with;
    const char* expected;
};

// A replacement that is a single operand goes in bare: a name, a number, a quoted string or a
// dotted reference. Anything else is wrapped, so that p * 2 with "a + b" becomes (a + b) * 2 and
// not a + b * 2. The sign makes -1 compound, and the empty text gives ().
TEST(ExprRewrite, ReplacesEachReferenceSpanAndParenthesisesCompoundReplacements) {
    // In the INST row the span runs from INST to p, so the blanks around the dot vanish with it
    // and +1 follows directly. In the ISNULL row the outer parentheses belong to the call and the
    // inner two pairs to the wrapping and to f(x).
    const RewriteCase cases[] = {
        {"a + a*2", "a", "N1", "N1 + N1*2"},
        {"$$R + a", "a", "N1", "$$R + N1"},
        {"p * 2", "p", "a + b", "(a + b) * 2"},
        {"p * 2", "p", "-1", "(-1) * 2"},
        {"p * 2", "p", "12.5", "12.5 * 2"},
        {"TO_CHAR(p) || 'x'", "p", "'it''s'", "TO_CHAR('it''s') || 'x'"},
        {"p + 1", "p", ":TD.T1.COL", ":TD.T1.COL + 1"},
        {"INST . p+1", "p", "X", "X+1"},
        {"ISNULL(p)", "p", "f(x)", "ISNULL((f(x)))"},
        {"p", "p", "", "()"},
        {"p", "p", "a b", "(a b)"},
        {"q + 1", "p", "never", "q + 1"},
    };
    for (const auto& c : cases) {
        Harness h;
        for (const char* name : {"a", "p", "q"}) h.ctx().ports[name] = Port{name};
        // The context is asked for the name without blanks, although the text has them around the
        // dot.
        h.ctx().ports["INST.p"] = Port{"p"};
        h.ctx().mapVars["$$R"] = XTYPE_INTEGER;
        ASSERT_EQ(h.parse(c.text), 0) << c.text << ": " << h.error();
        PortRenamer renamer;
        renamer.newText[c.port] = c.with;
        QvUString out(u"stale");
        EXPECT_EQ(h.tree()->getTree()->getExprWithRefReplaced(out, &renamer), 0);
        EXPECT_EQ(out.toUtf8(), c.expected) << c.text;
    }
}

// Large trees parsed one after another on one thread, some deleted on the way: each keeps its own
// nodes and port descriptions, so each is rewritten from its own text whichever went before.
TEST(ExprRewrite, LargeTreesParsedOneAfterAnotherKeepTheirOwnReferences) {
    // With the piece "a" and n = 3 this gives "a + a + a + 1"; the closing 1 spares the last " + "
    // a special case.
    auto chain = [](const std::string& piece, size_t n) {
        std::string text;
        for (size_t i = 0; i < n; ++i) text += piece + " + ";
        return text + "1";
    };
    struct Step {
        int harness;  // which of the two parses now (its last tree is deleted first)
        const char* port;
        size_t count;
    };
    // The third step swaps a tree of 3000 references for one of 10 while the other harness still
    // holds its 5000, and the later steps grow again, so space freed by one tree can be reused
    // beside a live one.
    const Step steps[] = {{0, "a", 3000}, {1, "b", 5000}, {0, "c", 10}, {1, "a", 4000}, {0, "b", 6000}};
    Harness harnesses[2];
    std::string texts[2];
    for (Harness& h : harnesses)
        for (const char* name : {"a", "b", "c"}) h.ctx().ports[name] = Port{name};
    for (const Step& s : steps) {
        texts[s.harness] = chain(s.port, s.count);
        ASSERT_EQ(harnesses[s.harness].parse(texts[s.harness].c_str()), 0) << harnesses[s.harness].error();
        for (int i = 0; i < 2; ++i) {
            // After the first step the second harness has parsed nothing yet and has no tree to
            // rewrite.
            if (texts[i].empty()) continue;
            PortRenamer renamer;
            for (const char* name : {"a", "b", "c"}) renamer.newText[name] = std::string(name) + name;
            QvUString out;
            ASSERT_EQ(harnesses[i].tree()->getTree()->getExprWithRefReplaced(out, &renamer), 0);
            std::string expected = texts[i];
            // Doubles each port letter, so "a + 1" becomes "aa + 1". Stepping by 2 passes both the
            // inserted letter and the original; a step of 1 would find the same letter again and
            // never end.
            for (size_t at = 0; (at = expected.find_first_of("abc", at)) != std::string::npos; at += 2)
                expected.insert(at, 1, expected[at]);
            EXPECT_EQ(out.toUtf8(), expected) << "after " << s.port << " " << s.count << ", tree " << i;
        }
    }
}

TEST(ExprRewrite, WidgetCallsAreOfferedOnlyWhenTheReplacerAsksForThem) {
    Harness h;
    h.ctx().ports["x"] = Port{"x"};
    h.ctx().widgets[":LKP.f"] = nullptr;
    ASSERT_EQ(h.parse(":LKP.f(x) + 1"), 0) << h.error();
    PortRenamer renamer;
    renamer.newText["x"] = "y";
    QvUString out;
    ASSERT_EQ(h.tree()->getTree()->getExprWithRefReplaced(out, &renamer), 0);
    EXPECT_EQ(out.toUtf8(), ":LKP.f(y) + 1");
    EXPECT_EQ(renamer.kinds, std::vector<EXRefInfoType>{XREFINFO_VARIABLE});

    // The same tree is rewritten a second time without a new parse, which works because a rewrite
    // only reads the tree.
    renamer.offerWidgets = 1;
    renamer.kinds.clear();
    ASSERT_EQ(h.tree()->getTree()->getExprWithRefReplaced(out, &renamer), 0);
    // Only the name of the call is replaced: its parentheses stay, and the argument is offered on
    // its own afterwards, which is why the widget comes before the variable in the recorded kinds.
    EXPECT_EQ(out.toUtf8(), "renamed_call(y) + 1");
    EXPECT_EQ(renamer.kinds, (std::vector<EXRefInfoType>{XREFINFO_WIDGET, XREFINFO_VARIABLE}));
}

TEST(ExprRewrite, FailingReplacerFailsTheRewriteAndNullReplacerKeepsTheText) {
    Harness h;
    h.ctx().ports["p"] = Port{"p"};
    ASSERT_EQ(h.parse("p  +  1"), 0);
    // The override may be private because the rewrite calls it through the base class.
    class Failing : public XRefReplacer {
        int replace(const XRefInfo&, EXRefInfoType, QvUString&, int&) override { return -1; }
    } failing;
    QvUString out(u"stale");
    EXPECT_EQ(h.tree()->getTree()->getExprWithRefReplaced(out, &failing), -1);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(h.tree()->getTree()->getExprWithRefReplaced(out, nullptr), 0);
    // The doubled blanks survive because what lies between references is copied from the parsed
    // text, not built from the nodes. The failed rewrite before it left the tree usable.
    EXPECT_EQ(out.toUtf8(), "p  +  1");
    // The base class can be used as it is: its own replace() reports nothing replaced, so the
    // outcome equals that of a null replacer.
    XRefReplacer keeper;
    EXPECT_EQ(h.tree()->getTree()->getExprWithRefReplaced(out, &keeper), 0);
    EXPECT_EQ(out.toUtf8(), "p  +  1");
}

// A replacer failing after it replaced earlier references leaves no partial text behind, and a
// text that held a longer result before is replaced whole, never appended to.
TEST(ExprRewrite, RewriteFailingLateLeavesNoPartialTextAndALongerOldTextIsReplaced) {
    Harness h;
    for (const char* name : {"a", "b"}) h.ctx().ports[name] = Port{name};
    ASSERT_EQ(h.parse("a + b + a"), 0) << h.error();
    class FailingAt : public XRefReplacer {
      public:
        explicit FailingAt(int failAt) : m_failAt(failAt) {}
        int replace(const XRefInfo&, EXRefInfoType, QvUString& out, int& replaced) override {
            // The count goes up before the compare, so failAt is counted from 1 and a value of 0
            // never matches.
            if (++m_calls == m_failAt) return -1;
            out = u"x";
            replaced = 1;
            return 0;
        }

      private:
        int m_failAt;
        int m_calls = 0;
    };
    // The expression has three references, so these are the first, the middle and the last. At 3,
    // two replacements have already been made when the failure comes.
    for (int failAt : {1, 2, 3}) {
        FailingAt failing(failAt);
        QvUString out(u"a stale text longer than any result of this expression");
        EXPECT_EQ(h.tree()->getTree()->getExprWithRefReplaced(out, &failing), -1) << failAt;
        EXPECT_TRUE(out.isEmpty()) << failAt << ": " << out.toUtf8();
    }
    FailingAt never(0);
    QvUString out(u"a stale text longer than any result of this expression");
    ASSERT_EQ(h.tree()->getTree()->getExprWithRefReplaced(out, &never), 0);
    EXPECT_EQ(out.toUtf8(), "x + x + x");
}

TEST(ExprRewrite, NodeMetadataGivesBackTheReferenceTheContextSet) {
    Harness h;
    // The last two values are the argument type and the port id that the metadata must report
    // below.
    h.ctx().ports["p"] = Port{"p", XTYPE_STRING, 7, 0, 2, 42};
    ASSERT_EQ(h.parse("p"), 0);
    const XNode* node = h.tree()->getTree()->getRoot();
    ASSERT_EQ(XParser::isNodePortVar(node), 1);
    EXPECT_EQ(XParser::isNodeWflowVar(node), 0);
    const XMetadata* meta = XParser::getNodeMetadataConstPtr(node);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->getRef(), QvRef(kPortRefClass, &h.ctx().ports["p"]));
    // The downcast is not checked at run time; it holds because isNodePortVar() has already
    // confirmed the kind of node.
    EXPECT_EQ(static_cast<const XMetadataPort*>(meta)->getPortId(), 42);
    EXPECT_EQ(static_cast<int>(meta->getArgType()), 2);
    // The root metadata of a lone port describes it, reference included.
    EXPECT_EQ(h.tree()->getTree()->getRootMetadataPtr()->getRef(), meta->getRef());

    Harness w(XMODE_WORKFLOW);
    w.ctx().workflowVars["$$V"] = WorkflowVar{"$$V"};
    ASSERT_EQ(w.parse("$$V + 1"), 0) << w.error();
    // The root is the +, so its first child is the left operand, $$V.
    const XNode* var = w.tree()->getTree()->getRoot()->getFirstChild();
    ASSERT_EQ(XParser::isNodeWflowVar(var), 1);
    EXPECT_EQ(XParser::isNodePortVar(var), 0);
    const QvRef& ref = XParser::getNodeMetadataConstPtr(var)->getRef();
    EXPECT_EQ(ref.getClassId(), kWorkflowVarRefClass);
    // The reference points at the context's own entry, not at a copy of it.
    EXPECT_EQ(ref.get(), &w.ctx().workflowVars["$$V"]);
    EXPECT_EQ(XParser::getNodeMetadataConstPtr(nullptr), nullptr);
}

}  // namespace
}  // namespace exprtest
