// The lookup transformation: calls from expressions, the return port, its name and qualifier,
// attribute accessors, the flat-file switch, its condition records and the ports of a dynamic
// cache.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/object/tinvldt.h"
#include "reposit/platform/expr/xmetadata.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refassert.h"
#include "tests/reposit/transformations/kinds_testutil.h"

using namespace kinds;

namespace {

// Bits are OR-ed together for each port: a lookup port that is also the return port is 8 | 2 | 4 =
// 14, and without its return bit it is 10.
constexpr int kLookupIn = 1, kLookupOut = 2, kLookupRet = 4, kLookupLkp = 8, kLookupRow = 0x800;

// Gives each test a fresh lookup and a small message catalogue. conditionPorts adds the five ports
// that the condition tests name; other tests build their own list through port.
class LookupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The texts hold little more than the message number and its arguments, so a log such as
        // "12641 FN 3 2" shows which message was chosen and with what. 51388 and 51389 become the
        // name and description of the row state port, which tests compare literally.
        qvSetMsgCatalogue({{12639, u"12639 %s %d"},
                           {12640, u"12640 %s"},
                           {12641, u"12641 %s %d %d"},
                           {32938, u"32938 %s|%s|%s"},
                           {51388, u"NewLookupRow"},
                           {51389, u"Row state"}});
        lkp = make<TLookupWidget>();
        lkp->m_reusable = 0;
    }
    // The catalogue is set through a free function and is not part of the fixture, so it is
    // emptied here to keep these texts from reaching later tests.
    void TearDown() override { qvSetMsgCatalogue({}); }

    TWidgetField* port(const QvUString& name, int type, int cType = CTYPE_LONG) {
        TWidgetField* p = addPort(*lkp, name, type);
        p->m_dataType = cType == CTYPE_LONG ? 4 : 12;
        p->m_cDataType = static_cast<uint32_t>(cType);
        p->m_precision = 10;
        return p;
    }
    // IN_ID, IN_CODE (input), LKP_ID, LKP_CODE (lookup/output), RET (lookup/output/return).
    void conditionPorts() {
        inId = port(u"IN_ID", kLookupIn);
        inCode = port(u"IN_CODE", kLookupIn);
        lkpId = port(u"LKP_ID", kLookupLkp | kLookupOut);
        lkpCode = port(u"LKP_CODE", kLookupLkp | kLookupOut);
        ret = port(u"RET", kLookupLkp | kLookupOut | kLookupRet);
        // Runs after the last port is added, so the next id handed out is one above the highest of
        // the five: the row state port gets 6.
        lkp->setHighestFieldId();
    }
    // A deleted port is only marked, so counts and positions are taken after filtering. The order
    // is kept, which lets a test say which port comes first.
    std::vector<const TWidgetField*> livePorts() const {
        std::vector<const TWidgetField*> out;
        for (const TWidgetField* p : *lkp->getPorts())
            if (!p->isDeleted()) out.push_back(p);
        return out;
    }

    std::unique_ptr<TLookupWidget> lkp;
    // Null until conditionPorts runs. They point at ports of the lookup, so they are of no use
    // once lkp is replaced.
    TWidgetField *inId = nullptr, *inCode = nullptr, *lkpId = nullptr, *lkpCode = nullptr, *ret = nullptr;
};

// ---- calls from expressions ----

struct Args {
    // Owns the argument types. unique_ptr keeps each XMetadata at one address while the vector
    // grows, because array holds raw pointers to them.
    std::vector<std::unique_ptr<XMetadata>> meta;
    std::vector<void*> array;
    explicit Args(const std::vector<int>& types) {
        for (int t : types) {
            meta.push_back(std::make_unique<XMetadata>());
            meta.back()->setDataType(t, 1);
            array.push_back(meta.back().get());
        }
        // The null ends the list, as no count is passed: an empty type list still gives an array,
        // one that means zero arguments.
        array.push_back(nullptr);
    }
};

