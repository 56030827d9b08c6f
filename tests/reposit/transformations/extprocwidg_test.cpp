// The external procedures: the runtime location following Type, the module, procedure and port
// name checks, the C data types a procedure-interface module takes, the return port's place, the
// port types of both kinds, the active kind's Is Active, and their qualifiers and calls.

#include <gtest/gtest.h>

#include "reposit/platform/expr/xmetadata.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refassert.h"
#include "tests/reposit/transformations/kinds_testutil.h"

using namespace kinds;

namespace {

enum : uint32_t { TYPE = 1, MODULE = 2, PROCEDURE = 3, LOCATION = 4, IS_ACTIVE = 8 };
enum : int { kExtProcValueChanged = 1, kExtProcDisabled = 3, kExtProcHidden = 4 };

class ExtProcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::unordered_map<int, QvUString> table = {{51306, u"[%s]"},
                                                    {22149, u"22149 %s/%s"},
                                                    {12587, u"12587 %s|%s"},
                                                    {12588, u"12588 %s|%s"},
                                                    {12712, u"12712 %s"},
                                                    {12729, u"12729 %s"},
                                                    {12730, u"12730 %s|%s|%s"},
                                                    {12660, u"12660"},
                                                    {12611, u"EXT"},
                                                    {12572, u"12572 %s|%s"},
                                                    {12564, u"12564 %s|%s|%s|%d|%d"}};
        for (int n : {12608, 12609, 12726, 12728}) table[n] = QvUString::format(u"%d %%s", n);
        for (int n : {12692, 12693, 12725, 12727}) table[n] = QvUString::format(u"%d", n);
        qvSetMsgCatalogue(std::move(table));
    }
    void TearDown() override { qvSetMsgCatalogue({}); }

    // A procedure whose module and procedure are filled, so that only the rule under test fails.
    template <class W>
    static std::unique_ptr<W> procedure() {
        auto w = make<W>();
        setValue(*w, MODULE, u"mod");
        setValue(*w, PROCEDURE, u"proc");
        return w;
    }
    // Ports of the given types with an allowed C data type.
    static void addPorts(TRepWidget& w, std::initializer_list<int> types) {
        for (int type : types) {
            TWidgetField* p =
                addPort(w, QvUString::format(u"P%d", static_cast<int>(w.getPorts()->entries() + 1)), type);
            p->m_cDataType = 1003;
        }
    }
    // validateAtts with a log, then again with an error text only.
    struct Outcome {
        int logResult;
        std::string log;
        int textResult;
        std::string text;
    };
    static Outcome check(TRepWidget& w, int mode = 0, const QvUChar* prefix = nullptr) {
        zostrstream log;
        const int withLog = w.validateAtts(nullptr, &log, nullptr, u"M1.T1", mode, prefix);
        QvUString error;
        const int withText = w.validateAtts(nullptr, nullptr, &error, u"M1.T1", mode, prefix);
        return {withLog, utf8(log.str()), withText, utf8(error)};
    }
};

TEST_F(ExtProcTest, TypeDecidesWhetherTheRuntimeLocationApplies) {
    auto w = procedure<TExternalProcWidget>();
    setValue(*w, TYPE, u"1");
    ASSERT_EQ(value(*w, LOCATION), "$QVExtProcDir");
    EXPECT_EQ(check(*w).logResult, 1);
    EXPECT_EQ(value(*w, LOCATION), "");
    EXPECT_EQ(attr(*w, LOCATION)->getCheckState(kExtProcDisabled), 1);

    // Back to a procedure-interface module: usable again, but left empty for the user to fill.
    ASSERT_EQ(w->changeAttribute(u"2", nullptr, TYPE, nullptr), 0);
    EXPECT_EQ(value(*w, TYPE), "2");
    EXPECT_EQ(value(*w, LOCATION), "");
    EXPECT_EQ(attr(*w, LOCATION)->getCheckState(kExtProcDisabled), 0);
    EXPECT_EQ(attr(*w, LOCATION)->getCheckState(kExtProcValueChanged), 1);

    // A location typed in while Type 2 is kept; switching to a COM component empties it.
    setValue(*w, LOCATION, u"/opt/ext");
    EXPECT_EQ(check(*w).logResult, 1);
    EXPECT_EQ(value(*w, LOCATION), "/opt/ext");
    ASSERT_EQ(w->changeAttribute(u"1", nullptr, TYPE, nullptr), 0);
    EXPECT_EQ(value(*w, LOCATION), "");
    EXPECT_EQ(attr(*w, LOCATION)->getCheckState(kExtProcDisabled), 1);
    EXPECT_EQ(attr(*w, LOCATION)->getCheckState(kExtProcValueChanged), 1);

    // Another attribute changes nothing but itself; a missing one is refused.
    ASSERT_EQ(w->changeAttribute(u"x", nullptr, MODULE, nullptr), 0);
    EXPECT_EQ(value(*w, MODULE), "x");
    EXPECT_EQ(w->changeAttribute(u"x", nullptr, 5, nullptr), -1);
}

