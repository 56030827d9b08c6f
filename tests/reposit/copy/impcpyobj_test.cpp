// The import copy: the graph, state manager and engine that answer through lookup entries and
// their built objects, the unattended resolution of recorded conflicts, the skipped non-reusable
// objects with their reasons, and the two halves with their finishing steps.

#include "reposit/copy/impcpyobj.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/copy/implkup.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/robjects.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refassert.h"
#include "tests/reposit/primitives/copygraph_test.h"
#include "tests/reposit/sessions/sesscopykit.h"

namespace {

constexpr uint32_t kImpcpyTarget = 2;
constexpr uint32_t kImpcpyMapping = 21;

// A repository object that is no lookup entry: the object an entry is built as.
class ImpcpyPlain : public TRepositObject {
  public:
    explicit ImpcpyPlain(uint32_t type) : m_type(type) {}
    uint32_t getObjectType() const override { return m_type; }
    // The fixed name t1 is also the name of the entries the tests build this object for, so object
    // and entry agree on it.
    QvUString getDispName() const override { return u"t1"; }
    uint32_t m_type;
};

// A target folder cache that finds ids by name, answers mappings by id and records what it is
// asked to lock, unlock and synchronise.
class ImpcpyCache : public TCacheManager {
  public:
    explicit ImpcpyCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    unsigned getSubjectId() const override { return 21; }
    QvUString getFolderName() override { return QvUString(u"Dest"); }
    int isConnected() override { return 1; }
    // Targets and mappings share one name table, and the other arguments are ignored. A name that
    // was not entered gives 0, which is how a test says that the target folder lacks the object.
    unsigned getTargetId(const QvUString& name, int) override { return idOf(name); }
    unsigned getMappingId(const QvUString& name, unsigned, int) override { return idOf(name); }
    // Found by id only, through the pointers a test has entered. For a parent to be found, both
    // steps have to be set up: name to id in m_ids and id to mapping in m_mappings.
    TLoaderMapping* getMapping(unsigned id, unsigned, unsigned, int, int, int) override {
        auto it = m_mappings.find(id);
        return it == m_mappings.end() ? nullptr : it->second;
    }
    // The lock attempt leaves no trace and just returns the scripted answer, 1 for granted and 0
    // for refused. The unlocks are kept in order, so a test can tell exactly which object was
    // released.
    int writeIntentLock(TRepositObject*) override { return m_lockAnswer; }
    int writeIntentUnlock(TRepositObject* object) override {
        m_unlocked.push_back(object);
        return 1;
    }
    int synchronize(const TUpdateObjectContext*) override {
        ++m_synchronized;
        return 0;
    }
    unsigned idOf(const QvUString& name) const {
        auto it = m_ids.find(name.toUtf8());
        return it == m_ids.end() ? 0 : it->second;
    }

    TRepositoryBase* m_repository;
    std::map<std::string, unsigned> m_ids;
    std::map<unsigned, TLoaderMapping*> m_mappings;  // the test's
    int m_lockAnswer = 1;
    std::vector<TRepositObject*> m_unlocked;
    int m_synchronized = 0;
};

// The unattended copy with its target objects, default names and conflict answers scripted.
class ImpcpyCopy : public TImportCopyObjects {
  public:
    using TImportCopyObjects::setObjectCopyOptions;
    // Answered by id alone from the test's table; the other arguments are ignored. Null means that
    // the target has no such object, and a returned object still belongs to the test.
    TRepositObject* getObjectFromTargetCache(uint32_t id, uint32_t, uint32_t, int, int, int, int,
                                             const QvUString&) override {
        auto it = m_target.find(id);
        return it == m_target.end() ? nullptr : it->second;
    }
    // An empty scripted name means that no default could be made: the answer is 0, though name and
    // extra have been overwritten by then.
    int getDefaultUniqueName(TCopyGraphNode*, QvUString& name, QvUString& extra, QvUString*) override {
        name = m_defaultName;
        extra = QvUString();
        return name.isEmpty() ? 0 : 1;
    }
    // Resolved once no conflict of the node is pending.
    int resolveConflict(TCopyGraphNode* node, int) override {
        ++m_resolveCalls;
        // A conflict counts as pending while it carries FlagDefaultProposed, so a node is held
        // back until the code under test has carried out the proposal and dropped the flag. Other
        // conflict types are not looked at, and a node without a conflict passes at once.
        for (uint32_t type : {TCopyConflict::NewObject, TCopyConflict::ExistingObject})
            if (TCopyConflict* c = findConflictObject(node, type))
                if (c->getFlags() & TCopyConflict::FlagDefaultProposed) return 0;
        return 1;
    }
    // Only the number of nodes is kept for each look-up; nothing is written into the nodes. A test
    // reads the sizes to see how the levels were searched, and sets the answer to -1 to make the
    // search fail.
    int multiFindObjectId(RWTValOrderedVector<TCopyGraphNode*>& nodes) override {
        m_lookUpSizes.push_back(nodes.entries());
        return m_lookUpAnswer;
    }
    // A chosen mapping of 0 plays the user who declines: both ids become 0 and so does the answer.
    // Any other id is handed back with 1 in second.
    int doSelectMapping(TCopyGraphNode*, uint32_t& id, uint32_t& second, QvUString*) override {
        ++m_mappingAsked;
        id = m_chosenMapping;
        second = m_chosenMapping ? 1 : 0;
        return m_chosenMapping != 0 ? 1 : 0;
    }
    // The question is noted before it is answered, so a test can check both the object asked about
    // and the count of those left. The tests script 0 for no shortcut, 1 for an existing one and
    // -1 for a cancel.
    int doesShortcutExist(const TGenericObject* item, uint32_t remaining) override {
        m_shortcutAsked.emplace_back(item ? item->id : 0, remaining);
        return m_shortcutAnswer;
    }
    int checkDependencies() override { return 1; }
    int compareConflicts() override { return m_compared; }
    int canCopyAfterCompareConflicts() override { return m_canCopy; }
    int abortCopy() override { return ++m_aborts; }
    int getClientType() const override { return m_clientType; }

    std::map<uint32_t, TRepositObject*> m_target;  // the test's
    QvUString m_defaultName;
    int m_resolveCalls = 0;
    std::vector<size_t> m_lookUpSizes;
    int m_lookUpAnswer = 0;
    int m_compared = 1;
    int m_canCopy = 1;
    int m_aborts = 0;
    uint32_t m_chosenMapping = 0;
    int m_mappingAsked = 0;
    int m_shortcutAnswer = 0;
    std::vector<std::pair<uint32_t, uint32_t>> m_shortcutAsked;  // (id, objects still to come)
    int m_clientType = 6;
};

void impcpyInstallMessages() {
    // The doubled percent sign survives the formatting: 32306 becomes the text "32306 %s", and a
    // message about t1 is then logged as "32306 t1". The expected logs below rest on this.
    for (int n : {32306, 32334, 32345, 32346}) qvSetMsgText(n, QvUString::format(u"%d %%s", n));
}

// One import copy over a target cache, in import mode and run mode 4.
struct ImpcpyFixture {
    ImpcpyFixture() : cache(&target) {
        impcpyInstallMessages();
        copy.setImportMode();
        copy.setSourceRepository(&source);
        copy.setTargetRepository(&target);
        copy.setTargetCopyCacheMgr(&cache);
        copy.setSourceCopyCacheMgr(&cache);
        copy.setRunMode(TCopyObjects::RunUnattended);
        copy.setOutputStream(&log);
        // As the import manager does: the import engine before the copy is initialised.
        copy.setDeepCopy(new TImportDeepCopy);
        copy.initializeToCopy();
    }
    TCopyGraphNode* add(GraphObject* object) {
        // EXPECT is used because the fatal ASSERT macros cannot stand in a function that returns a
        // value. After a failure a caller can therefore get null back.
        EXPECT_TRUE(copy.addObjectToCopy(object, 0));
        TCopyGraphNode* node = copy.getCopyGraph()->findNode(object, nullptr);
        EXPECT_NE(node, nullptr);
        return node;
    }
    std::string logged() const { return log.str().toUtf8(); }

