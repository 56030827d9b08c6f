// The registry on several threads: first builds racing each other, and conversions running
// beside look-ups of one shared registry. Run under ThreadSanitizer by scripts/test (TSAN=1).

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "reposit/dbtypes/nrts.h"

TEST(NrtsThreads, ConcurrentFirstBuildsBuildTheSameContent) {
    // Each test runs in a process of its own, so these are the process's first builds.
    constexpr int kThreads = 6;
    std::vector<std::unique_ptr<NRTS>> built(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            built[i] = std::make_unique<NRTS>();
        });
    for (std::thread& t : threads) t.join();
    for (const auto& registry : built) {
        ASSERT_EQ(registry->getDBTypeList().entries(), 17u);
        ASSERT_EQ(registry->getDataTypes().entries(), built[0]->getDataTypes().entries());
        for (unsigned id = 0; id < 17; ++id)
            EXPECT_EQ(registry->getDBName(id), built[0]->getDBName(id));
    }
}

TEST(NrtsThreads, ConversionsRunBesideNameLookUps) {
    NRTS registry;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < 2000; ++n) {
                unsigned converted = 0;
                if (registry.convertNativeType(1303, converted, 2) != 0 || converted != 1203) wrong.fetch_add(1);
            }
        });
        threads.emplace_back([&] {
            for (int n = 0; n < 2000; ++n) {
                unsigned id = 0;
                // Hidden to every look-up but the conversion's own.
                if (registry.getNativeType(id, 2, u"SECRETCHAR", nullptr, 0) != -1) wrong.fetch_add(1);
                int precision = 0;
                if (registry.getPrecision(1102, precision) != 0 || precision != 18) wrong.fetch_add(1);
                if (registry.dbTypeHasUsage(1, 0, 0) != 1) wrong.fetch_add(1);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}
