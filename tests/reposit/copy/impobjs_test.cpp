// The import selection: what a control file turns into and which element fails with which
// message, the file's bounds, the folder map's checks on both paths that set a destination, the
// selection an unattended import makes, and the lookup filter it widens.

#include "reposit/copy/impobjs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reposit/copy/cntlvalid.h"
#include "reposit/copy/implkup.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/deployment/treplabl.h"
#include "reposit/deployment/trepqry.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/copy/cntlhost.h"
#include "tests/support/entitybomb.h"
#include "tests/support/temppath.h"

namespace {

// Exercises TImportObjects by two routes: control documents written to temporary files and read
// back with readFromFile, and lookup folders built in memory and handed to initialize,
// setFolderAssoc and the selection calls. Either way a test looks at the return code, the exact or
// partial log text, and the state left in the object. The message texts belong to no object here,
// so a test that compares numbered messages installs its short texts before it runs anything.
// ImpobjsHost stands for the target repository, and its names and folder ids are what the
// documents and the checks refer to.
const char* const kImpobjsDTD = TEST_DATA_DIR "/copy";
// The same vocabulary with every container open to any element, and one element no reader knows.
const char* const kImpobjsOpenDTD = TEST_DATA_DIR "/copy/open";
// The declaration names the document type by a bare file name, while the directory it is read from
// goes to readFromFile as a separate argument. The same document can therefore be run against
// either directory.
const char* const kImpobjsDocType =
    "<?xml version='1.0'?>\n<!DOCTYPE IMPORTCONTROL SYSTEM \"importcntl.dtd\">\n";

void impobjsInstallMessages() {
    // Each text is its own number followed by one %s per argument, so a log line shows which
    // message was given and its arguments in order. For example, 32302 with targ and DEST is
    // logged as "32302 targ DEST". A message raised in a test but absent here would not have this
    // form, so a new case with a new number needs an entry.
    const std::pair<int, const char16_t*> texts[] = {
        {12454, u"12454 %s"},    {32891, u"32891 %s"},    {22644, u"22644"},       {22646, u"22646 %s"},
        {32879, u"32879 %s %s"}, {32880, u"32880 %s %s"}, {32885, u"32885 %s %s"}, {32886, u"32886 %s %s"},
        {32887, u"32887 %s"},    {32888, u"32888 %s"},    {32892, u"32892 %s"},    {32302, u"32302 %s %s"},
        {32347, u"32347 %s %s"}, {58013, u"58013"},       {58014, u"58014"},       {32305, u"32305 %s %s"},
        {32309, u"32309 %s"},    {32304, u"32304 %s %s"}, {32310, u"32310 %s"},    {32311, u"32311 %s"},
        {32889, u"32889 %s"},    {32890, u"32890 %s %s"}, {32336, u"32336 %s %s"},
    };
    for (const auto& [n, text] : texts) qvSetMsgText(n, QvUString(text));
}

// A target repository with folders (one frozen), a label, a query and two object types.
class ImpobjsHost : public CntlLookupHost {
  public:
    // The target is called TARG, with a label Release and a query Recent; the documents below use
    // these names when a lookup should succeed, and names such as Gold or Gone when it should
    // fail.
    ImpobjsHost() : CntlLookupHost(u"TARG", u"Release", u"Recent") {
        // The id 21 is relied on later: the specific object case asks for the conflicts of folder
        // 21 to show that the rule was filed under Dest. Change both together.
        storeFolder(21, u"Dest");
        storeFolder(22, u"Other");
        storeFolder(23, u"Frozen", 2);
        EXPECT_EQ(initObjectTree(), 0);
        setCheckinCommentsRequired(0);
        // User 0 is accepted for Dest, while the selection tests put user 9 in its place to have
        // the same folder refused.
        setUser(new TRepUser(0, u"owner"));
    }
    // Folders by name come from the stored folders; a name none has fails.
    int findFolderId(const QvUString& name, unsigned& id) override {
        // An id of 0 counts as not found even when the search itself reports success, so a caller
        // sees 0 only together with a usable id.
        return findFolderIdByName(name.c_str(), id) != 0 || id == 0 ? -1 : 0;
    }
    int fetchFolder(unsigned folderId, TRepFolder* folder) override {
        return fetchFolderById(folderId, folder);
    }
};

// The host, log and object live for one test, as the framework builds a new fixture for each.
// Within a test they keep what earlier reads left, which is why the table tests make a fresh
// object and log for each case and share only the host.
class ImportControlFile : public ::testing::Test {
  protected:
    void SetUp() override { impobjsInstallMessages(); }

    // Writes the document unchanged, with no prolog added, and reads it into the fixture's object
    // and log. The result is -2 if the file could not be created, which keeps that apart from the
    // reader's own -1. The counter gives each call its own file name.
    int read(const std::string& document, const char* dtd = kImpobjsDTD) {
        const std::string path = processTempPath("impcntl_" + std::to_string(++files) + ".xml");
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (!f) return -2;
        std::fwrite(document.data(), 1, document.size(), f);
        std::fclose(f);
        return objects.readFromFile(QvUString(path.c_str()), QvUString(dtd), &host, &log);
    }
    // Returns the whole log since the test began, not just the part from the last read.
    std::string logged() const { return log.str().toUtf8(); }

