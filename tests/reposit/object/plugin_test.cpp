// Plug-ins and their components: archive form, order, component-type tables, the "PLUGIN"
// element written and read, and the checks at the element's end.

#include <gtest/gtest.h>

#include <memory>

#include "reposit/export/expfeedback.h"
#include "reposit/object/timpplg.h"
#include "reposit/object/tplgvldt.h"
#include "reposit/object/tplugin.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/importplg.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/object/assertrecorder.h"

namespace {

// Writes the object as an archive root, then reads it from a second archive laid over the same
// bytes. The first archive lives until the function returns, so the buffer stays valid while it is
// read. The context is set before the read, since a component takes its repository from it there.
// The result is null when nothing was read or the root has another class, so callers check it
// first.
template <class T>
std::unique_ptr<T> pluginRoundTrip(const T& object, QvArchContext* context = nullptr) {
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    EXPECT_EQ(out->writeRootObject(&object), 0);
    QvBufferArchive in(out->getBuffer(), out->getSize());
    in.setArchContext(context);
    TObject* read = in.readRootObject();
    auto* back = dynamic_cast<T*>(read);
    // No pointer of type T can hold an object of another class, so it is deleted here instead of
    // leaking. When the read itself gave null, the delete does nothing.
    if (back == nullptr) delete read;
    return std::unique_ptr<T>(back);
}

TRepPlugin makePlugin() {
    TRepPlugin plugin;
    plugin.setVendorId(7);
    plugin.setVendorName(u"Acme");
    plugin.setPluginId(3);
    plugin.setName(u"AcmeReader");
    plugin.setDescription(u"reads acme files");
    plugin.setVersion(u"1.2.3");
    // The 0x40 is combined with the protected flag so that the archive test compares a whole word
    // and not just the one flag that isProtected looks at.
    plugin.setBitOptions(TRepPlugin::OPT_PROTECTED | 0x40);
    EXPECT_EQ(0, plugin.addComponent(new TRepPluginComponent(2, 200005, u"1.0.0", 1)));
    EXPECT_EQ(0, plugin.addComponent(new TRepPluginComponent(4, 300001, u"2.0.1", 1)));
    return plugin;
}

void installPluginMessages() {
    // The doubled percent sign survives this first formatting, so 58118 is stored as "58118 [%s]"
    // and the refused value is filled in when the message is issued. Tests that compare message
    // texts call this function first.
    for (int n : {58118, 58119}) qvSetMsgText(n, QvUString::format(u"%d [%%s]", n));
    qvSetMsgText(58120, u"58120 %u %s");
    qvSetMsgText(58036, u"58036 %s %s %s");
    qvSetMsgText(58021, u"58021 %s %s");
    qvSetMsgText(32071, u"32071 %s %s");
}

// A context for one "PLUGIN" element with the given attributes.
struct ElementFixture {
    explicit ElementFixture(std::initializer_list<std::pair<const char16_t*, const char16_t*>> attrs)
        : context(&repository, u"PLUGIN", &element.getXMLAttributes(), &plugins, &messages) {
        for (const auto& [name, value] : attrs) element.addAttribute(name, value);
    }
    // Deletes the records the list points to, so only records made with new may be appended. The
    // records that tests build on the stack go to setImportedPlugin alone and must stay out of
    // this list.
    ~ElementFixture() { plugins.clearAndDestroy(); }
    TRefRepository repository;
    TXMLElement element{u"PLUGIN"};
    RWTPtrOrderedVector<TImportedPlugin> plugins;
    zostrstream messages;
    // Declared last because members are initialised in declaration order and the context takes the
    // addresses of the four above. The constructor body adds the attributes afterwards, and the
    // context still finds them through the address of the element's list.
    TPluginImportContext context;
};

}  // namespace

