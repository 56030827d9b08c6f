// Extension values travelling: XML export and import of values, plug-in definition elements of
// domains and definitions, default values from the repository's domains, and the copies and
// merges that deep copy and replace make of an object's values.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/export/expfeedback.h"
#include "reposit/object/timpplg.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tplugin.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/importplg.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/object/assertrecorder.h"
#include "tests/reposit/object/metaextctx.h"

namespace {

using E = TRepMMDMetaExt;

// A repository with object types and a plug-in list that is empty unless a test scripts a
// failure.
class ExtHost : public TRefRepository {
  public:
    // Virtual calls made while this body runs already reach the overrides below, since the base
    // and m_plugins are built by then. A failed set-up is recorded with EXPECT because a fatal
    // ASSERT cannot be used in a constructor.
    ExtHost() { EXPECT_EQ(initObjectTree(), 0); }

    // The list holds raw pointers made in addPlugin, so the entries have to be destroyed here; the
    // vector's own destructor would leave them behind.
    ~ExtHost() override { m_plugins.clearAndDestroy(); }

    // Hands out a borrowed pointer to the member list, or null when it is empty, so callers meet
    // both forms. The pointer is set before hostCall runs, which records the call and returns the
    // scripted result, so a scripted -1 comes back with out already filled.
    int getAllMMDPlugins(RWTPtrOrderedVector<TRepPlugin>*& out) override {
        out = m_plugins.isEmpty() ? nullptr : &m_plugins;
        return hostCall("getAllMMDPlugins", {});
    }
    void addPlugin(uint32_t vendorId, const QvUString& vendorName) {
        auto* plugin = new TRepPlugin;
        plugin->setVendorId(vendorId);
        plugin->setVendorName(vendorName);
        m_plugins.append(plugin);
    }
    // Supplies the small type table the tests resolve names and numbers against: 1 serves the
    // source objects, 45 is exported by name, and 88 has to stay absent because two export tests
    // use it as an unknown type. The entries are allocated here and no pointer to them is kept in
    // this class.
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        const std::pair<unsigned, const QvUChar*> rows[] = {{1, u"Source Definition"},
                                                            {2, u"Target Definition"},
                                                            {5, u"Expression"},
                                                            {45, u"Application Source Qualifier"},
                                                            {97, u"Custom Transformation"}};
        for (const auto& [type, name] : rows) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectName(QvUString(name));
            out.append(entry);
        }
        return 0;
    }
    // Success with an untouched list: the object tree is set up with types but without categories
    // or attributes from these calls.
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }

  private:
    RWTPtrOrderedVector<TRepPlugin> m_plugins;  // owned

  public:
    // The new domain goes into the repository's own list and the returned pointer is borrowed.
    // Domains stay in the order they are added, and the order in which defaults appear on an
    // object follows from it.
    TRepMMDMxtnDomain* addDomain(uint32_t vendor, uint32_t id, const QvUString& name) {
        auto* domain = new TRepMMDMxtnDomain;
        domain->setVendorId(vendor);
        domain->setDomainId(id);
        domain->setName(name);
        mmdDomains().append(domain);
        return domain;
    }
};

// Builds a value or a definition, as both are the same class. Error display is switched off before
// the setters run. The caller holds the new object until it passes it to an object or a domain;
// tests that do neither wrap it in a unique_ptr.
E* makeExt(const QvUString& name, uint32_t datatype, uint32_t vendor, uint32_t domain,
           const QvUString& value = u"", uint32_t maxLength = 20) {
    auto* ext = new E;
    ext->enableErrorDisplay(0);
    ext->setName(name);
    ext->setVendorId(vendor);
    ext->setDomainId(domain);
    ext->setDatatype(datatype);
    ext->setValue(value);
    ext->setMaxLength(maxLength);
    return ext;
}

// A definition for source definitions (object type 1) put into domain.
E* addDef(TRepMMDMxtnDomain* domain, const QvUString& name, uint32_t datatype, const QvUString& value = u"",
          int32_t dbType = -1, uint32_t maxLength = 20) {
    // Vendor and domain numbers are taken from the domain itself, so a definition cannot disagree
    // with its container. A database type of -1 suits an object of whichever database type, while
    // another number has to equal the object's own. The domain holds the definition afterwards;
    // the returned pointer is for changing it later, as tests do with the object type or the
    // deleted mark.
    E* def = makeExt(name, datatype, domain->getVendorId(), domain->getDomainId(), value, maxLength);
    def->setMxObjectType(1);
    def->setDbType(dbType);
    def->setFlags(E::FL_CLIENT_VISIBLE);
    domain->insertMetaExtDef(def);
    return def;
}

// A source-like extensible object: object type 1, a database type for its defaults.
class TestObject : public TExtensibleObject {
  public:
    // The repository is borrowed and must outlive the object. The id decides whether mergeMDX sees
    // two objects as the same one: 7 against 7 is merged entry by entry, while 7 against 8 leads
    // to a deep copy.
    explicit TestObject(TRepositoryBase* repository, int32_t dbType = -1, uint32_t id = 0)
        : m_db(dbType), m_id(id) {
        m_repository = repository;
    }
    uint32_t getObjectType() const override { return 1; }
    uint32_t getObjectId() const override { return m_id; }
    QvUString getObjectTypeName() const override { return u"Source Definition"; }
    QvUString getDispName() const override { return u"T_ORDERS"; }
    // Feeds the object's own database type into the general form and passes the filter through.
    // The last argument 0 asks the object's own repository; the defaults test passes 1 to ask the
    // parent repository instead.
    int setDefaultMetaExtVal(int filter) override { return setDefaultMetaExt(m_db, 0, filter, 0); }
    using TExtensibleObject::handleMetaExt;
    using TExtensibleObject::setDefaultMetaExt;
    void setRepository(TRepositoryBase* repository) { m_repository = repository; }

    // Returns a snapshot of borrowed pointers, with values marked deleted included. Fetch it again
    // after a copy, replace or merge, since those may drop the entries it points to.
    std::vector<E*> values() const {
        RWTValOrderedVector<E*> all;
        getAllMetaExtVals(all);
        return std::vector<E*>(all.begin(), all.end());
    }
    // "name=value" of every value, in list order.
    std::string summary() const {
        // Deleted values show up here too, so "Note=n;Old=o;" says nothing about the marks; tests
        // check isDeleted separately. Comparing the one string checks names, values, number and
        // order together.
        std::string out;
        for (const E* v : values()) out += v->getName().toUtf8() + "=" + v->getValue().toUtf8() + ";";
        return out;
    }

  private:
    int32_t m_db;
    uint32_t m_id;
};

using RecordingContext = MetaExtRecordingContext;

class Feedback : public TExportFeedBack {
  public:
    // Keeps the text alone, in call order, so a test can compare the complete list of messages; an
    // unexpected extra message then fails the comparison as well.
    void updateProgress(int, TDependency*, int, const QvUString& text) override {
        texts.push_back(text.toUtf8());
    }
    std::vector<std::string> texts;
};

// "NAME=value" of every attribute of the element, in order.
std::vector<std::string> attributesOf(const TXMLNode& node) {
    // The element obtained from the node belongs to the caller, hence the unique_ptr. Names and
    // values are copied into strings before it is released on return.
    std::unique_ptr<const TXMLElementLite> element(node.getElement());
    std::vector<std::string> out;
    for (unsigned i = 0; i < element->getAttributeCount(); ++i)
        out.push_back(element->getAttribute(i)->getName().toUtf8() + "=" +
                      element->getAttribute(i)->getValue().toUtf8());
    return out;
}

