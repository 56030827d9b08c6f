// Extension-subtype listings, the business-component folder tree and the source walk, over
// small stand-ins for the element classes.

#include <gtest/gtest.h>

#include <string>

#include "tests/host/refassert.h"
#include "reposit/repository/extlists.h"

namespace {

struct Definition {
    unsigned type, subtype;
    std::string name;
    unsigned getObjectType() const { return type; }
    unsigned getObjectSubType() const { return subtype; }
    const std::string& getName() const { return name; }
};

// The three key getters return the same field, so one link type serves the database-type, template
// and widget listings. A row {4, 78, 300001, 1} reads as key 4, extension type 78, subtype 300001,
// options 1.
struct Link {
    unsigned key, extType, extSubtype, options;
    unsigned getDbType() const { return key; }
    unsigned getTemplateId() const { return key; }
    unsigned getWidgetType() const { return key; }
    unsigned getExtType() const { return extType; }
    unsigned getExtSubtype() const { return extSubtype; }
    unsigned getBitOptions() const { return options; }
};

// Constructions minus destructions. It tells records that were deleted from records merely taken
// out of a list.
int g_resultsAlive = 0;
struct Result {
    Result() { ++g_resultsAlive; }
    ~Result() { --g_resultsAlive; }
    // An implicit copy constructor would not raise the counter, yet the copy's destructor would
    // lower it, so copying is ruled out.
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    void setObjectType(unsigned t) { type = t; }
    void setObjectSubType(unsigned s) { subtype = s; }
    void setName(const std::string& n) { name = n; }
    void setBitOptions(unsigned o) { options = o; }
    unsigned type = 0, subtype = 0, options = 0;
    std::string name;
};

// A repository's worth of lists, filled on demand from a "host" store that counts its fills.
struct Store {
    // The two definitions of type 78 are not adjacent, so a listing of that type has to skip rows
    // between matches and the expected order shows.
    std::vector<Definition> hostDefinitions{{78, 300001, "Reader A"},
                                            {79, 300002, "Writer B"},
                                            {100, 300003, "Template X"},
                                            {78, 300004, "Reader C"}};
    // Set this before the first listing of a test; once a fill has copied the rows, later changes
    // here do not reach the filled list.
    std::vector<Link> hostLinks;
    int definitionFills = 0, linkFills = 0;
    // Non-zero makes the link fill return -1 before appending anything; the attempt is still
    // counted.
    int failLinks = 0;
    // Both lists hold heap copies made by the fills. The destructor frees them explicitly because
    // the vector does not delete what its pointers refer to.
    RWTPtrOrderedVector<Definition> definitions;
    RWTPtrOrderedVector<Link> links;

