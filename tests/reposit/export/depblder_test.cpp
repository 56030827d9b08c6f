// The dependency builder: the entry (refusals, duplicates, new versions, the choice of direction
// and of who is asked), the graph of cached objects, the in-memory build with its foreign keys,
// and the paths of non-reusable objects.

#include "reposit/export/depblder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/export/expmgr.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// A cached object of a real kind whose identity, state and reported children the test sets.
template <class Base>
class DepBuildProbe : public Base {
  public:
    // The order here is type, id, folder, version, while TExportDep and depBuildRecord take
    // folder, type, id, version. All four are plain uint32_t, so arguments in the wrong order
    // still compile.
    DepBuildProbe(uint32_t type, uint32_t id, uint32_t folder, uint32_t version, const char16_t* name,
                  int reusable = 1)
        : m_type(type), m_id(id), m_folder(folder), m_version(version), m_name(name), m_reusable(reusable) {}
    uint32_t getObjectType() const override { return m_type; }
    uint32_t getObjectId() const override { return m_id; }
    uint32_t getSubjectId(int) const override { return m_folder; }
    // The argument is ignored, so a probe has a single version number whichever one the caller
    // asks for. A test that needs two versions of an object makes two probes with the same id.
    uint32_t getVersionNumber(int) const override { return m_version; }
    QvUString getDispName() const override { return m_name; }
    int isReusable() const override { return m_reusable; }
    uint32_t getIsVisible(int) const override { return m_visibility; }
    // A probe never stands for a shortcut itself. Where a shortcut matters, the test sets that
    // flag on the listed record instead.
    TRepShortCut* getShortcutObject() const override { return nullptr; }
    // Passes on the reported children in the order of the report calls, which is also the order in
    // which childIds lists them in the tests below. A probe without reports adds nothing and still
    // answers 1.
    int getDependents(TDepedencycollector* collector) override {
        for (auto& [child, type] : m_children) collector->addChild(child, type);
        return 1;
    }
    // Keeps the bare pointer, so the child must live as long as a build may ask this probe for its
    // dependents. The child need not be held by a folder cache: one that is only reported is still
    // reached through its parent.
    void report(TRepositObject* child, uint32_t type) { m_children.push_back({child, type}); }
    void forget() { m_children.clear(); }
    void setVersion(uint32_t version) { m_version = version; }
    void setVisibility(uint32_t visibility) { m_visibility = visibility; }

  private:
    uint32_t m_type, m_id, m_folder, m_version;
    QvUString m_name;
    int m_reusable;
    uint32_t m_visibility = 0;
    std::vector<std::pair<TRepositObject*, uint32_t>> m_children;
};

using SourceProbe = DepBuildProbe<TRepSource>;
using TargetProbe = DepBuildProbe<TRepTarget>;
using MappingProbe = DepBuildProbe<TLoaderMapping>;
using FlowProbe = DepBuildProbe<TWorkflow>;
using TaskProbe = DepBuildProbe<TRepTask>;
using WidgetProbe = DepBuildProbe<TRepWidget>;

// One folder of the client's cache: the objects the test puts in it (borrowed) and scripted
// foreign-key answers.
class DepBuildFolderCache : public TCacheManager {
  public:
    DepBuildFolderCache(TRepositoryBase* repository, unsigned folder, const char16_t* name)
        : m_repository(repository), m_folder(folder), m_name(name) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    unsigned getSubjectId() const override { return m_folder; }
    QvUString getFolderName() override { return m_name; }
    // The pointer is borrowed and never deleted here, since the tests pass the addresses of local
    // probes. The order of the calls matters: getAllObjects lists in that order, and the look-ups
    // by id answer the first match.
    void hold(TRepositObject* object) { m_objects.push_back(object); }

    // Compares the exact type number and appends without emptying the caller's vector first.
    void getAllObjects(RWTValOrderedVector<TRepositObject*>& out, unsigned type) const override {
        for (TRepositObject* o : m_objects)
            if (o->getObjectType() == type) out.append(o);
    }
    // The version takes no part in the match, so of two held objects with the same type and id the
    // one held first is answered. The typed getters leave out their version arguments for the same
    // reason.
    TRepositObject* find(unsigned type, unsigned id) const {
        for (TRepositObject* o : m_objects)
            if (o->getObjectType() == type && o->getObjectId() == id) return o;
        return nullptr;
    }
    // The cast also covers the misses: a null from find stays null, and an object with type number
    // 1 but another C++ class becomes null as well.
    TRepSource* getSource(unsigned id, unsigned, unsigned, int, int, int) override {
        return dynamic_cast<TRepSource*>(find(1, id));
    }
    TRepTarget* getTarget(unsigned id, unsigned, unsigned, int, int, int) override {
        return dynamic_cast<TRepTarget*>(find(2, id));
    }
    TLoaderMapping* getMapping(unsigned id, unsigned, unsigned, int, int, int) override {
        return dynamic_cast<TLoaderMapping*>(find(21, id));
    }
    // Matches by id and C++ class instead of type number, because transformations come with
    // different type numbers; the probe with type 5 and id 50 is found this way. An object of
    // another class with the same id is passed over and the search goes on.
    TRepWidget* getWidget(unsigned id, unsigned, unsigned, int, int, int) override {
        for (TRepositObject* o : m_objects)
            if (o->getObjectId() == id)
                if (auto* widget = dynamic_cast<TRepWidget*>(o)) return widget;
        return nullptr;
    }
    TMappletWidget* getMapplet(unsigned, unsigned, unsigned, int, int, int) override { return nullptr; }
    TMappletWidget* getMappletFromMappingId(unsigned, unsigned, unsigned, int, int, int) override {
        return nullptr;
    }
    // Like getWidget, this goes by id and class, so a task is found whatever its type number is.
    // Workflows held under the same id are told apart from tasks by the cast alone.
    TRepTask* getTask(unsigned id, unsigned, unsigned, int, int, int, int) override {
        for (TRepositObject* o : m_objects)
            if (o->getObjectId() == id)
                if (auto* task = dynamic_cast<TRepTask*>(o)) return task;
        return nullptr;
    }
    // Workflows and worklets share the class TWorkflow here, so only the type number separates
    // them: 71 for this getter, 70 for getWorklet. A FlowProbe must therefore be given the right
    // number to be found.
    TWorkflow* getWorkflow(unsigned id, unsigned, unsigned, int, int, int, int) override {
        return dynamic_cast<TWorkflow*>(find(71, id));
    }
    TWorkflow* getWorklet(unsigned id, unsigned, unsigned, int, int, int, int) override {
        return dynamic_cast<TWorkflow*>(find(70, id));
    }

