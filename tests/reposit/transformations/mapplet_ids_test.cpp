// A mapplet transformation's ids follow its mapping's: a mapping that cannot take its ids, drawn
// for a save or set by a copy, fails the mapplet's step instead of leaving the mapplet pointing at
// a mapping id of 0 or of the source.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcpysmgr.h"
#include "tests/host/refassert.h"
#include "tests/reposit/transformations/mapplet_kit.h"
#include "tests/reposit/transformations/twcopy_kit.h"

namespace {

// A mapping that answers each id step with the failure it is given.
class RefusingMapping : public mplkit::RecordingMapping {
  public:
    using RecordingMapping::RecordingMapping;
    int assignIds(TCacheManager* cache) override {
        return refuseAssign ? -1 : RecordingMapping::assignIds(cache);
    }
    int setIds(TDeepCopy* copy, uint32_t flags) override {
        return refuseSet ? 0 : RecordingMapping::setIds(copy, flags);
    }
    bool refuseAssign = false;
    bool refuseSet = false;
};

}  // namespace

TEST(MappletIds, AMappingThatCannotTakeItsIdsFailsTheMappletsStep) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "taken");
        twkit::WidgetHost host;
        auto w = mplkit::mapplet(&host);
        auto* mapping = new RefusingMapping;
        mapping->idToAssign = 700;
        mapping->idToSet = 900;
        mapping->refuseAssign = mapping->refuseSet = refused;
        w->adoptMapping(mapping);
        mapping->changeReposit(&host);
        RefAssertScope asserts;
        EXPECT_EQ(w->assignIds(nullptr), refused ? -1 : 0);
        EXPECT_EQ(w->m_assocSourceId, refused ? 0u : 700u);

        TDeepCopy engine;
        engine.setCopyStateManager(new TDefaultCopyStateManager);
        engine.setTargetRepository(&host);
        engine.setSourceRepository(&host);
        EXPECT_EQ(w->setIds(&engine, 0), refused ? 0 : 1);
        EXPECT_EQ(w->m_assocSourceId, refused ? 0u : 900u);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}
