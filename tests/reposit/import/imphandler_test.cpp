// The import pass's handler: which top-level elements a pass takes up, the answers it gives objects
// that name other objects, the key and forward-reference repairs, and what a failed object leaves.

#include "reposit/import/imphandler.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/rcachmgr.h"
#include "reposit/copy/implkup.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/import/icachemanager.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/import/importmgr.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlsax.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmlvocab.h"
#include "tests/host/refassert.h"
#include "tests/host/reffeedback.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/xml/xmlhelp_host.h"

namespace {

// Serves as the project id and as the first folder id; later folders count up from it.
constexpr unsigned kHdFolderId = 9;

// The reference host with the object types the lookup pass and the handler name.
class HdHost : public TRefRepository {
  public:
    xh::TableNRTS registry;

    HdHost() : TRefRepository(u"R") {
        // The only database type registered. A target that names another one cannot be read, which
        // the failure test below relies on.
        registry.types = {{QvUString(u"Flat File"), 9}};
        setDbTypeRegistry(&registry);
        setProjId(kHdFolderId);
        EXPECT_EQ(initObjectTree(), 0);
    }
    // The registry is a member and is destroyed before the base class, so the base must let go of
    // the pointer first.
    ~HdHost() override { setDbTypeRegistry(nullptr); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        // These numbers and names have to agree with those the tests pass to addEntry, and message
        // texts show the names.
        const std::pair<unsigned, const QvUChar*> rows[] = {
            {1, u"Source Definition"}, {2, u"Target Definition"}, {21, u"Mapping"},
            {44, u"Mapplet"},          {68, u"Session"},          {69, u"Scheduler"},
            {70, u"Worklet"},          {71, u"Workflow"},         {72, u"Session Config"}};
        for (const auto& [type, name] : rows) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectTypeId(type);
            entry->setObjectName(QvUString(name));
            out.append(entry);
        }
        return 0;
    }
    // The attribute queries succeed with nothing to report, as these tests need types but no
    // attributes.
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>&) override { return 0; }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return 0; }
    // Every folder the test names exists, with an id of its own.
    int findFolderId(const QvUString& name, unsigned& id) override {
        // Names are keyed in upper case, so spellings that differ only in case share one id. The
        // first new name gets 9 + 0 = 9, the next 9 + 1 = 10.
        auto it = folderIds.find(name.toUpper().str());
        if (it == folderIds.end())
            it = folderIds.emplace(name.toUpper().str(), kHdFolderId + folderIds.size()).first;
        id = it->second;
        return 0;
    }
    // The reverse of findFolderId: it knows only ids handed out there and answers -1 for others.
    // The name it sets is the upper-case key, not the spelling first asked for.
    int fetchFolder(unsigned id, TRepFolder* folder) override {
        for (const auto& [name, folderId] : folderIds)
            if (folderId == id) {
                folder->setFolderName(QvUString(name));
                folder->setFolderId(id);
                return 0;
            }
        return -1;
    }
    // The size of this map yields the next id, so an entry must not be removed: the following id
    // could then repeat one in use.
    std::map<std::u16string, unsigned> folderIds;
};

// An imported object that records the post-create steps it is given and may act in them.
class HdObject : public TRepositObject {
  public:
    HdObject(uint32_t type, const QvUString& name) : m_type(type), m_name(name) {}
    uint32_t getObjectType() const override { return m_type; }
    QvUString getDispName() const override { return m_name; }
    int isReusable() const override { return 1; }
    void onPostCreate(int mode, TImportContext* context) override {
        // Recorded before the step runs, so a call shows up in modes even if the step reports an
        // error.
        modes.push_back(mode);
        if (step) step(context);
    }

    std::vector<int> modes;
    // Optional: while it is empty, onPostCreate only records the mode.
    std::function<void(TImportContext*)> step;

  private:
    uint32_t m_type;
    QvUString m_name;
};