    using TCacheManager::findFKSourceDependencies;
    using TCacheManager::findFKTargetDependencies;
    // Sources and targets share one answer table keyed by id alone, so a source and a target with
    // the same id would be given the same foreign keys.
    int findFKSourceDependencies(TDependency* record, RWTPtrOrderedVector<TDependency>& out, int) override {
        return answerKeys(record, out);
    }
    int findFKTargetDependencies(TDependency* record, RWTPtrOrderedVector<TDependency>& out, int) override {
        return answerKeys(record, out);
    }
    // The tables a source or target of that id refers to; -1 makes the listing fail.
    std::map<unsigned, std::vector<TExportDep>> keys;
    int keysResult = 0;

  private:
    // A non-zero keysResult is answered before anything is appended, so a failing listing leaves
    // out as it was. Otherwise each key is copied into a new record that this cache does not keep;
    // whoever holds the list has to free it. An id without an entry gives success and no keys.
    int answerKeys(TDependency* record, RWTPtrOrderedVector<TDependency>& out) {
        if (keysResult != 0) return keysResult;
        for (const TExportDep& key : keys[record->getObjectId()]) out.append(new TExportDep(key));
        return 0;
    }

    TRepositoryBase* m_repository;
    unsigned m_folder;
    QvUString m_name;
    std::vector<TRepositObject*> m_objects;
};

// Owns its folder caches and finds them by folder id. The caches in turn only borrow their
// objects, so destroying the manager frees the caches and leaves the probes to the test.
class DepBuildCacheManager : public TRepositCacheManager {
  public:
    explicit DepBuildCacheManager(TRepositoryBase* repository) : m_repository(repository) {}
    ~DepBuildCacheManager() override { m_caches.clearAndDestroy(); }
    TRepositoryBase* getRepository() const override { return m_repository; }
    // Null for a folder that was not added. Tests use this to make a record that memory cannot
    // resolve: with only folder 5 added, a record of folder 3 has no cache to go to.
    TCacheManager* getFolderCache(unsigned folderId, int, TRepositoryBase*) override {
        for (TCacheManager* cache : m_caches)
            if (cache->getSubjectId() == folderId) return cache;
        return nullptr;
    }
    const RWTPtrOrderedVector<TCacheManager>* getFolderCaches() override { return &m_caches; }
    // The returned pointer is borrowed and ends with the manager. Tests keep it to hold objects
    // and to script foreign keys after the cache has been registered.
    DepBuildFolderCache* addFolder(unsigned folder, const char16_t* name) {
        auto* cache = new DepBuildFolderCache(m_repository, folder, name);
        m_caches.append(cache);
        return cache;
    }

  private:
    TRepositoryBase* m_repository;
    RWTPtrOrderedVector<TCacheManager> m_caches;
};

// A listed record whose own dependencies are followed.
TExportDep* depBuildRecord(uint32_t folder, uint32_t type, uint32_t id, uint32_t version,
                           const char16_t* name, int original = 1) {
    // A bare heap object that the caller owns until a graph takes it over. After a failed build it
    // is still the caller's, which is why such tests end with clearAndDestroy on the list.
    auto* record = new TExportDep(folder, type, id, version);
    record->setObjectName(QvUString(name));
    record->setIsOriginalObject(original);
    // Reusable is the default, so a test of setNRPath has to set it back to 0 before the record
    // goes into the graph.
    record->setIsReusable(1);
    record->setDependencyFlag(TExportDep::kFollowDependencies);
    return record;
}

// Catalogue texts that show every argument.
void installDepBuildCatalogue() {
    // The bars make a missing or swapped argument visible in a comparison. Text 57570, for
    // example, comes out as type|m|4|Folder3|5: the listed version, the folder, then the version
    // that the graph holds.
    qvSetMsgText(62009, QvUString(u"62009 %s|%s|%s"));
    qvSetMsgText(62033, QvUString(u"62033 %s|%s|%d"));
    qvSetMsgText(62010, QvUString(u"62010 %s|%s|%s"));
    qvSetMsgText(57570, QvUString(u"57570 %s|%s|%d|%s|%d"));
    qvSetMsgText(62011, QvUString(u"62011 %s|%s|%s"));
    qvSetMsgText(62005, QvUString(u"62005 %s"));
    qvSetMsgText(57571, QvUString(u"57571 %s"));
    qvSetMsgText(62006, QvUString(u"62006 %s|%s|%s"));
}

// A repository, a graph, an export configuration and, when asked for, the client's caches.
class DepBuildWorld {
  public:
    // Without withCaches the caches pointer stays null, and the builder then works through the
    // repository alone. The graph mode is passed on as given, while the direction in config is
    // separate, so a test that changes one may have to supply the other as well.
    explicit DepBuildWorld(uint32_t graphMode = 0, bool withCaches = false) : graph(graphMode) {
        installDepBuildCatalogue();
        // Without types every type has the same display name, which is what this world needs.
        (void)repository.initObjectTree();
        // Drops whatever the set-up above logged, so that a test can claim that calls() is empty
        // or count calls from zero.
        repository.clearCalls();
        // These two options are on for all tests that use the world's own config. Others, such as
        // the ones for shortcuts and foreign keys, are switched on by the tests that need them.
        config.setincludeRU(1);
        config.setincludeNR(1);
        if (withCaches) caches = std::make_unique<DepBuildCacheManager>(&repository);
        repository.storeFolderName(3, QvUString(u"Folder3"));
    }
    // The builder appends its messages and leaves them behind when it goes, so they are freed
    // here. They can still be read after a temporary builder has been destroyed.
    ~DepBuildWorld() { messages.clearAndDestroy(); }

    // The builder points into this world and must not outlive it. Returning it by value makes no
    // second object, so its constructor and destructor run once each, which the trace test depends
    // on.
    TDependencyBuilder builder() {
        return TDependencyBuilder(&repository, &graph, &config, QV_RUNTIME_CLASS(TExportDep), caches.get(),
                                  &messages);
    }
    std::vector<std::string> messageTexts() const {
        std::vector<std::string> out;
        for (const TDependencyMessage* m : messages) out.push_back(m->getMessageText().toUtf8());
        return out;
    }
    // Expected texts are put together with this function because the type names come from the
    // repository's object tree, not from constants in the tests.
    std::string typeName(uint32_t type) { return TDependency::getObjectTypeName(type, &repository).toUtf8(); }
    // The ids of the records below the node of record, in link order.
    std::vector<uint32_t> childIds(const TDependency& record) {
        // The look-up needs the exact version. A missing node and a node without children both
        // give an empty list, so an expected empty answer would not prove that the node exists.
        std::vector<uint32_t> ids;
        TGraphNode* node = graph.findNode(&record);
        if (node == nullptr) return ids;
        RWTValOrderedVector<TGraphNode*> children;
        node->getChildren(children);
        for (TGraphNode* child : children) ids.push_back(child->getObject()->getObjectId());
        return ids;
    }

