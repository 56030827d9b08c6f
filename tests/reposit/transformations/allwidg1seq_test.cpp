// The sequence generator: attribute changes checked against each other, the adjustments an
// accepted end value makes, the attribute rules of validation, the port checks and the current
// value kept across a replacement.

#include <gtest/gtest.h>

#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refassert.h"
#include "tests/reposit/transformations/kinds_testutil.h"

using namespace kinds;

namespace {

// Attribute numbers of the sequence generator as the tests pass them to changeAttribute and find.
// Number 5 is skipped because no test here touches it.
enum : uint32_t { START = 1, INCREMENT = 2, END = 3, CURRENT = 4, CACHE = 6, RESET = 7, SHARED = 8 };
// Indexes into an attribute's check states, not bits: getCheckState takes one of them and returns
// 0 or 1 for that state.
constexpr int kAllWidg1SeqChanged = 1, kAllWidg1SeqDisabled = 3, kAllWidg1SeqHidden = 4;

class SequenceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        installMessages();
        seq = make<TSeqWidget>();
        // Reusable sequences follow stricter cache rules, so the fixture starts from a
        // non-reusable one and tests that want the other case set the field themselves.
        seq->m_reusable = 0;
    }
    void TearDown() override { qvSetMsgCatalogue({}); }
    std::unique_ptr<TSeqWidget> seq;
};

TEST_F(SequenceTest, ChangeAttributeChecksTheValueAgainstTheOthersAndKeepsARefusedOne) {
    struct Case {
        uint32_t number;
        const QvUChar* text;
        uint32_t reusable;
        int result;
    };
    // Defaults: start 0, increment 1, end 2147483647, current 1, no cache.
    const Case cases[] = {
        {START, u"0", 0, 0},
        {START, u"2147483647", 0, 12213},
        {START, u"-1", 0, 12212},
        {START, u"1x", 0, 12224},
        {INCREMENT, u"0", 0, 12214},
        {INCREMENT, u"7", 0, 0},
        {END, u"0", 0, 12216},
        {END, u"2147483648", 0, 12217},
        {END, u"1", 0, 12218},
        {END, u"1.5", 0, 12224},
        {CURRENT, u"-1", 0, 12219},
        {CURRENT, u"2147483647", 0, 12220},
        {CURRENT, u" 12 ", 0, 0},
        {CACHE, u"-1", 0, 12221},
        {CACHE, u"2147483648", 0, 12222},
        {CACHE, u"0", 1, 12230},
        {CACHE, u"0", 0, 0},
        {RESET, u"anything", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.text) + " into " + std::to_string(c.number));
        // Replaces the fixture's sequence so that no accepted value from one row shifts the limits
        // of the next.
        seq = make<TSeqWidget>();
        seq->m_reusable = c.reusable;
        const std::string before = value(*seq, c.number);
        EXPECT_EQ(seq->changeAttribute(c.text, nullptr, c.number, nullptr), c.result);
        EXPECT_EQ(value(*seq, c.number), c.result == 0 ? utf8(c.text) : before);
    }
}

TEST_F(SequenceTest, AnAcceptedEndValueLowersStartCurrentAndCacheToFit) {
    setValue(*seq, START, u"10");
    setValue(*seq, CURRENT, u"20");
    setValue(*seq, CACHE, u"100");
    ASSERT_EQ(seq->changeAttribute(u"5", nullptr, END, nullptr), 0);
    // Start must stay below the end, so 10 becomes 5 - 1 = 4. Current 20 and cache 100 may equal
    // the end and both become 5.
    EXPECT_EQ(value(*seq, START), "4");
    EXPECT_EQ(value(*seq, CURRENT), "5");
    EXPECT_EQ(value(*seq, CACHE), "5");
    EXPECT_EQ(value(*seq, END), "5");
    for (uint32_t n : {START, CURRENT, CACHE})
        EXPECT_EQ(attr(*seq, n)->getCheckState(kAllWidg1SeqChanged), 1) << n;
    // Only attributes that were adjusted carry the changed mark; the increment was not touched.
    EXPECT_EQ(attr(*seq, INCREMENT)->getCheckState(kAllWidg1SeqChanged), 0);
}

