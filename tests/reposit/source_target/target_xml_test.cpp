// The TARGET element: what export writes, what import rebuilds from it, the foreign keys and
// repairs of the key-relation pass, and a committed export document that must read back and
// write out unchanged.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "reposit/export/expfeedback.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/session_instances/tsesfile.h"
#include "tests/host/refassert.h"
#include "tests/reposit/source_target/target_xml_host.h"

namespace {

using namespace targetxml;

// The database type that xmlTarget gives its targets. The checksum test uses the same 12 as a
// plain number, as one of the types that get a CRCVALUE attribute.
constexpr uint32_t kTargetXmlXMLType = 12;

// Keeps an export message as its kind, a blank and its text, so one string comparison such as "12
// [32063 5 ID]" checks both. The list is not cleared between exports of one test, which is why the
// tests look at its last entry.
class RecordingFeedback : public TExportFeedBack {
  public:
    void updateProgress(int kind, TDependency*, int, const QvUString& text) override {
        messages.push_back(std::to_string(kind) + " " + text.toUtf8());
    }
    std::vector<std::string> messages;
};

// A target whose type fixes its columns: A and B come with it.
class FixedTarget : public TRepTarget {
  public:
    int canGetDefaultFields() override { return 1; }
    int setDefaultFields() override {
        for (const char16_t* n : {u"A", u"B"}) appendField(field(n));
        return 1;
    }
};

class TargetXmlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The templates hold the message number and the bare arguments, so an expected text like
        // "[32022 G C]" pins which message was raised and the order of its arguments. A test that
        // expects a number not listed here adds its template with qvSetMsgText.
        qvSetMsgCatalogue({{32022, u"[32022 %s %s]"},
                           {32029, u"[32029 %s]"},
                           {32032, u"[32032 %s]"},
                           {32056, u"[32056 %s]"},
                           {32060, u"[32060 %s %u]"},
                           {32061, u"[32061 %s]"},
                           {32063, u"[32063 %u %s]"},
                           {32268, u"[32268 %s %s]"},
                           {32246, u"[32246 %s %s %s]"},
                           {62041, u"[62041 %s %s]"}});
    }
    void TearDown() override { qvSetMsgCatalogue({}); }

    // Appends a column and returns it so that the caller can go on setting keys, groups and
    // attributes. Both callers have set the repository and m_dbType of the target before they come
    // here, as the attribute step at the end depends on the type.
    TTargetField* column(TRepTarget& t, const char16_t* name, uint32_t native, int odbc, int precision, int scale = 0) {
        TTargetField* f = field(name);
        f->m_nativeType = native;
        f->m_dataType = odbc;
        f->m_precision = precision;
        f->m_scale = scale;
        t.appendField(f);
        f->initializeAttrs();  // every column carries a value of each attribute of its type
        return f;
    }

    // A target of type X with keywords, two groups, columns of every kind, an index and table
    // attributes, with ids assigned.
    std::unique_ptr<TRepTarget> richTarget(const char16_t* name = u"ORDERS") {
        auto t = std::make_unique<TRepTarget>();
        t->changeReposit(&host);
        t->m_dbType = kTypeX;
        t->setName(name);
        t->setCurObjVersion(1);  // as a target read from the repository carries it
        t->setBusinessName(u"Orders");
        t->setDescription(u"All orders & \"quotes\"");
        t->setConstraint(u"CHECK (ID > 0)");
        t->setTableOptions(u"TABLESPACE T1");
        t->m_tableType = TRepTarget::TABLE_DIMENSION;
        // Marks the keywords as already present, so the export takes the two appended here and
        // does not ask the host for them.
        t->setKeywordsFetched(1);
        t->getKeywords()->append(new TKeyWord(u"sales", 0, 0));
        t->getKeywords()->append(new TKeyWord(u"daily", 0, 0));
        TTableGroup* g1 = nullptr;
        TTableGroup* g2 = nullptr;
        // The groups come before the columns because the columns below store the ids these calls
        // hand out. EXPECT is used since ASSERT cannot stand in a function that returns a value.
        EXPECT_EQ(t->iCreateGroup(u"HEAD", 0, g1), 0) << t->getError().toUtf8();
        EXPECT_EQ(t->iCreateGroup(u"LINES", 0, g2), 0) << t->getError().toUtf8();
        TTargetField* id = column(*t, u"ID", kDecimal, 3, 10);
        id->m_keyFlags = TTargetField::KEY_PRIMARY;
        // 1 is what import reads from NOTNULL. ID is a primary key, and the key-relation pass
        // refuses a nullable one, so without this the target could be exported but not read back.
        id->m_nullType = 1;
        id->m_groupId = g1->getId();
        // The negative scale is deliberate test data: it has to appear as "-3" in the document and
        // come back as -3 after import.
        TTargetField* amount = column(*t, u"AMOUNT", kNumber, 2, 12, -3);
        amount->m_pictureText = u"NNN(A 12.3)";
        amount->m_groupId = g2->getId();
        TTargetField* label = column(*t, u"LABEL", kString, 12, 40);
        // The integer attribute passes its value both as the number 40 and as text, while the text
        // attribute below passes 0 for the number and carries its value in the string.
        label->setFieldAttr(kWidthAttr, 1, 40, u"40");
        label->setFieldAttr(kLabelAttr, 2, 0, u"Label text");
        label->m_groupId = g2->getId();
        // A deleted column remains in the target's list, so the export has to leave it out itself.
        // Four columns are made here and three are written. The deleted index IX_OLD further down
        // checks the same for indexes.
        TTargetField* gone = column(*t, u"GONE", kString, 12, 5);
        gone->setDeleted(1);
        t->appendIndex(index(u"IX_ID", {u"ID"}));
        t->getFirstIndex()->m_unique = 1;
        t->getFirstIndex()->m_description = u"by id";
        TTargetIndex* dropped = index(u"IX_OLD", {u"LABEL"});
        dropped->setDeleted(1);
        t->appendIndex(dropped);
        // Has to run before the lookup below, which expects attribute 2 to exist. In the host's
        // attribute tree id 2 is "Update Override".
        t->setAttributes();
        t->getAttributes()->find(2)->setValue(u"UPDATE ORDERS");
        // Comes last, when the groups, columns and indexes are all in place.
        EXPECT_EQ(t->assignIds(nullptr), 0);
        return t;
    }

    // Writes the target as a further child of the document's root, so repeated calls with one
    // document collect several targets in it, as reexport does. Gives 0 on success and -1 on
    // failure; the messages end up in the fixture's feedback.
    int exportTarget(TRepTarget& t, ExportDoc& doc) {
        TXMLExportContext context(&host, nullptr, nullptr, &feedback);
        return t.exportXMLNode(&doc.root, context, nullptr);
    }

    // Reads the document's targets back and writes them out again.
    std::string reexport(const TXMLNode& root, TargetImport& import) {
        // The driver is passed in by the caller because it owns the rebuilt targets: they live as
        // long as it does, and a test can still examine them after the text has been compared.
        EXPECT_EQ(import.importDocument(root), 0) << import.log.str().toUtf8();
        ExportDoc again;
        for (TRepTarget* t : import.importedTargets()) EXPECT_EQ(exportTarget(*t, again), 0);
        return again.text();
    }

    // The host is declared ahead of the cache, which keeps its address: members are destroyed in
    // reverse order, so the cache goes first.
    XmlTargetHost host;
    TargetCache cache{&host};
    RecordingFeedback feedback;
};

