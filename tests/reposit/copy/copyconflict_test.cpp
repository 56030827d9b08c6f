// Copy conflicts: the one-pass decision of a node, the shortcut look-up across id spaces, the
// conflict lists with their defaults, re-deciding children, the primary-key walk, names found and
// made unique by the server, the dependency tree of a node and the shortcut pre-checks.

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/copy/tcopydep.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/robjects.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/reposit/primitives/copygraph_test.h"

namespace {

constexpr uint32_t kCfGlobal = 0x7FFFFFFF;

// An object whose identity with an existing one the test decides.
class CfObject : public GraphObject {
  public:
    CfObject(uint32_t type, uint32_t id, const char16_t* name) : GraphObject(type, id, name) {}
    int isIdentical(TRepositObject*, int& compatible) override {
        compatible = m_compatible;
        return m_identical;
    }
    int m_identical = 0;
    int m_compatible = 1;
};

// A folder cache that knows ids by name, records the shortcut ids and sources it is asked for.
class CfCache : public TCacheManager {
  public:
    CfCache(TRepositoryBase* repository, unsigned folder) : m_repository(repository), m_folder(folder) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    unsigned getSubjectId() const override { return m_folder; }
    QvUString getFolderName() override { return QvUString(u"folder"); }
    int isConnected() override { return 1; }
    unsigned getTargetId(const QvUString& name, int) override { return idOf(name); }
    unsigned getServerId(const QvUString& name, int) override { return idOf(name); }
    unsigned getSourceId(const QvUString& name, const QvUString&, int) override { return idOf(name); }
    TRepTarget* getTargetFromShortcutId(unsigned id) override {
        m_shortcutIds.push_back(id);
        return m_targetShortcut;
    }
    TLoaderMapping* getMappingFromShortcutId(unsigned id) override {
        m_shortcutIds.push_back(id);
        return nullptr;
    }
    TMappletWidget* getMappletFromShortcutId(unsigned id) override {
        m_shortcutIds.push_back(id);
        return nullptr;
    }
    int makeNameUnique(TRepTable* table, zostream*) override {
        m_renamedTables.push_back(table);
        return 0;
    }
    int addTarget(TRepTarget* target) override {
        m_addedTargets.push_back(target);
        return 1;
    }
    TWorkflow* getLockableObject(TWorkflow* workflow, RWTValOrderedVector<TWorkflow*>& worklets) override {
        for (TWorkflow* held : m_heldWorklets) worklets.append(held);
        auto it = m_lockables.find(workflow);
        return it == m_lockables.end() ? workflow : it->second;
    }
    TRepSource* getSource(unsigned id, unsigned, unsigned, int, int, int) override {
        ++m_sourceFetches[id];
        auto it = m_sources.find(id);
        return it == m_sources.end() ? nullptr : it->second;
    }
    int writeIntentLock(TRepositObject*) override { return 1; }
    unsigned idOf(const QvUString& name) const {
        ++m_idQuestions;
        auto it = m_ids.find(name.toLower().toUtf8());
        return it == m_ids.end() ? 0 : it->second;
    }

    TRepositoryBase* m_repository;
    unsigned m_folder;
    std::map<std::string, unsigned> m_ids;      // lower-case name -> id
    std::map<unsigned, TRepSource*> m_sources;  // the test's
    std::vector<unsigned> m_shortcutIds;
    TRepTarget* m_targetShortcut = nullptr;  // the test's
    std::vector<TRepTable*> m_renamedTables;
    std::vector<TRepTarget*> m_addedTargets;
    std::vector<TWorkflow*> m_heldWorklets;              // the test's
    std::map<const TWorkflow*, TWorkflow*> m_lockables;  // the test's; else the worklet itself
    std::map<unsigned, int> m_sourceFetches;
    mutable int m_idQuestions = 0;
};

// A client whose answers and target objects the test scripts.
class CfClient : public TCopyObjects {
  public:
    using TCopyObjects::isSameCopyRepository;
    TRepositObject* getObjectFromTargetCache(uint32_t id, uint32_t, uint32_t, int, int, int, int,
                                             const QvUString&) override {
        auto it = m_target.find(id);
        return it == m_target.end() ? nullptr : it->second;
    }
    TRepositObject* getObjectFromSourceCache(uint32_t id, uint32_t, int, int, int,
                                             const QvUString&) override {
        auto it = m_source.find(id);
        return it == m_source.end() ? nullptr : it->second;
    }
    uint32_t doObjectExists(TCopyGraphNode*, int, int, int, TRepositObject*) override {
        ++m_existsAsked;
        return m_existsAnswer;
    }
    int doObjectRename(TCopyGraphNode*, const QvUString&, const QvUString&, QvUString& newName,
                       QvUString&) override {
        if (m_renames.empty()) return 0;
        newName = m_renames.front();
        m_renames.pop_front();
        return 1;
    }
    int doSelectGlobalReference(TCopyGraphNode*, uint32_t& id) override {
        ++m_selects;
        id = m_selectId;
        return m_selectAnswer;
    }
    int doShortcutExists(const TGenericObject*, QvUString& name, QvUString&, uint32_t remaining) override {
        m_toldShortcuts.push_back({name.toUtf8(), remaining});
        return m_shortcutExistsAnswer;
    }
    int doReportUnRegisteredDBTypes(const TRepositObject*, const TRepositoryBase*,
                                    const RWTValOrderedVector<TRepositObject*>& refused, int flag) override {
        m_reportedFlags.push_back(flag);
        m_reported.assign(refused.begin(), refused.end());
        return 1;
    }
    using TCopyObjects::canIncludeObject;
    int canIncludeObject(TCopyGraphNode* node) override {
        return node != nullptr && m_excluded.count(node->getObject()) != 0 ? 0 : 1;
    }

    std::map<uint32_t, TRepositObject*> m_target;  // the test's
    std::map<uint32_t, TRepositObject*> m_source;  // the test's
    uint32_t m_existsAnswer = TCopyConflict::Undecided;
    std::deque<QvUString> m_renames;
    int m_existsAsked = 0;
    int m_selects = 0;
    uint32_t m_selectId = 0;
    int m_selectAnswer = 1;
    std::vector<std::pair<std::string, uint32_t>> m_toldShortcuts;  // name, items that follow
    int m_shortcutExistsAnswer = 1;
    std::vector<int> m_reportedFlags;
    std::vector<TRepositObject*> m_reported;
    std::set<const TRepositObject*> m_excluded;
};

// Source and target repositories, their caches and a client with a fresh graph.
struct CfSetup {
    explicit CfSetup(bool sameFolder = false, bool sameRepository = false) {
        source.setProjId(3);
        target.setProjId(sameFolder ? 3 : 4);
        TRepositoryBase* to = sameFolder || sameRepository ? &source : &target;
        if (sameRepository && !sameFolder) to = &sameNamed;
        sameNamed.setProjId(4);
        targetCache.m_repository = to;
        targetCache.m_folder = to->getProjId();
        client.setSourceCopyCacheMgr(&sourceCache);
        client.setTargetCopyCacheMgr(&targetCache);
        client.initializeToCopy();
    }
    TCopyGraph& graph() { return *client.getCopyGraph(); }
    TCopyGraphNode* node(const TRepositObject* object) { return graph().findNode(object, nullptr); }
    CfObject* make(uint32_t type, uint32_t id, const char16_t* name, int reusable = 1) {
        objects.push_back(std::make_unique<CfObject>(type, id, name));
        objects.back()->m_reusable = reusable;
        return objects.back().get();
    }

    PlaceRepository source{u"src"};
    PlaceRepository target{u"tgt"};
    PlaceRepository sameNamed{u"SRC"};
    CfCache sourceCache{&source, 3};
    CfCache targetCache{&target, 4};
    std::vector<std::unique_ptr<CfObject>> objects;
    CfClient client;
};

}  // namespace

TEST(CopyConflictDecision, ExistingObjectIsRenamedInOneFolderElseAsked) {
    const struct {
        bool sameFolder;
        std::vector<const char16_t*> renames;
        uint32_t answer;
        int result;
        uint32_t option;
        int asked;
        const char16_t* newName;
    } cases[] = {
        // In one folder the copy renames without asking, until a free name comes.
        {true, {u"orders", u"orders_1"}, 32, 1, TCopyGraphNode::Copied, 0, u"orders_1"},
        // A cancelled rename there fails the copy.
        {true, {}, 32, 0, TCopyGraphNode::Copied, 0, nullptr},
        {false, {}, 32, 1, TCopyGraphNode::Reused, 1, nullptr},
        // The default hook's skip word and the hook's skip answer both skip a root.
        {false, {}, 16, 1, TCopyGraphNode::Skipped, 1, nullptr},
        {false, {}, 512, 1, TCopyGraphNode::Skipped, 1, nullptr},
        {false, {}, 8, 1, TCopyGraphNode::Replaced, 1, nullptr},
        {false, {}, 2, 0, TCopyGraphNode::Copied, 1, nullptr},
    };
    for (const auto& c : cases) {
        CfSetup s(c.sameFolder);
        CfObject* object = s.make(2, 7, u"Orders");
        CfObject* existing = s.make(2, 50, u"ORDERS");
        s.targetCache.m_ids["orders"] = 50;
        s.client.m_target[50] = existing;
        for (const char16_t* name : c.renames) s.client.m_renames.push_back(QvUString(name));
        s.client.m_existsAnswer = c.answer;
        ASSERT_EQ(s.graph().addObject(object, 0), 1);
        TCopyGraphNode* node = s.node(object);
        EXPECT_EQ(s.client.findObjectConflict(node), c.result) << c.answer;
        EXPECT_EQ(node->getCopyOption(), c.option) << c.answer;
        EXPECT_EQ(s.client.m_existsAsked, c.asked) << c.answer;
        if (c.result == 1 && (c.option == TCopyGraphNode::Reused || c.option == TCopyGraphNode::Replaced))
            EXPECT_EQ(node->getObjectCopy(), existing);
        const QvUString renamed = s.client.getNewObjectName(7, 2, 0, nullptr);
        EXPECT_EQ(renamed.toUtf8(), c.newName ? QvUString(c.newName).toUtf8() : std::string()) << c.answer;
    }
}

TEST(CopyConflictDecision, GlobalReferencesAreReusedChosenOrSkipped) {
    const struct {
        bool sameRepository;
        bool sameNamedInTarget;
        int selectAnswer;
        int result;
        uint32_t option;
        int selects;
        bool copyIsItself;
    } cases[] = {
        {true, false, 1, 1, TCopyGraphNode::Reused, 0, true},
        {false, true, 1, 1, TCopyGraphNode::Reused, 0, false},
        // Choosing none skips the reference; declining to choose fails.
        {false, false, 1, 1, TCopyGraphNode::Skipped, 1, false},
        {false, false, 0, 0, TCopyGraphNode::Copied, 1, false},
    };
    for (const auto& c : cases) {
        CfSetup s(false, c.sameRepository);
        CfObject* root = s.make(2, 7, u"orders");
        CfObject* server = s.make(41, 9, u"node1");
        CfObject* existing = s.make(41, 60, u"node1");
        root->depends(server, DEP_GLOBAL_REF);
        if (c.sameNamedInTarget) s.targetCache.m_ids["node1"] = 60;
        s.client.m_target[60] = existing;
        s.client.m_selectAnswer = c.selectAnswer;
        ASSERT_EQ(s.graph().addObject(root, 0), 1);
        TCopyGraphNode* node = s.node(server);
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(node->isGlobalReference());
        EXPECT_EQ(s.client.findObjectConflict(node), c.result);
        EXPECT_EQ(node->getCopyOption(), c.option);
        EXPECT_EQ(s.client.m_selects, c.selects);
        if (c.option == TCopyGraphNode::Reused)
            EXPECT_EQ(node->getObjectCopy(),
                      c.copyIsItself ? static_cast<TRepositObject*>(server) : existing);
    }
}

