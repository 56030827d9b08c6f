// Copying and replacing a session with the copy engine, over chain mappings of 1k and 10k
// instances: the engine hands the session's mapping over as a second mapping of the same shape,
// so the copy rebuilds every instance, extension and file from it and finds each counterpart by
// name. No independent code copies a session, so each row is a scaling row: the same run at 10k
// instances against 1k, aiming at 13 (n log n). Both take the same steps per instance at both
// sizes (their instructions grow 10.7 and 10.8 times), but every instance, extension and file is
// rebuilt as a run of small blocks: at 10k they outgrow the processor's caches, so each step waits
// on memory more often and the CPU ratio can pass 13 on a loaded machine (the copy, three runs
// alone on a core kept free of the builds: 14.2 / 14.3 / 14.6). That growth is the heap's and
// stays while the copy rebuilds each part of the session.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "bench/paired.h"
#include "bench/sessbench.h"
#include "reposit/object/trepuser.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcpysmgr.h"

namespace {

// The session being replaced is the replaced object, as the engine's graph would have decided.
class SesscopyStates : public TDefaultCopyStateManager {
  public:
    explicit SesscopyStates(const TRepositObject* replaced) : m_replaced(replaced) {}
    TCopyOption getCopyOption(const TRepositObject* object) override {
        return object != nullptr && object == m_replaced ? TDeepCopy::OptReplaced
                                                         : TDefaultCopyStateManager::getCopyOption(object);
    }
    TCopyOption getTargetObjectCopyOption(const TRepositObject* object) override {
        return object != nullptr && object == m_replaced
                   ? TDeepCopy::OptReplaced
                   : TDefaultCopyStateManager::getTargetObjectCopyOption(object);
    }

  private:
    const TRepositObject* m_replaced;
};

// Hands the one mapping over as the other, and every other object as itself.
class SesscopyEngine : public TDeepCopy {
  public:
    SesscopyEngine(TRepositoryBase* target, TLoaderMapping* from, TLoaderMapping* to,
                   const TRepositObject* replaced = nullptr)
        : m_from(from), m_to(to) {
        setCopyStateManager(new SesscopyStates(replaced));
        setTargetRepository(target);
    }
    TRepositObject* processObject(TRepositObject* object, uint32_t, int*) override {
        return object == m_from ? m_to : object;
    }

  private:
    TRepositObject* m_from;
    TRepositObject* m_to;
};

// A session of n instances, and a second mapping of the same shape to copy it onto.
struct SesscopySide {
    explicit SesscopySide(size_t n) : source(n), target(n), session(source.create()) {
        // Ids handed out in a copy record the saving user.
        source.repository.setUser(new TRepUser);
        target.repository.setUser(new TRepUser);
    }
    std::unique_ptr<TSessionTask> blank() {
        auto made = std::make_unique<TSessionTask>();
        made->changeReposit(&target.repository);
        return made;
    }
    sessbench::Fixture source;
    sessbench::Fixture target;
    std::unique_ptr<TSessionTask> session;
};

void BM_SessionCopy(benchmark::State& state) {
    SesscopySide large(10000), small(1000);
    SesscopySide* sides[2] = {&large, &small};
    std::unique_ptr<TSessionTask> copies[2];
    std::unique_ptr<SesscopyEngine> engines[2];
    bench::Paired pair("session copy with the engine, chain, scaling 1k→10k", 13);
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            copies[i] = sides[i]->blank();
            engines[i] = std::make_unique<SesscopyEngine>(
                &sides[i]->target.repository, sides[i]->source.mapping.get(), sides[i]->target.mapping.get());
        }
        // Timing only; the session tests check the answer.
        pair.round([&] { (void)copies[0]->copyObject(large.session.get(), 0, engines[0].get()); },
                   [&] { (void)copies[1]->copyObject(small.session.get(), 0, engines[1].get()); });
    }
    pair.report(state);
}
BENCHMARK(BM_SessionCopy)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SessionReplace(benchmark::State& state) {
    SesscopySide large(10000), small(1000);
    SesscopySide* sides[2] = {&large, &small};
    std::unique_ptr<TSessionTask> replaced[2];
    std::unique_ptr<SesscopyEngine> engines[2];
    bench::Paired pair("session replace with the engine, chain, scaling 1k→10k", 13);
    for (auto _ : state) {
        // Each round replaces a fresh session of the same mapping, its parts matched by id.
        for (int i = 0; i < 2; ++i) {
            replaced[i].reset();
            replaced[i] = sides[i]->source.create();
            replaced[i]->m_taskId = 2;
            engines[i] =
                std::make_unique<SesscopyEngine>(&sides[i]->source.repository, sides[i]->source.mapping.get(),
                                                 sides[i]->source.mapping.get(), replaced[i].get());
        }
        // A replace that fails measures nothing.
        pair.round(
            [&] {
                if (replaced[0]->replaceObject(large.session.get(), 0, engines[0].get()) == 0) std::abort();
            },
            [&] {
                if (replaced[1]->replaceObject(small.session.get(), 0, engines[1].get()) == 0) std::abort();
            });
    }
    pair.report(state);
}
BENCHMARK(BM_SessionReplace)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
