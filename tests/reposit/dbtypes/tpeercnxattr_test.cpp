// Peer connection attributes: construction checks and the archive form.

#include "reposit/dbtypes/tpeercnxattr.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/host/refassert.h"
#include "tests/reposit/repository/msgs_testutil.h"

namespace {

using msgs_test::as;
using msgs_test::blockTags;
using msgs_test::readRoot;
using msgs_test::writeRoot;
using msgs_test::writeScripted;

// Pins how a peer connection attribute keeps its type and value, both when built directly and when
// sent through the archive helpers. Construction with type 0 or 2 is reported yet keeps what it
// was given, while type 1 passes quietly. The round trip goes through a root object, and a
// scripted stream shows how the reader treats a tag outside the known two.
TEST(PeerCnxAttribute, DefaultHoldsTypeZeroAndValueZero) {
    TRepPeerCnxAttribute attr;
    EXPECT_EQ(attr.type(), 0u);
    EXPECT_EQ(attr.val(), 0u);
}

TEST(PeerCnxAttribute, AnUnknownTypeIsReportedAndKept) {
    RefAssertScope asserts;
    TRepPeerCnxAttribute known(1, 5);
    EXPECT_EQ(asserts.count(), 0u);
    for (uint32_t type : {0u, 2u}) {
        asserts.clear();
        TRepPeerCnxAttribute attr(type, 7);
        EXPECT_EQ(asserts.count(), 1u) << type;
        EXPECT_EQ(attr.type(), type);
        EXPECT_EQ(attr.val(), 7u);
    }
}

TEST(PeerCnxAttribute, RoundTripsTypeAndValueUnderTagsOneAndTwo) {
    // The value lies above the signed 32-bit maximum, so a path that limits it to the signed range
    // would show here.
    TRepPeerCnxAttribute attr(1, 0xFFFFFFF0u);
    EXPECT_EQ(blockTags(attr, 0), (std::vector<short>{1, 2}));
    const auto back = readRoot(writeRoot(attr));
    const auto* read = as<TRepPeerCnxAttribute>(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->type(), 1u);
    EXPECT_EQ(read->val(), 0xFFFFFFF0u);
}

TEST(PeerCnxAttribute, ATagItDoesNotKnowIsSkipped) {
    RefAssertScope asserts;
    const auto bytes = writeScripted(CLASSID_TRepPeerCnxAttribute, [](QvArchive& ar) {
        ar.writeObjectBegin();
        ar.writeUInt(1, 1);
        // The unknown string sits between the two known tags, so the reader must step over its
        // whole payload to reach tag 2.
        ar.writeString(3, u"from a later peer");
        ar.writeUInt(2, 44);
        ar.writeObjectEnd();
    });
    const auto back = readRoot(bytes);
    const auto* read = as<TRepPeerCnxAttribute>(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->type(), 1u);
    EXPECT_EQ(read->val(), 44u);
    EXPECT_EQ(asserts.count(), 0u);
}

}  // namespace
