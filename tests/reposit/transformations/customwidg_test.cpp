// The custom transformation: its active and passive rules with a template's fixed attributes, its
// checked attribute setting, grouped input/output ports, the import of the older active external
// procedure and of groups, the checksum mark of the XML templates, and its template's validation
// library.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/object/template.h"
#include "reposit/object/tlibrary.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refassert.h"
#include "tests/reposit/object/attr_testutil.h"
#include "tests/reposit/transformations/kinds_testutil.h"
#include "tests/reposit/transformations/twxml_host.h"

namespace {

using W = TMGExternalProcWidget;
using namespace twxml;
using kinds::attr;
using kinds::setValue;
using kinds::value;

// Taken from the widget's own constants, so a renumbered attribute moves the tests along with it.
// The enum is unscoped so that its members pass straight to helpers that take a plain number.
enum : uint32_t {
    MODULE = W::kModuleIdentifier,
    FUNCTION = W::kFunctionIdentifier,
    TRACING = W::kTracingLevel,
    ACTIVE = W::kIsActive,
    UPDATE = W::kUpdateStrategy,
    SCOPE = W::kTransformationScope,
    GENERATE = W::kGenerateTransaction,
    REPEATABLE = W::kOutputIsRepeatable,
};
// Indices for getCheckState(), read through mark(). Fixed and disabled are separate states: after
// a switch to active, Is Active is still fixed while others have been enabled again.
enum : int { kCustomWidgChanged = 1, kCustomWidgFixed = 2, kCustomWidgDisabled = 3 };
// The one id fetchTemplate() answers with a template. Another id gets a null template with result
// 0, so a missing template is not an error at this level.
constexpr uint32_t kTemplateId = 300500;

// The XML host with the catalogue's attribute tree for the custom transformation, and one template
// that fixes Update Strategy Transformation and leaves Transformation Scope to clients.
class CustomHost : public WidgetXmlHost {
  public:
    // Virtual calls made from this constructor body reach the overrides below, since the object is
    // already a CustomHost here. EXPECT is used because the ASSERT macros contain a return and do
    // not compile in a constructor.
    CustomHost() { EXPECT_EQ(initObjectTree(), 0); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        WidgetXmlHost::fetchObjectTypes(out);
        // The loop variable is a reference to the stored pointer, so assigning to it replaces the
        // element in the vector and not a local copy.
        for (TRepObjectType*& entry : out) {
            if (entry->getObjectType() != 97) continue;
            TRepObjectType* custom = typeFromRow(typeRow(97));
            // The name has to be taken over before the old entry is deleted on the next line; the
            // rest of the new entry comes from typeRow(97).
            custom->setObjectName(entry->getObjectName());
            delete entry;
            entry = custom;
        }
        return 0;
    }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>& pool) override {
        fillPoolFromCatalogue(pool);
        return 0;
    }
    int fetchTemplate(unsigned id, TRepTemplate*& out) override {
        // Counted ahead of the id check, so requests for unknown templates count as well.
        ++templateFetches;
        out = nullptr;
        if (id != kTemplateId) return 0;
        // The caller becomes the owner; TemplateValuesAreCopiedOnlyWhenAsked puts the result in a
        // unique_ptr.
        out = new TRepTemplate;
        out->setTemplateId(id);
        // Flags 0 makes the attribute fixed, flags 1 leaves it editable. Both carry the value "1",
        // which differs from the "0" the passive rule gives them, so a copied value can be told
        // from an untouched one. The two pairs must deduce to the same type, or the braced list
        // would not compile.
        for (auto [number, flags] : {std::pair{UPDATE, 0u}, std::pair{SCOPE, 1u}}) {
            auto* a = new TTemplateAttr;
            a->setAttrId(number);
            a->setFlags(flags);
            a->setValue(u"1");
            out->getAttributes()->append(a);
        }
        return 0;
    }
    int templateFetches = 0;
};

// GoogleTest builds a new fixture for each test, so the host and its fetch counter start afresh,
// while the message catalogue is set outside the object and has to be put in and taken out by
// hand.
class CustomTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The formats show the message number and its arguments, so a test can compare the exact
        // text and see which message was raised for which object. Brackets mark some of them;
        // 51306 is the prefix form, which turns X into [X].
        std::unordered_map<int, QvUString> table = {{51306, u"[%s]"},          {12587, u"12587 %s|%s"},
                                                    {51414, u"51414 %s %s"},   {51415, u"51415 %s %s"},
                                                    {32294, u"[32294 %s %s]"}, {32325, u"[32325 %s %s]"},
                                                    {51394, u"51394 %s"},      {22149, u"[22149 %s %s]"},
                                                    {32022, u"[32022 %s %s]"}, {32132, u"[32132 %s %s]"}};
        // The doubled percent sign survives this first formatting as a single one: 32674 is stored
        // as "32674 %s" and takes its argument when the message is raised.
        for (int n : {32674, 32676, 32678, 32680, 51416, 51417, 32291, 32326, 32327})
            table[n] = QvUString::format(u"%d %%s", n);
        // These take no argument, so the rendered text is the bare number, such as "32675".
        for (int n : {32675, 32677, 32679, 32681, 12660, 51443}) table[n] = QvUString::format(u"%d", n);
        table[51441] = u"51441 %d";
        qvSetMsgCatalogue(std::move(table));
    }
    // An emptied catalogue keeps these formats from reaching tests that run later in the same
    // process.
    void TearDown() override { qvSetMsgCatalogue({}); }

    // A passive custom transformation T1 (instance M1.T1) with both identifiers set.
    std::unique_ptr<W> custom() {
        auto w = kinds::make<W>();
        // The widget works against the fixture's host, so it must not outlive the fixture. Derived
        // fixtures keep it in a member of their own, which is destroyed before the host in this
        // base class.
        w->changeReposit(&host);
        // Validation at mode 0 refuses an empty identifier, so both are filled in here; tests of
        // that rule overwrite them.
        setValue(*w, MODULE, u"mod");
        setValue(*w, FUNCTION, u"fn");
        return w;
    }
    // Returns 1 when the attributes pass and 0 on a finding, the reverse of the calls in these
    // tests that return 0 for success. Mode 0 covers the definition, identifiers included; mode 1
    // is the partition-level pass.
    static int validate(W& w, zostream* log = nullptr, QvUString* error = nullptr, int mode = 0,
                        const QvUChar* prefix = nullptr) {
        return w.validateAtts(nullptr, log, error, QvUString(), mode, prefix);
    }
    static int mark(const W& w, uint32_t number, int which) { return attr(w, number)->getCheckState(which); }

    CustomHost host;
};