    // The objects outlive the copy whose graph names them.
    ObjectPool pool;
    PlaceRepository source{u"SRC"};
    PlaceRepository target{u"TARG"};
    ImpcpyCache cache;
    zostrstream log;
    // Declared last so that it is destroyed first: it has been given the addresses of the cache,
    // the log and both repositories above it, and they still exist while it is torn down.
    ImpcpyCopy copy;
};

// ---- the bridge ----

TEST(ImportCopyBridge, ServersAndConnectionsAreUsedAsTheyAre) {
    ImpcpyFixture f;
    GraphObject* server = f.pool.make(41, 1, u"srv");
    GraphObject* connection = f.pool.make(73, 2, u"cnx");
    GraphObject* table = f.pool.make(kImpcpyTarget, 3, u"t");
    // The hash is built over an empty graph, since nothing has been added to the copy. The answers
    // for the server and the connection therefore come without a node, while the table, equally
    // without one, has no new object.
    f.copy.getCopyGraph()->buildGraphHash();
    TImportCopyStateManager manager(f.copy.getCopyGraph());
    for (TRepositObject* object :
         {static_cast<TRepositObject*>(server), static_cast<TRepositObject*>(connection)}) {
        EXPECT_EQ(manager.getCopyOption(object), 16u);
        EXPECT_EQ(manager.getTargetObjectCopyOption(object), 16u);
        EXPECT_EQ(manager.getReusedObject(object), object);
        EXPECT_EQ(manager.getNewObject(object), object);
    }
    // An object the hash does not hold is found under no option.
    for (auto option : {TCopyGraph::FindSourceObject, TCopyGraph::FindObjectCopy, TCopyGraph::FindFirst})
        EXPECT_EQ(f.copy.getCopyGraph()->findNodeByHash(table, option), nullptr);
    EXPECT_EQ(manager.getNewObject(table), nullptr);
}

TEST(ImportCopyBridge, AnEntryAndItsBuiltObjectFindTheSameNode) {
    ImpcpyFixture f;
    GraphObject* entry = f.pool.make(kImpcpyTarget, 5, u"t1");
    ImpcpyPlain builtObject(kImpcpyTarget);
    TRepositObject* built = &builtObject;
    // This link joins the entry and the repository object as two forms of one source object. The
    // node is added for the entry, and the built object is filed separately below with addToHash.
    entry->setObject(built, 0, 0);
    TCopyGraphNode* node = f.add(entry);
    auto* graph = dynamic_cast<TImportCopyGraph*>(f.copy.getCopyGraph());
    ASSERT_NE(graph, nullptr);
    graph->buildGraphHash();
    graph->addToHash(node, built, nullptr);
    EXPECT_EQ(graph->findNodeByHash(entry, TCopyGraph::FindSourceObject), node);
    EXPECT_EQ(graph->findNodeByHash(built, TCopyGraph::FindSourceObject), node);
    EXPECT_EQ(graph->findNodeByHash(built, TCopyGraph::FindFirst), node);
    // A caller with a repository object gets the built object, one with an entry the entry.
    TImportCopyStateManager manager(graph);
    EXPECT_EQ(manager.getMergedSourceObject(built), built);
    EXPECT_EQ(manager.getMergedSourceObject(entry), entry);
    // Only the built object's key goes. The node stays filed under its entry and can still be
    // found from there.
    graph->removeFromHash(built, TCopyGraph::FindSourceObject);
    EXPECT_EQ(graph->findNodeByHash(built, TCopyGraph::FindFirst), nullptr);
    EXPECT_EQ(graph->findNodeByHash(entry, TCopyGraph::FindSourceObject), node);
}

TEST(ImportCopyBridge, ForgettingAnObjectKeepsTheNodesThatDoNotMatchIt) {
    ImpcpyFixture f;
    GraphObject* entry = f.pool.make(kImpcpyTarget, 5, u"t1");
    GraphObject* other = f.pool.make(kImpcpyTarget, 6, u"t2");
    ImpcpyPlain builtObject(kImpcpyTarget);
    TRepositObject* built = &builtObject;
    entry->setObject(built, 0, 0);
    TCopyGraphNode* node = f.add(entry);
    TCopyGraphNode* otherNode = f.add(other);
    auto* graph = dynamic_cast<TImportCopyGraph*>(f.copy.getCopyGraph());
    ASSERT_NE(graph, nullptr);
    graph->buildGraphHash();
    // Both filed under the built object; only the entry's node stands for it.
    graph->addToHash(node, built, nullptr);
    graph->addToHash(otherNode, built, nullptr);
    // The removal compares the nodes filed under the key with the object in the way the option
    // says. By source, node matches, since its entry is built as this object; otherNode does not,
    // so it stays and is now what FindFirst gives.
    graph->removeFromHash(built, TCopyGraph::FindSourceObject);
    EXPECT_EQ(graph->findNodeByHash(built, TCopyGraph::FindSourceObject), nullptr);
    EXPECT_EQ(graph->findNodeByHash(built, TCopyGraph::FindFirst), otherNode);
    // Nothing matches by copy: the entry stays as it was.
    graph->removeFromHash(built, TCopyGraph::FindObjectCopy);
    EXPECT_EQ(graph->findNodeByHash(built, TCopyGraph::FindFirst), otherNode);
    // Once the copy is set, otherNode matches by copy, and the same call that did nothing before
    // now removes it. The keys of both entries are untouched throughout.
    otherNode->setObjectCopy(built, 0);
    graph->removeFromHash(built, TCopyGraph::FindObjectCopy);
    EXPECT_EQ(graph->findNodeByHash(built, TCopyGraph::FindFirst), nullptr);
    EXPECT_EQ(graph->findNodeByHash(entry, TCopyGraph::FindSourceObject), node);
    EXPECT_EQ(graph->findNodeByHash(other, TCopyGraph::FindSourceObject), otherNode);
    // builtObject was declared after the fixture and is destroyed before it, so the graph must not
    // be left naming it.
    otherNode->setObjectCopy(nullptr, 0);
}

TEST(ImportCopyBridge, ACopyOfReusedObjectsOnlyStillRekeysTheIdMaps) {
    ImpcpyFixture f;
    GraphObject* entry = f.pool.make(kImpcpyTarget, 5, u"t1");
    GraphObject* existing = f.pool.make(kImpcpyTarget, 50, u"t1");
    TCopyGraphNode* node = f.add(entry);
    // The only node is Reused, so there is no new object to make, and the copy must still succeed
    // and go on to the id maps.
    node->setCopyOption(TCopyGraphNode::Reused);
    node->setObjectCopy(existing, 0);
    TImportDeepCopy engine;
    engine.setCopyGraph(f.copy.getCopyGraph());
    ASSERT_NE(engine.getCopyStateManager(), nullptr);
    // Under sequence 1 the old id 5 is given the new id 900. After the copy, 900 has to lead to
    // itself, so the new object can be asked for by its own id.
    engine.addIds(1, 5, 900, 0, 0);
    RWTValOrderedVector<TRepositObject*> list;
    list.append(entry);
    EXPECT_EQ(engine.copy(list), 1);
    EXPECT_EQ(engine.getNewObjectId(1, 900), 900u);
    // A reset (the copy's initialisation does one) frees the engine's own manager.
    engine.reset();
    EXPECT_EQ(engine.getCopyStateManager(), nullptr);
    // The graph is given first so that there is a manager to lose; the null graph must then leave
    // none behind.
    engine.setCopyGraph(f.copy.getCopyGraph());
    engine.setCopyGraph(nullptr);
    EXPECT_EQ(engine.getCopyStateManager(), nullptr);
}

// ---- unattended resolution ----

TEST(UnattendedImportCopy, ACopyWithoutAGraphResolvesNothingAndSucceeds) {
    // The copy is made without the fixture, so initializeToCopy has not been called. Having no
    // conflicts to resolve counts as success, not as failure.
    ImpcpyCopy copy;
    EXPECT_EQ(copy.resolveAllConflicts(), 1);
    EXPECT_EQ(copy.getClientType(), 6);
}

// Each row places one conflict with a proposed resolution on the table t1, which the mapping m1
// depends on, and lets resolveAllConflicts carry it out. The target's t1 is reached in two steps,
// name to id 70 and id 70 to existing, so both tables are filled for every row, needed or not.
TEST(UnattendedImportCopy, PendingResolutionsAreCarriedOut) {
    const struct {
        const char* what;
        uint32_t conflictType, resolution;
        bool targetIsShortcut;
        int resolved;  // resolveAllConflicts
        uint32_t option;
        const char* log;
    } cases[] = {
        {"a pending replace takes the target of the same name", TCopyConflict::ExistingObject,
         TCopyConflict::Replace, false, 1, TCopyGraphNode::Replaced, ""},
        {"a shortcut target refuses the replace", TCopyConflict::ExistingObject, TCopyConflict::Replace, true,
         0, TCopyGraphNode::Undecided, "32345 t1\n32306 t1\n"},
        {"a pending reuse takes the target", TCopyConflict::ExistingObject, TCopyConflict::Reuse, false, 1,
         TCopyGraphNode::Reused, ""},
        {"a pending skip", TCopyConflict::NewObject, TCopyConflict::Skip, false, 1, TCopyGraphNode::Skipped,
         ""},
        {"a pending rename without an entry takes the default name", TCopyConflict::ExistingObject,
         TCopyConflict::Rename, false, 1, TCopyGraphNode::Copied, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImpcpyFixture f;
        GraphObject* root = f.pool.make(kImpcpyMapping, 1, u"m1");
        GraphObject* table = f.pool.make(kImpcpyTarget, 2, u"t1");
        GraphObject* existing = f.pool.make(kImpcpyTarget, 70, u"t1");
        // An object that is itself a shortcut in the target cannot be replaced: the node stays
        // Undecided, two messages are logged and the whole resolution answers 0.
        if (c.targetIsShortcut) existing->makeShortcut();
        root->depends(table);
        f.add(root);
        TCopyGraphNode* node = f.copy.getCopyGraph()->findNode(table, nullptr);
        ASSERT_NE(node, nullptr);
        TCopyGraphNode* rootNode = f.copy.getCopyGraph()->findNode(root, nullptr);
        // The table must lie one level below its mapping; otherwise the number of look-ups checked
        // at the end would not show one for each level.
        ASSERT_EQ(node->getMinCopyLevel(), rootNode->getMinCopyLevel() + 1);
        f.cache.m_ids["t1"] = 70;
        f.copy.m_target[70] = existing;
        f.copy.m_defaultName = u"t1_1";
        // FlagDefaultProposed marks the resolution as proposed but not yet carried out. Without it
        // the scripted resolveConflict would accept the node at once and the row would prove
        // little.
        f.copy.getCopyConflict(node, c.conflictType)
            ->setOptions(c.conflictType, c.resolution,
                         TCopyConflict::FlagDefaultProposed | TCopyConflict::FlagNoDefault);
        EXPECT_EQ(f.copy.resolveAllConflicts(), c.resolved);
        EXPECT_EQ(node->getCopyOption(), c.option);
        EXPECT_EQ(f.logged(), c.log);
        if (c.option == TCopyGraphNode::Replaced || c.option == TCopyGraphNode::Reused)
            EXPECT_EQ(node->getObjectCopy(), existing);
        if (c.resolution == TCopyConflict::Rename) {
            // No rename record was entered beforehand, so the name has to come from
            // getDefaultUniqueName: t1_1. It is read back through the table's id 2 and its type.
            EXPECT_EQ(f.copy.getNewObjectName(2, kImpcpyTarget, 0, nullptr), QvUString(u"t1_1"));
        }
        // One look-up a level; the undecided root is looked up again with its child's level.
        ASSERT_EQ(f.copy.m_lookUpSizes.size(), node->getMinCopyLevel() + 1);
        // With the mapping on level 0 and the table on level 1 there are two look-ups, and the
        // last one holds both nodes.
        EXPECT_EQ(f.copy.m_lookUpSizes.back(), 2u);
    }
}

// Without the target's ids every undecided object would resolve as new beside the one the target has.
TEST(UnattendedImportCopy, ALevelWhoseTargetIdsCannotBeFoundResolvesNothing) {
    ImpcpyFixture f;
    GraphObject* root = f.pool.make(kImpcpyMapping, 1, u"m1");
    f.add(root);
    // A negative answer is a failed search, not an empty one, so the resolution must stop at the
    // first level: one look-up, no call to resolveConflict, and 0 as the result.
    f.copy.m_lookUpAnswer = -1;
    EXPECT_EQ(f.copy.resolveAllConflicts(), 0);
    EXPECT_EQ(f.copy.m_resolveCalls, 0);
    EXPECT_EQ(f.copy.m_lookUpSizes.size(), 1u);
}

TEST(UnattendedImportCopy, EveryListIsConfirmedAndAnExistingShortcutIsReported) {
    ImpcpyFixture f;
    // The using declarations make the two methods callable from the test. The probe is a bare copy
    // that has not been initialised; it borrows the fixture's log and relies on the message texts
    // that the fixture's constructor installed.
    struct Probe : ImpcpyCopy {
        using TImportCopyObjects::doConfirmObjectCopy;
        using TImportCopyObjects::doShortcutExists;
    };
    Probe probe;
    probe.setRunMode(TCopyObjects::RunUnattended);
    probe.setOutputStream(&f.log);
    const RWTPtrOrderedVector<TGenericObject> none;
    EXPECT_EQ(probe.doConfirmObjectCopy(none, 1), 1);
    TGenericObject item;
    item.name = u"orders";
    QvUString name, extra;
    EXPECT_EQ(probe.doShortcutExists(&item, name, extra, 0), 1);
    EXPECT_EQ(f.logged(), "32334 orders\n");
}

// ---- non-reusable objects ----

TEST(ImportCopyKinds, ANonReusableObjectWhoseParentCannotBeUsedIsSkippedWithItsReason) {
    // The rows go deeper one condition at a time: the parent's type, a mapping of its name, a
    // non-reusable instance of the expression's name, a mapping that is no shortcut, the lock. A
    // failure skips the object and adds a reason bit to 0x1010, so a shortcut mapping gives
    // 0x41010. Only the last row gets through and replaces.
    enum Instance { NoInstance, ReusableInstance, OwnInstance };
    const struct {
        const char* what;
        uint32_t parentType;
        bool parentExists;
        Instance instance;
        bool parentIsShortcut;
        int lockAnswer;
        uint32_t reason;  // 0: replaced by the target's transformation
    } cases[] = {
        {"a parent of another kind", 0, false, NoInstance, false, 1, 0x10000},
        {"no mapping of that name in the target", kImpcpyMapping, false, NoInstance, false, 1, 0x10000},
        {"the mapping has no instance of that name", kImpcpyMapping, true, NoInstance, false, 1, 0x20000},
        {"the mapping's instance of that name is reusable", kImpcpyMapping, true, ReusableInstance, false, 1,
         0x20000},
        {"the mapping in the target is a shortcut", kImpcpyMapping, true, OwnInstance, true, 1, 0x40000},
        {"the mapping cannot be locked", kImpcpyMapping, true, OwnInstance, false, 0, 0x80000},
        {"the mapping's own instance is replaced", kImpcpyMapping, true, OwnInstance, false, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImpcpyFixture f;
        f.cache.m_lockAnswer = c.lockAnswer;
        // The definition outlives the mapping whose instance names it.
        TRepWidget transformation(u"exp1", 60, 5, c.instance == ReusableInstance ? 1 : 0);
        TLoaderMapping mapping;
        // The instance is called EXP1 and the imported object exp1, so the last row also shows
        // that case is ignored. Whether the instance counts as reusable comes from the definition
        // it names, through that constructor's last argument.
        if (c.instance != NoInstance)
            mapping.add(new TWidgetInstance(u"EXP1", &transformation, &mapping, &f.target));
        if (c.parentIsShortcut) mapping.setShortcutObject(new TRepShortCut);
        GraphObject* expression = f.pool.make(5, 9, u"exp1");
        if (c.parentType != 0) expression->setParentInfo(c.parentType, u"m_parent");
        if (c.parentExists) {
            // Both entries are needed for the parent to be found: its name gives id 40, and id 40
            // gives the mapping. Leaving them out makes the row where the target has no mapping of
            // that name.
            f.cache.m_ids["m_parent"] = 40;
            f.cache.m_mappings[40] = &mapping;
        }
        TCopyGraphNode* node = f.add(expression);
        ASSERT_TRUE(node->isRoot());
        // Null means that there is nothing left to ask: the object was either skipped or replaced
        // during the call. The decision is still recorded as a GlobalReferenceFound conflict,
        // which the checks below read.
        EXPECT_EQ(f.copy.getNextRegularNRUConflictForImport(node), nullptr);
        TCopyConflict* conflict = f.copy.findConflictObject(node, TCopyConflict::GlobalReferenceFound);
        ASSERT_NE(conflict, nullptr);
        if (c.reason != 0) {
            EXPECT_EQ(node->getCopyOption(), TCopyGraphNode::Skipped);
            EXPECT_EQ(node->getObjectCopy(), nullptr);
            EXPECT_EQ(conflict->getResolution(), TCopyConflict::Skip);
            EXPECT_EQ(conflict->getFlags(), 0x1010u | c.reason);
            continue;
        }
        EXPECT_EQ(node->getCopyOption(), TCopyGraphNode::Replaced);
        // The node takes the definition from the target, not the instance that led to it, and the
        // parent info keeps both the mapping and that definition.
        EXPECT_EQ(node->getObjectCopy(), &transformation);
        EXPECT_EQ(conflict->getResolution(), TCopyConflict::Replace);
        EXPECT_EQ(conflict->getFlags(), 0x1008u);
        ASSERT_NE(expression->getParentInfo(), nullptr);
        EXPECT_EQ(expression->getParentInfo()->m_parentInTarget, &mapping);
        EXPECT_EQ(expression->getParentInfo()->m_existingInTarget, &transformation);
        EXPECT_NE(node->hasTraverseOption(TCopyObjects::kReleaseLockOption), 0u);
        // The lock was the parent's, not the transformation's the node copies.
        f.copy.writeUnlockObjects();
        EXPECT_EQ(f.cache.m_unlocked, std::vector<TRepositObject*>{&mapping});
    }
}

// Among these rows only a copied session asks for a mapping, and only there does the check fail. A
// skipped or replaced session settles the mapping itself, as Skipped or Reused, without a
// question.
TEST(ImportCopyKinds, ACopiedSessionMakesTheClientChooseItsUndecidedMapping) {
    const struct {
        const char* what;
        uint32_t sessionOption;
        uint32_t chosen;
        int rc;
        int asked;
        uint32_t mappingOption;
    } cases[] = {
        {"declining fails the check", TCopyGraphNode::Copied, 0, 0, 1, TCopyGraphNode::Undecided},
        {"a chosen mapping is reused through a placeholder", TCopyGraphNode::Copied, 77, 1, 1,
         TCopyGraphNode::Reused},
        {"a skipped session skips its mapping", TCopyGraphNode::Skipped, 0, 1, 0, TCopyGraphNode::Skipped},
        {"a replaced session reuses its mapping", TCopyGraphNode::Replaced, 0, 1, 0, TCopyGraphNode::Reused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImpcpyFixture f;
        GraphObject* session = f.pool.make(68, 1, u"s1");
        GraphObject* mapping = f.pool.make(kImpcpyMapping, 2, u"m1");
        session->depends(mapping);
        session->addDependency(0x8000, mapping);
        TCopyGraphNode* node = f.add(session);
        TCopyGraphNode* mappingNode = f.copy.getCopyGraph()->findNode(mapping, nullptr);
        ASSERT_NE(mappingNode, nullptr);
        node->setCopyOption(static_cast<TCopyGraphNode::eCopyOption>(c.sessionOption));
        f.copy.m_chosenMapping = c.chosen;
        EXPECT_EQ(f.copy.checkSessionDependentMapping(node), c.rc);
        EXPECT_EQ(f.copy.m_mappingAsked, c.asked);
        EXPECT_EQ(mappingNode->getCopyOption(), c.mappingOption);
        if (c.chosen != 0) {
            // The chosen mapping is known by its id 77 alone, so an object with that id is made to
            // stand for it. The copy keeps it among its extra objects, and the node names that
            // very object.
            ASSERT_EQ(f.copy.getExtraObjects().entries(), 1u);
            EXPECT_EQ(mappingNode->getObjectCopy(), f.copy.getExtraObjects()[0]);
            EXPECT_EQ(mappingNode->getObjectCopy()->getObjectId(), 77u);
        }
    }
}

TEST(ImportCopyKinds, ANonRootNonReusableObjectIsANewMember) {
    ImpcpyFixture f;
    GraphObject* mapping = f.pool.make(kImpcpyMapping, 1, u"m1");
    GraphObject* expression = f.pool.make(5, 9, u"exp1");
    mapping->depends(expression);
    f.add(mapping);
    TCopyGraphNode* node = f.copy.getCopyGraph()->findNode(expression, nullptr);
    ASSERT_NE(node, nullptr);
    // Reached through its mapping, the expression is no root. It is copied along as a new member
    // although the target cache knows no parent for it.
    ASSERT_FALSE(node->isRoot());
    EXPECT_EQ(f.copy.getNextRegularNRUConflictForImport(node), nullptr);
    EXPECT_EQ(node->getCopyOption(), TCopyGraphNode::Copied);
}

TEST(ImportCopyKinds, NewNamesComeFromTheLastRecordOfAnObject) {
    ImpcpyFixture f;
    GraphObject* table = f.pool.make(kImpcpyTarget, 2, u"T1");
    for (const char16_t* newName : {u"first", u"second"}) {
        auto* record = new TCopyObject;
        // The ids become the character codes of f and s, 102 and 115. Neither is the table's id 2,
        // so the records can be matched only by type and name, and T1 finds t1 whatever the case.
        record->m_objectId = newName[0];  // two records, the later one for the same name
        record->m_objectType = kImpcpyTarget;
        record->m_oldName = u"t1";
        record->m_newName = newName;
        record->m_newExtraName = u"x";
        f.copy.addRenamedObject(record);
    }
    QvUString extra;
    EXPECT_EQ(f.copy.getNewObjectNameForImport(table, &extra), QvUString(u"second"));
    EXPECT_EQ(extra, QvUString(u"x"));
    // The same name, but type 21 where the records have type 2, so nothing may be found: the type
    // is part of the match.
    GraphObject* other = f.pool.make(kImpcpyMapping, 3, u"T1");
    EXPECT_TRUE(f.copy.getNewObjectNameForImport(other, nullptr).isEmpty());
}

// ---- members of sessions, workflows and session instances ----

constexpr uint32_t kImpcpyCommand = 58;
constexpr uint32_t kImpcpySession = 68;
constexpr uint32_t kImpcpyScheduler = 69;

// A component of subtype under owner (reported under kind 8) that runs task (kind 4).
GraphObject* impcpyComponent(ObjectPool& pool, GraphObject* owner, uint32_t subType, GraphObject* task) {
    // The id follows from the slot: subtype 2 gives 902 in the imported session and in the
    // existing one alike. It is the subtype, within each session, that pairs the two sides in the
    // tests below.
    GraphObject* component = pool.make(100, 900 + subType, u"component");
    component->m_subType = subType;
    component->depends(task, 4);
    owner->depends(component, 8);
    return component;
}

// checkComponents takes a session's decision down to its component tasks. For a replaced session
// it finds the component of the same subtype in the existing session and takes that component's
// task, provided neither task is reusable. For a copied session, a task that was to replace an
// earlier object loses it and becomes Undecided. A skipped session leaves its tasks as they were.
TEST(ImportCopyKinds, AComponentTaskFollowsItsSessionIntoTheSameSlotOfTheTarget) {
    const struct {
        const char* what;
        uint32_t sessionOption;
        uint32_t targetSubType;  // the existing session's component
        int targetTaskReusable;
        int taskReusable;
        uint32_t before, after;
        bool takesTargetTask;
    } cases[] = {
        {"a replaced session replaces the task of the same slot", TCopyGraphNode::Replaced, 2, 0, 0,
         TCopyGraphNode::Copied, TCopyGraphNode::Replaced, true},
        {"no component of that subtype in the target", TCopyGraphNode::Replaced, 3, 0, 0,
         TCopyGraphNode::Undecided, TCopyGraphNode::Undecided, false},
        {"the target's task is reusable", TCopyGraphNode::Replaced, 2, 1, 0, TCopyGraphNode::Copied,
         TCopyGraphNode::Copied, false},
        {"a reusable task is the copy's own decision", TCopyGraphNode::Replaced, 2, 0, 1,
         TCopyGraphNode::Copied, TCopyGraphNode::Copied, false},
        {"a copied session leaves the task to be decided again", TCopyGraphNode::Copied, 2, 0, 0,
         TCopyGraphNode::Replaced, TCopyGraphNode::Undecided, false},
        {"a task already copied with its session", TCopyGraphNode::Copied, 2, 0, 0, TCopyGraphNode::Copied,
         TCopyGraphNode::Copied, false},
        {"a skipped session changes nothing", TCopyGraphNode::Skipped, 2, 0, 0, TCopyGraphNode::Copied,
         TCopyGraphNode::Copied, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImpcpyFixture f;
        GraphObject* session = f.pool.make(kImpcpySession, 1, u"s1");
        GraphObject* task = f.pool.make(kImpcpyCommand, 2, u"cmd");
        task->m_reusable = c.taskReusable;
        GraphObject* configTask = f.pool.make(kImpcpyCommand, 3, u"cfg");
        session->depends(task);
        session->depends(configTask);
        impcpyComponent(f.pool, session, 2, task);
        // The configuration's slot is never followed.
        impcpyComponent(f.pool, session, 1, configTask);
        GraphObject* existing = f.pool.make(kImpcpySession, 50, u"s1");
        GraphObject* targetTask = f.pool.make(kImpcpyCommand, 51, u"cmd");
        targetTask->m_reusable = c.targetTaskReusable;
        GraphObject* targetConfigTask = f.pool.make(kImpcpyCommand, 52, u"cfg");
        impcpyComponent(f.pool, existing, c.targetSubType, targetTask);
        // The target has a matching slot 1 as well, so the configuration task is left alone
        // because of its slot and not for want of a partner.
        impcpyComponent(f.pool, existing, 1, targetConfigTask);
        TCopyGraphNode* node = f.add(session);
        TCopyGraphNode* taskNode = f.copy.getCopyGraph()->findNode(task, node);
        TCopyGraphNode* configNode = f.copy.getCopyGraph()->findNode(configTask, node);
        ASSERT_TRUE(taskNode != nullptr && configNode != nullptr);
        node->setCopyOption(static_cast<TCopyGraphNode::eCopyOption>(c.sessionOption));
        node->setObjectCopy(c.sessionOption == TCopyGraphNode::Replaced ? existing : nullptr, 0);
        // This object belongs to neither session and serves as a mark. If a node still names it
        // afterwards, the node was not touched; null means it was cleared, and targetTask means it
        // was redirected.
        GraphObject* earlier = f.pool.make(kImpcpyCommand, 60, u"earlier");
        for (TCopyGraphNode* held : {taskNode, configNode}) {
            held->setCopyOption(static_cast<TCopyGraphNode::eCopyOption>(c.before));
            held->setObjectCopy(earlier, 0);
        }
        EXPECT_EQ(f.copy.checkComponents(node), 1);
        EXPECT_EQ(taskNode->getCopyOption(), c.after);
        const bool changed = c.after != c.before;
        // A task going from Replaced to Undecided, for example, must drop its old copy, while one
        // that stays Copied must keep it.
        EXPECT_EQ(taskNode->getObjectCopy(), c.takesTargetTask ? targetTask
                                             : changed         ? nullptr
                                                               : static_cast<TRepositObject*>(earlier));
        EXPECT_EQ(configNode->getCopyOption(), c.before);
        EXPECT_EQ(configNode->getObjectCopy(), earlier);
    }
}

// The row's option goes on the workflow, and one call to checkDependents has to carry it to the
// instance, the instance's task and the scheduler. The instance is paired by name without regard
// to case, run with RUN, and only if the two tasks agree in reusability. The scheduler is paired
// whether or not the instance found a partner.
TEST(ImportCopyKinds, AWorkflowsInstancesAndSchedulerFollowIt) {
    const struct {
        const char* what;
        uint32_t workflowOption;
        const char16_t* partnerName;
        int partnerTaskReusable;
        uint32_t taskType;
        uint32_t instanceAfter, taskAfter, schedulerAfter;
        bool takesTargets;
        uint32_t taskFlags;
    } cases[] = {
        {"replaced: the instance of the same name and its task", TCopyGraphNode::Replaced, u"RUN", 0,
         kImpcpyCommand, TCopyGraphNode::Replaced, TCopyGraphNode::Replaced, TCopyGraphNode::Replaced, true,
         0},
        {"replaced: a session takes the workflow's flags", TCopyGraphNode::Replaced, u"run", 0,
         kImpcpySession, TCopyGraphNode::Replaced, TCopyGraphNode::Replaced, TCopyGraphNode::Replaced, true,
         0x4000},
        {"replaced: a partner whose task differs in reusability is left alone", TCopyGraphNode::Replaced,
         u"RUN", 1, kImpcpyCommand, TCopyGraphNode::Undecided, TCopyGraphNode::Undecided,
         TCopyGraphNode::Replaced, false, 0},
        {"replaced: no partner of that name", TCopyGraphNode::Replaced, u"other", 0, kImpcpyCommand,
         TCopyGraphNode::Undecided, TCopyGraphNode::Undecided, TCopyGraphNode::Replaced, false, 0},
        {"copied: a command task is a new member without flags", TCopyGraphNode::Copied, u"RUN", 0,
         kImpcpyCommand, TCopyGraphNode::Copied, TCopyGraphNode::Copied, TCopyGraphNode::Copied, false, 0},
        {"copied: a session takes the workflow's flags", TCopyGraphNode::Copied, u"RUN", 0, kImpcpySession,
         TCopyGraphNode::Copied, TCopyGraphNode::Copied, TCopyGraphNode::Copied, false, 0x4000},
        {"skipped: nothing follows", TCopyGraphNode::Skipped, u"RUN", 0, kImpcpyCommand,
         TCopyGraphNode::Undecided, TCopyGraphNode::Undecided, TCopyGraphNode::Undecided, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImpcpyFixture f;
        GraphObject* workflow = f.pool.make(71, 1, u"wf");
        GraphObject* instance = f.pool.make(c.taskType, 2, u"run");
        GraphObject* task = f.pool.make(c.taskType, 3, u"t_run");
        GraphObject* scheduler = f.pool.make(kImpcpyScheduler, 4, u"sch");
        workflow->depends(instance, DEP_INSTANCE);
        // The instance and its task are separate objects of the same type: the workflow refers to
        // the instance, and the instance refers to the task under kind 2048. The existing workflow
        // below has the same chain, so every member can have its counterpart.
        instance->depends(task, 2048);
        workflow->depends(scheduler);
        GraphObject* existing = f.pool.make(71, 50, u"wf");
        GraphObject* partner = f.pool.make(c.taskType, 51, c.partnerName);
        GraphObject* partnerTask = f.pool.make(c.taskType, 52, u"t_run");
        partnerTask->m_reusable = c.partnerTaskReusable;
        GraphObject* existingScheduler = f.pool.make(kImpcpyScheduler, 53, u"sch");
        existing->depends(partner, 4096);
        partner->depends(partnerTask, 2048);
        existing->depends(existingScheduler, 512);
        TCopyGraphNode* node = f.add(workflow);
        TCopyGraph* graph = f.copy.getCopyGraph();
        TCopyGraphNode* instanceNode = graph->findNode(instance, node);
        ASSERT_NE(instanceNode, nullptr);
        ASSERT_TRUE(instanceNode->isInstance());
        TCopyGraphNode* taskNode = graph->findNode(task, instanceNode);
        TCopyGraphNode* schedulerNode = graph->findNode(scheduler, node);
        ASSERT_TRUE(taskNode != nullptr && schedulerNode != nullptr);
        node->setCopyOption(static_cast<TCopyGraphNode::eCopyOption>(c.workflowOption));
        node->setObjectCopy(c.workflowOption == TCopyGraphNode::Replaced ? existing : nullptr, 0);
        // Set on the workflow in every row. A session task ends up with 0x4000 when the workflow
        // is replaced or copied, a command task with 0.
        node->setCopyFlags(0x4000);
        RefAssertScope asserts;
        EXPECT_EQ(f.copy.checkDependents(node), 1);
        EXPECT_EQ(asserts.count(), 0u);
        EXPECT_EQ(instanceNode->getCopyOption(), c.instanceAfter);
        EXPECT_EQ(taskNode->getCopyOption(), c.taskAfter);
        EXPECT_EQ(schedulerNode->getCopyOption(), c.schedulerAfter);
        EXPECT_EQ(instanceNode->getObjectCopy(), c.takesTargets ? partner : nullptr);
        EXPECT_EQ(taskNode->getObjectCopy(), c.takesTargets ? partnerTask : nullptr);
        EXPECT_EQ(schedulerNode->getObjectCopy(),
                  c.workflowOption == TCopyGraphNode::Replaced ? existingScheduler : nullptr);
        EXPECT_EQ(taskNode->getCopyFlags(), c.taskFlags);
    }
}

// One call does one of two things. If the session is not reusable and not yet settled, it is
// decided the way the instance was, and the component tasks wait. Otherwise the session is left as
// it is and the call goes on to the component tasks. A skipped instance leads to neither.
TEST(ImportCopyKinds, ASessionInstanceDecidesItsSessionOrGoesToItsComponents) {
    const struct {
        const char* what;
        uint32_t instanceOption;
        int sessionReusable;
        uint32_t sessionBefore, sessionAfter;
        bool sessionTakesTarget;
        uint32_t componentTaskAfter;  // Replaced by the target's, Undecided, or untouched Skipped
    } cases[] = {
        {"replaced: its non-reusable session is replaced by the existing one", TCopyGraphNode::Replaced, 0,
         TCopyGraphNode::Undecided, TCopyGraphNode::Replaced, true, TCopyGraphNode::Skipped},
        {"replaced: a session already replaced goes straight to the components", TCopyGraphNode::Replaced, 0,
         TCopyGraphNode::Replaced, TCopyGraphNode::Replaced, false, TCopyGraphNode::Replaced},
        {"replaced: a reusable session goes to the components", TCopyGraphNode::Replaced, 1,
         TCopyGraphNode::Undecided, TCopyGraphNode::Undecided, false, TCopyGraphNode::Replaced},
        {"copied: its non-reusable session is copied too", TCopyGraphNode::Copied, 0,
         TCopyGraphNode::Undecided, TCopyGraphNode::Copied, false, TCopyGraphNode::Skipped},
        {"copied: a reusable session goes to the components", TCopyGraphNode::Copied, 1,
         TCopyGraphNode::Undecided, TCopyGraphNode::Undecided, false, TCopyGraphNode::Undecided},
        {"skipped: nothing", TCopyGraphNode::Skipped, 0, TCopyGraphNode::Undecided, TCopyGraphNode::Undecided,
         false, TCopyGraphNode::Skipped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImpcpyFixture f;
        GraphObject* workflow = f.pool.make(71, 1, u"wf");
        GraphObject* instance = f.pool.make(kImpcpySession, 2, u"si");
        GraphObject* session = f.pool.make(kImpcpySession, 3, u"s");
        session->m_reusable = c.sessionReusable;
        GraphObject* command = f.pool.make(kImpcpyCommand, 4, u"cmd");
        workflow->depends(instance, DEP_INSTANCE);
        instance->depends(session, 2048);
        instance->depends(command);
        // The component hangs on the instance, not on the session, and its counterpart hangs on
        // the existing instance. The command in slot 2 is what shows whether the call reached the
        // components.
        impcpyComponent(f.pool, instance, 2, command);
        GraphObject* existing = f.pool.make(kImpcpySession, 50, u"si");
        GraphObject* existingSession = f.pool.make(kImpcpySession, 51, u"s");
        existingSession->m_reusable = c.sessionReusable;
        GraphObject* existingCommand = f.pool.make(kImpcpyCommand, 52, u"cmd");
        existing->depends(existingSession, 2048);
        impcpyComponent(f.pool, existing, 2, existingCommand);
        f.add(workflow);
        TCopyGraph* graph = f.copy.getCopyGraph();
        TCopyGraphNode* node = graph->findNode(instance, nullptr);
        ASSERT_NE(node, nullptr);
        TCopyGraphNode* sessionNode = graph->findNode(session, node);
        TCopyGraphNode* commandNode = graph->findNode(command, node);
        ASSERT_TRUE(sessionNode != nullptr && commandNode != nullptr);
        node->setCopyOption(static_cast<TCopyGraphNode::eCopyOption>(c.instanceOption));
        node->setObjectCopy(c.instanceOption == TCopyGraphNode::Replaced ? existing : nullptr, 0);
        // Only the row whose session is already Replaced points at this object. It must still be
        // there after the call, which shows that the session was not decided a second time.
        GraphObject* earlier = f.pool.make(kImpcpySession, 60, u"earlier");
        sessionNode->setCopyOption(static_cast<TCopyGraphNode::eCopyOption>(c.sessionBefore));
        sessionNode->setObjectCopy(c.sessionBefore == TCopyGraphNode::Replaced ? earlier : nullptr, 0);
        // Skipped serves as a mark here, because a component that is followed ends differently:
        // Replaced under a replaced instance, Undecided under a copied one. Still Skipped means
        // that the components were not reached.
        commandNode->setCopyOption(TCopyGraphNode::Skipped);
        RefAssertScope asserts;
        EXPECT_EQ(f.copy.checkSessionInstanceDependents(node), 1);
        EXPECT_EQ(asserts.count(), 0u);
        EXPECT_EQ(sessionNode->getCopyOption(), c.sessionAfter);
        if (c.sessionTakesTarget) EXPECT_EQ(sessionNode->getObjectCopy(), existingSession);
        if (c.sessionBefore == TCopyGraphNode::Replaced) EXPECT_EQ(sessionNode->getObjectCopy(), earlier);
        EXPECT_EQ(commandNode->getCopyOption(), c.componentTaskAfter);
        if (c.componentTaskAfter == TCopyGraphNode::Replaced)
            EXPECT_EQ(commandNode->getObjectCopy(), existingCommand);
    }
}

// ---- the two halves ----

TEST(ImportCopyHalves, TheStartEndsByWhatItsStepsAnswer) {
    // startCopyObjects answers 0 when copying may begin. A refusal gives 8 if the comparison found
    // something and 16 if it came back empty. An empty list also gives 8, but it alone drops the
    // configurations added beforehand.
    const struct {
        const char* what;
        bool withObject;
        int compared, canCopy;
        int rc;
        bool configsKept;
    } cases[] = {
        {"an empty list: nothing to copy", false, 1, 1, 8, false},
        {"refused after a comparison that found conflicts", true, 1, 0, 8, true},
        {"refused after an empty comparison", true, 0, 0, 16, true},
        {"accepted", true, 1, 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImpcpyFixture f;
        f.copy.m_compared = c.compared;
        f.copy.m_canCopy = c.canCopy;
        auto* config = new TCopyConfig;
        config->m_sourceName = u"kept";
        f.copy.addConfigForImport(config);
        RWTPtrOrderedVector<TLookupObject> entries;
        if (c.withObject) entries.append(f.pool.make(kImpcpyTarget, 2, u"t1"));
        EXPECT_EQ(f.copy.startCopyObjects(entries), c.rc);
        EXPECT_EQ(f.copy.m_aborts, c.rc != 0 ? 1 : 0);
        EXPECT_EQ(f.copy.getCopyConfigs().isEmpty(), !c.configsKept);
        // An accepted start leaves the deep-copy engine with its state manager in place, so that
        // the copying itself can follow.
        if (c.rc == 0) EXPECT_NE(f.copy.getDeepCopy()->getCopyStateManager(), nullptr);
    }
}

// The shortcut Orders sits in the folder home and names t1 in the folder named. Before adding it,
// the start asks whether the target already has a shortcut to that object. Yes takes the entry out
// of home and goes on with t2; no leaves it there; a cancel ends the start with 1 and one abort,
// before t2 is added.
TEST(ImportCopyHalves, AKeptShortcutWhoseObjectHasOneInTheTargetLeavesItsFolder) {
    const struct {
        const char* what;
        int answer;
        bool referrerSelected;
        int rc;
        const char* log;
        bool shortcutStays, nextAdded;
    } cases[] = {
        {"an existing shortcut is reported and the rest goes on", 1, false, 0, "32334 Orders:t1\n", false,
         true},
        {"not reported when a referrer is imported", 1, true, 0, "", false, true},
        {"no shortcut in the target: the entry is copied", 0, false, 0, "", true, true},
        {"a cancelled answer stops the whole start", -1, false, 1, "", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folders outlive the copy whose graph names their entries.
        PlaceRepository heldRepository{u"SRC"};
        TImportFolderCache heldCache(u"FS", 5);
        heldCache.setRepository(&heldRepository);
        TLookupFolder named(u"SREP", u"FS");
        TLookupFolder home(u"SREP", u"FL");
        ImpcpyFixture f;
        f.copy.m_shortcutAnswer = c.answer;
        // The object the shortcut names, held by its folder's import cache.
        auto* held = new GraphObject(kImpcpyTarget, 44, u"t1");
        held->m_reusable = 1;
        ASSERT_EQ(heldCache.addObject(static_cast<TRepositObject*>(held)), 0);
        // The folder has to be given this cache because the entry t1 is set up with just a name
        // and a type. The id 44 that the question must carry comes from the object held here.
        named.setFolderCache(&heldCache);
        auto* object = new TLookupObject(u"t1");
        object->setObjectType(kImpcpyTarget);
        ASSERT_EQ(named.addObject(object), 0);
        object->setFolder(&named);
        auto* shortcut = new TLookupObject(u"t1", u"Orders", u"");
        shortcut->setObjectType(kImpcpyTarget);
        shortcut->setOptions(TLookupObject::eLkupKeepShortcut);
        shortcut->addDependency(0x20000, object);
        ASSERT_EQ(home.addObject(shortcut), 0);
        shortcut->setFolder(&home);
        GraphObject* referrer = f.pool.make(kImpcpyMapping, 8, u"m1");
        // Cleared first so that the row alone decides. When the referrer is selected, the existing
        // shortcut is not logged, though it still leaves its folder.
        referrer->resetOptions(TLookupObject::eLkupSelected);
        if (c.referrerSelected) referrer->setOptions(TLookupObject::eLkupSelected);
        shortcut->addReference(referrer);
        GraphObject* next = f.pool.make(kImpcpyTarget, 3, u"t2");
        RWTPtrOrderedVector<TLookupObject> entries;
        entries.append(shortcut);
        entries.append(next);
        EXPECT_EQ(f.copy.startCopyObjects(entries), c.rc);
        EXPECT_EQ(f.logged(), c.log);
        ASSERT_EQ(f.copy.m_shortcutAsked.size(), 1u);
        // 44 is the id of the held object, not of an entry in the list, and 1 counts what follows
        // the shortcut there: t2 alone.
        EXPECT_EQ(f.copy.m_shortcutAsked[0], std::make_pair(44u, 1u));
        EXPECT_EQ(home.findObject(*shortcut) != nullptr, c.shortcutStays);
        EXPECT_EQ(f.copy.getCopyGraph()->findNode(next, nullptr) != nullptr, c.nextAdded);
        EXPECT_EQ(f.copy.m_aborts, c.rc != 0 ? 1 : 0);
    }
}

TEST(ImportCopyHalves, FinishingRebindsAndNotifyingSkipsWhatWasNotCopied) {
    ImpcpyFixture f;
    // The stand-in objects are no kind whose create flags the finishing step knows.
    RefAssertScope asserts;
    GraphObject* copied = f.pool.make(kImpcpyTarget, 2, u"t1");
    GraphObject* made = f.pool.make(kImpcpyTarget, 20, u"t1");
    GraphObject* left = f.pool.make(kImpcpyTarget, 3, u"t2");
    GraphObject* locked = f.pool.make(kImpcpyTarget, 30, u"t2");
    TCopyGraphNode* copiedNode = f.add(copied);
    TCopyGraphNode* leftNode = f.add(left);
    f.copy.getCopyGraph()->buildGraphHash();
    copiedNode->setCopyOption(TCopyGraphNode::Copied);
    copiedNode->setObjectCopy(made, 1);
    copiedNode->setTraverseOption(4096);
    leftNode->setCopyOption(TCopyGraphNode::Replaced);
    leftNode->setObjectCopy(locked, 1);
    ASSERT_EQ(f.copy.writeLockObjectInTargetCache(locked, leftNode), 1);
    RWTPtrOrderedVector<TLookupObject> entries;
    // Only copied is put in the list. left stays out although it has a target object and a lock,
    // so it plays an object whose replacement was planned but not carried out.
    entries.append(copied);
    // The call with a list closes the objects in it: the node turns from Copied to Reused with
    // 0x800000 as its flags, and its entry is marked as processed.
    f.copy.finishObjectsForImport(entries);
    EXPECT_EQ(copiedNode->getCopyOption(), TCopyGraphNode::Reused);
    EXPECT_EQ(copiedNode->getCopyFlags(), 0x800000u);
    EXPECT_TRUE(copied->isOptionset(TLookupObject::eLkupProcessed));
    // The call without a list closes the whole copy. The finished node goes from Reused to
    // Replaced. The node still at Replaced was never finished, so it becomes Skipped and its lock
    // is released and unmarked. The target cache is synchronised once.
    f.copy.finishObjectsForImport();
    EXPECT_EQ(copiedNode->getCopyOption(), TCopyGraphNode::Replaced);
    EXPECT_EQ(leftNode->getCopyOption(), TCopyGraphNode::Skipped);
    EXPECT_EQ(f.cache.m_unlocked, std::vector<TRepositObject*>{locked});
    EXPECT_EQ(leftNode->hasTraverseOption(TCopyObjects::kReleaseLockOption), 0u);
    EXPECT_EQ(f.cache.m_synchronized, 1);
}

// A writer extension of the session on instance id with one required reference that allows
// relational connections of subtype 1, holding connection when given.
TRepCnxRef* impcpyWriterReference(TSessionTask& session, uint32_t instanceId, TRepConnection* connection) {
    // The parts are filled in from the inside out: the reference is complete before the extension
    // gets it, and the extension before the session does. The instance id doubles as the extension
    // id, so 901 and 902 give two distinct extensions.
    TRepSessionExtension* extension = session.createNewExtension();
    extension->setExtnType(79, 7);
    extension->setSessWidgInstId(instanceId);
    extension->setExtnId(instanceId);
    TRepCnxRef* reference = extension->createCnxRef();
    reference->setIsRequired(1);
    reference->setConnectionNumber(1);
    auto* allowed = new TRepCnxType;
    allowed->setCnxType(73);
    allowed->setCnxSubtype(1);
    allowed->setBitOptions(1);
    reference->getAllowedTypes()->append(allowed);
    // Left empty, a required reference is the gap that the default connections are to fill.
    if (connection != nullptr) reference->setConnectionObject(connection);
    extension->addCnxRef(reference);
    session.addExtension(extension);
    return reference;
}

// Whether defaults are filled in depends on the same bit, 0x4000, kept in two places: client 6
// takes it from the global options, client 4 from the node's flags. The rows set it in one place
// at a time, so reading the wrong one fails.
TEST(ImportCopyHalves, AFinishedSessionIsMatchedToItselfAndTakesDefaultConnectionsWhenAsked) {
    const struct {
        const char* what;
        int client;
        uint32_t globalOptions, nodeFlags;
        bool defaults;
    } cases[] = {
        {"the unattended copy by its global option", 6, 0x4000, 0, true},
        {"the unattended copy ignores the node's flags", 6, 0, 0x4000, false},
        {"another client by the node's flags", 4, 0, 0x4000, true},
        {"another client ignores the global option", 4, 0x4000, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sesscopy::Fixture s;
        TSessionTask& session = *s.session;
        std::unique_ptr<TRepConnection> held(new TRepConnection);
        held->setConnectionId(11);
        held->setObjectType(73);
        held->setSubType(1);
        TRepCnxRef* needy = impcpyWriterReference(session, 901, nullptr);
        // The second writer already uses the connection, whose type 73 and subtype 1 the first
        // writer's reference allows. This is the one the first writer must get when defaults are
        // asked for.
        impcpyWriterReference(session, 902, held.get());
        TSessWidgetInstance* qualifier = session.getSessWidgetInstance(u"SQ", 3);
        ASSERT_NE(qualifier, nullptr);
        ImpcpyFixture f;
        f.copy.m_clientType = c.client;
        f.copy.clearGlobalCopyOptions();
        f.copy.setGlobalCopyOptions(c.globalOptions);
        GraphObject* entry = f.pool.make(68, 1, u"s_copy");
        TCopyGraphNode* node = f.add(entry);
        f.copy.getCopyGraph()->buildGraphHash();
        node->setCopyOption(TCopyGraphNode::Copied);
        node->setObjectCopy(&session, 1);
        node->setCopyFlags(c.nodeFlags);
        RWTPtrOrderedVector<TLookupObject> entries;
        entries.append(entry);
        {
            RefAssertScope quiet;
            f.copy.finishObjectsForImport(entries);
        }
        EXPECT_EQ(node->getCopyOption(), TCopyGraphNode::Reused);
        EXPECT_EQ(needy->getConnection(), c.defaults ? held.get() : nullptr);
        // The engine knows the session and its instances under their own ids.
        TDeepCopy* engine = f.copy.getDeepCopy();
        // The finished objects already have their final ids, so the maps must lead from an id to
        // itself: the session's 41 gives 41, and the qualifier's instance id gives the same id
        // when its old one is asked for.
        EXPECT_EQ(engine->getNewObjectId(TSessionTask::kTaskIdSequence, 41), 41u);
        uint32_t old = 0;
        ASSERT_EQ(engine->getOldSubSequenceId(TSessionTask::kTaskIdSequence, 41,
                                              TSessionTask::kSessWidgInstSubSequence,
                                              qualifier->getInstanceId(), &old),
                  1);
        EXPECT_EQ(old, qualifier->getInstanceId());
        // The node no longer names the session once the fixture's session is freed.
        node->setObjectCopy(nullptr, 0);
    }
}

}  // namespace