// A workflow or worklet of the import that records its post-create steps and may act in them.
class HdWorkflow : public TWorkflow {
  public:
    HdWorkflow(uint32_t type, const QvUChar* name) : TWorkflow(name, 0) {
        // TWorkflow stands for workflows and worklets alike, so the type has to be set explicitly,
        // 71 or 70 in these tests.
        setObjectType(type);
        setReusable(1);
    }
    void onPostCreate(int mode, TImportContext* context) override {
        modes.push_back(mode);
        if (step) step(context);
    }

    std::vector<int> modes;
    std::function<void(TImportContext*)> step;
};

// Records the name of the entry each status is about.
class HdFeedBack : public RefImportFeedBack {
  public:
    void updateStatus(int status, TLookupObject* entry) override {
        // The base call comes first and keeps its own record of the statuses, which a test below
        // compares as plain numbers.
        RefImportFeedBack::updateStatus(status, entry);
        // Status 6 about wf_bad becomes "6:wf_bad"; a status without an entry keeps the colon and
        // has no name after it.
        about.push_back(std::to_string(status) + ":" +
                        (entry != nullptr ? entry->getDispName().toUtf8() : ""));
    }
    std::vector<std::string> about;
};

// A target repository, an import manager with its import cache, and lookup folders the test fills.
struct HdScene {
    // Declared first and so destroyed last, because the manager, its cache and the folders' copy
    // operations are given its address.
    HdHost host;
    TImportManager manager{QvUString(u"doc.xml"), QvUString(TEST_DATA_DIR "/xml/lookup")};
    HdFeedBack feedback;
    zostrstream log;
    TLookupFolderList folders;

    HdScene() {
        // Handed to the manager below; the scene does not delete it.
        auto* cache = new TImportRepositCache();
        cache->setRepository(&host);
        manager.setImportCacheMgr(cache);
        manager.setTargetReposit(&host);
        manager.setMessageStream(&log);
        manager.setProgressHandler(&feedback);
    }
    ~HdScene() {
        // The copy operations of all folders go before the first folder is destroyed, since their
        // graphs were built from entries that the folders hold.
        for (TLookupFolder* folder : folders) folder->clearCopyObjects();
        folders.clearAndDestroy();
    }

    TLookupFolder* addFolder(const QvUChar* name) {
        auto* folder = new TLookupFolder(QvUString(u"R"), QvUString(name));
        folder->setDestFolderName(QvUString(name), &host, nullptr);
        // The list keeps the folder and the destructor destroys it, so the pointer returned is
        // only borrowed.
        folders.append(folder);
        return folder;
    }
    // The folder's import folder cache, over a target folder cache of the host itself.
    TImportFolderCache* cacheOf(TLookupFolder* folder) {
        // Two caches are involved: the host's target cache for the folder id comes first, and the
        // import cache is then built over it. Repeated calls must lead to the same import cache,
        // as tests add an object through one call and find it through another.
        TCacheManager* target = manager.getImportCacheMgr()->getTargetRepositCacheMgr()->getFolderCache(
            folder->getSubjectId(), 1, &host);
        return manager.getFolderCache(folder, target, 1);
    }

    // The element, type name and type number describe the same kind three times and must agree,
    // such as WORKFLOW, Workflow and 71. Nothing here checks that they do.
    TLookupObject* addEntry(TLookupFolder* folder, const QvUChar* element, const QvUChar* typeName,
                            uint32_t type, const QvUChar* name) {
        auto* entry = new TLookupObject(QvUString(name), QvUString(), QvUString(typeName));
        entry->setElement(QvUString(element), static_cast<uint32_t>(getElementIdByName(QvUString(element))));
        entry->setObjectType(type);
        entry->setReusable(1);
        EXPECT_EQ(folder->addObject(entry), 0);
        // The way back from entry to folder, which nodeOf follows to reach the copy graph.
        entry->setFolder(folder);
        return entry;
    }