    // Members are destroyed from the last to the first, so the caches, the graph and the config go
    // before the repository, to which the caches keep a pointer. Keep the repository first.
    TRefRepository repository;
    TExportConfig config{0};
    TDepGraph graph;
    std::unique_ptr<DepBuildCacheManager> caches;
    RWTPtrOrderedVector<TDependencyMessage> messages;
};

}  // namespace

TEST(DependencyBuilder, AnEmptyListAsksNobody) {
    DepBuildWorld world;
    RWTPtrOrderedVector<TDependency> list;
    // An empty list counts as success, and the builder returns before it reaches the repository.
    EXPECT_EQ(world.builder().buildDependency(list), 0);
    EXPECT_TRUE(world.repository.calls().empty());
    EXPECT_TRUE(world.graph.isEmpty());
}

TEST(DependencyBuilder, RefusedRecordsAreReportedAndLeaveTheList) {
    struct Case {
        uint32_t type;
        uint32_t clientMode;
        bool refused;
    };
    // The answer depends on the type and the client mode together: type 29 is refused in mode 4
    // but accepted in mode 6, while type 30 is accepted in mode 4.
    const Case cases[] = {
        {29, 4, true},  {29, 6, false}, {30, 4, false}, {31, 1, false},
        {21, 4, false}, {68, 2, false}, {73, 4, true},
    };
    for (const Case& c : cases) {
        // A new world for each case keeps the messages and call counts of one row out of the next.
        DepBuildWorld world;
        world.config.setClientMode(static_cast<IDClientType>(c.clientMode));
        RWTPtrOrderedVector<TDependency> list;
        list.append(depBuildRecord(3, c.type, 7, 1, u"obj"));
        // A refusal is not a failure of the build. The result is 0 in both branches, and only the
        // list and the messages tell them apart.
        ASSERT_EQ(world.builder().buildDependency(list), 0) << c.type;
        if (c.refused) {
            EXPECT_TRUE(list.isEmpty()) << c.type;
            EXPECT_EQ(world.messageTexts(),
                      std::vector<std::string>{"62009 View-Dependency|" + world.typeName(c.type) + "|obj"});
            // The refused record was the only one, so nothing is left to ask the repository about.
            EXPECT_EQ(world.repository.callCount("buildDependencyGraph"), 0) << c.type;
        } else {
            EXPECT_EQ(list.entries(), 1u) << c.type;
            EXPECT_TRUE(world.messageTexts().empty()) << c.type;
            EXPECT_EQ(world.repository.callCount("buildDependencyGraph"), 1) << c.type;
        }
    }
}

TEST(DependencyBuilder, AnObjectListedTwiceKeepsTheHigherVersionOrTheLaterEntry) {
    struct Case {
        uint32_t firstVersion, secondVersion;
        size_t keptIndex;
        int givenUp;
    };
    // Versions 3 and 5 keep index 1 and report 3 as given up; 5 and 3 keep index 0 and also report
    // 3. On a tie, 4 and 4, the later entry stays and the message names 4.
    const Case cases[] = {{3, 5, 1, 3}, {5, 3, 0, 3}, {4, 4, 1, 4}};
    for (const Case& c : cases) {
        DepBuildWorld world;
        RWTPtrOrderedVector<TDependency> list;
        list.append(depBuildRecord(3, 21, 7, c.firstVersion, u"m"));
        list.append(depBuildRecord(3, 21, 7, c.secondVersion, u"m"));
        // Taken before the build, because the list shrinks to one entry and index 1 no longer
        // exists afterwards.
        TDependency* kept = list[c.keptIndex];
        ASSERT_EQ(world.builder().buildDependency(list), 0);
        ASSERT_EQ(list.entries(), 1u);
        // Compares the pointers and not the versions, since in the 4 and 4 case only the pointer
        // shows which of the two records stayed.
        EXPECT_EQ(list[0], kept) << c.firstVersion << "," << c.secondVersion;
        EXPECT_EQ(world.messageTexts(), std::vector<std::string>{"62033 " + world.typeName(21) + "|m|" +
                                                                 std::to_string(c.givenUp)});
        // The graph must hold this same record and not a copy of it.
        EXPECT_EQ(world.graph.findObject(kept), kept);
    }
}

TEST(DependencyBuilder, ANewVersionIsBuiltAsTheSavedOneAndComesBackOnlyOnSuccess) {
    for (int hostResult : {0, -1}) {
        DepBuildWorld world;
        RWTPtrOrderedVector<TDependency> list;
        TExportDep* record = depBuildRecord(3, 21, 7, 4, u"m");
        record->setIsNewVersion(1);
        list.append(record);
        uint32_t versionAsked = 0;
        // The number has to be read inside the repository call. After a successful build it has
        // already been put back, so a look at the record from outside would show 4 and miss the 3.
        // The hook's return value is also the result that the builder gets.
        world.repository.setHook("buildDependencyGraph", [&](const RefCall&) {
            versionAsked = record->getVersionNumber();
            return hostResult;
        });
        const int result = world.builder().buildDependency(list);
        EXPECT_EQ(result, hostResult == 0 ? 0 : -1);
        EXPECT_EQ(versionAsked, 3u);
        // Version 4 is lowered to 3 for the build. Success raises it to 4 again, while a failure
        // leaves it at 3, so a caller that retries with the same record does not start from 4.
        EXPECT_EQ(record->getVersionNumber(), hostResult == 0 ? 4u : 3u);
        if (hostResult != 0) list.clearAndDestroy();  // a failed build leaves them with the caller
    }
}

