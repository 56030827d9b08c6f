// The joiner: how a join condition is split into tokens and checked against the master and
// detail ports, its port lists, and its scope and cache-size rules.

#include <gtest/gtest.h>

#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refassert.h"
#include "tests/reposit/transformations/kinds_testutil.h"

using namespace kinds;

namespace {

// Attribute numbers that setValue and attr use to find a node in the widget's attribute tree.
// Neither helper checks the result of that lookup, so a number used here has to exist in the
// joiner's default tree.
enum : uint32_t { CONDITION = 3, JOIN_TYPE = 4, DATA_CACHE = 10, INDEX_CACHE = 11, SCOPE = 14, SORTED = 15 };
// The master bit is added to the direction bits, 1 for input and 2 for output. A master port that
// goes both ways is therefore 0x40 | 3 = 0x43, and a detail port is one without the bit.
enum : int { kMaster = 0x40 };

// Results read differently by call: validateAtts gives 1 when the attributes pass and 0 on a
// finding, while validateObj gives 0 for a pass. Message texts are replaced by number and
// arguments, so an expected log shows which rule fired and for which object or port.
class JoinerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::unordered_map<int, QvUString> table = {
            {51306, u"[%s]"}, {22149, u"22149 %s/%s"}, {1096, u"1096"}};
        // The doubled percent signs survive this first formatting as %s, so 12627 is stored as
        // "12627 %s|%s" and takes its two arguments when the message is raised.
        for (int n : {12627}) table[n] = QvUString::format(u"%d %%s|%%s", n);
        for (int n : {12952, 12958, 12634}) table[n] = QvUString::format(u"%d %%s|%%s|%%s", n);
        for (int n : {12680}) table[n] = QvUString::format(u"%d %%s", n);
        for (int n : {12953, 12959, 12683}) table[n] = QvUString::format(u"%d %%s|%%s", n);
        for (int n : {12628, 12629, 12630, 12631, 12632, 12633, 32614, 32616, 32618, 32620, 51449})
            table[n] = QvUString::format(u"%d %%s", n);
        for (int n : {12681, 12682, 12698, 12699, 12701, 12702, 32615, 32617, 51448})
            table[n] = QvUString::format(u"%d", n);
        qvSetMsgCatalogue(std::move(table));
    }
    // The catalogue outlives a single test, so it is emptied here to keep these texts from
    // reaching tests that run later.
    void TearDown() override { qvSetMsgCatalogue({}); }

    // Master ports M1, M2 and detail ports D1, D2 (all input and output), C data type 1; D3 a
    // detail port of another C data type.
    static std::unique_ptr<TJoinerWidget> joiner(const QvUChar* condition) {
        auto j = make<TJoinerWidget>();
        for (const auto& [name, type, ctype] :
             {std::tuple{u"M1", kMaster | 3, 1}, std::tuple{u"M2", kMaster | 3, 1}, std::tuple{u"D1", 3, 1},
              std::tuple{u"D2", 3, 1}, std::tuple{u"D3", 3, 2}})
            addPort(*j, name, type)->m_cDataType = ctype;
        setValue(*j, CONDITION, condition);
        return j;
    }

    // getExprTokens fills the list with pointers to strings that the caller has to free. They are
    // copied out first, because clearAndDestroy deletes the strings along with emptying the list.
    static std::vector<std::string> tokens(const QvUString& text) {
        RWTPtrOrderedVector<QvUString> list;
        EXPECT_EQ(TJoinerWidget::getExprTokens(text, &list), 0);
        std::vector<std::string> out;
        for (const QvUString* t : list) out.push_back(utf8(*t));
        list.clearAndDestroy();
        return out;
    }
};

using Tokens = std::vector<std::string>;

