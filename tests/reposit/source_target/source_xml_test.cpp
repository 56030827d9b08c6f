// The SOURCE element: what export writes for each database type, what import rebuilds from it,
// the foreign keys, validation and repairs of the passes, groups, the SEBL information the
// source carries (archive, copy and XML), and a committed export document that must read back
// and write out unchanged.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "reposit/dimensional_erp/tseblbcimpl.h"
#include "reposit/export/expfeedback.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/session_instances/tsesfile.h"
#include "tests/host/refassert.h"
#include "tests/reposit/source_target/source_fixture.h"
#include "tests/reposit/source_target/source_xml_host.h"
#include "tests/support/temppath.h"

namespace {

using namespace srcxml;

// Drives sources through XML in both directions and compares names, values and messages exactly.
// For export, makeSource and add build a source in memory and exportSource appends its element to
// a document. For import, importText writes the text to a temporary file, parses it and hands the
// root to a SourceImport, which reads each source, runs pass 0 on it, and runs pass 8 once all of
// them are there. Round-trip tests chain the two, while the validation and repair tests call
// onPostCreate themselves. The catalogue reduces each message to its number and arguments, so the
// expected strings show what was reported and in which order.
constexpr uint32_t kPlainType = 0;
constexpr uint32_t kXMLType = 12;

// Collects the progress texts of an export as UTF-8 instead of showing them. The fixture owns one,
// and exportSource passes it to each export context it makes.
class QuietFeedback : public TExportFeedBack {
  public:
    void updateProgress(int, TDependency*, int, const QvUString& text) override {
        messages.push_back(text.toUtf8());
    }
    std::vector<std::string> messages;
};

class SourceXmlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The placeholders are filled in the order the code passes its arguments. 32174, for
        // example, takes value, attribute, element and field, and gives "[32174 12a LENGTH
        // SOURCEFIELD F]".
        qvSetMsgCatalogue({{32022, u"[32022 %s %s]"},
                           {32026, u"[32026 %s %s]"},
                           {32027, u"[32027 %s %s]"},
                           {32028, u"[32028 %s %s]"},
                           {32029, u"[32029 %s]"},
                           {32056, u"[32056 %s]"},
                           {32111, u"[32111 %s]"},
                           {32118, u"[32118 %s]"},
                           {32173, u"[32173 %s %s]"},
                           {32174, u"[32174 %s %s %s %s]"},
                           {32355, u"[32355 %s]"},
                           {62030, u"[62030 %s]"}});
    }
    // The catalogue belongs to no fixture object and would outlast the test, so it is emptied
    // here.
    void TearDown() override { qvSetMsgCatalogue({}); }

    // A source of the type held by a new definition (the caller's).
    TRepSource* makeSource(uint32_t type, const char16_t* name = u"ORDERS") {
        auto dbd = std::make_unique<TRepDBD>();
        dbd->changeReposit(&host);
        dbd->setName(u"DBD1");
        dbd->setDbType(type, 0);
        dbd->setCurObjVersion(1);
        auto* s = new TRepSource;
        s->changeReposit(&host);
        s->setName(name);
        s->enableErrorDisplay(0);
        // From here on the source is held by its definition, which the fixture keeps in
        // definitions until the test ends. Callers get a plain pointer and must not delete it.
        dbd->setSource(s);
        definitions.push_back(std::move(dbd));
        return s;
    }
    // Appends an element item (a group item when native is 0) under parent, or at the top level.
    TSourceField* add(TRepSource& s, const char16_t* name, uint32_t native, int odbc, int precision,
                      TSourceField* parent = nullptr) {
        auto* f = new TSourceField;
        f->m_name = name;
        f->setParentTable(&s);
        f->m_nativeType = native;
        f->m_dataType = odbc;
        f->m_precision = precision;
        // Native type 0 is the sign for a group, so a caller wanting a group passes 0 for type,
        // data type and precision.
        f->m_fieldType = native == 0 ? TSourceField::ITEM_GROUP : TSourceField::ITEM_ELEMENT;
        f->m_parentField = parent;
        // Picks the chain to extend: the parent's children or the source's top level. The cast
        // holds because the fields hung on these sources are all TSourceField objects.
        TSourceField* first =
            parent != nullptr ? parent->m_firstChild : static_cast<TSourceField*>(s.getFirstField());
        // In an empty chain the new field becomes the head. Otherwise it goes behind the last
        // sibling, so fields stand in the order in which they were added, and export writes them
        // in that order.
        if (first == nullptr) {
            if (parent != nullptr)
                parent->m_firstChild = f;
            else
                s.setFirstField(f);
        } else {
            while (first->m_sibling != nullptr) first = first->m_sibling;
            first->m_sibling = f;
        }
        return f;
    }

    int exportSource(TRepSource& s, ExportDoc& doc) {
        // Each export gets its own context, but the element is appended to the caller's document,
        // so several calls with one document collect several sources under its root.
        TXMLExportContext context(&host, nullptr, nullptr, &feedback);
        return s.exportXMLNode(&doc.root, context, nullptr);
    }
    static std::string wrap(const std::string& sources) { return "<FOLDER>" + sources + "</FOLDER>"; }
    // Imports the document text; the root's children are the SOURCE elements.
    int importText(const std::string& text, SourceImport& import) {
        TXMLGenerate doc;
        std::string path = processTempPath("source_xml_test.xml");
        // The stream is a temporary that is closed at the end of this statement, so the file is
        // complete before createDOMTree opens it. Opening it also cuts off whatever an earlier
        // call left under the same name.
        std::ofstream(path, std::ios::binary) << text;
        // A result of -2 means that the text itself did not parse, apart from the -1 of an import
        // that ran and failed.
        if (doc.createDOMTree(QvUString(path.c_str())) != 0) return -2;
        return import.importDocument(doc.getRootNode());
    }
    static std::string source(const std::string& attrs, const std::string& children,
                              const char* type = "Plugin S") {
        // Name and definition are fixed as ORDERS and DBD1, which is why messages about this
        // source say ORDERS. The arguments go in unescaped, so callers must pass text that is
        // already valid XML.
        return std::string("<SOURCE NAME=\"ORDERS\" DBDNAME=\"DBD1\" DATABASETYPE=\"") + type + "\" " +
               attrs + ">" + children + "</SOURCE>";
    }

    // Declared first because the cache is built with its address and the definitions point to it
    // through changeReposit. Members are destroyed in reverse order, so the host outlives them.
    SourceXmlHost host;
    TargetCache cache{&host};
    QuietFeedback feedback;
    std::vector<std::unique_ptr<TRepDBD>> definitions;
};

