/*
 * Checks the collection templates: sorted and ordered vectors, lists and a stack, each holding
 * either values or pointers. The main rules tested are that pointer collections search by
 * comparing pointees, that removal hands a pointer back without deleting it, and that sorted
 * vectors place elements with the order but find them with operator==. Small element types carry a
 * tag or a deletion counter, so that layout and ownership can be read off directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtslist.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/collections/rwtstack.h"
#include "reposit/platform/i18n/qvustring.h"

namespace {

// Ordered by key only; equal only when key and tag agree, so searches and order differ.
struct Keyed {
    int key;
    char tag;
    bool operator<(const Keyed& o) const { return key < o.key; }
    bool operator==(const Keyed& o) const { return key == o.key && tag == o.tag; }
};

// Joins the tags in storage order, so that a whole layout can be compared as one string.
template <class V>
std::string tagsOf(const V& v) {
    std::string s;
    for (const auto& e : v) s += e.tag;
    return s;
}

template <class V>
std::string ptrTagsOf(const V& v) {
    std::string s;
    for (const auto* e : v) s += e->tag;
    return s;
}

TEST(SortedVector, IgnoringCaseFoldsNonAsciiLettersLikeAscii) {
    RWTValSortedVector<QvUString, QvUStringNoCaseLess> v;
    for (const QvUChar* s : {u"äbc", u"b", u"ÄBC", u"A", u"a", u"äbd"}) v.insert(QvUString(s));
    ASSERT_EQ(v.entries(), 6u);
    // Both cases of the umlaut sort after b, as its character code is higher. Strings that differ
    // only in case keep their insertion order: A came before a, and the lower-case umlaut string
    // before the upper-case one.
    const std::vector<QvUString> expected = {u"A", u"a", u"b", u"äbc", u"ÄBC", u"äbd"};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(v[i] == expected[i]) << i;

    // The same through pointees.
    QvUString upper(u"ÄBC"), lower(u"äbc"), other(u"ÄBB");
    RWTPtrSortedVector<QvUString, QvUStringNoCaseLess> p;
    p.insert(&upper);
    p.insert(&other);
    p.insert(&lower);
    EXPECT_EQ(p[0], &other);
    EXPECT_EQ(p[1], &upper);
    EXPECT_EQ(p[2], &lower);
}

TEST(SortedVector, EqualElementsStayAdjacentInInsertionOrder) {
    RWTValSortedVector<Keyed> v;
    // The three elements with key 2 arrive between others and still end up as a, b, c, with keys 0
    // and 1 before them and 3 after.
    for (Keyed k : {Keyed{2, 'a'}, Keyed{3, 'y'}, Keyed{2, 'b'}, Keyed{1, 'x'}, Keyed{2, 'c'}, Keyed{0, 'w'}})
        v.insert(k);
    EXPECT_EQ(tagsOf(v), "wxabcy");

    // Searches use operator==, not the order: (2, 'b') is found among its equals, (2, 'z') is not.
    EXPECT_EQ(v.index(Keyed{2, 'b'}), 3u);
    EXPECT_FALSE(v.contains(Keyed{2, 'z'}));
    // Takes out just the element that matches key and tag; the others with key 2 keep their
    // places.
    EXPECT_TRUE(v.remove(Keyed{2, 'a'}));
    EXPECT_EQ(tagsOf(v), "wxbcy");

    Keyed a{5, 'a'}, b{5, 'b'}, c{5, 'c'}, d{4, 'd'};
    RWTPtrSortedVector<Keyed> p;
    for (Keyed* k : {&a, &b, &d, &c}) p.insert(k);
    EXPECT_EQ(ptrTagsOf(p), "dabc");
    Keyed probe{5, 'c'};
    // The probe is a separate object, and what comes back is the stored pointer. The elements live
    // on the stack, so remove must not delete them.
    EXPECT_EQ(p.find(&probe), &c);
    EXPECT_EQ(p.remove(&probe), &c);
    EXPECT_EQ(ptrTagsOf(p), "dab");
}

// A partial order in the manner of graph nodes: nodes of one owner are ordered by group unless
// either matches any group, then neither is less.
struct Node {
    int owner;
    int group;
    bool any;
    char tag;
    bool operator<(const Node& o) const {
        if (owner != o.owner) return owner < o.owner;
        // This makes "neither is less" non-transitive: groups 0 and 2 are ordered, yet each is
        // level with a wildcard. The final layout therefore depends on the order of insertion.
        if (any || o.any) return false;
        return group < o.group;
    }
    bool operator==(const Node& o) const { return tag == o.tag; }
};

TEST(SortedVector, PartialOrderGivesTheSameLayoutEveryTime) {
    struct Case {
        std::vector<Node> inserts;
        std::string expected;
    };
    // In the first case a and b are in place and c, level with both, goes to the end. Then d with
    // group 1 is less than b but not than a, so it goes between them, giving adbc.
    const std::vector<Case> cases = {
        // The wildcard lands after its run of equals; a later plain node goes before what it is less than.
        {{{1, 0, false, 'a'}, {1, 2, false, 'b'}, {1, 1, true, 'c'}, {1, 1, false, 'd'}}, "adbc"},
        {{{1, 1, true, 'c'}, {1, 0, false, 'a'}, {1, 2, false, 'b'}}, "cab"},
        {{{2, 0, false, 'x'}, {1, 5, true, 'w'}, {1, 3, false, 'u'}, {2, 0, true, 'y'}, {0, 9, false, 'z'}},
         "zwuxy"},
    };
    for (const Case& c : cases) {
        std::string first;
        // Repeats the same insertions into a fresh vector and holds each layout against the first.
        for (int run = 0; run < 3; ++run) {
            RWTValSortedVector<Node> v;
            for (const Node& n : c.inserts) v.insert(n);
            std::string got = tagsOf(v);
            if (run == 0) first = got;
            EXPECT_EQ(got, first);
        }
        EXPECT_EQ(first, c.expected);
    }
}

// The counter is optional, so probes made without one do not disturb the count. Equality looks at
// the value alone.
struct Counted {
    explicit Counted(int v, int* deaths = nullptr) : value(v), deaths(deaths) {}
    ~Counted() {
        if (deaths) ++*deaths;
    }
    bool operator==(const Counted& o) const { return value == o.value; }
    int value;
    int* deaths;
};

TEST(OrderedVector, PointerVectorSearchesByPointeeValueVectorByAddress) {
    int deaths = 0;
    RWTPtrOrderedVector<Counted> v;
    Counted* one = new Counted(1, &deaths);
    Counted* two = new Counted(2, &deaths);
    Counted* twoAgain = new Counted(2, &deaths);
    v.append(one);
    v.append(two);
    v.append(twoAgain);

    Counted probe(2);
    // Two stored elements equal the probe; the first in order is found. Once it is removed, the
    // same probe finds the other.
    EXPECT_EQ(v.find(&probe), two);
    EXPECT_TRUE(v.contains(&probe));
    EXPECT_EQ(v.index(&probe), 1u);
    EXPECT_EQ(v.remove(&probe), two);  // taken out, not deleted
    EXPECT_EQ(v.find(&probe), twoAgain);
    EXPECT_EQ(deaths, 0);
    // The removed pointer now belongs to the test. This is the first of the three deletions
    // counted; clearAndDestroy makes the other two.
    delete two;

    Counted absent(7);
    EXPECT_EQ(v.find(&absent), nullptr);
    EXPECT_EQ(v.remove(&absent), nullptr);
    EXPECT_EQ(v.index(&absent), RW_NPOS);

    // A vector of pointer values compares addresses: an equal pointee elsewhere is not found.
    RWTValOrderedVector<Counted*> byAddress;
    // This vector only holds addresses and does not own them, so its entries must not be followed
    // once v has destroyed the elements.
    byAddress.append(one);
    byAddress.append(twoAgain);
    Counted samePointee(1);
    EXPECT_FALSE(byAddress.contains(&samePointee));
    EXPECT_EQ(byAddress.index(twoAgain), 1u);

    v.clearAndDestroy();
    EXPECT_EQ(deaths, 3);
    EXPECT_TRUE(v.isEmpty());
}

TEST(OrderedVector, InsertAtRemoveAtAndBounds) {
    // The 2 is starting room, not a length or a limit: the vector begins empty and grows to five
    // elements.
    RWTValOrderedVector<int> v(2);
    v.append(10);
    v.append(30);
    v.insertAt(1, 20);
    v.insertAt(3, 40);  // at the end is an append
    v.prepend(0);
    EXPECT_EQ(std::vector<int>(v.begin(), v.end()), (std::vector<int>{0, 10, 20, 30, 40}));
    EXPECT_EQ(v.removeAt(2), 20);
    EXPECT_EQ(v.entries(), 4u);
    EXPECT_EQ(v.length(), 4u);
    v[0] = 5;
    EXPECT_EQ(v.first(), 5);
    EXPECT_EQ(v.last(), 40);

    // With four entries the valid indexes are 0 to 3. Inserting also accepts the index just past
    // the end, as above, but 6 lies beyond that.
    EXPECT_THROW(v[4], RWBoundsErr);
    EXPECT_THROW(v.at(99), RWBoundsErr);
    EXPECT_THROW(v.removeAt(4), RWBoundsErr);
    EXPECT_THROW(v.insertAt(6, 1), RWBoundsErr);
    EXPECT_EQ(v.entries(), 4u);  // a failed access changes nothing

    // Being const, this goes through the const access operator, which must check bounds too.
    const RWTPtrOrderedVector<Counted> empty;
    EXPECT_THROW(empty[0], RWBoundsErr);
    RWTValSortedVector<int> sorted;
    sorted.insert(1);
    EXPECT_THROW(sorted[1], RWBoundsErr);
    try {
        sorted.removeAt(3);
        // Reached only if removeAt did not throw. The handler then checks that the message names
        // the offending index.
        FAIL();
    } catch (const std::out_of_range& e) {  // callers may catch it as the standard error
        EXPECT_NE(std::string(e.what()).find("3"), std::string::npos);
    }

    v.clear();
    EXPECT_TRUE(v.isEmpty());
    EXPECT_THROW(v.last(), RWBoundsErr);
}

TEST(Slist, WorkQueueAndSearchesByPointee) {
    Keyed a{1, 'a'}, b{2, 'b'}, c{3, 'c'};
    RWTPtrSlist<Keyed> q;
    q.append(&b);
    q.append(&c);
    q.prepend(&a);
    Keyed probe{2, 'b'};
    EXPECT_EQ(q.find(&probe), &b);
    EXPECT_EQ(q.get(), &a);
    // Removal from the middle: a has already been taken from the front, so only c is left.
    EXPECT_EQ(q.remove(&probe), &b);
    EXPECT_EQ(q.entries(), 1u);
    EXPECT_EQ(q.get(), &c);
    // An empty pointer list answers with null, while an empty value list has no such value to give
    // and throws instead.
    EXPECT_EQ(q.get(), nullptr);

    RWTValSlist<int> l;
    l.append(1);
    l.append(2);
    l.append(1);
    // Gives the number of elements removed, here both 1s, which leaves only the 2.
    EXPECT_EQ(l.removeAll(1), 2u);
    EXPECT_EQ(l.get(), 2);
    EXPECT_THROW(l.get(), RWBoundsErr);
}

TEST(Stack, LastInFirstOut) {
    RWTStack<int> s;
    s.push(1);
    s.push(2);
    EXPECT_EQ(s.top(), 2);
    EXPECT_EQ(s.pop(), 2);
    EXPECT_EQ(s.pop(), 1);
    EXPECT_TRUE(s.isEmpty());
    // Popping an empty stack throws, so callers test isEmpty first.
    EXPECT_THROW(s.pop(), RWBoundsErr);
}

}  // namespace
