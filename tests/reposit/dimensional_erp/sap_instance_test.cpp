// SAP function instances and their parameter bindings: copy, look-ups, XML import and export.

#include <gtest/gtest.h>

#include "tests/host/refassert.h"
#include "tests/reposit/dimensional_erp/sap_testkit.h"

namespace {

using namespace sap_test;

// Exercises function instances first as plain objects and then through XML import and export.
// Helper functions build heap-allocated bindings that the tests append to an instance's four
// lists, and makeFunction supplies the definition those bindings resolve against. The XML tests
// share a fixture whose driver constructs the function under the mapping before anything else,
// because a SAPFUNCTIONINSTANCE element finds its function among the data parked there. Import
// failures are judged by three signs together: a null result, the driver's failure count and the
// message number in its log. Misuse reports are counted apart from these, so that a bad document
// and a bad caller stay distinguishable.
TRepSAPFuncInstanceParam* binding(const QvUString& name, uint32_t kind, uint32_t valueKind = 1) {
    auto* b = new TRepSAPFuncInstanceParam;
    b->m_name = name;
    b->m_kind = kind;
    b->m_value = u"v_" + name;
    b->m_valueKind = valueKind;
    return b;
}

// The value takes the prefix "fv_" where a parameter binding takes "v_", so field F1 holds "fv_F1"
// and a mix-up of the two levels shows in a comparison. The caller appends the object to a list
// and does not delete it.
TRepSAPFuncInstanceParamFld* fieldBinding(const QvUString& name, uint32_t valueKind = 2) {
    auto* f = new TRepSAPFuncInstanceParamFld;
    f->m_name = name;
    f->m_value = u"fv_" + name;
    f->m_valueKind = valueKind;
    return f;
}

// A function BAPI_READ with IN (import), OUT (export), CHG (changing) and ROWS (table).
std::unique_ptr<TRepSAPFunction> makeFunction() {
    auto f = std::make_unique<TRepSAPFunction>(u"BAPI_READ", u"");
    // Only the plain object tests see 31; the XML fixture sets its own id after copying this
    // function.
    f->setFunctionId(31);
    const std::pair<const char16_t*, uint32_t> params[] = {{u"IN", 1}, {u"OUT", 2}, {u"CHG", 4}};
    // getParamList picks the list by kind, so IN with kind 1 lands in m_importParams and is its
    // element 0, which later tests rely on when they compare definitions.
    for (const auto& [name, kind] : params) {
        auto* p = new TRepSAPFuncParam;
        p->m_name = name;
        p->m_kind = kind;
        f->getParamList(kind)->append(p);
    }
    // Table parameters have a class of their own, so this one goes straight into m_tableParams
    // instead of through the loop above.
    auto* t = new TRepSAPTableParam;
    t->m_name = u"ROWS";
    t->m_kind = 3;
    f->m_tableParams.append(t);
    return f;
}

// Each getter searches its own list only and compares names with case. That differs from the
// import, where the function and qualifier names of an instance are matched ignoring case.
TEST(SapFunctionInstance, LookUpsAreExactPerList) {
    TRepSAPFunctionInstance inst;
    inst.m_importParams.append(binding(u"A", 1));
    inst.m_exportParams.append(binding(u"B", 2));
    inst.m_changingParams.append(binding(u"C", 4));
    auto* t = new TRepSAPTableInstanceParam;
    t->m_name = u"T";
    inst.m_tableParams.append(t);
    EXPECT_EQ(inst.getImportParam(u"A"), inst.m_importParams[0]);
    EXPECT_EQ(inst.getImportParam(u"a"), nullptr);
    // B exists, but among the export bindings, so the import look-up must not find it.
    EXPECT_EQ(inst.getImportParam(u"B"), nullptr);
    EXPECT_EQ(inst.getExportParam(u"B"), inst.m_exportParams[0]);
    EXPECT_EQ(inst.getChangingParam(u"C"), inst.m_changingParams[0]);
    EXPECT_EQ(inst.getTableParam(u"T"), t);
    // Fields hang below a binding and follow the same exact rule: F is found, f is not.
    inst.m_importParams[0]->m_fields.append(fieldBinding(u"F"));
    EXPECT_EQ(inst.m_importParams[0]->getParamField(u"F"), inst.m_importParams[0]->m_fields[0]);
    EXPECT_EQ(inst.m_importParams[0]->getParamField(u"f"), nullptr);
}

// A table binding starts out with the table kind 3 already set, so code that creates one and
// leaves m_kind alone, as the export test does, still has a binding of the right kind.
TEST(SapFunctionInstance, DefaultsOfATableBinding) {
    TRepSAPTableInstanceParam t;
    EXPECT_EQ(t.m_kind, 3u);
    EXPECT_EQ(t.m_valueKind, 2u);
    EXPECT_EQ(t.m_number, 0u);
}

// Copying a whole instance replaces the target's bindings. All four target lists are filled
// beforehand, so a list that was merely appended to, or skipped because the source's is empty,
// would show in the counts.
TEST(SapFunctionInstance, CopyLeavesExactlyTheSourceBindings) {
    auto function = makeFunction();
    TRepSAPFunctionInstance source;
    source.m_functionId = 31;
    source.setFunction(function.get());
    source.m_functionInstanceId = 4;
    source.m_dsqInstanceId = kDsqInstanceId;
    source.m_importParams.append(binding(u"IN", 1));
    // The link to the definition is a plain pointer into the function; the copy must point at the
    // same definition and not at a duplicate.
    source.m_importParams[0]->setParameter(function->m_importParams[0]);
    source.m_importParams[0]->m_fields.append(fieldBinding(u"F1"));
    auto* t = new TRepSAPTableInstanceParam;
    t->m_name = u"ROWS";
    t->m_kind = 3;
    t->m_number = 5;
    source.m_tableParams.append(t);

    TRepSAPFunctionInstance target;
    target.m_importParams.append(binding(u"OLD1", 1));
    target.m_exportParams.append(binding(u"OLD2", 2));
    target.m_changingParams.append(binding(u"OLD3", 4));
    auto* oldTable = new TRepSAPTableInstanceParam;
    oldTable->m_name = u"OLDT";
    target.m_tableParams.append(oldTable);

    // The receiver is the source and the argument the target, the reverse of an assignment.
    source.copy(&target);
    EXPECT_EQ(target.m_functionId, 31u);
    EXPECT_EQ(target.getFunction(), function.get());
    EXPECT_EQ(target.m_functionInstanceId, 4u);
    EXPECT_EQ(target.m_dsqInstanceId, kDsqInstanceId);
    ASSERT_EQ(target.m_importParams.entries(), 1u);
    EXPECT_EQ(target.m_importParams[0]->m_name, QvUString(u"IN"));
    // Binding and definition are treated differently: the target gets a binding object of its own,
    // yet getParameter returns the very pointer the source holds.
    EXPECT_NE(target.m_importParams[0], source.m_importParams[0]);
    EXPECT_EQ(target.m_importParams[0]->getParameter(), function->m_importParams[0]);
    ASSERT_EQ(target.m_importParams[0]->m_fields.entries(), 1u);
    EXPECT_EQ(target.m_importParams[0]->m_fields[0]->m_value, QvUString(u"fv_F1"));
    // The source has no export or changing bindings, so OLD2 and OLD3 must be gone and not left
    // over.
    EXPECT_EQ(target.m_exportParams.entries(), 0u);
    EXPECT_EQ(target.m_changingParams.entries(), 0u);
    ASSERT_EQ(target.m_tableParams.entries(), 1u);
    EXPECT_EQ(target.m_tableParams[0]->m_name, QvUString(u"ROWS"));
}

// Copying a single table binding is narrower than copying an instance: name, value and value kind
// are overwritten, kind and number stay the target's, and fields are added to those already there.
TEST(SapFunctionInstance, TableBindingCopyKeepsTheTargetsKindAndNumber) {
    TRepSAPTableInstanceParam source, target;
    source.m_name = u"ROWS";
    source.m_value = u"itab";
    source.m_valueKind = 3;
    source.m_kind = 9;
    source.m_number = 5;
    source.m_fields.append(fieldBinding(u"F"));
    target.m_kind = 6;
    target.m_number = 8;
    target.m_fields.append(fieldBinding(u"MINE"));
    source.copy(&target);
    EXPECT_EQ(target.m_name, QvUString(u"ROWS"));
    EXPECT_EQ(target.m_value, QvUString(u"itab"));
    EXPECT_EQ(target.m_valueKind, 3u);
    // The source's 9 and 5 do not come across; the target keeps 6 and 8.
    EXPECT_EQ(target.m_kind, 6u);
    EXPECT_EQ(target.m_number, 8u);
    // One field of its own plus one copied gives two, with the copied F behind MINE. A caller that
    // wants a replacement has to empty the fields first.
    ASSERT_EQ(target.m_fields.entries(), 2u);
    EXPECT_EQ(target.m_fields[1]->m_name, QvUString(u"F"));
}

// Gives every XML test a mapping fixture, an import driver and an imported function that the
// driver has already parked under the mapping.
class SapInstanceXmlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Import errors are recognised by numbers in the log, so the message texts must be in
        // place before the driver runs.
        installMessages();
        // The function, as the mapping's ERPINFO element brought it earlier.
        TRepositObject* f = driver.construct(element(u"SAPFUNCTION", {{u"NAME", u"BAPI_READ"}}), &fx.mapping);
        // A fatal failure here makes gtest skip the test body, so no test runs with a null
        // function.
        ASSERT_NE(f, nullptr);
        // The fixture takes ownership, while the driver's parked data keeps the same pointer; the
        // object must therefore be filled in place and not exchanged for another one.
        function.reset(static_cast<TRepSAPFunction*>(f));
        // The element brought only the name. Copying a ready-made function into the parked object
        // adds the four parameters without changing its address.
        std::unique_ptr<TRepSAPFunction> shape = makeFunction();
        shape->copy(function.get());
        // Set after the copy so that the id does not depend on what the copy leaves; instances
        // that resolve to this function must then report 100.
        function->setFunctionId(100);
    }

    // The order of these members matters: driver is initialised with the address of fx.repository,
    // so fx has to be declared first, and it is then destroyed last.
    MappingFixture fx;
    ImportDriver driver{&fx.repository};
    std::unique_ptr<TRepSAPFunction> function;
};

