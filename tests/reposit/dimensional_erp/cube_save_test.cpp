// The save steps that settle the targets generated for a cube's facts and a dimension's levels.

#include <gtest/gtest.h>

#include "reposit/cache/savecache.h"
#include "tests/host/refassert.h"
#include "tests/reposit/dimensional_erp/dim_testkit.h"

namespace {

using namespace dim_test;

class CubeSave : public TSaveCacheData {
  public:
    explicit CubeSave(TCacheManager* cache) : TSaveCacheData(cache, 0, nullptr) {}
    using TSaveCacheData::postSaveObject;
};

TEST(CubeSaveSteps, AfterACubeIsSavedItsFactsTargetsAreSettled) {
    DimRepository repository;
    DimCache cache(&repository);
    CubeSave save(&cache);
    TRepCube cube;
    TRepFact* withTarget = new TRepFact;
    DimTarget target(4);
    target.changeReposit(&repository);
    target.setNew(1);
    target.setModified(1);
    withTarget->setTarget(&target);
    cube.addFact(withTarget);
    TRepFact* deleted = new TRepFact;
    deleted->setDeleted(1);
    cube.addFact(deleted);
    RefAssertScope asserts;
    EXPECT_EQ(save.postSaveObject(&cube), 0);
    EXPECT_FALSE(target.isNew());
    EXPECT_FALSE(target.isModified());
    EXPECT_EQ(asserts.count(), 0u);

    // A live fact without its target is a fault of the caller's.
    cube.addFact(new TRepFact);
    EXPECT_EQ(save.postSaveObject(&cube), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(CubeSaveSteps, ADimensionCannotNameItsTargetsAndSaysSo) {
    DimRepository repository;
    DimCache cache(&repository);
    CubeSave save(&cache);
    TRepDimension dimension;
    RefAssertScope asserts;
    EXPECT_EQ(save.postSaveObject(&dimension), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

}  // namespace
