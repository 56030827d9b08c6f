// The stored procedure: its type switching the connection and call text, its attribute and port
// checks, its qualifier, and the matching of unconnected calls against its ports.

#include <gtest/gtest.h>

#include "reposit/object/tinvldt.h"
#include "reposit/platform/expr/xmetadata.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/widgcall.h"
#include "tests/host/refassert.h"
#include "tests/reposit/transformations/kinds_testutil.h"

using namespace kinds;

namespace {

// Checks a stored procedure widget in two parts: its attributes and ports, and then calls to it
// from elsewhere. Changing the type through changeAttribute also adjusts the connection and the
// call text, while validateAtts both reports faults and alters the attribute tree it is given. For
// calls, a fixture builds a procedure from a list of port types, passes argument descriptions to
// functionLookup and reads the trace log for the reason. The returned widget pointer is the
// verdict: the procedure itself, or null.
enum : uint32_t { CONNECTION = 2, CALL_TEXT = 3, TYPE = 4, EXECUTION_ORDER = 5 };
enum : int { kValueChanged = 1, kDisabled = 3, kHidden = 4 };

class SPTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::unordered_map<int, QvUString> table = {{51306, u"[%s]"},
                                                    {22149, u"22149 %s/%s"},
                                                    {32937, u"32937 %s|%s|%s|%s"},
                                                    {12954, u"12954 %s|%s"},
                                                    {12672, u"12672 %s"},
                                                    {12671, u"12671 %s"},
                                                    {12955, u"12955"},
                                                    {12677, u"12677"},
                                                    {12676, u"12676"},
                                                    {12675, u"SP"},
                                                    {12564, u"12564 %s|%s|%s|%d|%d"},
                                                    {12572, u"12572 %s|%s"}};
        // These seven messages share one shape, so 12565 is stored as "12565 %s|%s|%s" and filled
        // in later.
        for (int n = 12565; n <= 12571; ++n) table[n] = QvUString::format(u"%d %%s|%%s|%%s", n);
        qvSetMsgCatalogue(std::move(table));
    }
    void TearDown() override { qvSetMsgCatalogue({}); }
};

// Joins the reasons of all invalidation entries into one list. An entry without reasons adds
// nothing, so an empty list means that no reason was recorded.
std::vector<std::string> reasons(const TRepWidget& w) {
    std::vector<std::string> out;
    for (const TInvalidateRef* ref : *w.getInvalidateRefs())
        for (const QvUString& r : ref->getReasons()) out.push_back(utf8(r));
    return out;
}

TEST_F(SPTest, ChangingTheTypeSetsTheConnectionAndCallText) {
    const struct {
        const QvUChar* type;
        const char* connection;
    } cases[] = {{u"4", "$Source"}, {u"5", "$Source"}, {u"1", "$Target"}, {u"2", "$Target"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.type));
        auto sp = make<TSPWidget>();
        // Starts from a value that is neither $Source nor $Target, so either result proves that
        // the type change wrote the connection.
        setValue(*sp, CONNECTION, u"$DBConnection");
        ASSERT_EQ(sp->changeAttribute(c.type, nullptr, TYPE, nullptr), 0);
        EXPECT_EQ(value(*sp, TYPE), utf8(c.type));
        EXPECT_EQ(value(*sp, CONNECTION), c.connection);
        EXPECT_EQ(attr(*sp, CALL_TEXT)->getCheckState(kDisabled), 0);
        EXPECT_EQ(attr(*sp, CALL_TEXT)->getCheckState(kValueChanged), 1);
        EXPECT_EQ(attr(*sp, CONNECTION)->getCheckState(kValueChanged), 1);
        EXPECT_EQ(sp->m_attrsChanged, 1);
        // The reason holds the old and the new type. For the first case it is "32937
        // 3|4|transformation|T1", which also shows that a new procedure starts as type 3.
        EXPECT_EQ(reasons(*sp), std::vector<std::string>{"32937 3|" + utf8(c.type) + "|transformation|T1"});
    }
}

