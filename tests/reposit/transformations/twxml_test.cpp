// The TRANSFORMATION element: what export writes for a transformation and its ports, what import
// rebuilds from it, the errors of malformed elements, and a committed document that must read
// back and write out unchanged.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <tuple>

#include "reposit/export/expfeedback.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/transformations/trinprop.h"
#include "tests/host/refassert.h"
#include "tests/reposit/transformations/twxml_host.h"

namespace {

using namespace twxml;

// Keeps what an export reports as plain strings, so a test can compare a message exactly. The kind
// is put in front of the text, as in "12 [32066 IN_A 99]"; the dependency and the other number are
// dropped.
class RecordingFeedback : public TExportFeedBack {
  public:
    void updateProgress(int kind, TDependency*, int, const QvUString& text) override {
        messages.push_back(std::to_string(kind) + " " + text.toUtf8());
    }
    // Messages stay in the order they arrive and are not cleared between exports of one test, so
    // back() is the latest one.
    std::vector<std::string> messages;
};

using ExprKind = TestKind<TExpressionWidget>;

// Shared ground of the tests: a catalogue with predictable messages, a host, a recording feedback,
// and helpers that build either a transformation in memory (port, fixture) or its XML element
// (element, addPort). googletest makes a new object of this class for each test, so host settings
// and recorded messages do not carry over.
class WidgetXmlTest : public ::testing::Test {
  protected:
    // Replaces the message texts by templates that show only the number and the arguments. An
    // expected string such as "[32045 NOPE L T1]" thus checks which message was chosen and the
    // order of its arguments, without depending on wording. The placeholders follow the argument
    // types: 32066 takes a %u and 32174 a %d beside their strings.
    void SetUp() override {
        qvSetMsgCatalogue({
            {22149, u"[22149 %s %s]"},
            {32022, u"[32022 %s %s]"},
            {32029, u"[32029 %s]"},
            {32035, u"[32035 %s]"},
            {32036, u"[32036 %s %s]"},
            {32037, u"[32037 %s]"},
            {32038, u"[32038 %s %s]"},
            {32044, u"[32044 %s %s]"},
            {32045, u"[32045 %s %s %s]"},
            {32106, u"[32106 %s %s %s]"},
            {32122, u"[32122 %s]"},
            {32132, u"[32132 %s %s]"},
            {32169, u"[32169 %s %s %s %s]"},
            {32172, u"[32172 %s %s]"},
            {32193, u"[32193 %s %s]"},
            {32284, u"[32284 %s]"},
            {32313, u"[32313 %s %s]"},
            {32314, u"[32314 %s %s]"},
            {32315, u"[32315 %s %s]"},
            {32316, u"[32316 %s]"},
            {32317, u"[32317 %s %s]"},
            {32318, u"[32318 %s]"},
            {32321, u"[32321 %s]"},
            {32322, u"[32322 %s]"},
            {32323, u"[32323 %s]"},
            {32324, u"[32324 %s]"},
            {32330, u"[32330 %s]"},
            {32331, u"[32331 %s]"},
            {32342, u"[32342 %s %s]"},
            {32343, u"[32343 %s %s]"},
            {62021, u"[62021 %s]"},
            {32066, u"[32066 %s %u]"},
            {32174, u"[32174 %s %s %s %d]"}});
    }
    // Empties the catalogue, which is set through a free function and not held by this object, so
    // that the bracketed templates do not reach tests of other fixtures in the same process.
    void TearDown() override { qvSetMsgCatalogue({}); }

    // Adds a port through the transformation's own calls, so it gets its id and place as a real
    // one would; position -1 puts it after the ports already there. The returned pointer is the
    // object inside the transformation, for further changes and not for deletion. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    static TWidgetField* port(TRepWidget& w, const char16_t* name, int portType, const char16_t* type = u"string",
                              int precision = 10) {
        TTableField* field = nullptr;
        EXPECT_EQ(w.iNewField(field), 0);
        field->m_name = name;
        EXPECT_EQ(w.iInsertNonGroupedTableField(field, -1), 0);
        auto* p = static_cast<TWidgetField*>(field);
        p->m_portType = portType;
        // Turns the type name into the number kept in the port. The result 0 means the name was
        // found, so a misspelt type in a test shows up here.
        EXPECT_EQ(0, PRTSGetDataType(p->m_dataType, QvUString(type)));
        p->m_precision = precision;
        return p;
    }

    // An expression transformation with groups (one deleted), ports (one deleted), an expression,
    // two port attribute definitions, an override and a port dependency.
    std::unique_ptr<ExprKind> fixture() {
        auto w = std::make_unique<ExprKind>();
        w->changeReposit(&host);
        // Must be set before the groups are created. A kind without it has no groups: the import
        // of a GROUP into such a kind is refused with 32036 in a test below.
        w->groups = 1;
        w->setName(u"EXP_SALES");
        w->setDescription(u"Sales & \"totals\"");
        w->setCurObjVersion(1);
        TTableGroup* g1 = nullptr;
        TTableGroup* g2 = nullptr;
        EXPECT_EQ(w->iCreateGroup(u"MAIN", 0, g1), 0) << w->getError().toUtf8();
        EXPECT_EQ(w->iCreateGroup(u"OLD", 0, g2), 0) << w->getError().toUtf8();
        // Deleted only after it was created, so the group is still in the list and the export
        // meets a deleted entry. It is expected in the output as the second GROUP.
        g2->setDeleted(1);
        TWidgetField* in = port(*w, u"IN_A", 1);
        in->m_description = u"amount in";
        TWidgetField* out = port(*w, u"OUT_X", 2, u"decimal", 12);
        out->m_scale = 2;
        // This port stays in the list but must not be written, which leaves two TRANSFORMFIELD
        // elements out of three ports.
        port(*w, u"GONE", 1)->setDeleted(1);
        auto* expr = new TEvalObject(1, u"IN_A * 2");
        // The field id is what ties the expression to OUT_X. The export uses the link to write the
        // expression as attributes of that port's element, not as an element of its own.
        expr->m_outputFieldId = out->m_fieldId;
        expr->m_exprDescription = u"double it";
        expr->setParent(w.get());
        w->getEvalObjects()->append(expr);
        EXPECT_EQ(w->iCreateAttrDef(1, u"Flag", TWidgetFieldAttrDef::TYPE_BOOLEAN, u"0"), 0);
        EXPECT_EQ(w->iCreateAttrDef(2, u"Note", TWidgetFieldAttrDef::TYPE_STRING, u""), 0);
        // Completes the two definitions with a data type and an order, here equal to the id, so 1
        // and 2. Both are needed for the way back: the import refuses a definition without ORDER
        // or with a data type such as INT.
        for (TWidgetFieldAttrDef* def : *w->getFieldAttrDefs()) {
            def->m_attrDatatype = TWidgetFieldAttrDef::DATATYPE_STRING;
            def->m_order = def->m_attrId;
        }
        // Only Flag is overridden, so OUT_X gets a single TRANSFORMFIELDATTR child although two
        // definitions exist.
        out->upsertWidgetFieldAttr(1, u"1");
        w->addDependency(in->m_fieldId, out->m_fieldId);
        return w;
    }

    // Writes the transformation below the given parent and returns 0, or -1 on failure. The node
    // is a handle, so passing it by value still changes the caller's document. Failure messages go
    // to the shared feedback; the graph is needed only where the PARENT attributes are looked at.
    int exportTo(TRepWidget& w, TXMLNode parent, TDepGraph* graph = nullptr) {
        TXMLExportContext context(&host, nullptr, graph, &feedback);
        return w.exportXMLNode(&parent, context, nullptr);
    }

