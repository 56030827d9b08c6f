// A whole folder deployed from one repository into another, both the reference host over SQLite in
// memory: the sample folder with n extra mappings, each bringing a source, a target and a session
// of its own, so that about four objects and their rows come per mapping. No independent code does
// a deployment's job, so the row is a scaling row: the same deployment of ten times the folder
// against the smaller one, aiming at n log n. Each round deploys into a fresh target opened before
// the clock starts; only the deployment itself is timed.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/paired.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/deployment/depmgr.h"
#include "reposit/deployment/depmsg.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepuser.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"

namespace {

// Echoes every question back unchanged: an empty target asks no new names, and nothing else the
// deployment asks needs another answer.
int echo(short code, int, TObject* payload, TRepositoryBase*, TObject*& reply) {
    auto* question = dynamic_cast<OBJMGR_NOTIFY*>(payload);
    if (code != DEPMSG_NOTIFY || question == nullptr) return 0;
    auto* answer = new OBJMGR_NOTIFY;
    for (const newName_t* item : question->items) answer->items.append(new newName_t(*item));
    reply = answer;
    return 0;
}

int openRepository(TRefRepository& rep, unsigned id, NRTS& registry) {
    if (rep.open(std::string(), id, &registry) != 0) return -1;
    rep.getUser()->addGroup(new TRepGroup(1, u"Administrators"));
    rep.deployData().useStore = 1;
    return 0;
}

struct Source {
    explicit Source(unsigned mappings) {
        std::string why;
        ok = openRepository(rep, 1, registry) == 0 &&
             buildSampleFolder(rep, u"Sales", mappings, folder, why) == 0;
        if (!ok) error = "the source folder was not built: " + why;
    }
    NRTS registry;  // outlives the repository that borrows it
    TRefRepository rep{u"Source"};
    SampleFolder folder;
    bool ok = false;
    std::string error;
};

// A fresh target, then the deployment alone timed; false when it failed.
bool deployOnce(Source& source, NRTS& registry, bench::Sample& sample, std::string& error) {
    TRefRepository target(u"Target");
    if (openRepository(target, 3, registry) != 0) {
        error = "the target repository was not opened";
        return false;
    }
    TDeployManager manager;
    int rc = 0;
    sample = bench::measure(
        [&] { rc = manager.copyObject(9, 0, 1, source.folder.folderId, &source.rep, &target, 0); },
        bench::Cpu::thread);
    if (rc != 0) error = "the deployment failed: " + manager.getAppErrMsg().toUtf8();
    return rc == 0;
}

void BM_DeployScaling(benchmark::State& state) {
    const unsigned small = static_cast<unsigned>(state.range(0));
    Source big(small * 10), little(small);
    if (!big.ok || !little.ok) {
        state.SkipWithError((big.ok ? little.error : big.error).c_str());
        return;
    }
    setDeployMessageFP(&echo);
    NRTS registry;
    bench::Paired pair("folder deployment, scaling " + std::to_string(small) + "\u2192" +
                           std::to_string(small * 10) + " mappings (about 4 objects each)",
                       10.0);
    std::string error;
    bool ok = true;
    unsigned round = 0;
    for (auto _ : state) {
        const unsigned long before = bench::assertionCount();
        bench::Sample p, a;
        // Alternate which side runs first, as a paired round does.
        if (round++ % 2 == 0)
            ok = ok && deployOnce(big, registry, p, error) && deployOnce(little, registry, a, error);
        else
            ok = ok && deployOnce(little, registry, a, error) && deployOnce(big, registry, p, error);
        if (!ok) break;
        pair.add(p, a, bench::assertionCount() - before);
    }
    setDeployMessageFP(nullptr);
    if (!ok) {
        state.SkipWithError(error.c_str());
        return;
    }
    pair.report(state);
}
BENCHMARK(BM_DeployScaling)->Arg(100)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeployScaling)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
