// The lookup instance: its default query, hash keys, partition types, the cache directory kept
// alike across a session's partitions, and the dynamic-cache check.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"
#include "tests/host/refassert.h"
#include "tests/reposit/mappings/mapgraphkit.h"
#include "tests/reposit/transformations/kinds_testutil.h"

namespace {

using mapkit::MappingKit;
using namespace widgetrules;
using Ports = RWTValOrderedVector<TTableField*>;

// Port kind bits, joined with or: R is 8 + 2 + 4 = 14 and K1 is 8 + 2 = 10. Assigning the input
// bit alone to a port takes its lookup and output bits away, which is how a test drops a port from
// the default query.
constexpr int kInstLookupIn = 1, kInstLookupOut = 2, kInstLookupRet = 4, kInstLookupLkp = 8;

// A lookup with its catalogue tree whose own attribute check answers as told.
class LookupDef : public TLookupWidget {
  public:
    // The tree is chosen by the definition's own object type and handed over as a raw pointer, so
    // the attribute ids the tests look up are present before an instance is placed on the
    // definition.
    LookupDef() {
        setName(u"LKPDEF");
        setAttributeTree(catalogueTree(getObjectType()).release());
    }
    // The arguments are ignored. A test sets the answer to 0 to see that the instance then does
    // not go on to its own check.
    int validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUString&, int, const QvUChar*) override {
        return result;
    }
    int result = 1;
};

std::string text(const QvUString& s) {
    return MappingKit::narrow(s);
}

// Each test gets a new fixture, so changes to ports and attributes do not carry over to the next
// test. Inside one test they do, and loops over cases must set everything they depend on again.
class LookupInstance : public ::testing::Test {
  protected:
    void SetUp() override {
        // The one message the dynamic-cache check needs. Its %s shows whether the text was filled
        // in with a name or handed out raw.
        qvSetMsgCatalogue({{62031, u"62031 %s"}});
        // IN1, IN2 input; R the return port; O, K1, K2 lookup outputs.
        for (auto [name, type] : std::vector<std::pair<const char16_t*, int>>{
                 {u"IN1", kInstLookupIn},
                 {u"IN2", kInstLookupIn},
                 {u"R", kInstLookupLkp | kInstLookupOut | kInstLookupRet},
                 {u"O", kInstLookupLkp | kInstLookupOut},
                 {u"K1", kInstLookupLkp | kInstLookupOut},
                 {u"K2", kInstLookupLkp | kInstLookupOut}})
            kinds::addPort(def, name, type);
        lkp = kit.place<TLookupInstance>("LKP", &def);
        // This has to come before the table name is set, because the helper needs a tree that
        // already holds the attribute's node.
        lkp->setAttributes();
        set(lkp->getAttributes(), TLookupWidget::kTableName, u"T");
    }
    void TearDown() override { qvSetMsgCatalogue({}); }

    // A failed ASSERT returns from this helper alone. The test is marked failed but carries on
    // with the value unset.
    static void set(TRepObjectAttr* tree, uint32_t id, const QvUString& value) {
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(tree->find(id), nullptr);
        tree->find(id)->setValue(value);
    }
    // Fields belong to the definition, so a change made here is what the instance sees. The search
    // is by current name: once K2 is renamed to "K 2", it is found under the new name.
    TTableField* port(const char16_t* name) { return def.getField(QvUString(name)); }