    // Each call writes into a document of its own, so the texts of two transformations can be
    // compared as whole strings.
    std::string exportText(TRepWidget& w) {
        Doc doc;
        EXPECT_EQ(exportTo(w, doc.root), 0);
        return doc.text();
    }

    // A TRANSFORMATION element of the expression kind, to which a test adds children.
    static TXMLNode element(Doc& doc, const char16_t* type = u"Expression", const char16_t* reusable = u"NO") {
        // The name is the same in each element built here, which is why T1 turns up in the
        // expected messages.
        return Doc::add(doc.root, u"TRANSFORMATION", {{u"NAME", u"T1"}, {u"TYPE", type}, {u"REUSABLE", reusable}});
    }
    // SCALE is 0 in each port made here; a test that needs another value overwrites the attribute
    // afterwards. Nothing is returned, so tests reach the port by its position among the children,
    // and the order in which children are added matters.
    static void addPort(TXMLNode t, const char16_t* name, const char16_t* portType, const char16_t* type = u"string",
                        const char16_t* precision = u"10") {
        Doc::add(t, u"TRANSFORMFIELD",
                 {{u"NAME", name}, {u"DATATYPE", type}, {u"PORTTYPE", portType}, {u"PRECISION", precision}, {u"SCALE", u"0"}});
    }

    // Calls can be made to fail by name through setResult, as with getAllMMDDomains below. Such a
    // result stays in force until it is set again.
    WidgetXmlHost host;
    RecordingFeedback feedback;
};

// ---- export ----

TEST_F(WidgetXmlTest, ExportWritesTheElementAndItsChildrenInOrder) {
    auto w = fixture();
    Doc doc;
    ASSERT_EQ(exportTo(*w, doc.root), 0);
    const TXMLNode t = doc.first();
    EXPECT_EQ(Doc::attrNames(t), (std::vector<std::string>{"NAME", "OBJECTVERSION", "DESCRIPTION", "TYPE", "REUSABLE",
                                                          "VERSIONNUMBER"}));
    EXPECT_EQ(Doc::attr(t, u"TYPE"), "Expression");
    // The fixture does not touch m_reusable, so YES comes from the value the test kind starts
    // with. A test that needs a transformation that is not reusable sets it to 0.
    EXPECT_EQ(Doc::attr(t, u"REUSABLE"), "YES");
    EXPECT_EQ(Doc::attr(t, u"OBJECTVERSION"), "1");
    // Deleted groups are written, deleted ports are not.
    EXPECT_EQ(Doc::childNames(t), (std::vector<std::string>{"GROUP", "GROUP", "TRANSFORMFIELD", "TRANSFORMFIELD",
                                                           "TRANSFORMFIELDATTRDEF", "TRANSFORMFIELDATTRDEF",
                                                           "FIELDDEPENDENCY"}));
    // Positions follow the list just checked: 0 and 1 are the groups, 2 and 3 the ports, 4 and 5
    // the definitions, 6 the dependency. The deleted port takes no position.
    const TXMLNode in = Doc::child(t, 2);
    // No expression points to IN_A, so the expression attributes are missing here. DEFAULTVALUE
    // and PICTURETEXT are written even though the port was given neither.
    EXPECT_EQ(Doc::attrNames(in), (std::vector<std::string>{"NAME", "DESCRIPTION", "DATATYPE", "SCALE", "DEFAULTVALUE",
                                                           "PORTTYPE", "PRECISION", "PICTURETEXT"}));
    const TXMLNode out = Doc::child(t, 3);
    // An empty port description is still written as an attribute, unlike the empty default of a
    // definition further down.
    EXPECT_EQ(Doc::attr(out, u"DESCRIPTION"), "");
    EXPECT_EQ(Doc::attr(out, u"EXPRESSION"), "IN_A * 2");
    EXPECT_EQ(Doc::attr(out, u"EXPRESSIONTYPE"), "GENERAL");
    EXPECT_EQ(Doc::attr(out, u"EXPRESSION_DESCRIPTION"), "double it");
    EXPECT_EQ(Doc::childNames(out), std::vector<std::string>{"TRANSFORMFIELDATTR"});
    EXPECT_EQ(Doc::attr(out.getFirstChild(), u"NAME"), "Flag");
    EXPECT_EQ(Doc::attr(out.getFirstChild(), u"VALUE"), "1");
    // An empty default is left out of a definition.
    EXPECT_EQ(Doc::attr(Doc::child(t, 4), u"DEFAULTVALUE"), "0");
    // Doc::attr answers "<absent>" for an attribute that is not there, which keeps it apart from
    // one that is there with an empty value.
    EXPECT_EQ(Doc::attr(Doc::child(t, 5), u"DEFAULTVALUE"), "<absent>");
    EXPECT_EQ(Doc::attrNames(Doc::child(t, 4)),
              (std::vector<std::string>{"NAME", "TYPE", "DATATYPE", "DESCRIPTION", "DEFAULTVALUE", "ORDER"}));
    EXPECT_EQ(Doc::attr(Doc::child(t, 6), u"INPUTFIELD"), "IN_A");
    EXPECT_EQ(Doc::attr(Doc::child(t, 6), u"OUTPUTFIELD"), "OUT_X");
}

TEST_F(WidgetXmlTest, PortTypesAndKindSpecificPortAttributes) {
    // The meaning of kindFlags depends on the kind: for 80 it holds the sort settings, for 55 the
    // sequence generator value. The expected list names only the attributes that matter to the
    // case.
    struct Case {
        uint32_t kind;
        int portType;
        uint32_t kindFlags;
        int dynamic;
        std::vector<std::pair<const char16_t*, const char*>> expected;
    };
    // Port types are bits that are written as words joined by a slash, with OUTPUT last. For
    // example 0x82 is 0x80 plus 0x2 and becomes "GENERATED KEY/OUTPUT", and 0x6 is 0x4 plus 0x2
    // and becomes "RETURN/OUTPUT". For kind 80, flags 0x3 give both a sort key and descending
    // order, while 0 gives neither.
    const Case cases[] = {
        {5, 0x6, 0, 0, {{u"PORTTYPE", "RETURN/OUTPUT"}}},
        {5, 0x82, 0, 0, {{u"PORTTYPE", "GENERATED KEY/OUTPUT"}}},
        {5, 0x20, 0, 0, {{u"PORTTYPE", "LOCAL VARIABLE"}}},
        {80, 0x1, 0, 0, {{u"ISSORTKEY", "NO"}, {u"SORTDIRECTION", "ASCENDING"}}},
        {80, 0x1, 0x3, 0, {{u"ISSORTKEY", "YES"}, {u"SORTDIRECTION", "DESCENDING"}}},
        {5, 0x1, 0, 0, {{u"ISSORTKEY", "<absent>"}, {u"REF_FIELD", "<absent>"}}},
        {11, 0x9, 0, 1, {{u"REF_FIELD", "Sequence-Id"}, {u"IGNORE_NULL_INPUTS", "NO"}, {u"IGNORE_IN_COMPARE", "NO"}}},
        {11, 0x9, 0, 0, {{u"REF_FIELD", "<absent>"}}},
        {55, 0x82, 7, 0, {{u"SEQUENCE_GENERATOR_VALUE", "7"}}},
    };
    for (const Case& c : cases) {
        TestKind<TRepWidget> w;
        w.changeReposit(&host);
        // The plain base class is given a kind number, so the cases show that these attributes
        // follow the number and do not need the class of that kind.
        w.m_objectType = static_cast<int>(c.kind);
        w.dynamic = c.dynamic;
        w.setName(u"T");
        TWidgetField* p = port(w, u"P", c.portType);
        p->m_kindFlags = c.kindFlags;
        Doc doc;
        ASSERT_EQ(exportTo(w, doc.root), 0) << c.kind;
        for (const auto& [name, value] : c.expected)
            EXPECT_EQ(Doc::attr(doc.first().getFirstChild(), name), value) << c.kind << " " << QvUString(name).toUtf8();
    }
}