// Checks the exact order of attributes and children. The order matters to import, since a column
// names its group and the group must have been read by then.
TEST_F(TargetXmlTest, ExportWritesTheTargetInItsOrder) {
    auto t = richTarget();
    ExportDoc doc;
    ASSERT_EQ(exportTarget(*t, doc), 0);
    const TXMLNode target = doc.first();
    EXPECT_EQ(ExportDoc::attrNames(target),
              (std::vector<std::string>{"NAME", "BUSINESSNAME", "OBJECTVERSION", "DESCRIPTION", "CONSTRAINT",
                                        "TABLEOPTIONS", "TABLETYPE", "DATABASETYPE", "VERSIONNUMBER"}));
    EXPECT_EQ(ExportDoc::attr(target, u"TABLETYPE"), "DIM");
    const std::vector<std::string> children = ExportDoc::childNames(target);
    // Two keywords, two groups and three columns make seven children. The one live index follows
    // at position 7, and from 8 on there are table attributes alone.
    const std::vector<std::string> head(children.begin(), children.begin() + 7);
    EXPECT_EQ(head, (std::vector<std::string>{"KEYWORD", "KEYWORD", "GROUP", "GROUP", "TARGETFIELD", "TARGETFIELD",
                                              "TARGETFIELD"}));
    EXPECT_EQ(children[7], "TARGETINDEX");
    for (size_t i = 8; i < children.size(); ++i) EXPECT_EQ(children[i], "TABLEATTRIBUTE") << i;
    const std::string text = doc.text();
    EXPECT_EQ(text.find("GONE"), std::string::npos);
    EXPECT_EQ(text.find("IX_OLD"), std::string::npos);

    // AMOUNT is the sixth child, after two keywords, two groups and the column ID, hence five
    // steps from the first.
    TXMLNode amount = target.getFirstChild();
    for (int i = 0; i < 5; ++i) amount = amount.getNextSibling();
    EXPECT_EQ(ExportDoc::attrNames(amount),
              (std::vector<std::string>{"NAME", "BUSINESSNAME", "DESCRIPTION", "DATATYPE", "KEYTYPE", "PRECISION",
                                        "SCALE", "FIELDNUMBER", "NULLABLE", "PICTURETEXT", "GROUP"}));
    EXPECT_EQ(ExportDoc::attr(amount, u"SCALE"), "-3");
    EXPECT_EQ(ExportDoc::attr(amount, u"KEYTYPE"), "NOT A KEY");
    EXPECT_EQ(ExportDoc::attr(amount, u"NULLABLE"), "NULL");
    EXPECT_EQ(ExportDoc::attr(amount.getNextSibling(), u"FIELDNUMBER"), "3");
}

