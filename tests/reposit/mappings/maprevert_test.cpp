// Reverting a mapping to its saved state, the version properties it answers through its
// shortcut, and the MQ qualifier links it repairs.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/export/trevmgr.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// The transformation type given to the widgets the tests build. The mapping's id is also 5, but
// the two numbers are unrelated.
constexpr uint32_t kMapRevertExpression = 5;

// Records what a revert reports; hands out the test's graph and cache.
class RecordingManager : public TRevertManager {
  public:
    std::vector<unsigned> warnings;
    std::vector<unsigned> errors;
    // The answer handed back to the revert: 1 lets it go on, while 0 makes revert() stop with -1
    // before the fetch.
    int confirm = 1;
    int confirmations = 0;
    TDepGraph graph;
    TCacheManager* cache = nullptr;
    void reportWarning(unsigned code, const QvUString&) override { warnings.push_back(code); }
    void reportError(unsigned code, const QvUString&) override { errors.push_back(code); }
    int confirmRevert(uint32_t, const QvUString&) override {
        ++confirmations;
        return confirm;
    }
    // Keeps the pointer as a note of what was reported and does not own the object.
    void setRevertedObject(TRepositObject* object) override { reverted.push_back(object); }
    std::vector<TRepositObject*> reverted;
    TCacheManager* getCacheManager() override { return cache; }
    TDepGraph* getDepGraph() override { return &graph; }
};

// Keeps nothing; counts the unlocks a revert asks for.
class UnlockCache : public TCacheManager {
  public:
    int writeUnlocks = 0;
    int readUnlocks = 0;
    int fetching = 0;
    TRepositoryBase* getRepository() const override { return nullptr; }
    int writeUnlock(TRepositObject*) override {
        ++writeUnlocks;
        return 0;
    }
    int readUnlock(TRepositObject*) override {
        ++readUnlocks;
        return 0;
    }
    // Counts the switches to on and ignores the switches to off, so the number is how often a
    // fetch was started and not whether one is still under way.
    void setFetchingMapping(int on) override { fetching += on ? 1 : 0; }
};

// Hands out the saved state of mapping 5 and notes which cache manager the fetch ran under.
class SavedHost : public TRefRepository {
  public:
    SavedHost() { setUser(new TRepUser); }
    int fetches = 0;
    // Starts as an address that no cache manager can have. A null found here after a revert
    // therefore comes from a fetch that ran without a cache manager, not from a fetch that did not
    // happen.
    void* cacheDuringFetch = &fetches;
    QvUString savedText{u"12/01/2026 10:00:00"};
    int fetchMapping(unsigned id, unsigned, unsigned, TLoaderMapping*& out, eQVShortCutMode, TRepWidget*, int,
                     unsigned) override {
        ++fetches;
        cacheDuringFetch = getCacheManager();
        // Any other id fails with out untouched, which is how a test gets a failed fetch: it gives
        // the mapping another id.
        if (id != 5) return -1;
        // The fetched mapping is new on each call and the host keeps no pointer to it, so it
        // belongs to the caller. Its one transformation has id 11, the same as the fixture's own
        // transformation, and its save time is the text a test can look for afterwards.
        out = new TLoaderMapping(u"m1", 5);
        out->changeReposit(this);
        out->setLastSaved(savedText);
        out->add(new TRepWidget(u"saved", 11, 5, 0));
        return 0;
    }
};

// Gives the test's transformations back by id; keeps nothing else.
class WidgetCache : public UnlockCache {
  public:
    std::vector<TRepWidget*> held;
    // Matches on the id alone and ignores the other arguments. An id that is not in held gives
    // null, so a test must list each transformation it expects to get back from the cache.
    TRepWidget* getWidget(unsigned id, unsigned, unsigned, int, int, int) override {
        for (TRepWidget* w : held)
            if (w->getObjectId() == id) return w;
        return nullptr;
    }
};

// The repository's record of object, as a dependency analysis would give it.
TDependency* recordOf(TRepositObject* object) {
    return TDependency::createDependencyFromObject(object, QV_RUNTIME_CLASS(TRevertDep), 0, 0);
}