// Both names are given in lower case although the function is BAPI_READ and the qualifier SQ_SAP.
// The instance takes over the function's id as well as the pointer.
TEST_F(SapInstanceXmlTest, InstanceFindsItsFunctionIgnoringCaseAndParksOnTheQualifier) {
    std::unique_ptr<TRepositObject> object(driver.construct(
        element(u"SAPFUNCTIONINSTANCE", {{u"FUNCTIONNAME", u"bapi_read"}, {u"DSQINSTNAME", u"sq_sap"}}),
        nullptr));
    auto* inst = dynamic_cast<TRepSAPFunctionInstance*>(object.get());
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->getFunction(), function.get());
    EXPECT_EQ(inst->m_functionId, 100u);
    EXPECT_EQ(inst->m_dsqInstanceId, kDsqInstanceId);
    // The instance is saved under the qualifier, with id 71, so that the qualifier can pick it up
    // when it assembles its flow. The parked pointer is the same object that the unique_ptr owns
    // here.
    const auto parked = driver.parked(&fx.dsq);
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_EQ(parked[0].first, 71);
    EXPECT_EQ(parked[0].second, inst);
}

// A failed instance import must return null, count one failure, log its number and leave nothing
// parked under the qualifier.
TEST_F(SapInstanceXmlTest, InstanceImportErrors) {
    struct Case {
        const char* what;
        TXMLElement element;
        const char* message;
    };
    // A qualifier that is absent and one that is unknown give the same number, 32158; only a
    // function that cannot be found gives 32159.
    const Case cases[] = {
        {"no DSQINSTNAME", element(u"SAPFUNCTIONINSTANCE", {{u"FUNCTIONNAME", u"BAPI_READ"}}), "32158"},
        {"unknown qualifier",
         element(u"SAPFUNCTIONINSTANCE", {{u"FUNCTIONNAME", u"BAPI_READ"}, {u"DSQINSTNAME", u"SQ_X"}}),
         "32158"},
        {"function not imported",
         element(u"SAPFUNCTIONINSTANCE", {{u"FUNCTIONNAME", u"BAPI_OTHER"}, {u"DSQINSTNAME", u"SQ_SAP"}}),
         "32159"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new driver for each case starts with an empty log and a zero count, so a message from
        // an earlier case cannot satisfy a later one.
        ImportDriver d(&fx.repository);
        // The same mapping data: the function parked by the fixture's driver.
        d.general.add(&fx.mapping, new TXmlImpStoreData(70, QvUString(), function.get()));
        EXPECT_EQ(d.construct(c.element, nullptr), nullptr);
        EXPECT_EQ(d.failed, 1);
        EXPECT_NE(d.log.str().toUtf8().find(c.message), std::string::npos) << d.log.str().toUtf8();
        EXPECT_TRUE(d.parked(&fx.dsq).empty());
    }
}

// TYPE decides the list a binding joins, and its name is then looked up among the function's
// parameters of that kind. A name without a definition is accepted with a null parameter; it is
// not an import error.
TEST_F(SapInstanceXmlTest, BindingsArePlacedByKindAndResolvedAgainstTheFunction) {
    std::unique_ptr<TRepositObject> object(driver.construct(
        element(u"SAPFUNCTIONINSTANCE", {{u"FUNCTIONNAME", u"BAPI_READ"}, {u"DSQINSTNAME", u"SQ_SAP"}}),
        nullptr));
    auto* inst = static_cast<TRepSAPFunctionInstance*>(object.get());
    ASSERT_NE(inst, nullptr);
    // The value type word is given in lower case and must still be read as value kind 1.
    TRepositObject* in =
        driver.child(element(u"SAPFUNCINSTANCEPARAM",
                             {{u"NAME", u"IN"}, {u"TYPE", u"INPUT"}, {u"VALUETYPE", u"constant"}}),
                     inst);
    ASSERT_NE(in, nullptr);
    // BAPI_READ has CHG but no MISSING among its changing parameters, so this binding stays
    // without a definition.
    TRepositObject* nodef =
        driver.child(element(u"SAPFUNCINSTANCEPARAM", {{u"NAME", u"MISSING"}, {u"TYPE", u"CHANGING"}}), inst);
    ASSERT_NE(nodef, nullptr);
    TRepositObject* rows =
        driver.child(element(u"SAPTABLEINSTANCEPARAM", {{u"NAME", u"ROWS"}, {u"TYPE", u"TABLE"}}), inst);
    ASSERT_NE(rows, nullptr);
    // The parent is the binding returned above and not the instance; fields are refused directly
    // under an instance.
    EXPECT_NE(driver.child(element(u"SAPFUNCINSTANCEPARAMFLD", {{u"NAME", u"F"}, {u"VALUE", u"1"}}), in),
              nullptr);
    EXPECT_EQ(driver.failed, 0);
    ASSERT_EQ(inst->m_importParams.entries(), 1u);
    EXPECT_EQ(inst->m_importParams[0]->getParameter(), function->m_importParams[0]);
    EXPECT_EQ(inst->m_importParams[0]->m_valueKind, 1u);
    EXPECT_EQ(inst->m_importParams[0]->m_fields.entries(), 1u);
    ASSERT_EQ(inst->m_changingParams.entries(), 1u);
    EXPECT_EQ(inst->m_changingParams[0]->getParameter(), nullptr);
    ASSERT_EQ(inst->m_tableParams.entries(), 1u);
    EXPECT_EQ(inst->m_tableParams[0]->getParameter(), function->m_tableParams[0]);
}

// A binding has to fit the list its element stands for. A scalar element takes neither NONE nor
// TABLE, and a table element does not take OUTPUT, although each word is a known kind.
TEST_F(SapInstanceXmlTest, BindingsWhoseKindFitsNoListAreErrorsAndFreed) {
    struct Case {
        const char16_t* element;
        const char16_t* type;
    };
    const Case cases[] = {{u"SAPFUNCINSTANCEPARAM", u"NONE"},
                          {u"SAPFUNCINSTANCEPARAM", u"TABLE"},
                          {u"SAPTABLEINSTANCEPARAM", u"OUTPUT"}};
    std::unique_ptr<TRepositObject> object(driver.construct(
        element(u"SAPFUNCTIONINSTANCE", {{u"FUNCTIONNAME", u"BAPI_READ"}, {u"DSQINSTNAME", u"SQ_SAP"}}),
        nullptr));
    auto* inst = static_cast<TRepSAPFunctionInstance*>(object.get());
    ASSERT_NE(inst, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.element).toUtf8() + " " + QvUString(c.type).toUtf8());
        // A wrong TYPE is a mistake in the document, so it must produce message 32174 and no
        // misuse report.
        RefAssertScope asserts;
        ImportDriver d(&fx.repository);
        EXPECT_EQ(d.child(element(c.element, {{u"NAME", u"ROWS"}, {u"TYPE", c.type}}), inst), nullptr);
        EXPECT_EQ(d.failed, 1);
        EXPECT_NE(d.log.str().toUtf8().find("32174"), std::string::npos);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
    // The sum over all four lists shows that no rejected binding was left attached anywhere, under
    // whichever kind it came.
    EXPECT_EQ(inst->m_importParams.entries() + inst->m_exportParams.entries() +
                  inst->m_changingParams.entries() + inst->m_tableParams.entries(),
              0u);
}