// ---- active and passive ----

TEST_F(CustomTest, PassiveValidationNeutralisesAndFixesTheFourActiveAttributes) {
    auto w = custom();
    // Update Strategy and the unused Transformation Scope are put into states the passive rule has
    // to correct, so that the checks below do not pass on defaults.
    setValue(*w, UPDATE, u"1");
    attr(*w, SCOPE)->setUsed(0);
    ASSERT_EQ(validate(*w), 1);
    const struct {
        uint32_t number;
        const char* value;
        int changed;
    } expected[] = {{SCOPE, "0", 1}, {REPEATABLE, "1", 1}, {UPDATE, "0", 1}, {GENERATE, "0", 0}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.number);
        EXPECT_EQ(value(*w, e.number), e.value);
        EXPECT_EQ(mark(*w, e.number, kCustomWidgChanged), e.changed);
        EXPECT_EQ(mark(*w, e.number, kCustomWidgFixed), 1);
        EXPECT_EQ(mark(*w, e.number, kCustomWidgDisabled), 1);
    }
    // Is Active is locked by the same pass, although it is not one of the four dependent
    // attributes.
    EXPECT_EQ(mark(*w, ACTIVE, kCustomWidgFixed), 1);
    EXPECT_EQ(mark(*w, ACTIVE, kCustomWidgDisabled), 1);
    // The rule also brings the attribute back into use after it was set unused above.
    EXPECT_EQ(attr(*w, SCOPE)->isUsed(), 1);
    EXPECT_EQ(w->getActive(), 0);
}

TEST_F(CustomTest, SwitchingToActiveThroughChangeAttributeEnablesUnlessTheTemplateFixes) {
    // Id 0 means no template, so the first round shows the plain active rule and the second the
    // same rule limited by the template.
    for (uint32_t templateId : {0u, kTemplateId}) {
        SCOPED_TRACE(templateId);
        auto w = custom();
        w->m_templateId = templateId;
        // This first pass runs while the widget is still passive and sets the marks that the
        // switch must then lift.
        ASSERT_EQ(validate(*w), 1);
        // Going through changeAttribute() matters: the next test sets the flag by setActiveFlag()
        // and the marks of the passive rule stay.
        ASSERT_EQ(w->changeAttribute(u"1", nullptr, ACTIVE, nullptr), 0);
        ASSERT_EQ(validate(*w), 1);
        EXPECT_EQ(w->getActive(), 1);
        EXPECT_EQ(mark(*w, SCOPE, kCustomWidgDisabled), 0);  // editable in the template: never fixed
        EXPECT_EQ(mark(*w, GENERATE, kCustomWidgDisabled), 0);
        // The template holds this attribute with flags 0, so it remains locked in the second round
        // even though the transformation is now active.
        EXPECT_EQ(mark(*w, UPDATE, kCustomWidgDisabled), templateId != 0 ? 1 : 0);
        EXPECT_EQ(mark(*w, UPDATE, kCustomWidgFixed), templateId != 0 ? 1 : 0);
        // Output Is Repeatable is left as the passive rule set it.
        EXPECT_EQ(value(*w, REPEATABLE), "1");
        EXPECT_EQ(mark(*w, REPEATABLE, kCustomWidgDisabled), 0);
        EXPECT_EQ(mark(*w, ACTIVE, kCustomWidgFixed), 1);
    }
    // The total for both rounds, as they share the host. An extra fetch during any of the
    // validations or switches would show up here.
    EXPECT_EQ(host.templateFetches, 2);
}