// ExportDoc::attr answers "<absent>" for an attribute that was not written, which keeps it apart
// from one written with an empty value. Types 9, 12 and 13 must write CRCVALUE empty, the other
// two must not write it. No table type is set here, so TABLETYPE has to be missing throughout.
TEST_F(TargetXmlTest, ChecksumPlaceholderOnlyForTheThreeTypes) {
    for (uint32_t type : {9u, 12u, 13u, 4u, kTypeX}) {
        TRepTarget t;
        t.changeReposit(&host);
        t.m_dbType = type;
        t.setName(u"T");
        t.setKeywordsFetched(1);
        ExportDoc doc;
        ASSERT_EQ(exportTarget(t, doc), 0) << type;
        const bool expected = type == 9 || type == 12 || type == 13;
        EXPECT_EQ(ExportDoc::attr(doc.first(), u"CRCVALUE"), expected ? "" : "<absent>") << type;
        EXPECT_EQ(ExportDoc::attr(doc.first(), u"TABLETYPE"), "<absent>") << type;
    }
}

// Keywords the repository cannot give fail the export: a target written without them would lose
// them on import.
TEST_F(TargetXmlTest, KeywordsThatCannotBeFetchedFailTheExport) {
    TRepTarget t;
    t.changeReposit(&host);
    t.setName(u"T");
    // The target is not marked as having its keywords, so the export must ask the host, which is
    // told to fail. The call count below shows that the -1 follows from that request and not from
    // some earlier stop.
    host.setResult("fetchTargetKeywords", -1);
    ExportDoc doc;
    EXPECT_EQ(exportTarget(t, doc), -1);
    EXPECT_EQ(host.callCount("fetchTargetKeywords"), 1);
}

TEST_F(TargetXmlTest, ColumnExportFailuresAreReported) {
    {
        auto t = richTarget();
        // Type X defines the field attributes 7 and 9, so a value under id 5 has no name to be
        // exported by. The export fails, with a message of kind 12.
        t->getFirstTargetField()->setFieldAttr(5, 1, 1, u"1");
        ExportDoc doc;
        EXPECT_EQ(exportTarget(*t, doc), -1);
        EXPECT_EQ(feedback.messages.back(), "12 [32063 5 ID]");
    }
    {
        auto t = richTarget();
        // 4711 is none of the native types of type X, which run from 600301 to 600304, so no
        // DATATYPE can be written for the column and the export fails.
        t->getFirstTargetField()->m_nativeType = 4711;
        ExportDoc doc;
        EXPECT_EQ(exportTarget(*t, doc), -1);
        EXPECT_EQ(feedback.messages.back(), "12 [32060 ID 4711]");
    }
    {
        auto t = richTarget();
        TTargetField* id = t->getFirstTargetField();
        id->m_keyFlags = TTargetField::KEY_FOREIGN;
        // The host's references map is empty, so fetchRefFieldInfo answers -1 for column 777.
        // Unlike the two cases above this does not stop the export: the message has kind 11, the
        // result is 0 and the column is written without its reference.
        id->m_refFieldId = 777;
        ExportDoc doc;
        EXPECT_EQ(exportTarget(*t, doc), 0);
        EXPECT_EQ(feedback.messages.back(), "11 [32061 ID]");
        EXPECT_EQ(ExportDoc::attr(doc.first().getFirstChild(), u"REFERENCEDFIELD"), "<absent>");
    }
}

TEST_F(TargetXmlTest, ExportReadsBackAsTheSameDocument) {
    auto t = richTarget();
    ExportDoc doc;
    ASSERT_EQ(exportTarget(*t, doc), 0);
    TargetImport import(&host, &cache);
    // Comparing the texts covers whatever the export writes. The checks after it look at the
    // rebuilt objects, including values the text does not show, such as the column id.
    EXPECT_EQ(reexport(doc.root, import), doc.text());
    ASSERT_EQ(import.importedTargets().size(), 1u);
    TRepTarget* back = import.importedTargets()[0];
    EXPECT_EQ(back->m_tableType, TRepTarget::TABLE_DIMENSION);
    EXPECT_EQ(fieldNames(*back), (std::vector<std::u16string>{u"ID", u"AMOUNT", u"LABEL"}));
    TTargetField* amount = TRepTarget::getNextField(back->getFirstTargetField());
    EXPECT_EQ(amount->m_scale, -3);
    // richTarget sets m_groupId and leaves m_outputGroupId alone; import has to fill both with the
    // same group.
    EXPECT_EQ(amount->m_outputGroupId, amount->m_groupId);
    EXPECT_NE(amount->m_fieldId, 0u);
}