// The qualifier is matched without regard to case, and a null or empty one counts as a match.
// Arguments are then paired with the two input ports in order; OUT has no input bit and is not
// counted. String types fit the character port, and numeric types of several widths fit the long
// one.
TEST_F(LookupTest, ACallMatchesOnlyTheLookupQualifiersAndTheInputPorts) {
    port(u"IN_NAME", kLookupIn, CTYPE_CHAR);
    port(u"IN_ID", kLookupIn, CTYPE_LONG);
    port(u"OUT", kLookupLkp | kLookupOut | kLookupRet);
    // log is the whole trace text and tells the failures apart: a foreign qualifier writes
    // nothing, a wrong count writes the number given and the number expected (3 against 2), and a
    // wrong type writes the argument's position counted from 1, so the date in second place gives
    // 2.
    struct Case {
        const QvUChar* qualifier;
        std::vector<int> args;
        bool found;
        const char* log;
    };
    const Case cases[] = {
        {u":lkp", {XTYPE_STRING, XTYPE_SMALLINT}, true, "12640 FN"},
        {u":LOOKUP", {XTYPE_STRING, XTYPE_DOUBLE}, true, "12640 FN"},
        {u":Lookup", {XTYPE_NSTRING, XTYPE_INTEGER}, true, "12640 FN"},
        {nullptr, {XTYPE_STRING, XTYPE_INTEGER}, true, "12640 FN"},
        {u"", {XTYPE_STRING, XTYPE_INTEGER}, true, "12640 FN"},
        {u":SP", {XTYPE_STRING, XTYPE_INTEGER}, false, ""},
        {u":LKPX", {XTYPE_STRING, XTYPE_INTEGER}, false, ""},
        {u":LKP", {XTYPE_STRING, XTYPE_INTEGER, XTYPE_INTEGER}, false, "12641 FN 3 2"},
        {u":LKP", {}, false, "12641 FN 0 2"},
        {u":LKP", {XTYPE_STRING, XTYPE_DATE}, false, "12639 FN 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        zostrstream log;
        lkp->setTraceLog(&log);
        Args args(c.args);
        // Starts non-null so that a failed match must be seen to clear it. The last call below
        // starts from null instead, to show that a match writes it.
        TRepWidget* found = lkp.get();
        lkp->functionLookup(c.qualifier, u"FN", args.array.data(), &found);
        EXPECT_EQ(found, c.found ? lkp.get() : nullptr);
        EXPECT_EQ(log.str().toUtf8(), c.log);
        // The log lives only for this round, so the lookup must let go of it before the next.
        lkp->setTraceLog(nullptr);
    }
    // Without a trace log or an out argument nothing is written anywhere.
    Args args({XTYPE_STRING, XTYPE_INTEGER});
    lkp->functionLookup(u":LKP", u"FN", args.array.data(), nullptr);
    TRepWidget* found = nullptr;
    lkp->functionLookup(u":LKP", u"FN", args.array.data(), &found);
    EXPECT_EQ(found, lkp.get());
}

// A marked port counts only if it also has the input or lookup bit and is not deleted; the first
// such port wins, so marks at 0 and 1 give 0. With no mark, exactly one live output-capable port
// must remain, input/output ports included. Two candidates give -1, but deleting the one at index
// 1 leaves index 2 as the answer.
TEST_F(LookupTest, TheReturnPortIsTheMarkedOneElseTheOnlyOutputCapablePort) {
    struct Case {
        std::vector<int> types;
        int deleted;   // index of a deleted port, or -1
        int expected;  // index of the port found, or -1
    };
    const Case cases[] = {
        {{kLookupIn, kLookupLkp | kLookupOut, kLookupLkp | kLookupOut | kLookupRet, kLookupLkp | kLookupOut},
         -1,
         2},
        {{kLookupIn | kLookupOut | kLookupRet, kLookupLkp | kLookupOut | kLookupRet}, -1, 0},
        {{kLookupIn, kLookupLkp, kLookupLkp | kLookupOut}, -1, 2},
        {{kLookupIn, kLookupIn | kLookupOut}, -1, 1},
        {{kLookupIn, kLookupLkp | kLookupOut, kLookupLkp | kLookupOut}, -1, -1},
        {{kLookupLkp | kLookupOut, kLookupIn | kLookupOut}, -1, -1},
        {{kLookupIn, kLookupLkp | kLookupOut, kLookupLkp | kLookupOut}, 1, 2},
        {{kLookupIn, kLookupLkp | kLookupOut | kLookupRet, kLookupLkp | kLookupOut}, 1, 2},
        {{kLookupIn, kLookupLkp}, -1, -1},
        {{kLookupOut | kLookupRet}, -1, -1},
    };
    for (const Case& c : cases) {
        lkp = make<TLookupWidget>();
        std::vector<TWidgetField*> ports;
        for (int t : c.types)
            ports.push_back(port(QvUString::format(u"P%d", static_cast<int>(ports.size())), t));
        if (c.deleted >= 0) ports[static_cast<size_t>(c.deleted)]->setDeleted(1);
        // Starts at a real port, so a failing search must be seen to set it to null as well as
        // return -1.
        TWidgetField* found = ports[0];
        const short result = lkp->getReturnParam(found);
        EXPECT_EQ(result, c.expected >= 0 ? 0 : -1);
        EXPECT_EQ(found, c.expected >= 0 ? ports[static_cast<size_t>(c.expected)] : nullptr);
    }
}

TEST_F(LookupTest, QualifiedNameAndQualifierCarryTheLookupPrefix) {
    lkp->setInstanceName(u"LKP_1");
    EXPECT_EQ(lkp->getQualifiedName().toUtf8(), ":LKP.LKP_1");
    const QvUString* q = lkp->getQualifier();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->toUtf8(), ":LKP");
    // Pointers are compared, not texts: both lookups hand out the same string object, so a caller
    // must not free it.
    EXPECT_EQ(make<TLookupWidget>()->getQualifier(), q);

    RefAssertScope asserts;
    // An empty name still gives the prefix and the dot, but it is reported as misuse exactly once.
    lkp->setInstanceName(u"");
    EXPECT_EQ(lkp->getQualifiedName().toUtf8(), ":LKP.");
    EXPECT_EQ(asserts.count(), 1u);
}