TEST_F(SPTest, BackToNormalEmptiesTheCallTextAndTheSameTypeChangesNothingElse) {
    auto sp = make<TSPWidget>();
    ASSERT_EQ(sp->changeAttribute(u"4", nullptr, TYPE, nullptr), 0);
    setValue(*sp, CALL_TEXT, u"proc(a)");
    // Going back to type 3 empties and disables the call text but leaves the connection alone: it
    // keeps the $Source that type 4 set, although a new procedure has $Target.
    ASSERT_EQ(sp->changeAttribute(u"3", nullptr, TYPE, nullptr), 0);
    EXPECT_EQ(value(*sp, CALL_TEXT), "");
    EXPECT_EQ(attr(*sp, CALL_TEXT)->getCheckState(kDisabled), 1);
    EXPECT_EQ(attr(*sp, CONNECTION)->getCheckState(kDisabled), 0);
    EXPECT_EQ(value(*sp, CONNECTION), "$Source");

    auto same = make<TSPWidget>();
    setValue(*same, CALL_TEXT, u"kept");
    // A new procedure already has type 3. The call still answers 0, but it must not empty the
    // text, mark the attributes changed or record a reason.
    ASSERT_EQ(same->changeAttribute(u"3", nullptr, TYPE, nullptr), 0);
    EXPECT_EQ(value(*same, CALL_TEXT), "kept");
    EXPECT_EQ(value(*same, CONNECTION), "$Target");
    EXPECT_EQ(same->m_attrsChanged, 0);
    EXPECT_TRUE(reasons(*same).empty());
    EXPECT_EQ(same->getSPType(), 3u);
}

TEST_F(SPTest, AttributeRules) {
    // A new procedure passes; the call text is disabled and the execution order disabled, or
    // hidden when a reusable one is checked on its own tree.
    auto sp = make<TSPWidget>();
    sp->m_reusable = 0;
    EXPECT_EQ(sp->validateAtts(nullptr, nullptr, nullptr, u"", 0, nullptr), 1);
    EXPECT_EQ(attr(*sp, CALL_TEXT)->getCheckState(kDisabled), 1);
    EXPECT_EQ(attr(*sp, EXECUTION_ORDER)->getCheckState(kDisabled), 1);
    sp->m_reusable = 1;
    EXPECT_EQ(sp->validateAtts(nullptr, nullptr, nullptr, u"", 0, nullptr), 1);
    EXPECT_EQ(attr(*sp, EXECUTION_ORDER)->getCheckState(kHidden), 1);
    // A copied tree stands for attributes held apart from the widget. Its flags are cleared
    // because the copy was taken after the checks above had set some. The states then go to this
    // tree, where the execution order is disabled and not hidden, even though the procedure is
    // reusable.
    std::unique_ptr<TRepObjectAttr> other(sp->getAttributes()->copy());
    other->clearValidFlags();
    EXPECT_EQ(sp->validateAtts(other.get(), nullptr, nullptr, u"", 0, nullptr), 1);
    EXPECT_EQ(other->find(EXECUTION_ORDER)->getCheckState(kDisabled), 1);
    EXPECT_EQ(other->find(EXECUTION_ORDER)->getCheckState(kHidden), 0);

    // A normal procedure keeps no call text: it is reported and emptied.
    setValue(*sp, CALL_TEXT, u"CALL x");
    zostrstream log;
    // The last argument becomes the "[MAP]" prefix of the logged message, through catalogue entry
    // 51306.
    EXPECT_EQ(sp->validateAtts(nullptr, &log, nullptr, u"", 0, u"MAP"), 0);
    EXPECT_EQ(utf8(log.str()), "[MAP]12954 M1.T1|CALL x");
    EXPECT_EQ(value(*sp, CALL_TEXT), "");
    // The check above emptied the call text, so it has to be set again before the error string can
    // be tested.
    setValue(*sp, CALL_TEXT, u"CALL x");
    QvUString error;
    EXPECT_EQ(sp->validateAtts(nullptr, nullptr, &error, u"", 0, nullptr), 0);
    EXPECT_EQ(utf8(error), "12955");

    // Other types need a call text; every type needs a connection.
    setValue(*sp, TYPE, u"1");
    zostrstream noCall;
    EXPECT_EQ(sp->validateAtts(nullptr, &noCall, nullptr, u"", 0, nullptr), 0);
    EXPECT_EQ(utf8(noCall.str()), "12671 :SP.M1.T1");
    setValue(*sp, CONNECTION, u"");
    // The call text is still missing at this point, but the error string ends with the message
    // about the connection.
    error.clear();
    EXPECT_EQ(sp->validateAtts(nullptr, nullptr, &error, u"", 0, nullptr), 0);
    EXPECT_EQ(utf8(error), "12677");
}

