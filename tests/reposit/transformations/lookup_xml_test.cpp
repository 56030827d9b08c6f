// A dynamic lookup written to XML and read back: its cache attribute decides that the lookup
// ports carry their associated input port (or the sequence marker) and their ignore bits.

#include <gtest/gtest.h>

#include "reposit/export/ieutils.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refassert.h"
#include "tests/reposit/object/attr_testutil.h"
#include "tests/reposit/transformations/twxml_host.h"

namespace {

using namespace twxml;
using L = TLookupWidget;

// The XML host with the catalogue's attribute tree for the lookup.
class LookupXmlHost : public WidgetXmlHost {
  public:
    // Called from this class's constructor rather than the base's, because virtual calls made
    // during base construction would not reach the two fetch overrides below.
    LookupXmlHost() { EXPECT_EQ(initObjectTree(), 0); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        WidgetXmlHost::fetchObjectTypes(out);
        // entry is a reference to the slot, so assigning to it replaces the pointer in the list.
        // The name has to be copied before the old entry is deleted.
        for (TRepObjectType*& entry : out) {
            if (entry->getObjectType() != L::WIDGET_LOOKUP) continue;
            TRepObjectType* lookup = typeFromRow(typeRow(L::WIDGET_LOOKUP));
            lookup->setObjectName(entry->getObjectName());
            delete entry;
            entry = lookup;
        }
        return 0;
    }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>& pool) override {
        fillPoolFromCatalogue(pool);
        return 0;
    }
};

// A lookup whose new ports and definitions get ids as the repository would hand them out.
class IdLookup : public TLookupWidget {
  public:
    // Only ports with id 0 get a new one. Associations refer to an input port by its id, so
    // changing an id already given would break them, and 0 itself stands for no association.
    int assignIds(TCacheManager*) override {
        for (TWidgetField* port : *getPorts())
            if (port->m_fieldId == 0) port->m_fieldId = nextFieldId();
        return 0;
    }
};

class LookupXmlTest : public ::testing::Test {
  protected:
    // These texts name and describe the row state port; the first shows up as its NAME in the XML.
    void SetUp() override { qvSetMsgCatalogue({{51388, u"NewLookupRow"}, {51389, u"Row state"}}); }
    void TearDown() override { qvSetMsgCatalogue({}); }

    TWidgetField* port(TRepWidget& w, const char16_t* name, int portType, const char16_t* type) {
        TTableField* field = nullptr;
        EXPECT_EQ(w.iNewField(field), 0);
        field->m_name = name;
        EXPECT_EQ(w.iInsertNonGroupedTableField(field, -1), 0);
        auto* p = static_cast<TWidgetField*>(field);
        p->m_portType = portType;
        // The data type has to be resolved first, as the C type below is derived from it.
        EXPECT_EQ(0, PRTSGetDataType(p->m_dataType, QvUString(type)));
        p->m_precision = 10;
        p->m_cDataType = CRTSGetCDatatype(p->m_dataType, 0, 10, 0, 0);
        return p;
    }

    // Shared by the lookup that writes and the one that reads, and declared in the fixture so that
    // it outlives both.
    LookupXmlHost host;
};

