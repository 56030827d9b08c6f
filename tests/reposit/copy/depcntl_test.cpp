// The deployment control file: what a document turns into, which element fails and with which
// message, what a failed read leaves behind, the checks the elements share, the document's
// bounds and entities, and the control objects through the archive hostile-input table.

#include "reposit/copy/depcntl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reposit/copy/cntlvalid.h"
#include "reposit/deployment/treplabl.h"
#include "reposit/deployment/trepqry.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/copy/cntlhost.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/entitybomb.h"
#include "tests/support/hostilebytes.h"
#include "tests/support/temppath.h"

namespace {

// The path runs from the test data folder back to the DTD beside the reader's own sources, so
// these tests validate against that document type and not a copy. A change to it can move failures
// from the reader to the parser or back.
const char* const kDepcntlDTD = TEST_DATA_DIR "/../../reposit/copy/depcntl.dtd";
// The same vocabulary with every container open to any element, and one element no reader knows.
const char* const kDepcntlOpenDTD = TEST_DATA_DIR "/copy/open/depcntl.dtd";
// Prefix for a document that names its DTD by bare file name. That name is matched with whatever
// TDeployControl::init was given; a path, an address or a parent folder in its place is refused,
// as the failure table below shows.
const char* const kDepcntlDocType = "<?xml version='1.0'?>\n<!DOCTYPE DEPLOYPARAMS SYSTEM \"depcntl.dtd\">\n";

// Message texts that show each number with its arguments.
void depcntlInstallMessages() {
    // Number and arguments are the whole text, so a test can look for "32881 EXISTING TARG" and
    // pin the message, its arguments and their order without depending on product wording. The
    // count of %s has to match what the reader passes. Number 51112 is expected further down but
    // gets no text here, so those cases look for the bare number.
    const std::pair<int, const char16_t*> texts[] = {
        {12454, u"12454 %s"},    {32891, u"32891 %s"},    {22645, u"22645"},       {22643, u"22643"},
        {22665, u"22665"},       {22666, u"22666"},       {32884, u"32884 %s %s"}, {22642, u"22642 %s %s"},
        {32882, u"32882 %s"},    {32879, u"32879 %s %s"}, {32880, u"32880 %s %s"}, {32881, u"32881 %s %s"},
        {32883, u"32883 %s %s"}, {22607, u"22607 %s"},    {58013, u"58013"},       {58014, u"58014"},
        {32886, u"32886 %s %s"}, {32887, u"32887 %s"},    {32888, u"32888 %s"},
    };
    for (const auto& [n, text] : texts) qvSetMsgText(n, QvUString(text));
}

// The log holds QvUString text; UTF-8 in a std::string lets the tests use find and print the log
// when an expectation fails.
std::string depcntlLog(const zostrstream& log) {
    return log.str().toUtf8();
}

// Shared setting for the tests that read a document: a source and a target repository with known
// folders and labels, a log, and read() to pass a document through a real file. init and
// getDeployParams are called on the class and not on the control member, so the repositories, the
// log, the DTD and the current parameters are not tied to one control object.
class DeployControlFile : public ::testing::Test {
  protected:
    // The stored names decide the expected results below. Folder and label look-ups ignore case,
    // which is why the documents spell some of these names differently. The label named NULL
    // exists so that a reserved word can be reported and still be found, and Frozen_Targ carries
    // state 2, the one an override target is refused for.
    void SetUp() override {
        depcntlInstallMessages();
        src.storeFolder(11, u"Shared_Src");
        src.storeFolder(12, u"Other_Src");
        src.storeNamedObject(95, u"Release", 501);
        src.storeNamedObject(95, u"NULL", 502);
        targ.storeFolder(21, u"Existing");
        targ.storeFolder(22, u"Shared_Targ");
        targ.storeFolder(23, u"Frozen_Targ", 2);
        targ.storeNamedObject(95, u"Prod", 601);
        // The pointers are kept for later reads, which write to this log without being handed it
        // again. A test that wants another log, DTD or pair of repositories calls init again
        // before it reads.
        TDeployControl::init(&src, &targ, &log, QvUString(kDepcntlDTD));
    }

    // Writes the document to a file of its own and reads it.
    int read(const std::string& document) {
        // The counter gives successive reads within a test different file names. It restarts with
        // each fixture object, so a later test may reuse a name; mode "wb" then truncates the old
        // content.
        const std::string path = processTempPath("deploy_" + std::to_string(++files) + ".xml");
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        // The reader answers 0 or -1 in these tests, so -2 keeps a file that could not be created
        // from passing as an expected refusal.
        if (!f) return -2;
        std::fwrite(document.data(), 1, document.size(), f);
        // Closing flushes the buffered bytes. Without it the reader could open a short or empty
        // file and fail for the wrong reason.
        std::fclose(f);
        // A named object is needed because c_str() points into it, and that buffer has to last for
        // the whole call.
        const QvUString name(path.c_str());
        return control.getInputFromFile(name.c_str());
    }

