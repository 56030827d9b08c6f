// The versions of the non-reusable worklets of two workflows, looked up through the folder
// caches. These go through the caches' real look-up, which asks each cache's repository.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/primitives/tcmpdiff_kit.h"

using namespace cmptest;

namespace {

class BareCache : public TCacheManager {
  public:
    explicit BareCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }

  private:
    TRepositoryBase* m_repository;
};

TWorkflow* worklet(unsigned id, unsigned version) {
    auto* w = new TWorkflow();
    w->setObjectType(TWorkflow::kWorklet);
    w->m_taskId = id;
    w->m_reusable = 1;
    w->setVersionNumber(version, 1);
    return w;
}

// The (version, second version) pairs a repository was asked for.
std::vector<std::pair<std::string, std::string>> lookups(const TRefRepository& repository) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const RefCall& call : repository.calls())
        if (call.name == "fetchNRWletForDiff" && call.args.size() >= 4)
            out.emplace_back(call.args[1], call.args[3]);
    return out;
}

TEST(CompareWorkletVersions, ByIdTheLaterSideIsReadAgainstTheEarlierVersion) {
    struct Case {
        unsigned firstVersion, secondVersion;
        std::pair<std::string, std::string> firstLookup, secondLookup;
    };
    const Case cases[] = {
        {2, 2, {"2", "0"}, {"2", "0"}},
        {5, 3, {"3", "5"}, {"3", "0"}},
        {3, 5, {"3", "0"}, {"3", "5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.firstVersion) + "/" + std::to_string(c.secondVersion));
        TRefRepository r1, r2;
        BareCache c1(&r1), c2(&r2);
        std::unique_ptr<TWorkflow> w1(worklet(7, c.firstVersion)), w2(worklet(7, c.secondVersion));
        Rows rows;
        EXPECT_EQ(TDiffNODE::compareNRWorklets(w1.get(), &c1, w2.get(), &c2, rows.ptr(), 1), 0);
        EXPECT_TRUE(rows.list.isEmpty()) << "no worklet on either side, no group";
        EXPECT_EQ(lookups(r1), (std::vector<std::pair<std::string, std::string>>{c.firstLookup}));
        EXPECT_EQ(lookups(r2), (std::vector<std::pair<std::string, std::string>>{c.secondLookup}));
    }
}

TEST(CompareWorkletVersions, ByNameEachSideIsReadAtItsOwnVersion) {
    TRefRepository r1, r2;
    BareCache c1(&r1), c2(&r2);
    std::unique_ptr<TWorkflow> w1(worklet(7, 5)), w2(worklet(9, 3));
    Rows rows;
    EXPECT_EQ(TDiffNODE::compareNRWorklets(w1.get(), &c1, w2.get(), &c2, rows.ptr(), 0), 0);
    EXPECT_EQ(lookups(r1), (std::vector<std::pair<std::string, std::string>>{{"5", "0"}}));
    EXPECT_EQ(lookups(r2), (std::vector<std::pair<std::string, std::string>>{{"3", "0"}}));
}

}  // namespace
