// Instances whose attribute trees are alike hold one tree until one of them writes it: what that
// saves, that every way of writing an instance's tree leaves the other instances' as they were,
// and that an archive of instances sharing a tree reads back into trees of their own. Heap is
// counted through the program's allocation functions.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/object/attr_testutil.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/heapcount.h"

namespace {

// The catalogue's largest tree: the lookup transformation's.
constexpr uint32_t kTreeType = 11;

// Every node of a tree, in pre-order, as one line of all a reader can see of it.
std::vector<std::string> shown(const TRepObjectAttr* tree) {
    std::vector<std::string> lines;
    std::vector<const TRepObjectAttr*> pending;
    if (tree != nullptr) pending.push_back(tree);
    while (!pending.empty()) {
        const TRepObjectAttr* n = pending.back();
        pending.pop_back();
        const std::u16string value = n->getAttrValue().str() + u"|" + n->getPrevValue().str();
        std::string line(value.begin(), value.end());
        for (long long v :
             {(long long)n->getAttrId(), (long long)n->getStatus(), (long long)n->getOverrideScope(),
              (long long)n->isValid(), (long long)n->isUsed(), (long long)n->getFlags(),
              (long long)n->isHidden(), (long long)n->getPartitionId()})
            line += "," + std::to_string(v);
        for (int i = 0; i < 5; ++i) line += "," + std::to_string(n->getCheckState(i));
        lines.push_back(line);
        if (n->getNext() != nullptr) pending.push_back(n->getNext());
        if (n->getChild() != nullptr) pending.push_back(n->getChild());
    }
    return lines;
}

class InstanceShare : public ::testing::Test {
  protected:
    void SetUp() override {
        mapping.changeReposit(&repository);
        definition.setAttributeTree(catalogueTree(kTreeType).release());
        ASSERT_NE(definition.getAttributes(), nullptr);
        firstId = definition.getAttributes()->getAttrId();
        // A plain text attribute, to set through the checked setter.
        std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> all(definition.getAttributes()->flattenTree());
        for (TRepObjectAttr* node : *all)
            if (node->getAttrDataType() == REP_ATTR_DT_TEXT && node->getAttrType() == REP_ATTR_SQL) {
                textId = node->getAttrId();
                break;
            }
        ASSERT_NE(textId, 0u);
    }
    // The checked setting, which marks the node modified: 0, or -1.
    int set(TWidgetInstance& instance, const char16_t* text) {
        return instance.iSetAttribute(textId, QvUString(), 0, TRepObjectAttr::VK_TEXT, QvUString(text));
    }
    // An instance as an import leaves it: its definition's tree copied, then read whole.
    TWidgetInstance* place(const QvUChar* name) {
        auto* instance = new TWidgetInstance(name, &definition, &mapping, &repository);
        mapping.add(instance);
        instance->onPostCreate(2, nullptr);
        return instance;
    }
    // A copy of source, owned by the test.
    std::unique_ptr<TWidgetInstance> copyOf(TWidgetInstance* source) {
        auto copy = std::make_unique<TWidgetInstance>();
        EXPECT_EQ(copy->copyObject(source, 0x8, nullptr), 1);
        return copy;
    }

