// A whole plug-in definition document with a database type: read end to end by the plug-in
// import, written back by plug-in export and read again.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "reposit/dbtypes/tdbtype.h"
#include "reposit/object/tlibrary.h"
#include "reposit/platform/serial/qvarchive.h"
#include "tests/host/refassert.h"
#include "tests/reposit/dbtypes/tdbtype_host.h"
#include "tests/support/temppath.h"

using namespace dbtest;

namespace {

// Both imports of the round trip and the failing import are checked against this one DTD from the
// test data.
const QvUString kTdbtypeDocumentDtd(TEST_DATA_DIR "/plugin/plugin.dtd");

// The outcome of one import. The plug-ins it holds are destroyed with it, so a pointer taken from
// dbType() or plugins must not outlive it.
struct Imported {
    // Starts at a value other than the 0 the tests expect, so an import that never ran cannot pass
    // as a success.
    int result = 99;
    unsigned succeeded = 0;
    unsigned failed = 0;
    std::string messages;
    RWTPtrOrderedVector<TImportedPlugin> plugins;
    ~Imported() { plugins.clearAndDestroy(); }
    // Null unless the import gave exactly one plug-in with exactly one database type, so a test
    // that gets a pointer knows there was nothing else beside it.
    TRepDBType* dbType() {
        if (plugins.entries() != 1 || plugins[0]->getDBTypeList().entries() != 1) return nullptr;
        return dynamic_cast<TRepDBType*>(plugins[0]->getDBTypeList()[0]);
    }
};

// Runs one import of the file and fills out with its plug-ins, counts and message text.
void importFile(DBTypeHost& host, const QvUString& file, Imported& out) {
    zostrstream messages;
    // The validator is reached through static calls, not through the manager, so it is cleaned
    // before and after the run to keep one import's state out of the next.
    TPluginValidator::cleanValidator();
    TPluginImportManager manager(file, kTdbtypeDocumentDtd, &host, &messages);
    out.result = manager.doPluginImport(out.plugins, 0, 0, out.succeeded, out.failed);
    TPluginValidator::cleanValidator();
    out.messages = messages.str().toUtf8();
}

// The object's archive bytes, copied out before the archive is freed. Comparing two of these
// compares everything the class archives without naming each field.
std::vector<char> archived(const TObject& object) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
    EXPECT_EQ(ar->writeRootObject(&object), 0);
    return std::vector<char>(ar->getBuffer(), ar->getBuffer() + ar->getSize());
}

}  // namespace

