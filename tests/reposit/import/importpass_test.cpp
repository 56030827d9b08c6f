// The import manager's steps around the passes: the lookup pass over a file or a stream, the
// refusals (document-model mode, a second import meanwhile), folder look-ups, the nested import's
// pass selection, and the import object manager's settings of a folder's copy.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/foldcache.h"
#include "reposit/copy/implkup.h"
#include "reposit/copy/impobjs.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/import/icachemanager.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/import/importmgr.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "tests/host/refassert.h"
#include "tests/host/reffeedback.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/xml/xmlhelp_host.h"

namespace {

// Documents are validated against it: one that declares the objects' nested elements too.
const QvUString kDtdDir(TEST_DATA_DIR "/xml/endtoend/sample");

// A repository with the object types the lookup pass names and one folder, "F" (id 5).
class PassHost : public TRefRepository {
  public:
    xh::TableNRTS registry;
    explicit PassHost(const QvUChar* name = u"R") : TRefRepository(name) {
        registry.types = {{QvUString(u"Oracle"), 4}, {QvUString(u"Flat File"), 9}};
        setDbTypeRegistry(&registry);
        EXPECT_EQ(initObjectTree(), 0);
    }
    ~PassHost() override { setDbTypeRegistry(nullptr); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        const std::pair<unsigned, const QvUChar*> rows[] = {
            {1, u"Source Definition"}, {2, u"Target Definition"}, {21, u"Mapping"}, {44, u"Mapplet"},
            {68, u"Session"},          {70, u"Worklet"},          {71, u"Workflow"}};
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
    int findFolderId(const QvUString& name, unsigned& id) override {
        if (!name.equalsIgnoreCase(QvUString(u"F"))) return -1;
        id = 5;
        return 0;
    }
    int fetchFolder(unsigned id, TRepFolder* folder) override {
        if (id != 5) return -1;
        folder->setFolderName(QvUString(u"F"));
        folder->setFolderId(5);
        return 0;
    }
};

std::string document(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE QUARVELIN SYSTEM \"trelmoss.dtd\">\n<QUARVELIN>"
           "<REPOSITORY NAME=\"R\" CODEPAGE=\"UTF-8\">" +
           body + "</REPOSITORY></QUARVELIN>";
}

const std::string kTwoSources = document(
    "<FOLDER NAME=\"F\"><SOURCE NAME=\"s1\" DBDNAME=\"d\"/><SOURCE NAME=\"s2\" DBDNAME=\"d\"/></FOLDER>");

// A stream that counts how often it is rewound to its start: once per parse of the import.
class CountingBuf : public std::stringbuf {
  public:
    explicit CountingBuf(const std::string& text) : std::stringbuf(text) {}
    int rewinds = 0;

  protected:
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        if (pos == pos_type(0)) ++rewinds;
        return std::stringbuf::seekpos(pos, which);
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        if (off == 0 && dir == std::ios_base::beg) ++rewinds;
        return std::stringbuf::seekoff(off, dir, which);
    }
};

struct StreamImport {
    explicit StreamImport(const std::string& text) : buf(text), in(&buf), manager(&in, kDtdDir) {
        manager.setTargetReposit(&host);
        manager.setMessageStream(&log);
        manager.setImportOptions(TImportManager::eNoCRCCheck);
    }
    PassHost host;
    CountingBuf buf;
    std::istream in;
    zostrstream log;
    TImportManager manager;
    int lookup() { return manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), nullptr, nullptr); }
    bool said(const char* text) const { return log.str().toUtf8().find(text) != std::string::npos; }
};

// A target folder cache with the folder's id.
class FolderFiveCache : public TCacheManager {
  public:
    explicit FolderFiveCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    unsigned getSubjectId() const override { return 5; }

  private:
    TRepositoryBase* m_repository;
};

size_t entriesOf(TImportManager& manager) {
    size_t count = 0;
    if (RWTPtrOrderedVector<TLookupFolder>* folders = manager.getLkupFldrList())
        for (TLookupFolder* folder : *folders) count += folder->size();
    return count;
}

}  // namespace