TEST(CopyConflictDecision, IdenticalPartIsReusedSilentlyAndIdenticalRootIsOffered) {
    CfSetup s;
    s.client.setRunMode(TCopyObjects::RunInteractive);
    CfObject* root = s.make(2, 7, u"orders");
    CfObject* part = s.make(2, 8, u"lines");
    CfObject* rootInTarget = s.make(2, 50, u"orders");
    CfObject* partInTarget = s.make(2, 51, u"lines");
    root->m_identical = part->m_identical = 1;
    root->depends(part);
    s.targetCache.m_ids["orders"] = 50;
    s.targetCache.m_ids["lines"] = 51;
    s.client.m_target[50] = rootInTarget;
    s.client.m_target[51] = partInTarget;
    ASSERT_EQ(s.graph().addObject(root, 0), 1);

    // The comparison pass.
    EXPECT_EQ(s.client.findObjectConflict(s.node(part)), 1);
    EXPECT_EQ(s.node(part)->getCopyOption(), TCopyGraphNode::Reused);
    EXPECT_EQ(s.node(part)->getObjectCopy(), partInTarget);
    EXPECT_EQ(s.client.m_existsAsked, 0);

    // The conflict-list way, with the ids found by name first.
    RWTValOrderedVector<TCopyGraphNode*> nodes;
    nodes.append(s.node(root));
    nodes.append(s.node(part));
    s.node(part)->setCopyOption(TCopyGraphNode::Undecided);
    ASSERT_EQ(s.client.multiFindObjectId(nodes), 0);
    EXPECT_EQ(s.target.callCount("multiFindObjectId"), 0);  // both were found in the cache
    EXPECT_EQ(s.client.getNextConflictToResolve(s.node(part)), nullptr);
    EXPECT_EQ(s.node(part)->getCopyOption(), TCopyGraphNode::Reused);
    ASSERT_NE(s.node(part)->getConflicts(), nullptr);
    EXPECT_EQ((*s.node(part)->getConflicts())[0]->getFlags(), 0x1020u);
    TCopyConflict* offered = s.client.getNextConflictToResolve(s.node(root));
    ASSERT_NE(offered, nullptr);
    EXPECT_EQ(offered->getType(), uint32_t{TCopyConflict::ExistingObject});
    EXPECT_EQ(s.client.resolveConflict(s.node(root), 0), 0);  // it needs an answer first
}

TEST(CopyConflictLists, FreeEntryIsTakenOverAndDefaultsFollowTheAppliedFlags) {
    const struct {
        uint32_t type, appliedFlags, allowed, proposed;
    } cases[] = {
        {4096, 0x1000, 96, 32},     {4096, 0, 96, 64},       {8192, 0x2000, 80, 64},
        {8192, 0, 80, 16},          {0x4000, 0x4000, 12, 8}, {0x4000, 0, 12, 4},
        {0x10000, 0x10000, 80, 64}, {0x10000, 0, 80, 16},    {64, 0, 84, 2},
    };
    for (const auto& c : cases) {
        CfSetup s;
        CfObject* session = s.make(68, 7, u"s_load");
        ASSERT_EQ(s.graph().addObject(session, 0), 1);
        TCopyGraphNode* node = s.node(session);
        s.client.setAppliedObjectFlags(68, c.appliedFlags);
        TCopyConflict* free = new TCopyConflict(TCopyConflict::FreeEntry, TCopyConflict::Undecided, 2);
        node->makeConflicts()->append(free);
        TCopyConflict* conflict = s.client.getCopyConflict(node, c.type);
        EXPECT_EQ(conflict, free) << c.type;
        EXPECT_EQ(node->getConflicts()->entries(), 1u);
        EXPECT_EQ(conflict->getType(), c.type);
        EXPECT_EQ(conflict->getResolution(), c.proposed) << c.type << "/" << c.appliedFlags;
        EXPECT_EQ(conflict->getFlags() & 0xFFF, c.allowed) << c.type;
        EXPECT_EQ(conflict->isResolved(), 0) << c.type;
        // Producing it again keeps the proposal a proposal.
        EXPECT_EQ(s.client.getCopyConflict(node, c.type)->isResolved(), 0) << c.type;
    }
}

TEST(CopyConflictLists, ApplyingAConflictRecordsItOnlyWhenInteractive) {
    const struct {
        uint32_t runMode;
        int keepFirst;
        size_t entries;
        bool firstKept;
    } cases[] = {{1, 0, 2, false}, {4, 1, 2, false}, {2, 0, 1, false}, {2, 1, 1, true}};
    for (const auto& c : cases) {
        CfSetup s;
        CfObject* object = s.make(2, 7, u"orders");
        ASSERT_EQ(s.graph().addObject(object, 0), 1);
        TCopyGraphNode* node = s.node(object);
        TCopyConflict* first = new TCopyConflict(16, 2, 0);
        node->makeConflicts()->append(first);
        node->makeConflicts()->append(new TCopyConflict(4096, 2, 0));
        s.client.setRunMode(c.runMode);
        TCopyConflict* held = s.client.setGraphNodeCopyOptions(
            node, TCopyConflict(256, TCopyConflict::Skip, 0x1010), nullptr, c.keepFirst);
        EXPECT_EQ(node->getCopyOption(), TCopyGraphNode::Skipped) << c.runMode;
        EXPECT_EQ(node->getConflicts()->entries(), c.entries) << c.runMode;
        if (c.runMode != 2) {
            EXPECT_EQ(held, nullptr);
            EXPECT_EQ((*node->getConflicts())[0]->getType(), 16u);
        } else {
            ASSERT_NE(held, nullptr);
            EXPECT_EQ(held->getType(), 256u);
            EXPECT_EQ((*node->getConflicts())[0], held);
            if (c.firstKept) EXPECT_EQ(held, first);
        }
    }
}

TEST(CopyShortcutLookup, IdsAreTranslatedBetweenLocalAndGlobalRepositories) {
    const struct {
        bool sourceGlobal, targetGlobal;
        uint32_t id;
        int result;
        bool looked;
        uint32_t lookedId;
    } cases[] = {
        {true, true, 5, 0, false, 0},          {true, true, kCfGlobal + 5, 0, true, kCfGlobal + 5},
        {true, false, kCfGlobal, 0, false, 0}, {true, false, kCfGlobal + 5, 0, true, 5},
        {false, true, kCfGlobal, 0, false, 0}, {false, true, 5, 0, true, kCfGlobal + 5},
        {false, false, 5, -1, false, 0},
    };
    for (const auto& c : cases) {
        CfSetup s;
        PlaceRepository sourceGlobal{u"g1"}, targetGlobal{u"g2"};
        if (c.sourceGlobal) s.source.setGlobalRepository(&sourceGlobal);
        if (c.targetGlobal) s.target.setGlobalRepository(&targetGlobal);
        s.source.setOwnsLinkedRepositories(0);
        s.target.setOwnsLinkedRepositories(0);
        uint32_t found = 99;
        EXPECT_EQ(s.client.findShortcut(c.id, 24, 0, found, nullptr, nullptr), c.result) << c.id;
        EXPECT_EQ(found, 0u);
        EXPECT_EQ(s.target.callCount("fetchShortcutToObject"), c.looked ? 1 : 0) << c.id;
        ASSERT_EQ(s.targetCache.m_shortcutIds.size(), c.looked ? 1u : 0u) << c.id;
        if (c.looked) {
            EXPECT_EQ(s.targetCache.m_shortcutIds[0], c.lookedId);
            EXPECT_EQ(s.target.calls().back().args[0], std::to_string(c.lookedId));
        }
        s.source.setGlobalRepository(nullptr);
        s.target.setGlobalRepository(nullptr);
    }
    CfSetup s;
    PlaceRepository global{u"g"};
    s.source.setGlobalRepository(&global);
    s.source.setOwnsLinkedRepositories(0);
    uint32_t found = 0;
    EXPECT_EQ(s.client.findShortcut(kCfGlobal + 5, 99, 0, found, nullptr, nullptr), -1);
    EXPECT_EQ(s.client.getLastError().toUtf8(), "Unsupported operation");
    s.source.setGlobalRepository(nullptr);
}

TEST(CopyChildren, ChildrenFollowWhatTheirParentsBecame) {
    enum Shape { MappingAndTransformation, SessionAndMapping, WorkflowsAndServer };
    const struct {
        Shape shape;
        uint32_t parentOption, parentFlags, secondOption;
        bool childSkippedBefore;
        uint32_t childOption, conflictType;
    } cases[] = {
        {MappingAndTransformation, TCopyGraphNode::Skipped, 0, 0, false, TCopyGraphNode::Skipped, 256},
        {MappingAndTransformation, TCopyGraphNode::Reused, 0, 0, false, TCopyGraphNode::Skipped, 512},
        {MappingAndTransformation, TCopyGraphNode::Copied, 0, 0, true, TCopyGraphNode::Undecided, 2048},
        {SessionAndMapping, TCopyGraphNode::Replaced, 0x2000, 0, false, TCopyGraphNode::Skipped, 512},
        {SessionAndMapping, TCopyGraphNode::Copied, 0, 0, false, TCopyGraphNode::Undecided, 0},
        {WorkflowsAndServer, TCopyGraphNode::Replaced, 0x400000, TCopyGraphNode::Replaced, false,
         TCopyGraphNode::Skipped, 512},
        {WorkflowsAndServer, TCopyGraphNode::Replaced, 0x400000, TCopyGraphNode::Copied, false,
         TCopyGraphNode::Undecided, 0},
    };
    for (const auto& c : cases) {
        CfSetup s;
        s.client.setRunMode(TCopyObjects::RunInteractive);
        CfObject* parent = nullptr;
        CfObject* second = nullptr;
        CfObject* child = nullptr;
        switch (c.shape) {
            case MappingAndTransformation:
                parent = s.make(21, 1, u"m_load");
                child = s.make(3, 2, u"exp", 0);
                break;
            case SessionAndMapping:
                parent = s.make(68, 1, u"s_load");
                child = s.make(21, 2, u"m_load");
                break;
            case WorkflowsAndServer:
                parent = s.make(71, 1, u"wf_a");
                second = s.make(71, 3, u"wf_b");
                child = s.make(41, 2, u"node1");
                second->depends(child);
                break;
        }
        parent->depends(child);
        ASSERT_EQ(s.graph().addObject(parent, 0), 1);
        if (second != nullptr) {
            ASSERT_EQ(s.graph().addObject(second, 0), 1);
            s.node(second)->setCopyOption(static_cast<TCopyGraphNode::eCopyOption>(c.secondOption));
            s.node(second)->setCopyFlags(c.parentFlags);
        }
        s.node(parent)->setCopyOption(static_cast<TCopyGraphNode::eCopyOption>(c.parentOption));
        s.node(parent)->setCopyFlags(c.parentFlags);
        TCopyGraphNode* node = s.node(child);
        if (c.childSkippedBefore)
            s.client.setGraphNodeCopyOptions(node, TCopyConflict(256, TCopyConflict::Skip, 0x1010), nullptr,
                                             0);
        s.client.changeChildCopyOption(node);
        EXPECT_EQ(node->getCopyOption(), c.childOption) << c.shape << "/" << c.parentOption;
        const TCopyConflictList* conflicts = node->getConflicts();
        const uint32_t recorded =
            conflicts != nullptr && !conflicts->isEmpty() ? (*conflicts)[0]->getType() : 0;
        EXPECT_EQ(recorded, c.conflictType) << c.shape << "/" << c.parentOption;
        EXPECT_EQ(s.graph().getSortOrder(), uint32_t{TCopyGraph::SortByMaxLevel});
    }
}