    // Binds the lookup into a session of n partitions (ids 1 to n); every tree is a copy of the
    // instance's, the partitions' cache directories "/p1", "/p2", ...
    void bind(uint32_t n, const QvUString& condition) {
        // Binding again replaces the whole session, so every case in a loop starts with new trees,
        // clear marks and no partition type left from the case before.
        session = std::make_unique<TSessWidgetInstance>(lkp->getObjectId(), u"LKP", 11);
        // The condition goes into the session's own tree. The partition trees below are copied
        // from the instance's tree instead, and so do not receive it.
        TRepObjectAttr* own = lkp->getAttributes()->copy();
        set(own, TLookupWidget::kCondition, condition);
        session->setAttributeRoot(own);
        for (uint32_t i = 1; i <= n; ++i) {
            TRepObjectAttr* tree = lkp->getAttributes()->copy();
            set(tree, TLookupWidget::kCacheDirectory, QvUString(u"/p") + mapkit::numberText(i));
            auto* partition = new TWidgetPartition(i, u"p");
            partition->setAttributeRoot(tree);
            session->addPartition(partition);
        }
        // Done last, when the session's tree and all its partitions are in place. The instance
        // gets a plain pointer, while the fixture stays the owner.
        lkp->setSessionAttrObject(session.get());
    }
    // Finds the partition by its id, which starts at 1, and returns the live node, so tests can
    // also use it to prepare marks and values.
    TRepObjectAttr* cacheDir(uint32_t partitionId) {
        return session->getPartition(partitionId)->getAttributeRoot()->find(TLookupWidget::kCacheDirectory);
    }
    // "value d h f c" of a partition's cache directory: value and disabled, hidden, fixed, changed.
    std::string state(uint32_t partitionId) {
        // For example "/p1 1 1 0 1" reads as value /p1, disabled, hidden, not fixed, changed. The
        // order of the marks is the order of the loop below.
        TRepObjectAttr* node = cacheDir(partitionId);
        std::string out = text(node->getAttrValue());
        for (int mark : {kMarkDisabled, kMarkHidden, kMarkFixed, kMarkValueChanged})
            out += " " + std::to_string(node->getCheckState(mark));
        return out;
    }

    MappingKit kit;
    LookupDef def;
    TLookupInstance* lkp = nullptr;
    std::unique_ptr<TSessWidgetInstance> session;
};

// ---- the default query ----

TEST_F(LookupInstance, TheDefaultQuerySelectsEachPortOnceAndQuotesNamesThatNeedIt) {
    struct Case {
        const char16_t* table;
        const char16_t* condition;
        int rc;
        const char* query;
    };
    // The expected order is first the ports outside the condition (R, O, K1, K2 as far as they
    // remain), then the condition's ports in the order it names them. With "K1 = IN1" that gives
    // R, O, K2 and then K1. The spelling k1 without spaces still finds the port, and the query
    // uses the port's own name K1.
    const Case cases[] = {
        {u"T", u"K1 = IN1 AND K2 = IN2", 0, "SELECT T.R as R, T.O as O, T.K1 as K1, T.K2 as K2 FROM T"},
        // A port compared twice is selected once, where the condition first names it.
        {u"T", u"K1 = IN1 AND K1 = IN2", 0, "SELECT T.R as R, T.O as O, T.K2 as K2, T.K1 as K1 FROM T"},
        // The return port in the condition comes once, among the condition ports.
        {u"T", u"R = IN1 AND K1 >= IN2", 0, "SELECT T.O as O, T.K2 as K2, T.R as R, T.K1 as K1 FROM T"},
        {u"T", u"k1=IN1", 0, "SELECT T.R as R, T.O as O, T.K2 as K2, T.K1 as K1 FROM T"},
        // An owner-qualified table is quoted part by part.
        {u"own.T", u"K1 = IN1", 0,
         "SELECT own.T.R as R, own.T.O as O, own.T.K2 as K2, own.T.K1 as K1 FROM own.T"},
        {u"my table", u"R = IN1 AND O = IN1 AND K1 = IN1 AND K2 = IN2", 0,
         "SELECT \"my table\".R as R, \"my table\".O as O, \"my table\".K1 as K1, \"my table\".K2 as K2 FROM "
         "\"my table\""},
        // Whatever the table name holds, it stays one name.
        {u"T; DELETE FROM X", u"R = IN1 AND O = IN1 AND K1 = IN1 AND K2 = IN2", 0,
         "SELECT \"T; DELETE FROM X\".R as R, \"T; DELETE FROM X\".O as O, \"T; DELETE FROM X\".K1 as K1, "
         "\"T; DELETE FROM X\".K2 as K2 FROM \"T; DELETE FROM X\""},
        {u"a\"b", u"R = IN1 AND O = IN1 AND K1 = IN1 AND K2 = IN2", 0,
         "SELECT \"a\"\"b\".R as R, \"a\"\"b\".O as O, \"a\"\"b\".K1 as K1, \"a\"\"b\".K2 as K2 FROM "
         "\"a\"\"b\""},
        // Failures: an unknown condition port, no condition, too few tokens, a group cut short.
        {u"T", u"X = IN1", -1, ""},
        {u"T", u"", -1, ""},
        {u"T", u"K1 =", -1, ""},
        {u"T", u"K1 = IN1 AND K2", -1, ""},
        {u"T", u"K1 = IN1 AND K2 =", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.condition) + " / " + text(c.table));
        set(lkp->getAttributes(), TLookupWidget::kTableName, c.table);
        set(lkp->getAttributes(), TLookupWidget::kCondition, c.condition);
        // A preset text shows that a failed call leaves the caller's string alone, rather than
        // emptying it or leaving half a query in it.
        QvUString query(u"unchanged");
        EXPECT_EQ(lkp->GetDefaultLookupSql(query), c.rc);
        EXPECT_EQ(text(query), c.rc == 0 ? std::string(c.query) : "unchanged");
    }
}