// The contexts and readers are given the address of this element's attributes, so a test has to
// keep the returned element in a named variable for as long as it uses them.
TXMLElement elementWith(std::initializer_list<std::pair<const QvUChar*, const QvUChar*>> attributes) {
    TXMLElement element;
    for (const auto& [name, value] : attributes) element.addAttribute(QvUString(name), QvUString(value));
    return element;
}

class MetaExtIo : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each catalogue text takes exactly the arguments its message is given.
        const std::pair<int, const QvUChar*> texts[] = {
            {58095, u"%s"},       {58096, u"%s"},    {58097, u"%s %s"},       {58098, u"%s %s"},
            {58100, u"%s %s"},    {58012, u"%s %s"}, {58011, u"%s"},          {58039, u"%s %s"},
            {58042, u"%u %s"},    {58043, u"%s %s"}, {58044, u"%s %s"},       {58123, u"%s"},
            {58124, u"%s %s %d"}, {58125, u"%s"},    {58128, u"%s"},          {58129, u"%s %s %s"},
            {32016, u"%s"},       {32286, u"%s"},    {32287, u"%s %s %s"},    {32288, u"%s %s %s"},
            {58092, u"%s %s"},    {58155, u"%u %u"}, {58099, u"%s %s %s %s"}, {58158, u"%s %s %s %s"},
            {58159, u"%s %s %s"}, {51072, u"%s"},    {51339, u"%d %d"},       {32071, u"%s %s"},
            {58206, u"%s"}};
        // Each text is its own number followed by the bare arguments, so a test can tell which
        // message was issued and with what. For 58097 the text becomes "58097 %s %s", and the
        // arguments ACME and Note give "58097 ACME Note". A message missing from the table would
        // not produce the text the tests compare.
        for (const auto& [number, format] : texts)
            qvSetMsgText(number, (QvUString::format(u"%d ", number) + format).c_str());
        // Finance is added before User Defined, so default values from Finance come first on an
        // object. The user domain is vendor 1, domain 1; values carrying that pair are treated as
        // user values, with their own flags and renaming rules.
        m_finance = m_host.addDomain(1, 2, u"Finance");
        m_user = m_host.addDomain(1, 1, u"User Defined");
    }

    // The fixture is built anew for each test, so scripted results and recorded calls do not carry
    // over. The two domain pointers below are borrowed from this repository's list.
    ExtHost m_host;
    TRepMMDMxtnDomain* m_finance = nullptr;
    TRepMMDMxtnDomain* m_user = nullptr;
};

// ---- XML export ----

TEST_F(MetaExtIo, ExportWritesEveryAttributeInOrder) {
    std::unique_ptr<E> value(makeExt(u"Budget", E::DT_STRING, 1, 2, u"abc", 40));
    value->setDescription(u"money");
    // One flag of the sharing pair and one of the client pair are set, so both YES and NO have to
    // come out and a mix-up between neighbouring attributes would show.
    value->setFlags(E::FL_SHARE_READ | E::FL_CLIENT_VISIBLE);
    value->setIsReusable(1);
    TXMLExportContext context(&m_host, nullptr, nullptr, nullptr);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"SOURCE");
    TXMLNode made;
    // The third argument receives the node that was made. Other tests pass null there and fetch
    // the node as the root's first child.
    ASSERT_EQ(value->exportXMLNode(&root, context, &made), 0);
    EXPECT_EQ(QvUString(made.getName()), QvUString(u"METADATAEXTENSION"));
    const std::vector<std::string> expected = {
        "NAME=Budget",         "VENDORNAME=VEXMORIANT", "DOMAINNAME=Finance",
        "DATATYPE=STRING",     "MAXLENGTH=40",          "VALUE=abc",
        "DESCRIPTION=money",   "ISSHAREREAD=YES",       "ISSHAREWRITE=NO",
        "ISCLIENTVISIBLE=YES", "ISCLIENTEDITABLE=NO",   "ISREUSABLE=YES"};
    EXPECT_EQ(attributesOf(made), expected);
}

TEST_F(MetaExtIo, ExportOfUnknownVendorAndDomainWritesPlaceholderNames) {
    // Neither vendor 9 nor domain 300001 is registered. The export still succeeds with placeholder
    // names and reports each of the two gaps once through the feedback, naming the value.
    std::unique_ptr<E> value(makeExt(u"Rating", E::DT_NUMERIC, 9, 300001, u"3"));
    Feedback feedback;
    TXMLExportContext context(&m_host, nullptr, nullptr, &feedback);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"SOURCE");
    ASSERT_EQ(value->exportXMLNode(&root, context, nullptr), 0);
    const std::vector<std::string> attributes = attributesOf(root.getFirstChild());
    // Stops the test before the indexing below when attributes are missing, since reading past the
    // end of the vector would be undefined.
    ASSERT_GE(attributes.size(), 3u);
    EXPECT_EQ(attributes[1], "VENDORNAME=UNKOWN");
    EXPECT_EQ(attributes[2], "DOMAINNAME=UNKNOWN");
    EXPECT_EQ(feedback.texts, (std::vector<std::string>{"58095 Rating", "58096 Rating"}));
}

TEST_F(MetaExtIo, FailedExportAddsNoElement) {
    std::unique_ptr<E> maker(makeExt(u"Budget", E::DT_STRING, 1, 2));
    std::unique_ptr<E> vendor(makeExt(u"Rating", E::DT_NUMERIC, 9, 300001));
    TXMLExportContext context(&m_host, nullptr, nullptr, nullptr);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"SOURCE");
    // The value of vendor 1 fails on the domain list. That result is then set back to 0, so the
    // second failure can come from the plug-in list alone, which is needed to name vendor 9.
    m_host.setResult("getAllMMDDomains", -1);
    EXPECT_EQ(maker->exportXMLNode(&root, context, nullptr), -1);
    m_host.setResult("getAllMMDDomains", 0);
    m_host.setResult("getAllMMDPlugins", -1);
    EXPECT_EQ(vendor->exportXMLNode(&root, context, nullptr), -1);
    // Both failures share this root, so one check shows that neither left a half-filled element
    // behind.
    EXPECT_TRUE(root.getFirstChild().isEmpty());
}

// ---- XML import ----

TEST_F(MetaExtIo, ImportReadsAttributesAndResolvesVendorAndDomain) {
    // Vendor, domain and datatype are written in another case than they are registered in, so the
    // lookups have to ignore case: "user defined" must find "User Defined", which is domain 1.
    const TXMLElement element = elementWith({{u"NAME", u"Note"},
                                             {u"VENDORNAME", u"vexmoriant"},
                                             {u"DOMAINNAME", u"user defined"},
                                             {u"DATATYPE", u"string"},
                                             {u"MAXLENGTH", u"30"},
                                             {u"VALUE", u"hello"},
                                             {u"DESCRIPTION", u"d"},
                                             {u"ISCLIENTVISIBLE", u"NO"}});
    RecordingContext context(&element.getXMLAttributes(), &m_host);
    E value;
    ASSERT_EQ(value.constructUsing(&context), 1);
    EXPECT_EQ(value.getVendorId(), 1u);
    EXPECT_EQ(value.getDomainId(), 1u);
    EXPECT_EQ(value.getDatatype(), E::DT_STRING);
    EXPECT_EQ(value.getMaxLength(), 30u);
    EXPECT_EQ(value.getValue(), QvUString(u"hello"));
    EXPECT_EQ(value.getDescription(), QvUString(u"d"));
    EXPECT_EQ(value.getFlags(), 12u);  // a user's value, whatever the document says
    EXPECT_EQ(value.getRepository(), &m_host);
    EXPECT_TRUE(context.errors.empty() && context.warnings.empty());
}