namespace {

// A global repository whose primary-key answers the test gives by the id it is asked about.
class CfKeyRepository : public PlaceRepository {
  public:
    using PlaceRepository::PlaceRepository;
    int fetchFKSourceDependencies(TDependency* record, RWTPtrOrderedVector<TDependency>& records,
                                  int hostOption) override {
        m_asked.push_back(record->getObjectId());
        m_folders.push_back(record->getFolderId());
        for (uint32_t id : m_references[record->getObjectId()]) records.append(new TDepObject(1, 1, id, 1));
        return TRefRepository::fetchFKSourceDependencies(record, records, hostOption);
    }
    int fetchFKTargetDependencies(TDependency* record, RWTPtrOrderedVector<TDependency>& records,
                                  int hostOption) override {
        m_asked.push_back(record->getObjectId());
        m_folders.push_back(record->getFolderId());
        return TRefRepository::fetchFKTargetDependencies(record, records, hostOption);
    }
    std::map<uint32_t, std::vector<uint32_t>> m_references;
    std::vector<uint32_t> m_asked;
    std::vector<uint32_t> m_folders;
};

}  // namespace

TEST(CopyDependencies, GlobalSourcesAreAskedInTheirOwnIdsAndFetchedOnce) {
    CfSetup s;
    CfKeyRepository global{u"global"};
    s.source.setGlobalRepository(&global);
    s.source.setOwnsLinkedRepositories(0);
    // 3 and 4 both reference 7; 3 also references 5, which the copy carries already.
    global.m_references[3] = {5, 7};
    global.m_references[4] = {7};
    CfObject* first = s.make(1, kCfGlobal + 3, u"a");
    CfObject* second = s.make(1, kCfGlobal + 4, u"b");
    CfObject* carried = s.make(1, kCfGlobal + 5, u"c");
    TRepSource fetched;
    fetched.m_objectId = kCfGlobal + 7;
    s.sourceCache.m_sources[kCfGlobal + 7] = &fetched;
    for (CfObject* object : {first, second, carried}) ASSERT_EQ(s.graph().addObject(object, 0), 1);

    EXPECT_EQ(s.client.checkDependencies(), 1);
    EXPECT_EQ(global.callCount("connectRepository"), 1);
    EXPECT_EQ(global.calls()[0].joinedArgs(), "\"global\", null, 0, 0, 0, 1, 1, 0");
    EXPECT_EQ(s.sourceCache.m_sourceFetches[kCfGlobal + 7], 1);
    EXPECT_EQ(s.sourceCache.m_sourceFetches.count(kCfGlobal + 5), 0u);
    EXPECT_EQ(s.sourceCache.m_sourceFetches.count(5), 0u);
    ASSERT_EQ(s.client.getPendingSources().entries(), 1u);
    std::vector<uint32_t> asked = global.m_asked;
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<uint32_t>{3, 4, 5, 7}));

    // A failing answer stops the walk.
    CfSetup again;
    again.source.setGlobalRepository(&global);
    again.source.setOwnsLinkedRepositories(0);
    global.setResult("fetchFKSourceDependencies", -1);
    ASSERT_EQ(again.graph().addObject(again.make(1, kCfGlobal + 3, u"a"), 0), 1);
    EXPECT_EQ(again.client.checkDependencies(), 0);
}

// A global repository that refuses the connection stops the check naming the object and the
// repository, instead of leaving its keys unchecked; the next check asks for the connection again.
TEST(CopyDependencies, AGlobalRepositoryRefusingTheConnectionFailsTheCheckAndIsAskedAgain) {
    CfSetup s;
    CfKeyRepository global{u"global"};
    s.source.setGlobalRepository(&global);
    s.source.setOwnsLinkedRepositories(0);
    zostrstream log;
    s.client.setOutputStream(&log);
    global.setResult("connectRepository", -1);
    ASSERT_EQ(s.graph().addObject(s.make(1, kCfGlobal + 3, u"orders_src"), 0), 1);

    EXPECT_EQ(s.client.checkDependencies(), 0);
    EXPECT_EQ(global.callCount("connectRepository"), 1);
    EXPECT_TRUE(global.m_asked.empty());
    const std::string said = log.str().toUtf8();
    EXPECT_NE(said.find("orders_src"), std::string::npos) << said;
    EXPECT_NE(said.find("\"global\""), std::string::npos) << said;
    EXPECT_EQ(s.source.getError().toUtf8(), said.substr(0, said.find('\n')));

    // The same copy checks a second object once the repository takes the connection.
    global.setResult("connectRepository", 0);
    ASSERT_EQ(s.graph().addObject(s.make(1, kCfGlobal + 4, u"items_src"), 0), 1);
    EXPECT_EQ(s.client.checkDependencies(), 1);
    EXPECT_EQ(global.callCount("connectRepository"), 2);
    EXPECT_EQ(global.m_asked, (std::vector<uint32_t>{4}));
}

namespace {

// A target repository whose server renames every request and gives business names back.
class CfNamingRepository : public PlaceRepository {
  public:
    using PlaceRepository::PlaceRepository;
    int makeNamesUnique(RWTPtrSortedVector<RMultiFindIdReq>& requests) override {
        for (size_t i = 0; i < requests.entries(); ++i) {
            requests[i]->name = requests[i]->name + QvUString(u"1");
            auto it = m_business.find(requests[i]->objectId);
            if (it != m_business.end()) requests[i]->businessName = it->second;
        }
        return TRefRepository::makeNamesUnique(requests);
    }
    int multiFindObjectId(RWTPtrSortedVector<RMultiFindIdReq>& requests) override {
        m_requests = requests.entries();
        for (size_t i = 0; i < requests.entries(); ++i)
            requests[i]->objectId = 700 + static_cast<uint32_t>(i);
        return TRefRepository::multiFindObjectId(requests);
    }
    std::map<uint32_t, QvUString> m_business;
    size_t m_requests = 0;
};

}  // namespace

TEST(CopyNames, ServerFindsUnknownNamesOnceAndRenamesCopiesWithTheirBusinessNames) {
    qvSetMsgText(60021, u"60021 %s|%s|%s|%s");
    CfSetup s;
    CfNamingRepository server{u"tgt"};
    server.setProjId(4);
    s.targetCache.m_repository = &server;
    s.client.setTargetRepository(&server);
    zostrstream log;
    s.client.setOutputStream(&log);
    CfObject* known = s.make(2, 1, u"known");
    CfObject* unknown = s.make(2, 2, u"Unknown");
    CfObject* alsoUnknown = s.make(2, 3, u"UNKNOWN");
    CfObject* local = s.make(3, 4, u"exp", 0);
    s.targetCache.m_ids["known"] = 40;
    RWTValOrderedVector<TCopyGraphNode*> nodes;
    for (CfObject* object : {known, unknown, alsoUnknown, local}) {
        ASSERT_EQ(s.graph().addObject(object, 0), 1);
        nodes.append(s.node(object));
    }
    ASSERT_EQ(s.client.multiFindObjectId(nodes), 0);
    // One request for the two spellings of one name; none for the cached or the local object.
    EXPECT_EQ(server.m_requests, 1u);
    EXPECT_EQ(s.node(known)->getTargetIdByName(), 40u);
    EXPECT_EQ(s.node(unknown)->getTargetIdByName(), 700u);
    EXPECT_EQ(s.node(alsoUnknown)->getTargetIdByName(), 700u);
    EXPECT_EQ(s.node(local)->getTargetIdByName(), 0u);

    // Copies: the business name of 11 changes only in case, that of 12 really changes.
    TRepTarget same, changed, untouched;
    same.setName(u"t_same");
    same.m_objectId = 11;
    same.setBusinessName(u"Revenue");
    changed.setName(u"t_changed");
    changed.m_objectId = 12;
    changed.setBusinessName(u"Revenue");
    untouched.setName(u"t_untouched");
    for (TRepTarget* copy : {&same, &changed, &untouched}) copy->changeReposit(&server);
    untouched.m_objectId = 13;
    server.m_business[11] = u"REVENUE";
    server.m_business[12] = u"Revenue2";
    s.node(known)->setCopyOption(TCopyGraphNode::Copied);
    s.node(known)->setObjectCopy(&same, 0);
    s.node(unknown)->setCopyOption(TCopyGraphNode::Replaced);
    s.node(unknown)->setObjectCopy(&changed, 0);
    s.node(alsoUnknown)->setCopyOption(TCopyGraphNode::Reused);  // not renamed
    s.node(alsoUnknown)->setObjectCopy(&untouched, 0);
    ASSERT_EQ(s.client.makeNamesUnique(nodes), 0);
    EXPECT_EQ(same.getName().toUtf8(), "t_same1");
    EXPECT_EQ(same.getBusinessName().toUtf8(), "REVENUE");
    EXPECT_EQ(changed.getName().toUtf8(), "t_changed1");
    EXPECT_EQ(changed.getBusinessName().toUtf8(), "Revenue2");
    EXPECT_EQ(untouched.getName().toUtf8(), "t_untouched");
    const std::string written = log.str().toUtf8();
    EXPECT_EQ(written.find("t_same"), std::string::npos);
    EXPECT_NE(written.find("|Revenue2"), std::string::npos);
    for (TCopyGraphNode* node : {s.node(known), s.node(unknown), s.node(alsoUnknown)})
        node->setObjectCopy(nullptr, 0);

    server.setResult("makeNamesUnique", -1);
    s.node(known)->setObjectCopy(&same, 0);
    s.node(unknown)->setCopyOption(TCopyGraphNode::Undecided);
    EXPECT_EQ(s.client.makeNamesUnique(nodes), -1);
    EXPECT_EQ(same.getName().toUtf8(), "t_same1");
    s.node(known)->setObjectCopy(nullptr, 0);
}

// A refusal of either step is written to the log with the target folder and the server's reason:
// finishing a copy goes on after it with the names the copies have.
TEST(CopyNames, AStepTheServerRefusesIsLoggedWithTheFolderAndTheReason) {
    for (const char* step : {"multiFindObjectId", "makeNamesUnique"}) {
        SCOPED_TRACE(step);
        CfSetup s;
        PlaceRepository server{u"tgt"};
        server.setProjId(4);
        s.targetCache.m_repository = &server;
        s.client.setTargetRepository(&server);
        zostrstream log;
        s.client.setOutputStream(&log);
        server.setResult(step, -1);
        server.setError(u"no server");
        CfObject* object = s.make(2, 1, u"t1");
        ASSERT_EQ(s.graph().addObject(object, 0), 1);
        RWTValOrderedVector<TCopyGraphNode*> nodes;
        nodes.append(s.node(object));
        TRepTarget copy;
        copy.setName(u"t1");
        copy.m_objectId = 1;
        copy.changeReposit(&server);
        s.node(object)->setTargetIdByName(40);
        s.node(object)->setCopyOption(TCopyGraphNode::Copied);
        s.node(object)->setObjectCopy(&copy, 0);
        const int answer = std::string(step) == "makeNamesUnique" ? s.client.makeNamesUnique(nodes)
                                                                  : s.client.multiFindObjectId(nodes);
        s.node(object)->setObjectCopy(nullptr, 0);
        EXPECT_EQ(answer, -1);
        const std::string written = log.str().toUtf8();
        EXPECT_NE(written.find("for 1 objects in the target folder \"folder\""), std::string::npos)
            << written;
        EXPECT_NE(written.find("(no server)"), std::string::npos) << written;
        EXPECT_EQ(copy.getName().toUtf8(), "t1");
    }
}

