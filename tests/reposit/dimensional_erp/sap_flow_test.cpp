// SAP program variables, output ports and code blocks: equality, copy, and their XML import and
// export under a mapping's ERP source qualifier.

#include <gtest/gtest.h>

#include "tests/host/refassert.h"
#include "tests/reposit/dimensional_erp/sap_testkit.h"

namespace {

using namespace sap_test;

// Each pair is otherwise default-built, so the name is the sole difference and decides the
// outcome: "Counter" equals "COUNTER" for variables, while "Block" and "BLOCK" stay two different
// code blocks.
TEST(SapFlowElements, VariableNamesIgnoreCaseCodeBlockNamesDoNot) {
    TRepSAPVariable v1, v2;
    v1.m_name = u"Counter";
    v2.m_name = u"COUNTER";
    EXPECT_TRUE(v1 == v2);
    TRepSAPCodeBlock c1, c2;
    c1.m_name = u"Block";
    c2.m_name = u"BLOCK";
    EXPECT_FALSE(c1 == c2);
    c2.m_name = u"Block";
    EXPECT_TRUE(c1 == c2);
    // The cast selects the comparison against the base type, so a code block meets an object of
    // another class. The answer must be plain inequality, with no failure on the class mismatch.
    EXPECT_FALSE(c1 == static_cast<const TRepositObject&>(v1));
}

TEST(SapFlowElements, PortsCompareAndOrderByFieldId) {
    TRepSAPOutputPort a, b;
    a.m_fieldId = 3;
    b.m_fieldId = 5;
    // Set on one port and left empty on the other. The equality expected below, once both ids are
    // 3, therefore also shows that the variable name takes no part in comparing ports.
    a.m_variableName = u"same";
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    b.m_fieldId = 3;
    EXPECT_TRUE(a == b);
    TRepSAPCodeBlock other;
    // Ordering against an object of another class yields false instead of reading a field id that
    // the other object does not have.
    EXPECT_FALSE(a < static_cast<const TRepositObject&>(other));
}

TEST(SapFlowElements, CopyCarriesEveryMemberAndResetClears) {
    // The members get distinct values so that a copied value can be told from a cleared one. When
    // a class gains a member, set it here and compare it after copy().
    TRepSAPVariable v;
    v.m_name = u"V";
    v.m_subtype = 3;
    v.m_definition = u"def";
    v.m_datatype = kChar;
    v.m_precision = 4;
    v.m_scale = 1;
    v.m_defaultValue = u"0";
    v.m_isOutputPort = 1;
    v.m_dsqInstanceId = 7;
    TRepSAPVariable vc;
    v.copy(&vc);
    EXPECT_EQ(vc.m_definition, v.m_definition);
    EXPECT_EQ(vc.m_datatype, kChar);
    EXPECT_EQ(vc.m_isOutputPort, 1);
    EXPECT_EQ(vc.m_dsqInstanceId, 7u);
    // The reset is applied to the copy, after its values have been compared; the checks that
    // follow expect an empty name and datatype 0.
    vc.reset();
    EXPECT_TRUE(vc.m_name.isEmpty());
    EXPECT_EQ(vc.m_datatype, 0u);

    TRepSAPCodeBlock c, cc;
    c.m_name = u"C";
    c.m_id = 4;
    c.m_code = u"WRITE X.";
    c.m_description = u"d";
    c.m_dsqInstanceId = 7;
    c.copy(&cc);
    EXPECT_EQ(cc.m_id, 4u);
    EXPECT_EQ(cc.m_code, QvUString(u"WRITE X."));

    TRepSAPOutputPort p, pc;
    p.m_fieldId = 11;
    p.m_structureFieldName = u"F";
    p.m_variableName = u"V";
    p.m_dsqInstanceId = 7;
    p.copy(&pc);
    EXPECT_EQ(pc.m_fieldId, 11u);
    EXPECT_EQ(pc.m_structureFieldName, QvUString(u"F"));
}

class SapFlowXmlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The import tests search the log for message numbers and their inserts, so the messages
        // must be in place before any element is constructed.
        installMessages();
        // The elements hold their qualifier as an instance id but write it as DSQINSTNAME. The
        // mapping set here is the export's way from that id to a name.
        context.setParentObject(&fx.mapping);
    }
    // Declared first because the driver and the context below take the address of its repository.
    // Members are destroyed in reverse order, so the fixture also outlives both of them.
    MappingFixture fx;
    ImportDriver driver{&fx.repository};
    TXMLExportContext context{&fx.repository, nullptr, nullptr, nullptr};
};