TEST_F(CustomTest, SetActiveFlagKeepsTheMarksOfThePassiveRule) {
    auto w = custom();
    ASSERT_EQ(validate(*w), 1);
    // Cleared first so that the modified mark checked below can be put down to setActiveFlag()
    // alone.
    attr(*w, ACTIVE)->setModified(0);
    w->setActiveFlag(1);
    EXPECT_EQ(value(*w, ACTIVE), "1");
    EXPECT_NE(attr(*w, ACTIVE)->isModified(), 0);
    // The widget is active during this pass, yet the pass does not undo what the passive one
    // locked.
    ASSERT_EQ(validate(*w), 1);
    for (uint32_t number : {SCOPE, REPEATABLE, UPDATE, GENERATE}) {
        EXPECT_EQ(mark(*w, number, kCustomWidgFixed), 1) << number;
        EXPECT_EQ(mark(*w, number, kCustomWidgDisabled), 1) << number;
    }
    w->setActiveFlag(0);
    EXPECT_EQ(value(*w, ACTIVE), "0");
}

TEST_F(CustomTest, TemplateValuesAreCopiedOnlyWhenAsked) {
    auto w = custom();
    TRepTemplate* fetched = nullptr;
    ASSERT_EQ(host.fetchTemplate(kTemplateId, fetched), 0);
    std::unique_ptr<TRepTemplate> tmpl(fetched);
    // With a last argument of 0 the merge sets only the marks: Update Strategy becomes fixed but
    // keeps its "0", and the editable Transformation Scope is not fixed.
    EXPECT_EQ(w->mergeAttsFromTemplate(tmpl.get(), nullptr, 0), 0);
    EXPECT_EQ(value(*w, UPDATE), "0");
    EXPECT_EQ(mark(*w, UPDATE, kCustomWidgFixed), 1);
    EXPECT_EQ(mark(*w, SCOPE, kCustomWidgFixed), 0);
    // With 1 the values are copied too. Transformation Scope receives "1" although clients may
    // edit it, so the template's flag decides about the mark and not about the copy.
    EXPECT_EQ(w->mergeAttsFromTemplate(tmpl.get(), nullptr, 1), 0);
    EXPECT_EQ(value(*w, UPDATE), "1");
    EXPECT_EQ(value(*w, SCOPE), "1");
    EXPECT_EQ(w->getUpdateTransformation(), 1);
}

TEST_F(CustomTest, IsActiveCannotBeSetButOtherAttributesCan) {
    auto w = custom();
    // Addressed by name here, with number 0 and a third argument of 1; the call after it addresses
    // the same attribute by number with an empty name. Both routes must refuse.
    EXPECT_EQ(w->iSetAttribute(0, u"Is Active", 1, 1, u"1"), -1);
    EXPECT_EQ(w->getError(), QvUString(u"51443"));
    EXPECT_EQ(w->iSetAttribute(ACTIVE, QvUString(), 0, 1, u"1"), -1);
    EXPECT_EQ(value(*w, ACTIVE), "0");

    // Drops the text of the refusals, so that the message at the end of the test cannot be a
    // leftover from them.
    w->clearError();
    ASSERT_EQ(w->iSetAttribute(0, u"Tracing Level", 1, 1, u"3"), 0) << w->getError().toUtf8();
    EXPECT_EQ(value(*w, TRACING), "3");
    EXPECT_NE(attr(*w, TRACING)->isModified(), 0);
    EXPECT_EQ(w->getTracingLevel(), 3);
    // The finder's own refusal comes through.
    EXPECT_EQ(w->iSetAttribute(0, u"No Such Attribute", 1, 1, u"3"), -1);
    EXPECT_FALSE(w->getError().isEmpty());
}

// Callers that hold only the table (the plug-in and client interfaces) meet the same refusal.
TEST_F(CustomTest, IsActiveIsRefusedThroughTheTableInterface) {
    auto w = custom();
    // Calling through the base reference proves that the refusal is reached by virtual dispatch.
    // An overload that merely hid the base method would satisfy the previous test and fail this
    // one.
    TRepTable& table = *w;
    EXPECT_EQ(table.iSetAttribute(0, u"Is Active", 1, 1, u"1"), -1);
    EXPECT_EQ(w->getError(), QvUString(u"51443"));
    EXPECT_EQ(table.iSetAttribute(ACTIVE, QvUString(), 0, 1, u"1"), -1);
    EXPECT_EQ(value(*w, ACTIVE), "0");
    // A refused call must not leave the attribute marked as modified, or the object would look
    // changed.
    EXPECT_EQ(attr(*w, ACTIVE)->isModified(), 0);
    w->clearError();
    EXPECT_EQ(table.iSetAttribute(0, u"Tracing Level", 1, 1, u"4"), 0) << w->getError().toUtf8();
    EXPECT_EQ(value(*w, TRACING), "4");
}

// ---- attribute checks ----