TEST(PluginArchive, PluginAndComponentsRoundTripWithEveryField) {
    const TRepPlugin plugin = makePlugin();
    auto back = pluginRoundTrip(plugin);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getVendorId(), 7u);
    EXPECT_EQ(back->getVendorName(), QvUString(u"Acme"));
    EXPECT_EQ(back->getPluginId(), 3u);
    EXPECT_EQ(back->getName(), QvUString(u"AcmeReader"));
    EXPECT_EQ(back->getDescription(), QvUString(u"reads acme files"));
    EXPECT_EQ(back->getVersion(), QvUString(u"1.2.3"));
    EXPECT_EQ(back->getBitOptions(), TRepPlugin::OPT_PROTECTED | 0x40);
    EXPECT_EQ(back->isProtected(), 1);
    ASSERT_NE(back->getComponents(), nullptr);
    ASSERT_EQ(back->getComponents()->entries(), 2u);
    // The second component is the one examined, so the test also shows that reading goes on past
    // the first and keeps the order in which they were added.
    const TRepPluginComponent* second = (*back->getComponents())[1];
    EXPECT_EQ(second->getComponentType(), 4u);
    EXPECT_EQ(second->getComponentId(), 300001u);
    EXPECT_EQ(second->getComponentVersion(), QvUString(u"2.0.1"));
    EXPECT_EQ(second->getIsOwner(), 1);
}

TEST(PluginArchive, ComponentTakesTheArchiveRepositoryOnlyWhenThereIsOne) {
    TRepPluginComponent component(16, 200100, u"1.0.0", 1);
    component.setVendorId(-5);  // written signed, read back unsigned: the same 32 bits
    auto without = pluginRoundTrip(component);
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(without->getRepository(), nullptr);
    EXPECT_EQ(without->getVendorId(), -5);

    TRefRepository repository;
    QvArchContext context(&repository);
    auto with = pluginRoundTrip(component, &context);
    ASSERT_NE(with, nullptr);
    EXPECT_EQ(with->getRepository(), &repository);

    // A plug-in read under the same context does not take the repository.
    auto plugin = pluginRoundTrip(makePlugin(), &context);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getRepository(), nullptr);
    EXPECT_EQ((*plugin->getComponents())[0]->getRepository(), &repository);
}

// Both ways of copying must make new component objects, which is why addresses are compared and
// not contents. A shared pointer would leave one component with two owners.
TEST(PluginArchive, CopiesOwnTheirComponents) {
    const TRepPlugin plugin = makePlugin();
    TRepPlugin copy(plugin);
    ASSERT_EQ(copy.getComponents()->entries(), 2u);
    EXPECT_NE((*copy.getComponents())[0], (*plugin.getComponents())[0]);
    TRepPlugin assigned;
    assigned = plugin;
    EXPECT_EQ(assigned.getComponents()->entries(), 2u);
    EXPECT_NE((*assigned.getComponents())[1], (*plugin.getComponents())[1]);
    EXPECT_EQ(assigned.getName(), plugin.getName());
}

TEST(PluginOrder, PluginsByVendorThenIdComponentsByTypeThenId) {
    TRepPlugin a, b;
    a.setVendorId(2);
    a.setPluginId(9);
    b.setVendorId(3);
    b.setPluginId(1);
    // The vendor decides before the id: vendor 2 with id 9 comes before vendor 3 with id 1. Once
    // both vendors are 2, id 1 comes before id 9. With both numbers equal the plug-ins are equal,
    // although only one has a name.
    EXPECT_EQ(a < b, 1);
    EXPECT_EQ(b < a, 0);
    b.setVendorId(2);
    EXPECT_EQ(b < a, 1);
    b.setPluginId(9);
    b.setName(u"other");
    EXPECT_EQ(a == b, 1);

    TRepPluginComponent x(4, 10, u"1.0.0", 1), y(4, 10, u"9.9.9", 0), z(2, 99, u"1.0.0", 1);
    EXPECT_EQ(x == y, 1);  // the version and owner do not count
    // The type decides before the id, so type 2 with id 99 comes before type 4 with id 10.
    EXPECT_EQ(z < x, 1);
    EXPECT_EQ(x < z, 0);
    // The cast selects the comparison that takes the base class. An object of a different class
    // compares as unequal.
    EXPECT_EQ(x.operator==(static_cast<const TRepositObject&>(a)), 0);
}