// The server receives the requests in their order: folder, type, then names ignoring case, equal
// names in the order asked. Names fold, not lower: the final sigma asks as a sigma.
TEST(CopyNames, RequestsToNameReachTheServerInTheirOrder) {
    struct RecordingRepository : PlaceRepository {
        using PlaceRepository::PlaceRepository;
        int makeNamesUnique(RWTPtrSortedVector<RMultiFindIdReq>& requests) override {
            for (size_t i = 0; i < requests.entries(); ++i) order.push_back(requests[i]->objectId);
            return TRefRepository::makeNamesUnique(requests);
        }
        std::vector<uint32_t> order;
    };
    CfSetup s;
    RecordingRepository server{u"tgt"};
    server.setProjId(4);
    s.targetCache.m_repository = &server;
    s.client.setTargetRepository(&server);
    const char16_t* names[] = {u"b", u"A", u"a",      u"\u03c3", u"\u03a3",
                               u"_", u"Z", u"\u00e4", u"[",      u"\u03c2"};
    std::vector<std::unique_ptr<TRepTarget>> copies;
    RWTValOrderedVector<TCopyGraphNode*> nodes;
    for (uint32_t i = 0; i < std::size(names); ++i) {
        CfObject* object = s.make(2, i + 1, names[i]);
        ASSERT_EQ(s.graph().addObject(object, 0), 1);
        copies.push_back(std::make_unique<TRepTarget>());
        copies.back()->setName(names[i]);
        copies.back()->m_objectId = i + 1;
        copies.back()->changeReposit(&server);
        TCopyGraphNode* node = s.node(object);
        node->setCopyOption(TCopyGraphNode::Copied);
        node->setObjectCopy(copies.back().get(), 0);
        node->setTargetIdByName(1);
        nodes.append(node);
    }
    ASSERT_EQ(s.client.makeNamesUnique(nodes), 0);
    EXPECT_EQ(server.order, (std::vector<uint32_t>{9, 6, 2, 3, 1, 7, 8, 4, 5, 10}));
    for (size_t i = 0; i < nodes.entries(); ++i) nodes[i]->setObjectCopy(nullptr, 0);
}

TEST(CopyDependencyTree, PathsFromEveryTopShareTheirPrefixes) {
    CfSetup s;
    // a -> b -> d, a -> c -> d, e -> b: d is reached along three paths from two tops.
    CfObject* a = s.make(21, 1, u"a");
    CfObject* b = s.make(2, 2, u"b");
    CfObject* c = s.make(2, 3, u"c");
    CfObject* d = s.make(2, 4, u"d");
    CfObject* e = s.make(21, 5, u"e");
    a->depends(b);
    a->depends(c);
    b->depends(d);
    c->depends(d);
    e->depends(b);
    ASSERT_EQ(s.graph().addObject(a, 0), 1);
    ASSERT_EQ(s.graph().addObject(e, 0), 1);
    RWTValOrderedVector<TCopyDependencyNode*> trees;
    s.client.findDependencies(s.node(d), trees);
    ASSERT_EQ(trees.entries(), 2u);
    std::map<const TRepositObject*, std::vector<std::string>> paths;
    for (TCopyDependencyNode* tree : trees) {
        // Every leaf stands for d; the branch names are listed top down.
        std::vector<std::pair<const TCopyDependencyNode*, std::string>> stack{{tree, ""}};
        while (!stack.empty()) {
            auto [at, prefix] = stack.back();
            stack.pop_back();
            const std::string here = prefix + at->getGraphNode()->getObject()->getDispName().toUtf8();
            if (at->getFirstChild() == nullptr) paths[tree->getGraphNode()->getObject()].push_back(here);
            for (const TCopyDependencyNode* child = at->getFirstChild(); child; child = child->getSibling()) {
                EXPECT_EQ(child->getParent(), at);
                stack.push_back({child, here});
            }
        }
    }
    std::sort(paths[a].begin(), paths[a].end());
    EXPECT_EQ(paths[a], (std::vector<std::string>{"abd", "acd"}));
    EXPECT_EQ(paths[e], (std::vector<std::string>{"ebd"}));
    EXPECT_EQ(trees[0]->findChild(s.node(b)) != nullptr || trees[1]->findChild(s.node(b)) != nullptr, true);
    for (TCopyDependencyNode* tree : trees) delete tree;
}

TEST(CopyShortcutChecks, ShortcutsGoFromGlobalToLocalAndBetweenSharedFolders) {
    PlaceRepository global{u"global", 1};
    PlaceRepository local{u"local", 3};
    PlaceRepository otherFolder{u"local", 3, &local};
    local.setGlobalRepository(&global);
    local.setOwnsLinkedRepositories(0);
    TRepFolder shared;
    shared.setShared(1);
    global.makeFolderCurrent(5, shared);
    local.makeFolderCurrent(6, shared);
    otherFolder.setProjId(7);
    EXPECT_EQ(TCopyObjectHelper::canCreateShortcut(&local, &global), 0);
    EXPECT_EQ(TCopyObjectHelper::canCreateShortcut(&global, &local), 1);
    EXPECT_EQ(TCopyObjectHelper::canCreateShortcut(&local, &otherFolder), 1);
    otherFolder.setProjId(6);
    EXPECT_EQ(TCopyObjectHelper::canCreateShortcut(&local, &otherFolder), 0);
    TRepFolder closed;
    global.makeFolderCurrent(5, closed);
    EXPECT_EQ(TCopyObjectHelper::canCreateShortcut(&global, &local), 0);
    local.setGlobalRepository(nullptr);
}

TEST(CopyShortcutChecks, LinkRefusalsSayWhy) {
    const struct {
        std::vector<int> shortcuts;
        bool isNew;
        int result;
        const char* error;
    } cases[] = {
        {{1}, false, 0, "Unable to create a shortcut to a shortcut. The shortcut will be copied."},
        {{0, 1}, false, 0, "Unable to create a shortcut to a shortcut. The shortcuts will be copied."},
        {{0}, true, 0, "Unable to create a shortcut to a new object.  The object will be copied."},
        {{0, 0}, false, 1, ""},
    };
    for (const auto& c : cases) {
        CfSetup s;
        PlaceRepository otherFolder{u"src", 2, &s.source};
        otherFolder.setProjId(8);
        TRepFolder shared;
        shared.setShared(1);
        s.source.makeFolderCurrent(3, shared);
        s.client.setTargetRepository(&otherFolder);
        RWTPtrOrderedVector<TGenericObject> items;
        for (size_t i = 0; i < c.shortcuts.size(); ++i) {
            auto* item = new TGenericObject();
            item->id = static_cast<uint32_t>(20 + i);
            item->objectSubType = 2;
            item->signedNumber = c.shortcuts[i];
            items.append(item);
            CfObject* object = s.make(2, item->id, u"t");
            object->setNew(c.isNew ? 1 : 0);
            s.client.m_source[item->id] = object;
        }
        EXPECT_EQ(s.client.canLinkObjects(items), c.result);
        EXPECT_EQ(s.client.getLastError().toUtf8(), c.error);
        items.clearAndDestroy();
    }
}

TEST(CopyShortcutChecks, ALinkedCloneBecomesAShortcutWithItsNameCut) {
    qvSetMsgText(60013, u"%s");
    const struct {
        size_t nameLength;
        bool sameRepository;
        size_t storedLength;
        int32_t referenceType;
    } cases[] = {{85, false, 79, 2}, {79, false, 79, 2}, {12, true, 12, 1}};
    for (const auto& c : cases) {
        CfSetup s(false, c.sameRepository);
        TRepTarget clone;
        const std::u16string name(c.nameLength, u'n');
        clone.setName(name.c_str());
        clone.setDescription(u"monthly");
        clone.m_objectId = kCfGlobal + 9;  // already in the global range: nothing is shifted
        ASSERT_EQ(s.client.addShortcutInfo(&clone), 1);
        const TRepShortCut* record = clone.getShortcutObject();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(clone.getName().length(), c.storedLength);
        EXPECT_EQ(clone.getName().toUtf8(), QvUString(name.c_str()).subString(0, c.storedLength).toUtf8());
        EXPECT_EQ(record->m_name.length(), c.nameLength);  // the referenced object keeps its full name
        EXPECT_EQ(record->m_refFolderName.toUtf8(), "folder");
        EXPECT_EQ(record->m_refRepositoryName.toUtf8(), "src");
        EXPECT_EQ(record->m_referenceType, c.referenceType);
        EXPECT_EQ(record->m_shortcutType, int32_t{TRepShortCut::SC_TARGET});
        EXPECT_EQ(record->m_objectSubType, 2u);
        EXPECT_EQ(record->m_comments.toUtf8(), "monthly");
        EXPECT_EQ(record->m_objectId, clone.getObjectId());
        EXPECT_EQ(record->getVersionNumber(0), 1u);
        // A clone that is a shortcut already keeps its record.
        EXPECT_EQ(s.client.addShortcutInfo(&clone), 1);
        EXPECT_EQ(clone.getShortcutObject(), record);
    }
}

namespace {

class CfRemovingCache : public CfCache {
  public:
    using CfCache::CfCache;
    int removeTarget(TRepTarget* target) override {
        m_removed.push_back(target);
        return 1;
    }
    std::vector<TRepTarget*> m_removed;
};

}  // namespace

TEST(CopyShortcutChecks, ANewShortcutTakesTheRowOfADeletedUnsavedOne) {
    const struct {
        bool deleted, saved, isNew;
        int result, stored;
        uint32_t lockFlags;
        const char* lastSaved;
    } cases[] = {
        {true, false, false, 1, 0, 6, "12/01/2026 10:00:00"},
        {true, true, false, 1, 1, 0, ""},
        {true, false, true, 1, 1, 0, ""},
        {false, false, false, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        CfSetup s;
        CfRemovingCache cache{&s.target, 4};
        s.client.setTargetCopyCacheMgr(&cache);
        TRepTarget copy, former;
        auto* record = new TRepShortCut();
        record->m_objectId = 70;
        copy.setShortcutObject(record);
        auto* formerRecord = new TRepShortCut();
        formerRecord->m_objectId = 70;
        formerRecord->m_lastSavedText = u"12/01/2026 10:00:00";
        former.setShortcutObject(formerRecord);
        former.setDeleted(c.deleted ? 1 : 0);
        former.setSaved(c.saved ? 1 : 0);
        former.setNew(c.isNew ? 1 : 0);
        former.setLockFlags(6);
        s.client.m_target[70] = &former;
        int stored = 0;
        EXPECT_EQ(s.client.removeDeletedShortcut(&copy, &stored), c.result);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(copy.getLockFlags(), c.lockFlags);
        EXPECT_EQ(record->m_lastSavedText.toUtf8(), c.lastSaved);
        EXPECT_EQ(cache.m_removed.size(), c.result == 1 ? 1u : 0u);
        s.client.setTargetCopyCacheMgr(&s.targetCache);
    }
}

TEST(CopyConflictDecision, APassDecidesEveryNodeAndAnEmptyGraphCannotBeCopied) {
    CfSetup s;
    EXPECT_EQ(s.client.canCopyAfterCompareConflicts(), 0);
    // A table met in the target is reused, so its part is skipped; a new table is copied with its part.
    CfObject* met = s.make(2, 1, u"met");
    CfObject* metPart = s.make(3, 2, u"p1", 0);
    CfObject* fresh = s.make(2, 3, u"fresh");
    CfObject* freshPart = s.make(3, 4, u"p2", 0);
    met->depends(metPart);
    fresh->depends(freshPart);
    s.targetCache.m_ids["met"] = 50;
    CfObject* existing = s.make(2, 50, u"met");
    s.client.m_target[50] = existing;
    s.client.m_existsAnswer = TCopyConflict::Reuse;
    ASSERT_EQ(s.graph().addObject(met, 0), 1);
    ASSERT_EQ(s.graph().addObject(fresh, 0), 1);
    EXPECT_EQ(s.client.compareConflicts(), 1);
    EXPECT_EQ(s.node(met)->getCopyOption(), TCopyGraphNode::Reused);
    EXPECT_EQ(s.node(metPart)->getCopyOption(), TCopyGraphNode::Skipped);
    EXPECT_EQ(s.node(fresh)->getCopyOption(), TCopyGraphNode::Copied);
    EXPECT_EQ(s.node(freshPart)->getCopyOption(), TCopyGraphNode::Copied);
    EXPECT_EQ(s.client.canCopyAfterCompareConflicts(), 1);
    s.node(freshPart)->setCopyOption(TCopyGraphNode::Undecided);
    EXPECT_EQ(s.client.canCopyAfterCompareConflicts(), 0);
}

namespace {

// A workflow whose instances each run a command task of the given reusability.
TWorkflow* cfWorkflow(const char16_t* name, uint32_t id,
                      const std::vector<std::pair<const char16_t*, int>>& plan) {
    auto* workflow = new TWorkflow(name, id);
    uint32_t next = id * 100;
    for (const auto& [instanceName, reusable] : plan) {
        auto* task = new TRepTask(instanceName, ++next, 58, static_cast<uint32_t>(reusable));
        workflow->add(task);
        auto* instance = new TTaskInstance();
        instance->setTask(task);
        instance->setObjectName(instanceName);
        instance->setObjectId(++next);
        instance->setWorkflow(workflow);
        workflow->add(instance);
    }
    return workflow;
}

}  // namespace

TEST(CopyDependencies, ReplacingAWorkflowPairsInstancesOnlyWhenReusabilityAgrees) {
    CfSetup s;
    // a pairs; b's tasks differ in reusability; c has no partner.
    std::unique_ptr<TWorkflow> source(cfWorkflow(u"wf", 1, {{u"a", 0}, {u"b", 1}, {u"c", 0}}));
    std::unique_ptr<TWorkflow> target(cfWorkflow(u"wf", 2, {{u"a", 0}, {u"b", 0}}));
    ASSERT_EQ(s.graph().addObject(source.get(), 0), 1);
    TCopyGraphNode* node = s.node(source.get());
    ASSERT_NE(node, nullptr);
    node->setCopyOption(TCopyGraphNode::Replaced);
    node->setObjectCopy(target.get(), 0);
    node->setCopyFlags(0x400000);
    EXPECT_EQ(s.client.checkDependents(node), 1);
    const struct {
        const char16_t* name;
        uint32_t option;
    } expected[] = {{u"a", TCopyGraphNode::Replaced},
                    {u"b", TCopyGraphNode::Undecided},
                    {u"c", TCopyGraphNode::Undecided}};
    for (const auto& e : expected) {
        TTaskInstance* instance = source->findInstanceByName(e.name, 58, 1);
        ASSERT_NE(instance, nullptr);
        TCopyGraphNode* child = s.graph().findNode(instance, node);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->getCopyOption(), e.option) << QvUString(e.name).toUtf8();
        TCopyGraphNode* taskNode = s.graph().findNode(instance->getTask(), child);
        ASSERT_NE(taskNode, nullptr);
        if (e.option == TCopyGraphNode::Replaced) {
            TTaskInstance* partner = target->findInstanceByName(e.name, 58, 1);
            EXPECT_EQ(child->getObjectCopy(), partner);
            EXPECT_EQ(child->getCopyFlags(), 0x400000u);
            EXPECT_EQ(taskNode->getCopyOption(), TCopyGraphNode::Replaced);
            EXPECT_EQ(taskNode->getObjectCopy(), partner->getTask());
        } else {
            EXPECT_EQ(taskNode->getCopyOption(), TCopyGraphNode::Undecided);
        }
    }
}