// Types 1, 2 and 3 are accepted, and type 6, the return port, at most once: in {1, 6, 6} the
// second one, P3, is refused. Types 0, 5, 7 and 0x40 are refused wherever they appear here.
TEST_F(SPTest, PortRules) {
    const struct {
        std::vector<int> types;
        int result;
        const char* log;
    } cases[] = {
        {{1, 2, 3, 6}, 0, ""},        {{1, 6, 6}, 2, "22149 T1/P3\n"}, {{1, 5}, 2, "22149 T1/P2\n"},
        {{1, 7}, 2, "22149 T1/P2\n"}, {{0}, 2, "22149 T1/P1\n"},       {{1, 0x40}, 2, "22149 T1/P2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        auto sp = make<TSPWidget>();
        int n = 0;
        // Ports are named by position from P1, so the name in the log tells which one was refused.
        for (int type : c.types) addPort(*sp, QvUString::format(u"P%d", ++n), type);
        zostrstream log;
        EXPECT_EQ(sp->validateObj(nullptr, &log, nullptr, u"", 0), c.result);
        EXPECT_EQ(utf8(log.str()), c.log);
    }
    auto sp = make<TSPWidget>();
    // The object type alone is enough for a refusal: there are no ports, and the answer is 2 even
    // with nowhere to write a message.
    sp->m_objectType = 5;
    EXPECT_EQ(sp->validateObj(nullptr, nullptr, nullptr, u"", 0), 2);
}

TEST_F(SPTest, QualifierAndQualifiedName) {
    auto sp = make<TSPWidget>();
    EXPECT_EQ(utf8(*sp->getQualifier()), ":SP");
    // Compares pointers, not texts: two procedures share one qualifier object, so a caller must
    // not change or free it through either of them.
    EXPECT_EQ(sp->getQualifier(), make<TSPWidget>()->getQualifier());
    EXPECT_EQ(utf8(sp->getQualifiedName()), ":SP.M1.T1");
    EXPECT_EQ(sp->getTracingLevel(), 2);
    RefAssertScope asserts;
    // The qualified name is built from the instance name. Without one it comes back empty and an
    // assert is recorded.
    sp->resetInstanceName();
    EXPECT_EQ(utf8(sp->getQualifiedName()), "");
    EXPECT_GE(asserts.count(), 1u);
    // Without a tree the type reads as none.
    auto bare = std::make_unique<TSPWidget>();
    // This widget was not built through make and has no attribute tree. Reading the type gives 0,
    // while changing it fails with -1.
    EXPECT_EQ(bare->getSPType(), 0u);
    EXPECT_EQ(bare->changeAttribute(u"1", nullptr, TYPE, nullptr), -1);
}

// ---- unconnected calls ----

class CallTest : public SPTest {
  protected:
    std::unique_ptr<TSPWidget> procedure(std::vector<int> types) {
        auto sp = make<TSPWidget>();
        int n = 0;
        for (int type : types) {
            TWidgetField* port = addPort(*sp, QvUString::format(u"P%d", ++n), type);
            port->m_cDataType = 7;
            // The precision tells the ports apart: P1 gets 11 and P2 gets 12, so a test can see
            // which port an argument was described from.
            port->m_precision = 10 + n;
        }
        // Procedures of one test write to the same log, so text from an earlier one stays there
        // until fresh() takes it.
        sp->setTraceLog(&log);
        return sp;
    }
    // Calls with one argument description per type (16: a value that is no port).
    TRepWidget* call(TRepWidget& w, const QvUChar* qualifier, std::vector<int> argTypes) {
        // The descriptions live in the fixture, not in this function, so a test can look at what
        // the call wrote into them. They last only until the next call.
        args.clear();
        for (int type : argTypes) {
            args.push_back(std::make_unique<XMetadata>());
            args.back()->setArgType(type);
        }
        std::vector<void*> list;
        for (auto& a : args) list.push_back(a.get());
        // The lookup is given no count, so the list ends with a null pointer.
        list.push_back(nullptr);
        TRepWidget* result = &w;  // must be cleared on refusal
        w.functionLookup(qualifier, u"PROC", list.data(), &result);
        return result;
    }
    // What the trace stream received since the last look.
    std::string fresh() {
        // The stream keeps all its text, so only the part after the last read position is
        // returned. After "abc" was read, a stream holding "abcdef" gives "def".
        const std::string all = utf8(log.str());
        const std::string out = all.substr(seen);
        seen = all.size();
        return out;
    }
    zostrstream log;
    size_t seen = 0;
    std::vector<std::unique_ptr<XMetadata>> args;
};

TEST_F(CallTest, ArgumentsAreCountedAgainstThePortsWithoutTheReturnPort) {
    // Port 6 is the return port, so this procedure takes two arguments, not three.
    auto sp = procedure({1, 1, 6});
    EXPECT_EQ(call(*sp, u":SP", {16, 16}), nullptr);  // input ports take values only
    // Both arguments are wrong, but only P1 is reported: the matching stops at the first refusal.
    EXPECT_EQ(fresh(), "12566 SP|PROC|P1");
    EXPECT_EQ(call(*sp, u":SP", {1, 3}), sp.get());
    // An accepted call is traced too, with message 12572.
    EXPECT_EQ(fresh(), "12572 SP|PROC");

    auto shorter = procedure({1, 6});
    EXPECT_EQ(call(*shorter, u":SP", {1, 1}), nullptr);
    // The last two numbers are the ports that take arguments, 1 without the return port, and the
    // arguments given, 2.
    EXPECT_EQ(fresh(), "12564 SP|PROC|PROC|1|2");
}

TEST_F(CallTest, QualifierDecidesWhetherTheCallIsThisKinds) {
    auto sp = procedure({1, 6});
    // The qualifier is compared without regard to case, and a call with none at all is accepted as
    // well.
    EXPECT_EQ(call(*sp, u":sp", {1}), sp.get());
    EXPECT_EQ(call(*sp, nullptr, {1}), sp.get());
    // Drops the messages of the two accepted calls, so that the empty log below speaks for the
    // refused call alone.
    fresh();
    // A qualifier of another kind gives null but no message, since the call is not this
    // procedure's to complain about.
    EXPECT_EQ(call(*sp, u":EXT", {1}), nullptr);
    EXPECT_EQ(fresh(), "");
    // Without a trace stream the outcome is the same.
    sp->setTraceLog(nullptr);
    EXPECT_EQ(call(*sp, u":SP", {1}), sp.get());
}

// Each refused pair of port and argument type has a message number of its own, from 12565 to
// 12571. A plain value, 16, fits an output port (2) but not an input port (1) or one that is both
// (3).
TEST_F(CallTest, ArgumentTypesAgainstPortTypes) {
    const struct {
        int portType, argType;
        const char* log;  // empty: accepted
    } cases[] = {
        {1, 2, "12565 SP|PROC|P1"},
        {1, 1, ""},
        {1, 3, ""},
        {1, 6, ""},
        {1, 16, "12566 SP|PROC|P1"},
        {3, 16, "12567 SP|PROC|P1"},
        {2, 1, "12568 SP|PROC|P1"},
        {2, 3, "12569 SP|PROC|P1"},
        {3, 2, "12570 SP|PROC|P1"},
        {3, 6, "12571 SP|PROC|P1"},
        {2, 5, ""},
        {2, 16, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.portType) + "/" + std::to_string(c.argType));
        auto sp = procedure({c.portType});
        // Accepted rows leave their message unread in the shared log. Without this, the row 3/16
        // would also read what the rows before it left.
        fresh();
        TRepWidget* result = call(*sp, u":SP", {c.argType});
        if (*c.log == 0) {
            EXPECT_EQ(result, sp.get());
        } else {
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(fresh(), c.log);
        }
    }
}

