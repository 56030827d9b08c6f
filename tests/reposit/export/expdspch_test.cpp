// The export dispatch order: folders, then kinds in the client kind's order, mappings and
// sessions one at a time by level and load, a workflow after its contents.

#include "reposit/export/expdspch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "tests/host/refassert.h"

namespace {

constexpr uint32_t kDspFolder = 7;

// A graph of export records built by hand: every record added below a parent, or below its
// folder.
struct DspGraph {
    TDepGraph graph{0};

    TExportDep* add(uint32_t type, uint32_t id, TExportDep* parent = nullptr, uint32_t refs = 0,
                    uint32_t folder = kDspFolder) {
        auto* record = new TExportDep(folder, type, id, 1);
        record->setIsReusable(1);
        for (uint32_t i = 0; i < refs; ++i) record->incrementRefCount();
        EXPECT_EQ(0, graph.addObject(record, parent));
        return record;
    }
    // Links an existing record below another one as well.
    void link(TExportDep* child, TExportDep* parent) { EXPECT_EQ(0, graph.addObject(child, parent)); }
    TExportNode* node(const TExportDep* record) const {
        return dynamic_cast<TExportNode*>(graph.findNode(record));
    }
};

// Runs the dispatcher to the end, marking each batch exported, and returns the batches as the
// object ids they hold.
std::vector<std::vector<uint32_t>> dspRun(TExportDispatcher& dispatcher) {
    std::vector<std::vector<uint32_t>> batches;
    TExportNodeList batch(8);
    for (int guard = 0; guard < 1000; ++guard) {
        EXPECT_EQ(0, dispatcher.getNextExportObjects(&batch));
        if (batch.isEmpty()) break;
        std::vector<uint32_t> ids;
        for (TExportNode* node : batch) ids.push_back(node->getObject()->getObjectId());
        batches.push_back(ids);
        dispatcher.markObjectsExported(&batch);
    }
    return batches;
}

TEST(ExportDispatcher, AGraphWithoutFoldersGivesAnEmptyBatch) {
    TDepGraph graph(0);
    TExportDispatcher dispatcher(&graph);
    dispatcher.setClientMode(IDClientType(4));
    TExportNodeList batch(4);
    batch.append(nullptr);
    EXPECT_EQ(0, dispatcher.getNextExportObjects(&batch));
    EXPECT_TRUE(batch.isEmpty());
    EXPECT_EQ(0u, dispatcher.getCurrentFolderId());
}

// Each mapping: its number of children, whether it is fetched already, and the references its
// own record and each child's hold (a record with more than one stays in the caches after).
struct DspMapping {
    uint32_t children;
    bool fetched;
    uint32_t refs;
};

struct DspLoadCase {
    const char* name;
    std::vector<DspMapping> mappings;
    std::vector<int64_t> loads;      // what the fixture must come to
    std::vector<uint32_t> expected;  // positions of the mappings, in the order handed out
};

TEST(ExportDispatcher, MappingsGoOneAtATimeByLoadThenListOrder) {
    const std::vector<DspLoadCase> cases = {
        {"1, 0, 0 go second, third, first",
         {{0, false, 2}, {0, false, 0}, {0, false, 0}},
         {1, 0, 0},
         {1, 2, 0}},
        {"a negative load goes before 0", {{0, false, 0}, {0, true, 0}}, {0, -1}, {1, 0}},
        {"equal loads keep the list order",
         {{0, false, 0}, {0, false, 0}, {0, false, 0}},
         {0, 0, 0},
         {0, 1, 2}},
    };
    for (const DspLoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        DspGraph g;
        std::vector<TExportDep*> maps;
        uint32_t nextId = 1000;
        for (size_t i = 0; i < c.mappings.size(); ++i) {
            const DspMapping& m = c.mappings[i];
            TExportDep* map = g.add(21, static_cast<uint32_t>(100 + i), nullptr, m.refs);
            for (uint32_t k = 0; k < m.children; ++k) g.add(1, nextId++, map, m.refs);
            maps.push_back(map);
        }
        for (size_t i = 0; i < c.mappings.size(); ++i)
            if (c.mappings[i].fetched) g.node(maps[i])->setFetched();
        TExportDispatcher dispatcher(&g.graph);
        dispatcher.setClientMode(IDClientType(1));
        for (size_t i = 0; i < maps.size(); ++i) {
            const TExportNode* n = g.node(maps[i]);
            ASSERT_EQ(c.loads[i], static_cast<int64_t>(n->getNumberOfObjectsTofetch()) -
                                      static_cast<int64_t>(n->getNumberOfObjectsToDelete()));
        }
        std::vector<std::vector<uint32_t>> batches = dspRun(dispatcher);
        ASSERT_GE(batches.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(std::vector<uint32_t>{100 + c.expected[i]}, batches[i]) << "batch " << i;
    }
}

// Mappings sharing sources; after each batch the sources of the mapping handed out are fetched
// and released as the caches would, which lowers the loads of the other mappings that use them,
// also of mappings far down the list. Every choice must be the one a full pass over the waiting
// mappings in list order makes with the loads of that moment.
TEST(ExportDispatcher, TheChoiceFollowsLoadsThatFallDuringTheExport) {
    for (uint32_t seed : {1u, 7u, 42u}) {
        SCOPED_TRACE(seed);
        uint32_t state = seed;
        auto next = [&state](uint32_t bound) {
            state = state * 1103515245u + 12345u;
            return (state >> 16) % bound;
        };
        DspGraph g;
        std::vector<TExportDep*> sources;
        for (uint32_t i = 0; i < 25; ++i) sources.push_back(g.add(1, 5000 + i, nullptr, next(3)));
        std::vector<TExportDep*> maps;
        std::vector<std::vector<TExportDep*>> uses;
        for (uint32_t i = 0; i < 40; ++i) {
            maps.push_back(g.add(21, 100 + i, nullptr, next(2)));
            uses.emplace_back();
            for (uint32_t k = 1 + next(4); k > 0; --k) {
                TExportDep* source = sources[next(sources.size())];
                if (std::find(uses.back().begin(), uses.back().end(), source) != uses.back().end()) continue;
                g.link(source, maps.back());
                uses.back().push_back(source);
            }
        }
        TExportDispatcher dispatcher(&g.graph);
        dispatcher.setClientMode(IDClientType(1));
        std::vector<int64_t> firstLoads;
        for (TExportDep* map : maps)
            firstLoads.push_back(static_cast<int64_t>(g.node(map)->getNumberOfObjectsTofetch()) -
                                 static_cast<int64_t>(g.node(map)->getNumberOfObjectsToDelete()));
        int movedByLoads = 0;
        TExportNodeList batch(4);
        for (size_t step = 0; step < maps.size(); ++step) {
            TExportNodeList waiting(64);
            size_t byFirstLoads = maps.size();
            for (size_t i = 0; i < maps.size(); ++i) {
                if (g.node(maps[i])->isExported()) continue;
                waiting.append(g.node(maps[i]));
                if (byFirstLoads == maps.size() || firstLoads[i] < firstLoads[byFirstLoads]) byFirstLoads = i;
            }
            const TExportNode* expected = TExportDispatcher::getNextExportObjectFrom(waiting);
            ASSERT_NE(nullptr, expected);
            if (expected != g.node(maps[byFirstLoads])) ++movedByLoads;
            ASSERT_EQ(0, dispatcher.getNextExportObjects(&batch));
            ASSERT_EQ(1u, batch.entries()) << "step " << step;
            ASSERT_EQ(expected, batch[0]) << "step " << step;
            const size_t chosen = batch[0]->getObject()->getObjectId() - 100;
            for (TExportDep* source : uses[chosen]) {
                g.node(source)->setFetched();
                if (g.node(source)->getRefCount() > 0) g.node(source)->decrementRefCount();
            }
            batch[0]->setFetched();
            dispatcher.markObjectsExported(&batch);
        }
        // Each mapping went once; what follows are the sources no mapping took along.
        for (const std::vector<uint32_t>& rest : dspRun(dispatcher))
            for (uint32_t id : rest) EXPECT_GE(id, 5000u);
        EXPECT_GT(movedByLoads, 0) << "the loads never changed a choice";
    }
}

TEST(ExportDispatcher, AWorkflowFollowsItsWorkletEachSessionItsTasksAndSchedulers) {
    DspGraph g;
    TExportDep* workflow = g.add(71, 1);
    g.add(70, 2, workflow);
    g.add(68, 3, workflow);
    g.add(68, 4, workflow);
    g.add(58, 5, workflow);
    g.add(69, 6, workflow);
    TExportDispatcher dispatcher(&g.graph);
    dispatcher.setClientMode(IDClientType(4));
    const std::vector<std::vector<uint32_t>> expected = {{2}, {3}, {4}, {5}, {6}, {1}};
    EXPECT_EQ(expected, dspRun(dispatcher));
}

TEST(ExportDispatcher, AWorkletHasNoSchedulerKind) {
    RefAssertScope asserts;
    DspGraph g;
    TExportDep* worklet = g.add(70, 1);
    g.add(58, 2, worklet);
    g.add(69, 3, worklet);
    TExportDispatcher dispatcher(&g.graph);
    dispatcher.setClientMode(IDClientType(4));
    // The scheduler goes with the worklet: a worklet's scheduler kind is never collected.
    const std::vector<std::vector<uint32_t>> expected = {{2}, {1}};
    EXPECT_EQ(expected, dspRun(dispatcher));
    EXPECT_EQ(0u, asserts.count());
}

struct DspKindCase {
    uint32_t clientKind;
    std::set<uint32_t> handedOut;
};

TEST(ExportDispatcher, EachClientKindCollectsOnlyItsOwnKinds) {
    const std::vector<DspKindCase> cases = {
        {1, {21, 44, 23, 1, 2}},
        {2, {71, 70, 68, 58, 69, 72}},
        {4, {71, 70, 68, 58, 69, 72, 21, 44, 23, 1, 2}},
    };
    for (const DspKindCase& c : cases) {
        SCOPED_TRACE(c.clientKind);
        DspGraph g;
        const uint32_t types[] = {71, 70, 68, 58, 69, 72, 21, 44, 23, 1, 2};
        for (uint32_t i = 0; i < std::size(types); ++i) g.add(types[i], 10 + i);
        TExportDispatcher dispatcher(&g.graph);
        dispatcher.setClientMode(IDClientType(c.clientKind));
        std::set<uint32_t> seen;
        TExportNodeList batch(8);
        for (int guard = 0; guard < 100; ++guard) {
            ASSERT_EQ(0, dispatcher.getNextExportObjects(&batch));
            if (batch.isEmpty()) break;
            for (TExportNode* node : batch) seen.insert(node->getObject()->getObjectType());
            dispatcher.markObjectsExported(&batch);
        }
        EXPECT_EQ(c.handedOut, seen);
    }
}

// A client kind without an order hands nothing out: that is a failure, not a graph done, or the
// export would write an empty document.
TEST(ExportDispatcher, AClientKindWithoutAnOrderFails) {
    for (const uint32_t kind : {0u, 3u, 5u}) {
        SCOPED_TRACE(kind);
        DspGraph g;
        g.add(1, 10);
        TExportDispatcher dispatcher(&g.graph);
        dispatcher.setClientMode(IDClientType(kind));
        RefAssertScope asserts;
        TExportNodeList batch(8);
        EXPECT_EQ(-1, dispatcher.getNextExportObjects(&batch));
        EXPECT_TRUE(batch.isEmpty());
    }
}

TEST(ExportDispatcher, ADependentAlreadyWrittenIsNotHandedOutAndFoldersFollowInTurn) {
    DspGraph g;
    TExportDep* mapping = g.add(21, 1);
    TExportDep* shared = g.add(1, 2);  // a source listed in its folder and used by the mapping
    g.link(shared, mapping);
    g.add(1, 3);
    g.add(2, 4, nullptr, 0, kDspFolder + 1);
    TExportDispatcher dispatcher(&g.graph);
    dispatcher.setClientMode(IDClientType(4));
    TExportNodeList batch(8);
    ASSERT_EQ(0, dispatcher.getNextExportObjects(&batch));
    ASSERT_EQ(1u, batch.entries());
    EXPECT_EQ(1u, batch[0]->getObject()->getObjectId());
    EXPECT_EQ(kDspFolder, dispatcher.getCurrentFolderId());
    TExportNodeList dependents(4);
    dependents.append(g.node(shared));
    dispatcher.markObjectsExported(&dependents);
    dispatcher.markObjectsExported(&batch);
    ASSERT_EQ(0, dispatcher.getNextExportObjects(&batch));
    ASSERT_EQ(1u, batch.entries());
    EXPECT_EQ(3u, batch[0]->getObject()->getObjectId());
    dispatcher.markObjectsExported(&batch);
    ASSERT_EQ(0, dispatcher.getNextExportObjects(&batch));
    ASSERT_EQ(1u, batch.entries());
    EXPECT_EQ(4u, batch[0]->getObject()->getObjectId());
    EXPECT_EQ(kDspFolder + 1, dispatcher.getCurrentFolderId());
    dispatcher.markObjectsExported(&batch);
    ASSERT_EQ(0, dispatcher.getNextExportObjects(&batch));
    EXPECT_TRUE(batch.isEmpty());
}

}  // namespace