TEST(ImportManagerSettings, OptionsAddAndRemoveBitsAndAnImportWithoutFoldersDoesNothing) {
    PassHost host;
    TImportManager manager(QvUString(u"absent.xml"), kDtdDir);
    manager.setTargetReposit(&host);
    manager.setImportOptions(0x1);
    manager.setImportOptions(0x2);
    EXPECT_EQ(manager.getImportOptions(), 0x3u);
    manager.resetImportOptions(0x1);
    EXPECT_EQ(manager.getImportOptions(), 0x2u);
    // Nobody answers the copies' questions unless the host says so.
    EXPECT_EQ(manager.getImportMode(), unsigned(TCopyObjects::RunUnattended));
    EXPECT_EQ(manager.getThresholdPercent(), 90u);
    RefAssertScope asserts;
    EXPECT_EQ(manager.doImport(nullptr), 0);
    EXPECT_EQ(manager.getImportCacheMgr(), nullptr);
    EXPECT_EQ(manager.getLkupFolder(QvUString(u"R"), QvUString(u"F")), nullptr);
    EXPECT_EQ(manager.doesConflictExistInFolder(QvUString(u"R"), QvUString(u"F")), 1);
    EXPECT_EQ(manager.resolveConflictsByFolder(QvUString(u"R"), QvUString(u"F"), 0), -1);
    EXPECT_EQ(asserts.count(), 0u);
}

// Every pass reads a stream from its start: a second lookup finds the same entries again.
TEST(ImportLookup, AStreamIsReadFromItsStartEachTime) {
    StreamImport run(kTwoSources);
    ASSERT_EQ(run.lookup(), 0) << run.log.str().toUtf8();
    EXPECT_EQ(entriesOf(run.manager), 2u);
    run.in.get();  // whatever the stream was left at
    ASSERT_EQ(run.lookup(), 0);
    EXPECT_EQ(entriesOf(run.manager), 2u);
    EXPECT_EQ(run.buf.rewinds, 2);
    // Destination names are compared ignoring case.
    ASSERT_EQ(run.manager.getLkupFldrList()->entries(), 1u);
    TLookupFolder* folder = (*run.manager.getLkupFldrList())[0];
    folder->setDestRepositoryName(QvUString(u"R"));
    folder->setDestFolderName(QvUString(u"F"), &run.host, nullptr);
    EXPECT_EQ(run.manager.getLkupFolder(QvUString(u"r"), QvUString(u"f")), folder);
    EXPECT_EQ(run.manager.getLkupFolder(5), folder);
    EXPECT_EQ(run.manager.getLkupFolder(77), nullptr);
}

// A document that does not parse, read from a stream or from a file, is reported once: to the
// host's feedback when it gave one, else in the log.
TEST(ImportLookup, AFailedLookupSetsItsBitAndReports32013Once) {
    xh::MessageTexts texts{{{32013, u"E32013"}}};
    for (const bool fromStream : {true, false}) {
        for (const bool withFeedback : {true, false}) {
            SCOPED_TRACE(std::string(fromStream ? "a stream" : "a file") +
                         (withFeedback ? ", feedback" : ""));
            std::istringstream text("<FOLDER NAME=\"F\"><SOURCE NAME=\"s1\"");
            PassHost host;
            zostrstream log;
            RefImportFeedBack feedback;
            std::unique_ptr<TImportManager> manager =
                fromStream ? std::make_unique<TImportManager>(&text, kDtdDir)
                           : std::make_unique<TImportManager>(QvUString(TEST_DATA_DIR "/xml/malformed.xml"),
                                                              kDtdDir);
            manager->setTargetReposit(&host);
            manager->setMessageStream(&log);
            if (withFeedback) manager->setProgressHandler(&feedback);
            EXPECT_EQ(manager->doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), nullptr, nullptr), -1);
            EXPECT_NE(manager->getError() & TImportManager::eLookupFailed, 0u);
            const std::string written = log.str().toUtf8();
            size_t inLog = 0;
            for (size_t at = written.find("E32013"); at != std::string::npos;
                 at = written.find("E32013", at + 1))
                ++inLog;
            const std::vector<QvUString> errors = feedback.texts("error");
            const size_t toHost =
                static_cast<size_t>(std::count(errors.begin(), errors.end(), QvUString(u"E32013")));
            EXPECT_EQ(std::make_pair(inLog, toHost), withFeedback ? std::make_pair(size_t{0}, size_t{1})
                                                                  : std::make_pair(size_t{1}, size_t{0}))
                << written;
        }
    }
}

