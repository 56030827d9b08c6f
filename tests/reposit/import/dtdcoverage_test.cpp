// The document type the package installs, read by every import: it declares each element and
// attribute of the export vocabulary, still refuses names outside it, and still takes the
// documents earlier builds wrote.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reposit/platform/utils/zostream.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmlvocab.h"
#include "tests/host/refassert.h"

namespace {

namespace fs = std::filesystem;

const std::string kInstalledDtd = std::string(TEST_DATA_DIR) + "/../../reposit/import/trelmoss.dtd";

// Elements 0 to 124 make the export document. Attributes are not kept to a group: the export
// writes some the vocabulary files under the control files (a shortcut's REPOSITORYNAME). Id 0
// is the document type's file name, and no attribute has the id 374.
constexpr int kLastExportElement = 124;
constexpr int kLastAttribute = kXmlAttributeCount - 1;
constexpr int kAttributeWithoutName = 374;

std::vector<std::string> exportElementNames() {
    std::vector<std::string> names;
    for (int id = 0; id <= kLastExportElement; ++id) names.push_back(getElementName(id)->toUtf8());
    return names;
}

std::vector<std::string> attributeNames() {
    std::vector<std::string> names;
    for (int id = 1; id <= kLastAttribute; ++id)
        if (id != kAttributeWithoutName) names.push_back(getAttributeName(id)->toUtf8());
    return names;
}

// The document validated against the installed file as the import validates: 0, or -1 with
// the parser's lines in messages.
int validate(const std::string& document, std::string& messages) {
    zostrstream stream;
    TXMLParse parser(&stream);
    parser.setEntityHandler(new TRepXMLEntityHandler(QvUString(kInstalledDtd.c_str())));
    TRepXMLErrorHandler errors(&stream);
    parser.setErrorHandler(&errors);
    const int result = parser.parseBuffer(document.data(), document.size());
    messages = stream.str().toUtf8();
    return result;
}

std::string exportDocument(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE QUARVELIN SYSTEM \"trelmoss.dtd\">\n" +
           body;
}

TEST(InstalledDocumentType, DeclaresEveryElementOfTheExportWithEveryAttributeOfTheVocabulary) {
    RefAssertScope assertions;
    const std::vector<std::string> elements = exportElementNames();
    const std::vector<std::string> attributes = attributeNames();
    ASSERT_EQ(elements.size(), 125u);
    ASSERT_EQ(attributes.size(), 515u);
    std::string all;
    for (const std::string& attribute : attributes) all += " " + attribute + "=\"v\"";
    std::string body = "<QUARVELIN" + all + ">";
    for (const std::string& element : elements)
        if (element != "QUARVELIN") body += "\n<" + element + all + "><FOLDER/></" + element + ">";
    body += "\n</QUARVELIN>";
    std::string messages;
    EXPECT_EQ(validate(exportDocument(body), messages), 0) << messages.substr(0, 2000);
    EXPECT_TRUE(messages.empty()) << messages.substr(0, 2000);
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

TEST(InstalledDocumentType, RefusesNamesOutsideTheExportVocabulary) {
    struct Case {
        const char* what;
        std::string body;
        const char* said;
    };
    const Case cases[] = {
        {"an element of no vocabulary", "<QUARVELIN><FOLDER><NOSUCHELEMENT/></FOLDER></QUARVELIN>",
         "NOSUCHELEMENT"},
        {"an attribute of no vocabulary", "<QUARVELIN><FOLDER NOSUCHATTRIBUTE=\"1\"/></QUARVELIN>",
         "NOSUCHATTRIBUTE"},
        {"an element of the deployment control file", "<QUARVELIN><DEPLOYFOLDER/></QUARVELIN>",
         "DEPLOYFOLDER"},
        {"an element of the plug-in document", "<QUARVELIN><PLUGIN/></QUARVELIN>", "PLUGIN"},
        {"the document type's own file name as an attribute", "<QUARVELIN trelmoss.dtd=\"1\"/>",
         "trelmoss.dtd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string messages;
        EXPECT_EQ(validate(exportDocument(c.body), messages), -1);
        EXPECT_NE(messages.find(c.said), std::string::npos) << messages;
    }
}

// Documents of earlier builds that the tests and the fuzzing seeds import against this file.
TEST(InstalledDocumentType, TakesTheDocumentsEarlierBuildsWrote) {
    const fs::path data(TEST_DATA_DIR);
    std::vector<fs::path> documents = {data / "xml" / "export_valid.xml"};
    for (const fs::directory_entry& entry :
         fs::directory_iterator(data / ".." / "fuzz" / "seeds" / "import_folder_fuzz"))
        documents.push_back(entry.path());
    ASSERT_GT(documents.size(), 1u);
    for (const fs::path& path : documents) {
        SCOPED_TRACE(path.filename().string());
        std::ifstream in(path, std::ios::binary);
        const std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(document.empty());
        std::string messages;
        EXPECT_EQ(validate(document, messages), 0) << messages.substr(0, 2000);
    }
}

}  // namespace