TEST_F(CallTest, ValueArgumentsTakeTheOutputPortsDescription) {
    auto sp = procedure({1, 2, 6});
    // The value in second place is bound to P2, an output port, and its description is overwritten
    // with that port's: type 2, data type 7 and 10 + 2 = 12 characters.
    ASSERT_EQ(call(*sp, u":SP", {1, 16}), sp.get());
    EXPECT_EQ(args[1]->getArgType().getValue(), 2);
    EXPECT_EQ(args[1]->getDataType().getCode(), 7);
    EXPECT_EQ(args[1]->getNumCharsMax().getValue(), 12);
    EXPECT_EQ(args[0]->getArgType().getValue(), 1);  // a port argument keeps its own description
}

TEST_F(CallTest, DeletedPortsBindNoArgument) {
    // With P2 deleted and P4 the return port, the arguments are matched to P1 and P3. The second
    // value is accepted because it meets the output port P3, not the deleted input P2.
    auto sp = procedure({1, 1, 2, 6});
    (*sp->getPorts())[1]->setDeleted(1);
    // Two live positions: P1 (input) and P3 (output), the deleted P2 skipped.
    EXPECT_EQ(call(*sp, u":SP", {1, 16}), sp.get());
    EXPECT_EQ(args[1]->getArgType().getValue(), 2);
    fresh();
    EXPECT_EQ(call(*sp, u":SP", {1, 1, 16}), nullptr);
    // Two live positions against three arguments: the deleted port does not count.
    EXPECT_EQ(fresh(), "12564 SP|PROC|PROC|2|3");
    // The return port is never a position, wherever it stands.
    auto first = procedure({6, 1});
    // The only argument is matched to P2, the input port behind the return port, so an output
    // argument is refused and an input one accepted.
    EXPECT_EQ(call(*first, u":SP", {2}), nullptr);
    EXPECT_EQ(call(*first, u":SP", {1}), first.get());
}

TEST_F(CallTest, MissingResultSlotOrWidgetIsReported) {
    RefAssertScope asserts;
    auto sp = procedure({1});
    resolveWidgetCall(u":SP", u"PROC", nullptr, nullptr, sp.get(), u":SP", u"SP");
    // Starts out non-null, so the null found afterwards must have been written by the call.
    TRepWidget* result = sp.get();
    resolveWidgetCall(u":SP", u"PROC", nullptr, &result, nullptr, u":SP", u"SP");
    EXPECT_EQ(result, nullptr);
    // One assert for each call: the first had no place for the result, the second no widget.
    EXPECT_EQ(asserts.count(), 2u);
}

}  // namespace
