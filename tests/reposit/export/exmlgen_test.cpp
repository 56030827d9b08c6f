// The export document writer: the frame, folder lines, the two output modes and their staging
// files.

#include "reposit/export/exmlgen.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/export/ecachmgr.h"
#include "reposit/export/expfeedback.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmlcrc.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refrepository.h"

namespace {

// A repository whose folders, users and groups are kept in maps; a folder not in the map cannot
// be read.
class ExgRepository : public TRefRepository {
  public:
    // The body runs after the members are built, so the registry handed to the base is already
    // complete. The code page is set here because the base class starts with its own default,
    // which ARepositoryWhoseHostSetNoCodePageWritesAUtf8Document puts back on purpose.
    explicit ExgRepository(const QvUChar* name) : TRefRepository(name) {
        m_codePage = QvLocaleManager::eUTF8;
        setDbTypeRegistry(&m_registry);
    }
    // m_registry is destroyed before the base class is, so the pointer to it is withdrawn here;
    // otherwise the base destructor would run with a pointer to a dead member.
    ~ExgRepository() override { setDbTypeRegistry(nullptr); }

    struct Folder {
        QvUString name, description, uuid;
        uint32_t shared = 1;
        uint32_t owner = 0, group = 0;
        // Pairs of party and right, both from 1 to 3. A pair outside that range would escape the
        // clearing loop in fetchFolder.
        std::vector<std::pair<uint16_t, uint16_t>> rights;
    };
    std::map<unsigned, Folder> folders;
    std::map<unsigned, QvUString> users, groups;

    // Copies the map entry into the caller's folder object. For an unknown id it returns -1 before
    // touching that object, which is how the tests get a folder that cannot be read.
    int fetchFolder(unsigned folderId, TRepFolder* folder) override {
        auto it = folders.find(folderId);
        if (it == folders.end()) return -1;
        folder->setFolderId(folderId);
        folder->setFolderName(it->second.name);
        folder->setDescription(it->second.description);
        folder->setUuid(it->second.uuid);
        folder->setShared(it->second.shared);
        folder->setOwnerId(it->second.owner);
        folder->setGroupId(it->second.group);
        // Clears all nine pairs of party and right first, so that the folder ends with just the
        // listed rights, whatever the caller's object held before.
        for (uint16_t party = 1; party <= 3; ++party)
            for (uint16_t right = 1; right <= 3; ++right) folder->revokePermissions(party, right);
        for (auto [party, right] : it->second.rights) folder->setPermissions(party, right);
        return 0;
    }
    // Each successful call allocates a new user and leaves the pointer to the caller; nothing here
    // keeps or frees it. For an unknown id the out parameter is not written, so a caller must go
    // by the return value.
    int fetchUser(unsigned userId, TRepUser*& out) override {
        auto it = users.find(userId);
        if (it == users.end()) return -1;
        out = new TRepUser;
        out->setUserName(it->second);
        return 0;
    }
    // Follows the same contract as fetchUser: a new object for the caller on 0, an unwritten out
    // parameter on -1. The other arguments are ignored.
    int fetchGroup(unsigned groupId, int, TRepGroup*& out, int, int) override {
        auto it = groups.find(groupId);
        if (it == groups.end()) return -1;
        out = new TRepGroup;
        out->setGroupName(it->second);
        return 0;
    }

  private:
    NRTS m_registry;
};

// An object that writes a small element of its own: its name and a checksum to be filled.
class ExgObject : public TRepositObject {
  public:
    ExgObject(uint32_t folder, uint32_t type, const QvUString& name)
        : m_folder(folder), m_type(type), m_name(name) {}
    uint32_t getObjectType() const override { return m_type; }
    // The folder id is returned whatever the argument, so exgWriteDocument can pass 1 and still
    // get the folder it groups by.
    uint32_t getSubjectId(int) const override { return m_folder; }
    QvUString getDispName() const override { return m_name; }
    QvUString getObjectTypeName() const override { return u"Thing"; }
    // With m_fails set it returns -1 before adding a node, so a failing object leaves its parent
    // as it was. Otherwise it adds a THING with a PART child that carries the type, so the
    // checksum has a subtree to cover and not only one element.
    int exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode*) override {
        if (m_fails) return -1;
        TXMLNode node = parent->addChild(TElement(u"THING", nullptr));
        node.setAttribute(QvUString(u"NAME"), m_name);
        // A placeholder that the checksum step overwrites. TheChecksumIsTheSubtreeCRC checks that
        // the final value differs from this 0.
        node.setAttribute(QvUString(u"CRCVALUE"), QvUString(u"0"));
        TXMLNode part = node.addChild(TElement(u"PART", nullptr));
        part.setAttribute(QvUString(u"KIND"), QvUString::format(u"%u", m_type));
        return 0;
    }
    // Used as a flag: any value but 0 makes exportXMLNode fail. Tests set it after make() has
    // returned the object.
    int m_fails = 0;

