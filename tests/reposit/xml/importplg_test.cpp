// Plug-in definition documents read end to end, and the context every reading object gets.

#include "reposit/xml/importplg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/template.h"
#include "reposit/object/textlink.h"
#include "reposit/object/timpplg.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tplgvldt.h"
#include "reposit/object/tplugin.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsesextn.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/support/temppath.h"

namespace {

// The document type the package installs: the tests read their documents against it.
const QvUString kImportplgDtdFolder(TEST_DATA_DIR "/../../reposit/xml");
const QvUString kImportplgDtd(TEST_DATA_DIR "/../../reposit/xml/plugin.dtd");

QvUString dataFile(const char* name) {
    return QvUString((std::string(TEST_DATA_DIR "/plugin/") + name).c_str());
}

// A repository whose code page the test chooses (4 is Latin1), and which knows the object types
// of the connection kinds and extensions.
class CodePageRepository : public TRefRepository {
  public:
    explicit CodePageRepository(int codePage, bool knowsKinds = true) : m_knowsKinds(knowsKinds) {
        m_codePage = codePage;
        EXPECT_EQ(initObjectTree(), 0);
    }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        if (!m_knowsKinds) return 0;
        const std::pair<unsigned, const QvUChar*> rows[] = {{73, u"Relational"},
                                                            {74, u"Application"},
                                                            {75, u"FTP"},
                                                            {76, u"External Loader"},
                                                            {77, u"Queue"},
                                                            {78, u"Reader"},
                                                            {79, u"Writer"},
                                                            {100, u"Template Extension"},
                                                            {1, u"Source Definition"},
                                                            {2, u"Target Definition"}};
        for (const auto& [type, name] : rows) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectName(QvUString(name));
            out.append(entry);
        }
        return 0;
    }
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }

  private:
    bool m_knowsKinds;
};

void installMessages() {
    qvSetMsgText(32005, u"32005 %s %s");
    qvSetMsgText(32013, u"32013");
    qvSetMsgText(32015, u"32015 %s %s");
    qvSetMsgText(32101, u"32101 %s");
    qvSetMsgText(32110, u"32110 %s");
    qvSetMsgText(58000, u"58000 %s %s");
    qvSetMsgText(58021, u"58021 %s %s");
    qvSetMsgText(58036, u"58036 %s %s %s");
    qvSetMsgText(58118, u"58118 [%s]");
    qvSetMsgText(58120, u"58120 %u %s");
    qvSetMsgText(58056, u"58056 %s");
    qvSetMsgText(58184, u"58184 %s %s");
    qvSetMsgText(57524, u"57524 %s");
    qvSetMsgText(57525, u"57525");
    qvSetMsgText(58022, u"58022 %s %s");
    qvSetMsgText(58024, u"58024 %s");
    qvSetMsgText(58042, u"58042 %u %s");
    qvSetMsgText(58148, u"58148 %s %u %u");
}

struct ImportRun {
    int result = 99;
    unsigned succeeded = 99;
    unsigned failed = 99;
    std::string messages;
    size_t listed = 0;
    std::vector<std::string> listedNames;
    std::vector<std::string> listedDispNames;
    std::vector<int> listedErrors;
    std::string firstComponents;  // "type:id:version:declared" of the first listed plug-in
};

ImportRun importFile(const QvUString& file, int codePage = 4, const QvUString& dtd = kImportplgDtd,
                     bool knowsKinds = true) {
    installMessages();
    CodePageRepository repository(codePage, knowsKinds);
    zostrstream messages;
    RWTPtrOrderedVector<TImportedPlugin> plugins;
    TPluginImportManager manager(file, dtd, &repository, &messages);
    ImportRun run;
    // The registered plug-ins are fetched once per process; each run starts from this host's.
    TPluginValidator::cleanValidator();
    run.result = manager.doPluginImport(plugins, 0, 0, run.succeeded, run.failed);
    TPluginValidator::cleanValidator();
    run.messages = messages.str().toUtf8();
    run.listed = plugins.entries();
    for (const TImportedPlugin* record : plugins) {
        run.listedNames.push_back(record->getPlugin()->getName().toUtf8());
        run.listedDispNames.push_back(record->getPlugin()->getDispName().toUtf8());
        run.listedErrors.push_back(record->getError());
    }
    if (!plugins.isEmpty())
        for (const TRepPluginComponent* c : *plugins[0]->getPlugin()->getComponents())
            run.firstComponents +=
                std::to_string(c->getComponentType()) + ":" + std::to_string(c->getComponentId()) + ":" +
                c->getComponentVersion().toUtf8() + ":" + std::to_string(c->getIsOwner()) + " ";
    plugins.clearAndDestroy();
    return run;
}

}  // namespace