TEST_F(MetaExtIo, ImportFailuresAreReported) {
    // Result and failed are separate because they answer different questions: the first two cases
    // return 0 and mark the import failed, while the unknown domain returns 1, leaves the import
    // unmarked and issues a warning instead of an error.
    struct Case {
        const QvUChar* vendor;
        const QvUChar* domain;
        const QvUChar* datatype;
        int result;
        int failed;
        std::string error;
        std::string warning;
    };
    const Case cases[] = {
        {u"ACME", u"Finance", u"STRING", 0, 1, "58097 ACME Note", ""},
        {u"VEXMORIANT", u"Finance", u"TEXT", 0, 1, "58012 TEXT Note", ""},
        // An unknown domain is not dropped silently: the owner's step then drops the value.
        {u"VEXMORIANT", u"Payroll", u"STRING", 1, 0, "", "58098 Payroll Note"},
    };
    for (const Case& c : cases) {
        const TXMLElement element = elementWith({{u"NAME", u"Note"},
                                                 {u"VENDORNAME", c.vendor},
                                                 {u"DOMAINNAME", c.domain},
                                                 {u"DATATYPE", c.datatype}});
        // Context and value are new for each case, so messages of one case cannot leak into the
        // comparison of the next.
        RecordingContext context(&element.getXMLAttributes(), &m_host);
        E value;
        EXPECT_EQ(value.constructUsing(&context), c.result);
        EXPECT_EQ(context.getError(), c.failed);
        EXPECT_EQ(context.errors,
                  c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
        EXPECT_EQ(context.warnings,
                  c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    }
}

TEST_F(MetaExtIo, ImportedVendorValueOnlyUpdatesTheDefaultTheObjectCarries) {
    // Defining Budget in the domain does not put it on an object; the object gets it when its
    // defaults are set. The test uses that gap to run the same import before and after.
    addDef(m_finance, u"Budget", E::DT_STRING, u"0");
    TestObject object(&m_host);
    RecordingContext context(nullptr, &m_host);

    // The object carries no Budget yet: the value is dropped with a warning.
    EXPECT_EQ(object.handleMetaExt(&context, makeExt(u"Budget", E::DT_STRING, 1, 2, u"500")), nullptr);
    EXPECT_EQ(context.warnings, std::vector<std::string>{"58100 Budget Finance"});
    EXPECT_TRUE(object.values().empty());

    ASSERT_EQ(object.setDefaultMetaExtVal(0), 0);
    context.warnings.clear();
    // The return is null here too, although the import worked: the text 500 moves into the Budget
    // the object already has, and the passed value does not join the list. The entry is found as
    // "budget" but keeps the spelling of its definition. A null return alone therefore does not
    // mean a loss; the warning tells the two cases apart.
    EXPECT_EQ(object.handleMetaExt(&context, makeExt(u"budget", E::DT_STRING, 1, 2, u"500")), nullptr);
    EXPECT_EQ(object.summary(), "Budget=500;");
    EXPECT_TRUE(context.warnings.empty());
}

TEST_F(MetaExtIo, ImportedUserValueClashingWithANumericIsAddedThenRenamed) {
    TestObject object(&m_host);
    object.addMetaExtVal(makeExt(u"Owner", E::DT_NUMERIC, 1, 1, u"7"));
    RecordingContext context(nullptr, &m_host);
    E* imported = makeExt(u"Owner", E::DT_STRING, 1, 1, u"Ann");
    // The returned pointer is the imported value itself, now in the object's list beside the
    // numeric one. For a moment the object holds two values named Owner; onPostCreate settles the
    // clash later.
    ASSERT_EQ(object.handleMetaExt(&context, imported), imported);
    EXPECT_EQ(object.values().size(), 2u);

    // A user value of another datatype with no simple form is dropped.
    EXPECT_EQ(object.handleMetaExt(&context, makeExt(u"Owner", E::DT_XML, 1, 1)), nullptr);
    EXPECT_EQ(context.warnings, std::vector<std::string>{"58158 Owner Source Definition T_ORDERS XML"});

    // Drops the warning of the refused XML value, so the comparison below sees the rename alone.
    context.warnings.clear();
    // The object has to be set on the context before onPostCreate, whose messages name it as
    // "Source Definition T_ORDERS".
    context.setCurrentObject(&object);
    imported->onPostCreate(0, &context);
    // The string value gets the suffix, Owner to Owner_1, and the numeric one that was there first
    // is left alone. The rename is a warning that carries the old and the new name, and the import
    // is not marked failed.
    EXPECT_EQ(imported->getName(), QvUString(u"Owner_1"));
    EXPECT_EQ(context.warnings, std::vector<std::string>{"58099 Owner Source Definition T_ORDERS Owner_1"});
    EXPECT_TRUE(context.errors.empty());
    EXPECT_EQ(context.getError(), 0);
}

TEST_F(MetaExtIo, PostCreateReportsAValueThatDoesNotValidate) {
    TestObject object(&m_host);
    RecordingContext context(nullptr, &m_host);
    // A maximum length of 0 sets this string apart from the usual test value. handleMetaExt
    // accepts it all the same; the complaint comes from onPostCreate, so an importer that skipped
    // that step would keep an invalid value.
    E* value = makeExt(u"Note", E::DT_STRING, 1, 1, u"", 0);
    ASSERT_EQ(object.handleMetaExt(&context, value), value);
    context.setCurrentObject(&object);
    value->onPostCreate(0, &context);
    EXPECT_EQ(value->getName(), QvUString(u"Note"));  // nothing asked for a rename
    EXPECT_EQ(context.errors, std::vector<std::string>{"58159 Note Source Definition T_ORDERS"});
    EXPECT_EQ(context.getError(), 1);
}

TEST_F(MetaExtIo, ImportWithoutDomainListMarksTheImportFailed) {
    TestObject object(&m_host);
    RecordingContext context(nullptr, &m_host);
    m_host.setResult("getAllMMDDomains", -1);
    // Without the domain list the value cannot be placed. The null return looks like that of a
    // dropped value, so the error mark on the context is what tells the caller that the import
    // itself failed.
    EXPECT_EQ(object.handleMetaExt(&context, makeExt(u"Note", E::DT_STRING, 1, 1)), nullptr);
    EXPECT_EQ(context.getError(), 1);
    EXPECT_TRUE(object.values().empty());
}

// ---- plug-in definition elements ----

TEST_F(MetaExtIo, PluginDomainNumberMustLieAboveTheFloor) {
    struct Case {
        const QvUChar* id;
        int result;
        std::string log;
    };
    // The floor itself is refused: 200000 fails and the message gives both number and floor, while
    // 200001 is the first accepted. The other texts are refused as they stand: zero, trailing
    // letters, and 4294967296, which is 2 to the power 32 and so one more than 32 bits can hold.
    const Case cases[] = {
        {u"200000", 0, "58155 200000 200000\n"},
        {u"200001", 1, ""},
        {u"0", 0, "58125 0\n"},
        {u"12a", 0, "58125 12a\n"},
        {u"4294967296", 0, "58125 4294967296\n"},
    };
    // The key has to be in the encoded form, or each case would be refused for its key and the
    // number rule would not be what is tested.
    const QvUString storedKey = TRepMMDMxtnDomain::encodeKey(u"k");
    for (const Case& c : cases) {
        const TXMLElement element = elementWith({{u"ID", c.id},
                                                 {u"NAME", u"Finance"},
                                                 {u"COMPONENTVERSION", u"1.0.0"},
                                                 {u"KEY", storedKey.c_str()}});
        TRepMMDMxtnDomain domain;
        zostrstream log;
        QvUString version;
        // The vendor number comes in as an argument and is stamped on the domain. A null record
        // means there are no earlier domains to compare with, and the component version goes to a
        // separate output because it is not handed back through the domain.
        EXPECT_EQ(domain.pluginReadElement(&m_host, &element.getXMLAttributes(), 12, nullptr, &log, version),
                  c.result)
            << QvUString(c.id).toUtf8();
        EXPECT_EQ(log.str().toUtf8(), c.log);
        if (c.result == 1) {
            EXPECT_EQ(domain.getDomainId(), 200001u);
            EXPECT_EQ(domain.getVendorId(), 12u);
            EXPECT_EQ(version, QvUString(u"1.0.0"));
            EXPECT_EQ(domain.getFlags(), 0u);  // it has a key and asked for nothing
        }
    }
}

TEST_F(MetaExtIo, PluginDomainChecksKeyVersionAndDuplicates) {
    const TXMLElement keyless = elementWith({{u"ID", u"200005"},
                                             {u"NAME", u"Finance"},
                                             {u"CLIENTVISIBLE", u"YES"},
                                             {u"ACCESSWITHOUTKEY", u"NO"},
                                             {u"COMPONENTVERSION", u"2.1.0"}});
    TRepMMDMxtnDomain first;
    QvUString version;
    // Both the record and the log may be null. The document says NO to access without a key, but
    // it gives no key either, so the flag is set regardless.
    ASSERT_EQ(first.pluginReadElement(&m_host, &keyless.getXMLAttributes(), 12, nullptr, nullptr, version),
              1);
    EXPECT_EQ(first.getFlags(), 5u);  // without a key the domain is open

    RWTPtrOrderedVector<TRepMMDMxtnDomain> record;  // borrowed entries
    record.append(&first);
    TRepMMDMxtnDomain second;
    zostrstream log;
    // The same element is read a second time, now with the first domain in the record, so number
    // and name are both taken and the domain is refused.
    EXPECT_EQ(second.pluginReadElement(&m_host, &keyless.getXMLAttributes(), 12, &record, &log, version), 0);
    EXPECT_EQ(log.str().toUtf8(), "58042 200005 Finance\n");

    // A component version needs three parts: 2.1.0 passed above and 1.0 fails here. Number and
    // name are both new, so the duplicate rule cannot be what refuses this domain.
    const TXMLElement badVersion =
        elementWith({{u"ID", u"200006"}, {u"NAME", u"Sales"}, {u"COMPONENTVERSION", u"1.0"}});
    TRepMMDMxtnDomain third;
    zostrstream log3;
    QvUString none;
    EXPECT_EQ(third.pluginReadElement(&m_host, &badVersion.getXMLAttributes(), 12, &record, &log3, none), 0);
    EXPECT_EQ(log3.str().toUtf8(), "58039 1.0 Sales\n");
}

// A document carries a domain key only in the stored form an export writes; any other text is
// refused, naming the domain and never echoing the text, instead of locking the domain for good.
TEST_F(MetaExtIo, PluginDomainKeyMustBeInTheStoredForm) {
    const QvUString stored = TRepMMDMxtnDomain::encodeKey(u"secret");
    ASSERT_EQ(stored.length(), 64u);
    // Each copy breaks a single property of a valid key: 63 characters instead of 64, a character
    // outside the base64 alphabet, and one outside ASCII. Together with the two clear texts they
    // cover the ways a key can miss the stored form.
    QvUString wrongLength = stored;
    wrongLength.str().pop_back();
    QvUString notBase64 = stored;
    notBase64.str()[10] = u'#';
    QvUString wide = stored;
    wide.str()[10] = u'\u00e9';
    const QvUString rejected[] = {QvUString(u"secret"), QvUString(u"k"), wrongLength, notBase64, wide};
    for (const QvUString& key : rejected) {
        const TXMLElement element = elementWith({{u"ID", u"200001"},
                                                 {u"NAME", u"Finance"},
                                                 {u"COMPONENTVERSION", u"1.0.0"},
                                                 {u"KEY", key.c_str()}});
        TRepMMDMxtnDomain domain;
        zostrstream log;
        QvUString version;
        EXPECT_EQ(domain.pluginReadElement(&m_host, &element.getXMLAttributes(), 12, nullptr, &log, version),
                  0)
            << key.toUtf8();
        EXPECT_EQ(log.str().toUtf8(), "58206 Finance\n") << key.toUtf8();
    }

    // The stored form is taken as it is, and the clear key then opens and changes the domain.
    const TXMLElement element = elementWith({{u"ID", u"200001"},
                                             {u"NAME", u"Finance"},
                                             {u"COMPONENTVERSION", u"1.0.0"},
                                             {u"KEY", stored.c_str()}});
    TRepMMDMxtnDomain domain;
    zostrstream log;
    QvUString version;
    ASSERT_EQ(domain.pluginReadElement(&m_host, &element.getXMLAttributes(), 12, nullptr, &log, version), 1);
    EXPECT_EQ(log.str().toUtf8(), "");
    // The stored text is kept unchanged. Encoding it a second time would give a key that the clear
    // text could no longer open.
    EXPECT_EQ(domain.getDomainKey(), stored);
    EXPECT_EQ(domain.getFlags(), 0u);
    EXPECT_EQ(domain.fullAccessOn(u"wrong"), 0);
    EXPECT_EQ(domain.fullAccessOn(u"secret"), 1);
    // Mind the opposite conventions: resetDomainKey returns 0 on success, whereas fullAccessOn
    // returns 1 when the key fits. The arguments are the new key first and then the current one.
    EXPECT_EQ(domain.resetDomainKey(u"other", u"secret"), 0);
    EXPECT_EQ(domain.fullAccessOn(u"other"), 1);

    // Through the import context the refusal marks the plug-in import failed.
    auto* plugin = new TRepPlugin;
    plugin->setVendorId(12);
    TImportedPlugin record(plugin);
    const TXMLElement plain = elementWith(
        {{u"ID", u"200002"}, {u"NAME", u"Quality"}, {u"COMPONENTVERSION", u"1.0.0"}, {u"KEY", u"secret"}});
    zostrstream contextLog;
    TPluginImportContext context(&m_host, u"MEDOMAIN", &plain.getXMLAttributes(), nullptr, &contextLog);
    // The record must be set before pluginConstructUsing, because the vendor number is not passed
    // as an argument there; it comes from the plug-in inside the record.
    context.setImportedPlugin(&record);
    TRepMMDMxtnDomain refused;
    EXPECT_EQ(refused.pluginConstructUsing(&context), 0);
    EXPECT_EQ(context.getError(), 1);
    EXPECT_EQ(contextLog.str().toUtf8(), "58206 Quality\n");
}

TEST_F(MetaExtIo, PluginDefinitionRules) {
    struct Case {
        std::vector<std::pair<const QvUChar*, const QvUChar*>> attributes;
        int result;
        std::string log;
    };
    // The first case is accepted: "all" in lower case counts as every database type and becomes
    // -1, and "Source" resolves to object type 1. Each later case breaks one rule. A given
    // database type does not go with Expression, "+10" is refused because of its sign, and a
    // template number goes with neither a given database type nor Expression. The cases without
    // DATATYPE log the one bad attribute and nothing about the absent ones.
    const Case cases[] = {
        {{{u"NAME", u"Owner"},
          {u"DATATYPE", u"STRING"},
          {u"MAXLENGTH", u"10"},
          {u"DBTYPE", u"all"},
          {u"OBJECTTYPE", u"Source"}},
         1,
         ""},
        {{{u"NAME", u"Owner"},
          {u"DATATYPE", u"STRING"},
          {u"MAXLENGTH", u"10"},
          {u"DBTYPE", u"5"},
          {u"OBJECTTYPE", u"Expression"}},
         0,
         "58129 5 Owner Expression\n"},
        {{{u"NAME", u"Owner"}, {u"DATATYPE", u"STRING"}, {u"MAXLENGTH", u"10"}, {u"OBJECTTYPE", u"Source"}},
         0,
         "58128 Owner\n"},
        {{{u"NAME", u"Owner"},
          {u"DATATYPE", u"NUMERIC"},
          {u"DEFAULTVALUE", u"-3"},
          {u"DBTYPE", u"ALL"},
          {u"OBJECTTYPE", u"ALL"}},
         0,
         "58043 -3 Owner\n"},
        {{{u"NAME", u"Owner"}, {u"DATATYPE", u"TEXT"}, {u"DBTYPE", u"ALL"}, {u"OBJECTTYPE", u"ALL"}},
         0,
         "58012 TEXT Owner\n"},
        {{{u"NAME", u"Owner"}, {u"DBTYPE", u"x1"}}, 0, "32016 x1\n"},
        {{{u"NAME", u"Owner"}, {u"MAXLENGTH", u"-1"}}, 0, "58123 -1\n"},
        {{{u"NAME", u"Owner"}, {u"OBJECTTYPE", u"Gadget"}}, 0, "58011 Gadget\n"},
        {{{u"NAME", u"Owner"},
          {u"DATATYPE", u"STRING"},
          {u"MAXLENGTH", u"+10"},
          {u"DBTYPE", u"ALL"},
          {u"OBJECTTYPE", u"ALL"}},
         0,
         "58124 +10 Owner 2147483647\n"},
        {{{u"NAME", u"Owner"},
          {u"DATATYPE", u"STRING"},
          {u"MAXLENGTH", u"10"},
          {u"TEMPLATEID", u"4"},
          {u"DBTYPE", u"3"},
          {u"OBJECTTYPE", u"ALL"}},
         0,
         "32287 Owner 3 4\n"},
        {{{u"NAME", u"Owner"},
          {u"DATATYPE", u"STRING"},
          {u"MAXLENGTH", u"10"},
          {u"TEMPLATEID", u"4"},
          {u"DBTYPE", u"ALL"},
          {u"OBJECTTYPE", u"Expression"}},
         0,
         "32288 Owner 4 Expression\n"},
    };
    // One domain serves all the cases. Reading a definition does not insert it, so the accepted
    // Owner cannot clash with the ones read after it.
    TRepMMDMxtnDomain domain;
    domain.setName(u"Finance");
    for (const Case& c : cases) {
        TXMLElement element;
        for (const auto& [name, value] : c.attributes)
            element.addAttribute(QvUString(name), QvUString(value));
        E def;
        zostrstream log;
        EXPECT_EQ(def.pluginReadElement(&m_host, &element.getXMLAttributes(), &domain, &log), c.result)
            << c.log;
        EXPECT_EQ(log.str().toUtf8(), c.log);
        if (c.result == 1) {
            EXPECT_EQ(def.getDbType(), -1);
            EXPECT_EQ(def.getMxObjectType(), 1u);
            // No flag attribute was given, which is recorded as a state of its own and not as a
            // row of NO answers.
            EXPECT_EQ(def.getFlags(), static_cast<uint32_t>(E::FL_NONE_GIVEN));
        }
    }
}

TEST_F(MetaExtIo, PluginDefinitionForAllTypesClashesWithANamedType) {
    // Reads one definition the way an importer would: read first, insert on success. The log is
    // overwritten on each call, so it shows the latest read.
    auto read = [&](TRepMMDMxtnDomain& domain, const QvUChar* name, const QvUChar* type, std::string& log) {
        const TXMLElement element = elementWith({{u"NAME", name},
                                                 {u"DATATYPE", u"STRING"},
                                                 {u"MAXLENGTH", u"10"},
                                                 {u"DBTYPE", u"ALL"},
                                                 {u"OBJECTTYPE", type}});
        auto* def = new E;
        zostrstream stream;
        const int result = def->pluginReadElement(&m_host, &element.getXMLAttributes(), &domain, &stream);
        log = stream.str().toUtf8();
        if (result == 1) domain.insertMetaExtDef(def);
        // Whatever the domain did not take is freed here, after a refused read as well as after a
        // refused insert. The null check comes first because a domain without definitions may have
        // no list at all.
        if (domain.getDefs() == nullptr || !domain.getDefs()->contains(def)) delete def;
        return result;
    };
    std::string log;
    TRepMMDMxtnDomain named;
    named.setName(u"Finance");
    EXPECT_EQ(read(named, u"Owner", u"Source", log), 1);
    // The name is compared without regard to case, and ALL overlaps the Source definition already
    // present, so the later one is refused.
    EXPECT_EQ(read(named, u"owner", u"ALL", log), 0);
    EXPECT_EQ(log, "58044 owner Finance\n");

    TRepMMDMxtnDomain all;
    EXPECT_EQ(read(all, u"owner", u"ALL", log), 1);
    // In the opposite order both are accepted: a definition for ALL that is already there does not
    // keep out one for a named type. The order of elements in a document therefore matters.
    EXPECT_EQ(read(all, u"Owner", u"Source", log), 1);
}

TEST_F(MetaExtIo, PluginDefinitionExport) {
    std::unique_ptr<E> def(makeExt(u"Owner", E::DT_BOOLEAN, 12, 200001, u"1", 0));
    // Type 45 is written by name, not by number. The table holds "Application Source Qualifier"
    // and the document gets it in capitals. The database type was not set, so it is exported as
    // -1, the value that the reader makes of ALL.
    def->setMxObjectType(45);
    def->setFlags(E::FL_SHARE_WRITE | E::FL_CLIENT_EDITABLE);
    def->setTemplateId(9);
    Feedback feedback;
    TXMLExportContext context(&m_host, nullptr, nullptr, &feedback);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"MEDOMAIN");
    ASSERT_EQ(def->exportPluginXMLNode(&root, nullptr, &context), 0);
    const std::vector<std::string> expected = {"NAME=Owner",
                                               "DATATYPE=BOOLEAN",
                                               "MAXLENGTH=0",
                                               "DBTYPE=-1",
                                               "OBJECTTYPE=APPLICATION SOURCE QUALIFIER",
                                               "DEFAULTVALUE=1",
                                               "DESCRIPTION=",
                                               "ISSHAREREAD=NO",
                                               "ISSHAREWRITE=YES",
                                               "ISCLIENTVISIBLE=NO",
                                               "ISCLIENTEDITABLE=YES",
                                               "TEMPLATEID=9"};
    EXPECT_EQ(attributesOf(root.getFirstChild()), expected);

    def->setMxObjectType(88);  // a type the repository does not know
    TXMLGenerate other;
    TXMLNode otherRoot = other.addRootNode(u"MEDOMAIN");
    EXPECT_EQ(def->exportPluginXMLNode(&otherRoot, nullptr, &context), -1);
    EXPECT_TRUE(otherRoot.getFirstChild().isEmpty());
    // The same feedback served both exports, so the single entry also shows that the successful
    // one reported nothing. The message names the element and the definition.
    EXPECT_EQ(feedback.texts, std::vector<std::string>{"58092 MEDEFINITION Owner"});
}

TEST_F(MetaExtIo, PluginDomainExportWritesItsDefinitionsOrNothing) {
    TRepMMDMxtnDomain domain;
    domain.setName(u"Finance");
    domain.setDomainId(200001);
    // The key is set and exported word for word; setDomainKey does no encoding, which is why a
    // plain word comes out again as KEY=stored.
    domain.setDomainKey(u"stored");
    domain.setFlags(TRepMMDMxtnDomain::FL_ACCESS_WITHOUT_KEY);
    E* def = addDef(&domain, u"Budget", E::DT_STRING);
    E* gone = addDef(&domain, u"Old", E::DT_STRING);
    gone->setDeleted(1);
    Feedback feedback;
    TXMLExportContext context(&m_host, nullptr, nullptr, &feedback);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"PLUGIN");
    ASSERT_EQ(domain.exportPluginElement(&root, &context, u"1.2.0"), 0);
    TXMLNode element = root.getFirstChild();
    const std::vector<std::string> expected = {
        "NAME=Finance",          "ID=200001",        "KEY=stored",
        "DESCRIPTION=",          "CLIENTVISIBLE=NO", "ACCESSWITHOUTKEY=YES",
        "COMPONENTVERSION=1.2.0"};
    EXPECT_EQ(attributesOf(element), expected);
    RWTValOrderedVector<TXMLNode> children;
    // The count is 2 although one definition is marked deleted: the export writes it like the
    // other.
    EXPECT_EQ(element.getChildren(children, TXMLDOMNode::eXMLElementNode, u"MEDEFINITION"), 2u);
    // One progress text is issued for the domain and none for its definitions.
    EXPECT_EQ(feedback.texts, std::vector<std::string>{"32071 MEDOMAIN Finance"});

    def->setMxObjectType(88);  // unknown to the repository
    TXMLGenerate other;
    TXMLNode otherRoot = other.addRootNode(u"PLUGIN");
    // One definition that cannot be written holds back the complete domain element. The caller
    // gets -1 and an unchanged parent, not a domain with a definition missing.
    EXPECT_EQ(domain.exportPluginElement(&otherRoot, &context, u"1.2.0"), -1);
    EXPECT_TRUE(otherRoot.getFirstChild().isEmpty());
}