using Names = std::vector<std::string>;

TEST_F(SourceXmlTest, SourceAttributesFollowTheDatabaseType) {
    // The lists are compared in order, not just as sets: these names first, IBMCOMP ahead of
    // DATABASETYPE, the subtype behind VERSIONNUMBER, and CRCVALUE last. Type 0 thus ends with
    // IBMCOMP, DATABASETYPE, VERSIONNUMBER, CRCVALUE.
    const Names always = {"NAME", "DBDNAME", "BUSINESSNAME", "OBJECTVERSION", "DESCRIPTION", "OWNERNAME"};
    struct Row {
        uint32_t type;
        bool ibmComp, subType, checksum;
    } rows[] = {{kPlainType, true, false, true}, {1, false, false, false},     {2, false, true, false},
                {10, false, false, true},        {12, false, false, true},     {14, false, false, true},
                {15, false, false, false},       {kTypeS, false, false, false}};
    for (const Row& row : rows) {
        TRepSource* s = makeSource(row.type);
        ExportDoc doc;
        ASSERT_EQ(exportSource(*s, doc), 0) << row.type;
        Names expected = always;
        if (row.ibmComp) expected.push_back("IBMCOMP");
        expected.push_back("DATABASETYPE");
        expected.push_back("VERSIONNUMBER");
        if (row.subType) expected.push_back("DATABASE_SUBTYPE");
        if (row.checksum) expected.push_back("CRCVALUE");
        EXPECT_EQ(ExportDoc::attrNames(doc.first()), expected) << row.type;
        if (row.checksum) {
            // The attribute has to be there but empty; a missing one would read as "<absent>".
            EXPECT_EQ(ExportDoc::attr(doc.first(), u"CRCVALUE"), "");
        }
        if (row.subType) {
            // makeSource sets subtype 0, which type 2 writes out by its name.
            EXPECT_EQ(ExportDoc::attr(doc.first(), u"DATABASE_SUBTYPE"), "Delimited");
        }
    }
}

TEST_F(SourceXmlTest, GroupItemWritesOnlyItsLayoutValuesAndChildren) {
    TRepSource* s = makeSource(kTypeS);
    TSourceField* group = add(*s, u"HEADER", 0, 0, 0);
    group->setFieldAttr(kLabelAttr, 2, 0, u"Head");
    add(*s, u"ID", kSDecimal, 3, 10, group)->m_scale = -2;
    ExportDoc doc;
    ASSERT_EQ(exportSource(*s, doc), 0);
    TXMLNode header = doc.first().getFirstChild();
    EXPECT_EQ(ExportDoc::attrNames(header),
              (Names{"NAME", "BUSINESSNAME", "DESCRIPTION", "FIELDTYPE", "LEVEL", "OFFSET", "LENGTH",
                     "PHYSICALOFFSET", "PHYSICALLENGTH", "FIELDNUMBER", "HIDDEN", "OCCURS"}));
    EXPECT_EQ(ExportDoc::attr(header, u"FIELDTYPE"), "GRPITEM");
    // The group's own attribute value comes before its child fields, so the field is the second
    // child, which the next line relies on.
    EXPECT_EQ(ExportDoc::childNames(header), (Names{"FIELDATTRIBUTE", "SOURCEFIELD"}));
    TXMLNode id = header.getFirstChild().getNextSibling();
    // The scale is written as an unsigned 32-bit number: -2 becomes 4294967296 - 2 = 4294967294.
    EXPECT_EQ(ExportDoc::attr(id, u"SCALE"), "4294967294");
    EXPECT_EQ(ExportDoc::attr(id, u"DATATYPE"), "DECIMAL");
    // add sets neither key type nor null type; the defaults are still written out, in words.
    EXPECT_EQ(ExportDoc::attr(id, u"KEYTYPE"), "NOT A KEY");
    EXPECT_EQ(ExportDoc::attr(id, u"NULLABLE"), "NULL");
}

// One SOURCEFIELD with the given attributes, imported into a source of the given type; the
// field's member as the check reads it, or the message that failed it.
struct FieldCase {
    const char* type;
    std::string attrs;
    // Called only when the import succeeded. It returns long long so that enumerations, flags and
    // counts fit in one table.
    std::function<long long(const TSourceField&)> read;
    // Compared only when failure is null. Rows that must fail carry 0 and an arbitrary reader
    // here.
    long long expected;
    const char* failure;     // the error or warning text when the element must fail
    bool xmlSource = false;  // without XML information its key pass fails; the field is kept
};

