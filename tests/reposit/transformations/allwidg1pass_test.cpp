// The pass-through kinds: the source qualifier's sorted-port count and port rule, the expression
// kinds' change tracking and empty-expression check, the update strategy's rejected rows, and the
// sorter's cache size, work directory and Distinct switching.

#include <gtest/gtest.h>

#include <functional>

#include "reposit/object/tinvldt.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/reposit/transformations/kinds_testutil.h"

using namespace kinds;

namespace {

// Expected texts rely on the catalogue installed here. SorterDistinctTest overrides SetUp and has
// to call this one first, or its message checks would run without those texts.
class PassKindTest : public ::testing::Test {
  protected:
    void SetUp() override { installMessages(); }
    void TearDown() override { qvSetMsgCatalogue({}); }
};

// Flattens the reasons of all invalidate references into one list, in the order they are stored,
// so a test can compare the complete set at once.
std::vector<std::string> reasons(const TRepWidget& w) {
    std::vector<std::string> out;
    for (const TInvalidateRef* ref : *w.getInvalidateRefs())
        for (const QvUString& r : ref->getReasons()) out.push_back(utf8(r));
    return out;
}

TEST_F(PassKindTest, SortedPortCountMustBeANonNegative32BitInteger) {
    // The values sit on both sides of each limit: -1 and 0 at the bottom, 2147483647 and
    // 2147483648 at the top. Text that is no integer has its own result, 12224.
    const std::pair<const QvUChar*, int> cases[] = {
        {u"-1", 12226}, {u"2147483648", 12227}, {u"two", 12224}, {u"0", 0}, {u"2147483647", 0}};
    for (auto [text, result] : cases) {
        SCOPED_TRACE(utf8(text));
        auto dsq = make<TDataSrcQualWidget>();
        // Storing 3 first makes each row a real change and lets a refused row be recognised by the
        // 3 that remains.
        setValue(*dsq, 4, u"3");
        EXPECT_EQ(dsq->changeAttribute(text, nullptr, 4, nullptr), result);
        EXPECT_EQ(value(*dsq, 4), result == 0 ? utf8(text) : "3");
    }
    auto dsq = make<TDataSrcQualWidget>();
    EXPECT_EQ(dsq->validateAtts(nullptr, nullptr, nullptr, u"", 0, nullptr), 1);
    EXPECT_EQ(attr(*dsq, 4)->getMaxValue(), 2147483647);
    // Attribute 1 has no integer check, so arbitrary text is accepted.
    EXPECT_EQ(dsq->changeAttribute(u"anything", nullptr, 1, nullptr), 0);
}

TEST_F(PassKindTest, SourceQualifierPortsPassThroughWithAMessageIdPortOnlyFirst) {
    // Type 3 fits anywhere, but a type with bit 0x200 passes only as the first port: {0x202, 3} is
    // accepted and {3, 0x202} fails at P2. In the last row 0x203 passes in first place and it is
    // 0x400 that is refused.
    const struct {
        std::vector<int> types;
        int result;
        const char* log;
    } cases[] = {
        {{3, 3}, 0, ""},
        {{0x202, 3}, 0, ""},
        {{3, 0x202}, 2, "22149 T1/P2\n"},
        {{3, 1}, 2, "22149 T1/P2\n"},
        {{0x203, 0x400}, 2, "22149 T1/P2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        auto dsq = make<TDataSrcQualWidget>();
        int n = 0;
        // The names count from P1, so the name in the log tells which position was refused.
        for (int type : c.types) addPort(*dsq, QvUString::format(u"P%d", ++n), type);
        zostrstream log;
        EXPECT_EQ(dsq->validateObj(nullptr, &log, nullptr, u"M1.T1", 0), c.result);
        EXPECT_EQ(utf8(log.str()), c.log);
    }
}

TEST_F(PassKindTest, SourceQualifierRegeneratesPortsOnlyWhenAsked) {
    auto dsq = make<TDataSrcQualWidget>();
    addPort(*dsq, u"A", 3);
    // The second argument decides: 0 returns 0, and 1 returns 1 for the same widget. Port A is
    // still the only port afterwards.
    EXPECT_EQ(dsq->updatePortsIfNeeded(nullptr, 0), 0);
    EXPECT_EQ(dsq->updatePortsIfNeeded(nullptr, 1), 1);
    EXPECT_EQ(dsq->getPorts()->entries(), 1u);
}

// One row per kind whose attribute 1 is an expression. The factory is needed because the tests
// want fresh widgets with default attributes, sometimes two per kind. The text in changed must
// differ from that kind's default, or no change would be recorded.
struct ExpressionKind {
    const char* name;
    std::function<std::unique_ptr<TRepWidget>()> make;
    const QvUChar* changed;
    const char* emptyLog;
    // The filter and update strategy name their own qualified name, transaction control the one given.
    const char* emptyText;
};

const ExpressionKind kExpressionKinds[] = {
    {"filter", [] { return std::unique_ptr<TRepWidget>(make<TFilterWidget>()); }, u"true", "[OBJ]12623 M1.T1",
     "[OBJ]12679"},
    {"update strategy", [] { return std::unique_ptr<TRepWidget>(make<TDataDrivenWidget>()); }, u"DD_REJECT",
     "[OBJ]12715 M1.T1", "[OBJ]12697"},
    {"transaction control", [] { return std::unique_ptr<TRepWidget>(make<TTransControlWidget>()); },
     u"tc_continue_transaction", "[OBJ]32656 ARG", "[OBJ]32657"},
};

TEST_F(PassKindTest, AChangedExpressionMarksTheTransformationAndRecordsWhy) {
    for (const ExpressionKind& k : kExpressionKinds) {
        SCOPED_TRACE(k.name);
        auto w = k.make();
        // The default expression is read from the widget and not written down here, since it
        // becomes the first half of the expected reason: old text, a bar, then new text.
        const std::string old = value(*w, 1);
        const QvUString changed = k.changed;
        ASSERT_EQ(w->changeAttribute(changed.c_str(), nullptr, 1, nullptr), 0);
        EXPECT_EQ(w->m_attrsChanged, 1);
        EXPECT_EQ(reasons(*w),
                  std::vector<std::string>{"32937 " + old + "|" + utf8(changed) + "|transformation|T1"});
        EXPECT_EQ(value(*w, 1), utf8(changed));

        auto same = k.make();
        // Offering the default again is accepted but is no change, so nothing may be marked.
        ASSERT_EQ(same->changeAttribute(QvUString(old.c_str()).c_str(), nullptr, 1, nullptr), 0);
        // A change to an attribute other than the expression must not mark the transformation
        // either. The number used for this is 3 for object type 4 and 2 for the other kinds.
        ASSERT_EQ(same->changeAttribute(u"9", nullptr, same->getObjectType() == 4 ? 3 : 2, nullptr), 0);
        EXPECT_EQ(same->m_attrsChanged, 0);
        EXPECT_TRUE(reasons(*same).empty());
    }
}

TEST_F(PassKindTest, AnEmptyExpressionFailsUnlessTheScopeLeavesItOut) {
    for (const ExpressionKind& k : kExpressionKinds) {
        SCOPED_TRACE(k.name);
        auto w = k.make();
        setValue(*w, 1, u"");
        zostrstream log;
        EXPECT_EQ(w->validateAtts(nullptr, &log, nullptr, u"ARG", 0, u"OBJ"), 0);
        EXPECT_EQ(utf8(log.str()), k.emptyLog);
        QvUString error;
        EXPECT_EQ(w->validateAtts(nullptr, nullptr, &error, u"ARG", 0, u"OBJ"), 0);
        EXPECT_EQ(utf8(error), k.emptyText);
        // Scope 1 checks definition attributes that are not per partition: none of these.
        EXPECT_EQ(w->validateAtts(nullptr, &log, nullptr, u"ARG", 1, nullptr), 1);
        // A single blank passes, so only a text of length zero counts as empty; nothing is trimmed
        // first.
        setValue(*w, 1, u" ");
        EXPECT_EQ(w->validateAtts(nullptr, nullptr, &error, u"ARG", 0, nullptr), 1);
    }
}

TEST_F(PassKindTest, RejectedRowsAreForwardedForAnyNonZeroValue) {
    auto w = make<TDataDrivenWidget>();
    // The stored number is reduced to 0 or 1: a stored 2 comes back as 1.
    for (auto [text, forwarded] : {std::pair{u"0", 0}, std::pair{u"2", 1}, std::pair{u"1", 1}}) {
        setValue(*w, 2, text);
        EXPECT_EQ(w->forwardRejectedRows(), forwarded) << utf8(text);
    }
}

TEST_F(PassKindTest, SorterCacheSizeAndWorkDirectoryAreChecked) {
    // Attribute 1 accepts 1048576 (1024 * 1024) up to 2^48 - 1, and one step beyond either end
    // gives the same 32631. Attribute 3 only has to be non-empty, and attribute 2 takes 0.
    const struct {
        uint32_t number;
        const QvUChar* text;
        int result;
    } cases[] = {
        {1, u"1048576", 0},     {1, u"281474976710655", 0},
        {1, u"1048575", 32631}, {1, u"281474976710656", 32631},
        {1, u"12ab", 12224},    {3, u"", 32522},
        {3, u"/tmp/sort", 0},   {2, u"0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        auto sorter = make<TSorterWidget>();
        const std::string before = value(*sorter, c.number);
        EXPECT_EQ(sorter->changeAttribute(c.text, nullptr, c.number, nullptr), c.result);
        EXPECT_EQ(value(*sorter, c.number), c.result == 0 ? utf8(c.text) : before);
    }
}

// Starts each test with Distinct off and two ports: K is a key of its own with flags 3, P has no
// flags. That contrast lets the tests see which keys Distinct added and which were there before.
class SorterDistinctTest : public PassKindTest {
  protected:
    void SetUp() override {
        PassKindTest::SetUp();
        sorter = make<TSorterWidget>();
        keyed = addPort(*sorter, u"K", 3);
        keyed->m_kindFlags = 1 | 2;  // a descending key
        plain = addPort(*sorter, u"P", 3);
    }
    std::unique_ptr<TSorterWidget> sorter;
    TWidgetField* keyed = nullptr;
    TWidgetField* plain = nullptr;
};

TEST_F(SorterDistinctTest, DistinctMakesEveryPortAKeyAndRestoresTheOwnKeysWhenOff) {
    ASSERT_EQ(sorter->changeAttribute(u"1", nullptr, 4, nullptr), 0);
    // Distinct adds 1 and 4 to every port, and 8 to those that were keys already. K goes 3 to 15
    // and back to 3; P goes 0 to 5 and back to 0. Bit 8 is what separates the two when Distinct is
    // switched off.
    EXPECT_EQ(keyed->m_kindFlags, 1u | 2 | 4 | 8);
    EXPECT_EQ(plain->m_kindFlags, 1u | 4);
    // The validation offers the stored "1" again; the remembered own keys must survive it.
    EXPECT_EQ(sorter->validateObj(nullptr, nullptr, nullptr, u"M1.T1", 1), 0);
    // If validation ran the switch-on afresh, P's bit 1 would look like a key of its own, P would
    // become 1 + 4 + 8 = 13, and it would stay a key after Distinct is off.
    EXPECT_EQ(plain->m_kindFlags, 1u | 4);

    ASSERT_EQ(sorter->changeAttribute(u"0", nullptr, 4, nullptr), 0);
    EXPECT_EQ(keyed->m_kindFlags, 1u | 2);
    EXPECT_EQ(plain->m_kindFlags, 0u);
}

TEST_F(SorterDistinctTest, APortAddedWhileDistinctIsOnIsAKeyOnlyUntilDistinctGoesOff) {
    ASSERT_EQ(sorter->changeAttribute(u"1", nullptr, 4, nullptr), 0);
    TWidgetField* late = addPort(*sorter, u"L", 3);
    TWidgetField* lateKey = addPort(*sorter, u"LK", 3);
    // The flag is set before onAddPort, which has to see that LK is a key in its own right in
    // order to remember it. L has no flag at that point, so it loses its key again when Distinct
    // goes off.
    lateKey->m_kindFlags = 1;
    EXPECT_EQ(sorter->onAddPort(late), 1);
    EXPECT_EQ(sorter->onAddPort(lateKey), 1);
    EXPECT_EQ(late->m_kindFlags, 1u | 4);
    ASSERT_EQ(sorter->changeAttribute(u"0", nullptr, 4, nullptr), 0);
    EXPECT_EQ(late->m_kindFlags, 0u);
    EXPECT_EQ(lateKey->m_kindFlags, 1u);
    // With Distinct off a new port stays as it is.
    TWidgetField* off = addPort(*sorter, u"O", 3);
    EXPECT_EQ(sorter->onAddPort(off), 1);
    EXPECT_EQ(off->m_kindFlags, 0u);
}

TEST_F(SorterDistinctTest, WithoutDistinctALiveKeyIsRequired) {
    // K was the only key, and a deleted port does not count as one.
    keyed->setDeleted(1);
    zostrstream log;
    EXPECT_EQ(sorter->validateAtts(nullptr, &log, nullptr, u"ARG", 0, u"OBJ"), 0);
    EXPECT_EQ(utf8(log.str()), "[OBJ]12996 ARG");
    QvUString error;
    EXPECT_EQ(sorter->validateAtts(nullptr, nullptr, &error, u"ARG", 0, nullptr), 0);
    EXPECT_EQ(utf8(error), "12999");
    // The deleted key is still the only one with its own flag, but with Distinct stored as 1 the
    // check no longer asks for a key.
    setValue(*sorter, 4, u"1");
    EXPECT_EQ(sorter->validateAtts(nullptr, nullptr, &error, u"ARG", 0, nullptr), 1);
}

TEST_F(SorterDistinctTest, AStoredCacheSizeThatIsNoIntegerIsReportedAndTheKeyCheckStillRuns) {
    keyed->m_kindFlags = 0;
    setValue(*sorter, 1, u"big");
    zostrstream log;
    EXPECT_EQ(sorter->validateAtts(nullptr, &log, nullptr, u"ARG", 0, nullptr), 0);
    // Two messages joined without a separator: 32629 with the stored text big, then 12996 with the
    // name ARG. The bad cache size does not end the checks early.
    EXPECT_EQ(utf8(log.str()), "32629 big12996 ARG");
    QvUString error;
    // With a key back in place, the cache size is the only fault left, so the error string can be
    // compared with a single number.
    keyed->m_kindFlags = 1;
    EXPECT_EQ(sorter->validateAtts(nullptr, nullptr, &error, u"ARG", 0, nullptr), 0);
    EXPECT_EQ(utf8(error), "32630");
}

TEST_F(PassKindTest, PassThroughKindsRefuseAPortThatIsNotInputAndOutput) {
    const std::function<std::unique_ptr<TRepWidget>()> kinds[] = {
        [] { return std::unique_ptr<TRepWidget>(make<TFilterWidget>()); },
        [] { return std::unique_ptr<TRepWidget>(make<TDataDrivenWidget>()); },
        [] { return std::unique_ptr<TRepWidget>(make<TTransControlWidget>()); },
        [] { return std::unique_ptr<TRepWidget>(make<TSorterWidget>()); },
    };
    for (const auto& makeKind : kinds) {
        auto w = makeKind();
        // The kinds have no name here, so the object type marks which one failed.
        SCOPED_TRACE(w->getObjectType());
        addPort(*w, u"A", 3);
        EXPECT_EQ(w->validateObj(nullptr, nullptr, nullptr, u"M1.T1", 0), 0);
        // Type 2 lacks the input bit. The widget was accepted with port A alone, so the refusal
        // can only come from B, and the message names it.
        addPort(*w, u"B", 2);
        QvUString error;
        EXPECT_EQ(w->validateObj(nullptr, nullptr, &error, u"M1.T1", 0), 2);
        EXPECT_EQ(utf8(error), "22149 T1/B");
    }
}

}  // namespace