TEST_F(LookupInstance, WithoutReturnAndOutputPortsOnlyTheConditionIsSelected) {
    // Two ways for a port to leave the query: R is marked deleted, and O loses its lookup and
    // output bits.
    port(u"R")->setDeleted(1);
    port(u"O")->m_portType = kInstLookupIn;
    // K2 stays a lookup output, so it is still selected ahead of the condition's port. The space
    // in its new name forces quotes around both the column and its alias.
    port(u"K2")->m_name = u"K 2";
    set(lkp->getAttributes(), TLookupWidget::kCondition, u"K1 = IN1");
    QvUString query;
    ASSERT_EQ(lkp->GetDefaultLookupSql(query), 0);
    EXPECT_EQ(text(query), "SELECT T.\"K 2\" as \"K 2\", T.K1 as K1 FROM T");
    // With the last port outside the condition gone, K1 stands alone. The same string is passed
    // again, so the result also shows that the query replaces the old text and is not appended to
    // it.
    port(u"K 2")->m_portType = kInstLookupIn;
    ASSERT_EQ(lkp->GetDefaultLookupSql(query), 0);
    EXPECT_EQ(text(query), "SELECT T.K1 as K1 FROM T");
}

// ---- partitioning ----

TEST_F(LookupInstance, HashAutoKeysAreTheComparedInputPortsOncePerLookupPort) {
    // K1 is compared twice and counts with its first partner, IN1. K2 then adds IN2, so three
    // comparisons give two keys.
    bind(2, u"K1 = IN1 AND K1 = IN2 AND K2 = IN2");
    EXPECT_EQ(0, session->setPartitionType(TPartitionType::kHashAutoKeys, 0));
    // Starting from null makes the call create the vector. The later calls are given the same one.
    Ports* keys = nullptr;
    QvUString error;
    int flag = 0;
    ASSERT_EQ(lkp->getHashKeys(keys, error, flag, 0), 0);
    // The caller owns the vector but not the fields in it, which are the definition's. Freeing the
    // vector leaves the ports alone.
    std::unique_ptr<Ports> owned(keys);
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->entries(), 2u);
    EXPECT_EQ((*keys)[0], port(u"IN1"));
    EXPECT_EQ((*keys)[1], port(u"IN2"));
    // The flag is 1 when the keys come from the condition and 0 when they come from the session's
    // key list, as the end of this test shows.
    EXPECT_EQ(flag, 1);

    // A group cut short fails, keeping the keys found before it; so does an empty condition.
    set(session->getAttributeRoot(0), TLookupWidget::kCondition, u"K2 = IN2 AND K1 =");
    keys->clear();
    // The group "K2 = IN2" is complete and gives one key before "K1 =" runs out of tokens. The
    // vector was cleared first, so that one key comes from this call.
    EXPECT_EQ(lkp->getHashKeys(keys, error, flag, 0), -1);
    EXPECT_EQ(keys->entries(), 1u);
    set(session->getAttributeRoot(0), TLookupWidget::kCondition, u"");
    EXPECT_EQ(lkp->getHashKeys(keys, error, flag, 0), -1);

    // Hash user keys are the session's, as for any instance.
    EXPECT_EQ(0, session->setPartitionType(TPartitionType::kHashUserKeys, 0));
    // The condition is empty by now, which failed just above for automatic keys. Success here
    // shows that user keys do not depend on it, and O is a port that no condition in this test
    // named.
    session->getHashKeyList().append(new THashKey(u"O", 0, 0, 0));
    keys->clear();
    ASSERT_EQ(lkp->getHashKeys(keys, error, flag, 0), 0);
    ASSERT_EQ(keys->entries(), 1u);
    EXPECT_EQ((*keys)[0], port(u"O"));
    EXPECT_EQ(flag, 0);
}