  private:
    uint32_t m_folder, m_type;
    QvUString m_name;
};

// Keeps every progress event in the order it arrives, so tests can look at the first or the last
// one. The tests below expect kind 10 for an error and kind 11 for a warning.
struct ExgFeedback : TExportFeedBack {
    std::vector<std::pair<int, QvUString>> events;
    void updateProgress(int kind, TDependency*, int, const QvUString& text) override {
        events.push_back({kind, text});
    }
};

std::string exgUtf8(const QvUString& text) {
    return text.toUtf8();
}

// A fresh directory for staging files, removed with what it holds.
struct ExgTempDir {
    std::string path;
    ExgTempDir() {
        // mkdtemp writes the final name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/exmlgenXXXXXX";
        path = mkdtemp(pattern);
    }
    // rmdir removes only an empty directory, so the files go first. Only plain files are handled:
    // a subdirectory would stay, and the directory with it.
    ~ExgTempDir() {
        for (const std::string& f : files()) ::unlink((path + "/" + f).c_str());
        ::rmdir(path.c_str());
    }
    // Names come without the path and in whatever order the directory gives them. A directory that
    // cannot be opened gives an empty list.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
            closedir(d);
        }
        return out;
    }
};

// One call of outputXMLfile: the group number goes in as its first argument, apart from the
// object's own type. The tests pair group 0 with type 1, 1 with 2, 2 with 23, 4 with 21 and 11
// with 71.
struct ExgWrite {
    unsigned group;
    ExgObject* object;
};

// Writes the objects as the export manager calls the writer: folder by folder, merging and
// closing each folder when the next starts, then the repository and the document.
QvUString exgWriteDocument(unsigned mode, ExgRepository& repository, const std::vector<ExgWrite>& writes,
                           const std::string& tempDir, TExportFeedBack* feedback = nullptr) {
    TDepGraph graph(0);
    TExpCacheManager caches(&repository, &graph, nullptr);
    TExpXMLGenerator writer(&repository, &caches, &graph);
    // A fixed time keeps the output the same from run to run, which the comparison with the golden
    // file and the comparison of two separately written documents both need.
    writer.setClock([] { return QvUString(u"01/02/2026 03:04:05"); });
    zostrstream out;
    writer.initialize(mode, &out, QvUString(tempDir.c_str()), 0, feedback);
    // 0 stands for no folder yet, so objects given to this helper need a folder id other than 0.
    uint32_t current = 0;
    for (const ExgWrite& w : writes) {
        const uint32_t folder = w.object->getSubjectId(1);
        // Closes the previous folder when the id changes. For objects in folders 11, 11, 12, 13
        // this closes 11 before the first object of 12 and 12 before that of 13; the block after
        // the loop closes 13. Objects of one folder must therefore stand together in the list.
        if (folder != current && current != 0 && writer.isFolderNodeExported(current)) {
            // The merge has to come before the end tag, since staged objects must land inside the
            // FOLDER element.
            EXPECT_EQ(0, writer.mergeXMLFilesWithinFolder(current));
            EXPECT_EQ(0, writer.ouputFolderEndTag(current));
        }
        current = folder;
        EXPECT_EQ(0, writer.outputXMLfile(w.group, w.object));
    }
    // The last folder has no successor to trigger its closing. With an empty list current is still
    // 0 and this is skipped.
    if (current != 0) {
        EXPECT_EQ(0, writer.mergeXMLFilesWithinFolder(current));
        EXPECT_EQ(0, writer.ouputFolderEndTag(current));
    }
    // A folder without objects gives no FOLDER element, also when it is closed.
    EXPECT_EQ(0, writer.isFolderNodeExported(99));
    EXPECT_EQ(0, writer.mergeXMLFilesWithinFolder(99));
    EXPECT_EQ(0, writer.ouputFolderEndTag(99));
    // The closing steps run from the inside out: repository merge, repository end tag, document
    // end. The staging files are removed only after the last merge has read them.
    EXPECT_EQ(0, writer.mergeXMLFilesWithinRepository());
    EXPECT_EQ(0, writer.ouputRepoEndTag());
    EXPECT_EQ(0, writer.endOuputTrelmossFile());
    writer.cleanUpTempFiles();
    return out.str();
}