TEST(CopyDependencies, ASessionsMappingFollowsTheSession) {
    enum Copy { None, Itself, TargetsMapping };
    const struct {
        uint32_t sessionOption, mappingBefore;
        bool sameFolder;
        uint32_t mappingAfter;
        Copy copy;
    } cases[] = {
        {TCopyGraphNode::Skipped, TCopyGraphNode::Undecided, false, TCopyGraphNode::Skipped, None},
        {TCopyGraphNode::Copied, TCopyGraphNode::Copied, false, TCopyGraphNode::Copied, None},
        {TCopyGraphNode::Copied, TCopyGraphNode::Undecided, true, TCopyGraphNode::Reused, Itself},
        {TCopyGraphNode::Replaced, TCopyGraphNode::Undecided, false, TCopyGraphNode::Reused, TargetsMapping},
    };
    for (const auto& c : cases) {
        CfSetup s(c.sameFolder);
        TLoaderMapping mapping(u"m_orders", 5), targetMapping(u"m_orders", 6);
        TSessionTask session, targetSession;
        session.setMapping(&mapping);
        targetSession.setMapping(&targetMapping);
        ASSERT_EQ(s.graph().addObject(&session, 0), 1);
        TCopyGraphNode* sessionNode = s.node(&session);
        TCopyGraphNode* mappingNode = s.node(&mapping);
        ASSERT_NE(mappingNode, nullptr);
        sessionNode->setCopyOption(static_cast<TCopyGraphNode::eCopyOption>(c.sessionOption));
        if (c.sessionOption == TCopyGraphNode::Replaced) sessionNode->setObjectCopy(&targetSession, 0);
        mappingNode->setCopyOption(static_cast<TCopyGraphNode::eCopyOption>(c.mappingBefore));
        EXPECT_EQ(s.client.checkSessionDependentMapping(sessionNode), 1);
        EXPECT_EQ(mappingNode->getCopyOption(), c.mappingAfter) << c.sessionOption;
        const TRepositObject* expected = c.copy == Itself           ? &mapping
                                         : c.copy == TargetsMapping ? &targetMapping
                                                                    : nullptr;
        EXPECT_EQ(mappingNode->getObjectCopy(), expected) << c.sessionOption;
        session.setMapping(nullptr);
        targetSession.setMapping(nullptr);
        sessionNode->setObjectCopy(nullptr, 0);
        mappingNode->setObjectCopy(nullptr, 0);
        s.client.clearGraph();
        s.graph().clearGraph();
    }
}

TEST(CopyConflictLists, DependentQuestionsStayOnTheListWithTheirDefaults) {
    const struct {
        uint32_t type, option;
        bool intoOther;
        std::vector<std::pair<uint32_t, uint32_t>> questions;  // type, proposed resolution
    } cases[] = {
        {68, TCopyGraphNode::Replaced, false, {{4096, 32}, {8192, 16}}},
        {68, TCopyGraphNode::Copied, false, {{8192, 16}}},
        {68, TCopyGraphNode::Reused, false, {}},
        {71, TCopyGraphNode::Replaced, false, {{0x10000, 64}, {4096, 32}, {8192, 16}}},
        {71, TCopyGraphNode::Appended, true, {{0x4000, 4}, {0x10000, 64}, {4096, 32}, {8192, 16}}},
        {71, TCopyGraphNode::Copied, false, {{8192, 16}}},
    };
    for (const auto& c : cases) {
        CfSetup s;
        s.client.setRunMode(TCopyObjects::RunInteractive);
        CfObject* object = s.make(c.type, 7, u"x");
        CfObject* other = s.make(c.type, 8, u"y");
        ASSERT_EQ(s.graph().addObject(object, 0), 1);
        TCopyGraphNode* node = s.node(object);
        // Earlier answers recorded in the copy flags go with the questions that no longer apply.
        node->setCopyFlags(0x2000 | 0x4000);
        node->setCopyOption(static_cast<TCopyGraphNode::eCopyOption>(c.option));
        node->setObjectCopy(c.intoOther ? other : nullptr, 0);
        EXPECT_EQ(s.client.getObjectSpecificConflicts(node), nullptr);
        const TCopyConflictList* list = s.client.getAllConflicts(node);
        const size_t held = list != nullptr ? list->entries() : 0;
        ASSERT_EQ(held, c.questions.size()) << c.type << "/" << c.option;
        for (size_t i = 0; i < held; ++i) {
            EXPECT_EQ((*list)[i]->getType(), c.questions[i].first) << c.type << "/" << c.option;
            EXPECT_EQ((*list)[i]->getResolution(), c.questions[i].second) << c.type << "/" << c.option;
            EXPECT_EQ((*list)[i]->isResolved(), 0);
        }
        bool asks4096 = false, asks8192 = false;
        for (const auto& q : c.questions) {
            asks4096 |= q.first == 4096;
            asks8192 |= q.first == 8192;
        }
        EXPECT_EQ((node->getCopyFlags() & 0x2000) != 0, asks4096) << c.type << "/" << c.option;
        EXPECT_EQ((node->getCopyFlags() & 0x4000) != 0, asks8192) << c.type << "/" << c.option;
        node->setObjectCopy(nullptr, 0);
    }
}

TEST(CopyConflictLists, AnAnsweredConflictDecidesTheNodeAndReDecidesItsChildren) {
    CfSetup s;
    s.client.setRunMode(TCopyObjects::RunInteractive);
    CfObject* root = s.make(2, 7, u"orders");
    CfObject* part = s.make(3, 8, u"exp", 0);
    CfObject* existing = s.make(2, 50, u"orders");
    root->depends(part);
    s.targetCache.m_ids["orders"] = 50;
    s.client.m_target[50] = existing;
    ASSERT_EQ(s.graph().addObject(root, 0), 1);
    TCopyGraphNode* node = s.node(root);
    node->setTargetIdByName(50);
    TCopyConflict* question = s.client.getNextConflictToResolve(node);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->getType(), uint32_t{TCopyConflict::ExistingObject});
    // Replace, rename, reuse and skip are offered for a same-typed root in another folder.
    EXPECT_EQ(question->getFlags() & 0xFFF, 8u | 128u | 32u | 16u);
    EXPECT_EQ(s.client.resolveConflict(node, 1), 0);

    const struct {
        uint32_t answer;
        uint32_t partOption, partConflict;
    } answers[] = {{TCopyConflict::Reuse, TCopyGraphNode::Skipped, 512},
                   {TCopyConflict::Replace, TCopyGraphNode::Undecided, 2048},
                   {TCopyConflict::Skip, TCopyGraphNode::Skipped, 256}};
    for (const auto& a : answers) {
        question->setResolution(a.answer);
        question->setFlags(question->getFlags() & ~uint32_t{TCopyConflict::FlagDefaultProposed});
        node->setCopyOption(
            static_cast<TCopyGraphNode::eCopyOption>(TCopyConflict::getGraphNodeCopyOption(a.answer)));
        node->setObjectCopy(a.answer == TCopyConflict::Skip ? nullptr : existing, 0);
        EXPECT_EQ(s.client.resolveConflict(node, 1), 1) << a.answer;
        EXPECT_EQ(s.node(part)->getCopyOption(), a.partOption) << a.answer;
        ASSERT_NE(s.node(part)->getConflicts(), nullptr);
        EXPECT_EQ((*s.node(part)->getConflicts())[0]->getType(), a.partConflict) << a.answer;
        EXPECT_EQ(s.graph().getSortOrder(), uint32_t{TCopyGraph::SortByMinLevel});
    }
    node->setObjectCopy(nullptr, 0);
}

TEST(CopyDependencies, LocalTablesAreAskedInTheirFolderAndNotWithinOneFolder) {
    const struct {
        uint32_t type, folder;
        bool sameFolder;
        size_t asked;
        uint32_t recordFolder;
    } cases[] = {
        {1, 3, false, 1, 3},  // through the source folder's cache, which asks the repository
        {1, 9, false, 1, 9},
        {2, 9, false, 1, 3},  // a target elsewhere is asked in the repository's current folder
        {1, 3, true, 0, 0},
    };
    for (const auto& c : cases) {
        CfSetup s(c.sameFolder);
        CfKeyRepository source{u"src"};
        source.setProjId(3);
        s.sourceCache.m_repository = &source;
        s.client.setSourceCopyCacheMgr(&s.sourceCache);
        CfObject* table = s.make(c.type, 12, u"orders");
        table->m_folder = c.folder;
        ASSERT_EQ(s.graph().addObject(table, 0), 1);
        EXPECT_EQ(s.client.checkDependencies(), 1);
        ASSERT_EQ(source.m_asked.size(), c.asked) << c.type << "/" << c.folder;
        if (c.asked == 1) {
            EXPECT_EQ(source.m_asked[0], 12u);
            EXPECT_EQ(source.m_folders[0], c.recordFolder) << c.type << "/" << c.folder;
        }
    }
}