TEST_F(SourceXmlTest, SourceFieldAttributesAreRead) {
    // The first kinds of value the table reads: 1 is an element item and 2 a group item, as the
    // rows below show.
    auto kind = [](const TSourceField& f) { return static_cast<long long>(f.m_fieldType); };
    auto key = [](const TSourceField& f) { return static_cast<long long>(f.m_keyType); };
    auto nullType = [](const TSourceField& f) { return static_cast<long long>(f.m_nullType); };
    auto shift = [](const TSourceField& f) { return static_cast<long long>(f.getShiftState()); };
    auto scale = [](const TSourceField& f) { return static_cast<long long>(f.m_scale); };
    auto usage = [](const TSourceField& f) { return static_cast<long long>(f.m_usage); };
    auto length = [](const TSourceField& f) { return static_cast<long long>(f.m_length); };
    auto occurs = [](const TSourceField& f) { return static_cast<long long>(f.m_occurs); };
    // Enough for a valid element field of Plugin S, so a row that starts with it fails or passes
    // by the one attribute it adds. The last row leaves it out and is refused for the missing
    // FIELDTYPE.
    const std::string el = "DATATYPE=\"STRING\" PRECISION=\"10\" ";
    // The rows fix how forgiving the reader is. Words match in either case, so "grpitem" gives 2
    // and "null" gives 0. An empty FIELDTYPE or "ITEM" falls back to an element, and NULLABLE
    // counts as not null for "NO" and for empty text. Numbers may have blanks and a plus sign, "
    // +12 " giving 12, while "-1" for OCCURS is refused. Flag lists are split at commas and
    // trimmed; one unknown word fails the field.
    const FieldCase cases[] = {
        // Group items belong to record layouts; other types keep their fields flat.
        {"Plain Records",
         "FIELDTYPE=\"grpitem\" LEVEL=\"1\"><SOURCEFIELD NAME=\"C\" DATATYPE=\"text\" PRECISION=\"4\" "
         "LEVEL=\"5\"/>",
         kind, 2, nullptr},
        {"Plugin S", el + "FIELDTYPE=\"ELEMITEM\"", kind, 1, nullptr},
        {"Plugin S", el + "FIELDTYPE=\"\"", kind, 1, nullptr},
        {"Plugin S", el + "FIELDTYPE=\"ITEM\"", kind, 1, nullptr},
        {"Plugin S", el + "KEYTYPE=\"PRIMARY/FOREIGN KEY\" NULLABLE=\"NOTNULL\"", key, 9, nullptr},
        {"Plugin S", el + "KEYTYPE=\"NOT A KEY\"", key, 0, nullptr},
        {"Plugin S", el + "NULLABLE=\"null\"", nullType, 0, nullptr},
        {"Plugin S", el + "NULLABLE=\"NO\"", nullType, 1, nullptr},
        {"Plugin S", el + "NULLABLE=\"\"", nullType, 1, nullptr},
        // Only record layouts keep a shift state.
        {"Plain Records", "DATATYPE=\"text\" PRECISION=\"4\" SHIFTSTATE=\"shift-out\"", shift, 1, nullptr},
        {"Plain Records", "DATATYPE=\"text\" PRECISION=\"4\" SHIFTSTATE=\"SHIFT-IN\"", shift, 0, nullptr},
        {"Plugin S", el + "SCALE=\"4294967294\"", scale, -2, nullptr},
        {"Plugin S", el + "USAGE_FLAGS=\" signed , separate_sign \"", usage, 0x500, nullptr},
        {"Plugin S", el + "USAGE_FLAGS=\"signed,sideways\"", usage, 0, "[32118 F]"},
        {"Plugin S", el + "OCCURS=\" +12 \"", occurs, 12, nullptr},
        {"Plugin S", el + "LENGTH=\"12a\"", length, 0, "[32174 12a LENGTH SOURCEFIELD F]"},
        // The layout pass recomputes the length; what matters is that the text is taken.
        {"Mu Streams", "DATATYPE=\"VALUE\" LENGTH=\"12a\"", kind, 1, nullptr, true},
        {"Plugin S", el + "OCCURS=\"-1\"", length, 0, "[32173 OCCURS -1]"},
        {"Plugin S", el + "GROUP=\"NOPE\"", length, 0, "[32022 F NOPE]"},
        {"Plugin S", "", length, 0, "[32056 FIELDTYPE]"},
    };
    for (const FieldCase& c : cases) {
        // A driver gathers errors, warnings and objects, so each row needs a new one to be judged
        // by its own messages.
        SourceImport import(&host, &cache);
        RefAssertScope asserts;
        // Attributes that end in a child element close the field after it.
        const std::string end = c.attrs.find('>') != std::string::npos ? "</SOURCEFIELD>" : "/>";
        int result = importText(wrap(source("", "<SOURCEFIELD NAME=\"F\" " + c.attrs + end, c.type)), import);
        // Forgives exactly one error, the one expected from the key pass. If anything else was
        // reported as well, the lists differ and the row fails.
        if (c.xmlSource && import.errors == Names{"[32355 ORDERS]"}) result = 0;
        const std::string where = c.attrs + " on " + c.type;
        if (c.failure != nullptr) {
            EXPECT_EQ(result, -1) << where;
            // A failing row may report its text as an error or as a warning, so both lists are
            // searched together. Other messages beside it are allowed.
            Names all = import.errors;
            all.insert(all.end(), import.warnings.begin(), import.warnings.end());
            EXPECT_NE(std::find(all.begin(), all.end(), c.failure), all.end()) << where;
            continue;
        }
        ASSERT_EQ(result, 0) << where << import.log.str().toUtf8();
        // The cast serves as a check too: a field of another class gives null and stops the test
        // before the reader uses it.
        auto* f = dynamic_cast<TSourceField*>(import.importedSources().at(0)->getFirstField());
        ASSERT_NE(f, nullptr) << where;
        EXPECT_EQ(c.read(*f), c.expected) << where;
    }
}

// A field comes only inside a source of a definition: alone, or under a source without one, it is
// refused with a message rather than read.
TEST_F(SourceXmlTest, AFieldWithoutItsSourceIsRefusedWithAMessage) {
    // A source that was never given to a definition, for the second round; in the first round the
    // field has no parent at all.
    TRepSource loose;
    loose.changeReposit(&host);
    for (TRepSource* parent : {static_cast<TRepSource*>(nullptr), &loose}) {
        TXMLElement e{QvUString(u"SOURCEFIELD")};
        e.addAttribute(u"NAME", u"F");
        e.addAttribute(u"DATATYPE", u"string");
        TXMLAttributeList list = e.getXMLAttributes();
        zostrstream log;
        TImportContext context(QvUString(u"SOURCEFIELD"), 97, &list, nullptr, &host, &log, nullptr, nullptr,
                               0);
        TSourceField field;
        if (parent != nullptr) field.setParentTable(parent);
        RefAssertScope asserts;
        EXPECT_EQ(field.constructUsing(&context), 0);
        // Import decides by this error state whether an element failed, so the return value 0
        // alone would not be enough.
        EXPECT_EQ(context.getError(), 1);
        // The refusal must come through the log as a message to the user and must not trip an
        // internal assertion on the way.
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
        const std::string text = log.str().toUtf8();
        EXPECT_NE(text.find("SOURCEFIELD F is not inside a SOURCE of a database definition"),
                  std::string::npos)
            << text;
    }
}

