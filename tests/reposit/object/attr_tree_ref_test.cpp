// Attribute trees held through TAttrTreeRef: alike trees are kept once, a tree that differs in
// anything a copy carries is kept apart, and a writer always gets a tree of its own.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/reposit/object/attr_testutil.h"

namespace {

// Follows attribute trees through their holders: take hands a tree over, share lets alike trees
// meet behind one pointer, and edit, rewrite or lend gives a writer a tree apart from the shared
// one. Sharing is checked by comparing pointers, content by areTreesAlike or by reading a value.
// Each test keeps a base tree outside the holders and leaves it unwritten, so a shared tree that
// was changed by mistake no longer matches it.
constexpr uint32_t kTreeType = 11;

// The last node of the tree in pre-order: a change there is found only by a whole walk.
TRepObjectAttr* deepest(TRepObjectAttr* tree) {
    TRepObjectAttr* last = tree;
    // Only the vector is freed here; the nodes still belong to the tree, which is why the returned
    // pointer stays usable. Without a list the root itself is the answer.
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> all(tree->flattenTree());
    if (all && !all->isEmpty()) last = (*all)[all->entries() - 1];
    return last;
}

TEST(AttrTreeRef, TreesDifferingInAnythingACopyCarriesAreNeitherAlikeNorShared) {
    const std::unique_ptr<TRepObjectAttr> base = catalogueTree(kTreeType);
    ASSERT_NE(base, nullptr);
    struct Case {
        const char* field;
        std::function<void(TRepObjectAttr&)> change;
    };
    // Each change has to make a real difference to the last node. The flags are therefore toggled
    // with an exclusive or, which alters the bit whether or not it was set.
    const std::vector<Case> cases = {
        {"value", [](TRepObjectAttr& n) { n.setValue(u"changed"); }},
        {"previous value", [](TRepObjectAttr& n) { n.setPrevValue(u"before"); }},
        {"name", [](TRepObjectAttr& n) { n.setAttrName(u"Other"); }},
        {"minimum", [](TRepObjectAttr& n) { n.setMinValue(3); }},
        {"64-bit maximum", [](TRepObjectAttr& n) { n.setMaxValue64(1LL << 40); }},
        {"status", [](TRepObjectAttr& n) { n.setModified(1); }},
        {"override scope", [](TRepObjectAttr& n) { n.setOverrideScope(2); }},
        {"valid", [](TRepObjectAttr& n) { n.setValid(0); }},
        {"used", [](TRepObjectAttr& n) { n.setUsed(0); }},
        {"flags", [](TRepObjectAttr& n) { n.setFlags(n.getFlags() ^ TRepObjectAttr::FL_REQUIRED); }},
        {"hidden", [](TRepObjectAttr& n) { n.setHidden(1); }},
        {"partition", [](TRepObjectAttr& n) { n.setPartitionId(7); }},
        {"check state", [](TRepObjectAttr& n) { n.setCheckState(4, 1); }},
        {"allowed values", [](TRepObjectAttr& n) { n.addMultiValue(new TRepMultivaluedAttr(u"One", 0)); }},
        {"a child more",
         [](TRepObjectAttr& n) {
             // The last node in pre-order has no child yet, so this one replaces nothing.
             auto* child = new TRepObjectAttr;
             child->setAttrId(900);
             n.setChild(child);
         }},
    };
    TAttrTreeRef held;
    held.take(base->copy());
    held.share();
    // If this tree were not shared, the pointer comparison in the loop would hold for any tree and
    // prove nothing.
    ASSERT_TRUE(held.isShared());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        std::unique_ptr<TRepObjectAttr> changed(base->copy());
        // Checked before the change as well, so the 0 that follows can only come from that change.
        EXPECT_EQ(TRepObjectAttr::areTreesAlike(changed.get(), base.get()), 1);
        c.change(*deepest(changed.get()));
        EXPECT_EQ(TRepObjectAttr::areTreesAlike(changed.get(), base.get()), 0);
        // Asked in both directions, because a comparison led by one tree's nodes could miss a
        // child that only the other has.
        EXPECT_EQ(TRepObjectAttr::areTreesAlike(base.get(), changed.get()), 0);

        TAttrTreeRef other;
        // The holder takes over the tree, so the unique_ptr has to let go of it first.
        other.take(changed.release());
        other.share();
        EXPECT_NE(other.get(), held.get());
        EXPECT_EQ(TRepObjectAttr::areTreesAlike(held.get(), base.get()), 1);
    }
}