TEST_F(MetaExtIo, VendorNamesComeFromTheRegisteredPlugins) {
    // Vendor 12 has to be in the plug-in list and its domain in the domain list, since the export
    // looks the two names up separately.
    m_host.addPlugin(12, u"ACME");
    m_host.addDomain(12, 200001, u"Quality");
    std::unique_ptr<E> value(makeExt(u"Score", E::DT_NUMERIC, 12, 200001, u"3"));
    TXMLExportContext context(&m_host, nullptr, nullptr, nullptr);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"SOURCE");
    ASSERT_EQ(value->exportXMLNode(&root, context, nullptr), 0);
    const std::vector<std::string> attributes = attributesOf(root.getFirstChild());
    ASSERT_GE(attributes.size(), 4u);
    EXPECT_EQ(attributes[1], "VENDORNAME=ACME");
    EXPECT_EQ(attributes[2], "DOMAINNAME=Quality");

    // The way back: the names just exported, in another case, must lead to the same numbers 12 and
    // 200001.
    const TXMLElement element = elementWith({{u"NAME", u"Score"},
                                             {u"VENDORNAME", u"acme"},
                                             {u"DOMAINNAME", u"QUALITY"},
                                             {u"DATATYPE", u"NUMERIC"}});
    RecordingContext importing(&element.getXMLAttributes(), &m_host);
    E back;
    ASSERT_EQ(back.constructUsing(&importing), 1);
    EXPECT_EQ(back.getVendorId(), 12u);
    EXPECT_EQ(back.getDomainId(), 200001u);
    EXPECT_EQ(back.getDatatype(), E::DT_NUMERIC);
    EXPECT_EQ(back.getFlags(), 0u);  // only user values take the user flags
}

