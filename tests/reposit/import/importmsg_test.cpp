// What a failing import tells the host: an object's error with the place of the failing object
// inside its top-level object (to the progress handler when there is one, else to the message
// stream), an import whose pass fails or that brings in none of its objects ending as a failure, and
// what a nested import runs and leaves behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/rcachmgr.h"
#include "reposit/copy/implkup.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/import/icachemanager.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/import/importmgr.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/source_target/tsource.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/xml/impmgr.h"
#include "tests/host/refassert.h"
#include "tests/host/reffeedback.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/xml/xmlhelp_host.h"

namespace {

constexpr unsigned kMsgFolderId = 5;

// A repository with the kinds the document names and one folder, "F".
class MsgHost : public TRefRepository {
  public:
    NRTS registry;
    MsgHost() : TRefRepository(u"R") {
        setDbTypeRegistry(&registry);
        auto* user = new TRepUser;  // the repository's
        user->setUserId(1);
        setUser(user);
        EXPECT_EQ(initObjectTree(), 0);
    }
    ~MsgHost() override { setDbTypeRegistry(nullptr); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        const std::pair<unsigned, const QvUChar*> rows[] = {
            {1, u"Source Definition"}, {2, u"Target Definition"}, {71, u"Workflow"}};
        for (const auto& [type, name] : rows) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectTypeId(type);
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
        id = kMsgFolderId;
        return 0;
    }
    int fetchFolder(unsigned id, TRepFolder* folder) override {
        if (id != kMsgFolderId) return -1;
        folder->setFolderName(QvUString(u"F"));
        folder->setFolderId(kMsgFolderId);
        folder->setOwnerId(1);
        folder->setPermissions(TRepFolder::PARTY_OWNER, TRepFolder::PERM_READ);
        folder->setPermissions(TRepFolder::PARTY_OWNER, TRepFolder::PERM_WRITE);
        return 0;
    }
};

// The document's folder "F" looked up, given an import cache over the host, then its passes run.
struct MsgImport {
    explicit MsgImport(const std::string& body)
        : in("<?xml version=\"1.0\"?>\n<QUARVELIN><REPOSITORY NAME=\"R\" CODEPAGE=\"UTF-8\"><FOLDER "
             "NAME=\"F\">" +
             body + "</FOLDER></REPOSITORY></QUARVELIN>"),
          target(&host, kMsgFolderId, 0),
          // Validated against the document type, as every document is: one that declares the
          // fields of a source.
          manager(&in, QvUString(TEST_DATA_DIR "/xml/endtoend/sample")) {
        EXPECT_EQ(0, target.connect());
        manager.setTargetReposit(&host);
        manager.setMessageStream(&log);
        manager.setImportOptions(TImportManager::eNoCRCCheck | TImportManager::eNoFinishObjects);
    }
    MsgHost host;
    std::istringstream in;
    zostrstream log;
    TFolderCacheManager target;  // the folder's own cache, which outlives the import
    TImportManager manager;

    // The lookup pass and the import cache; false when the lookup failed.
    bool lookUp() {
        if (manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), nullptr, nullptr) != 0) return false;
        auto* cache = new TImportRepositCache();
        cache->setRepository(&host);
        manager.setImportCacheMgr(cache);
        cache->setTargetCacheMgr(QvUString(u"F"), kMsgFolderId, &target);
        for (TLookupFolder* folder : *manager.getLkupFldrList()) {
            folder->setDestFolderName(folder->getName(), &host, nullptr);
            folder->setDestRepositoryName(QvUString(u"R"));
        }
        return true;
    }
    int run() { return lookUp() ? manager.performImport(nullptr) : -2; }
    TLookupObject* entry(const QvUChar* name) {
        RWTPtrOrderedVector<TLookupFolder>* folders = manager.getLkupFldrList();
        return folders == nullptr || folders->isEmpty()
                   ? nullptr
                   : (*folders)[0]->findObject(QvUString(name), QvUString(u"D"),
                                               QvUString(u"Source Definition"));
    }
    bool said(const char* text) const { return log.str().toUtf8().find(text) != std::string::npos; }
};

// A source of "Alpha Tables" named name (definition "D") with the given fields.
std::string source(const char* name, const std::string& fields) {
    return std::string("<SOURCE NAME=\"") + name + "\" DBDNAME=\"D\" DATABASETYPE=\"Alpha Tables\">" +
           fields + "</SOURCE>";
}
// A field, closed unless children follow.
std::string field(const char* name, const char* type, const std::string& children = std::string()) {
    std::string text = std::string("<SOURCEFIELD NAME=\"") + name + "\" DATATYPE=\"" + type +
                       "\" PRECISION=\"10\" FIELDTYPE=\"ELEMITEM\"";
    return children.empty() ? text + "/>" : text + ">" + children + "</SOURCEFIELD>";
}
const char* const kNumber = "NUMBER(p) UNSIGNED";

