// Many threads adding, fetching, releasing and fencing on one agent cache. Meant to run under
// ThreadSanitizer as well (select it with the name "Stress"): no race, no use count given back
// below zero, and every object deleted exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "reposit/cache/trepcache.h"
#include "reposit/platform/assert/qvassert.h"
#include "tests/reposit/cache/cachetestobj.h"

namespace {

std::atomic<int> g_asserts{0};

// The host's handler may be called from any thread; this one only counts.
void countAssert(const char*, int) {
    g_asserts.fetch_add(1);
}

constexpr int kThreads = 8;
constexpr int kRounds = 3000;
constexpr uint32_t kIds = 48;  // more ids than entries: replacement and duplicates both happen

struct Worker {
    TRepAgentCache* cache;
    std::vector<std::atomic<int>>* deleted;  // per object made, by serial number
    int index;
    int made = 0;
    long fetched = 0;

    void run() {
        std::mt19937 random(static_cast<unsigned>(index) * 7919u + 1u);
        std::vector<TObject*> held;
        for (int round = 0; round < kRounds; ++round) {
            const unsigned op = random() % 16;
            const auto id = static_cast<uint32_t>(random() % kIds) + 1;  // 0 would match any id
            if (op < 5) {
                const int serial = index * kRounds + made++;
                auto* obj = new CacheTestObject(cache, id, &(*deleted)[static_cast<size_t>(serial)]);
                if (cache->addObject(obj, NEBOS::getTimeOfDay(), 1) == 0)
                    held.push_back(obj);
                else
                    delete obj;
            } else if (op < 11) {
                if (TObject* obj = cache->getObject(CacheTestObject::key(id))) {
                    // Reading the object races with its deletion if the cache let it go in use.
                    fetched += static_cast<CacheTestObject*>(obj)->m_key.getObjectId() == id ? 1 : 0;
                    held.push_back(obj);
                }
            } else if (op < 15) {
                if (!held.empty()) {
                    const size_t at = random() % held.size();
                    EXPECT_EQ(cache->releaseObject(held[at]), 0);
                    held[at] = held.back();
                    held.pop_back();
                }
            } else {
                cache->writeCallStarts();
                if (random() % 2) std::this_thread::yield();
                cache->writeCallEnds();
            }
        }
        for (TObject* obj : held) EXPECT_EQ(cache->releaseObject(obj), 0);
    }
};

}  // namespace

TEST(AgentCacheStress, ThreadsShareOneCacheWithoutLosingOrDoubleFreeing) {
    g_asserts = 0;
    QvAssertHandler previous = qvSetAssertHandler(&countAssert);
    std::vector<std::atomic<int>> deleted(static_cast<size_t>(kThreads) * kRounds);
    auto cache = std::make_unique<TRepAgentCache>(16, 1);
    std::vector<Worker> workers;
    for (int i = 0; i < kThreads; ++i) workers.push_back(Worker{cache.get(), &deleted, i});
    std::vector<std::thread> threads;
    for (Worker& w : workers) threads.emplace_back([&w] { w.run(); });
    for (std::thread& t : threads) t.join();
    EXPECT_LE(cache->entries(), 16u);
    cache.reset();
    qvSetAssertHandler(previous);

    EXPECT_EQ(g_asserts.load(), 0) << "no release below zero, nothing left in use";
    long fetched = 0;
    for (const Worker& w : workers) {
        fetched += w.fetched;
        for (int m = 0; m < w.made; ++m)
            EXPECT_EQ(deleted[static_cast<size_t>(w.index * kRounds + m)].load(), 1) << w.index << " " << m;
    }
    EXPECT_GT(fetched, 0) << "the threads did find each other's objects";
}