TEST(PluginImportContext, CreatesTheClassOfTheElementWhileItIsRegistered) {
    TRefRepository repository;
    TPluginImportContext context(&repository, u"PLUGIN", nullptr, nullptr, nullptr);
    EXPECT_EQ(context.getElementId(), 125);
    std::unique_ptr<TRepositObject> plugin(context.createObject(125));
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(plugin->IsKindOf(QV_RUNTIME_CLASS(TRepPlugin)));
    std::unique_ptr<TRepositObject> domain(context.createObject(137));
    EXPECT_TRUE(domain && domain->IsKindOf(QV_RUNTIME_CLASS(TRepMMDMxtnDomain)));
    std::unique_ptr<TRepositObject> attribute(context.createObject(1));
    EXPECT_TRUE(attribute && attribute->IsKindOf(QV_RUNTIME_CLASS(TRepObjectAttr)));
    // The category of an attribute is no object; ids outside the table and the unknown id give none.
    EXPECT_EQ(context.createObject(2), nullptr);
    EXPECT_EQ(context.createObject(95), nullptr);
    EXPECT_EQ(context.createObject(165), nullptr);
    TPluginImportContext unknown(&repository, u"plugin", nullptr, nullptr, nullptr);
    EXPECT_EQ(unknown.getElementId(), 165);
}

TEST(PluginImportContext, AttributesAndMessages) {
    TRefRepository repository;
    TXMLElement element(u"PLUGIN");
    element.addAttribute(u"NAME", u"Reader");
    element.addAttribute(u"VendorId", u"7");
    zostrstream messages;
    TPluginImportContext context(&repository, u"PLUGIN", &element.getXMLAttributes(), nullptr, &messages);
    EXPECT_EQ(context.getAttributeCount(), 2u);
    EXPECT_EQ(context.getAttribute(1)->getValue(), QvUString(u"7"));
    EXPECT_EQ(context.getAttrValue(u"VENDORID"), QvUString(u"7"));
    EXPECT_EQ(context.getAttrValue(u"ID"), QvUString());
    context << QvUString(u"hello");
    EXPECT_EQ(messages.str(), QvUString(u"hello\n"));
    TPluginImportContext silent(&repository, u"PLUGIN", nullptr, nullptr, nullptr);
    silent << QvUString(u"nowhere");
    EXPECT_EQ(silent.getAttributeCount(), 0u);
    EXPECT_EQ(silent.getAttrValue(u"NAME"), QvUString());
}

TEST(PluginImportContext, ListsComeFromTheRecordsWithoutError) {
    TRefRepository repository;
    RWTPtrOrderedVector<TImportedPlugin> plugins;
    auto* good = new TImportedPlugin(new TRepPlugin);
    auto* domain = new TRepMMDMxtnDomain;
    good->getDomainList().append(domain);
    auto* gone = new TRepMMDMxtnDomain;
    gone->setDeleted(1);
    good->getDomainList().append(gone);
    auto* bad = new TImportedPlugin(new TRepPlugin);
    bad->getDomainList().append(new TRepMMDMxtnDomain);
    bad->setError(1);
    plugins.append(good);
    plugins.append(bad);
    TPluginImportContext context(&repository, u"", nullptr, &plugins, nullptr);

    RWTPtrOrderedVector<TRepMMDMxtnDomain> domains;
    domains.append(gone);  // emptied first
    context.getMMDDomains(domains);
    ASSERT_EQ(domains.entries(), 1u);
    EXPECT_EQ(domains[0], domain);
    RWTPtrOrderedVector<TRepPlugin> all;
    context.getPlugins(all);
    EXPECT_EQ(all.entries(), 2u);  // every record's plug-in, failed ones included
    RWTPtrOrderedVector<TRepositObject> none;
    context.getMMDDBTypes(none);
    EXPECT_TRUE(none.isEmpty());
    plugins.clearAndDestroy();
}