TEST(DependencyBuilder, WithoutCachesEachDirectionIsOneRepositoryCallAndNoneInMemoryOnly) {
    struct Case {
        uint32_t direction;
        int inMemoryOnly;
        int calls;
    };
    const Case cases[] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 0}, {1, 1, 0}};
    for (const Case& c : cases) {
        // Built without DepBuildWorld so that the log holds the builder's calls alone and the
        // message list can be null. That null is part of the test: the builder must run without a
        // place for messages.
        TRefRepository repository;
        TDepConfig config(0, c.direction);
        config.setDepInMemOnly(c.inMemoryOnly);
        // The graph gets the same direction as the config, so each row runs with the two in
        // agreement.
        TDepGraph graph(c.direction);
        RWTPtrOrderedVector<TDependency> list;
        list.append(depBuildRecord(3, 71, 7, 1, u"wf"));
        TDependencyBuilder builder(&repository, &graph, &config, QV_RUNTIME_CLASS(TExportDep), nullptr,
                                   nullptr);
        EXPECT_EQ(builder.buildDependency(list), 0);
        // Compares the whole list of names, so any extra repository call fails the test, not just
        // a repeated one.
        EXPECT_EQ(repository.callNames(), c.calls != 0 ? std::vector<std::string>{"buildDependencyGraph"}
                                                       : std::vector<std::string>{})
            << c.direction << "/" << c.inMemoryOnly;
        // The listed record passed to the graph, or, when nothing built it, was freed.
        EXPECT_EQ(list.entries(), c.calls != 0 ? 1u : 0u);
        EXPECT_EQ(graph.isEmpty(), c.calls == 0 ? 1 : 0);
    }
}

TEST(DependencyBuilder, TheHostTablesFillTheGraphBelowTheListedRecord) {
    DepBuildWorld world;
    // The first argument is the parent, the second the child. The second edge starts at the child
    // of the first, which makes a chain of 7, 8 and 9.
    world.repository.addDependencyEdge({3, 21, 7, 1, QvUString(u"m")}, {3, 1, 8, 2, QvUString(u"src")});
    world.repository.addDependencyEdge({3, 1, 8, 2, QvUString(u"src")}, {3, 1, 9, 1, QvUString(u"fk")});
    RWTPtrOrderedVector<TDependency> list;
    TExportDep* mapping = depBuildRecord(3, 21, 7, 1, u"m");
    list.append(mapping);
    ASSERT_EQ(world.builder().buildDependency(list), 0);
    // childIds goes one level down, so 9 must not appear here. It has to be found under 8 in the
    // next check, which shows that the chain was followed and not flattened.
    EXPECT_EQ(world.childIds(*mapping), std::vector<uint32_t>{8});
    EXPECT_EQ(world.childIds(TExportDep(3, 1, 8, 2)), std::vector<uint32_t>{9});
}

// ---- the graph of cached objects ----

TEST(DependencyBuilderCache, OptionsAndFiltersPerType) {
    struct Case {
        uint32_t type;
        uint32_t options, filter, instanceFilter;
    };
    // Type 68 is the one row where the second argument of getDependencyFilter changes the answer:
    // 0x8004 for 0 and 0x804 for 1. Types 1, 2 and 23 can be built from memory although their
    // filter is 0.
    const Case cases[] = {
        {21, 6, 0x1, 0x1},
        {44, 6, 0x1, 0x1},
        {30, 0, 0x600000, 0x600000},
        {31, 0, 0x200000, 0x200000},
        {68, 0, 0x8004, 0x804},
        {70, 0, 0xC0E00, 0xC0E00},
        {71, 0, 0xC0E00, 0xC0E00},
        {1, 0, 0, 0},
        {2, 0, 0, 0},
        {23, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TDependencyBuilder::canBuildDependencyFromInMemObject(c.type), 1) << c.type;
        EXPECT_EQ(TDependencyBuilder::getDependencyOptions(c.type), c.options) << c.type;
        EXPECT_EQ(TDependencyBuilder::getDependencyFilter(c.type, 0), c.filter) << c.type;
        EXPECT_EQ(TDependencyBuilder::getDependencyFilter(c.type, 1), c.instanceFilter) << c.type;
    }
    for (uint32_t other : {0u, 22u, 29u, 58u, 69u, 72u}) {
        EXPECT_EQ(TDependencyBuilder::canBuildDependencyFromInMemObject(other), 0) << other;
        // A filter of 0 is also a valid answer for types 1, 2 and 23, so the assertion is what
        // marks an unsupported type. The scope has to exist before the call it counts, and a new
        // one in each round keeps the count at 1.
        RefAssertScope asserts;
        EXPECT_EQ(TDependencyBuilder::getDependencyFilter(other, 0), 0u);
        EXPECT_EQ(asserts.count(), 1u) << other;
    }
}

TEST(DependencyBuilderCache, UnchangedShallowWorkflowsAddNothingAndTheModeGoesBack) {
    DepBuildWorld world(1, true);
    // Stands in for the world's config, which has no upward direction. The graph was made with
    // mode 1 to match.
    TDepConfig upward(0, 1);
    DepBuildFolderCache* folder = world.caches->addFolder(3, u"Folder3");
    FlowProbe flowA(71, 1, 3, 1, u"wfA");
    FlowProbe flowB(71, 2, 3, 1, u"wfB");
    folder->hold(&flowA);
    folder->hold(&flowB);
    RWTPtrOrderedVector<TDependency> list;
    list.append(depBuildRecord(3, 71, 1, 1, u"wfA"));
    // No mode used here is 99, so this value would show that the hook never ran.
    uint32_t modeAsked = 99;
    world.repository.setHook("buildDependencyGraph", [&](const RefCall&) {
        // Reads the mode at the moment of the repository call. It has to be the 1 the graph was
        // made with, even if the pass over the cached objects used another one in between.
        modeAsked = world.graph.getGraphMode();
        return 0;
    });
    TDependencyBuilder builder(&world.repository, &world.graph, &upward, QV_RUNTIME_CLASS(TExportDep),
                               world.caches.get(), &world.messages);
    ASSERT_EQ(builder.buildDependency(list), 0);
    EXPECT_EQ(modeAsked, 1u);
    const TExportDep other(3, 71, 2, 1);
    // wfB is held by the cache but is neither listed nor modified, so it must not get a node just
    // because the cache knows it.
    EXPECT_EQ(world.graph.findNode(&other), nullptr);
    EXPECT_TRUE(world.messageTexts().empty());
}