    ImpobjsHost host;
    zostrstream log;
    TImportObjects objects;
    int files = 0;
};

// Each case is written behind the common prolog and read into a new object, then compared in three
// steps: return code, log, and the optional check of the object. A failed case must therefore also
// leave the expected message, not merely return -1.
TEST_F(ImportControlFile, DocumentsReadAsTheirElementsSay) {
    // Shared by several cases: folder Src of repository SREP goes to Dest of TARG, a folder that
    // the host does store.
    const std::string map =
        "<FOLDERMAP SOURCEFOLDERNAME='Src' SOURCEREPOSITORYNAME='SREP' "
        "TARGETFOLDERNAME='Dest' TARGETREPOSITORYNAME='TARG'/>";
    struct Case {
        const char* what;
        // Only the root element and its content; the prolog is put in front when the file is
        // written.
        std::string body;
        int rc;
        const char* log;
        // Called after failures too, so a case can show what was not taken in before the error.
        // The label case without check-in uses this to show that no folder map was stored.
        std::function<void(const TImportObjects&)> check;
        bool logPart = false;  // log is a text the log holds, not all of it
    } cases[] = {
        {"no parameters under the root", "<IMPORTCONTROL/>", -1, "has no IMPORTPARAMS element under its root",
         nullptr, true},
        {"options by their attributes",
         "<IMPORTCONTROL><IMPORTPARAMS CHECKIN_AFTER_IMPORT='yes' APPLY_DEFAULT_CONNECTION='YES' "
         "COPY_SAP_PROGRAM='no' RETAIN_GENERATED_VALUE='Y' CHECKIN_COMMENTS='c1'/></IMPORTCONTROL>",
         0, "",
         [](const TImportObjects& o) {
             // Three attributes are affirmative, spelled yes, YES and Y, and three bits are
             // expected, 0x50400 together. COPY_SAP_PROGRAM='no' adds nothing, so a fourth bit
             // here would mean that a negative answer was counted.
             EXPECT_EQ(o.getImportOptions(), 0x400u | 0x40000u | 0x10000u);
             EXPECT_EQ(o.getCheckInComments(), QvUString(u"c1"));
         }},
        {"a label without check-in fails before any folder map",
         "<IMPORTCONTROL><IMPORTPARAMS APPLY_LABEL_NAME='Release'>" + map + "</IMPORTPARAMS></IMPORTCONTROL>",
         -1, "22644\n", [](const TImportObjects& o) { EXPECT_TRUE(o.getFolderInfos().empty()); }},
        {"a label with check-in is found",
         "<IMPORTCONTROL><IMPORTPARAMS APPLY_LABEL_NAME='Release' "
         "CHECKIN_AFTER_IMPORT='YES'/></IMPORTCONTROL>",
         0, "", [](const TImportObjects& o) { EXPECT_NE(o.getLabelOnImport(), nullptr); }},
        {"a folder map gives its source folder a destination",
         "<IMPORTCONTROL><IMPORTPARAMS>" + map + "</IMPORTPARAMS></IMPORTCONTROL>", 0, "",
         [](const TImportObjects& o) {
             // The document wrote SREP and Src; asking for srep and SRC shows that the search by
             // source ignores case.
             TImportFldrInfo* info = o.getFolderInfo(u"srep", u"SRC");
             ASSERT_NE(info, nullptr);
             // The destination comes back exactly as the document spelled it.
             EXPECT_EQ(info->getDestFolderName(), QvUString(u"Dest"));
             EXPECT_EQ(info->getDestRepositoryName(), QvUString(u"TARG"));
         }},
        {"two folder maps to one destination",
         "<IMPORTCONTROL><IMPORTPARAMS>" + map +
             "<FOLDERMAP SOURCEFOLDERNAME='Src2' SOURCEREPOSITORYNAME='SREP' TARGETFOLDERNAME='DEST' "
             "TARGETREPOSITORYNAME='targ'/></IMPORTPARAMS></IMPORTCONTROL>",
         -1, "32302 targ DEST\n", nullptr},
        {"a folder map without a target repository",
         "<IMPORTCONTROL><IMPORTPARAMS><FOLDERMAP SOURCEFOLDERNAME='S' SOURCEREPOSITORYNAME='R' "
         "TARGETFOLDERNAME='Dest'/></IMPORTPARAMS></IMPORTCONTROL>",
         -1, "32892 TARGETREPOSITORYNAME\n", nullptr},
        {"a type filter adds its kind's bit",
         "<IMPORTCONTROL><IMPORTPARAMS><TYPEFILTER TYPENAME='MAPPLET'/><TYPEFILTER TYPENAME='SOURCE'/>"
         "</IMPORTPARAMS></IMPORTCONTROL>",
         0, "", [](const TImportObjects& o) { EXPECT_EQ(o.getTypeFilter(), 9u); }},
        {"a shortcut is no type filter",
         "<IMPORTCONTROL><IMPORTPARAMS><TYPEFILTER TYPENAME='SHORTCUT'/></IMPORTPARAMS></IMPORTCONTROL>", -1,
         "32888 SHORTCUT\n", nullptr},
        {"every type with reuse is the default",
         "<IMPORTCONTROL><IMPORTPARAMS><RESOLVECONFLICT><TYPEOBJECT OBJECTTYPENAME='all' RESOLUTION='reuse'/>"
         "</RESOLVECONFLICT></IMPORTPARAMS></IMPORTCONTROL>",
         0, "",
         [](const TImportObjects& o) {
             // The lower case words all and reuse are accepted, and reuse becomes the resolution
             // value 32.
             EXPECT_EQ(o.getApplyConflicts()->getDefaultResolution(), 32u);
             // A rule for all types is kept as the default resolution and not as a type rule, so
             // the set of conflicts still counts as empty.
             EXPECT_EQ(o.getApplyConflicts()->isEmpty(), 1);
         }},
        {"an unknown resolution",
         "<IMPORTCONTROL><IMPORTPARAMS><RESOLVECONFLICT><TYPEOBJECT OBJECTTYPENAME='ALL' RESOLUTION='merge'/>"
         "</RESOLVECONFLICT></IMPORTPARAMS></IMPORTCONTROL>",
         -1, "32885 merge ALL\n", nullptr},
        {"a type, a label and a query rule",
         "<IMPORTCONTROL><IMPORTPARAMS><RESOLVECONFLICT><TYPEOBJECT OBJECTTYPENAME='Session' "
         "RESOLUTION='RENAME'/>"
         "<LABELOBJECT LABELNAME='Release' RESOLUTION='REPLACE'/><QUERYOBJECT QUERYNAME='Recent' "
         "RESOLUTION='REUSE'/></RESOLVECONFLICT></IMPORTPARAMS></IMPORTCONTROL>",
         0, "",
         [](const TImportObjects& o) {
             // One rule of each kind was given, and each must be counted under its own kind only.
             // None of the three names a source folder, so unlike a specific object they need no
             // folder map.
             EXPECT_EQ(o.getApplyConflicts()->getTypeFilterCount(), 1u);
             EXPECT_EQ(o.getApplyConflicts()->getLabelsCount(), 1u);
             EXPECT_EQ(o.getApplyConflicts()->getQueryCount(), 1u);
         }},
        {"a label the repository lacks",
         "<IMPORTCONTROL><IMPORTPARAMS><RESOLVECONFLICT><LABELOBJECT LABELNAME='Gold' RESOLUTION='REPLACE'/>"
         "</RESOLVECONFLICT></IMPORTPARAMS></IMPORTCONTROL>",
         -1, "32879 Gold TARG\n", nullptr},
        {"a specific object before the map of its folder",
         "<IMPORTCONTROL><IMPORTPARAMS><RESOLVECONFLICT><SPECIFICOBJECT NAME='m1' FOLDERNAME='Src' "
         "OBJECTTYPENAME='Mapping' REPOSITORYNAME='SREP' RESOLUTION='REPLACE'/></RESOLVECONFLICT>"
         "</IMPORTPARAMS></IMPORTCONTROL>",
         -1, "32880 Src SREP\n", nullptr},
        {"a specific object after its map",
         "<IMPORTCONTROL><IMPORTPARAMS>" + map +
             "<RESOLVECONFLICT><SPECIFICOBJECT NAME='m1' FOLDERNAME='Src' OBJECTTYPENAME='Mapping' "
             "REPOSITORYNAME='SREP' RESOLUTION='REPLACE'/></RESOLVECONFLICT></IMPORTPARAMS></IMPORTCONTROL>",
         0, "",
         [](const TImportObjects& o) {
             // The rule is filed under the id of the destination folder. The document names Src,
             // the map turns that into Dest, and the host gives Dest the id 21. This is why the
             // map has to come before the rule, and why the case with the destination Gone fails
             // with 32347.
             const TConflictsByFolder* folder = o.getApplyConflicts()->getFolderConflicts(21);
             ASSERT_NE(folder, nullptr);
             ASSERT_EQ(folder->getReadConfigs().entries(), 1u);
             // REPLACE is held as the resolution value 8.
             EXPECT_EQ(folder->getReadConfigs()[0]->getResolution(), 8u);
         }},
        {"a specific object whose destination folder is missing",
         "<IMPORTCONTROL><IMPORTPARAMS><FOLDERMAP SOURCEFOLDERNAME='Src' SOURCEREPOSITORYNAME='SREP' "
         "TARGETFOLDERNAME='Gone' TARGETREPOSITORYNAME='TARG'/><RESOLVECONFLICT><SPECIFICOBJECT NAME='m1' "
         "FOLDERNAME='Src' OBJECTTYPENAME='Mapping' REPOSITORYNAME='SREP' RESOLUTION='REPLACE'/>"
         "</RESOLVECONFLICT></IMPORTPARAMS></IMPORTCONTROL>",
         -1, "32347 Gone TARG\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object per case, since options, filters and folder maps from one document would
        // otherwise still be there for the next.
        TImportObjects o;
        const std::string path = processTempPath("impcntl_case_" + std::to_string(++files) + ".xml");
        FILE* f = std::fopen(path.c_str(), "wb");
        // A fatal check leaves the whole test function, so no further case runs if a file cannot
        // be created.
        ASSERT_NE(f, nullptr);
        const std::string document = kImpobjsDocType + c.body;
        std::fwrite(document.data(), 1, document.size(), f);
        std::fclose(f);
        zostrstream caseLog;
        EXPECT_EQ(o.readFromFile(QvUString(path.c_str()), QvUString(kImpobjsDTD), &host, &caseLog), c.rc);
        if (c.logPart) {
            EXPECT_NE(caseLog.str().toUtf8().find(c.log), std::string::npos) << caseLog.str().toUtf8();
            // A partial match must also find the file's path, so the message tells the user which
            // control file was at fault.
            EXPECT_NE(caseLog.str().toUtf8().find(path), std::string::npos) << caseLog.str().toUtf8();
        } else {
            // The whole log is compared, so an empty expected text means that a successful read
            // must say nothing at all.
            EXPECT_EQ(caseLog.str().toUtf8(), c.log);
        }
        if (c.check) c.check(o);
    }
}

TEST_F(ImportControlFile, AnElementOutsideTheVocabularyIsReportedAndPassedOver) {
    // Where the installed document type lets it through, the reader itself handles what it meets.
    const std::string document =
        "<IMPORTCONTROL><IMPORTPARAMS><CUBE/><TYPEFILTER TYPENAME='SOURCE'/></IMPORTPARAMS></IMPORTCONTROL>";
    // The open document type lets CUBE pass validation, which leaves it to the reader to deal
    // with. An unknown element is logged but does not fail the read.
    EXPECT_EQ(read(document, kImpobjsOpenDTD), 0);
    EXPECT_EQ(logged(), "32891 CUBE\n");
    // The type filter stands after CUBE in the document, so its bit shows that reading went on
    // past the unknown element.
    EXPECT_EQ(objects.getTypeFilter(), 1u);
}

// Runs four documents: with and without an XML declaration, each with and without an undeclared
// attribute. None has a DOCTYPE, so a complaint about the attribute can only come from the
// document type in the directory passed to readFromFile.
TEST_F(ImportControlFile, AFileThatDeclaresNoDocumentTypeIsValidatedAgainstTheInstalledOne) {
    // The %s is a placeholder replaced by hand below, not a format for printf.
    const std::string body =
        "<IMPORTCONTROL><IMPORTPARAMS><TYPEFILTER TYPENAME='SOURCE'%s/></IMPORTPARAMS></IMPORTCONTROL>";
    for (const char* prolog : {"", "<?xml version='1.0'?>\n"}) {
        for (bool undeclared : {false, true}) {
            SCOPED_TRACE(std::string(prolog) + (undeclared ? "undeclared" : "declared"));
            std::string document = prolog + body;
            // The count 2 is the length of the placeholder. It becomes either an attribute that
            // the document type does not declare or nothing, which leaves a valid document.
            document.replace(document.find("%s"), 2, undeclared ? " COUNT='2'" : "");
            TImportObjects fresh;
            zostrstream caseLog;
            const std::string path = processTempPath("impcntl_bare_" + std::to_string(++files) + ".xml");
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(document.data(), 1, document.size(), f);
            std::fclose(f);
            const int rc =
                fresh.readFromFile(QvUString(path.c_str()), QvUString(kImpobjsDTD), &host, &caseLog);
            const std::string text = caseLog.str().toUtf8();
            if (undeclared) {
                EXPECT_EQ(rc, -1);
                EXPECT_NE(text.find("attribute 'COUNT' is not declared"), std::string::npos) << text;
                // The SOURCE filter in the same element is well formed, yet it must not be taken
                // from a document that fails validation.
                EXPECT_EQ(fresh.getTypeFilter(), 0u);
            } else {
                EXPECT_EQ(rc, 0) << text;
                EXPECT_EQ(fresh.getTypeFilter(), 1u);
            }
        }
    }
}

TEST_F(ImportControlFile, BadFilesFailCleanly) {
    // Sixty-four nested RESOLVECONFLICT elements and no DOCTYPE, so the directory passed in
    // decides who refuses them. Under the open document type validation passes and the reader logs
    // 32891; under the strict one the content model is violated first.
    std::string deep = "<IMPORTCONTROL><IMPORTPARAMS>";
    for (int i = 0; i < 64; ++i) deep += "<RESOLVECONFLICT>";
    for (int i = 0; i < 64; ++i) deep += "</RESOLVECONFLICT>";
    deep += "</IMPORTPARAMS></IMPORTCONTROL>";
    // Built only from elements that are accepted elsewhere, until the size passes the limit, so
    // that the size is the one reason to refuse it. Each filter adds 31 bytes, and the closing
    // tags come on top.
    std::string huge = std::string(kImpobjsDocType) + "<IMPORTCONTROL><IMPORTPARAMS>";
    while (huge.size() <= kMaxControlFileBytes) huge += "<TYPEFILTER TYPENAME='SOURCE'/>";
    huge += "</IMPORTPARAMS></IMPORTCONTROL>";
    const struct {
        const char* what;
        std::string document;
        // An empty text is found in any log, so those cases rest on the return code and on the
        // filter staying 0.
        const char* logPart;  // a text the log holds
        // The strict directory is the default; a case names another one only when the reader
        // itself is to meet the bad nesting.
        const char* dtd = kImpobjsDTD;
    } cases[] = {
        {"truncated", std::string(kImpobjsDocType) + "<IMPORTCONTROL><IMPORTPARAMS><FOLDERMAP SOURCEFOL", ""},
        {"larger than the bound", huge, "12454"},
        {"nested deeper than the vocabulary", deep, "32891 RESOLVECONFLICT", kImpobjsOpenDTD},
        {"nested deeper than the document type", deep, "is not allowed for content model"},
        {"an entity outside the document type",
         "<?xml version='1.0'?><!DOCTYPE IMPORTCONTROL SYSTEM \"/etc/passwd\"><IMPORTCONTROL/>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TImportObjects fresh;
        zostrstream caseLog;
        const std::string path = processTempPath("impcntl_bad_" + std::to_string(++files) + ".xml");
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(c.document.data(), 1, c.document.size(), f);
        std::fclose(f);
        EXPECT_EQ(fresh.readFromFile(QvUString(path.c_str()), QvUString(c.dtd), &host, &caseLog), -1);
        const std::string text = caseLog.str().toUtf8();
        EXPECT_EQ(text.find(c.logPart) != std::string::npos, true) << text;
        // The oversized document is full of SOURCE filters, so a 0 here shows that none was
        // applied before the size was refused.
        EXPECT_EQ(fresh.getTypeFilter(), 0u);
    }
}

// Entities, attribute defaults and declarations of the file's own would reach past the document
// type, and the costly shapes of them run for minutes: an internal subset is refused before any of
// it is read.
TEST_F(ImportControlFile, AnInternalSubsetIsRefusedWhateverItHolds) {
    // The plain content for cases where the declaration in front of it is the point. It sets no
    // attribute, so any check-in comments found later would have come from a declaration.
    const std::string params = "<IMPORTCONTROL><IMPORTPARAMS/></IMPORTCONTROL>";
    const struct {
        const char* what;
        std::string document;
        const char* logged;
    } cases[] = {
        // About 260 KB that have the parser scan 4 G characters before the root.
        {"parameter entities", parameterEntityDocument("IMPORTCONTROL", "importcntl.dtd", params),
         "internal subset"},
        {"nested entities",
         nestedEntityDocument("IMPORTCONTROL", "importcntl.dtd", "<IMPORTCONTROL>", "</IMPORTCONTROL>"),
         "internal subset"},
        {"an attribute default added to the document type",
         "<?xml version='1.0'?><!DOCTYPE IMPORTCONTROL SYSTEM \"importcntl.dtd\" "
         "[<!ATTLIST IMPORTPARAMS CHECKIN_COMMENTS CDATA 'X'>]>" +
             params,
         "internal subset"},
        {"a document type of its own",
         "<?xml version='1.0'?><!DOCTYPE IMPORTCONTROL [<!ELEMENT IMPORTCONTROL ANY>"
         "<!ATTLIST IMPORTCONTROL ZZZ CDATA #IMPLIED>]><IMPORTCONTROL ZZZ='1'/>",
         "internal subset"},
        {"a declaration that names no file", "<?xml version='1.0'?><!DOCTYPE IMPORTCONTROL>" + params,
         "names no document type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TImportObjects fresh;
        zostrstream caseLog;
        const std::string path = processTempPath("impcntl_subset_" + std::to_string(++files) + ".xml");
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(c.document.data(), 1, c.document.size(), f);
        std::fclose(f);
        // Taken after the file is written, so only the read is timed. A steady clock is not moved
        // by changes to the system time.
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(fresh.readFromFile(QvUString(path.c_str()), QvUString(kImpobjsDTD), &host, &caseLog), -1);
        // Generous: the refusal comes before the subset is read, where reading it took minutes.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        const std::string text = caseLog.str().toUtf8();
        // Only the first 2000 characters are shown on failure, since a log for these documents
        // could be very long.
        EXPECT_NE(text.find(c.logged), std::string::npos) << text.substr(0, 2000);
        // The attribute default case declares CHECKIN_COMMENTS as 'X'. Empty comments show that
        // this default never reached the object.
        EXPECT_EQ(fresh.getCheckInComments(), QvUString());
    }
}

// ---- selection ----

struct ImpobjsFolders {
    // Folder F1 of the target's repository name with a source and a mapplet; folder F2 with a
    // mapping. Unmapped, each goes to the folder of its own name.
    ImpobjsFolders() {
        // Both folders carry the target's own repository name, TARG, so without a mapping they
        // count as folders of this repository.
        f1 = add(u"TARG", u"F1");
        f2 = add(u"TARG", u"F2");
        source = entry(f1, u"s1", TLookupObject::kSourceElement);
        mapplet = entry(f1, u"mp1", TLookupObject::kMappletElement);
        mapping = entry(f2, u"m1", TLookupObject::kMappingElement);
    }
    // The folder is created here and destroyed with the list in the destructor. The returned
    // pointer is only a way to reach it and must not be deleted by the caller.
    TLookupFolder* add(const char16_t* repository, const char16_t* name) {
        auto* folder = new TLookupFolder(QvUString(repository), QvUString(name));
        folders.append(folder);
        return folder;
    }
    // The element kind is what the type filter is matched against; the kind's name is the same X
    // for all three entries, as the tests do not look at it.
    TLookupObject* entry(TLookupFolder* folder, const char16_t* name, uint32_t element) {
        auto* e = new TLookupObject(QvUString(name));
        e->setElement(QvUString(u"X"), element);
        // Takes the selected option off first, so that an option found set later was set by the
        // selection call under test.
        e->resetOptions(TLookupObject::eLkupSelected);
        EXPECT_EQ(folder->addObject(e), 0);
        e->setFolder(folder);
        return e;
    }
    // f1 and f2 point into this list and end with it. In the tests the struct is declared before
    // the TImportObjects, which is therefore destroyed first, while the folders still exist.
    ~ImpobjsFolders() { folders.clearAndDestroy(); }

    TLookupFolderList folders;
    TLookupFolder* f1;
    TLookupFolder* f2;
    TLookupObject* source;
    TLookupObject* mapplet;
    TLookupObject* mapping;
};

// Only F2 is ever given a destination; F1 stays unmapped in every case. The rows thus vary one
// folder's mapping or the filter, while the host and folders are built anew each time.
TEST(ImportSelection, TheUnattendedSelectionTakesTheKindsOfTheFilterInMatchingRepositories) {
    impobjsInstallMessages();
    const struct {
        const char* what;
        const char16_t* f2DestRepository;  // null: F2 has no destination
        // The bits are those a TYPEFILTER sets: 8 for mapplets and 1 for sources, as the document
        // test gets 9 for both. A filter of 0 means no restriction.
        uint32_t filter;
        int rc;
        const char* log;
        int sourceSelected, mappletSelected, mappingSelected;
    } cases[] = {
        {"no filter selects all of every folder without a destination", nullptr, 0, 0, "", 1, 1, 1},
        {"a destination in this repository is selected", u"targ", 0, 0, "", 1, 1, 1},
        {"a destination in a repository that cannot be had fails", u"OTHER", 0, -1, "32309 OTHER\n", 0, 0, 0},
        {"a mapplet filter selects mapplets only", nullptr, 8, 0, "", 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImpobjsHost host;
        // Gives the target folders named F1 and F2, the ones that unmapped source folders go to.
        host.storeFolder(1, u"F1");
        host.storeFolder(2, u"F2");
        ImpobjsFolders lookup;
        TImportObjects objects;
        zostrstream log;
        objects.initialize(lookup.folders);
        // The arguments are source repository, destination repository, source folder, destination
        // folder. The two repositories come first, so a swap of the middle two would still
        // compile. The targ case also shows that the destination repository is compared without
        // regard to case.
        if (c.f2DestRepository) objects.setFolderAssoc(u"TARG", c.f2DestRepository, u"F2", u"Dest");
        const int rc = objects.selectForUnattendedImport(&host, c.filter, &log);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(log.str().toUtf8(), c.log);
        // After a failure the options are not looked at, so the three zeros in the OTHER row carry
        // no expectation.
        if (rc != 0) continue;
        EXPECT_EQ(lookup.source->isOptionset(TLookupObject::eLkupSelected), c.sourceSelected);
        EXPECT_EQ(lookup.mapplet->isOptionset(TLookupObject::eLkupSelected), c.mappletSelected);
        EXPECT_EQ(lookup.mapping->isOptionset(TLookupObject::eLkupSelected), c.mappingSelected);
    }
}

TEST(ImportSelection, NothingSelectedFailsWith32311) {
    impobjsInstallMessages();
    ImpobjsHost host;
    // The folder exists both in the target and in the lookup list and only lacks objects. This
    // makes the empty selection the reason for the failure, not a missing folder.
    host.storeFolder(1, u"Empty");
    TLookupFolderList folders;
    folders.append(new TLookupFolder(u"TARG", u"Empty"));
    TImportObjects objects;
    objects.initialize(folders);
    zostrstream log;
    EXPECT_EQ(objects.selectForUnattendedImport(&host, 0, &log), -1);
    EXPECT_EQ(log.str().toUtf8(), "32311 TARG\n");
    folders.clearAndDestroy();
}

// The same map is checked first by validateFoldermap and then by applySelectedObjects. Both must
// give the same message, so that a client that skips validation is still stopped when it applies.
TEST(ImportSelection, AFrozenOrForbiddenDestinationIsRefusedOnBothPaths) {
    impobjsInstallMessages();
    const struct {
        const char* what;
        const char16_t* destination;
        uint32_t userId;
        const char* log;
    } cases[] = {
        {"frozen", u"Frozen", 0, "32310 Frozen\n"},
        {"not the user's", u"Dest", 9, "32310 Dest\n"},
        {"missing", u"Gone", 0, "32304 TARG Gone\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImpobjsHost host;
        // Takes the place of the user 0 set by the host's constructor. Id 9 has no right to Dest
        // in the eyes of both checks.
        host.setUser(new TRepUser(c.userId, u"user"));
        ImpobjsFolders lookup;
        TImportObjects objects;
        objects.initialize(lookup.folders);
        // F1 gets the destination under test and F2 gets Other. The log is compared in full, so
        // exactly one line is expected, and it must be about F1. For user 9 this also shows that
        // checking ends at the first refused folder.
        objects.setFolderAssoc(u"TARG", u"TARG", u"F1", c.destination);
        objects.setFolderAssoc(u"TARG", u"TARG", u"F2", u"Other");
        zostrstream validateLog;
        EXPECT_EQ(objects.validateFoldermap(&host, &validateLog), -1);
        EXPECT_EQ(validateLog.str().toUtf8(), c.log);
        // Only the source of F1 is chosen, so applying has to deal with the refused folder and not
        // with F2 alone.
        objects.addToImport(lookup.source);
        // A separate log, so that the message from validation cannot satisfy the comparison for
        // applying.
        zostrstream applyLog;
        EXPECT_EQ(objects.applySelectedObjects(lookup.folders, &host, &applyLog), -1);
        EXPECT_EQ(applyLog.str().toUtf8(), c.log);
        // A refused apply must not have written the destination into the lookup folder already.
        EXPECT_TRUE(lookup.f1->getDestFolderName().isEmpty());
    }
}

// When several bits are set, the widest kind decides and the others add nothing. 0x420 holds 0x400
// and 0x20 and gives 0x6FF, the result for 0x400 alone, not the 0x2FF of 0x20. In the same way
// 0x801 gives all bits, as 0x800 does. No filter also gives all bits, while 0x1 and 0x200 stay as
// they are.
TEST(ImportSelection, TheLookupFilterWidensByTheFirstKindThatMatches) {
    const struct {
        uint32_t filter;
        uint32_t widened;
    } cases[] = {
        {0, 0xFFFFFFFFu}, {0x800, 0xFFFFFFFFu}, {0x801, 0xFFFFFFFFu}, {0x400, 0x6FFu},
        {0x420, 0x6FFu},  {0x20, 0x2FFu},       {0x4, 0x5Fu},         {0x40, 0x5Fu},
        {0x8, 0x59u},     {0x10, 0x51u},        {0x1, 0x1u},          {0x200, 0x200u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TImportObjects::getLookupFilterForSilentMode(c.filter), c.widened) << std::hex << c.filter;
}

TEST(ImportSelection, DoImportFailsWithoutADocumentTypeFile) {
    // The lookup pass cannot set its parser up: the import fails cleanly.
    ImpobjsHost host;
    // Must exist before the import runs, as the check at the end reads the assertions it counted.
    RefAssertScope asserts;
    TImportObjects objects;
    // The directory /nowhere holds no document type, so the failure comes before the content of
    // in.xml matters.
    EXPECT_NE(objects.doImport(u"in.xml", u"/nowhere", &host, 8, nullptr), 0);
    // The filter passed to doImport is kept in the object even though the import failed.
    EXPECT_EQ(objects.getTypeFilter(), 8u);
    EXPECT_EQ(asserts.count(), 0u);
}

}  // namespace

// Folders leave the folder map one by one in any order; the rest keep their order and are still
// found by their names in any case, and a name taken out can be mapped again.
TEST(ImportSelection, FolderInfosTakenOutLeaveTheRestFoundAndInOrder) {
    // The destinations are the source names with _D added, so the order of the list can be read
    // from the destinations alone.
    TImportObjects objects;
    const std::u16string names[] = {u"F0", u"F1", u"F2", u"F3", u"F4", u"F5"};
    for (const auto& name : names)
        objects.setFolderAssoc(u"REP", u"REP", name.c_str(), (name + u"_D").c_str());
    // Takes one from the middle, then the first, then the last, so that removal at each position
    // is followed by further use. The first call also uses another case than the one stored.
    objects.removeFolderInfo(u"rep", u"f3");
    objects.removeFolderInfo(u"REP", u"F0");
    objects.removeFolderInfo(u"REP", u"F5");
    objects.removeFolderInfo(u"REP", u"F5");  // no longer there: nothing happens
    // Repository and folder must both match: this leaves the F1 of REP in place, as the list below
    // shows.
    objects.removeFolderInfo(u"OTHER", u"F1");
    for (const char16_t* gone : {u"F0", u"F3", u"F5"})
        EXPECT_EQ(objects.getFolderInfo(u"REP", gone), nullptr);
    std::vector<std::u16string> left;
    for (const auto& info : objects.getFolderInfos()) left.emplace_back(info->getDestFolderName().c_str());
    EXPECT_EQ(left, (std::vector<std::u16string>{u"F1_D", u"F2_D", u"F4_D"}));
    for (const char16_t* kept : {u"f1", u"F2", u"f4"}) {
        TImportFldrInfo* info = objects.getFolderInfo(u"rep", kept);
        ASSERT_NE(info, nullptr);
        // Compared without case because the info keeps the name it was mapped with: asking for f1
        // returns an info named F1.
        EXPECT_TRUE(info->getFolderName().equalsIgnoreCase(kept));
    }
    // A name mapped again after removal goes to the end of the list, not back to its old place
    // between F2 and F4. It is stored as f3 and found as F3.
    objects.setFolderAssoc(u"REP", u"REP", u"f3", u"Again");
    ASSERT_NE(objects.getFolderInfo(u"REP", u"F3"), nullptr);
    // Compares addresses: the list and the search by name must lead to the same info, not to two
    // copies.
    EXPECT_EQ(objects.getFolderInfos().back().get(), objects.getFolderInfo(u"REP", u"F3"));
    EXPECT_EQ(objects.getFolderInfo(u"REP", u"F3")->getDestFolderName(), QvUString(u"Again"));
    objects.clearAllFolderInfo();
    EXPECT_TRUE(objects.getFolderInfos().empty());
    // Clearing must empty the search by name as well as the list, or a stale entry would be found
    // here.
    EXPECT_EQ(objects.getFolderInfo(u"REP", u"F1"), nullptr);
}

// The look-up by destination follows every way a destination changes: a folder map given again,
// an info's own setters (as a client that maps folders itself calls them), infos taken out and
// the map cleared; of infos sharing a destination the first made is found.
TEST(ImportSelection, FolderInfosAreFoundByTheirDestinationAfterItChanges) {
    struct Found {
        const char16_t* repository;
        const char16_t* folder;
        const char16_t* source;  // the source folder of the info found, null for none
    };
    // One change followed by the lookups that must hold after it. A step lists both the old
    // destination, which must no longer be found, and the new one, where the change has moved
    // something.
    struct Step {
        const char* what;
        std::function<void(TImportObjects&)> change;
        std::vector<Found> found;
    };
    // Finds an info by its source folder so that a step can call its setters directly, without
    // going through setFolderAssoc. The steps capture this lambda by reference, so it has to be
    // declared before them.
    const auto info = [](TImportObjects& objects, const char16_t* folder) {
        TImportFldrInfo* found = objects.getFolderInfo(u"SRC", folder);
        EXPECT_NE(found, nullptr) << "no info for " << QvUString(folder).toUtf8();
        return found;
    };
    // The steps build on one another and cannot be reordered. F2 moves from REP/F2_D to
    // REP/Renamed and then OTHER/Renamed. F4 is then mapped there too, but F2 was made first and
    // is still the one found. Once F2 is removed the same lookup must give F4, and after F4
    // becomes Last it must give nothing.
    const Step steps[] = {
        {"mapped",
         [](TImportObjects& o) {
             for (const char16_t* f : {u"F1", u"F2", u"F3"})
                 o.setFolderAssoc(u"SRC", u"REP", f, (std::u16string(f) + u"_D").c_str());
         },
         {{u"rep", u"f1_d", u"F1"},
          {u"REP", u"F2_D", u"F2"},
          {u"REP", u"F3_D", u"F3"},
          {u"REP", u"F4_D", nullptr}}},
        {"mapped again",
         [](TImportObjects& o) { o.setFolderAssoc(u"SRC", u"OTHER", u"F1", u"Moved"); },
         {{u"REP", u"F1_D", nullptr}, {u"other", u"MOVED", u"F1"}}},
        {"folder set",
         [&](TImportObjects& o) { info(o, u"F2")->setDestFolderName(u"Renamed"); },
         {{u"REP", u"F2_D", nullptr}, {u"REP", u"renamed", u"F2"}}},
        {"repository set",
         [&](TImportObjects& o) { info(o, u"F2")->setDestRepositoryName(u"OTHER"); },
         {{u"REP", u"Renamed", nullptr}, {u"OTHER", u"Renamed", u"F2"}}},
        {"another repository",
         [&](TImportObjects& o) { info(o, u"F3")->setDestRepositoryName(u"OTHER"); },
         {{u"OTHER", u"F3_D", u"F3"}}},
        {"shared destination, later info",
         [&](TImportObjects& o) { o.setFolderAssoc(u"SRC", u"OTHER", u"F4", u"Renamed"); },
         {{u"OTHER", u"Renamed", u"F2"}}},
        {"first of shared taken out",
         [](TImportObjects& o) { o.removeFolderInfo(u"src", u"f2"); },
         {{u"OTHER", u"Renamed", u"F4"}}},
        {"left the shared destination",
         [&](TImportObjects& o) { info(o, u"F4")->setDestFolderName(u"Last"); },
         {{u"OTHER", u"Renamed", nullptr}, {u"OTHER", u"Last", u"F4"}}},
        {"taken out",
         [](TImportObjects& o) { o.removeFolderInfo(u"SRC", u"F1"); },
         {{u"OTHER", u"Moved", nullptr}}},
        {"cleared",
         [](TImportObjects& o) { o.clearAllFolderInfo(); },
         {{u"OTHER", u"F3_D", nullptr}, {u"OTHER", u"Last", nullptr}}},
        {"mapped after clearing",
         [](TImportObjects& o) { o.setFolderAssoc(u"SRC", u"REP", u"F9", u"F3_D"); },
         {{u"REP", u"F3_D", u"F9"}, {u"OTHER", u"F3_D", nullptr}}},
    };
    // One object for all steps, since each starts from the state the previous one left.
    TImportObjects objects;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(objects);
        for (const Found& f : step.found) {
            TImportFldrInfo* found = objects.getFolderInfoByDest(f.repository, f.folder);
            // A null source means that the destination must lead to no info, which catches entries
            // left behind under an old name.
            if (f.source == nullptr) {
                EXPECT_EQ(found, nullptr) << QvUString(f.folder).toUtf8();
            } else {
                ASSERT_NE(found, nullptr) << QvUString(f.folder).toUtf8();
                // Two infos can share a destination, so finding one is not enough. The source
                // folder name tells which of them it is.
                EXPECT_EQ(found->getFolderName(), QvUString(f.source)) << QvUString(f.folder).toUtf8();
            }
        }
    }
}
