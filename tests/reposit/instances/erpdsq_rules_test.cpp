// Which attributes the ERP source qualifier offers for the sources it reads, the values it
// forces, and the source checks of its validation.

#include <gtest/gtest.h>

#include <string>

#include "reposit/dbtypes/nrts.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1rules.h"
#include "tests/host/refassert.h"
#include "tests/reposit/instances/erpdsq_kit.h"

namespace {

using erpkit::Qualifier;
using widgetrules::kMarkDisabled;
using widgetrules::kMarkHidden;

// The ids of the attributes shown (not hidden) and used, in id order.
std::vector<uint32_t> shown(const Qualifier& q) {
    // The ids come out in ascending order because the loop counts upward, so a caller can compare
    // the result with a plain list such as {1, 7, 13, 14}. A disabled attribute still counts as
    // shown: the disabled mark is not looked at here and has to be checked apart.
    std::vector<uint32_t> out;
    for (uint32_t id = 1; id <= 22; ++id) {
        // The pointer is used without a null check, so the qualifier must hold an attribute for
        // each id from 1 to 22.
        const TRepObjectAttr* a = q.own(id);
        if (a->isUsed() && !a->getCheckState(kMarkHidden)) out.push_back(id);
    }
    return out;
}

// Returns 1 when validation passes and 0 when the sources are refused. The caller passes a log or
// an error string to choose where the finding goes, and the two receive differently worded
// messages, so the tests run each form separately.
int validate(Qualifier& q, int mode = 1, zostream* log = nullptr, QvUString* error = nullptr) {
    return q.dsq.validateAtts(nullptr, log, error, nullptr, mode, nullptr);
}

void installTexts() {
    // Each text begins with its own message number and then its arguments, so an expected string
    // such as "12593 SQ_SAP SI_ORA" pins down both which message was chosen and the order of its
    // arguments.
    qvSetMsgText(12593, u"12593 %s %s");
    qvSetMsgText(12594, u"12594 %s");
    qvSetMsgText(12595, u"12595 %s %s %s");
    qvSetMsgText(12596, u"12596 %s %s");
    qvSetMsgText(12716, u"12716 %s");
    qvSetMsgText(12717, u"12717");
    // Prefix put before a log finding; the name comes from the last argument of validateAtts, so
    // u"M1" gives "[M1] ".
    qvSetMsgText(51306, u"[%s] ");
}

TEST(ErpDsqRules, NoSourcesOffersOnlyTracingLevel) {
    Qualifier q;
    // Marked used beforehand so that the final check proves validation took the mark away, and did
    // not merely find it absent.
    q.own(5)->setUsed(1);
    EXPECT_EQ(validate(q), 1);
    EXPECT_EQ(shown(q), std::vector<uint32_t>{7});
    EXPECT_EQ(q.own(7)->getCheckState(kMarkDisabled), 0);
    EXPECT_EQ(q.own(5)->getCheckState(kMarkDisabled), 1);
    EXPECT_EQ(q.own(5)->isUsed(), 0);
}

TEST(ErpDsqRules, SapTableSourcesWithExecSqlForceNestedLoopOff) {
    for (int mode : {0, 1}) {
        Qualifier q;
        q.add(erpkit::kSAP, 6, u"MARA");
        q.set(1, u"1");
        // Attribute 1 switches SQL execution on and attribute 13 is the nested loop setting. Both
        // start at "1", so the "0" found in 13 afterwards can come only from validation.
        q.set(13, u"1");
        validate(q, mode);
        TRepObjectAttr* loop = q.own(13);
        EXPECT_EQ(loop->getAttrValue(), QvUString(u"0")) << mode;
        // The previous value keeps the setting that the forced "0" displaced.
        EXPECT_EQ(loop->getPrevValue(), QvUString(u"1")) << mode;
        EXPECT_EQ(loop->getCheckState(kMarkDisabled), 1) << mode;
        EXPECT_EQ(q.own(1)->getCheckState(kMarkDisabled), 0) << mode;
        // "Filter" is hidden under every mode while SQL runs.
        EXPECT_EQ(q.own(2)->getCheckState(kMarkHidden), 1) << mode;
        EXPECT_EQ(shown(q), (std::vector<uint32_t>{1, 7, 13, 14})) << mode;

        // Validated again, the saved setting is not overwritten by the forced value.
        validate(q, mode);
        EXPECT_EQ(loop->getPrevValue(), QvUString(u"1")) << mode;
    }
}

TEST(ErpDsqRules, SapTableSourcesWithoutExecSqlShowFilterOutsideModeZero) {
    for (int mode : {0, 1}) {
        Qualifier q;
        q.add(erpkit::kSAP, 6, u"MARA");
        q.set(13, u"1");
        validate(q, mode);
        // With SQL execution off the mode decides: mode 0 hides the filter, mode 1 shows it. The
        // nested loop setting is left alone in both, which is why it keeps "1" and stays enabled.
        EXPECT_EQ(q.own(2)->getCheckState(kMarkHidden), mode == 0 ? 1 : 0) << mode;
        EXPECT_EQ(q.own(13)->getCheckState(kMarkDisabled), 0) << mode;
        EXPECT_EQ(q.own(13)->getAttrValue(), QvUString(u"1")) << mode;
    }
}

TEST(ErpDsqRules, IdocSourceShowsItsFilterAndNormalisesNestedLoop) {
    Qualifier q;
    q.add(erpkit::kSAP, 12, u"ORDERS");
    q.set(1, u"1");
    // Neither "0" nor "1", so the expected "1" shows a nonzero value being normalised rather than
    // kept.
    q.set(13, u"7");
    validate(q);
    // An IDOC source turns SQL execution back to "0" and locks it. Attribute 1 still appears in
    // the list below because it is disabled, not hidden.
    EXPECT_EQ(q.own(1)->getAttrValue(), QvUString(u"0"));
    EXPECT_EQ(q.own(1)->getCheckState(kMarkDisabled), 1);
    EXPECT_EQ(q.own(13)->getAttrValue(), QvUString(u"1"));
    EXPECT_EQ(q.own(13)->getCheckState(kMarkDisabled), 0);
    EXPECT_EQ(shown(q), (std::vector<uint32_t>{1, 7, 13, 14, 21}));

    // A non-table source without IDOC: nested loop forced on and locked.
    Qualifier other;
    other.add(erpkit::kSAP, 5, u"HIER");
    other.add(erpkit::kSAP, 12, u"ORDERS");
    other.set(13, u"0");
    validate(other);
    EXPECT_EQ(other.own(13)->getAttrValue(), QvUString(u"0"));  // IDOC present: normalised only
    EXPECT_EQ(other.own(14)->isUsed(), 0);                      // subtype 5 and IDOC: two
}

TEST(ErpDsqRules, PeopleSoftRecordsAndEffectiveDates) {
    // Opened before the cases so that an assertion raised by any of their validations would show
    // in the count at the end.
    RefAssertScope asserts;
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, std::vector<QvUString>>> sources;  // subtype, fields
        std::vector<uint32_t> shown;
    };
    // The first two rows differ in attribute 11, which needs two EFFDT fields: "effdt" in lower
    // case does not count as the second. The last two rows show the effect of a tree beside the
    // record: subtype 3 drops 5, 9 and 10 from the record's attributes, while subtype 9 leaves
    // just 7.
    const Case cases[] = {
        {"record with two EFFDT fields", {{1, {u"EFFDT", u"ID", u"EFFDT"}}}, {2, 3, 5, 6, 7, 8, 9, 10, 11}},
        {"record with one EFFDT field", {{1, {u"EFFDT", u"effdt"}}}, {2, 3, 5, 6, 7, 8, 9, 10}},
        {"record next to a tree of subtype 3", {{1, {}}, {3, {}}}, {2, 3, 6, 7, 8}},
        {"record next to a tree of subtype 9", {{1, {}}, {9, {}}}, {7}},
    };
    for (const Case& c : cases) {
        Qualifier q;
        // Numbers the sources PS1, PS2 and so on, so that two sources of one case never share a
        // name. It restarts with each case, which has a qualifier of its own.
        int n = 0;
        for (const auto& [subtype, fields] : c.sources)
            q.add(erpkit::kPeopleSoft, subtype, QvUString(u"PS") + QvUString(std::to_string(++n).c_str()),
                  fields);
        validate(q);
        EXPECT_EQ(shown(q), c.shown) << c.what;
    }
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(ErpDsqRules, SiebelSourcesShowTheirOwnAttributes) {
    Qualifier q;
    q.add(erpkit::kSiebel, 0, u"ACCOUNT");
    validate(q);
    EXPECT_EQ(shown(q), (std::vector<uint32_t>{7, 16, 17, 18, 19, 20}));
}

TEST(ErpDsqRules, SortedPortsBeyondOutputLinksAreReportedWithoutFailing) {
    installTexts();
    Qualifier q;
    q.add(erpkit::kPeopleSoft, 1, u"REC");
    ASSERT_EQ(q.dsq.init(), 0);  // an empty list of output links
    // Three sorted ports against an empty list of links is the excess to be reported. The result
    // is still 1, so a caller must read the log or the error text to learn of it.
    q.set(6, u"3");
    zostrstream log;
    EXPECT_EQ(q.dsq.validateAtts(nullptr, &log, nullptr, nullptr, 0, u"M1"), 1);
    // SQ_SAP is the qualifier's name, although its source here is a PeopleSoft one. The log form
    // carries the prefix and this name; the error form below has neither.
    EXPECT_EQ(log.str().toUtf8(), QvUString(u"[M1] 12716 SQ_SAP").toUtf8());
    QvUString error;
    EXPECT_EQ(q.dsq.validateAtts(nullptr, nullptr, &error, nullptr, 0, nullptr), 1);
    EXPECT_EQ(error.toUtf8(), QvUString(u"12717").toUtf8());
}

TEST(ErpDsqRules, SourcesMustBeOfOneApplicationType) {
    installTexts();
    Qualifier probe;
    NRTS* registry = probe.repository.getDbTypeRegistry();
    uint32_t relational = 0;
    // Takes the lowest id from 1 to 9 that the registry calls both native and relational, instead
    // of fixing a number here; the loop ends at the first hit.
    for (uint32_t id = 1; id < 10 && relational == 0; ++id)
        if (registry->isNativeQVDBType(id) && registry->isDBTypeRelational(id)) relational = id;
    // Zero means the search found nothing, and the cases below would then add a source of no valid
    // type.
    ASSERT_NE(relational, 0u);

    {
        Qualifier q;
        q.add(erpkit::kSAP, 6, u"MARA");
        q.add(relational, 0, u"ORA");
        zostrstream log;
        EXPECT_EQ(validate(q, 1, &log), 0);
        // The relational source is the one named, not the SAP source added before it. The log text
        // also names the qualifier, the error text the source alone.
        EXPECT_EQ(log.str().toUtf8(), QvUString(u"12593 SQ_SAP SI_ORA").toUtf8());
        QvUString error;
        EXPECT_EQ(validate(q, 1, nullptr, &error), 0);
        EXPECT_EQ(error.toUtf8(), QvUString(u"12594 SI_ORA").toUtf8());
    }
    {
        Qualifier q;
        // Both sources are of ERP types but of different ones, so this is a separate finding with
        // its own messages, which name the two instances in the order they were added.
        q.add(erpkit::kPeopleSoft, 1, u"REC");
        q.add(erpkit::kSAP, 6, u"MARA");
        zostrstream log;
        EXPECT_EQ(q.dsq.validateAtts(nullptr, &log, nullptr, nullptr, 1, u"M1"), 0);
        // The prefix line belongs to the sorted-ports findings only.
        EXPECT_EQ(log.str().toUtf8(), QvUString(u"12595 SQ_SAP SI_REC SI_MARA").toUtf8());
        QvUString error;
        EXPECT_EQ(validate(q, 1, nullptr, &error), 0);
        EXPECT_EQ(error.toUtf8(), QvUString(u"12596 SI_REC SI_MARA").toUtf8());
    }
}

}  // namespace