TEST_F(LookupTest, AccessorsReadTheirAttributesAndReportAMissingTree) {
    EXPECT_EQ(lkp->getTracingLevel(), 2);
    EXPECT_EQ(lkp->isDynLookupCache(), 0);
    EXPECT_EQ(lkp->hasFormat(), 1);
    setValue(*lkp, TLookupWidget::kDynamicCache, u"1");
    setValue(*lkp, TLookupWidget::kInsertElseUpdate, u"1");
    EXPECT_EQ(lkp->isDynLookupCache(), 1);
    EXPECT_EQ(lkp->hasDynamicLookupCache(), 1);
    EXPECT_EQ(lkp->isInsertElseUpdate(), 1);
    EXPECT_EQ(lkp->isUpdateElseInsert(), 0);

    // Constructed directly, without an attribute tree. The accessors then fall back to 0, even for
    // the tracing level that was 2 above, and the three calls leave at least three misuse reports.
    TLookupWidget bare;
    RefAssertScope asserts;
    EXPECT_EQ(bare.isDynLookupCache(), 0);
    EXPECT_EQ(bare.usesFlatFile(), 0);
    EXPECT_EQ(bare.getTracingLevel(), 0);
    EXPECT_GE(asserts.count(), 3u);
    asserts.clear();
    // The port writers ask every transformation: a bare lookup answers quietly.
    EXPECT_EQ(bare.hasDynamicLookupCache(), 0);
    // With no tree to hold the source type the switch has no effect: no file description appears,
    // and misuse is reported.
    bare.makeFlatFileWidget();
    EXPECT_EQ(bare.getFlatFileObject(), nullptr);
    EXPECT_GE(asserts.count(), 1u);
}

// The list is emptied before it is filled, so the input port appended here is gone afterwards. The
// result keeps port order and skips the deleted LKP_CODE; a null list gives -1.
TEST_F(LookupTest, TheLookupFieldListHoldsTheLiveLookupPorts) {
    conditionPorts();
    lkpCode->setDeleted(1);
    RWTValOrderedVector<TWidgetField*> list;
    list.append(inId);
    EXPECT_EQ(lkp->getLookupFieldList(&list), 0);
    EXPECT_EQ(std::vector<TWidgetField*>(list.begin(), list.end()), (std::vector<TWidgetField*>{lkpId, ret}));
    EXPECT_EQ(lkp->getLookupFieldList(nullptr), -1);
}

TEST_F(LookupTest, MakingItAFlatFileLookupGivesItAFileDescription) {
    EXPECT_EQ(lkp->usesFlatFile(), 0);
    lkp->makeFlatFileWidget();
    EXPECT_EQ(value(*lkp, TLookupWidget::kSourceType), "2");
    EXPECT_EQ(lkp->usesFlatFile(), 1);
    TRepFileDesc* desc = lkp->getFlatFileObject();
    ASSERT_NE(desc, nullptr);
    // With 0 an existing description is kept, down to the same pointer. After the call with 1 only
    // the presence of a description is asked for, so desc is not used again.
    lkp->initializeFlatFileObject(0);
    EXPECT_EQ(lkp->getFlatFileObject(), desc);
    lkp->initializeFlatFileObject(1);
    EXPECT_NE(lkp->getFlatFileObject(), nullptr);
}