TEST_F(LookupInstance, ValidPartitionTypesOfferHashAutoKeysButNeverDatabasePartitioning) {
    // Writes each offered type as "type:default" in list order, so one comparison checks the
    // types, their order and which one is the default.
    auto types = [&](int a, int b, int c) {
        RWTValOrderedVector<TPartitionType> list;
        lkp->getValidPartitionTypes(&list, 0, a, b, c);
        std::string out;
        for (const TPartitionType& t : list)
            out += std::to_string(t.m_type) + ":" + std::to_string(t.m_bDefault) + " ";
        return out;
    };
    EXPECT_EQ(types(0, 0, 0), "1:0 2:1 3:0 4:0 5:0 ");
    // Any one of the three arguments set is enough to cut the five types down to type 1, which
    // then becomes the default.
    for (auto [a, b, c] : {std::tuple{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}) EXPECT_EQ(types(a, b, c), "1:1 ");
    lkp->getValidPartitionTypes(nullptr, 0, 0, 0, 0);  // nothing to fill, nothing left behind
}

// ---- the cache directory across partitions ----

TEST_F(LookupInstance, ChangingTheCacheDirectoryAlignsLaterPartitionsUnlessEachKeepsItsOwn) {
    struct Case {
        int repartition;
        uint32_t type;
        const char16_t* condition;
        bool aligned;
    };
    // Partitions keep their own directories when three things hold together: a repartition point,
    // automatic hash keys, and a condition made of equalities. The second row has all three. The
    // third breaks the equalities with <=, the fourth uses user keys, the fifth has no repartition
    // point, and the first lacks both the point and the key type.
    const Case cases[] = {
        {0, TPartitionType::kPassThrough, u"K1 = IN1", true},
        {1, TPartitionType::kHashAutoKeys, u"K1 = IN1 AND K2 = IN2", false},
        {1, TPartitionType::kHashAutoKeys, u"K1 = IN1 AND K2 <= IN2", true},
        {1, TPartitionType::kHashUserKeys, u"K1 = IN1", true},
        {0, TPartitionType::kHashAutoKeys, u"K1 = IN1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.condition) + " type " + std::to_string(c.type));
        // Three partitions, so that alignment is seen to reach beyond the one right after the
        // first.
        bind(3, c.condition);
        session->setRepartitionPoint(c.repartition);
        EXPECT_EQ(0, session->setPartitionType(c.type, 0));
        TRepObjectAttr* first = session->getPartition(1)->getAttributeRoot();
        set(first, TLookupWidget::kCacheDirectory, u"/new");
        // The new value is already in the first partition's node when the instance is told of the
        // change. The call's work is what happens to the partitions after it.
        EXPECT_EQ(lkp->changeAttribute(u"/new", cacheDir(1), TLookupWidget::kCacheDirectory, first), 0);
        if (c.aligned) {
            EXPECT_EQ(state(1), "/new 0 0 0 1");
        }
        // An aligned partition takes the value and is disabled, hidden, fixed and marked changed.
        // One that keeps its own directory is not touched at all, not even its changed mark.
        EXPECT_EQ(state(2), c.aligned ? "/new 1 1 1 1" : "/p2 0 0 0 0");
        EXPECT_EQ(state(3), c.aligned ? "/new 1 1 1 1" : "/p3 0 0 0 0");
        EXPECT_EQ(cacheDir(3)->isModified() != 0, c.aligned);
    }
}

TEST_F(LookupInstance, ARevertAlignsWithoutMarkingModifiedAndCarriesTheRevertValue) {
    bind(2, u"K1 = IN1");
    // Set beforehand so that the 0 expected below proves the revert clears the modified state, and
    // does not merely leave it unset.
    cacheDir(2)->setModified(1);
    TRepObjectAttr* first = session->getPartition(1)->getAttributeRoot();
    // The 6 passed here is the override scope that the second partition's node must show
    // afterwards. The node argument may be null.
    EXPECT_EQ(lkp->revertAttribute(u"/p1", 6, nullptr, TLookupWidget::kCacheDirectory, first), 0);
    EXPECT_EQ(state(2), "/p1 1 1 1 1");
    EXPECT_EQ(cacheDir(2)->isModified(), 0);
    EXPECT_EQ(cacheDir(2)->getOverrideScope(), 6);

    // Another attribute, or an instance outside a session, leaves the directories alone.
    set(session->getPartition(2)->getAttributeRoot(), TLookupWidget::kCacheDirectory, u"/other");
    // The second partition now holds "/other" while the first holds "/p1", so a mistaken alignment
    // would show as a changed value.
    EXPECT_EQ(lkp->changeAttribute(u"4", nullptr, TLookupWidget::kTracingLevel, first), 0);
    EXPECT_EQ(text(cacheDir(2)->getAttrValue()), "/other");
    // This detaches the instance while the fixture still owns the session, so its partitions can
    // still be read to show that nothing reached them.
    lkp->setSessionAttrObject(nullptr);
    EXPECT_EQ(lkp->changeAttribute(u"/x", nullptr, TLookupWidget::kCacheDirectory, nullptr), 0);
    EXPECT_EQ(text(cacheDir(2)->getAttrValue()), "/other");
}

TEST_F(LookupInstance, ValidationAlignsPartitionsAndMarksTheSessionsConnectionAndSourceType) {
    struct Case {
        int repartition;
        const char16_t* condition;
        bool keepOwn;
    };
    // The key type is automatic throughout, so the repartition point and the condition decide. The
    // second row has both a point and pure equalities, and it alone keeps the directories apart.
    const Case cases[] = {
        {0, u"K1 = IN1", false},
        {1, u"K1 = IN1", true},
        {1, u"K1 != IN1", false},
        {1, u"", false},  // no condition is not a condition of equalities
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.condition) + " " + std::to_string(c.repartition));
        bind(3, c.condition);
        session->setRepartitionPoint(c.repartition);
        EXPECT_EQ(0, session->setPartitionType(TPartitionType::kHashAutoKeys, 0));
        // The first partition gets a modified state and scope 3, which an aligned partition must
        // take over along with the value.
        cacheDir(1)->setModified(1);
        cacheDir(1)->setOverrideScope(3);
        cacheDir(2)->setCheckState(kMarkFixed, 1);
        cacheDir(3)->setValue(u"/p1");  // already equal: keeps its own state
        EXPECT_EQ(lkp->validateAtts(nullptr, nullptr, nullptr, u"LKP", 0, nullptr), 1);
        EXPECT_EQ(state(1), "/p1 0 0 0 1");
        if (c.keepOwn) {
            // Keeping its own directory does not mean being left alone: the fixed mark set above
            // has been cleared and the changed mark set.
            EXPECT_EQ(state(2), "/p2 0 0 0 1");
        } else {
            EXPECT_EQ(state(2), "/p1 1 1 1 1");  // the fixed mark keeps its value
            EXPECT_NE(cacheDir(2)->isModified(), 0);
            EXPECT_EQ(cacheDir(2)->getOverrideScope(), 3);
            // This partition already held "/p1", so it is disabled and hidden but not marked
            // modified. Its fixed mark stays 0, which shows that validation, unlike a change of
            // the attribute, does not set that mark.
            EXPECT_EQ(state(3), "/p1 1 1 0 1");
            EXPECT_EQ(cacheDir(3)->isModified(), 0);
        }
        TRepObjectAttr* own = session->getAttributeRoot(0);
        // These marks on the session's own tree are expected in every case, whether or not the
        // partitions were aligned.
        EXPECT_EQ(own->find(6u)->getCheckState(kMarkHidden), 1);
        TRepObjectAttr* sourceType = own->find(7u);
        EXPECT_EQ(sourceType->getCheckState(kMarkDisabled), 1);
        EXPECT_EQ(sourceType->getCheckState(kMarkFixed), 1);
        EXPECT_EQ(sourceType->getCheckState(kMarkValueChanged), 0);
        EXPECT_EQ(sourceType->getCheckState(kMarkHidden), 0);
    }
}