TEST_F(CustomTest, IdentifiersMustBePresentAndAscii) {
    // The finding with a log names the object, the one without a log has a message number of its
    // own. When both identifiers are empty, only the module's finding appears, so the check stops
    // at the first one.
    const struct {
        const char16_t* module;
        const char16_t* function;
        // Put in front of the finding in brackets: X turns "32674 M1.T1" into "[X]32674 M1.T1".
        // Null adds nothing.
        const char16_t* prefix;
        const char* log;   // the finding with a log
        const char* text;  // the finding without one
    } cases[] = {
        {u"", u"fn", nullptr, "32674 M1.T1", "32675"},
        {u"mod\u00e9", u"fn", nullptr, "32676 M1.T1", "32677"},
        {u"mod", u"", nullptr, "32678 M1.T1", "32679"},
        {u"mod", u"f\u4e00", nullptr, "32680 M1.T1", "32681"},
        {u"", u"", u"X", "[X]32674 M1.T1", "[X]32675"},
        {u"Mod_1", u"run", nullptr, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QvUString(c.module).toUtf8() + "/" + QvUString(c.function).toUtf8());
        // An empty expected text means the identifiers are acceptable, for which validation
        // returns 1.
        const int expected = *c.log == 0 ? 1 : 0;
        auto w = custom();
        setValue(*w, MODULE, c.module);
        setValue(*w, FUNCTION, c.function);
        zostrstream log;
        EXPECT_EQ(validate(*w, &log, nullptr, 0, c.prefix), expected);
        EXPECT_EQ(log.str().toUtf8(), c.log);
        QvUString error;
        // Run again on the same widget with the error string as the only receiver, since the
        // choice of message depends on whether a log is given.
        EXPECT_EQ(validate(*w, nullptr, &error, 0, c.prefix), expected);
        EXPECT_EQ(error.toUtf8(), c.text);
    }
    // A pass of the partition level leaves definition-level identifiers alone.
    auto w = custom();
    setValue(*w, MODULE, u"");
    setValue(*w, FUNCTION, u"\u00e9");
    EXPECT_EQ(validate(*w, nullptr, nullptr, 1), 1);
}

TEST_F(CustomTest, AReturnPortMustBeTheLastLivePort) {
    const struct {
        // Port types are bit sets: 1 is input, 2 output, 3 both, and 6 adds the return bit 4 to
        // output.
        std::vector<int> types;
        int deletedLast;
        int result;
    } cases[] = {
        {{6, 1}, 0, 0},
        {{1, 6, 1}, 1, 1},
        {{1, 3, 2}, 0, 1},
        {{6}, 0, 1},
    };
    for (const auto& c : cases) {
        auto w = custom();
        for (size_t i = 0; i < c.types.size(); ++i)
            kinds::addPort(*w, QvUString::format(u"P%d", int(i)), c.types[i]);
        // Ports marked deleted do not count. For {1, 6, 1} with the last one deleted, the live
        // ports are 1 and 6, so the return port is last and the result is 1.
        if (c.deletedLast) (*w->getPorts())[c.types.size() - 1]->setDeleted(1);
        zostrstream log;
        QvUString error;
        // With both receivers given, the error string gets the bare "12660", while the log gets
        // the same text as the second argument of 12587, after the object's name.
        EXPECT_EQ(validate(*w, &log, &error), c.result);
        EXPECT_EQ(error.toUtf8(), c.result == 0 ? "12660" : "");
        EXPECT_EQ(log.str().toUtf8(), c.result == 0 ? "12587 M1.T1|12660" : "");
    }
}

TEST_F(CustomTest, QualifierIsEmptyAndTheQualifiedNameUnchanged) {
    auto w = custom();
    ASSERT_NE(w->getQualifier(), nullptr);
    EXPECT_TRUE(w->getQualifier()->isEmpty());
    // Compares pointers, not texts: two separate widgets must hand out one shared qualifier
    // object.
    EXPECT_EQ(w->getQualifier(), custom()->getQualifier());
    EXPECT_EQ(w->getQualifiedName(), QvUString(u"M1.T1"));
    EXPECT_EQ(w->hasGroups(), 1);
    ASSERT_NE(w->getGroups(), nullptr);
    EXPECT_TRUE(w->getGroups()->isEmpty());
    // A call under another kind's qualifier is not this transformation's.
    TRepWidget* found = w.get();
    w->functionLookup(u":EXT", u"T1", nullptr, &found);
    EXPECT_EQ(found, nullptr);
}

// ---- grouped ports ----

class CustomPortTest : public CustomTest {
  protected:
    // The base runs first because custom() and the groups rely on its catalogue for readable
    // errors. IN is created before OUT, which gives them orders 1 and 2; the ordering tests build
    // on that.
    void SetUp() override {
        CustomTest::SetUp();
        w = custom();
        in = group(u"IN", TTableGroup::GROUP_INPUT);
        out = group(u"OUT", TTableGroup::GROUP_OUTPUT);
    }
    TTableGroup* group(const QvUChar* name, uint32_t type) {
        TTableGroup* g = nullptr;
        // Order 0 asks for no particular place and the group goes after the existing ones. The
        // kind is not a parameter of iCreateGroup(), so it is set afterwards.
        EXPECT_EQ(w->iCreateGroup(name, 0, g), 0) << w->getError().toUtf8();
        g->setTypeFlags(type);
        return g;
    }
    int create(const QvUChar* name, TTableGroup* input, TTableGroup* output, const QvUChar* type = u"string",
               int position = -1) {
        // A real object gives a non-null pointer to start from; static storage keeps it valid for
        // as long as made may point at it.
        static TWidgetField sentinel;
        made = &sentinel;  // must be cleared on failure
        return w->iCreateIOField(name, type, 10, 0, input, output, position, made);
    }
    size_t portCount() const { return w->getPorts()->entries(); }

    std::unique_ptr<W> w;
    // These point at groups that belong to w and are valid only while it exists.
    TTableGroup* in = nullptr;
    TTableGroup* out = nullptr;
    TTableField* made = nullptr;
};

