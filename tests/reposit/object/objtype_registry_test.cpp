// The object-type registry: classification, tree building, copies, order, archive, and the
// repository's registry built at initObjectTree.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/reposit/object/assertrecorder.h"
#include "tests/reposit/object/attr_testutil.h"
#include "tests/host/refrepository.h"
#include "reposit/object/tattrcat.h"
#include "reposit/platform/serial/qvarchive.h"

namespace {

// A loose definition node of type 500 with id, sibling, child and version.
TRepObjectAttr* def(uint32_t id, uint32_t sibling, uint32_t child = 0, uint32_t version = 162,
                    const char16_t* name = u"") {
    // The node comes back as a raw pointer; the pool or the tree that takes it has to free it.
    // Version 162 is the default because makeTree keeps it, while the tests below see 163 and 170
    // dropped as too new.
    auto* n = new TRepObjectAttr;
    n->setObjectType(500);
    n->setAttrId(id);
    n->setSiblingId(sibling);
    n->setChildId(child);
    n->setVersion(version);
    n->setAttrName(name);
    return n;
}

// The id that a tree starts from is firstAttr: makeTree looks in the pool for a node of this type
// with that id, and an entry whose first id is not there gets no tree. Both type numbers are set
// alike.
std::unique_ptr<TRepObjectType> entry(uint32_t type, uint32_t firstAttr, const char16_t* name = u"T") {
    auto e = std::make_unique<TRepObjectType>();
    e->setObjectTypeId(type);
    e->setObjectType(type);
    e->setFirstAttrId(firstAttr);
    e->setObjectName(name);
    return e;
}

// Follows the sibling links only, so children do not show up in the result and need a call of
// their own on getChild(). A null start gives an empty list.
std::vector<uint32_t> chainIds(const TRepObjectAttr* n) {
    std::vector<uint32_t> ids;
    for (; n; n = n->getNext()) ids.push_back(n->getAttrId());
    return ids;
}

// Frees whatever makeTree leaves behind. Nodes that go into a tree, and too-new ones that are
// dropped, are taken out of the vector first, so the destructor does not free them a second time.
struct Pool {
    RWTPtrOrderedVector<TRepObjectAttr> nodes;
    ~Pool() { nodes.clearAndDestroy(); }
};

TEST(ObjTypePredicates, ClassifyTypeNumbers) {
    EXPECT_EQ(TRepObjectType::isTask(68), 1);
    EXPECT_EQ(TRepObjectType::isTask(70), 1);
    EXPECT_EQ(TRepObjectType::isTask(71), 1);
    // 68 is a task but not a simple one, so the two predicates cannot stand in for each other.
    EXPECT_EQ(TRepObjectType::isSimpleTask(68), 0);
    EXPECT_EQ(TRepObjectType::isSimpleTask(91), 1);
    EXPECT_EQ(TRepObjectType::isDSQWidget(14), 1);
    EXPECT_EQ(TRepObjectType::isDSQWidget(15), 0);
    EXPECT_EQ(TRepObjectType::isConnection(73), 1);
    EXPECT_EQ(TRepObjectType::isConnection(78), 0);
    EXPECT_EQ(TRepObjectType::isWidget(17), 1);
    EXPECT_EQ(TRepObjectType::isWidget(18), 0);
    EXPECT_EQ(TRepObjectType::isWidget(97), 1);
    EXPECT_EQ(TRepObjectType::isExtensionObject(103), 1);
    EXPECT_EQ(TRepObjectType::isVersionedObject(25), 1);
    EXPECT_EQ(TRepObjectType::isVersionedObject(58), 1);
    EXPECT_EQ(TRepObjectType::isVersionedObject(29), 0);
    EXPECT_EQ(TRepObjectType::isCompositeObject(44), 1);
    EXPECT_EQ(TRepObjectType::objectTypeSupportShortcut(44), 1);
    EXPECT_EQ(TRepObjectType::objectTypeSupportShortcut(68), 0);
    // The largest unsigned number has to be answered with 0 as well, although it lies far beyond
    // the known types.
    EXPECT_EQ(TRepObjectType::isTask(0xFFFFFFFFu), 0);

    // Each pair is a type and the type its shortcut takes. 0 means that there is none, as for 68
    // and for the unknown 200; 44 maps to itself, while 5 and 92 both map to 23.
    const std::pair<uint32_t, uint32_t> shortcuts[] = {{1, 25},  {2, 24},  {5, 23},  {68, 0}, {21, 21},
                                                       {23, 23}, {44, 44}, {92, 23}, {0, 0},  {200, 0}};
    for (auto [type, shortcut] : shortcuts)
        EXPECT_EQ(TRepObjectType::getShortcutType(type), shortcut) << type;

    // The member forms answer for the entry's own type number, so 14 gives the same results as the
    // static calls above.
    auto e = entry(14, 1);
    EXPECT_EQ(e->isDSQWidget(), 1);
    EXPECT_EQ(e->isWidget(), 1);
    EXPECT_EQ(e->isTask(), 0);
}

TEST(ObjTypeClasses, LookupsOutsideTheTablesGiveNull) {
    // 13 lies between valid numbers and still has no class; the others are zero or past the end.
    // Creating an object must give null there too, not fail.
    for (uint32_t type : {0u, 13u, 105u, 1000u}) {
        EXPECT_EQ(TRepObjectType::getWidgetRTClass(type), nullptr) << type;
        EXPECT_EQ(TRepObjectType::getWidgetInstRTClass(type), nullptr) << type;
        EXPECT_EQ(TRepObjectType::createWidgetObject(type), nullptr) << type;
    }
    // A server registration has a definition class but no instance class.
    EXPECT_EQ(TRepObjectType::getWidgetInstRTClass(41), nullptr);
    EXPECT_EQ(TRepObjectType::getWidgetInstRTClass(71), nullptr);
}

// A class registered under the workflow's name after the tables were built is still found, for
// both types that share it.
class TWorkflowStandIn : public TObject {};
TObject* makeStandIn() {
    return new TWorkflowStandIn;
}
TRuntimeClass* standInBase() {
    return &TObject::classTObject;
}
// The name is what ties this class to types 70 and 71; the two functions supply an instance and
// the base class.
TRuntimeClass s_standInClass = {"TWorkflow", 0, &makeStandIn, &standInBase};

TEST(ObjTypeClasses, ClassesLoadedLaterAreFoundByName) {
    QvRunTimeRegistration registration(&s_standInClass);
    // The expected class is what the manager returns for the name, not the address of
    // s_standInClass, so the check holds whichever class of that name the manager answers with.
    TRuntimeClass* found = QvRuntimeClassManager::getRuntimeClass("TWorkflow");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(TRepObjectType::getWidgetRTClass(70), found);
    EXPECT_EQ(TRepObjectType::getWidgetRTClass(71), found);
    std::unique_ptr<TObject> made(TRepObjectType::createWidgetObject(71));
    EXPECT_NE(made, nullptr);
}

// Node 1 points to 2, and 2 has version 170. The chain is closed over it, so 1 is followed
// directly by 3.
TEST(ObjTypeTree, ChainClosesOverTooNewDefinitionAndFreesIt) {
    Pool pool;
    pool.nodes.append(def(1, 2));
    pool.nodes.append(def(2, 3, 0, 170));
    pool.nodes.append(def(3, 0));
    auto e = entry(500, 1);
    TRepObjectAttr* root = nullptr;
    ASSERT_EQ(e->makeTree(&pool.nodes, root), 0);
    ASSERT_EQ(root, e->getFirstAttr());
    EXPECT_EQ(chainIds(root), (std::vector<uint32_t>{1, 3}));
    // The stored id is rewritten together with the link: it was 2 and is now 3. Otherwise the id
    // would still name a node that is gone.
    EXPECT_EQ(root->getSiblingId(), 3u);
    EXPECT_TRUE(pool.nodes.isEmpty());  // the skipped definition was taken out (and freed)
}

// Two nodes carry id 2, and the one appended last is linked. The type counts as well as the id:
// the node of type 501 also has id 1 and comes later, yet it is not taken as the root.
TEST(ObjTypeTree, LaterPoolNodeWinsAndUnreachedNodesStay) {
    Pool pool;
    pool.nodes.append(def(1, 2));
    pool.nodes.append(def(2, 0, 0, 162, u"early"));
    pool.nodes.append(def(2, 0, 0, 162, u"late"));
    TRepObjectAttr* otherType = def(1, 0);
    otherType->setObjectType(501);
    pool.nodes.append(otherType);
    auto e = entry(500, 1);
    TRepObjectAttr* root = nullptr;
    ASSERT_EQ(e->makeTree(&pool.nodes, root), 0);
    ASSERT_NE(root->getNext(), nullptr);
    EXPECT_EQ(root->getNext()->getAttrName(), QvUString(u"late"));
    // Nodes that were not used keep their order in the pool and still belong to it.
    ASSERT_EQ(pool.nodes.entries(), 2u);
    EXPECT_EQ(pool.nodes[0]->getAttrName(), QvUString(u"early"));
    EXPECT_EQ(pool.nodes[1], otherType);
}

// A too-new node is treated differently as a first child than as a sibling. Node 20 has version
// 163, and instead of moving on to 21 the whole child list of node 2 is given up and its child id
// is set to 0.
TEST(ObjTypeTree, ChildrenLinkAndTooNewFirstChildDropsTheChain) {
    Pool pool;
    pool.nodes.append(def(1, 2, 10));
    pool.nodes.append(def(2, 0, 20));
    pool.nodes.append(def(10, 11));
    pool.nodes.append(def(11, 0));
    pool.nodes.append(def(20, 21, 0, 163));
    pool.nodes.append(def(21, 0));
    auto e = entry(500, 1);
    TRepObjectAttr* root = nullptr;
    ASSERT_EQ(e->makeTree(&pool.nodes, root), 0);
    EXPECT_EQ(chainIds(root), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(chainIds(root->getChild()), (std::vector<uint32_t>{10, 11}));
    EXPECT_EQ(root->getNext()->getChild(), nullptr);
    EXPECT_EQ(root->getNext()->getChildId(), 0u);
    // Of the six nodes, 1, 2, 10 and 11 are in the tree and 20 was removed, which leaves one.
    ASSERT_EQ(pool.nodes.entries(), 1u);  // 21 is reached by nothing now
    EXPECT_EQ(pool.nodes[0]->getAttrId(), 21u);
}

// Sibling id 7 matches nothing in the pool. That is no error: the chain ends there and the id is
// reset to 0, so that id and link agree.
TEST(ObjTypeTree, MissingSiblingEndsTheChain) {
    Pool pool;
    pool.nodes.append(def(1, 7));
    auto e = entry(500, 1);
    TRepObjectAttr* root = nullptr;
    ASSERT_EQ(e->makeTree(&pool.nodes, root), 0);
    EXPECT_EQ(root->getSiblingId(), 0u);
    EXPECT_EQ(root->getNext(), nullptr);
}

// A missing first node is not a failure either. makeTree returns 0, the root stays null, copy()
// has nothing to copy, and node 2 remains in the pool.
TEST(ObjTypeTree, TypeWithoutFirstAttributeGetsNoTree) {
    Pool pool;
    pool.nodes.append(def(2, 0));
    auto e = entry(500, 1);
    TRepObjectAttr* root = nullptr;
    EXPECT_EQ(e->makeTree(&pool.nodes, root), 0);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(e->getFirstAttr(), nullptr);
    EXPECT_EQ(e->copy(), nullptr);
    EXPECT_EQ(pool.nodes.entries(), 1u);
}

// Two preconditions of makeTree: the pool must not be null, and the root passed in must be null on
// entry, so that no existing tree is overwritten. Each breach gives -1 and one assertion, two in
// all.
TEST(ObjTypeTree, MisuseIsReported) {
    AssertRecorder asserts;
    auto e = entry(500, 1);
    TRepObjectAttr* root = nullptr;
    EXPECT_EQ(e->makeTree(nullptr, root), -1);
    Pool pool;
    TRepObjectAttr existing;
    TRepObjectAttr* notNull = &existing;
    EXPECT_EQ(e->makeTree(&pool.nodes, notNull), -1);
    EXPECT_EQ(asserts.count(), 2u);
}

TEST(ObjTypeTree, CatalogueTreesFollowTheChains) {
    // The lookup chain passes "Output Old Value On Update" (26) between 15 and 16.
    std::unique_ptr<TRepObjectAttr> lookup = catalogueTree(11);
    ASSERT_NE(lookup, nullptr);
    std::vector<uint32_t> ids = chainIds(lookup.get());
    // 26 nodes in chain order, not id order: index 14 holds id 15, index 15 holds id 26, and index
    // 16 goes on with id 16.
    ASSERT_EQ(ids.size(), 26u);
    EXPECT_EQ(ids[14], 15u);
    EXPECT_EQ(ids[15], 26u);
    EXPECT_EQ(ids[16], 16u);
    // Session Obsolete starts at id 2.
    std::unique_ptr<TRepObjectAttr> obsolete = catalogueTree(18);
    ASSERT_NE(obsolete, nullptr);
    EXPECT_EQ(obsolete->getAttrName(), QvUString(u"Tracing Level"));
    // Type 13 has no attributes in the catalogue, so there is no tree to return.
    EXPECT_EQ(catalogueTree(13), nullptr);
}

TEST(ObjTypeCopy, CopiesOwnTheirTrees) {
    Pool pool;
    pool.nodes.append(def(1, 2));
    pool.nodes.append(def(2, 0));
    auto e = entry(500, 1);
    TRepObjectAttr* root = nullptr;
    ASSERT_EQ(e->makeTree(&pool.nodes, root), 0);

    // The copy constructor and the assignment both clone the tree. If they shared the pointer, the
    // reset of e below would leave the copies with freed nodes.
    TRepObjectType copied(*e);
    ASSERT_NE(copied.getFirstAttr(), nullptr);
    EXPECT_NE(copied.getFirstAttr(), e->getFirstAttr());
    EXPECT_EQ(chainIds(copied.getFirstAttr()), (std::vector<uint32_t>{1, 2}));

    TRepObjectType assigned;
    assigned = *e;
    EXPECT_NE(assigned.getFirstAttr(), e->getFirstAttr());
    e.reset();  // the copies still hold trees of their own
    EXPECT_EQ(chainIds(assigned.getFirstAttr()), (std::vector<uint32_t>{1, 2}));

    // copy() hands the caller a separate tree to free; a value set there must not show up in the
    // entry it came from.
    std::unique_ptr<TRepObjectAttr> tree(copied.copy());
    tree->setValue(u"changed");
    EXPECT_EQ(copied.getFirstAttr()->getAttrValue(), QvUString());

    assigned.reset();  // frees its tree
    EXPECT_EQ(assigned.getFirstAttr(), nullptr);
    EXPECT_EQ(assigned.getVersion(), 162u);
}

// The type number decides first: 4 sorts before 5 although its name is "z". Only equal numbers
// compare names, by character code, which puts 'B' (66) before 'a' (97).
TEST(ObjTypeOrder, NumberThenCaseSensitiveName) {
    auto a = entry(5, 1, u"a");
    auto b = entry(5, 1, u"B");
    auto c = entry(4, 1, u"z");
    EXPECT_EQ(*b < *a, 1);  // 'B' sorts before 'a'
    EXPECT_EQ(*a < *b, 0);
    EXPECT_EQ(*c < *a, 1);
    // The first attribute id is 9 here and 1 in a, and the entries are still equal: only number
    // and name count.
    EXPECT_EQ(*a == *entry(5, 9, u"a"), 1);
    EXPECT_EQ(*a == *entry(5, 1, u"A"), 0);
    // An object of another class is neither equal nor smaller; both operators answer 0.
    TRepAttrCategory category;
    const TRepositObject& other = category;
    EXPECT_EQ(*a == other, 0);
    EXPECT_EQ(*a < other, 0);
}

// Writes the object as the root of one archive and reads it from the same bytes through a second
// one. Both archives live until the function returns, so the buffer is there for the whole read.
// The caller owns the object returned.
std::unique_ptr<TObject> objtypeRegistryRoundTrip(const TObject& obj) {
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    EXPECT_EQ(out->writeRootObject(&obj), 0);
    QvBufferArchive in(out->getBuffer(), out->getSize());
    return std::unique_ptr<TObject>(in.readRootObject());
}

TEST(ObjTypeArchive, EntryWithAndWithoutTreeRoundTrips) {
    auto bare = entry(13, 0, u"Procedure");
    // 150 differs from the usual 162, so the check below shows that the version is read from the
    // archive and not filled in by default.
    bare->setVersion(150);
    std::unique_ptr<TObject> back = objtypeRegistryRoundTrip(*bare);
    auto* read = dynamic_cast<TRepObjectType*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getObjectType(), 13u);
    EXPECT_EQ(read->getObjectName(), QvUString(u"Procedure"));
    EXPECT_EQ(read->getVersion(), 150u);
    EXPECT_EQ(read->getFirstAttr(), nullptr);

    auto full = entry(11, 1);
    // release() passes the tree to the entry, which frees it from then on.
    full->setFirstAttr(catalogueTree(11).release());
    back = objtypeRegistryRoundTrip(*full);
    read = dynamic_cast<TRepObjectType*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(chainIds(read->getFirstAttr()), chainIds(full->getFirstAttr()));
    EXPECT_EQ(TRepObjectAttr::areAttributesIdentical(read->getFirstAttr(), full->getFirstAttr()), 1);
}

// ---- the repository's registry ----

class CatalogueHost : public TRefRepository {
  public:
    // The answer of the third attribute fetch. With -1 here, initObjectTree fails although the
    // other fetches succeed.
    int failAttrs = 0;
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        // The type table ends at a row with id 0, and the category table below at a row with a
        // null name.
        for (const RepositObjectTypes* row = g_objectTypes; row->objectTypeId != 0; ++row)
            out.append(typeFromRow(*row));
        return 0;
    }
    int fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>& out) override {
        for (const RepositCategories* row = g_categories; row->categoryName; ++row)
            out.append(new TRepAttrCategory(row->categoryId, QvUString(row->categoryName), QvUString()));
        return 0;
    }
    int fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>& out) override {
        fillPoolFromCatalogue(out);
        return 0;
    }
    int fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>& out) override {
        out.append(def(1, 0));  // a type nobody asks for
        return 0;
    }
    int fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>&) override { return failAttrs; }
};