TEST_F(SourceXmlTest, KeysAndNegativeScalesExportAsTheyWereRead) {
    SourceImport import(&host, &cache);
    ASSERT_EQ(importText(
                  wrap(source("",
                              "<SOURCEFIELD NAME=\"F\" DATATYPE=\"DECIMAL\" PRECISION=\"10\" "
                              "KEYTYPE=\"PRIMARY/FOREIGN KEY\" NULLABLE=\"NOTNULL\" SCALE=\"4294967294\"/>")),
                  import),
              0);
    ExportDoc doc;
    ASSERT_EQ(exportSource(*import.importedSources().at(0), doc), 0);
    TXMLNode f = doc.first().getFirstChild();
    // Import holds these as the numbers 9 and -2, so export has to turn both back into the words
    // and the unsigned form they came from.
    EXPECT_EQ(ExportDoc::attr(f, u"KEYTYPE"), "PRIMARY/FOREIGN KEY");
    EXPECT_EQ(ExportDoc::attr(f, u"SCALE"), "4294967294");
}

// A flat-file source writes its file format and gets it back; only database types 0 and 7 carry
// shift-sensitive data.
TEST_F(SourceXmlTest, AFlatFileSourceKeepsItsFileDescriptionThroughXml) {
    constexpr uint32_t kFlatType = 2;
    TRepSource* s = makeSource(kFlatType);
    // The rest of the test rests on this: a type that uses no flat file would give no FLATFILE
    // element to look for.
    ASSERT_EQ(s->usesFlatFile(), 1);
    auto* desc = new TRepFileDesc;
    desc->setSkipRows(1);
    desc->setDelimiterText(u"|");
    // A list of character codes, 124 being the code of the vertical bar. The element shows the
    // character itself, so export and import have to convert between the two forms.
    desc->setDelimiters(u"124,0");
    desc->setEscapeChar(u'\\');
    desc->setDelimited(1);
    desc->setShiftSensitive(1);
    s->setFlatFileObject(desc);
    ExportDoc doc;
    ASSERT_EQ(exportSource(*s, doc), 0);
    TXMLNode file;
    for (TXMLNode c = doc.first().getFirstChild(); !c.isEmpty(); c = c.getNextSibling())
        if (QvUString(c.getName()) == u"FLATFILE") file = c;
    // The loop leaves an empty node when there is no such element, so this must hold before
    // attributes are read from it.
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(ExportDoc::attr(file, u"DELIMITERS"), "|");
    // The flag was set above, but type 2 is neither 0 nor 7. The "<absent>" answer tells a missing
    // attribute from an empty one.
    EXPECT_EQ(ExportDoc::attr(file, u"SHIFTSENSITIVEDATA"), "<absent>");

    SourceImport import(&host, &cache);
    ASSERT_EQ(importText(doc.text(), import), 0) << import.log.str().toUtf8();
    ASSERT_EQ(import.importedSources().size(), 1u);
    const TRepFileDesc* back = import.importedSources().at(0)->getFlatFileObject();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getSkipRows(), 1u);
    EXPECT_EQ(back->getDelimiterText(), QvUString(u"|"));
    // The element held only the bar character, so the code list is rebuilt from it on the way in.
    EXPECT_EQ(back->getDelimiters(), QvUString(u"124,0"));
    EXPECT_EQ(back->getEscapeChar(), u'\\');
    EXPECT_EQ(back->isDelimited(), 1);
    // Written again, the element is the same attribute for attribute.
    ExportDoc again;
    ASSERT_EQ(exportSource(*import.importedSources().at(0), again), 0);
    TXMLNode fileAgain;
    for (TXMLNode c = again.first().getFirstChild(); !c.isEmpty(); c = c.getNextSibling())
        if (QvUString(c.getName()) == u"FLATFILE") fileAgain = c;
    ASSERT_FALSE(fileAgain.isEmpty());
    // The names are compared first, in order, so an attribute gained or lost in the second export
    // fails here; the loop then compares the values one by one.
    const Names names = ExportDoc::attrNames(file);
    EXPECT_EQ(ExportDoc::attrNames(fileAgain), names);
    for (const std::string& name : names) {
        const QvUString wide(name.c_str());
        EXPECT_EQ(ExportDoc::attr(fileAgain, wide.c_str()), ExportDoc::attr(file, wide.c_str())) << name;
    }
}

TEST_F(SourceXmlTest, SourceElementRefusals) {
    const struct {
        std::string element;
        const char* error;
    } cases[] = {
        {"<SOURCE NAME=\"S\" DATABASETYPE=\"Plugin S\" OWNERNAME=\"me\"/>", "[62030 S]"},
        {"<SOURCE NAME=\"S\" DBDNAME=\"\" DATABASETYPE=\"Plugin S\"/>", "[62030 S]"},
        {"<SOURCE DBDNAME=\"D\" DATABASETYPE=\"Plugin S\"/>", "[32056 NAME]"},
        {"<SOURCE NAME=\"S\" DBDNAME=\"D\" DATABASETYPE=\"Nowhere\"/>", "[32111 Nowhere]"},
    };
    for (const auto& c : cases) {
        SourceImport import(&host, &cache);
        EXPECT_EQ(importText(wrap(c.element), import), -1) << c.element;
        // The whole list is compared: one refusal must give one message, with no follow-up errors
        // from later steps.
        EXPECT_EQ(import.errors, Names{c.error}) << c.element;
    }
}