TEST(ImportLookup, AMissingDocumentTypeFileFailsWith32101) {
    xh::MessageTexts texts{{{32101, u"E32101 %s"}}};
    PassHost host;
    zostrstream log;
    TImportManager manager(QvUString(u"any.xml"), QvUString(TEST_DATA_DIR "/xml/absent.dtd"));
    manager.setTargetReposit(&host);
    manager.setMessageStream(&log);
    EXPECT_EQ(manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), nullptr, nullptr), -1);
    EXPECT_NE(log.str().toUtf8().find("E32101"), std::string::npos);
    EXPECT_EQ(manager.getLkupFldrList(), nullptr);
}

// In document-model mode nothing is read: the steps fail and say so rather than importing
// nothing and reporting success.
TEST(ImportLookup, DocumentModelModeRefusesTheImport) {
    xh::MessageTexts texts{{{32101, u"E32101 %s"}}};
    StreamImport run(kTwoSources);
    run.manager.setDOMParse();
    EXPECT_EQ(run.lookup(), -1);
    EXPECT_TRUE(run.said("E32101"));
    EXPECT_EQ(run.buf.rewinds, 0);
    // The parser itself reads nothing in that mode.
    TImportParser& parser = run.manager.getParser();
    TLookupFolderList folders;
    TLookupHandler handler(0xFFF, &folders, nullptr);
    ASSERT_EQ(parser.setSAXHandler(&handler), 0);
    EXPECT_EQ(parser.parseStream(run.in), 0);
    EXPECT_EQ(parser.removeSAXHandler(&handler), 0);
    EXPECT_TRUE(folders.isEmpty());
}

// The import's state is process-wide: an import started while another runs is refused, saying so
// (not that its parser could not be set up), and the running one goes on unharmed.
TEST(ImportLookup, ASecondImportStartedMeanwhileIsRefused) {
    xh::MessageTexts texts{{{32101, u"E32101 %s"}, {51002, u"E51002 %s"}}};
    struct StartAnother : TLookupFeedback {
        int isCancelled() override {
            if (result == 1) {
                StreamImport second(kTwoSources);
                result = second.lookup();
                refused = second.said("E51002 The import is refused: another import is running") &&
                          !second.said("E32101");
                secondEntries = entriesOf(second.manager);
            }
            return 0;
        }
        int result = 1;
        bool refused = false;
        size_t secondEntries = 99;
    } another;
    StreamImport first(kTwoSources);
    EXPECT_EQ(first.manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), nullptr, &another), 0);
    EXPECT_EQ(another.result, -1);
    EXPECT_TRUE(another.refused);
    EXPECT_EQ(another.secondEntries, 0u);
    EXPECT_EQ(entriesOf(first.manager), 2u);
    // Once the first is over, another may run.
    StreamImport later(kTwoSources);
    EXPECT_EQ(later.lookup(), 0);
}

// A nested import reads the document once per pass that has objects: with none, not at all.
TEST(ImportNested, APassWithoutObjectsReadsNothing) {
    StreamImport run(document("<FOLDER NAME=\"F\"></FOLDER>"));
    ASSERT_EQ(run.lookup(), 0);
    EXPECT_EQ(run.buf.rewinds, 1);
    RWTPtrOrderedVector<TLookupFolder> folders(1);
    for (TLookupFolder* folder : *run.manager.getLkupFldrList()) {
        folder->setDestFolderName(QvUString(u"F"), &run.host, nullptr);
        folder->setDestRepositoryName(QvUString(u"R"));
        folders.append(folder);
    }
    ASSERT_EQ(folders.entries(), 1u);
    run.manager.setImportCacheMgr(new TImportRepositCache());
    run.manager.getImportCacheMgr()->setRepository(&run.host);
    FolderFiveCache target(&run.host);
    run.manager.getImportCacheMgr()->setTargetCacheMgr(QvUString(u"F"), 5, &target);
    TImportRepositCache* cache = run.manager.createIntermediateCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(run.manager.getIntermediateCache(), cache);
    RefAssertScope asserts;
    EXPECT_EQ(run.manager.importObjects(folders, cache, 0), 0);
    EXPECT_EQ(run.buf.rewinds, 1);
    EXPECT_EQ(asserts.count(), 0u);
    // The nested manager left the folders and the cache to their owners.
    EXPECT_EQ(run.manager.getLkupFldrList()->entries(), 1u);
    EXPECT_EQ(run.manager.getIntermediateCache(), cache);
    // Nor did it tear down the shared parser: the outer import still reads with it.
    TLookupFolderList again;
    TLookupHandler handler(0xFFF, &again, nullptr);
    TImportParser& parser = run.manager.getParser();
    ASSERT_EQ(parser.setSAXHandler(&handler), 0);
    run.in.clear();
    run.in.seekg(0);
    EXPECT_EQ(parser.parseStream(run.in), 0);
    EXPECT_EQ(parser.removeSAXHandler(&handler), 0);
    EXPECT_EQ(again.entries(), 1u);
    EXPECT_EQ(asserts.count(), 0u);
    again.clearAndDestroy();
}