TEST(PluginImport, AnIncompatibleCodePageImportsNothing) {
    const ImportRun run = importFile(dataFile("codepage_refused.xml"));
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.succeeded, 0u);
    EXPECT_EQ(run.failed, 0u);
    EXPECT_EQ(run.listed, 0u);
    EXPECT_EQ(run.messages, "32015 UTF-8 Latin1\n");
}

TEST(PluginImport, ARepositoryWithoutCodePageChecksNone) {
    RefAssertScope asserts;
    const ImportRun run = importFile(dataFile("codepage_refused.xml"), 0);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.messages.find("32015"), std::string::npos);
}

TEST(PluginImport, OneBadPluginDoesNotStopTheNext) {
    RefAssertScope asserts;
    const ImportRun run = importFile(dataFile("two_plugins_bad_vendor.xml"));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.succeeded, 1u);
    EXPECT_EQ(run.failed, 1u);
    EXPECT_EQ(run.listedNames, std::vector<std::string>{"First"});
    EXPECT_EQ(run.listedErrors, std::vector<int>{0});
    EXPECT_EQ(asserts.count(), 0u);
    // The second plug-in is refused on its vendor id, and nothing inside it is read.
    const size_t second = run.messages.find("32005 plugin Second\n58118 [12a]\n32110 Second\n");
    EXPECT_NE(second, std::string::npos) << run.messages;
    EXPECT_EQ(run.messages.find("medomain Dom2"), std::string::npos);
}

TEST(PluginImport, VendorRuleAndVersionRefuseTheirPlugins) {
    RefAssertScope asserts;
    const ImportRun run = importFile(dataFile("vendor_rule.xml"));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.succeeded, 0u);
    EXPECT_EQ(run.failed, 4u);
    EXPECT_EQ(run.listed, 0u);
    EXPECT_EQ(run.messages,
              "\n32005 plugin LowerName\n58120 2 vexmoriant\n32110 LowerName\n"
              "\n32005 plugin OwnId\n58120 1 ACME\n32110 OwnId\n"
              // Accepted by the vendor rule; it only fails at its end for want of components.
              "\n32005 plugin Upper\n58021 Upper VEXMORIANT\n32110 Upper\n"
              "\n32005 plugin BadVersion\n58036 Acme BadVersion 1.0\n32110 BadVersion\n");
}

TEST(PluginImport, AFailingChildSilencesTheRestOfItsPlugin) {
    RefAssertScope asserts;
    // The document type that lets an element no reader knows stand in a plug-in.
    const ImportRun run = importFile(dataFile("deep_failure.xml"), 4, dataFile("open_top.dtd"));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.failed, 2u);
    EXPECT_EQ(run.listed, 0u);
    EXPECT_EQ(run.messages,
              "\n32005 plugin Broken\n32005 extra Odd\n32110 Odd\n"
              "\n32005 plugin Next\n58021 Next Acme\n32110 Next\n");
}

TEST(PluginImport, AFailingChildWithoutNameIsNamedByItsElement) {
    RefAssertScope asserts;
    const ImportRun run = importFile(dataFile("links_only.xml"), 4, kImportplgDtd, false);
    EXPECT_EQ(run.failed, 1u);
    // The link refuses its extension type, which this repository does not know.
    EXPECT_NE(run.messages.find("32005 dbtypetoextension \nMessage 58002\n32110 dbtypetoextension\n"),
              std::string::npos)
        << run.messages;
    EXPECT_EQ(run.messages.find("connectiontoextension"), std::string::npos);
}

