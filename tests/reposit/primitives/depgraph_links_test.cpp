// Taking links out of dependency graphs whose nodes have long lists of children or parents (a
// folder of thousands of objects, a source that every mapping uses): the graph finds a link's
// place without walking the long list from the front, and must end with exactly the lists a plain
// walk from the front gives, duplicate links included. A model of plain id lists, changed by
// such walks, is the reference.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "reposit/primitives/tdepgrph.h"
#include "tests/host/refassert.h"
#include "tests/reposit/primitives/depgraph_inspector.h"

namespace {

constexpr uint32_t kLinksFolder = 29;
constexpr uint32_t kLinksSource = 1;
constexpr uint32_t kLinksMapping = 21;
constexpr uint32_t kLinksSession = 68;
constexpr uint32_t kLinksWorkflow = 71;
constexpr uint32_t kLinksTask = 82;

using Key = uint64_t;

Key keyOf(const TGraphNode* node) {
    const TDependency* object = node->getObject();
    return (static_cast<Key>(object->getObjectType()) << 40) |
           (static_cast<Key>(object->getInstanceId()) << 20) | object->getObjectId();
}

TExportDep* linksRec(uint32_t type, uint32_t id, uint32_t instance = 0) {
    auto* record = new TExportDep(1, type, id, 1);
    record->setInstanceId(instance);
    return record;
}

// The graph as lists of ids, changed by walking the lists from the front as the operations are
// described.
struct LinkModel {
    struct Entry {
        std::vector<Key> children, parents;
        uint32_t count = 0;
    };
    std::map<Key, Entry> nodes;

    static LinkModel of(const TDepGraph& graph) {
        LinkModel model;
        for (const TGraphNode* node : TDepGraphInspector::nodes(graph)) {
            Entry& entry = model.nodes[keyOf(node)];
            RWTValOrderedVector<TGraphNode*> list;
            node->getChildren(list);
            for (const TGraphNode* child : list) entry.children.push_back(keyOf(child));
            list.clear();
            node->getParents(list);
            for (const TGraphNode* parent : list) entry.parents.push_back(keyOf(parent));
            entry.count = node->getObject()->getRefCount();
        }
        return model;
    }
    static void eraseFirst(std::vector<Key>& list, Key key) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == key) {
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }
    static bool contains(const std::vector<Key>& list, Key key) {
        for (Key k : list)
            if (k == key) return true;
        return false;
    }
    void link(Key parent, Key child) {
        nodes[parent].children.push_back(child);
        nodes[child].parents.push_back(parent);
        ++nodes[child].count;
    }
    void unlink(Key parent, Key child) {
        eraseFirst(nodes[parent].children, child);
        eraseFirst(nodes[child].parents, parent);
        --nodes[child].count;
    }
    void removeFolderParent(Key node) {
        std::vector<Key>& parents = nodes[node].parents;
        for (size_t i = parents.size(); i-- > 0;) {
            if (parents[i] >> 40 != kLinksFolder) continue;
            eraseFirst(nodes[parents[i]].children, node);
            parents.erase(parents.begin() + static_cast<std::ptrdiff_t>(i));
            --nodes[node].count;
            return;
        }
    }
    void removeSessionInstance(Key s) {
        Entry& instance = nodes[s];
        for (size_t i = instance.children.size(); i-- > 0;) {
            Entry& child = nodes[instance.children[i]];
            while (contains(child.parents, s)) {
                eraseFirst(child.parents, s);
                --child.count;
            }
        }
        for (Key p : instance.parents) {
            for (size_t i = instance.children.size(); i-- > 0;) {
                const Key c = instance.children[i];
                if (contains(nodes[p].children, c)) continue;
                link(p, c);
            }
            std::vector<Key>& kids = nodes[p].children;
            std::vector<Key> kept;
            for (Key k : kids)
                if (k != s) kept.push_back(k);
            kids.swap(kept);
        }
        nodes.erase(s);
    }
};

void expectSame(const TDepGraph& graph, const LinkModel& model) {
    const LinkModel now = LinkModel::of(graph);
    ASSERT_EQ(now.nodes.size(), model.nodes.size());
    for (const auto& [key, entry] : model.nodes) {
        SCOPED_TRACE(key);
        const auto found = now.nodes.find(key);
        ASSERT_NE(found, now.nodes.end());
        EXPECT_EQ(found->second.children, entry.children);
        EXPECT_EQ(found->second.parents, entry.parents);
        EXPECT_EQ(found->second.count, entry.count);
    }
}

// A folder with many objects, a source below every mapping, and duplicate links added by hand,
// so that a link taken out is sometimes one of two equal ones.
struct HubGraph {
    TDepGraph graph;
    std::vector<TGraphNode*> objects;
    TGraphNode* source = nullptr;