namespace {

// A copy that records whether it was finished.
class RecordingCopy : public TCopyObjects {
  public:
    int finished = 0;
    void finishObjects() override { ++finished; }
};

}  // namespace

// The copy's shared-object option follows the folder's repositories and the import options.
TEST(ImportObjectManager, RegisteringAFolderSetsItsCopyFromTheImportOptions) {
    struct Case {
        const QvUChar* destRepository;
        unsigned options;
        unsigned expectSet;
        unsigned expectClear;
    } cases[] = {
        {u"R", 0, 0x2000000, 0},
        {u"OTHER", 0, 0, 0x2000000},
        {u"OTHER", TImportManager::eSharedAcrossRepositories, 0x2000000, 0},
        {u"R",
         TImportManager::eCopyOption1000000 | TImportManager::eCopyOption4000 |
             TImportManager::eCopyOption8000000,
         0x2000000 | 0x1000000 | 0x4000 | 0x8000000, 0},
    };
    for (const Case& c : cases) {
        PassHost host;
        FolderFiveCache target(&host);
        TImportManager manager(QvUString(u"any.xml"), kDtdDir);
        manager.setTargetReposit(&host);
        manager.setImportOptions(c.options);
        manager.setImportCacheMgr(new TImportRepositCache());
        manager.getImportCacheMgr()->setRepository(&host);
        TLookupFolder folder(QvUString(u"R"), QvUString(u"F"));
        folder.setDestFolderName(QvUString(u"F"), &host, nullptr);
        folder.setDestRepositoryName(QvUString(c.destRepository));
        auto* entry = new TLookupObject(QvUString(u"s"), QvUString(u"d"), QvUString(u"Source Definition"));
        ASSERT_EQ(folder.addObject(entry), 0);
        auto* copy = new RecordingCopy();
        copy->setImportMode();
        manager.getObjectManager()->registerFolder(&folder, copy, &target);
        ASSERT_EQ(folder.getCopyObjects(), copy);
        EXPECT_EQ(copy->getGlobalCopyOptions() & c.expectSet, c.expectSet) << c.options;
        EXPECT_EQ(copy->getGlobalCopyOptions() & c.expectClear, 0u) << c.options;
        EXPECT_NE(copy->getDeepCopy(), nullptr);
        EXPECT_EQ(copy->getTargetCopyCacheMgr(), &target);
        // A host that set no mode gets copies that answer their own questions.
        EXPECT_EQ(copy->getRunMode(), unsigned(TCopyObjects::RunUnattended));
        EXPECT_EQ(copy->isRunModeInteractive(), 0);
        RWTPtrOrderedVector<TRepositObject> entries(1);
        folder.reset(entries);
        entries.clearAndDestroy();
    }
}

// Finishing calls finishObjects on the folders' copies, except with option 0x100.
TEST(ImportObjectManager, FinishingHonoursTheNoFinishOption) {
    for (unsigned options : {0u, unsigned(TImportManager::eNoFinishObjects)}) {
        PassHost host;
        FolderFiveCache target(&host);
        TImportManager manager(QvUString(u"any.xml"), kDtdDir);
        manager.setTargetReposit(&host);
        manager.setImportOptions(options);
        manager.setImportCacheMgr(new TImportRepositCache());
        manager.getImportCacheMgr()->setRepository(&host);
        auto* folder = new TLookupFolder(QvUString(u"R"), QvUString(u"F"));
        folder->setDestFolderName(QvUString(u"F"), &host, nullptr);
        folder->setDestRepositoryName(QvUString(u"R"));
        auto* entry = new TLookupObject(QvUString(u"s"), QvUString(u"d"), QvUString(u"Source Definition"));
        entry->setOptions(TLookupObject::eLkupSelected);
        ASSERT_EQ(folder->addObject(entry), 0);
        ASSERT_EQ(folder->isDependentFolder(), 0);
        auto* copy = new RecordingCopy();
        copy->setImportMode();
        EXPECT_EQ(0, manager.registerForImport(folder, copy));
        manager.getObjectManager()->finishImport();
        EXPECT_EQ(copy->finished, options == 0 ? 1 : 0) << options;
    }
}