    ~Store() {
        definitions.clearAndDestroy();
        links.clearAndDestroy();
    }
    // The returned closure captures this store by pointer, so it must not outlive it. It appends
    // to the list it is given, and a second run would duplicate the entries; the counter reveals
    // such a run.
    auto fillDefinitions() {
        return [this](RWTPtrOrderedVector<Definition>& l) {
            ++definitionFills;
            for (const Definition& d : hostDefinitions) l.append(new Definition(d));
            return 0;
        };
    }
    auto fillLinks() {
        return [this](RWTPtrOrderedVector<Link>& l) {
            ++linkFills;
            if (failLinks) return -1;
            for (const Link& k : hostLinks) l.append(new Link(k));
            return 0;
        };
    }
    // Linear search over the filled list, not over the host rows, so it finds nothing before a
    // fill. Type and subtype must both match. The pointer returned still belongs to the list.
    auto find() {
        return [this](unsigned type, unsigned subtype) -> const Definition* {
            for (const Definition* d : definitions)
                if (d->type == type && d->subtype == subtype) return d;
            return nullptr;
        };
    }
    // Passes the lists together with their fills, so the counters show whether the listing asked
    // the host again. The template and widget variants below differ just in the key they pass.
    int byDbType(RWTPtrOrderedVector<Result>& out, unsigned dbType, unsigned extType) {
        return repext::listForDbType(out, &definitions, fillDefinitions(), &links, fillLinks(), find(),
                                     dbType, extType);
    }
    int byTemplate(RWTPtrOrderedVector<Result>& out, unsigned templateId) {
        return repext::listForTemplate(out, &definitions, fillDefinitions(), &links, fillLinks(), find(),
                                       templateId);
    }
    int byWidget(RWTPtrOrderedVector<Result>& out, unsigned widgetType) {
        return repext::listForWidget(out, &definitions, fillDefinitions(), &links, fillLinks(), find(),
                                     widgetType);
    }
};

// Keeps list order, so comparing with an expected vector checks order as well as content.
std::vector<std::string> names(const RWTPtrOrderedVector<Result>& out) {
    std::vector<std::string> n;
    for (const Result* r : out) n.push_back(r->name);
    return n;
}

class ExtensionLists : public ::testing::Test {
  protected:
    // Runs before the fixture's members are destroyed, so the records still in out are deleted
    // here first; otherwise the counter would report them as leaked.
    void TearDown() override {
        out.clearAndDestroy();
        EXPECT_EQ(g_resultsAlive, 0);
    }
    Store store;
    RWTPtrOrderedVector<Result> out;
};

TEST_F(ExtensionLists, DbTypeListingMatchesTypeAndExtensionTypeAndCarriesLinkOptions) {
    // For key 4 and type 78, row one and row four match. Row two fails on the extension type, row
    // three on the key. The options 1 and 2 then come from the matching links, since definitions
    // have none.
    store.hostLinks = {{4, 78, 300001, 1}, {4, 79, 300002, 0}, {5, 78, 300004, 0}, {4, 78, 300004, 2}};
    ASSERT_EQ(store.byDbType(out, 4, 78), 0);
    EXPECT_EQ(names(out), (std::vector<std::string>{"Reader A", "Reader C"}));
    EXPECT_EQ(out[0]->type, 78u);
    EXPECT_EQ(out[0]->subtype, 300001u);
    EXPECT_EQ(out[0]->options, 1u);
    EXPECT_EQ(out[1]->options, 2u);
}

TEST_F(ExtensionLists, SecondCallDoesNotRefillAFilledList) {
    store.hostLinks = {{4, 78, 300001, 0}};
    ASSERT_EQ(store.byDbType(out, 4, 78), 0);
    ASSERT_EQ(store.byDbType(out, 4, 78), 0);
    EXPECT_EQ(store.definitionFills, 1);
    EXPECT_EQ(store.linkFills, 1);
    EXPECT_EQ(out.entries(), 1u);  // the earlier results were replaced, not added to
}

TEST_F(ExtensionLists, AnEmptyHostListIsAskedForOnEveryCall) {
    // After a fill that appended nothing, the link list looks the same as one not yet filled, so
    // three calls give three link fills. The definition list holds four entries after the first
    // call and is left alone.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(store.byWidget(out, 7), 0);
    EXPECT_EQ(store.linkFills, 3);
    EXPECT_EQ(store.definitionFills, 1);
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(ExtensionLists, TemplateListingKeepsOnlyTemplateExtensions) {
    // With template 12, the first row is kept, the second is dropped because its extension type is
    // 78 rather than 100, and the third because its key is 13.
    store.hostLinks = {{12, 100, 300003, 1}, {12, 78, 300001, 0}, {13, 100, 300003, 0}};
    ASSERT_EQ(store.byTemplate(out, 12), 0);
    ASSERT_EQ(out.entries(), 1u);
    EXPECT_EQ(out[0]->name, "Template X");
    EXPECT_EQ(out[0]->type, 100u);
}

TEST_F(ExtensionLists, OutListIsEmptiedEvenWithoutMatchesOrWhenFillingFails) {
    store.hostLinks = {{4, 78, 300001, 0}};
    out.append(new Result());
    out.append(new Result());
    // No link has key 999. That counts as success with an empty result, not as an error.
    ASSERT_EQ(store.byWidget(out, 999), 0);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(g_resultsAlive, 0);  // the old records were deleted, not dropped

    // A separate store is needed here: the first one's link list is already filled, so its fill
    // would not be asked again and the failure would not occur.
    Store failing;
    failing.failLinks = 1;
    out.append(new Result());
    EXPECT_EQ(failing.byDbType(out, 4, 78), -1);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(g_resultsAlive, 0);
}

TEST_F(ExtensionLists, BrokenInvariantsAreReportedAndSkipped) {
    RefAssertScope asserts;
    // A link naming no known definition, and a missing list.
    store.hostLinks = {{4, 78, 999999, 0}, {4, 78, 300001, 0}};
    // The lookup for subtype 999999 returns null. That link is reported once and skipped, while
    // the call still succeeds and lists the remaining one.
    ASSERT_EQ(store.byDbType(out, 4, 78), 0);
    EXPECT_EQ(names(out), (std::vector<std::string>{"Reader A"}));
    EXPECT_EQ(asserts.count(), 1u);
    // The cast gives the null list an element type; a bare nullptr would leave nothing to deduce
    // it from. The predicate accepts each link, so the -1 comes from the missing list.
    EXPECT_EQ(repext::listLinked(
                  out, static_cast<RWTPtrOrderedVector<Definition>*>(nullptr), store.fillDefinitions(),
                  &store.links, store.fillLinks(), [](const Link&) { return true; }, store.find()),
              -1);
    EXPECT_EQ(asserts.count(), 2u);
}

TEST_F(ExtensionLists, DefinitionsOfOneType) {
    ASSERT_EQ(repext::listDefinitions(out, &store.definitions, store.fillDefinitions(), 78u), 0);
    EXPECT_EQ(names(out), (std::vector<std::string>{"Reader A", "Reader C"}));
    EXPECT_EQ(out[1]->subtype, 300004u);
    // The type 5 listing replaces the two readers from the previous call with nothing, and still
    // reuses the filled definitions.
    ASSERT_EQ(repext::listDefinitions(out, &store.definitions, store.fillDefinitions(), 5u), 0);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(store.definitionFills, 1);
}

// ---- business-component folders ----

struct Component {
    unsigned folderId;
    unsigned getFolderId() const { return folderId; }
};
struct Folder {
    Folder(unsigned i, unsigned p) : id(i), parentId(p) {}
    unsigned id, parentId;
    // Addresses are stored untyped so that folders and components share one sequence, which lets a
    // test check the order in which the two kinds were attached.
    std::vector<const void*> children;
    unsigned getId() const { return id; }
    unsigned getParentId() const { return parentId; }
    void attachChild(Folder* f) { children.push_back(f); }
    void attachChild(Component* c) { children.push_back(c); }
};

// Passes itself as the callback, so organizeSubTree can come back here for a subfolder; that is
// how a grandchild gets attached.
int organize(Folder* f, RWTPtrOrderedVector<Folder>& folders, RWTPtrOrderedVector<Component>& components) {
    return repext::organizeSubTree(f, folders, components, &organize);
}

TEST(BusinessComponentTree, FoldersAndComponentsHangUnderTheirParents) {
    // Chain 1, 2, 3 by parent id, while folder 4 names parent 9, which is not in the list.
    // Component c3 also names 9, so neither is attached anywhere.
    Folder root{1, 0}, a{2, 1}, b{3, 2}, other{4, 9};
    Component c1{1}, c2{3}, c3{9};
    // The lists point at stack objects, so they must not be emptied with clearAndDestroy.
    RWTPtrOrderedVector<Folder> folders;
    for (Folder* f : {&a, &b, &other}) folders.append(f);
    RWTPtrOrderedVector<Component> components;
    for (Component* c : {&c1, &c2, &c3}) components.append(c);

    EXPECT_EQ(organize(nullptr, folders, components), 0);
    EXPECT_TRUE(root.children.empty());

    ASSERT_EQ(organize(&root, folders, components), 0);
    // A folder's components are attached before its subfolders.
    EXPECT_EQ(root.children, (std::vector<const void*>{&c1, &a}));
    EXPECT_EQ(a.children, (std::vector<const void*>{&b}));
    EXPECT_EQ(b.children, (std::vector<const void*>{&c2}));
    EXPECT_TRUE(other.children.empty());
}

TEST(BusinessComponentTree, NullElementFailsAndEarlierAttachmentsStay) {
    Folder root{1, 0}, a{2, 1};
    Component c1{1};
    RWTPtrOrderedVector<Folder> folders;
    folders.append(&a);
    folders.append(nullptr);
    RWTPtrOrderedVector<Component> components;
    components.append(&c1);
    EXPECT_EQ(organize(&root, folders, components), -1);
    // The null entry follows a, so a and the component are already attached when the call fails;
    // nothing is rolled back.
    EXPECT_EQ(root.children, (std::vector<const void*>{&c1, &a}));

    RWTPtrOrderedVector<Component> withNull;
    withNull.append(nullptr);
    RWTPtrOrderedVector<Folder> none;
    Folder lone{5, 0};
    EXPECT_EQ(organize(&lone, none, withNull), -1);
}

// ---- source walk ----

struct Source {
    int id;
    Source* next = nullptr;
    Source* child = nullptr;
    Source* getNextSource() const { return next; }
    Source* getChildSource() const { return child; }
};

TEST(SourceWalk, NextSourcesComeBeforeChildrenAndTheFirstFailureStops) {
    // 1 -> next 2 (child 4) ; 1 child 3 (next 5)
    Source s5{5}, s4{4}, s3{3, &s5}, s2{2, nullptr, &s4}, s1{1, &s2, &s3};
    std::vector<int> order;
    EXPECT_EQ(repext::walkSources(&s1,
                                  [&](Source* s) {
                                      order.push_back(s->id);
                                      return 0;
                                  }),
              0);
    // From 1 the walk takes next 2 and that one's child 4, then returns to 1's child 3 and its
    // next 5.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 4, 3, 5}));

    order.clear();
    // The visitor's -7 at source 4 comes back unchanged, and 3 and 5 are not visited.
    EXPECT_EQ(repext::walkSources(&s1,
                                  [&](Source* s) {
                                      order.push_back(s->id);
                                      return s->id == 4 ? -7 : 0;
                                  }),
              -7);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 4}));
    // The visitor would return 1, so the 0 shows it is not called for a null start.
    EXPECT_EQ(repext::walkSources(static_cast<Source*>(nullptr), [](Source*) { return 1; }), 0);
}

TEST(SourceWalk, LongChainsDoNotRecurse) {
    // One stack frame for each of 200000 links could exhaust the stack. The vector keeps its size
    // after linking, so the element addresses stay valid.
    std::vector<Source> chain(200000, Source{0});
    // The bound leaves the last element's next null, which ends the walk.
    for (size_t i = 0; i + 1 < chain.size(); ++i) chain[i].next = &chain[i + 1];
    size_t visited = 0;
    EXPECT_EQ(repext::walkSources(&chain[0],
                                  [&](Source*) {
                                      ++visited;
                                      return 0;
                                  }),
              0);
    EXPECT_EQ(visited, chain.size());
}

}  // namespace
