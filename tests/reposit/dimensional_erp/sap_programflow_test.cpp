// The program flow of an ERP source qualifier: step ids and orders, validity and corruption,
// source synchronisation, ports and variables, copies, the step's XML form and the assembly of a
// flow from what the import saved under the qualifier.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/dimensional_erp/tsapinfo.h"
#include "reposit/export/expfeedback.h"
#include "tests/host/refassert.h"
#include "tests/reposit/dimensional_erp/sap_flowkit.h"

namespace {

using namespace sap_test;
using Step = TRepSAPProgramFlowObject;

// Builds small flows, changes them through the flow's own operations and checks that step ids,
// orders and the lists behind them stay in agreement. A step names its object by type and id; code
// blocks and function instances sit in lists of the flow, while a source is resolved through the
// qualifier's source instances. Inserting, deleting and synchronising sources all shift the
// orders, and isCorrupted serves as the check that no two steps share one. The XML tests take
// single steps through export and import, and the last tests save objects under the qualifier and
// let onPostCreate put the flow together from them.
struct RecordingFeedBack : TExportFeedBack {
    void updateProgress(int, TDependency*, int, const QvUString& text) override {
        texts.push_back(text.toUtf8());
    }
    // Texts in order of arrival. The tests clear the list before an export whose messages they
    // count.
    std::vector<std::string> texts;
};

// Each message's text is its own number, so a test finds it by searching for the number. Message
// 32001 also takes two arguments, so that the log shows which source was meant, as in "32001 S1
// D".
void installFlowMessages() {
    installMessages();
    for (int n : {32145, 32146, 32147, 32166}) qvSetMsgText(n, QvUString::format(u"%d", n));
    qvSetMsgText(32001, u"32001 %s %s");
}

// A flow with helpers that add steps.
struct StepFixture : FlowFixture {
    // Inserts with the flag for a new step, so the flow hands out the id and moves later steps to
    // make room at the given order.
    Step* addCodeBlock(const QvUString& name, uint32_t order) {
        auto* block = new TRepSAPCodeBlock;
        block->m_name = name;
        auto* step = new Step(&dsq, block);
        step->m_order = order;
        // EXPECT and not ASSERT, because gtest's fatal assertions need a function returning void.
        EXPECT_EQ(flow->insertProgramFlowObject(step, 1), 0);
        return step;
    }
    // As for code blocks, with the qualifier's id set on the instance; the function itself is left
    // unresolved.
    Step* addFunction(uint32_t functionId, uint32_t order) {
        auto* instance = new TRepSAPFunctionInstance;
        instance->m_functionId = functionId;
        instance->m_dsqInstanceId = kDsqInstanceId;
        auto* step = new Step(&dsq, instance);
        step->m_order = order;
        EXPECT_EQ(flow->insertProgramFlowObject(step, 1), 0);
        return step;
    }
    // A step appended as it stands (as a fetch hands it over).
    Step* raw(uint32_t type, uint32_t id, uint32_t order, bool deleted = false) {
        // Bypasses the insertion on purpose: no id is handed out, no order moves and no object is
        // set. This allows states that an insertion would not produce, such as gaps, deleted steps
        // or a chosen id.
        auto* step = new Step;
        step->m_type = type;
        step->m_id = id;
        step->m_order = order;
        step->setDeleted(deleted ? 1 : 0);
        flow->m_flowObjects.append(step);
        return step;
    }
    // Lists the orders by position in the flow, not sorted, so a step inserted at the front
    // appears at the end with order 0.
    std::vector<uint32_t> orders() const {
        std::vector<uint32_t> out;
        for (const Step* s : flow->m_flowObjects) out.push_back(s->m_order);
        return out;
    }
};

// A new id is one more than the highest id among the steps of that type that are not deleted.
TEST(SapProgramFlow, NewIdsFollowTheHighestLiveIdOfTheType) {
    StepFixture fx;
    EXPECT_EQ(fx.flow->getUniqueProgramFlowId(Step::CODEBLOCK), 1u);
    fx.raw(Step::CODEBLOCK, 1, 0);
    Step* five = fx.raw(Step::CODEBLOCK, 5, 1);
    fx.raw(Step::FUNCTION, 9, 2);  // ids are per type
    // Code blocks hold 1 and 5, giving 6; the function step with 9 counts only for functions,
    // giving 10.
    EXPECT_EQ(fx.flow->getUniqueProgramFlowId(Step::CODEBLOCK), 6u);
    EXPECT_EQ(fx.flow->getUniqueProgramFlowId(Step::FUNCTION), 10u);
    five->setDeleted(1);
    fx.raw(Step::CODEBLOCK, 3, 3);
    fx.raw(Step::CODEBLOCK, 4, 4, true);
    // With 5 deleted, the live ids are 1 and 3. The deleted 4 does not count, so 3 + 1 = 4 is
    // handed out even though a deleted step still carries it.
    EXPECT_EQ(fx.flow->getUniqueProgramFlowId(Step::CODEBLOCK), 4u);
}

// One more than 0xFFFFFFFF would wrap to 0, so the search turns to the lowest free id instead: 1
// is live, 2 is held by a deleted step, 3 is free.
TEST(SapProgramFlow, AfterTheLargestIdTheLowestFreeIdIsHandedOut) {
    StepFixture fx;
    fx.raw(Step::FUNCTION, 1, 0);
    fx.raw(Step::FUNCTION, 0xFFFFFFFFu, 1);
    fx.raw(Step::FUNCTION, 2, 2, true);  // deleted steps still hold their ids here
    fx.raw(Step::FUNCTION, 4, 3);
    EXPECT_EQ(fx.flow->getUniqueProgramFlowId(Step::FUNCTION), 3u);
}

// Follows one flow through insertions and deletions, checking that the orders stay gapless and
// that each step's object enters and leaves its list with the step.
TEST(SapProgramFlow, InsertingANewStepOpensItsSlotAndDeletingClosesIt) {
    StepFixture fx;
    Step* a = fx.addCodeBlock(u"A", 0);
    Step* b = fx.addCodeBlock(u"B", 1);
    Step* c = fx.addFunction(77, 2);
    EXPECT_EQ(fx.orders(), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(a->m_id, 1u);
    EXPECT_EQ(b->m_id, 2u);
    // Ids are counted per type, so the first function step gets 1 although code block 1 exists.
    EXPECT_EQ(c->m_id, 1u);
    auto* block = dynamic_cast<TRepSAPCodeBlock*>(b->getObject());
    ASSERT_NE(block, nullptr);
    // The id given to the step is written to its object as well; the two have to match, since type
    // and id are how a step finds its object.
    EXPECT_EQ(block->m_id, 2u);
    EXPECT_TRUE(block->isNew() && block->isModified());
    EXPECT_TRUE(b->isNew() && b->isModified());
    EXPECT_EQ(fx.flow->m_codeBlocks.entries(), 2u);
    EXPECT_EQ(fx.flow->m_functionInstances.entries(), 1u);
    EXPECT_EQ(fx.flow->m_functionInstances[0]->m_functionInstanceId, 1u);

    fx.addCodeBlock(u"D", 0);
    // D takes order 0 and the steps with 0, 1 and 2 move up to 1, 2 and 3. The list position does
    // not change, so D stands last.
    EXPECT_EQ(fx.orders(), (std::vector<uint32_t>{1, 2, 3, 0}));

    // Deleting the step of order 1 (A) closes the gap and deletes its code block.
    ASSERT_EQ(fx.flow->deleteProgramFlowObject(a), 0);
    // Without A at order 1, B goes from 2 to 1 and the function step from 3 to 2; D keeps 0
    // because it lies ahead of the gap.
    EXPECT_EQ(fx.orders(), (std::vector<uint32_t>{1, 2, 0}));
    EXPECT_EQ(fx.flow->m_codeBlocks.entries(), 2u);
    EXPECT_EQ(fx.flow->getSubObject(1, Step::CODEBLOCK), nullptr);
    // The second form finds the step by id and type; the type is needed because a code block could
    // have the same id.
    ASSERT_EQ(fx.flow->deleteProgramFlowObject(1, Step::FUNCTION), 0);
    EXPECT_TRUE(fx.flow->m_functionInstances.isEmpty());
    EXPECT_EQ(fx.flow->deleteProgramFlowObject(nullptr), -1);

    // A step this flow does not hold is not deleted.
    RefAssertScope asserts;
    // This step was never inserted. It must be refused and reported once as misuse, with the flow
    // left as it was.
    Step stranger;
    EXPECT_EQ(fx.flow->deleteProgramFlowObject(&stranger), -1);
    EXPECT_EQ(asserts.count(), 1u);
}

// Inserting with the flag 0 is for steps that already have their id and order, such as fetched
// ones. The caller is then responsible for the orders being distinct.
TEST(SapProgramFlow, AStepNotNewKeepsItsIdAndLeavesOrdersAlone) {
    StepFixture fx;
    fx.addCodeBlock(u"A", 0);
    auto* block = new TRepSAPCodeBlock;
    auto* step = new Step(&fx.dsq, block);
    step->m_id = 42;
    step->m_order = 0;
    ASSERT_EQ(fx.flow->insertProgramFlowObject(step, 0), 0);
    // The existing 42 is passed on to the block, and the block is not marked as new.
    EXPECT_EQ(block->m_id, 42u);
    EXPECT_FALSE(block->isNew());
    // Nothing was shifted, so both steps now have order 0, which is just what isCorrupted reports.
    EXPECT_EQ(fx.orders(), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(fx.flow->isCorrupted(), 1);

    RefAssertScope asserts;
    // A step without an object is refused before it is appended. That matters here, as this one
    // lives on the stack and the flow must not keep its address.
    Step noObject;
    noObject.m_type = Step::FUNCTION;
    EXPECT_EQ(fx.flow->insertProgramFlowObject(&noObject, 1), -1);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(fx.flow->m_flowObjects.entries(), 2u);
}

// Two causes make a flow corrupted: two steps with the same order, and an output port whose
// variable is not declared.
TEST(SapProgramFlow, CorruptionByOrderOrByAPortWithoutItsVariable) {
    StepFixture fx;
    // Orders 3 and 4 are fine, so a flow need not start at 0. Both steps are deleted, and a shared
    // order between them is still found below.
    fx.raw(Step::CODEBLOCK, 1, 3, true);
    fx.raw(Step::CODEBLOCK, 2, 4, true);
    EXPECT_EQ(fx.flow->isCorrupted(), 0);
    fx.flow->m_flowObjects[1]->m_order = 3;
    EXPECT_EQ(fx.flow->isCorrupted(), 1);
    // Restored so that the checks below see the port as the only possible cause.
    fx.flow->m_flowObjects[1]->m_order = 4;

    auto* v = new TRepSAPVariable;
    v->m_name = u"LV_X";
    fx.flow->m_variables.append(v);
    auto* port = new TRepSAPOutputPort;
    // The port's variable is matched ignoring case, so lv_x finds LV_X while LV_Y finds nothing.
    port->m_variableName = u"lv_x";
    fx.flow->m_variablePorts.append(port);
    EXPECT_EQ(fx.flow->isCorrupted(), 0);
    port->m_variableName = u"LV_Y";
    EXPECT_EQ(fx.flow->isCorrupted(), 1);
}

// A flow is invalid when it has a step besides sources and its live sources are all SAP-only. As
// used here, a source made with 5 is SAP-only and one made with 1 is not.
TEST(SapProgramFlow, OnlySapOnlySourcesWithOtherStepsAreInvalid) {
    StepFixture fx;
    PlacedSource sap(fx, 500, 20, u"BSEG", 5);
    PlacedSource other(fx, 501, 21, u"ORDERS", 1);
    Step* s = fx.raw(Step::SOURCE, 20, 0);
    (void)s;
    EXPECT_EQ(fx.flow->isValid(), 1);  // a source alone
    Step* block = fx.addCodeBlock(u"C", 1);
    // BSEG is the only source and a code block has joined it, which is the combination that is not
    // allowed.
    EXPECT_EQ(fx.flow->isValid(), 0);
    Step* second = fx.raw(Step::SOURCE, 21, 2);
    // ORDERS is not SAP-only, and one such source is enough to make the flow valid again.
    EXPECT_EQ(fx.flow->isValid(), 1);
    second->setDeleted(1);
    // A deleted source no longer counts, so BSEG is alone with the code block once more.
    EXPECT_EQ(fx.flow->isValid(), 0);
    ASSERT_EQ(fx.flow->deleteProgramFlowObject(block), 0);
    // With the code block gone only sources are left, and the flow is valid whatever their kind.
    EXPECT_EQ(fx.flow->isValid(), 1);
}

// The source at position n sets bit n + 1, so bit 0 stays clear. Deleted steps keep their position
// and are marked too.
TEST(SapProgramFlow, JoinBitmapMarksSourcePositionsFromTheSecondBit) {
    StepFixture fx;
    fx.raw(Step::SOURCE, 1, 0);
    fx.raw(Step::CODEBLOCK, 1, 1);
    fx.raw(Step::SOURCE, 2, 2, true);
    // Starts with a stray value to show that the call overwrites the bitmap instead of adding to
    // it.
    uint32_t bits = 99;
    fx.flow->setJoinBitMap(bits, 3);
    // Sources stand at positions 0 and 2, giving bits 1 and 3: 2 + 8 = 10. The code block at
    // position 1 leaves its bit clear.
    EXPECT_EQ(bits, 10u);
    fx.flow->setJoinBitMap(bits, 0);
    // A count of 0 looks at no step, and the earlier 10 is reset.
    EXPECT_EQ(bits, 0u);
    fx.flow->setJoinBitMap(bits, 40);  // beyond the steps there is nothing to mark
    EXPECT_EQ(bits, 10u);
}

// Synchronising brings the source steps into line with the connected sources, and the flag tells
// the caller whether anything changed.
TEST(SapProgramFlow, SyncSourcesAddsTheConnectedSourcesAheadOfTheOtherSteps) {
    StepFixture fx;
    PlacedSource s1(fx, 500, 20, u"S1", 1);
    PlacedSource s2(fx, 501, 21, u"S2", 1);
    // Placed at order 0, where the first source has to go, so the shift by two can be seen.
    Step* block = fx.addCodeBlock(u"C", 0);
    RWTValOrderedVector<TRepSource*> sources;
    sources.append(s1.source);
    sources.append(s2.source);
    int changed = 0;
    fx.flow->syncSources(sources, changed);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(fx.flow->m_flowObjects.entries(), 3u);
    Step* first = fx.flow->getProgramFlowObject(20, Step::SOURCE);
    Step* second = fx.flow->getProgramFlowObject(21, Step::SOURCE);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->m_order, 0u);
    EXPECT_EQ(second->m_order, 1u);
    EXPECT_EQ(block->m_order, 2u);
    // The step points at the connected source itself and not at a copy.
    EXPECT_EQ(first->getObject(), s1.source);
    EXPECT_EQ(first->m_dsqInstanceId, kDsqInstanceId);

    // A second run with the same sources must change nothing, and it must set the flag back to 0,
    // which still holds 1 from the first run.
    fx.flow->syncSources(sources, changed);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(fx.flow->m_flowObjects.entries(), 3u);

    // A source disconnected from the qualifier loses its step; the rest close up.
    fx.dsq.removeSourceInstance(&s1.instance);
    // The source is taken out of both the qualifier and the list handed in, so the two describe
    // the same state.
    sources.removeAt(0);
    fx.flow->syncSources(sources, changed);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(fx.flow->getProgramFlowObject(20, Step::SOURCE), nullptr);
    // The removed step had order 0, so the second source goes from 1 to 0 and the block from 2 to
    // 1.
    EXPECT_EQ(second->m_order, 0u);
    EXPECT_EQ(block->m_order, 1u);
    EXPECT_EQ(fx.flow->isCorrupted(), 0);
}

// A SAP-only source keeps its place relative to the other steps, while a source of another kind is
// put in front.
TEST(SapProgramFlow, SyncSourcesKeepsTheOrderOfSapOnlySources) {
    StepFixture fx;
    PlacedSource sap(fx, 500, 20, u"SAP", 5);
    PlacedSource other(fx, 501, 21, u"OTHER", 1);
    // Order 7 leaves a gap on purpose: if the steps were renumbered, the result would be a small
    // number instead of 8.
    Step* sapStep = fx.raw(Step::SOURCE, 20, 7);
    RWTValOrderedVector<TRepSource*> sources;
    sources.append(sap.source);
    sources.append(other.source);
    int changed = 0;
    fx.flow->syncSources(sources, changed);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(sapStep->m_order, 8u);  // moved by the insertion, not renumbered
    EXPECT_EQ(fx.flow->getProgramFlowObject(21, Step::SOURCE)->m_order, 0u);
}

// The last argument switches a structure field's port on or off. Switching off clears the port but
// leaves it in the list, where the next field switched on takes it over.
TEST(SapProgramFlow, StructureFieldPortsAreSetFreedAndReused) {
    StepFixture fx;
    fx.flow->setStructureVarSQPort(u"LS_ADDR", u"CITY", 1);
    ASSERT_EQ(fx.flow->m_structFieldPorts.entries(), 1u);
    TRepSAPOutputPort* port = fx.flow->m_structFieldPorts[0];
    EXPECT_EQ(port->m_dsqInstanceId, kDsqInstanceId);
    // A new port has the qualifier's id but no field yet; 0 stands for that.
    EXPECT_EQ(port->m_fieldId, 0u);
    // Variable and field name are compared ignoring case, so this is the port that already exists
    // and no second one is made.
    fx.flow->setStructureVarSQPort(u"ls_addr", u"city", 1);
    EXPECT_EQ(fx.flow->m_structFieldPorts.entries(), 1u);

    fx.flow->setStructureVarSQPort(u"LS_ADDR", u"CITY", 0);
    // Both names are emptied, which is what marks the port as free. The object stays at the same
    // address, so the pointer can still be read here.
    EXPECT_TRUE(port->m_variableName.isEmpty());
    EXPECT_TRUE(port->m_structureFieldName.isEmpty());
    EXPECT_EQ(fx.flow->isCorrupted(), 1);  // a freed port names no variable

    fx.flow->setStructureVarSQPort(u"LS_ADDR", u"STREET", 1);
    ASSERT_EQ(fx.flow->m_structFieldPorts.entries(), 1u);
    // STREET reuses the freed object instead of adding another, so the list stays at one entry.
    EXPECT_EQ(fx.flow->m_structFieldPorts[0], port);
    EXPECT_EQ(port->m_structureFieldName, QvUString(u"STREET"));
}

// A function instance binding the variable in one list of bindings.
TRepSAPFunctionInstance* bindingInstance(uint32_t kind, const QvUString& value, uint32_t valueKind) {
    // Gives the instance exactly one binding with the value and value kind asked for, put into the
    // list that fits its kind.
    auto* instance = new TRepSAPFunctionInstance;
    // Table bindings are of a different class from the others, so they are built apart and
    // returned early.
    if (kind == SAP_PARAM_TABLE) {
        auto* b = new TRepSAPTableInstanceParam;
        b->m_value = value;
        b->m_valueKind = valueKind;
        instance->m_tableParams.append(b);
        return instance;
    }
    // The expression below picks the list by reference; a kind that is neither import nor export
    // goes to the changing list.
    auto* b = new TRepSAPFuncInstanceParam;
    b->m_kind = kind;
    b->m_value = value;
    b->m_valueKind = valueKind;
    (kind == SAP_PARAM_IMPORT   ? instance->m_importParams
     : kind == SAP_PARAM_EXPORT ? instance->m_exportParams
                                : instance->m_changingParams)
        .append(b);
    return instance;
}

// The first question covers import, changing and table bindings, the second covers export bindings
// as well. In both, the value has to be marked as a variable.
TEST(SapProgramFlow, VariablesUsedInBindings) {
    struct Case {
        uint32_t kind;
        uint32_t valueKind;
        int ict;
        int func;
    };
    // The export row separates the two questions, 0 against 1. In the last row the text equals the
    // variable's name, but as a constant it does not count as a use.
    const Case cases[] = {
        {SAP_PARAM_IMPORT, SAP_VALUE_VARIABLE, 1, 1}, {SAP_PARAM_CHANGING, SAP_VALUE_VARIABLE, 1, 1},
        {SAP_PARAM_TABLE, SAP_VALUE_VARIABLE, 1, 1},  {SAP_PARAM_EXPORT, SAP_VALUE_VARIABLE, 0, 1},
        {SAP_PARAM_IMPORT, SAP_VALUE_CONSTANT, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        StepFixture fx;
        auto* v = new TRepSAPVariable;
        v->m_name = u"LV_A";
        fx.flow->m_variables.append(v);
        // The binding says lv_a and the variable is LV_A; the match ignores case.
        fx.flow->m_functionInstances.append(bindingInstance(c.kind, u"lv_a", c.valueKind));
        EXPECT_EQ(fx.flow->isVariableUsedInICTParams(u"LV_A"), c.ict);
        EXPECT_EQ(fx.flow->isVariableUsedInFuncParams(u"LV_A"), c.func);
        // A name that the flow does not declare is reported as unused.
        EXPECT_EQ(fx.flow->isVariableUsedInFuncParams(u"LV_UNDECLARED"), 0);
        // Bindings of a deleted function instance no longer count as a use.
        fx.flow->m_functionInstances[0]->setDeleted(1);
        EXPECT_EQ(fx.flow->isVariableUsedInICTParams(u"LV_A"), 0);
    }
}

// An export binding of a structure can fill variables field by field. Those fields count only when
// the parameter's definition says that it is a structure.
TEST(SapProgramFlow, StructureExportFieldsBindVariablesThroughTheirFields) {
    StepFixture fx;
    auto* v = new TRepSAPVariable;
    v->m_name = u"LV_CITY";
    fx.flow->m_variables.append(v);
    // The binding's own value is LS, so LV_CITY can be found only through the field added below.
    TRepSAPFunctionInstance* instance = bindingInstance(SAP_PARAM_EXPORT, u"LS", SAP_VALUE_VARIABLE);
    auto* field = new TRepSAPFuncInstanceParamFld;
    field->m_name = u"CITY";
    field->m_value = u"LV_CITY";
    field->m_valueKind = SAP_VALUE_VARIABLE;
    instance->m_exportParams[0]->m_fields.append(field);
    fx.flow->m_functionInstances.append(instance);
    EXPECT_EQ(fx.flow->isVariableUsedInFuncParams(u"LV_CITY"), 0);  // no structure definition
    TRepSAPFuncParam definition;
    definition.m_dataKind = SAP_DATA_STRUCTURE;
    instance->m_exportParams[0]->setParameter(&definition);
    EXPECT_EQ(fx.flow->isVariableUsedInFuncParams(u"LV_CITY"), 1);
    // The definition is declared after the fixture and so is destroyed before it; the link is
    // cleared so that the instance does not outlive what it points to.
    instance->m_exportParams[0]->setParameter(nullptr);
}

// A variable port stays as long as its field exists on the qualifier. A structure field port also
// needs its variable to be used in a function binding.
TEST(SapProgramFlow, SyncOutputPortsDropsPortsWhoseFieldOrUseIsGone) {
    StepFixture fx;
    auto* v = new TRepSAPVariable;
    v->m_name = u"LV_A";
    v->m_isOutputPort = 1;
    fx.flow->m_variables.append(v);
    auto addPort = [&](RWTPtrOrderedVector<TRepSAPOutputPort>& list, uint32_t fieldId, const QvUString& var) {
        auto* p = new TRepSAPOutputPort;
        p->m_fieldId = fieldId;
        p->m_variableName = var;
        list.append(p);
    };
    addPort(fx.flow->m_variablePorts, 11, u"LV_A");
    // The qualifier has no field 99, so this port has to go although its variable exists.
    addPort(fx.flow->m_variablePorts, 99, u"LV_A");
    addPort(fx.flow->m_structFieldPorts, 12, u"LV_A");  // field still there, variable unused
    fx.flow->syncOutputPorts();
    ASSERT_EQ(fx.flow->m_variablePorts.entries(), 1u);
    EXPECT_EQ(fx.flow->m_variablePorts[0]->m_fieldId, 11u);
    EXPECT_EQ(v->m_isOutputPort, 0);
    EXPECT_TRUE(fx.flow->m_structFieldPorts.isEmpty());
    // Ports are looked up by field id. Field 12 still exists, but its port was dropped, so the
    // look-up gives null.
    EXPECT_EQ(fx.flow->getSAPOutputPort(11), fx.flow->m_variablePorts[0]);
    EXPECT_EQ(fx.flow->getSAPOutputPort(12), nullptr);
}

// Copying leaves out deleted steps and variables, makes new code blocks and function instances for
// the target and looks sources up again in the target's qualifier.
TEST(SapProgramFlow, CopyMakesOwnElementsAndResolvesSourcesAgainstTheTarget) {
    StepFixture fx;
    PlacedSource s1(fx, 500, 20, u"S1", 1);
    Step* source = fx.raw(Step::SOURCE, 20, 0);
    source->setObject(s1.source);
    fx.addCodeBlock(u"C", 1);
    fx.addFunction(5, 2);
    Step* gone = fx.addCodeBlock(u"GONE", 3);
    gone->setDeleted(1);
    auto* v = new TRepSAPVariable;
    v->m_name = u"LV";
    fx.flow->m_variables.append(v);
    auto* deadVar = new TRepSAPVariable;
    deadVar->m_name = u"DEAD";
    deadVar->setDeleted(1);
    fx.flow->m_variables.append(deadVar);
    auto* name = new TRepSAPFuncName;
    name->m_functionId = 5;
    // Function names are treated differently from steps and variables: this one is marked deleted
    // and is copied all the same.
    name->setDeleted(1);
    fx.flow->m_functionNames.append(name);

    // The target's qualifier has no source instance 20.
    TERPDSQInstance otherDsq;
    otherDsq.setInstanceId(8);
    TERPDSQProgramFlowInfo target(&otherDsq);
    // Put in beforehand to show that the copy replaces the target's variables; afterwards only LV
    // is there.
    target.m_variables.append(new TRepSAPVariable);
    fx.flow->copy(&target);
    ASSERT_EQ(target.m_flowObjects.entries(), 3u);
    // Qualifier 8 has no source instance 20, so the step keeps its id but has no object. The id is
    // enough to resolve it later in a qualifier that has the instance.
    EXPECT_EQ(target.m_flowObjects[0]->getObject(), nullptr);
    EXPECT_EQ(target.m_flowObjects[0]->m_id, 20u);
    ASSERT_EQ(target.m_codeBlocks.entries(), 1u);
    EXPECT_NE(target.m_codeBlocks[0], fx.flow->m_codeBlocks[0]);
    // Step and list must share one object; a step pointing at a separate copy would drift away
    // from the list.
    EXPECT_EQ(target.m_flowObjects[1]->getObject(), target.m_codeBlocks[0]);
    ASSERT_EQ(target.m_functionInstances.entries(), 1u);
    EXPECT_EQ(target.m_flowObjects[2]->getObject(), target.m_functionInstances[0]);
    EXPECT_TRUE(target.m_flowObjects[2]->isNew());
    ASSERT_EQ(target.m_variables.entries(), 1u);
    EXPECT_EQ(target.m_variables[0]->m_name, QvUString(u"LV"));
    EXPECT_EQ(target.m_functionNames.entries(), 1u);

    // update empties first, then copies the same way.
    TERPDSQProgramFlowInfo again(&fx.dsq);
    // Copies back into a flow of the first qualifier, where id 20 resolves again and the step
    // regains its source.
    again.update(&target);
    EXPECT_EQ(again.m_flowObjects.entries(), 3u);
    EXPECT_EQ(again.m_flowObjects[0]->getObject(), s1.source);
    EXPECT_EQ(again.m_codeBlocks.entries(), 1u);
}

// Flows compare by the instance id of their qualifier and not by content; a flow without a
// qualifier is not equal to one that has it.
TEST(SapProgramFlow, FlowsAreEqualByTheirQualifier) {
    TERPDSQInstance a, b;
    a.setInstanceId(7);
    b.setInstanceId(7);
    TERPDSQProgramFlowInfo fa(&a), fb(&b), none;
    EXPECT_EQ(fa == fb, 1);
    b.setInstanceId(8);
    EXPECT_EQ(fa == fb, 0);
    EXPECT_EQ(fa == none, 0);
    Step x, y;
    x.m_id = y.m_id = 3;
    x.m_type = y.m_type = Step::FUNCTION;
    x.m_order = 1;
    y.m_order = 2;
    // Steps are equal by id and type, whatever their order, while the less-than comparison goes by
    // order. Two steps can therefore be equal and still one be less than the other.
    EXPECT_EQ(x == y, 1);
    EXPECT_EQ(x < y, 1);
    y.m_type = Step::CODEBLOCK;
    EXPECT_EQ(x == y, 0);
}

// The flow passes these questions on to the mapping's SAP information. Having none is a normal
// state, answered with -1 or null and without a misuse report.
TEST(SapProgramFlow, FunctionLookupsAskTheMappingsSapInformation) {
    StepFixture fx;
    RefAssertScope asserts;
    // A mapping without SAP information offers no functions and no structures.
    EXPECT_EQ(fx.flow->updateFunctionNames(), -1);
    EXPECT_EQ(fx.flow->syncFunctions(), -1);
    EXPECT_EQ(fx.flow->getFunction(1), nullptr);
    EXPECT_EQ(fx.flow->getStructure(u"S"), nullptr);
    EXPECT_EQ(asserts.count(), 0u);
    // This flow has no qualifier and so no way to a mapping, which is a mistake of the caller and
    // is reported.
    TERPDSQProgramFlowInfo orphan;
    EXPECT_EQ(orphan.updateFunctionNames(), -1);
    EXPECT_EQ(asserts.count(), 1u) << "a flow outside a qualifier is misuse";

    // With it, the names, functions and structures come from it.
    auto* info = new TRepSAPInfo(&fx.mapping);
    // The information is given its repository first, since the look-ups below fetch through it.
    info->changeReposit(&fx.repository);
    fx.mapping.setSAPInfo(info);
    EXPECT_EQ(fx.flow->updateFunctionNames(), 0);
    EXPECT_EQ(fx.repository.callCount("fetchSAPFunctionNames"), 1);
    // The result is null as before, but now after one real fetch, as the call count shows.
    EXPECT_EQ(fx.flow->getFunction(1), nullptr);
    EXPECT_EQ(fx.repository.callCount("fetchSAPFunction"), 1);
    EXPECT_EQ(fx.flow->getStructure(u"S"), nullptr);
    EXPECT_EQ(fx.repository.callCount("fetchSAPStructure"), 1);
}

// ---- XML ----

class SapFlowStepXmlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        installFlowMessages();
        // The mapping is the parent object of the export because source steps find their instance
        // through it.
        context.setParentObject(&fx.mapping);
    }
    StepFixture fx;
    RecordingFeedBack feedback;
    // Declared last because its initialiser takes the addresses of the repository and the feedback
    // object above.
    TXMLExportContext context{&fx.repository, nullptr, nullptr, &feedback};
};

// A step is written with its code block as child element; reading it back must give both, linked
// to each other and saved under the qualifier.
TEST_F(SapFlowStepXmlTest, CodeBlockAndFunctionStepsRoundTripWithTheirChild) {
    Step* block = fx.addCodeBlock(u"INIT", 4);
    static_cast<TRepSAPCodeBlock*>(block->getObject())->m_code = u"CLEAR X.";
    static_cast<TRepSAPCodeBlock*>(block->getObject())->m_dsqInstanceId = kDsqInstanceId;
    block->m_joinBitMap = 6;
    ExportDoc doc;
    // Receives the node that the export created, so the checks and the import can start from the
    // step's own element.
    TXMLNode handed;
    ASSERT_EQ(block->exportXMLNode(&doc.root, context, &handed), 0);
    // A code block step has no source, yet REF_SOURCE_NAME is written; the database and source
    // instance names are not.
    EXPECT_EQ(ExportDoc::attrNames(handed),
              (std::vector<std::string>{"REF_SOURCE_NAME", "TYPE", "JOINBITMAP", "ORDER", "DSQINSTNAME"}));
    EXPECT_EQ(*ExportDoc::attr(handed, u"TYPE"), QvUString(u"CODEBLOCK"));
    EXPECT_EQ(*ExportDoc::attr(handed, u"JOINBITMAP"), QvUString(u"6"));
    EXPECT_EQ(ExportDoc::childNames(handed), (std::vector<std::string>{"SAPCODEBLOCK"}));

    ImportDriver driver(&fx.repository);
    std::unique_ptr<TRepositObject> back(driver.importTree(handed, &fx.mapping));
    auto* step = dynamic_cast<Step*>(back.get());
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(driver.failed, 0);
    EXPECT_EQ(step->m_type, Step::CODEBLOCK);
    EXPECT_EQ(step->m_order, 4u);
    EXPECT_EQ(step->m_joinBitMap, 6u);
    EXPECT_EQ(step->m_dsqInstanceId, kDsqInstanceId);
    auto* child = dynamic_cast<TRepSAPCodeBlock*>(step->getObject());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->m_code, QvUString(u"CLEAR X."));
    // The step first, then its child, both saved under the qualifier.
    const auto parked = driver.parked(&fx.dsq);
    // The child's own datum is parked in addition to the step, so the assembly later meets the
    // same block twice and has to keep it once.
    ASSERT_EQ(parked.size(), 2u);
    EXPECT_EQ(parked[0].first, 74);
    EXPECT_EQ(parked[1].first, 66);
    // The step does not free its object, so outside a flow the block has to be deleted separately.
    delete child;

