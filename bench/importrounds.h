// The rounds of a scaling row of imports, shared by the import benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "bench/folderxml.h"
#include "bench/paired.h"
#include "reposit/dbtypes/nrts.h"
#include "tests/host/refcallback.h"

namespace bench {

// Each round opens fresh repositories for the large and the small document (untimed), gives each
// to prepare, then times steps (0 when they succeeded) on each, paired. False, and the row skipped
// with the first failure's reason, when a repository could not be opened or a step failed.
template <class Prepare, class Steps>
bool importRounds(benchmark::State& state, Paired& pair, const std::string& large, NRTS* largeRegistry,
                  const std::string& small, NRTS* smallRegistry, bool wholeSample, Prepare&& prepare,
                  Steps&& steps) {
    bool ok = true;
    std::string failed;
    for (auto _ : state) {
        folderxml::ImportRun big(large, 2, largeRegistry, wholeSample);
        folderxml::ImportRun little(small, 3, smallRegistry, wholeSample);
        if (!big.ready() || !little.ready()) {
            state.SkipWithError("opening the repositories imported into");
            return false;
        }
        prepare(big);
        prepare(little);
        auto run = [&](folderxml::ImportRun& r) {
            if (steps(r) != 0) {
                ok = false;
                failed = r.why();
            }
        };
        pair.round([&] { run(big); }, [&] { run(little); });
        RefMessageRecorder::clear();
    }
    if (!ok) {
        failed = failed.substr(0, 600);
        state.SkipWithError(failed.c_str());
    }
    return ok;
}

}  // namespace bench
