// A whole folder exported from a repository that keeps its objects: the dependency graph comes from
// what the repository stores, so the document writes every object after everything it uses, and
// the dispatcher's numbers are those of the built graph.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/export/expfeedback.h"
#include "reposit/export/expmgr.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"

namespace {

// What the graph held when dispatching began: per object name, its node's numbers and the names
// of the reusable objects of its folder it uses.
struct NodeSeen {
    unsigned type = 0;
    uint32_t level = 0, toFetch = 0, toDelete = 0;
    std::vector<std::string> uses;
};

struct GraphRecorder : TExportFeedBack {
    std::map<std::string, NodeSeen> nodes;
    std::vector<std::string> trouble;
    void updateProgress(int kind, TDependency* record, int, const QvUString& text) override {
        if (kind == 7 || kind == 10)
            trouble.push_back(std::to_string(kind) + " " +
                              (record ? record->getObjectName().toUtf8() : std::string()) + " " +
                              text.toUtf8());
    }
    void beginExportRep(TDepGraph* graph) override {
        RWTPtrOrderedVector<TDependency> records(16);
        graph->getAllObjects(&records);
        for (TDependency* record : records) {
            auto* node = dynamic_cast<TExportNode*>(graph->findNode(record));
            if (node == nullptr || record->getObjectType() == 29) continue;
            NodeSeen& seen = nodes[record->getObjectName().toUtf8()];
            seen.type = record->getObjectType();
            seen.level = node->getNodeLevel();
            seen.toFetch = node->getNumberOfObjectsTofetch();
            seen.toDelete = node->getNumberOfObjectsToDelete();
            RWTValOrderedVector<TGraphNode*> children(4);
            node->getChildren(children);
            for (TGraphNode* child : children)
                if (child->getObject() != nullptr)
                    seen.uses.push_back(child->getObject()->getObjectName().toUtf8());
        }
        records.clear();  // the graph's
    }
};

// Exports the whole sample folder, as the folder client does, from a repository that keeps its
// objects and was told nothing about their dependencies.
struct OrderRun {
    std::string text;
    GraphRecorder graph;
    std::vector<RefAssertReport> misuse;
    std::vector<RefCall> calls;           // the host calls the export made
    std::map<std::string, unsigned> ids;  // per saved object's name, its id
    int result = -1;

    OrderRun() {
        RefCallbackScope callbacks;
        RefMessageRecorder::reset();
        RefMessageRecorder::setClientKind(6);
        NRTS registry;  // outlives the host that borrows it
        TRefRepository host(u"Sample");
        if (host.open("", 1, &registry) != 0) {
            ADD_FAILURE() << "opening the host";
            return;
        }
        SampleFolder folder;
        std::string why;
        if (buildSampleFolder(host, u"Sales", 0, folder, why) != 0) {
            ADD_FAILURE() << why;
            return;
        }
        for (const TRepositObject* object : folder.made)
            ids[object->getDispName().toUtf8()] = object->getObjectId();
        const size_t callsBefore = host.calls().size();
        RefAssertScope asserts;
        {
            TExportConfig config;
            config.setDefaultOptions();
            zostrstream out;
            TExportManager manager(&host, &config, nullptr, &graph);
            EXPECT_EQ(0, manager.initialize(1, QvUString(), QvUString(), &out));
            RWTValOrderedVector<TRepositObject*> objects;
            for (TRepositObject* object : folder.made) objects.append(object);
            manager.addToExport(objects);
            result = manager.performExport();
            text = out.str().toUtf8();
        }
        misuse = asserts.reports();
        calls.assign(host.calls().begin() + static_cast<std::ptrdiff_t>(callsBefore), host.calls().end());
        RefMessageRecorder::reset();
    }
    // How many times the export called the host's `name` on the object of that id.
    size_t fetches(const std::string& name, size_t idArg, const std::string& object) const {
        const std::string id = std::to_string(ids.at(object));
        return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const RefCall& call) {
            return call.name == name && call.args.size() > idArg && call.args[idArg] == id;
        }));
    }
    // Where the object's own element opens in the document; npos when it is not written.
    size_t at(const std::string& element, const std::string& name) const {
        return text.find("<" + element + " NAME =\"" + name + "\"");
    }
};

