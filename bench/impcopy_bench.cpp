// The conflict step of an unattended import over one folder of n lookup entries: a default rule
// collects one record per entry, the records become configurations of the folder's copy, and the
// copy then finds the configuration of every entry, as its conflict resolution does. No
// independent code applies these rules, so the row is a scaling row: the library at 10n against
// itself at n. Configurations are indexed (a linear search would make it 100), but the records
// are sorted by type and folded name before they are applied, since the copy keeps the last of
// equal configurations: a stable sort, n log n, whose merges and searches grow 12 to 15 times a
// decade. Every other step visits each entry once; callgrind counts 11.0 times the instructions
// at 10k as at 1k. So the row aims at n log n (13.3). Its CPU ratio, 12.3 / 12.4 / 13.8 (min /
// median / max of three runs on pinned cores of a loaded machine), is above the instructions':
// at 10k the records and configurations outgrow the processor's caches, and the heap's
// consolidation of freed blocks (malloc_consolidate, 23 times the instructions a decade) does
// more per block.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "reposit/copy/implkup.h"
#include "reposit/copy/rescflts.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tlookupobj.h"

namespace {

// One lookup folder of n mappings with its copy.
struct ImpcopyBenchFolder {
    explicit ImpcopyBenchFolder(size_t n) : folder(u"SREP", u"Src") {
        for (size_t i = 0; i < n; ++i) {
            const std::string name = "m_" + std::to_string(i);
            auto* entry = new TLookupObject(QvUString(name.c_str()));
            entry->setElement(u"MAPPING", TLookupObject::kMappingElement);
            entry->setObjectType(21);
            if (folder.addObject(entry) != 0) std::abort();
            entry->setFolder(&folder);
            entries.push_back(entry);
        }
        folder.setCopyObjects(new TCopyObjects);
    }
    TLookupFolder folder;
    std::vector<TLookupObject*> entries;  // the folder's
};

// Collects, applies and looks up; the count of entries configured, so that nothing is elided.
size_t impcopyBenchConflictStep(ImpcopyBenchFolder& f) {
    TApplyConflicts rules;
    rules.applyDefaultConflict(32);
    rules.applySpecificObjectConflict(8, f.folder.getSubjectId() + 1, u"m_0", 21, 0, nullptr, 1);
    rules.addObjsToRetrieveConflicts(&f.folder);
    TCopyObjects* copy = f.folder.getCopyObjects();
    TConflictsByFolder* records = rules.getFolderConflicts(f.folder.getSubjectId());
    if (records) records->applyConflicts(copy, rules.getDefaultResolution());
    size_t configured = 0;
    for (TLookupObject* entry : f.entries) configured += copy->getCopyConfig(entry) != nullptr ? 1 : 0;
    copy->deleteObjects();
    return configured;
}

void BM_ImportConflictStep(benchmark::State& state) {
    ImpcopyBenchFolder small(1000);
    ImpcopyBenchFolder large(10000);
    bench::Paired pair("import conflict rules, scaling 1k->10k entries", 13.3);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(impcopyBenchConflictStep(large)); },
                   [&] { benchmark::DoNotOptimize(impcopyBenchConflictStep(small)); });
    pair.report(state);
}
BENCHMARK(BM_ImportConflictStep)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