TEST(PluginImport, APluginWithoutComponentsFailsAtItsEnd) {
    const ImportRun run = importFile(dataFile("no_components.xml"));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.succeeded, 0u);
    EXPECT_EQ(run.failed, 1u);
    EXPECT_EQ(run.messages, "\n32005 plugin Empty\n58021 Empty Acme\n32110 Empty\n");
}

TEST(PluginImport, ATopLevelElementWithoutClassIsPassedOverNotCountedAsImported) {
    const ImportRun run = importFile(dataFile("unknown_top.xml"), 4, dataFile("open_top.dtd"));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.failed, 1u);
    EXPECT_EQ(run.succeeded, 0u);
    EXPECT_EQ(run.messages,
              "\n32005 something Stray\n58000 something Stray\n"
              "\n32005 plugin Empty\n58021 Empty Acme\n32110 Empty\n");
}

// An element that is no plug-in cannot stand at the top, where it has neither the owner nor the
// plug-in record its reading needs: it is refused like a bad plug-in, without a misuse report.
TEST(PluginImport, ATopLevelObjectThatIsNoPluginFails) {
    RefAssertScope asserts;
    const ImportRun run = importFile(dataFile("stray_top.xml"), 4, dataFile("open_top.dtd"));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.failed, 3u);
    EXPECT_EQ(run.succeeded, 0u);
    EXPECT_EQ(run.listed, 0u);
    EXPECT_EQ(run.messages,
              "\n32005 datatype bigint\n32110 bigint\n"
              "\n32005 extension Reader\n32110 Reader\n"
              "\n32005 plugin Empty\n58021 Empty Acme\n32110 Empty\n");
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

TEST(PluginImport, ParseFailuresReturnTheParseResult) {
    for (const char* name : {"invalid_structure.xml", "external_entity.xml"}) {
        const ImportRun run = importFile(dataFile(name));
        EXPECT_EQ(run.result, -1) << name;
        EXPECT_EQ(run.listed, 0u) << name;
        EXPECT_NE(run.messages.find("32013\n"), std::string::npos) << name << run.messages;
    }
    // The entity was refused, never read.
    const ImportRun run = importFile(dataFile("external_entity.xml"));
    EXPECT_EQ(run.messages.find("32005"), std::string::npos);
}

TEST(PluginImport, AMissingDocumentTypeFileFailsTheSetUp) {
    const ImportRun run = importFile(dataFile("no_components.xml"), 4, dataFile("absent.dtd"));
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.messages, "32101 " + dataFile("absent.dtd").toUtf8() + "\n");
    EXPECT_EQ(run.succeeded + run.failed, 0u);
}

// Each document refused before it is read says why, after the message that names it.
TEST(PluginImport, ADocumentRefusedUnreadSaysWhy) {
    const std::string oversized = processTempPath("plugin_oversized.xml");
    const size_t oversizedBytes = TPluginImportManager::kMaxPluginDocumentBytes + 1;
    {
        std::ofstream out(oversized, std::ios::binary);
        out << "<QUARVELIN>" << std::string(oversizedBytes - 23, ' ') << "</QUARVELIN>";
    }
    const std::string atBound = processTempPath("plugin_at_bound.xml");
    {
        std::ofstream out(atBound, std::ios::binary);
        out << "<QUARVELIN>" << std::string(TPluginImportManager::kMaxPluginDocumentBytes - 23, ' ')
            << "</QUARVELIN>";
    }
    const struct {
        std::string file;
        std::string line;
    } cases[] = {
        {"/dev/zero", "32013: not a regular file\n"},
        {TEST_DATA_DIR "/plugin", "32013: not a regular file\n"},
        {TEST_DATA_DIR "/plugin/missing.xml", "32013: it cannot be read (No such file or directory)\n"},
        {oversized, "32013: it has " + std::to_string(oversizedBytes) + " bytes, more than the " +
                        std::to_string(TPluginImportManager::kMaxPluginDocumentBytes) +
                        " a plug-in definition document may have\n"},
    };
    for (const auto& c : cases) {
        const ImportRun run = importFile(QvUString(c.file.c_str()));
        EXPECT_EQ(run.result, -1) << c.file;
        EXPECT_EQ(run.messages, c.line) << c.file;
        EXPECT_EQ(run.succeeded + run.failed, 0u) << c.file;
    }
    // A document of exactly the bound is read (and found to hold no plug-in).
    const ImportRun read = importFile(QvUString(atBound.c_str()));
    std::remove(oversized.c_str());
    std::remove(atBound.c_str());
    EXPECT_EQ(read.messages.find("32013: "), std::string::npos) << read.messages;
}