TEST_F(SourceXmlTest, OldSubtypeNamesAreRenamedBeforeTheLookUp) {
    // Old names are put into the current word order before the search: "SAP Table Cluster" becomes
    // "SAP Cluster Table" and finds subtype 2. A name already current must pass through unchanged.
    for (auto [text, expected] : {std::pair{"SAP Table Transparent", 1u}, std::pair{"SAP Table Cluster", 2u},
                                  std::pair{"SAP Cluster Table", 2u}}) {
        SourceImport import(&host, &cache);
        // The result is not needed here, because the driver keeps the definition before it looks
        // at whether the source was built.
        importText(
            wrap(std::string(
                     "<SOURCE NAME=\"S\" DBDNAME=\"D\" DATABASETYPE=\"Plugin V\" DATABASE_SUBTYPE=\"") +
                 text + "\"/>"),
            import);
        ASSERT_EQ(import.definitions.size(), 1u) << text;
        EXPECT_EQ(import.definitions[0]->getDbSubType(), expected) << text;
        EXPECT_EQ(import.definitions[0]->getName(), QvUString(u"D"));
    }
}

TEST_F(SourceXmlTest, ForeignKeysResolveInTheKeyPass) {
    // The referenced source stands first in the document, so it is number 0 in the list of
    // imported sources and ORDERS is number 1.
    const std::string customers =
        "<SOURCE NAME=\"CUSTOMERS\" DBDNAME=\"DBD1\" DATABASETYPE=\"Plugin S\">"
        "<SOURCEFIELD NAME=\"ID\" DATATYPE=\"DECIMAL\" PRECISION=\"10\" KEYTYPE=\"PRIMARY KEY\" "
        "NULLABLE=\"NOTNULL\"/></SOURCE>";
    auto fk = [](const char* name, const char* ref) {
        return std::string("<SOURCEFIELD NAME=\"") + name +
               "\" DATATYPE=\"DECIMAL\" PRECISION=\"10\" KEYTYPE=\"FOREIGN KEY\" " + ref + "/>";
    };
    // Four ways a reference can end. CUST finds its column. LOST names an unknown table, GONE a
    // known table without that column, and HALF leaves out the definition and so has no complete
    // reference to look up.
    const std::string orders = source(
        "", fk("CUST", "REFERENCEDDBD=\"DBD1\" REFERENCEDTABLE=\"CUSTOMERS\" REFERENCEDFIELD=\"ID\"") +
                fk("LOST", "REFERENCEDDBD=\"DBD1\" REFERENCEDTABLE=\"NOBODY\" REFERENCEDFIELD=\"ID\"") +
                fk("GONE", "REFERENCEDDBD=\"DBD1\" REFERENCEDTABLE=\"CUSTOMERS\" REFERENCEDFIELD=\"NAME\"") +
                fk("HALF", "REFERENCEDTABLE=\"CUSTOMERS\" REFERENCEDFIELD=\"ID\""));
    SourceImport import(&host, &cache);
    // References that cannot be resolved are warnings and do not fail the import, hence the result
    // 0.
    ASSERT_EQ(importText(wrap(customers + orders), import), 0) << import.log.str().toUtf8();
    TRepSource* c = import.importedSources().at(0);
    TRepSource* o = import.importedSources().at(1);
    const uint32_t id = c->getField(QvUString(u"ID"))->m_fieldId;
    // A reference id of 0 stands for unresolved, so a column id of 0 would let the next comparison
    // pass without any resolution.
    ASSERT_NE(id, 0u);
    EXPECT_EQ(o->getField(QvUString(u"CUST"))->m_refFieldId, id);
    for (const char16_t* name : {u"LOST", u"GONE", u"HALF"})
        EXPECT_EQ(o->getField(QvUString(name))->m_refFieldId, 0u);
    // The unknown table is reported with field and source, the unknown column with column and
    // table. HALF adds no warning of its own.
    EXPECT_EQ(import.warnings, (Names{"[32027 LOST ORDERS]", "[32026 NAME CUSTOMERS]"}));
}

TEST_F(SourceXmlTest, AForeignKeyResolvesToTheSourceOfItsOwnDefinition) {
    // One table name under two database definitions: each key must find its own.
    auto customers = [](const char* dbd, const char* field) {
        return std::string("<SOURCE NAME=\"CUSTOMERS\" DBDNAME=\"") + dbd +
               "\" DATABASETYPE=\"Plugin S\"><SOURCEFIELD NAME=\"" + field +
               "\" DATATYPE=\"DECIMAL\" PRECISION=\"10\" KEYTYPE=\"PRIMARY KEY\" NULLABLE=\"NOTNULL\"/>"
               "<SOURCEFIELD NAME=\"ID\" DATATYPE=\"DECIMAL\" PRECISION=\"10\"/></SOURCE>";
    };
    auto fk = [](const char* name, const char* dbd) {
        return std::string("<SOURCEFIELD NAME=\"") + name +
               "\" DATATYPE=\"DECIMAL\" PRECISION=\"10\" KEYTYPE=\"FOREIGN KEY\" REFERENCEDDBD=\"" + dbd +
               "\" REFERENCEDTABLE=\"CUSTOMERS\" REFERENCEDFIELD=\"KEY1\"/>";
    };
    // Only the second definition's table has a column KEY1: a look-up that ignored the definition
    // would find the first table and warn.
    SourceImport import(&host, &cache);
    // TWO points to DBD2 and must reach its KEY1. ONE spells its definition in lower case and asks
    // for a column that DBD1's table lacks.
    ASSERT_EQ(importText(wrap(customers("DBD1", "KEY0") + customers("DBD2", "KEY1") +
                              source("", fk("TWO", "DBD2") + fk("ONE", "dbd1"))),
                         import),
              0)
        << import.log.str().toUtf8();
    TRepSource* first = import.importedSources().at(0);
    TRepSource* second = import.importedSources().at(1);
    TRepSource* orders = import.importedSources().at(2);
    const uint32_t key1 = second->getField(QvUString(u"KEY1"))->m_fieldId;
    ASSERT_NE(key1, 0u);
    // The two columns have different ids although both tables are called CUSTOMERS, so comparing
    // with key1 really tells which table was reached.
    EXPECT_NE(first->getField(QvUString(u"KEY0"))->m_fieldId, key1);
    EXPECT_EQ(orders->getField(QvUString(u"TWO"))->m_refFieldId, key1);
    EXPECT_EQ(orders->getField(QvUString(u"ONE"))->m_refFieldId, 0u);
    // It is the missing-column message and not 32027 for a missing table, which shows that "dbd1"
    // did find the table under DBD1: definition names match without regard to case.
    EXPECT_EQ(import.warnings, Names{"[32026 KEY1 CUSTOMERS]"});
}

