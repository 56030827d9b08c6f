// Stored procedure, sequence, expression and filter instances: their readers, the mapplet checks
// and the sequence counters shared through the definition.

#include <gtest/gtest.h>

#include <memory>

#include "reposit/instances/allinst1.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"
#include "tests/host/refassert.h"
#include "tests/reposit/mappings/mapgraphkit.h"
#include "tests/reposit/object/attr_testutil.h"

namespace {

using mapkit::MappingKit;

// A definition of kind W with its type's catalogue tree whose own attribute check answers as told.
template <class W>
class CheckedDefinition : public W {
  public:
    // The base depends on the template parameter, so its members must be reached through this->.
    // The object type picks the tree, which lets one template serve every kind of definition.
    CheckedDefinition() { this->setAttributeTree(catalogueTree(this->getObjectType()).release()); }
    // Keeps the name it was given, so a test can see which name the instance passes on to its
    // definition.
    int validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUString& name, int,
                     const QvUChar*) override {
        ++calls;
        lastName = name;
        return result;
    }
    int result = 1;
    int calls = 0;
    QvUString lastName;
};

// The instance kind K must be named by the caller, while W is deduced. The two are not tied
// together, and some tests use this to place an instance on a definition of another kind.
template <class K, class W>
K* placeWith(MappingKit& kit, const char* name, W* definition) {
    K* instance = kit.place<K>(name, definition);
    instance->setAttributes();
    return instance;
}

void setAttr(TRepObjectAttr* tree, uint32_t id, const QvUString& value) {
    ASSERT_NE(tree, nullptr);
    TRepObjectAttr* node = tree->find(id);
    ASSERT_NE(node, nullptr);
    node->setValue(value);
}

// A session instance whose own tree and partition trees are copies of the instance's, each with
// the given value of one attribute.
struct Session {
    // The first value goes to the session's own tree and the following ones to partitions 1, 2 and
    // so on. With {"session", "first", "second"}, partition 0 reads "session" and partition 2
    // reads "second".
    Session(TWidgetInstance& instance, uint32_t id, std::initializer_list<QvUString> values) {
        session = std::make_unique<TSessWidgetInstance>(instance.getObjectId(), instance.getInstanceName(),
                                                        instance.getWidgetType());
        uint32_t partition = 0;
        for (const QvUString& value : values) {
            // Each copy is taken from the instance's tree as it stands now, so attributes set
            // before this point are carried along, and later changes to the instance's tree do not
            // reach the session.
            TRepObjectAttr* tree = instance.getAttributes()->copy();
            setAttr(tree, id, value);
            if (partition == 0) {
                session->setAttributeRoot(tree);
            } else {
                auto* p = new TWidgetPartition(partition, u"p");
                p->setAttributeRoot(tree);
                session->addPartition(p);
            }
            ++partition;
        }
        // The instance is left pointing at this session, so the Session object must stay alive
        // while the instance is read through it.
        instance.setSessionAttrObject(session.get());
    }
    std::unique_ptr<TSessWidgetInstance> session;
};

class SimpleKinds : public ::testing::Test {
  protected:
    void SetUp() override {
        // The third text is the object prefix: with the second name MPLT it puts "[MPLT]" in front
        // of the finding.
        qvSetMsgCatalogue({{12674, u"12674 %s"}, {12661, u"12661 %s"}, {51306, u"[%s]"}});
    }
    void TearDown() override { qvSetMsgCatalogue({}); }
    // This body runs before the members are destroyed. The mapplet widget is declared after the
    // kit and so goes first, and the mapping must not still point at it by then.
    ~SimpleKinds() override { kit.mapping.setMappletWidget(nullptr); }
    MappingKit kit;
    TMappletWidget mappletWidget;
};

// ---- stored procedure ----