    TRefRepository src{u"SRC"};
    TRefRepository targ{u"TARG"};
    // Default log for tests that read once or twice. The table tests give init a new log per case
    // instead.
    zostrstream log;
    TDeployControl control;
    int files = 0;
};

// A null name is no error: the read succeeds without a file, logs nothing and still produces a
// parameters object, so callers can use getDeployParams the same way as after a real document.
TEST_F(DeployControlFile, ANullNameGivesEveryDefault) {
    ASSERT_EQ(control.getInputFromFile(nullptr), 0);
    const TDeployParams* p = TDeployControl::getDeployParams();
    ASSERT_NE(p, nullptr);
    // The default word 0xD1 is the bits 0x80, 0x40, 0x10 and 0x01. The flag case in the next test
    // starts from this same value, so a changed default has to be changed in both places.
    EXPECT_EQ(p->getFlags(), 0xD1u);
    EXPECT_EQ(p->isFolderReadOnly(), 1);
    EXPECT_NE(p->retainWfVarPerVals(), 0u);
    EXPECT_EQ(p->retainMapVarPerVals(), 0u);
    EXPECT_TRUE(p->getServerName().isEmpty());
    EXPECT_TRUE(p->getNewName().isEmpty());
    EXPECT_TRUE(p->getReplacedFolderName().isEmpty());
    EXPECT_TRUE(p->getSrcLabelName().isEmpty());
    // Null here means that no list was made, which differs from an empty list: a document with a
    // bare DEPLOYFOLDER and no OVERRIDEFOLDER does get a list. Code that walks the overrides has
    // to test the pointer first.
    EXPECT_EQ(p->getOverrideFolders(), nullptr);
    EXPECT_TRUE(log.str().isEmpty());
}

// Runs one document per row through the strict DTD and compares the return code, the log and, for
// a successful read, the resulting parameters. Rows that expect -1 pass the document type but
// break a rule the reader checks against the repositories or between attributes.
TEST_F(DeployControlFile, DocumentsReadAsTheirElementsSay) {
    struct Case {
        const char* what;
        std::string body;  // after the document type
        int rc;
        const char* logged;  // a text the log must hold; empty: the log stays empty
        std::function<void(const TDeployParams&)> check;
    } cases[] = {
        {"flags by their attributes",
         "<DEPLOYPARAMS COPYDEPENDENCY='no' COPYMAPVARPERVALS='yes' LATESTVERSIONONLY='Yes' "
         "RETAINGENERATEDVAL='Y' "
         "COPYPROGRAMINFO='TRUE' RETAINSERVERNETVALS='YES' COPYWFLOWSESSLOGS=''/>",
         0, "",
         [](const TDeployParams& p) {
             // Worked through: 0xD1 without 0x10, 0x40 and 0x01 leaves 0x80, and adding 0x02 and
             // 0x20 gives 0xA2. 'Yes' counts as yes in mixed case, while 'Y', 'TRUE' and the empty
             // string count as no, so an attribute that is present with such a value switches a
             // default off.
             EXPECT_EQ(p.getFlags(), (0xD1u & ~0x10u & ~0x40u & ~0x01u) | 0x02u | 0x20u);
             EXPECT_EQ(p.copyDependency(), 0u);
             EXPECT_NE(p.isLatestVersionOnly(), 0u);
         }},
        {"a new folder without a name attribute",
         "<DEPLOYPARAMS><DEPLOYFOLDER COPYASREADONLY='no'/></DEPLOYPARAMS>", 0, "",
         [](const TDeployParams& p) {
             // An absent NEWFOLDERNAME is accepted and leaves the name empty, while the next row
             // shows that the attribute written with an empty value fails with 22645. The reader
             // must therefore tell absent from empty.
             EXPECT_TRUE(p.getNewName().isEmpty());
             EXPECT_EQ(p.isFolderReadOnly(), 0);
             ASSERT_NE(p.getOverrideFolders(), nullptr);
         }},
        {"an empty new folder name", "<DEPLOYPARAMS><DEPLOYFOLDER NEWFOLDERNAME=''/></DEPLOYPARAMS>", -1,
         "22645", nullptr},
        {"a new folder name that exists",
         "<DEPLOYPARAMS><DEPLOYFOLDER NEWFOLDERNAME='EXISTING'/></DEPLOYPARAMS>", -1, "32881 EXISTING TARG",
         nullptr},
        {"a replace folder and its retain bits",
         "<DEPLOYPARAMS><DEPLOYFOLDER NEWFOLDERNAME='Fresh'><REPLACEFOLDER FOLDERNAME='existing' "
         "RETAINWFLOWVARPERVALS='no' RETAINMAPVARPERVALS='yes' "
         "MODIFIEDMANUALLY='YES'/></DEPLOYFOLDER></DEPLOYPARAMS>",
         0, "",
         [](const TDeployParams& p) {
             EXPECT_EQ(p.getNewName(), QvUString(u"Fresh"));
             // The folder is stored as "Existing" and found without regard to case, but the
             // parameters keep the document's spelling. Later comparisons of this name must ignore
             // case as well.
             EXPECT_EQ(p.getReplacedFolderName(), QvUString(u"existing"));
             // This bit is on by default, so 'no' has to clear it; the map variable bit on the
             // next line is off by default and has to be set. Together they show that the
             // attributes work in both directions.
             EXPECT_EQ(p.retainWfVarPerVals(), 0u);
             EXPECT_NE(p.retainMapVarPerVals(), 0u);
             EXPECT_NE(p.isManuallyModified(), 0u);
         }},
        {"a replace folder without a name",
         "<DEPLOYPARAMS><DEPLOYFOLDER><REPLACEFOLDER/></DEPLOYFOLDER></DEPLOYPARAMS>", -1, "22643", nullptr},
        {"a replace folder that is missing",
         "<DEPLOYPARAMS><DEPLOYFOLDER><REPLACEFOLDER FOLDERNAME='Gone'/></DEPLOYFOLDER></DEPLOYPARAMS>", -1,
         "32880 Gone TARG", nullptr},
        {"a global source folder type in lower case",
         "<DEPLOYPARAMS><DEPLOYFOLDER><OVERRIDEFOLDER SOURCEFOLDERNAME='Shared_Src' "
         "SOURCEFOLDERTYPE='global' "
         "TARGETFOLDERNAME='Shared_Targ'/></DEPLOYFOLDER></DEPLOYPARAMS>",
         0, "32883 Shared_Src SRC",
         [](const TDeployParams& p) {
             // A failed ASSERT inside this lambda leaves the lambda alone, so the remaining rows
             // still run. The source repository is not a local one, so asking for a global folder
             // writes 32883 and the read goes on to succeed; a logged message does not imply a
             // failed read.
             ASSERT_NE(p.getOverrideFolders(), nullptr);
             ASSERT_EQ(p.getOverrideFolders()->entries(), 1u);
             EXPECT_EQ((*p.getOverrideFolders())[0]->getSrcFolderType(),
                       static_cast<uint32_t>(kDeployGlobalFolder));
         }},
        {"a shared folder type",
         "<DEPLOYPARAMS><DEPLOYFOLDER><OVERRIDEFOLDER SOURCEFOLDERNAME='Shared_Src' "
         "SOURCEFOLDERTYPE='shared' "
         "TARGETFOLDERNAME='Shared_Targ'/></DEPLOYFOLDER></DEPLOYPARAMS>",
         -1, "32884 Shared_Src shared", nullptr},
        {"two overrides whose sources differ only in case",
         "<DEPLOYPARAMS><DEPLOYFOLDER><OVERRIDEFOLDER SOURCEFOLDERNAME='Shared_Src' "
         "TARGETFOLDERNAME='Shared_Targ'/>"
         "<OVERRIDEFOLDER SOURCEFOLDERNAME='SHARED_SRC' "
         "TARGETFOLDERNAME='Existing'/></DEPLOYFOLDER></DEPLOYPARAMS>",
         -1, "32882 SHARED_SRC", nullptr},
        {"two overrides of one name and two types",
         "<DEPLOYPARAMS><DEPLOYFOLDER><OVERRIDEFOLDER SOURCEFOLDERNAME='Shared_Src' "
         "TARGETFOLDERNAME='Shared_Targ' "
         "MODIFIEDMANUALLY='yes'/><OVERRIDEFOLDER SOURCEFOLDERNAME='SHARED_SRC' SOURCEFOLDERTYPE='GLOBAL' "
         "TARGETFOLDERNAME='Existing'/></DEPLOYFOLDER></DEPLOYPARAMS>",
         0, "32883",
         [](const TDeployParams& p) {
             ASSERT_NE(p.getOverrideFolders(), nullptr);
             // Two overrides clash when both the source name, ignoring case, and the source type
             // agree. Here the second one is GLOBAL, so both are kept in document order; the row
             // before this one has equal types and fails with 32882.
             ASSERT_EQ(p.getOverrideFolders()->entries(), 2u);
             // The getter returns the masked bit, 8, and not 1. The second override lacks the
             // attribute and gives 0, so the flag belongs to one override and does not carry over
             // to the next.
             EXPECT_EQ((*p.getOverrideFolders())[0]->isManuallyModified(), 8u);
             EXPECT_EQ((*p.getOverrideFolders())[1]->isManuallyModified(), 0u);
         }},
        {"an override onto a frozen target",
         "<DEPLOYPARAMS><DEPLOYFOLDER><OVERRIDEFOLDER SOURCEFOLDERNAME='Shared_Src' "
         "TARGETFOLDERNAME='Frozen_Targ'/>"
         "</DEPLOYFOLDER></DEPLOYPARAMS>",
         -1, "22607 Frozen_Targ[TARG]", nullptr},
        {"a source move label without a name",
         "<DEPLOYPARAMS><DEPLOYGROUP><APPLYLABEL SOURCEMOVELABEL='YES'/></DEPLOYGROUP></DEPLOYPARAMS>", -1,
         "22665", nullptr},
        {"a target move label without a name",
         "<DEPLOYPARAMS><DEPLOYGROUP><APPLYLABEL TARGETMOVELABEL='yes'/></DEPLOYGROUP></DEPLOYPARAMS>", -1,
         "22666", nullptr},
        {"a source label that exists",
         "<DEPLOYPARAMS><DEPLOYGROUP CLEARSRCDEPLOYGROUP='YES'><APPLYLABEL SOURCELABELNAME='release' "
         "SOURCEMOVELABEL='YES'/></DEPLOYGROUP></DEPLOYPARAMS>",
         0, "",
         [](const TDeployParams& p) {
             // Again the document's spelling is kept, although the label is stored as "Release".
             EXPECT_EQ(p.getSrcLabelName(), QvUString(u"release"));
             EXPECT_EQ(p.isSrcMoveLabel(), 1);
             // The document names a source label and no target label, so the target id has to stay
             // 0 and must not pick up the source label's 501.
             EXPECT_EQ(p.getTargLabelId(), 0u);
             EXPECT_EQ(p.isClearSrcDepGrp(), 1);
         }},
        {"a target label keeps its id",
         "<DEPLOYPARAMS><DEPLOYGROUP><APPLYLABEL TARGETLABELNAME='Prod'/></DEPLOYGROUP></DEPLOYPARAMS>", 0,
         "", [](const TDeployParams& p) { EXPECT_EQ(p.getTargLabelId(), 601u); }},
        {"a label that does not exist",
         "<DEPLOYPARAMS><DEPLOYGROUP><APPLYLABEL TARGETLABELNAME='Nope'/></DEPLOYGROUP></DEPLOYPARAMS>", -1,
         "32879 Nope TARG", nullptr},
        {"a reserved-word label is reported and looked up",
         "<DEPLOYPARAMS><DEPLOYGROUP><APPLYLABEL SOURCELABELNAME='NULL'/></DEPLOYGROUP></DEPLOYPARAMS>", 0,
         "51112", [](const TDeployParams& p) { EXPECT_EQ(p.getSrcLabelName(), QvUString(u"NULL")); }},
        {"an override under a group",
         "<DEPLOYPARAMS><DEPLOYGROUP><OVERRIDEFOLDER SOURCEFOLDERNAME='Shared_Src' "
         "TARGETFOLDERNAME='Shared_Targ'/>"
         "</DEPLOYGROUP></DEPLOYPARAMS>",
         0, "",
         [](const TDeployParams& p) {
             ASSERT_NE(p.getOverrideFolders(), nullptr);
             EXPECT_EQ(p.getOverrideFolders()->entries(), 1u);
         }},
        {"a folder name of 80 characters",
         "<DEPLOYPARAMS><DEPLOYFOLDER NEWFOLDERNAME='" + std::string(80, 'f') + "'/></DEPLOYPARAMS>", -1,
         "58014", nullptr},
    };
    // The last row's name of 80 characters is one over the limit: the name checks further down
    // accept 79 and refuse 80 with 58014.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new log per row, handed over through init, keeps one row's messages from satisfying or
        // spoiling the check of another.
        zostrstream caseLog;
        TDeployControl::init(&src, &targ, &caseLog, QvUString(kDepcntlDTD));
        EXPECT_EQ(read(kDepcntlDocType + c.body), c.rc);
        const std::string written = depcntlLog(caseLog);
        // An empty expectation is strict in this table: the log must be empty, so an unexpected
        // warning on a good document fails the row.
        if (*c.logged)
            EXPECT_NE(written.find(c.logged), std::string::npos) << written;
        else
            EXPECT_EQ(written, "");
        // A failed read leaves the earlier parameters in place, so looking at them after -1 would
        // test a previous row's document.
        if (c.rc == 0 && c.check) {
            ASSERT_NE(TDeployControl::getDeployParams(), nullptr);
            c.check(*TDeployControl::getDeployParams());
        }
    }
}