TEST(CopyChildren, OnlyRootsMaySkipAndARootFollowsItsSkippedRootsBelow) {
    CfSetup s;
    // mapping a holds table b (also named by the caller, so a root) and a part c.
    CfObject* a = s.make(21, 1, u"a");
    CfObject* b = s.make(2, 2, u"b");
    CfObject* c = s.make(3, 3, u"c", 0);
    a->depends(b);
    a->depends(c);
    ASSERT_EQ(s.graph().addObject(a, 0), 1);
    ASSERT_EQ(s.graph().addObject(b, 0), 1);
    ASSERT_TRUE(s.node(b)->isRoot());
    EXPECT_EQ(s.client.canSkipNode(s.node(a)), 1);
    EXPECT_EQ(s.client.canSkipNode(s.node(b)), 1);  // the root above it is undecided
    EXPECT_EQ(s.client.canSkipNode(s.node(c)), 0);
    EXPECT_EQ(s.client.shouldSkipNode(s.node(a)), 0);
    s.node(b)->setCopyOption(TCopyGraphNode::Skipped);
    EXPECT_EQ(s.client.shouldSkipNode(s.node(a)), 1);
    TCopyNodeList listed;
    listed.append(s.node(b));
    EXPECT_EQ(s.client.verifySkipNodes(listed), 1);
    s.node(a)->setCopyOption(TCopyGraphNode::Copied);
    EXPECT_EQ(s.client.canSkipNode(s.node(b)), 0);
    EXPECT_EQ(s.client.verifySkipNodes(listed), 0);
    TCopyNodeList leaves;
    leaves.append(s.node(c));
    EXPECT_EQ(s.client.getAllLeafNodes(leaves), 1u);
    EXPECT_EQ(leaves[0], s.node(b));
}

namespace {

// A versioned target that knows one object's latest version and name.
class CfVersionedRepository : public PlaceRepository {
  public:
    using PlaceRepository::PlaceRepository;
    void versioned() { m_versioningEnabled = 1; }
    int getLatestVersionNumber(unsigned, unsigned objectId, unsigned, int, unsigned& version, int, int,
                               unsigned*) override {
        version = objectId == m_known ? m_version : 0;
        return 0;
    }
    int fetchObjectNameById(QvUString& name, unsigned, unsigned objectId, unsigned, unsigned,
                            int& found) override {
        ++m_nameQuestions;
        found = objectId == m_named ? 1 : 0;
        if (found) name = u"sc_orders";
        return 0;
    }
    unsigned m_known = 0, m_version = 0, m_named = 0;
    int m_nameQuestions = 0;
};

}  // namespace

TEST(CopyShortcutLookup, AVersionedTargetIsAskedForTheLatestVersionThenTheName) {
    const struct {
        unsigned version, named;
        uint32_t found;
        const char* name;
        int nameQuestions;
    } cases[] = {
        {3, 0, kCfGlobal + 5, "", 0}, {0, kCfGlobal + 5, kCfGlobal + 5, "sc_orders", 1}, {0, 0, 0, "", 1}};
    for (const auto& c : cases) {
        CfSetup s;
        CfVersionedRepository target{u"tgt"};
        target.versioned();
        // Both sides link one global repository: its objects keep their ids.
        target.m_known = kCfGlobal + 5;
        target.m_version = c.version;
        target.m_named = c.named;
        s.targetCache.m_repository = &target;
        s.client.setTargetCopyCacheMgr(&s.targetCache);
        PlaceRepository global{u"g"};
        target.setGlobalRepository(&global);
        target.setOwnsLinkedRepositories(0);
        s.source.setGlobalRepository(&global);
        s.source.setOwnsLinkedRepositories(0);
        uint32_t found = 0;
        QvUString name;
        EXPECT_EQ(s.client.findShortcut(kCfGlobal + 5, 24, 0, found, &name, nullptr), 0);
        EXPECT_EQ(found, c.found) << c.version;
        EXPECT_EQ(name.toUtf8(), c.name);
        EXPECT_EQ(target.m_nameQuestions, c.nameQuestions);
        EXPECT_EQ(target.callCount("fetchShortcutToObject"), 0);
        target.setGlobalRepository(nullptr);
        s.source.setGlobalRepository(nullptr);
    }
}

namespace {

// The first target database type the registry knows.
uint32_t cfRegisteredTargetType(NRTS& registry) {
    for (uint32_t id = 0; id < NRTS::kBuiltInTypes; ++id)
        if (registry.isTargetDBType(id, 0)) return id;
    return 0;
}

constexpr uint32_t kCfUnknownDbType = 999;

}  // namespace

TEST(CopyShortcutChecks, AShortcutForOneObjectIsMadeOnlyWhenNoneIsThereAndTheLinkIsAllowed) {
    qvSetMsgText(60013, u"sc_%s");
    qvSetMsgText(58205, u"58205 %s|%s|%s");
    const struct {
        const char* what;
        bool otherRepository, registered, shortcutThere;
        int lookup;
        int result;
        const char* logged;
    } cases[] = {
        {"another folder of one repository", false, true, false, 0, 1, ""},
        {"another repository that knows the type", true, true, false, 0, 1, ""},
        {"another repository that does not know the type", true, false, false, 0, 0,
         "58205 target|orders|target\n"},
        {"a shortcut is there already", false, false, true, 0, 0, ""},
        {"the look-up fails", false, false, false, -1, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceRepository source{u"src"};
        // One connector: no id is translated between local and global ranges.
        PlaceRepository target{c.otherRepository ? u"tgt" : u"src", 2, &source};
        source.setProjId(3);
        target.setProjId(4);
        NRTS registry;
        source.setDbTypeRegistry(&registry);
        target.setDbTypeRegistry(&registry);
        CfCache sourceCache{&source, 3};
        CfCache targetCache{&target, 4};
        TRepTarget existing;
        existing.m_objectId = 77;
        if (c.shortcutThere) targetCache.m_targetShortcut = &existing;
        target.setResult("fetchShortcutToObject", c.lookup);
        TRepTarget object;
        object.setName(u"orders");
        object.setDescription(u"monthly");
        object.m_objectId = 12;
        object.m_dbType = c.registered ? cfRegisteredTargetType(registry) : kCfUnknownDbType;
        object.changeReposit(&source);
        zostrstream log;
        TRepositObject* shortcut = &existing;
        RefAssertScope asserts;
        EXPECT_EQ(TCopyObjects::createShortcutForObject(&object, shortcut, &source, &target, &sourceCache,
                                                        &targetCache, &log),
                  c.result);
        EXPECT_EQ(asserts.count(), 0u);
        EXPECT_EQ(log.str().toUtf8(), c.logged);
        EXPECT_EQ(targetCache.m_shortcutIds, std::vector<unsigned>{12});
        std::unique_ptr<TRepositObject> made(shortcut);
        if (c.result == 0) {
            EXPECT_EQ(shortcut, nullptr);
            EXPECT_TRUE(targetCache.m_renamedTables.empty());
        } else {
            ASSERT_NE(shortcut, nullptr);
            EXPECT_NE(shortcut, &object);
            EXPECT_EQ(object.getShortcutObject(), nullptr);
            const TRepShortCut* record = shortcut->getShortcutObject();
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->m_name.toUtf8(), "orders");
            EXPECT_EQ(record->m_referenceType, c.otherRepository ? int32_t{TRepShortCut::REF_GLOBAL}
                                                                 : int32_t{TRepShortCut::REF_LOCAL});
            EXPECT_EQ(shortcut->getDispName().toUtf8(), "sc_orders");
            EXPECT_EQ(shortcut->getRepository(), &target);
            EXPECT_EQ(targetCache.m_renamedTables,
                      std::vector<TRepTable*>{dynamic_cast<TRepTable*>(shortcut)});
            // The caller decides whether the new shortcut joins the folder.
            EXPECT_TRUE(targetCache.m_addedTargets.empty());
        }
        source.setDbTypeRegistry(nullptr);
        target.setDbTypeRegistry(nullptr);
    }
}