TEST(DBTypeDocument, ACompleteDefinitionIsReadWrittenAndReadAgainToEqualObjects) {
    installMessages();
    // installMessages() does not set these two texts.
    qvSetMsgText(32005, u"32005 %s %s");
    qvSetMsgText(58056, u"58056");
    RefAssertScope asserts;
    DBTypeHost host;
    Imported first;
    importFile(host, QvUString(TEST_DATA_DIR "/plugin/dbtype_complete.xml"), first);
    ASSERT_EQ(first.result, 0) << first.messages;
    ASSERT_EQ(first.succeeded, 1u) << first.messages;
    TRepDBType* type = first.dbType();
    ASSERT_NE(type, nullptr);

    // What the document says, as read.
    EXPECT_EQ(type->getName(), QvUString(u"AcmeStore"));
    EXPECT_EQ(type->getInvalidChars(), QvUString(u"#$ \n\r\t."));
    // 0x4005 is the bits 0x4000, 0x4 and 0x1; the mask lets other flags be set without failing the
    // check.
    EXPECT_EQ(type->getInfoFlags() & 0x4005u, 0x4005u);
    EXPECT_EQ(type->getDSQWidgetType(), 84u);
    ASSERT_EQ(type->getDataTypes().entries(), 28u);
    EXPECT_EQ(type->getDataTypes()[25]->getODBCTypeCode(), 9001);
    ASSERT_EQ(type->getKeyTypes().entries(), 5u);
    // Listed in the order of the key types, which is not numeric: 8 stands before 2.
    const uint32_t keyBits[] = {1, 8, 2, 256, 512};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(type->getKeyTypes()[i]->getKeyBits(), keyBits[i]) << i;
    ASSERT_EQ(type->getWidgetAttrs().entries(), 2u);
    const TRepDbtyp2WidgetAttr* target = type->getWidgetAttrs()[1];
    // Attribute 4 is the multi-valued "Duplicate Row Handling" that the host gives target
    // definitions.
    EXPECT_EQ(target->getAttrId(), 4u);
    ASSERT_EQ(target->getValues().entries(), 2u);
    EXPECT_EQ(target->getValues()[0]->getIndex(), 1u);
    EXPECT_EQ(target->getValues()[1]->getIndex(), 2u);
    ASSERT_EQ(type->getSubTypes().entries(), 2u);
    EXPECT_EQ(type->getSubTypes()[0]->getWidgetAttrs()[0]->getValues()[0]->getIndex(), 1u);
    ASSERT_EQ(type->getLibraries().entries(), 1u);
    TRepPlugin* plugin = first.plugins[0]->getPlugin();
    ASSERT_EQ(plugin->getComponents()->entries(), 1u);
    EXPECT_EQ((*plugin->getComponents())[0]->getComponentVersion(), QvUString(u"2.3.4"));

    // Written back as a document of its own.
    TXMLExportContext context(&host, nullptr, nullptr, nullptr);
    context.setParentObject(plugin);
    TXMLGenerate doc;
    // The two outer elements are made by hand, since the exports below begin at the plug-in.
    TXMLNode root = doc.addRootNode(u"QUARVELIN");
    TXMLNode repository = root.addChild(TElement(u"REPOSITORY", nullptr));
    repository.setAttribute(QvUString(u"CODEPAGE"), QvUString(u"Latin1"));
    TXMLNode pluginNode;
    // The plug-in goes first because its export fills pluginNode, under which the type is then
    // written.
    ASSERT_EQ(plugin->exportPluginXMLNode(&repository, &pluginNode, &context), 0);
    ASSERT_EQ(type->exportPluginXMLNode(&pluginNode, nullptr, &context), 0);
    const std::string path = processTempPath("dbtype_roundtrip.xml");
    ASSERT_EQ(doc.outputXMLFile(QvUString(path.c_str())), 0);

    Imported second;
    importFile(host, QvUString(path.c_str()), second);
    // Removed before the assertions, so a failed one does not leave the file behind.
    std::remove(path.c_str());
    ASSERT_EQ(second.succeeded, 1u) << second.messages;
    TRepDBType* again = second.dbType();
    ASSERT_NE(again, nullptr);
    // Libraries are not part of the plug-in export; everything else is the same.
    EXPECT_TRUE(again->getLibraries().isEmpty());
    // Dropped from the first type only after their count was checked above, so that both archives
    // are made without libraries.
    type->getLibraries().clearAndDestroy();
    EXPECT_EQ(archived(*again), archived(*type));
    // The component belongs to the plug-in, so comparing the types' archives does not cover it.
    EXPECT_EQ((*second.plugins[0]->getPlugin()->getComponents())[0]->getComponentVersion(),
              QvUString(u"2.3.4"));
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(DBTypeDocument, AFailingDatabaseTypeFailsItsPlugin) {
    installMessages();
    qvSetMsgText(32005, u"32005 %s %s");
    qvSetMsgText(32110, u"32110 %s");
    RefAssertScope asserts;
    DBTypeHost host;
    const std::string path = processTempPath("dbtype_failing.xml");
    {
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(
            "<?xml version=\"1.0\"?>\n<!DOCTYPE QUARVELIN SYSTEM \"plugin.dtd\">\n<QUARVELIN>\n"
            "<REPOSITORY CODEPAGE=\"Latin1\">\n"
            "<PLUGIN NAME=\"P\" ID=\"1\" VENDORNAME=\"Acme\" VENDORID=\"7\" VERSION=\"1.0.0\">\n"
            "<DBTYPE NAME=\"T\" ID=\"200001\" COMPONENTVERSION=\"1.0.0\" HASFIELDATTRS=\"YES\">\n"
            "<DATATYPE NAME=\"v\" ID=\"1\" ODBCTYPE=\"SQL_VARCHAR\"/>\n"
            "</DBTYPE>\n</PLUGIN>\n</REPOSITORY>\n</QUARVELIN>\n",
            file);
        std::fclose(file);
    }
    Imported run;
    importFile(host, QvUString(path.c_str()), run);
    std::remove(path.c_str());
    // A rejected plug-in is not an error of the run: the result stays 0, the failure is counted
    // and no plug-in is handed out.
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.failed, 1u);
    EXPECT_TRUE(run.plugins.isEmpty());
    // The type's message comes directly before its plug-in's, showing the failure passing from T
    // up to P.
    EXPECT_NE(run.messages.find("58173 T\n32110 P\n"), std::string::npos) << run.messages;
    EXPECT_EQ(asserts.count(), 0u);
}
