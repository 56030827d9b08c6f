// The versions of the non-reusable worklets of two workflows, looked up through the folder
// caches. These go through the caches' real look-up, which, for a workflow the cache does not
// hold, asks the cache's repository.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/object/tverprop.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/primitives/tcmpdiff_kit.h"

using namespace cmptest;
using Strings = std::vector<std::string>;
using Asked = std::vector<std::pair<unsigned, unsigned>>;

namespace {

// A repository that answers the worklet-version look-up from a list and records what it was
// asked. The look-up takes (parent id, version, list, compare version); it is declared here
// without override so that this file states the look-up the cache is expected to make.
class WorkletRepository : public TRefRepository {
  public:
    virtual int fetchNRWletForDiff(unsigned /*parentId*/, unsigned version,
                                   RWTPtrOrderedVector<TRepVersionProps>& list, unsigned compareVersion) {
        asked.emplace_back(version, compareVersion);
        for (const auto& [name, number] : worklets) {
            auto* record = new TRepFatVersionProps();
            record->setObjectName(QvUString(name.c_str()));
            record->setObjectId(static_cast<uint32_t>(100 + number));
            record->setObjectType(TWorkflow::kWorklet);
            record->setVersionNumber(number);
            list.append(record);
        }
        return answer;
    }

    Asked asked;
    std::vector<std::pair<std::string, unsigned>> worklets;
    int answer = 0;
};

class WorkletBareCache : public TCacheManager {
  public:
    explicit WorkletBareCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }

  private:
    TRepositoryBase* m_repository;
};

std::unique_ptr<TWorkflow> worklet(unsigned id, unsigned version) {
    auto w = std::make_unique<TWorkflow>();
    w->setObjectType(TWorkflow::kWorklet);
    w->m_taskId = id;
    w->m_reusable = 1;
    w->setVersionNumber(version, 1);
    return w;
}

TEST(CompareWorkletVersions, ByIdTheLaterSideIsReadAgainstTheEarlierVersion) {
    struct Case {
        unsigned firstVersion, secondVersion;
        Asked first, second;
    };
    const Case cases[] = {
        {2, 2, {{2, 0}}, {{2, 0}}},
        {5, 3, {{3, 5}}, {{3, 0}}},
        {3, 5, {{3, 0}}, {{3, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.firstVersion) + "/" + std::to_string(c.secondVersion));
        WorkletRepository r1, r2;
        WorkletBareCache c1(&r1), c2(&r2);
        auto w1 = worklet(7, c.firstVersion);
        auto w2 = worklet(7, c.secondVersion);
        Rows rows;
        EXPECT_EQ(TDiffNODE::compareNRWorklets(w1.get(), &c1, w2.get(), &c2, rows.ptr(), 1), 0);
        EXPECT_TRUE(rows.list.isEmpty()) << "no worklet on either side, no group";
        EXPECT_EQ(r1.asked, c.first);
        EXPECT_EQ(r2.asked, c.second);
    }
}

TEST(CompareWorkletVersions, ByNameEachSideIsReadAtItsOwnVersion) {
    WorkletRepository r1, r2;
    WorkletBareCache c1(&r1), c2(&r2);
    auto w1 = worklet(7, 5);
    auto w2 = worklet(9, 3);
    Rows rows;
    EXPECT_EQ(TDiffNODE::compareNRWorklets(w1.get(), &c1, w2.get(), &c2, rows.ptr(), 0), 0);
    EXPECT_EQ(r1.asked, (Asked{{5, 0}}));
    EXPECT_EQ(r2.asked, (Asked{{3, 0}}));
}

TEST(CompareWorkletVersions, TheWorkletsOfBothSidesBecomeVersionRows) {
    WorkletRepository r1, r2;
    r1.worklets = {{"wl_a", 2}, {"wl_b", 1}};
    r2.worklets = {{"WL_A", 3}};
    WorkletBareCache c1(&r1), c2(&r2);
    auto w1 = worklet(7, 1);
    auto w2 = worklet(9, 1);
    Rows rows;
    EXPECT_EQ(TDiffNODE::compareNRWorklets(w1.get(), &c1, w2.get(), &c2, rows.ptr(), 0), 0);
    ASSERT_EQ(labels(rows.ptr()), Strings{msg(22723)});
    const RWTPtrOrderedVector<TDiffNODE>* versions = rows[0]->getChildList();
    EXPECT_EQ(labels(versions), (Strings{"wl_a/WL_A", "wl_b"}));
    EXPECT_EQ((*versions)[0]->isDifferent(), 1);
    EXPECT_EQ((*versions)[1]->isDifferent(), 0) << "one-sided, the same text on both sides";
    EXPECT_EQ((*versions)[1]->getNodeType(), TDiffNODE::BOTH);
}  // ASan: every record is freed with its row

TEST(CompareWorkletVersions, RecordsOfTheLookupThatWorkedAreFreedWhenTheOtherFails) {
    WorkletRepository r1, r2;
    r1.worklets = {{"wl_a", 2}};
    r2.answer = -1;
    WorkletBareCache c1(&r1), c2(&r2);
    auto w1 = worklet(7, 1);
    auto w2 = worklet(9, 1);
    Rows rows;
    EXPECT_EQ(TDiffNODE::compareNRWorklets(w1.get(), &c1, w2.get(), &c2, rows.ptr(), 0), -1);
    EXPECT_TRUE(rows.list.isEmpty());
    EXPECT_EQ(r1.asked.size(), 1u);
}  // ASan: the first side's record does not leak

}  // namespace