    // Gives the folder a copy operation whose graph has a node for each entry.
    void graphFor(TLookupFolder* folder, std::vector<TLookupObject*> entries) {
        auto* copy = new TCopyObjects();
        // Source and target are the same host, since these tests look at copy decisions and not at
        // data moving between repositories.
        copy->setSourceRepository(&host);
        copy->setTargetRepository(&host);
        copy->setTargetCopyCacheMgr(cacheOf(folder)->getTargetCacheMgr());
        copy->initializeToCopy();
        // From here on the operation belongs to the folder, and the scene's destructor clears it
        // through the folder.
        folder->setCopyObjects(copy);
        TCopyGraph* graph = copy->getCopyGraph();
        // The hash is built while the entries are not yet in the graph, so each node has to be
        // added to it by hand in the loop. Without that, nodeOf would not find it.
        graph->buildGraphHash();
        for (TLookupObject* entry : entries) {
            EXPECT_EQ(graph->addObject(entry, 0), 1);
            TCopyGraphNode* node = graph->findNode(entry, nullptr);
            // A failed ASSERT returns from this helper only; the calling test would carry on with
            // a partly filled graph.
            ASSERT_NE(node, nullptr);
            graph->addToHash(node);
        }
    }
    static TCopyGraphNode* nodeOf(TLookupObject* entry) {
        // Needs graphFor to have run for the entry's folder, because the copy operation is
        // followed without a null check.
        return entry->getFolder()->getCopyObjects()->getCopyGraph()->findNodeByHash(
            entry, TCopyGraph::FindSourceObject);
    }

    // A handler of a full import (with the manager's object manager) or of a nested one.
    std::unique_ptr<TImportHandler> handler(bool full, uint32_t mask = 0x393) {
        // The handler keeps the addresses of the scene's folders, log and manager, so it must not
        // outlive the scene. Tests declare it after the scene for that reason.
        auto h = std::make_unique<TImportHandler>(&folders, mask, 1, &log, &manager);
        // This call is the whole difference between the two kinds: a handler without an object
        // manager behaves as a nested import.
        if (full) h->setImportObjectManager(manager.getObjectManager());
        return h;
    }
};

// Short templates replace the real texts, so a test can check both the message number and its
// arguments. Number 32110 with wf_bad reads "[32110 wf_bad]".
const std::vector<std::pair<int, const QvUChar*>> kHdTexts = {
    {32110, u"[32110 %s]"}, {32059, u"[32059 %s %s]"}, {32005, u"[32005 %s %s]"}};

}  // namespace

// ---- references ----

TEST(ImportReferences, ASessionConfigurationIsTakenFromTheFolderCacheAndRecordedOnItsEntry) {
    struct Case {
        const char* what;
        bool full;
        const QvUChar* asked;
        bool found;
        uint32_t nodeOption;  // after the look-up
        bool referenceOnly;   // lookup option 0x4 still set
    } cases[] = {
        {"a full import reuses what the cache holds", true, u"CFG", true, TCopyGraphNode::Reused, false},
        {"a missing configuration binds nothing", true, u"NONE", false, TCopyGraphNode::Undecided, true},
        {"a nested import leaves the copy graph alone", false, u"CFG", true, TCopyGraphNode::Undecided, true},
    };
    for (const Case& c : cases) {
        xh::MessageTexts texts{kHdTexts};
        HdScene s;
        TLookupFolder* folder = s.addFolder(u"F");
        TLookupObject* owner = s.addEntry(folder, u"SESSION", u"Session", 68, u"s_load");
        // The entry carries the name asked for, while the cache below always holds CFG. In the
        // NONE case the entry therefore exists but the cache look-up misses.
        TLookupObject* config = s.addEntry(folder, u"CONFIG", u"Session Config", 72, c.asked);
        // Starts as reference only, so the end of the test can tell whether the look-up cleared
        // the option.
        config->setOptions(TLookupObject::eLkupReferenceOnly);
        owner->addDependency(4, config);
        s.graphFor(folder, {owner, config});
        auto* held = new HdObject(72, u"CFG");
        // The cast picks the overload that takes an object; another one takes a lookup entry. The
        // cache keeps the object, so the test does not delete it.
        ASSERT_EQ(s.cacheOf(folder)->addObject(static_cast<TRepositObject*>(held)), 0);

        HdObject session(68, u"s_load");
        TRepositObject* answer = nullptr;
        // The look-up has to run inside the post-create step, because that is where the object is
        // handed its import context.
        session.step = [&](TImportContext* context) {
            answer = context->lookupSessionConfig(QvUString(c.asked));
        };
        auto handler = s.handler(c.full);
        // The answer is 0 in every case: a configuration that is not found does not fail the
        // object that asked for it.
        EXPECT_EQ(
            handler->postCreate(folder, &session, TImportHandler::ePostKeys, TXMLAttributeList(), owner), 0)
            << c.what;

        EXPECT_EQ(answer, c.found ? held : nullptr) << c.what;
        EXPECT_EQ(config->getObject(), c.found ? held : nullptr) << c.what;
        // A nested import with a hit still binds the object to its entry, but the node stays
        // Undecided and the option stays set. Only a full import with a hit changes both.
        EXPECT_EQ(HdScene::nodeOf(config)->getCopyOption(), c.nodeOption) << c.what;
        EXPECT_EQ(config->isOptionset(TLookupObject::eLkupReferenceOnly) != 0, c.referenceOnly) << c.what;
    }
}