TEST_F(LookupXmlTest, ADynamicLookupKeepsItsAssociationsAndIgnoreBitsThroughXml) {
    IdLookup out;
    // The host comes first, since it supplies the attribute tree that setAttributes is to build.
    out.changeReposit(&host);
    out.setName(u"LKP_CUST");
    out.setCurObjVersion(1);
    out.setAttributes();
    ASSERT_NE(out.getAttributes(), nullptr);
    TRepObjectAttr* tree = out.getAttributes();
    tree->find(L::kTableName)->setValue(u"CUSTOMERS");
    tree->find(L::kCondition)->setValue(u"LKP_ID = IN_ID");
    tree->find(L::kDynamicCache)->setValue(u"1");
    TWidgetField* in = port(out, u"IN_ID", 1, u"integer");
    TWidgetField* id = port(out, u"LKP_ID", 8 | 2, u"integer");
    // 8 | 2 makes a lookup/output port. The condition names only LKP_ID, so LKP_SEQ is the port
    // that stays without an input port.
    TWidgetField* seq = port(out, u"LKP_SEQ", 8 | 2, u"integer");
    // Adds the row state port and ties LKP_ID to IN_ID from the condition, so it must run after
    // the attributes and ports are in place and before the export.
    ASSERT_EQ(out.updatePortsAndLinks(nullptr), 1);
    id->setIgnoreNull(1);
    id->setIgnoreInComp(1);
    ASSERT_EQ(id->m_kindFlags, in->m_fieldId);
    ASSERT_EQ(seq->m_kindFlags, 0u);

    Doc doc;
    TXMLExportContext context(&host, nullptr, nullptr, nullptr);
    ASSERT_EQ(out.exportXMLNode(&doc.root, context, nullptr), 0);
    const TXMLNode t = doc.first();
    // NewLookupRow, IN_ID, LKP_ID, LKP_SEQ.
    EXPECT_EQ(Doc::attr(Doc::child(t, 0), u"NAME"), "NewLookupRow");
    // The association is written as the input port's name, not its id, so a reader that hands out
    // other ids can still resolve it. An association of 0 becomes "Sequence-Id", and the input
    // port carries no REF_FIELD at all.
    EXPECT_EQ(Doc::attr(Doc::child(t, 2), u"REF_FIELD"), "IN_ID");
    EXPECT_EQ(Doc::attr(Doc::child(t, 2), u"IGNORE_NULL_INPUTS"), "YES");
    EXPECT_EQ(Doc::attr(Doc::child(t, 2), u"IGNORE_IN_COMPARE"), "YES");
    EXPECT_EQ(Doc::attr(Doc::child(t, 3), u"REF_FIELD"), "Sequence-Id");
    EXPECT_EQ(Doc::attr(Doc::child(t, 3), u"IGNORE_NULL_INPUTS"), "NO");
    EXPECT_EQ(Doc::attr(Doc::child(t, 1), u"REF_FIELD"), "<absent>");

    IdLookup back;
    back.changeReposit(&host);
    WidgetImport import(&host);
    ASSERT_EQ(import.read(back, t), 0) << import.log.str().toUtf8();
    EXPECT_EQ(import.errors, std::vector<std::string>{});
    EXPECT_EQ(back.isDynLookupCache(), 1);
    const TTableField* backIn = back.getField(QvUString(u"IN_ID"));
    const TTableField* backId = back.getField(QvUString(u"LKP_ID"));
    const TTableField* backSeq = back.getField(QvUString(u"LKP_SEQ"));
    ASSERT_NE(backIn, nullptr);
    ASSERT_NE(backId, nullptr);
    ASSERT_NE(backSeq, nullptr);
    // Compared with the id that IN_ID has in the lookup just read, since ids need not match those
    // of the writer.
    EXPECT_EQ(backId->m_kindFlags, backIn->m_fieldId);
    EXPECT_EQ(backId->isIgnoreNull(), 1);
    EXPECT_EQ(backId->isIgnoreInComp(), 1);
    EXPECT_EQ(backSeq->m_kindFlags, 0u);
    EXPECT_EQ(backSeq->isIgnoreNull(), 0);
    TWidgetField* row = nullptr;
    // After reading, the port is still recognised as the row state port and not merely as an
    // output port with that name.
    EXPECT_EQ(back.getNewLookupRowField(row), 0);

    // Written again, the element is the same.
    Doc again;
    // Comparing the whole texts also covers attributes that the checks above do not name.
    TXMLExportContext context2(&host, nullptr, nullptr, nullptr);
    ASSERT_EQ(back.exportXMLNode(&again.root, context2, nullptr), 0);
    EXPECT_EQ(again.text(), doc.text());
}