TEST_F(MetaExtIo, PluginContextReadsADomainAndItsDefinitions) {
    auto* plugin = new TRepPlugin;
    plugin->setVendorId(12);
    TImportedPlugin record(plugin);
    zostrstream log;
    const TXMLElement domainElement =
        elementWith({{u"ID", u"200009"}, {u"NAME", u"Quality"}, {u"COMPONENTVERSION", u"3.1.4"}});
    TPluginImportContext domainContext(&m_host, u"MEDOMAIN", &domainElement.getXMLAttributes(), nullptr,
                                       &log);
    domainContext.setImportedPlugin(&record);
    auto* domain = new TRepMMDMxtnDomain;
    ASSERT_EQ(domain->pluginConstructUsing(&domainContext), 1);
    EXPECT_EQ(domain->getVendorId(), 12u);
    EXPECT_EQ(domainContext.getComponentVersion(), QvUString(u"3.1.4"));
    EXPECT_EQ(domainContext.getError(), 0);
    // The domain joins the record only after it was built. From here on its number 200009 counts
    // as taken, which is what the twin at the end of the test runs into.
    record.getDomainList().append(domain);

    const TXMLElement defElement = elementWith({{u"NAME", u"Score"},
                                                {u"DATATYPE", u"STRING"},
                                                {u"MAXLENGTH", u"8"},
                                                {u"DBTYPE", u"ALL"},
                                                {u"OBJECTTYPE", u"ALL"}});
    TPluginImportContext defContext(&m_host, u"MEDEFINITION", &defElement.getXMLAttributes(), nullptr, &log);
    defContext.setImportedPlugin(&record);
    // The definition gets its domain and vendor numbers from this parent, as the element carries
    // neither of them.
    defContext.setParent(domain);
    // The returned definition is already in the domain's list, so the pointer is borrowed and must
    // not be deleted by the test.
    TRepositObject* child = domain->pluginHandleElement(&defContext);
    ASSERT_NE(child, nullptr);
    auto* def = dynamic_cast<E*>(child);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->getDomainId(), 200009u);
    EXPECT_EQ(def->getVendorId(), 12u);
    ASSERT_NE(domain->getDefs(), nullptr);
    EXPECT_EQ((*domain->getDefs())[0], def);
    // The same definition again is refused by the definition's own reader.
    EXPECT_EQ(domain->pluginHandleElement(&defContext), nullptr);
    EXPECT_EQ(defContext.getError(), 1);
    EXPECT_EQ(log.str().toUtf8(), "58044 Score Quality\n");

    // A second domain of the same number in the record is refused.
    TPluginImportContext again(&m_host, u"MEDOMAIN", &domainElement.getXMLAttributes(), nullptr, nullptr);
    again.setImportedPlugin(&record);
    TRepMMDMxtnDomain twin;
    EXPECT_EQ(twin.pluginConstructUsing(&again), 0);
    // This context was given a null log, so the refusal shows in the return value and the error
    // mark alone.
    EXPECT_EQ(again.getError(), 1);
}