// Binary mode keeps the bytes as they are on disk, for an exact comparison. A file that cannot be
// opened gives an empty string, not an error, so the caller has to check for that.
std::string exgReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each line kept gets a newline, also a last line that had none, so two texts that differ only in
// blank lines or in the final newline compare equal.
std::string exgWithoutBlankLines(const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        if (!line.empty()) out += line + "\n";
    return out;
}

struct ExgFixture {
    // The names hold quotes, angle brackets and ampersands so that the escaping of attribute
    // values is put to the test on both repositories and on the folder description.
    ExgRepository global{u"Global \"G\""};
    ExgRepository repository{u"Local <L> & co"};
    std::vector<std::unique_ptr<ExgObject>> objects;

    ExgFixture() {
        repository.setGlobalRepository(&global);
        ExgRepository::Folder f;
        f.name = u"Sales";
        f.description = u"Say \"hi\" <now> & later";
        f.uuid = u"1234-abcd";
        f.owner = 5;
        f.group = 6;
        // Party 1 has all three rights, party 2 has rights 1 and 3, and party 3 has none; folder
        // 13 below has no rights at all. Together they cover full, partial and empty permissions.
        f.rights = {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 3}};
        repository.folders[11] = f;
        ExgRepository::Folder g;
        g.name = u"Stock";
        g.shared = 0;
        g.owner = 5;
        g.group = 6;
        // There is no entry for folder 12, so an object placed there takes the path of a folder
        // that cannot be read.
        repository.folders[13] = g;
        repository.users[5] = u"ann";
        repository.groups[6] = u"staff";
    }
    // Unhooks the parent before the members are destroyed, so that neither repository is torn down
    // while linked to the other.
    ~ExgFixture() { repository.setGlobalRepository(nullptr); }
    // The fixture owns the object and the caller gets a plain pointer, valid as long as the
    // fixture lives. Growth of the vector moves the owning pointers, not the objects.
    ExgObject* make(uint32_t folder, uint32_t type, const QvUString& name) {
        objects.push_back(std::make_unique<ExgObject>(folder, type, name));
        return objects.back().get();
    }
};

// The four objects cover three folders: one with full details, one that cannot be read (12) and
// one without description, uuid or rights.
TEST(ExpXMLGenerator, ModeOneWritesTheGoldenDocument) {
    ExgFixture fx;
    ExgObject* mapping = fx.make(11, 21, u"m_load");
    ExgObject* source = fx.make(11, 1, u"src <1>");
    ExgObject* unread = fx.make(12, 2, u"tgt");
    ExgObject* stock = fx.make(13, 1, u"stock");
    const QvUString doc =
        exgWriteDocument(1, fx.repository, {{4, mapping}, {0, source}, {1, unread}, {0, stock}}, "");
    const std::string golden = exgReadFile(TEST_DATA_DIR "/export/mode1.xml");
    // Stops here if the golden file could not be read, so that the cause shows instead of a long
    // text difference.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(golden, exgUtf8(doc));
}

// The client's cache of one folder, which knows the folder's name.
class ExgClientFolder : public TCacheManager {
  public:
    ExgClientFolder(TRepositoryBase* repository, unsigned folder, const QvUString& name)
        : m_repository(repository), m_folder(folder), m_name(name) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    unsigned getSubjectId() const override { return m_folder; }
    QvUString getFolderName() override { return m_name; }

  private:
    TRepositoryBase* m_repository;
    unsigned m_folder;
    QvUString m_name;
};