TEST(PluginComponentTypes, ObjectTypesAndBitsMapBothWays) {
    const std::pair<uint32_t, uint32_t> pairs[] = {{78, 4},   {79, 8},   {73, 16},    {74, 32},   {75, 64},
                                                   {76, 128}, {77, 256}, {100, 1024}, {103, 2048}};
    for (const auto& [objectType, bit] : pairs) {
        EXPECT_EQ(TRepPlugin::getComponentType(objectType), bit) << objectType;
        EXPECT_EQ(TRepPlugin::getObjectType(bit), objectType) << bit;
    }
    // Zero is the answer for a number outside the table, in both directions. The numbers next to
    // the valid ones are tried, as are the gaps at 101 and 102. Component type 2 is used by the
    // sample plug-in and yet has no object type, and 512 is a hole between 256 and 1024.
    for (uint32_t other : {0u, 1u, 72u, 80u, 99u, 101u, 102u, 104u})
        EXPECT_EQ(TRepPlugin::getComponentType(other), 0u);
    for (uint32_t other : {0u, 1u, 2u, 3u, 512u, 4096u}) EXPECT_EQ(TRepPlugin::getObjectType(other), 0u);
}

TEST(PluginXml, ExportWritesTheAttributesInOrderAfterTheProgressMessage) {
    installPluginMessages();
    // Keeps just the text of each progress call, so the test can check that one message was sent
    // and that the type name comes before the plug-in name.
    struct Feedback : TExportFeedBack {
        void updateProgress(int, TDependency*, int, const QvUString& text) override { texts.push_back(text); }
        std::vector<QvUString> texts;
    } feedback;
    TRefRepository repository;
    TXMLExportContext context(&repository, nullptr, nullptr, &feedback);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"REPOSITORY");
    TRepPlugin plugin = makePlugin();
    TXMLNode made;
    ASSERT_EQ(plugin.exportPluginXMLNode(&root, &made, &context), 0);
    ASSERT_EQ(feedback.texts.size(), 1u);
    EXPECT_EQ(feedback.texts[0], QvUString(u"32071 PLUGIN AcmeReader"));
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(made, root.getFirstChild());
    // The element comes back as a pointer the caller has to delete, hence the unique_ptr.
    std::unique_ptr<const TXMLElementLite> element(made.getElement());
    EXPECT_EQ(element->getName(), QvUString(u"PLUGIN"));
    const char16_t* names[] = {u"NAME", u"ID", u"VENDORNAME", u"VENDORID", u"DESCRIPTION", u"VERSION"};
    const char16_t* values[] = {u"AcmeReader", u"3", u"Acme", u"7", u"reads acme files", u"1.2.3"};
    ASSERT_EQ(element->getAttributeCount(), 6u);  // the components are not written
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(element->getAttribute(i)->getName(), QvUString(names[i]));
        EXPECT_EQ(element->getAttribute(i)->getValue(), QvUString(values[i]));
    }

    // Exporting a component succeeds without adding a node: the plug-in's element still has no
    // sibling afterwards. The null in place of the result node is accepted here.
    TRepPluginComponent component(2, 1, u"1.0.0", 1);
    EXPECT_EQ(component.exportPluginXMLNode(&root, nullptr, &context), 0);
    EXPECT_EQ(root.getFirstChild().getNextSibling().isEmpty(), 1);
}

// The return value is 0 even though no node was made, so a caller can't take 0 as proof of output
// and has to look at the result node. The missing parent shows up as one reported assertion. A
// null context is accepted on this path.
TEST(PluginXml, ExportUnderAnEmptyParentIsReportedAndWritesNothing) {
    AssertRecorder asserts;
    TXMLNode empty;
    TRepPlugin plugin = makePlugin();
    TXMLNode made;
    EXPECT_EQ(plugin.exportPluginXMLNode(&empty, &made, nullptr), 0);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_TRUE(made.isEmpty());
}