TEST(AttrTreeRef, AlikeTreesAreKeptOnceAndAWriterGetsItsOwnCopy) {
    const std::unique_ptr<TRepObjectAttr> base = catalogueTree(kTreeType);
    TAttrTreeRef a, b;
    // Two separate copies, so the equal pointers below can only come from sharing.
    a.take(base->copy());
    b.take(base->copy());
    a.share();
    b.share();
    ASSERT_TRUE(a.isShared() && b.isShared());
    EXPECT_EQ(a.get(), b.get());

    const uint32_t id = base->getAttrId();
    // From here b has a private tree, and a keeps the shared one; the write below must reach b's
    // alone.
    TRepObjectAttr* own = b.edit();
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(b.isShared());
    own->find(id)->setValue(u"b's");
    EXPECT_EQ(a.get()->find(id)->getAttrValue(), base->getAttrValue());
    EXPECT_EQ(TRepObjectAttr::areTreesAlike(a.get(), base.get()), 1);

    // Written in a copy and shared again: alike with a's, it is a's again.
    TAttrTreeRef c;
    c.shareFrom(a);
    // Clearing the used flags leaves this tree alike with a's, so sharing it again leads back to
    // the same pointer.
    ASSERT_EQ(c.rewrite([](TRepObjectAttr* tree) { tree->clearUsedFlag(); }), 0);
    EXPECT_EQ(c.get(), a.get());
    // This time the content differs, so the rewritten tree is shared as well, but apart from a's.
    ASSERT_EQ(c.rewrite([id](TRepObjectAttr* tree) { tree->find(id)->setValue(u"c's"); }), 0);
    EXPECT_TRUE(c.isShared());
    EXPECT_NE(c.get(), a.get());
    EXPECT_EQ(a.get()->find(id)->getAttrValue(), base->getAttrValue());
    EXPECT_EQ(c.get()->find(id)->getAttrValue(), QvUString(u"c's"));

    // A tree somebody may still write through is never shared: one handed in, one lent out.
    TAttrTreeRef given, lent;
    // Unlike take, reset leaves the tree open to writes by whoever handed it in, so the later
    // share has no effect.
    given.reset(base->copy());
    lent.shareFrom(a);
    // The holder starts out on a's tree, yet the lent pointer must lead to a separate one: the
    // write through it below may not show in a.
    TRepObjectAttr* kept = lent.lend();
    given.share();
    lent.share();
    EXPECT_FALSE(given.isShared());
    EXPECT_FALSE(lent.isShared());
    kept->find(id)->setValue(u"kept");
    EXPECT_EQ(a.get()->find(id)->getAttrValue(), base->getAttrValue());
}

TEST(AttrTreeRef, TreesAreSharedWrittenAndLetGoOfFromSeveralThreads) {
    const std::unique_ptr<TRepObjectAttr> base = catalogueTree(kTreeType);
    const uint32_t id = base->getAttrId();
    std::vector<std::thread> threads;
    // One counter for each thread, so they can be raised without a lock and read after the joins.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                TAttrTreeRef first, second;
                first.take(base->copy());
                first.share();
                second.shareFrom(first);
                TRepObjectAttr* own = second.edit();
                // The values repeat as 0, 1, 2 in every thread, so the threads keep sharing and
                // releasing trees that are alike.
                own->find(id)->setValue(QvUString::format(u"%d", i % 3));
                second.share();
                // Read after the second holder was written and shared again, when a write into the
                // common tree would show.
                if (first.get()->find(id)->getAttrValue() != base->getAttrValue()) ++wrong[t];
                if (second.get()->find(id)->getAttrValue() != QvUString::format(u"%d", i % 3)) ++wrong[t];
            }
        });
    // All threads must end before the counters are read and the base tree they copy from is freed.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
