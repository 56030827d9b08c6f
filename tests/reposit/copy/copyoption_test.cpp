// Re-deciding what lies below a resolved node: the options and conflict records that each call
// leaves on small graphs, step after step, with the graph and the options changed between calls
// (roots named, parts added, options and copy flags set by hand), so that nothing a call learnt
// about the nodes outlives a change that affects them.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "reposit/copy/tcopyobj.h"
#include "reposit/primitives/tcopygph.h"
#include "tests/host/refassert.h"
#include "tests/reposit/primitives/copygraph_test.h"

namespace {

const std::map<char, TCopyGraphNode::eCopyOption> kOptions = {
    {'U', TCopyGraphNode::Undecided}, {'S', TCopyGraphNode::Skipped}, {'C', TCopyGraphNode::Copied},
    {'R', TCopyGraphNode::Replaced},  {'E', TCopyGraphNode::Reused},  {'H', TCopyGraphNode::Chosen},
    {'A', TCopyGraphNode::Appended},
};

char optionCode(uint32_t option) {
    for (const auto& [code, value] : kOptions)
        if (value == option) return code;
    return '?';
}

// A copy client in the given run mode over objects named by one letter; the letter's type comes
// from the case (2 unless named).
struct OptionSetup {
    OptionSetup(const std::map<char, uint32_t>& types, uint32_t runMode) : m_types(types) {
        source.setProjId(3);
        target.setProjId(4);
        client.setSourceCopyCacheMgr(&sourceCache);
        client.setTargetCopyCacheMgr(&targetCache);
        client.initializeToCopy();
        client.setRunMode(runMode);
    }
    TCopyGraph& graph() { return *client.getCopyGraph(); }
    GraphObject* object(char name) {
        auto& held = objects[name];
        if (!held) {
            const char16_t text[2] = {char16_t(name), 0};
            const auto type = m_types.find(name);
            held =
                std::make_unique<GraphObject>(type != m_types.end() ? type->second : 2, uint32_t(name), text);
        }
        return held.get();
    }
    TCopyGraphNode* node(char name) {
        TCopyGraphNode* found = graph().findNode(object(name), nullptr);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Every node by name: its option, then the types of its conflict records.
    std::string state() {
        std::string out;
        for (const auto& [name, object] : objects) {
            TCopyGraphNode* found = graph().findNode(object.get(), nullptr);
            if (found == nullptr) continue;
            if (!out.empty()) out += ' ';
            out += name;
            out += optionCode(found->getCopyOption());
            if (const TCopyConflictList* conflicts = found->getConflicts())
                for (const TCopyConflict* conflict : *conflicts)
                    out += '/' + std::to_string(conflict->getType()) + ':' +
                           std::to_string(conflict->getResolution());
        }
        return out;
    }

    // Runs one step's words: "aC" sets a's option, "a=2000" its copy flags (hex), "+a" names a
    // as a root, "ab" (lower case pair after '>') links a part: ">ab" makes b a part of a,
    // "!a" re-decides below a, "[ab]" below the list a, b, "~a" re-decides a alone.
    void run(const std::string& words) {
        std::istringstream in(words);
        std::string word;
        while (in >> word) {
            if (word[0] == '+') {
                EXPECT_EQ(graph().addObject(object(word[1]), 0), 1) << word;
            } else if (word[0] == '>') {
                object(word[1])->depends(object(word[2]));
                TCopyGraphNode* parent = node(word[1]);
                graph().clearGraphNodes(8);
                if (parent) EXPECT_EQ(parent->addAllChildren(), 1) << word;
            } else if (word[0] == '!') {
                if (TCopyGraphNode* below = node(word[1])) client.changeAllChildrenCopyOption(below);
            } else if (word[0] == '~') {
                if (TCopyGraphNode* one = node(word[1])) client.changeChildCopyOption(one);
            } else if (word[0] == '[') {
                TCopyNodeList list(4);
                for (size_t i = 1; i < word.size() && word[i] != ']'; ++i)
                    if (TCopyGraphNode* listed = node(word[i])) list.append(listed);
                client.changeAllChildrenCopyOption(list);
            } else if (word.size() > 2 && word[1] == '=') {
                if (TCopyGraphNode* flagged = node(word[0]))
                    flagged->setCopyFlags(static_cast<uint32_t>(std::stoul(word.substr(2), nullptr, 16)));
            } else {
                ASSERT_EQ(word.size(), 2u) << word;
                const auto option = kOptions.find(word[1]);
                ASSERT_TRUE(option != kOptions.end()) << word;
                if (TCopyGraphNode* decided = node(word[0])) decided->setCopyOption(option->second);
            }
        }
    }

    PlaceRepository source{u"src"};
    PlaceRepository target{u"tgt"};
    CopyFolderCache sourceCache{&source, 3};
    CopyFolderCache targetCache{&target, 4};
    std::map<char, uint32_t> m_types;
    std::map<char, std::unique_ptr<GraphObject>> objects;
    TCopyObjects client;
};

struct OptionStep {
    const char* words;
    const char* expected;  // state() afterwards in interactive mode, which records conflicts
};

// The state expected outside interactive mode: the same options, no conflict records.
std::string withoutRecords(const std::string& state) {
    std::string out;
    bool skipping = false;
    for (char c : state) {
        if (c == '/') skipping = true;
        if (c == ' ') skipping = false;
        if (!skipping) out += c;
    }
    return out;
}

struct OptionCase {
    const char* name;
    std::map<char, uint32_t> types;
    const char* edges;  // "ab cd": a holds b, c holds d
    const char* roots;
    std::vector<OptionStep> steps;
};

TEST(CopyChildOptions, ReDecidingBelowANodeLeavesTheSameOptionsAfterEveryChange) {
    const OptionCase cases[] = {
        {"chain resolved from the top",
         {},
         "ab bc cd de",
         "a",
         {
             {"aC !a", "aC bU cU dU eU"},
             {"bC !b", "aC bC cU dU eU"},
             {"cS !c", "aC bC cS dS/256:16 eS/256:16"},
             {"dC !d", "aC bC cS dC/256:16 eU/2048:2"},
             {"cC !b", "aC bC cC dC/256:16 eU/2048:2"},
             {"aS !a", "aS bS/256:16 cS/256:16 dS/256:16 eS/256:16"},
             {"aU !a", "aU bU/2048:2 cU/2048:2 dU/2048:2 eU/2048:2"},
             {"aC bC !a", "aC bC/2048:2 cU/2048:2 dU/2048:2 eU/2048:2"},
         }},
        {"chain of roots",
         {},
         "ab bc cd",
         "abcd",
         {
             {"aC !a", "aC bU cU dU"},
             {"dS !a", "aC bU cU dS"},
             {"bS !a", "aC bS cU dS"},
             {"bC cS !b", "aC bC cS dS"},
             {"dU !a", "aC bC cS dU"},
         }},
        {"diamond",
         {},
         "ab ac bd cd de",
         "a",
         {
             {"aC !a", "aC bU cU dU eU"},
             {"bS cS !a", "aC bU/2048:2 cU/2048:2 dU eU"},
             {"bC !b", "aC bC/2048:2 cU/2048:2 dU eU"},
             {"bS !a", "aC bU/2048:2 cU/2048:2 dU eU"},
             {"cC !c", "aC bU/2048:2 cC/2048:2 dU eU"},
             {"aS bU cU !a", "aS bS/256:16 cS/256:16 dS/256:16 eS/256:16"},
         }},
        {"shared children under two roots",
         {},
         "ac bc cd ce",
         "ab",
         {
             {"aC !a", "aC bU cU dU eU"},
             {"bS !b", "aC bS cU dU eU"},
             {"aS !a", "aS bS cS/256:16 dS/256:16 eS/256:16"},
             {"[ab]", "aS bS cS/256:16 dS/256:16 eS/256:16"},
             {"bC [ab]", "aS bC cU/2048:2 dU/2048:2 eU/2048:2"},
             {"cS dS eS !b", "aS bC cU/2048:2 dU/2048:2 eU/2048:2"},
         }},
        {"parts added and roots named between calls",
         {},
         "ab bc",
         "a",
         {
             {"aC bC !a", "aC bC cU"},
             {">cd !b", "aC bC cU dU"},
             {"cS !b", "aC bC cU/2048:2 dU"},
             {"+c !a", "aC bC cU/2048:2 dU"},
             {">ae eS !a", "aC bC cU/2048:2 dU eU/2048:2"},
             {"+d dS !a", "aC bC cU/2048:2 dS eU/2048:2"},
             {"~d", "aC bC cU/2048:2 dS eU/2048:2"},
         }},
        {"mapping under sessions",
         {{'s', 68}, {'t', 68}, {'m', 21}},
         "sm tm mx",
         "st",
         {
             {"sC tC !s", "mU sC tC xU"},
             {"sR s=2000 !s", "mU sR tC xU"},
             {"tR !t", "mU sR tR xU"},
             {"t=2000 !t", "mS/512:16 sR tR xS/256:16"},
             {"t=0 !t", "mU/2048:2 sR tR xU/2048:2"},
             {"sU !s", "mU/2048:2 sU tR xU/2048:2"},
         }},
        {"server under workflows",
         {{'w', 71}, {'v', 41}},
         "wv",
         "w",
         {
             {"wR !w", "vU wR"},
             {"w=400000 !w", "vS/512:16 wR"},
             {"wA !w", "vS/512:16 wA"},
             {"w=0 !w", "vS/512:16 wA"},
             {"wC !w", "vU/2048:2 wC"},
         }},
    };
    for (const uint32_t runMode :
         {uint32_t{TCopyObjects::RunInteractive}, uint32_t{TCopyObjects::RunUnattended}})
        for (const OptionCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (runMode == TCopyObjects::RunInteractive ? ", interactive" : ", unattended"));
            RefAssertScope asserts;
            OptionSetup s(c.types, runMode);
            std::istringstream edges(c.edges);
            std::string edge;
            while (edges >> edge) s.object(edge[0])->depends(s.object(edge[1]));
            for (const char* root = c.roots; *root; ++root)
                ASSERT_EQ(s.graph().addObject(s.object(*root), 0), 1);
            for (const OptionStep& step : c.steps) {
                s.run(step.words);
                const std::string expected =
                    runMode == TCopyObjects::RunInteractive ? step.expected : withoutRecords(step.expected);
                EXPECT_EQ(s.state(), expected) << "after " << step.words;
            }
            EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
        }
}

// A batch that resolves a chain from the top re-decides below every node: each re-decision after
// the first meets a rest of the chain that nothing has changed but the node's child, and looks at a
// few relatives, not at the whole rest. Options put in between (a node skipped, then copied again)
// reach every node below it all the same.
TEST(CopyChildOptions, ResolvingAChainFromTheTopLooksAtEachNodeAFewTimes) {
    // Building the chain recurses once per level, so it stays short enough for a sanitized stack.
    constexpr size_t kNodes = 600;
    RefAssertScope asserts;
    OptionSetup s({}, TCopyObjects::RunUnattended);
    std::vector<std::unique_ptr<GraphObject>> chain;
    for (size_t i = 0; i < kNodes; ++i)
        chain.push_back(std::make_unique<GraphObject>(2, static_cast<uint32_t>(1000 + i), u"link"));
    for (size_t i = 0; i + 1 < kNodes; ++i) chain[i]->depends(chain[i + 1].get());
    ASSERT_EQ(s.graph().addObject(chain.front().get(), 0), 1);
    std::vector<TCopyGraphNode*> nodes;
    for (const auto& object : chain) {
        nodes.push_back(s.graph().findNode(object.get(), nullptr));
        ASSERT_NE(nodes.back(), nullptr);
    }
    auto options = [&](size_t from) {
        std::string out;
        for (size_t i = from; i < kNodes; ++i) out += optionCode(nodes[i]->getCopyOption());
        return out;
    };

    const uint64_t before = TCopyGraph::relativesVisited();
    for (TCopyGraphNode* node : nodes) {
        node->setCopyOption(TCopyGraphNode::Copied);
        s.client.changeAllChildrenCopyOption(node);
    }
    EXPECT_LE(TCopyGraph::relativesVisited() - before, 10 * kNodes);
    EXPECT_EQ(options(0), std::string(kNodes, 'C'));

    // Skipping a node in the middle skips everything below it; copying it again puts the skipped
    // nodes back to undecided, and copying each of them in turn copies the rest one by one.
    const size_t middle = kNodes / 2;
    nodes[middle]->setCopyOption(TCopyGraphNode::Skipped);
    s.client.changeAllChildrenCopyOption(nodes[middle]);
    EXPECT_EQ(options(middle - 1), "CS" + std::string(kNodes - middle - 1, 'S'));
    nodes[middle]->setCopyOption(TCopyGraphNode::Copied);
    s.client.changeAllChildrenCopyOption(nodes[middle]);
    EXPECT_EQ(options(middle - 1), "CC" + std::string(kNodes - middle - 1, 'U'));
    for (size_t i = middle + 1; i < kNodes; ++i) {
        nodes[i]->setCopyOption(TCopyGraphNode::Copied);
        s.client.changeAllChildrenCopyOption(nodes[i]);
        if (i + 1 < kNodes) EXPECT_EQ(nodes[i + 1]->getCopyOption(), TCopyGraphNode::Undecided) << i;
    }
    EXPECT_EQ(options(0), std::string(kNodes, 'C'));
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

}  // namespace