// With no document type named, the import takes the one the package installed beside the library;
// a library that runs outside a package (as the tests' does) has none, and says which file it
// looked for, without a misuse report.
TEST(PluginImport, NoDocumentTypeNamedOutsideAPackageFailsNamingTheFile) {
    for (const char* dtd : {"", "  "}) {
        RefAssertScope asserts;
        const ImportRun run = importFile(dataFile("complete.xml"), 4, QvUString(dtd));
        EXPECT_EQ(run.result, -1);
        EXPECT_EQ(run.messages.rfind("32101", 0), 0u) << run.messages;
        EXPECT_NE(run.messages.find("plugin.dtd"), std::string::npos) << run.messages;
        EXPECT_EQ(run.succeeded + run.failed, 0u);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

// A folder named for the document type stands for its "plugin.dtd", never for the export
// document's type beside it.
TEST(PluginImport, ANamedFolderStandsForItsPluginDocumentType) {
    RefAssertScope asserts;
    const ImportRun run = importFile(dataFile("complete.xml"), 4, kImportplgDtdFolder);
    EXPECT_EQ(run.result, 0) << run.messages;
    EXPECT_EQ(run.succeeded, 1u);
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();

    const ImportRun without =
        importFile(dataFile("complete.xml"), 4, QvUString(TEST_DATA_DIR "/../../reposit/import"));
    EXPECT_EQ(without.result, -1);
    EXPECT_EQ(without.messages, "32101 " TEST_DATA_DIR "/../../reposit/import/plugin.dtd\n");
}

TEST(PluginImport, ACompletePluginPassesEveryCheck) {
    RefAssertScope asserts;
    const ImportRun run = importFile(dataFile("complete.xml"));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.succeeded, 1u);
    EXPECT_EQ(run.failed, 0u);
    EXPECT_EQ(run.listedNames, std::vector<std::string>{"Complete"});
    // Messages about the plug-in show it by the name its document gave it.
    EXPECT_EQ(run.listedDispNames, std::vector<std::string>{"Complete"});
    EXPECT_EQ(run.listedErrors, std::vector<int>{0});
    // The line before the checks after reading names the document they are about.
    EXPECT_NE(run.messages.find("\n58056 " + dataFile("complete.xml").toUtf8() + "\n"), std::string::npos)
        << run.messages;
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(PluginImport, ATemplateReportsEveryMissingAttribute) {
    RefAssertScope asserts;
    const ImportRun run = importFile(dataFile("template_missing_attrs.xml"));
    EXPECT_EQ(run.succeeded, 0u);
    EXPECT_EQ(run.failed, 1u);
    EXPECT_EQ(run.listed, 0u);
    EXPECT_NE(
        run.messages.find("58184 Function Identifier Half\n58184 Is Partitionable Half\n"
                          "58184 Inputs Must Block Half\n58184 Transformation Scope Half\n32110 Partial\n"),
        std::string::npos)
        << run.messages;
}

TEST(PluginImport, DuplicatesAcrossTheDocumentFailTheLaterPlugin) {
    RefAssertScope asserts;
    const ImportRun run = importFile(dataFile("duplicates.xml"));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.succeeded, 1u);
    EXPECT_EQ(run.failed, 4u);
    EXPECT_EQ(run.listedNames, std::vector<std::string>{"First"});
    for (const char* expected :
         {"58042 200001 OtherDomain\n32110 SameDomainId\n", "58024 acmequeue\n32110 SameQueueName\n",
          "58022 first Acme\n32110 first\n", "58148 ACME 8 7\n32110 Borrowed\n"})
        EXPECT_NE(run.messages.find(expected), std::string::npos) << expected << run.messages;
}

TEST(PluginImport, AnAuthenticationModuleBesidePluginsWithoutOneFailsThemAll) {
    RefAssertScope asserts;
    testing::internal::CaptureStdout();
    const ImportRun run = importFile(dataFile("auth_modules.xml"));
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console, "57525\n");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.succeeded, 0u);
    EXPECT_EQ(run.failed, 2u);
    // Both stay in the list, marked failed; the message stream carries the message as well.
    EXPECT_EQ(run.listedNames, (std::vector<std::string>{"Login", "Domains"}));
    EXPECT_EQ(run.listedErrors, (std::vector<int>{1, 1}));
    EXPECT_NE(run.messages.find("\n57525\n"), std::string::npos) << run.messages;
}