TEST_F(CustomPortTest, CreatedPortIsInputAndOutputInBothGroups) {
    ASSERT_EQ(create(u"P1", in, out), 0) << w->getError().toUtf8();
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(portCount(), 1u);
    EXPECT_EQ((*w->getPorts())[0], made);
    EXPECT_EQ(made->m_name, QvUString(u"P1"));
    // 3 is input plus output. One field therefore belongs to two groups: m_groupId names the input
    // side and m_outputGroupId the output side.
    EXPECT_EQ(made->m_portType, 3);
    EXPECT_EQ(made->m_groupId, in->getId());
    EXPECT_EQ(made->m_outputGroupId, out->getId());
}

TEST_F(CustomPortTest, RefusedPortsLeaveNothingBehind) {
    TTableGroup* in2 = group(u"IN2", TTableGroup::GROUP_INPUT);
    // This port serves twice: its name provokes the duplicate refusal below, and its presence
    // makes the expected count 1, so both an added and a lost port would be noticed.
    ASSERT_EQ(create(u"KEEP", in, out), 0);
    // The refusals cover a missing group on either side, a group of the wrong kind on either side,
    // an empty name, a name in use and an unknown datatype. Where a group is of the wrong kind,
    // the message names the port and that group.
    const struct {
        const QvUChar* name;
        TTableGroup* input;
        TTableGroup* output;
        const QvUChar* type;
        const char* error;  // empty: any reason the failing step gives
    } cases[] = {
        {u"P", nullptr, out, u"string", "51416 P"},
        {u"P", in, nullptr, u"string", "51417 P"},
        {u"P", out, out, u"string", "51414 P OUT"},
        {u"P", in, in2, u"string", "51415 P IN2"},
        {u"", in, out, u"string", ""},
        {u"KEEP", in, out, u"string", ""},
        {u"P", in, out, u"no such type", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QvUString(c.name).toUtf8() + " " + c.error);
        // Without this, the last four kinds of check could be satisfied by the text of the case
        // before.
        w->clearError();
        EXPECT_EQ(create(c.name, c.input, c.output, c.type), -1);
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(portCount(), 1u);
        if (*c.error != 0)
            EXPECT_EQ(w->getError().toUtf8(), c.error);
        else
            EXPECT_FALSE(w->getError().isEmpty());
    }
}

TEST_F(CustomPortTest, AGroupMayNotComeBetweenTheTwoGroupsOfAnInputOutputPort) {
    TTableGroupSortedVector one;
    {
        auto single = custom();
        TTableGroup* g = nullptr;
        ASSERT_EQ(single->iCreateGroup(u"ONLY", 0, g), 0);
        ASSERT_EQ(single->sortGroups(one), 1);
        // One group leaves two places, before it (1) and after it (2); 3 lies beyond both. The
        // verdicts are 1 for allowed, 0 for a place between groups that share a port, and -1 for a
        // place outside the list.
        EXPECT_EQ(single->iValidateOrderForGroup(one, 3), -1);
        EXPECT_EQ(single->iValidateOrderForGroup(one, 1), 1);
        EXPECT_EQ(single->iValidateOrderForGroup(one, 2), 1);
    }
    TTableGroup* in2 = group(u"IN2", TTableGroup::GROUP_INPUT);
    ASSERT_EQ(create(u"IO", in, out), 0);
    TTableGroupSortedVector sorted;
    ASSERT_EQ(w->sortGroups(sorted), 1);
    ASSERT_EQ(sorted.entries(), 3u);
    // Confirms the sequence IN, OUT, IN2 on which the positions below depend; position 2 means
    // directly before OUT.
    ASSERT_EQ(sorted[2], in2);
    EXPECT_EQ(w->iValidateOrderForGroup(sorted, 2), 0);   // between IN and OUT, which share IO
    EXPECT_EQ(w->iValidateOrderForGroup(sorted, 3), 1);   // between OUT and IN2
    EXPECT_EQ(w->iValidateOrderForGroup(sorted, 4), 1);   // after the last
    EXPECT_EQ(w->iValidateOrderForGroup(sorted, 9), -1);  // no groups around it
    // With IO deleted, IN's last live port is a plain input port: the place is free.
    TTableField* plain = nullptr;
    // Uses a variable of its own so that made still points at IO, which is deleted two steps
    // later.
    ASSERT_EQ(w->iCreateFieldAt(u"I", u"string", 10, 0, in, -1, plain), 0) << w->getError().toUtf8();
    ASSERT_EQ(plain->m_portType, 1);
    made->setDeleted(1);
    EXPECT_EQ(w->iValidateOrderForGroup(sorted, 2), 1);
}