TEST_F(SimpleKinds, AStoredProcedureInAMappletMustBeNormalAndReportsOnlyWithALog) {
    CheckedDefinition<TSPWidget> def;
    auto* sp = placeWith<TSPInstance>(kit, "SP1", &def);
    // The node is held across all the cases. Each one writes a new type into it and then reads its
    // disabled mark after validation.
    TRepObjectAttr* type = sp->getAttributes()->find(TSPInstance::kSPType);
    ASSERT_NE(type, nullptr);
    struct Case {
        bool mapplet;
        const char16_t* type;
        bool log;
        const char16_t* name2;
        int definitionResult;
        int expected;
        const char16_t* logged;
    };
    const Case cases[] = {
        {false, u"1", true, nullptr, 1, 1, u""},                  // outside a mapplet any type goes
        {true, u"3", true, nullptr, 1, 1, u""},                   // normal inside a mapplet
        {true, u"1", true, nullptr, 1, 0, u"12674 SP1\n"},        // target pre-load inside
        {true, u"5", true, u"MPLT", 1, 0, u"[MPLT]12674 SP1\n"},  // with the object prefix
        {true, u"1", false, nullptr, 1, 1, u""},                  // no log: neither report nor fail
        {true, u"3", true, nullptr, 0, 0, u""},                   // the definition's finding counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.mapplet << " " << mapkit::MappingKit::narrow(c.type) << " " << c.log);
        // A mapplet widget set on the mapping is what makes the instance count as being inside a
        // mapplet.
        kit.mapping.setMappletWidget(c.mapplet ? &mappletWidget : nullptr);
        type->setValue(c.type);
        def.result = c.definitionResult;
        zostrstream log;
        // The name passed here must not turn up anywhere: both the finding and the definition's
        // check are expected to use the instance's own name, SP1.
        EXPECT_EQ(sp->validateAtts(nullptr, c.log ? &log : nullptr, nullptr, u"ignored", 0, c.name2),
                  c.expected);
        EXPECT_EQ(log.str(), QvUString(c.logged));
        // The type is locked inside a mapplet only.
        EXPECT_EQ(type->getCheckState(widgetrules::kMarkDisabled), c.mapplet ? 1 : 0);
        // The definition checks under the instance's name.
        EXPECT_EQ(def.lastName, QvUString(u"SP1"));
    }
}

TEST_F(SimpleKinds, ReadersTakeThePartitionsTree) {
    CheckedDefinition<TSPWidget> spDef;
    auto* sp = placeWith<TSPInstance>(kit, "SP", &spDef);
    setAttr(sp->getAttributes(), TSPInstance::kCallText, u"own");
    setAttr(sp->getAttributes(), TSPInstance::kExecOrder, u"4");
    EXPECT_EQ(sp->getCallText(7), QvUString(u"own"));  // unbound: its own tree whatever the id
    EXPECT_EQ(sp->getExecOrder(0), 4u);
    // Nothing in this test sets the type, so the 3 comes from the catalogue's tree.
    EXPECT_EQ(sp->getSPType(0), 3u);

    // From here on the readers take the session's trees, and the text "own" set on the instance is
    // no longer seen.
    Session bound(*sp, TSPInstance::kCallText, {u"session", u"first", u"second"});
    EXPECT_EQ(sp->getCallText(0), QvUString(u"session"));
    EXPECT_EQ(sp->getCallText(2), QvUString(u"second"));

    CheckedDefinition<TFilterWidget> filterDef;
    auto* filter = placeWith<TFilterInstance>(kit, "FIL", &filterDef);
    Session filterSession(*filter, TFilterInstance::kFilterCondition, {u"A > 1", u"B > 2"});
    EXPECT_EQ(filter->getFilterQuery(1), QvUString(u"B > 2"));
    // Changed in partition 1 alone. Partition 0 keeps the level its tree was copied with, so the
    // two reads below must differ.
    setAttr(filterSession.session->getPartition(1)->getAttributeRoot(), TFilterInstance::kTracingLevel, u"4");
    EXPECT_EQ(filter->getInstTracingLevel(1), 4);
    EXPECT_EQ(filter->getInstTracingLevel(0), 2);

    CheckedDefinition<TExpressionWidget> exprDef;
    auto* expr = placeWith<TExpressionInstance>(kit, "EXP", &exprDef);
    // Attribute 1 is what the expression's tracing level is read from, as the two reads below
    // show.
    Session exprSession(*expr, 1, {u"1", u"3"});
    EXPECT_EQ(expr->getInstTracingLevel(0), 1);
    EXPECT_EQ(expr->getInstTracingLevel(1), 3);

    // A tree without the attribute is reported and reads empty.
    bound.session->setAttributeRoot(new TRepObjectAttr);
    // Opened before the failing read so that it can count the report. The new root has no call
    // text node, and the reader still returns an empty string.
    RefAssertScope asserts;
    EXPECT_EQ(sp->getCallText(0), QvUString());
    EXPECT_EQ(asserts.count(), 1u);
}

TEST_F(SimpleKinds, AFilterCopyCarriesItsText) {
    CheckedDefinition<TFilterWidget> def;
    auto* a = placeWith<TFilterInstance>(kit, "A", &def);
    auto* b = placeWith<TFilterInstance>(kit, "B", &def);
    a->setFilterText(u"X < 3");
    // The copy takes the name along with the filter text, which is why b is called A from here on.
    b->bitwiseCopy(a);
    EXPECT_EQ(b->getFilterText(), QvUString(u"X < 3"));
    EXPECT_EQ(b->getInstanceName(), QvUString(u"A"));
    EXPECT_EQ(b->getObjectTypeName(), QvUString(u"Filter"));
    // Only a filter may be copied into a filter.
    auto* other = placeWith<TSPInstance>(kit, "SP", &def);
    RefAssertScope asserts;
    b->bitwiseCopy(other);
    EXPECT_EQ(asserts.count(), 1u);
    // The refused copy is reported once and leaves the target's name as it was.
    EXPECT_EQ(b->getInstanceName(), QvUString(u"A"));
}