TEST_F(ExtProcTest, ModuleAndProcedureMustBeFilledAndAscii) {
    const struct {
        uint32_t number;
        const QvUChar* text;
        const char* log;
        const char* error;
    } cases[] = {
        {MODULE, u"", "12608 M1.T1", "12692"},
        {MODULE, u"m\u00f6d", "12726 M1.T1", "12725"},
        {PROCEDURE, u"", "12609 M1.T1", "12693"},
        {PROCEDURE, u"pr\u4e00c", "12728 M1.T1", "12727"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        auto w = procedure<TExternalProcWidget>();
        setValue(*w, c.number, c.text);
        const Outcome plain = check(*w);
        EXPECT_EQ(plain.logResult, 0);
        EXPECT_EQ(plain.log, c.log);
        EXPECT_EQ(plain.textResult, 0);
        EXPECT_EQ(plain.text, c.error);
        const Outcome prefixed = check(*w, 0, u"S1");
        EXPECT_EQ(prefixed.log, std::string("[S1]") + c.log);
        EXPECT_EQ(prefixed.text, std::string("[S1]") + c.error);
        // Neither a log nor an error text: still refused.
        EXPECT_EQ(w->validateAtts(nullptr, nullptr, nullptr, u"M1.T1", 0, nullptr), 0);
        // A pass over partition-level attributes leaves these alone.
        EXPECT_EQ(check(*w, 1).logResult, 1);
    }
}

TEST_F(ExtProcTest, PortNamesMustBeAsciiUnlessThePortIsDeleted) {
    auto w = procedure<TExternalProcWidget>();
    EXPECT_EQ(w->isAsciiFieldNameOnly(), 1);
    addPorts(*w, {1});
    TWidgetField* wide = addPort(*w, u"n\u00e4me", 2);
    wide->m_cDataType = 1003;
    zostrstream log;
    EXPECT_EQ(w->validateAtts(nullptr, &log, nullptr, u"M1.T1", 0, u"S1"), 0);
    EXPECT_EQ(log.str(), QvUString(u"12730 M1.T1|M1.T1|n\u00e4me"));  // no prefix on port findings
    QvUString error;
    EXPECT_EQ(w->validateAtts(nullptr, nullptr, &error, u"M1.T1", 0, u"S1"), 0);
    EXPECT_EQ(error, QvUString(u"12729 n\u00e4me"));
    EXPECT_EQ(w->validateAtts(nullptr, nullptr, nullptr, u"M1.T1", 0, nullptr), 0);

    wide->setDeleted(1);
    EXPECT_EQ(check(*w).logResult, 1);
}

TEST_F(ExtProcTest, ProcedureInterfacePortsTakeSixCTypes) {
    for (uint32_t cType : {1002u, 1003u, 1005u, 1006u, 1007u, 1014u}) {
        auto w = procedure<TExternalProcWidget>();
        addPorts(*w, {1});
        (*w->getPorts())[0]->m_cDataType = cType;
        EXPECT_EQ(check(*w).logResult, 1) << cType;
    }
    auto w = procedure<TExternalProcWidget>();
    addPorts(*w, {1, 2});
    (*w->getPorts())[1]->m_cDataType = 1001;
    zostrstream log;
    QvUString error;
    EXPECT_EQ(w->validateAtts(nullptr, &log, &error, u"M1.T1", 0, nullptr), 0);
    EXPECT_EQ(utf8(error), "12712 P2");
    // The log line ends with a line feed and nothing else.
    EXPECT_EQ(utf8(log.str()), "12588 M1.T1|P2\n");
    // Only a check that reports anywhere looks at the ports.
    EXPECT_EQ(w->validateAtts(nullptr, nullptr, nullptr, u"M1.T1", 0, nullptr), 1);
    // A COM component takes any C type; so does a deleted port.
    setValue(*w, TYPE, u"1");
    EXPECT_EQ(check(*w).logResult, 1);
    setValue(*w, TYPE, u"2");
    (*w->getPorts())[1]->setDeleted(1);
    EXPECT_EQ(check(*w).logResult, 1);
}

TEST_F(ExtProcTest, TheReturnPortComesLast) {
    auto w = procedure<TExternalProcWidget>();
    addPorts(*w, {1, 6, 1});
    zostrstream log;
    QvUString error;
    EXPECT_EQ(w->validateAtts(nullptr, &log, &error, u"M1.T1", 0, nullptr), 0);
    EXPECT_EQ(utf8(error), "12660");
    EXPECT_EQ(utf8(log.str()), "12587 M1.T1|12660");
    // validateObj lets it through: only the place is wrong.
    QvUString objError;
    EXPECT_EQ(w->validateObj(nullptr, nullptr, &objError, u"M1.T1", 0), 0);

    // Ports deleted behind it do not count.
    (*w->getPorts())[2]->setDeleted(1);
    EXPECT_EQ(check(*w).logResult, 1);
    auto none = procedure<TExternalProcWidget>();
    addPorts(*none, {1, 3, 2});
    EXPECT_EQ(check(*none).logResult, 1);
}

TEST_F(ExtProcTest, PortTypesOfThePassiveKind) {
    const struct {
        std::initializer_list<int> types;
        const char* refused;  // nullptr: accepted
    } cases[] = {
        {{1, 2, 3, 6}, nullptr}, {{1, 7}, nullptr}, {{6, 6}, "P2"}, {{6, 7}, "P2"},
        {{1, 0}, "P2"},          {{4}, "P1"},       {{5}, "P1"},    {{1, 0x20}, "P2"},
        {{0x8}, "P1"},
    };
    for (const auto& c : cases) {
        auto w = procedure<TExternalProcWidget>();
        addPorts(*w, c.types);
        zostrstream log;
        const int result = w->validateObj(nullptr, &log, nullptr, u"M1.T1", 0);
        if (c.refused == nullptr) {
            EXPECT_EQ(result, 0) << utf8(log.str());
            continue;
        }
        EXPECT_EQ(result, 2) << c.refused;
        EXPECT_EQ(utf8(log.str()), std::string("22149 T1/") + c.refused + "\n");
    }
    // A deleted second return port still counts; the finding goes to the error text without a log.
    auto w = procedure<TExternalProcWidget>();
    addPorts(*w, {6, 6});
    (*w->getPorts())[1]->setDeleted(1);
    QvUString error;
    EXPECT_EQ(w->validateObj(nullptr, nullptr, &error, u"M1.T1", 0), 2);
    EXPECT_EQ(utf8(error), "22149 T1/P2");

    // Only widget type 8 is this kind's.
    auto other = procedure<TExternalProcWidget>();
    other->m_objectType = 5;
    EXPECT_EQ(other->validateObj(nullptr, nullptr, nullptr, u"M1.T1", 0), 2);
}

TEST_F(ExtProcTest, ActiveKindIsAlwaysActiveAndHasNoReturnPort) {
    auto w = procedure<TActiveExternalProcWidget>();
    setValue(*w, IS_ACTIVE, u"0");
    setValue(*w, MODULE, u"");
    // Scope and prefix are not its caller's to choose: every attribute counts, no prefix.
    const Outcome o = check(*w, 1, u"S1");
    EXPECT_EQ(o.log, "12608 M1.T1");
    EXPECT_EQ(o.text, "12692");
    EXPECT_EQ(value(*w, IS_ACTIVE), "1");
    EXPECT_EQ(attr(*w, IS_ACTIVE)->getCheckState(kExtProcDisabled), 1);
    EXPECT_EQ(attr(*w, IS_ACTIVE)->getCheckState(kExtProcHidden), 1);
    EXPECT_EQ(w->getActive(), 1);

    setValue(*w, MODULE, u"mod");
    EXPECT_EQ(check(*w).logResult, 1);

    for (int bad : {6, 4, 0, 0x20}) {
        auto a = procedure<TActiveExternalProcWidget>();
        addPorts(*a, {3, bad});
        QvUString error;
        EXPECT_EQ(a->validateObj(nullptr, nullptr, &error, u"M1.T1", 0), 2) << bad;
        EXPECT_EQ(utf8(error), "22149 T1/P2") << bad;
    }
    auto fine = procedure<TActiveExternalProcWidget>();
    addPorts(*fine, {1, 2, 3});
    EXPECT_EQ(fine->validateObj(nullptr, nullptr, nullptr, u"M1.T1", 0), 0);
    fine->m_objectType = 8;
    EXPECT_EQ(fine->validateObj(nullptr, nullptr, nullptr, u"M1.T1", 0), 2);
}

TEST_F(ExtProcTest, QualifiersNamesAndActiveFlag) {
    auto passive = make<TExternalProcWidget>();
    EXPECT_EQ(utf8(*passive->getQualifier()), ":EXT");
    EXPECT_EQ(passive->getQualifier(), make<TExternalProcWidget>()->getQualifier());
    EXPECT_EQ(utf8(passive->getQualifiedName()), ":EXT.M1.T1");
    EXPECT_EQ(passive->getTracingLevel(), 2);
    EXPECT_EQ(passive->getActive(), 0);  // the passive tree has no Is Active

    auto active = make<TActiveExternalProcWidget>();
    EXPECT_EQ(utf8(*active->getQualifier()), "");
    EXPECT_EQ(utf8(active->getQualifiedName()), "M1.T1");
    EXPECT_EQ(active->getActive(), 1);
    EXPECT_EQ(active->getTracingLevel(), 2);
    EXPECT_EQ(active->isAsciiFieldNameOnly(), 1);
}

TEST_F(ExtProcTest, OnlyThePassiveKindAnswersCalls) {
    zostrstream trace;
    XMetadata arg;
    arg.setArgType(1);
    void* args[] = {&arg, nullptr};
    auto call = [&](TRepWidget& w, const QvUChar* qualifier) {
        TRepWidget* result = &w;  // must be cleared when the call is refused
        w.functionLookup(qualifier, u"PROC", args, &result);
        return result;
    };

    auto passive = procedure<TExternalProcWidget>();
    addPorts(*passive, {1, 6});
    passive->setTraceLog(&trace);
    EXPECT_EQ(call(*passive, u":EXT"), passive.get());
    EXPECT_EQ(call(*passive, u":ext"), passive.get());
    EXPECT_EQ(utf8(trace.str()), "12572 EXT|PROC12572 EXT|PROC");
    EXPECT_EQ(call(*passive, u":SP"), nullptr);

    auto active = procedure<TActiveExternalProcWidget>();
    addPorts(*active, {1, 2});
    for (const QvUChar* qualifier : {static_cast<const QvUChar*>(u":EXT"), static_cast<const QvUChar*>(u""),
                                     static_cast<const QvUChar*>(nullptr)})
        EXPECT_EQ(call(*active, qualifier), nullptr);
}

TEST_F(ExtProcTest, CopyingTakesAnotherProcedureOfTheSameKindOnly) {
    auto source = procedure<TExternalProcWidget>();
    source->m_assocSourceId = 7;
    auto target = make<TExternalProcWidget>();
    target->bitwiseCopy(source.get());
    EXPECT_EQ(target->m_assocSourceId, 7u);

    auto expression = make<TExpressionWidget>();
    expression->m_assocSourceId = 9;
    auto active = make<TActiveExternalProcWidget>();
    RefAssertScope asserts;
    target->bitwiseCopy(expression.get());
    active->bitwiseCopy(source.get());  // a passive one is no active one
    target->bitwiseCopy(target.get());
    EXPECT_EQ(asserts.count(), 3u);
    EXPECT_EQ(target->m_assocSourceId, 7u);
    EXPECT_EQ(active->m_assocSourceId, 0u);
}

}  // namespace