TEST_F(SourceXmlTest, TwoGroupsOfOneOrderFailAndLaterGroupsGetFreshIds) {
    SourceImport clash(&host, &cache);
    EXPECT_EQ(importText(wrap(source("",
                                     "<GROUP NAME=\"A\" ORDER=\"1\" TYPE=\"INPUT\"/><GROUP NAME=\"B\" "
                                     "ORDER=\"1\" TYPE=\"INPUT\"/>")),
                         clash),
              -1);
    // The first group keeps the order; the later one with the same order is refused and named.
    EXPECT_EQ(clash.errors, Names{"[32029 B]"});

    SourceImport import(&host, &cache);
    ASSERT_EQ(
        importText(
            wrap(source(
                "",
                "<GROUP NAME=\"A\" ORDER=\"1\" TYPE=\"INPUT\"/><GROUP NAME=\"B\" ORDER=\"2\" TYPE=\"INPUT\"/>"
                "<SOURCEFIELD NAME=\"F\" DATATYPE=\"STRING\" PRECISION=\"9\" GROUP=\"B\"/>")),
            import),
        0)
        << import.log.str().toUtf8();
    TRepSource* s = import.importedSources().at(0);
    auto* f = dynamic_cast<TSourceField*>(s->getFirstField());
    // The field names its group by text, and import turns "B" into the group's id for both the
    // group and the output group.
    EXPECT_EQ(f->m_groupId, 2u);
    EXPECT_EQ(f->m_outputGroupId, 2u);
    // The counter must end up past the ids in use, here 1 and 2, or a group created later would
    // share an id with B.
    EXPECT_EQ(s->nextGroupId(), 3u);
}

TEST_F(SourceXmlTest, AGroupInASourceWhoseTypeHasNoneIsRefusedNamingBoth) {
    // Plugin V is the host's type that is set up with subtypes and without groups, so a
    // well-formed GROUP element is still refused.
    SourceImport import(&host, &cache);
    EXPECT_EQ(importText(wrap(source("DATABASE_SUBTYPE=\"SAP Transparent Table\"",
                                     "<GROUP NAME=\"G1\" ORDER=\"1\" TYPE=\"INPUT\"/>", "Plugin V")),
                         import),
              -1);
    // The source comes first and the group second.
    EXPECT_EQ(import.errors, Names{"[32028 ORDERS G1]"});
}

TEST_F(SourceXmlTest, AGroupMadeByEditingIsAnOutputGroupThatExportsAndReadsBack) {
    TRepSource* s = makeSource(kTypeS);
    // Through the table model, as any editing client reaches it.
    TRepTable& table = *s;
    TTableGroup* group = nullptr;
    ASSERT_EQ(table.iCreateGroup(u"ROWS", 0, group), 0) << s->getError().toUtf8();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getTypeFlags(), TTableGroup::GROUP_OUTPUT);
    TSourceField* f = add(*s, u"ID", kSString, 12, 9);
    // add does not place a field in a group, so both ids are set by hand. Without them the
    // exported field would not belong to ROWS.
    f->m_groupId = f->m_outputGroupId = group->getId();

    ExportDoc doc;
    ASSERT_EQ(exportSource(*s, doc), 0);
    // Groups are written ahead of the fields, so the group is the first child.
    TXMLNode written = doc.first().getFirstChild();
    ASSERT_EQ(QvUString(written.getName()).toUtf8(), "GROUP");
    EXPECT_EQ(ExportDoc::attr(written, u"TYPE"), "OUTPUT");

    SourceImport import(&host, &cache);
    ASSERT_EQ(importText(doc.text(), import), 0) << import.log.str().toUtf8();
    EXPECT_TRUE(import.errors.empty()) << import.log.str().toUtf8();
    TRepSource* back = import.importedSources().at(0);
    TTableGroup* read = back->getGroup(QvUString(u"ROWS"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getTypeFlags(), TTableGroup::GROUP_OUTPUT);
    auto* field = dynamic_cast<TSourceField*>(back->getFirstField());
    ASSERT_NE(field, nullptr);
    // Compared with the id of the group as it was read and not with the original one, since import
    // is free to number groups afresh.
    EXPECT_EQ(field->m_outputGroupId, read->getId());
}

TEST_F(SourceXmlTest, ValidationRunsInTheKeyPassAndForShortcutsInTheFirst) {
    // The owner name is refused by validation only: import itself takes it.
    for (bool shortcut : {false, true}) {
        TRepSource* s = makeSource(kTypeS);
        // Far beyond the accepted length, so that validation has one certain reason to fail
        // whenever it runs.
        s->m_ownerName = QvUString(std::u16string(400, u'o'));
        if (shortcut) s->setShortcutObject(new TRepShortCut);
        SourceImport import(&host, &cache);
        ExportDoc doc;
        // Each pass gets a new context, so an error from pass 0 cannot be mistaken for one from
        // pass 8. The node is only an empty root: nothing is read from it.
        auto pass = [&](int phase) {
            auto context = import.makeContext(doc.root, nullptr);
            s->onPostCreate(phase, context.get());
            return context->getError();
        };
        // An ordinary source stays silent in pass 0 because its validation waits for pass 8. A
        // shortcut is validated here already, and once more in pass 8.
        EXPECT_EQ(pass(0), shortcut ? 1 : 0) << shortcut;
        EXPECT_EQ(pass(8), 1) << shortcut;
    }
}

