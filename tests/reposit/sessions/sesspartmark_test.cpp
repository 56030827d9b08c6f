// A partition type changed on a session's transformation instance is the session's change: the
// instance and its session are marked, so that the session's save writes the new type.

#include <gtest/gtest.h>

#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "tests/host/refassert.h"
#include "tests/reposit/sessions/sesspartkit.h"

namespace sesspartmark_test {

TEST(SessionPartitionTypeMark, AChangedPartitionTypeMarksTheInstanceAndItsSession) {
    RefAssertScope asserts;
    sesspart::SessionKit kit;
    const vkit::Kit::Pipeline p = kit.pipeline();
    kit.bind({p.source, p.qualifier, p.expression, p.target});
    ASSERT_EQ(kit.process(), 0);
    TSessWidgetInstance* target = kit.of(p.target);
    ASSERT_NE(target, nullptr);
    kit.session.setModified(0);
    target->setModified(0);
    ASSERT_EQ(target->changePartitionType(TPartitionType::kRoundRobin, 0), 0);
    EXPECT_EQ(target->getPartitionType(0), TPartitionType::kRoundRobin);
    EXPECT_NE(target->isModified(), 0);
    EXPECT_NE(kit.session.isModified(), 0);
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

}  // namespace sesspartmark_test