TEST(ObjTypeRegistry, InitBuildsEveryTreeAndLooksUpEntries) {
    CatalogueHost host;
    ASSERT_EQ(host.initObjectTree(), 0);
    TRepObjectType* lookup = host.getObjectType(11u);
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup->getObjectName(), QvUString(u"Lookup Procedure"));
    ASSERT_NE(lookup->getFirstAttr(), nullptr);
    EXPECT_EQ(chainIds(lookup->getFirstAttr()).size(), 26u);
    // Lookup by name ignores case, unlike the comparison of two entries, and gives the same entry
    // as lookup by number.
    EXPECT_EQ(host.getObjectType(QvUString(u"lookup procedure")), lookup);
    EXPECT_EQ(host.getObjectType(22u), nullptr);
    EXPECT_EQ(host.getObjectType(QvUString(u"no such type")), nullptr);
    // A type without attributes still has its entry; only the tree is missing.
    ASSERT_NE(host.getObjectType(13u), nullptr);
    EXPECT_EQ(host.getObjectType(13u)->getFirstAttr(), nullptr);
    // Building again replaces the registry without leaking the first one.
    EXPECT_EQ(host.initObjectTree(), 0);
    EXPECT_NE(host.getObjectType(7u)->getFirstAttr(), nullptr);
}

TEST(ObjTypeRegistry, FailedFetchEmptiesTheEntries) {
    CatalogueHost host;
    host.failAttrs = -1;
    // The failing fetch's -1 comes back as the result. Type 11 was supplied by fetchObjectTypes
    // but cannot be found afterwards, so a caller does not meet an entry without its tree.
    EXPECT_EQ(host.initObjectTree(), -1);
    EXPECT_EQ(host.getObjectType(11u), nullptr);
}

TEST(ObjTypeRegistry, LookupBeforeInitIsAFault) {
    AssertRecorder asserts;
    CatalogueHost host;
    // Asking before initObjectTree also gives null, but it counts as misuse and raises one
    // assertion.
    EXPECT_EQ(host.getObjectType(11u), nullptr);
    EXPECT_EQ(asserts.count(), 1u);
}

}  // namespace
