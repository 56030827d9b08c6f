// Expressions of transformations: joining expression pieces, filling output-port lists, the
// copy and replace of evaluation objects, and the order of port dependencies.

#include "reposit/transformations/evalobj.h"

#include <gtest/gtest.h>

#include <memory>

#include "reposit/transformations/twidget.h"
#include "tests/host/refassert.h"

namespace {

// The port order is set to the id, so ports added by rising id also stand in that order. The port
// goes to the widget as a raw pointer and no test deletes it.
TWidgetField* port(TRepWidget& w, uint32_t id, const QvUChar* name, int type) {
    auto* p = new TWidgetField;
    p->m_fieldId = id;
    p->m_name = name;
    p->m_portType = type;
    p->m_portOrder = id;
    p->m_tableId = w.getObjectId();
    p->setParentWidget(&w);
    w.addField(p);
    return p;
}

// An outputPort of 0 makes a whole-output object, which setExpressionOutputs fills with the
// widget's live output ports. Another value names one port by its field id.
TEvalObject* eval(TRepWidget& w, uint32_t id, uint32_t outputPort, const QvUChar* text = u"") {
    auto* e = new TEvalObject(id, text);
    e->m_outputFieldId = outputPort;
    e->setParent(&w);
    w.addEval(e);
    return e;
}

// The list holds raw pointers to pieces made here, so the caller must end with clearAndDestroy.
// Order matters: setupExpressions joins only neighbours with the same id.
TExprObjectList pieces(std::initializer_list<std::pair<uint32_t, const QvUChar*>> list) {
    TExprObjectList out;
    for (auto [id, text] : list) {
        auto* piece = new TExprObject;
        piece->m_expressionId = id;
        piece->m_text = text;
        out.append(piece);
    }
    return out;
}

TEST(Expressions, PiecesJoinInTheirAdjacentRunOnly) {
    TRepWidget w(u"EXP", 40, 5, 1);
    TEvalObject* seven = eval(w, 7, 0, u"old7");
    TEvalObject* nine = eval(w, 9, 0, u"old9");
    TEvalObject* eleven = eval(w, 11, 0, u"kept");
    // The three neighbouring pieces for 7 join in list order to SUM(QTY). Object 11 has no piece,
    // so its old text must survive.
    TExprObjectList joined = pieces({{7, u"SUM("}, {7, u"QTY"}, {7, u")"}, {9, u"X"}});
    EXPECT_EQ(w.setupExpressions(&joined), 0);
    EXPECT_EQ(seven->m_expression, QvUString(u"SUM(QTY)"));
    EXPECT_EQ(nine->m_expression, QvUString(u"X"));
    EXPECT_EQ(eleven->m_expression, QvUString(u"kept"));
    // The piece for 9 breaks the run of 7, so C is not joined on. The result A also shows that a
    // new run replaces the earlier SUM(QTY) instead of extending it.
    TExprObjectList split = pieces({{7, u"A"}, {9, u"B"}, {7, u"C"}});
    w.setupExpressions(&split);
    EXPECT_EQ(seven->m_expression, QvUString(u"A"));
    EXPECT_EQ(nine->m_expression, QvUString(u"B"));
    joined.clearAndDestroy();
    split.clearAndDestroy();
}

TEST(Expressions, OutputListsFollowThePortsAndObjectsOfDeletedPortsGo) {
    TRepWidget w(u"EXP", 40, 5, 1);
    TWidgetField* in = port(w, 1, u"IN", TTableField::PORT_INPUT);
    TWidgetField* out1 = port(w, 2, u"OUT1", TTableField::PORT_OUTPUT);
    // A port with both flags counts as an output, so it must show up in the whole-output list,
    // while the pure input port must not.
    TWidgetField* out2 = port(w, 3, u"OUT2", TTableField::PORT_INPUT | TTableField::PORT_OUTPUT);
    TWidgetField* gone = port(w, 4, u"GONE", TTableField::PORT_OUTPUT);
    gone->setDeleted(1);
    TEvalObject* all = eval(w, 10, 0);
    TEvalObject* one = eval(w, 11, 2);
    // The returned pointer is not kept, because this object is tied to the deleted port 4 and
    // setExpressionOutputs removes it. Its absence is checked by id.
    eval(w, 12, 4);
    w.setExpressionOutputs();
    ASSERT_EQ(w.howManyExpressions(), 2);
    EXPECT_EQ(w.getEvalObject(12), nullptr);
    ASSERT_EQ(all->m_outputPorts->entries(), 2u);
    EXPECT_EQ((*all->m_outputPorts)[0], out1);
    EXPECT_EQ((*all->m_outputPorts)[1], out2);
    ASSERT_EQ(one->m_outputPorts->entries(), 1u);
    EXPECT_EQ((*one->m_outputPorts)[0], out1);
    // A second run refills the whole-output object and appends the named port again.
    w.setExpressionOutputs();
    EXPECT_EQ(all->m_outputPorts->entries(), 2u);
    EXPECT_EQ(one->m_outputPorts->entries(), 2u);
    EXPECT_EQ(one->hasOutField(2), 1);
    // Asking for 0 succeeds on the whole-output object although its list holds only ports 2 and 3.
    EXPECT_EQ(all->hasOutField(0), 1);
    (void)in;
}

TEST(Expressions, EqualityIsTheExpressionIdAndTheTypeWordsEndTheTable) {
    // a and b share id 5 and differ only in text, so they must compare equal. The null text of c
    // must end up as an empty string.
    TEvalObject a(5, u"x"), b(5, u"y"), c(6, nullptr);
    EXPECT_EQ(a == b, 1);
    EXPECT_EQ(a == c, 0);
    EXPECT_EQ(a < c, 1);
    EXPECT_EQ(c.m_expression, QvUString());
    EXPECT_EQ(c.m_exprType, TEvalObject::EXPR_GENERAL);
    // Against a repository object of another type, both comparisons answer 0.
    TWidgetFieldDep dep;
    EXPECT_EQ(a.operator==(dep), 0);
    EXPECT_EQ(a.operator<(dep), 0);
    int rows = 0;
    // The row with code -1 is the loop's only bound, so the table must keep it as its last row.
    for (const auto* row = TEvalObject::s_exprTypeWords; row->code != -1; ++row) ++rows;
    EXPECT_EQ(rows, 15);
}

TEST(Expressions, DeepCopyTakesThePortsOfTheNewParent) {
    TRepWidget from(u"EXP", 40, 5, 1), to(u"EXP", 50, 5, 1);
    TWidgetField* theirs = port(from, 2, u"OUT", TTableField::PORT_OUTPUT);
    port(from, 3, u"LOST", TTableField::PORT_OUTPUT);
    TWidgetField* mine = port(to, 2, u"OUT", TTableField::PORT_OUTPUT);
    TEvalObject* source = eval(from, 7, 2, u"A+1");
    source->m_outputPorts->append(theirs);
    source->m_outputPorts->append((*from.getPorts())[1]);  // no counterpart in the new parent
    source->setParent(&to);  // createDeepCopy gives the copy this parent
    RefAssertScope asserts;
    // Port 2 has a counterpart in the new parent and is swapped for it. Port 3 has none, so it is
    // left out and raises the single assertion counted below.
    std::unique_ptr<TRepositObject> made(source->createDeepCopy(0, nullptr));
    // The source goes back to its own parent before the first ASSERT, which could leave the test
    // early.
    source->setParent(&from);
    auto* copy = dynamic_cast<TEvalObject*>(made.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(copy->getParent(), &to);
    EXPECT_EQ(copy->m_expression, QvUString(u"A+1"));
    ASSERT_EQ(copy->m_outputPorts->entries(), 1u);
    EXPECT_EQ((*copy->m_outputPorts)[0], mine);
    // Its own list: the source's is untouched.
    EXPECT_EQ(source->m_outputPorts->entries(), 2u);
}

TEST(Expressions, ReplaceKeepsIdentityListAndParentAndDropsTheRepository) {
    TRepWidget w(u"EXP", 40, 5, 1), other(u"EXP", 50, 5, 1);
    TEvalObject* target = eval(w, 7, 2, u"old");
    TEvalObject source(9, u"new");
    source.m_outputFieldId = 3;
    source.m_exprType = TEvalObject::EXPR_GROUPBY;
    source.setParent(&other);
    // The pointer is kept to show that the target still uses the same list object afterwards, not
    // merely one with equal contents.
    RWTValOrderedVector<TWidgetField*>* list = target->m_outputPorts;
    EXPECT_EQ(target->replaceObject(&source, 0, nullptr), 1);
    EXPECT_EQ(target->m_expression, QvUString(u"new"));
    EXPECT_EQ(target->m_exprType, TEvalObject::EXPR_GROUPBY);
    EXPECT_EQ(target->m_expressionId, 7u);
    EXPECT_EQ(target->m_outputFieldId, 2u);
    EXPECT_EQ(target->getParent(), &w);
    EXPECT_EQ(target->m_outputPorts, list);
    EXPECT_EQ(target->getRepository(), nullptr);
}

TEST(Expressions, DependenciesOrderByOutputThenInput) {
    auto dep = [](uint32_t out, uint32_t in) {
        TWidgetFieldDep d;
        d.m_outputFieldId = out;
        d.m_inputFieldId = in;
        return d;
    };
    EXPECT_EQ(dep(5, 3) < dep(5, 4), 1);
    // The output id decides first: 4 sorts before 5 although input 9 is greater than 3. The inputs
    // count only when the outputs are equal, as in the line above.
    EXPECT_EQ(dep(4, 9) < dep(5, 3), 1);
    EXPECT_EQ(dep(5, 3) < dep(4, 9), 0);
    EXPECT_EQ(dep(5, 3) == dep(5, 3), 1);
    EXPECT_EQ(dep(5, 3) == dep(5, 4), 0);
    TEvalObject e;
    EXPECT_EQ(dep(1, 1) < e, 0);
}

}  // namespace