// ---- sequence ----

TEST_F(SimpleKinds, SequenceCountersAreTheDefinitionsAndSharedByItsInstances) {
    CheckedDefinition<TSeqWidget> def;
    setAttr(def.getAttributes(), TSeqInstance::kCurrentValue, u"41");
    setAttr(def.getAttributes(), TSeqInstance::kIncrementBy, u"5");
    // Above 2147483647, the largest signed 32-bit value, so the reader must treat the number as
    // unsigned.
    setAttr(def.getAttributes(), TSeqInstance::kCache, u"3000000000");
    auto* one = placeWith<TSeqInstance>(kit, "SEQ1", &def);
    auto* two = placeWith<TSeqInstance>(kit, "SEQ2", &def);
    // The instance's own tree and a session's partitions say otherwise; the definition decides.
    setAttr(one->getAttributes(), TSeqInstance::kCurrentValue, u"7");
    Session bound(*one, TSeqInstance::kIncrementBy, {u"9", u"9"});
    // Partition 0 is the session, 1 exists and 99 does not. All three give the definition's 41 and
    // 5, not the 7 on the instance or the 9s in the session.
    for (uint32_t partition : {0u, 1u, 99u}) {
        EXPECT_EQ(one->getCurrentValue(partition), 41);
        EXPECT_EQ(one->getIncrementBy(partition), 5);
    }
    EXPECT_EQ(one->getCache(0), 3000000000u);
    // Compared with the definition's own node instead of a written number, so the test holds
    // whatever start value the catalogue gives.
    EXPECT_EQ(two->getStartValue(0),
              qvUToI(def.getAttributes()->find(TSeqInstance::kStartValue)->getAttrValue().c_str()));

    // Written through one instance and read through the other. The value lands in the definition's
    // tree, while the first instance's own node keeps its 7.
    one->setCurrentValue(u"100");
    EXPECT_EQ(two->getCurrentValue(0), 100);
    EXPECT_EQ(def.getAttributes()->find(TSeqInstance::kCurrentValue)->getAttrValue(), QvUString(u"100"));
    EXPECT_EQ(one->getAttributes()->find(TSeqInstance::kCurrentValue)->getAttrValue(), QvUString(u"7"));
    EXPECT_EQ(one->getOutputIsRepeatable(0), 2);
}

TEST_F(SimpleKinds, ANonReusableSequenceInAMappletFailsWithALog) {
    CheckedDefinition<TSeqWidget> def;
    auto* seq = placeWith<TSeqInstance>(kit, "SEQ", &def);
    struct Case {
        bool mapplet;
        uint32_t reusable;
        bool log;
        int expected;
        const char16_t* logged;
    };
    // A failure needs three things at once: a mapplet, a definition that is not reusable, and a
    // log. Each later row takes one of them away and passes.
    const Case cases[] = {
        {true, 0, true, 0, u"12661 SEQ\n"},
        {true, 1, true, 1, u""},
        {true, 0, false, 1, u""},
        {false, 0, true, 1, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mapplet << c.reusable << c.log);
        kit.mapping.setMappletWidget(c.mapplet ? &mappletWidget : nullptr);
        // The flag belongs to the definition, so it can be switched between cases without placing
        // the instance again.
        def.m_reusable = c.reusable;
        zostrstream log;
        // No object prefix for this finding, even with a second name.
        EXPECT_EQ(seq->validateAtts(nullptr, c.log ? &log : nullptr, nullptr, nullptr, 0, u"MPLT"),
                  c.expected);
        EXPECT_EQ(log.str(), QvUString(c.logged));
    }
}

TEST_F(SimpleKinds, SequenceReadersReportADefinitionOfAnotherKind) {
    CheckedDefinition<TFilterWidget> def;
    auto* seq = placeWith<TSeqInstance>(kit, "SEQ", &def);
    RefAssertScope asserts;
    // The definition is a filter, so there is no sequence to read: the reader reports this and
    // returns 0.
    EXPECT_EQ(seq->getCurrentValue(0), 0);
    seq->setCurrentValue(u"5");
    // At least one report for the read and one for the write. The test does not fix how many each
    // of them makes.
    EXPECT_GE(asserts.count(), 2u);
}

}  // namespace