TEST_F(SequenceTest, ARefusedEndValueChangesNothing) {
    setValue(*seq, START, u"3");
    setValue(*seq, CURRENT, u"9");
    // Start 3 and current 9 both lie above the new end of 1, so they would have been lowered had
    // the adjustments run before the refusal.
    EXPECT_EQ(seq->changeAttribute(u"1", nullptr, END, nullptr), 12218);
    EXPECT_EQ(value(*seq, START), "3");
    EXPECT_EQ(value(*seq, CURRENT), "9");
    EXPECT_EQ(value(*seq, END), "2147483647");
}

TEST_F(SequenceTest, CachedValuesDisableResetAndNoCacheEnablesIt) {
    setValue(*seq, RESET, u"1");
    ASSERT_EQ(seq->changeAttribute(u"5", nullptr, CACHE, nullptr), 0);
    // Caching values and resetting exclude each other: a cache of 5 clears the stored 1 and
    // disables the attribute as well.
    EXPECT_EQ(value(*seq, RESET), "0");
    EXPECT_EQ(attr(*seq, RESET)->getCheckState(kAllWidg1SeqDisabled), 1);
    EXPECT_EQ(attr(*seq, RESET)->getCheckState(kAllWidg1SeqChanged), 1);

    ASSERT_EQ(seq->changeAttribute(u"0", nullptr, CACHE, nullptr), 0);
    // Going back to no cache only enables Reset again.
    EXPECT_EQ(attr(*seq, RESET)->getCheckState(kAllWidg1SeqDisabled), 0);
    EXPECT_EQ(attr(*seq, RESET)->getCheckState(kAllWidg1SeqChanged), 1);
}

TEST_F(SequenceTest, SharingTheCurrentValueWithoutACacheCachesAThousand) {
    // The cache is 0 by default, and sharing the current value needs one, so it is raised to 1000.
    ASSERT_EQ(seq->changeAttribute(u"1", nullptr, SHARED, nullptr), 0);
    EXPECT_EQ(value(*seq, CACHE), "1000");
    EXPECT_EQ(attr(*seq, CACHE)->getCheckState(kAllWidg1SeqChanged), 1);

    // A cache that is already set is left at its own size.
    setValue(*seq, CACHE, u"5");
    ASSERT_EQ(seq->changeAttribute(u"1", nullptr, SHARED, nullptr), 0);
    EXPECT_EQ(value(*seq, CACHE), "5");
}

TEST_F(SequenceTest, ValidateAttsOfAReusableSequenceCachesAThousandAndDisablesReset) {
    seq->m_reusable = 1;
    setValue(*seq, RESET, u"1");
    EXPECT_EQ(seq->validateAtts(nullptr, nullptr, nullptr, u"", 0, nullptr), 1);
    // Two steps build on each other: a reusable sequence may not have cache 0, so validation sets
    // 1000, and having a cache then clears and disables Reset.
    EXPECT_EQ(value(*seq, CACHE), "1000");
    EXPECT_EQ(attr(*seq, CACHE)->getCheckState(kAllWidg1SeqChanged), 1);
    EXPECT_EQ(value(*seq, RESET), "0");
    EXPECT_EQ(attr(*seq, RESET)->getCheckState(kAllWidg1SeqDisabled), 1);
    EXPECT_EQ(attr(*seq, SHARED)->getCheckState(kAllWidg1SeqHidden), 1);
    EXPECT_EQ(attr(*seq, CURRENT)->getCheckState(kAllWidg1SeqDisabled), 0);
    EXPECT_EQ(attr(*seq, INCREMENT)->getMinValue(), 1);
    EXPECT_EQ(attr(*seq, END)->getMaxValue(), 2147483647);

    // Another tree (an instance's) of a reusable sequence may not edit the current value.
    std::unique_ptr<TRepObjectAttr> other(seq->getAttributes()->copy());
    EXPECT_EQ(seq->validateAtts(other.get(), nullptr, nullptr, u"", 0, nullptr), 1);
    // The same call without a tree left Current enabled above, so it is passing a different tree
    // that disables it.
    EXPECT_EQ(other->find(CURRENT)->getCheckState(kAllWidg1SeqDisabled), 1);
}