// ---- the dynamic-cache check ----

TEST_F(LookupInstance, ADynamicCacheWhoseOtherLookupPortsAreAllIgnoredFailsOnceOneFeedsDownstream) {
    set(lkp->getAttributes(), TLookupWidget::kCondition, u"K1 = IN1");
    set(lkp->getAttributes(), TLookupWidget::kDynamicCache, u"1");
    // Leaves K1, the condition's port, as the one lookup port that is still compared.
    for (const char16_t* name : {u"R", u"O", u"K2"}) port(name)->setIgnoreInComp(1);
    auto check = [&](zostream* log, QvUString* error) {
        return lkp->validateDynLkupSkip(nullptr, log, error, u"LKP");
    };
    EXPECT_EQ(check(nullptr, nullptr), 1);  // ignored but feeding nothing

    auto* downstream = kit.make("EXP", 5);
    // The link makes O feed another transformation. That alone turns the pass above into a
    // failure, with the ports unchanged.
    kit.link(lkp, port(u"O")->m_fieldId, downstream, 1);
    zostrstream log;
    QvUString error;
    EXPECT_EQ(check(&log, &error), 0);
    // With a log, the message goes there with the name filled in, and the error string stays
    // empty. Without one, the error string receives the raw text, its %s still in place.
    EXPECT_EQ(text(log.str()), "62031 LKP\n");
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(check(nullptr, &error), 0);
    EXPECT_EQ(text(error), "62031 %s");

    // A condition port does not count, but any other compared lookup port does.
    port(u"K1")->setIgnoreInComp(0);
    EXPECT_EQ(check(nullptr, nullptr), 0);
    port(u"K2")->setIgnoreInComp(0);
    EXPECT_EQ(check(nullptr, nullptr), 1);
    // K2 is ignored again to restore the failing state, so the pass that follows is due to the
    // dynamic cache being switched off.
    port(u"K2")->setIgnoreInComp(1);
    set(lkp->getAttributes(), TLookupWidget::kDynamicCache, u"0");
    EXPECT_EQ(check(nullptr, nullptr), 1);

    // Through validation: the check runs only when the definition's check passed.
    set(lkp->getAttributes(), TLookupWidget::kDynamicCache, u"1");
    zostrstream validationLog;
    // The definition answers 1 here, so the instance's own check runs and decides the result. The
    // message carries the name passed to the call.
    EXPECT_EQ(lkp->validateAtts(nullptr, &validationLog, nullptr, u"NAME", 0, nullptr), 0);
    EXPECT_EQ(text(validationLog.str()), "62031 NAME\n");
    def.result = 0;
    zostrstream quiet;
    EXPECT_EQ(lkp->validateAtts(nullptr, &quiet, nullptr, u"NAME", 0, nullptr), 0);
    // The result is 0 both times, so the empty log is what shows that the instance's check was
    // skipped.
    EXPECT_TRUE(quiet.str().isEmpty());
}