TEST(DependencyBuilderCache, AChangedMappingBringsItsObjectsAndOneSourceEndsAtItsHighestVersion) {
    DepBuildWorld world(0, true);
    DepBuildFolderCache* folder = world.caches->addFolder(3, u"Folder3");
    MappingProbe first(21, 10, 3, 1, u"m1");
    MappingProbe second(21, 11, 3, 1, u"m2");
    SourceProbe sourceV2(1, 20, 3, 2, u"src");
    SourceProbe sourceV3(1, 20, 3, 3, u"src");
    TargetProbe target(2, 30, 3, 1, u"tgt");
    // Marking both mappings as modified makes them count as changed. The unmodified workflows of
    // the previous test add nothing.
    first.setModified(1);
    second.setModified(1);
    first.report(&sourceV2, 1);
    first.report(&target, 1);
    // sourceV3 is not held by the folder, so this report is the only way to it. The same source id
    // therefore arrives twice, as version 2 through m1 and as version 3 through m2.
    second.report(&sourceV3, 1);
    // The walk runs from the last object held: the version-2 source is met first.
    folder->hold(&second);
    folder->hold(&first);
    folder->hold(&sourceV2);
    folder->hold(&target);

    // Calls the pass over the cache directly and without a list, so every node in the graph comes
    // from the cached objects.
    ASSERT_EQ(world.builder().buildDepGraphForAllObjectsInCache(), 0);
    EXPECT_EQ(world.graph.getGraphMode(), 0u);
    EXPECT_EQ(world.childIds(TExportDep(3, 21, 10, 1)), (std::vector<uint32_t>{20, 30}));
    EXPECT_EQ(world.childIds(TExportDep(3, 21, 11, 1)), (std::vector<uint32_t>{20}));
    // Sources and targets enter only as children: one node for the source, at version 3.
    const TExportDep sourceAt3(3, 1, 20, 3);
    // The exact look-up with this record has to fail while the one at version 3 succeeds: the node
    // was raised to the higher version, not doubled. The link from m1, made when the source was
    // still at version 2, leads to id 20 as before.
    const TExportDep sourceAt2(3, 1, 20, 2);
    TGraphNode* source = world.graph.findNodeDespiteVersion(&sourceAt3);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getObject()->getVersionNumber(), 3u);
    EXPECT_EQ(world.graph.findNode(&sourceAt2), nullptr);
}

// ---- the in-memory build ----

TEST(DependencyBuilderMemory, ARecordWithoutFolderCacheGoesToTheRepositoryListUnlessFlagged) {
    for (int flag : {0, 1}) {
        DepBuildWorld world(0, true);
        // Only folder 5 has a cache while the record is in folder 3, so the look-up for its folder
        // gives null.
        world.caches->addFolder(5, u"Other");
        RWTPtrOrderedVector<TDependency> list;
        list.append(depBuildRecord(3, 21, 7, 1, u"m"));
        // Both start as null and are allocated by the call. The test deletes them afterwards,
        // whichever flag was passed.
        TDependencyBuilder::NodeList* nodes = nullptr;
        TDependencyBuilder::RecordList* repositoryList = nullptr;
        ASSERT_EQ(world.builder().buildMemDependency(list, nodes, repositoryList, flag), 0);
        ASSERT_NE(repositoryList, nullptr);
        EXPECT_EQ(repositoryList->entries(), flag == 0 ? 1u : 0u);
        // The repository list holds the caller's own pointer and not a copy. Deleting that list
        // must therefore leave the record alone, and clearAndDestroy on the caller's list frees it
        // once.
        if (flag == 0) EXPECT_EQ((*repositoryList)[0], list[0]);
        delete nodes;
        delete repositoryList;
        list.clearAndDestroy();
    }
}

TEST(DependencyBuilderMemory, TheRepositoryTablesBuildWhatMemoryCannotAndInMemoryOnlyAsksNoHost) {
    for (int inMemoryOnly : {0, 1}) {
        DepBuildWorld world(0, true);
        world.config.setDepInMemOnly(inMemoryOnly);
        // The edge exists in both rounds. In the in-memory round it must stay unused, which shows
        // that the option stops the call and not a lack of data.
        world.repository.addDependencyEdge({3, 21, 7, 1, QvUString(u"m")}, {3, 1, 8, 1, QvUString(u"s")});
        RWTPtrOrderedVector<TDependency> list;
        list.append(depBuildRecord(3, 21, 7, 1, u"m"));
        ASSERT_EQ(world.builder().buildDependency(list), 0);
        if (inMemoryOnly) {
            EXPECT_TRUE(world.repository.calls().empty());
        } else {
            // With caches present, records that memory cannot resolve go through this call, not
            // through the buildDependencyGraph call seen when there are no caches.
            EXPECT_EQ(world.repository.callCount("buildDependencyFromRepTables"), 1);
            EXPECT_EQ(world.childIds(TExportDep(3, 21, 7, 1)), std::vector<uint32_t>{8});
        }
        list.clear();  // the graph holds what it took; memory-only, nothing was taken
    }
}

// A local repository's graph under a global repository's graph: a shortcut to a global object
// asks the repository for the original only when the global graph does not hold it already.
TEST(DependencyBuilderMemory, AGlobalOriginalTheGlobalGraphHoldsIsNotAskedFor) {
    for (bool heldGlobally : {false, true}) {
        DepBuildWorld world(0, true);
        world.config.setincludeSC(1);
        TDepGraph global(0);
        global.setRepositType(1);
        // Gives a graph below the global one, with global as its parent. The builder works on the
        // local graph and has to look up through the parent to find the original.
        TDepGraph* local = global.findLDRGraph(9, 2, 1);
        ASSERT_NE(local, nullptr);
        ASSERT_EQ(local->getParentGraph(), &global);
        // The same object has two ids: 5 in the global graph and 0x7FFFFFFF + 5 = 0x80000004 in
        // the local repository. The builder has to take the offset off before it searches the
        // global graph, or the held record would not be found.
        if (heldGlobally) ASSERT_EQ(global.addObject(new TExportDep(3, 1, 5, 1), nullptr), 0);
        DepBuildFolderCache* folder = world.caches->addFolder(3, u"Folder3");
        // The unsigned suffix matters: the sum is above the largest 32-bit signed value, so with
        // signed arithmetic it would overflow.
        SourceProbe original(1, 0x7FFFFFFFu + 5, 3, 1, u"s_global");
        original.setFetched(1);
        folder->hold(&original);
        RWTPtrOrderedVector<TDependency> list;
        TExportDep* shortcut = depBuildRecord(3, 1, 0x7FFFFFFFu + 5, 1, u"s_global", 0);
        // The record is not an original and is marked as a shortcut; the probe in the cache knows
        // nothing of this.
        shortcut->setIsShortcut(1);
        list.append(shortcut);
        TDependencyBuilder builder(&world.repository, local, &world.config, QV_RUNTIME_CLASS(TExportDep),
                                   world.caches.get(), &world.messages);
        ASSERT_EQ(builder.buildDependency(list), 0);
        EXPECT_EQ(world.repository.callCount("buildDependencyFromRepTables"), heldGlobally ? 0 : 1)
            << heldGlobally;
        list.clear();
    }
}