namespace {

// The host an import writes into: a user who owns folder "F" and may read and write it; with
// sequences, the copy can draw the imported objects' new ids.
class RunHost : public PassHost {
  public:
    explicit RunHost(bool sequences = true) {
        auto* user = new TRepUser;  // the repository's
        user->setUserId(1);
        setUser(user);
        if (sequences) useSequences();
    }
    int fetchFolder(unsigned id, TRepFolder* folder) override {
        if (PassHost::fetchFolder(id, folder) != 0) return -1;
        folder->setOwnerId(1);
        folder->setPermissions(TRepFolder::PARTY_OWNER, TRepFolder::PERM_READ);
        folder->setPermissions(TRepFolder::PARTY_OWNER, TRepFolder::PERM_WRITE);
        return 0;
    }
};

}  // namespace

// A whole import of selected objects over a stream ends with status 7, with no misuse reported.
// When the batch copy cannot draw new ids it fails (status 6, bit 0x1000), and each object the
// import built is freed once, by whichever import folder cache still lists it (run under ASan).
TEST(ImportRun, AnImportEndsWithStatusSeven) {
    struct Case {
        bool sequences;
        int result;
        bool failedStatus;
    } cases[] = {{true, 0, false}, {false, -1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequences ? "with sequences" : "without sequences");
        // The host and its folder's cache outlive the import, which refers to both.
        RunHost host(c.sequences);
        TFolderCacheManager target(&host, 5, 0);
        ASSERT_EQ(target.connect(), 0);
        StreamImport run(kTwoSources);
        run.manager.setTargetReposit(&host);
        run.manager.setTargetCacheMgr(&target);
        RefImportFeedBack feedback;
        run.manager.setProgressHandler(&feedback);
        TImportObjects selection;
        ASSERT_EQ(run.manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), &selection, nullptr), 0);
        selection.markSelectAll();
        RefAssertScope asserts;
        const int result = run.manager.doImport(&selection);
        std::string statuses;
        for (int s : feedback.statuses) statuses += std::to_string(s) + " ";
        EXPECT_EQ(result, c.result) << statuses << run.log.str().toUtf8();
        ASSERT_FALSE(feedback.statuses.empty());
        EXPECT_EQ(feedback.statuses.back(), 7) << statuses;
        const bool failed =
            std::find(feedback.statuses.begin(), feedback.statuses.end(), 6) != feedback.statuses.end();
        EXPECT_EQ(failed, c.failedStatus) << statuses;
        EXPECT_EQ((run.manager.getError() & TImportManager::eEndCopyFailed) != 0, c.failedStatus);
        std::string sites;
        for (const RefAssertReport& r : asserts.reports())
            sites += r.file + ":" + std::to_string(r.line) + "\n";
        EXPECT_EQ(asserts.count(), 0u) << sites;
    }
}

namespace {

// A stream that can only be read forward, a few bytes at a time, as a pipe or a socket is: it
// cannot be put back to its start, and it counts the bytes it gave.
class ForwardOnlyBuf : public std::streambuf {
  public:
    explicit ForwardOnlyBuf(std::string text) : m_text(std::move(text)) {}
    size_t given = 0;

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (given >= m_text.size()) return traits_type::eof();
        const size_t n = std::min<size_t>(7, m_text.size() - given);
        setg(m_text.data() + given, m_text.data() + given, m_text.data() + given + n);
        given += n;
        return traits_type::to_int_type(*gptr());
    }

  private:
    std::string m_text;
};

}  // namespace