TEST(ImportReferences, TaskChecksAnswerFromTheCopyDecisionOfTheTasksEntry) {
    xh::MessageTexts texts{kHdTexts};
    HdScene s;
    TLookupFolder* folder = s.addFolder(u"F");
    TLookupObject* skipped = s.addEntry(folder, u"WORKLET", u"Worklet", 70, u"wl_skip");
    TLookupObject* reused = s.addEntry(folder, u"WORKLET", u"Worklet", 70, u"wl_reuse");
    s.graphFor(folder, {skipped, reused});
    // The decisions are set by hand, so the checks are tested apart from the code that normally
    // makes them.
    HdScene::nodeOf(skipped)->setCopyOption(TCopyGraphNode::Skipped);
    HdScene::nodeOf(reused)->setCopyOption(TCopyGraphNode::Reused);

    TWorkflow skippedTask(u"wl_skip", 1);
    skippedTask.setObjectType(70);
    TWorkflow reusedTask(u"wl_reuse", 2);
    reusedTask.setObjectType(70);
    // No entry in the folder has this name, so there is no copy decision to answer from.
    TWorkflow unknownTask(u"wl_other", 3);
    unknownTask.setObjectType(70);
    int answers[3][2] = {};
    HdObject workflow(71, u"wf");
    workflow.step = [&](TImportContext* context) {
        TRepTask* tasks[] = {&skippedTask, &reusedTask, &unknownTask};
        for (int i = 0; i < 3; ++i) {
            // The two checks ask different things: the first is nonzero when the reference must be
            // dropped, the second when the task is reused. Skipped gives nonzero and 0, reused
            // gives 0 and nonzero, and unknown gives 0 twice.
            answers[i][0] = context->checkTaskReference(tasks[i]);
            answers[i][1] = context->checkTaskInstanceReference(tasks[i]);
        }
    };
    TLookupObject* owner = s.addEntry(folder, u"WORKFLOW", u"Workflow", 71, u"wf");
    auto handler = s.handler(true);
    // ASSERT, because the answers are filled in by the step; if the call failed, the zeros they
    // start with could pass for real answers.
    ASSERT_EQ(
        handler->postCreate(folder, &workflow, TImportHandler::ePostForwardRefs, TXMLAttributeList(), owner),
        0);
    EXPECT_NE(answers[0][0], 0);  // skipped: the reference is dropped
    EXPECT_EQ(answers[0][1], 0);
    EXPECT_EQ(answers[1][0], 0);
    EXPECT_NE(answers[1][1], 0);  // reused
    EXPECT_EQ(answers[2][0], 0);  // not in the document: kept
    EXPECT_EQ(answers[2][1], 0);
}

// ---- repairs ----

