// The lookup's attribute rules: what validation forces for each source type, caching and dynamic
// cache, the checks it reports, the changes one attribute makes to others, and the port check.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refassert.h"
#include "tests/reposit/transformations/kinds_testutil.h"

using namespace kinds;

namespace {

using L = TLookupWidget;
// Port type bits. They combine, so the 14 used further down is 2 | 4 | 8, a lookup port that is
// also output and return port.
constexpr int kLookupAttrsIn = 1, kLookupAttrsOut = 2, kLookupAttrsRet = 4, kLookupAttrsLkp = 8,
              kLookupAttrsRow = 0x800;
// Selectors for getCheckState, passed one at a time. They are not bits: 3 asks for the disabled
// mark, not for changed and fixed together.
constexpr int kLookupAttrsChanged = 1, kLookupAttrsFixed = 2, kLookupAttrsDisabled = 3,
              kLookupAttrsHidden = 4;

// The fixture starts from a lookup that passes validation: relational source, static cache, one
// input port, one lookup port, a condition and a table name. A test then breaks or changes what it
// is about. validateAtts gives 1 for a pass and 0 for a finding, whereas validateObj gives 0 for a
// pass and 2 for the findings tested here.
class LookupAttrTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Numbers stand in for message texts. Many rules have a pair of messages, one for the log
        // with the instance name and one for the error text without it, such as 12642 with two
        // arguments and 12687 with one.
        std::unordered_map<int, QvUString> table = {{51306, u"[%s]"}};
        for (int n : {12643, 12644, 12645, 12647, 12648, 12649, 32614, 32616, 32618, 32620, 32351, 32137})
            table[n] = QvUString::format(u"%d %%s", n);
        for (int n : {12642, 12646, 12795, 32139, 32138, 22149, 12690, 12951, 12957, 32142, 12797})
            table[n] = QvUString::format(u"%d %%s|%%s", n);
        for (int n : {12650, 12950, 12956, 32143, 12796}) table[n] = QvUString::format(u"%d %%s|%%s|%%s", n);
        for (int n : {12686, 12689, 12691, 12699, 12700, 12702, 32615, 32617})
            table[n] = QvUString::format(u"%d", n);
        for (int n : {12687, 12688, 12794}) table[n] = QvUString::format(u"%d %%s", n);
        table[51388] = u"NewLookupRow";
        table[51389] = u"Row state";
        qvSetMsgCatalogue(std::move(table));

        lkp = make<TLookupWidget>();
        lkp->m_reusable = 0;
        // addPort numbers ports in the order added, so IN_ID gets id 1 and LKP_ID id 2.
        // Associations made through m_kindFlags refer to these ids.
        inId = port(u"IN_ID", kLookupAttrsIn);
        lkpId = port(u"LKP_ID", kLookupAttrsLkp | kLookupAttrsOut);
        setValue(*lkp, L::kCondition, u"LKP_ID = IN_ID");
        setValue(*lkp, L::kTableName, u"TBL");
    }
    void TearDown() override { qvSetMsgCatalogue({}); }

    // Data type 4 is the integer type used by default and 12 the string type. The C data type is
    // derived from it, and the condition and association checks compare ports by that C type, so
    // it has to be set along with the data type.
    TWidgetField* port(const QvUString& name, int type, int dataType = 4) {
        TWidgetField* p = addPort(*lkp, name, type);
        p->m_dataType = dataType;
        p->m_cDataType = CRTSGetCDatatype(dataType, 0, 10, 0, 0);
        p->m_precision = 10;
        return p;
    }
    // The log of one validation and its result.
    std::pair<int, std::string> validate(const QvUChar* context = nullptr) {
        // A new log for every call keeps the findings of earlier validations out of the
        // comparison. Passing the log and no error text selects the messages that name the
        // instance.
        zostrstream log;
        const int result = lkp->validateAtts(nullptr, &log, nullptr, u"", 0, context);
        return {result, log.str().toUtf8()};
    }
    std::string validateObj() {
        zostrstream log;
        // The result is kept in a member so that the log text can be returned directly; a test
        // that needs both reads lastObjResult after the call.
        lastObjResult = lkp->validateObj(nullptr, &log, nullptr, u"", 0);
        return log.str().toUtf8();
    }
    std::string prev(uint32_t n) const { return utf8(attr(*lkp, n)->getPrevValue()); }
    int state(uint32_t n, int which) const { return attr(*lkp, n)->getCheckState(which); }

    std::unique_ptr<TLookupWidget> lkp;
    // Both point to ports of the current lookup. A test that replaces lkp has to assign them again
    // before it uses them.
    TWidgetField *inId = nullptr, *lkpId = nullptr;
    int lastObjResult = -1;
};