// Adds record below parent (null: below its folder), freeing it when the graph holds an equal one.
void addToGraph(TDepGraph& graph, TDependency* record, const TDependency* parent) {
    // A failed ASSERT leaves just this helper, not the test that called it, and the record is then
    // not freed.
    ASSERT_EQ(graph.addObject(record, parent), 0);
    // The node is looked up by the record's value, so it may hold another, equal record. Comparing
    // the pointers tells whether the graph took this one; if it did not, nobody else would free
    // it.
    TGraphNode* node = graph.findNode(record);
    if (node == nullptr || node->getObject() != record) delete record;
}

class MapRevert : public ::testing::Test {
  protected:
    // The widgets are made after the mapping has its folder and repository, and the cache list is
    // filled last because it needs both pointers. Id 11 is the mapping's own transformation and id
    // 12 is reusable.
    MapRevert() {
        mapping.changeReposit(&host);
        mapping.setSubjectId(3);
        mapping.setIsVisible(REP_VIS_LATEST, 0);
        manager.cache = &cache;
        ownWidget = addWidget(11, 0);
        reusableWidget = addWidget(12, 1);
        cache.held = {ownWidget, reusableWidget};
    }

    // A transformation of the mapping, saved and unchanged.
    TRepWidget* addWidget(uint32_t id, int reusable) {
        auto* widget = new TRepWidget(u"w", id, kMapRevertExpression, reusable);
        widget->changeReposit(&host);
        widget->m_subjectId = 3;
        widget->setIsVisible(REP_VIS_LATEST, 1);
        mapping.add(widget);
        return widget;
    }
    // The saved state as the graph gives it: the mapping with the first count transformations.
    TDependency* graphOfSaved(size_t count) {
        // Call this on a graph that does not hold the mapping yet. addToGraph frees a record the
        // graph already has an equal of, and top is still needed as the parent of the children and
        // as the result.
        TDependency* top = recordOf(&mapping);
        addToGraph(manager.graph, top, nullptr);
        // Goes by the order in which the transformations were added: 11 first, then 12, then
        // whatever a test adds. A count of 1 leaves the reusable one out of the saved state, and
        // count must not exceed the entries of the mapping.
        for (size_t i = 0; i < count; ++i) addToGraph(manager.graph, recordOf(mapping.m_usedObjects[i]), top);
        return top;
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // mapping goes before the manager, the cache and the host it was working with.
    SavedHost host;
    WidgetCache cache;
    RecordingManager manager;
    TLoaderMapping mapping{u"m1", 5};
    TRepWidget* ownWidget = nullptr;
    TRepWidget* reusableWidget = nullptr;
};

TEST_F(MapRevert, AMappingNeverSavedIsNotRevertedAndNothingChanges) {
    mapping.setNew(1);
    EXPECT_EQ(mapping.revert(&manager, 0), -1);
    EXPECT_EQ(manager.warnings, std::vector<unsigned>{137});
    EXPECT_TRUE(manager.errors.empty());
    EXPECT_TRUE(host.callNames().empty()) << "the repository is not asked";
    EXPECT_NE(mapping.isNew(), 0);
    EXPECT_EQ(mapping.isModified(), 0);
    EXPECT_EQ(ownWidget->isNew(), 0);
    // Asked directly, doRevert() gives the same warning but answers 0, meaning there is nothing to
    // revert, where revert() answers -1. The list is not cleared in between, so 137 stands in it
    // twice.
    EXPECT_EQ(mapping.doRevert(&manager, 1, 0), 0);
    EXPECT_EQ(manager.warnings, (std::vector<unsigned>{137, 137}));
}

// The cases cross flag 8 with the saved state. Without the flag error 113 is followed by 131 for a
// mapping not saved and by 141 for a saved one; with the flag neither is reported. The change to
// the mapping itself is the same in all four.
TEST_F(MapRevert, AMappingDeletedBySomeoneElseBecomesNewWithItsOwnTransformations) {
    struct Case {
        uint32_t flags;
        bool saved;
        std::vector<unsigned> errors;
    };
    const Case cases[] = {
        {0, false, {113, 131}},
        {0, true, {113, 141}},
        {8, false, {}},
        {8, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + (c.saved ? " saved" : " not saved"));
        // Each case builds its own repository, mapping, manager and cache, because the revert
        // changes the mapping and the error lists and unlock counts must start empty.
        TRefRepository repository;
        repository.setResult("mappingExists", 0);
        TLoaderMapping gone(u"gone", 5);
        gone.changeReposit(&repository);
        // Given a value first so that the later check for an empty text shows that the revert took
        // it away.
        gone.setLastSaved(QvUString(u"12/01/2026 10:00:00"));
        gone.setSaved(c.saved ? 1 : 0);
        auto* own = new TRepWidget(u"own", 11, kMapRevertExpression, 0);
        auto* shared = new TRepWidget(u"shared", 12, kMapRevertExpression, 1);
        gone.add(own);
        gone.add(shared);
        RecordingManager m;
        UnlockCache unlocks;
        m.cache = &unlocks;
        EXPECT_EQ(gone.revert(&m, c.flags), -1);
        EXPECT_EQ(m.errors, c.errors);
        EXPECT_NE(gone.isNew(), 0);
        EXPECT_NE(gone.isModified(), 0);
        EXPECT_TRUE(gone.getLastSaved().isEmpty());
        EXPECT_NE(own->isNew(), 0);
        EXPECT_NE(own->isModified(), 0);
        // The reusable transformation is not the mapping's to recreate, so it stays as it was
        // while the own one turns new and modified.
        EXPECT_EQ(shared->isNew(), 0);
        EXPECT_EQ(unlocks.writeUnlocks, 1);
        EXPECT_EQ(unlocks.readUnlocks, 1);
        EXPECT_EQ(m.confirmations, 0);
    }
}

// Three stages run on the same mapping, each getting one step further into revert() than the one
// before: the dependency graph cannot be built, nothing has changed, the user declines. Each
// returns -1, so the error list and the counters are what tell them apart.
TEST_F(MapRevert, FailuresBeforeTheFetchLeaveTheMappingAlone) {
    host.setResult("mappingExists", 1);
    host.setResult("buildDepGraph", -1);
    EXPECT_EQ(mapping.revert(&manager, 0), -1);
    EXPECT_EQ(manager.errors, std::vector<unsigned>{124});

    // Nothing changed since the save: nothing to revert, nothing asked.
    manager.errors.clear();
    host.setResult("buildDepGraph", 0);
    // The manager hands out this graph, and it must list both transformations. With fewer than the
    // mapping has, the comparison would call for a revert and this stage would not end early.
    graphOfSaved(2);
    EXPECT_EQ(mapping.revert(&manager, 0), -1);
    EXPECT_TRUE(manager.errors.empty());
    EXPECT_EQ(manager.confirmations, 0);

    // A refused confirmation stops before anything is fetched.
    mapping.setParentLocked(1);
    mapping.setModified(1);
    // Guards the set-up. An unmodified mapping would also end in -1, as the stage above shows, but
    // without the confirmation being asked.
    ASSERT_NE(mapping.isModified(), 0);
    manager.confirm = 0;
    EXPECT_EQ(mapping.revert(&manager, 0), -1);
    EXPECT_EQ(manager.confirmations, 1);
    // The cache was not told of a fetch, so the refusal took effect before that step.
    EXPECT_EQ(cache.fetching, 0);
    EXPECT_EQ(mapping.m_usedObjects.entries(), 2u);
    EXPECT_NE(mapping.isModified(), 0);
}

TEST_F(MapRevert, OneMoreTransformationThanSavedNeedsReverting) {
    // Without a graph there is no saved state to compare with, and the answer is 0, no revert
    // needed.
    EXPECT_EQ(mapping.doRevertChildren(&manager, nullptr, 0), 0);
    // The graph holds transformation 11 alone while the mapping uses 11 and 12.
    graphOfSaved(1);
    EXPECT_EQ(mapping.doRevertChildren(&manager, &manager.graph, 0), 1)
        << "one more transformation than the saved mapping";
}

class MapRevertChildren : public MapRevert {
  protected:
    // The base constructor has run by now, so both transformations are in the mapping and the
    // graph matches it exactly. Tests of this fixture start from a state with no differences.
    MapRevertChildren() { graphOfSaved(2); }
};

TEST_F(MapRevertChildren, UnchangedChildrenNeedNothingAndSayWhy) {
    EXPECT_EQ(mapping.doRevertChildren(&manager, &manager.graph, 0), 0);
    EXPECT_EQ(manager.warnings, std::vector<unsigned>{139});
}

TEST_F(MapRevertChildren, AChangedReusableTransformationNeedsRevertingAnOwnOneDoesNot) {
    // The new mark is on just while the modified mark is set and is then taken off. The widget
    // ends up modified but not new, like one that was saved and then edited.
    ownWidget->setNew(1);
    ownWidget->setModified(1);
    ownWidget->setNew(0);
    EXPECT_EQ(mapping.doRevertChildren(&manager, &manager.graph, 0), 0)
        << "the mapping's own transformation goes back with the mapping";
    reusableWidget->setNew(1);
    reusableWidget->setModified(1);
    reusableWidget->setNew(0);
    EXPECT_EQ(mapping.doRevertChildren(&manager, &manager.graph, 0), 1);
}

TEST_F(MapRevert, AGlobalShortcutChildIsLookedUpByItsLocalId) {
    // The id is changed after the widget was added, and the widget is marked as part of a
    // shortcut. The local id that goes with 0x80000005 here is 6, which is 0x80000005 less
    // 0x7FFFFFFF.
    reusableWidget->m_objectId = 0x80000005;
    reusableWidget->setPartOfShortCut(1);
    TDependency* top = recordOf(&mapping);
    addToGraph(manager.graph, top, nullptr);
    addToGraph(manager.graph, recordOf(ownWidget), top);
    TDependency* child = recordOf(reusableWidget);
    // recordOf takes the id the widget has, the global one, so the record is moved to 6 by hand
    // before it goes into the graph. Afterwards would be too late for addToGraph, which looks the
    // record up by value.
    child->setObjectId(6);
    addToGraph(manager.graph, child, top);
    EXPECT_EQ(mapping.doRevertChildren(&manager, &manager.graph, 0), 0) << "found as 6";

    // The counter-check uses a second graph with records of its own. The only difference is that
    // the child keeps 0x80000005, and the lookup under 6 then misses it, which counts as a change.
    RecordingManager unshifted;
    TDependency* top2 = recordOf(&mapping);
    addToGraph(unshifted.graph, top2, nullptr);
    addToGraph(unshifted.graph, recordOf(ownWidget), top2);
    addToGraph(unshifted.graph, recordOf(reusableWidget), top2);
    EXPECT_EQ(mapping.doRevertChildren(&unshifted, &unshifted.graph, 0), 1)
        << "a record kept under the global id is not the one looked for";
}

TEST_F(MapRevert, RevertingChildrenRelistsWhatTheGraphHoldsFromTheCache) {
    addWidget(13, 0);  // not in the saved state
    graphOfSaved(2);
    ownWidget->setDeleted(1);
    // Each transformation reverts itself first: here both are unchanged and answer -1 quietly.
    EXPECT_EQ(mapping.revertChildren(&manager, &manager.graph, nullptr, 2), 0);
    ASSERT_EQ(mapping.m_usedObjects.entries(), 2u) << "the one the saved state lacks is let go";
    // The entries are the very objects that the cache gave for ids 11 and 12, in the order in
    // which the graph received them, and not copies.
    EXPECT_EQ(mapping.m_usedObjects[0], ownWidget);
    EXPECT_EQ(mapping.m_usedObjects[1], reusableWidget);
    EXPECT_EQ(ownWidget->isDeleted(), 0) << "a deleted own transformation comes back";
}

TEST_F(MapRevert, AChangedMappingTakesTheSavedStateFetchedPastTheCache) {
    host.setResult("mappingExists", 1);
    graphOfSaved(2);
    // The host needs a cache manager before the revert, otherwise a null seen during the fetch
    // would prove nothing.
    host.setCacheManager(&cache);
    mapping.setParentLocked(1);
    mapping.setModified(1);
    ASSERT_NE(mapping.isModified(), 0);
    EXPECT_EQ(mapping.revert(&manager, 0), 0) << ::testing::PrintToString(manager.errors);
    EXPECT_EQ(manager.confirmations, 1);
    EXPECT_EQ(host.fetches, 1);
    EXPECT_EQ(host.cacheDuringFetch, nullptr) << "the saved state, not what the cache holds";
    // The revert takes the cache manager away for the fetch and must put it back, or later reads
    // by this host would go past the cache too.
    EXPECT_EQ(host.getCacheManager(), &cache);
    EXPECT_EQ(cache.fetching, 1);
    EXPECT_EQ(mapping.getLastSaved(), host.savedText);
    EXPECT_EQ(mapping.isModified(), 0);
    // Just the mapping is announced as reverted; its two transformations were unchanged and are
    // not listed.
    EXPECT_EQ(manager.reverted, std::vector<TRepositObject*>{&mapping});
    EXPECT_TRUE(manager.errors.empty());
    // The cache is destroyed before the host, being declared after it, so the host has to let go
    // of the pointer first.
    host.setCacheManager(nullptr);
}

TEST_F(MapRevert, AFailedFetchIsReported) {
    host.setResult("mappingExists", 1);
    // This must come before graphOfSaved, which makes the mapping's record from the id it has at
    // that moment. With the old id the graph would describe mapping 5.
    mapping.setMappingId(6, 0);  // the host has no saved state for 6
    graphOfSaved(2);
    mapping.setParentLocked(1);
    mapping.setModified(1);
    EXPECT_EQ(mapping.revert(&manager, 1), -1);
    EXPECT_EQ(manager.errors, std::vector<unsigned>{114});
    EXPECT_EQ(manager.confirmations, 0) << "flag 1 asks for no confirmation";
    // The failed fetch leaves the mapping's changes in place, so the user can go on with them or
    // try again.
    EXPECT_NE(mapping.isModified(), 0);
}

TEST_F(MapRevert, ClearingForAShortcutEmptiesTheListsAndFreesOnlyWhatTheMappingMade) {
    {
        // The first call is made while the mapping has no shortcut. It reports one assertion and
        // returns with both transformations still listed.
        RefAssertScope asserts;
        mapping.clearMappingShortcutForRevert();
        EXPECT_EQ(asserts.count(), 1u) << "only a mapping reached through a shortcut is cleared";
        EXPECT_EQ(mapping.m_usedObjects.entries(), 2u);
    }
    auto* shortcut = new TRepShortCut;
    shortcut->initVersionProps();
    mapping.setShortcutObject(shortcut);
    auto* instance = new TWidgetInstance;
    instance->setWidget(ownWidget);
    instance->setMapping(&mapping);
    instance->setInstanceId(1);
    // The instance is the one object here that the mapping is left to free; the test keeps no
    // guard for it.
    mapping.add(instance);
    // The definitions are the repository's that the shortcut reaches: the test keeps them.
    std::unique_ptr<TRepWidget> own(ownWidget), reusable(reusableWidget);
    // The two guards free the transformations at the end of the test, before the fixture destroys
    // the mapping. The clearing must therefore drop both pointers without freeing them.
    mapping.clearMappingShortcutForRevert();
    EXPECT_TRUE(mapping.m_usedObjects.isEmpty());
    EXPECT_TRUE(mapping.m_widgetInstances.isEmpty());
    EXPECT_TRUE(mapping.m_dbdList.isEmpty());
    // The lookup by instance id has to forget the instance as well as the list, since a stale
    // entry would point to a freed object.
    EXPECT_EQ(mapping.getWidgetInstance(1), nullptr);
}

// With the latest version visible, the reference time 77 is held back and the argument comes
// through as given: 0 stays 0 and 5 stays 5. Once the mapping counts as not versioned, an argument
// of 0 is replaced by 77.
TEST_F(MapRevert, TheVisibleVersionHandsChildrenNoReferenceTime) {
    mapping.setUTCRefTime(77, 1);
    EXPECT_EQ(mapping.getChildMaxLastSaved(0), 0u);
    EXPECT_EQ(mapping.getChildMaxLastSaved(5), 5u);
    mapping.setIsVisible(REP_VIS_NOT_VERSIONED, 0);
    EXPECT_EQ(mapping.getChildMaxLastSaved(0), 77u);
}

// The last argument of these methods chooses the target. With 0 the shortcut's properties are used
// if there is a shortcut, otherwise the mapping's; with 1 the mapping's own are used in either
// case.
TEST_F(MapRevert, VersionPropertiesComeFromTheShortcutUnlessTheMappingsOwnAreAsked) {
    auto* program = new TERPProgramInfo;
    mapping.m_erpPrograms.append(program);
    // There is no shortcut yet, so 0 reaches the mapping itself, and the number is passed down to
    // its program records.
    mapping.setVersionNumber(2, 0);
    EXPECT_EQ(program->m_versionNumber, 2u);

    auto* shortcut = new TRepShortCut;
    shortcut->initVersionProps();
    mapping.setShortcutObject(shortcut);
    // From here the same call goes to the shortcut. It now holds 4 while the mapping and its
    // program stay at 2.
    mapping.setVersionNumber(4, 0);
    mapping.setUTCLastSavedTime(300, 0);
    EXPECT_EQ(shortcut->getVersionNumber(1), 4u);
    EXPECT_EQ(mapping.getVersionNumber(0), 4u);
    EXPECT_EQ(mapping.getVersionNumber(1), 2u);
    EXPECT_EQ(program->m_versionNumber, 2u) << "the shortcut's version is not the mapping's";
    EXPECT_EQ(mapping.getUTCLastSavedTime(0), 300u);
    EXPECT_EQ(mapping.getUTCLastSavedTime(1), 0u);
    EXPECT_EQ(mapping.getVersionProps(0), shortcut->getVersionProps(1));
    EXPECT_NE(mapping.getVersionProps(1), shortcut->getVersionProps(1));

    // Writing with 1 changes the mapping and again its program, both to 9, and leaves the shortcut
    // at 4.
    mapping.setVersionNumber(9, 1);
    EXPECT_EQ(mapping.getVersionNumber(1), 9u);
    EXPECT_EQ(mapping.getVersionProps(1)->getVersionNumber(), 9u);
    EXPECT_EQ(program->m_versionNumber, 9u);
    EXPECT_EQ(mapping.getVersionNumber(0), 4u);

    // This setter has no such argument, and the text is found in the mapping's own properties
    // although a shortcut is set.
    mapping.setLastSaved(QvUString(u"01/02/2026 03:04:05"));
    EXPECT_EQ(mapping.getVersionProps(1)->getLastSaved(), QvUString(u"01/02/2026 03:04:05"));
}

// ---- MQ qualifiers ----

TEST(MappingDefaults, AGlobalShortcutTakesItsExtensionDefaultsFromTheGlobalRepository) {
    TRefRepository local;
    TRefRepository global;
    local.setGlobalRepository(&global);
    TLoaderMapping mapping(u"m1", 5);
    mapping.changeReposit(&local);
    EXPECT_EQ(mapping.setDefaultMetaExtVal(0), 0);
    EXPECT_EQ(local.callCount("getAllMMDDomains"), 1);
    EXPECT_EQ(global.callCount("getAllMMDDomains"), 0);

    auto* shortcut = new TRepShortCut;
    shortcut->m_referenceType = TRepShortCut::REF_GLOBAL;
    mapping.setShortcutObject(shortcut);
    EXPECT_EQ(mapping.setDefaultMetaExtVal(0), 0);
    EXPECT_EQ(local.callCount("getAllMMDDomains"), 1);
    EXPECT_EQ(global.callCount("getAllMMDDomains"), 1);
    // The global repository is declared after the local one and so is destroyed first; the local
    // one must not keep pointing to it.
    local.setGlobalRepository(nullptr);
}

TEST(MQAssociations, TheAssociatedQualifierRecordsItsMQQualifierAndGetsItsMessageIdLinks) {
    TRefRepository host;
    TLoaderMapping mapping(u"m", 1);
    mapping.changeReposit(&host);
    // Builds a definition whose ports are numbered from 1 in the order given, with the field id
    // equal to the port order. The checks below name ports by these numbers.
    auto makeDef = [&](uint32_t id, uint32_t type, std::vector<int> portTypes) {
        auto* def = new TRepWidget(u"d", id, type, 0);
        uint32_t portId = 0;
        for (int t : portTypes) {
            auto* port = new TWidgetField;
            port->m_fieldId = ++portId;
            port->m_portOrder = portId;
            port->m_tableId = id;
            port->m_portType = t;
            // An EXPECT, because this lambda returns the definition and a fatal assertion needs a
            // function that returns nothing.
            EXPECT_EQ(def->addField(port), 1);
            port->setParentTable(def);
        }
        mapping.add(def);
        return def;
    };
    constexpr int kMsgId = static_cast<int>(TWidgetField::PORT_MQ_MESSAGE_ID) | TTableField::PORT_OUTPUT;
    TRepWidget* mqDef = makeDef(30, 56, {TTableField::PORT_OUTPUT, kMsgId});
    // Port 1 is a plain input, port 2 a message id that is both input and output, port 3 a message
    // id that is output alone. In the MQ definition port 2 is the message id.
    TRepWidget* dsqDef = makeDef(31, 3, {TTableField::PORT_INPUT, kMsgId | TTableField::PORT_INPUT, kMsgId});
    auto place = [&](uint32_t id, TRepWidget* def) {
        auto* instance = new TWidgetInstance;
        instance->setWidget(def);
        instance->setMapping(&mapping);
        instance->setInstanceId(id);
        mapping.add(instance);
        return instance;
    };
    TWidgetInstance* mq = place(1, mqDef);
    TWidgetInstance* dsq = place(2, dsqDef);
    // The association starts in one direction: instance 1 names instance 2. The way back is filled
    // in by the next step.
    mq->setAssociatedInstanceId(2);

    mapping.fixAllMQAssociatedDSQIds();
    // The number of the MQ instance goes into the partner's definition, not its instance. This
    // step comes before the linking, which checks the back reference.
    EXPECT_EQ(dsqDef->m_mqSourceQualifierId, 1u);
    mapping.linkAllMQAssociatedDSQs();
    // One message id port on the MQ side meets two on the other, 2 to 2 and 2 to 3, which makes
    // two links. Each is kept on both instances as a pair of peers, so both lists count two.
    ASSERT_EQ(mq->getDependencies()->entries(), 2u);
    ASSERT_EQ(dsq->getDependencies()->entries(), 2u);
    std::set<uint32_t> reached;
    for (TWidgetDependency* d : *mq->getDependencies()) {
        EXPECT_EQ(d->m_fromFieldId, 2u);
        EXPECT_EQ(d->m_toInstanceId, 2u);
        ASSERT_NE(d->getPeer(), nullptr);
        EXPECT_EQ(d->getPeer()->getParent(), dsq);
        EXPECT_EQ(d->getToField(), dsqDef->getField(d->m_toFieldId));
        reached.insert(d->m_toFieldId);
    }
    EXPECT_EQ(reached, (std::set<uint32_t>{2, 3}));
    // A second pass adds nothing: the links are there.
    mapping.linkAllMQAssociatedDSQs();
    EXPECT_EQ(mq->getDependencies()->entries(), 2u);
    EXPECT_EQ(dsq->getDependencies()->entries(), 2u);

    // A partner that does not point back is reported and left unlinked.
    dsqDef->m_mqSourceQualifierId = 9;
    // Opened after the earlier passes so that the count belongs to the last one alone.
    RefAssertScope asserts;
    mapping.linkAllMQAssociatedDSQs();
    EXPECT_EQ(asserts.count(), 1u);
}

}  // namespace