// Tests the repairs of pass 8 on sources of the XML type without parsing a document: xmlSource
// builds the columns and the information records in memory, and pass8 runs that single pass.
// Messages gather in the shared import, so a test that runs several cases must clear them in
// between.
class XmlSourceRepair : public SourceXmlTest {
  protected:
    TRepSource* xmlSource(std::vector<uint32_t> natives,
                          std::vector<std::pair<uint32_t, const char16_t*>> records) {
        TRepSource* s = makeSource(kXMLType, u"X");
        // The data type is left at 0, so any other value found after the pass was put there by the
        // repair.
        for (uint32_t n : natives) add(*s, u"F", n, 0, 1);
        auto* info = new TSrcXMLInfo;
        for (auto [kind, text] : records) {
            auto* record = new TXMLMetaInfo;
            record->m_kind = kind;
            record->m_text = text;
            // The order of the records is kept, and the schema test depends on it when it reads
            // the first one back.
            info->addMetaInfo(record);
        }
        s->setXMLInfo(info);
        return s;
    }
    int pass8(TRepSource& s) {
        auto context = import.makeContext(doc.root, nullptr);
        s.onPostCreate(8, context.get());
        return context->getError();
    }
    ExportDoc doc;
    SourceImport import{&host, &cache};
};

TEST_F(XmlSourceRepair, LegacyRecordRemapsOldDatatypesBeforeTheUpgrade) {
    TRepSource* s =
        xmlSource({0x1070, 0x1088, 0x108D, 0x106B, 0x1200}, {{TXMLMetaInfo::KIND_LEGACY, u"<old/>"}});
    RefAssertScope asserts;
    EXPECT_EQ(pass8(*s), 1);  // "<old/>" is no schema of these columns, so the upgrade fails
    EXPECT_EQ(import.errors, Names{"[32355 X]"});
    std::vector<std::pair<uint32_t, int>> types;
    for (TTableField* f = s->getFirstField(); f != nullptr; f = f->getSibling(nullptr))
        types.emplace_back(f->m_nativeType, f->m_dataType);
    // Old types change in pairs of native and data type: 0x1070 and 0x106B both become 0x1069 with
    // 9001, 0x1088 becomes 0x106F with 3, and 0x108D becomes 0x1096 with 9. 0x1200 is not in the
    // mapping and keeps its 0. The changes stay although the upgrade after them failed.
    EXPECT_EQ(types, (std::vector<std::pair<uint32_t, int>>{
                         {0x1069, 9001}, {0x106F, 3}, {0x1096, 9}, {0x1069, 9001}, {0x1200, 0}}));
}

TEST_F(XmlSourceRepair, SchemaIsMarkedUnlessAVersionFollowsItsTag) {
    const struct {
        const char16_t* text;
        const char16_t* after;
        // Tells whether the pass treats the schema as old. No version and version 6 both count as
        // old, though only the first has its text changed; 7.01 is left alone.
        bool upgraded;
    } cases[] = {
        {u"<METASCHEMA NAME=\"S\">", u"<METASCHEMA version=\"7.0\"  NAME=\"S\">", true},
        {u"<?x version=\"1\"?><METASCHEMA NAME=\"S\">",
         u"<?x version=\"1\"?><METASCHEMA version=\"7.0\"  NAME=\"S\">", true},
        {u"<METASCHEMA version=\"6\">", u"<METASCHEMA version=\"6\">", true},
        {u"<METASCHEMA version=\"7.01\">", u"<METASCHEMA version=\"7.01\">", false},
    };
    for (const auto& c : cases) {
        // The mark goes in directly behind the tag name and brings its own blank, which is why two
        // blanks stand before NAME. In the second row the version belongs to the declaration ahead
        // of the tag, so it does not count and the mark is still added.
        TRepSource* s =
            xmlSource({}, {{TXMLMetaInfo::KIND_ADAPTER, c.text}, {TXMLMetaInfo::KIND_TABLE, u"t"}});
        RefAssertScope asserts;
        import.errors.clear();
        pass8(*s);
        EXPECT_EQ(s->getXMLInfo()->getMetaInfos()->first()->m_text, QvUString(c.after));
        // The type is not one that keeps XML information, so validation refuses it afterwards.
        EXPECT_EQ(std::count(import.errors.begin(), import.errors.end(), "[32355 X]"), c.upgraded ? 1 : 0);
    }
}

// ---- SEBL information of a source ----

std::unique_ptr<TRepSEBLInfo> seblInfo(TRepSource& s) {
    // The result belongs to the source it was made for: its relation points straight at that
    // source's field B, which must have been added beforehand, or the relation holds null.
    auto info = std::make_unique<TRepSEBLInfo>();
    auto* link = new TRepSEBLMVLink;
    link->m_name = u"ML1";
    link->m_id = info->nextMVLinkId();
    info->m_mvLinks.append(link);
    auto* rel = new TRepSEBLMVLinkRel;
    rel->setField(dynamic_cast<TSourceField*>(s.getField(QvUString(u"B"))));
    // The relation refers to its link by id, not by pointer, so the id drawn from the counter
    // above must be set first.
    rel->m_srcMVLinkId = link->m_id;
    info->m_mvLinkRels.append(rel);
    return info;
}