TEST_F(SequenceTest, ValidateAttsWithoutCacheReenablesReset) {
    attr(*seq, RESET)->setCheckState(kAllWidg1SeqDisabled, 1);
    // The sequence is not reusable, so its cache of 0 is allowed to stay and the stale disabled
    // state is lifted.
    EXPECT_EQ(seq->validateAtts(nullptr, nullptr, nullptr, u"", 0, nullptr), 1);
    EXPECT_EQ(value(*seq, CACHE), "0");
    EXPECT_EQ(attr(*seq, RESET)->getCheckState(kAllWidg1SeqDisabled), 0);
}

TEST_F(SequenceTest, PortsMustBeNextvalThenCurrvalOfTheFixedFormat) {
    struct Port {
        const QvUChar* name;
        int type;
        int dataType;
        int precision;
        const QvUChar* defaultValue;
    };
    // The two good ports mix upper and lower case in name and default, and use data types 4 and 5,
    // so the accepted rows also show that case is ignored and that both types are allowed.
    const Port good1{u"nextval", 2, 4, 10, u"error('transformation error')"};
    const Port good2{u"CurrVal", 2, 5, 10, u"ERROR('transformation error')"};
    struct Case {
        std::vector<Port> ports;
        int result;
        const char* log;
    };
    // The order of the checks shows in the results. Three ports give 32113 before the faulty X is
    // looked at. A wrong port type is reported as 22149, the right ports in the wrong order as
    // 22151, and a wrong precision, data type or missing default as 32141.
    const Case cases[] = {
        {{good1, good2}, 0, ""},
        {{good1}, 0, ""},
        {{{u"X", 1, 0, 0, u""}, good2, good2}, 2, "32113 T1\n"},
        {{{u"NEXTVAL", 3, 4, 10, u""}, good2}, 2, "22149 T1/NEXTVAL\n"},
        {{good2, good1}, 2, "22151 CurrVal\n"},
        {{{u"NEXTVAL", 2, 4, 9, u"ERROR('transformation error')"}}, 2, "32141 T1/NEXTVAL\n"},
        {{{u"NEXTVAL", 2, 6, 10, u"ERROR('transformation error')"}}, 2, "32141 T1/NEXTVAL\n"},
        {{good1, {u"CURRVAL", 2, 4, 10, u""}}, 2, "32141 T1/CURRVAL\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        seq = make<TSeqWidget>();
        for (const Port& p : c.ports) {
            TWidgetField* port = addPort(*seq, p.name, p.type);
            port->m_dataType = p.dataType;
            port->m_precision = p.precision;
            port->m_defaultValue = p.defaultValue;
        }
        zostrstream log;
        EXPECT_EQ(seq->validateObj(nullptr, &log, nullptr, u"M1.T1", 0), c.result);
        EXPECT_EQ(utf8(log.str()), c.log);
    }
}

TEST_F(SequenceTest, ReplacementKeepsTheCurrentValueOnlyWhenAsked) {
    // Both runs copy start 3 from the source. Without the flag the current value becomes the
    // source's 50; with it the target keeps its 7.
    for (uint32_t flags : {0u, TSeqWidget::kKeepCurrentValue}) {
        SCOPED_TRACE(flags);
        auto target = make<TSeqWidget>();
        auto source = make<TSeqWidget>();
        setValue(*target, CURRENT, u"7");
        setValue(*source, CURRENT, u"50");
        setValue(*source, START, u"3");
        ASSERT_EQ(target->replaceObject(source.get(), flags, nullptr), 1);
        EXPECT_EQ(value(*target, CURRENT), flags != 0 ? "7" : "50");
        EXPECT_EQ(value(*target, START), "3");
    }
}

TEST_F(SequenceTest, ReplacementFromAnotherKindIsRefused) {
    // Must exist before the call, since it counts the assertion that the refused replacement
    // raises.
    RefAssertScope asserts;
    auto filter = make<TFilterWidget>();
    EXPECT_EQ(seq->replaceObject(filter.get(), 0, nullptr), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST_F(SequenceTest, TakesNoInputAndMayBeCached) {
    EXPECT_EQ(seq->isInputAllowed(), 0);
    EXPECT_EQ(seq->isOutputAllowed(), 1);
    EXPECT_EQ(seq->isObjectCachable(), 1);
}

}  // namespace