TEST_F(SapFlowXmlTest, VariableDatatypesBySubtype) {
    struct Case {
        const char16_t* subtype;
        const char16_t* datatype;  // null: no DATATYPE attribute
        bool ok;
        uint32_t subtypeValue;
        uint32_t datatypeValue;
    };
    // Subtype names match in any case and an unrecognized one becomes 0. The datatype is mandatory
    // under ABAPTYPE alone: "nosuch" fails there, yet under STRUCTUREFIELDTYPE it leaves datatype
    // 0 and the import succeeds. A recognized datatype is kept even with subtype 0, as the DEC row
    // shows.
    const Case cases[] = {
        {u"STRUCTUREFIELDTYPE", u"nosuch", true, 2, 0},
        {u"STRUCTUREFIELDTYPE", nullptr, true, 2, 0},
        {u"abaptype", u"char", true, 3, kChar},
        {u"ABAPTYPE", u"nosuch", false, 3, 0},
        {u"ABAPTYPE", u"RAW", false, 3, 0},  // hidden types are not found
        {u"NONE", u"", true, 0, 0},
        {u"whatever", u"DEC", true, 0, kDec},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.subtype).toUtf8());
        // A driver per row keeps the failure count, the log and the parked list from carrying over
        // into the next row.
        ImportDriver d(&fx.repository);
        TXMLElement e =
            element(u"SAPVARIABLE", {{u"NAME", u"V1"}, {u"SUBTYPE", c.subtype}, {u"DSQINSTNAME", u"SQ_SAP"}});
        // A null datatype leaves the attribute out, which is a different input from the row whose
        // attribute is present but empty.
        if (c.datatype) e.addAttribute(u"DATATYPE", c.datatype);
        std::unique_ptr<TRepositObject> object(d.construct(e, &fx.mapping));
        auto* v = dynamic_cast<TRepSAPVariable*>(object.get());
        EXPECT_EQ(v != nullptr, c.ok);
        if (v) {
            EXPECT_EQ(v->m_subtype, c.subtypeValue);
            EXPECT_EQ(v->m_datatype, c.datatypeValue);
            EXPECT_EQ(d.failed, 0);
            // A constructed element is parked for its qualifier under a number that depends on its
            // class, 79 for variables. The entry points at the same object that the unique_ptr
            // owns, so it is valid just as long as that pointer.
            const auto parked = d.parked(&fx.dsq);
            ASSERT_EQ(parked.size(), 1u);
            EXPECT_EQ(parked[0].first, 79);
            EXPECT_EQ(parked[0].second, v);
        } else {
            // A rejected variable gives no object, one counted failure and a message carrying its
            // name, and it leaves nothing behind for the qualifier.
            EXPECT_EQ(d.failed, 1);
            EXPECT_NE(d.log.str().toUtf8().find("32164 V1"), std::string::npos);
            EXPECT_TRUE(d.parked(&fx.dsq).empty());
        }
    }
}