class ExgClientManager : public TRepositCacheManager {
  public:
    explicit ExgClientManager(TRepositoryBase* repository) : m_repository(repository) {}
    // The list holds plain pointers made with new in add(), so it must delete its elements itself.
    ~ExgClientManager() override { m_list.clearAndDestroy(); }
    TRepositoryBase* getRepository() const override { return m_repository; }
    // Returns null for a folder that was never added. Folder 14 in the next test relies on this to
    // get an empty name.
    TCacheManager* getFolderCache(unsigned folder, int, TRepositoryBase*) override {
        for (TCacheManager* cache : m_list)
            if (cache->getSubjectId() == folder) return cache;
        return nullptr;
    }
    const RWTPtrOrderedVector<TCacheManager>* getFolderCaches() override { return &m_list; }
    void add(unsigned folder, const QvUString& name) {
        m_list.append(new ExgClientFolder(m_repository, folder, name));
    }

  private:
    TRepositoryBase* m_repository;
    RWTPtrOrderedVector<TCacheManager> m_list;
};

TEST(ExpXMLGenerator, AFolderThatCannotBeReadTakesItsNameFromTheClientCache) {
    struct Case {
        const char* name;
        uint32_t folder;
        std::string line;
        int warning;
    };
    // The two rows differ only in the NAME: 12 is known to the client cache and 14 is not. In
    // both, the other attributes are empty and SHARED is set, and the object is still written,
    // with a warning only.
    const std::vector<Case> cases = {
        {"unreadable, cached", 12,
         "<FOLDER NAME=\"Cached &amp; &lt;co&gt;\" GROUP=\"\" OWNER=\"\" SHARED=\"SHARED\" DESCRIPTION=\"\" "
         "PERMISSIONS=\"\" UUID=\"\">",
         62012},
        {"unreadable, not cached", 14,
         "<FOLDER NAME=\"\" GROUP=\"\" OWNER=\"\" SHARED=\"SHARED\" DESCRIPTION=\"\" PERMISSIONS=\"\" "
         "UUID=\"\">",
         62012},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExgFixture fx;
        ExgRepository::Folder hidden;
        hidden.name = u"Hidden";
        hidden.description = u"not to be shown";
        hidden.shared = 0;
        hidden.owner = 77;  // no such user
        fx.repository.folders[15] = hidden;
        ExgClientManager client(&fx.repository);
        client.add(12, u"Cached & <co>");
        client.add(15, u"Cache 15");
        TDepGraph graph(0);
        TExpCacheManager caches(&fx.repository, &graph, &client);
        TExpXMLGenerator writer(&fx.repository, &caches, &graph);
        writer.setClock([] { return QvUString(u"now"); });
        zostrstream out;
        ExgFeedback feedback;
        writer.initialize(1, &out, QvUString(), 0, &feedback);
        ExgObject* object = fx.make(c.folder, 1, u"s");
        ASSERT_EQ(0, writer.outputXMLfile(0, object));
        EXPECT_EQ(0, writer.ouputFolderEndTag(c.folder));
        const std::string doc = exgUtf8(out.str());
        // The search text ends in a space so that it finds the opening tag. The comparison then
        // takes everything from there to the end of the line, so extra attributes would show too.
        const size_t at = doc.find("<FOLDER ");
        ASSERT_NE(std::string::npos, at);
        EXPECT_EQ(c.line, doc.substr(at, doc.find('\n', at) - at));
        ASSERT_FALSE(feedback.events.empty());
        EXPECT_EQ(11, feedback.events[0].first);
        EXPECT_EQ("Message " + std::to_string(c.warning), exgUtf8(feedback.events[0].second));
    }
}