// A flat-file target writes its shift-sensitive setting, and the import, which reads it for
// targets, gets it back.
TEST_F(TargetXmlTest, AFlatFileTargetKeepsItsShiftSensitiveSettingThroughXml) {
    constexpr uint32_t kFlatType = 2;
    // Both values are tried because a setting lost on the way would still match one of them by its
    // default.
    for (int shiftSensitive : {1, 0}) {
        SCOPED_TRACE(shiftSensitive);
        auto t = std::make_unique<TRepTarget>();
        t->changeReposit(&host);
        t->m_dbType = kFlatType;
        t->setName(u"FLAT_OUT");
        ASSERT_EQ(t->usesFlatFile(), 1);
        auto* desc = new TRepFileDesc;
        desc->setRepository(&host);
        desc->setShiftSensitive(shiftSensitive);
        t->setFlatFileObject(desc);
        ASSERT_EQ(t->assignIds(nullptr), 0);
        ExportDoc doc;
        ASSERT_EQ(exportTarget(*t, doc), 0) << ::testing::PrintToString(feedback.messages);
        TXMLNode file;
        for (TXMLNode c = doc.first().getFirstChild(); !c.isEmpty(); c = c.getNextSibling())
            if (QvUString(c.getName()) == u"FLATFILE") file = c;
        ASSERT_FALSE(file.isEmpty());
        EXPECT_EQ(ExportDoc::attr(file, u"SHIFTSENSITIVEDATA"), shiftSensitive ? "YES" : "NO");
        TargetImport import(&host, &cache);
        ASSERT_EQ(import.importDocument(doc.root), 0) << import.log.str().toUtf8();
        ASSERT_EQ(import.importedTargets().size(), 1u);
        const TRepFileDesc* back = import.importedTargets()[0]->getFlatFileObject();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->isShiftSensitive(), shiftSensitive);
    }
}

// Each case overlays one attribute on an otherwise valid column and reads one member back through
// a pointer to member. The values show that "null" is accepted in lower case, that an unknown
// NULLABLE counts as not null, and that PRIMARY/FOREIGN KEY sets two bits, 1 and 2, giving 3.
TEST_F(TargetXmlTest, ColumnAttributesAreRead) {
    struct Case {
        const char16_t* attribute;
        const char16_t* value;
        uint32_t TTargetField::*member;
        uint32_t expected;
    } cases[] = {
        {u"NULLABLE", u"null", &TTargetField::m_nullType, 0},
        {u"NULLABLE", u"NOTNULL", &TTargetField::m_nullType, 1},
        {u"NULLABLE", u"maybe", &TTargetField::m_nullType, 1},
        {u"KEYTYPE", u"PRIMARY/FOREIGN KEY", &TTargetField::m_keyFlags, 3},
        {u"KEYTYPE", u"NOT A KEY", &TTargetField::m_keyFlags, 0},
        {u"KEYTYPE", u"GROUPLINK KEY", &TTargetField::m_keyFlags, 0x100},
    };
    for (const Case& c : cases) {
        ExportDoc doc;
        TXMLNode t = doc.root.addChild(TElement(QvUString(u"TARGET"), nullptr));
        t.setAttribute(QvUString(u"NAME"), QvUString(u"T"));
        t.setAttribute(QvUString(u"DATABASETYPE"), host.registry.getDBName(kTypeX));
        TXMLNode f = t.addChild(TElement(QvUString(u"TARGETFIELD"), nullptr));
        f.setAttribute(QvUString(u"NAME"), QvUString(u"C"));
        f.setAttribute(QvUString(u"DATATYPE"), QvUString(u"STRING"));
        f.setAttribute(QvUString(u"PRECISION"), QvUString(u"10"));
        f.setAttribute(QvUString(u"FIELDNUMBER"), QvUString(u"1"));
        // A primary key must not be nullable, or the key-relation pass refuses the target.
        f.setAttribute(QvUString(u"NULLABLE"), QvUString(u"NOTNULL"));
        // For the NULLABLE cases this replaces the NOTNULL set just before; the "null" case could
        // not give 0 otherwise.
        f.setAttribute(QvUString(c.attribute), QvUString(c.value));
        TargetImport import(&host, &cache);
        EXPECT_EQ(import.importDocument(doc.root), 0) << import.log.str().toUtf8();
        ASSERT_EQ(import.importedTargets().size(), 1u);
        TTargetField* col = import.importedTargets()[0]->getFirstTargetField();
        ASSERT_NE(col, nullptr);
        EXPECT_EQ(col->*c.member, c.expected) << QvUString(c.value).toUtf8();
    }
}

