// A workflow asked for whole, from the cache or fetched into it, is handed out only when it could
// be read whole.

#include <gtest/gtest.h>

#include "tests/host/refcallback.h"
#include "tests/reposit/cache/savecachetestkit.h"

namespace {

// A workflow whose deep read answers what the test says, counting its deletions.
class ScriptedFlow : public SavedFlow {
  public:
    ScriptedFlow(WriteLog* log, uint32_t id, const int* deepAnswer, int* deletions)
        : SavedFlow(log, 71, id, 1), m_deepAnswer(deepAnswer), m_deletions(deletions) {}
    ~ScriptedFlow() override { ++*m_deletions; }
    int deepFetch(unsigned) override { return *m_deepAnswer; }

  private:
    const int* m_deepAnswer;
    int* m_deletions;
};

TEST(FetchWorkflowWholeTest, OneThatCannotBeReadWholeIsNotHandedOut) {
    RefCallbackScope callbacks;
    FolderTestRepository repository;
    WriteLog writes;
    int deepAnswer = -1;
    int deletions = 0;
    repository.tasks = [&](unsigned id, int) -> TRepositObject* {
        return new ScriptedFlow(&writes, id, &deepAnswer, &deletions);
    };
    ListCache cache{&repository};

    // Fetched: a failed deep read leaves nothing behind, in the cache or out of it.
    EXPECT_EQ(cache.fetchWorkflowWorklet(7, 0, 1), nullptr);
    EXPECT_EQ(deletions, 1);
    EXPECT_TRUE(cache.objects.empty());

    // Cached: it stays the cache's, but is not handed out as whole.
    TWorkflow* shallow = cache.fetchWorkflowWorklet(7, 0, 0);
    ASSERT_NE(shallow, nullptr);
    ASSERT_EQ(cache.objects.size(), 1u);
    EXPECT_EQ(cache.fetchWorkflowWorklet(7, 0, 1), nullptr);
    EXPECT_EQ(cache.objects.size(), 1u);
    EXPECT_EQ(deletions, 1);

    deepAnswer = 0;
    EXPECT_EQ(cache.fetchWorkflowWorklet(7, 0, 1), shallow);
    EXPECT_EQ(repository.callCount("fetchTask"), 2);
}

}  // namespace