TEST(ImportRepairs, TheKeyRepairTouchesDependentFoldersOnlyUnlessAllAreAsked) {
    for (int allFolders : {0, 1}) {
        xh::MessageTexts texts{kHdTexts};
        HdScene s;
        TLookupFolder* dependent = s.addFolder(u"DEP");
        TLookupFolder* requested = s.addFolder(u"REQ");
        TLookupObject* dependentSource =
            s.addEntry(dependent, u"SOURCE", u"Source Definition", 1, u"src_dep");
        TLookupObject* requestedTarget =
            s.addEntry(requested, u"TARGET", u"Target Definition", 2, u"tgt_req");
        TLookupObject* mapping = s.addEntry(dependent, u"MAPPING", u"Mapping", 21, u"m_dep");
        // Entries are selected as they come; those of the dependent folder only come along.
        for (TLookupObject* entry : {dependentSource, mapping})
            entry->setOptions(TLookupObject::eLkupDependent);
        // Locals of the test, bound to the entries below without handing over ownership. They die
        // before the scene does.
        HdObject source(1, u"src_dep"), target(2, u"tgt_req"), map(21, u"m_dep");
        dependentSource->setObject(&source, 0, 1);
        requestedTarget->setObject(&target, 0, 1);
        mapping->setObject(&map, 0, 1);
        // Checks the setup: every entry of DEP is marked dependent and the one in REQ is not.
        // Without this difference the two runs could not be told apart.
        ASSERT_EQ(dependent->isDependentFolder(), 1);
        ASSERT_EQ(requested->isDependentFolder(), 0);

        // The run limited to dependent folders uses a full handler, and the run over all folders a
        // nested one.
        EXPECT_EQ(s.handler(allFolders == 0)->fixPKFKRelations(allFolders), 0);
        EXPECT_EQ(source.modes, std::vector<int>{8}) << allFolders;
        // With allFolders 0 the requested folder is passed over and its target sees no step; with
        // 1 it gets mode 8 once, like the source.
        EXPECT_EQ(target.modes, allFolders ? std::vector<int>{8} : std::vector<int>{}) << allFolders;
        EXPECT_TRUE(map.modes.empty()) << "only sources and targets";
        EXPECT_EQ(s.feedback.texts("message").front(), QvUString(u"    [32059 Source Definition src_dep]"));
        // Unbinds the local objects, so that no entry still points to them when the scene destroys
        // its folders.
        for (TLookupObject* entry : {dependentSource, requestedTarget, mapping})
            entry->setObject(nullptr, 0, 1);
    }
}

TEST(ImportRepairs, AFailingRepairFailsItsObjectAndTheOthersAreStillRepaired) {
    xh::MessageTexts texts{kHdTexts};
    HdScene s;
    TLookupFolder* folder = s.addFolder(u"F");
    TLookupObject* bad = s.addEntry(folder, u"WORKFLOW", u"Workflow", 71, u"wf_bad");
    TLookupObject* good = s.addEntry(folder, u"WORKLET", u"Worklet", 70, u"wl_good");
    TLookupObject* source = s.addEntry(folder, u"SOURCE", u"Source Definition", 1, u"src");
    s.graphFor(folder, {bad, good, source});
    // The failing one is held by the folder cache, which keeps it; the others are the test's.
    auto* badObject = new HdWorkflow(71, u"wf_bad");
    // Reports the error through the context, the way an object signals failure from a step that
    // returns nothing.
    badObject->step = [](TImportContext* context) { context->setError(1); };
    bad->setObject(badObject, 0, 1);
    // The overload for entries: the cache takes in the object bound to the entry, which is why it
    // can still be found after the entry is unbound.
    ASSERT_EQ(s.cacheOf(folder)->addObject(bad), 0);
    HdWorkflow goodObject(70, u"wl_good");
    HdObject sourceObject(1, u"src");
    good->setObject(&goodObject, 0, 1);
    source->setObject(&sourceObject, 0, 1);

    auto handler = s.handler(true);
    // The result reports that some object failed, yet the error code checked at the end is 0
    // again. Callers must look at the return value to learn of it.
    EXPECT_EQ(handler->fixForwardReferences(), -1);
    EXPECT_EQ(badObject->modes, std::vector<int>{32});
    EXPECT_EQ(goodObject.modes, std::vector<int>{32});
    EXPECT_TRUE(sourceObject.modes.empty()) << "only workflows and worklets";
    // The failure: message 32110 with the name, status 6, the node skipped, the entry failed and
    // unbound; the cache still holds the object.
    EXPECT_EQ(s.feedback.texts("error"), std::vector<QvUString>{QvUString(u"[32110 wf_bad]")});
    EXPECT_EQ(s.feedback.about, std::vector<std::string>{"6:wf_bad"});
    EXPECT_EQ(HdScene::nodeOf(bad)->getCopyOption(), TCopyGraphNode::Skipped);
    EXPECT_NE(bad->isOptionset(TLookupObject::eLkupFailed), 0);
    EXPECT_EQ(bad->getObject(), nullptr);
    EXPECT_EQ(s.cacheOf(folder)->findObject(badObject), badObject);
    EXPECT_EQ(handler->getErrorCode(), 0) << "one object failed, the pass goes on";
    // Only these two need unbinding; the failed entry lost its object during the repair.
    good->setObject(nullptr, 0, 1);
    source->setObject(nullptr, 0, 1);
}

