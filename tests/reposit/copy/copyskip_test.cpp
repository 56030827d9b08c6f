// Skip decisions of the copy: whether a node should be skipped (a skipped root below a root, or
// no parent that takes a part along) and whether it may be (a root with no root above it that goes
// into the target), followed through option changes, new roots, merged nodes and sort orders.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/primitives/tcopygph.h"
#include "tests/reposit/primitives/copygraph_test.h"

namespace {

// A copy client with a fresh graph over objects named by one letter.
struct SkipSetup {
    SkipSetup() {
        source.setProjId(3);
        target.setProjId(4);
        client.setSourceCopyCacheMgr(&sourceCache);
        client.setTargetCopyCacheMgr(&targetCache);
        client.initializeToCopy();
    }
    TCopyGraph& graph() { return *client.getCopyGraph(); }
    GraphObject* object(char name, uint32_t id = 0) {
        auto& held = objects[name];
        if (!held) {
            const char16_t text[2] = {char16_t(name), 0};
            held = std::make_unique<GraphObject>(2, id != 0 ? id : uint32_t(name), text);
            held->m_reusable = 1;
        }
        return held.get();
    }
    TCopyGraphNode* node(char name) { return graph().findNode(object(name), nullptr); }

    PlaceRepository source{u"src"};
    PlaceRepository target{u"tgt"};
    CopyFolderCache sourceCache{&source, 3};
    CopyFolderCache targetCache{&target, 4};
    std::map<char, std::unique_ptr<GraphObject>> objects;
    TCopyObjects client;
};

TCopyGraphNode::eCopyOption optionOf(char code) {
    static const std::map<char, TCopyGraphNode::eCopyOption> options = {
        {'U', TCopyGraphNode::Undecided}, {'S', TCopyGraphNode::Skipped}, {'C', TCopyGraphNode::Copied},
        {'R', TCopyGraphNode::Replaced},  {'E', TCopyGraphNode::Reused},  {'H', TCopyGraphNode::Chosen},
        {'A', TCopyGraphNode::Appended},
    };
    const auto found = options.find(code);
    EXPECT_TRUE(found != options.end()) << code;
    return found != options.end() ? found->second : TCopyGraphNode::Undecided;
}

// One step: roots added, options set ("bS aC"), the sort order, then the nodes expected to answer
// 1 to each question; every other node of the graph answers 0.
struct SkipStep {
    const char* add;
    const char* options;
    uint32_t order;
    const char* should;
    const char* may;
};

struct SkipCase {
    const char* name;
    const char* edges;  // "ab cd": a holds b, c holds d
    const char* twins;  // "pq": q stands for the same object as p (same id), merged with it
    std::vector<SkipStep> steps;
};

TEST(CopySkipDecisions, AnswersFollowTheGraphAndEveryChange) {
    const SkipCase cases[] = {
        {"chain of roots",
         "ab bc cd za",
         "",
         {
             {"abcd", "", 1, "", "abcd"},
             {"", "dS", 1, "abc", "abcd"},
             {"", "aC", 1, "abc", "a"},
             {"", "aU", 1, "abc", "abcd"},  // a taken back: its roots below may be skipped again
             {"", "dU bR", 1, "", "ab"},
             {"", "cS", 2, "ab", "ab"},  // each root was put at the top when it was named
             {"", "", 1, "ab", "ab"},
             {"z", "", 1, "zab", "zab"},   // a new root above the chain
             {"", "", 2, "zab", "zabcd"},  // which pushes the others below the top level
             {"", "zC", 1, "zab", "z"},
             {"", "cU", 1, "", "z"},
         }},
        {"diamond over a shared root",
         "ab ac bd cd",
         "",
         {
             {"ad", "", 1, "", "ad"},
             {"", "dS", 1, "a", "ad"},
             {"", "aC", 1, "a", "a"},
             {"", "aS", 1, "abc", "ad"},  // nothing above the parts takes them along
             {"", "aE", 1, "abc", "a"},
             {"", "bC", 1, "abc", "a"},  // a part follows its parents, not its own option
             {"", "dC bU aU", 1, "", "ad"},
         }},
        {"roots sharing a part with a root below",
         "ah bh ch hr hx",
         "",
         {
             {"abcr", "", 1, "", "abcr"},
             {"", "rS", 1, "abc", "abcr"},
             {"", "bC", 1, "abc", "abc"},
             {"", "bU hC", 1, "abc", "abcr"},  // h is below the top level: it does not hold r back
             {"", "", 2, "abc", "abcr"},
             {"", "hU bH", 1, "abc", "abc"},
             {"", "rA", 1, "", "abc"},
             {"", "bU rE", 1, "", "abcr"},
         }},
        {"merged parts",
         "ap bq px qy",
         "pq",
         {
             {"aby", "", 1, "", "aby"},
             {"", "yS", 1, "ab", "aby"},  // a reaches y through p's twin
             {"", "aC", 1, "ab", "ab"},   // and y has a above it through the twin as well
             {"", "yU aU bA", 1, "", "ab"},
             {"", "bS", 1, "", "aby"},
             {"", "xS", 1, "", "aby"},  // x is no root
         }},
    };
    for (const SkipCase& c : cases) {
        SkipSetup s;
        std::string letters;
        auto note = [&](char name) {
            if (letters.find(name) == std::string::npos) letters += name;
        };
        for (const char* p = c.twins; p[0] && p[1]; p += 2) s.object(p[1], s.object(p[0])->m_id);
        for (const char* p = c.edges; *p; ++p) {
            if (*p == ' ') continue;
            s.object(p[0])->depends(s.object(p[1]));
            note(p[0]);
            note(p[1]);
            ++p;
        }
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const SkipStep& step = c.steps[i];
            for (const char* p = step.add; *p; ++p) ASSERT_EQ(s.graph().addObject(s.object(*p), 0), 1);
            if (*step.add && *c.twins) {
                s.graph().mergeObjects();
                ASSERT_NE(s.node(c.twins[0])->getMergeList(), nullptr) << c.name;
                ASSERT_EQ(s.node(c.twins[0])->getMergeList(), s.node(c.twins[1])->getMergeList());
            }
            for (const char* p = step.options; *p; ++p) {
                if (*p == ' ') continue;
                ASSERT_NE(s.node(p[0]), nullptr) << c.name << " step " << i;
                s.node(p[0])->setCopyOption(optionOf(p[1]));
                ++p;
            }
            s.graph().setSortOrder(step.order);
            // Asked twice, from both ends, so that an answer kept from an earlier question is read.
            for (int round = 0; round < 2; ++round) {
                for (size_t k = 0; k < letters.size(); ++k) {
                    const char name = round == 0 ? letters[k] : letters[letters.size() - 1 - k];
                    TCopyGraphNode* node = s.node(name);
                    if (node == nullptr) continue;
                    const bool should = std::string(step.should).find(name) != std::string::npos;
                    const bool may = std::string(step.may).find(name) != std::string::npos;
                    EXPECT_EQ(s.client.shouldSkipNode(node), should ? 1 : 0)
                        << c.name << " step " << i << " should " << name;
                    EXPECT_EQ(s.client.canSkipNode(node), may ? 1 : 0)
                        << c.name << " step " << i << " may " << name;
                }
            }
            // The roots listed together: a skipped one that may not be skipped refuses the list.
            TCopyNodeList roots;
            bool refused = false;
            for (char name : letters) {
                TCopyGraphNode* node = s.node(name);
                if (node == nullptr || !node->isRoot()) continue;
                roots.append(node);
                refused = refused || (node->getCopyOption() == TCopyGraphNode::Skipped &&
                                      std::string(step.may).find(name) == std::string::npos);
            }
            EXPECT_EQ(s.client.verifySkipNodes(roots), refused ? 0 : 1) << c.name << " step " << i;
            s.graph().setSortOrder(TCopyGraph::SortByMinLevel);
        }
    }
}

