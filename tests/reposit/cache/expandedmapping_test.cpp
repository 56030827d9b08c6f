// The expanded form of a mapping that a folder's cache already holds: a session opened in that
// cache binds its parts to what getExpandedMapping answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reposit/cache/foldcache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"

namespace expandedmapping_test {
namespace {

constexpr uint32_t kMappletType = 44;

// The mapplet instances of a mapping: none once it is expanded.
int mappletInstances(const TLoaderMapping& mapping) {
    int count = 0;
    for (const TWidgetInstance* instance : mapping.getWidgetInstances())
        if (instance != nullptr && static_cast<uint32_t>(instance->getWidgetType()) == kMappletType) ++count;
    return count;
}

class ExpandedMappingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(host.open("", 1, &registry), 0);
        std::string why;
        ASSERT_EQ(buildSampleFolder(host, u"Sales", 0, folder, why), 0) << why;
        host.setProjId(folder.folderId);
    }
    NRTS registry;  // outlives the host that borrows it
    TRefRepository host{u"Expanded"};
    SampleFolder folder;
};

}  // namespace

// Disabled until the cache keeps a mapping's expanded form apart from the mapping it holds: asked
// for the expanded form of a held mapping, it answers the held mapping itself, mapplet instances
// and all, so that a session opened in that cache reads changed and invalid.
TEST_F(ExpandedMappingTest, DISABLED_TheExpandedFormOfAHeldMappingHasNoMappletInstance) {
    TFolderCacheManager cache(&host, folder.folderId, 0);
    ASSERT_EQ(cache.connect(), 0);
    const unsigned id = cache.getMappingId(u"m_orders", folder.folderId, 0);
    ASSERT_NE(id, 0u);
    TLoaderMapping* held = cache.getMapping(id, 0, 0, 0, 1, 1);
    ASSERT_NE(held, nullptr);
    ASSERT_GT(mappletInstances(*held), 0);
    TLoaderMapping* expanded = cache.getExpandedMapping(id, 0, 0, 0, 1, 1);
    ASSERT_NE(expanded, nullptr);
    EXPECT_EQ(mappletInstances(*expanded), 0);
    // The mapping the cache holds keeps its own form.
    EXPECT_GT(mappletInstances(*cache.getMapping(id, 0, 0, 0, 1, 1)), 0);
}

}  // namespace expandedmapping_test