// A stream that cannot seek is read once: the lookup and every pass of the import read what the
// first read kept, and the import is whole. Beyond the import's byte bound it is refused by the
// count of what was read, and no more than one byte past the bound is taken from it.
TEST(ImportRun, AStreamThatCannotSeekIsReadOnceAndImports) {
    RunHost host;
    TFolderCacheManager target(&host, 5, 0);
    ASSERT_EQ(target.connect(), 0);
    ForwardOnlyBuf buf(kTwoSources);
    std::istream in(&buf);
    zostrstream log;
    TImportManager manager(&in, kDtdDir);
    manager.setTargetReposit(&host);
    manager.setTargetCacheMgr(&target);
    manager.setMessageStream(&log);
    manager.setImportOptions(TImportManager::eNoCRCCheck);
    TImportObjects selection;
    ASSERT_EQ(manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), &selection, nullptr), 0)
        << log.str().toUtf8();
    EXPECT_EQ(entriesOf(manager), 2u);
    selection.markSelectAll();
    RefAssertScope asserts;
    EXPECT_EQ(manager.doImport(&selection), 0) << log.str().toUtf8();
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_EQ(buf.given, kTwoSources.size());

    for (const unsigned long long bound : {20ULL, 150ULL}) {
        SCOPED_TRACE(bound);
        PassHost small;
        ForwardOnlyBuf longer(kTwoSources);
        std::istream from(&longer);
        zostrstream said;
        TImportManager refused(&from, kDtdDir);
        refused.setTargetReposit(&small);
        refused.setMessageStream(&said);
        refused.setImportLimits(TImportManager::kDefaultMaxImportObjects, bound);
        EXPECT_EQ(refused.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), nullptr, nullptr), -1);
        const std::string text = said.str().toUtf8();
        EXPECT_NE(text.find("Import refused: the document has more than the " + std::to_string(bound) +
                            " bytes one import may take"),
                  std::string::npos)
            << text;
        EXPECT_LE(longer.given, bound + 1 + 6);
    }
}

// A warning names its object, and a run of one warning is cut short: of each message number the
// first five lines are written and one line says how many more were left out. The lookup pass's
// duplicates alike.
TEST(ImportRun, WarningsNameTheirObjectAndARunOfThemIsSummedUp) {
    // The library's own texts, as a host without a catalogue of its own sees them.
    const int ownTexts = qvUseDefaultMsgTexts(1);
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    {
        std::string sources = "<SOURCE NAME=\"s\" DBDNAME=\"d\"/>";
        for (int i = 0; i < 8; ++i) sources += "<SOURCE NAME=\"S\" DBDNAME=\"D\"/>";
        StreamImport run(document("<FOLDER NAME=\"F\">" + sources + "</FOLDER>"));
        run.lookup();
        const std::string log = run.log.str().toUtf8();
        EXPECT_EQ(count(log, "Duplicate: S, SOURCE"), 5u) << log;
        EXPECT_EQ(count(log, "Duplicate"), 5u) << log;
        EXPECT_EQ(
            count(log, "3 more messages 32265 of the lookup were left out of the log after the first 5"), 1u)
            << log;
    }
    const std::string attribute = "<TABLEATTRIBUTE NAME=\"a\" VALUE=\"1\"/>";
    std::string attributes;
    for (int i = 0; i < 8; ++i) attributes += attribute;
    RunHost host;
    TFolderCacheManager target(&host, 5, 0);
    ASSERT_EQ(target.connect(), 0);
    StreamImport run(
        document("<FOLDER NAME=\"F\"><SOURCE NAME=\"s1\" DBDNAME=\"d\" DATABASETYPE=\"Oracle\">" +
                 attributes + "</SOURCE><SOURCE NAME=\"s2\" DBDNAME=\"d\" DATABASETYPE=\"Oracle\">" +
                 attribute + "</SOURCE></FOLDER>"));
    run.manager.setTargetReposit(&host);
    run.manager.setTargetCacheMgr(&target);
    TImportObjects selection;
    ASSERT_EQ(run.manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), &selection, nullptr), 0)
        << run.log.str().toUtf8();
    selection.markSelectAll();
    // The messages are what is checked, whatever the import answers.
    (void)run.manager.doImport(&selection);
    const std::string log = run.log.str().toUtf8();
    EXPECT_EQ(count(log, "No table attributes"), 5u) << log;
    EXPECT_EQ(count(log, "No table attributes: s1"), 5u) << log;
    EXPECT_EQ(count(log, "4 more warnings 32067 of this pass were left out of the log after the first 5"), 1u)
        << log;
    qvUseDefaultMsgTexts(ownTexts);
}