// ---- passes ----

namespace {

// A document read by the lookup pass, then by import passes of the given masks (nested: no copy).
struct HdPasses : HdScene {
    std::string text;

    explicit HdPasses(const std::string& folderBody) {
        text =
            "<?xml version=\"1.0\"?>\n<QUARVELIN><REPOSITORY NAME=\"R\" CODEPAGE=\"UTF-8\"><FOLDER "
            "NAME=\"F\">" +
            folderBody + "</FOLDER></REPOSITORY></QUARVELIN>";
        manager.setImportOptions(1);
        // The lookup pass has to come before any import pass, as it fills the folders with the
        // entries that the passes then take up.
        TLookupHandler lookup(0xFFF, &folders, nullptr);
        lookup.setMessageStream(&log);
        lookup.setRepository(&host);
        lookup.setImportManager(&manager);
        EXPECT_EQ(parse(lookup), 0) << log.str().toUtf8();
        for (TLookupFolder* folder : folders) {
            // The lookup leaves the target to be chosen. Each folder is sent to one of its own
            // name, and its cache is asked for before a pass runs.
            folder->setDestFolderName(folder->getName(), &host, nullptr);
            cacheOf(folder);
        }
    }
    int parse(TXMLSAXHandler& handler) {
        // A fresh parser for each call, so the lookup and every later pass read the whole text
        // from its start.
        TXMLParse parser(&log);
        // The document is validated against it: one that declares target fields and shortcuts.
        parser.setEntityHandler(
            new TRepXMLEntityHandler(QvUString(TEST_DATA_DIR "/xml/passes/trelmoss.dtd")));
        TRepXMLErrorHandler errors(&log);
        parser.setErrorHandler(&errors);
        EXPECT_EQ(0, parser.addSAXHandler(&handler));
        return parser.parseBuffer(text.data(), text.size(), u"doc.xml");
    }
    // The names the pass took up (status 1), in order.
    std::vector<std::string> pass(uint32_t mask) {
        // Only the named list is emptied here. The plain status numbers go on adding up over
        // several passes.
        feedback.about.clear();
        // No object manager is set, so this is a nested import. The handler is new for each pass;
        // what one pass leaves for the next lives in the folders and the manager.
        TImportHandler handler(&folders, mask, 1, &log, &manager);
        EXPECT_EQ(parse(handler), 0) << log.str().toUtf8();
        std::vector<std::string> taken;
        for (const std::string& line : feedback.about)
            if (line.rfind("1:", 0) == 0) taken.push_back(line.substr(2));
        return taken;
    }
    TLookupObject* entry(const QvUChar* name, const QvUChar* typeName) {
        // Searches the first folder alone and answers null when the lookup found no folder.
        return folders.isEmpty() ? nullptr
                                 : folders[0]->findObject(QvUString(name), QvUString(), QvUString(typeName));
    }
};

// One plain object and one shortcut. The shortcut's object type is MAPPLET, so the masks must
// treat it as a mapplet although its element is SHORTCUT.
const std::string kHdPassBody =
    "<TARGET NAME=\"t\" DATABASETYPE=\"Flat File\"/>"
    "<SHORTCUT NAME=\"ms\" OBJECTTYPE=\"MAPPLET\" REFOBJECTNAME=\"mp\" FOLDERNAME=\"G\" "
    "REPOSITORYNAME=\"R\"/>";

}  // namespace