TEST_F(MetaExtIo, PluginDomainExportTakesItsComponentVersion) {
    TRepMMDMxtnDomain domain;
    domain.setName(u"Quality");
    domain.setDomainId(200009);
    TRepPlugin plugin;
    // This component has the same number but another kind and stands first. A search by number
    // alone would return 9.9.9, so the expected 3.1.4 proves that the kind is compared as well.
    EXPECT_EQ(0, plugin.addComponent(
                     new TRepPluginComponent(TRepPluginComponent::COMP_DBTYPE, 200009, u"9.9.9", 1)));
    EXPECT_EQ(0, plugin.addComponent(
                     new TRepPluginComponent(TRepPluginComponent::COMP_MEDOMAIN, 200009, u"3.1.4", 1)));
    TXMLExportContext context(&m_host, nullptr, nullptr, nullptr);
    // The export finds the component version through this parent plug-in, because the domain does
    // not hold the version itself.
    context.setParentObject(&plugin);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"PLUGIN");
    ASSERT_EQ(domain.exportPluginXMLNode(&root, nullptr, &context), 0);
    const std::vector<std::string> attributes = attributesOf(root.getFirstChild());
    ASSERT_FALSE(attributes.empty());
    EXPECT_EQ(attributes.back(), "COMPONENTVERSION=3.1.4");

    // Has to exist before the failing export, so that the assertion raised there is counted by the
    // recorder.
    AssertRecorder asserts;
    domain.setDomainId(200010);  // no component of the plug-in stands for it
    TXMLGenerate other;
    TXMLNode otherRoot = other.addRootNode(u"PLUGIN");
    EXPECT_EQ(domain.exportPluginXMLNode(&otherRoot, nullptr, &context), -1);
    EXPECT_TRUE(otherRoot.getFirstChild().isEmpty());
    EXPECT_EQ(asserts.count(), 1u);
}