const std::vector<std::pair<int, const QvUChar*>> kMsgTexts = {
    {62027, u"<E>"}, {32038, u"[32038 %s %s]"}, {32109, u"[32109]"}, {32110, u"[32110 %s]"}};

}  // namespace

// An error names the objects open below the top-level object, joined by " --> ", and never the
// top-level object itself; an error of a field right below it names nothing.
TEST(ImportMessages, AnErrorNamesTheObjectsOpenBelowTheTopLevelObject) {
    struct Case {
        std::string fields;
        const char16_t* error;
    } cases[] = {
        {field("A", kNumber, field("B", kNumber, field("C", "nosuchtype"))),
         u"    <E>[32038 C nosuchtype]    [Object< A >  --> Object< B > ] "},
        {field("A", "nosuchtype"), u"    <E>[32038 A nosuchtype]"},
    };
    for (const Case& c : cases) {
        for (bool withHandler : {true, false}) {
            xh::MessageTexts texts{kMsgTexts};
            MsgImport s(source("S", c.fields));
            RefImportFeedBack feedback;
            if (withHandler) s.manager.setProgressHandler(&feedback);
            s.manager.setImportOptions(TImportManager::ePrefixLogLines);
            EXPECT_EQ(s.run(), -1);
            const std::string log = s.log.str().toUtf8();
            if (withHandler) {
                // The handler gets the text; the stream does not.
                const std::vector<QvUString> errors = feedback.texts("error");
                ASSERT_FALSE(errors.empty()) << log;
                EXPECT_EQ(errors.front(), QvUString(c.error)) << log;
                EXPECT_EQ(log.find("<E>"), std::string::npos) << log;
            } else {
                // One line, marked as an error.
                const std::string line = "ERR-RGB" + QvUString(c.error).toUtf8() + "\n";
                EXPECT_NE(log.find(line), std::string::npos) << log;
                EXPECT_EQ(log.find("<E>"), log.rfind("<E>")) << "written once: " << log;
            }
        }
    }
}

// An import whose every object is refused on the way has imported nothing: it fails as a failing
// pass does. One object that came through is enough for the import to stand.
// Run from a build tree, no package lies beside the library: an import given no document type
// folder says so instead of failing a check.
TEST(ImportRun, AnImportGivenNoDocumentTypeFolderOutsideAPackageSaysWhatItLacks) {
    qvSetMsgText(32101, u"32101 %s");
    RefAssertScope asserts;
    zostrstream log;
    TImportManager manager(QvUString(u"/nonexistent/folder.xml"), QvUString(u"  "));
    manager.setMessageStream(&log);
    EXPECT_EQ(manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), nullptr, nullptr), -1);
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    const std::string text = log.str().toUtf8();
    EXPECT_NE(text.find("32101 (no document type folder given"), std::string::npos) << text;
    EXPECT_NE(text.find("trelmoss.dtd"), std::string::npos) << text;
}

TEST(ImportRun, AnImportThatBroughtInNoneOfItsObjectsFails) {
    struct Case {
        std::string body;
        int result;
    } cases[] = {
        {source("S", field("A", "nosuchtype")), -1},
        {source("S", field("A", "nosuchtype")) + source("G", field("A", kNumber)), 0},
    };
    for (const Case& c : cases) {
        xh::MessageTexts texts{kMsgTexts};
        MsgImport s(c.body);
        RefImportFeedBack feedback;
        s.manager.setProgressHandler(&feedback);
        EXPECT_EQ(s.run(), c.result) << s.log.str().toUtf8();
        ASSERT_GE(feedback.statuses.size(), 2u);
        EXPECT_EQ(feedback.statuses.back(), 7);
        const std::vector<QvUString> errors = feedback.texts("error");
        const bool passFailed =
            std::find(errors.begin(), errors.end(), QvUString(u"[32109]")) != errors.end();
        if (c.result == 0) {
            EXPECT_NE(feedback.statuses.end()[-2], 6) << "the import did not fail";
            EXPECT_EQ(s.manager.getError() & TImportManager::ePassFailed, 0u);
            EXPECT_FALSE(passFailed);
            TLookupObject* good = s.entry(u"G");
            ASSERT_NE(good, nullptr);
            EXPECT_NE(good->isBuilt(), 0);
        } else {
            EXPECT_EQ(feedback.statuses.end()[-2], 6);
            EXPECT_NE(s.manager.getError() & TImportManager::ePassFailed, 0u);
            EXPECT_TRUE(passFailed);
        }
    }
}

