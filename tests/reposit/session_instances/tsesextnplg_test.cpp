// Extension definitions in plug-in definition documents: each refusal of the reader with its
// message, the order of what the writer puts out, and a definition that reads back equal after
// being written.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/object/textlink.h"
#include "reposit/object/timpplg.h"
#include "reposit/object/tlibrary.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tplgvldt.h"
#include "reposit/object/tplugin.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/importplg.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/support/temppath.h"

namespace {

// The directory macro and the file name are adjacent literals, joined when compiled.
const QvUString kTsesextnplgDtd(TEST_DATA_DIR "/plugin/plugin.dtd");

// Knows the connection, extension and transformation object types; the custom transformation
// has the attributes "Tracing Level" (1) and "Is Active" (2).
class ExtnPlgHost : public TRefRepository {
  public:
    ExtnPlgHost() {
        m_codePage = 4;
        // The object types must be in place before type 97 can be looked up below. As this runs in
        // the body of this class's constructor, virtual calls made from here already reach the
        // overrides below.
        EXPECT_EQ(initObjectTree(), 0);
        TRepObjectAttr* first = catalogueNode(1, u"Tracing Level");
        first->setNext(catalogueNode(2, u"Is Active"));
        // The sibling id repeats what the next pointer says: node 1 is followed by node 2. Keep
        // the two in step when adding an attribute.
        first->setSiblingId(2);
        getObjectType(97u)->setFirstAttr(first);
    }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        // Types named in the test documents must be listed here, because the reader turns names
        // such as "Queue" or "Custom Transformation" into numbers and its messages turn numbers
        // back into names. "Source Definition" is present but has no attributes, which one of the
        // refusal cases needs.
        const std::pair<unsigned, const QvUChar*> rows[] = {
            {73, u"Relational"},
            {74, u"Application"},
            {77, u"Queue"},
            {78, u"Reader"},
            {79, u"Writer"},
            {100, u"Template Extension"},
            {1, u"Source Definition"},
            {97, u"Custom Transformation"},
        };
        for (const auto& [type, name] : rows) {
            // The new entries go to the list passed in; this function keeps no pointer to them.
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectName(QvUString(name));
            out.append(entry);
        }
        return 0;
    }
    // Success with nothing added. The catalogue therefore holds just the two attributes that the
    // constructor hangs under type 97.
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }

  private:
    static TRepObjectAttr* catalogueNode(uint32_t id, const QvUChar* name) {
        auto* node = new TRepObjectAttr;
        // The type has to be the one the node is hung under in the constructor.
        node->setObjectType(97);
        node->setAttrId(id);
        node->setAttrName(QvUString(name));
        return node;
    }
};

void tsesextnplgInstallMessages() {
    // Each text begins with its own number and then shows its arguments, so a test can look for
    // both at once. The order and kind of the placeholders must fit the arguments the library
    // passes: 58130 starts with the attribute id, as in "58130 9 Reader 200010 Queue 200003",
    // while 58133 starts with the connection, as in "58133 Queue 200004 1 Reader 200010".
    const std::pair<unsigned, const QvUChar*> texts[] = {
        {32110, u"32110 %s"},    {58004, u"58004 [%s]"},
        {58005, u"58005 %s %s"}, {58033, u"58033 %u %s"},
        {58037, u"58037 %s %s"}, {58054, u"58054 %s"},
        {58093, u"58093 %s %u"}, {58130, u"58130 %u %s %u %s %u"},
        {58132, u"58132 %u"},    {58133, u"58133 %s %u %u %s %u"},
        {58153, u"58153 %u %u"}, {58156, u"58156 %s %s"},
        {58192, u"58192 %s"},    {58193, u"58193 %s"},
        {58194, u"58194 %s"},
    };
    for (const auto& [number, text] : texts) qvSetMsgText(number, text);
}