// ---- defaults, copies and merges ----

TEST_F(MetaExtIo, DefaultsAreAddedOnceWithTheObjectsDatabaseType) {
    addDef(m_finance, u"Budget", E::DT_STRING, u"0");
    addDef(m_finance, u"OracleOnly", E::DT_STRING, u"", 4);
    addDef(m_finance, u"SybaseOnly", E::DT_STRING, u"", 7);
    E* forTargets = addDef(m_finance, u"TargetOnly", E::DT_STRING);
    forTargets->setMxObjectType(2);
    TestObject object(&m_host, 4);
    // For an object of database type 4, Budget matches through its -1 and OracleOnly through its
    // 4. SybaseOnly asks for 7, and TargetOnly was moved to object type 2, so both stay out.
    ASSERT_EQ(object.setDefaultMetaExtVal(3), 0);
    EXPECT_EQ(object.summary(), "Budget=0;OracleOnly=;");
    // The new value takes the database type of the object, not the -1 of its definition, and is
    // marked reusable because it comes from one.
    EXPECT_EQ(object.values()[0]->getDbType(), 4);
    EXPECT_EQ(object.values()[0]->getIsReusable(), 1u);
    // The trailing 3 is the filter given above, handed on to the repository unchanged.
    EXPECT_EQ(m_host.calls().back().joinedArgs(), "list[2], 3");
    // Setting the defaults again finds both names present and adds nothing, so callers may repeat
    // the step.
    ASSERT_EQ(object.setDefaultMetaExtVal(3), 0);
    EXPECT_EQ(object.values().size(), 2u);

    m_host.setResult("getAllMMDDomains", -1);
    EXPECT_EQ(object.setDefaultMetaExtVal(0), -1);
    // From the parent repository: there is none, so nothing is asked and nothing added.
    m_host.clearCalls();
    // The scripted failure of the domain list is still in force, so the 0 returned here, with a
    // call count of zero since the calls were cleared, shows that the list was not requested.
    EXPECT_EQ(object.setDefaultMetaExt(4, 0, 0, 1), 0);
    EXPECT_EQ(m_host.callCount("getAllMMDDomains"), 0);
}

TEST_F(MetaExtIo, DeepCopyInOneRepositoryCopiesEveryValueAndLeavesTheSourceAlone) {
    addDef(m_finance, u"Budget", E::DT_STRING, u"0");
    TestObject source(&m_host);
    source.addMetaExtVal(makeExt(u"Note", E::DT_STRING, 1, 1, u"n"));
    E* gone = makeExt(u"Old", E::DT_STRING, 1, 1, u"o");
    gone->setDeleted(1);
    source.addMetaExtVal(gone);
    TestObject target(&m_host);
    target.addMetaExtVal(makeExt(u"Stale", E::DT_STRING, 1, 1));

    // A null target repository means a copy within the object's own one. Unlike
    // setDefaultMetaExtVal, which returns 0 on success, deepCopyMDX returns 1 on success and 0 on
    // failure.
    ASSERT_EQ(target.deepCopyMDX(&source, nullptr), 1);
    // The old value Stale is gone, the source's values come first in their order, and Budget is
    // filled in from the domain because the source lacked it. The deleted value is copied along
    // with its mark.
    EXPECT_EQ(target.summary(), "Note=n;Old=o;Budget=0;");
    EXPECT_TRUE(target.values()[1]->isDeleted());
    EXPECT_EQ(source.summary(), "Note=n;Old=o;");
    for (const E* v : target.values())
        for (const E* s : source.values()) EXPECT_NE(v, s);

    TestObject empty(&m_host);
    TestObject target2(&m_host);
    ASSERT_EQ(target2.deepCopyMDX(&empty, &m_host), 1);
    EXPECT_EQ(target2.summary(), "Budget=0;");
    EXPECT_TRUE(empty.values().empty());
}

TEST_F(MetaExtIo, DeepCopyAcrossRepositoriesUpdatesTheTargetsDefaults) {
    addDef(m_finance, u"Budget", E::DT_STRING, u"0");
    ExtHost other;
    TRepMMDMxtnDomain* theirFinance = other.addDomain(1, 2, u"Finance");
    // The same vendor and domain numbers as in the first repository, so Budget is recognised as
    // the same value, but with another default and a maximum length of 3, which the source text is
    // going to exceed.
    addDef(theirFinance, u"Budget", E::DT_STRING, u"9", -1, 3);
    addDef(theirFinance, u"Region", E::DT_STRING, u"EU");
    TRepMMDMxtnDomain* theirUser = other.addDomain(1, 1, u"User Defined");
    // A user definition of the same name but numeric, so the source's string value Owner cannot
    // simply update it and needs another name.
    addDef(theirUser, u"Owner", E::DT_NUMERIC, u"1");

    TestObject source(&m_host);
    source.addMetaExtVal(makeExt(u"Owner", E::DT_STRING, 1, 1, u"Ann"));
    source.values()[0]->setReusable(source.values()[0], 1);
    source.addMetaExtVal(makeExt(u"Note", E::DT_STRING, 1, 1, u"n"));
    // Vendor 1, domain 5 is registered in neither repository, so this value has no definition to
    // match in the target.
    source.addMetaExtVal(makeExt(u"Rating", E::DT_NUMERIC, 1, 5, u"2"));
    ASSERT_EQ(source.setDefaultMetaExtVal(0), 0);
    // The defaults were just appended, so Budget is the last entry. Its text has four characters
    // and the target's definition allows three.
    source.values().back()->setValue(u"1234");  // Budget, longer than the target allows

    TestObject target(&m_host);
    ASSERT_EQ(target.deepCopyMDX(&source, &other), 1);
    EXPECT_EQ(target.getRepository(), &m_host);
    // Target defaults first (Budget, Region, Owner); a vendor's value updates its default even
    // when too long; the clashing user value is added under a name of its own.
    EXPECT_EQ(target.summary(), "Budget=1234;Region=EU;Owner=1;Owner_1=Ann;Note=n;Rating=2;");
    const std::vector<E*> values = target.values();
    // Budget counts as changed because it took the source's text, while Region still holds its
    // plain default. Owner_1 arrives with reuse mode 0 although its source had 1, since no
    // definition in the target stands behind it.
    EXPECT_EQ(values[0]->getValueChanged(), 1);
    EXPECT_EQ(values[1]->getValueChanged(), 0);
    EXPECT_EQ(values[3]->getReuseMode(), 0);
    EXPECT_EQ(values[3]->getFlags(), 12u);
    EXPECT_EQ(values[5]->getFlags(), 0u);  // a vendor's value without definition in the target

    // The source kept its names and modes.
    EXPECT_EQ(source.summary(), "Owner=Ann;Note=n;Rating=2;Budget=1234;");
    EXPECT_EQ(source.values()[0]->getReuseMode(), 1);

    // A target that cannot list its domains fails the copy and the repository is restored.
    other.setResult("getAllMMDDomains", -1);
    EXPECT_EQ(target.deepCopyMDX(&source, &other), 0);
    EXPECT_EQ(target.getRepository(), &m_host);
    EXPECT_EQ(source.summary(), "Owner=Ann;Note=n;Rating=2;Budget=1234;");
}

TEST_F(MetaExtIo, DeepCopyFailsWhenTheSourceCannotFillItsDefaults) {
    TestObject source(&m_host);
    source.addMetaExtVal(makeExt(u"Note", E::DT_STRING, 1, 1, u"n"));
    TestObject target(&m_host);
    target.addMetaExtVal(makeExt(u"Keep", E::DT_STRING, 1, 1));
    m_host.setResult("getAllMMDDomains", -1);
    EXPECT_EQ(target.deepCopyMDX(&source, nullptr), 0);
    // The failure comes before the target's values are touched, so Keep survives and the object is
    // as it was.
    EXPECT_EQ(target.summary(), "Keep=;");
    EXPECT_EQ(source.summary(), "Note=n;");
}