// One TARGET of type X holding the given children, each a name and its attributes.
using Attrs = std::vector<std::pair<const char16_t*, const char16_t*>>;
// Children are added in the order given, and import reads them in that order, so a group has to be
// listed before the columns that name it.
void addTarget(ExportDoc& doc, const char16_t* name, std::vector<std::pair<const char16_t*, Attrs>> children,
               Attrs targetAttrs = {}) {
    TXMLNode t = doc.root.addChild(TElement(QvUString(u"TARGET"), nullptr));
    t.setAttribute(QvUString(u"NAME"), QvUString(name));
    // This has to spell the name the registry holds for type X, because no host is at hand here to
    // ask. 300010 % 26 is 22, and the letter 22 places after A is W, which gives "Plugin W".
    t.setAttribute(QvUString(u"DATABASETYPE"), QvUString(u"Plugin ") + QvUString(std::u16string(1, u'A' + kTypeX % 26)));
    for (auto& [n, v] : targetAttrs) t.setAttribute(QvUString(n), QvUString(v));
    for (auto& [element, attrs] : children) {
        TXMLNode c = t.addChild(TElement(QvUString(element), nullptr));
        for (auto& [n, v] : attrs) c.setAttribute(QvUString(n), QvUString(v));
    }
}

// Each case holds one mistake and the exact first message it must produce. Where two elements
// clash, as with two groups of order 1, the message names the later one, G2.
TEST_F(TargetXmlTest, ImportRefusals) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char16_t*, Attrs>> children;
        Attrs targetAttrs;
        const char* error;
    } cases[] = {
        {"unknown table type", {}, {{u"TABLETYPE", u"CUBE"}}, "[32032 CUBE]"},
        {"column without datatype",
         {{u"TARGETFIELD", {{u"NAME", u"C"}, {u"FIELDNUMBER", u"1"}}}},
         {},
         "[32056 DATATYPE]"},
        {"unknown group",
         {{u"TARGETFIELD",
           {{u"NAME", u"C"}, {u"DATATYPE", u"STRING"}, {u"PRECISION", u"9"}, {u"GROUP", u"G"}}}},
         {},
         "[32022 G C]"},
        {"two groups of one order",
         {{u"GROUP", {{u"NAME", u"G1"}, {u"ORDER", u"1"}, {u"TYPE", u"INPUT"}}},
          {u"GROUP", {{u"NAME", u"G2"}, {u"ORDER", u"1"}, {u"TYPE", u"INPUT"}}}},
         {},
         "[32029 G2]"},
        // Order 0 is no group's.
        {"a group of order 0",
         {{u"GROUP", {{u"NAME", u"G0"}, {u"ORDER", u"0"}, {u"TYPE", u"INPUT"}}}},
         {},
         "[32029 G0]"},
        {"an index without a name",
         {{u"TARGETINDEX", {{u"DESCRIPTION", u"d"}}}},
         {},
         "[62041 TARGETINDEX T]"},
        // A definition holds one XML description: a second would take the place of the first.
        {"a second XML description", {{u"XMLINFO", {}}, {u"XMLINFO", {}}}, {}, "[32246 XMLINFO target T]"},
    };
    for (const Case& c : cases) {
        // Document and driver are new for each case: importDocument does not clear the failure
        // mark or the error list, so a shared driver would carry one refusal into the next case.
        ExportDoc doc;
        addTarget(doc, u"T", c.children, c.targetAttrs);
        TargetImport import(&host, &cache);
        // Refused with a message, never with a misuse report.
        RefAssertScope asserts;
        EXPECT_EQ(import.importDocument(doc.root), -1) << c.what;
        ASSERT_FALSE(import.errors.empty()) << c.what;
        EXPECT_EQ(import.errors.front(), c.error) << c.what;
        EXPECT_EQ(asserts.count(), 0u) << c.what << "\n" << asserts.sites();
    }
}