// Here the folder itself can be read, so the client cache is no way out: an unknown owner or group
// is an error. Each case breaks one of the two, 77 for the user or 78 for the group, and keeps the
// other valid.
TEST(ExpXMLGenerator, AFolderWhoseOwnerOrGroupCannotBeReadFailsTheObjectNamingTheFolderAndTheOperation) {
    struct Case {
        uint32_t owner, group;
        const char* operation;
    };
    for (const Case c :
         {Case{77, 6, "TRepositoryBase::fetchUser"}, Case{5, 78, "TRepositoryBase::fetchGroup"}}) {
        SCOPED_TRACE(c.operation);
        ExgFixture fx;
        // Gives the message a text with two slots, so the check can see both arguments and their
        // order, as in "62091 Hidden|TRepositoryBase::fetchUser". The name must be the folder's
        // own, not "Cache 15" from the client.
        qvSetMsgText(62091, u"62091 %s|%s");
        ExgRepository::Folder hidden;
        hidden.name = u"Hidden";
        hidden.owner = c.owner;  // 77: no such user
        hidden.group = c.group;  // 78: no such group
        fx.repository.folders[15] = hidden;
        ExgClientManager client(&fx.repository);
        client.add(15, u"Cache 15");
        TDepGraph graph(0);
        TExpCacheManager caches(&fx.repository, &graph, &client);
        TExpXMLGenerator writer(&fx.repository, &caches, &graph);
        zostrstream out;
        ExgFeedback feedback;
        writer.initialize(1, &out, QvUString(), 0, &feedback);
        EXPECT_EQ(-1, writer.outputXMLfile(0, fx.make(15, 1, u"s")));
        const std::string expected = std::string("62091 Hidden|") + c.operation;
        EXPECT_EQ(expected, exgUtf8(fx.repository.getError()));
        ASSERT_FALSE(feedback.events.empty());
        EXPECT_EQ(10, feedback.events.back().first);
        EXPECT_EQ(expected, exgUtf8(feedback.events.back().second));
        // The failure must come before the folder line is written, or the document would hold an
        // opened folder for an object that was refused.
        EXPECT_EQ(std::string::npos, exgUtf8(out.str()).find("<FOLDER "));
    }
}