namespace {

// An object of the import with its own version properties.
class VersionedObject : public TRepositObject {
  public:
    mutable TRepVersionProps props;
    uint32_t getObjectType() const override { return 1; }
    QvUString getDispName() const override { return QvUString(u"s"); }
    int isReusable() const override { return 1; }
    TRepVersionProps* getVersionProps(int) const override { return &props; }
};

// A folder cache of the import that records its saves and names one modified object.
class RecordingFolderCache : public TImportFolderCache {
  public:
    RecordingFolderCache() : TImportFolderCache(QvUString(u"F"), 5) {}
    std::vector<unsigned> saves;
    TRepositObject* modified = nullptr;
    int saveModifiedData(zostream*, unsigned flags) override {
        saves.push_back(flags);
        return 0;
    }
    int getAllModifiedObjects(RWTValOrderedVector<TRepositObject*>& objects) override {
        if (modified != nullptr) objects.append(modified);
        return 0;
    }
};

}  // namespace

// A batch whose objects are all skipped still ends its copy (an empty one) and, with 0x1000,
// saves the folder; only with 0x400 are the saved objects given the check-in comments.
TEST(ImportObjectManager, AnAllSkippedBatchStillEndsItsCopyAndSaves) {
    struct Case {
        unsigned options;
        bool engine;  // whether the copy keeps its import engine, without which ending it fails
        int result;
        std::vector<unsigned> saves;
        const char* comments;
    } cases[] = {
        {0, true, 0, {}, "before"},
        {TImportManager::eSaveEachBatch, true, 0, {2}, "before"},
        {TImportManager::eSaveEachBatch | TImportManager::eCheckIn, true, 0, {3}, ""},
        {TImportManager::eSaveEachBatch, false, -1, {}, "before"},
    };
    for (const Case& c : cases) {
        // Outlive the manager, whose copy graph refers to them.
        VersionedObject object;
        RecordingFolderCache saved;
        PassHost host;
        FolderFiveCache target(&host);
        TImportManager manager(QvUString(u"any.xml"), kDtdDir);
        manager.setTargetReposit(&host);
        manager.setTargetCacheMgr(&target);
        manager.setImportOptions(c.options);
        manager.setImportCacheMgr(new TImportRepositCache());
        manager.getImportCacheMgr()->setRepository(&host);
        auto* folder = new TLookupFolder(QvUString(u"R"), QvUString(u"F"));
        folder->setDestFolderName(QvUString(u"F"), &host, nullptr);
        folder->setDestRepositoryName(QvUString(u"R"));
        auto* entry = new TLookupObject(QvUString(u"s"), QvUString(u"d"), QvUString(u"Source Definition"));
        entry->setObjectType(1);
        entry->setOptions(TLookupObject::eLkupSelected);
        ASSERT_EQ(folder->addObject(entry), 0);
        entry->setFolder(folder);
        auto* copy = new TCopyObjects();
        copy->setImportMode();
        EXPECT_EQ(0, manager.registerForImport(folder, copy));
        ASSERT_EQ(folder->getCopyObjects(), copy);
        copy->initializeToCopy();
        TCopyGraph* graph = copy->getCopyGraph();
        ASSERT_NE(graph, nullptr);
        graph->buildGraphHash();
        EXPECT_EQ(graph->addObject(entry, 0), 1);
        ASSERT_NE(graph->findNode(entry, nullptr), nullptr);
        graph->addToHash(graph->findNode(entry, nullptr));
        object.props.setComments(QvUString(u"before"));
        entry->setObject(&object, 0, 1);
        registerInCopyGraph(entry, copy);
        setNodeCopyOption(entry, TCopyGraphNode::Skipped);
        ASSERT_NE(isNodeSkipped(entry), 0);
        if (!c.engine) {
            delete copy->getDeepCopy();
            copy->setDeepCopy(nullptr);
        }
        saved.modified = &object;
        TImportFolderCache* own = folder->getFolderCache();
        folder->setFolderCache(&saved);

        RWTPtrOrderedVector<TLookupObject> batch(1);
        batch.append(entry);
        RefAssertScope asserts;
        EXPECT_EQ(manager.getObjectManager()->copyFolderObjects(batch, 1), c.result) << c.options;
        EXPECT_EQ(asserts.count(), c.engine ? 0u : 1u) << c.options;
        EXPECT_EQ(manager.getError() & TImportManager::eEndCopyFailed,
                  c.engine ? 0u : unsigned(TImportManager::eEndCopyFailed));
        EXPECT_EQ(saved.saves, c.saves) << c.options;
        EXPECT_EQ(object.props.getComments(), QvUString(c.comments)) << c.options;
        folder->setFolderCache(own);
        entry->setObject(nullptr, 0, 1);
    }
}
