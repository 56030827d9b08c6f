// Transformation definitions: defaults, kinds by class id, port and expression queries,
// reusability, shortcut ids and port look-up for the expression parser.

#include "reposit/transformations/twidget.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reposit/object/tshrtcut.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/transformations/widgclassids.h"
#include "tests/host/refassert.h"

namespace {

// Lists a new port in w, which then owns it. The table id is copied from w, so the object id of w
// must be set before. The EXPECT fails when a port with the same id, table id and number is
// already listed.
TWidgetField* port(TRepWidget& w, uint32_t id, const QvUString& name, int type, uint32_t order) {
    auto* p = new TWidgetField;
    p->m_fieldId = id;
    p->m_name = name;
    p->m_portType = type;
    p->m_portOrder = order;
    p->m_tableId = w.getObjectId();
    p->setParentWidget(&w);
    EXPECT_EQ(w.addField(p), 1);
    return p;
}

// Lists a new expression object for the given output port. Expression ids must differ within w,
// since addEval answers 0 for an id that is already listed.
TEvalObject* eval(TRepWidget& w, uint32_t id, uint32_t outputPort, int type, const QvUString& text) {
    auto* e = new TEvalObject;
    e->m_expressionId = id;
    e->m_outputFieldId = outputPort;
    e->m_exprType = type;
    e->m_expression = text;
    e->m_parent = &w;
    EXPECT_EQ(w.addEval(e), 1);
    return e;
}

// Keeps the list order, so comparing the result checks the order of the ports as well as their
// names.
std::vector<QvUString> names(const RWTValOrderedVector<TWidgetField*>& list) {
    std::vector<QvUString> out;
    for (TWidgetField* p : list) out.push_back(p->m_name);
    return out;
}

// Ports and expressions start as empty lists, but attribute definitions, field dependencies and
// init properties start as null. Code that reads those three must be ready for a missing list.
TEST(Widget, DefaultIsAnEmptyReusableTransformationOfTypeZero) {
    TRepWidget w;
    EXPECT_EQ(w.getObjectType(), 0u);
    EXPECT_EQ(w.isReusable(), 1);
    ASSERT_NE(w.getPorts(), nullptr);
    EXPECT_EQ(w.getPorts()->entries(), 0u);
    ASSERT_NE(w.getEvalObjects(), nullptr);
    EXPECT_EQ(w.howManyExpressions(), 0);
    EXPECT_EQ(w.getFieldAttrDefs(), nullptr);
    EXPECT_EQ(w.getFieldDeps(), nullptr);
    EXPECT_EQ(w.getInitProps(), nullptr);
    EXPECT_EQ(w.getClassVersion(), 1u);
    EXPECT_EQ(w.init(), 0);
}

TEST(Widget, OnlyTheMappletTypeIsNamedMapplet) {
    // Type 45 stands right beside 44, so a comparison by range instead of by equality would show
    // up here.
    for (uint32_t type : {0u, 5u, 11u, 44u, 45u}) {
        TRepWidget w(u"w", 1, type, 1);
        EXPECT_EQ(w.getObjectTypeName(), QvUString(type == 44 ? u"mapplet" : u"transformation")) << type;
    }
}

TEST(Widget, EveryKindIsMadeByItsClassIdWithItsWidgetType) {
    struct Kind {
        const char* name;
        unsigned short id;
        uint32_t type;
    };
    const Kind kinds[] = {
#define KIND_ROW(ClassName, BaseName, id, type) {#ClassName, id, type},
        REPOSIT_WIDGET_KINDS(KIND_ROW)
#undef KIND_ROW
    };
    // The rows come from the macro, so a new kind is tested without touching the loop, but this
    // count has to be raised with it.
    EXPECT_EQ(std::size(kinds), 24u);
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(k.id);
        ASSERT_NE(rc, nullptr);
        EXPECT_STREQ(rc->getClassName(), k.name);
        // CreateObject hands over a new object, which the unique_ptr frees, also when an ASSERT
        // below ends the test early.
        std::unique_ptr<TObject> o(rc->CreateObject());
        auto* w = dynamic_cast<TRepWidget*>(o.get());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->getObjectType(), k.type);
        EXPECT_TRUE(o->IsKindOf(QV_RUNTIME_CLASS(TRepWidget)));
    }
    std::unique_ptr<TObject> active(QvRuntimeClassManager::getRuntimeClass(217)->CreateObject());
    EXPECT_NE(dynamic_cast<TExternalProcWidget*>(active.get()), nullptr);
    EXPECT_TRUE(active->IsKindOf(QV_RUNTIME_CLASS(TExternalProcWidget)));
    // Class id 226 makes a transformation whose type is 0, like one built by the default
    // constructor.
    std::unique_ptr<TObject> plain(QvRuntimeClassManager::getRuntimeClass(226)->CreateObject());
    EXPECT_EQ(dynamic_cast<TRepWidget*>(plain.get())->getObjectType(), 0u);
}