TEST(ExpXMLGenerator, ARepositoryWhoseHostSetNoCodePageWritesAUtf8Document) {
    ExgFixture fx;
    const TRefRepository untouched(u"fresh");
    // Takes the code page of a repository nobody has configured and so undoes the value set by the
    // ExgRepository constructor.
    fx.repository.setCodePage(untouched.getCodePage());
    const std::string doc = exgUtf8(exgWriteDocument(1, fx.repository, {{0, fx.make(11, 1, u"s")}}, ""));
    EXPECT_EQ(0u, doc.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << doc.substr(0, 80);
    EXPECT_NE(std::string::npos, doc.find(" CODEPAGE=\"UTF-8\" "));
}

TEST(ExpXMLGenerator, ARepositoryWithoutParentEndsItsLineAfterTheDatabaseType) {
    ExgFixture fx;
    fx.repository.setGlobalRepository(nullptr);
    const std::string doc = exgUtf8(exgWriteDocument(1, fx.repository, {{0, fx.make(11, 1, u"s")}}, ""));
    EXPECT_EQ(std::string::npos, doc.find("PARENTREPOSITORY"));
    const size_t at = doc.find("DATABASETYPE=\"");
    ASSERT_NE(std::string::npos, at);
    // The search text is 14 characters long, so at + 14 is the first character of the value. The
    // next quote closes it, and the character after that quote must end the tag.
    EXPECT_EQ(">", doc.substr(doc.find('"', at + 14) + 1, 1));
}

// The helper still runs all the closing steps here and expects 0 from each, so they have to
// succeed without writing when no object came first.
TEST(ExpXMLGenerator, NoObjectsWriteNoFrameAtAll) {
    ExgFixture fx;
    EXPECT_EQ("", exgUtf8(exgWriteDocument(1, fx.repository, {}, "")));
}

// Mode 2 groups each folder's objects by kind and orders folders by first use; without the
// blank lines of its merges it is the mode 1 document of the objects written in that order.
TEST(ExpXMLGenerator, ModeTwoGroupsByKindAndMatchesModeOne) {
    ExgFixture fx;
    // Staged text must survive a trip through a file even when the process locale cannot hold it.
    // The locale is global, so it is set to UTF-8 again before the checks.
    QvLocale::setGlobalLocale(QvLocaleManager::eLatin1);
    ExgObject* wf = fx.make(13, 71, u"wf");
    ExgObject* m1 = fx.make(13, 21, u"m1");
    ExgObject* s1 = fx.make(13, 1, u"s1 \u03a9\u20ac");  // outside the locale's code page
    ExgObject* w1 = fx.make(13, 23, u"w1");
    ExgObject* s2 = fx.make(13, 1, u"s2");
    ExgObject* t1 = fx.make(11, 2, u"t1");
    ExgObject* m2 = fx.make(11, 21, u"m2");
    ExgObject* s3 = fx.make(11, 1, u"s3");
    ExgTempDir dir;
    // Folder 13 comes in as groups 11, 4, 0, 2, 0 and must come out as 0, 0, 2, 4, 11, with s1
    // still before s2. Folder 11 goes from 1, 4, 0 to 0, 1, 4. Folder 13 stays first because it
    // was used first. The direct call below lists the objects in exactly that order.
    const std::string staged = exgUtf8(exgWriteDocument(
        2, fx.repository, {{11, wf}, {4, m1}, {0, s1}, {2, w1}, {0, s2}, {1, t1}, {4, m2}, {0, s3}},
        dir.path));
    const std::string direct = exgUtf8(exgWriteDocument(
        1, fx.repository, {{0, s1}, {0, s2}, {2, w1}, {4, m1}, {11, wf}, {0, s3}, {1, t1}, {4, m2}}, ""));
    QvLocale::setGlobalLocale(QvLocaleManager::eUTF8);
    EXPECT_EQ(exgWithoutBlankLines(direct), exgWithoutBlankLines(staged));
    EXPECT_NE(std::string::npos, staged.find("s1 \xce\xa9\xe2\x82\xac"));
    EXPECT_TRUE(dir.files().empty());

    // The document parses back once its document type (served by the importer) is set aside.
    std::string body = staged;
    const size_t doctype = body.find("<!DOCTYPE");
    ASSERT_NE(std::string::npos, doctype);
    // Erases up to the line break but not the break itself, which assumes that the document type
    // stands on one line.
    body.erase(doctype, body.find('\n', doctype) - doctype);
    TXMLParse parser(nullptr);
    EXPECT_EQ(0, parser.parseBuffer(body.data(), body.size()));
}

TEST(ExpXMLGenerator, TheChecksumIsTheSubtreeCRC) {
    ExgFixture fx;
    ExgObject* source = fx.make(11, 1, u"crc");
    const std::string doc = exgUtf8(exgWriteDocument(1, fx.repository, {{0, source}}, ""));
    // The same element built apart and given its checksum by the checksum writer.
    TXMLGenerate generator;
    // exportXMLNode needs a parent to add to. The THING it adds is then the root's first child,
    // which is the only part written out for the comparison.
    TXMLNode root = generator.addRootNode(u"FOLDER");
    TXMLExportContext context(&fx.repository, nullptr, nullptr, nullptr);
    ASSERT_EQ(0, source->exportXMLNode(&root, context, nullptr));
    TCRCWriter crc(&fx.repository, nullptr);
    ASSERT_EQ(0, crc.writeCRCValues(root));
    zostrstream apart;
    TXMLNode element = root.getFirstChild();
    ASSERT_EQ(0, generator.outputXMLFile(apart, &element, nullptr));
    const std::string expected = exgUtf8(apart.str());
    // The generator puts a space before the equals sign, so the search text is 11 characters long
    // and at + 11 starts the value. The substring taken runs through the closing quote, so a
    // longer number with the same beginning cannot match.
    const size_t at = expected.find("CRCVALUE =\"");
    ASSERT_NE(std::string::npos, at);
    const std::string value = expected.substr(at, expected.find('"', at + 11) - at + 1);
    EXPECT_NE("CRCVALUE =\"0\"", value);
    EXPECT_NE(std::string::npos, doc.find(value));
}

TEST(ExpXMLGenerator, NoStagingFileOutlivesAFailureOrAReset) {
    ExgFixture fx;
    ExgTempDir dir;
    // Declared outside the block because its events are read after the writer is gone.
    ExgFeedback feedback;
    {
        TDepGraph graph(0);
        TExpCacheManager caches(&fx.repository, &graph, nullptr);
        TExpXMLGenerator writer(&fx.repository, &caches, &graph);
        zostrstream out;
        writer.initialize(2, &out, QvUString(dir.path.c_str()), 0, &feedback);
        ExgObject* a = fx.make(11, 1, u"a");
        ExgObject* b = fx.make(11, 2, u"b");
        b->m_fails = 1;
        EXPECT_EQ(0, writer.outputXMLfile(0, a));
        // An object whose own export fails gives -2, unlike the -1 for a folder that fails or an
        // output that is full.
        EXPECT_EQ(-2, writer.outputXMLfile(1, b));
        EXPECT_FALSE(dir.files().empty());
        // A further repository: the files of the first stay named for the clean-up.
        writer.reset(&fx.global, &caches, &graph);
        // The global repository has no folder 13, so this object also goes through the unreadable
        // folder path and must still succeed.
        EXPECT_EQ(0, writer.outputXMLfile(0, fx.make(13, 1, u"c")));
        writer.cleanUpTempFiles();
    }
    EXPECT_TRUE(dir.files().empty());
    const bool reported = std::any_of(feedback.events.begin(), feedback.events.end(),
                                      [](const auto& e) { return e.first == 10; });
    EXPECT_TRUE(reported);
}

// A stream that takes the first budget units written and fails every write after them, as a
// disk that fills.
class ExgFillingStream : public zostream {
  public:
    explicit ExgFillingStream(size_t budget) : m_budget(budget) {}
    QvUString text;

  protected:
    bool put(std::u16string_view written) override {
        // The inner min keeps the subtraction from wrapping below zero. With a budget of 10 and 8
        // units held, a write of 5 has room for 2: those 2 are kept and the call returns false. A
        // write that fills the room exactly still succeeds.
        const size_t room = m_budget - std::min(m_budget, text.length());
        text.str().append(written.substr(0, room));
        return written.size() <= room;
    }

  private:
    size_t m_budget;
};

// The output fills inside each part of the document: the step that wrote past the room fails,
// the closing tags' steps and the first lines' included, and none before it does.
TEST(ExpXMLGenerator, EachStepFailsWhenItsTextDidNotReachTheOutput) {
    ExgFixture fx;
    ExgObject* object = fx.make(11, 1, u"s");
    // Runs one whole export into a stream of the given size and returns the result of each step.
    // Writer, caches and graph are new each time, so a failed run leaves nothing behind for the
    // next.
    auto run = [&](size_t budget, std::string& written) {
        TDepGraph graph(0);
        TExpCacheManager caches(&fx.repository, &graph, nullptr);
        TExpXMLGenerator writer(&fx.repository, &caches, &graph);
        writer.setClock([] { return QvUString(u"now"); });
        ExgFillingStream out(budget);
        writer.initialize(1, &out, QvUString(), 0, nullptr);
        // Values in a braced list are evaluated from left to right, so the steps run in document
        // order and the index in the list is the step number used by the cases below.
        std::vector<int> results = {writer.outputXMLfile(0, object), writer.ouputFolderEndTag(11),
                                    writer.mergeXMLFilesWithinRepository(), writer.ouputRepoEndTag(),
                                    writer.endOuputTrelmossFile()};
        written = exgUtf8(out.text);
        return results;
    };
    std::string doc;
    // A first run with far more room than needed gives the full text, in which the cases find
    // their cutting points.
    ASSERT_EQ((std::vector<int>{0, 0, 0, 0, 0}), run(1u << 20, doc));
    struct Case {
        const char* inside;
        size_t failingStep;
    };
    // The frame, the repository line and the object are all written by the first outputXMLfile
    // call, so a cut in any of them fails step 0. Each closing tag belongs to its own later step.
    for (const Case c : {Case{"<QUARVELIN ", 0}, Case{"<REPOSITORY ", 0}, Case{"<THING ", 0},
                         Case{"</FOLDER>", 1}, Case{"</REPOSITORY>", 3}, Case{"</QUARVELIN>", 4}}) {
        SCOPED_TRACE(c.inside);
        const size_t at = doc.find(c.inside);
        ASSERT_NE(std::string::npos, at);
        std::string written;
        // Cuts three characters into the tag. The position counts UTF-8 bytes and the budget
        // UTF-16 units, so the two agree only while the text up to there is ASCII; other
        // characters in the fixture's names would shift the cut.
        const std::vector<int> results = run(at + 3, written);
        // Only the steps up to the failing one are checked; what the later ones return is left
        // open.
        for (size_t step = 0; step < c.failingStep; ++step) EXPECT_EQ(0, results[step]) << step;
        EXPECT_EQ(-1, results[c.failingStep]);
        EXPECT_EQ(doc.substr(0, at + 3), written);
    }
}

TEST(ExpXMLGenerator, MergesCopyLinesOfAnyLength) {
    // Long enough to overrun a line buffer of modest fixed size. The short lines around it show
    // that nothing is lost before or after, and the last one that a two-byte character is decoded
    // as one.
    const std::string longLine(20000, 'x');
    std::istringstream in("a\n" + longLine + "\n\xce\xa9\n");
    zostrstream out;
    EXPECT_EQ(0, TExpXMLGenerator::mergeFiles(out, in, nullptr));
    EXPECT_EQ("a\n" + longLine + "\n\xce\xa9\n", exgUtf8(out.str()));
}

}  // namespace