// A round as a copy makes it over many roots, bottom first: each root is asked both questions and
// decided, and the skipped roots are verified at the end. Two shapes where asking walks far: a
// chain of roots, each holding the next, and a row of roots over one shared part that holds a
// second row of roots. The relatives looked at must stay a few per node, as they did not when
// each question walked the graph again.
TEST(CopySkipDecisions, ARoundOverManyRootsLooksAtEachRelativeAFewTimes) {
    constexpr size_t kRoots = 2000;
    for (const bool chain : {true, false}) {
        std::vector<std::unique_ptr<GraphObject>> made;  // outlives the graph
        SkipSetup s;
        auto make = [&](uint32_t type, uint32_t id) {
            made.push_back(std::make_unique<GraphObject>(type, id, u"obj"));
            return made.back().get();
        };
        std::vector<GraphObject*> roots;
        for (size_t i = 0; i < kRoots; ++i) roots.push_back(make(2, uint32_t(1000 + i)));
        if (chain) {
            for (size_t i = 0; i + 1 < kRoots; ++i) roots[i]->depends(roots[i + 1]);
        } else {
            GraphObject* shared = make(3, 500000);
            for (size_t i = 0; i < kRoots / 2; ++i) roots[i]->depends(shared);
            for (size_t i = kRoots / 2; i < kRoots; ++i) shared->depends(roots[i]);
        }
        for (GraphObject* root : roots) ASSERT_EQ(s.graph().addObject(root, 0), 1);
        TCopyNodeList listed;
        for (TCopyGraphNode* node : s.graph().getRootGraphNodes()) listed.append(node);
        ASSERT_EQ(listed.entries(), kRoots);
        const size_t nodes = s.graph().getAllGraphNodes().entries();

        const uint64_t before = TCopyGraph::relativesVisited();
        size_t skipped = 0;
        for (size_t j = 0; j < kRoots; ++j) {
            TCopyGraphNode* node = listed[kRoots - 1 - j];
            const int should = s.client.shouldSkipNode(node);
            const int may = s.client.canSkipNode(node);
            const bool skip = should || (may && j == 1);
            node->setCopyOption(skip ? TCopyGraphNode::Skipped : TCopyGraphNode::Copied);
            skipped += skip ? 1 : 0;
        }
        // The chain skips every root above the second from the bottom; the rows, that one and
        // every root of the upper row.
        EXPECT_EQ(skipped, chain ? kRoots - 1 : kRoots / 2 + 1) << (chain ? "chain" : "rows");
        EXPECT_EQ(s.client.verifySkipNodes(listed), 1) << (chain ? "chain" : "rows");
        // The top root taken after all: the skipped roots below it may no longer be skipped.
        listed[0]->setCopyOption(TCopyGraphNode::Copied);
        EXPECT_EQ(s.client.verifySkipNodes(listed), 0) << (chain ? "chain" : "rows");
        const uint64_t looked = TCopyGraph::relativesVisited() - before;
        EXPECT_LE(looked, 20 * nodes) << (chain ? "chain" : "rows");
    }
}

}  // namespace