// The table's group creation must take the custom transformation's -1 for a refusal too, not only
// its 0, or the group lands at a position no groups surround.
TEST_F(CustomPortTest, AGroupIsNotCreatedAtAPositionTheTransformationRefuses) {
    TTableGroup* in2 = group(u"IN2", TTableGroup::GROUP_INPUT);
    ASSERT_EQ(create(u"IO", in, out), 0);
    // Ids are handed out in sequence and no group has been removed, so with three groups the next
    // id is 4.
    const uint32_t nextId = w->getGroupCount() + 1;
    // One case for each kind of refusal: 9 lies outside the list (-1), and 2 falls between IN and
    // OUT, which share IO (0).
    const struct {
        uint32_t order;
        int answer;  // the transformation's own verdict on the position
    } refused[] = {{9, -1}, {2, 0}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.order);
        TTableGroupSortedVector sorted;
        ASSERT_EQ(w->sortGroups(sorted), 1);
        // Pins down the verdict itself first, so that a failure below points to the way
        // iCreateGroup() treats it.
        ASSERT_EQ(w->iValidateOrderForGroup(sorted, c.order), c.answer);
        w->clearError();
        // Any non-null address will do, as the pointer is only compared and not followed.
        TTableGroup* g = reinterpret_cast<TTableGroup*>(w.get());  // must be cleared
        EXPECT_EQ(w->iCreateGroup(u"NEW", c.order, g), -1);
        EXPECT_EQ(g, nullptr);
        EXPECT_EQ(w->getError().toUtf8(), "51441 " + std::to_string(c.order));
        EXPECT_EQ(w->getGroups()->entries(), 3u);
        // The orders must still be 1, 2 and 3: making room for the new group before asking for the
        // verdict would already have shifted the later ones.
        EXPECT_EQ(in->getOrder(), 1u);
        EXPECT_EQ(out->getOrder(), 2u);
        EXPECT_EQ(in2->getOrder(), 3u);
    }
    // A refused group hands out no id, and an allowed place still takes the group.
    TTableGroup* g = nullptr;
    // Place 3 lies between OUT and IN2, which share no port, so IN2 moves from 3 to 4. The id
    // equals nextId only if the two refusals above used none up.
    ASSERT_EQ(w->iCreateGroup(u"NEW", 3, g), 0) << w->getError().toUtf8();
    EXPECT_EQ(g->getId(), nextId);
    EXPECT_EQ(g->getOrder(), 3u);
    EXPECT_EQ(in2->getOrder(), 4u);
}

// ---- XML ----

class CustomXmlTest : public CustomTest {
  protected:
    static TXMLNode element(Doc& doc, const char16_t* type = u"Custom Transformation") {
        return Doc::add(doc.root, u"TRANSFORMATION",
                        {{u"NAME", u"T1"}, {u"TYPE", type}, {u"REUSABLE", u"YES"}});
    }
    static void addPort(TXMLNode t, const char16_t* name, const char16_t* portType,
                        const char16_t* group = nullptr, const char16_t* outputGroup = nullptr) {
        TXMLNode p = Doc::add(t, u"TRANSFORMFIELD",
                              {{u"NAME", name},
                               {u"DATATYPE", u"string"},
                               {u"PORTTYPE", portType},
                               {u"PRECISION", u"10"},
                               {u"SCALE", u"0"}});
        // A null name leaves the attribute out altogether, which is how ports of a transformation
        // without groups are written.
        if (group != nullptr) p.setAttribute(QvUString(u"GROUP"), QvUString(group));
        if (outputGroup != nullptr) p.setAttribute(QvUString(u"OUTPUTGROUP"), QvUString(outputGroup));
    }
    static void addGroup(TXMLNode t, const char16_t* name, const char16_t* order, const char16_t* type) {
        Doc::add(t, u"GROUP", {{u"NAME", name}, {u"ORDER", order}, {u"TYPE", type}});
    }
    // Differs from custom() in that neither a repository nor the identifiers are set, so an import
    // starts from an object without them.
    static std::unique_ptr<TestKind<W>> kind() {
        auto w = std::make_unique<TestKind<W>>();
        w->groups = 1;
        return w;
    }
    int exportTo(TRepWidget& w, TXMLNode parent) {
        TXMLExportContext context(&host, nullptr, nullptr, nullptr);
        return w.exportXMLNode(&parent, context, nullptr);
    }
};

TEST_F(CustomXmlTest, AnOlderActiveExternalProcedureBecomesAnActiveGroupedOne) {
    // The second spelling shows that the older type name is recognised regardless of case.
    for (const char16_t* type : {u"Advanced External Procedure", u"advanced external procedure"}) {
        SCOPED_TRACE(QvUString(type).toUtf8());
        Doc doc;
        TXMLNode t = element(doc, type);
        // One port of each direction, none of them naming a group; the import has to supply the
        // groups itself.
        addPort(t, u"A", u"INPUT");
        addPort(t, u"B", u"OUTPUT");
        addPort(t, u"C", u"INPUT/OUTPUT");
        auto w = kind();
        WidgetImport import(&host);
        ASSERT_EQ(import.read(*w, t), 0) << import.log.str().toUtf8();
        EXPECT_EQ(w->isImportedAsAdvancedEP(), 0);
        ASSERT_EQ(w->getGroups()->entries(), 2u);
        const TTableGroup* input = (*w->getGroups())[0];
        const TTableGroup* output = (*w->getGroups())[1];
        EXPECT_EQ(input->getName(), QvUString(u"InputGroup1"));
        EXPECT_EQ(input->getId(), 1u);
        EXPECT_EQ(input->getOrder(), 1u);
        // Bits 1 and 4. The output group has 2 and 4, so the two share the default flag and differ
        // in direction.
        EXPECT_EQ(input->getTypeFlags(), 5u);
        EXPECT_EQ(output->getName(), QvUString(u"OutputGroup1"));
        EXPECT_EQ(output->getId(), 2u);
        EXPECT_EQ(output->getOrder(), 2u);
        EXPECT_EQ(output->getTypeFlags(), 6u);
        ASSERT_EQ(w->getPorts()->entries(), 3u);
        // Each port gets both group ids whatever its direction, even A, which is input only.
        for (const TWidgetField* port : *w->getPorts()) {
            EXPECT_EQ(port->m_groupId, 1u) << port->m_name.toUtf8();
            EXPECT_EQ(port->m_outputGroupId, 2u) << port->m_name.toUtf8();
        }
        EXPECT_EQ(value(*w, ACTIVE), "1");
        EXPECT_EQ(value(*w, SCOPE), "2");
        // The counter must move past the two groups the import made, or a group added later would
        // get an id already in use.
        EXPECT_EQ(w->nextGroupId(), 3u);
    }
}