// Equality ignores the names: A and B, both expressions with id 7, are equal. The order looks at
// the type before the id, so type 5 with id 99 comes before type 10 with id 1.
TEST(Widget, EqualityIsClassIdAndTypeAndOrderIsTypeThenId) {
    TExpressionWidget a, b;
    a.m_objectId = 7;
    a.setName(u"A");
    b.m_objectId = 7;
    b.setName(u"B");
    EXPECT_EQ(a == b, 1);
    TFilterWidget filter;
    filter.m_objectId = 1;
    TExpressionWidget expr;
    expr.m_objectId = 99;
    EXPECT_EQ(expr < filter, 0);  // another class: unordered
    TRepWidget low(nullptr, 99, 5, 1), high(nullptr, 1, 10, 1);
    EXPECT_EQ(low < high, 1);
    EXPECT_EQ(high < low, 0);
    EXPECT_EQ(a == filter, 0);
}

// Holds transformation 30 with the ports A, B and C, whose ids are 1 to 3 and whose types are 3, 6
// and 2. B is marked deleted, so a query that skips deleted ports goes from A straight to C.
class PortsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The id has to be set before the ports are made, because the helper copies it into their
        // table ids.
        w.m_objectId = 30;
        w.setName(u"EXP_A");
        a = port(w, 1, u"A", 3, 1);
        b = port(w, 2, u"B", 6, 2);
        c = port(w, 3, u"C", 2, 3);
        b->setDeleted(1);
    }
    TRepWidget w;
    // These pointers are borrowed from w. One of them dangles as soon as its port is taken out
    // with removeField.
    TWidgetField *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(PortsTest, QueriesSkipDeletedPortsExceptTheListingOnes) {
    EXPECT_EQ(w.portCount(), 2);
    // getNext searches from the index and leaves it one past the port it found: 1 after A, then 3
    // after C, as deleted B at index 1 is skipped. At the end it gives null and the index stays 3.
    unsigned index = 0;
    EXPECT_EQ(w.getNext(index), a);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(w.getNext(index), c);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(w.getNext(index), nullptr);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(w.getFirstField(), a);
    RWTValOrderedVector<TTableField*> all;
    // With 1 as the second argument, the deleted port B is listed too.
    EXPECT_EQ(w.getAllFields(all, 1), 0);
    EXPECT_EQ(all.entries(), 3u);
    // The look-up by name ignores case. C is found as "c", so "b" fails because B is deleted and
    // not because of its spelling.
    EXPECT_EQ(w.getField(QvUString(u"b")), nullptr);
    EXPECT_EQ(w.getField(QvUString(u"c")), c);
    EXPECT_EQ(w.getField(2u), nullptr);
    EXPECT_EQ(w.getFieldId(u"a"), 1u);
    // The type is compared as a whole here: A has type 3, which contains the bit 2, yet C alone is
    // counted. getOutputList below lists both A and C.
    EXPECT_EQ(w.howManyPorts(2), 1);
    RWTValOrderedVector<TWidgetField*> out;
    EXPECT_EQ(w.getOutputList(&out), 0);
    EXPECT_EQ(names(out), (std::vector<QvUString>{u"A", u"C"}));
    EXPECT_EQ(w.getInputList(nullptr), -1);
    w.setHighestFieldId();
    // C holds the highest id, 3, so the next one is 4.
    EXPECT_EQ(w.nextFieldId(), 4u);
}

TEST_F(PortsTest, ReturnPortIsTheFirstLiveOneOfTypeSix) {
    // The pointer starts at A to show that the call overwrites it with null when no port fits.
    TWidgetField* found = a;
    w.getReturnParam(found);
    EXPECT_EQ(found, nullptr);  // B has type 6 but is deleted
    b->setDeleted(0);
    w.getReturnParam(found);
    EXPECT_EQ(found, b);
    TRepWidget other;
    port(other, 1, u"R4", 4, 1);
    // Type 7 contains all bits of 6 and still does not match, so the whole value must be 6.
    port(other, 2, u"R7", 7, 2);
    other.getReturnParam(found);
    EXPECT_EQ(found, nullptr);
}