TEST(PluginImport, AnAuthenticationModulePluginProvidesNothingElse) {
    qvSetMsgText(57524, u"57524 %s");
    RefAssertScope asserts;
    testing::internal::CaptureStdout();
    const ImportRun run = importFile(dataFile("auth_not_alone.xml"));
    // Once it failed, no plug-in of the document has one: the others pass.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(run.succeeded, 1u);
    EXPECT_EQ(run.failed, 1u);
    EXPECT_EQ(run.listedErrors, (std::vector<int>{1, 0}));
    EXPECT_NE(run.messages.find("57524 LoginAndMore\n"), std::string::npos) << run.messages;
}

TEST(PluginImport, ComponentsAPluginRefersToAreListedAsReferred) {
    RefAssertScope asserts;
    const ImportRun run = importFile(dataFile("referenced.xml"));
    EXPECT_EQ(run.succeeded, 1u) << run.messages;
    // The definition on database type 3 adds a referred record; the one on every type adds none.
    EXPECT_EQ(run.firstComponents, "1:200001:1.0.0:1 2:3:1.0.0:0 ");
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(PluginImport, ChecksAfterReadingLeaveEarlierRecordsAlone) {
    installMessages();
    RefAssertScope asserts;
    CodePageRepository repository(4);
    RWTPtrOrderedVector<TImportedPlugin> plugins;
    // From an earlier import, without an authentication module: this document's rule is not its.
    plugins.append(new TImportedPlugin(new TRepPlugin));
    TPluginImportManager manager(dataFile("auth_modules.xml"), kImportplgDtd, &repository, nullptr);
    unsigned succeeded = 9, failed = 9;
    TPluginValidator::cleanValidator();
    testing::internal::CaptureStdout();
    EXPECT_EQ(manager.doPluginImport(plugins, 0, 0, succeeded, failed), 0);
    testing::internal::GetCapturedStdout();
    TPluginValidator::cleanValidator();
    EXPECT_EQ(asserts.count(), 0u);
    ASSERT_EQ(plugins.entries(), 3u);
    EXPECT_EQ(plugins[0]->getError(), 0);
    EXPECT_EQ(failed, 2u);
    EXPECT_EQ(succeeded, 0u);
    plugins.clearAndDestroy();
}

// A record whose extensions cannot be completed fails like one that fails its references: said
// on the stream, counted, and the records around it left alone.
TEST(PluginImport, AnExtensionsDatabaseTypesAndConnectionKindsBecomeReferencedComponents) {
    installMessages();
    CodePageRepository repository(4);
    RWTPtrOrderedVector<TImportedPlugin> records;
    auto* plugin = new TRepPlugin;
    plugin->setName(u"WITH_EXTENSION");
    records.append(new TImportedPlugin(plugin));
    auto* extension = new TRepSessionExtension;
    extension->setExtnType(78, 200010);
    auto* dbLink = new TRepDbtyp2Extension;
    dbLink->setDbType(300);
    extension->getAllowedDbTypes()->append(dbLink);
    auto* ref = new TRepCnxRef;
    auto* allowed = new TRepCnxType;
    allowed->setCnxType(73);
    allowed->setCnxSubtype(301);
    ref->getAllowedTypes()->append(allowed);
    extension->addCnxRef(ref);
    records[0]->getExtensionList().append(extension);
    TPluginValidator::cleanValidator();
    TPluginValidator validator(&repository);
    zostrstream stream;
    unsigned failed = 1;
    addReferencedComponents(validator, records, 0, &stream, failed);
    TPluginValidator::cleanValidator();
    EXPECT_EQ(records[0]->getError(), 0);
    EXPECT_EQ(failed, 1u);
    std::vector<std::tuple<uint32_t, uint32_t, int>> components;
    for (const TRepPluginComponent* c : *plugin->getComponents())
        components.emplace_back(c->getComponentType(), c->getComponentId(), c->getIsOwner() ? 1 : 0);
    const std::vector<std::tuple<uint32_t, uint32_t, int>> expected{
        {TRepPluginComponent::COMP_DBTYPE, 300, 0}, {TRepPlugin::getComponentType(73), 301, 0}};
    EXPECT_EQ(components, expected);
    records.clearAndDestroy();
}

namespace {

// A repository on which the plug-in of complete.xml is already registered.
class CompleteRegisteredRepository : public CodePageRepository {
  public:
    CompleteRegisteredRepository() : CodePageRepository(4) {}
    int fetchMMDPlugins(RWTPtrOrderedVector<TRepPlugin>& out) override {
        auto* plugin = new TRepPlugin;
        plugin->setVendorId(7);
        plugin->setVendorName(u"Acme");
        plugin->setPluginId(1);
        plugin->setName(u"Complete");
        out.append(plugin);
        return 0;
    }
};

struct ThreadImports {
    int runs = 0;
    int asExpected = 0;
};

// Imports complete.xml into its own repository again and again, emptying the caches around each
// import as a registration session does, and counts the runs whose result is the expected one.
template <class Repository>
void importRepeatedly(const QvUString& dtd, int runs, int expectedResult, unsigned expectedSucceeded,
                      unsigned expectedFailed, ThreadImports& out) {
    for (int i = 0; i < runs; ++i) {
        Repository repository;
        zostrstream messages;
        RWTPtrOrderedVector<TImportedPlugin> plugins;
        TPluginImportManager manager(dataFile("complete.xml"), dtd, &repository, &messages);
        unsigned succeeded = 99, failed = 99;
        TPluginValidator::cleanValidator();
        const int result = manager.doPluginImport(plugins, 0, 0, succeeded, failed);
        TPluginValidator::cleanValidator();
        plugins.clearAndDestroy();
        ++out.runs;
        if (result == expectedResult && succeeded == expectedSucceeded && failed == expectedFailed)
            ++out.asExpected;
    }
}

class Latin1Repository : public CodePageRepository {
  public:
    Latin1Repository() : CodePageRepository(4) {}
};

}  // namespace

// Two threads import at the same time, each into its own repository and with its own spelling of
// the document-type path: neither sees the other's parser set-up, handlers or registered
// plug-ins (the thread sanitizer run checks that they share nothing unguarded).
TEST(PluginImportThreads, TwoRepositoriesImportAtTheSameTime) {
    installMessages();
    RefAssertScope asserts;
    constexpr int kRuns = 12;
    // The same file under another name: set-up on one thread must not replace the other's.
    const QvUString otherDtd(TEST_DATA_DIR "/../../reposit/xml/./plugin.dtd");
    ThreadImports fresh;
    ThreadImports registered;
    std::thread first(importRepeatedly<Latin1Repository>, kImportplgDtd, kRuns, 0, 1u, 0u, std::ref(fresh));
    std::thread second(importRepeatedly<CompleteRegisteredRepository>, otherDtd, kRuns, 0, 0u, 1u,
                       std::ref(registered));
    first.join();
    second.join();
    EXPECT_EQ(fresh.runs, kRuns);
    EXPECT_EQ(fresh.asExpected, kRuns);
    EXPECT_EQ(registered.runs, kRuns);
    EXPECT_EQ(registered.asExpected, kRuns);
    EXPECT_EQ(asserts.count(), 0u);
}