// ---- validateAtts ----

TEST_F(LookupAttrTest, ARelationalLookupPassesAndGetsTheFlatFileAttributesNeutralised) {
    // Both values differ from what a relational lookup with a static cache may hold, so that the
    // resets checked below can be seen.
    setValue(*lkp, L::kDatetimeFormat, u"A  19 mm/dd/yyyy");
    setValue(*lkp, L::kInsertElseUpdate, u"1");
    EXPECT_EQ(validate(), (std::pair<int, std::string>{1, ""}));
    // The recache-if-stale option is hidden as well as disabled, while cache initialisation is
    // checked for the disabled mark alone.
    EXPECT_EQ(state(L::kRecacheIfStale, kLookupAttrsDisabled), 1);
    EXPECT_EQ(state(L::kRecacheIfStale, kLookupAttrsHidden), 1);
    EXPECT_EQ(state(L::kCacheInitialize, kLookupAttrsDisabled), 1);
    for (uint32_t n : {L::kDataCacheSize, L::kIndexCacheSize}) {
        // Validation itself puts the limits on the two size attributes: 1024 up to 2^48 - 1.
        EXPECT_EQ(attr(*lkp, n)->getMinValue(), 1024);
        EXPECT_EQ(attr(*lkp, n)->getMaxValue64(), 281474976710655LL);
    }
    EXPECT_EQ(value(*lkp, L::kDatetimeFormat), "");
    // Emptying the format counts as a modification of the attribute.
    EXPECT_NE(attr(*lkp, L::kDatetimeFormat)->isModified(), 0);
    for (uint32_t n : {L::kThousandSeparator, L::kCaseSensitive, L::kNullOrdering, L::kSortedInput}) {
        EXPECT_EQ(value(*lkp, n), "0") << n;
        EXPECT_EQ(prev(n), "0") << n;
        EXPECT_EQ(state(n, kLookupAttrsDisabled), 1) << n;
    }
    // The decimal separator keeps its value, remembered.
    EXPECT_EQ(value(*lkp, L::kDecimalSeparator), "2");
    EXPECT_EQ(prev(L::kDecimalSeparator), "2");
    // A static cache turns the dynamic-cache options off.
    for (uint32_t n : {L::kInsertElseUpdate, L::kUpdateElseInsert, L::kOutputOldValue}) {
        EXPECT_EQ(value(*lkp, n), "0") << n;
        EXPECT_EQ(state(n, kLookupAttrsDisabled), 1) << n;
    }
    // The file name prefix is fixed because the cache is not persistent; with a persistent cache
    // it stays open, as the dynamic cache test shows.
    EXPECT_EQ(state(L::kCacheFilePrefix, kLookupAttrsFixed), 1);
    // The default connection is left alone and is enough to satisfy the check that a relational
    // source has one.
    EXPECT_EQ(value(*lkp, L::kConnection), "$Target");
}

TEST_F(LookupAttrTest, AFlatFileSourceDropsTheRelationalAttributesAndForcesCaching) {
    // The empty connection would fail a relational lookup with 12648, but a flat file source
    // passes without it.
    setValue(*lkp, L::kSourceType, u"2");
    setValue(*lkp, L::kSqlOverride, u"SELECT X AS Y FROM Z");
    setValue(*lkp, L::kConnection, u"");
    setValue(*lkp, L::kCachingEnabled, u"0");
    setValue(*lkp, L::kCachePersistent, u"1");
    EXPECT_EQ(validate(), (std::pair<int, std::string>{1, ""}));
    // The previous values are emptied too, so validation leaves nothing to bring back. Switching
    // the source type through changeAttribute differs: there the old settings return.
    for (uint32_t n : {L::kSqlOverride, L::kTableName, L::kConnection}) {
        EXPECT_EQ(value(*lkp, n), "") << n;
        EXPECT_EQ(prev(n), "") << n;
        EXPECT_EQ(state(n, kLookupAttrsDisabled), 1) << n;
    }
    EXPECT_EQ(value(*lkp, L::kCachingEnabled), "1");
    EXPECT_EQ(state(L::kCachingEnabled, kLookupAttrsDisabled), 1);
    // Caching was read as off before it was forced on: the cache options stay off.
    EXPECT_EQ(value(*lkp, L::kCachePersistent), "0");
    EXPECT_EQ(value(*lkp, L::kDecimalSeparator), "2");
    // Flat file formats stay open for editing here, the reverse of the relational case.
    EXPECT_EQ(state(L::kDatetimeFormat, kLookupAttrsDisabled), 0);
}