// The plug-in around the extension: a queue connection kind the extension's reference accepts.
std::string tsesextnplgDocument(const std::string& extensions) {
    // The argument is placed inside the PLUGIN element as it is, so it may hold several
    // extensions, or a connection, as one of the cases does. The connection of subtype 200003
    // already stands before it and is the kind that kReaderChildren and kHiddenLink refer to.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE QUARVELIN SYSTEM \"plugin.dtd\">\n"
           "<QUARVELIN REPOSITORY_VERSION=\"162\"><REPOSITORY NAME=\"rep\" CODEPAGE=\"Latin1\">\n"
           "<PLUGIN NAME=\"Ext\" ID=\"1\" VENDORNAME=\"Acme\" VENDORID=\"7\" VERSION=\"1.0.0\">\n"
           "<CONNECTION NAME=\"AcmeQueue\" CONNECTIONTYPE=\"Queue\" CONNECTIONSUBTYPE=\"200003\" "
           "COMPONENTVERSION=\"1.0.0\"><LIBRARY NAME=\"libacmeq.so\" TYPE=\"SERVER\" "
           "OSTYPE=\"LINUX\"/></CONNECTION>\n" +
           extensions + "\n</PLUGIN></REPOSITORY></QUARVELIN>\n";
}

// An extension element: the attributes after the name, then the children.
std::string tsesextnplgExtension(const std::string& name, const std::string& attributes,
                                 const std::string& children) {
    // The component version is fixed here, which is why the case with a bad version spells out its
    // element by hand. Nothing is escaped, so the arguments must already be valid XML.
    return "<EXTENSION NAME=\"" + name + "\" " + attributes + " COMPONENTVERSION=\"1.0.0\">" + children +
           "</EXTENSION>";
}

// The subtype lies above 200000, which is itself refused, as the case at the floor shows.
const std::string kReaderKind = "EXTENSIONTYPE=\"READER\" EXTENSIONSUBTYPE=\"200010\"";
// A set of children that is accepted as it stands. Attribute id 1 and the allowed connection Queue
// 200003 are the two ends that the hidden links in the tests refer to, so changing either one
// changes the meaning of those cases.
const std::string kReaderChildren =
    "<LIBRARY NAME=\"libacmer.so\" TYPE=\"SERVER\" OSTYPE=\"LINUX\"/>"
    "<ATTRIBUTE NAME=\"Queue File\" ID=\"1\" TYPE=\"FILENAME\" DATATYPE=\"STRING\" "
    "REFERENCELEVEL=\"SOURCE\"/>"
    "<CONNECTIONREFERENCE NAME=\"Queue Connection\" CONNECTIONNUMBER=\"1\" REFERENCELEVEL=\"SOURCE\">"
    "<ALLOWEDCONNECTION CONNECTIONTYPE=\"Queue\" CONNECTIONSUBTYPE=\"200003\"/></CONNECTIONREFERENCE>";
// Valid once, and just together with kReaderChildren, which defines the attribute and allows the
// connection named here.
const std::string kHiddenLink =
    "<HIDDENEXTENSIONATTRIBUTE CONNECTIONTYPE=\"Queue\" CONNECTIONSUBTYPE=\"200003\" EXTNATTRIBUTEID=\"1\"/>";

struct TsesextnplgRun {
    // Starts at a count no test expects, so a counter the import left untouched shows up as a
    // failure and is not mistaken for 0 or 1.
    unsigned succeeded = 99;
    unsigned failed = 99;
    std::string messages;
    RWTPtrOrderedVector<TImportedPlugin> plugins;
    // The vector holds plain pointers, so the plug-ins have to be destroyed explicitly. An
    // extension obtained from this run is valid only as long as the run itself.
    ~TsesextnplgRun() { plugins.clearAndDestroy(); }
    // The first extension of the first plug-in read, or null.
    TRepSessionExtension* extension() {
        // Checks both lists before indexing. The cast also gives null when the first entry is of
        // another class, so the tests assert on the result before using it.
        if (plugins.isEmpty() || plugins[0]->getExtensionList().isEmpty()) return nullptr;
        return dynamic_cast<TRepSessionExtension*>(plugins[0]->getExtensionList()[0]);
    }
};