// A column's attribute on a type that has none is reported naming the column and its target.
TEST_F(TargetXmlTest, AFieldAttributeOnATypeWithoutThemNamesItsColumnAndTarget) {
    qvSetMsgText(32070, u"[32070 %s %s]");
    ExportDoc doc;
    TXMLNode t = doc.root.addChild(TElement(QvUString(u"TARGET"), nullptr));
    t.setAttribute(QvUString(u"NAME"), QvUString(u"T"));
    t.setAttribute(QvUString(u"DATABASETYPE"), host.registry.getDBName(kTypeC));
    TXMLNode f = t.addChild(TElement(QvUString(u"TARGETFIELD"), nullptr));
    for (auto [name, value] : {std::pair{u"NAME", u"C"}, std::pair{u"DATATYPE", u"PSTRING"},
                               std::pair{u"PRECISION", u"10"}, std::pair{u"FIELDNUMBER", u"1"}})
        f.setAttribute(QvUString(name), QvUString(value));
    TXMLNode a = f.addChild(TElement(QvUString(u"FIELDATTRIBUTE"), nullptr));
    a.setAttribute(QvUString(u"NAME"), QvUString(u"Width"));
    a.setAttribute(QvUString(u"VALUE"), QvUString(u"4"));
    TargetImport import(&host, &cache);
    RefAssertScope asserts;
    import.importDocument(doc.root);
    // The whole list is compared, so a second report about the same attribute would fail the test
    // as well.
    EXPECT_EQ(import.errors, std::vector<std::string>{"[32070 C T]"}) << import.log.str().toUtf8();
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

// A type whose columns come with it but cannot give them: the target is refused naming itself.
class ColumnlessTarget : public TRepTarget {
  public:
    int canGetDefaultFields() override { return 1; }
    // 0 reports failure; FixedTarget above answers 1 for success.
    int setDefaultFields() override { return 0; }
};

TEST_F(TargetXmlTest, ATargetWhoseTypeCannotGiveItsColumnsIsRefusedNamingIt) {
    qvSetMsgText(32058, u"[32058 %s]");
    auto* type = host.registry.findDBType(kTypeA);
    const uint32_t info = type->getInfoFlags();
    type->setInfoFlags(info | 0x8);  // the type's columns are not editable
    ExportDoc doc;
    TXMLNode element = doc.root.addChild(TElement(QvUString(u"TARGET"), nullptr));
    element.setAttribute(QvUString(u"NAME"), QvUString(u"T"));
    element.setAttribute(QvUString(u"DATABASETYPE"), host.registry.getDBName(kTypeA));
    TargetImport import(&host, &cache);
    // The target is made by hand and constructUsing called directly, since importDocument creates
    // its own objects and would not use this class. The expected 0 is a refusal: the driver takes
    // 1 as success.
    ColumnlessTarget t;
    t.changeReposit(&host);
    auto context = import.makeContext(element, nullptr);
    EXPECT_EQ(t.constructUsing(context.get()), 0);
    // The flag sits on the registry's type, not on the target, so the old value is put back once
    // the call is done.
    type->setInfoFlags(info);
    EXPECT_EQ(import.errors, std::vector<std::string>{"[32058 T]"}) << import.log.str().toUtf8();
}

TEST_F(TargetXmlTest, BadPictureIsAWarningAndEmptied) {
    ExportDoc doc;
    addTarget(doc, u"T",
              {{u"TARGETFIELD", {{u"NAME", u"D"}, {u"DATATYPE", u"DATE"}, {u"PRECISION", u"19"}, {u"FIELDNUMBER", u"1"},
                                 {u"PICTURETEXT", u"garbage"}}},
               {u"TARGETFIELD", {{u"NAME", u"E"}, {u"DATATYPE", u"DATE"}, {u"PRECISION", u"19"}, {u"FIELDNUMBER", u"2"},
                                 {u"PICTURETEXT", u"F 100 MM/DD/YYYY"}}}});
    TargetImport import(&host, &cache);
    EXPECT_EQ(import.importDocument(doc.root), 0) << import.log.str().toUtf8();
    // The arguments are the rejected picture and its column. The list has one entry, so E's valid
    // picture raises nothing and, as checked below, is kept unchanged. A warning leaves the import
    // result at 0.
    EXPECT_EQ(import.warnings, (std::vector<std::string>{"[32268 garbage D]"}));
    TTargetField* d = import.importedTargets()[0]->getFirstTargetField();
    EXPECT_TRUE(d->m_pictureText.isEmpty());
    EXPECT_EQ(d->m_sibling->m_pictureText, QvUString(u"F 100 MM/DD/YYYY"));
}

// Columns refer to their group by id, so a new group that got the id of an imported one would take
// over its columns. The imported groups hold 1 and 2, and the next must be 3. The lower-case
// "fact" also shows that the table type is read regardless of case.
TEST_F(TargetXmlTest, ImportedGroupIdsAreNeverReissued) {
    ExportDoc doc;
    addTarget(doc, u"T",
              {{u"GROUP", {{u"NAME", u"G1"}, {u"ORDER", u"1"}, {u"TYPE", u"INPUT"}}},
               {u"GROUP", {{u"NAME", u"G2"}, {u"ORDER", u"2"}, {u"TYPE", u"INPUT"}}}},
              {{u"TABLETYPE", u"fact"}});
    TargetImport import(&host, &cache);
    ASSERT_EQ(import.importDocument(doc.root), 0) << import.log.str().toUtf8();
    TRepTarget* t = import.importedTargets()[0];
    EXPECT_EQ(t->m_tableType, TRepTarget::TABLE_FACT);
    EXPECT_EQ(t->getGroup(QvUString(u"G2"))->getId(), 2u);
    TTableGroup* fresh = nullptr;
    ASSERT_EQ(t->iCreateGroup(u"G3", 0, fresh), 0);
    EXPECT_EQ(fresh->getId(), 3u);
}

// The target already has A and B when the elements arrive. An element that matches a column by
// name may change its description and nothing else, and one that matches none is passed over
// without an error.
TEST_F(TargetXmlTest, FixedColumnsTakeOnlyTheirDescriptions) {
    FixedTarget t;
    t.changeReposit(&host);
    t.m_dbType = kTypeA;
    auto* type = host.registry.findDBType(kTypeA);
    const uint32_t info = type->getInfoFlags();
    type->setInfoFlags(info | 0x8);  // the type's columns are not editable
    t.resetNRTSFlags();
    t.setDefaultFields();
    TargetImport import(&host, &cache);
    ExportDoc doc;
    TXMLNode known = doc.root.addChild(TElement(QvUString(u"TARGETFIELD"), nullptr));
    // Lower case on purpose: it has to find column B.
    known.setAttribute(QvUString(u"NAME"), QvUString(u"b"));
    known.setAttribute(QvUString(u"DESCRIPTION"), QvUString(u"second"));
    // A datatype that does not exist would be an error if it were read, so the empty error list
    // shows that it is ignored for fixed columns.
    known.setAttribute(QvUString(u"DATATYPE"), QvUString(u"NOSUCHTYPE"));
    TXMLNode unknown = doc.root.addChild(TElement(QvUString(u"TARGETFIELD"), nullptr));
    unknown.setAttribute(QvUString(u"NAME"), QvUString(u"Z"));
    for (const TXMLNode& n : {known, unknown}) {
        auto context = import.makeContext(n, &t);
        // The answer is the target itself, not a new column object.
        EXPECT_EQ(t.handleElement(context.get()), &t);
        EXPECT_EQ(context->getError(), 0);
    }
    type->setInfoFlags(info);
    EXPECT_EQ(fieldNames(t), (std::vector<std::u16string>{u"A", u"B"}));
    EXPECT_EQ(t.getFirstTargetField()->m_sibling->m_description, QvUString(u"second"));
    EXPECT_TRUE(import.errors.empty());
}

// PID names a column of this document and must end up with its id. OTHER names a table that the
// document does not hold; its reference stays 0 and that is not an error. References are resolved
// in pass 8, after all targets have been read.
TEST_F(TargetXmlTest, ForeignKeysResolveToColumnsOfTheSameDocument) {
    ExportDoc doc;
    const Attrs key{{u"NAME", u"ID"}, {u"DATATYPE", u"DECIMAL"}, {u"PRECISION", u"10"}, {u"FIELDNUMBER", u"1"},
                    {u"KEYTYPE", u"PRIMARY KEY"}, {u"NULLABLE", u"NOTNULL"}};
    addTarget(doc, u"PARENT", {{u"TARGETFIELD", key}});
    addTarget(doc, u"CHILD",
              {{u"TARGETFIELD",
                {{u"NAME", u"PID"}, {u"DATATYPE", u"DECIMAL"}, {u"PRECISION", u"10"}, {u"FIELDNUMBER", u"1"},
                 {u"KEYTYPE", u"FOREIGN KEY"}, {u"REFERENCEDTABLE", u"PARENT"}, {u"REFERENCEDFIELD", u"ID"}}},
               {u"TARGETFIELD",
                {{u"NAME", u"OTHER"}, {u"DATATYPE", u"DECIMAL"}, {u"PRECISION", u"10"}, {u"FIELDNUMBER", u"2"},
                 {u"KEYTYPE", u"FOREIGN KEY"}, {u"REFERENCEDTABLE", u"ELSEWHERE"}, {u"REFERENCEDFIELD", u"ID"}}}});
    TargetImport import(&host, &cache);
    ASSERT_EQ(import.importDocument(doc.root), 0) << import.log.str().toUtf8();
    TRepTarget* parent = import.importedTargets()[0];
    TRepTarget* child = import.importedTargets()[1];
    // Without this check the comparison below would also hold if both ids were 0.
    ASSERT_NE(parent->getFirstTargetField()->m_fieldId, 0u);
    EXPECT_EQ(child->getFirstTargetField()->m_refFieldId, parent->getFirstTargetField()->m_fieldId);
    EXPECT_EQ(child->getFirstTargetField()->m_sibling->m_refFieldId, 0u);
    EXPECT_TRUE(import.errors.empty());
}

// Runs the key-relation pass on targets built in memory, so the repairs can be tested on column
// types and metadata records chosen freely, without a document to import.
class XmlRepairTest : public TargetXmlTest {
  protected:
    // An XML target with columns of the given native types and the given metadata records.
    std::unique_ptr<TRepTarget> xmlTarget(std::initializer_list<uint32_t> natives,
                                          std::initializer_list<std::pair<uint32_t, const char16_t*>> records) {
        auto t = std::make_unique<TRepTarget>();
        t->changeReposit(&host);
        t->m_dbType = kTargetXmlXMLType;
        t->setName(u"X");
        // The name comes from the native type, for example F4203, so the types in one list should
        // differ. The datatype starts at 0, which makes a column that was remapped easy to tell
        // from one left alone.
        for (uint32_t n : natives) column(*t, QvUString::format(u"F%u", n).c_str(), n, 0, 10);
        auto* info = new TTargXMLInfo;
        for (auto [kind, text] : records) {
            auto* e = new TXMLMetaInfo;
            e->m_kind = kind;
            e->m_text = text;
            info->addMetaInfo(e);
        }
        t->setXMLInfo(info);
        return t;
    }
    // Runs pass 8 by itself and gives the error mark of its context, 1 when the pass reported a
    // failure. The document is empty and serves to supply a node for the context.
    int pass8(TRepTarget& t) {
        ExportDoc doc;
        auto context = import.makeContext(doc.root, nullptr);
        t.onPostCreate(8, context.get());
        return context->getError();
    }
    TargetImport import{&host, &cache};
};

TEST_F(XmlRepairTest, LegacyRecordRemapsOldDatatypesBeforeTheUpgrade) {
    auto t = xmlTarget({4203, 4202, 4237, 4245, 4239, 4500}, {{TXMLMetaInfo::KIND_LEGACY, u"<old/>"}});
    RefAssertScope asserts;
    EXPECT_EQ(pass8(*t), 1);  // "<old/>" is no schema of these columns, so the upgrade fails
    EXPECT_EQ(asserts.count(), 6u);  // each column lacks the XML path the upgrade expects
    std::vector<std::pair<uint32_t, int>> types;
    for (TTargetField* f = t->getFirstTargetField(); f != nullptr; f = f->m_sibling)
        types.emplace_back(f->m_nativeType, f->m_dataType);
    // The remapped types remain although the upgrade failed. Old types may share a new one: 4203
    // and 4245 both become 4201 with datatype 9001, and 4237 and 4239 both become 4246 with 9.
    // 4500 has no replacement and keeps the 0 it was created with.
    EXPECT_EQ(types, (std::vector<std::pair<uint32_t, int>>{
                         {4201, 9001}, {4207, 3}, {4246, 9}, {4201, 9001}, {4246, 9}, {4500, 0}}));
}

TEST_F(XmlRepairTest, SchemaWithoutVersionIsMarkedSevenZeroBeforeTheUpgrade) {
    auto t = xmlTarget({}, {{TXMLMetaInfo::KIND_ADAPTER, u"<METASCHEMA NAME=\"S\">"}, {TXMLMetaInfo::KIND_TABLE, u"t"}});
    RefAssertScope asserts;
    EXPECT_EQ(pass8(*t), 1);  // the marked text does not read as a schema: the upgrade fails cleanly
    EXPECT_EQ(asserts.count(), 0u);
    // The version is inserted right after the element name with a blank of its own, and the blank
    // before NAME stays, hence the two spaces. The record keeps this text even though the upgrade
    // fails.
    EXPECT_EQ(t->getXMLInfo()->getMetaInfos()->first()->m_text, QvUString(u"<METASCHEMA version=\"7.0\"  NAME=\"S\">"));
}

// 4203 is a type the legacy repair would change to 4201, so finding it untouched in the
// single-record target shows that a record of another kind does not start that repair. The adapter
// text already carries a version and must stay as it is.
TEST_F(XmlRepairTest, CurrentSchemaAndOtherSingleRecordsAreLeftAlone) {
    const char16_t* current = u"<METASCHEMA version=\"7.01\" NAME=\"S\">";
    auto t = xmlTarget({4203}, {{TXMLMetaInfo::KIND_ADAPTER, current}, {TXMLMetaInfo::KIND_TABLE, u"t"}});
    auto single = xmlTarget({4203}, {{TXMLMetaInfo::KIND_SCHEMA, u"s"}});
    RefAssertScope asserts;
    pass8(*t);
    pass8(*single);
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_EQ(t->getXMLInfo()->getMetaInfos()->first()->m_text, QvUString(current));
    EXPECT_EQ(single->getFirstTargetField()->m_nativeType, 4203u);
}

TEST_F(TargetXmlTest, CommittedExportDocumentReadsBackUnchanged) {
    const std::string path = std::string(TEST_DATA_DIR) + "/xml/target_export.xml";
    // Binary mode keeps the line ends as they are in the file, so the comparison at the end is
    // byte for byte. An intended change to the export format therefore needs the committed file to
    // be renewed as well.
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << path;
    std::stringstream committed;
    committed << in.rdbuf();
    TXMLGenerate doc;
    ASSERT_EQ(doc.createDOMTree(QvUString(path.c_str())), 0);
    TargetImport import(&host, &cache);
    EXPECT_EQ(reexport(doc.getRootNode(), import), committed.str());
}

}  // namespace