TEST_F(LookupAttrTest, ARelationalSourceNeedsATableOrAnOverrideAndAConnection) {
    // A relational source needs a table name or an override, so clearing the table of the fixture
    // is enough to fail.
    setValue(*lkp, L::kTableName, u"");
    EXPECT_EQ(validate(), (std::pair<int, std::string>{0, "12649 M1.T1"}));
    EXPECT_EQ(validate(u"CTX"), (std::pair<int, std::string>{0, "[CTX]12649 M1.T1"}));
    // validateAtts replaces what the error text held before, so "old" is gone. validateObj appends
    // instead.
    QvUString error(u"old");
    EXPECT_EQ(lkp->validateAtts(nullptr, nullptr, &error, u"", 0, nullptr), 0);
    EXPECT_EQ(utf8(error), "12691");
    // With neither log nor error text the finding is still returned as 0.
    EXPECT_EQ(lkp->validateAtts(nullptr, nullptr, nullptr, u"", 0, nullptr), 0);

    // The override takes the place of the table name, which is still empty.
    setValue(*lkp, L::kSqlOverride, u"SELECT A AS B FROM C");
    EXPECT_EQ(validate(), (std::pair<int, std::string>{1, ""}));
    setValue(*lkp, L::kConnection, u"");
    EXPECT_EQ(validate(), (std::pair<int, std::string>{0, "12648 M1.T1"}));
    // The connection is still empty at this point, yet the missing condition is what gets
    // reported, so the condition is checked first.
    setValue(*lkp, L::kCondition, u"");
    EXPECT_EQ(validate(), (std::pair<int, std::string>{0, "12647 M1.T1"}));
}

TEST_F(LookupAttrTest, MissingPortKindsAreReportedInputOutputLookupWithoutThePrefix) {
    // With no ports at all the missing input is reported, which shows that it is looked for first.
    // The messages lack "[CTX]" although the context is passed.
    struct Case {
        std::vector<int> types;
        const char* log;
    };
    const Case cases[] = {
        {{kLookupAttrsLkp | kLookupAttrsOut}, "12643 M1.T1"},
        {{kLookupAttrsIn, kLookupAttrsLkp}, "12645 M1.T1"},
        {{kLookupAttrsIn | kLookupAttrsOut}, "12644 M1.T1"},
        {{}, "12643 M1.T1"},
    };
    for (const Case& c : cases) {
        lkp = make<TLookupWidget>();
        setValue(*lkp, L::kTableName, u"TBL");
        // Neither name exists among the ports. That would be a finding of its own, but the port
        // kinds are checked earlier and end the validation.
        setValue(*lkp, L::kCondition, u"A = B");
        for (int t : c.types) port(QvUString::format(u"P%d", t), t);
        EXPECT_EQ(validate(u"CTX"), (std::pair<int, std::string>{0, c.log}));
    }
}