// Each element has its own number for an empty name: 32161 for a scalar binding, 32162 for a table
// binding and 32160 for a field.
TEST_F(SapInstanceXmlTest, EmptyNamesOfBindingsAndFieldsFail) {
    std::unique_ptr<TRepositObject> object(driver.construct(
        element(u"SAPFUNCTIONINSTANCE", {{u"FUNCTIONNAME", u"BAPI_READ"}, {u"DSQINSTNAME", u"SQ_SAP"}}),
        nullptr));
    auto* inst = static_cast<TRepSAPFunctionInstance*>(object.get());
    ASSERT_NE(inst, nullptr);
    const std::pair<TXMLElement, const char*> cases[] = {
        {element(u"SAPFUNCINSTANCEPARAM", {{u"TYPE", u"INPUT"}}), "32161"},
        {element(u"SAPTABLEINSTANCEPARAM", {{u"TYPE", u"TABLE"}}), "32162"},
    };
    for (const auto& [e, message] : cases) {
        ImportDriver d(&fx.repository);
        EXPECT_EQ(d.child(e, inst), nullptr);
        EXPECT_NE(d.log.str().toUtf8().find(message), std::string::npos);
    }
    // A binding on the stack is enough as parent, since the field is refused for its name before
    // it would be appended.
    TRepSAPFuncInstanceParam holder;
    ImportDriver d(&fx.repository);
    EXPECT_EQ(d.child(element(u"SAPFUNCINSTANCEPARAMFLD", {{u"VALUE", u"x"}}), &holder), nullptr);
    EXPECT_NE(d.log.str().toUtf8().find("32160"), std::string::npos);
    EXPECT_EQ(holder.m_fields.entries(), 0u);
}