TEST_F(WidgetXmlTest, MissingGroupFailsTheExportWithItsMessage) {
    auto w = fixture();
    // No group of the fixture has the id 99. The message must carry both the port's name and that
    // id, so the broken port can be found.
    w->getPorts()->first()->m_groupId = 99;
    Doc doc;
    EXPECT_EQ(exportTo(*w, doc.root), -1);
    EXPECT_EQ(feedback.messages.back(), "12 [32066 IN_A 99]");
}

TEST_F(WidgetXmlTest, PortWhoseDataTypeHasNoNameFailsTheExportNamingIt) {
    auto w = fixture();
    // A number for which there is no type name. The export has to stop here, because an empty
    // DATATYPE could not be read back; the last check of the test looks for exactly that in the
    // text.
    w->getPorts()->first()->m_dataType = 9999;
    Doc doc;
    EXPECT_EQ(exportTo(*w, doc.root), -1);
    ASSERT_FALSE(feedback.messages.empty());
    // Only parts of the message are checked: whatever its wording, it must name the port and the
    // transformation.
    EXPECT_NE(feedback.messages.back().find("IN_A"), std::string::npos) << feedback.messages.back();
    EXPECT_NE(feedback.messages.back().find("EXP_SALES"), std::string::npos) << feedback.messages.back();
    EXPECT_EQ(doc.text().find("DATATYPE=\"\""), std::string::npos);
}

TEST_F(WidgetXmlTest, BrokenReferencesFailTheExportWithoutWritingThem) {
    {
        auto w = fixture();
        // The dependency now starts from a port id that no port has, so there is no name to write
        // as INPUTFIELD.
        w->getFieldDeps()->first()->m_inputFieldId = 77;
        // Opened before the export, because it counts the asserts raised while it is alive. A
        // broken reference must both raise an assert and make the export return -1.
        RefAssertScope asserts;
        Doc doc;
        EXPECT_EQ(exportTo(*w, doc.root), -1);
        EXPECT_GE(asserts.count(), 1u);
        EXPECT_EQ(doc.text().find("FIELDDEPENDENCY"), std::string::npos);
    }
    {
        auto w = fixture();
        w->getFieldAttrDefs()->first()->m_attrId = 5;  // the override's definition is gone
        RefAssertScope asserts;
        Doc doc;
        EXPECT_EQ(exportTo(*w, doc.root), -1);
        EXPECT_GE(asserts.count(), 1u);
        // The space at the end of the search text matters: without it the text would also match
        // TRANSFORMFIELDATTRDEF elements.
        EXPECT_EQ(doc.text().find("TRANSFORMFIELDATTR "), std::string::npos);
    }
    {
        // A mapplet port whose instance cannot be found.
        TestKind<TMappletWidget> w;
        w.changeReposit(&host);
        w.setName(u"MPLT");
        port(w, u"P", 1)->m_groupId = 4;
        RefAssertScope asserts;
        Doc doc;
        EXPECT_EQ(exportTo(w, doc.root), -1);
        EXPECT_GE(asserts.count(), 1u);
    }
}

TEST_F(WidgetXmlTest, ParentAttributesAndChecksumDependOnTheParentElement) {
    auto w = fixture();
    w->m_reusable = 0;
    // The id 31 and the kind 5 come back in the record added to the graph below, which ties that
    // record to this transformation.
    w->setId(31);
    TDepGraph graph;
    auto* anchor = new TExportDep(7, 21, 1, 1);
    // The anchor has to be in the graph first, since the record is then added with the anchor as
    // its parent.
    ASSERT_EQ(graph.addObject(anchor, nullptr), 0);
    auto* record = new TExportDep(0, 5, 31, 0);
    ASSERT_EQ(graph.addObject(record, anchor), 0);
    record->setNRPath(QvUString(u"m_sales.EXP_SALES"));
    record->setNRParentType(21);
    // Two spellings of FOLDER show that letter case does not matter for PARENT. Under MAPPING the
    // same transformation and graph give neither attribute.
    for (const char16_t* root : {u"FOLDER", u"folder", u"MAPPING"}) {
        Doc doc(root);
        ASSERT_EQ(exportTo(*w, doc.root, &graph), 0);
        const bool underFolder = QvUString(root).equalsIgnoreCase(u"FOLDER");
        EXPECT_EQ(Doc::attr(doc.first(), u"PARENT"), underFolder ? "m_sales.EXP_SALES" : "<absent>");
        EXPECT_EQ(Doc::attr(doc.first(), u"PARENT_TYPE"), underFolder ? "MAPPING" : "<absent>");
    }
    TestKind<TRepWidget> qualifier;
    qualifier.changeReposit(&host);
    // Kind 45 is read under the type name "Application Source Qualifier" in the import tests. This
    // part needs no graph, because the attribute it looks for goes on the parent element and not
    // on the transformation.
    qualifier.m_objectType = 45;
    qualifier.m_reusable = 0;
    qualifier.setName(u"ASQ");
    for (const char16_t* root : {u"MAPPING", u"MAPPLET", u"mapping"}) {
        Doc doc(root);
        ASSERT_EQ(exportTo(qualifier, doc.root), 0);
        // Here letter case does count, contrary to PARENT above: MAPPING and MAPPLET get an empty
        // CRCVALUE, while "mapping" gets none. The attribute must exist and be empty, which is why
        // "" and "<absent>" are told apart.
        EXPECT_EQ(Doc::attr(doc.root, u"CRCVALUE"), QvUString(root) == QvUString(u"mapping") ? "<absent>" : "");
    }
}

TEST_F(WidgetXmlTest, ShortcutAndTemplateAreWrittenFromTheirRecords) {
    auto w = fixture();
    auto* shortcut = new TRepShortCut;
    shortcut->m_name = u"SC_TARGET";
    shortcut->m_comments = u"from shared";
    // From here on the shortcut's name and comments are written in place of EXP_SALES and its
    // description. The test does not delete the shortcut after handing it over.
    w->setShortcutObject(shortcut);
    Doc doc;
    ASSERT_EQ(exportTo(*w, doc.root), 0);
    EXPECT_EQ(Doc::attr(doc.first(), u"NAME"), "SC_TARGET");
    EXPECT_EQ(Doc::attr(doc.first(), u"DESCRIPTION"), "from shared");

    // The id is written in both cases, but the name only where one is found for it, which is so
    // for 7 and not for 8. An id without a name does not fail the export.
    for (uint32_t id : {7u, 8u}) {
        TestKind<TMGExternalProcWidget> custom;
        custom.changeReposit(&host);
        custom.setName(u"CT");
        custom.m_templateId = id;
        Doc d;
        ASSERT_EQ(exportTo(custom, d.root), 0);
        EXPECT_EQ(Doc::attr(d.first(), u"TEMPLATEID"), std::to_string(id));
        EXPECT_EQ(Doc::attr(d.first(), u"TEMPLATENAME"), id == 7 ? "JavaTx" : "<absent>");
    }
}