// ---- conditions ----

struct Conditions {
    // The vector holds plain pointers and does not free them itself, so the destructor destroys
    // the records that getConditions put there.
    RWTPtrOrderedVector<TLUCondition> list;
    ~Conditions() { list.clearAndDestroy(); }
};

// In the text the lookup port stands left and the input port right, whereas a record takes the
// input port first. Names are matched without regard to case (lkp_code finds LKP_CODE), and the
// operator takes part in comparing records.
TEST_F(LookupTest, TheConditionReadsIntoRecordsAndAlternatingPorts) {
    conditionPorts();
    setValue(*lkp, TLookupWidget::kCondition, u"LKP_ID = IN_ID AND lkp_code <= IN_CODE");
    Conditions c;
    c.list.append(new TLUCondition);  // emptied and freed first
    lkp->getConditions(c.list, nullptr);
    ASSERT_EQ(c.list.entries(), 2u);
    EXPECT_TRUE(*c.list(0) == TLUCondition(inId, lkpId, u"="));
    EXPECT_TRUE(*c.list(1) == TLUCondition(inCode, lkpCode, u"<="));
    EXPECT_FALSE(*c.list(1) == TLUCondition(inCode, lkpCode, u"="));

    RWTValOrderedVector<TTableField*> ports;
    // The flat port list follows the text instead: lookup port, input port, then the next pair, so
    // two conditions give four entries.
    EXPECT_EQ(lkp->fetchConditionPorts(ports, lkp->getAttributes()), 0);
    EXPECT_EQ(std::vector<TTableField*>(ports.begin(), ports.end()),
              (std::vector<TTableField*>{lkpId, inId, lkpCode, inCode}));

    // Only the lookup side counts: IN_ID stands in the condition text and still gives 0.
    EXPECT_EQ(lkp->isConditionPort(lkpCode, nullptr), 1);
    EXPECT_EQ(lkp->isConditionPort(inId, nullptr), 0);
    EXPECT_EQ(lkp->isConditionPort(ret, nullptr), 0);
}

