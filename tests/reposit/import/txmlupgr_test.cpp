// Upgrades of XML definitions written by older releases: field paths, the old schema's rewrite,
// the written schema and records, annotations that carry datatypes.

#include "reposit/import/txmlupgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/platform/utils/qvdbtypes.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlsax.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/source_target/txmlinfo.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/source_target/xml_table_fixture.h"

namespace {

// One database type whose block holds the datatypes the upgrades name; 4210 takes neither
// precision nor scale, 4230 has a name that needs escaping.
struct UpgrTypeRows {
    // The single database type is a copy of the first row already in the tables, changed only in
    // its base id, so its other columns keep valid values. The base id of 4200 lies just below the
    // datatype ids 4201 to 4230 listed here.
    UpgrTypeRows() {
        NDatabaseTypes type = qvGetDBTypeTables()->dbTypes[0];
        type.baseId = 4200;
        types.push_back(type);
        // The ids are what fields carry as their native type, and the names are what the upgrade
        // writes after the xsd: prefix. The tests rely on 4201, 4207, 4210 and 4230 as field types
        // and on 4224 as the datatype of a key that no field supplies.
        dataTypes = {
            {4201, 12, 104857600, 0, 0, "string", 1}, {4207, 3, 28, 0, 0, "decimal", 2},
            {4210, 4, 10, 0, 0x4 | 0x2, "int", 2},    {4224, 4, 10, 0, 0, "integer", 2},
            {4230, 12, 10, 0, 0, "a\"<&b", 1},
        };
        // The installer gets pointers into the two vectors, so neither may be resized after this
        // call while the tables are in use. Both live as long as this object, and the destructor
        // resets the tables before the vectors go.
        qvInstallDBTypeTables(types.data(), types.size(), dataTypes.data(), dataTypes.size());
    }
    ~UpgrTypeRows() { qvResetDBTypeTables(); }
    std::vector<NDatabaseTypes> types;
    std::vector<NDataTypes_t> dataTypes;
};

// A field of an old definition: its XML path, whether it binds an element, its pivot number.
struct UpgrField {
    // Column name of the field, which is independent of its XML path: C, X and Y can all be bound
    // to a/b/c.
    const char16_t* name;
    const char16_t* path;
    // True for an element and false for an attribute. The path text looks the same for both in an
    // old definition, so a/b/c with false turns into a/b/@c.
    bool element;
    // Occurrence of the repeated element that the field reads. Zero means no pivot and adds no
    // index, while 2 turns a/b/c into a/b[2]/@c for an attribute.
    int pivot;
    uint32_t native;
    int precision;
    int scale;
    // A generated key has no place in the XML, so target() gives it no path, binding or pivot
    // attributes. Its datatype, precision and scale end up in the metaschema record instead.
    bool generatedKey;
};

// a, its repeated b (any number), b's element c and attributes c and xmlns.
const char16_t* const kUpgrOldSchema =
    u"<schema><element name=\"a\"><complexType content=\"elementOnly\"><sequence>"
    u"<element name=\"b\" minOccurs=\"0\" maxOccurs=\"unbounded\"><complexType "
    u"content=\"textOnly\"><sequence>"
    u"<element name=\"c\" type=\"int\"/><element name=\"d\" type=\"int\" minOccurs=\"0\"/></sequence>"
    u"<attribute name=\"c\" type=\"q\" use=\"required\"/><attribute name=\"xmlns\" type=\"q\"/>"
    u"</complexType></element></sequence></complexType></element></schema>";

// GoogleTest builds a new object of this class for each test, so the type tables and message texts
// are installed before each body runs and cleared after it. Tests can therefore change the log,
// tables and fields without affecting one another.
class UpgrTest : public ::testing::Test {
  protected:
    // Each text begins with its own number because messages() identifies a logged line by its
    // leading digits. A new text added here has to keep that form, or the number checks read it as
    // something else.
    UpgrTest() {
        host.setDbTypeRegistry(registry.get());
        // Each text takes as many arguments as the upgrade passes.
        qvSetMsgCatalogue({{61000, u"61000"},
                           {61001, u"61001 %s"},
                           {61002, u"61002 %s"},
                           {61005, u"61005 %s"},
                           {61009, u"61009"},
                           {61031, u"61031 %s"},
                           {61032, u"61032 %s"},
                           {61035, u"61035 %s %s"}});
    }
    // This body runs before the members are destroyed, so the host lets go of the registry while
    // both still exist.
    ~UpgrTest() override {
        host.setDbTypeRegistry(nullptr);
        qvSetMsgCatalogue({});
    }