// A kind whose attribute rule rewrites a value and drops another attribute from use.
class RewritingKind : public ExprKind {
  public:
    // Builds a chain of two attributes, Tracing Level followed by Old Option, and makes it the
    // kind's own list. Both start in use, which the test relies on when it checks them again after
    // the export.
    RewritingKind() {
        auto* a = new TRepObjectAttr;
        a->setAttrId(1);
        a->setAttrName(u"Tracing Level");
        a->setValue(u"Normal");
        auto* b = new TRepObjectAttr;
        b->setAttrId(2);
        b->setAttrName(u"Old Option");
        b->setValue(u"x");
        a->setNext(b);
        m_attributes = a;
    }
    // Works on the list it is passed and not on m_attributes, so the caller decides whether the
    // kind's own values change. The list must hold the ids 1 and 2, as the results of find are
    // used without a check. The casts make the lookup go by id, and 1 reports success.
    int validateAtts(TRepObjectAttr* root, zostream*, QvUString*, const QvUString&, int, const QvUChar*) override {
        root->find(static_cast<uint32_t>(1))->setValue(u"Terse");
        root->find(static_cast<uint32_t>(2))->setUsed(0);
        return 1;
    }
};

TEST_F(WidgetXmlTest, ExportSettlesAttributesWithoutChangingTheTransformation) {
    RewritingKind w;
    w.changeReposit(&host);
    w.setName(u"EXP");
    // Clears the flag after the setup, so that a value other than 0 at the end can come only from
    // the export.
    w.setModified(0);
    Doc doc;
    ASSERT_EQ(exportTo(w, doc.root), 0);
    // Two attributes went in and one comes out: the rule took the second out of use, and such an
    // attribute is not written.
    EXPECT_EQ(Doc::childNames(doc.first()), std::vector<std::string>{"TABLEATTRIBUTE"});
    EXPECT_EQ(Doc::attr(doc.first().getFirstChild(), u"VALUE"), "Terse");
    // The kind's own list still has the old value and both attributes in use, so the rule must
    // have been applied to a separate list during the export.
    EXPECT_EQ(w.getAttributes()->find(static_cast<uint32_t>(1))->getAttrValue(), QvUString(u"Normal"));
    EXPECT_EQ(w.getAttributes()->find(static_cast<uint32_t>(2))->isUsed(), 1);
    EXPECT_EQ(w.isModified(), 0);
}

// The extension defaults come from the repository: a transformation written or read without them
// would lose its extension values, so neither goes on when the repository cannot give them.
TEST_F(WidgetXmlTest, ExportAndImportStopWhenTheExtensionDefaultsCannotBeRead) {
    auto w = fixture();
    // Stays in force for the export and for the import that follows, until it is set back to 0
    // near the end of the test.
    host.setResult("getAllMMDDomains", -1);
    Doc doc;
    EXPECT_EQ(exportTo(*w, doc.root), -1);

    Doc in;
    TXMLNode t = element(in);
    TRepWidget read(nullptr, 0, 5, 0);
    WidgetImport import(&host);
    EXPECT_EQ(import.read(read, t), -1);
    // This message is full text and has no number from the catalogue, so a change of its wording
    // has to be made here too.
    EXPECT_EQ(import.errors,
              std::vector<std::string>{"Transformation T1: its metadata extension defaults cannot be read"})
        << import.log.str().toUtf8();
    host.setResult("getAllMMDDomains", 0);
    Doc again;
    // The same transformation is written again once the defaults can be read, which shows that the
    // failed export left it usable.
    EXPECT_EQ(exportTo(*w, again.root), 0);
}

// ---- import ----

TEST_F(WidgetXmlTest, ReusableSettingIsCheckedPerKind) {
    // The kind number and the TYPE text have to agree in each case, or the import would stop at
    // the type check before it came to REUSABLE.
    struct Case {
        uint32_t kind;
        const char16_t* type;
        const char16_t* reusable;
        bool accepted;
    };
    // Most kinds here may be reusable, with the word in any letter case. The four source, input
    // and output kinds refuse YES, and a mapplet refuses NO because it has to be reusable. Both
    // refusals use the same message.
    const Case cases[] = {
        {5, u"Expression", u"yes", true},          {10, u"Filter", u"YES", true},
        {44, u"Mapplet", u"YES", true},            {97, u"Custom Transformation", u"YES", true},
        {3, u"Source Qualifier", u"YES", false},   {45, u"Application Source Qualifier", u"YES", false},
        {46, u"Input Transformation", u"YES", false}, {47, u"Output Transformation", u"YES", false},
        {44, u"Mapplet", u"NO", false},
    };
    for (const Case& c : cases) {
        Doc doc;
        TXMLNode t = element(doc, c.type, c.reusable);
        TRepWidget w(nullptr, 0, c.kind, 0);
        WidgetImport import(&host);
        auto context = import.makeContext(t, nullptr);
        // Calls constructUsing directly, so the context can be looked at afterwards. It answers 1
        // for success and 0 for failure, whereas import.read answers 0 and -1.
        EXPECT_EQ(w.constructUsing(context.get()), c.accepted ? 1 : 0) << c.kind;
        if (c.accepted) {
            EXPECT_EQ(w.m_reusable, QvUString(c.reusable).equalsIgnoreCase(u"YES") ? 1u : 0u) << c.kind;
            EXPECT_TRUE(import.errors.empty()) << c.kind;
        } else {
            EXPECT_EQ(import.errors, std::vector<std::string>{"[32122 T1]"}) << c.kind;
            EXPECT_EQ(context->getError(), 1);
        }
    }
}

TEST_F(WidgetXmlTest, TypeNamesAndTemplateIdAreChecked) {
    struct Case {
        uint32_t kind;
        const char16_t* type;
        const char16_t* templateId;
        const char* error;  // null when accepted
    };
    // A kind can go by more than one type name, in any letter case: 45 takes "ERP Source
    // Qualifier" and 97 takes "advanced external procedure". The same procedure name on kind 45 is
    // refused, so the name is checked against the kind and not just looked up. A template id other
    // than 0 is accepted for 97 but refused for 5.
    const Case cases[] = {
        {45, u"ERP Source Qualifier", u"0", nullptr},
        {97, u"advanced external procedure", u"7", nullptr},
        {45, u"Advanced External Procedure", u"0", "Error : Invalid Widget Type\n"},
        {5, u"Filter", u"0", "Error : Invalid Widget Type\n"},
        {5, u"No Such Kind", u"0", "Error : Invalid Widget Type\n"},
        {5, u"Expression", u"7", "[32284 T1]"},
    };
    for (const Case& c : cases) {
        Doc doc;
        TXMLNode t = element(doc, c.type);
        t.setAttribute(QvUString(u"TEMPLATEID"), QvUString(c.templateId));
        TRepWidget w(nullptr, 0, c.kind, 0);
        WidgetImport import(&host);
        auto context = import.makeContext(t, nullptr);
        EXPECT_EQ(w.constructUsing(context.get()), c.error == nullptr ? 1 : 0) << c.kind;
        if (c.error != nullptr) {
            EXPECT_EQ(import.errors, std::vector<std::string>{c.error}) << c.kind;
        }
    }
}