    // The type word is read ignoring case, so "function" gives 2. An unknown word gives type 0 and
    // not an error, while SOURCE fails because its names are missing.
    for (const char16_t* word : {u"function", u"SOURCE", u"odd"}) {
        ImportDriver d(&fx.repository);
        TXMLElement e = element(u"SAPPROGRAMFLOWOBJECT", {{u"TYPE", word}, {u"DSQINSTNAME", u"SQ_SAP"}});
        RefAssertScope asserts;
        std::unique_ptr<TRepositObject> s(d.construct(e, &fx.mapping));
        auto* typed = dynamic_cast<Step*>(s.get());
        if (QvUString(word) == QvUString(u"SOURCE")) {
            EXPECT_EQ(typed, nullptr);  // a source step needs its names
            EXPECT_NE(d.log.str().toUtf8().find("32166"), std::string::npos);
        } else {
            ASSERT_NE(typed, nullptr);
            EXPECT_EQ(typed->m_type, QvUString(word) == QvUString(u"odd") ? 0u : 2u);
        }
    }
}

// None of these steps has its object set. When the object can be found nowhere, the export fails
// with one message that depends on the step's type.
TEST_F(SapFlowStepXmlTest, StepsWithoutTheirObjectFailTheExport) {
    PlacedSource s1(fx, 500, 20, u"S1", 1);
    struct Case {
        uint32_t type;
        uint32_t id;
        const char* message;
    };
    // No source instance has id 99, and no row is stored for function or code block 3.
    const Case cases[] = {
        {Step::SOURCE, 99, "32145"}, {Step::FUNCTION, 3, "32146"}, {Step::CODEBLOCK, 3, "32147"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        feedback.texts.clear();
        Step step;
        step.m_type = c.type;
        step.m_id = c.id;
        step.m_dsqInstanceId = kDsqInstanceId;
        ExportDoc doc;
        EXPECT_EQ(step.exportXMLNode(&doc.root, context, nullptr), -1);
        ASSERT_EQ(feedback.texts.size(), 1u);
        EXPECT_EQ(feedback.texts[0], c.message);
        // The failed search must leave the step as it was.
        EXPECT_EQ(step.getObject(), nullptr);
    }
    // A source step finds its source through the mapping's instance.
    Step step;
    // Id 20 belongs to the instance placed above, so the step needs no object set beforehand.
    step.m_type = Step::SOURCE;
    step.m_id = 20;
    step.m_dsqInstanceId = kDsqInstanceId;
    ExportDoc doc;
    TXMLNode handed;
    ASSERT_EQ(step.exportXMLNode(&doc.root, context, &handed), 0);
    // Unlike a code block fetched from the repository, the source found here stays set on the
    // step.
    EXPECT_EQ(step.getObject(), s1.source);
    EXPECT_EQ(*ExportDoc::attr(handed, u"REF_SOURCE_NAME"), QvUString(u"S1"));
    EXPECT_EQ(*ExportDoc::attr(handed, u"REF_DBD_NAME"), QvUString(u"S1_DBD"));
    EXPECT_EQ(*ExportDoc::attr(handed, u"REF_SOURCEINSTNAME"), QvUString(u"SI_S1"));
    EXPECT_EQ(*ExportDoc::attr(handed, u"TYPE"), QvUString(u"SOURCE"));
}

// A code block missing from the step is fetched for this one export, and the step does not keep
// it.
TEST_F(SapFlowStepXmlTest, AStepWithoutItsObjectExportsTheFetchedRowAndKeepsNothing) {
    TRepSAPCodeBlock stored;
    stored.m_id = 3;
    stored.m_name = u"FETCHED";
    stored.m_dsqInstanceId = kDsqInstanceId;
    TRepSAPCodeBlock other;
    other.m_id = 4;
    other.m_name = u"OTHER";
    // The row with id 4 comes first, so taking the first row instead of the one with the step's id
    // 3 would export OTHER.
    fx.repository.storeSAPRows("fetchSAPInfoPart4", kFolderId, 40, 0, {&other, &stored});
    Step step;
    step.m_type = Step::CODEBLOCK;
    step.m_id = 3;
    step.m_dsqInstanceId = kDsqInstanceId;
    ExportDoc doc;
    TXMLNode handed;
    ASSERT_EQ(step.exportXMLNode(&doc.root, context, &handed), 0);
    // Still null after a successful export: the fetched rows are used for writing only.
    EXPECT_EQ(step.getObject(), nullptr);
    TXMLNode child = handed.getFirstChild();
    ASSERT_FALSE(child.isEmpty());
    EXPECT_EQ(*ExportDoc::attr(child, u"NAME"), QvUString(u"FETCHED"));
    EXPECT_EQ(fx.repository.callCount("fetchSAPInfoPart4"), 1);

    // A failed fetch fails the export; the rows it brought are freed (sanitizer build).
    fx.repository.setResult("fetchSAPInfoPart4", -1);
    feedback.texts.clear();
    EXPECT_EQ(step.exportXMLNode(&doc.root, context, nullptr), -1);
    // A failing fetch gives -1 but sends no text to the feedback, unlike a fetch that succeeds
    // without the row.
    EXPECT_TRUE(feedback.texts.empty());
}

// Every failing step must return null, count one failure and leave nothing parked under the
// qualifier.
TEST_F(SapFlowStepXmlTest, ImportErrorsOfAStep) {
    struct Case {
        const char* what;
        TXMLElement element;
        const char* message;
        // The number of misuse reports expected. It is 0 for errors in the document and 2 where a
        // source is looked up without the import pass that would resolve it.
        size_t asserts;
    };
    const Case cases[] = {
        {"no qualifier", element(u"SAPPROGRAMFLOWOBJECT", {{u"TYPE", u"CODEBLOCK"}}), "32158", 0},
        {"unknown qualifier",
         element(u"SAPPROGRAMFLOWOBJECT", {{u"TYPE", u"CODEBLOCK"}, {u"DSQINSTNAME", u"SQ_NO"}}), "32158", 0},
        {"source without instance name",
         element(u"SAPPROGRAMFLOWOBJECT", {{u"TYPE", u"SOURCE"},
                                           {u"REF_SOURCE_NAME", u"S1"},
                                           {u"REF_DBD_NAME", u"D"},
                                           {u"DSQINSTNAME", u"SQ_SAP"}}),
         "32166", 0},
        // The import pass resolves imported sources; without it none is found.
        {"source not imported",
         element(u"SAPPROGRAMFLOWOBJECT", {{u"TYPE", u"SOURCE"},
                                           {u"REF_SOURCE_NAME", u"S1"},
                                           {u"REF_DBD_NAME", u"D"},
                                           {u"REF_SOURCEINSTNAME", u"SI_S1"},
                                           {u"DSQINSTNAME", u"SQ_SAP"}}),
         "32001 S1 D", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope asserts;
        ImportDriver d(&fx.repository);
        EXPECT_EQ(d.construct(c.element, &fx.mapping), nullptr);
        EXPECT_EQ(d.failed, 1);
        EXPECT_NE(d.log.str().toUtf8().find(c.message), std::string::npos) << d.log.str().toUtf8();
        EXPECT_TRUE(d.parked(&fx.dsq).empty());
        EXPECT_EQ(asserts.count(), c.asserts);
    }
}

// ---- assembly after import ----

TEST(SapFlowAssembly, TheQualifierBuildsItsFlowFromWhatWasSavedUnderIt) {
    // Saves objects the way an import does and lets the qualifier build its flow from them, with
    // duplicates and an odd order of arrival included.
    MappingFixture fx;
    ImportDriver d(&fx.repository);
    auto context = d.makeContext(element(u"X", {}), &fx.mapping);
    // A code-block step with its block, the block's own datum, a function instance alone, two
    // equal variables, both kinds of port and a source instance.
    auto* block = new TRepSAPCodeBlock;
    block->m_name = u"B";
    auto* step = new Step;
    step->m_type = Step::CODEBLOCK;
    // The step is linked to its block here, as reading a child element would do; the assembly can
    // then give both the same id.
    step->setObject(block);
    auto* function = new TRepSAPFunctionInstance;
    function->m_functionInstanceId = 9;
    auto* v1 = new TRepSAPVariable;
    v1->m_name = u"LV";
    auto* v2 = new TRepSAPVariable;
    v2->m_name = u"lv";
    auto* plain = new TRepSAPOutputPort;
    plain->m_fieldId = 11;
    auto* structured = new TRepSAPOutputPort;
    structured->m_fieldId = 12;
    structured->m_structureFieldName = u"CITY";
    // A source named before its instance was read: the datum carries the name only.
    PlacedSource source(fx, 600, 20, u"T", 6);
    // Taken off the qualifier so that its presence at the end can come only from the assembly.
    fx.dsq.removeSourceInstance(&source.instance);
    // The block appears before and after its step. The last entry has no object; it stands for the
    // source instance and is saved with the name si_t alone.
    const std::pair<int, TRepositObject*> saved[] = {{66, block},    {74, step},       {66, block},
                                                     {71, function}, {79, v1},         {79, v2},
                                                     {72, plain},    {72, structured}, {0, nullptr}};
    // The block's own datum arrives before its step here: it is kept once all the same.
    for (const auto& [id, object] : saved)
        context->saveData(&fx.dsq, new TXmlImpStoreData(id, id == 0 ? QvUString(u"si_t") : QvUString(), object));

    // Called with 0 the qualifier does nothing and the saved data stays; the call with 8 starts
    // the assembly.
    fx.dsq.onPostCreate(0, context.get());
    EXPECT_EQ(fx.dsq.getProgramFlowInfo(), nullptr);
    fx.dsq.onPostCreate(8, context.get());
    TERPDSQProgramFlowInfo* flow = fx.dsq.getProgramFlowInfo();
    ASSERT_NE(flow, nullptr);
    ASSERT_EQ(flow->m_flowObjects.entries(), 1u);
    // Neither had an id before. Step and block are both given 1, the first free id for code
    // blocks.
    EXPECT_EQ(step->m_id, 1u);
    EXPECT_EQ(block->m_id, 1u);
    EXPECT_TRUE(block->isNew() && block->isModified());
    // Only the block is marked as new here, in contrast to a step inserted with the flag for a new
    // one, where both are.
    EXPECT_FALSE(step->isNew());
    EXPECT_EQ(flow->m_codeBlocks.entries(), 1u);
    EXPECT_EQ(flow->m_functionInstances.entries(), 1u);
    EXPECT_EQ(flow->m_variables.entries(), 1u);  // the equal one was not kept
    ASSERT_EQ(flow->m_variablePorts.entries(), 1u);
    // The structure field name decides the list: a port without one is a variable port, a port
    // with one belongs to the structure fields.
    EXPECT_EQ(flow->m_variablePorts[0], plain);
    ASSERT_EQ(flow->m_structFieldPorts.entries(), 1u);
    EXPECT_EQ(flow->m_structFieldPorts[0], structured);
    // The datum named si_t in lower case, so the instance was found by name ignoring case and
    // attached to the qualifier again.
    EXPECT_EQ(fx.dsq.getSourceInstance(20), &source.instance);
    // Taken off while the placed source and the import context still exist; both are declared
    // after the fixture and so are destroyed before it.
    fx.dsq.setProgramFlowInfo(nullptr);
}

// A variable saved without any step gives no flow to hold it. The qualifier stays without one, and
// the leftover is reported once as misuse.
TEST(SapFlowAssembly, ElementsWithoutAStepAreReported) {
    MappingFixture fx;
    ImportDriver d(&fx.repository);
    auto context = d.makeContext(element(u"X", {}), &fx.mapping);
    context->saveData(&fx.dsq, new TXmlImpStoreData(79, QvUString(), new TRepSAPVariable));
    RefAssertScope asserts;
    fx.dsq.onPostCreate(8, context.get());
    EXPECT_EQ(fx.dsq.getProgramFlowInfo(), nullptr);
    EXPECT_EQ(asserts.count(), 1u);
}

}  // namespace