    // Builds a target with the given records in the given order and the fields chained as siblings
    // in list order. The order matters to callers: they address records by index and compare paths
    // by position.
    std::unique_ptr<TRepTarget> target(const std::vector<UpgrField>& fields,
                                       std::vector<std::pair<uint32_t, QvUString>> records) {
        auto t = std::make_unique<TRepTarget>();
        t->changeReposit(&host);
        t->setName(u"T");
        t->m_dbType = 12;
        auto* info = new TTargXMLInfo;
        // Records go in first to last, so an old record passed alone sits at index 0 and whatever
        // an upgrade appends starts at index 1.
        for (auto& [kind, text] : records) {
            auto* r = new TXMLMetaInfo;
            r->m_kind = kind;
            r->m_text = text;
            info->addMetaInfo(r);
        }
        t->setXMLInfo(info);
        // The last field added, so that the next one can be hung on it; null marks the empty
        // chain, where the field goes to the table itself.
        TTargetField* last = nullptr;
        uint32_t id = 0;
        for (const UpgrField& u : fields) {
            auto* f = new TTargetField;
            f->setParentTable(t.get());
            f->changeReposit(&host);
            // Ids count from 1 in list order, so they are unique within the table.
            f->m_fieldId = ++id;
            f->m_name = u.name;
            f->m_nativeType = u.native;
            f->m_dataType = 4;
            f->m_precision = u.precision;
            f->m_scale = u.scale;
            f->setGeneratedPrimaryKey(u.generatedKey ? 1 : 0);
            // For a target, attribute 1 holds the path, 2 the element flag and 3 the pivot number.
            // Sources keep the same three values in attributes 6, 7 and 8, as the source test
            // shows.
            if (!u.generatedKey) {
                f->setFieldAttr(1, TTableFieldAttr::VALUE_TEXT, 0, u.path);
                f->setFieldAttr(2, TTableFieldAttr::VALUE_INT, u.element ? 1 : 0, QvUString());
                f->setFieldAttr(3, TTableFieldAttr::VALUE_INT, u.pivot, QvUString());
            }
            if (last == nullptr)
                t->setFirstField(f);
            else
                last->setSibling(f);
            last = f;
        }
        return t;
    }
    // A target with exactly one legacy record, which is the precondition for the first upgrade to
    // do anything.
    std::unique_ptr<TRepTarget> oldTarget(const std::vector<UpgrField>& fields,
                                          const QvUString& schema = kUpgrOldSchema) {
        return target(fields, {{TXMLMetaInfo::KIND_LEGACY, schema}});
    }
    // Walks the sibling chain and returns one entry per field, so positions match the list given
    // to target(). A field without a path attribute, such as a generated key, shows as a dash and
    // is thus distinct from an empty path.
    static std::vector<QvUString> paths(const TRepTarget& t) {
        std::vector<QvUString> out;
        for (TTargetField* f = t.getFirstTargetField(); f != nullptr; f = f->m_sibling)
            out.push_back(f->getFieldAttr(1) != nullptr ? f->getFieldAttr(1)->m_textValue : QvUString(u"-"));
        return out;
    }
    // The message numbers the log received, in order.
    std::vector<int> messages() const {
        // Reads the log line by line; atoi stops at the first character that is not a digit, so
        // "61002 x" gives 61002. An empty log gives an empty list, and a final line break adds no
        // extra entry because the loop ends at the end of the text.
        std::vector<int> out;
        const std::string text = log->str().toUtf8();
        size_t at = 0;
        while (at < text.size()) {
            out.push_back(std::atoi(text.c_str() + at));
            const size_t end = text.find('\n', at);
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return out;
    }
    // An index past the end gives an empty string, so a test whose upgrade appended too few
    // records fails on a comparison instead of reading outside the list.
    static QvUString recordText(const TRepTarget& t, size_t i) {
        const auto* records = t.getXMLInfo()->getMetaInfos();
        return i < records->entries() ? (*records)[i]->m_text : QvUString();
    }

    // Members are built in the order they are declared, so the type tables are in place before the
    // registry is constructed and are reset only after it has been destroyed. Keep this member
    // first.
    UpgrTypeRows rows;
    std::unique_ptr<NRTS> registry = std::make_unique<NRTS>();
    // Declared after the registry and so destroyed before it, since the host holds a plain pointer
    // to the registry.
    TRefRepository host;
    // Needed between the cases of a loop, because messages() reads everything logged so far. A
    // pointer taken from log.get() before this call is invalid afterwards, so fetch it again for
    // each upgrade.
    void clearLog() { log = std::make_unique<zostrstream>(); }
    std::unique_ptr<zostrstream> log = std::make_unique<zostrstream>();
};

// The element c of kUpgrOldSchema as an integer column. Its path is already in plain form, so a
// successful upgrade leaves it at a/b/c.
const UpgrField kUpgrC{u"C", u"a/b/c", true, 0, 4210, 10, 0, false};

// The refusal must come before any change. The field is chosen to reveal one: its prefixes would
// be removed and its scale of 3 would be reset, since 4210 takes no scale, so finding both
// unchanged shows that the conversion did not start.
TEST_F(UpgrTest, OnlyOneOldRecordOfASourceOrTargetIsConverted) {
    const struct {
        const char* what;
        std::vector<std::pair<uint32_t, QvUString>> records;
        int objectType;
    } cases[] = {
        {"two records",
         {{TXMLMetaInfo::KIND_LEGACY, kUpgrOldSchema}, {TXMLMetaInfo::KIND_TABLE, u"<t/>"}},
         2},
        {"one current record", {{TXMLMetaInfo::KIND_ADAPTER, kUpgrOldSchema}}, 2},
        {"not a source or target", {{TXMLMetaInfo::KIND_LEGACY, kUpgrOldSchema}}, 21},
    };
    for (const auto& c : cases) {
        auto t = target({{u"C", u"p:a/p:b/p:c", true, 0, 4210, 10, 3, false}}, c.records);
        // Set after the table is built, so that the third case differs from a convertible table
        // only in its object type.
        t->m_objectType = c.objectType;
        EXPECT_EQ(TXMLUpgr::upgrade7_0(t.get(), log.get()), -1) << c.what;
        EXPECT_EQ(t->getXMLInfo()->getMetaInfos()->entries(), c.records.size()) << c.what;
        EXPECT_EQ(paths(*t), std::vector<QvUString>{u"p:a/p:b/p:c"}) << c.what;
        EXPECT_EQ(t->getFirstTargetField()->m_scale, 3) << c.what;
    }
    // These refusals are silent: the caller sees only the -1. A conversion that starts and then
    // fails does log a reason, as the path tests show.
    EXPECT_TRUE(log->str().isEmpty());
}

// Each case gives the result, the exact message numbers in order, and the paths afterwards. A
// failing case must list its original paths, because normalised paths are stored only when the
// whole conversion succeeds.
TEST_F(UpgrTest, FieldPathsAreCheckedAndNormalised) {
    // Two siblings differ only in their prefix, p:b and q:b. Once prefixes are dropped both would
    // be called b, so a path a/b could not say which one it means, and the upgrade refuses the
    // schema with 61032.
    const QvUString nsSchema =
        u"<schema><element name=\"p:a\"><complexType><sequence><element name=\"p:b\"/><element name=\"q:b\"/>"
        u"</sequence></complexType></element></schema>";
    // In the first case ns:a/ns:b/ns:c loses its prefixes, which is reported as 61002, and becomes
    // a/b/c; the second field already has that path, so 61031 follows. An element and an attribute
    // may share a/b/c, as in the pivot case, because one stays a/b/c and the other gets the @
    // mark.
    const struct {
        const char* what;
        std::vector<UpgrField> fields;
        QvUString schema;
        int result;
        std::vector<int> messages;
        std::vector<QvUString> paths;  // after the upgrade
    } cases[] = {
        {"prefixed and plain paths meet",
         {{u"X", u"ns:a/ns:b/ns:c", true, 0, 4210, 10, 0, false},
          {u"Y", u"a/b/c", true, 0, 4210, 10, 0, false}},
         kUpgrOldSchema,
         -1,
         {61002, 61031},
         {u"ns:a/ns:b/ns:c", u"a/b/c"}},
        {"one path, two datatypes",
         {{u"X", u"a/b/c", true, 0, 4210, 10, 0, false}, {u"Y", u"a/b/c", true, 0, 4207, 10, 2, false}},
         kUpgrOldSchema,
         -1,
         {61000},
         {u"a/b/c", u"a/b/c"}},
        {"a repeated name in namespace mode", {kUpgrC}, nsSchema, -1, {61032}, {u"a/b/c"}},
        {"an xmlns attribute",
         {kUpgrC, {u"N", u"a/b/xmlns", false, 0, 4201, 20, 0, false}},
         kUpgrOldSchema,
         0,
         {61035},
         {u"a/b/c", u"a/b/@_xmlns"}},
        {"a pivot",
         {kUpgrC, {u"P", u"a/b/c", false, 2, 4201, 20, 0, false}},
         kUpgrOldSchema,
         0,
         {},
         {u"a/b/c", u"a/b[2]/@c"}},
        {"prefixes removed, said once",
         {{u"X", u"p:a/p:b/p:c", true, 0, 4210, 10, 0, false},
          {u"Y", u"p:a/p:b/q:c", false, 0, 4201, 20, 0, false}},
         kUpgrOldSchema,
         0,
         {61002},
         {u"a/b/c", u"a/b/@c"}},
    };
    for (const auto& c : cases) {
        // Without a new log the numbers from earlier cases would still be in front of this case's.
        clearLog();
        auto t = oldTarget(c.fields, c.schema);
        EXPECT_EQ(TXMLUpgr::upgrade7_0(t.get(), log.get()), c.result) << c.what;
        EXPECT_EQ(messages(), c.messages) << c.what << ": " << log->str().toUtf8();
        EXPECT_EQ(paths(*t), c.paths) << c.what;
        // Success keeps the old record and appends three, giving 4; failure appends none, so the
        // count stays at 1.
        EXPECT_EQ(t->getXMLInfo()->getMetaInfos()->entries(), c.result == 0 ? 4u : 1u) << c.what;
    }
}

// The conversion has to be all or nothing. The first field is acceptable on its own, so it could
// already have been altered when the second one is found to collide; its values must still be the
// old ones.
TEST_F(UpgrTest, AFailedConversionLeavesTheFieldsAsTheyWere) {
    // 4210 resets precision and scale; the second field's path collides after normalisation.
    auto t = oldTarget({{u"X", u"ns:a/ns:b/ns:c", true, 0, 4210, 10, 3, false},
                        {u"Y", u"a/b/c", true, 0, 4210, 0, 0, false}});
    // An arbitrary marker that is easy to recognise, kept in a constant so the check below
    // compares with the same value.
    const uint32_t cType = t->getFirstTargetField()->m_cDataType = 77;
    // The log may be null, in which case the failure is reported only through the result.
    EXPECT_EQ(TXMLUpgr::upgrade7_0(t.get(), nullptr), -1);
    TTargetField* f = t->getFirstTargetField();
    EXPECT_EQ(f->m_precision, 10);
    EXPECT_EQ(f->m_scale, 3);
    EXPECT_EQ(f->m_cDataType, cType);
    EXPECT_EQ(paths(*t), (std::vector<QvUString>{u"ns:a/ns:b/ns:c", u"a/b/c"}));
}

// The old schema is loosened on purpose of the later step: types become xsd:string and required
// attributes optional, and the written schema then takes exact types from the mapped fields. The
// cases also show that attributes of the schema tag are dropped, content="textOnly" becomes
// mixed="true", annotations vanish, xml:lang becomes xml_lang, and a fixed value is escaped again
// on output.
TEST_F(UpgrTest, OldDeclarationsBecomeLoose) {
    const struct {
        QvUString old;
        QvUString rewritten;
    } cases[] = {
        {u"<schema a=\"1\"><element name=\"e\" content=\"textOnly\" type=\"int\"/></schema>",
         u"<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><xsd:element name=\"e\" mixed=\"true\" "
         u"type=\"xsd:string\"></xsd:element></xsd:schema>"},
        {u"<schema><attribute name=\"x\" type=\"date\" use=\"required\" fixed=\"&quot;&lt;\"/></schema>",
         u"<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><xsd:attribute name=\"x\" "
         u"type=\"xsd:string\" "
         u"use=\"optional\" fixed=\"&quot;&lt;\"></xsd:attribute></xsd:schema>"},
        {u"<schema><element ref=\"p:r\"/><attribute name=\"xml:lang\"/><attribute "
         u"name=\"p:xmlns\"/></schema>",
         u"<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><xsd:element ref=\"r\"></xsd:element>"
         u"<xsd:attribute name=\"xml_lang\"></xsd:attribute><xsd:attribute "
         u"name=\"p_xmlns\"></xsd:attribute></xsd:schema>"},
        {u"<schema><annotation><documentation>levels=3</documentation></annotation><element "
         u"name=\"e\"/></schema>",
         u"<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><xsd:element "
         u"name=\"e\"></xsd:element></xsd:schema>"},
    };
    for (const auto& c : cases) {
        QvUString root, text;
        // Depth and namespace mode start with values the cases do not expect, so a false mode
        // afterwards must have been set by the call.
        unsigned depth = 99;
        bool nsMode = true;
        ASSERT_EQ(xmlupgr::rewriteOldSchema(c.old, u"T", log.get(), root, text, depth, nsMode), 0)
            << c.old.toUtf8();
        EXPECT_EQ(text, c.rewritten);
        EXPECT_FALSE(nsMode);
    }
    QvUString root, text;
    unsigned depth = ~0u;
    bool nsMode = false;
    // The depth is the number after the equals sign in the documentation, whatever word precedes
    // it: x=3 gives 3 here, and depth=2 works in the test of circular references. An element name
    // with a prefix turns namespace mode on, whereas the prefixed ref and attribute names in the
    // loop above leave it off. The root name is returned without its prefix.
    ASSERT_EQ(xmlupgr::rewriteOldSchema(u"<s><annotation><documentation>x=3</documentation></annotation>"
                                        u"<element name=\"p:r\"/></s>",
                                        u"T", nullptr, root, text, depth, nsMode),
              0);
    EXPECT_EQ(depth, 3u);
    EXPECT_TRUE(nsMode);
    EXPECT_EQ(root, QvUString(u"r"));
}

// Looks at the written text itself, so it fixes the order of attributes and the spacing as well as
// the content. The element c and the attribute c share a name but take their types from different
// fields.
TEST_F(UpgrTest, WrittenSchemaFollowsTheOldOneAndTheFieldTypes) {
    auto t = oldTarget({kUpgrC, {u"A", u"a/b/c", false, 0, 4207, 12, 4, false}});
    ASSERT_EQ(TXMLUpgr::upgrade7_0(t.get(), log.get()), 0) << log->str().toUtf8();
    // Index 0 is the old record; 1 is the schema, 2 the metaschema and 3 the metatable.
    const std::string schema = recordText(*t, 1).toUtf8();
    // Occurrence 3, then the mapped element (exactly once) and the unmapped one (optional).
    EXPECT_NE(
        schema.find(
            "<xsd:element name=\"b\" minOccurs=\"0\" maxOccurs=\"unbounded\"><xsd:complexType mixed=\"true\">"
            "<xsd:sequence>"),
        std::string::npos)
        << schema;
    // The field has precision 10, yet the length is 0, because 4210 takes neither precision nor
    // scale. No occurrence bounds are written, which in XML Schema means exactly once.
    EXPECT_NE(schema.find(
                  "<xsd:element name=\"c\" type=\"xsd:int\" zolttype:type=\"xsd:int\" zolttype:length=\"0\" "
                  "zolttype:scale=\"0\" ></xsd:element>"),
              std::string::npos)
        << schema;
    // The unmapped d was an int in the old schema but stays xsd:string, since no field gives it a
    // type.
    EXPECT_NE(
        schema.find(
            "<xsd:element name=\"d\" type=\"xsd:string\" minOccurs=\"0\" maxOccurs=\"1\"></xsd:element>"),
        std::string::npos)
        << schema;
    // Datatype 4207 does take precision and scale, so the field's 12 and 4 are passed on as length
    // and scale.
    EXPECT_NE(schema.find("<xsd:attribute name=\"c\" type=\"xsd:decimal\" zolttype:type=\"xsd:decimal\" "
                          "zolttype:length=\"12\" zolttype:scale=\"4\" ></xsd:attribute>"),
              std::string::npos)
        << schema;
    // The name gets its underscore even though no field is bound to it; XML Schema forbids
    // declaring an attribute called xmlns.
    EXPECT_NE(schema.find("<xsd:attribute name=\"_xmlns\" type=\"xsd:string\"></xsd:attribute>"),
              std::string::npos);
    // Elements without content are written with a separate end tag, and the next check allows no
    // white space between tags.
    EXPECT_EQ(schema.find("/>"), std::string::npos);
    EXPECT_FALSE(std::regex_search(schema, std::regex(">\\s+<")));
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // text begins with the declaration and the schema tag.
    EXPECT_EQ(schema.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><xsd:schema ", 0), 0u);
    // Without a generated key the key datatype is 4224, length 10, scale 0.
    EXPECT_NE(
        recordText(*t, 2).find(u"<type>http://www.w3.org/2001/XMLSchema,integer</type><length>10</length>"
                               u"<scale>0</scale>"),
        QvUString::npos);
    EXPECT_EQ(recordText(*t, 3), QvUString(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><METATABLE/>"));
    // Records appended in the order schema, metaschema, metatable; the old one stays.
    std::vector<uint32_t> kinds;
    for (TXMLMetaInfo* r : *t->getXMLInfo()->getMetaInfos()) kinds.push_back(r->m_kind);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{3, 4, 1, 2}));
}

// Declarations of a written schema as the platform parser reads them: (name, type, length, scale).
struct UpgrDeclReader : TXMLSAXHandler {
    // Names are compared with their xsd: prefix, so the reader depends on the prefix that the
    // written schema uses. An attribute that is absent leaves an empty string in its column, and
    // attributes outside the four columns, such as zolttype:type, are skipped.
    void startElement(const TXMLElement& e, const TXMLElementPath&) override {
        if (e.getName() != u"xsd:element" && e.getName() != u"xsd:attribute") return;
        std::vector<QvUString> row(4);
        for (unsigned i = 0; i < e.getAttributeCount(); ++i) {
            const QvUString& n = e.getAttribute(i)->getName();
            const int at = n == u"name"              ? 0
                           : n == u"type"            ? 1
                           : n == u"zolttype:length" ? 2
                           : n == u"zolttype:scale"  ? 3
                                                     : -1;
            if (at >= 0) row[at] = e.getAttribute(i)->getValue();
        }
        rows.push_back(row);
    }
    std::vector<std::vector<QvUString>> rows;
};

// Returns the parser's result, 0 for success. With a null handler it checks only that the text can
// be parsed.
int upgrParse(const QvUString& text, TXMLSAXHandler* handler) {
    TXMLSAXModel parser;
    // EXPECT is needed here, since the ASSERT macros return without a value and cannot be used in
    // a function that returns int.
    if (handler != nullptr) EXPECT_EQ(0, parser.addSAXHandler(handler));
    const std::string bytes = text.toUtf8();
    return parser.parseBuffer(bytes.data(), bytes.size());
}

// Complements the text comparison above by reading the records back through the parser and the
// adapter, so a schema that looks right but cannot be loaded fails here.
TEST_F(UpgrTest, WrittenSchemaReadsBackWithTheFieldsPathsAndTypes) {
    auto t = oldTarget(
        {kUpgrC, {u"A", u"a/b/c", false, 0, 4207, 12, 4, false}, {u"K", u"", false, 0, 4230, 7, 1, true}});
    ASSERT_EQ(TXMLUpgr::upgrade7_0(t.get(), log.get()), 0) << log->str().toUtf8();
    // Starts at 1 to skip the old record, which the upgrade leaves in its old form.
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(upgrParse(recordText(*t, i), nullptr), 0) << recordText(*t, i).toUtf8();

    TXMLAdapter adapter;
    ASSERT_TRUE(adapter.initialize(recordText(*t, 1)));
    ASSERT_TRUE(adapter.createTreeStructure()) << adapter.getError().toUtf8();
    TXMLTreeNode* c = adapter.resolveXPath(u"/a/b/c");
    TXMLTreeNode* attr = adapter.resolveXPath(u"/a/b/@c");
    // Stops the test before the pointers are used, if either path cannot be resolved.
    ASSERT_TRUE(c != nullptr && attr != nullptr);
    EXPECT_EQ(c->getSimpleType()->getXSDParentName(), QvUString(u"int"));
    EXPECT_EQ(attr->getSimpleType()->getXSDParentName(), QvUString(u"decimal"));
    UpgrDeclReader decls;
    ASSERT_EQ(upgrParse(recordText(*t, 1), &decls), 0);
    // Both declarations are called c, so the rows can be told apart only by type, length and
    // scale. The element has 0 and 0 although its field has precision 10, and the attribute has 12
    // and 4.
    const std::vector<QvUString> cRow{u"c", u"xsd:int", u"0", u"0"},
        attrRow{u"c", u"xsd:decimal", u"12", u"4"};
    EXPECT_NE(std::find(decls.rows.begin(), decls.rows.end(), cRow), decls.rows.end());
    EXPECT_NE(std::find(decls.rows.begin(), decls.rows.end(), attrRow), decls.rows.end());

    // The key datatype's name is escaped, so the metaschema still reads, with the same name.
    struct TypeText : TXMLSAXHandler {
        // The text is appended, so the value is complete even if the parser delivers it in several
        // pieces around the escaped characters.
        void elementValue(const TXMLElement& e, const QvUChar* text, size_t n) override {
            if (e.getName() == u"type") value.str().append(text, n);
        }
        QvUString value;
    } type;
    // The generated key K supplies the datatype here: 4230 with precision 7 and scale 1 replaces
    // the integer with length 10 that is written when a table has no generated key.
    ASSERT_EQ(upgrParse(recordText(*t, 2), &type), 0);
    EXPECT_EQ(type.value, QvUString(u"http://www.w3.org/2001/XMLSchema,a\"<&b"));
    EXPECT_NE(recordText(*t, 2).find(u"<length>7</length><scale>1</scale>"), QvUString::npos);
}

// Calls the writer directly with a schema in the current form, so only the occurrence bounds vary.
// Once either bound differs from the default both are written: minOccurs="0" alone gets
// maxOccurs="1", and maxOccurs="unbounded" alone gets minOccurs="1". A count such as 5 fits none
// of the four forms and fails with 61001.
TEST_F(UpgrTest, OccurrencesAreWrittenByTheirType) {
    const struct {
        const char16_t* bounds;
        int result;
        const char16_t* written;
    } cases[] = {
        {u"", 0, u"<xsd:element name=\"b\" type=\"xsd:string\"></xsd:element>"},
        {u" minOccurs=\"0\"", 0,
         u"<xsd:element name=\"b\" type=\"xsd:string\" minOccurs=\"0\" maxOccurs=\"1\">"},
        {u" maxOccurs=\"unbounded\"", 0,
         u"<xsd:element name=\"b\" type=\"xsd:string\" minOccurs=\"1\" maxOccurs=\"unbounded\">"},
        {u" minOccurs=\"0\" maxOccurs=\"unbounded\"", 0,
         u"<xsd:element name=\"b\" type=\"xsd:string\" minOccurs=\"0\" maxOccurs=\"unbounded\">"},
        {u" maxOccurs=\"5\"", -1, u""},
    };
    for (const auto& c : cases) {
        clearLog();
        const QvUString schema =
            QvUString(
                u"<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><xsd:element name=\"a\">"
                u"<xsd:complexType><xsd:sequence><xsd:element name=\"b\"") +
            c.bounds + u"/></xsd:sequence></xsd:complexType></xsd:element></xsd:schema>";
        QvUString written;
        EXPECT_EQ(xmlupgr::writeUpgradedSchema(u"a", schema, ~0u, log.get(), written), c.result)
            << QvUString(c.bounds).toUtf8();
        EXPECT_EQ(messages(), c.result == 0 ? std::vector<int>{} : std::vector<int>{61001});
        if (c.result == 0) EXPECT_NE(written.find(c.written), QvUString::npos) << written.toUtf8();
    }
}

// The quote, the less-than sign and the ampersand in the name of 4230 would each break an
// attribute value if written as they are. Comparing the parsed value, not the raw text, leaves the
// choice of escapes open.
TEST_F(UpgrTest, ATypeNameThatNeedsEscapingReadsBackTheSame) {
    auto t = oldTarget({{u"C", u"a/b/c", true, 0, 4230, 5, 0, false}});
    ASSERT_EQ(TXMLUpgr::upgrade7_0(t.get(), log.get()), 0) << log->str().toUtf8();
    UpgrDeclReader decls;
    ASSERT_EQ(upgrParse(recordText(*t, 1), &decls), 0) << recordText(*t, 1).toUtf8();
    const std::vector<QvUString> cRow{u"c", u"xsd:a\"<&b", u"5", u"0"};
    EXPECT_NE(std::find(decls.rows.begin(), decls.rows.end(), cRow), decls.rows.end());
}

// The element n contains an optional reference to itself, so writing it out needs a limit. The
// number counts the levels below the first: depth=2 gives 1 + 2 = 3 elements and depth=0 gives 1.
// A missing number and the number 17 are both refused with 61009.
TEST_F(UpgrTest, CircularReferencesAreWrittenToTheDepthTheOldSchemaGives) {
    auto schema = [](const char16_t* annotation) {
        return QvUString(u"<schema>") + annotation +
               u"<element name=\"n\"><complexType><sequence><element ref=\"n\" minOccurs=\"0\"/>"
               u"</sequence><attribute name=\"v\"/></complexType></element></schema>";
    };
    const struct {
        const char16_t* annotation;
        int result;
        size_t nested;  // n elements written
        std::vector<int> messages;
    } cases[] = {
        {u"", -1, 0, {61009}},
        {u"<annotation><documentation>depth=2</documentation></annotation>", 0, 3, {}},
        {u"<annotation><documentation>depth=0</documentation></annotation>", 0, 1, {}},
        {u"<annotation><documentation>depth=17</documentation></annotation>", -1, 0, {61009}},
    };
    for (const auto& c : cases) {
        clearLog();
        auto t = oldTarget({{u"V", u"n/v", false, 0, 4201, 20, 0, false}}, schema(c.annotation));
        EXPECT_EQ(TXMLUpgr::upgrade7_0(t.get(), log.get()), c.result) << QvUString(c.annotation).toUtf8();
        EXPECT_EQ(messages(), c.messages);
        // A failed upgrade appends no record, so there is no written schema to count in.
        if (c.result != 0) continue;
        const QvUString text = recordText(*t, 1);
        size_t count = 0;
        // The closing quote belongs to the search text, so only declarations named exactly n are
        // counted, and the attribute v is not. Moving on by one character after each match keeps
        // the loop from finding the same place again.
        for (size_t at = text.find(u"name=\"n\""); at != QvUString::npos;
             at = text.find(u"name=\"n\"", at + 1))
            ++count;
        EXPECT_EQ(count, c.nested) << text.toUtf8();
        EXPECT_EQ(upgrParse(text, nullptr), 0);
    }
}

// Runs the same conversion on a source, whose fields hold path, element flag and pivot in
// attributes 6, 7 and 8. Attribute 6 must receive the new path.
TEST_F(UpgrTest, SourcesKeepTheirBindingInTheirOwnAttributes) {
    auto source = std::make_unique<TRepSource>();
    source->changeReposit(&host);
    source->setName(u"S");
    auto* info = new TSrcXMLInfo;
    auto* old = new TXMLMetaInfo;
    old->m_kind = TXMLMetaInfo::KIND_LEGACY;
    old->m_text = kUpgrOldSchema;
    info->addMetaInfo(old);
    source->setXMLInfo(info);
    TSourceField* last = nullptr;
    for (const UpgrField& u : {kUpgrC, UpgrField{u"A", u"p:a/p:b/p:c", false, 3, 4207, 12, 4, false}}) {
        auto* f = new TSourceField;
        f->changeReposit(&host);
        f->m_name = u.name;
        f->m_nativeType = u.native;
        f->m_precision = u.precision;
        f->m_scale = u.scale;
        f->setFieldAttr(6, TTableFieldAttr::VALUE_TEXT, 0, u.path);
        f->setFieldAttr(7, TTableFieldAttr::VALUE_INT, u.element ? 1 : 0, QvUString());
        f->setFieldAttr(8, TTableFieldAttr::VALUE_INT, u.pivot, QvUString());
        if (last == nullptr)
            source->setFirstField(f);
        else
            last->m_sibling = f;
        last = f;
    }
    ASSERT_EQ(TXMLUpgr::upgrade7_0(source.get(), log.get()), 0) << log->str().toUtf8();
    // After the loop, last is the field A. Its path p:a/p:b/p:c loses the prefixes, the pivot 3
    // goes to the repeated b, and the attribute gets its mark.
    EXPECT_EQ(last->getFieldAttr(6)->m_textValue, QvUString(u"a/b[3]/@c"));
    EXPECT_EQ(source->getXMLInfo()->getMetaInfos()->entries(), 4u);
    EXPECT_NE((*source->getXMLInfo()->getMetaInfos())[1]->m_text.find(
                  u"zolttype:length=\"12\" zolttype:scale=\"4\""),
              QvUString::npos);
}

// Each thread has its own table, but both tables use the same host, type tables and message texts.
// Equal schemas at the end show that neither run disturbed the other's output.
TEST_F(UpgrTest, TwoThreadsUpgradeAtOnce) {
    std::vector<std::unique_ptr<TRepTarget>> tables;
    for (int i = 0; i < 2; ++i)
        tables.push_back(oldTarget({kUpgrC, {u"A", u"a/b/c", false, 1, 4207, 12, 4, false}}));
    // Neither 0 nor -1, so a result that was not assigned cannot pass for an answer of the
    // upgrade.
    int results[2] = {-2, -2};
    std::thread other([&] { results[1] = TXMLUpgr::upgrade7_0(tables[1].get(), nullptr); });
    results[0] = TXMLUpgr::upgrade7_0(tables[0].get(), nullptr);
    // The join must come before results[1] and the second table are read, since the other thread
    // writes both.
    other.join();
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(recordText(*tables[0], 1), recordText(*tables[1], 1));
    // A pivot of 1 is still written as an index; only 0 leaves it out.
    EXPECT_EQ(paths(*tables[1]), (std::vector<QvUString>{u"a/b/c", u"a/b[1]/@c"}));
}

// A table of another object type counts as nothing to do and gives 0 here, whereas the first
// upgrade answers -1 for it. The same table as a target fails, because its record is an unclosed
// METASCHEMA tag, and its field path stays as it was.
TEST_F(UpgrTest, SecondUpgradeLeavesOtherTablesAndRefusesUnreadableOnes) {
    auto t = target({kUpgrC}, {{TXMLMetaInfo::KIND_ADAPTER, u"<METASCHEMA version=\"7.0\">"}});
    t->m_objectType = 21;
    EXPECT_EQ(TXMLUpgr::upgrade7_0_7_1(t.get(), log.get()), 0);
    t->m_objectType = 2;
    EXPECT_EQ(TXMLUpgr::upgrade7_0_7_1(t.get(), log.get()), -1);
    EXPECT_EQ(paths(*t), std::vector<QvUString>{u"a/b/c"});
}

// ---- annotations of the second upgrade ----

QvUString upgrAnnotation(const char16_t* documentation) {
    // The documentation is inserted as it stands, so callers must pass inner markup already
    // escaped as &lt; and &gt;. The fragment declares the xsd prefix itself because it is parsed
    // without a surrounding schema.
    return QvUString(u"<xsd:annotation xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><xsd:documentation>") +
           documentation + u"</xsd:documentation></xsd:annotation>";
}

// The type text is split at its last comma: a,b,c gives the URI a,b and the name c. Without a
// comma, as in plain decimal, both URI and name stay empty, though the precision of 10 is still
// read. A tag that is not closed contributes nothing.
TEST(UpgrAnnotation, DocumentationMarkupGivesTypePrecisionScaleAndComment) {
    const struct {
        const char16_t* documentation;
        const char16_t* uri;
        const char16_t* name;
        int precision, scale;
        const char16_t* comment;
    } cases[] = {
        {u"&lt;TYPE&gt;urn:t,decimal&lt;/TYPE&gt;&lt;PRECISION&gt;10&lt;/PRECISION&gt;&lt;SCALE&gt;2&lt;/"
         u"SCALE&gt;",
         u"urn:t", u"decimal", 10, 2, u""},
        {u"&lt;TYPE&gt;decimal&lt;/TYPE&gt;&lt;PRECISION&gt;10&lt;/PRECISION&gt;", u"", u"", 10, 0, u""},
        {u"&lt;TYPE&gt;a,b,c&lt;/TYPE&gt;&lt;COMPONENT-ANNOTATION&gt;note&lt;/COMPONENT-ANNOTATION&gt;",
         u"a,b", u"c", 0, 0, u"note"},
        {u"&lt;TYPE&gt;unclosed", u"", u"", 0, 0, u""},
    };
    for (const auto& c : cases) {
        TXMLUpgradeRepositAdapter::TXMLAnnotationData data;
        // The added blanks and line break check that white space around the annotation does no
        // harm.
        TXMLUpgradeRepositAdapter::parseAnnotation(u"  " + upgrAnnotation(c.documentation) + u"\n", data);
        EXPECT_EQ(data.m_typeURI, QvUString(c.uri));
        EXPECT_EQ(data.m_typeName, QvUString(c.name));
        EXPECT_EQ(data.m_precision, c.precision);
        EXPECT_EQ(data.m_scale, c.scale);
        EXPECT_EQ(data.m_componentAnnotation, QvUString(c.comment));
    }
}

// In both cases v is declared as xsd:decimal, so a difference can come only from the annotation.
// The type takes effect only if it names a URI; plain decimal with a precision leaves the declared
// type in place.
TEST(UpgrAnnotation, ATypedAnnotationOverridesTheSimpleTypeWhileTheSchemaIsRead) {
    const struct {
        const char16_t* documentation;
        bool overridden;
    } cases[] = {
        {u"&lt;TYPE&gt;urn:t,decimal&lt;/TYPE&gt;&lt;PRECISION&gt;10&lt;/PRECISION&gt;&lt;SCALE&gt;2&lt;/"
         u"SCALE&gt;"
         u"&lt;COMPONENT-ANNOTATION&gt;kept&lt;/COMPONENT-ANNOTATION&gt;",
         true},
        {u"&lt;TYPE&gt;decimal&lt;/TYPE&gt;&lt;PRECISION&gt;10&lt;/PRECISION&gt;", false},
    };
    for (const auto& c : cases) {
        const QvUString schema =
            QvUString(
                u"<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><xsd:element name=\"r\">"
                u"<xsd:complexType><xsd:sequence><xsd:element name=\"v\" type=\"xsd:decimal\">"
                u"<xsd:annotation><xsd:documentation>") +
            c.documentation +
            u"</xsd:documentation></xsd:annotation></xsd:element></xsd:sequence>"
            u"</xsd:complexType></xsd:element></xsd:schema>";
        TXMLUpgradeRepositAdapter adapter;
        ASSERT_TRUE(adapter.initialize(schema));
        ASSERT_TRUE(adapter.createTreeStructure()) << adapter.getError().toUtf8();
        TXMLTreeNode* v = adapter.resolveXPath(u"/r/v");
        // Ends the test if the path is not found, since v is used on the next line.
        ASSERT_NE(v, nullptr);
        const TXMLSimpleTypeNode* type = v->getSimpleType();
        if (c.overridden) {
            EXPECT_EQ(type->getTypeURI(), QvUString(u"urn:t"));
            EXPECT_EQ(type->getName(), QvUString(u"decimal"));
            EXPECT_EQ(type->getPrecision(), 10);
            EXPECT_EQ(type->getScale(), 2);
            EXPECT_EQ(v->getAnnotation(), QvUString(u"kept"));
        } else {
            // Compares pointers: the node must refer to the adapter's own built-in type object,
            // not to a new type that merely has the same name.
            EXPECT_EQ(type, adapter.getBuiltInSimpleType(u"decimal"));
            EXPECT_TRUE(v->getAnnotation().isEmpty());
        }
    }
}

}  // namespace

namespace {

// Takes newTarget and targetField from the shared XML table fixture in place of the helpers of
// UpgrTest.
class UpgrBridgeTest : public xmltabletest::XMLTableTest {};

// Follows the annotation through to the table: the precision and scale read from the schema must
// arrive in the bound field. With the annotation Total gets 10 and 2; without it the field gets 28
// and 0.
TEST_F(UpgrBridgeTest, SecondUpgradeGivesFieldsTheAnnotatedPrecisionAndScale) {
    const struct {
        const char16_t* annotation;
        int precision, scale;
    } cases[] = {
        {u"<xsd:annotation><xsd:documentation>&lt;TYPE&gt;http://www.w3.org/2001/XMLSchema,decimal&lt;/"
         u"TYPE&gt;"
         u"&lt;PRECISION&gt;10&lt;/PRECISION&gt;&lt;SCALE&gt;2&lt;/SCALE&gt;</xsd:documentation></"
         u"xsd:annotation>",
         10, 2},
        {u"", 28, 0},  // the built-in decimal's own
    };
    for (const auto& c : cases) {
        // A new target for each case, because the upgrade changes the fields. Its first record is
        // then replaced by a schema that contains the annotation under test.
        auto target = newTarget({u"Order"});
        (*target->getXMLInfo()->getMetaInfos())[0]->m_text =
            QvUString(
                u"<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><xsd:element name=\"Orders\">"
                u"<xsd:complexType><xsd:sequence><xsd:element name=\"Order\" maxOccurs=\"unbounded\">"
                u"<xsd:complexType><xsd:sequence><xsd:element name=\"Id\" type=\"xsd:integer\"/>"
                u"<xsd:element name=\"Total\" type=\"xsd:decimal\">") +
            c.annotation +
            u"</xsd:element></xsd:sequence></xsd:complexType></xsd:element></xsd:sequence></xsd:complexType>"
            u"</xsd:element></xsd:schema>";
        targetField(*target, 10, u"Id", u"/Orders/Order/Id");
        // The path must match the schema text above, as it links the field to the Total element
        // that carries the annotation.
        TTargetField* total = targetField(*target, 11, u"Total", u"/Orders/Order/Total");
        ASSERT_EQ(TXMLUpgr::upgrade7_0_7_1(target.get(), nullptr), 0);
        EXPECT_EQ(total->m_precision, c.precision);
        EXPECT_EQ(total->m_scale, c.scale);
    }
}

}  // namespace