TEST_F(WidgetXmlTest, PortsKeepDocumentOrderAndEarlyDependenciesResolve) {
    Doc doc;
    TXMLNode t = element(doc);
    // Stands before the ports it names, so the import has to keep it until the ports have been
    // read and only then look up the names.
    Doc::add(t, u"FIELDDEPENDENCY", {{u"INPUTFIELD", u"B"}, {u"OUTPUTFIELD", u"A"}});
    addPort(t, u"B", u"INPUT");
    addPort(t, u"A", u"OUTPUT");
    ExprKind w;
    WidgetImport import(&host);
    ASSERT_EQ(import.read(w, t), 0) << import.log.str().toUtf8();
    ASSERT_EQ(w.getPorts()->entries(), 2u);
    EXPECT_EQ((*w.getPorts())[0]->m_name, QvUString(u"B"));
    // The order of ports counts from 1, while the list counts from 0.
    EXPECT_EQ((*w.getPorts())[0]->m_portOrder, 1u);
    EXPECT_EQ((*w.getPorts())[1]->m_name, QvUString(u"A"));
    ASSERT_NE(w.getFieldDeps(), nullptr);
    ASSERT_EQ(w.getFieldDeps()->entries(), 1u);
    // Compares with the ids of the ports read, because the document holds only names and the ids
    // come into being during the import.
    EXPECT_EQ(w.getFieldDeps()->first()->m_inputFieldId, (*w.getPorts())[0]->m_fieldId);
    EXPECT_EQ(w.getFieldDeps()->first()->m_outputFieldId, (*w.getPorts())[1]->m_fieldId);
}

TEST_F(WidgetXmlTest, DependencyNamesIgnoreCaseOnlyUpToOneHundredPorts) {
    for (int ports : {100, 101}) {
        Doc doc;
        TXMLNode t = element(doc);
        // P0 is the only input and the rest are outputs, so a dependency from P0 to P1 has the
        // right directions in both rounds. Only the spelling "p0" can decide the result.
        for (int i = 0; i < ports; ++i)
            addPort(t, QvUString::format(u"P%d", i).c_str(), i == 0 ? u"INPUT" : u"OUTPUT");
        Doc::add(t, u"FIELDDEPENDENCY", {{u"INPUTFIELD", u"p0"}, {u"OUTPUTFIELD", u"P1"}});
        ExprKind w;
        WidgetImport import(&host);
        const int result = import.read(w, t);
        if (ports == 100) {
            EXPECT_EQ(result, 0) << import.log.str().toUtf8();
            EXPECT_EQ(w.getFieldDeps()->entries(), 1u);
        } else {
            // With 101 ports names must match exactly, so "p0" is not found although P0 exists. P1
            // is spelt as in the document and gives no error of its own.
            EXPECT_EQ(result, -1);
            EXPECT_EQ(import.errors, std::vector<std::string>{"[32318 p0]"});
            // The list of dependencies is not even created when its only entry is refused.
            EXPECT_EQ(w.getFieldDeps(), nullptr);
        }
    }
}

TEST_F(WidgetXmlTest, DependencyPortsMustHaveTheirDirection) {
    // Each case has one end right and one wrong, so one error is expected. With two outputs, A
    // cannot be the input end (32330); with two inputs, B cannot be the output end (32331).
    const std::pair<std::pair<const char16_t*, const char16_t*>, const char*> cases[] = {
        {{u"OUTPUT", u"OUTPUT"}, "[32330 A]"},
        {{u"INPUT", u"INPUT"}, "[32331 B]"},
    };
    for (const auto& [types, error] : cases) {
        Doc doc;
        TXMLNode t = element(doc);
        addPort(t, u"A", types.first);
        addPort(t, u"B", types.second);
        Doc::add(t, u"FIELDDEPENDENCY", {{u"INPUTFIELD", u"A"}, {u"OUTPUTFIELD", u"B"}});
        ExprKind w;
        WidgetImport import(&host);
        EXPECT_EQ(import.read(w, t), -1);
        EXPECT_EQ(import.errors, std::vector<std::string>{error});
    }
}

TEST_F(WidgetXmlTest, PortElementsAreCheckedAsTheyAreRead) {
    // The error flag separates two sorts of refusal. Values that break a precision or scale rule
    // leave it at 0, while a missing name or an unknown word sets it to 1; constructUsing returns
    // 0 for both.
    struct Case {
        std::vector<std::pair<const char16_t*, const char16_t*>> attributes;
        int accepted;
        const char* error;  // null for none
        int errorFlag;
    };
    // The first and last case mark the limit of the scale: 3 with precision 2 is refused, 5 with
    // precision 5 is accepted, so the scale may equal the precision. An integer with precision 9
    // and a string with precision 0 are refused as well.
    const Case cases[] = {
        {{{u"NAME", u"P"}, {u"DATATYPE", u"decimal"}, {u"PORTTYPE", u"INPUT"}, {u"PRECISION", u"2"}, {u"SCALE", u"3"}},
         0, "[32324 P]", 0},
        {{{u"NAME", u"P"}, {u"DATATYPE", u"integer"}, {u"PORTTYPE", u"INPUT"}, {u"PRECISION", u"9"}}, 0, "[32321 P]", 0},
        {{{u"NAME", u"P"}, {u"DATATYPE", u"string"}, {u"PORTTYPE", u"INPUT"}, {u"PRECISION", u"0"}}, 0, "[32322 P]", 0},
        {{{u"NAME", u"P"}, {u"DATATYPE", u"blob"}, {u"PORTTYPE", u"INPUT"}}, 0, "[32038 blob P]", 1},
        {{{u"NAME", u"P"}, {u"DATATYPE", u"string"}, {u"PORTTYPE", u"SIDEWAYS"}}, 0, "[22149 T1 P]", 1},
        {{{u"DATATYPE", u"string"}, {u"PORTTYPE", u"INPUT"}}, 0, "[32193 NAME TRANSFORMFIELD]", 1},
        {{{u"NAME", u"P"}, {u"DATATYPE", u"decimal"}, {u"PORTTYPE", u"INPUT"}, {u"PRECISION", u"5"}, {u"SCALE", u"5"}},
         1, nullptr, 0},
    };
    for (const Case& c : cases) {
        Doc doc;
        TXMLNode t = element(doc);
        // Starts without attributes, since addPort would always set a name and one case needs the
        // name to be missing.
        TXMLNode p = Doc::add(t, u"TRANSFORMFIELD", {});
        for (const auto& [n, v] : c.attributes) p.setAttribute(QvUString(n), QvUString(v));
        ExprKind w;
        // The port is read on its own here, without its transformation, so the name that appears
        // in the message for an unknown port type has to be set by hand.
        w.setName(u"T1");
        w.changeReposit(&host);
        TWidgetField field;
        // Declared after the widget it points to, so it is destroyed first and its parent pointer
        // stays valid for its whole life.
        field.setParentWidget(&w);
        WidgetImport import(&host);
        auto context = import.makeContext(p, &w);
        EXPECT_EQ(field.constructUsing(context.get()), c.accepted) << (c.error ? c.error : "");
        if (c.error != nullptr) {
            EXPECT_EQ(import.errors, std::vector<std::string>{c.error});
        }
        EXPECT_EQ(context->getError(), c.errorFlag) << (c.error ? c.error : "");
    }
}

TEST_F(WidgetXmlTest, PortTypeWordsAreReadBack) {
    // The reading does more than look words up. "return" alone also sets the output bit and gives
    // 0x6, and a local variable drops the other words, so "LOCAL VARIABLE/INPUT" is just 0x20.
    // Spaces and letter case are ignored: " input / Output " is 0x1 plus 0x2, so 0x3.
    const std::pair<const char16_t*, int> cases[] = {
        {u"return", 0x6}, {u"LOCAL VARIABLE/INPUT", 0x20}, {u" input / Output ", 0x3}, {u"GENERATED KEY/OUTPUT", 0x82}};
    for (const auto& [text, bits] : cases) {
        // A kind without port rules of its own, so that only the reading is looked at.
        Doc doc;
        TXMLNode t = element(doc, u"Stored Procedure");
        addPort(t, u"P", text);
        TestKind<TRepWidget> w;
        // Has to match the type name "Stored Procedure" of the element, or the type check would
        // fail the import.
        w.m_objectType = 6;
        WidgetImport import(&host);
        ASSERT_EQ(import.read(w, t), 0) << QvUString(text).toUtf8() << import.log.str().toUtf8();
        EXPECT_EQ((*w.getPorts())[0]->m_portType, bits) << QvUString(text).toUtf8();
    }
}