TEST(CopyShortcutChecks, ALinkIntoAnotherRepositoryNeedsItsDatabaseTypeRegisteredThere) {
    const struct {
        const char* what;
        bool importMode, sameRepository, registered;
        int result;
    } cases[] = {
        {"import", true, false, false, 1},
        {"one repository", false, true, false, 1},
        {"a registered type", false, false, true, 1},
        {"an unregistered type", false, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CfSetup s(false, c.sameRepository);
        NRTS registry;
        s.target.setDbTypeRegistry(&registry);
        s.sameNamed.setDbTypeRegistry(&registry);
        s.client.setTargetRepository(c.sameRepository ? &s.sameNamed : &s.target);
        if (c.importMode) s.client.setImportMode();
        TRepTarget object;
        object.setName(u"orders");
        object.m_dbType = c.registered ? cfRegisteredTargetType(registry) : kCfUnknownDbType;
        EXPECT_EQ(s.client.canLinkObject(&object), c.result);
        // A refusal is reported once, as a link's, with the refused table.
        EXPECT_EQ(s.client.m_reportedFlags, c.result ? std::vector<int>{} : std::vector<int>{1});
        EXPECT_EQ(s.client.m_reported,
                  c.result ? std::vector<TRepositObject*>{} : std::vector<TRepositObject*>{&object});
        s.target.setDbTypeRegistry(nullptr);
        s.sameNamed.setDbTypeRegistry(nullptr);
    }
}

TEST(CopyShortcutChecks, ALinkedSourceAndItsDefinitionEachGetARecordShiftedOnce) {
    qvSetMsgText(60013, u"sc_%s");
    const struct {
        bool sameRepository;
        uint32_t shift;
        int32_t referenceType;
    } cases[] = {{false, kCfGlobal, TRepShortCut::REF_GLOBAL}, {true, 0, TRepShortCut::REF_LOCAL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sameRepository);
        CfSetup s(false, c.sameRepository);
        TRepDBD dbd;
        dbd.setName(u"ORA_DB");
        dbd.m_objectId = 30;
        dbd.changeReposit(&s.target);
        auto* source = new TRepSource;  // the definition's
        source->setName(u"orders");
        source->setDescription(u"daily");
        source->m_objectId = 31;
        source->changeReposit(&s.target);
        dbd.setSource(source);
        RefAssertScope asserts;
        ASSERT_EQ(s.client.addShortcutInfo(source), 1);
        EXPECT_EQ(asserts.count(), 0u);
        EXPECT_EQ(dbd.getObjectId(), 30 + c.shift);
        EXPECT_EQ(source->getObjectId(), 31 + c.shift);
        EXPECT_EQ(source->getName().toUtf8(), "sc_orders");
        const TRepShortCut* record = source->getShortcutObject();
        const TRepShortCut* dbdRecord = dbd.getShortcutObject();
        ASSERT_NE(record, nullptr);
        ASSERT_NE(dbdRecord, nullptr);
        ASSERT_NE(record, dbdRecord);
        EXPECT_EQ(record->m_shortcutType, int32_t{TRepShortCut::SC_SOURCE});
        EXPECT_EQ(record->m_objectSubType, 1u);
        EXPECT_EQ(record->m_objectId, 31 + c.shift);
        EXPECT_EQ(record->m_dbdId, 30 + c.shift);
        EXPECT_EQ(record->m_name.toUtf8(), "orders");
        EXPECT_EQ(record->m_comments.toUtf8(), "daily");
        EXPECT_EQ(record->m_referenceType, c.referenceType);
        EXPECT_EQ(dbdRecord->m_shortcutType, 22);
        EXPECT_EQ(dbdRecord->m_objectId, 30 + c.shift);
        EXPECT_EQ(dbdRecord->m_name.toUtf8(), "ORA_DB");
        EXPECT_EQ(dbdRecord->m_comments.toUtf8(), "");
        EXPECT_EQ(dbdRecord->m_refFolderName.toUtf8(), "folder");
        EXPECT_EQ(dbdRecord->m_refRepositoryName.toUtf8(), "src");
        EXPECT_EQ(dbdRecord->m_referenceType, c.referenceType);
        EXPECT_EQ(dbdRecord->getVersionNumber(0), 1u);
        EXPECT_EQ(dbdRecord->getRepository(), dbd.getRepository());
    }
}

TEST(CopyShortcutChecks, EachLinkedKindCarriesItsReferencedTypeAndMarksItsParts) {
    qvSetMsgText(60013, u"sc_%s");
    enum Kind { Mapping, Transformation, Mapplet, CommandTask, Workflow, Scheduler };
    const struct {
        Kind kind;
        int32_t shortcutType;
        uint32_t subType, templateId;
        size_t asserts;
    } cases[] = {
        {Mapping, TRepShortCut::SC_MAPPING, 0, 0, 0},
        {Transformation, TRepShortCut::SC_TRANSFORMATION, 5, 97, 0},
        {Mapplet, TRepShortCut::SC_MAPPLET, 44, 0, 0},
        // Tasks are not expected here; they are reported and still given a usable record.
        {CommandTask, 82, 58, 0, 1},
        {Workflow, 71, 71, 0, 1},
        // A kind that cannot be linked is reported and stays without a record.
        {Scheduler, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        CfSetup s;
        std::unique_ptr<TRepositObject> clone;
        TLoaderMapping* partsHolder = nullptr;
        TRepTarget* part = nullptr;
        const auto holdPart = [&](TLoaderMapping* mapping) {
            part = new TRepTarget;  // the mapping's
            part->m_objectId = 40;
            mapping->m_usedObjects.append(part);
            partsHolder = mapping;
        };
        switch (c.kind) {
            case Mapping: {
                auto* mapping = new TLoaderMapping(u"m_orders", 9);
                mapping->setDescription(u"about");
                holdPart(mapping);
                clone.reset(mapping);
                break;
            }
            case Transformation: {
                auto* expression = new TExpressionWidget;
                expression->setName(u"exp_total");
                expression->setDescription(u"about");
                expression->m_objectId = 9;
                expression->m_templateId = 97;
                clone.reset(expression);
                break;
            }
            case Mapplet: {
                auto* mapplet = new TMappletWidget;
                mapplet->setName(u"mplt_lookup");
                mapplet->setDescription(u"about");
                mapplet->m_objectId = 9;
                auto* inner = new TLoaderMapping(u"inner", 8);
                mapplet->adoptMapping(inner);
                holdPart(inner);
                clone.reset(mapplet);
                break;
            }
            case CommandTask: {
                auto* task = new TRepTask(u"cmd_clean", 9, 58, 1);
                task->setDescription(u"about");
                clone.reset(task);
                break;
            }
            case Workflow: {
                auto* workflow = new TWorkflow(u"wf_daily", 9);
                workflow->setDescription(u"about");
                clone.reset(workflow);
                break;
            }
            case Scheduler:
                clone.reset(new TRepScheduler);
                break;
        }
        const QvUString original = clone->getDispName();
        RefAssertScope asserts;
        s.client.addShortcutInfo(clone.get());
        EXPECT_EQ(asserts.count(), c.asserts);
        const TRepShortCut* record = clone->getShortcutObject();
        if (c.kind == Scheduler) {
            EXPECT_EQ(record, nullptr);
            continue;
        }
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->m_shortcutType, c.shortcutType);
        EXPECT_EQ(record->m_objectSubType, c.subType);
        EXPECT_EQ(record->m_templateId, c.templateId);
        EXPECT_EQ(record->m_referenceType, int32_t{TRepShortCut::REF_GLOBAL});
        EXPECT_EQ(record->m_name.toUtf8(), original.toUtf8());
        EXPECT_EQ(record->m_comments.toUtf8(), "about");
        // Linked into another repository, the clone's ids move into the global range once.
        EXPECT_EQ(clone->getObjectId(), 9 + kCfGlobal);
        EXPECT_EQ(record->m_objectId, clone->getObjectId());
        EXPECT_EQ(clone->getDispName().toUtf8(), "sc_" + original.toUtf8());
        if (partsHolder != nullptr) {
            EXPECT_EQ(part->isPartOfShortCut(), 1);
            EXPECT_EQ(part->getObjectId(), 40 + kCfGlobal);
        }
        if (c.kind == Mapplet) EXPECT_EQ(partsHolder->getName().toUtf8(), "sc_mplt_lookup");
    }
}

TEST(CopyShortcutChecks, AnExistingShortcutIsToldToTheClientOutsideImport) {
    const struct {
        const char* what;
        bool shortcutThere, deleted, importMode;
        int lookup, answer;
        int result;
        size_t told;
    } cases[] = {
        {"none there", false, false, false, 0, 1, 0, 0},
        {"the look-up fails", false, false, false, -1, 1, -1, 0},
        {"one there, the client goes on", true, false, false, 0, 1, 1, 1},
        {"one there, the client stops", true, false, false, 0, 0, -1, 1},
        {"one there, in import", true, false, true, 0, 0, 1, 0},
        {"a deleted one does not count", true, true, false, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CfSetup s;
        PlaceRepository sibling{u"src", 2, &s.source};  // one connector: ids are not translated
        s.targetCache.m_repository = &sibling;
        s.client.setTargetRepository(&sibling);
        sibling.setResult("fetchShortcutToObject", c.lookup);
        TRepTarget existing;
        existing.m_objectId = 77;
        existing.setName(u"sc_orders");
        existing.setDeleted(c.deleted ? 1 : 0);
        if (c.shortcutThere) s.targetCache.m_targetShortcut = &existing;
        if (c.importMode) s.client.setImportMode();
        s.client.m_shortcutExistsAnswer = c.answer;
        TGenericObject item;
        item.id = 12;
        item.objectSubType = 2;
        EXPECT_EQ(s.client.doesShortcutExist(&item, 3), c.result);
        EXPECT_EQ(s.targetCache.m_shortcutIds, std::vector<unsigned>{12});
        ASSERT_EQ(s.client.m_toldShortcuts.size(), c.told);
        if (c.told == 1) {
            EXPECT_EQ(s.client.m_toldShortcuts[0].first, "sc_orders");
            EXPECT_EQ(s.client.m_toldShortcuts[0].second, 3u);
        }
    }
}

namespace {

// An unversioned target that may know a shortcut record, and the version properties of objects.
class CfPropsRepository : public PlaceRepository {
  public:
    using PlaceRepository::PlaceRepository;
    int fetchShortcutToObject(unsigned objectId, unsigned kind, unsigned version, int hostOption,
                              TRepShortCut*& shortcut, int hostOption2) override {
        const int result =
            TRefRepository::fetchShortcutToObject(objectId, kind, version, hostOption, shortcut, hostOption2);
        if (m_recordId != 0) {
            shortcut = new TRepShortCut();
            shortcut->m_objectId = m_recordId;
            shortcut->m_name = u"sc_record";
        }
        return result;
    }
    int fetchVersionProps(unsigned folderId, unsigned objectId, unsigned objectType, int hostOption,
                          TRepVersionProps*& props) override {
        m_propsAsked.push_back(
            {folderId, objectId, objectType, static_cast<unsigned>(hostOption), getProjId()});
        props = m_hasProps ? new TRepVersionProps() : nullptr;  // the caller's
        return m_propsResult;
    }
    uint32_t m_recordId = 0;
    bool m_hasProps = false;
    int m_propsResult = 0;
    std::vector<std::vector<unsigned>> m_propsAsked;  // folder, id, kind, option, current folder
};

}  // namespace

TEST(CopyShortcutLookup, CompositesWithoutARecordAreFoundInTheCacheOrByTheirVersionProperties) {
    enum Lookup { None, Record, Cached, Props };
    const struct {
        const char* what;
        uint32_t kind;
        uint32_t recordId;
        bool cached, hasProps;
        int propsResult;
        uint32_t found;
        Lookup lookup;
    } cases[] = {
        {"a record answers", 21, 88, false, false, 0, 88, Record},
        {"a table kind is not looked further", 24, 0, true, true, 0, 0, None},
        {"a mapping in the target cache", 21, 0, true, false, 0, 12, Cached},
        {"a mapplet in the target cache", 44, 0, true, false, 0, 12, Cached},
        {"a mapping with version properties", 21, 0, false, true, 0, 12, Props},
        {"a mapping without them", 21, 0, false, false, 0, 0, Props},
        {"a failed fetch of them", 21, 0, false, true, -1, 0, Props},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CfSetup s;
        CfPropsRepository target{u"tgt", 2, &s.source};  // one connector: ids are not translated
        target.setProjId(4);
        target.m_recordId = c.recordId;
        target.m_hasProps = c.hasProps;
        target.m_propsResult = c.propsResult;
        s.targetCache.m_repository = &target;
        s.targetCache.m_folder = 6;  // the look-up runs in the folder of the target cache
        s.client.setTargetRepository(&target);
        CfObject inTarget(c.kind, 12, u"m_cached");
        if (c.cached) s.client.m_target[12] = &inTarget;
        uint32_t found = 99;
        QvUString name, displayName;
        EXPECT_EQ(s.client.findShortcut(12, c.kind, 0, found, &name, &displayName), 0);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(name.toUtf8(), c.lookup == Record ? "sc_record" : "");
        EXPECT_EQ(displayName.toUtf8(), c.lookup == Cached ? "m_cached" : "");
        ASSERT_EQ(target.m_propsAsked.size(), c.lookup == Props ? 1u : 0u);
        if (c.lookup == Props) EXPECT_EQ(target.m_propsAsked[0], (std::vector<unsigned>{6, 12, 21, 1, 6}));
        EXPECT_EQ(target.getProjId(), 4u);
    }
}

namespace {

// Worklets to append, their tasks and instances; the worklets own what is placed in them.
struct CfAppendWorklets {
    TWorkflow* worklet(const char16_t* name, int reusable) {
        auto* made = new TWorkflow(name, ++nextId);
        made->setObjectType(70);
        made->m_reusable = reusable;
        return made;
    }
    TRepTask* task(const char16_t* name, uint32_t type, int reusable) {
        return new TRepTask(name, ++nextId, type, static_cast<uint32_t>(reusable));
    }
    // Places task in owner under an instance; owner takes the task too unless it is held elsewhere.
    TTaskInstance* place(TWorkflow& owner, TRepTask* placed, bool ownsTask = true) {
        if (ownsTask) owner.add(placed);
        auto* instance = new TTaskInstance();
        instance->setObjectName(placed->getName());
        instance->setTask(placed);
        instance->setObjectId(++nextId);
        instance->setWorkflow(&owner);
        owner.add(instance);
        return instance;
    }
    uint32_t nextId = 100;
};

}  // namespace

TEST(CopyDependencies, AnAppendMatchesEachInstanceOfTheWorkletAgainstItsTarget) {
    enum Task { Untouched, TaskReplaced, TaskCopied };
    struct Outcome {
        uint32_t option, conflict;
        Task task;
        bool flagsPassed;  // the child (replaced) or its task (a worklet) takes the appended node's flags
    };
    const Outcome replaced{TCopyGraphNode::Replaced, 16, TaskReplaced, false};
    const Outcome copied{TCopyGraphNode::Copied, 2, TaskCopied, false};
    const Outcome copiedKeepingTask{TCopyGraphNode::Copied, 2, Untouched, false};
    const Outcome inTarget{TCopyGraphNode::Skipped, 0x8000, Untouched, false};
    const Outcome leftOut{TCopyGraphNode::Skipped, 256, Untouched, false};
    const Outcome kept{TCopyGraphNode::Undecided, 0, Untouched, false};
    const Outcome workletReplaced{TCopyGraphNode::Replaced, 16, TaskReplaced, true};
    const Outcome workletCopied{TCopyGraphNode::Copied, 2, TaskCopied, true};
    struct Row {
        const char* child;
        // Appended into another worklet; into one marked the same (flag 0x8000); into itself.
        Outcome intoOther, intoSame, intoItself;
    };
    const Row rows[] = {
        {"start", replaced, replaced, inTarget},  // else the first start task of the target
        {"cmd_pair", replaced, copied, copied},
        {"cmd_mixed", copiedKeepingTask, copiedKeepingTask, copiedKeepingTask},  // reusability differs
        {"cmd_new", copied, copied, copied},
        {"self", inTarget, inTarget, copiedKeepingTask},     // runs the other target
        {"wl_same", inTarget, inTarget, copiedKeepingTask},  // a reusable worklet of the other target's name
        {"wl_held", inTarget, inTarget, inTarget},           // the target's lockable object holds it
        {"wl_locked", workletCopied, workletCopied, workletCopied},  // locked with the target: not searched
        {"wl_pair", workletReplaced, workletCopied, workletCopied},
        {"cmd_out", leftOut, leftOut, leftOut},  // the client leaves it out
        {"email", leftOut, leftOut, leftOut},    // not an instance
        {"scheduler", kept, kept, kept},         // more than one parent
    };
    for (int into = 0; into < 3; ++into) {
        SCOPED_TRACE(into);
        CfSetup s;
        s.client.setRunMode(TCopyObjects::RunInteractive);
        CfAppendWorklets w;
        std::unique_ptr<TWorkflow> source(w.worklet(u"wl_src", 0));
        std::unique_ptr<TWorkflow> target(w.worklet(u"wl_t", 1));
        std::map<std::string, TRepositObject*> children;
        std::map<std::string, TRepTask*> partners;
        const auto pair = [&](const char* key, const char16_t* name, const char16_t* targetName,
                              uint32_t type, int reusable, int targetReusable) {
            TRepTask* sourceTask = type == 70 ? w.worklet(name, reusable) : w.task(name, type, reusable);
            children[key] = w.place(*source, sourceTask);
            if (targetName == nullptr) return;
            TRepTask* targetTask =
                type == 70 ? w.worklet(targetName, targetReusable) : w.task(targetName, type, targetReusable);
            partners[key] = w.place(*target, targetTask)->getTask();
        };
        pair("start", u"start", u"start_t", 62, 0, 0);
        pair("cmd_pair", u"cmd_pair", u"CMD_PAIR", 58, 0, 0);
        pair("cmd_mixed", u"cmd_mixed", u"cmd_mixed", 58, 1, 0);
        pair("cmd_new", u"cmd_new", nullptr, 58, 0, 0);
        children["self"] = w.place(*source, target.get(), false);
        pair("wl_same", u"WL_T", nullptr, 70, 1, 0);
        pair("wl_held", u"wl_held", u"wl_held", 70, 0, 0);
        pair("wl_locked", u"wl_locked", u"wl_locked", 70, 0, 0);
        pair("wl_pair", u"wl_pair", u"wl_pair", 70, 0, 0);
        pair("cmd_out", u"cmd_out", u"cmd_out", 58, 0, 0);
        source->m_emailTask = w.task(u"email", 65, 0);
        children["email"] = source->m_emailTask;
        source->m_scheduler = new TRepScheduler;
        children["scheduler"] = source->m_scheduler;
        CfObject sharer(21, 500, u"m_shares_the_scheduler");
        sharer.depends(source->m_scheduler);
        s.targetCache.m_heldWorklets.push_back(
            dynamic_cast<TWorkflow*>(static_cast<TTaskInstance*>(children["wl_held"])->getTask()));
        s.sourceCache.m_lockables[dynamic_cast<TWorkflow*>(
            static_cast<TTaskInstance*>(children["wl_locked"])->getTask())] = target.get();
        s.client.m_excluded.insert(children["cmd_out"]);

        ASSERT_EQ(s.graph().addObject(source.get(), 0), 1);
        ASSERT_EQ(s.graph().addObject(&sharer, 0), 1);
        TCopyGraphNode* node = s.node(source.get());
        const uint32_t flags = into == 1 ? 0x408000 : 0x400000;
        node->setCopyOption(TCopyGraphNode::Appended);
        node->setObjectCopy(into == 2 ? source.get() : target.get(), 0);
        node->setCopyFlags(flags);
        EXPECT_EQ(s.client.checkDependents(node), 1);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.child);
            const Outcome& want = into == 0 ? row.intoOther : into == 1 ? row.intoSame : row.intoItself;
            TCopyGraphNode* child = s.graph().findNode(children[row.child], node);
            ASSERT_NE(child, nullptr);
            EXPECT_EQ(child->getCopyOption(), want.option);
            const TCopyConflictList* conflicts = child->getConflicts();
            EXPECT_EQ(conflicts != nullptr && !conflicts->isEmpty() ? (*conflicts)[0]->getType() : 0u,
                      want.conflict);
            auto* instance = dynamic_cast<TTaskInstance*>(children[row.child]);
            if (want.option == TCopyGraphNode::Replaced) {
                ASSERT_NE(dynamic_cast<TTaskInstance*>(child->getObjectCopy()), nullptr);
                EXPECT_EQ(static_cast<TTaskInstance*>(child->getObjectCopy())->getTask(),
                          partners[row.child]);
                EXPECT_EQ(child->getCopyFlags(), flags);
            }
            if (instance == nullptr) continue;
            TCopyGraphNode* taskNode = s.graph().findNode(instance->getTask(), child);
            ASSERT_NE(taskNode, nullptr);
            const uint32_t taskOption = want.task == TaskReplaced ? TCopyGraphNode::Replaced
                                        : want.task == TaskCopied ? TCopyGraphNode::Copied
                                                                  : TCopyGraphNode::Undecided;
            EXPECT_EQ(taskNode->getCopyOption(), taskOption);
            if (want.task == TaskReplaced) EXPECT_EQ(taskNode->getObjectCopy(), partners[row.child]);
            if (want.task != Untouched) EXPECT_EQ(taskNode->getCopyFlags(), want.flagsPassed ? flags : 0u);
        }
        node->setObjectCopy(nullptr, 0);
    }
}