TEST(ImportPasses, EachPassTakesUpTheKindsOfItsMaskAndAShortcutCountsAsWhatItNames) {
    struct Case {
        uint32_t mask;
        std::vector<std::string> taken;
    } cases[] = {
        {0x393, {"t"}}, {0x53, {"t"}}, {0x8, {}}, {0x48, {"ms"}}, {0x4, {}}, {0xC64, {}},
    };
    for (const Case& c : cases) {
        xh::MessageTexts texts{kHdTexts};
        // A new scene for each mask: a target built under one mask would not be taken up again
        // under the next, which would hide what that mask selects.
        HdPasses s(kHdPassBody);
        // The shortcut needs bits 0x8 and 0x40 together: 0x8 alone takes nothing, and neither do
        // 0x53 and 0xC64 take it, having 0x40 without 0x8. The target is taken by 0x393 and 0x53,
        // which share the bits 0x13; the other masks have none of these.
        EXPECT_EQ(s.pass(c.mask), c.taken) << std::hex << c.mask;
    }
}

TEST(ImportPasses, AnObjectBuiltInPassZeroIsNotTakenUpAgainInPassOne) {
    xh::MessageTexts texts{kHdTexts};
    HdPasses s(kHdPassBody);
    ASSERT_EQ(s.pass(0x393), std::vector<std::string>{"t"});
    TLookupObject* target = s.entry(u"t", u"Target Definition");
    ASSERT_NE(target, nullptr);
    // Built and not failed are both checked, because a failed entry is also left alone later and
    // would make the last line pass for another reason.
    ASSERT_NE(target->isBuilt(), 0) << s.log.str().toUtf8();
    EXPECT_EQ(target->isOptionset(TLookupObject::eLkupFailed), 0);
    // The same mask takes t in a fresh scene, so the empty result comes from the entry being built
    // already.
    EXPECT_TRUE(s.pass(0x53).empty());
}

TEST(ImportPasses, AnObjectThatFailsToReadIsFailedAndTheNextStartsClean) {
    xh::MessageTexts texts{kHdTexts};
    // The failing target comes first and has a child element, so the handler must get past the
    // rest of that element before t can start clean.
    HdPasses s(
        "<TARGET NAME=\"bad\" DATABASETYPE=\"No Such Type\"><TARGETFIELD NAME=\"c\"/></TARGET>"
        "<TARGET NAME=\"t\" DATABASETYPE=\"Flat File\"/>");
    // Both names appear because status 1 is sent when an object is taken up, before it is known
    // whether it can be read.
    EXPECT_EQ(s.pass(0x393), (std::vector<std::string>{"bad", "t"}));
    TLookupObject* bad = s.entry(u"bad", u"Target Definition");
    TLookupObject* good = s.entry(u"t", u"Target Definition");
    ASSERT_NE(bad, nullptr);
    ASSERT_NE(good, nullptr);
    EXPECT_NE(bad->isOptionset(TLookupObject::eLkupFailed), 0);
    EXPECT_EQ(bad->isBuilt(), 0);
    EXPECT_EQ(bad->getObject(), nullptr);
    EXPECT_NE(good->isBuilt(), 0);
    EXPECT_EQ(good->isOptionset(TLookupObject::eLkupFailed), 0);
    // The last error is compared, as more detailed ones may come before the message that names the
    // failed object.
    EXPECT_EQ(s.feedback.texts("error").back(), QvUString(u"[32110 bad]"));
    // In order: bad taken up, bad failed, t taken up. The 6 before the second 1 shows that the
    // failure is settled before the next object begins.
    EXPECT_EQ(s.feedback.statuses, (std::vector<int>{1, 6, 1}));
    // A later pass that meets it again leaves it alone.
    EXPECT_TRUE(s.pass(0x53).empty());
}