// Reads one good document, then a series of bad ones, and requires that the current parameters
// stay the same object with the same content. This lets a caller go on with the last good
// parameters after an error.
TEST_F(DeployControlFile, AFailedReadKeepsTheCurrentParameters) {
    ASSERT_EQ(read(std::string(kDepcntlDocType) + "<DEPLOYPARAMS DEFAULTSERVERNAME='Node1'/>"), 0);
    const TDeployParams* good = TDeployControl::getDeployParams();
    ASSERT_NE(good, nullptr);
    // Rows without a fourth value use the strict DTD through the member's default. Rows with the
    // open DTD get wrong nesting past the parser, which is the way to reach the reader's own 32891
    // check; under the strict one the parser reports first. The late failure row sets Node2 before
    // it breaks, so writing into the current object during a read would show up.
    struct Case {
        const char* what;
        std::string document;
        const char* logged;
        // The nesting the reader checks itself, where a lax document type lets it through.
        const char* dtd = kDepcntlDTD;
    } cases[] = {
        {"an unknown element", "<DEPLOYPARAMS><DEPLOYTHING/></DEPLOYPARAMS>", "32891 DEPLOYTHING",
         kDepcntlOpenDTD},
        {"an unknown element the document type refuses", "<DEPLOYPARAMS><DEPLOYTHING/></DEPLOYPARAMS>",
         "no declaration found for element 'DEPLOYTHING'"},
        {"an element under the wrong parent",
         "<DEPLOYPARAMS><REPLACEFOLDER FOLDERNAME='Existing'/></DEPLOYPARAMS>", "32891 REPLACEFOLDER",
         kDepcntlOpenDTD},
        {"a label pair under a folder",
         "<DEPLOYPARAMS><DEPLOYFOLDER><APPLYLABEL SOURCELABELNAME='Release'/></DEPLOYFOLDER></DEPLOYPARAMS>",
         "32891 APPLYLABEL", kDepcntlOpenDTD},
        {"a nested parameters element",
         "<DEPLOYPARAMS><DEPLOYGROUP><DEPLOYPARAMS/></DEPLOYGROUP></DEPLOYPARAMS>", "32891 DEPLOYPARAMS",
         kDepcntlOpenDTD},
        {"a late failure after good elements",
         "<DEPLOYPARAMS DEFAULTSERVERNAME='Node2'><DEPLOYFOLDER NEWFOLDERNAME='Fresh'/>"
         "<DEPLOYGROUP><APPLYLABEL TARGETMOVELABEL='YES'/></DEPLOYGROUP></DEPLOYPARAMS>",
         "22666"},
        {"a document type naming a path",
         "<?xml version='1.0'?><!DOCTYPE DEPLOYPARAMS SYSTEM \"/etc/passwd\"><DEPLOYPARAMS/>", ""},
        {"a document type naming an address",
         "<?xml version='1.0'?><!DOCTYPE DEPLOYPARAMS SYSTEM "
         "\"http://127.0.0.1:9/depcntl.dtd\"><DEPLOYPARAMS/>",
         ""},
        {"a document type one folder up",
         "<?xml version='1.0'?><!DOCTYPE DEPLOYPARAMS SYSTEM \"../depcntl.dtd\"><DEPLOYPARAMS/>", ""},
        {"an external entity",
         "<?xml version='1.0'?><!DOCTYPE DEPLOYPARAMS SYSTEM \"depcntl.dtd\" [<!ENTITY e SYSTEM "
         "\"/etc/hostname\">]><DEPLOYPARAMS DEFAULTSERVERNAME='&e;'/>",
         ""},
        // The reader ignores attributes it does not know; only the document type refuses this one.
        {"an attribute the document type does not declare",
         std::string(kDepcntlDocType) + "<DEPLOYPARAMS BOGUS='1'/>", ""},
        {"the same without a document type", "<?xml version='1.0'?>\n<DEPLOYPARAMS BOGUS='1'/>",
         "attribute 'BOGUS' is not declared"},
        {"no document element of that name", "<DEPLOYGROUP/>", ""},
        {"too many elements",
         "<DEPLOYPARAMS>" +
             [] {
                 // The groups alone equal kMaxControlElements, and the root element makes one
                 // more, which takes the document just over the bound. The row after it exceeds
                 // the byte bound in the same manner: the comment alone fills kMaxControlFileBytes
                 // and the tags add the rest.
                 std::string groups;
                 for (size_t i = 0; i < kMaxControlElements; ++i) groups += "<DEPLOYGROUP/>";
                 return groups;
             }() +
             "</DEPLOYPARAMS>",
         "12454"},
        {"a file above the size bound",
         "<DEPLOYPARAMS><!--" + std::string(kMaxControlFileBytes, '-') + "--></DEPLOYPARAMS>", "12454"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zostrstream caseLog;
        TDeployControl::init(&src, &targ, &caseLog, QvUString(c.dtd));
        // ASSERT and not EXPECT, because a read that went through would install new parameters and
        // the checks on the old pointer below would lose their meaning.
        ASSERT_EQ(read(c.document), -1);
        EXPECT_EQ(TDeployControl::getDeployParams(), good);
        EXPECT_EQ(good->getServerName(), QvUString(u"Node1"));
        // Unlike in the table above, an empty text here means that the log is not checked. Those
        // rows fix the refusal and leave its wording open.
        if (*c.logged)
            EXPECT_NE(depcntlLog(caseLog).find(c.logged), std::string::npos) << depcntlLog(caseLog);
    }
    // A document without DEPLOYPARAMS is refused with a line that says so.
    zostrstream noParams;
    TDeployControl::init(&src, &targ, &noParams, QvUString(kDepcntlDTD));
    EXPECT_EQ(read("<DEPLOYGROUP/>"), -1);
    EXPECT_NE(depcntlLog(noParams).find("has no DEPLOYPARAMS root element"), std::string::npos)
        << depcntlLog(noParams);
}

// Entities, attribute defaults and declarations of the file's own would reach past the document
// type, and the costly shapes of them run for minutes: an internal subset is refused before any of
// it is read.
TEST_F(DeployControlFile, AnInternalSubsetIsRefusedWhateverItHolds) {
    // The rows differ in cost and shape but expect one refusal, made on the presence of a subset
    // and not on its content. The last row has neither a subset nor a file name, and gets a
    // message of its own.
    const struct {
        const char* what;
        std::string document;
        const char* logged;
    } cases[] = {
        // About 93 KB that expand an entity 99,000 times where no text is allowed.
        {"nested entities",
         nestedEntityDocument("DEPLOYPARAMS", "depcntl.dtd", "<DEPLOYPARAMS>", "</DEPLOYPARAMS>"),
         "internal subset"},
        // About 190 KB that deliver an attribute default 10,000 times.
        {"attribute defaults",
         attributeDefaultDocument("DEPLOYPARAMS", "depcntl.dtd", "DEPLOYFOLDER", "<DEPLOYPARAMS>",
                                  "</DEPLOYPARAMS>"),
         "internal subset"},
        // About 260 KB that have the parser scan 4 G characters before the root.
        {"parameter entities", parameterEntityDocument("DEPLOYPARAMS", "depcntl.dtd", "<DEPLOYPARAMS/>"),
         "internal subset"},
        {"an attribute list added to the document type",
         "<?xml version='1.0'?><!DOCTYPE DEPLOYPARAMS SYSTEM \"depcntl.dtd\" "
         "[<!ATTLIST DEPLOYPARAMS ZZZ CDATA #IMPLIED>]><DEPLOYPARAMS ZZZ='1'/>",
         "internal subset"},
        {"a document type of its own",
         "<?xml version='1.0'?><!DOCTYPE DEPLOYPARAMS [<!ELEMENT DEPLOYPARAMS ANY>"
         "<!ATTLIST DEPLOYPARAMS ZZZ CDATA #IMPLIED>]><DEPLOYPARAMS ZZZ='1'/>",
         "internal subset"},
        {"a declaration that names no file",
         "<?xml version='1.0'?><!DOCTYPE DEPLOYPARAMS><DEPLOYPARAMS ZZZ='1'/>", "names no document type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zostrstream caseLog;
        // The host's DTD is available in each row, so a refusal cannot come from a document type
        // that was not found.
        TDeployControl::init(&src, &targ, &caseLog, QvUString(kDepcntlDTD));
        // steady_clock does not jump when the system time is set, so the measured span is real
        // elapsed time.
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(read(c.document), -1);
        // Generous: the refusal comes before the subset is read, where reading it took minutes.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        EXPECT_NE(depcntlLog(caseLog).find(c.logged), std::string::npos)
            << depcntlLog(caseLog).substr(0, 2000);
        // A message about entity expansion would mean that the parser had begun to expand and
        // stopped at a limit. Its absence shows that the refusal came earlier.
        EXPECT_EQ(depcntlLog(caseLog).find("entity expansion"), std::string::npos) << depcntlLog(caseLog);
    }
}

// One document is read twice, first with no DTD location and then with a folder, so the differing
// results come from what the host passed to init and not from the document.
TEST_F(DeployControlFile, TheDocumentTypeComesFromTheHostOnly) {
    const std::string document = std::string(kDepcntlDocType) + "<DEPLOYPARAMS DEFAULTSERVERNAME='Node3'/>";
    // None given: a named file is refused.
    TDeployControl::init(&src, &targ, &log, QvUString());
    EXPECT_EQ(read(document), -1);
    // The message carries the file name the document asked for, which tells the user which DTD
    // could not be supplied.
    EXPECT_NE(depcntlLog(log).find("12454 depcntl.dtd"), std::string::npos) << depcntlLog(log);
    // A folder that holds it under one of its names.
    const std::string folder = processTempPath("dtd_folder");
    ::mkdir(folder.c_str(), 0700);
    // The document asks for depcntl.dtd while the copy is called deploycntl.dtd, so the read below
    // succeeds through the other accepted name and not by a plain match.
    const std::string copy = folder + "/deploycntl.dtd";
    {
        FILE* in = std::fopen(kDepcntlDTD, "rb");
        FILE* out = std::fopen(copy.c_str(), "wb");
        ASSERT_TRUE(in && out);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, out);
        // Both streams are closed before the read so that the copied DTD is complete on disk.
        std::fclose(in);
        std::fclose(out);
    }
    // The same parameter of init takes a DTD file elsewhere in these tests and a folder here; the
    // reader has to handle both.
    TDeployControl::init(&src, &targ, &log, QvUString(folder.c_str()));
    ASSERT_EQ(read(document), 0);
    EXPECT_EQ(TDeployControl::getDeployParams()->getServerName(), QvUString(u"Node3"));
    // The file goes first because rmdir removes empty folders and fails on others.
    std::remove(copy.c_str());
    ::rmdir(folder.c_str());
}

// Maps a folder to a name that differs in case alone, once with one repository on both sides and
// once with two, to show that the rule depends on the repositories as well as on the names.
TEST_F(DeployControlFile, AGroupMayNotMapAFolderOntoItselfInOneRepository) {
    const std::string document = std::string(kDepcntlDocType) +
                                 "<DEPLOYPARAMS><DEPLOYGROUP><OVERRIDEFOLDER SOURCEFOLDERNAME='Existing' "
                                 "TARGETFOLDERNAME='EXISTING'/></DEPLOYGROUP></DEPLOYPARAMS>";
    // The same object is passed as source and target, which is what makes the two spellings mean
    // one folder.
    TDeployControl::init(&targ, &targ, &log, QvUString(kDepcntlDTD));
    EXPECT_EQ(read(document), -1);
    // The target name comes first in this message and the source name second; the different
    // spellings make the order visible.
    EXPECT_NE(depcntlLog(log).find("22642 EXISTING Existing"), std::string::npos) << depcntlLog(log);
    // Between two repositories the same names are no mistake.
    TDeployControl::init(&targ, &src, &log, QvUString(kDepcntlDTD));
    // targ is now the source, and src already holds a Shared_Src from SetUp. With the folder on
    // both sides, the read cannot fail because a folder is not found, so the result depends on the
    // name rule.
    targ.storeFolder(24, u"Shared_Src");
    EXPECT_EQ(read(std::string(kDepcntlDocType) +
                   "<DEPLOYPARAMS><DEPLOYGROUP><OVERRIDEFOLDER SOURCEFOLDERNAME='Shared_Src' "
                   "TARGETFOLDERNAME='SHARED_SRC'/></DEPLOYGROUP></DEPLOYPARAMS>"),
              0);
}

// Calls the validator directly, without a document, to fix its return codes and which repository
// calls it makes. The later steps change the fake repositories' type, results and links, so their
// order matters.
TEST(ControlChecks, NamesFoldersAndFiltersAreCheckedAsEachSays) {
    depcntlInstallMessages();
    TRefRepository local(u"LOCAL");
    TRefRepository global(u"GLOBAL");
    local.storeFolder(5, u"Plain");
    local.storeFolder(6, u"Frozen", 2);
    TControlValidator check;
    // Three results have to be told apart: 1 accepts the name, 0 refuses it for being empty or
    // over 79 characters, and -1 reports a reserved word. The deployment reader goes on after -1,
    // as the NULL label row above shows.
    struct NameCase {
        QvUString name;
        uint32_t type;
        int result;
        const char* logged;
    } names[] = {
        {QvUString(std::u16string(79, u'a')), 29, 1, ""},
        {QvUString(std::u16string(80, u'a')), 29, 0, "58014"},
        {QvUString(), 29, 0, "58013"},
        {QvUString(u"NULL"), 95, -1, "51112"},
        {QvUString(u"Node_1"), 41, 1, ""},
    };
    for (const NameCase& c : names) {
        zostrstream log;
        EXPECT_EQ(check.checkName(c.name, c.type, &log, -1, nullptr), c.result) << c.name.toUtf8();
        EXPECT_NE(depcntlLog(log).find(c.logged), std::string::npos) << depcntlLog(log);
        // find with an empty text succeeds on any log, so the line above proves nothing for
        // accepted names. This check makes sure that they log nothing.
        if (!*c.logged) EXPECT_TRUE(log.str().isEmpty());
    }

    // The global flag on a repository that is not local: reported, accepted, nothing looked up.
    zostrstream log;
    // The fourth argument asks for the global folder and the fifth is the state to refuse, with -1
    // cast to unsigned meaning none.
    EXPECT_EQ(check.isFolderExist(u"Plain", &local, &log, 1, 2), -1);
    EXPECT_NE(depcntlLog(log).find("32883 Plain LOCAL"), std::string::npos);
    EXPECT_EQ(local.callCount("findFolderIdByName"), 0);
    // On a local repository the folder is looked for in its global one, connected first.
    local.setRepositoryType(3);
    // The link to the global repository has to be set before the next look-up, which searches
    // there and finds "Common" under the name "common".
    local.setGlobalRepository(&global);
    global.storeFolder(9, u"Common");
    EXPECT_EQ(check.isFolderExist(u"common", &local, &log, 1, static_cast<unsigned>(-1)), 1);
    EXPECT_EQ(global.callCount("connectRepository"), 1);
    // With the connection made to fail, the result is -1 and not 0, so a caller can tell an
    // unreachable repository from a folder that is not there.
    global.setResult("connectRepository", -1);
    EXPECT_EQ(check.isFolderExist(u"common", &local, &log, 1, static_cast<unsigned>(-1)), -1);
    local.setGlobalRepository(nullptr);
    // With no refused state the folder is never fetched, so a frozen one passes.
    EXPECT_EQ(check.isFolderExist(u"Frozen", &local, &log, 0, static_cast<unsigned>(-1)), 1);
    // The count is taken before the next call, which passes state 2 as refused and therefore
    // depends on the folder's state. Frozen was stored with 2, so that call answers 0 where this
    // one answered 1.
    EXPECT_EQ(local.callCount("fetchFolderById"), 0);
    EXPECT_EQ(check.isFolderExist(u"Frozen", &local, &log, 0, 2), 0);
    // A listing that answers 0 leaves every name new.
    EXPECT_EQ(check.isFolderNew(u"plain", &local, &log), 0);
    local.setResult("listFolders", -1);
    EXPECT_EQ(check.isFolderNew(u"plain", &local, &log), 1);

    // The odd start value shows that a successful call really writes the mask: it ends as 1, not
    // 99.
    uint32_t mask = 99;
    zostrstream filterLog;
    EXPECT_EQ(check.getFilterType(u"SHORTCUT", mask, &filterLog), -1);
    EXPECT_NE(depcntlLog(filterLog).find("32888 SHORTCUT"), std::string::npos);
    EXPECT_EQ(check.getFilterType(u"SOURCE", mask, &filterLog), 0);
    EXPECT_EQ(mask, 1u);
}

// The look-ups' repository, with label "Gold" and query "Recent".
class DepcntlLookupHost : public CntlLookupHost {
  public:
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    DepcntlLookupHost() : CntlLookupHost(u"LOOK", u"Gold", u"Recent") { EXPECT_EQ(initObjectTree(), 0); }
};

// Looks up a known and an unknown name of each kind in turn. One log serves the whole test, and
// the comparison at the end needs the failures in exactly this order.
TEST(ControlChecks, LabelsQueriesAndTypesAreFoundByName) {
    depcntlInstallMessages();
    DepcntlLookupHost host;
    TControlValidator check;
    zostrstream log;
    TRepLabel* label = nullptr;
    EXPECT_EQ(check.getLabelObject(u"gold", &host, label, &log), 0);
    ASSERT_NE(label, nullptr);
    // A found label is handed over through the reference and belongs to the caller. The pointer is
    // stale after the delete; the next call fails and must reset it to null, which the check after
    // that call confirms.
    delete label;
    EXPECT_EQ(check.getLabelObject(u"Silver", &host, label, &log), -1);
    EXPECT_EQ(label, nullptr);
    TRepQuery* query = nullptr;
    EXPECT_EQ(check.getQueryObject(u"recent", &host, query, &log), 0);
    ASSERT_NE(query, nullptr);
    // Queries follow the same ownership rule as labels: the caller deletes a found one, and a
    // failed look-up leaves null.
    delete query;
    EXPECT_EQ(check.getQueryObject(u"Old", &host, query, &log), -1);
    EXPECT_EQ(query, nullptr);
    uint32_t type = 99;
    EXPECT_EQ(check.getObjectType(u"session", &host, type, &log), 0);
    EXPECT_EQ(type, 68u);
    EXPECT_EQ(check.getObjectType(u"Cube", &host, type, &log), -1);
    // A failed type look-up overwrites the earlier 68 with 0, so the output does not keep a type
    // from a previous call.
    EXPECT_EQ(type, 0u);
    // The answer is 7 and not 1, so this call returns more than a yes or no; compare it with 0
    // instead of with 1.
    EXPECT_EQ(check.isLabelExist(u"Gold", &host, &log), 7u);
    // An exact comparison, so the successful look-ups must have written nothing and each failure
    // exactly one line.
    EXPECT_EQ(depcntlLog(log), "32879 Silver LOOK\n32886 Old LOOK\n32887 Cube\n");
}

// Fixes the rule behind the flag row of the document table: the word yes in any case is true, and
// other values, the empty one included, are false without an error.
TEST(ControlChecks, BooleanAttributesAreTrueOnlyForYes) {
    const struct {
        const char16_t* value;
        int expected;
    } cases[] = {{u"YES", 1}, {u"yes", 1}, {u"Yes", 1}, {u"Y", 0}, {u"TRUE", 0}, {u"", 0}, {u"NO", 0}};
    for (const auto& c : cases) {
        TXMLAttributeLite attribute(QvUString(u"COPYDEPENDENCY"), QvUString(c.value));
        // The reader is given the attribute's address, so the attribute is declared first and
        // outlives it.
        TXmlImpAttributeLite reader(&attribute);
        EXPECT_EQ(reader.getBoolValue(), c.expected) << QvUString(c.value).toUtf8();
        // The id depends on the attribute's name, so it is 479 for good and bad values alike.
        EXPECT_EQ(reader.getAttributeID(), 479);
    }
}

// Fills the folder, replace, override and label parts from one document, writes the tree to
// archive bytes and reads it back, then uses those bytes as the starting point for damaged input.
TEST_F(DeployControlFile, ATreeReadFromAFileSurvivesTheArchive) {
    ASSERT_EQ(
        read(
            std::string(kDepcntlDocType) +
            "<DEPLOYPARAMS DEFAULTSERVERNAME='Node1'><DEPLOYFOLDER NEWFOLDERNAME='Fresh'>"
            "<REPLACEFOLDER FOLDERNAME='Existing'/><OVERRIDEFOLDER SOURCEFOLDERNAME='Shared_Src' "
            "TARGETFOLDERNAME='Shared_Targ'/></DEPLOYFOLDER><DEPLOYGROUP><APPLYLABEL TARGETLABELNAME='Prod'/>"
            "</DEPLOYGROUP></DEPLOYPARAMS>"),
        0);
    const TDeployParams* p = TDeployControl::getDeployParams();
    const msgs_test::Bytes bytes = msgs_test::writeRoot(*p);
    auto back = msgs_test::readRoot(bytes);
    // This pointer looks into the tree that back holds, so back has to stay in scope. The name
    // hides the fixture's read() from here on.
    auto* read = msgs_test::as<TDeployParams>(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getReplacedFolderName(), QvUString(u"Existing"));
    EXPECT_EQ(read->getTargLabelId(), 601u);
    ASSERT_NE(read->getOverrideFolders(), nullptr);
    EXPECT_EQ(read->getOverrideFolders()->entries(), 1u);
    // Writing the copy again must give identical bytes, which also covers stored fields that the
    // checks above do not name.
    EXPECT_EQ(msgs_test::writeRoot(*read), bytes);
    expectHostileBytesReadOrFailWithoutHarm(
        bytes, [](const msgs_test::Bytes& b) { return msgs_test::readRoot(b); },
        [](const TObject& o) { return msgs_test::writeRoot(o); });
    // The archive creates objects through their runtime class. The base class of the control
    // objects is registered but yields no instance, so code that creates by class id has to expect
    // null.
    EXPECT_EQ(QvRuntimeClassManager::getRuntimeClass(CLASSID_TControlObject)->CreateObject(), nullptr);
}

}  // namespace