// A flat-file lookup carries its file format in its own FLATFILE element and gets it back whole.
TEST_F(LookupXmlTest, AFlatFileLookupWritesItsFileDescriptionAndReadsItBack) {
    IdLookup out;
    out.changeReposit(&host);
    out.setName(u"LKP_FILE");
    out.setCurObjVersion(1);
    out.setAttributes();
    // Creates the description, which is then changed in place through the pointer the lookup hands
    // out.
    out.makeFlatFileWidget();
    ASSERT_EQ(out.usesFlatFile(), 1);
    TRepFileDesc* desc = out.getFlatFileObject();
    ASSERT_NE(desc, nullptr);
    desc->setSkipRows(2);
    desc->setQuoteKind(2);
    desc->setDelimiterText(u";|");
    // 59 and 124 are the character codes of ";" and "|", so this list and the delimiter text name
    // the same two characters.
    desc->setDelimiters(u"59,124,0");
    desc->setDelimited(1);
    Doc doc;
    TXMLExportContext context(&host, nullptr, nullptr, nullptr);
    ASSERT_EQ(out.exportXMLNode(&doc.root, context, nullptr), 0);
    const TXMLNode t = doc.first();
    TXMLNode file;
    // The element is searched by name, so its position among the children does not matter.
    for (TXMLNode c = t.getFirstChild(); !c.isEmpty(); c = c.getNextSibling())
        if (QvUString(c.getName()) == u"FLATFILE") file = c;
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(Doc::attr(file, u"DELIMITERS"), ";|");
    EXPECT_EQ(Doc::attr(file, u"SHIFTSENSITIVEDATA"), "NO");

    IdLookup back;
    back.changeReposit(&host);
    WidgetImport import(&host);
    ASSERT_EQ(import.read(back, t), 0) << import.log.str().toUtf8();
    EXPECT_EQ(import.errors, std::vector<std::string>{});
    ASSERT_EQ(back.usesFlatFile(), 1);
    const TRepFileDesc* read = back.getFlatFileObject();
    ASSERT_NE(read, nullptr);
    // The five values set on desc must come back from the XML alone, as back has a description of
    // its own.
    EXPECT_EQ(read->getSkipRows(), 2u);
    EXPECT_EQ(read->getQuoteKind(), 2);
    EXPECT_EQ(read->getDelimiterText(), QvUString(u";|"));
    EXPECT_EQ(read->getDelimiters(), QvUString(u"59,124,0"));
    EXPECT_EQ(read->isDelimited(), 1);

    Doc again;
    TXMLExportContext context2(&host, nullptr, nullptr, nullptr);
    ASSERT_EQ(back.exportXMLNode(&again.root, context2, nullptr), 0);
    EXPECT_EQ(again.text(), doc.text());
}

// A lookup holds one file description: a second FLATFILE is refused, naming the element and the
// lookup, and the first one read stays.
TEST_F(LookupXmlTest, ASecondFileDescriptionIsRefused) {
    // The text prints its three arguments, so the error below shows the element, the kind of
    // object and its name.
    qvSetMsgText(32246, u"[32246 %s %s %s]");
    IdLookup out;
    out.changeReposit(&host);
    out.setName(u"LKP_FILE");
    out.setCurObjVersion(1);
    out.setAttributes();
    out.makeFlatFileWidget();
    ASSERT_NE(out.getFlatFileObject(), nullptr);
    out.getFlatFileObject()->setDelimiterText(u";");
    Doc doc;
    TXMLExportContext context(&host, nullptr, nullptr, nullptr);
    ASSERT_EQ(out.exportXMLNode(&doc.root, context, nullptr), 0);
    TXMLNode t = doc.first();
    // Added after the written one and with another delimiter, so the value read back tells which
    // of the two was kept: ";" for the first, "|" for the second.
    TXMLNode again = t.addChild(TElement(QvUString(u"FLATFILE"), nullptr));
    again.setAttribute(QvUString(u"DELIMITERS"), QvUString(u"|"));

    IdLookup back;
    back.changeReposit(&host);
    WidgetImport import(&host);
    // The refusal belongs in the import's error list. It is not misuse, so the count must stay at
    // 0.
    RefAssertScope asserts;
    import.read(back, t);
    EXPECT_EQ(import.errors, std::vector<std::string>{"[32246 FLATFILE transformation LKP_FILE]"});
    ASSERT_NE(back.getFlatFileObject(), nullptr);
    EXPECT_EQ(back.getFlatFileObject()->getDelimiterText(), QvUString(u";"));
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

// Written alone, outside an export, a lookup that is not reusable has no parent to name: its
// element is written without one and without a misuse report.
TEST_F(LookupXmlTest, ALookupWrittenAloneNamesNoParent) {
    IdLookup out;
    out.changeReposit(&host);
    out.setName(u"LKP_ALONE");
    out.setCurObjVersion(1);
    out.setAttributes();
    // Set so that the export meets a lookup that would belong to a parent, while exportObject is
    // given only the lookup and the host.
    out.m_reusable = 0;
    RefAssertScope asserts;
    QvUString text;
    ASSERT_EQ(TObjectIEUtils::exportObject(&out, &host, text), 0);
    // Finding the name first matters, as an empty text would contain no PARENT either.
    EXPECT_NE(text.toUtf8().find("LKP_ALONE"), std::string::npos) << text.toUtf8();
    EXPECT_EQ(text.toUtf8().find("PARENT"), std::string::npos) << text.toUtf8();
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

}  // namespace