    explicit HubGraph(std::mt19937& random) {
        TExportDep* shared = linksRec(kLinksSource, 1);
        EXPECT_EQ(graph.addObject(shared, nullptr), 0);
        for (uint32_t id = 1; id <= 120; ++id) {
            TExportDep* mapping = linksRec(kLinksMapping, id);
            EXPECT_EQ(graph.addObject(mapping, nullptr), 0);
            EXPECT_EQ(graph.addObject(shared, mapping), 0);
        }
        // The mappings; the source is never made a parent, so that taking it out cascades to
        // nothing.
        for (TGraphNode* node : TDepGraphInspector::nodes(graph))
            if (node->getObject()->getObjectType() == kLinksMapping) objects.push_back(node);
        source = graph.findNode(shared);
        TGraphNode* folder = graph.getFolderNode(1);
        for (int i = 0; i < 40; ++i) {
            TGraphNode* node = objects[random() % objects.size()];
            TGraphNode* parent = random() % 2 ? folder : objects[random() % objects.size()];
            if (parent != node) parent->addChildNode(node);
        }
        for (int i = 0; i < 20; ++i) objects[random() % objects.size()]->addChildNode(source);
    }
};

TEST(DepGraphLinks, TakingLinksOutOfLongListsMatchesAWalkFromTheFront) {
    RefAssertScope asserts;
    std::mt19937 random(20261216);
    for (int round = 0; round < 3; ++round) {
        HubGraph hub(random);
        LinkModel model = LinkModel::of(hub.graph);
        for (int step = 0; step < 300; ++step) {
            SCOPED_TRACE(step);
            TGraphNode* node = random() % 5 ? hub.objects[random() % hub.objects.size()] : hub.source;
            switch (random() % 3) {
                case 0:
                    node->removeFolderParent();
                    model.removeFolderParent(keyOf(node));
                    break;
                case 1: {
                    // Only links whose child keeps another parent: the cascade is not what is
                    // looked at here.
                    RWTValOrderedVector<TGraphNode*> kids;
                    node->getChildren(kids);
                    if (kids.isEmpty()) break;
                    TGraphNode* child = kids[random() % kids.entries()];
                    if (child->getObject()->getRefCount() < 2) break;
                    const Key parentKey = keyOf(node), childKey = keyOf(child);
                    node->removeChildNode(child, nullptr);
                    model.unlink(parentKey, childKey);
                    break;
                }
                default: {
                    TGraphNode* parent =
                        random() % 3 ? hub.graph.getFolderNode(1) : hub.objects[random() % 8];
                    TGraphNode* child = random() % 2 ? hub.source : node;
                    if (parent == child) break;
                    parent->addChildNode(child);
                    model.link(keyOf(parent), keyOf(child));
                    break;
                }
            }
            expectSame(hub.graph, model);
            if (::testing::Test::HasFailure()) return;
        }
        // removeNode takes every link of a node with many parents out, from the last parent.
        TGraphNode* source = hub.source;
        const Key sourceKey = keyOf(source);
        for (Key parent : std::vector<Key>(model.nodes[sourceKey].parents))
            model.eraseFirst(model.nodes[parent].children, sourceKey);
        model.nodes.erase(sourceKey);
        TDependency* record = source->getObject();
        hub.graph.removeNode(source, nullptr);
        delete source;
        delete record;
        expectSame(hub.graph, model);
    }
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(DepGraphLinks, SessionInstancesWithManyTasksAreSplicedAsAWalkFromTheFrontDoes) {
    RefAssertScope asserts;
    TDepGraph graph;
    TExportDep* workflow = linksRec(kLinksWorkflow, 1);
    TExportDep* other = linksRec(kLinksWorkflow, 2);
    EXPECT_EQ(graph.addObject(workflow, nullptr), 0);
    EXPECT_EQ(graph.addObject(other, nullptr), 0);
    // Tasks the workflow links already, and instances with more tasks than a short list, some
    // tasks shared between instances and one instance under both workflows.
    for (uint32_t t = 1; t <= 6; ++t) EXPECT_EQ(graph.addObject(linksRec(kLinksTask, t), workflow), 0);
    for (uint32_t s = 1; s <= 3; ++s) {
        TExportDep* instance = linksRec(kLinksSession, s, 10 + s);
        EXPECT_EQ(graph.addObject(instance, workflow), 0);
        if (s == 2) EXPECT_EQ(graph.addObject(instance, other), 0);
        for (uint32_t t = 1; t <= 14; ++t) {
            TExportDep* task = linksRec(kLinksTask, (s * 5 + t) % 24 + 1);
            EXPECT_EQ(graph.addObject(task, instance), 0);
            if (graph.findObject(task) != task) delete task;
        }
    }
    // A duplicate link below an instance.
    std::unique_ptr<TDependency> instanceProbe(linksRec(kLinksSession, 3, 13));
    std::unique_ptr<TDependency> taskProbe(linksRec(kLinksTask, 1));
    TGraphNode* doubled = graph.findNode(instanceProbe.get());
    ASSERT_NE(doubled, nullptr);
    doubled->addChildNode(graph.findNode(taskProbe.get()));

    LinkModel model = LinkModel::of(graph);
    for (const TGraphNode* node : TDepGraphInspector::nodes(graph)) {
        const TDependency* object = node->getObject();
        if (object->getObjectType() == kLinksSession && object->getInstanceId() != 0)
            model.removeSessionInstance(keyOf(node));
    }
    graph.removeSessionInstances();
    expectSame(graph, model);
    EXPECT_EQ(asserts.count(), 0u);
}

}  // namespace