void tsesextnplgImport(ExtnPlgHost& host, const std::string& document, TsesextnplgRun& run) {
    // Done for each import, so the texts are there even if an earlier test replaced the message
    // catalogue.
    tsesextnplgInstallMessages();
    const std::string path = processTempPath("extension_plugin.xml");
    {
        // The inner block closes the stream, so the whole document is on disk before the manager
        // opens it.
        std::ofstream out(path, std::ios::binary);
        out << document;
    }
    zostrstream messages;
    TPluginImportManager manager(QvUString(path.c_str()), kTsesextnplgDtd, &host, &messages);
    // The validator is cleaned through the class and not through this manager, so what it
    // remembers is shared between imports. Cleaning before and after keeps a type and subtype read
    // in one run from counting as repeated in the next; the round trip below reads the same
    // extension twice.
    TPluginValidator::cleanValidator();
    const int result = manager.doPluginImport(run.plugins, 0, 0, run.succeeded, run.failed);
    TPluginValidator::cleanValidator();
    // Removed before the result is checked, so the temporary file goes away for failing imports as
    // well.
    std::remove(path.c_str());
    run.messages = messages.str().toUtf8();
    // A refused plug-in still gives 0 here. The refusal shows in the failed count and in the
    // messages, which the calling tests check.
    EXPECT_EQ(result, 0) << run.messages;
}

std::vector<std::string> tsesextnplgAttributeNames(TXMLNode node) {
    std::vector<std::string> out;
    // The element is owned here and freed on return, so the names are copied out as strings.
    std::unique_ptr<const TXMLElementLite> lite(node.getElement());
    for (unsigned i = 0; i < lite->getAttributeCount(); ++i)
        out.push_back(lite->getAttribute(i)->getName().toUtf8());
    return out;
}

// The plug-in element and the extension's element written under it, as document text.
std::string tsesextnplgWrite(ExtnPlgHost& host, TRepPlugin& plugin, TRepSessionExtension& extension,
                             std::vector<std::string>* extensionAttributes = nullptr) {
    TXMLExportContext context(&host, nullptr, nullptr, nullptr);
    // The extension's writer needs the plug-in around it: COMPONENTVERSION is taken from the
    // plug-in's component of the same type and subtype, not from the extension.
    context.setParentObject(&plugin);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"REPOSITORY");
    TXMLNode pluginNode;
    // The plug-in goes first because its node becomes the parent of the extension's element.
    EXPECT_EQ(plugin.exportPluginXMLNode(&root, &pluginNode, &context), 0);
    TXMLNode made;
    EXPECT_EQ(extension.exportPluginXMLNode(&pluginNode, &made, &context), 0);
    // Names are gathered from the node itself, so their order can be checked without parsing the
    // text.
    if (extensionAttributes != nullptr) *extensionAttributes = tsesextnplgAttributeNames(made);
    zostrstream text;
    EXPECT_EQ(doc.outputXMLFile(text, &pluginNode), 0);
    return text.str().toUtf8();
}

}  // namespace