TEST_F(WidgetXmlTest, KindRulesOfPortImport) {
    {
        // A generated key of the XML source qualifier: 0 becomes 1 with a warning, absent 1 silently.
        const char16_t* const values[] = {u"0", nullptr, u"5"};
        for (const char16_t* value : values) {
            Doc doc;
            TXMLNode t = element(doc, u"XML Source Qualifier");
            addPort(t, u"K", u"GENERATED KEY/OUTPUT", u"integer");
            // For the null case the attribute is left out altogether, which the import treats
            // differently from an explicit 0.
            if (value != nullptr) t.getFirstChild().setAttribute(QvUString(u"SEQUENCE_GENERATOR_VALUE"), QvUString(value));
            // Only the port rules are looked at here: the qualifier reads without a source to bind.
            struct Unbound : TestKind<TXMLDSQWidget> {
                // Goes straight to the base class and so passes over the steps of the XML source
                // qualifier itself. The port rules still see an object of that class.
                int constructUsing(TImportContext* context) override { return TRepWidget::constructUsing(context); }
                int isGeneratedDSQ() const override { return 0; }
                int validateObj(TRepObjectAttr* r, zostream* l, QvUString* e, const QvUString& n, int f) override {
                    return TRepWidget::validateObj(r, l, e, n, f);
                }
            } w;
            WidgetImport import(&host);
            ASSERT_EQ(import.read(w, t), 0) << import.log.str().toUtf8();
            const TWidgetField* k = (*w.getPorts())[0];
            if (value == nullptr) {
                EXPECT_EQ(k->m_kindFlags, 1u);
                EXPECT_TRUE(import.warnings.empty());
            } else if (QvUString(value) == QvUString(u"0")) {
                EXPECT_EQ(k->m_kindFlags, 1u);
                // The message lists the value found, the attribute, the port and the value used
                // instead, so the correction from 0 to 1 can be followed.
                EXPECT_EQ(import.warnings, std::vector<std::string>{"[32169 0 SEQUENCE_GENERATOR_VALUE K 1]"});
            } else {
                EXPECT_EQ(k->m_kindFlags, 5u);
            }
        }
    }
    {
        Doc doc;
        TXMLNode t = element(doc, u"Source Qualifier");
        addPort(t, u"C", u"INPUT/OUTPUT");
        t.getFirstChild().setAttribute(QvUString(u"DEFAULTVALUE"), QvUString(u"'x'"));
        TestKind<TDataSrcQualWidget> w;
        WidgetImport import(&host);
        ASSERT_EQ(import.read(w, t), 0) << import.log.str().toUtf8();
        // A source qualifier port cannot keep a default value. It is dropped with a warning, and
        // the import goes on.
        EXPECT_TRUE((*w.getPorts())[0]->m_defaultValue.isEmpty());
        EXPECT_EQ(import.warnings, std::vector<std::string>{"[32172 T1 C]"});
    }
    {
        // Sort settings and a dynamic lookup's referenced field, whatever its letter case.
        Doc doc;
        TXMLNode t = element(doc, u"Lookup Procedure");
        addPort(t, u"L", u"LOOKUP/OUTPUT");
        // Spaces around the name and another letter case are both accepted. The export writes the
        // same setting as "Sequence-Id".
        t.getFirstChild().setAttribute(QvUString(u"REF_FIELD"), QvUString(u" sequence-ID "));
        t.getFirstChild().setAttribute(QvUString(u"IGNORE_IN_COMPARE"), QvUString(u"YES"));
        // A lookup of the plain base: these elements carry no attributes for its own rules.
        TestKind<TRepWidget> w;
        w.m_objectType = 11;
        w.dynamic = 1;
        WidgetImport import(&host);
        ASSERT_EQ(import.read(w, t), 0) << import.log.str().toUtf8();
        EXPECT_EQ((*w.getPorts())[0]->m_kindFlags, 0u);
        // IGNORE_IN_COMPARE alone gives 2. IGNORE_NULL_INPUTS is not in the element and adds
        // nothing.
        EXPECT_EQ((*w.getPorts())[0]->m_compareFlags, 2u);
    }
    {
        Doc doc;
        TXMLNode t = element(doc, u"Lookup Procedure");
        addPort(t, u"L", u"LOOKUP/OUTPUT");
        // A name that is neither the sequence id nor a known port. This fails the import with an
        // error that names the field, the port and the transformation.
        t.getFirstChild().setAttribute(QvUString(u"REF_FIELD"), QvUString(u"NOPE"));
        // A lookup of the plain base: these elements carry no attributes for its own rules.
        TestKind<TRepWidget> w;
        w.m_objectType = 11;
        w.dynamic = 1;
        WidgetImport import(&host);
        EXPECT_EQ(import.read(w, t), -1);
        EXPECT_EQ(import.errors, std::vector<std::string>{"[32045 NOPE L T1]"});
    }
}

TEST_F(WidgetXmlTest, PictureTextMustSuitTheDatatypeOfAFormattedKind) {
    // (datatype, picture, kept)
    const std::tuple<const char16_t*, const char16_t*, bool> cases[] = {
        {u"date/time", u"A  14 YYYY-MM-DD", true},
        {u"date/time", u"not a format", false},
        {u"string", u"A  14 YYYY-MM-DD", false},
    };
    for (const auto& [type, picture, kept] : cases) {
        Doc doc;
        TXMLNode t = element(doc, u"Lookup Procedure");
        // Precision 29 goes with scale 9, set below in place of the 0 from addPort, and a string
        // gets 10 and 0. With sizes that suit the type, only the picture is left to be refused.
        addPort(t, u"D", u"INPUT", type, QvUString(type) == QvUString(u"string") ? u"10" : u"29");
        TXMLNode p = t.getFirstChild();
        p.setAttribute(QvUString(u"SCALE"), QvUString(QvUString(type) == QvUString(u"string") ? u"0" : u"9"));
        p.setAttribute(QvUString(u"PICTURETEXT"), QvUString(picture));
        // A lookup of the plain base: these elements carry no attributes for its own rules.
        TestKind<TRepWidget> w;
        w.m_objectType = 11;
        WidgetImport import(&host);
        ASSERT_EQ(import.read(w, t), 0) << import.log.str().toUtf8();
        EXPECT_EQ((*w.getPorts())[0]->m_pictureText, kept ? QvUString(picture) : QvUString()) << QvUString(picture).toUtf8();
        // A picture that does not suit is a warning and not an error: the import returns 0 and the
        // port is left with an empty picture.
        EXPECT_EQ(import.warnings.size(), kept ? 0u : 1u) << QvUString(picture).toUtf8();
    }
}