TEST_F(CustomXmlTest, ImportedGroupsAreChecked) {
    const struct {
        const char* what;
        const char16_t* type;
        std::vector<std::pair<const char16_t*, const char16_t*>> groups;  // name, TYPE
        // Two default input groups are refused when the element has a port but pass without one,
        // as the second and the last case show.
        bool ports;
        std::vector<std::string> errors;
    } cases[] = {
        {"older kind with a group", u"Advanced External Procedure", {{u"IN1", u"INPUT"}}, true, {"32291 T1"}},
        {"two default inputs",
         u"Custom Transformation",
         {{u"IN1", u"INPUT/DEFAULT"}, {u"IN2", u"INPUT/DEFAULT"}, {u"OUT1", u"OUTPUT/DEFAULT"}},
         true,
         {"32326 T1"}},
        {"two default outputs",
         u"Custom Transformation",
         {{u"IN1", u"INPUT/DEFAULT"}, {u"OUT1", u"OUTPUT/DEFAULT"}, {u"OUT2", u"OUTPUT/DEFAULT"}},
         true,
         {"32327 T1"}},
        {"neither kind",
         u"Custom Transformation",
         {{u"IN1", u"INPUT"}, {u"X", u"DEFAULT"}},
         true,
         {"[32325 X T1]"}},
        {"both kinds",
         u"Custom Transformation",
         {{u"IN1", u"INPUT"}, {u"X", u"INPUT/OUTPUT"}},
         true,
         {"[32294 X T1]"}},
        {"without ports",
         u"Custom Transformation",
         {{u"IN1", u"INPUT/DEFAULT"}, {u"IN2", u"INPUT/DEFAULT"}},
         false,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Doc doc;
        TXMLNode t = element(doc, c.type);
        // Incremented before use, so the groups are numbered from 1 in the order listed.
        int order = 0;
        for (const auto& [name, type] : c.groups)
            addGroup(t, name, QvUString::format(u"%d", ++order).c_str(), type);
        // The port names IN1, which is an input group in every case that has ports, so the port
        // itself adds no finding.
        if (c.ports) addPort(t, u"A", u"INPUT", u"IN1");
        auto w = kind();
        WidgetImport import(&host);
        EXPECT_EQ(import.read(*w, t), c.errors.empty() ? 0 : -1) << import.log.str().toUtf8();
        // Compares the whole list, so a second finding raised by the same group would fail the
        // case too.
        EXPECT_EQ(import.errors, c.errors);
        // The groups that were read stay on the object even when the import is refused.
        EXPECT_EQ(w->getGroups()->entries(), c.groups.size());
    }
}

TEST_F(CustomXmlTest, TheXMLTemplatesAskForAChecksum) {
    for (uint32_t templateId : {0u, 302001u, 302002u, 302003u}) {
        SCOPED_TRACE(templateId);
        auto w = custom();
        w->m_templateId = templateId;
        Doc doc;
        ASSERT_EQ(exportTo(*w, doc.root), 0);
        const bool marked = templateId == 302001u || templateId == 302002u;
        // The attribute is written but empty for the two marked templates; "<absent>" tells a
        // missing attribute from an empty one.
        EXPECT_EQ(Doc::attr(doc.first(), u"CRCVALUE"), marked ? "" : "<absent>");
    }
}

TEST_F(CustomXmlTest, GroupedTransformationReadsBackAndWritesTheSameDocument) {
    auto w = kind();
    w->changeReposit(&host);
    w->setName(u"CT_IO");
    w->setCurObjVersion(1);
    w->setAttributes();
    TTableGroup* in = nullptr;
    TTableGroup* out = nullptr;
    ASSERT_EQ(w->iCreateGroup(u"IN", 0, in), 0);
    ASSERT_EQ(w->iCreateGroup(u"OUT", 0, out), 0);
    // IN keeps the type it was created with, which iCreateIOField() below accepts as an input
    // group; OUT has to be made an output group before it can take the port.
    out->setTypeFlags(TTableGroup::GROUP_OUTPUT | TTableGroup::GROUP_DEFAULT);
    TTableField* port = nullptr;
    ASSERT_EQ(w->iCreateIOField(u"IO", u"string", 10, 0, in, out, -1, port), 0) << w->getError().toUtf8();
    // A plain input port beside the input/output one, so that a port with one group makes the
    // round trip as well as a port with two.
    ASSERT_EQ(w->iCreateFieldAt(u"I", u"string", 10, 0, in, -1, port), 0) << w->getError().toUtf8();
    w->setActiveFlag(1);
    Doc first;
    ASSERT_EQ(exportTo(*w, first.root), 0);

    auto back = kind();
    WidgetImport import(&host);
    ASSERT_EQ(import.read(*back, first.first()), 0) << import.log.str().toUtf8();
    EXPECT_EQ(import.errors, std::vector<std::string>{});
    ASSERT_EQ(back->getGroups()->entries(), 2u);
    const TWidgetField* io = static_cast<const TWidgetField*>(back->getField(QvUString(u"IO")));
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->m_portType, 3);
    // Looked up through the groups of the object read back, so the check depends on the names and
    // not on the ids staying the same.
    EXPECT_EQ(back->getGroup(io->m_groupId)->getName(), QvUString(u"IN"));
    EXPECT_EQ(back->getGroup(io->m_outputGroupId)->getName(), QvUString(u"OUT"));
    EXPECT_EQ(value(*back, ACTIVE), "1");
    Doc second;
    ASSERT_EQ(exportTo(*back, second.root), 0);
    // The comparison of the full text catches any loss that the separate checks above do not look
    // at.
    EXPECT_EQ(second.text(), first.text());
}