TEST_F(LookupInstance, ReadersAndSeparators) {
    TRepObjectAttr* tree = lkp->getAttributes();
    set(tree, TLookupWidget::kDataCacheSize, u"8589934592");
    set(tree, TLookupWidget::kMultipleMatch, u"3");
    set(tree, TLookupWidget::kNullOrdering, u"1");
    // The value is 2 to the power 33, too large for 32 bits, so a narrower reader would lose it.
    EXPECT_EQ(lkp->getDataCacheSize(0), 8589934592LL);
    EXPECT_EQ(lkp->getPolicyOnMultipleMatch(0), QV_LOOKUP_REPORT_ERROR);
    EXPECT_EQ(lkp->isNullTreatedLow(0), 1);
    set(tree, TLookupWidget::kNullOrdering, u"0");
    EXPECT_EQ(lkp->isNullTreatedLow(0), 0);
    EXPECT_EQ(lkp->getExtensionType(), 103u);

    struct Case {
        const char16_t* thousands;
        const char16_t* decimal;
        const char* thousandsText;
        const char* decimalText;
    };
    // Both separators use the same codes: 0 is none, 1 a comma and 2 a period. A code outside
    // these, such as 7 or 9, reads as none.
    const Case cases[] = {
        {u"0", u"1", "", ","}, {u"1", u"2", ",", "."}, {u"2", u"0", ".", ""}, {u"7", u"9", "", ""}};
    for (const Case& c : cases) {
        set(tree, TLookupWidget::kThousandSeparator, c.thousands);
        set(tree, TLookupWidget::kDecimalSeparator, c.decimal);
        EXPECT_EQ(text(lkp->getThousandsSeparator(0)), c.thousandsText);
        EXPECT_EQ(text(lkp->getDecimalSeparator(0)), c.decimalText);
    }
}

}  // namespace