TEST_F(JoinerTest, TokensSplitAtBlanksAndOperators) {
    // Two-character operators stay one token, and a run of mixed white space separates without
    // producing empty tokens. Text that ends in a blank or an operator gets a final empty token,
    // so "M1 = D1 " gives four tokens and an empty text gives one.
    const std::pair<const QvUChar*, Tokens> cases[] = {
        {u"x<=y", {"x", "<=", "y"}},
        {u"x=>y", {"x", "=>", "y"}},
        {u"x!y", {"x", "!", "y"}},
        {u"x!=y", {"x", "!=", "y"}},
        {u"x==y", {"x", "==", "y"}},
        {u"x<>y", {"x", "<>", "y"}},
        {u"M1=D1", {"M1", "=", "D1"}},
        {u"M1 = D1 AND\tM2\r\n=\v\fD2", {"M1", "=", "D1", "AND", "M2", "=", "D2"}},
        {u"M1 = D1 ", {"M1", "=", "D1", ""}},
        {u"", {""}},
        {u"a =", {"a", "=", ""}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(utf8(text));
        EXPECT_EQ(tokens(text), expected);
    }
}

TEST_F(JoinerTest, ConditionsAreCheckedOneByOneUntilTheFirstFinding) {
    // Port names match without regard to case, the master port has to be on the left, and both
    // ports need the same C data type. Checking stops at the first finding: the third part of "M1
    // = D1 AND M1 = D1 AND M1 < D1" is not reported. An unknown name is found before a repeat, so
    // "M1 = X9 AND M1 = X9" gives 12632 and not 12627.
    const struct {
        const QvUChar* condition;
        int result;
        const char* log;
    } cases[] = {
        {u"M1 = D1 AND M2 = D2", 1, ""},
        {u"m1=d1", 1, ""},
        {u"M1 = D1 OR M2 = D2", 1, ""},
        {u"M1 = D1 AND M2", 1, ""},
        {u"M1 = D1 AND M1 = D1", 0, "12627 M1.T1|M1 = D1"},
        {u"M1 = D1 AND M1 = D1 AND M1 < D1", 0, "12627 M1.T1|M1 = D1"},
        {u"M1 < D1", 0, "1096\n"},
        {u"M1 < D1 AND D1 = M1", 0, "1096\n"},
        {u"D1 = M1", 0, "12958 M1.T1|D1|M1"},
        {u"M1 = M2", 0, "12958 M1.T1|M1|M2"},
        {u"M1 = M1", 0, "12952 M1.T1|M1|M1"},
        {u"M1 = X9", 0, "12632 M1.T1"},
        {u"M1 = D3", 0, "12634 M1.T1|M1|D3"},
        {u"M1 = X9 AND M1 = X9", 0, "12632 M1.T1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.condition));
        auto j = joiner(c.condition);
        zostrstream log;
        EXPECT_EQ(j->validateAtts(nullptr, &log, nullptr, u"", 0, nullptr), c.result);
        // The whole log is compared, so a second finding after the expected one would fail the
        // case as well.
        EXPECT_EQ(utf8(log.str()), c.log);
    }
}

TEST_F(JoinerTest, FindingsArePrefixedAndGoToTheErrorTextWithoutALog) {
    // Given an error text and no log, the joiner picks a message without the instance name: 12958
    // becomes 12959 and 12627 becomes 12680, while 1096 is the same in both. The last argument,
    // when not null, becomes the prefix through message 51306, so "MAP" is shown as "[MAP]".
    auto j = joiner(u"D1 = M1");
    QvUString error;
    EXPECT_EQ(j->validateAtts(nullptr, nullptr, &error, u"", 0, u"MAP"), 0);
    EXPECT_EQ(utf8(error), "[MAP]12959 D1|M1");
    setValue(*j, CONDITION, u"M1 = D1 AND M1 = D1");
    error.clear();
    EXPECT_EQ(j->validateAtts(nullptr, nullptr, &error, u"", 0, nullptr), 0);
    EXPECT_EQ(utf8(error), "12680 M1 = D1");
    setValue(*j, CONDITION, u"M1 >= D1");
    error.clear();
    EXPECT_EQ(j->validateAtts(nullptr, nullptr, &error, u"", 0, u"MAP"), 0);
    EXPECT_EQ(utf8(error), "[MAP]1096\n");
    // An empty condition is a finding of its own, and the prefix appears in the log just as it
    // does in the error text.
    setValue(*j, CONDITION, u"");
    zostrstream log;
    EXPECT_EQ(j->validateAtts(nullptr, &log, nullptr, u"", 0, u"MAP"), 0);
    EXPECT_EQ(utf8(log.str()), "[MAP]12633 M1.T1");
}

TEST_F(JoinerTest, PortsOfEachSideAndDirectionComeBeforeTheCondition) {
    // The cases lack, in turn, an input port, an output port, a master port and a detail port.
    // Their messages carry no "[MAP]" although that context is passed.
    const struct {
        std::vector<int> types;
        const char* log;
    } cases[] = {
        {{2 | kMaster, 2}, "12629 M1.T1"},
        {{1 | kMaster, 1}, "12631 M1.T1"},
        {{3, 3}, "12630 M1.T1"},
        {{3 | kMaster, 3 | kMaster}, "12628 M1.T1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        auto j = make<TJoinerWidget>();
        addPort(*j, u"M1", c.types[0]);
        addPort(*j, u"D1", c.types[1]);
        // In the first three cases this deleted port would supply the missing input, output or
        // master side. The findings still appear, which shows that deleted ports do not count
        // here.
        addPort(*j, u"GONE", 3 | kMaster)->setDeleted(1);
        // With two detail ports or two master ports this condition would be wrong too, but the
        // port finding is the one reported.
        setValue(*j, CONDITION, u"M1 = D1");
        zostrstream log;
        EXPECT_EQ(j->validateAtts(nullptr, &log, nullptr, u"", 0, u"MAP"), 0);
        EXPECT_EQ(utf8(log.str()), c.log);
    }
}

TEST_F(JoinerTest, RowScopeRefusesSortedInputAndOuterDetailJoins) {
    // Scope 0 refuses join types 3 and 4, and refuses sorted input even with join type 1. The last
    // two rows use the refused join types under scopes 2 and 1, where they pass, also with sorted
    // input.
    const struct {
        const QvUChar* scope;
        const QvUChar* joinType;
        const QvUChar* sorted;
        int result;
    } cases[] = {
        {u"0", u"2", u"0", 1}, {u"0", u"3", u"0", 0}, {u"0", u"4", u"0", 0},
        {u"0", u"1", u"1", 0}, {u"2", u"4", u"1", 1}, {u"1", u"3", u"0", 1},
    };
    for (const auto& c : cases) {
        auto j = joiner(u"M1 = D1");
        setValue(*j, SCOPE, c.scope);
        setValue(*j, JOIN_TYPE, c.joinType);
        setValue(*j, SORTED, c.sorted);
        zostrstream log;
        EXPECT_EQ(j->validateAtts(nullptr, &log, nullptr, u"", 0, u"MAP"), c.result);
        EXPECT_EQ(utf8(log.str()), c.result == 1 ? "" : "51449 M1.T1");
    }
}

TEST_F(JoinerTest, CacheSizes) {
    // The upper limit is 2^48 - 1 = 281474976710655, so that value passes and the next one is out
    // of range. Text that is not a plain integer, such as "1K", has a separate message for each of
    // the two caches.
    const struct {
        uint32_t number;
        const QvUChar* value;
        const char* log;
    } stored[] = {
        {INDEX_CACHE, u"500", "[MAP]32620 M1.T1"},
        {INDEX_CACHE, u"many", "[MAP]32618 M1.T1"},
        {DATA_CACHE, u"281474976710656", "[MAP]32616 M1.T1"},
        {DATA_CACHE, u"1K", "[MAP]32614 M1.T1"},
        {DATA_CACHE, u"281474976710655", ""},
    };
    for (const auto& c : stored) {
        SCOPED_TRACE(utf8(c.value));
        auto j = joiner(u"M1 = D1");
        setValue(*j, c.number, c.value);
        zostrstream log;
        EXPECT_EQ(j->validateAtts(nullptr, &log, nullptr, u"", 0, u"MAP"), *c.log == 0 ? 1 : 0);
        EXPECT_EQ(utf8(log.str()), c.log);
        // Validation sets the limit on the index cache attribute even when the stored value under
        // test is refused or belongs to the data cache.
        EXPECT_EQ(attr(*j, INDEX_CACHE)->getMaxValue64(), 281474976710655LL);
    }

    const struct {
        uint32_t number;
        const QvUChar* value;
        int result;
    } changes[] = {
        {DATA_CACHE, u"1023", 12776},  {DATA_CACHE, u"281474976710656", 12777},  {DATA_CACHE, u"2000000", 0},
        {INDEX_CACHE, u"1023", 12778}, {INDEX_CACHE, u"281474976710656", 12779}, {INDEX_CACHE, u"x", 12224},
        {INDEX_CACHE, u"1024", 0},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(utf8(c.value));
        auto j = joiner(u"M1 = D1");
        const std::string before = value(*j, c.number);
        EXPECT_EQ(j->changeAttribute(c.value, nullptr, c.number, nullptr), c.result);
        // A refused change must leave the old value in place.
        EXPECT_EQ(value(*j, c.number), c.result == 0 ? utf8(c.value) : before);
    }

    // The object check offers every stored value to the change.
    auto j = joiner(u"M1 = D1");
    // setValue stores the text directly, without the range check of changeAttribute, which is how
    // 1000 gets into the tree.
    setValue(*j, DATA_CACHE, u"1000");
    QvUString error;
    EXPECT_EQ(j->validateObj(nullptr, nullptr, &error, u"", 1), 1);
    // The catalogue has no entry for 12776, so the text falls back to "Message" and the number.
    EXPECT_EQ(utf8(error), "Message 12776");
}

TEST_F(JoinerTest, PortTypesAndPortLists) {
    const struct {
        int type;
        // The valid types are the direction bits 1 to 3 with or without the master bit, and the
        // master bit alone. Type 0 and types with a bit outside 0x43 give result 2.
        int result;
    } cases[] = {{1, 0},    {2, 0}, {3, 0}, {0x40, 0}, {0x41, 0}, {0x42, 0},
                 {0x43, 0}, {0, 2}, {4, 2}, {0x44, 2}, {0x80, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto j = make<TJoinerWidget>();
        addPort(*j, u"A", 3);
        addPort(*j, u"B", c.type)->setDeleted(1);  // deleted ports are checked too
        zostrstream log;
        EXPECT_EQ(j->validateObj(nullptr, &log, nullptr, u"", 0), c.result);
        EXPECT_EQ(utf8(log.str()), c.result == 0 ? "" : "22149 T1/B\n");
    }

    auto j = make<TJoinerWidget>();
    // The order added mixes the kinds so that sorting by the getters shows.
    for (const auto& [name, type] : {std::pair{u"MI", 0x41}, std::pair{u"MIO", 0x43}, std::pair{u"DIO", 3},
                                     std::pair{u"DI", 1}, std::pair{u"O", 2}, std::pair{u"MIO2", 0x43}})
        addPort(*j, name, type);
    addPort(*j, u"GONE", 0x43)->setDeleted(1);
    auto names = [](const RWTValOrderedVector<TWidgetField*>& list) {
        std::vector<std::string> out;
        for (const TWidgetField* p : list) out.push_back(utf8(p->m_name));
        return out;
    };
    RWTValOrderedVector<TWidgetField*> list;
    // Inner means the master side. Ports that are both input and output come first and input-only
    // ports after them, in port order within each group: MI was added first but is listed last.
    j->getInputPortListOfInner(&list);
    EXPECT_EQ(names(list), (std::vector<std::string>{"MIO", "MIO2", "MI"}));
    j->getInputPortListOfOuter(&list);
    EXPECT_EQ(names(list), (std::vector<std::string>{"DIO", "DI"}));
    // Master ports come before detail ports. The output-only port O and the deleted port are left
    // out. The same list is reused, so each getter has to replace what the previous call put
    // there.
    j->getOutputPortList(&list);
    EXPECT_EQ(names(list), (std::vector<std::string>{"MIO", "MIO2", "DIO"}));
    EXPECT_EQ(j->getTracingLevel(), 2);

    // Without ports the getter still empties the list, which held three ports until now, and it
    // raises one assertion, which the scope counts.
    RefAssertScope asserts;
    auto empty = make<TJoinerWidget>();
    empty->getOutputPortList(&list);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(asserts.count(), 1u);
}

}  // namespace