TEST(DependencyBuilderMemory, AFailingRepositoryTableBuildLeavesTheCallersRecords) {
    DepBuildWorld world(0, true);
    world.repository.setResult("buildDependencyFromRepTables", -1);
    RWTPtrOrderedVector<TDependency> list;
    list.append(depBuildRecord(3, 21, 7, 1, u"m"));
    list.append(depBuildRecord(3, 71, 8, 1, u"wf"));
    // Unlike a failed foreign-key listing, a failure of the repository tables ends the build with
    // -1. Two records are listed to show that neither is dropped or taken over by the graph.
    EXPECT_EQ(world.builder().buildDependency(list), -1);
    EXPECT_EQ(list.entries(), 2u);
    list.clearAndDestroy();  // still the caller's
}

TEST(DependencyBuilderMemory, ADeletedObjectLosesItsNode) {
    DepBuildWorld world(0, true);
    DepBuildFolderCache* folder = world.caches->addFolder(3, u"Folder3");
    MappingProbe mapping(21, 7, 3, 2, u"m");
    mapping.setFetched(1);
    // The object is still in the cache, marked as deleted. A folder without the object at all
    // would send the record to the repository instead.
    mapping.setDeleted(1);
    folder->hold(&mapping);
    // The graph holds the saved version; the listed record names the one in memory.
    ASSERT_EQ(world.graph.addObject(depBuildRecord(3, 21, 7, 1, u"m", 0), nullptr), 0);
    RWTPtrOrderedVector<TDependency> list;
    list.append(depBuildRecord(3, 21, 7, 2, u"m", 0));
    ASSERT_EQ(world.builder().buildDependency(list), 0);
    EXPECT_TRUE(list.isEmpty());
    const TExportDep probe(3, 21, 7, 2);
    // The node was at version 1 while the listed record and the probe are at 2, so the removal has
    // to find it without regard to the version. An exact look-up here would find nothing even if
    // the old node had stayed.
    EXPECT_EQ(world.graph.findNodeDespiteVersion(&probe), nullptr);
    EXPECT_EQ(world.messageTexts(), std::vector<std::string>{"62011 " + world.typeName(21) + "|m|Folder3"});
}

TEST(DependencyBuilderMemory, TheGraphsHigherVersionReplacesTheListedRecord) {
    DepBuildWorld world(0, true);
    world.caches->addFolder(3, u"Folder3");
    TExportDep* held = depBuildRecord(3, 21, 7, 5, u"m", 0);
    ASSERT_EQ(world.graph.addObject(held, nullptr), 0);
    RWTPtrOrderedVector<TDependency> list;
    list.append(depBuildRecord(3, 21, 7, 4, u"m"));
    ASSERT_EQ(world.builder().buildDependency(list), 0);
    // The listed version 4 gives way to the 5 in the graph. The record leaves the list, and the
    // graph's own record stays valid and unchanged, so held can still be read below.
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(held->getVersionNumber(), 5u);
    EXPECT_EQ(world.messageTexts(),
              std::vector<std::string>{"57570 " + world.typeName(21) + "|m|4|Folder3|5"});
}

TEST(DependencyBuilderMemory, ALostSourceLeavesTheMappingOnlyWhenItChanged) {
    struct Case {
        int newVersion, checkedOut, modified;
        bool pruned;
    };
    // The child is removed only when the mapping is modified and also either a new version or
    // checked out. A modified mapping with neither, as in the last row, keeps both children.
    const Case cases[] = {
        {0, 0, 0, false}, {0, 1, 0, false}, {0, 1, 1, true}, {1, 0, 1, true}, {0, 0, 1, false},
    };
    for (const Case& c : cases) {
        DepBuildWorld world(0, true);
        DepBuildFolderCache* folder = world.caches->addFolder(3, u"Folder3");
        // Saved as version 2; a new version in memory is numbered 3.
        MappingProbe mapping(21, 7, 3, c.newVersion ? 3 : 2, u"m");
        SourceProbe kept(1, 20, 3, 1, u"s1");
        // In memory the mapping reports source 20 alone, while the graph is prepared with 20 and
        // 21. Source 21 is the lost one whose link is at stake.
        mapping.report(&kept, 1);
        mapping.setFetched(1);
        mapping.setNewVersion(c.newVersion);
        mapping.setModified(c.modified);
        folder->hold(&mapping);

        TExportDep* held = depBuildRecord(3, 21, 7, 2, u"m", 0);
        held->setIsCheckout(c.checkedOut);
        held->setIsVisible(1);
        // The mapping has to be in the graph before the two sources, because each of them names it
        // as parent when it is added.
        ASSERT_EQ(world.graph.addObject(held, nullptr), 0);
        ASSERT_EQ(world.graph.addObject(depBuildRecord(3, 1, 20, 1, u"s1", 0), held), 0);
        ASSERT_EQ(world.graph.addObject(depBuildRecord(3, 1, 21, 1, u"s2", 0), held), 0);

        RWTPtrOrderedVector<TDependency> list;
        list.append(depBuildRecord(3, 21, 7, 2, u"m"));
        ASSERT_EQ(world.builder().buildDependency(list), 0);
        const std::vector<uint32_t> expected =
            c.pruned ? std::vector<uint32_t>{20} : std::vector<uint32_t>{20, 21};
        // The node is looked up without regard to the version because the new-version case has 3
        // in memory and 2 in the graph. childIds then gets the node's own record, so its exact
        // look-up hits whichever number the node ended with.
        TGraphNode* node = world.graph.findNodeDespiteVersion(held);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(world.childIds(*node->getObject()), expected) << c.newVersion << c.checkedOut << c.modified;
    }
}

TEST(DependencyBuilderMemory, AForeignKeyTargetInTheCallersListIsLinkedAsThatRecord) {
    DepBuildWorld world(0, true);
    world.config.setIncludePk(1);
    DepBuildFolderCache* folder = world.caches->addFolder(3, u"Folder3");
    TargetProbe orders(2, 40, 3, 1, u"orders");
    TargetProbe customers(2, 41, 3, 1, u"customers");
    orders.setFetched(1);
    customers.setFetched(1);
    folder->hold(&orders);
    folder->hold(&customers);
    // Scripts one foreign key: target 40, orders, refers to target 41, customers. It is followed
    // because IncludePk is on.
    folder->keys[40] = {TExportDep(3, 2, 41, 1)};
    RWTPtrOrderedVector<TDependency> list;
    TExportDep* listedCustomers = depBuildRecord(3, 2, 41, 1, u"customers");
    list.append(listedCustomers);
    list.append(depBuildRecord(3, 2, 40, 1, u"orders"));
    ASSERT_EQ(world.builder().buildDependency(list), 0);
    const TExportDep ordersProbe(3, 2, 40, 1);
    TGraphNode* ordersNode = world.graph.findNode(&ordersProbe);
    ASSERT_NE(ordersNode, nullptr);
    RWTValOrderedVector<TGraphNode*> children;
    ordersNode->getChildren(children);
    ASSERT_EQ(children.entries(), 1u);
    // Checks the pointer: the child must be the caller's record for customers and not the copy
    // that answerKeys made for the same identity. Two records for one target would leave the
    // listed one without its link.
    EXPECT_EQ(children[0]->getObject(), listedCustomers);
    // Both targets are in the folder cache, so memory answers everything and the repository tables
    // are not needed.
    EXPECT_EQ(world.repository.callCount("buildDependencyFromRepTables"), 0);
}