// Builds an instance with one special case in each list, checks the exported nodes, then reads
// them back and checks what survived and what was normalised.
TEST_F(SapInstanceXmlTest, InstanceExportAndRoundTrip) {
    TRepSAPFunctionInstance inst;
    inst.m_functionId = 100;
    inst.setFunction(function.get());
    inst.m_dsqInstanceId = kDsqInstanceId;
    // The binding's own kind is 0, but its definition has kind 1, and the exported TYPE comes from
    // the definition: INPUT.
    auto* in = binding(u"IN", 0, 7);  // value kind without a word
    in->setParameter(function->m_importParams[0]);
    // A field with an empty name is left out of the export, so only F2 is written. Reading it back
    // would have failed on the name.
    in->m_fields.append(fieldBinding(u""));
    in->m_fields.append(fieldBinding(u"F2", 3));
    inst.m_importParams.append(in);
    auto* orphan = binding(u"ORPHAN", 4, 4);  // no definition: exports its own kind
    inst.m_changingParams.append(orphan);
    auto* gone = binding(u"GONE", 2);
    // Deleted bindings are skipped on export, which is why the export list comes back empty.
    gone->setDeleted(1);
    inst.m_exportParams.append(gone);
    auto* rows = new TRepSAPTableInstanceParam;
    rows->m_name = u"ROWS";
    rows->setParameter(function->m_tableParams[0]);
    inst.m_tableParams.append(rows);

    ExportDoc doc;
    TXMLExportContext context(&fx.repository, nullptr, nullptr, nullptr);
    context.setParentObject(&fx.mapping);
    ASSERT_EQ(inst.exportXMLNode(&doc.root, context, nullptr), 0);
    const TXMLNode node = doc.first();
    EXPECT_EQ(ExportDoc::attrNames(node), (std::vector<std::string>{"FUNCTIONNAME", "DSQINSTNAME"}));
    EXPECT_EQ(*ExportDoc::attr(node, u"DSQINSTNAME"), QvUString(u"SQ_SAP"));
    // The children follow the order import, changing, table: IN, ORPHAN, ROWS.
    EXPECT_EQ(
        ExportDoc::childNames(node),
        (std::vector<std::string>{"SAPFUNCINSTANCEPARAM", "SAPFUNCINSTANCEPARAM", "SAPTABLEINSTANCEPARAM"}));
    const TXMLNode inNode = node.getFirstChild();
    EXPECT_EQ(*ExportDoc::attr(inNode, u"TYPE"), QvUString(u"INPUT"));
    // Value kind 7 has no word and is written as NONE, which reads back as 0; the round trip
    // normalises it instead of failing.
    EXPECT_EQ(*ExportDoc::attr(inNode, u"VALUETYPE"), QvUString(u"NONE"));
    EXPECT_EQ(ExportDoc::childNames(inNode), (std::vector<std::string>{"SAPFUNCINSTANCEPARAMFLD"}));
    EXPECT_EQ(*ExportDoc::attr(inNode.getNextSibling(), u"TYPE"), QvUString(u"CHANGING"));
    // Value kind 4 does have a word, so DEFAULT is written for it.
    EXPECT_EQ(*ExportDoc::attr(inNode.getNextSibling(), u"VALUETYPE"), QvUString(u"DEFAULT"));

    // The fixture's driver still has the function parked, so the name in the node resolves to the
    // same object again.
    std::unique_ptr<TRepositObject> back(driver.importTree(node, nullptr));
    auto* r = dynamic_cast<TRepSAPFunctionInstance*>(back.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(driver.failed, 0) << driver.log.str().toUtf8();
    EXPECT_EQ(r->getFunction(), function.get());
    ASSERT_EQ(r->m_importParams.entries(), 1u);
    EXPECT_EQ(r->m_importParams[0]->m_valueKind, 0u);
    ASSERT_EQ(r->m_importParams[0]->m_fields.entries(), 1u);
    // This is F2 with its value kind 3, now at index 0 because the nameless field was dropped.
    EXPECT_EQ(r->m_importParams[0]->m_fields[0]->m_valueKind, 3u);
    ASSERT_EQ(r->m_changingParams.entries(), 1u);
    EXPECT_EQ(r->m_changingParams[0]->m_name, QvUString(u"ORPHAN"));
    ASSERT_EQ(r->m_tableParams.entries(), 1u);
    EXPECT_EQ(r->m_exportParams.entries(), 0u);
}

// An instance that knows only the function id fetches the function while exporting. The same
// instance is exported twice, which shows that a failed fetch leaves it able to try again.
TEST_F(SapInstanceXmlTest, ExportFetchesAMissingFunctionAndFailsWhenTheRepositoryCannot) {
    TRepSAPFunctionInstance inst;
    inst.m_functionId = 55;
    inst.m_dsqInstanceId = kDsqInstanceId;
    TXMLExportContext context(&fx.repository, nullptr, nullptr, nullptr);
    context.setParentObject(&fx.mapping);

    // The stubbed fetch returns 1, and the export turns this non-zero result into -1 without
    // keeping a function.
    fx.repository.setResult("fetchSAPFunction", 1);
    ExportDoc failing;
    EXPECT_EQ(inst.exportXMLNode(&failing.root, context, nullptr), -1);
    EXPECT_EQ(inst.getFunction(), nullptr);
    const RefCall& call = fx.repository.calls().back();
    EXPECT_EQ(call.name, "fetchSAPFunction");
    EXPECT_EQ(call.joinedArgs(), "3, 55, null, 0, 0, 0");

    // Overrides just the one fetch, so that the second export gets a function whose name, FETCHED,
    // can only have come from here.
    class Fetching : public SapRepository {
      public:
        int fetchSAPFunction(unsigned, unsigned id, TRepSAPFunction*& out, int, int, int) override {
            out = new TRepSAPFunction(u"FETCHED", u"");
            out->setFunctionId(id);
            return 0;
        }
    } fetching;
    TXMLExportContext fetchContext(&fetching, nullptr, nullptr, nullptr);
    fetchContext.setParentObject(&fx.mapping);
    ExportDoc fine;
    ASSERT_EQ(inst.exportXMLNode(&fine.root, fetchContext, nullptr), 0);
    // The fetched function stays set on the instance after the export.
    ASSERT_NE(inst.getFunction(), nullptr);
    EXPECT_EQ(*ExportDoc::attr(fine.first(), u"FUNCTIONNAME"), QvUString(u"FETCHED"));
}

// A document may nest any element in any other: one out of place is refused with a message
// naming it, before anything is made of it, and reaches no misuse report.
TEST_F(SapInstanceXmlTest, ChildElementsOutOfPlaceAreRefusedWithAMessage) {
    std::unique_ptr<TRepositObject> object(driver.construct(
        element(u"SAPFUNCTIONINSTANCE", {{u"FUNCTIONNAME", u"BAPI_READ"}, {u"DSQINSTNAME", u"SQ_SAP"}}),
        nullptr));
    auto* inst = static_cast<TRepSAPFunctionInstance*>(object.get());
    ASSERT_NE(inst, nullptr);
    // One object for each kind of holder; all of them start empty, and the counts at the end must
    // still be zero.
    TRepSAPStructure structure;
    TRepSAPFunction function2;
    TRepSAPFuncInstanceParam scalar;
    TRepSAPTableInstanceParam table;
    struct Case {
        TRepositObject* holder;
        const char16_t* element;
        const char* where;
    };
    // Scalar and table bindings share one wording, "a parameter binding", while the other holders
    // are named by their element.
    const Case cases[] = {
        {&structure, u"SAPFUNCTION", "inside SAPSTRUCTURE"},
        {&structure, u"SAPVARIABLE", "inside SAPSTRUCTURE"},
        {&function2, u"SAPSTRUCTURE", "inside SAPFUNCTION"},
        {&function2, u"SAPSTRUCTUREFIELD", "inside SAPFUNCTION"},
        {inst, u"SAPSTRUCTURE", "inside SAPFUNCTIONINSTANCE"},
        {inst, u"SAPFUNCINSTANCEPARAMFLD", "inside SAPFUNCTIONINSTANCE"},
        {&scalar, u"SAPFUNCINSTANCEPARAM", "inside a parameter binding"},
        {&table, u"SAPOUTPUTPORT", "inside a parameter binding"},
    };
    for (const Case& c : cases) {
        const std::string name = QvUString(c.element).toUtf8();
        SCOPED_TRACE(name + " " + c.where);
        RefAssertScope asserts;
        ImportDriver d(&fx.repository);
        d.general.add(&fx.mapping, new TXmlImpStoreData(70, QvUString(), function.get()));
        // The attributes cover what the different elements ask for, so a refusal comes from the
        // place and not from a missing name.
        const TXMLElement e = element(c.element, {{u"NAME", u"X"},
                                                  {u"TYPE", u"INPUT"},
                                                  {u"FUNCTIONNAME", u"BAPI_READ"},
                                                  {u"DSQINSTNAME", u"SQ_SAP"},
                                                  {u"PORTNAME", u"PORT_A"}});
        EXPECT_EQ(d.child(e, c.holder), nullptr);
        EXPECT_EQ(d.failed, 1);
        const std::string log = d.log.str().toUtf8();
        EXPECT_NE(log.find(name + " is not allowed " + c.where), std::string::npos) << log;
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
        // Nothing was made of it: it took no id and parked nowhere.
        EXPECT_EQ(d.parked(&fx.mapping).size(), 1u);
        EXPECT_TRUE(d.parked(&fx.dsq).empty());
    }
    // None of the holders may have gained a child from the refused elements.
    EXPECT_EQ(structure.m_fields.entries(), 0u);
    EXPECT_EQ(function2.m_importParams.entries() + function2.m_tableParams.entries(), 0u);
    EXPECT_EQ(inst->m_importParams.entries() + inst->m_tableParams.entries(), 0u);
    EXPECT_EQ(scalar.m_fields.entries() + table.m_fields.entries(), 0u);
}

// An element that needs its mapping or its function instance as parent object, read under
// anything else (another object's reader creating it by its element id), is refused likewise.
TEST_F(SapInstanceXmlTest, ElementsOutsideTheirParentAreRefusedWithAMessage) {
    TRepSAPFunctionInstance inst;
    inst.setFunction(function.get());
    struct Case {
        const char16_t* element;
        TRepositObject* parent;
        const char* where;
    };
    // Here the elements are constructed directly under a wrong parent object, so the message says
    // what they are outside of instead of what they are inside.
    const Case cases[] = {
        {u"SAPSTRUCTURE", function.get(), "outside a MAPPING"},
        {u"SAPFUNCTION", &inst, "outside a MAPPING"},
        {u"SAPVARIABLE", &inst, "outside a MAPPING"},
        {u"SAPOUTPUTPORT", &fx.dsq, "outside a MAPPING"},
        {u"SAPFUNCINSTANCEPARAM", &fx.mapping, "outside a SAPFUNCTIONINSTANCE"},
        {u"SAPTABLEINSTANCEPARAM", function.get(), "outside a SAPFUNCTIONINSTANCE"},
    };
    for (const Case& c : cases) {
        const std::string name = QvUString(c.element).toUtf8();
        SCOPED_TRACE(name);
        RefAssertScope asserts;
        ImportDriver d(&fx.repository);
        const TXMLElement e = element(
            c.element,
            {{u"NAME", u"X"}, {u"TYPE", u"TABLE"}, {u"DSQINSTNAME", u"SQ_SAP"}, {u"PORTNAME", u"PORT_A"}});
        EXPECT_EQ(d.construct(e, c.parent), nullptr);
        EXPECT_EQ(d.failed, 1);
        const std::string log = d.log.str().toUtf8();
        EXPECT_NE(log.find(name + " is not allowed " + c.where), std::string::npos) << log;
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
        // Nothing was parked with this driver beforehand, so both places must be empty, unlike in
        // the nesting case above.
        EXPECT_TRUE(d.parked(&fx.mapping).empty());
        EXPECT_TRUE(d.parked(&fx.dsq).empty());
    }
}

// Without a parent object in the context the export cannot name the qualifier. That is a mistake
// of the caller, so besides -1 there must be at least one misuse report; the exact count is left
// open.
TEST_F(SapInstanceXmlTest, ExportWithoutMappingParentIsReported) {
    RefAssertScope asserts;
    TRepSAPFunctionInstance inst;
    inst.setFunction(function.get());
    ExportDoc doc;
    TXMLExportContext context(&fx.repository, nullptr, nullptr, nullptr);
    EXPECT_EQ(inst.exportXMLNode(&doc.root, context, nullptr), -1);
    EXPECT_GE(asserts.count(), 1u);
}

}  // namespace