TEST_F(WidgetXmlTest, OverridesAreCheckedAgainstTheirDefinitions) {
    // The value is a string object and not a literal pointer, because one case builds a text of
    // 5000 characters at run time.
    struct Case {
        const char16_t* name;
        QvUString value;
        const char* error;  // null when the override is added
    };
    const QvUString longText(5000, u'x');
    // Numbers must fit a signed 32-bit integer. 3000000000 is a number but above 2147483647 and
    // gets a message of its own (32342), while 12a is no number at all (32317). The smallest
    // value, -2147483648, is still accepted.
    const Case cases[] = {
        {u"Count", u"3000000000", "[32342 3000000000 Count]"},
        {u"Count", u"12a", "[32317 12a Count]"},
        {u"Flag", u"2", "[32317 2 Flag]"},
        {u"Nope", u"1", "[32316 Nope]"},
        {u"Count", u"-2147483648", nullptr},
        {u"Note", longText, nullptr},
    };
    for (const Case& c : cases) {
        Doc doc;
        TXMLNode t = element(doc);
        addPort(t, u"P", u"INPUT");
        // The override comes before the definitions in the document, so its name and value can be
        // checked only after the whole element has been read.
        Doc::add(t.getFirstChild(), u"TRANSFORMFIELDATTR", {{u"NAME", c.name}});
        t.getFirstChild().getFirstChild().setAttribute(QvUString(u"VALUE"), c.value);
        for (auto [name, type, order] : {std::tuple{u"Flag", u"BOOLEAN", u"1"}, std::tuple{u"Count", u"NUMERIC", u"2"},
                                         std::tuple{u"Note", u"STRING", u"3"}})
            Doc::add(t, u"TRANSFORMFIELDATTRDEF",
                     {{u"NAME", name},
                      {u"TYPE", type},
                      {u"DATATYPE", u"STRING"},
                      {u"DEFAULTVALUE", QvUString(type) == QvUString(u"BOOLEAN") ? u"0" : u""},
                      {u"ORDER", order}});
        ExprKind w;
        WidgetImport import(&host);
        const int result = import.read(w, t);
        // The port is in the list even when the import fails, because only its override was
        // refused.
        const TWidgetField* p = (*w.getPorts())[0];
        if (c.error != nullptr) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(import.errors, std::vector<std::string>{c.error});
            EXPECT_TRUE(p->getWidgetFieldAttrs() == nullptr || p->getWidgetFieldAttrs()->isEmpty());
        } else {
            ASSERT_EQ(result, 0) << import.log.str().toUtf8();
            ASSERT_EQ(p->getWidgetFieldAttrs()->entries(), 1u);
            const TWidgetFieldAttr* attr = p->getWidgetFieldAttrs()->first();
            EXPECT_EQ(attr->m_fieldId, p->m_fieldId);
            // The override keeps the id of its definition and not the name, so the id is looked up
            // by name for the comparison.
            EXPECT_EQ(attr->m_attrId, w.getFieldAttrDefnByName(QvUString(c.name))->m_attrId);
            // Longer values are cut and not refused. The exact length left is not fixed by this
            // test; it only has to be shorter than the 5000 characters given and not empty.
            if (c.value.length() > 1999) {
                EXPECT_LT(attr->m_value.length(), c.value.length());
                EXPECT_GT(attr->m_value.length(), 0u);
            } else {
                EXPECT_EQ(attr->m_value, c.value);
            }
        }
    }
}