TEST(DependencyBuilderMemory, AFailedForeignKeyListingIsReportedAndTheBuildGoesOn) {
    DepBuildWorld world(0, true);
    world.config.setIncludePk(1);
    DepBuildFolderCache* folder = world.caches->addFolder(3, u"Folder3");
    SourceProbe source(1, 40, 3, 1, u"orders");
    source.setFetched(1);
    folder->hold(&source);
    folder->keysResult = -1;
    RWTPtrOrderedVector<TDependency> list;
    list.append(depBuildRecord(3, 1, 40, 1, u"orders"));
    // The failed listing costs only the foreign keys of this object: the result stays 0, and the
    // message is the one sign that something is missing.
    EXPECT_EQ(world.builder().buildDependency(list), 0);
    EXPECT_EQ(world.messageTexts(), std::vector<std::string>{"62010 Source|orders|Folder3"});
}

// ---- paths of non-reusable objects ----

TEST(DependencyBuilderPaths, TheRepositoryChainGivesPathAndParentType) {
    using Row = TRefRepository::GraphRow;
    struct Case {
        uint32_t type;
        std::vector<Row> chain;
        const char* path;  // null: none set
        uint32_t parentType;
        const char* message;
    };
    // The chain runs from the nearest parent outward, while the path is written from the outside
    // in: L then W gives "W.L". The parent type is that of the nearest parent, here 70. An empty
    // chain leaves the path null and the type 0, with message 57571 for type 68 and 62005 for 58,
    // 65 and 69.
    const Case cases[] = {
        {68, {Row{3, 71, 100, 1, QvUString(u"W"), 1}}, "W", 71, nullptr},
        {68,
         {Row{3, 70, 101, 1, QvUString(u"L"), 0}, Row{3, 71, 100, 1, QvUString(u"W"), 1}},
         "W.L",
         70,
         nullptr},
        {68, {}, nullptr, 0, "57571 s"},
        {58, {}, nullptr, 0, "62005 s"},
        {65, {}, nullptr, 0, "62005 s"},
        {69, {}, nullptr, 0, "62005 s"},
    };
    for (const Case& c : cases) {
        DepBuildWorld world;
        TExportDep* record = depBuildRecord(3, c.type, 50, 1, u"s", 0);
        record->setIsReusable(0);
        // setNRPath takes no list and works on the records already in the graph, so the record is
        // added directly.
        ASSERT_EQ(world.graph.addObject(record, nullptr), 0);
        world.repository.setNRParentChain(Row{3, c.type, 50, 1, QvUString(u"s"), 0}, c.chain);
        ASSERT_EQ(world.builder().setNRPath(), 0);
        if (c.path == nullptr) {
            // The path must be null and not an empty text, so readers have to check the pointer
            // before they use it.
            EXPECT_EQ(record->getNRPath(), nullptr) << c.type;
        } else {
            ASSERT_NE(record->getNRPath(), nullptr);
            EXPECT_EQ(QvUString(record->getNRPath()).toUtf8(), c.path);
        }
        EXPECT_EQ(record->getNRParentType(), c.parentType);
        EXPECT_EQ(world.messageTexts(),
                  c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        EXPECT_EQ(world.repository.callCount("buildNRParentGraph"), 1);
    }
}

TEST(DependencyBuilderPaths, AParentInMemoryThatNoLongerHoldsTheObjectMakesTheLinkUnknown) {
    using Row = TRefRepository::GraphRow;
    DepBuildWorld world(0, true);
    DepBuildFolderCache* folder = world.caches->addFolder(3, u"Folder3");
    FlowProbe worklet(70, 101, 3, 1, u"L", 0);
    worklet.setFetched(1);
    // The worklet reports no children, so in memory it does not contain object 50, although the
    // repository chain below says that it does.
    folder->hold(&worklet);
    TExportDep* record = depBuildRecord(3, 68, 50, 1, u"s", 0);
    record->setIsReusable(0);
    ASSERT_EQ(world.graph.addObject(record, nullptr), 0);
    world.repository.setNRParentChain(
        Row{3, 68, 50, 1, QvUString(u"s"), 0},
        {Row{3, 70, 101, 1, QvUString(u"L"), 0}, Row{3, 71, 100, 1, QvUString(u"W"), 1}});
    ASSERT_EQ(world.builder().setNRPath(), 0);
    ASSERT_NE(record->getNRPath(), nullptr);
    // The same chain gives "W.L" in the test above, where no worklet is in memory. Here the state
    // in memory overrules the repository: the nearest parent keeps its name and the part before it
    // becomes Unknown.
    EXPECT_EQ(QvUString(record->getNRPath()).toUtf8(), "Unknown.L");
    EXPECT_EQ(world.messageTexts(), std::vector<std::string>{"57571 s"});
}

// A transformation held in memory names the mapping that holds it; when that mapping is deleted
// in memory the record is settled with a message, and the repository is not asked for it.
TEST(DependencyBuilderPaths, ATransformationInMemoryIsSettledThroughItsMapping) {
    DepBuildWorld world(0, true);
    DepBuildFolderCache* folder = world.caches->addFolder(3, u"Folder3");
    MappingProbe mapping(21, 200, 3, 2, u"m_orders");
    mapping.setFetched(1);
    mapping.setDeleted(1);
    folder->hold(&mapping);
    WidgetProbe expression(5, 50, 3, 1, u"exp_total", 0);
    // The id and version match the mapping probe above, 200 and 2. This is how the builder gets
    // from the transformation to the mapping without the repository.
    expression.setParentMapping(200, 2);
    folder->hold(&expression);
    TExportDep* record = depBuildRecord(3, 5, 50, 1, u"exp_total", 0);
    record->setIsReusable(0);
    ASSERT_EQ(world.graph.addObject(record, nullptr), 0);
    ASSERT_EQ(world.builder().setNRPath(), 0);
    EXPECT_EQ(world.messageTexts(),
              std::vector<std::string>{"62006 m_orders|" + world.typeName(21) + "|exp_total"});
    // The deleted mapping already settles the record, so no parent chain is requested for it.
    EXPECT_EQ(world.repository.callCount("buildNRParentGraph"), 0);
}

TEST(DependencyBuilderPaths, InMemoryOnlyAsksNoHostAndSetsNoPath) {
    DepBuildWorld world;
    world.config.setDepInMemOnly(1);
    TExportDep* record = depBuildRecord(3, 68, 50, 1, u"s", 0);
    record->setIsReusable(0);
    ASSERT_EQ(world.graph.addObject(record, nullptr), 0);
    // The result is 0 although the path stays unset. A caller that needs the path has to look at
    // the record, not at the return value.
    ASSERT_EQ(world.builder().setNRPath(), 0);
    EXPECT_EQ(record->getNRPath(), nullptr);
    EXPECT_TRUE(world.repository.calls().empty());
}

// ---- ownership and trace ----

TEST(DependencyBuilder, AListedRecordTheGraphHeldAlreadyIsFreedAndTheGraphsStandsForIt) {
    DepBuildWorld world;
    TExportDep* held = depBuildRecord(3, 21, 7, 1, u"m", 0);
    ASSERT_EQ(world.graph.addObject(held, nullptr), 0);
    RWTPtrOrderedVector<TDependency> list;
    list.append(depBuildRecord(3, 21, 7, 1, u"m"));
    list.append(depBuildRecord(3, 71, 8, 1, u"wf"));
    // Taken before the build, because the workflow moves from index 1 to index 0 when the record
    // before it is removed.
    TDependency* workflow = list[1];
    ASSERT_EQ(world.builder().buildDependency(list), 0);
    ASSERT_EQ(list.entries(), 1u);
    EXPECT_EQ(list[0], workflow);
    const TExportDep mapping(3, 21, 7, 1);
    // The graph goes on with the record it had first. The listed duplicate has been freed by the
    // build, so the test must not touch it again.
    EXPECT_EQ(world.graph.findObject(&mapping), held);
}

TEST(DependencyBuilder, TraceStepsFollowTheBuildWhenTheSwitchIsOn) {
    zostrstream out;
    // The switch and the stream are static, so they outlast this test. Both are reset below,
    // before out goes out of scope, or later builders would write to a stream that no longer
    // exists.
    TExportManager::setTraceOn(1);
    TExportManager::setTraceStream(&out);
    {
        DepBuildWorld world(0, true);
        RWTPtrOrderedVector<TDependency> list;
        list.append(depBuildRecord(3, 21, 7, 1, u"m"));
        // A named builder in an inner block: it is destroyed at the closing brace while the trace
        // is still on, so the destructor's step is recorded. As the last object declared it also
        // goes before the list and the world it points to.
        TDependencyBuilder builder = world.builder();
        EXPECT_EQ(builder.buildDependency(list), 0);
    }
    TExportManager::setTraceOn(0);
    TExportManager::setTraceStream(nullptr);
    std::vector<std::string> steps;
    std::vector<std::string> statuses;
    const std::string text = out.str().toUtf8();
    // "Index: " has seven characters, and the step number runs from there to the next comma, so
    // "Index: 6," gives "6".
    for (size_t at = text.find("Index: "); at != std::string::npos; at = text.find("Index: ", at + 1))
        steps.push_back(text.substr(at + 7, text.find(',', at) - at - 7));
    // The leading line break ties the match to the start of a line. It is needed because the first
    // status text itself begins with "Status: " and would otherwise be counted twice.
    for (size_t at = text.find("\nStatus: "); at != std::string::npos; at = text.find("\nStatus: ", at + 1))
        statuses.push_back(text.substr(at + 9, text.find('\n', at + 1) - at - 9));
    // Constructor, cache look-up, downward start, in-memory count, repository count, destructor.
    EXPECT_EQ(steps, (std::vector<std::string>{"0", "6", "2", "4", "3", "1"}));
    // Six steps but five status texts: the text of the destructor's step 1 is empty, so no status
    // line is found for it.
    ASSERT_EQ(statuses.size(), 5u);
    EXPECT_EQ(statuses[0], "Status: Start");
    EXPECT_EQ(statuses[1],
              "Get object from client cache. FolderId: 3, objectId: 7, objectType: 21, objectName: m");
    EXPECT_EQ(statuses[3], "Number of in-mem objects to build dependencies: 1");
    EXPECT_EQ(statuses[4], "Number of objects to build dependencies from repo table: 1");
}

TEST(DependencyBuilder, TraceTextsTakeTheirValuesInOrder) {
    DepBuildWorld world;
    TDependencyBuilder builder = world.builder();
    struct Case {
        uint32_t step;
        std::vector<uint32_t> uints;
        std::vector<const char16_t*> strings;
        std::vector<int> ints;
        const char* text;
    };
    // Step 7 uses its integer to choose between two sentences instead of printing it. Step 15
    // takes folder, id and type in that order, 3, 9 and 1, which differs from the folder, type, id
    // order of TExportDep.
    const Case cases[] = {
        {7, {}, {}, {0}, "Object obtained from client cache is NULL"},
        {7, {}, {}, {1}, "Object obtained from client cache is NOT NULL"},
        {11, {4}, {}, {}, "Number of dependencies from in-mem object: 4"},
        {15,
         {3, 9, 1},
         {u"src"},
         {},
         "The shortcut is a GDR and its original object is already in graph.\n FolderId: 3, objectId: 9, "
         "objectType: 1, objectName: src"},
        {1, {}, {}, {}, ""},
    };
    for (const Case& c : cases) {
        ExportTraceParameters_t params;
        // Values are added one at a time, and each call appends to the earlier ones. Order counts
        // only within a kind: numbers and strings are kept apart, so the name may be added after
        // all the numbers.
        for (uint32_t v : c.uints) params.addUInts({v});
        for (const char16_t* s : c.strings) params.addStrings({QvUString(s)});
        for (int v : c.ints) params.addInts({v});
        EXPECT_EQ(builder.getTraceStatus(c.step, params).toUtf8(), c.text) << c.step;
    }
    RefAssertScope asserts;
    ExportTraceParameters_t none;
    // A step without a text gives an empty answer and one assertion. The answer alone would look
    // like that of step 1, whose text is empty as well.
    EXPECT_TRUE(builder.getTraceStatus(18, none).isEmpty());
    EXPECT_EQ(asserts.count(), 1u);
}
