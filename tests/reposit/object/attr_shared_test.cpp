// Copies of an attribute tree: what a copy costs while its values are its type's defaults, and
// that every way of writing a node changes that node of that tree only, whatever the copies
// share. Heap is counted through the program's allocation functions.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "reposit/platform/serial/qvarchive.h"
#include "tests/reposit/object/attr_testutil.h"
#include "tests/support/heapcount.h"

namespace {

// The catalogue's largest tree: the lookup transformation's.
constexpr uint32_t kSharedType = 11;

size_t attrNodes(TRepObjectAttr* tree) {
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> all(tree->flattenTree());
    return all ? all->entries() : 0;
}

std::string attrBytes(const TRepObjectAttr& tree) {
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    EXPECT_EQ(out->writeRootObject(&tree), 0);
    return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
}

// Every text and number a node answers, in one line, to compare nodes whole.
std::string attrShown(const TRepObjectAttr& n) {
    std::u16string t;
    for (const QvUString& s :
         {n.getAttrName(), n.getAttrValue(), n.getPrevValue(), n.getComments(), n.getVarPrefix()})
        t += s.str() + u"|";
    std::string line(t.begin(), t.end());
    for (long long v : {(long long)n.getObjectTypeOfAttr(),
                        (long long)n.getObjectSubType(),
                        (long long)n.getAttrId(),
                        (long long)n.getSiblingId(),
                        (long long)n.getChildId(),
                        (long long)n.getAttrType(),
                        (long long)n.getAttrDataType(),
                        (long long)n.getAttrScope(),
                        (long long)n.getOverrideScope(),
                        (long long)n.isValid(),
                        (long long)n.isUsed(),
                        (long long)n.getCategoryInfo(),
                        (long long)n.getFlags(),
                        (long long)n.getVersion(),
                        (long long)n.getMinValue(),
                        (long long)n.getMaxValue(),
                        (long long)n.getMaxValue64(),
                        (long long)n.getAttrGroupId(),
                        (long long)n.getRefLevel(),
                        (long long)n.getAux(),
                        (long long)n.getGroupInfo(),
                        (long long)n.getStatus()})
        line += std::to_string(v) + ",";
    for (int i = 0; i < 5; ++i) line += std::to_string(n.getCheckState(i)) + ",";
    return line;
}

std::vector<std::string> attrShownTree(TRepObjectAttr* tree) {
    std::vector<std::string> lines;
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> all(tree->flattenTree());
    for (TRepObjectAttr* n : *all) lines.push_back(attrShown(*n));
    return lines;
}

TEST(AttrShared, ACopyOfATreeAtItsDefaultsCostsLittleMoreThanItsNodes) {
    std::unique_ptr<TRepObjectAttr> type = catalogueTree(kSharedType);
    const size_t nodes = attrNodes(type.get());
    ASSERT_GT(nodes, 20u);
    constexpr int kCopies = 200;
    std::vector<std::unique_ptr<TRepObjectAttr>> copies;
    copies.reserve(kCopies);
    const size_t before = testheap::live();
    for (int i = 0; i < kCopies; ++i) copies.emplace_back(type->copy());
    const size_t perNode = (testheap::live() - before) / (kCopies * nodes);
    // A node that held its own definition and texts took over 400 bytes, its name besides.
    EXPECT_LE(perNode, 240u) << perNode << " bytes a node";

    // Writing one node costs that node's own texts, not another tree.
    const size_t written = testheap::live();
    for (auto& c : copies) c->find(13u)->setValue(u"123456789012345678901234567890");
    const size_t perWrite = (testheap::live() - written) / kCopies;
    EXPECT_LE(perWrite, 600u) << perWrite << " bytes a written node";
    EXPECT_EQ(type->find(13u)->getAttrValue(), QvUString(u"2000000"));
}

// An import holds a node for every attribute of every object it builds and of every copy it
// makes: what a node keeps of its own is its marks and links, its limits go with its definition.
TEST(AttrShared, ANodeAtItsDefaultsKeepsOnlyItsMarksAndLinks) {
    std::unique_ptr<TRepObjectAttr> type = catalogueTree(kSharedType);
    type->find(13u)->setMinValue(10);
    type->find(13u)->setMaxValue(20000000);
    const size_t nodes = attrNodes(type.get());
    constexpr int kCopies = 200;
    std::vector<std::unique_ptr<TRepObjectAttr>> copies;
    copies.reserve(kCopies);
    const size_t before = testheap::live();
    for (int i = 0; i < kCopies; ++i) copies.emplace_back(type->copy());
    const size_t perNode = (testheap::live() - before) / (kCopies * nodes);
    // A node with its limits and two unused words of its own took 216 bytes.
    EXPECT_LE(perNode, 192u) << perNode << " bytes a node";
    for (auto& c : copies) {
        EXPECT_EQ(c->find(13u)->getMinValue(), 10);
        EXPECT_EQ(c->find(13u)->getMaxValue(), 20000000);
    }
    copies.front()->find(13u)->setMaxValue(5);
    EXPECT_EQ(copies.front()->find(13u)->getMaxValue(), 5);
    EXPECT_EQ(copies.back()->find(13u)->getMaxValue(), 20000000);
    EXPECT_EQ(type->find(13u)->getMaxValue(), 20000000);
}

// An import writes the values of its document into every object of a kind, most of them the
// same in each: copies written alike share what they wrote, and each still writes only itself.
TEST(AttrShared, CopiesWrittenAlikeShareWhatTheyWrote) {
    std::unique_ptr<TRepObjectAttr> type = catalogueTree(kSharedType);
    constexpr int kCopies = 200;
    const QvUString text(u"123456789012345678901234567890");
    std::vector<std::unique_ptr<TRepObjectAttr>> copies;
    copies.reserve(kCopies);
    for (int i = 0; i < kCopies; ++i) copies.emplace_back(type->copy());
    // The reader of a TABLEATTRIBUTE keeps the value held as the previous one, then stores the
    // document's; an unchecked setter by id writes the value alone.
    const struct {
        const char* what;
        uint32_t id;
        std::function<void(TRepObjectAttr&)> write;
    } writes[] = {
        {"value", 13u, [&](TRepObjectAttr& n) { n.setValue(text); }},
        {"previous value, then value", 14u,
         [&](TRepObjectAttr& n) {
             n.setPrevValue(n.getAttrValue());
             n.setValue(text);
         }},
        {"unchecked setting by id", 4u, [&](TRepObjectAttr& n) { n.setAttrValue(4u, u"2"); }},
    };
    // The thread makes its table of what it made on its first such write, outside the measure.
    std::unique_ptr<TRepObjectAttr> first(type->copy());
    first->find(13u)->setValue(u"first");
    for (const auto& w : writes) {
        const QvUString kept = type->find(w.id)->getAttrValue();
        const size_t before = testheap::live();
        for (auto& c : copies) w.write(*c->find(w.id));
        // Signed: what the thread remembered of earlier writes may go as these are remembered.
        const long long perWrite =
            (static_cast<long long>(testheap::live()) - static_cast<long long>(before)) / kCopies;
        // A body of its own for each copy took over 300 bytes.
        EXPECT_LE(perWrite, 32) << w.what << ": " << perWrite << " bytes a written node";
        EXPECT_EQ(type->find(w.id)->getAttrValue(), kept) << w.what;
        const std::vector<std::string> written = attrShownTree(copies[0].get());
        for (auto& c : copies) ASSERT_EQ(attrShownTree(c.get()), written) << w.what;
        // What they share stays theirs alike: a later write to one changes that one only.
        copies[1]->find(w.id)->setValue(u"apart");
        EXPECT_EQ(copies[0]->find(w.id)->getAttrValue(), copies[2]->find(w.id)->getAttrValue()) << w.what;
        EXPECT_EQ(copies[1]->find(w.id)->getAttrValue(), QvUString(u"apart")) << w.what;
        EXPECT_NE(copies[0]->find(w.id)->getAttrValue(), QvUString(u"apart")) << w.what;
        EXPECT_EQ(attrShownTree(copies[2].get()), written) << w.what;
        copies[1]->find(w.id)->setValue(copies[0]->find(w.id)->getAttrValue());
    }
}

// One write to a node, by each way a node is written.
struct AttrWrite {
    const char* what;
    std::function<void(TRepObjectAttr&)> write;
};

TEST(AttrShared, EveryWriteChangesOnlyTheNodeOfTheTreeItIsMadeOn) {
    const AttrWrite writes[] = {
        {"value", [](TRepObjectAttr& n) { n.setValue(u"written"); }},
        {"previous value", [](TRepObjectAttr& n) { n.setPrevValue(u"before"); }},
        {"name", [](TRepObjectAttr& n) { n.setAttrName(u"Renamed"); }},
        {"comments", [](TRepObjectAttr& n) { n.setComments(u"said"); }},
        {"variable prefix", [](TRepObjectAttr& n) { n.setVarPrefix(u"$P"); }},
        {"object type", [](TRepObjectAttr& n) { n.setObjectType(99); }},
        {"subtype", [](TRepObjectAttr& n) { n.setObjectSubType(3); }},
        {"id", [](TRepObjectAttr& n) { n.setAttrId(77); }},
        {"sibling id", [](TRepObjectAttr& n) { n.setSiblingId(78); }},
        {"child id", [](TRepObjectAttr& n) { n.setChildId(79); }},
        {"kind", [](TRepObjectAttr& n) { n.setAttrType(REP_ATTR_SQL); }},
        {"data type", [](TRepObjectAttr& n) { n.setAttrDataType(REP_ATTR_DT_TEXT); }},
        {"scope", [](TRepObjectAttr& n) { n.setAttrScope(REP_SCOPE_SESSION); }},
        {"override scope", [](TRepObjectAttr& n) { n.setOverrideScope(2); }},
        {"version", [](TRepObjectAttr& n) { n.setVersion(7); }},
        {"categories", [](TRepObjectAttr& n) { n.setCategoryInfo(4); }},
        {"group id", [](TRepObjectAttr& n) { n.setAttrGroupId(5); }},
        {"reference level", [](TRepObjectAttr& n) { n.setRefLevel(6); }},
        {"aux", [](TRepObjectAttr& n) { n.setAux(-1); }},
        {"group info", [](TRepObjectAttr& n) { n.setGroupInfo(8); }},
        {"flags", [](TRepObjectAttr& n) { n.setFlags(0); }},
        {"limits", [](TRepObjectAttr& n) { n.setMinValue(1), n.setMaxValue(9), n.setMaxValue64(9); }},
        {"marks", [](TRepObjectAttr& n) { n.setUsed(0), n.setValid(0), n.setCheckState(1, 3); }},
        {"checked setting",
         [](TRepObjectAttr& n) {
             QvUString error;
             EXPECT_EQ(n.iSetAttribute(TRepObjectAttr::VK_TEXT, 0, u"5000", error), 0);
         }},
        {"unchecked setting by id", [](TRepObjectAttr& n) { n.setAttrValue(13u, u"6000"); }},
        {"unchecked setting by name",
         [](TRepObjectAttr& n) { n.setAttrValue(QvUString(n.getAttrName()), u"7"); }},
        {"reset", [](TRepObjectAttr& n) { n.getChild() == nullptr ? n.reset() : void(); }},
        {"assignment",
         [](TRepObjectAttr& n) {
             TRepObjectAttr other;
             other.setAttrId(n.getAttrId());
             other.setValue(u"assigned");
             n = other;
         }},
    };
    std::unique_ptr<TRepObjectAttr> type = catalogueTree(kSharedType);
    const std::vector<std::string> typeShown = attrShownTree(type.get());
    const std::string typeBytes = attrBytes(*type);
    for (const AttrWrite& w : writes) {
        std::unique_ptr<TRepObjectAttr> a(type->copy());
        std::unique_ptr<TRepObjectAttr> b(type->copy());
        TRepObjectAttr* node = a->find(13u);
        ASSERT_NE(node, nullptr) << w.what;
        const std::string was = attrShown(*node);
        // The node's sibling chain goes with an assignment or a reset: take it off first.
        TRepObjectAttr* rest = node->getNext();
        TRepObjectAttr* before = a.get();
        while (before->getNext() != node) before = before->getNext();
        node->setNext(nullptr);
        w.write(*node);
        EXPECT_NE(attrShown(*node), was) << w.what;
        before->setNext(node);
        delete node->getNext();
        node->setNext(rest);
        EXPECT_EQ(attrShownTree(type.get()), typeShown) << w.what;
        EXPECT_EQ(attrShownTree(b.get()), typeShown) << w.what;
        EXPECT_EQ(attrBytes(*type), typeBytes) << w.what;
        EXPECT_EQ(attrBytes(*b), typeBytes) << w.what;
        // The other nodes of the written tree are untouched.
        std::vector<std::string> shown = attrShownTree(a.get());
        ASSERT_EQ(shown.size(), typeShown.size()) << w.what;
        size_t changed = 0;
        for (size_t i = 0; i < shown.size(); ++i) changed += shown[i] != typeShown[i];
        EXPECT_EQ(changed, 1u) << w.what;
    }
}

TEST(AttrShared, ACopyAnswersAndWritesAsItsSourceWhateverItShares) {
    std::unique_ptr<TRepObjectAttr> type = catalogueTree(kSharedType);
    type->find(4u)->setValue(u"2");
    type->find(4u)->setComments(u"edited in the type");
    std::unique_ptr<TRepObjectAttr> copy(type->copy());
    EXPECT_EQ(attrBytes(*copy), attrBytes(*type));
    EXPECT_EQ(attrShownTree(copy.get()), attrShownTree(type.get()));
    EXPECT_EQ(TRepObjectAttr::areAttributesIdentical(copy.get(), type.get()), 1);

    // A value written back to what it was answers as it did, in the archive too.
    std::unique_ptr<TRepObjectAttr> again(type->copy());
    again->find(6u)->setValue(u"$Source");
    EXPECT_EQ(TRepObjectAttr::areAttributesIdentical(again.get(), type.get()), 0);
    again->find(6u)->setValue(u"$Target");
    EXPECT_EQ(attrBytes(*again), attrBytes(*type));

    // Read back from the archive, the tree answers as the one written, and its copies stay apart.
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    ASSERT_EQ(out->writeRootObject(type.get()), 0);
    QvBufferArchive reader(out->getBuffer(), out->getSize());
    std::unique_ptr<TObject> back(reader.readRootObject());
    auto* read = dynamic_cast<TRepObjectAttr*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(attrShownTree(read), attrShownTree(type.get()));
    std::unique_ptr<TRepObjectAttr> readCopy(read->copy());
    readCopy->find(4u)->setComments(u"changed");
    EXPECT_EQ(read->find(4u)->getComments(), QvUString(u"edited in the type"));
}

TEST(AttrShared, CopiesOfOneTreeAreWrittenAndFreedFromSeveralThreads) {
    std::unique_ptr<TRepObjectAttr> type = catalogueTree(kSharedType);
    const std::vector<std::string> typeShown = attrShownTree(type.get());
    constexpr int kThreads = 4, kRounds = 200;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                std::unique_ptr<TRepObjectAttr> mine(type->copy());
                std::unique_ptr<TRepObjectAttr> second(mine->copy());
                const QvUString value(std::to_string(t * kRounds + r).c_str());
                mine->find(13u)->setValue(value);
                mine.reset(second->copy());
                if (second->find(13u)->getAttrValue() != QvUString(u"2000000")) ++wrong;
                second->find(14u)->setValue(value);
                if (mine->find(14u)->getAttrValue() != QvUString(u"1000000")) ++wrong;
            }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(attrShownTree(type.get()), typeShown);
}

}  // namespace