// ---- the template's validation library ----

class CustomValidationTest : public CustomTest {
  protected:
    void SetUp() override {
        CustomTest::SetUp();
        host.setPluginDirectory(QvUString(TEST_CUSTOM_PLUGIN_DIR));
        w = custom();
        // The library is registered under this same template id, which ties it to the widget.
        w->m_templateId = kTemplateId;
        // Data the common validation refuses, so that a result of 2 shows it ran.
        setValue(*w, ACTIVE, u"x");
    }
    void registerLibrary(const QvUString& name) {
        host.addPluginLibrary(kTemplateId, 512, TRepLibrary::LIB_VALIDATION, name);
    }
    std::unique_ptr<W> w;
    // This build's objects have no SDK interface object to hand over; that is reported.
    RefAssertScope asserts;
};

TEST_F(CustomValidationTest, ARefusalReturnsWithItsTextBeforeTheCommonChecks) {
    registerLibrary(u"libcustplugin_refuse.so");
    QvUString error;
    // 5 is the library's own result. The common checks would have given 2 for the data from SetUp,
    // so they cannot have decided the outcome.
    EXPECT_EQ(w->validateObj(nullptr, nullptr, &error, QvUString(), 1), 5);
    // The "%s" must come through unchanged: the library's text is data and may not be used as a
    // format string.
    EXPECT_EQ(error, QvUString(u"custom refused %s"));
    zostrstream log;
    EXPECT_EQ(w->validateObj(nullptr, &log, nullptr, QvUString(), 1), 5);
    EXPECT_EQ(log.str(), QvUString(u"custom refused %s"));
}

TEST_F(CustomValidationTest, AnAcceptanceLetsTheCommonChecksRun) {
    registerLibrary(u"libcustplugin_accept.so");
    zostrstream log;
    EXPECT_EQ(w->validateObj(nullptr, &log, nullptr, QvUString(), 1), 2);
    // rfind with position 0 tests for a prefix, so the library's text has to come first in the
    // log.
    EXPECT_EQ(log.str().toUtf8().rfind("custom ok", 0), 0u) << log.str().toUtf8();
    // More text than the library wrote means that the finding of the common checks was added after
    // it.
    EXPECT_GT(log.str().length(), QvUString(u"custom ok").length());
}

TEST_F(CustomValidationTest, OnlyABareLibraryNameInTheHostsDirectoryIsLoaded) {
    // The very file that another test loads by its bare name, so it is the path in the name that
    // leads to the refusal and not a missing library.
    const std::string inDir = std::string(TEST_CUSTOM_PLUGIN_DIR) + "/libcustplugin_refuse.so";
    for (const char* name :
         {"../custplugins/libcustplugin_refuse.so", inDir.c_str(), "sub/libcustplugin_refuse.so"}) {
        SCOPED_TRACE(name);
        // A new host for each name, so that just the one library is registered under the template.
        CustomHost fresh;
        fresh.setPluginDirectory(QvUString(TEST_CUSTOM_PLUGIN_DIR));
        fresh.addPluginLibrary(kTemplateId, 512, TRepLibrary::LIB_VALIDATION, QvUString(name));
        w->changeReposit(&fresh);
        QvUString error;
        // 1 reports a library that was not loaded. It is distinct from the 5 of a library that ran
        // and from the 2 of the common checks, so neither of those was reached.
        EXPECT_EQ(w->validateObj(nullptr, nullptr, &error, QvUString(), 1), 1);
        EXPECT_EQ(error, QvUString(u"51394 ") + QvUString(name));
    }
}

TEST_F(CustomValidationTest, WithoutATemplateNoLibraryIsAskedFor) {
    registerLibrary(u"libcustplugin_refuse.so");
    // The library stays registered with the host; clearing the template id alone has to keep it
    // from being used.
    w->m_templateId = 0;
    QvUString error;
    EXPECT_EQ(w->validateObj(nullptr, nullptr, &error, QvUString(), 1), 2);
    // The host records the calls made to it; the result of 2 alone would not show that it was
    // spared the request.
    for (const std::string& name : host.callNames()) EXPECT_NE(name, "fetchPluginLibraries");
}

}  // namespace