TEST_F(MetaExtIo, ReplaceWithRefillRebuildsDefaultsAndTakesTheSourceTexts) {
    addDef(m_finance, u"Budget", E::DT_STRING, u"0");
    TestObject source(&m_host, -1, 7);
    // The name differs in case from the definition. After the replace the value reads Budget=77:
    // the spelling comes from the rebuilt default and the text from the source. Note has no
    // definition and is carried over as it is.
    source.addMetaExtVal(makeExt(u"budget", E::DT_STRING, 1, 2, u"77"));
    source.addMetaExtVal(makeExt(u"Note", E::DT_STRING, 1, 1, u"n"));
    TestObject object(&m_host, -1, 7);
    object.addMetaExtVal(makeExt(u"Mine", E::DT_STRING, 1, 1));
    m_host.clearCalls();
    ASSERT_EQ(object.replaceObject(&source, 4, nullptr), 1);
    EXPECT_EQ(object.summary(), "Budget=77;Note=n;");
    // Here the trailing filter is 1, chosen by replaceObject itself, as the test passes none.
    EXPECT_EQ(m_host.calls().back().joinedArgs(), "list[2], 1");
}

TEST_F(MetaExtIo, MergeOfTheSameObjectFollowsTheSourceEntries) {
    TestObject source(&m_host, -1, 7);
    E* deleted = makeExt(u"Gone", E::DT_STRING, 1, 1, u"g");
    deleted->setDeleted(1);
    source.addMetaExtVal(deleted);
    source.addMetaExtVal(makeExt(u"Note", E::DT_STRING, 1, 1, u"new"));
    source.addMetaExtVal(makeExt(u"Added", E::DT_STRING, 1, 1, u"a"));
    TestObject object(&m_host, -1, 7);
    object.addMetaExtVal(makeExt(u"Gone", E::DT_STRING, 1, 1, u"g"));
    object.addMetaExtVal(makeExt(u"note", E::DT_STRING, 1, 1, u"old"));
    ASSERT_EQ(object.mergeMDX(&source, 0), 1);
    // Three source entries, three outcomes: Gone is marked deleted in the source and leaves the
    // object, Note matches "note" without regard to case and takes over both spelling and text,
    // and Added has no counterpart and is appended.
    EXPECT_EQ(object.summary(), "Note=new;Added=a;");

    // Another object of the same repository gets a deep copy instead.
    TestObject stranger(&m_host, -1, 8);
    stranger.addMetaExtVal(makeExt(u"Mine", E::DT_STRING, 1, 1));
    ASSERT_EQ(stranger.mergeMDX(&source, 0), 1);
    // A deep copy treats the deleted entry differently from a merge: Gone arrives with the other
    // values instead of removing anything, and the stranger's own Mine is lost.
    EXPECT_EQ(stranger.summary(), "Gone=g;Note=new;Added=a;");
}

TEST_F(MetaExtIo, CopyObjectTakesCopiesAlsoThroughAnEngine) {
    TestObject source(&m_host);
    source.addMetaExtVal(makeExt(u"Note", E::DT_STRING, 1, 1, u"n"));
    TestObject object(&m_host);
    object.addMetaExtVal(makeExt(u"Mine", E::DT_STRING, 1, 1));
    ASSERT_EQ(object.copyObject(&source, 0, nullptr), 1);
    EXPECT_EQ(object.summary(), "Note=n;");
    EXPECT_NE(object.values()[0], source.values()[0]);

    AssertRecorder asserts;
    // Copying an object onto itself is refused, as is a source that is not an extensible object.
    // Each raises one assertion, returns 0 and leaves the values in place.
    EXPECT_EQ(object.copyObject(&object, 0, nullptr), 0);
    E notExtensible;
    EXPECT_EQ(object.copyObject(&notExtensible, 0, nullptr), 0);
    EXPECT_EQ(asserts.count(), 2u);
    EXPECT_EQ(object.summary(), "Note=n;");

    // An engine's copy lands in the engine's target repository.
    TDeepCopy engine;
    // The engine needs its target repository before copyObject is given the engine. It is the same
    // repository here, so the result matches the plain copy.
    engine.setTargetRepository(&m_host);
    TestObject copied(&m_host);
    ASSERT_EQ(copied.copyObject(&source, 0, &engine), 1);
    EXPECT_EQ(copied.summary(), "Note=n;");
    EXPECT_NE(copied.values()[0], source.values()[0]);
}

TEST_F(MetaExtIo, PromotionMakesTheValueReusableAndFillsTheDomain) {
    TestObject object(&m_host);
    object.addMetaExtVal(makeExt(u"Region", E::DT_STRING, 1, 1, u"EU"));
    std::unique_ptr<E> def(makeExt(u"region", E::DT_STRING, 1, 1, u"US"));
    def->setMxObjectType(1);
    def->setFlags(E::FL_CLIENT_VISIBLE);
    // "region" finds the object's Region despite the case. Two things happen: the value turns
    // reusable and counts as changed, and the user domain, found by the definition's vendor and
    // domain numbers, gains a definition.
    EXPECT_EQ(object.propagateMetaExtPromote(def.get()), 0);
    ASSERT_EQ(object.values().size(), 1u);
    EXPECT_EQ(object.values()[0]->getReuseMode(), 1);
    EXPECT_EQ(object.values()[0]->getValueChanged(), 1);
    ASSERT_NE(m_user->getDefs(), nullptr);
    ASSERT_EQ(m_user->getDefs()->entries(), 1u);
    // The domain holds a copy, not the definition passed in, so the test's unique_ptr remains the
    // owner of its own.
    EXPECT_NE((*m_user->getDefs())[0], def.get());
    // Promoted again: the domain has it already.
    EXPECT_EQ(object.propagateMetaExtPromote(def.get()), 0);
    EXPECT_EQ(m_user->getDefs()->entries(), 1u);

    // A value of the same name with another datatype moves aside, and the definition's value
    // joins the object.
    TestObject other(&m_host);
    other.addMetaExtVal(makeExt(u"Region", E::DT_NUMERIC, 1, 1, u"3"));
    EXPECT_EQ(other.propagateMetaExtPromote(def.get()), 0);
    // The numeric value steps aside as Region_1 and keeps its 3, and the new string value takes
    // the spelling and the text US from the definition.
    EXPECT_EQ(other.summary(), "Region_1=3;region=US;");
}

TEST_F(MetaExtIo, DomainCopyTakesDeepCopiesOfTheSourceDefinitions) {
    addDef(m_finance, u"Budget", E::DT_STRING, u"0");
    TRepMMDMxtnDomain copy;
    E* own = makeExt(u"Own", E::DT_STRING, 1, 2);
    // The domain holds this definition from now on, so the test does not free it. It is there to
    // show that a copy replaces earlier definitions and does not add to them: the count below
    // stays 1.
    copy.insertMetaExtDef(own);
    ASSERT_EQ(copy.copyObject(m_finance, 0, nullptr), 1);
    ASSERT_NE(copy.getDefs(), nullptr);
    ASSERT_EQ(copy.getDefs()->entries(), 1u);
    EXPECT_EQ((*copy.getDefs())[0]->getName(), QvUString(u"Budget"));
    EXPECT_NE((*copy.getDefs())[0], (*m_finance->getDefs())[0]);
    EXPECT_EQ(copy.getName(), QvUString(u"Finance"));
    // The source domain still has its definition, so the copy took nothing away from it.
    EXPECT_EQ(m_finance->getDefs()->entries(), 1u);
}

}  // namespace