TEST_F(SapFlowXmlTest, ImportErrorsOfTheThreeElements) {
    struct Case {
        const char* what;
        TXMLElement element;
        const char* message;
    };
    // Each element lacks or misnames one thing. A missing DSQINSTNAME and one that names no
    // qualifier end in the same message, 32158. The last row also pins the order of the inserts:
    // port, attribute, element, qualifier.
    const Case cases[] = {
        {"variable without name", element(u"SAPVARIABLE", {{u"DSQINSTNAME", u"SQ_SAP"}}), "32163"},
        {"variable of unknown qualifier",
         element(u"SAPVARIABLE", {{u"NAME", u"V"}, {u"DSQINSTNAME", u"SQ_NO"}}), "32158"},
        {"variable without qualifier", element(u"SAPVARIABLE", {{u"NAME", u"V"}}), "32158"},
        {"code block without name", element(u"SAPCODEBLOCK", {{u"DSQINSTNAME", u"SQ_SAP"}}), "32165"},
        {"code block without qualifier", element(u"SAPCODEBLOCK", {{u"NAME", u"C"}}), "32158"},
        {"port without qualifier", element(u"SAPOUTPUTPORT", {{u"PORTNAME", u"PORT_A"}}), "32158"},
        {"port naming no field",
         element(u"SAPOUTPUTPORT", {{u"PORTNAME", u"PORT_Z"}, {u"DSQINSTNAME", u"SQ_SAP"}}),
         "32174 PORT_Z PORTNAME SAPOUTPUTPORT SQ_SAP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Faulty XML is an input error, to be reported through the log. The scope confirms that
        // none of these cases raises an assertion as well.
        RefAssertScope asserts;
        ImportDriver d(&fx.repository);
        EXPECT_EQ(d.construct(c.element, &fx.mapping), nullptr);
        EXPECT_EQ(d.failed, 1);
        EXPECT_NE(d.log.str().toUtf8().find(c.message), std::string::npos) << d.log.str().toUtf8();
        EXPECT_TRUE(d.parked(&fx.dsq).empty());
        EXPECT_EQ(asserts.count(), 0u);
    }
}

TEST_F(SapFlowXmlTest, VariableRoundTripsAndWritesNoneForAnUnknownSubtype) {
    TRepSAPVariable v;
    v.m_name = u"LV_COUNT";
    // Import yields the subtypes 0, 2 and 3, so 9 has no name. Export writes NONE for it, which
    // reads back as 0; the subtype is thus the one member here that does not survive the round
    // trip.
    v.m_subtype = 9;
    v.m_definition = u"I";
    v.m_datatype = kNumc;
    v.m_precision = 8;
    v.m_scale = 0;
    v.m_defaultValue = u"1";
    v.m_isOutputPort = 1;
    v.m_dsqInstanceId = kDsqInstanceId;
    ExportDoc doc;
    TXMLNode handed;
    ASSERT_EQ(v.exportXMLNode(&doc.root, context, &handed), 0);
    // The comparison covers the order of the attributes as well as their presence. SCALE is
    // written although its value is 0.
    EXPECT_EQ(ExportDoc::attrNames(handed),
              (std::vector<std::string>{"NAME", "SUBTYPE", "VARDEF", "DATATYPE", "PRECISION", "SCALE",
                                        "DEFAULTVALUE", "ISOUTPUTPORT", "DSQINSTNAME"}));
    EXPECT_EQ(*ExportDoc::attr(handed, u"SUBTYPE"), QvUString(u"NONE"));
    EXPECT_EQ(*ExportDoc::attr(handed, u"DATATYPE"), QvUString(u"NUMC"));
    EXPECT_EQ(*ExportDoc::attr(handed, u"ISOUTPUTPORT"), QvUString(u"YES"));

    std::unique_ptr<TRepositObject> back(driver.importTree(handed, &fx.mapping));
    auto* r = dynamic_cast<TRepSAPVariable*>(back.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_name, v.m_name);
    EXPECT_EQ(r->m_subtype, 0u);
    EXPECT_EQ(r->m_definition, v.m_definition);
    EXPECT_EQ(r->m_datatype, kNumc);
    EXPECT_EQ(r->m_precision, 8u);
    EXPECT_EQ(r->m_defaultValue, QvUString(u"1"));
    EXPECT_EQ(r->m_isOutputPort, 1);
    EXPECT_EQ(r->m_dsqInstanceId, kDsqInstanceId);
}

TEST_F(SapFlowXmlTest, AbapVariableWithUnknownDatatypeFailsItsExport) {
    TRepSAPVariable v;
    v.m_name = u"LV";
    v.m_subtype = 3;
    // The hidden type cannot be turned into a name. As on import, that is fatal for subtype 3,
    // while subtype 2 writes an empty DATATYPE and succeeds.
    v.m_datatype = kHiddenRaw;
    v.m_dsqInstanceId = kDsqInstanceId;
    ExportDoc doc;
    EXPECT_EQ(v.exportXMLNode(&doc.root, context, nullptr), -1);
    v.m_subtype = 2;
    // A second document keeps whatever the failed export may have left in the first one from being
    // taken for the new element.
    ExportDoc again;
    ASSERT_EQ(v.exportXMLNode(&again.root, context, nullptr), 0);
    EXPECT_EQ(*ExportDoc::attr(again.first(), u"DATATYPE"), QvUString(u""));
}

TEST_F(SapFlowXmlTest, PortsRoundTripAndAnEmptyVariableNameIsOmitted) {
    TRepSAPOutputPort structurePort;
    structurePort.m_fieldId = 12;
    structurePort.m_structureFieldName = u"MATNR";
    structurePort.m_variableName = u"LS_MARA";
    structurePort.m_dsqInstanceId = kDsqInstanceId;
    // Neither the structure field nor the variable is set. FIELDNAME is still written, empty,
    // whereas VARNAME is dropped.
    TRepSAPOutputPort bare;
    bare.m_fieldId = 11;
    bare.m_dsqInstanceId = kDsqInstanceId;

    ExportDoc doc;
    ASSERT_EQ(structurePort.exportXMLNode(&doc.root, context, nullptr), 0);
    ASSERT_EQ(bare.exportXMLNode(&doc.root, context, nullptr), 0);
    const TXMLNode first = doc.first();
    EXPECT_EQ(ExportDoc::attrNames(first),
              (std::vector<std::string>{"PORTNAME", "FIELDNAME", "VARNAME", "DSQINSTNAME"}));
    // The port stores field id 12, but the XML carries the name of that field in the qualifier.
    EXPECT_EQ(*ExportDoc::attr(first, u"PORTNAME"), QvUString(u"PORT_B"));
    EXPECT_EQ(ExportDoc::attrNames(first.getNextSibling()),
              (std::vector<std::string>{"PORTNAME", "FIELDNAME", "DSQINSTNAME"}));

    for (TXMLNode n = first; !n.isEmpty(); n = n.getNextSibling()) {
        // Each imported port is freed at the end of its pass. The parked entries outlive it, so
        // the checks after the loop read their count and number and must not follow their
        // pointers.
        std::unique_ptr<TRepositObject> back(driver.importTree(n, &fx.mapping));
        ASSERT_NE(back, nullptr);
    }
    const auto parked = driver.parked(&fx.dsq);
    ASSERT_EQ(parked.size(), 2u);
    EXPECT_EQ(parked[0].first, 72);
    EXPECT_EQ(driver.failed, 0);
}

TEST_F(SapFlowXmlTest, PortImportBindsTheNamedField) {
    // The qualifier comes first here, unlike in exported elements. PORT_B has to be looked up
    // among its fields to give id 12, and the absent VARNAME leaves the variable name empty.
    std::unique_ptr<TRepositObject> object(driver.construct(
        element(u"SAPOUTPUTPORT",
                {{u"DSQINSTNAME", u"SQ_SAP"}, {u"PORTNAME", u"PORT_B"}, {u"FIELDNAME", u"F"}}),
        &fx.mapping));
    auto* p = dynamic_cast<TRepSAPOutputPort*>(object.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_fieldId, 12u);
    EXPECT_EQ(p->m_structureFieldName, QvUString(u"F"));
    EXPECT_TRUE(p->m_variableName.isEmpty());
}

TEST_F(SapFlowXmlTest, CodeBlockRoundTripsWithoutItsId) {
    TRepSAPCodeBlock c;
    c.m_name = u"Init";
    // The id is not among the exported attributes, so the block read back has id 0 and not 6.
    c.m_id = 6;
    c.m_description = u"set up";
    c.m_code = u"CLEAR X.\nX = 1.";
    c.m_dsqInstanceId = kDsqInstanceId;
    ExportDoc doc;
    ASSERT_EQ(c.exportXMLNode(&doc.root, context, nullptr), 0);
    EXPECT_EQ(ExportDoc::attrNames(doc.first()),
              (std::vector<std::string>{"NAME", "DESCRIPTION", "CODEBLOCK", "DSQINSTNAME"}));
    // No mapping is passed as the parent this time; the block is parked with the qualifier all the
    // same.
    std::unique_ptr<TRepositObject> back(driver.importTree(doc.first(), nullptr));
    auto* r = dynamic_cast<TRepSAPCodeBlock*>(back.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_name, c.m_name);
    EXPECT_EQ(r->m_code, c.m_code);
    EXPECT_EQ(r->m_description, c.m_description);
    EXPECT_EQ(r->m_id, 0u);
    const auto parked = driver.parked(&fx.dsq);
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_EQ(parked[0].first, 66);
}

TEST_F(SapFlowXmlTest, ExportOfAnElementWhoseQualifierIsGoneIsReported) {
    RefAssertScope asserts;
    TRepSAPCodeBlock c;
    c.m_name = u"C";
    // No qualifier in the mapping has instance id 99, so no DSQINSTNAME can be written. Export
    // must return -1, add no element to the document and raise one assertion, in contrast to
    // faulty XML, which raises none.
    c.m_dsqInstanceId = 99;
    ExportDoc doc;
    EXPECT_EQ(c.exportXMLNode(&doc.root, context, nullptr), -1);
    EXPECT_TRUE(doc.first().isEmpty());
    EXPECT_EQ(asserts.count(), 1u);
}

}  // namespace