TEST_F(WidgetXmlTest, DefinitionsAreCheckedAsTheyAreRead) {
    // Refusals come in two forms: most give an error, but a missing ORDER gives only a warning.
    // Error and warning are therefore compared separately, and null means that none may appear.
    struct Case {
        const char16_t* type;
        const char16_t* dataType;
        const char16_t* defaultValue;
        const char16_t* order;  // null for none
        int accepted;
        const char* error;
        const char* warning;
    };
    // A numeric default may be empty or "-0", but a plus sign is refused. 2147483648 is one above
    // the largest signed 32-bit integer and gets 32343, the range message, not 32315 for a bad
    // value. Type words are accepted in either letter case.
    const Case cases[] = {
        {u"numeric", u"string", u"-0", u"1", 1, nullptr, nullptr},
        {u"NUMERIC", u"STRING", u"", u"1", 1, nullptr, nullptr},
        {u"NUMERIC", u"STRING", u"+5", u"1", 0, "[32315 +5 D]", nullptr},
        {u"NUMERIC", u"STRING", u"2147483648", u"1", 0, "[32343 2147483648 D]", nullptr},
        {u"BOOLEAN", u"STRING", u"2", u"1", 0, "[32315 2 D]", nullptr},
        {u"FLOAT", u"STRING", u"", u"1", 0, "[32313 FLOAT D]", nullptr},
        {u"STRING", u"INT", u"", u"1", 0, "[32314 INT D]", nullptr},
        {u"STRING", u"STRING", u"", nullptr, 0, nullptr, "[32174  ORDER TRANSFORMFIELDATTRDEF D 0]"},
    };
    for (const Case& c : cases) {
        Doc doc;
        TXMLNode d = Doc::add(doc.root, u"TRANSFORMFIELDATTRDEF",
                              {{u"NAME", u"D"}, {u"TYPE", c.type}, {u"DATATYPE", c.dataType}, {u"DEFAULTVALUE", c.defaultValue}});
        if (c.order != nullptr) d.setAttribute(QvUString(u"ORDER"), QvUString(c.order));
        TWidgetFieldAttrDef def;
        WidgetImport import(&host);
        auto context = import.makeContext(d, nullptr);
        EXPECT_EQ(def.constructUsing(context.get()), c.accepted) << QvUString(c.defaultValue).toUtf8();
        EXPECT_EQ(import.errors, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
        EXPECT_EQ(import.warnings, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    }
}

TEST_F(WidgetXmlTest, MalformedElementsFailWithTheirMessage) {
    // Each case adds one bad element to a sound transformation. The text in what is printed on
    // failure, since the cases are otherwise hard to tell apart.
    struct Case {
        const char* what;
        std::function<void(TXMLNode)> build;
        const char* error;
    };
    const Case cases[] = {
        {"dependency without output", [](TXMLNode t) { Doc::add(t, u"FIELDDEPENDENCY", {{u"INPUTFIELD", u"A"}}); },
         "[32193 OUTPUTFIELD FIELDDEPENDENCY]"},
        {"dependency without input", [](TXMLNode t) { Doc::add(t, u"FIELDDEPENDENCY", {{u"OUTPUTFIELD", u"A"}}); },
         "[32193 INPUTFIELD FIELDDEPENDENCY]"},
        {"dependency on a missing port",
         [](TXMLNode t) { Doc::add(t, u"FIELDDEPENDENCY", {{u"INPUTFIELD", u"A"}, {u"OUTPUTFIELD", u"Z"}}); },
         "[32318 Z]"},
        {"property on a kind without properties",
         [](TXMLNode t) { Doc::add(t, u"INITPROP", {{u"NAME", u"p"}, {u"VALUE", u"v"}, {u"USERDEFINED", u"YES"}}); },
         "[32035 p]"},
        {"group on a kind without groups",
         [](TXMLNode t) { Doc::add(t, u"GROUP", {{u"NAME", u"G"}, {u"ORDER", u"1"}, {u"TYPE", u"INPUT"}}); },
         "[32036 T1 G]"},
        {"override without a name",
         [](TXMLNode t) { Doc::add(t.getFirstChild(), u"TRANSFORMFIELDATTR", {{u"VALUE", u"1"}}); },
         "[32193 NAME TRANSFORMFIELDATTR]"},
    };
    for (const Case& c : cases) {
        Doc doc;
        TXMLNode t = element(doc);
        addPort(t, u"A", u"INPUT");
        Doc::add(t.getFirstChild(), u"TRANSFORMFIELDATTR", {{u"NAME", u"Flag"}, {u"VALUE", u"1"}});
        Doc::add(t, u"TRANSFORMFIELDATTRDEF",
                 {{u"NAME", u"Flag"}, {u"TYPE", u"BOOLEAN"}, {u"DATATYPE", u"STRING"}, {u"DEFAULTVALUE", u"0"}, {u"ORDER", u"1"}});
        // Runs after the port, its override and the definition are in place. The builders can thus
        // take the first child to be port A, and only the element they add can be at fault.
        c.build(t);
        ExprKind w;
        WidgetImport import(&host);
        EXPECT_EQ(import.read(w, t), -1) << c.what;
        ASSERT_FALSE(import.errors.empty()) << c.what;
        if (c.error != nullptr) {
            // Compares only the first message, so that further ones caused by the same element do
            // not matter.
            EXPECT_EQ(import.errors.front(), c.error) << c.what;
        }
    }
}

TEST_F(WidgetXmlTest, GroupsAndPropertiesAreMergedOrRefused) {
    Doc doc;
    TXMLNode t = element(doc, u"Custom Transformation");
    Doc::add(t, u"GROUP", {{u"NAME", u"IN1"}, {u"ORDER", u"1"}, {u"TYPE", u"INPUT"}});
    Doc::add(t, u"GROUP", {{u"NAME", u"OUT1"}, {u"ORDER", u"2"}, {u"TYPE", u"OUTPUT"}});
    Doc::add(t, u"INITPROP", {{u"NAME", u"Constructor"}, {u"VALUE", u"new"}, {u"USERDEFINED", u"NO"}});
    Doc::add(t, u"INITPROP", {{u"NAME", u"Mine"}, {u"VALUE", u"m"}, {u"USERDEFINED", u"YES"}});
    addPort(t, u"I", u"INPUT");
    // Child 4 is the port, after two groups and two properties. The group is given by name and has
    // to be turned into an id during the import.
    Doc::child(t, 4).setAttribute(QvUString(u"GROUP"), QvUString(u"IN1"));
    // The kind makes its two built-in properties when the import gives it its attributes.
    TestKind<TMGExternalProcWidget> w;
    w.groups = 1;
    WidgetImport import(&host);
    ASSERT_EQ(import.read(w, t), 0) << import.log.str().toUtf8();
    ASSERT_EQ(w.getGroups()->entries(), 2u);
    const TWidgetField* port = (*w.getPorts())[0];
    EXPECT_EQ(port->m_groupId, w.getGroup(QvUString(u"IN1"))->getId());
    // The element names just one group, and the port uses it for its output side too.
    EXPECT_EQ(port->m_outputGroupId, port->m_groupId);
    // The property exists already as a built-in one, so the document's value is put into it and no
    // second entry is made.
    EXPECT_EQ(w.getInitProps()->findByName(QvUString(u"Constructor"))->m_value, QvUString(u"new"));
    ASSERT_NE(w.getInitProps()->findByName(QvUString(u"Mine")), nullptr);
    // Three entries: the two built-in properties, one of which took the value from the document,
    // and Mine, which was added because it is marked as user defined.
    EXPECT_EQ(w.getInitProps()->length(), 3);

    // A second group of the same order and a property the kind does not predefine are refused.
    Doc again;
    TXMLNode t2 = element(again, u"Custom Transformation");
    Doc::add(t2, u"GROUP", {{u"NAME", u"IN1"}, {u"ORDER", u"1"}, {u"TYPE", u"INPUT"}});
    Doc::add(t2, u"GROUP", {{u"NAME", u"IN2"}, {u"ORDER", u"1"}, {u"TYPE", u"INPUT"}});
    // USERDEFINED is NO, so the name has to be one of the built-in properties. With YES, as for
    // Mine above, it would have been added.
    Doc::add(t2, u"INITPROP", {{u"NAME", u"Unknown"}, {u"VALUE", u"v"}, {u"USERDEFINED", u"NO"}});
    TestKind<TMGExternalProcWidget> w2;
    w2.groups = 1;
    WidgetImport import2(&host);
    EXPECT_EQ(import2.read(w2, t2), -1);
    // Both messages are expected, so reading goes on after the first refusal and collects what
    // else is wrong before it returns -1.
    EXPECT_EQ(import2.errors, (std::vector<std::string>{"[32132 T1 IN2]", "[32035 Unknown]"}));
}

// ---- both ways ----

TEST_F(WidgetXmlTest, FixtureReadsBackAndWritesTheSameDocument) {
    auto w = fixture();
    const std::string first = exportText(*w);
    Doc doc;
    // A second export into a document that stays open, because the import needs its nodes and not
    // just the text.
    ASSERT_EQ(exportTo(*w, doc.root), 0);
    ExprKind back;
    back.groups = 1;
    WidgetImport import(&host);
    ASSERT_EQ(import.read(back, doc.first()), 0) << import.log.str().toUtf8();
    // The text holds names and no port ids, so it can be equal even if the import hands out other
    // ids. The deleted group has to survive as well, since it is part of the text.
    EXPECT_EQ(exportText(back), first);
    EXPECT_EQ(back.getName(), QvUString(u"EXP_SALES"));
    EXPECT_EQ(back.getCurObjVersion(), 1u);
    // The expression has no element of its own; it is rebuilt from the expression attributes of
    // OUT_X.
    EXPECT_EQ(back.getEvalObjects()->entries(), 1u);
    EXPECT_EQ(back.getFieldDeps()->entries(), 1u);
    EXPECT_EQ(back.getFieldAttrDefs()->entries(), 2u);
}

// The committed document was written before the custom transformation made its built-in
// properties; what it checks is the element's round trip, so this double keeps the list it is
// given instead of making them.
class CustomWithoutBuiltIns : public TestKind<TMGExternalProcWidget> {
  public:
    using TestKind<TMGExternalProcWidget>::setInitProps;
    // Does nothing, so the list set by the test stays. The using declaration above is needed
    // because this override would otherwise hide the inherited setInitProps that takes a list.
    void setInitProps() override {}
};

TEST_F(WidgetXmlTest, CommittedDocumentReadsBackUnchanged) {
    const std::string path = std::string(TEST_DATA_DIR) + "/xml/transformation_export.xml";
    // Binary mode keeps line ends as they are in the file, since the text is compared character by
    // character at the end.
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << path;
    std::stringstream committed;
    committed << in.rdbuf();
    TXMLGenerate doc;
    ASSERT_EQ(doc.createDOMTree(QvUString(path.c_str())), 0);
    // Collects the output of all transformations, so the result has the same shape as the
    // committed document. Each one is written right after it is read, which keeps their order.
    Doc out;
    for (TXMLNode t = doc.getRootNode().getFirstChild(); !t.isEmpty(); t = t.getNextSibling()) {
        // Skips the nodes between the elements that are not elements themselves, such as white
        // space.
        if (!t.isElementNode()) continue;
        const QvUString type(Doc::attr(t, u"TYPE").c_str());
        std::unique_ptr<TRepWidget> w;
        if (type == QvUString(u"Custom Transformation")) {
            auto custom = std::make_unique<CustomWithoutBuiltIns>();
            custom->groups = 1;
            // The list has to be supplied here, since this kind makes none and the document's
            // properties need one to go into.
            custom->setInitProps(new TRepInitProps);
            w = std::move(custom);
        } else {
            auto expr = std::make_unique<ExprKind>();
            expr->groups = 1;
            w = std::move(expr);
        }
        // A new import for each element, so the log printed on failure belongs to that element
        // alone.
        WidgetImport import(&host);
        ASSERT_EQ(import.read(*w, t), 0) << import.log.str().toUtf8();
        ASSERT_EQ(exportTo(*w, out.root), 0);
    }
    // Compares the whole text, so a change in attribute order, spacing or escaping fails the test
    // as much as a lost value. If the export format changes on purpose, the committed document has
    // to change with it.
    EXPECT_EQ(out.text(), committed.str());
}

}  // namespace