// Shows state carried between conditions. In "LKP_ID = 5 AND 7 = IN_CODE" LKP_ID is remembered, 5
// is no port and makes no record, 7 does not replace the remembered port, and IN_CODE then
// completes a record with LKP_ID. A trailing AND adds nothing.
TEST_F(LookupTest, ConditionsWhoseThirdTokenIsNoPortMakeNoRecord) {
    conditionPorts();
    const std::pair<const QvUChar*, std::vector<std::pair<TWidgetField*, TWidgetField*>>> cases[] = {
        {u"LKP_ID = 5", {}},
        {u"LKP_ID = IN_ID AND LKP_CODE = 'X'", {{inId, lkpId}}},
        // The lookup port of a condition that made no record waits for the next one.
        {u"LKP_ID = 5 AND 7 = IN_CODE", {{inCode, lkpId}}},
        {u"LKP_ID = IN_ID AND", {{inId, lkpId}}},
        {u"", {}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(utf8(text));
        setValue(*lkp, TLookupWidget::kCondition, text);
        Conditions c;
        lkp->getConditions(c.list, nullptr);
        ASSERT_EQ(c.list.entries(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(c.list(i)->getInputField(), expected[i].first);
            EXPECT_EQ(c.list(i)->getLookupField(), expected[i].second);
        }
    }
}

// The same text goes through both readers. fetchConditionPorts returns -1 but leaves what it
// collected up to the fault: for "LKP_ID = IN_ID AND LKP_CODE <" that is LKP_ID, IN_ID and
// LKP_CODE, so a caller must check the result before using the ports. getConditions keeps the
// records completed so far, one for that text.
TEST_F(LookupTest, MalformedConditionsGiveNoRecordsAndFailTheCollectionOfPorts) {
    conditionPorts();
    struct Case {
        const QvUChar* text;
        int result;
        std::vector<TTableField*> ports;
        size_t records;
        bool asserts;  // reading the records reports misuse
    };
    // A left-hand port is collected only once an operator follows it: "LKP_ID =" yields LKP_ID,
    // while "LKP_ID" alone and "LKP_ID IN_ID" yield none. Empty text is no error and gives 0.
    const Case cases[] = {
        {u"", 0, {}, 0, false},
        {u"LKP_ID =", -1, {lkpId}, 0, false},
        {u"LKP_ID IN_ID", -1, {}, 0, true},
        {u"LKP_ID", -1, {}, 0, true},
        {u"LKP_ID = IN_ID AND LKP_CODE", -1, {lkpId, inId}, 1, false},
        {u"LKP_ID = IN_ID AND LKP_CODE <", -1, {lkpId, inId, lkpCode}, 1, false},
        {u"LKP_ID = NOPE", -1, {lkpId}, 0, false},
        // The record is kept with its missing lookup port.
        {u"NOPE = IN_ID", -1, {}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        setValue(*lkp, TLookupWidget::kCondition, c.text);
        RWTValOrderedVector<TTableField*> ports;
        EXPECT_EQ(lkp->fetchConditionPorts(ports, lkp->getAttributes()), c.result);
        EXPECT_EQ(std::vector<TTableField*>(ports.begin(), ports.end()), c.ports);
        // Opened after the port collection, so only reports from reading the records are counted.
        RefAssertScope asserts;
        Conditions records;
        lkp->getConditions(records.list, nullptr);
        EXPECT_EQ(asserts.count() > 0, c.asserts);
        EXPECT_EQ(records.list.entries(), c.records);
    }
    // Without the condition attribute the collection fails.
    TLookupWidget bare;
    std::unique_ptr<TRepObjectAttr> empty(new TRepObjectAttr);
    RWTValOrderedVector<TTableField*> ports;
    EXPECT_EQ(bare.fetchConditionPorts(ports, empty.get()), -1);
}

// The instance's condition replaces the lookup's own and is not added to it: LKP_ID, named only by
// the definition, is no condition port for this instance. Passing null instead selects the
// lookup's own attributes.
TEST_F(LookupTest, AnInstanceConditionOverridesTheDefinitions) {
    conditionPorts();
    setValue(*lkp, TLookupWidget::kCondition, u"LKP_ID = IN_ID");
    TLookupInstance instance;
    instance.setWidget(lkp.get());
    instance.setAttributes();
    instance.getAttributes()->find(TLookupWidget::kCondition)->setValue(u"LKP_CODE = IN_CODE");
    Conditions c;
    lkp->getConditions(c.list, &instance);
    ASSERT_EQ(c.list.entries(), 1u);
    EXPECT_EQ(c.list(0)->getLookupField(), lkpCode);
    EXPECT_EQ(lkp->isConditionPort(lkpCode, &instance), 1);
    EXPECT_EQ(lkp->isConditionPort(lkpId, &instance), 0);
}

// In a lookup port m_kindFlags holds the field id of its associated input port, with 0 for none.
// Only "=" sets it, so LKP_CODE under "<=" stays at 0.
TEST_F(LookupTest, OnlyEqualityConditionsAssociateLookupPortsWithInputPorts) {
    conditionPorts();
    setValue(*lkp, TLookupWidget::kCondition, u"LKP_ID = IN_ID AND LKP_CODE <= IN_CODE");
    EXPECT_EQ(lkp->updateAssociatePorts(nullptr), 1);
    EXPECT_EQ(lkpId->m_kindFlags, inId->m_fieldId);
    EXPECT_EQ(lkpCode->m_kindFlags, 0u);
    // The result tells whether something changed, so the same condition a second time gives 0.
    EXPECT_EQ(lkp->updateAssociatePorts(nullptr), 0);

    int none = -1;
    TWidgetField* associated = nullptr;
    EXPECT_EQ(lkp->getAssociatedUpdatePort(lkpId, none, associated), 0);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(associated, inId);
    // Having no association is a normal answer: result 0, none 1 and a null port.
    EXPECT_EQ(lkp->getAssociatedUpdatePort(lkpCode, none, associated), 0);
    EXPECT_EQ(none, 1);
    EXPECT_EQ(associated, nullptr);
    // The ids end at 5, so 99 names no port. The result is then -1 while none is 0, so none means
    // something only when the result is 0.
    lkpCode->m_kindFlags = 99;
    EXPECT_EQ(lkp->getAssociatedUpdatePort(lkpCode, none, associated), -1);
    EXPECT_EQ(none, 0);
    inId->setDeleted(1);
    // The stored id still matches IN_ID, but a deleted port does not count as a partner.
    EXPECT_EQ(lkp->getAssociatedUpdatePort(lkpId, none, associated), -1);
}

// ---- the ports of a dynamic cache ----

TEST_F(LookupTest, TurningTheCacheDynamicAddsTheRowStatePortFirst) {
    conditionPorts();
    setValue(*lkp, TLookupWidget::kCondition, u"LKP_ID = IN_ID");
    EXPECT_EQ(lkp->updatePortsAndLinks(nullptr), 0);
    EXPECT_EQ(livePorts().size(), 5u);

    setValue(*lkp, TLookupWidget::kDynamicCache, u"1");
    // Cleared so that the flag checked after the call can only come from the call.
    lkp->setModified(0);
    EXPECT_EQ(lkp->updatePortsAndLinks(nullptr), 1);
    EXPECT_NE(lkp->isModified(), 0);
    const auto ports = livePorts();
    ASSERT_EQ(ports.size(), 6u);
    const TWidgetField* row = ports[0];
    EXPECT_EQ(row->m_name.toUtf8(), "NewLookupRow");
    EXPECT_EQ(row->m_description.toUtf8(), "Row state");
    EXPECT_EQ(row->m_portType, kLookupRow | kLookupOut);
    EXPECT_EQ(row->m_dataType, 4);
    EXPECT_EQ(row->m_cDataType, CTYPE_LONG);
    EXPECT_EQ(row->m_precision, 10);
    EXPECT_EQ(row->m_scale, 0);
    EXPECT_EQ(row->m_fieldId, 6u);
    EXPECT_EQ(row->getParentWidget(), lkp.get());
    // The new port goes in front, so the live ports are renumbered from 1 and IN_ID now stands at
    // 2.
    for (size_t i = 0; i < ports.size(); ++i) EXPECT_EQ(ports[i]->m_portOrder, i + 1) << i;
    EXPECT_EQ(ports[1], inId);
    // A dynamic lookup keeps no return port: RET goes from 14 to 10.
    EXPECT_EQ(ret->m_portType, kLookupLkp | kLookupOut);
    EXPECT_EQ(lkpId->m_kindFlags, inId->m_fieldId);
    TWidgetField* found = nullptr;
    EXPECT_EQ(lkp->getNewLookupRowField(found), 0);
    EXPECT_EQ(found, row);

    // Again: nothing added, but return bits are still cleared.
    ret->m_portType |= kLookupRet;
    // The result is 0 although RET changes from 14 to 10 again, so it does not tell a caller about
    // changed port types.
    EXPECT_EQ(lkp->updatePortsAndLinks(nullptr), 0);
    EXPECT_EQ(livePorts().size(), 6u);
    EXPECT_EQ(ret->m_portType, kLookupLkp | kLookupOut);
}

// The name check ignores case, so "newlookuprow" blocks the plain name, and 1 is taken too. The
// port holding NewLookupRow2 is deleted and no longer blocks it, so the numbering stops at 2.
TEST_F(LookupTest, TheRowStatePortTakesANumberedNameWhenItsNameIsTaken) {
    port(u"newlookuprow", kLookupIn);
    port(u"NewLookupRow1", kLookupIn);
    port(u"NewLookupRow2", kLookupIn)->setDeleted(1);
    setValue(*lkp, TLookupWidget::kDynamicCache, u"1");
    ASSERT_EQ(lkp->updatePortsAndLinks(nullptr), 1);
    TWidgetField* row = nullptr;
    ASSERT_EQ(lkp->getNewLookupRowField(row), 0);
    EXPECT_EQ(row->m_name.toUtf8(), "NewLookupRow2");
}

// Going back clears the association and the ignore-null bit of the lookup port, but not all that
// was set: its ignore-in-compare bit stays, and so does the ignore-null bit of the input port.
TEST_F(LookupTest, TurningTheCacheStaticRemovesTheRowStatePortAndTheAssociations) {
    conditionPorts();
    setValue(*lkp, TLookupWidget::kCondition, u"LKP_ID = IN_ID");
    setValue(*lkp, TLookupWidget::kDynamicCache, u"1");
    ASSERT_EQ(lkp->updatePortsAndLinks(nullptr), 1);
    TWidgetField* row = nullptr;
    ASSERT_EQ(lkp->getNewLookupRowField(row), 0);
    lkpId->setIgnoreNull(1);
    lkpId->setIgnoreInComp(1);
    inId->setIgnoreNull(1);

    setValue(*lkp, TLookupWidget::kDynamicCache, u"0");
    lkp->setModified(0);
    EXPECT_EQ(lkp->updatePortsAndLinks(nullptr), 1);
    // Removal only marks the port as deleted, which is why row can still be read here.
    EXPECT_NE(row->isDeleted(), 0);
    EXPECT_EQ(lkpId->m_kindFlags, 0u);
    EXPECT_EQ(lkpId->isIgnoreNull(), 0);
    EXPECT_EQ(lkpId->isIgnoreInComp(), 1);
    EXPECT_EQ(inId->isIgnoreNull(), 1);
    EXPECT_EQ(lkp->m_attrsChanged, 1);
    EXPECT_NE(lkp->isModified(), 0);
    std::vector<std::string> reasons;
    for (const TInvalidateRef* ref : *lkp->getInvalidateRefs())
        for (const QvUString& r : ref->getReasons()) reasons.push_back(r.toUtf8());
    EXPECT_EQ(reasons, std::vector<std::string>{"32938 NewLookupRow|transformation|T1"});
    TWidgetField* none = inId;
    EXPECT_EQ(lkp->getNewLookupRowField(none), -1);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(lkp->updatePortsAndLinks(nullptr), 0);
}

// The lookup's own attribute stays static; the instance's setting alone is enough to add the row
// state port to the lookup it refers to.
TEST_F(LookupTest, AnInstanceDecidesWhetherItsCacheIsDynamic) {
    conditionPorts();
    TLookupInstance instance;
    instance.setWidget(lkp.get());
    instance.setAttributes();
    instance.getAttributes()->find(TLookupWidget::kDynamicCache)->setValue(u"1");
    EXPECT_EQ(instance.isDynLookupCache(0), 1);
    EXPECT_EQ(lkp->updatePortsAndLinks(&instance), 1);
    TWidgetField* row = nullptr;
    EXPECT_EQ(lkp->getNewLookupRowField(row), 0);

    RefAssertScope asserts;
    // An instance of another kind and a lookup instance without attributes are both answered with
    // 0, at one misuse report each.
    TFilterInstance other;
    EXPECT_EQ(lkp->updatePortsAndLinks(&other), 0);
    TLookupInstance bare;
    EXPECT_EQ(bare.isDynLookupCache(0), 0);
    EXPECT_EQ(asserts.count(), 2u);
}

// The association is stored as a field id, so copied as it is it would name the other lookup's
// port. With flags 0 the ids differ: IN_A is 7 there and 1 here, and the association of LKP_B must
// turn from 7 into 1. With REPLACE_BY_ID both lookups use the same ids, and 1 stays 1.
TEST_F(LookupTest, AfterAReplacementAssociationsNameThisLookupsOwnPorts) {
    for (uint32_t flags : {0u, static_cast<uint32_t>(TRepTable::REPLACE_BY_ID)}) {
        SCOPED_TRACE(flags);
        auto mine = make<TLookupWidget>();
        mine->m_objectId = 12;
        addPort(*mine, u"IN_A", kLookupIn)->m_fieldId = 1;
        addPort(*mine, u"LKP_B", kLookupLkp | kLookupOut)->m_fieldId = 2;
        mine->setHighestFieldId();
        auto theirs = make<TLookupWidget>();
        theirs->m_objectId = 13;
        setValue(*theirs, TLookupWidget::kDynamicCache, u"1");
        TWidgetField* in = addPort(*theirs, u"IN_A", kLookupIn);
        in->m_fieldId = flags != 0 ? 1 : 7;
        TWidgetField* lookup = addPort(*theirs, u"LKP_B", kLookupLkp | kLookupOut);
        lookup->m_fieldId = flags != 0 ? 2 : 8;
        lookup->m_kindFlags = in->m_fieldId;
        ASSERT_EQ(mine->replaceFields(theirs.get(), flags, nullptr), 1);
        const TTableField* mineIn = mine->getField(QvUString(u"IN_A"));
        const TTableField* mineLookup = mine->getField(QvUString(u"LKP_B"));
        ASSERT_NE(mineIn, nullptr);
        ASSERT_NE(mineLookup, nullptr);
        EXPECT_EQ(mineLookup->m_kindFlags, mineIn->m_fieldId);
        EXPECT_EQ(mineIn->m_fieldId, 1u);
    }
}

}  // namespace
