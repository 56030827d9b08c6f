// The validation run of a mapping: the check sequence, the source and target tests of the flow
// checks, the expanded copy it works on, and the verdict it stores.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refassert.h"
#include "tests/reposit/validation/mapvalidkit.h"

namespace {

using vkit::countOf;
using vkit::numbers;

class MapDriver : public ::testing::Test {
  protected:
    void SetUp() override { vkit::installCatalogue(); }
    void TearDown() override { qvSetMsgCatalogue({}); }
    vkit::Kit kit;
};

TEST_F(MapDriver, ASourceQualifierExpressionAndTargetValidateClean) {
    kit.pipeline();
    zostrstream out;
    EXPECT_EQ(kit.mapping.validateMapping(&out, 0), 1) << out.str().toUtf8();
    EXPECT_EQ(numbers(out), (std::vector<int>{32716, 32717, 32735, 32738, 32711}));
    EXPECT_EQ(vkit::written(out).back(), "32711 Mapping,m_load");
    EXPECT_EQ(kit.mapping.isValid(), 1u);
    EXPECT_EQ(kit.mapping.validateMapping(nullptr, 0), 1);
}

// What the flow checks find of the mapping's sources and targets, with and without a stream.
TEST_F(MapDriver, SourcesAndTargetsOfTheFlowChecks) {
    struct Case {
        const char* what;
        void (*build)(vkit::Kit&);
        bool noSource;  // 32736
        bool noTarget;  // 32737
        bool valid = false;
    };
    const Case cases[] = {
        {"no target",
         [](vkit::Kit& k) {
             auto* s = k.source("SRC");
             auto* q = k.make<TDataSrcQualInstance, TDataSrcQualWidget>("SQ");
             k.link(s, q);
         },
         false, true},
        {"a VSAM normalizer reads the source",
         [](vkit::Kit& k) {
             auto* s = k.source("COBOL", 0, 1, 0);
             auto* def = k.widget<TNormalWidget>();
             def->m_assocSourceId = s->getSource()->getObjectId();
             auto* n = k.place<TNormalInstance>("NRM", def);
             k.link(s, n);
             k.link(n, k.target("TGT"));
         },
         false, false, true},
        {"a normalizer that is not a VSAM one reads nothing",
         [](vkit::Kit& k) {
             auto* s = k.source("SRC");
             auto* n = k.make<TNormalInstance, TNormalWidget>("NRM");
             k.link(s, n);
             k.link(n, k.target("TGT"));
         },
         true, false},
        {"a source without qualifier", [](vkit::Kit& k) { k.link(k.source("SRC"), k.target("TGT")); }, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vkit::Kit k;
        c.build(k);
        zostrstream out;
        RefAssertScope asserts;
        const int verdict = c.valid ? 1 : 0;
        EXPECT_EQ(k.mapping.validateMapping(&out, 0), verdict) << out.str().toUtf8();
        EXPECT_EQ(countOf(out, 32736), c.noSource ? 1 : 0) << out.str().toUtf8();
        EXPECT_EQ(countOf(out, 32737), c.noTarget ? 1 : 0);
        EXPECT_EQ(countOf(out, 32739), c.valid ? 0 : 1);
        EXPECT_EQ(countOf(out, c.valid ? 32711 : 32712), 1);
        EXPECT_EQ(k.mapping.isValid(), static_cast<uint32_t>(verdict));
        // Silently: the same verdict and flag.
        k.mapping.setValid(1 - verdict);
        EXPECT_EQ(k.mapping.validateMapping(nullptr, 0), verdict);
        EXPECT_EQ(k.mapping.isValid(), static_cast<uint32_t>(verdict));
    }
}

TEST_F(MapDriver, OnlyASourceMappletPassesTheSourceTest) {
    vkit::Kit inner;
    inner.make<TDataSrcQualInstance, TDataSrcQualWidget>("SQ");
    TMappletWidget mapplet;
    mapplet.m_objectId = 900;
    mapplet.setMapping(&inner.mapping);
    auto* m = kit.place<TMappletInstance>("MPLT", &mapplet);
    kit.link(m, kit.target("TGT"));
    zostrstream out;
    kit.mapping.validateFlow(&out, 0);
    EXPECT_EQ(countOf(out, 32736), 0) << out.str().toUtf8();
    vkit::Kit plain;
    plain.make<TExpressionInstance, TExpressionWidget>("EXP");
    mapplet.setMapping(&plain.mapping);
    zostrstream without;
    kit.mapping.validateFlow(&without, 0);
    EXPECT_EQ(countOf(without, 32736), 1) << "a mapplet that is not a source is no source";
    mapplet.setMapping(nullptr);
}

// The copy the run expands into: made by the engine, deleted by the run; a failure to make it
// makes the mapping invalid while the checks still run on the mapping itself.
class ExpandingMapping : public TLoaderMapping {
  public:
    TRepositObject* createDeepCopy(uint32_t, TDeepCopy*) override {
        ++copies;
        if (!makeCopy) return nullptr;
        auto* copy = new TLoaderMapping(u"copy", 99);
        copy->changeReposit(getRepository());
        return copy;
    }
    bool makeCopy = true;
    int copies = 0;
};

TEST_F(MapDriver, TheRunExpandsIntoItsOwnCopyAndKeepsTheCachedOne) {
    vkit::Kit k;
    ExpandingMapping mapping;
    mapping.changeReposit(&k.repository);
    mapping.setName(u"m_exp");
    // An instance an earlier expansion took out of a mapplet: there is something to expand.
    auto* s = k.source("SRC");
    ASSERT_TRUE(k.mapping.m_widgetInstances.remove(s));
    s->setInstanceId(0x10001);
    s->setMapping(&mapping);
    mapping.add(s);
    ASSERT_EQ(mapping.hasMapplet(), 1);
    TLoaderMapping cached(u"cached", 5);
    mapping.setExpandedMapping(&cached);

    zostrstream out;
    EXPECT_EQ(mapping.validateMapping(&out, 0), 0);
    EXPECT_EQ(mapping.copies, 1);
    // The copy holds no target: the checks ran on it.
    EXPECT_EQ(countOf(out, 32737), 1) << out.str().toUtf8();
    EXPECT_EQ(mapping.getExpandedMapping(0), &cached);
    EXPECT_EQ(cached.getUnexpandedMapping(), &mapping);

    mapping.makeCopy = false;
    zostrstream failed;
    {
        RefAssertScope asserts;
        EXPECT_EQ(mapping.validateMapping(&failed, 0), 0);
    }
    // Without a copy the checks run on the mapping itself, which has a source and no qualifier.
    EXPECT_EQ(countOf(failed, 32736), 1) << failed.str().toUtf8();
    EXPECT_EQ(countOf(failed, 32712), 1);
    EXPECT_EQ(mapping.getExpandedMapping(0), &cached);
    mapping.setExpandedMapping(nullptr);
}

TEST_F(MapDriver, AMappingChangedInTheRepositoryStaysInvalid) {
    kit.pipeline();
    kit.repository.setResult("hasChanged", 1);
    zostrstream out;
    EXPECT_EQ(kit.mapping.validateMapping(&out, 0), 0);
    EXPECT_EQ(numbers(out), (std::vector<int>{32716, 32717, 32735, 32738, 32709, 32710, 32712}));
    EXPECT_EQ(kit.mapping.m_bChangedInRepository, 1);
    // From then on every run says so, a save-time one too, whatever the repository says.
    kit.repository.setResult("hasChanged", 0);
    for (int forSave : {0, 1}) {
        zostrstream again;
        EXPECT_EQ(kit.mapping.validateMapping(&again, forSave), 0);
        EXPECT_EQ(countOf(again, 32709), 1);
        EXPECT_EQ(countOf(again, 32712), 1);
    }
    // A mapping the checks find invalid gets no 32709.
    vkit::Kit broken;
    broken.source("SRC");
    broken.repository.setResult("hasChanged", 1);
    zostrstream brokenOut;
    EXPECT_EQ(broken.mapping.validateMapping(&brokenOut, 0), 0);
    EXPECT_EQ(countOf(brokenOut, 32709), 0);
    EXPECT_EQ(broken.mapping.m_bChangedInRepository, 1);
}

TEST_F(MapDriver, ASaveTimeRunOnAFreshMappingDoesNotAskTheRepository) {
    kit.pipeline();
    kit.repository.setResult("hasChanged", 1);
    EXPECT_EQ(kit.mapping.validateMapping(nullptr, 1), 1);
    EXPECT_EQ(kit.repository.callCount("hasChanged"), 0);
    EXPECT_EQ(kit.mapping.validateMapping(nullptr, 0), 0);
    EXPECT_EQ(kit.repository.callCount("hasChanged"), 1);
}

TEST_F(MapDriver, AChangedVerdictCountsAsAChangeWithoutMarkingTheMapping) {
    kit.source("SRC");
    // New, so that a modification is marked at once rather than delayed until a lock.
    kit.mapping.setNew(1);
    ASSERT_EQ(kit.mapping.isValid(), 1u);
    ASSERT_EQ(kit.mapping.isModified(), 0);
    const uint32_t before = kit.mapping.getChangeCount();
    EXPECT_EQ(kit.mapping.validateMapping(nullptr, 0), 0);
    EXPECT_GT(kit.mapping.getChangeCount(), before);
    EXPECT_EQ(kit.mapping.isModified(), 0);
    // The same verdict again: no modification at all.
    const uint32_t after = kit.mapping.getChangeCount();
    EXPECT_EQ(kit.mapping.validateMapping(nullptr, 0), 0);
    EXPECT_EQ(kit.mapping.getChangeCount(), after);
    // A mapping marked modified stays marked.
    kit.mapping.setModified(1);
    kit.mapping.setValid(1);
    EXPECT_EQ(kit.mapping.validateMapping(nullptr, 0), 0);
    EXPECT_NE(kit.mapping.isModified(), 0);
}

}  // namespace
