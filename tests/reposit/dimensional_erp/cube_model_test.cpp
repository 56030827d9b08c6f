// Cubes and facts: counters, look-ups, copy and replace of the owned lists, associations resolved
// through the cache, dimension ownership, the queries, revert, dependencies, the cache's by-kind
// look-up, and what travels in the archive.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "reposit/export/tdepcollector.h"
#include "reposit/repository/objectid.h"
#include "tests/host/refassert.h"
#include "tests/host/refsql.h"
#include "tests/reposit/dimensional_erp/dim_testkit.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/hostilebytes.h"

namespace {

using namespace dim_test;
using msgs_test::Bytes;
using msgs_test::readRoot;
using msgs_test::writeRoot;

// The tests pass the result to a cube's addField and do not delete it themselves; from then on
// freeing it is the cube's business.
TRepCubeProperty* cubeField(uint32_t id) {
    auto* f = new TRepCubeProperty;
    f->m_fieldId = id;
    return f;
}

// Like cubeField: a heap object with just its id set, handed to addFact. Its target, target id and
// cube are left as the constructor makes them, which several revert tests below rely on.
TRepFact* fact(uint32_t id) {
    auto* f = new TRepFact;
    f->m_factId = id;
    return f;
}

// Returns the ids in list order, so comparing the result checks the order of the fields as well as
// which ones are present.
std::vector<uint32_t> fieldIds(const RWTPtrOrderedVector<TRepCubeProperty>& fields) {
    std::vector<uint32_t> out;
    for (const TRepCubeProperty* f : fields) out.push_back(f->m_fieldId);
    return out;
}

// ---- counters and look-ups ----

TEST(CubeModel, CountersHandOutTheIdAfterTheHighestInTheirList) {
    TRepCube cube;
    // The highest id sits in the middle, so neither the last id nor the number of facts would give
    // the right answer: the highest of 1, 4 and 2 is 4, and the next id is 5.
    for (uint32_t id : {1u, 4u, 2u}) cube.addFact(fact(id));
    cube.setHighestFactId();
    EXPECT_EQ(cube.nextFactId(), 5u);
    // Moves the field counter off zero first. The recount over an empty field list must then bring
    // it back to 0, not leave the old value standing.
    cube.nextFieldId();
    cube.setHighestFieldId();
    EXPECT_EQ(cube.getFieldCounter(), 0u);
}

TEST(CubeModel, GetFactSkipsDeletedFacts) {
    TRepCube cube;
    TRepFact* deleted = fact(3);
    TRepFact* live = fact(3);
    deleted->setDeleted(1);
    // The deleted fact goes in ahead of the live one with the same id 3, so a look-up that stopped
    // at the first matching id would return the wrong object.
    cube.addFact(deleted);
    cube.addFact(live);
    EXPECT_EQ(cube.getFact(3), live);
    live->setDeleted(1);
    EXPECT_EQ(cube.getFact(3), nullptr);
    cube.addField(cubeField(7));
    EXPECT_EQ(cube.getCubeProperty(7), cube.m_fields[0]);
    EXPECT_EQ(cube.getCubeProperty(8), nullptr);
}

TEST(CubeModel, IdentityOfFactsAndFieldsGoesThroughTheirCube) {
    TRepCube c1, c2;
    c1.m_cubeId = 1;
    c2.m_cubeId = 2;
    TRepFact f1(&c1), f2(&c2), f3(&c1);
    // The three facts share id 4 and differ just in their cube: f1 and f3 belong to cube 1 and are
    // equal, while f2 belongs to cube 2 and is not.
    f1.m_factId = f2.m_factId = f3.m_factId = 4;
    EXPECT_FALSE(f1 == f2);
    EXPECT_TRUE(f1 == f3);

    // Both fields have the same cube and the same untouched id, so m_order alone separates them: 1
    // sorts before 2, and the reverse comparison must be false.
    TRepCubeProperty a(&c1), b(&c1);
    a.m_order = 2;
    b.m_order = 1;
    EXPECT_TRUE(b < a);
    EXPECT_FALSE(a < b);

    TRepFactProperty p, q;
    // Both properties point at the same cube field, which leaves their own m_order, 3 against 9,
    // to decide the order.
    p.m_cubeField = q.m_cubeField = &a;
    p.m_order = 3;
    q.m_order = 9;
    EXPECT_TRUE(p < q);
}

// ---- copy and replace ----

TEST(CubeModel, ReplacingFieldsKeepsMatchedOnesAndMarksTheDroppedOnesDeleted) {
    TRepCube mine, source;
    // Both cubes get the same id because a field is identified through its cube. That lets field 2
    // of the source match field 2 of this cube although they are separate objects.
    mine.m_cubeId = source.m_cubeId = 3;
    TRepCubeProperty* one = cubeField(1);
    TRepCubeProperty* two = cubeField(2);
    mine.addField(one);
    mine.addField(two);
    source.addField(cubeField(2));
    source.addField(cubeField(3));
    source.m_fields[0]->m_name = u"two";
    // From {1, 2} and a source of {2, 3}, field 2 is matched and updated in place, field 3 is made
    // new and field 1 is dropped. Pointers held to field 2 elsewhere therefore stay valid.
    EXPECT_EQ(mine.replaceCubeProperty(&source), 1);
    EXPECT_EQ(fieldIds(mine.m_fields), (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(mine.m_fields[0], two);
    EXPECT_EQ(two->m_name, QvUString(u"two"));
    EXPECT_EQ(two->m_cube, &mine);
    // The added field is a copy and not the source's own object, so the two cubes can be destroyed
    // independently.
    EXPECT_NE(mine.m_fields[1], source.m_fields[1]);
    EXPECT_EQ(mine.m_fields[1]->m_cube, &mine);
    // Field 1 is out of the list but still the cube's, marked deleted.
    EXPECT_TRUE(one->isDeleted());
    EXPECT_EQ(mine.droppedCount(), 1u);
}

TEST(CubeModel, CopyKeepsItsOwnDimensionsAndPointsAtTheOtherCubesHierarchies) {
    DimRepository repository;
    DimCache cache(&repository);
    repository.setCacheManager(&cache);
    TRepCube source;
    source.changeReposit(&repository);
    source.m_cubeId = 4;
    source.m_name = u"sales";
    // The source owns its heap dimension and frees it on destruction, so the test does not delete
    // it.
    source.setOwnsDimensions(1);
    source.addDimension(dimensionWithLevels(8, {}));
    // This hierarchy lives on the stack and ends up in the lists of both cubes, so neither cube
    // may delete it.
    TRepHierarchy shared;
    source.addHierarchy(&shared);

    TRepCube mine;
    mine.changeReposit(&repository);
    TRepDimension own;
    mine.addDimension(&own);  // not owned: the flag stays 0
    EXPECT_EQ(mine.copyObject(&source, 0, nullptr), 1);
    EXPECT_EQ(mine.m_name, QvUString(u"sales"));
    ASSERT_EQ(mine.m_dimensions.entries(), 1u);
    EXPECT_EQ(mine.m_dimensions[0], &own);
    // The source's flag is 1 and must not come across with the copy. If it did, this cube would
    // delete a dimension that lives on the stack.
    EXPECT_EQ(mine.ownsDimensions(), 0);
    ASSERT_EQ(mine.m_hierarchies.entries(), 1u);
    EXPECT_EQ(mine.m_hierarchies[0], &shared);
}

TEST(CubeModel, CopiedAssociationsAreResolvedAgainstTheNewCubeAndTheCache) {
    DimRepository repository;
    DimCache cache(&repository);
    repository.setCacheManager(&cache);
    TRepDimension d;
    TRepLevelHierarchy level(&d);
    level.m_levelId = 6;
    // The fake cache answers from this map, so level 6 is the one level that can be resolved here.
    cache.levels[6] = &level;

    TRepCube source;
    // The pair (1, 6) names a fact and a level that both exist, and (9, 0) names neither. One copy
    // thus covers the resolved and the unresolved case.
    for (auto [factId, levelId] : {std::pair{1u, 6u}, {9u, 0u}}) {
        auto* a = new TRepFactLevelAssocn;
        a->m_factId = factId;
        a->m_levelId = levelId;
        a->m_dimensionId = 2;
        a->m_hierarchyId = 3;
        source.addAssociation(a);
    }
    // The source has a fact 1 of its own, so the check on m_fact below can tell the new cube's
    // fact from the source's.
    source.addFact(fact(1));
    TRepCube mine;
    mine.changeReposit(&repository);
    mine.addFact(fact(1));
    EXPECT_EQ(mine.copyFactLevelAssocnList(&source), 1);
    ASSERT_EQ(mine.m_assocns.entries(), 2u);
    TRepFactLevelAssocn* resolved = mine.m_assocns[0];
    EXPECT_EQ(resolved->m_cube, &mine);
    EXPECT_EQ(resolved->m_fact, mine.m_facts[0]);
    EXPECT_EQ(resolved->m_levelHierarchy, &level);
    TRepFactLevelAssocn* unresolved = mine.m_assocns[1];
    EXPECT_EQ(unresolved->m_fact, nullptr);            // no fact 9 in this cube
    EXPECT_EQ(unresolved->m_levelHierarchy, nullptr);  // level 0 is not looked up
    // Two associations lead to a single request to the cache, made with dimension 2, hierarchy 3
    // and level 6 in that order.
    ASSERT_EQ(cache.levelsAsked.size(), 1u);
    EXPECT_EQ(cache.levelsAsked[0], (std::vector<unsigned>{2, 3, 6}));
}

TEST(CubeModel, SetupHierarchyAppendsADimensionHierarchyOncePerMatchingSourceEntry) {
    TRepCube mine;
    TRepDimension* d = dimensionWithLevels(2, {});
    auto* h1 = new TRepHierarchy;
    h1->m_hierarchyId = 1;
    auto* h2 = new TRepHierarchy;
    h2->m_hierarchyId = 2;
    d->addHierarchy(h1);
    d->addHierarchy(h2);
    // The cube takes over the heap dimension, and the test deletes neither it nor its hierarchies.
    // The flag is needed for the cube to free them.
    mine.setOwnsDimensions(1);
    mine.addDimension(d);
    TRepDimension sourceDimension;
    sourceDimension.m_dimensionId = 2;
    // Only ids link the source entry to this cube: dimension 2 and hierarchy 2 select h2, while h1
    // has no counterpart in the source and is left out.
    TRepHierarchy x(&sourceDimension);
    x.m_hierarchyId = 2;
    TRepCube source;
    source.addHierarchy(&x);
    // The same entry is listed twice on purpose. The result holds h2 twice, so the lists
    // correspond entry by entry and duplicates are not merged.
    source.addHierarchy(&x);
    EXPECT_EQ(mine.setupHierarchy(&source, 0, nullptr), 1);
    ASSERT_EQ(mine.m_hierarchies.entries(), 2u);
    EXPECT_EQ(mine.m_hierarchies[0], h2);
    EXPECT_EQ(mine.m_hierarchies[1], h2);
}

TEST(CubeModel, ACubeDeletesItsDimensionsOnlyWhileItOwnsThem) {
    TRepDimension* kept = dimensionWithLevels(1, {1});
    {
        TRepCube borrowing;
        // The ownership flag is left at its default, so the end of this block must leave the
        // dimension allocated for the next cube.
        borrowing.addDimension(kept);
    }
    EXPECT_EQ(kept->m_levels.entries(), 1u);  // still alive
    {
        TRepCube owning;
        owning.setOwnsDimensions(1);
        owning.addDimension(kept);  // freed with the cube; the sanitizer sees a leak otherwise
    }
}

TEST(CubeModel, FetchDimensionKeepsWhatTheRepositoryHandsOut) {
    DimRepository repository;
    // Each call makes a new heap dimension. The cube that fetched it becomes the owner, as the
    // flag checked below shows.
    repository.makeDimension = [] { return dimensionWithLevels(8, {}); };
    TRepCube cube;
    cube.changeReposit(&repository);
    EXPECT_EQ(cube.fetchDimension(8, 0, nullptr, nullptr, nullptr, nullptr, 0, 1), 0);
    EXPECT_EQ(cube.ownsDimensions(), 1);
    ASSERT_EQ(cube.m_dimensions.entries(), 1u);
    // The test passes eight arguments and the repository records ten: the cube adds a 0 and a null
    // of its own before handing the call on.
    EXPECT_EQ(repository.calls().back().joinedArgs(), "8, 0, 0, null, null, null, null, null, 0, 1");
    // A failing repository result is returned unchanged, and the list keeps the one dimension
    // fetched before, with no entry for the failure.
    repository.setResult("fetchDimension", -1);
    EXPECT_EQ(cube.fetchDimension(8, 0, nullptr, nullptr, nullptr, nullptr, 0, 1), -1);
    EXPECT_EQ(cube.m_dimensions.entries(), 1u);
}

// ---- facts ----

TEST(FactModel, CopyGivesTheFactItsOwnTargetAndResolvesFieldsThroughItsCube) {
    TRepCube sourceCube, targetCube;
    sourceCube.addField(cubeField(7));
    // This cube has field 8 but not 7, so the copied property cannot be resolved here. It must end
    // up with null and not with a pointer into the source cube.
    targetCube.addField(cubeField(8));
    TRepFact* source = fact(2);
    sourceCube.addFact(source);
    auto* p = new TRepFactProperty;
    p->m_cubeField = sourceCube.m_fields[0];
    p->m_fieldId = 7;
    source->addField(p);
    DimTarget target(50);
    // setTarget just points at the stack object, in contrast to holdTarget, which makes the fact
    // free what it is given.
    source->setTarget(&target);

    auto* copy = new TRepFact(&targetCube);
    // The copy is tied to its cube before copyObject runs, because the copied properties are
    // resolved through that cube.
    targetCube.addFact(copy);
    EXPECT_EQ(copy->copyObject(source, 0, nullptr), 1);
    EXPECT_EQ(copy->m_factId, 2u);
    ASSERT_EQ(copy->m_fields.entries(), 1u);
    EXPECT_EQ(copy->m_fields[0]->m_fact, copy);
    EXPECT_EQ(copy->m_fields[0]->m_cubeField, nullptr);  // no field 7 in this cube
    ASSERT_NE(copy->getTarget(), nullptr);
    // The copy has a separate target object with the same id 50. It holds that one and will free
    // it, which it could not do with the source's stack target.
    EXPECT_NE(copy->getTarget(), &target);
    EXPECT_EQ(copy->getTarget()->getObjectId(), 50u);
    EXPECT_EQ(copy->holdsTarget(), 1);  // freed with the fact
}

TEST(FactModel, ReplaceLeavesASharedTargetAloneAndDropsUnmatchedFields) {
    TRepCube cube;
    cube.m_cubeId = 1;
    DimTarget target(50);
    TRepFact mine(&cube), source(&cube);
    // Both facts point at one stack target, so replacing must neither clone nor free it; the same
    // pointer is expected afterwards.
    mine.setTarget(&target);
    source.setTarget(&target);
    auto* old = new TRepFactProperty;
    old->m_fieldId = 1;
    mine.addField(old);
    auto* fresh = new TRepFactProperty;
    fresh->m_fieldId = 2;
    source.addField(fresh);
    source.m_name = u"new";
    EXPECT_EQ(mine.replaceObject(&source, 0, nullptr), 1);
    EXPECT_EQ(mine.m_name, QvUString(u"new"));
    EXPECT_EQ(mine.getTarget(), &target);
    ASSERT_EQ(mine.m_fields.entries(), 1u);
    EXPECT_EQ(mine.m_fields[0]->m_fieldId, 2u);
    // The dropped property is read here after leaving the list, so the fact has to keep it
    // allocated and may not delete it during the replace.
    EXPECT_TRUE(old->isDeleted());
}

TEST(FactModel, AssignIdsKeepsASetIdButTakesTheCubesFolder) {
    DimRepository repository;
    repository.setProjId(6);
    TRepCube cube;
    cube.changeReposit(&repository);
    TRepFact* f = fact(4);
    cube.addFact(f);
    EXPECT_EQ(f->assignIds(nullptr), 0);
    EXPECT_EQ(f->m_factId, 4u);
    // The folder number comes from the repository's project id, even though the fact already had
    // an id and kept it.
    EXPECT_EQ(f->m_subjectId, 6u);
    TRepFact* g = fact(0);
    cube.addFact(g);
    EXPECT_EQ(g->assignIds(nullptr), 0);
    // The new fact gets 1 and not 5: adding fact 4 does not move the cube's counter. That takes a
    // call to setHighestFactId, which this test does not make.
    EXPECT_EQ(g->m_factId, 1u);
}

TEST(FactModel, GatherHandsTheTargetOnAndTheFactNoLongerFreesIt) {
    TRepFact f;
    // The fact owns this heap target until the gather moves it to the list. Clearing the fact's
    // pointer prevents a second delete, and the test frees the object at the end.
    f.holdTarget(new DimTarget(3));
    RWTValOrderedVector<TObject*> list(4);
    f.gatherAllObjects(list);
    ASSERT_EQ(list.entries(), 1u);
    EXPECT_EQ(f.getTarget(), nullptr);
    delete list[0];
}

// ---- ids, queries and dependencies ----

TEST(CubeIds, AssignIdsDrawsFromTheCacheWhenGivenOne) {
    DimRepository repository;
    DimCache cache(&repository);
    TRepCube cube;
    cube.changeReposit(&repository);
    EXPECT_EQ(cube.assignIds(&cache), 0);
    EXPECT_EQ(cube.m_cubeId, 1u);
    EXPECT_EQ(cube.getVersionNumber(0), 1u);
    // With the sequence failing, assignIds returns -1 both without a cache and with one, and the
    // cube's id stays 0 instead of taking a half-made value.
    repository.setResult("getNextSequence", -1);
    TRepCube failing;
    failing.changeReposit(&repository);
    EXPECT_EQ(failing.assignIds(nullptr), -1);
    EXPECT_EQ(failing.m_cubeId, 0u);
    EXPECT_EQ(failing.assignIds(&cache), -1);
}

TEST(CubeQueries, LockQueryStreamsTheIdsAfterTheirLiterals) {
    DimRepository repository;
    TRepCube cube;
    cube.changeReposit(&repository);
    cube.m_cubeId = 12;
    cube.m_subjectId = 3;
    QvUString sql;
    EXPECT_EQ(cube.getLockValidateQuery(sql, 0), 0);
    EXPECT_EQ(refRunLibrarySql(sql), 0);
    const std::string text = sql.toUtf8();
    const std::string head =
        " SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.CUBE_ID, B.LAST_SAVED, "
        "A.OBJECT_TYPE_ID, "
        "A.HOSTNAME, A.PROC_ID  FROM OPB_OBJECT_LOCKS A, OPB_MD_CUBE B  WHERE  A.OBJECT_ID = B.CUBE_ID  AND  "
        "B.CUBE_ID = 12 AND  A.OBJECT_TYPE_ID = 30 AND  B.SUBJECT_ID = 3 AND B.VERSION_ID = 0 AND "
        "A.SUBJECT_ID";
    // Just the beginning of the statement is compared exactly; the search that follows checks the
    // join to the second part of the union.
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find(" AND  B.OBJECT_TYPE = 30  AND  B.SUBJECT_ID = 3 AND B.VERSION_ID = 0 UNION"),
              std::string::npos);

    // Type 30, folder 3 and object 12 reach the statement, and the 9 does not. The 4 passed beside
    // the id becomes the checkout user.
    const RObjectID id(30, 9, 3, 12, 1);
    EXPECT_EQ(cube.getLastSavedQuery(sql, id, 4), 0);
    EXPECT_EQ(refRunLibrarySql(sql), 0);
    // The string still held the lock query when the call was made, so full equality shows that it
    // is replaced and not appended to. Sorting by the second column downwards puts a row checked
    // out by user 4, visibility 2, ahead of one with visibility 1.
    EXPECT_EQ(
        sql.toUtf8(),
        "SELECT B.LAST_SAVED, B.IS_VISIBLE FROM OPB_MD_CUBE B WHERE B.CUBE_ID = 12 AND B.SUBJECT_ID = 3 AND "
        "(B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = 4)) UNION SELECT B.CREATION_TIME, "
        "B.IS_VISIBLE FROM OPB_SHORTCUT B WHERE B.OBJECT_ID = 12 AND B.OBJECT_TYPE = 30 AND B.SUBJECT_ID = 3 "
        "AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = 4)) ORDER BY 2 DESC ");
}

TEST(CubeDependencies, TargetsAndDimensionsAreCollectedByTheirOwnKinds) {
    TRepCube cube;
    TRepDimension d;
    d.m_dimensionId = 2;
    TRepHierarchy h(&d);
    TRepLevelHierarchy* root = node(&d, 1);
    DimTarget rootTarget(10), factTarget(20);
    root->setTarget(&rootTarget);
    h.addRoot(root);
    cube.addHierarchy(&h);
    // The hierarchy is added twice, and its root is also reached through the association below, so
    // the collected lists must be free of duplicates.
    cube.addHierarchy(&h);
    TRepFact* f = fact(1);
    f->setTarget(&factTarget);
    cube.addFact(f);
    auto* a = new TRepFactLevelAssocn;
    a->m_levelHierarchy = root;
    cube.addAssociation(a);

    TDepedencycollector targets;
    targets.setFilter(DEP_DIMENSIONAL_TARGET);
    EXPECT_EQ(cube.getDependents(&targets), 1);
    ASSERT_EQ(targets.getNoChildren(), 2u);
    // The order is part of the check: the fact's target comes before the one found on the
    // hierarchy's root.
    EXPECT_EQ(targets.getChildAt(0), &factTarget);
    EXPECT_EQ(targets.getChildAt(1), &rootTarget);

    TDepedencycollector dimensions;
    dimensions.setFilter(DEP_CUBE_DIMENSION);
    EXPECT_EQ(cube.getDependents(&dimensions), 1);
    ASSERT_EQ(dimensions.getNoChildren(), 1u);
    // The dimension was not added to the cube itself. It is found through the hierarchy and level
    // that refer to it, and appears once although the hierarchy is listed twice.
    EXPECT_EQ(dimensions.getChildAt(0), &d);
}

TEST(CubeCache, TheByKindLookUpHandsOutCubesAndDimensions) {
    DimRepository repository;
    DimCache cache(&repository);
    TRepCube* stored = new TRepCube;
    cache.makeCube = [stored] { return stored; };
    EXPECT_EQ(cache.getRepositObject(30, 12, 0, 0, 1, 0, 1, 0), stored);
    // The look-up hands the cube out without keeping ownership, so the test deletes it.
    delete stored;
    // Opened just before the second look-up, so the single assert counted belongs to kind 31,
    // which also returns null.
    RefAssertScope asserts;  // the library's own dimension getter is the host's to supply
    EXPECT_EQ(cache.getRepositObject(31, 5, 0, 0, 1, 0, 1, 0), nullptr);
    EXPECT_EQ(asserts.count(), 1u);
}

// ---- revert ----

struct CubeRevertFixture {
    CubeRevertFixture() : cache(&repository), manager(&cache) {
        repository.setCacheManager(&cache);
        cube.changeReposit(&repository);
        cube.m_cubeId = 12;
        cube.m_name = u"sales";
        // Marking the cube modified gets it past the check for unchanged cubes, so the refusals
        // below fail for their own reasons.
        cube.setModified(1);
    }
    // The stored cube has the fact 1 with the target targetId, and so has the cube in memory:
    // that fact, which the revert keeps.
    TRepFact* keepStoredFact(uint32_t targetId) {
        repository.setResult("cubeExists", 1);
        // The lambda runs later, during revert, when this function has returned, so it captures
        // the target id by value.
        cache.makeCube = [targetId] {
            auto* stored = new TRepCube;
            stored->m_cubeId = 12;
            stored->m_name = u"stored";
            stored->setLastSaved(u"saved");
            TRepFact* kept = fact(1);
            kept->m_targetId = targetId;
            stored->addFact(kept);
            return stored;
        };
        TRepFact* kept = fact(1);
        // The fact in memory starts without a target or a target id; both come from the stored
        // fact during revert. It needs the repository to fetch that target.
        kept->changeReposit(&repository);
        cube.addFact(kept);
        return kept;
    }
    // The declaration order matters: the cache is built on the repository and the manager on the
    // cache. The cube comes last and is destroyed first, while the objects it refers to still
    // exist.
    DimRepository repository;
    DimCache cache;
    DimRevertManager manager;
    TRepCube cube;
};

TEST(CubeRevert, RefusalsReportTheirMessages) {
    {
        CubeRevertFixture f;
        f.cube.setNew(1);
        EXPECT_EQ(f.cube.revert(&f.manager, 0), -1);
        EXPECT_EQ(f.manager.messages, (std::vector<unsigned>{137}));
    }
    {
        CubeRevertFixture f;
        EXPECT_EQ(f.cube.revert(&f.manager, 0), -1);  // the repository no longer has it
        EXPECT_EQ(f.manager.messages, (std::vector<unsigned>{133, 131}));
        // When the stored cube is gone, both locks are given up, write before read, and the cube
        // in memory counts as new again.
        EXPECT_EQ(f.cache.unlocks, (std::vector<std::string>{"write", "read"}));
        EXPECT_TRUE(f.cube.isNew());
    }
    {
        CubeRevertFixture f;
        f.repository.setResult("cubeExists", 1);
        EXPECT_EQ(f.cube.revert(&f.manager, 1), -1);  // the cache has no stored cube
        EXPECT_EQ(f.manager.messages, (std::vector<unsigned>{134}));
        EXPECT_EQ(f.cache.cubeAsked, (std::vector<unsigned>{12}));
    }
    {
        CubeRevertFixture f;
        f.repository.setResult("cubeExists", 1);
        // The second argument of revert is 0 here, so the user is asked. A refusal ends the revert
        // with -1, and the recorded type 30 shows that the question was about a cube.
        f.manager.confirm = 0;
        EXPECT_EQ(f.cube.revert(&f.manager, 0), -1);
        EXPECT_EQ(f.manager.confirmTypes, (std::vector<uint32_t>{30}));
    }
    {
        CubeRevertFixture f;
        f.repository.setResult("cubeExists", 1);
        // Undoes the fixture's modified mark. With the repository also reporting no change, revert
        // must stop before it asks the cache for the stored cube.
        f.cube.clearStatus();
        f.repository.setResult("hasChanged", 0);
        EXPECT_EQ(f.cube.revert(&f.manager, 1), -1);  // nothing changed, and no dimension either
        EXPECT_TRUE(f.cache.cubeAsked.empty());
    }
}

TEST(CubeRevert, RevertTakesTheStoredCubeAndRefetchesEveryFactsTarget) {
    CubeRevertFixture f;
    TRepFact* kept = f.keepStoredFact(61);
    // The stored cube has no fact 2, so this one is dropped. Its target lives on the stack, so
    // revert may mark it deleted but not free it.
    TRepFact* gone = fact(2);
    DimTarget goneTarget(62);
    gone->setTarget(&goneTarget);
    f.cube.addFact(gone);

    EXPECT_EQ(f.cube.revert(&f.manager, 1), 0);
    EXPECT_EQ(f.cube.m_name, QvUString(u"stored"));
    EXPECT_EQ(f.cube.getLastSaved(), QvUString(u"saved"));
    EXPECT_EQ(f.manager.uiFixes, 1);
    ASSERT_EQ(f.cube.m_facts.entries(), 1u);
    // The fact object survives the revert, and its target was fetched by the stored id 61 and then
    // reverted once itself.
    EXPECT_EQ(f.cube.m_facts[0], kept);
    ASSERT_NE(kept->getTarget(), nullptr);
    EXPECT_EQ(kept->getTarget()->getObjectId(), 61u);
    EXPECT_EQ(dynamic_cast<DimTarget*>(kept->getTarget())->m_reverts, 1);
    EXPECT_TRUE(gone->isDeleted());
    EXPECT_TRUE(goneTarget.isDeleted());
    EXPECT_FALSE(f.cube.isModified());
}

TEST(CubeRevert, AFactTargetWhoseRevertFailsFailsTheCubesRevert) {
    CubeRevertFixture f;
    // The target can still be fetched, but its own revert fails. The cube reports message 103, and
    // the fact keeps the fetched target.
    f.repository.targetRevertResult = -1;
    TRepFact* kept = f.keepStoredFact(61);
    EXPECT_EQ(f.cube.revert(&f.manager, 1), -1);
    EXPECT_EQ(f.manager.messages, (std::vector<unsigned>{103}));
    ASSERT_NE(kept->getTarget(), nullptr);
    EXPECT_EQ(dynamic_cast<DimTarget*>(kept->getTarget())->m_reverts, 1);
    // A revert that failed half way is not taken for done.
    EXPECT_TRUE(f.cube.isModified());
}

TEST(CubeRevert, AFactWithoutATargetFailsTheRevert) {
    CubeRevertFixture f;
    f.repository.setResult("cubeExists", 1);
    f.cache.makeCube = [] {
        auto* stored = new TRepCube;
        stored->m_cubeId = 12;
        stored->addFact(fact(1));  // target id 0: no target to fetch
        return stored;
    };
    f.cube.addFact(fact(1));
    // The repository is set, so what makes this revert fail is the missing target id and not a
    // fact without a repository. The message is the same 103 as for a target whose revert fails.
    f.cube.m_facts[0]->changeReposit(&f.repository);
    EXPECT_EQ(f.cube.revert(&f.manager, 1), -1);
    EXPECT_EQ(f.manager.messages, (std::vector<unsigned>{103}));
}

// ---- archive ----

// A cube with fields, a fact with a target and fields, an association, and a cube hierarchy
// with a forest, as an archive hands them over: the cube then keeps the hierarchy entry.
std::unique_ptr<TRepCube> populatedCube() {
    TRepCube cube;
    TRepCubeHierarchy h;
    cube.m_cubeId = 12;
    cube.m_name = u"sales";
    cube.addField(cubeField(1));
    TRepFact* f = fact(1);
    f->holdTarget(new DimTarget(61));
    auto* p = new TRepFactProperty;
    p->m_cubeField = cube.m_fields[0];
    p->m_fieldId = 1;
    f->addField(p);
    cube.addFact(f);
    h.m_cubeId = 12;
    h.m_ordinal = 1;
    TRepLevelHierarchy* root = node(nullptr, 1);
    root->addChild(node(nullptr, 2));
    h.addRoot(root);
    cube.addHierarchy(&h);
    auto* a = new TRepFactLevelAssocn;
    a->m_factId = 1;
    a->m_levelId = 2;
    a->m_fact = f;
    // The association points at a node inside the hierarchy's forest, so the archive has to
    // restore a shared reference and not a second level object.
    a->m_levelHierarchy = root->m_children[0];
    cube.addAssociation(a);
    // The cube returned is the one read back, not the one built here, whose hierarchy is a local.
    // If reading fails, the cast yields null and the caller's own check stops the test.
    auto back = readRoot(writeRoot(cube));
    EXPECT_NE(back, nullptr);
    return std::unique_ptr<TRepCube>(dynamic_cast<TRepCube*>(back.release()));
}

TEST(CubeArchive, ACubeWithHierarchiesAndAFactWithATargetReadsBackWhole) {
    RefAssertScope asserts;
    std::unique_ptr<TRepCube> cube = populatedCube();
    ASSERT_NE(cube, nullptr);
    ASSERT_EQ(cube->m_hierarchies.entries(), 1u);
    ASSERT_EQ(cube->m_facts.entries(), 1u);
    TRepFact* f = cube->m_facts[0];
    ASSERT_NE(f->getTarget(), nullptr);
    EXPECT_EQ(f->holdsTarget(), 1);
    // Compares addresses, not ids: the property must refer to the very field object in the cube's
    // list.
    EXPECT_EQ(f->m_fields[0]->m_cubeField, cube->m_fields[0]);
    TRepFactLevelAssocn* a = cube->m_assocns[0];
    EXPECT_EQ(a->m_fact, f);
    ASSERT_NE(a->m_levelHierarchy, nullptr);
    EXPECT_EQ(a->m_levelHierarchy->m_levelId, 2u);
    const Bytes again = writeRoot(*cube);
    auto back = readRoot(again);
    ASSERT_NE(back, nullptr);
    // Writing the cube read back must give identical bytes, which also covers members that the
    // checks above do not name.
    EXPECT_EQ(writeRoot(*back), again);
    EXPECT_EQ(asserts.count(), 0u);
}

// A null where version properties are due reads as the tag's absence: the cube and the
// dimension keep the properties they were made with, and nothing is a misuse.
TEST(DimensionalArchive, NullVersionPropertiesReadAsAbsent) {
    // Each class has its own tag for the version properties: 22 for the cube and 18 for the
    // dimension.
    const std::pair<unsigned short, short> cases[] = {{CLASSID_TRepCube, 22}, {CLASSID_TRepDimension, 18}};
    for (const auto& [classId, tag] : cases) {
        SCOPED_TRACE(classId);
        RefAssertScope asserts;
        const Bytes bytes = msgs_test::writeScripted(classId, [tag = tag](QvArchive& ar) {
            // The script writes the base part first, as the reader expects, then an object scope
            // that holds nothing but the null under the tag.
            TRepositObject().serialize(ar);
            ar.writeObjectBegin();
            ar.writeObject(tag, nullptr);
            ar.writeObjectEnd();
        });
        std::unique_ptr<TObject> back = readRoot(bytes);
        auto* object = dynamic_cast<TRepositObject*>(back.get());
        ASSERT_NE(object, nullptr);
        EXPECT_NE(object->getVersionProps(0), nullptr);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

// Populated objects of every class: each reads back to the same bytes, fails cleanly when cut
// anywhere, and survives damaged bytes; the sanitizer sees any leak or double free.
TEST(DimensionalArchive, PopulatedObjectsSurviveHostileBytes) {
    std::vector<std::pair<const char*, std::function<std::unique_ptr<TObject>()>>> makers = {
        {"cube", [] { return std::unique_ptr<TObject>(populatedCube().release()); }},
        {"dimension",
         [] {
             auto d = std::unique_ptr<TRepDimension>(dimensionWithLevels(5, {1}));
             auto* h = new TRepHierarchy;
             d->addHierarchy(h);
             TRepLevelHierarchy* root = node(d.get(), 1);
             TRepLevelHierarchy* child = node(d.get(), 2);
             root->addChild(child);
             child->holdTarget(new DimTarget(8));
             h->addRoot(root);
             h->addRoot(node(d.get(), 3));
             RWTValOrderedVector<TRepLevelHierarchy*> flat(4);
             // Fills the hierarchy's edge list from its forest, so it has to run after the roots
             // and the child are in place.
             EXPECT_EQ(h->flattenLevels(h->getRoots(), flat, &h->m_edges), 0);
             return std::unique_ptr<TObject>(d.release());
         }},
        {"fact",
         [] {
             auto f = std::make_unique<TRepFact>();
             f->holdTarget(new DimTarget(3));
             // Gives the fact an attached object as well as a target and a property, so damaged
             // input also reaches the code that reads and frees this one.
             f->setAttachedObject(new TRepLevelDependency);
             f->addField(new TRepFactProperty);
             return std::unique_ptr<TObject>(f.release());
         }},
        {"level",
         [] {
             auto l = std::make_unique<TRepLevel>();
             l->m_name = u"L";
             l->m_fields.append(new TRepLevelProperty(l.get()));
             return std::unique_ptr<TObject>(l.release());
         }},
    };
    for (const auto& [name, make] : makers) {
        SCOPED_TRACE(name);
        std::unique_ptr<TObject> object = make();
        ASSERT_NE(object, nullptr);
        const Bytes whole = writeRoot(*object);
        ASSERT_FALSE(whole.empty());
        {
            RefAssertScope asserts;
            // Undamaged bytes are checked first. If they did not read back to the same bytes,
            // failures on damaged ones would say little.
            auto back = readRoot(whole);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(writeRoot(*back), whole);
        }
        expectHostileBytesReadOrFailWithoutHarm(whole, readRoot, writeRoot);
    }
}

}  // namespace