namespace {

// A definition whose key repair reports an error, as a source whose keys cannot be mended does.
class UnmendableSource : public TRepositObject {
  public:
    uint32_t getObjectType() const override { return 1; }
    QvUString getDispName() const override { return QvUString(u"S"); }
    QvUString getExtraName() const override { return QvUString(u"D"); }
    int isReusable() const override { return 1; }
    void onPostCreate(int mode, TImportContext* context) override {
        modes.push_back(mode);
        if (mode == 8) context->setError(1);
    }
    std::vector<int> modes;
};

}  // namespace

// The key repair after the first pass fails: the import fails with error bit 0x400 and message
// 32109, and the host hears status 6, then 7.
TEST(ImportRun, AFailingPassFailsTheImportWith32109ThenStatusesSixAndSeven) {
    xh::MessageTexts texts{kMsgTexts};
    MsgImport s(source("S", field("A", kNumber)));
    RefImportFeedBack feedback;
    s.manager.setProgressHandler(&feedback);
    ASSERT_TRUE(s.lookUp()) << s.log.str().toUtf8();
    TLookupObject* entry = s.entry(u"S");
    ASSERT_NE(entry, nullptr);
    // The source only comes along with another folder's objects, already built: the pass leaves it
    // alone and the repair after it takes it up.
    entry->setOptions(TLookupObject::eLkupDependent);
    TLookupFolder* folder = entry->getFolder();
    ASSERT_EQ(folder->isDependentFolder(), 1);
    auto* built = new UnmendableSource;  // the import cache takes it
    entry->setObject(built, 0, 1);
    auto* copy = new TCopyObjects();  // the folder's
    copy->setSourceRepository(&s.host);
    copy->setTargetRepository(&s.host);
    copy->initializeToCopy();
    folder->setCopyObjects(copy);
    TCopyGraph* graph = copy->getCopyGraph();
    graph->buildGraphHash();
    EXPECT_EQ(graph->addObject(entry, 0), 1);
    ASSERT_NE(graph->findNode(entry, nullptr), nullptr);
    graph->addToHash(graph->findNode(entry, nullptr));

    RefAssertScope asserts;
    EXPECT_EQ(s.manager.performImport(nullptr), -1);
    EXPECT_EQ(built->modes, std::vector<int>{8});
    EXPECT_NE(s.manager.getError() & TImportManager::ePassFailed, 0u);
    const std::vector<QvUString> errors = feedback.texts("error");
    EXPECT_EQ(errors, (std::vector<QvUString>{QvUString(u"[32110 S]"), QvUString(u"[32109]")}));
    EXPECT_EQ(feedback.statuses, (std::vector<int>{6, 6, 7}));
    EXPECT_EQ(asserts.count(), 0u);
}

namespace {

// A workflow already built, which records the repairs it is given.
class RecordingWorkflow : public TWorkflow {
  public:
    RecordingWorkflow() : TWorkflow(u"wf", 0) {
        setObjectType(71);
        setReusable(1);
    }
    void onPostCreate(int mode, TImportContext*) override { modes.push_back(mode); }
    std::vector<int> modes;
};

}  // namespace

// The forward-reference repair follows the last pass of an import, never that of a nested one.
TEST(ImportNested, ANestedImportRunsNoForwardReferenceRepair) {
    for (bool nested : {true, false}) {
        xh::MessageTexts texts{kMsgTexts};
        MsgImport s("<WORKFLOW NAME=\"wf\"/>");
        ASSERT_TRUE(s.lookUp()) << s.log.str().toUtf8();
        RWTPtrOrderedVector<TLookupFolder>* list = s.manager.getLkupFldrList();
        ASSERT_EQ(list->entries(), 1u);
        TLookupFolder* folder = (*list)[0];
        TLookupObject* entry = folder->findObject(QvUString(u"wf"), QvUString(), QvUString(u"Workflow"));
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(folder->getObjectCount(5), 0u) << "the last pass has the workflow to read";
        // Built already and only a dependency: the passes leave it alone and nothing is copied.
        entry->setOptions(TLookupObject::eLkupDependent);
        auto workflow = std::make_unique<RecordingWorkflow>();
        entry->setObject(workflow.get(), 0, 1);
        RefAssertScope asserts;
        if (nested) {
            RWTPtrOrderedVector<TLookupFolder> folders(1);
            folders.append(folder);
            TImportRepositCache* cache = s.manager.createIntermediateCache();
            ASSERT_NE(cache, nullptr);
            EXPECT_EQ(s.manager.importObjects(folders, cache, 0), 0) << s.log.str().toUtf8();
            EXPECT_TRUE(workflow->modes.empty());
            entry->setObject(nullptr, 0, 1);
        } else {
            EXPECT_EQ(s.manager.performImport(nullptr), 0) << s.log.str().toUtf8();
            EXPECT_EQ(workflow->modes, std::vector<int>{32});
            workflow.release();  // the import cache took it with its entry
        }
        EXPECT_EQ(asserts.count(), 0u) << nested;
    }
}