TEST_F(SourceXmlTest, SeblInformationTravelsWithTheArchiveAndTheCopy) {
    TRepSource* s = makeSource(kTypeS);
    add(*s, u"A", kSString, 12, 5);
    add(*s, u"B", kSString, 12, 5);
    s->setSEBLInfo(seblInfo(*s).release());

    const srctest::Bytes bytes = srctest::writeSourceRoot(*definitions.back());
    auto back = srctest::readSourceRoot(bytes);
    auto* dbd = dynamic_cast<TRepDBD*>(back.get());
    ASSERT_NE(dbd, nullptr);
    TRepSource* read = dbd->getSource();
    ASSERT_NE(read->getSEBLInfo(), nullptr);
    EXPECT_EQ(read->getSEBLInfo()->m_mvLinks.entries(), 1u);
    // Writing what was read must give the same bytes, which covers the parts of the information
    // not looked at one by one.
    EXPECT_EQ(srctest::writeSourceRoot(*dbd), bytes);

    auto* copy = new TRepSource;
    copy->changeReposit(&host);
    // The result is kept and checked only after copyDbd has taken over the definition, so a failed
    // assertion still frees the copy.
    const int copied = copy->copyObject(s, 0, nullptr);
    // The copy's definition holds the copy as its root.
    std::unique_ptr<TRepDBD> copyDbd(copy->getDBD());
    ASSERT_NE(copyDbd, nullptr);
    ASSERT_EQ(copied, 1);
    ASSERT_NE(copy->getSEBLInfo(), nullptr);
    EXPECT_NE(copy->getSEBLInfo(), s->getSEBLInfo());
    // The copied relation must point at the copy's own B. Had it kept the original pointer, it
    // would dangle once the original source is freed.
    EXPECT_EQ(copy->getSEBLInfo()->m_mvLinkRels.first()->getField(), copy->getField(QvUString(u"B")));
}

TEST_F(SourceXmlTest, SeblInformationExportsInsideItsWrapperAndBindsOnImport) {
    TRepSource* s = makeSource(kTypeS);
    add(*s, u"A", kSString, 12, 5);
    add(*s, u"B", kSString, 12, 5);
    s->setSEBLInfo(seblInfo(*s).release());
    ExportDoc doc;
    ASSERT_EQ(exportSource(*s, doc), 0);
    // The wrapper stands ahead of the fields, so its relation names field B before the document
    // reaches it. Import therefore has to bind the relation later, as the last check of this test
    // confirms.
    EXPECT_EQ(ExportDoc::childNames(doc.first()), (Names{"ERPSRCINFO", "SOURCEFIELD", "SOURCEFIELD"}));
    EXPECT_EQ(ExportDoc::childNames(doc.first().getFirstChild()), Names{"SEBLSRCINFO"});

    SourceImport import(&host, &cache);
    ASSERT_EQ(importText(doc.text(), import), 0) << import.log.str().toUtf8();
    TRepSource* back = import.importedSources().at(0);
    ASSERT_NE(back->getSEBLInfo(), nullptr);
    EXPECT_EQ(back->getSEBLInfo()->m_mvLinkRels.first()->getField(), back->getField(QvUString(u"B")));
}

TEST_F(SourceXmlTest, AllSourceFieldsAreTheLiveOnesNotYetListed) {
    TRepSource* s = makeSource(kTypeS);
    TSourceField* g = add(*s, u"G", 0, 0, 0);
    TSourceField* a = add(*s, u"A", kSString, 12, 1, g);
    add(*s, u"B", kSString, 12, 1, g)->setDeleted(1);
    TSourceField* gone = add(*s, u"GONE", 0, 0, 0);
    gone->setDeleted(1);
    // A live field under a deleted group, which a walk that stops at deleted fields would miss.
    add(*s, u"UNDER", kSString, 12, 1, gone);
    TSourceField* c = add(*s, u"C", kSString, 12, 1);
    RWTValOrderedVector<TTableField*> out;
    // A is listed beforehand: it must keep its place at the front and not appear a second time
    // when the walk meets it below G.
    out.append(a);
    s->getAllSourceFields(nullptr, out);
    std::vector<std::u16string> names;
    for (TTableField* f : out) names.push_back(f->m_name.str());
    // A deleted group's live children are still the source's fields.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"G", u"UNDER", u"C"}));
    out.clear();
    // Starting from C gives C alone, as it has neither children nor a following sibling.
    s->getAllSourceFields(c, out);
    EXPECT_EQ(out.entries(), 1u);
}

TEST_F(SourceXmlTest, RecordsNestedDeeperThanAnyLayoutAreRefused) {
    // Opens 300 groups one inside the other, well past the limit, and then closes them all.
    std::string fields;
    for (int i = 0; i < 300; ++i)
        fields += "<SOURCEFIELD NAME=\"G" + std::to_string(i) + "\" FIELDTYPE=\"GRPITEM\">";
    for (int i = 0; i < 300; ++i) fields += "</SOURCEFIELD>";
    SourceImport import(&host, &cache);
    EXPECT_EQ(importText(wrap(source("", fields)), import), -1);
    ASSERT_FALSE(import.errors.empty());
    // Counting starts at G0, so G255 is the 256th level and the last one accepted. Only the first
    // message is compared, since the enclosing elements may report more.
    EXPECT_EQ(import.errors.front(), "The fields below G255 are nested too deeply.");
}

TEST_F(SourceXmlTest, CommittedExportDocumentReadsBackUnchanged) {
    const std::string path = std::string(TEST_DATA_DIR) + "/xml/source_export.xml";
    // Binary mode keeps line ends as they are, because the comparison at the end is byte for byte.
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << path;
    std::stringstream committed;
    committed << in.rdbuf();
    TXMLGenerate doc;
    ASSERT_EQ(doc.createDOMTree(QvUString(path.c_str())), 0);
    SourceImport import(&host, &cache);
    ASSERT_EQ(import.importDocument(doc.getRootNode()), 0) << import.log.str().toUtf8();
    // One document takes all the sources in their imported order, so its text can match the whole
    // file.
    ExportDoc again;
    for (TRepSource* s : import.importedSources()) EXPECT_EQ(exportSource(*s, again), 0);
    // A change to attribute order, defaults or layout in the export shows up here, and the
    // committed file then has to change along with it.
    EXPECT_EQ(again.text(), committed.str());
}

}  // namespace