TEST(ExtensionPluginXml, ReadingRefusesEachFaultWithItsMessage) {
    // The extensions string is put into the document unchanged, and the message is the part of the
    // log that must appear.
    struct Case {
        const char* what;
        std::string extensions;
        const char* message;  // empty: the plug-in is read
    };
    // The same link twice is refused, while the first one alone would be accepted.
    const std::string duplicateHidden = kReaderChildren + kHiddenLink + kHiddenLink;
    // Most rows change a single thing in the accepted reader. Subtype 200000 fails because the
    // value must lie above that floor; "0" and "12a" are both refused as numbers, with the text
    // quoted as written. DISPLAYFILEINFO needs HASFILEINFO only when it says YES. The hidden link
    // rows break one end each: attribute 9 is not defined, and connection 200004 is not among
    // those the reference allows.
    const Case cases[] = {
        {"reader", tsesextnplgExtension("AcmeReader", kReaderKind, kReaderChildren), ""},
        {"lookup type",
         tsesextnplgExtension("AcmeReader", "EXTENSIONTYPE=\"LOOKUPEXTENSION\" EXTENSIONSUBTYPE=\"200010\"",
                              kReaderChildren),
         "58194 LOOKUPEXTENSION"},
        {"writer in lower case",
         tsesextnplgExtension("AcmeWriter", "EXTENSIONTYPE=\"writer\" EXTENSIONSUBTYPE=\"200011\"",
                              "<LIBRARY NAME=\"libacmew.so\" TYPE=\"SERVER\" OSTYPE=\"LINUX\"/>"
                              "<ATTRIBUTE NAME=\"Out File\" ID=\"1\" TYPE=\"FILENAME\" DATATYPE=\"STRING\" "
                              "REFERENCELEVEL=\"TARGET\"/>"),
         ""},
        {"subtype at the floor",
         tsesextnplgExtension("AcmeReader", "EXTENSIONTYPE=\"READER\" EXTENSIONSUBTYPE=\"200000\"",
                              kReaderChildren),
         "58153 200000 200000"},
        {"subtype zero",
         tsesextnplgExtension("AcmeReader", "EXTENSIONTYPE=\"READER\" EXTENSIONSUBTYPE=\"0\"",
                              kReaderChildren),
         "58054 0"},
        {"subtype not a number",
         tsesextnplgExtension("AcmeReader", "EXTENSIONTYPE=\"READER\" EXTENSIONSUBTYPE=\"12a\"",
                              kReaderChildren),
         "58054 12a"},
        {"file info shown without file info",
         tsesextnplgExtension("AcmeReader", kReaderKind + " DISPLAYFILEINFO=\"YES\"", kReaderChildren),
         "58156 DISPLAYFILEINFO HASFILEINFO"},
        {"file info not shown",
         tsesextnplgExtension("AcmeReader", kReaderKind + " DISPLAYFILEINFO=\"NO\"", kReaderChildren), ""},
        {"file info shown with file info",
         tsesextnplgExtension("AcmeReader", kReaderKind + " DISPLAYFILEINFO=\"YES\" HASFILEINFO=\"YES\"",
                              kReaderChildren),
         ""},
        {"repeated type and subtype",
         tsesextnplgExtension("AcmeReader", kReaderKind, kReaderChildren) +
             tsesextnplgExtension("OtherReader", kReaderKind, kReaderChildren),
         "58033 200010 OtherReader"},
        {"repeated hidden link", tsesextnplgExtension("AcmeReader", kReaderKind, duplicateHidden), "58132 1"},
        {"hidden link to an undefined attribute",
         tsesextnplgExtension(
             "AcmeReader", kReaderKind,
             kReaderChildren +
                 "<HIDDENEXTENSIONATTRIBUTE CONNECTIONTYPE=\"Queue\" CONNECTIONSUBTYPE=\"200003\" "
                 "EXTNATTRIBUTEID=\"9\"/>"),
         "58130 9 Reader 200010 Queue 200003"},
        {"hidden link for a connection no reference takes",
         tsesextnplgExtension(
             "AcmeReader", kReaderKind,
             kReaderChildren +
                 "<HIDDENEXTENSIONATTRIBUTE CONNECTIONTYPE=\"Queue\" CONNECTIONSUBTYPE=\"200004\" "
                 "EXTNATTRIBUTEID=\"1\"/>"),
         "58133 Queue 200004 1 Reader 200010"},
        {"two allowed templates",
         tsesextnplgExtension(
             "AcmeReader", kReaderKind,
             kReaderChildren +
                 "<ALLOWEDTEMPLATE TEMPLATEID=\"200004\"/><ALLOWEDTEMPLATE TEMPLATEID=\"200005\"/>"),
         "58193 AcmeReader"},
        {"bad component version",
         "<EXTENSION NAME=\"AcmeReader\" " + kReaderKind + " COMPONENTVERSION=\"1.0\">" + kReaderChildren +
             "</EXTENSION>",
         "58037 1.0 AcmeReader"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh repository and run for each row, so nothing read for one document is known to
        // the next.
        ExtnPlgHost host;
        TsesextnplgRun run;
        tsesextnplgImport(host, tsesextnplgDocument(c.extensions), run);
        // An empty message marks a document that must be accepted.
        const bool accepted = std::string(c.message).empty();
        EXPECT_EQ(run.succeeded, accepted ? 1u : 0u) << run.messages;
        // Counts go by plug-in and not by extension: the row with two extensions still gives one
        // failure, although its first extension is valid.
        EXPECT_EQ(run.failed, accepted ? 0u : 1u) << run.messages;
        // Searches anywhere in the log, so further messages around the expected one do no harm.
        if (!accepted) EXPECT_NE(run.messages.find(c.message), std::string::npos) << run.messages;
    }
}

// A transformation attribute link the document leaves without its transformation type, names
// for a type without that attribute, or puts under an owner that is no extension fails its
// plug-in with a message; none of it is misuse of the library.
TEST(ExtensionPluginXml, ATransformationAttributeLinkThatCannotBeReadFailsThePluginWithoutMisuse) {
    // Left without its end on purpose: each row adds its own transformation type, or none, and
    // then closes the element.
    const std::string link = "<TRANSFORMATIONATTRIBUTETOEXTENSION ATTRIBUTENAME=\"Tracing Level\"";
    // With no type given, 58004 shows an empty name between its brackets. "Source Definition" is a
    // known type without attributes, so 58005 names both the attribute and the type. Under a
    // connection the element itself is refused, and 32110 gives its name in lower case.
    const struct Case {
        const char* what;
        std::string extensions;
        const char* message;
    } cases[] = {
        {"no transformation type",
         tsesextnplgExtension("AcmeReader", kReaderKind, kReaderChildren + link + "/>"), "58004 []"},
        {"a transformation type without attributes",
         tsesextnplgExtension("AcmeReader", kReaderKind,
                              kReaderChildren + link + " TRANSFORMATION_TYPE=\"Source Definition\"/>"),
         "58005 Tracing Level Source Definition"},
        {"under a connection",
         "<CONNECTION NAME=\"OtherQueue\" CONNECTIONTYPE=\"Queue\" CONNECTIONSUBTYPE=\"200004\" "
         "COMPONENTVERSION=\"1.0.0\">" +
             link + " TRANSFORMATION_TYPE=\"Custom Transformation\"/></CONNECTION>",
         "32110 transformationattributetoextension"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened before the repository is built, so assertions raised while setting it up would be
        // counted along with those of the import.
        RefAssertScope assertions;
        ExtnPlgHost host;
        TsesextnplgRun run;
        tsesextnplgImport(host, tsesextnplgDocument(c.extensions), run);
        EXPECT_EQ(run.succeeded, 0u) << run.messages;
        EXPECT_EQ(run.failed, 1u) << run.messages;
        EXPECT_NE(run.messages.find(c.message), std::string::npos) << run.messages;
        // The wrong document has to be reported through messages and counts alone, with no
        // assertion raised on the way.
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    }
}

TEST(ExtensionPluginXml, ReadingTakesTheFlagsAndFilesTheChildren) {
    ExtnPlgHost host;
    TsesextnplgRun run;
    // The extension type is in lower case and the attribute ids 4 and 6 leave a gap, so the checks
    // below show that case is ignored and that siblings follow the ids given.
    tsesextnplgImport(
        host,
        tsesextnplgDocument(tsesextnplgExtension(
            "AcmeWriter",
            "EXTENSIONTYPE=\"writer\" EXTENSIONSUBTYPE=\"200011\" SUPPORTPARTITIONS=\"YES\" LANG=\"cpp\"",
            "<LIBRARY NAME=\"libacmew.so\" TYPE=\"SERVER\" OSTYPE=\"LINUX\"/>"
            "<ATTRIBUTE NAME=\"Out File\" ID=\"4\" TYPE=\"FILENAME\" DATATYPE=\"STRING\" "
            "REFERENCELEVEL=\"TARGET\"/>"
            "<ATTRIBUTE NAME=\"Out Dir\" ID=\"6\" TYPE=\"FILENAME\" DATATYPE=\"STRING\" "
            "REFERENCELEVEL=\"TARGET\"/>"
            "<ALLOWEDDBTYPE DBTYPE=\"5\"/>"
            "<TRANSFORMATIONATTRIBUTETOEXTENSION TRANSFORMATION_TYPE=\"Custom Transformation\" "
            "ATTRIBUTENAME=\"Is Active\"/>")),
        run);
    TRepSessionExtension* extension = run.extension();
    // Stops the test here when nothing was read, since the rest goes through this pointer.
    ASSERT_NE(extension, nullptr) << run.messages;
    EXPECT_EQ(extension->getExtnType(), 79u);
    // SUPPORTPARTITIONS gives the only flag; LANG="cpp" adds none.
    EXPECT_EQ(extension->getFlags(), uint32_t(TRepSessionExtension::kPartitionable));
    // The second attribute hangs after the first, which names it as its sibling.
    TRepObjectAttr* first = extension->getAttributeRoot(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->getNext(), nullptr);
    EXPECT_EQ(first->getSiblingId(), 6u);
    EXPECT_EQ(first->getNext()->getAttrId(), 6u);
    ASSERT_EQ(extension->getLibraries()->entries(), 1u);
    // The child elements do not state a subtype for their owner. The reader copies 200011 from the
    // extension into the library, the database type and the attribute link.
    EXPECT_EQ((*extension->getLibraries())[0]->getOwnerSubtype(), 200011u);
    ASSERT_EQ(extension->getAllowedDbTypes()->entries(), 1u);
    EXPECT_EQ((*extension->getAllowedDbTypes())[0]->getExtSubtype(), 200011u);
    ASSERT_EQ(extension->getWidgetAttrs()->entries(), 1u);
    const TWidgtExtnAttr* link = (*extension->getWidgetAttrs())[0];
    EXPECT_EQ(link->getExtnSubType(), 200011u);
    // The two names of the link were looked up in the host's catalogue: "Custom Transformation" is
    // type 97, and "Is Active" is its attribute 2.
    EXPECT_EQ(link->getWidgetTypeId(), 97u);
    EXPECT_EQ(link->getAttributeId(), 2u);
}

TEST(ExtensionPluginXml, WritingPutsTheAttributesInOrderAndLeavesOutAnUnknownLinkAttribute) {
    ExtnPlgHost host;
    TRepPlugin plugin;
    // Type 78 and subtype 200010 must agree with the extension below, as this component is where
    // the written version 2.1.0 comes from.
    EXPECT_EQ(0, plugin.addComponent(new TRepPluginComponent(TRepPlugin::getComponentType(78), 200010,
                                                             QvUString(u"2.1.0"), 1)));
    TRepSessionExtension extension;
    extension.setName(u"AcmeReader");
    extension.setExtnType(78, 200010);
    auto* known = new TWidgtExtnAttr;
    // The arguments are extension type, extension subtype, transformation type and attribute id.
    // Attribute 1 of type 97 is "Tracing Level" in the host.
    known->set(78, 200010, 97, 1);
    auto* unknownAttribute = new TWidgtExtnAttr;
    // Type 97 is known but has no attribute 42, so there is no name to write for this link.
    unknownAttribute->set(78, 200010, 97, 42);
    extension.getWidgetAttrs()->append(known);
    extension.getWidgetAttrs()->append(unknownAttribute);

    std::vector<std::string> names;
    const std::string text = tsesextnplgWrite(host, plugin, extension, &names);
    // The full list is expected although the extension has just a name, type and subtype set, so
    // unset values and flags are written as attributes too.
    EXPECT_EQ(names, (std::vector<std::string>{"NAME", "EXTENSIONTYPE", "EXTENSIONSUBTYPE", "DESCRIPTION",
                                               "RUNTIMECHECK", "ISHIERARCHICAL", "HASFILEINFO",
                                               "SUPPORTPARTITIONS", "SUPPORTTESTLOAD", "COMPONENTVERSION",
                                               "DISPLAYCODEPAGE", "DISPLAYFILEINFO", "LANG"}));
    // The writer puts a space before the equals sign, so the searched text needs one as well.
    EXPECT_NE(text.find("COMPONENTVERSION =\"2.1.0\""), std::string::npos) << text;
    EXPECT_NE(text.find("ATTRIBUTENAME =\"Tracing Level\""), std::string::npos) << text;
    // Both links are written; only the first names its attribute.
    size_t links = 0;
    // Resuming one character after each hit finds the next element and ends the loop after the
    // last.
    for (size_t at = text.find("<TRANSFORMATIONATTRIBUTETOEXTENSION"); at != std::string::npos;
         at = text.find("<TRANSFORMATIONATTRIBUTETOEXTENSION", at + 1))
        ++links;
    EXPECT_EQ(links, 2u);
    // Looks for a second hit after the first; finding none shows that the link to attribute 42 was
    // written without a name.
    EXPECT_EQ(text.find("ATTRIBUTENAME", text.find("ATTRIBUTENAME") + 1), std::string::npos) << text;

    // A transformation type the repository does not know fails the link.
    TXMLExportContext context(&host, nullptr, nullptr, nullptr);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"EXTENSION");
    // This link is a local that belongs to no extension. A link can be written on its own, and
    // here even without a parent object in the context.
    TWidgtExtnAttr stray;
    stray.set(78, 200010, 555, 1);
    EXPECT_EQ(stray.exportPluginXMLNode(&root, nullptr, &context), -1);
    // In contrast to the unknown type, an unknown attribute of a known type still counts as
    // success.
    EXPECT_EQ(unknownAttribute->exportPluginXMLNode(&root, nullptr, &context), 0);
}

TEST(ExtensionPluginXml, AJavaExtensionWithEveryFlagAndHiddenLinksReadsBackEqual) {
    // The code is given as a CLASS element and not as a LIBRARY, yet it is filed among the
    // libraries, as the end of the test shows. Two attributes with one hidden link each let the
    // order of the links be compared as well.
    const std::string javaExtension = tsesextnplgExtension(
        "AcmeJava",
        kReaderKind +
            " DESCRIPTION=\"reads queues\" RUNTIMECHECK=\"check\" ISHIERARCHICAL=\"YES\" HASFILEINFO=\"YES\" "
            "SUPPORTPARTITIONS=\"YES\" SUPPORTTESTLOAD=\"YES\" DISPLAYCODEPAGE=\"YES\" "
            "DISPLAYFILEINFO=\"YES\" "
            "LANG=\"Java\"",
        "<CLASS NAME=\"AcmeReader.class\"/>"
        "<ATTRIBUTE NAME=\"Queue File\" ID=\"1\" TYPE=\"FILENAME\" DATATYPE=\"STRING\" "
        "REFERENCELEVEL=\"SOURCE\"/>"
        "<ATTRIBUTE NAME=\"Queue Dir\" ID=\"2\" TYPE=\"FILENAME\" DATATYPE=\"STRING\" "
        "REFERENCELEVEL=\"DSQ\"/>"
        "<CONNECTIONREFERENCE NAME=\"Queue Connection\" CONNECTIONNUMBER=\"1\" REFERENCELEVEL=\"SOURCE\">"
        "<ALLOWEDCONNECTION CONNECTIONTYPE=\"Queue\" CONNECTIONSUBTYPE=\"200003\"/></CONNECTIONREFERENCE>"
        "<TRANSFORMATIONATTRIBUTETOEXTENSION TRANSFORMATION_TYPE=\"Custom Transformation\" "
        "ATTRIBUTENAME=\"Is Active\"/>" +
            kHiddenLink +
            "<HIDDENEXTENSIONATTRIBUTE CONNECTIONTYPE=\"Queue\" CONNECTIONSUBTYPE=\"200003\" "
            "EXTNATTRIBUTEID=\"2\"/>");
    ExtnPlgHost host;
    TsesextnplgRun first;
    tsesextnplgImport(host, tsesextnplgDocument(javaExtension), first);
    TRepSessionExtension* original = first.extension();
    ASSERT_NE(original, nullptr) << first.messages;
    // 0xFD has seven bits set, as many as the six YES attributes and LANG="Java" together; bit
    // 0x02 stays clear. Checking this first keeps the later comparison from passing on two
    // extensions that both lost their flags.
    ASSERT_EQ(original->getFlags(), 0xFDu);
    ASSERT_EQ(original->getHiddenAttrs()->entries(), 2u);

    // The written plug-in, its connection kind left out, read again.
    const std::string written = tsesextnplgWrite(host, *first.plugins[0]->getPlugin(), *original);
    // The cut runs from the first extension tag up to the closing plug-in tag. The written PLUGIN
    // element is dropped, because tsesextnplgDocument supplies its own together with the
    // connection that the reference needs.
    const size_t open = written.find("<EXTENSION");
    const size_t close = written.rfind("</PLUGIN>");
    // Both positions must exist before they are used, since substr throws when it starts beyond
    // the end of the text.
    ASSERT_NE(open, std::string::npos) << written;
    ASSERT_NE(close, std::string::npos) << written;
    TsesextnplgRun second;
    // The same host is used again, and the second import is accepted because the validator was
    // cleaned after the first.
    tsesextnplgImport(host, tsesextnplgDocument(written.substr(open, close - open)), second);
    TRepSessionExtension* copy = second.extension();
    ASSERT_NE(copy, nullptr) << second.messages << written;
    EXPECT_EQ(copy->getFlags(), original->getFlags());
    EXPECT_EQ(copy->getName(), original->getName());
    EXPECT_EQ(copy->getDescription(), original->getDescription());
    EXPECT_EQ(copy->getRuntimeCheck(), original->getRuntimeCheck());
    EXPECT_EQ(copy->getExtnSubType(), original->getExtnSubType());
    int identical = 0;
    // The return value tells whether the comparison could be made and the second argument holds
    // its answer, so both are checked.
    EXPECT_EQ(1, copy->getAttributeRoot(0)->isIdentical(original->getAttributeRoot(0), identical));
    EXPECT_EQ(identical, 1);
    // The count is asserted before the loop indexes both lists.
    ASSERT_EQ(copy->getHiddenAttrs()->entries(), 2u);
    // Compares by position, so the links must come back in their written order and not just as the
    // same set. The operator gives a number, hence the comparison with 1.
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(*(*copy->getHiddenAttrs())[i] == *(*original->getHiddenAttrs())[i], 1) << i;
    ASSERT_EQ(copy->getWidgetAttrs()->entries(), 1u);
    EXPECT_EQ(*(*copy->getWidgetAttrs())[0] == *(*original->getWidgetAttrs())[0], 1);
    ASSERT_EQ(copy->getLibraries()->entries(), 1u);
    // The class entry has no OSTYPE in the document, so the platform value compared here is the
    // one the reader gave it.
    EXPECT_EQ((*copy->getLibraries())[0]->getOsType(), (*original->getLibraries())[0]->getOsType());
    EXPECT_EQ((*copy->getLibraries())[0]->getName(), (*original->getLibraries())[0]->getName());
    ASSERT_EQ(copy->getCnxRefs()->entries(), 1u);
}