TEST_F(LookupAttrTest, ConditionsAreCheckedUntilTheFirstThatFails) {
    // The string lookup port takes its cache value from a string input port.
    port(u"LKP_NAME", kLookupAttrsLkp | kLookupAttrsOut, 12)->m_kindFlags =
        port(u"IN_NAME", kLookupAttrsIn, 12)->m_fieldId;
    port(u"IN_CODE", kLookupAttrsIn);
    struct Case {
        const QvUChar* condition;
        const char* dynamic;
        const char* log;
        const char* text;
    };
    // The lookup port belongs on the left and the input port on the right, with the same C type.
    // Ports are reported under their own spelling, so "lkp_id" appears as LKP_ID, while an unknown
    // name is reported with its whole condition. In "IN_ID = LKP_ID AND LKP_NAME = IN_ID" both
    // parts are wrong and the first alone is reported. "LKP_ID <= IN_ID" passes with a static
    // cache and fails with a dynamic one, which accepts equality.
    const Case cases[] = {
        {u"LKP_ID = IN_ID AND LKP_ID = IN_ID", "0", "12642 M1.T1|LKP_ID = IN_ID", "12687 LKP_ID = IN_ID"},
        {u"IN_ID = LKP_ID", "0", "12956 M1.T1|IN_ID|LKP_ID", "12957 IN_ID|LKP_ID"},
        {u"LKP_ID = IN_CODE AND LKP_ID = NOPE", "0", "12646 M1.T1|LKP_ID = NOPE", "12688 LKP_ID = NOPE"},
        {u"lkp_id = LKP_ID", "0", "12950 M1.T1|LKP_ID|LKP_ID", "12951 LKP_ID|LKP_ID"},
        {u"LKP_NAME = IN_ID", "0", "12650 M1.T1|LKP_NAME|IN_ID", "12690 LKP_NAME|IN_ID"},
        {u"IN_ID = LKP_ID AND LKP_NAME = IN_ID", "0", "12956 M1.T1|IN_ID|LKP_ID", "12957 IN_ID|LKP_ID"},
        {u"LKP_ID <= IN_ID", "0", "", nullptr},
        {u"LKP_ID <= IN_ID", "1", "32143 M1.T1|LKP_ID|IN_ID", "32142 LKP_ID|IN_ID"},
        {u"LKP_ID = IN_ID AND LKP_ID > IN_CODE", "1", "32143 M1.T1|LKP_ID|IN_CODE", "32142 LKP_ID|IN_CODE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.condition) + " dynamic " + c.dynamic);
        setValue(*lkp, L::kCondition, c.condition);
        setValue(*lkp, L::kDynamicCache, QvUString(QvUString(c.dynamic)));
        EXPECT_EQ(validate(), (std::pair<int, std::string>{*c.log == 0 ? 1 : 0, c.log}));
        // A null text marks the case that passes, which has no message to compare in the second
        // call.
        if (c.text == nullptr) continue;
        QvUString error;
        // The second call checks the same condition through the error text, where the matching
        // message has no instance name.
        EXPECT_EQ(lkp->validateAtts(nullptr, nullptr, &error, u"", 0, nullptr), 0);
        EXPECT_EQ(utf8(error), c.text);
    }
}

TEST_F(LookupAttrTest, WithoutCachingTheDynamicCacheIsForcedOffAndItsChecksSkipped) {
    // With a dynamic cache in effect, the <= condition would give 32143 and the string port
    // without an association 12795. Validation passes because caching is off, which turns the
    // dynamic cache off before those checks.
    setValue(*lkp, L::kCachingEnabled, u"0");
    setValue(*lkp, L::kDynamicCache, u"1");
    setValue(*lkp, L::kRecacheFromSource, u"1");
    setValue(*lkp, L::kUpdateElseInsert, u"1");
    setValue(*lkp, L::kCondition, u"LKP_ID <= IN_ID");
    port(u"LKP_NAME", kLookupAttrsLkp | kLookupAttrsOut, 12);
    EXPECT_EQ(validate(), (std::pair<int, std::string>{1, ""}));
    // These options depend on caching, so they are set to 0 and disabled together, including the
    // two that were set to 1 above.
    for (uint32_t n : {L::kDynamicCache, L::kRecacheFromSource, L::kCachePersistent, L::kUpdateElseInsert}) {
        EXPECT_EQ(value(*lkp, n), "0") << n;
        EXPECT_EQ(state(n, kLookupAttrsDisabled), 1) << n;
    }
    // The prefix is marked as changed in addition to being fixed, so the marks tell that its state
    // was altered by this validation.
    EXPECT_EQ(state(L::kCacheFilePrefix, kLookupAttrsChanged), 1);
    EXPECT_EQ(state(L::kCacheFilePrefix, kLookupAttrsFixed), 1);
}

TEST_F(LookupAttrTest, DynamicLookupPortsNeedAnAssociationOrAnIntegerTypeOfTheSameCType) {
    // LKP_ID has no association and passes because it is an integer port. The persistent cache is
    // what leaves the file name prefix open.
    setValue(*lkp, L::kDynamicCache, u"1");
    setValue(*lkp, L::kCachePersistent, u"1");
    EXPECT_EQ(validate(), (std::pair<int, std::string>{1, ""}));
    EXPECT_EQ(state(L::kCacheFilePrefix, kLookupAttrsFixed), 0);

    // A string lookup port cannot do without an association, so adding one breaks a lookup that
    // has just passed.
    TWidgetField* name = port(u"LKP_NAME", kLookupAttrsLkp | kLookupAttrsOut, 12);
    EXPECT_EQ(validate(), (std::pair<int, std::string>{0, "12795 M1.T1|LKP_NAME"}));
    QvUString error;
    EXPECT_EQ(0, lkp->validateAtts(nullptr, nullptr, &error, u"", 0, nullptr));
    EXPECT_EQ(utf8(error), "12794 LKP_NAME");

    // The association now exists but leads from a string port to the integer port IN_ID, whose C
    // type differs, and the finding changes from 12795 to 12796.
    name->m_kindFlags = inId->m_fieldId;
    EXPECT_EQ(validate(), (std::pair<int, std::string>{0, "12796 M1.T1|LKP_NAME|IN_ID"}));
    // An association naming no port is not this check's concern.
    name->m_kindFlags = 99;
    EXPECT_EQ(validate(), (std::pair<int, std::string>{1, ""}));
}

TEST_F(LookupAttrTest, CacheSizesMustBeIntegersWithinTheirRange) {
    // Each size has one message for text that is no integer and one for a number out of range.
    // Unlike the missing port messages, these do carry the context prefix.
    struct Case {
        uint32_t number;
        const QvUChar* value;
        const char* log;
    };
    const Case cases[] = {
        {L::kDataCacheSize, u"1000", "[CTX]32616 M1.T1"},
        {L::kDataCacheSize, u"12x", "[CTX]32614 M1.T1"},
        {L::kDataCacheSize, u"2000000", ""},
        {L::kIndexCacheSize, u"1000", "[CTX]32620 M1.T1"},
        {L::kIndexCacheSize, u"12x", "[CTX]32618 M1.T1"},
        {L::kIndexCacheSize, u"2000000", ""},
        {L::kIndexCacheSize, u"281474976710656", "[CTX]32620 M1.T1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.value));
        // A new lookup for each case keeps a bad size from one case out of the next. The table,
        // condition and ports have to be set again, since those of the fixture belong to the old
        // object.
        lkp = make<TLookupWidget>();
        inId = port(u"IN_ID", kLookupAttrsIn);
        lkpId = port(u"LKP_ID", kLookupAttrsLkp | kLookupAttrsOut);
        setValue(*lkp, L::kCondition, u"LKP_ID = IN_ID");
        setValue(*lkp, L::kTableName, u"TBL");
        setValue(*lkp, c.number, c.value);
        EXPECT_EQ(validate(u"CTX"), (std::pair<int, std::string>{*c.log == 0 ? 1 : 0, c.log}));
    }
    // Both sizes wrong: both reported.
    setValue(*lkp, L::kDataCacheSize, u"1");
    setValue(*lkp, L::kIndexCacheSize, u"1");
    // Unlike the condition check, the size check does not stop at the first finding. The two log
    // messages follow each other without a separator: "32616 M1.T1" and then "32620 M1.T1".
    EXPECT_EQ(validate(), (std::pair<int, std::string>{0, "32616 M1.T132620 M1.T1"}));
}

TEST_F(LookupAttrTest, AMissingTreeOrAttributeFailsValidationAfterReportingIt) {
    RefAssertScope asserts;
    // This lookup has no attribute tree, so validation gives 0 and a change gives -1.
    TLookupWidget bare;
    EXPECT_EQ(bare.validateAtts(nullptr, nullptr, nullptr, u"", 0, nullptr), 0);
    EXPECT_EQ(bare.changeAttribute(u"1", nullptr, L::kCachingEnabled, nullptr), -1);
    // The first argument is a tree to validate in place of the lookup's own. The lookup itself
    // would pass, so the failure comes from this tree, a single node without the needed
    // attributes.
    std::unique_ptr<TRepObjectAttr> partial(new TRepObjectAttr);
    EXPECT_EQ(lkp->validateAtts(partial.get(), nullptr, nullptr, u"", 0, nullptr), 0);
    EXPECT_GE(asserts.count(), 3u);
    // A number that is not in the tree gives -1, the same result as having no tree.
    EXPECT_EQ(lkp->changeAttribute(u"1", nullptr, 99, nullptr), -1);
}

// ---- changeAttribute ----

TEST_F(LookupAttrTest, CacheSizeChangesAreCheckedAndARefusedValueIsKept) {
    // The codes name the attribute and the limit that was broken, while text that is no integer
    // gives 12224. The limits hold on a lookup that has not been validated before.
    const std::tuple<uint32_t, const QvUChar*, int> cases[] = {
        {L::kDataCacheSize, u"512", 12776},
        {L::kDataCacheSize, u"abc", 12224},
        {L::kDataCacheSize, u"281474976710656", 12777},
        {L::kDataCacheSize, u"3000000", 0},
        {L::kIndexCacheSize, u"512", 12778},
        {L::kIndexCacheSize, u"281474976710656", 12779},
        {L::kIndexCacheSize, u"1024", 0},
    };
    for (const auto& [number, text, result] : cases) {
        SCOPED_TRACE(utf8(text));
        // The lookup is shared by the cases, so the value to compare with is read afresh each
        // time: after 3000000 is accepted, that is the data cache size in place.
        const std::string before = value(*lkp, number);
        EXPECT_EQ(lkp->changeAttribute(text, nullptr, number, nullptr), result);
        EXPECT_EQ(value(*lkp, number), result == 0 ? utf8(text) : before);
    }
}

TEST_F(LookupAttrTest, SwitchingToAFlatFileAndBackRestoresTheRelationalSettings) {
    // All three values differ from what a flat file source leaves behind, so the way back can be
    // told from a reset to defaults.
    setValue(*lkp, L::kSqlOverride, u"SELECT A AS B FROM C");
    setValue(*lkp, L::kConnection, u"CONN");
    setValue(*lkp, L::kCachingEnabled, u"0");
    ASSERT_EQ(lkp->changeAttribute(u"2", nullptr, L::kSourceType, nullptr), 0);
    EXPECT_EQ(value(*lkp, L::kSourceType), "2");
    // The relational settings are emptied and carry two marks at once, changed and disabled.
    for (uint32_t n : {L::kSqlOverride, L::kTableName, L::kConnection}) {
        EXPECT_EQ(value(*lkp, n), "") << n;
        EXPECT_EQ(state(n, kLookupAttrsDisabled), 1) << n;
        EXPECT_EQ(state(n, kLookupAttrsChanged), 1) << n;
    }
    // A flat file source needs caching, so the 0 set above is raised to 1 and locked.
    EXPECT_EQ(value(*lkp, L::kCachingEnabled), "1");
    EXPECT_EQ(state(L::kCachingEnabled, kLookupAttrsDisabled), 1);
    EXPECT_EQ(state(L::kDatetimeFormat, kLookupAttrsDisabled), 0);

    // Switching back returns the remembered values and not the defaults: caching goes back to 0
    // and can be edited again.
    ASSERT_EQ(lkp->changeAttribute(u"1", nullptr, L::kSourceType, nullptr), 0);
    EXPECT_EQ(value(*lkp, L::kSqlOverride), "SELECT A AS B FROM C");
    EXPECT_EQ(value(*lkp, L::kTableName), "TBL");
    EXPECT_EQ(value(*lkp, L::kConnection), "CONN");
    EXPECT_EQ(value(*lkp, L::kCachingEnabled), "0");
    EXPECT_EQ(state(L::kCachingEnabled, kLookupAttrsDisabled), 0);
    // The restoring works for the relational settings; the flat file formats are now the disabled
    // ones.
    EXPECT_EQ(value(*lkp, L::kDatetimeFormat), "");
    EXPECT_EQ(state(L::kDatetimeFormat, kLookupAttrsDisabled), 1);
    EXPECT_EQ(state(L::kDecimalSeparator, kLookupAttrsDisabled), 1);
}

TEST_F(LookupAttrTest, AnyChangeClearsEveryMarkOfTheTree) {
    // Validation leaves marks on the tree, and the next line makes sure that there is one to
    // clear.
    ASSERT_EQ(validate().first, 1);
    ASSERT_EQ(state(L::kRecacheIfStale, kLookupAttrsDisabled), 1);
    // The change concerns an attribute unrelated to those marks, yet the whole tree is cleared.
    // After a change the marks therefore describe that change alone and not the validation before
    // it.
    ASSERT_EQ(lkp->changeAttribute(u"2", nullptr, L::kMultipleMatch, nullptr), 0);
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> nodes(lkp->getAttributes()->flattenTree());
    for (const TRepObjectAttr* n : *nodes)
        for (int which : {kLookupAttrsChanged, kLookupAttrsFixed, kLookupAttrsDisabled, kLookupAttrsHidden})
            EXPECT_EQ(n->getCheckState(which), 0) << n->getAttrId();
    EXPECT_EQ(value(*lkp, L::kMultipleMatch), "2");
}

TEST_F(LookupAttrTest, CachingOffDisablesTheCacheOptionsAndOnRestoresThem) {
    // Three options are switched on first, so that there is something to turn off and to bring
    // back.
    setValue(*lkp, L::kDynamicCache, u"1");
    setValue(*lkp, L::kInsertElseUpdate, u"1");
    setValue(*lkp, L::kCachePersistent, u"1");
    // Turning caching off sets the options that depend on it to 0 and disables them. The prefix
    // becomes fixed because the cache is no longer persistent.
    ASSERT_EQ(lkp->changeAttribute(u"0", nullptr, L::kCachingEnabled, nullptr), 0);
    for (uint32_t n : {L::kDynamicCache, L::kRecacheFromSource, L::kCachePersistent, L::kInsertElseUpdate}) {
        EXPECT_EQ(value(*lkp, n), "0") << n;
        EXPECT_EQ(state(n, kLookupAttrsDisabled), 1) << n;
    }
    EXPECT_EQ(state(L::kCacheFilePrefix, kLookupAttrsFixed), 1);
    EXPECT_EQ(value(*lkp, L::kCachingEnabled), "0");

    // Turning caching on again restores the old 1 of each option, removes the disabled mark from
    // the dynamic cache and reopens the prefix. The restored persistent option carries the changed
    // mark.
    ASSERT_EQ(lkp->changeAttribute(u"1", nullptr, L::kCachingEnabled, nullptr), 0);
    EXPECT_EQ(value(*lkp, L::kDynamicCache), "1");
    EXPECT_EQ(value(*lkp, L::kInsertElseUpdate), "1");
    EXPECT_EQ(value(*lkp, L::kCachePersistent), "1");
    EXPECT_EQ(state(L::kDynamicCache, kLookupAttrsDisabled), 0);
    EXPECT_EQ(state(L::kCacheFilePrefix, kLookupAttrsFixed), 0);
    EXPECT_EQ(state(L::kCachePersistent, kLookupAttrsChanged), 1);

    // Caching stays on from here. Switching off persistence alone fixes the prefix, and switching
    // off the dynamic cache alone resets and disables the options that need it.
    ASSERT_EQ(lkp->changeAttribute(u"0", nullptr, L::kCachePersistent, nullptr), 0);
    EXPECT_EQ(state(L::kCacheFilePrefix, kLookupAttrsFixed), 1);
    EXPECT_EQ(state(L::kCacheFilePrefix, kLookupAttrsChanged), 1);
    ASSERT_EQ(lkp->changeAttribute(u"0", nullptr, L::kDynamicCache, nullptr), 0);
    EXPECT_EQ(value(*lkp, L::kInsertElseUpdate), "0");
    EXPECT_EQ(state(L::kOutputOldValue, kLookupAttrsDisabled), 1);
}

// ---- validateObj ----

TEST_F(LookupAttrTest, TheDynamicCachePortsAndThePortTypesAreChecked) {
    // A dynamic lookup needs a row port whose precision is 10, not 15, and a static lookup may not
    // have one. Of the port types, input with output passes, but output alone, input with lookup
    // and a return port without output do not. One return port is allowed in a static lookup, so
    // with R1 and R2 it is R2 that gets reported; a dynamic lookup allows none.
    struct Case {
        const char* name;
        int dynamic;
        std::vector<std::pair<const char16_t*, int>> ports;  // after IN_ID and LKP_ID
        bool rowFirst;
        int rowPrecision;
        const char* log;
    };
    const Case cases[] = {
        {"static passes",
         0,
         {{u"RET", kLookupAttrsLkp | kLookupAttrsOut | kLookupAttrsRet},
          {u"IO", kLookupAttrsIn | kLookupAttrsOut}},
         false,
         10,
         ""},
        {"dynamic passes", 1, {}, true, 10, ""},
        {"dynamic without row port", 1, {}, false, 10, "32137 T1\n"},
        {"row port of precision 15", 1, {}, true, 15, "32139 T1|NewLookupRow\n"},
        {"row port in a static lookup", 0, {}, true, 10, "32138 NewLookupRow|T1\n"},
        {"input and lookup", 0, {{u"P", kLookupAttrsIn | kLookupAttrsLkp}}, false, 10, "22149 T1|P\n"},
        {"second return port", 0, {{u"R1", 14}, {u"R2", 14}}, false, 10, "22149 T1|R2\n"},
        {"return without output", 0, {{u"R", kLookupAttrsLkp | kLookupAttrsRet}}, false, 10, "22149 T1|R\n"},
        {"return in a dynamic lookup", 1, {{u"R", 14}}, true, 10, "22149 T1|R\n"},
        {"unknown bit", 0, {{u"V", kLookupAttrsIn | 0x20}}, false, 10, "22149 T1|V\n"},
        {"no bits", 0, {{u"Z", 0}}, false, 10, "22149 T1|Z\n"},
        {"output only", 0, {{u"O", kLookupAttrsOut}}, false, 10, "22149 T1|O\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lkp = make<TLookupWidget>();
        setValue(*lkp, L::kTableName, u"TBL");
        setValue(*lkp, L::kCondition, u"LKP_ID = IN_ID");
        setValue(*lkp, L::kDynamicCache, c.dynamic ? u"1" : u"0");
        // Adding the row port first shifts the ids, so that IN_ID gets 2 instead of 1. The
        // association below reads the id from the port for that reason.
        if (c.rowFirst) {
            TWidgetField* row = port(u"NewLookupRow", kLookupAttrsRow | kLookupAttrsOut);
            row->m_precision = c.rowPrecision;
        }
        inId = port(u"IN_ID", kLookupAttrsIn);
        lkpId = port(u"LKP_ID", kLookupAttrsLkp | kLookupAttrsOut);
        lkpId->m_kindFlags = c.dynamic ? inId->m_fieldId : 0;
        for (const auto& [name, type] : c.ports) port(name, type);
        EXPECT_EQ(validateObj(), c.log);
        // The result is derived from the expected log: an empty log stands for 0 and a finding for
        // 2.
        EXPECT_EQ(lastObjResult, *c.log == 0 ? 0 : 2);
    }
}

TEST_F(LookupAttrTest, ADynamicLookupMarksItsConditionPortsToBeIgnoredInComparisons) {
    // The fixture's lookup is replaced so that the row port can come first. The marks are set
    // opposite to the expected outcome on IN_ID, which starts marked, and on LKP_ID, which starts
    // unmarked.
    lkp = make<TLookupWidget>();
    setValue(*lkp, L::kDynamicCache, u"1");
    setValue(*lkp, L::kCondition, u"LKP_ID = IN_ID");
    port(u"NewLookupRow", kLookupAttrsRow | kLookupAttrsOut)->setIgnoreInComp(1);
    inId = port(u"IN_ID", kLookupAttrsIn);
    inId->setIgnoreInComp(1);
    lkpId = port(u"LKP_ID", kLookupAttrsLkp | kLookupAttrsOut);
    TWidgetField* other = port(u"LKP_X", kLookupAttrsLkp | kLookupAttrsOut);
    other->setIgnoreInComp(1);
    EXPECT_EQ(validateObj(), "");
    // The lookup port used in the condition gets the mark and the input port loses it. LKP_X is a
    // lookup port outside the condition and keeps the mark it had.
    EXPECT_EQ(lkpId->isIgnoreInComp(), 1);
    EXPECT_EQ(inId->isIgnoreInComp(), 0);
    EXPECT_EQ(other->isIgnoreInComp(), 1);

    // A static lookup with a row port would fail with 32138, so the first port, the row port, is
    // deleted along with the switch. The check then clears the mark on both lookup ports, also on
    // LKP_X, which had been set by hand.
    setValue(*lkp, L::kDynamicCache, u"0");
    (*lkp->getPorts())[0]->setDeleted(1);
    EXPECT_EQ(validateObj(), "");
    EXPECT_EQ(lkpId->isIgnoreInComp(), 0);
    EXPECT_EQ(other->isIgnoreInComp(), 0);
}

TEST_F(LookupAttrTest, ABrokenConditionOfADynamicLookupIsAppendedToTheErrorText) {
    // The condition names a port that does not exist. For a dynamic lookup the object check
    // reports this itself, as 32351 with the object name T1.
    setValue(*lkp, L::kDynamicCache, u"1");
    setValue(*lkp, L::kCondition, u"LKP_ID = NOPE");
    // The text present before the call must survive, because validateObj adds its message to the
    // end.
    QvUString error(u"before;");
    EXPECT_EQ(lkp->validateObj(nullptr, nullptr, &error, u"", 0), 2);
    EXPECT_EQ(utf8(error), "before;32351 T1");

    // An object type of 5 also gives result 2, and so does a lookup without an attribute tree
    // further down.
    lkp->m_objectType = 5;
    EXPECT_EQ(lkp->validateObj(nullptr, nullptr, &error, u"", 0), 2);
    lkp->m_objectType = 11;
    std::unique_ptr<TLookupWidget> bare = std::make_unique<TLookupWidget>();
    EXPECT_EQ(bare->validateObj(nullptr, nullptr, &error, u"", 0), 2);
}

}  // namespace
