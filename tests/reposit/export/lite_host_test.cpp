// Single objects read into a repository that draws ids, as the single-object fuzz target reads
// them: every seed of that target gives back the objects it holds, each of which reads back as the
// same text, and a child element a reader holds once is refused when it comes again.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reposit/export/ieutils.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/utils/qvmsg.h"
#include "tests/fuzz/fuzz_import_host.h"
#include "tests/host/refassert.h"

namespace {

struct LiteRead {
    int result = 0;
    std::vector<std::string> texts;  // each object written again
    std::string error;
};

LiteRead liteRead(LiteImportHost& host, const QvUString& text) {
    LiteRead read;
    RWTValOrderedVector<TRepositObject*> objects;
    read.result = TObjectIEUtils::importObjectsLite(text, &host, objects);
    read.error = host.getError().toUtf8();
    for (TRepositObject* object : objects) {
        QvUString written;
        EXPECT_EQ(TObjectIEUtils::exportObject(object, &host, written), 0);
        read.texts.push_back(written.toUtf8());
        TObjectIEUtils::deleteObject(object);
    }
    return read;
}

std::string liteSeed(const char* name) {
    std::ifstream in(std::string(TEST_DATA_DIR) + "/../fuzz/seeds/xml_objects_lite_fuzz/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The element and name an object's text starts with.
std::string liteHead(const std::string& text) {
    const size_t open = text.find('<');
    const size_t tagEnd = text.find('>', open);
    const std::string tag = text.substr(open + 1, tagEnd - open - 1);
    std::string head = tag.substr(0, tag.find_first_of(" \t\r\n/"));
    // The writer puts a blank before each attribute's equals sign.
    const size_t name = tag.find(" NAME =\"");
    if (name != std::string::npos) head += " " + tag.substr(name + 8, tag.find('"', name + 8) - name - 8);
    return head;
}

}  // namespace

TEST(LiteImportHost, EverySeedOfTheSingleObjectTargetGivesBackItsObjects) {
    const struct {
        const char* seed;
        int result;
        std::vector<std::string> objects;  // element and name of each object given back
        const char* why;                   // in the error text of a failed read
    } cases[] = {
        {"several.xml", -1, {"SCHEDULER daily", "XMLINFO"}, "NOTHING names no object"},
        // The session nested in the definition is refused; the definition is handed out.
        {"source.xml", -1, {"SOURCE orders"}, "SESSION \"s\" was refused"},
        {"unclosed.xml", -1, {}, "The object text was not read"},
        // A workflow takes its ids and tasks from an import's folder cache: read alone it is
        // refused with a message, as is every task a worklet cannot resolve alone.
        {"workflow.xml", -1, {}, "WORKFLOW \"wf_load\" names no object"},
        {"workflow_refused.xml", -1, {}, "wf_bad"},
        {"worklet.xml", -1, {"WORKLET wl"}, "TASKINSTANCE \"inner\" was refused"},
        // Written alone, a worklet that is not reusable has no parent to name.
        {"worklet_own.xml", 0, {"WORKLET wl_own"}, ""},
        {"xmlinfo.xml", 0, {"XMLINFO"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        const std::string bytes = liteSeed(c.seed);
        LiteImportHost host;
        RefAssertScope asserts;
        const LiteRead read = liteRead(host, qvM2U(bytes.data(), bytes.size()));
        EXPECT_EQ(read.result, c.result) << read.error;
        EXPECT_NE(read.error.find(c.why), std::string::npos) << read.error;
        std::vector<std::string> heads;
        for (const std::string& text : read.texts) heads.push_back(liteHead(text));
        EXPECT_EQ(heads, c.objects) << read.error;
        // Each object's text reads back as the same text, into a host of its own.
        for (const std::string& text : read.texts) {
            LiteImportHost again;
            const LiteRead back = liteRead(again, qvM2U(text.data(), text.size()));
            EXPECT_EQ(back.result, 0) << back.error;
            EXPECT_EQ(back.texts, std::vector<std::string>{text}) << back.error;
        }
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

// A second FLATFILE or XMLINFO would take the place of the first description of a definition: it
// is refused, naming the element and the object.
TEST(LiteImportHost, AChildHeldOnceIsRefusedWhenItComesAgain) {
    qvSetMsgCatalogue({{32246, u"[32246 %s %s %s]"}});
    const struct {
        const char* what;
        const char* text;
        const char* refusal;
    } cases[] = {
        {"source",
         R"(<SOURCE NAME="orders" DATABASETYPE="Beta Files" DBDNAME="Files"><FLATFILE DELIMITERS=","/><FLATFILE DELIMITERS=";"/></SOURCE>)",
         "[32246 FLATFILE source orders]"},
        {"target",
         R"(<TARGET NAME="out" DATABASETYPE="Beta Files"><FLATFILE DELIMITERS=","/><FLATFILE DELIMITERS=";"/></TARGET>)",
         "[32246 FLATFILE target out]"},
        {"source's XML description",
         R"(<SOURCE NAME="orders" DATABASETYPE="Beta Files" DBDNAME="Files"><XMLINFO/><XMLINFO/></SOURCE>)",
         "[32246 XMLINFO source orders]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LiteImportHost host;
        RefAssertScope asserts;
        const std::string text = c.text;
        const LiteRead read = liteRead(host, qvM2U(text.data(), text.size()));
        EXPECT_EQ(read.result, -1);
        EXPECT_NE(read.error.find(c.refusal), std::string::npos) << read.error;
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
    qvSetMsgCatalogue({});
}

// A worklet names its suspension email by name; read alone, with no import to look the name up in
// the target folder, the worklet is refused with a message that names both.
TEST(LiteImportHost, AWorkletWhoseEmailIsNotInTheTextIsRefusedWithAMessage) {
    qvSetMsgCatalogue({{32209, u"[32209 %s %s]"}});
    LiteImportHost host;
    RefAssertScope asserts;
    const std::string text =
        R"(<WORKLET NAME="outer" REUSABLE="YES"><WORKLET NAME="inner" REUSABLE="NO" SUSPENSION_EMAIL="mail"/></WORKLET>)";
    const LiteRead read = liteRead(host, qvM2U(text.data(), text.size()));
    EXPECT_EQ(read.result, -1);
    EXPECT_NE(read.error.find("[32209 mail inner]"), std::string::npos) << read.error;
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    qvSetMsgCatalogue({});
}

// A field of a definition holds fields: another object a text puts inside one is refused with a
// message naming it, the field and the definition.
TEST(LiteImportHost, AnObjectInsideAFieldIsRefusedWithAMessage) {
    LiteImportHost host;
    RefAssertScope asserts;
    const std::string text =
        R"(<SOURCE NAME="orders" DATABASETYPE="Beta Files" DBDNAME="Files">)"
        R"(<SOURCEFIELD NAME="ID" DATATYPE="string" PRECISION="10"><SCHEDULER NAME="s"/></SOURCEFIELD></SOURCE>)";
    const LiteRead read = liteRead(host, qvM2U(text.data(), text.size()));
    EXPECT_EQ(read.result, -1);
    EXPECT_NE(read.error.find("SCHEDULER is not read inside the field ID of orders"), std::string::npos)
        << read.error;
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}
