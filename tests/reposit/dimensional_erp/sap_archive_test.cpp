// The archive forms of the SAP classes: which tags are written, what a reader skips, objects
// that travel with their referrers, and populated objects under truncation and flipped bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "reposit/dimensional_erp/tsapflow.h"
#include "reposit/dimensional_erp/tsapinfo.h"
#include "reposit/platform/serial/qvarchive.h"
#include "tests/host/refassert.h"
#include "tests/reposit/dimensional_erp/sap_testkit.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/hostilebytes.h"

namespace {

using namespace sap_test;
using msgs_test::blockTags;
using msgs_test::Bytes;
using msgs_test::readRoot;
using msgs_test::writeRoot;
using msgs_test::writeScripted;

// Hands back a raw pointer that the caller must give an owner: a `unique_ptr`, a parameter's
// `hold`, or an information's structure list. `fields` sets how many fields are made, so 2 gives
// F0 and F1 with orders 0 and 1. With 0 the loop adds nothing and the list stays empty, which the
// tag test relies on.
TRepSAPStructure* makeStructure(uint32_t id, const QvUString& name, int fields) {
    auto* s = new TRepSAPStructure(3, id, name);
    s->setSecondText(u"second");
    for (int i = 0; i < fields; ++i) {
        auto* f = new TRepSAPStructureField;
        f->m_name = QvUString::format(u"F%d", i);
        f->m_datatype = kChar;
        f->m_order = static_cast<uint32_t>(i);
        s->m_fields.append(f);
    }
    return s;
}

// A function whose three scalar parameters and one table parameter share one structure that
// travels with the function (held by the first parameter that met it).
std::unique_ptr<TRepSAPFunction> functionWithStructure() {
    auto f = std::make_unique<TRepSAPFunction>(u"BAPI", u"desc");
    f->setFunctionId(21);
    f->setThirdText(u"third");
    TRepSAPStructure* shared = makeStructure(5, u"S", 2);
    // Kinds 1, 2 and 4 are the scalar ones, and `getParamList` finds the list for each. Kind 3 is
    // left out because the table parameter below carries it and goes into a list of its own.
    for (uint32_t kind : {1u, 2u, 4u}) {
        auto* p = new TRepSAPFuncParam;
        p->m_name = QvUString::format(u"P%u", kind);
        p->m_kind = kind;
        p->m_definition = u"S";
        // Exactly one parameter may own the structure. Kind 1 comes first in the loop and takes it
        // with `hold`; the others only point at it. A second `hold` would give the same structure
        // two owners, and both would free it.
        if (kind == 1)
            p->m_structure.hold(shared);
        else
            p->setStructure(shared);
        f->getParamList(kind)->append(p);
    }
    auto* t = new TRepSAPTableParam;
    t->m_name = u"T";
    t->m_kind = 3;
    t->setStructure(shared);
    f->m_tableParams.append(t);
    return f;
}

// Builds the function first and binds to its parameters while a local pointer still owns it. The
// bindings borrow those parameters, so the instance has to end up owning the same function object,
// not a copy of it.
std::unique_ptr<TRepSAPFunctionInstance> instanceWithFunction() {
    auto inst = std::make_unique<TRepSAPFunctionInstance>();
    auto function = functionWithStructure();
    // Matches the id `functionWithStructure` sets, so the instance and the function it carries
    // agree.
    inst->m_functionId = 21;
    inst->m_functionInstanceId = 2;
    inst->m_dsqInstanceId = 7;
    auto* b = new TRepSAPFuncInstanceParam;
    b->m_name = u"P1";
    b->m_kind = 1;
    b->setParameter(function->m_importParams[0]);
    auto* fld = new TRepSAPFuncInstanceParamFld;
    fld->m_name = u"F0";
    fld->m_value = u"x";
    b->m_fields.append(fld);
    inst->m_importParams.append(b);
    auto* t = new TRepSAPTableInstanceParam;
    t->m_name = u"T";
    t->m_number = 4;
    t->setParameter(function->m_tableParams[0]);
    inst->m_tableParams.append(t);
    // `release` and `hold` move ownership into the instance without moving the function itself, so
    // the parameter pointers taken above stay valid. Were the local pointer to keep the function,
    // it would be freed on return and both bindings would dangle.
    inst->m_function.hold(function.release());
    return inst;
}

// Pins down which tags each class writes, in order, so a change to the archive form shows up here
// even when the reader and writer still agree with each other. Each pair compares a bare object
// with a filled one: a structure gains tag 5 with its first field, and never writes tag 1.
TEST(SapArchive, WrittenTagsLeaveOutEmptyListsAndUnsetReferences) {
    std::unique_ptr<TRepSAPStructure> bare(makeStructure(12, u"S", 0));
    EXPECT_EQ(blockTags(*bare, 1), (std::vector<short>{0, 2, 3, 4}));
    std::unique_ptr<TRepSAPStructure> full(makeStructure(12, u"S", 1));
    EXPECT_EQ(blockTags(*full, 1), (std::vector<short>{0, 2, 3, 4, 5}));

    TRepSAPFunction function;
    EXPECT_EQ(blockTags(function, 1), (std::vector<short>{0, 2, 3, 4, 5}));
    auto withParams = functionWithStructure();
    // Filling the parameter lists adds tags 6 to 9 to the five that a bare function writes.
    EXPECT_EQ(blockTags(*withParams, 1), (std::vector<short>{0, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(blockTags(*withParams->m_importParams[0], 1),
              (std::vector<short>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // Tag 11 is the structure reference. The filled parameter above has it, while a default one
    // stops at 10 because no structure is set.
    EXPECT_EQ(blockTags(TRepSAPFuncParam(), 1), (std::vector<short>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(blockTags(TRepSAPTableParam(), 1), (std::vector<short>{0, 1, 2, 3, 4}));

    TRepSAPFunctionInstance inst;
    EXPECT_EQ(blockTags(inst, 1), (std::vector<short>{0, 2, 3}));
    auto populated = instanceWithFunction();
    // Tag 1 is the function, 4 the list with the one scalar binding and 7 the table binding. Tags
    // 5 and 6 stay out because the lists behind them are empty.
    EXPECT_EQ(blockTags(*populated, 1), (std::vector<short>{0, 1, 2, 3, 4, 7}));
    EXPECT_EQ(blockTags(TRepSAPTableInstanceParam(), 1), (std::vector<short>{0, 2, 3, 4, 5}));
    EXPECT_EQ(blockTags(TRepSAPVariable(), 1), (std::vector<short>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(blockTags(TRepSAPOutputPort(), 1), (std::vector<short>{0, 1, 2, 3}));
    EXPECT_EQ(blockTags(TRepSAPCodeBlock(), 1), (std::vector<short>{0, 1, 2, 3, 4}));
}

TEST(SapArchive, StructureWithoutFieldsReadsBackEmptyAndTagOneIsSkipped) {
    const Bytes bytes = writeScripted(CLASSID_TRepSAPStructure, [](QvArchive& ar) {
        // The base class's block goes first and the class's own tagged block follows. Every
        // scripted body here keeps that order.
        TRepositObject().serialize(ar);
        ar.writeObjectBegin();
        ar.writeUInt(0, 3);
        ar.writeUInt(1, 777);  // not written by this version; passed over
        ar.writeString(2, u"S");
        ar.writeUInt(3, 12);
        ar.writeString(4, u"two");
        ar.writeObjectEnd();
    });
    auto object = readRoot(bytes);
    auto* s = dynamic_cast<TRepSAPStructure*>(object.get());
    ASSERT_NE(s, nullptr);
    // The value 777 from tag 1 must land in no field: the subject id still comes from tag 0 and
    // the structure id from tag 3. Tag 5 was never written, so the field list stays empty.
    EXPECT_EQ(s->getSubjectId(0), 3u);
    EXPECT_EQ(s->getStructureId(), 12u);
    EXPECT_EQ(s->getName(), QvUString(u"S"));
    EXPECT_EQ(s->getSecondText(), QvUString(u"two"));
    EXPECT_TRUE(s->m_fields.isEmpty());
}

TEST(SapArchive, AFunctionBringsItsStructureAlongAndHandsItOver) {
    auto function = functionWithStructure();
    const Bytes bytes = writeRoot(*function);
    auto object = readRoot(bytes);
    auto* back = dynamic_cast<TRepSAPFunction*>(object.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getThirdText(), QvUString(u"third"));
    TRepSAPStructure* s = back->m_importParams[0]->getStructure();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_fields.entries(), 2u);
    // One structure, met once and referred to after.
    EXPECT_EQ(back->m_exportParams[0]->getStructure(), s);
    EXPECT_EQ(back->m_tableParams[0]->getStructure(), s);
    // Writing the copy again gives the same bytes only if the structure is still shared. Had the
    // reader made one for each parameter, the second write would hold several structures instead
    // of one and its references.
    EXPECT_EQ(writeRoot(*back), bytes);

    RWTValOrderedVector<TRepSAPStructure*> list;
    // Four parameters refer to the structure, yet the list gets it once. Gathering also takes it
    // away from the parameter that held it, which is why the caller must own the entry and why the
    // first import parameter answers null afterwards.
    back->gatherAllDefinitions(&list);
    ASSERT_EQ(list.entries(), 1u);
    std::unique_ptr<TRepSAPStructure> taken(list[0]);  // the caller's now
    EXPECT_EQ(back->m_importParams[0]->getStructure(), nullptr);
}

TEST(SapArchive, AnInstanceCarriesItsFunctionAndItsBindingsReferToItsParameters) {
    auto inst = instanceWithFunction();
    const Bytes bytes = writeRoot(*inst);
    auto object = readRoot(bytes);
    auto* back = dynamic_cast<TRepSAPFunctionInstance*>(object.get());
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->getFunction(), nullptr);
    // Compares pointers, not contents: a binding must refer to the very parameter inside the
    // function that was read. This works because the function travels under tag 1, ahead of the
    // bindings under tags 4 and 7, so its parameters are already known when a binding names them.
    EXPECT_EQ(back->m_importParams[0]->getParameter(), back->getFunction()->m_importParams[0]);
    EXPECT_EQ(back->m_tableParams[0]->getParameter(), back->getFunction()->m_tableParams[0]);
    EXPECT_EQ(back->m_tableParams[0]->m_number, 4u);
    EXPECT_EQ(writeRoot(*back), bytes);
}

// Hostile forms that must fail cleanly: a reference of another kind, and a repeated reference
// (which would free what a borrower already points at).
TEST(SapArchive, ReferencesOfAnotherKindOrGivenTwiceFailTheRead) {
    const std::function<void(QvArchive&)> bodies[] = {
        [](QvArchive& ar) {
            TRepositObject().serialize(ar);
            ar.writeObjectBegin();
            ar.writeString(0, u"P");
            TRepSAPCodeBlock wrong;
            // Tag 11 is due a structure, so a code block there must fail on its kind even though
            // it is itself a well-formed object.
            ar.writeObject(11, &wrong);
            ar.writeObjectEnd();
        },
        [](QvArchive& ar) {
            TRepositObject().serialize(ar);
            ar.writeObjectBegin();
            TRepSAPStructure first, second;
            ar.writeObject(11, &first);
            ar.writeObject(11, &second);
            ar.writeObjectEnd();
        },
    };
    for (const auto& body : bodies) {
        RefAssertScope asserts;
        // A null root means the whole read was given up; no half-filled parameter comes back.
        EXPECT_EQ(readRoot(writeScripted(CLASSID_TRepSAPFuncParam, body)), nullptr);
    }
}

// A null where a step's object is due reads as the tag's absence: a step without its object,
// as one whose object stays with the mapping, and no misuse report.
TEST(SapArchive, AStepWhoseObjectIsNullReadsWithoutOne) {
    // Opened before the bytes are made, so the zero count checked at the end covers writing the
    // null as well as reading it.
    RefAssertScope asserts;
    const Bytes bytes = writeScripted(CLASSID_TRepSAPProgramFlowObject, [](QvArchive& ar) {
        TRepositObject().serialize(ar);
        ar.writeObjectBegin();
        ar.writeUInt(0, 4);
        ar.writeUInt(1, TRepSAPProgramFlowObject::FUNCTION);
        ar.writeObject(5, nullptr);
        ar.writeObjectEnd();
    });
    std::unique_ptr<TObject> read = readRoot(bytes);
    auto* step = dynamic_cast<TRepSAPProgramFlowObject*>(read.get());
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->m_id, 4u);
    EXPECT_EQ(step->m_object, nullptr);
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

// The same for the mapping an SAP information refers to.
TEST(SapArchive, AnInformationWhoseMappingIsNullReadsWithoutOne) {
    RefAssertScope asserts;
    const Bytes bytes = writeScripted(CLASSID_TRepSAPInfo, [](QvArchive& ar) {
        TRepositObject().serialize(ar);
        ar.writeObjectBegin();
        ar.writeUInt(2, 40);
        ar.writeObject(3, nullptr);
        ar.writeObjectEnd();
    });
    std::unique_ptr<TObject> read = readRoot(bytes);
    auto* info = dynamic_cast<TRepSAPInfo*>(read.get());
    ASSERT_NE(info, nullptr);
    // The mapping id comes from its own tag, 2, so it survives although the mapping under tag 3 is
    // null.
    EXPECT_EQ(info->getMappingId(), 40u);
    EXPECT_EQ(info->getMapping(), nullptr);
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

TEST(SapArchive, AListMayNotClaimAnObjectAReferenceAlreadyHolds) {
    // The binding meets the parameter first and holds it; the function's list then claims it too.
    const Bytes bytes = writeScripted(CLASSID_TRepSAPFunctionInstance, [](QvArchive& ar) {
        TRepSAPFunction function;
        auto* p = new TRepSAPFuncParam;
        p->m_kind = 1;
        function.m_importParams.append(p);
        TRepSAPFuncInstanceParam binding;
        binding.setParameter(p);
        TRepositObject().serialize(ar);
        ar.writeObjectBegin();
        // Writes the binding list, tag 4, before the function, tag 1, the reverse of what an
        // instance writes for itself. That order makes the binding the first to meet the
        // parameter.
        const unsigned h = ar.writeArrayBegin(4, 1);
        ar.writeArrayElement(&binding);
        ar.writeArrayEnd(h);
        ar.writeObject(1, &function);
        ar.writeObjectEnd();
    });
    RefAssertScope asserts;
    // If the read were accepted, the binding and the function's list would both own the one
    // parameter and free it twice.
    EXPECT_EQ(readRoot(bytes), nullptr);
}

// A flow whose steps carry the function instance and code block the flow's lists hold, with a
// variable, ports of both kinds and a function name.
std::unique_ptr<TERPDSQProgramFlowInfo> populatedFlow() {
    auto flow = std::make_unique<TERPDSQProgramFlowInfo>();
    auto* block = new TRepSAPCodeBlock;
    block->m_name = u"C";
    EXPECT_EQ(0, flow->insertProgramFlowObject(new TRepSAPProgramFlowObject(nullptr, block), 1));
    EXPECT_EQ(0, flow->insertProgramFlowObject(
                     new TRepSAPProgramFlowObject(nullptr, instanceWithFunction().release()), 1));
    auto* v = new TRepSAPVariable;
    v->m_name = u"V";
    flow->m_variables.append(v);
    // Each list gets a port of its own, since one object may not sit in two owning lists. Both
    // ports name V, the variable added just above.
    for (auto* list : {&flow->m_variablePorts, &flow->m_structFieldPorts}) {
        auto* p = new TRepSAPOutputPort;
        p->m_fieldId = 11;
        p->m_variableName = u"V";
        list->append(p);
    }
    auto* n = new TRepSAPFuncName;
    n->m_name = u"F";
    flow->m_functionNames.append(n);
    return flow;
}

// An SAP information with cached structures and functions and pending rows of every kind.
std::unique_ptr<TRepSAPInfo> populatedInfo() {
    SapRepository repository;
    TRepSAPCodeBlock block;
    block.m_id = 1;
    TRepSAPProgramFlowObject step(nullptr, &block);
    step.m_dsqInstanceId = 7;
    TRepSAPVariable v;
    v.m_name = u"V";
    TRepSAPOutputPort port;
    port.m_fieldId = 11;
    // The rows are stored under the keys 1, 2, 0, the same values `fetchInfoOnly` is called with
    // below; with other keys the fetch would not meet them. The rows are locals declared in this
    // function, so they are still alive when the fetch runs.
    repository.storeSAPRows("fetchSAPInfoPart2", 1, 2, 0, {&v});
    repository.storeSAPRows("fetchSAPInfoPart3", 1, 2, 0, {&port});
    repository.storeSAPRows("fetchSAPInfoPart4", 1, 2, 0, {&block});
    repository.storeSAPRows("fetchSAPInfoPart5", 1, 2, 0, {&step});
    auto info = std::make_unique<TRepSAPInfo>();
    info->changeReposit(&repository);
    EXPECT_EQ(info->fetchInfoOnly(1, 2, 0), 0);
    // Nothing keeps the repository that goes out of scope here.
    info->changeReposit(nullptr);
    // Each pending row has its own repository pointer, so clearing the information's is not
    // enough. A row left out here would point at a destroyed repository once the function returns.
    for (TRepSAPVariable* row : *info->pendingVariables()) row->changeReposit(nullptr);
    for (TRepSAPOutputPort* row : *info->pendingOutputPorts()) row->changeReposit(nullptr);
    for (TRepSAPCodeBlock* row : *info->pendingCodeBlocks()) row->changeReposit(nullptr);
    for (TRepSAPProgramFlowObject* row : *info->pendingFlowObjects()) row->changeReposit(nullptr);
    // This structure and the one inside the function below have the same id and name but are
    // separate objects, so each needs its own owner: the information's list for one, the
    // function's first parameter for the other.
    info->m_structures.append(makeStructure(5, u"S", 2));
    info->m_functions.append(functionWithStructure().release());
    return info;
}

// Populated objects of every class: each writes, reads back to the same bytes, fails cleanly
// when cut anywhere, and survives flipped bytes.
std::vector<std::pair<const char*, std::function<std::unique_ptr<TObject>()>>> populated() {
    // Gives factories rather than objects, so nothing is built until a case runs and each case
    // owns a fresh object. The name only labels failures. When adding a class, set its fields to
    // values other than the defaults: a field the reader drops would otherwise be written back
    // unchanged and the byte comparison would miss it.
    return {
        {"structure", [] { return std::unique_ptr<TObject>(makeStructure(12, u"S", 3)); }},
        {"function", [] { return std::unique_ptr<TObject>(functionWithStructure().release()); }},
        {"instance", [] { return std::unique_ptr<TObject>(instanceWithFunction().release()); }},
        {"function name",
         [] {
             auto n = std::make_unique<TRepSAPFuncName>();
             n->m_name = u"F";
             n->m_functionId = 4;
             return std::unique_ptr<TObject>(n.release());
         }},
        {"variable",
         [] {
             auto v = std::make_unique<TRepSAPVariable>();
             v->m_name = u"V";
             v->m_subtype = 3;
             v->m_datatype = kChar;
             v->m_isOutputPort = 1;
             v->m_dsqInstanceId = 7;
             return std::unique_ptr<TObject>(v.release());
         }},
        {"port",
         [] {
             auto p = std::make_unique<TRepSAPOutputPort>();
             p->m_fieldId = 11;
             p->m_variableName = u"V";
             return std::unique_ptr<TObject>(p.release());
         }},
        {"code block",
         [] {
             auto c = std::make_unique<TRepSAPCodeBlock>();
             c->m_name = u"C";
             c->m_code = u"X = 1.";
             c->m_id = 3;
             return std::unique_ptr<TObject>(c.release());
         }},
        {"flow step",
         [] {
             // A step with no object set; steps that carry one are covered by the flow entry
             // below.
             auto step = std::make_unique<TRepSAPProgramFlowObject>();
             step->m_id = 2;
             step->m_type = TRepSAPProgramFlowObject::SOURCE;
             step->m_joinBitMap = 6;
             step->m_order = 1;
             step->m_dsqInstanceId = 7;
             return std::unique_ptr<TObject>(step.release());
         }},
        {"flow", [] { return std::unique_ptr<TObject>(populatedFlow().release()); }},
        {"SAP information", [] { return std::unique_ptr<TObject>(populatedInfo().release()); }},
    };
}

TEST(SapArchive, PopulatedObjectsRoundTripAndSurviveHostileBytes) {
    for (const auto& [name, make] : populated()) {
        SCOPED_TRACE(name);
        std::unique_ptr<TObject> object = make();
        const Bytes whole = writeRoot(*object);
        // Empty bytes would leave nothing to cut or flip, so the checks below would prove nothing.
        ASSERT_FALSE(whole.empty());
        {
            // The inner block ends the assert scope before the damaged bytes are tried, so the
            // demand for zero reports applies to the intact form alone.
            RefAssertScope asserts;
            auto back = readRoot(whole);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(writeRoot(*back), whole);
            EXPECT_EQ(asserts.count(), 0u);
        }
        // A damaged copy may still happen to read, so either outcome is accepted as long as it
        // does no harm.
        expectHostileBytesReadOrFailWithoutHarm(whole, readRoot, writeRoot);
    }
}

}  // namespace