TEST(PluginXml, AttributesAreCheckedInTheirOrderWithTheirMessages) {
    installPluginMessages();
    struct Case {
        const char16_t* vendorName;
        const char16_t* vendorId;
        const char16_t* id;
        const char16_t* version;
        const char* message;  // empty when accepted
    };
    // Ids may carry a plus sign but must be above zero and fit 32 bits: 4294967296 is one more
    // than the largest value. Vendor id 1 and one particular vendor name belong together, whatever
    // the letter case, and either without the other gives 58120. A version needs three numbers
    // separated by single dots, so "1.0" and "1..0.0" are refused while "10.200.3000" passes.
    const Case cases[] = {
        {u"Acme", u"7", u"3", u"1.0.0", ""},
        {u"Acme", u"+7", u"3", u"10.200.3000", ""},
        {u"Acme", u"0", u"3", u"1.0.0", "58118 [0]\n"},
        {u"Acme", u"+0", u"3", u"1.0.0", "58118 [+0]\n"},
        {u"Acme", u"-1", u"3", u"1.0.0", "58118 [-1]\n"},
        {u"Acme", u"12a", u"3", u"1.0.0", "58118 [12a]\n"},
        {u"Acme", u"", u"3", u"1.0.0", "58118 []\n"},
        {u"Acme", u"4294967296", u"3", u"1.0.0", "58118 [4294967296]\n"},
        {u"Acme", u"7", u"0", u"1.0.0", "58119 [0]\n"},
        {u"Acme", u"7", u"x", u"1.0.0", "58119 [x]\n"},
        {u"vexmoriant", u"2", u"3", u"1.0.0", "58120 2 vexmoriant\n"},
        {u"ACME", u"1", u"3", u"1.0.0", "58120 1 ACME\n"},
        {u"VEXMORIANT", u"1", u"3", u"1.0.0", ""},
        {u"Acme", u"7", u"3", u"1.0", "58036 Acme Reader 1.0\n"},
        {u"Acme", u"7", u"3", u"1..0.0", "58036 Acme Reader 1..0.0\n"},
    };
    for (const Case& c : cases) {
        // The version comes after both names because its message quotes them. The last attribute
        // is one the plug-in doesn't know, and the accepted rows show that it is ignored and not
        // refused.
        ElementFixture f({{u"NAME", u"Reader"},
                          {u"VENDORNAME", c.vendorName},
                          {u"VENDORID", c.vendorId},
                          {u"ID", c.id},
                          {u"VERSION", c.version},
                          {u"COLOUR", u"blue"}});
        TRepPlugin plugin;
        // The return value and the context's error flag are opposites: 1 with no error when
        // accepted, 0 with the error set when refused.
        const int expected = *c.message == 0 ? 1 : 0;
        EXPECT_EQ(plugin.pluginConstructUsing(&f.context), expected) << c.message;
        EXPECT_EQ(f.context.getError(), 1 - expected) << c.message;
        EXPECT_EQ(f.messages.str().toUtf8(), std::string(c.message));
        if (expected) {
            EXPECT_EQ(plugin.getName(), QvUString(u"Reader"));
            EXPECT_EQ(plugin.getRepository(), &f.repository);
        }
    }
}

TEST(PluginXml, TheFirstRefusedAttributeStopsTheReading) {
    installPluginMessages();
    // Both values are bad, but only the id is reported, because attributes are read in document
    // order and the id stands first.
    ElementFixture f({{u"ID", u"0"}, {u"VENDORID", u"bad"}});
    TRepPlugin plugin;
    EXPECT_EQ(plugin.pluginConstructUsing(&f.context), 0);
    EXPECT_EQ(f.messages.str(), QvUString(u"58119 [0]\n"));
}