    TRefRepository repository;
    TLoaderMapping mapping;
    TRepWidget definition{u"LKP", 12, kTreeType, 1};
    uint32_t firstId = 0;
    uint32_t textId = 0;
};

TEST_F(InstanceShare, InstancesReadAtTheirDefinitionsDefaultsAndTheirCopiesHoldOneTree) {
    const size_t nodes = shown(definition.getAttributes()).size();
    ASSERT_GT(nodes, 20u);
    constexpr int kInstances = 100;
    const size_t before = testheap::live();
    std::vector<TWidgetInstance*> read;
    for (int i = 0; i < kInstances; ++i) read.push_back(place(u"LKP"));
    const size_t afterRead = testheap::live();
    std::vector<std::unique_ptr<TWidgetInstance>> copies;
    for (TWidgetInstance* instance : read) copies.push_back(copyOf(instance));
    const size_t afterCopies = testheap::live();

    // One tree costs at least a node's size per node; instances and copies cost less than a tree.
    const size_t tree = nodes * sizeof(TRepObjectAttr);
    EXPECT_LT((afterRead - before) / kInstances, tree);
    EXPECT_LT((afterCopies - afterRead) / kInstances, tree);
    for (TWidgetInstance* instance : read) EXPECT_EQ(instance->isAttributeTreeShared(), 1);
    for (const auto& copy : copies) {
        EXPECT_EQ(copy->isAttributeTreeShared(), 1);
        EXPECT_EQ(shown(copy->readAttributes()), shown(read[0]->readAttributes()));
    }
}

TEST_F(InstanceShare, EveryWriteOfAnInstancesTreeLeavesTheTreeItSharedAsItWas) {
    RefAssertScope asserts;  // the validation of a bare definition may report what it lacks
    struct Case {
        const char* path;
        std::function<void(TWidgetInstance&)> write;
        // Whether the written instance must show a change (some writes may find nothing to do).
        bool changes;
    };
    const uint32_t id = firstId;
    const std::vector<Case> cases = {
        {"a node reached through getAttributes",
         [id](TWidgetInstance& i) { i.getAttributes()->find(id)->setValue(u"written"); }, true},
        {"the root a partition reads",
         [id](TWidgetInstance& i) { i.getAttributeRoot(0)->find(id)->setValue(u"x"); }, true},
        {"iSetAttribute", [this](TWidgetInstance& i) { ASSERT_EQ(set(i, u"set"), 0); }, true},
        {"changeStatus", [](TWidgetInstance& i) { i.changeStatus(); }, true},
        {"updateOverrideScope", [](TWidgetInstance& i) { i.updateOverrideScope(0); }, true},
        {"validateAtts of the own tree",
         [](TWidgetInstance& i) { (void)i.validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr); },
         false},
        {"validateObject",
         [](TWidgetInstance& i) {
             QvUString message;
             (void)i.validateObject(nullptr, message, 0);
         },
         false},
        {"replaceObject",
         [id, this](TWidgetInstance& i) {
             TWidgetInstance* other = place(u"OTHER");
             other->getAttributes()->find(id)->setValue(u"replaced");
             ASSERT_EQ(i.replaceObject(other, 0x4, nullptr), 1);
         },
         true},
        {"a checked setting, then sharing again",
         [this](TWidgetInstance& i) {
             ASSERT_EQ(set(i, u"again"), 0);
             i.onPostCreate(2, nullptr);
             EXPECT_EQ(i.isAttributeTreeShared(), 1);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Written alike before they are read whole: a modified node, which the status and scope
        // writes clear or take over.
        TWidgetInstance* written = place(u"A");
        ASSERT_EQ(set(*written, u"SELECT 1"), 0);
        written->onPostCreate(2, nullptr);
        std::unique_ptr<TWidgetInstance> other = copyOf(written);
        TWidgetInstance* alike = place(u"B");
        ASSERT_EQ(set(*alike, u"SELECT 1"), 0);
        alike->onPostCreate(2, nullptr);
        ASSERT_EQ(written->isAttributeTreeShared(), 1);
        ASSERT_EQ(other->isAttributeTreeShared(), 1);
        const std::vector<std::string> held = shown(other->readAttributes());
        ASSERT_EQ(shown(alike->readAttributes()), held);

        c.write(*written);
        EXPECT_EQ(shown(other->readAttributes()), held);
        EXPECT_EQ(shown(alike->readAttributes()), held);
        if (c.changes) EXPECT_NE(shown(written->readAttributes()), held);
        EXPECT_EQ(mapping.remove(written), 1);
        EXPECT_EQ(mapping.remove(alike), 1);
    }
}

TEST_F(InstanceShare, AnArchiveOfInstancesSharingATreeReadsBackIntoTreesOfTheirOwn) {
    // A mapping writes its instances in one root: the second sharer's tree cannot go as a
    // reference to the first's, which would give the tree two owners on reading.
    TWidgetInstance* source = place(u"A");
    source->getAttributes()->find(firstId)->setValue(u"kept");
    source->onPostCreate(2, nullptr);
    TLoaderMapping written{u"M", 1};
    for (uint32_t id : {1u, 2u}) {
        std::unique_ptr<TWidgetInstance> copy = copyOf(source);
        ASSERT_EQ(copy->isAttributeTreeShared(), 1);
        copy->setInstanceId(id);
        copy->setMapping(&written);
        written.add(copy.release());
    }
    const msgs_test::Bytes whole = msgs_test::writeRoot(written);
    ASSERT_FALSE(whole.empty());
    std::unique_ptr<TObject> back = msgs_test::readRoot(whole);
    ASSERT_NE(back, nullptr);
    auto& mappingBack = dynamic_cast<TLoaderMapping&>(*back);
    TWidgetInstance* first = mappingBack.getWidgetInstance(1);
    TWidgetInstance* second = mappingBack.getWidgetInstance(2);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    for (TWidgetInstance* instance : {first, second}) {
        ASSERT_NE(instance->readAttributes(), nullptr);
        EXPECT_EQ(shown(instance->readAttributes()), shown(source->readAttributes()));
    }
    // Read back, each holds its own: writing one leaves the other.
    first->getAttributes()->find(firstId)->setValue(u"first");
    EXPECT_EQ(second->readAttributes()->find(firstId)->getAttrValue(), QvUString(u"kept"));
}

}  // namespace