// The folder's objects and the element each is written as.
const std::map<std::string, std::string> kElementOf = {
    {"ORDERS", "SOURCE"},
    {"ORDERS_FILE", "SOURCE"},
    {"ORDERS_COLS", "SOURCE"},
    {"ORDERS_OUT", "TARGET"},
    {"EXP_TOTAL", "TRANSFORMATION"},
    {"MPLT_CLEAN", "MAPPLET"},
    {"m_orders", "MAPPING"},
    {"default_session_config", "CONFIG"},
    {"s_m_orders", "SESSION"},
    {"sch_orders", "SCHEDULER"},
    {"wl_orders", "WORKLET"},
    {"wf_orders", "WORKFLOW"},
};

// What each object of the sample folder uses among the folder's reusable objects.
const std::vector<std::pair<std::string, std::vector<std::string>>> kUses = {
    {"m_orders", {"ORDERS", "ORDERS_OUT", "EXP_TOTAL", "MPLT_CLEAN"}},
    {"s_m_orders", {"m_orders", "default_session_config"}},
    {"wl_orders", {"s_m_orders"}},
    {"wf_orders", {"wl_orders", "sch_orders"}},
};

TEST(ExportOrder, AFolderIsWrittenWithEverythingAnObjectUsesBeforeIt) {
    OrderRun run;
    ASSERT_EQ(0, run.result);
    for (const std::string& line : run.graph.trouble) ADD_FAILURE() << "export trouble: " << line;
    for (const RefAssertReport& report : run.misuse)
        ADD_FAILURE() << "misuse reported at " << report.file << ":" << report.line;
    for (const auto& [name, element] : kElementOf)
        EXPECT_NE(run.at(element, name), std::string::npos) << name << " is not written";
    for (const auto& [user, used] : kUses) {
        const size_t userAt = run.at(kElementOf.at(user), user);
        for (const std::string& name : used)
            EXPECT_LT(run.at(kElementOf.at(name), name), userAt) << user << " is written before " << name;
    }
}

// The graph the repository built names what the folder's objects use, and everything a node of
// the graph uses is written before it.
TEST(ExportOrder, TheGraphHoldsWhatTheStoredObjectsUseAndTheDocumentFollowsIt) {
    OrderRun run;
    ASSERT_EQ(0, run.result);
    for (const auto& [user, used] : kUses) {
        ASSERT_EQ(run.graph.nodes.count(user), 1u) << user;
        const std::vector<std::string>& held = run.graph.nodes.at(user).uses;
        for (const std::string& name : used)
            EXPECT_TRUE(std::find(held.begin(), held.end(), name) != held.end()) << user << " uses " << name;
    }
    for (const auto& [user, seen] : run.graph.nodes) {
        if (kElementOf.count(user) == 0) continue;
        const size_t userAt = run.at(kElementOf.at(user), user);
        for (const std::string& name : seen.uses) {
            if (kElementOf.count(name) == 0) continue;
            EXPECT_LT(run.at(kElementOf.at(name), name), userAt) << user << " is written before " << name;
        }
    }
}

// The dispatcher ranks candidates by the numbers of the graph it dispatches: they are computed
// once the graph is built. Nothing is fetched yet, so every object counts itself; an object counts
// what it uses as well; a workflow is at level 1 and a worklet it runs one deeper.
TEST(ExportOrder, TheDispatcherNumbersAreThoseOfTheBuiltGraph) {
    OrderRun run;
    ASSERT_EQ(0, run.result);
    for (const auto& [name, seen] : run.graph.nodes) {
        EXPECT_GE(seen.toFetch, 1u) << name;
        const uint32_t expected = name == "wf_orders" ? 1 : name == "wl_orders" ? 2 : 0;
        EXPECT_EQ(seen.level, expected) << name;
    }
    for (const auto& [user, used] : kUses) {
        ASSERT_EQ(run.graph.nodes.count(user), 1u) << user;
        for (const std::string& name : used) {
            ASSERT_EQ(run.graph.nodes.count(name), 1u) << name;
            EXPECT_GT(run.graph.nodes.at(user).toFetch, run.graph.nodes.at(name).toFetch)
                << user << " " << name;
        }
    }
}

// Building the graph names what an object uses from the rows the repository keeps: the object
// itself is read once, when it is written.
TEST(ExportOrder, EachMappingAndSessionIsReadOnce) {
    OrderRun run;
    ASSERT_EQ(0, run.result);
    EXPECT_EQ(run.fetches("fetchMappingInfo", 0, "m_orders"), 1u);
    EXPECT_EQ(run.fetches("fetchTask", 1, "s_m_orders"), 1u);
    EXPECT_EQ(run.fetches("fetchTask", 1, "wf_orders"), 1u);
}

}  // namespace