TEST(PluginXml, NamesMustPassTheNameRule) {
    qvSetMsgText(58016, u"58016 [%s] %s");
    // Everything except the name is valid, so the hyphen is the sole cause of the failure. The
    // message gives the offending character first and then the whole name.
    ElementFixture f({{u"NAME", u"my-plugin"},
                      {u"VENDORNAME", u"Acme"},
                      {u"VENDORID", u"7"},
                      {u"ID", u"1"},
                      {u"VERSION", u"1.0.0"}});
    TRepPlugin plugin;
    EXPECT_EQ(plugin.pluginConstructUsing(&f.context), 0);
    EXPECT_EQ(f.context.getError(), 1);
    EXPECT_EQ(f.messages.str(), QvUString(u"58016 [-] my-plugin\n"));
}

TEST(PluginXml, AChildThatNoClassStandsForFailsThePlugin) {
    ElementFixture f({});
    auto* plugin = new TRepPlugin;
    TImportedPlugin record(plugin);
    f.context.setImportedPlugin(&record);
    // An element outside the table cannot be created: the plug-in fails.
    TPluginImportContext unknown(&f.repository, u"NOSUCHTHING", nullptr, &f.plugins, nullptr);
    unknown.setImportedPlugin(&record);
    EXPECT_EQ(plugin->pluginHandleElement(&unknown), nullptr);
    EXPECT_EQ(unknown.getError(), 1);
    EXPECT_TRUE(plugin->getComponents()->isEmpty());
}

TEST(PluginXml, APluginWithoutComponentsFailsAtItsEnd) {
    installPluginMessages();
    ElementFixture f({});
    auto* plugin = new TRepPlugin;
    plugin->setName(u"Empty");
    plugin->setVendorName(u"Acme");
    TImportedPlugin record(plugin);
    f.context.setImportedPlugin(&record);
    f.context.setParent(plugin);
    // Called directly, as the step that closes the element. The name and vendor were set
    // beforehand because message 58021 quotes them.
    plugin->pluginOnPostCreate(&f.context);
    EXPECT_EQ(f.context.getError(), 1);
    EXPECT_EQ(f.messages.str(), QvUString(u"58021 Empty Acme\n"));
}

TEST(PluginXml, APluginWithComponentsChecksItsIdentityAgainstTheDocument) {
    installPluginMessages();
    qvSetMsgText(58023, u"58023 %u %s");
    // The validator is reached through static calls, so what it holds could carry over from one
    // test to another. It is cleaned before the checks and again once the fixture is gone.
    TPluginValidator::cleanValidator();
    {
        ElementFixture f({});
        auto* plugin = new TRepPlugin(makePlugin());
        plugin->changeReposit(&f.repository);
        TImportedPlugin record(plugin);
        f.context.setImportedPlugin(&record);
        plugin->pluginOnPostCreate(&f.context);
        EXPECT_EQ(f.context.getError(), 0);
        EXPECT_EQ(f.context.getReplacesRegistered(), 0);

        // A second plug-in of the vendor with the same id, after the first was listed.
        auto* first = new TRepPlugin(makePlugin());
        // Listed only after the first check, so that check sees no earlier plug-in. This record is
        // made with new because the fixture's destructor deletes it.
        f.plugins.append(new TImportedPlugin(first));
        auto* second = new TRepPlugin(makePlugin());
        // Vendor 7 and id 3 stay the same and only the name differs, which is enough to be refused
        // with 58023.
        second->setName(u"Other");
        second->changeReposit(&f.repository);
        TImportedPlugin secondRecord(second);
        f.context.setImportedPlugin(&secondRecord);
        second->pluginOnPostCreate(&f.context);
        EXPECT_EQ(f.context.getError(), 1);
        EXPECT_EQ(f.messages.str(), QvUString(u"58023 3 Other\n"));
    }
    TPluginValidator::cleanValidator();
}
