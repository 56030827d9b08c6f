/*
 * Checks the conversion between sequence kinds and their names in both directions, and what each
 * lookup does with input it does not know. Fixed pairs pin individual values, and a loop over the
 * whole range feeds each name back into the reverse lookup. The recorder separates two kinds of
 * failure: an unknown name quietly gives 0, while a null name or a kind out of range is reported
 * as well.
 */
#include "reposit/object/seqmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/reposit/object/assertrecorder.h"

TEST(SequenceNames, KindAndNameMapBothWays) {
    struct Row {
        unsigned int kind;
        const char* name;
    };
    const Row rows[] = {{1, "SRCSEQ"},  {2, "FLDSEQ"},      {10, "LDRSETUP"}, {42, "TASKSEQ"},
                        {44, "CNXSEQ"}, {45, "SESSCFGSEQ"}, {51, "LABELSEQ"}, {54, "SRVNETSEQ"}};
    for (const Row& r : rows) {
        EXPECT_STREQ(getSequenceName(r.kind), r.name) << r.kind;
        EXPECT_EQ(getSequenceKind(r.name), r.kind) << r.name;
    }
}

TEST(SequenceNames, EveryKindRoundTrips) {
    for (unsigned int k = 1; k <= kLastSequenceKind; ++k) {
        const char* name = getSequenceName(k);
        ASSERT_NE(std::strlen(name), 0u) << k;
        EXPECT_EQ(getSequenceKind(name), k) << name;
    }
}

TEST(SequenceNames, LookupIsExactAndUnknownGivesZero) {
    AssertRecorder rec;
    EXPECT_EQ(getSequenceKind("taskseq"), 0u);
    EXPECT_EQ(getSequenceKind(""), 0u);
    EXPECT_EQ(getSequenceKind("TASKSEQ "), 0u);
    EXPECT_EQ(getSequenceKind("NOSUCHSEQ"), 0u);
    EXPECT_EQ(rec.count(), 0u);
}

TEST(SequenceNames, NullNameIsReportedAndGivesZero) {
    AssertRecorder rec;
    EXPECT_EQ(getSequenceKind(nullptr), 0u);
    EXPECT_EQ(rec.count(), 1u);
}

TEST(SequenceNames, KindOutOfRangeIsReportedAndGivesEmptyName) {
    AssertRecorder rec;
    EXPECT_STREQ(getSequenceName(0), "");
    // 54 is a valid kind, so 55 and the 0 above lie directly outside the two ends of the range.
    EXPECT_STREQ(getSequenceName(55), "");
    EXPECT_STREQ(getSequenceName(0xFFFFFFFFu), "");
    EXPECT_EQ(rec.count(), 3u);
}