// A source a nested import built lives on while the import may still take it over, and goes with
// the import cache whether or not the import took it: nothing leaks, nothing is freed twice.
TEST(ImportNested, ABuiltSourceGoesWithTheImportCacheWhetherOrNotItWasTakenOver) {
    for (bool takenOver : {false, true}) {
        xh::MessageTexts texts{kMsgTexts};
        MsgImport s(source("S", field("A", kNumber)));
        ASSERT_TRUE(s.lookUp()) << s.log.str().toUtf8();
        RWTPtrOrderedVector<TLookupFolder> folders(1);
        for (TLookupFolder* folder : *s.manager.getLkupFldrList()) folders.append(folder);
        TImportRepositCache* cache = s.manager.createIntermediateCache();
        ASSERT_NE(cache, nullptr);
        RefAssertScope asserts;
        ASSERT_EQ(s.manager.importObjects(folders, cache, 0), 0) << s.log.str().toUtf8();
        TImportFolderCache* built = cache->getFolderCache(QvUString(u"F"));
        ASSERT_NE(built, nullptr);
        auto* made = dynamic_cast<TRepSource*>(built->getObject(QvUString(u"S"), 1, QvUString(u"D"), 1));
        ASSERT_NE(made, nullptr) << s.log.str().toUtf8();
        TImportFolderCache* own = s.manager.getImportCacheMgr()->getFolderCache(QvUString(u"F"));
        ASSERT_NE(own, nullptr);
        if (takenOver) ASSERT_EQ(own->addObject(static_cast<TRepositObject*>(made)), 0);
        s.manager.destroyIntermediateCache();
        EXPECT_EQ(s.manager.getIntermediateCache(), nullptr);
        // Still whole after the nested cache went (a freed one would trip the sanitizer here).
        EXPECT_EQ(made->getName(), QvUString(u"S"));
        EXPECT_EQ(made->getDBD()->getName(), QvUString(u"D"));
        if (takenOver) EXPECT_EQ(own->getObject(QvUString(u"S"), 1, QvUString(u"D"), 1), made);
        EXPECT_EQ(asserts.count(), 0u) << takenOver;
    }
}

// A nested key repair that fails its object refuses that object alone: it is failed, and listed
// with the objects the import that ran the nested one did not bring in, with its message; that
// import is not failed as a whole for it.
TEST(ImportNested, AFailingNestedRepairRefusesItsObjectToTheImportThatRanIt) {
    xh::MessageTexts texts{kMsgTexts};
    MsgImport s(source("S", field("A", kNumber)));
    ASSERT_TRUE(s.lookUp()) << s.log.str().toUtf8();
    TLookupObject* entry = s.entry(u"S");
    ASSERT_NE(entry, nullptr);
    // Built already; the nested key repair after its first pass fails on it.
    auto* built = new UnmendableSource;  // the nested import deletes it when it fails it
    entry->setObject(built, 0, 1);
    RWTPtrOrderedVector<TLookupFolder> folders(1);
    folders.append(entry->getFolder());
    TImportRepositCache* cache = s.manager.createIntermediateCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(s.manager.getError() & TImportManager::ePassFailed, 0u);
    EXPECT_EQ(s.manager.importObjects(folders, cache, 0), 0);
    EXPECT_FALSE(s.said("[32109]")) << s.log.str().toUtf8();
    EXPECT_EQ(s.manager.getError() & TImportManager::ePassFailed, 0u);
    EXPECT_NE(entry->isOptionset(TLookupObject::eLkupFailed), 0);
    ASSERT_EQ(s.manager.getRefusedObjects().size(), 1u);
    EXPECT_EQ(s.manager.getRefusedObjects()[0].name, QvUString(u"S"));
    EXPECT_FALSE(s.manager.getRefusedObjects()[0].message.isEmpty());
}