TEST_F(PortsTest, AddAndRemoveCompareByIdTransformationAndOrder) {
    // The twin shares with A the three values that are compared: id 1, transformation 30 and
    // number 1. Its name stays empty, which makes no difference.
    auto twin = std::make_unique<TWidgetField>();
    twin->m_fieldId = 1;
    twin->m_tableId = 30;
    twin->m_portOrder = 1;
    // A refused port stays with the caller, so the unique_ptr remains its owner.
    EXPECT_EQ(w.addField(twin.get()), 0);
    EXPECT_EQ(w.removeField(twin.get()), 1);  // frees the listed port A
    EXPECT_EQ(w.removeField(twin.get()), 0);
    // B and C are left. B still counts as an entry, because it is marked deleted but not taken out
    // of the list.
    EXPECT_EQ(w.getPorts()->entries(), 2u);
}

TEST_F(PortsTest, PortsAreListedPerGroupInGroupOrder) {
    RWTValOrderedVector<TWidgetField*> placeholder;
    // The pointer starts non-null, so the null seen after the call must have been written by it.
    RWTValOrderedVector<TWidgetField*>* lists = &placeholder;
    {
        RefAssertScope asserts;
        w.getWidgFieldsByGroup(lists);
        EXPECT_EQ(lists, nullptr);
        EXPECT_EQ(asserts.count(), 1u);  // no group list
    }
    auto* in = new TTableGroup;
    in->setId(1);
    in->setTypeFlags(TTableGroup::GROUP_INPUT);
    auto* out = new TTableGroup;
    out->setId(2);
    out->setTypeFlags(TTableGroup::GROUP_OUTPUT);
    w.addGroup(in);
    w.addGroup(out);
    b->setDeleted(0);
    a->m_groupId = 1;
    b->m_groupId = 1;
    // B has an input group and an output group and so appears in both lists, while A and C appear
    // in one each.
    b->m_outputGroupId = 2;
    c->m_outputGroupId = 2;
    w.getWidgFieldsByGroup(lists);
    ASSERT_NE(lists, nullptr);
    // The call hands over an array with one list per group, in the order in which the groups were
    // added. The caller frees it, hence the array form of unique_ptr.
    std::unique_ptr<RWTValOrderedVector<TWidgetField*>[]> owned(lists);
    EXPECT_EQ(names(lists[0]), (std::vector<QvUString>{u"A", u"B"}));
    EXPECT_EQ(names(lists[1]), (std::vector<QvUString>{u"B", u"C"}));
}

TEST_F(PortsTest, ExpressionQueriesLookAtTheFirstLiveObjectOfThePort) {
    TEvalObject* first = eval(w, 10, 1, 1, u"A + 1");
    eval(w, 11, 3, 1, u"C");
    eval(w, 12, 3, TEvalObject::EXPR_GROUPBY, u"C2");
    first->setDeleted(1);
    // Port id 0 gives the text of object 10, the first in the list, although it is deleted. Port 1
    // has no other object than that one and gets an empty text.
    EXPECT_EQ(w.getExpression(0), QvUString(u"A + 1"));
    EXPECT_EQ(w.getExpression(1), QvUString());
    EXPECT_EQ(w.getExpression(3), QvUString(u"C"));
    // Object 11 is the first live one for port 3 and is no group-by, so the answer is 0 despite
    // object 12. Once 11 is removed below, 12 comes first and the answer turns to 1.
    EXPECT_EQ(w.isInGroupBy(3), 0);
    EXPECT_EQ(w.isInGroupBy(0), 0);
    auto dup = std::make_unique<TEvalObject>();
    dup->m_expressionId = 11;
    // The duplicate has nothing in common with the listed object but the id 11, and that is enough
    // for addEval to refuse it and for removeEval to find the listed one.
    EXPECT_EQ(w.addEval(dup.get()), 0);
    // The caller owns the returned list. It holds three ids, so the deleted object 10 is included.
    std::unique_ptr<RWTValOrderedVector<uint32_t>> ids(w.getAllExprIds());
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids->entries(), 3u);
    EXPECT_EQ(w.removeEval(dup.get()), 1);
    EXPECT_EQ(w.isInGroupBy(3), 1);
    EXPECT_EQ(w.getEvalObject(10), first);
}