namespace {

// A command component of a session or session instance, bound to its task.
class CfCommandComponent : public TComponentTaskInstance {
  public:
    CfCommandComponent(uint32_t componentType, TRepTask* task, TRepositoryBase* repository, int modified) {
        changeReposit(repository);
        m_componentType = componentType;
        m_objectType = task->getObjectType();
        setTask(task);
        setModified(modified);
    }
};

// A session and a session instance whose connection attributes this test leaves out.
class CfQuietSession : public TSessionTask {
  public:
    int getAllNonExtensionConnections(std::vector<TRepConnection*>&, int) override { return 0; }
};

class CfQuietInstance : public TSessionInstance {
  public:
    int getAllNonExtensionConnections(std::vector<TRepConnection*>&) override { return 0; }
};

// A session with a non-reusable and a reusable command, and its instance that changed one more.
struct CfSessionPlace {
    CfSessionPlace(TRepositoryBase* repository, const char16_t* name, uint32_t id, int reusable,
                   int preReusable = 0) {
        const struct {
            TCommandTask* task;
            const char16_t* name;
            int reusable;
        } commands[] = {{&pre, u"cmd_pre", preReusable},
                        {&shared, u"cmd_shared", 1},
                        {&own, u"cmd_own", 0},
                        {&untouched, u"cmd_untouched", 0}};
        for (const auto& command : commands) {
            command.task->setName(command.name);
            command.task->m_taskId = ++id;
            command.task->m_reusable = command.reusable;
        }
        session.setName(name);
        session.m_taskId = ++id;
        session.m_reusable = reusable;
        session.addComponent(
            new CfCommandComponent(TComponentInstance::kPreSessionCommand, &pre, repository, 0));
        session.addComponent(
            new CfCommandComponent(TComponentInstance::kPostSuccessCommand, &shared, repository, 0));
        instance = new CfQuietInstance;  // the workflow's
        instance->setObjectName(name);
        instance->setTask(&session);
        instance->setObjectId(++id);
        instance->getComponents().insert(
            new CfCommandComponent(TComponentInstance::kPreSessionCommand, &own, repository, 1));
        instance->getComponents().insert(
            new CfCommandComponent(TComponentInstance::kPostFailureCommand, &untouched, repository, 0));
        workflow.add(instance);
        instance->setWorkflow(&workflow);
    }
    // The instance would free the non-reusable tasks its components refer to; these are the
    // fixture's.
    ~CfSessionPlace() { instance->getComponents().clearAndDestroy(); }
    TCommandTask pre, shared, own, untouched;
    CfQuietSession session;
    TWorkflow workflow{u"wf", 1};
    TSessionInstance* instance = nullptr;
};

}  // namespace

TEST(CopyDependencies, ASessionInstanceHandsItsDecisionToItsSessionOrToItsOwnComponents) {
    const uint32_t R = TCopyGraphNode::Replaced, C = TCopyGraphNode::Copied, U = TCopyGraphNode::Undecided;
    const struct {
        const char* what;
        uint32_t option;
        int reusable;
        uint32_t sessionBefore;
        uint32_t sessionAfter, preAfter, ownAfter;
        int targetPreReusable;
    } cases[] = {
        {"a local session is replaced with its commands", R, 0, U, R, R, U, 0},
        {"a reusable session is kept; the instance's own command is replaced", R, 1, U, U, U, R, 0},
        {"a session replaced already leaves the instance's commands", R, 0, R, R, U, R, 0},
        {"a local session is copied with its commands", C, 0, U, C, C, U, 0},
        {"a reusable session is kept; the instance's own command is copied", C, 1, U, U, U, C, 0},
        {"a reused instance changes nothing", TCopyGraphNode::Reused, 0, U, U, U, U, 0},
        // A reusable command on the target side is never replaced into.
        {"a local session is replaced; its command facing a reusable one is kept", R, 0, U, R, U, U, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CfSetup s;
        s.client.setRunMode(TCopyObjects::RunInteractive);
        RefAssertScope asserts;  // nothing in building the places or deciding is reported
        CfSessionPlace from(&s.source, u"s_load", 10, c.reusable);
        CfSessionPlace to(&s.target, u"s_load", 20, c.reusable, c.targetPreReusable);
        ASSERT_EQ(s.graph().addObject(&from.workflow, 0), 1);
        TCopyGraphNode* instanceNode = s.node(from.instance);
        ASSERT_NE(instanceNode, nullptr);
        ASSERT_TRUE(instanceNode->isInstance());
        TCopyGraphNode* sessionNode = s.graph().findNode(&from.session, instanceNode);
        TCopyGraphNode* preNode = s.graph().findNode(&from.pre, sessionNode);
        TCopyGraphNode* sharedNode = s.graph().findNode(&from.shared, sessionNode);
        TCopyGraphNode* ownNode = s.graph().findNode(&from.own, instanceNode);
        ASSERT_NE(sessionNode, nullptr);
        ASSERT_NE(preNode, nullptr);
        ASSERT_NE(sharedNode, nullptr);
        ASSERT_NE(ownNode, nullptr);
        // Only what the instance changed is its own.
        EXPECT_EQ(s.graph().findNode(&from.untouched, nullptr), nullptr);
        instanceNode->setCopyOption(static_cast<TCopyGraphNode::eCopyOption>(c.option));
        if (c.option == R) instanceNode->setObjectCopy(to.instance, 0);
        sessionNode->setCopyOption(static_cast<TCopyGraphNode::eCopyOption>(c.sessionBefore));
        EXPECT_EQ(s.client.checkSessionInstanceDependents(instanceNode), 1);
        EXPECT_EQ(asserts.count(), 0u);
        EXPECT_EQ(sessionNode->getCopyOption(), c.sessionAfter);
        EXPECT_EQ(preNode->getCopyOption(), c.preAfter);
        EXPECT_EQ(ownNode->getCopyOption(), c.ownAfter);
        EXPECT_EQ(sharedNode->getCopyOption(), U);  // a reusable command is never followed
        if (c.sessionBefore == U && c.sessionAfter == R) EXPECT_EQ(sessionNode->getObjectCopy(), &to.session);
        if (c.preAfter == R) EXPECT_EQ(preNode->getObjectCopy(), &to.pre);
        if (c.ownAfter == R) EXPECT_EQ(ownNode->getObjectCopy(), &to.own);
        for (TCopyGraphNode* n : {instanceNode, sessionNode, preNode, ownNode}) n->setObjectCopy(nullptr, 0);
    }
}