TEST(Widget, ReusabilityFollowsTheKind) {
    TDataSrcQualWidget dsq;
    dsq.m_reusable = 1;
    // The question changes state here: the flag was 1 before the call and is 0 after it. For the
    // filter below, the answer is 1 and its flag stays as it was.
    EXPECT_EQ(dsq.canBeReusable(), 0);
    EXPECT_EQ(dsq.m_reusable, 0u);
    TFilterWidget filter;
    filter.m_reusable = 0;
    EXPECT_EQ(filter.canBeReusable(), 1);
    EXPECT_EQ(filter.m_reusable, 0u);
    TMappletWidget mapplet;
    mapplet.m_reusable = 0;
    // For a mapplet the answer follows its own flag, 0 for 0 and 1 for 1.
    EXPECT_EQ(mapplet.canBeReusable(), 0);
    mapplet.m_reusable = 1;
    EXPECT_EQ(mapplet.canBeReusable(), 1);
}

TEST_F(PortsTest, ShortcutIdsShiftOnceAndLeaveZeroAlone) {
    eval(w, 10, 1, 1, u"A");
    auto* shortcut = new TRepShortCut;
    w.setShortcutObject(shortcut);
    w.setShortSkirtsIds();
    // The sum is 2147483677, or 0x8000001D, which fits an unsigned 32-bit value but no longer a
    // signed one.
    const uint32_t shifted = 30u + 0x7FFFFFFFu;
    EXPECT_EQ(w.getObjectId(), shifted);
    EXPECT_EQ(shortcut->m_objectId, shifted);
    EXPECT_EQ(b->m_tableId, shifted);
    EXPECT_EQ(w.getEvalObject(10u + 0x7FFFFFFFu)->m_widgetId, shifted);
    // A second call must not shift again. Adding the offset twice to 30 would wrap around 32 bits
    // and give 28.
    w.setShortSkirtsIds();
    EXPECT_EQ(w.getObjectId(), shifted);
    EXPECT_NE(w.getEvalObject(10u + 0x7FFFFFFFu), nullptr);

    TRepWidget zero;
    TWidgetField* p = port(zero, 1, u"P", 3, 1);
    p->m_tableId = 5;
    TEvalObject* e = eval(zero, 4, 1, 1, u"P");
    e->m_widgetId = 5;
    // An object id of 0 is not shifted, and the ports and expressions take over that 0 in place of
    // their old 5. The expression's own id shifts all the same, from 4 to 0x80000003.
    zero.setShortSkirtsIds();
    EXPECT_EQ(zero.getObjectId(), 0u);
    EXPECT_EQ(p->m_tableId, 0u);
    EXPECT_EQ(e->m_widgetId, 0u);
    EXPECT_EQ(e->m_expressionId, 4u + 0x7FFFFFFFu);
}

TEST_F(PortsTest, FieldLookupTakesItsOwnNameAsQualifierAndReportsTheFind) {
    qvSetMsgText(12622, u"12622 %s");
    zostrstream log;
    w.setTraceLog(&log);
    TTableField* found = nullptr;
    // Both extra results start non-null, so the test can see that the call clears them.
    void* x1 = &found;
    void* x2 = &found;
    // The qualifier is compared with the transformation's own name regardless of case, so exp_a
    // matches EXP_A. The log shows the port's stored name C and not the c that was asked for.
    w.fieldLookup(u"exp_a", u"c", &found, &x1, &x2);
    EXPECT_EQ(found, c);
    EXPECT_EQ(x1, nullptr);
    EXPECT_EQ(x2, nullptr);
    EXPECT_EQ(log.str(), QvUString(u"12622 C"));
    w.fieldLookup(u"OTHER", u"C", &found, nullptr, nullptr);
    EXPECT_EQ(found, nullptr);
    // A null qualifier sets no condition, so the port name alone decides.
    w.fieldLookup(nullptr, u"A", &found, nullptr, nullptr);
    EXPECT_EQ(found, a);
    w.fieldLookup(u"", u"B", &found, nullptr, nullptr);  // deleted
    EXPECT_EQ(found, nullptr);
    // The log is a local of this test while w belongs to the fixture and lives longer, so the
    // pointer is taken back before the log goes away.
    w.setTraceLog(nullptr);
    qvSetMsgCatalogue({});
}

// Missing data gives a report and a neutral answer: an empty name, the tracing level -1, and 0 for
// a null port. One report comes from the first name query and two more from the calls after it.
TEST(Widget, MissingListsAreReportedAndAnswerNeutrally) {
    TRepWidget w;
    RefAssertScope asserts;
    EXPECT_EQ(w.getQualifiedName(), QvUString());
    EXPECT_EQ(asserts.count(), 1u);
    w.setInstanceName(u"EXP1");
    EXPECT_EQ(w.getQualifiedName(), QvUString(u"EXP1"));
    EXPECT_EQ(w.getTracingLevel(), -1);
    EXPECT_EQ(w.addField(nullptr), 0);
    EXPECT_EQ(asserts.count(), 3u);
}

}  // namespace
