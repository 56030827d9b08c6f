// The instance rules, the flow and joiner rules and the mapplet rules of mapping validation, each
// on the smallest mapping that shows it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/dimensional_erp/tsapflow.h"
#include "reposit/dimensional_erp/tsapfunc.h"
#include "reposit/dimensional_erp/tsapinfo.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tgraph.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refassert.h"
#include "tests/reposit/validation/mapvalidkit.h"

namespace {

using vkit::countOf;
using vkit::numbers;
using vkit::written;

// Sets one attribute in the instance's own tree, giving flags as text too, such as "1". The ASSERT
// macros need a void function and leave only this helper, so after a missing attribute the calling
// test runs on with the old value; the failure prints the id.
void setRuleAttr(TWidgetInstance* instance, uint32_t id, const QvUString& value) {
    ASSERT_NE(instance->getAttributes(), nullptr);
    TRepObjectAttr* node = instance->getAttributes()->find(id);
    ASSERT_NE(node, nullptr) << id;
    node->setValue(value);
}

// gtest builds a new fixture for each test, so every test starts with an empty kit. The message
// catalogue is set through a free function and not through the kit, which is why TearDown puts an
// empty one back.
class MapRules : public ::testing::Test {
  protected:
    void SetUp() override { vkit::installCatalogue(); }
    void TearDown() override { qvSetMsgCatalogue({}); }
    vkit::Kit kit;
};

// ---- instance rules ----

TEST_F(MapRules, AnEmptyMappingOnlyLacksAConnectedTarget) {
    zostrstream out;
    // Two return conventions meet in this file. Here, as in the instance rules and
    // validateMapplet, -1 is failure and 0 is a pass; the flow checks further down return 1 for a
    // pass and 0 for failure. Look at the convention of the method called before changing an
    // expected value.
    EXPECT_EQ(kit.mapping.validateMapping(&out), -1);
    EXPECT_EQ(numbers(out), std::vector<int>{12746});
}

TEST_F(MapRules, AQualifierFedByAnExpressionIsReportedAndItsPipelineStillWalked) {
    auto* source = kit.source("SRC");
    auto* loose = kit.make<TExpressionInstance, TExpressionWidget>("EXP_IN");
    // Two ports, so that the source and the stray expression each arrive at a port of their own.
    auto* qualifier = kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("SQ", {vkit::kInOut, vkit::kInOut});
    auto* deadEnd = kit.make<TExpressionInstance, TExpressionWidget>("EXP_OUT");
    kit.link(source, qualifier);
    kit.link(loose, qualifier, 1, 2);
    kit.link(qualifier, deadEnd);
    zostrstream out;
    EXPECT_EQ(kit.mapping.validateDSQInstances(&out), -1);
    // The order matters: 12743 is about the qualifier's inputs, 12755 about the end of its
    // pipeline. Finding the second after the first shows that a bad input does not stop the walk
    // downstream.
    EXPECT_EQ(written(out), (std::vector<std::string>{"12743 SQ", "12755 EXP_OUT"}));
}

TEST_F(MapRules, EachWalkReportsItsFirstDeadEndOnly) {
    auto p = kit.pipeline();
    auto* first = kit.make<TExpressionInstance, TExpressionWidget>("A");
    auto* second = kit.make<TExpressionInstance, TExpressionWidget>("B");
    kit.link(p.qualifier, first);
    kit.link(p.qualifier, second);
    zostrstream out;
    EXPECT_EQ(kit.mapping.validateWidgetInstance(p.qualifier, &out), -1);
    // A and B are both dead ends. A was linked first, so the walk meets it first and B is not
    // named.
    EXPECT_EQ(written(out), std::vector<std::string>{"12755 A"});
    // A diamond closing on the target is walked once and passes.
    vkit::Kit diamond;
    auto d = diamond.pipeline();
    // The second branch: SQ leads to EXP directly and again through SIDE, and EXP leads on to TGT.
    // Entering EXP a second time must not count as a dead end.
    auto* side = diamond.make<TExpressionInstance, TExpressionWidget>("SIDE");
    diamond.link(d.qualifier, side);
    diamond.link(side, d.expression);
    zostrstream clean;
    EXPECT_EQ(diamond.mapping.validateWidgetInstance(d.qualifier, &clean), 0);
    EXPECT_TRUE(written(clean).empty());
}

// Seventy diamonds, so that what a walk records of the instances it entered grows several
// times; each walk starts afresh, and still reports the first dead end a recursive walk would meet.
TEST_F(MapRules, LongWalksStartAfreshAndReportTheFirstDeadEnd) {
    auto p = kit.pipeline();
    std::vector<TWidgetInstance*> meets, lefts;
    TWidgetInstance* head = p.qualifier;
    // Each round adds a left, a right and a meeting instance, 210 in all. The number of paths
    // doubles at each diamond, to 2^70 at the target, so a walk that entered instances again on
    // each path would not finish.
    for (int i = 0; i < 70; ++i) {
        const std::string n = std::to_string(i);
        auto* left = kit.make<TExpressionInstance, TExpressionWidget>(("L" + n).c_str());
        auto* right = kit.make<TExpressionInstance, TExpressionWidget>(("R" + n).c_str());
        // The meeting instance takes left on port 1 and right on port 2, and then serves as the
        // head of the next diamond.
        auto* meet =
            kit.make<TExpressionInstance, TExpressionWidget>(("M" + n).c_str(), {vkit::kInOut, vkit::kInOut});
        kit.link(head, left);
        kit.link(head, right);
        kit.link(left, meet, 1, 1);
        kit.link(right, meet, 1, 2);
        lefts.push_back(left);
        meets.push_back(meet);
        head = meet;
    }
    kit.link(head, p.target);
    // The second round repeats the calls on an unchanged mapping. Marks left over from the first
    // would make instances look already visited and could change the verdict.
    for (int round = 0; round < 2; ++round) {
        zostrstream clean;
        EXPECT_EQ(kit.mapping.validateWidgetInstance(p.qualifier, &clean), 0);
        EXPECT_EQ(kit.mapping.validateTargetInstances(&clean), 0);
        EXPECT_TRUE(written(clean).empty());
    }
    // Both dead ends hang below M30; the walk goes down through M50 before it comes back.
    kit.link(meets[30], kit.make<TExpressionInstance, TExpressionWidget>("LATE"));
    // EARLY is linked after LATE and still reported. M30's links to L31 and R31 are older than its
    // link to LATE, so the walk first follows them down to M50, where EARLY hangs, and stops
    // there.
    kit.link(meets[50], kit.make<TExpressionInstance, TExpressionWidget>("EARLY"));
    // An instance with no input, feeding L20. It does not disturb the downstream walk from the
    // qualifier, but the upstream walk from the target arrives at it.
    kit.link(kit.make<TExpressionInstance, TExpressionWidget>("UNFED"), lefts[20]);
    for (int round = 0; round < 2; ++round) {
        zostrstream out;
        EXPECT_EQ(kit.mapping.validateWidgetInstance(p.qualifier, &out), -1);
        // M60 lies below both dead ends, so a walk begun there passes although the walk just
        // before it failed. A verdict must not carry over from one start to the next.
        EXPECT_EQ(kit.mapping.validateWidgetInstance(meets[60], &out), 0);
        EXPECT_EQ(kit.mapping.validateTargetInstances(&out), -1);
        // The stream collects all three calls, and the middle one adds nothing: one message from
        // the qualifier's walk, one from the target's.
        EXPECT_EQ(written(out), (std::vector<std::string>{"12755 EARLY", "12756 TGT,UNFED"}));
    }
}

TEST_F(MapRules, ATargetMustBeFedFromASourceOrASequence) {
    auto* loose = kit.make<TExpressionInstance, TExpressionWidget>("EXP");
    auto* target = kit.target("TGT");
    kit.link(loose, target);
    zostrstream out;
    EXPECT_EQ(kit.mapping.validateTargetInstances(&out), -1);
    // The message names the target and then the instance at which the upstream walk ran out of
    // inputs.
    EXPECT_EQ(written(out), std::vector<std::string>{"12756 TGT,EXP"});

    vkit::Kit sequence;
    // A sequence has no inputs either, but unlike the expression above it counts as an origin of
    // data.
    sequence.link(sequence.make<TSeqInstance, TSeqWidget>("SEQ"), sequence.target("TGT"));
    sequence.target("UNUSED");  // one connected target is enough
    zostrstream clean;
    EXPECT_EQ(sequence.mapping.validateTargetInstances(&clean), 0);
    EXPECT_TRUE(written(clean).empty());
}

TEST_F(MapRules, AConcurrentJoinerMayHaveOneInput) {
    auto p = kit.pipeline();
    auto* joiner = kit.make<TJoinerInstance, TJoinerWidget>("JNR");
    // The joiner's single input. It is enough only once the joiner is concurrent, as the second
    // half of the test shows.
    kit.link(p.expression, joiner);
    kit.link(joiner, kit.target("TGT2"));
    zostrstream plain;
    EXPECT_EQ(kit.mapping.validateJoinerInstances(&plain), -1);
    EXPECT_EQ(numbers(plain), std::vector<int>{12747});
    setRuleAttr(joiner, 15, u"1");
    // Ties the bare attribute id to the accessor. If id 15 stopped driving isSortMergeConcurrent,
    // the test would end here instead of failing later with a misleading message.
    ASSERT_EQ(joiner->isSortMergeConcurrent(), 1);
    zostrstream concurrent;
    EXPECT_EQ(kit.mapping.validateJoinerInstances(&concurrent), 0);
    EXPECT_TRUE(written(concurrent).empty());
}

TEST_F(MapRules, AnMQQualifierTiedToARelationalQualifierFails) {
    auto p = kit.pipeline();
    auto* mqSource = kit.source("MQ_SRC", 13);
    auto* mq = kit.make<TMQDSQInstance, TMQDSQWidget>("MQSQ");
    kit.link(mqSource, mq);
    kit.link(mq, p.qualifier, 1, 1);
    // The tie is recorded twice, as a link and as the object id of the relational qualifier.
    mq->setAssociatedInstanceId(p.qualifier->getObjectId());
    p.qualifier->getSourceList();
    zostrstream out;
    EXPECT_EQ(kit.mapping.validateMQDSQAsociation(&out), -1);
    EXPECT_EQ(numbers(out), std::vector<int>{32125});
    // The stream is optional: without one the check must still return the same verdict.
    EXPECT_EQ(kit.mapping.validateMQDSQAsociation(nullptr), -1);
}

// A COBOL source whose fields repeat; a normalizer of it sends two of them to one target.
class OccursRule : public MapRules {
  protected:
    // Level-01 groups G1 (OCCURS outer) holding A and, when innerOccurs, group G2 (OCCURS
    // innerOccurs) holding B; otherwise a sibling group G3 (OCCURS sibling) holding B.
    int run(uint32_t outer, uint32_t innerOccurs, uint32_t sibling, zostrstream& out) {
        // A kit of its own, so each run builds its mapping from nothing. It is gone when run
        // returns, leaving the caller the return value and the text in out.
        vkit::Kit k;
        // No generated fields, because the tree is built by hand below. The last argument, 0,
        // makes the definition KIND_OTHER, not relational.
        auto* source = k.source("COBOL", 0, 0, 0);
        TRepSource* def = source->getSource();
        // Makes a field that is not yet part of the tree; child and next hang it in. Id 3 is G2 or
        // G3 depending on the shape, while A stays 2 and B stays 4, so the normalizer's references
        // hold for both shapes.
        auto field = [&](uint32_t id, const char16_t* name, uint32_t level, uint32_t type, uint32_t occurs) {
            auto* f = new TSourceField;
            f->m_fieldId = id;
            f->m_name = name;
            f->m_level = level;
            f->m_fieldType = type;
            f->m_occurs = occurs;
            f->setParentTable(def);
            return f;
        };
        TSourceField* g1 = field(1, u"G1", 1, TSourceField::ITEM_GROUP, outer);
        TSourceField* a = field(2, u"A", 5, TSourceField::ITEM_ELEMENT, 0);
        // The source owns the tree from its first field.
        def->setFirstField(g1);
        auto child = [](TSourceField* parent, TSourceField* first) {
            parent->m_firstChild = first;
            first->m_parentField = parent;
        };
        // The sibling copies its parent from the field before it, so that field must already have
        // its own parent. That is why child(g1, a) comes before next(a, g2): the other way round
        // G2 would miss G1 as its parent.
        auto next = [](TSourceField* field, TSourceField* sibling) {
            field->m_sibling = sibling;
            sibling->m_parentField = field->m_parentField;
        };
        child(g1, a);
        TSourceField* b = field(4, u"B", 10, TSourceField::ITEM_ELEMENT, 0);
        // A non-zero innerOccurs chooses the nested shape, and sibling is then ignored. With 0, B
        // goes under the separate group G3 and G1's count does not multiply into it.
        if (innerOccurs != 0) {
            TSourceField* g2 = field(3, u"G2", 5, TSourceField::ITEM_GROUP, innerOccurs);
            next(a, g2);
            child(g2, b);
        } else {
            TSourceField* g3 = field(3, u"G3", 1, TSourceField::ITEM_GROUP, sibling);
            next(g1, g3);
            child(g3, b);
        }
        // Port 1 stands for field 2 (A) and port 2 for field 4 (B). The port's reference id, not
        // its name, makes the connection, so messages can name A and B although the ports are P1
        // and P2.
        auto* normalizerDef = k.widget<TNormalWidget>({TTableField::PORT_OUTPUT, TTableField::PORT_OUTPUT});
        normalizerDef->m_assocSourceId = def->getObjectId();
        normalizerDef->setAssociatedSource(def);
        static_cast<TWidgetField*>(normalizerDef->getField(1u))->m_refSourceFieldId = 2;
        static_cast<TWidgetField*>(normalizerDef->getField(2u))->m_refSourceFieldId = 4;
        auto* normalizer = k.place<TNormalInstance>("NRM", normalizerDef);
        auto* target = k.target("TGT");
        k.link(source, normalizer);
        // Both ports go to the target's single column, which brings A and B together at one
        // target, the situation the rule judges.
        k.link(normalizer, target, 1, 1);
        k.link(normalizer, target, 2, 1);
        return k.mapping.validateNiOr1Rule(&out);
    }
};

TEST_F(OccursRule, CountsThatDivideOneAnotherPass) {
    zostrstream out;
    // A repeats with G1, 2 times. B repeats with G2 inside G1, 2 x 2 = 4 times. 4 is a multiple of
    // 2, so the counts agree.
    EXPECT_EQ(run(2, 2, 0, out), 0);  // A twice, B four times
    EXPECT_TRUE(written(out).empty()) << out.str().toUtf8();
}

TEST_F(OccursRule, CountsThatDoNotDivideFail) {
    zostrstream out;
    // A repeats 2 times under G1 and B 3 times under G3. Neither number divides the other, so the
    // pair is refused.
    EXPECT_EQ(run(2, 0, 3, out), -1);  // A twice, B three times
    // The single pair of fields brings two messages; the arguments of the first alone are checked
    // below.
    EXPECT_EQ(countOf(out, 12758), 2) << out.str().toUtf8();
    ASSERT_FALSE(written(out).empty());
    EXPECT_EQ(written(out)[0], "12758 NRM,A,B");
}

// The validation plug-ins the host registers: called for plug-in database types only.
TEST_F(MapRules, PluginsAreAskedForPluginTargetsOnly) {
    // Two neighbouring numbers on either side of the boundary: 200000 must not cause a call to the
    // plug-ins, 200001 must.
    for (uint32_t dbType : {200000u, 200001u}) {
        SCOPED_TRACE(dbType);
        vkit::Kit k;
        TTargetInstance* target = k.target("TGT", dbType);
        k.mapping.add(target->getWidget());
        // The library fetch is made to fail. For 200001 the check still returns 1, but it must
        // write something to the stream.
        k.repository.setResult("fetchPluginLibraries", -1);
        zostrstream out;
        {
            RefAssertScope asserts;
            EXPECT_EQ(k.mapping.customMappingValidateBySDKWidgets(&out), dbType == 200001u ? 1 : 0);
        }
        EXPECT_EQ(k.repository.callCount("fetchPluginLibraries"), dbType == 200001u ? 1 : 0);
        if (dbType == 200001u) EXPECT_FALSE(out.str().isEmpty());
        // The target definition belongs to the kit's m_targets, so the mapping's list of used
        // objects is emptied before the kit is taken down.
        k.mapping.m_usedObjects.clear();
    }
}

// ---- flow and joiner rules ----

TEST_F(MapRules, StoredProceduresOfOneKindMayNotShareAnOrder) {
    // The cases separate type from order: equal orders clash within type 4, but not within type 3,
    // nor between types 1 and 2. Type 5 passes because its orders differ.
    struct Case {
        const char* what;
        std::vector<std::pair<const char16_t*, const char16_t*>> procedures;  // type, order
        int expected;
    };
    const Case cases[] = {
        {"source pre-load twice", {{u"4", u"1"}, {u"4", u"1"}, {u"4", u"1"}}, 0},
        {"normal procedures", {{u"3", u"1"}, {u"3", u"1"}}, 1},
        {"target pre- and post-load", {{u"1", u"1"}, {u"2", u"1"}}, 1},
        {"distinct orders", {{u"5", u"1"}, {u"5", u"2"}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vkit::Kit k;
        for (const auto& [type, order] : c.procedures) {
            auto* sp = k.make<TSPInstance, TSPWidget>("SP");
            setRuleAttr(sp, TSPInstance::kSPType, type);
            setRuleAttr(sp, TSPInstance::kExecOrder, order);
        }
        zostrstream out;
        EXPECT_EQ(k.mapping.validateStoredProcedureExecOrder(&out), c.expected);
        // One message per mapping, not per clash: the first case has three procedures with the
        // same order and still expects a count of 1.
        EXPECT_EQ(countOf(out, 32719), c.expected ? 0 : 1);
    }
}

TEST_F(MapRules, AfterABrokenLinkNoTypesAreComparedButBrokenEndsStillNamed) {
    for (bool broken : {false, true}) {
        SCOPED_TRACE(broken);
        vkit::Kit k;
        auto* a = k.make<TExpressionInstance, TExpressionWidget>("A");
        auto* b = k.make<TExpressionInstance, TExpressionWidget>("B");
        auto* c = k.make<TExpressionInstance, TExpressionWidget>("C");
        auto* d = k.make<TExpressionInstance, TExpressionWidget>("D");
        auto* e = k.make<TExpressionInstance, TExpressionWidget>("E");
        auto* f = k.make<TExpressionInstance, TExpressionWidget>("F");
        // Added directly, not through kit.link, because A has no port 9: the record gets a null
        // field for that end, which makes the link broken.
        if (broken) linkrecords::add(a, 9, nullptr, b, 1, b->getWidget()->getField(1u));
        c->getWidget()->getField(1u)->m_cDataType = 1005;  // not a string
        d->getWidget()->getField(1u)->m_cDataType = 1099;  // outside the known range
        k.link(c, d);
        k.link(e, f);
        // E is deleted after the link is made, so F is left linked to a deleted instance.
        e->setDeleted(1);
        zostrstream out;
        // The result is 0 in both rounds, since E's deleted end is an error by itself. The
        // messages alone show whether the types of C and D were compared.
        EXPECT_EQ(k.mapping.checkLinkDataTypes(&out), 0);
        if (broken)
            EXPECT_EQ(written(out), (std::vector<std::string>{"32722 A", "32721 E"}));
        else
            EXPECT_EQ(written(out), (std::vector<std::string>{"32856", "32726 C,P1,D,P1", "32721 E"}));
        // No stream: the same verdict, and no assertion.
        RefAssertScope asserts;
        EXPECT_EQ(k.mapping.checkLinkDataTypes(nullptr), 0);
        // Without a stream the check must skip its messages quietly, not trip an assertion over
        // the null pointer.
        EXPECT_EQ(asserts.count(), 0u);
    }
}

// A mapping whose application and SDK qualifier checks are counted.
class CountingMapping : public TLoaderMapping {
  public:
    void validateAppSQ(TWidgetInstance* q, QvUString& text, int& ok, zostream* log) override {
        // Counts the call and then hands it to the real check, so the mapping behaves like a plain
        // TLoaderMapping.
        ++appChecks;
        TLoaderMapping::validateAppSQ(q, text, ok, log);
    }
    int appChecks = 0;
};

TEST_F(MapRules, UnrelatedSourcesEndTheCheckBeforeApplicationQualifiers) {
    for (int sources : {1, 2}) {
        SCOPED_TRACE(sources);
        // The fixture's kit holds a plain TLoaderMapping, so this test needs a kit built around
        // the counting class.
        vkit::BasicKit<CountingMapping> k;
        auto* qualifier = k.make<TDataSrcQualInstance, TDataSrcQualWidget>("SQ");
        // One source has nothing to be related to and passes. S1 and S2 share the qualifier with
        // nothing set up to relate them, which gives 32727.
        for (int i = 0; i < sources; ++i) k.link(k.source(i == 0 ? "S1" : "S2"), qualifier);
        auto* erp = k.make<TERPDSQInstance, TERPDSQWidget>("ERP");
        k.link(k.source("SAP"), erp);
        zostrstream out;
        RefAssertScope asserts;
        EXPECT_EQ(k.mapping.checkThatSourcesAreRelated(&out), sources == 1 ? 1 : 0);
        EXPECT_EQ(numbers(out), sources == 1 ? std::vector<int>{} : std::vector<int>{32727});
        // The application qualifier is in the mapping in both rounds. A count of 0 therefore means
        // that the check ended early, not that there was nothing to check.
        EXPECT_EQ(k.mapping.appChecks, sources == 1 ? 1 : 0);
    }
}

TEST_F(MapRules, AJoinerTakesMasterPortsFromExactlyOneInput) {
    // Bit 0x40 on top of the input bit marks a master port; a detail port is an input without it.
    // The joiner below alternates them: ports 1 and 3 are master, 2 and 4 detail.
    constexpr int kMaster = 0x40 | TTableField::PORT_INPUT;
    constexpr int kDetail = TTableField::PORT_INPUT;
    struct Case {
        const char* what;
        std::vector<std::pair<int, uint32_t>> links;  // input (0 or 1), joiner port
        int expected;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"one master, one detail", {{0, 1}, {1, 2}}, 1, {}},
        {"both master", {{0, 1}, {1, 3}}, 0, {"32729 JNR"}},
        {"both detail", {{0, 2}, {1, 4}}, 0, {"32730 JNR"}},
        {"an input feeding both", {{0, 1}, {0, 2}, {1, 4}}, 0, {"32731 A,JNR,P2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vkit::Kit k;
        TWidgetInstance* inputs[] = {k.make<TExpressionInstance, TExpressionWidget>("A"),
                                     k.make<TExpressionInstance, TExpressionWidget>("B")};
        auto* joiner = k.make<TJoinerInstance, TJoinerWidget>("JNR", {kMaster, kDetail, kMaster, kDetail});
        // In the last case A goes to port 1 (master) and port 2 (detail), B to port 4 (detail).
        // The message names A, the joiner and P2, the port where A crosses to the other side.
        for (const auto& [input, port] : c.links) k.link(inputs[input], joiner, 1, port);
        zostrstream out;
        EXPECT_EQ(k.mapping.checkJoinerInputs(&out), c.expected);
        EXPECT_EQ(written(out), c.messages);
    }
}

TEST_F(MapRules, AVSAMSourceFeedsOneInstance) {
    for (uint32_t dbType : {0u, 1u}) {
        SCOPED_TRACE(dbType);
        vkit::Kit k;
        // Type 0 is built as non-relational and type 1 as relational; both then feed two
        // expressions in the same way.
        auto* source = k.source("SRC", dbType, 1, dbType == 0 ? 0 : 1);
        k.link(source, k.make<TExpressionInstance, TExpressionWidget>("E1"));
        k.link(source, k.make<TExpressionInstance, TExpressionWidget>("E2"));
        QvUString text;
        zostrstream out;
        // Here 0 is the pass and 2 the failure, unlike the 1 and 0 of the other flow checks.
        EXPECT_EQ(k.mapping.pipelineCheck(text, &out, 1), dbType == 0 ? 2 : 0);
        EXPECT_EQ(countOf(out, 32756), dbType == 0 ? 1 : 0);
    }
}

TEST_F(MapRules, AJoinerFedTwiceFromOnePipelineUnlessConcurrent) {
    for (bool concurrent : {false, true}) {
        SCOPED_TRACE(concurrent);
        vkit::Kit k;
        auto p = k.pipeline();
        // The second way into the joiner. SQ reaches port 1 through EXP and port 2 through EXP2,
        // so both inputs come from one pipeline.
        auto* other = k.make<TExpressionInstance, TExpressionWidget>("EXP2");
        k.link(p.qualifier, other);
        auto* joiner = k.make<TJoinerInstance, TJoinerWidget>(
            "JNR", {0x40 | TTableField::PORT_INPUT, TTableField::PORT_INPUT, TTableField::PORT_OUTPUT});
        k.link(p.expression, joiner, 1, 1);
        k.link(other, joiner, 1, 2);
        if (concurrent) setRuleAttr(joiner, 15, u"1");
        QvUString text;
        zostrstream out;
        k.mapping.pipelineCheck(text, &out, 1);
        // Only 32734 is counted; the return value and other messages from the same check do not
        // decide this test.
        EXPECT_EQ(countOf(out, 32734), concurrent ? 0 : 1) << out.str().toUtf8();
    }
}

TEST_F(MapRules, ConditionPortsMustBeConnected) {
    // Joiner: both ports of "P1 = P2" must be; only P1 is.
    auto* feed = kit.make<TExpressionInstance, TExpressionWidget>("FEED");
    auto* joiner =
        kit.make<TJoinerInstance, TJoinerWidget>("JNR", {TTableField::PORT_INPUT, TTableField::PORT_INPUT});
    kit.link(feed, joiner, 1, 1);
    setRuleAttr(joiner, 3, u"P1 = P2");
    // Lookup: only the third token of "P1 = P2" is an input; it is connected.
    auto* lookup = kit.make<TLookupInstance, TLookupWidget>(
        "LKP", {TTableField::PORT_OUTPUT | 0x8, TTableField::PORT_INPUT});
    // Feeds P2, the lookup's input. P1 stays unlinked, which does no harm while P1 is the first
    // token of the condition.
    kit.link(feed, lookup, 1, 2);
    setRuleAttr(lookup, TLookupWidget::kCondition, u"P1 = P2");
    zostrstream out;
    EXPECT_EQ(kit.mapping.checkJoinerLkupConditionInputPortCnxs(&out), 0);
    // The first argument, "joiner", is itself catalogue text, from message 32757; "lookup" below
    // comes from 32758.
    EXPECT_EQ(written(out), std::vector<std::string>{"32754 joiner,JNR,P2"});
    // Unconnected, the lookup's input port is named too.
    setRuleAttr(lookup, TLookupWidget::kCondition, u"P2 = P1");
    zostrstream again;
    EXPECT_EQ(kit.mapping.checkJoinerLkupConditionInputPortCnxs(&again), 0);
    // The joiner was not changed, so its message comes again. With the tokens swapped, the
    // lookup's third token is P1, which nothing feeds.
    EXPECT_EQ(written(again), (std::vector<std::string>{"32754 joiner,JNR,P2", "32754 lookup,LKP,P1"}));
}

// ---- mapplet rules ----

class MappletRules : public MapRules {
  protected:
    // Makes the fixture's mapping that of a mapplet. The widget is already constructed when this
    // body runs, and the kit's destructor takes it off the mapping again.
    MappletRules() { kit.mapping.setMappletWidget(&widget); }
    TMappletWidget widget;
};

TEST_F(MappletRules, COBOLAndXMLSourcesDoNotBelongInAMapplet) {
    // The host's rows: VSAM sources are read through a normalizer, XML ones through an XML
    // source qualifier.
    ASSERT_NE(kit.registry.findDBType(0), nullptr);
    ASSERT_NE(kit.registry.findDBType(12), nullptr);
    // The registry belongs to the kit, so these changed rows end with the test.
    kit.registry.findDBType(0)->setDSQWidgetType(14);
    kit.registry.findDBType(12)->setDSQWidgetType(55);
    auto* cobol = kit.source("COBOL", 0, 1, 0);
    auto* xml = kit.source("XMLSRC", 12, 1, 0);
    auto* relational = kit.source("REL", 1);
    auto* output = kit.make<TOutputInstance, TOutputWidget>("OUT");
    // The three pointers have different types, and a braced list in a range-for needs a single
    // element type, hence the casts.
    for (TWidgetInstance* s : {static_cast<TWidgetInstance*>(cobol), static_cast<TWidgetInstance*>(xml),
                               static_cast<TWidgetInstance*>(relational)}) {
        auto* q = kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("SQ");
        kit.link(s, q);
        kit.link(q, output);
    }
    zostrstream out;
    RefAssertScope asserts;
    EXPECT_EQ(kit.mapping.validateMapplet(&out), -1);
    EXPECT_EQ(countOf(out, 32740), 1) << out.str().toUtf8();
    EXPECT_EQ(countOf(out, 32741), 1);
    ASSERT_FALSE(written(out).empty());
    // COBOL was placed first, so its message leads. The relational source is there as the one that
    // may stay.
    EXPECT_EQ(written(out)[0], "32740 COBOL");
}

TEST_F(MappletRules, OutputsThatNothingFeedsAreReportedOnce) {
    auto* input = kit.make<TInputInstance, TInputWidget>("IN");
    auto* expression = kit.make<TExpressionInstance, TExpressionWidget>("EXP");
    kit.link(input, expression);
    kit.make<TOutputInstance, TOutputWidget>("OUT1");
    auto* second = kit.make<TOutputInstance, TOutputWidget>("OUT2");
    zostrstream out;
    EXPECT_EQ(kit.mapping.validateMapplet(&out), -1);
    EXPECT_EQ(countOf(out, 32743), 1) << out.str().toUtf8();
    // Feeds OUT2 and leaves OUT1 unlinked; the mapplet then passes, so one fed output is enough.
    kit.link(expression, second);
    zostrstream linked;
    EXPECT_EQ(kit.mapping.validateMapplet(&linked), 0);
    EXPECT_EQ(countOf(linked, 32743), 0) << linked.str().toUtf8();
}

// Upstream from an output: a diamond is entered once, a cycle ends where it closes, and of two
// instances that nothing feeds only the first the walk meets is reported, however often it runs.
TEST_F(MappletRules, TheUpstreamWalkReportsTheFirstUnfedInstanceOnly) {
    auto* input = kit.make<TInputInstance, TInputWidget>("IN");
    auto* a = kit.make<TExpressionInstance, TExpressionWidget>("A");
    auto* b = kit.make<TExpressionInstance, TExpressionWidget>("B");
    auto* c = kit.make<TExpressionInstance, TExpressionWidget>("C", {vkit::kInOut, vkit::kInOut});
    auto* output = kit.make<TOutputInstance, TOutputWidget>("OUT");
    kit.link(input, a);
    kit.link(input, b);
    kit.link(a, c, 1, 1);
    kit.link(b, c, 1, 2);
    kit.link(c, output);
    // Closes the cycle A, C, A. Going up from OUT, the walk meets C again among A's inputs and
    // must neither loop nor take it for an unfed instance.
    kit.link(c, a);
    for (int round = 0; round < 2; ++round) {
        zostrstream clean;
        EXPECT_EQ(kit.mapping.validateOutputWidgetInstance(output, &clean), 0);
        EXPECT_TRUE(written(clean).empty());
    }
    // A's inputs come before B's, so Y is met first although X was linked first.
    kit.link(kit.make<TExpressionInstance, TExpressionWidget>("X"), b);
    kit.link(kit.make<TExpressionInstance, TExpressionWidget>("Y"), a);
    for (int round = 0; round < 2; ++round) {
        zostrstream out;
        EXPECT_EQ(kit.mapping.validateOutputWidgetInstance(output, &out), -1);
        EXPECT_EQ(written(out), (std::vector<std::string>{"32732 Y"}));
    }
}

TEST_F(MappletRules, AMappletNeedsAnInputOrASourceWithItsQualifier) {
    auto* expression = kit.make<TExpressionInstance, TExpressionWidget>("EXP");
    kit.link(expression, kit.make<TOutputInstance, TOutputWidget>("OUT"));
    // The source is placed but linked to nothing, so without a qualifier it does not make up for
    // the missing input.
    kit.source("SRC");
    zostrstream out;
    EXPECT_EQ(kit.mapping.validateMappletFlow(&out), 0);
    EXPECT_EQ(countOf(out, 32763), 1) << out.str().toUtf8();
    // 32739 must come last, after the message that gives the reason.
    EXPECT_EQ(numbers(out).back(), 32739);
}

// A mapplet's mapping whose validation runs are counted.
class CountedMapplet : public TLoaderMapping {
  public:
    // Counts the run and returns a fixed 1 without calling the base. The override hides the base's
    // other validateMapping overloads, so the using-declaration below makes them callable again.
    int validateMapping(zostream*, int) override {
        ++runs;
        return 1;
    }
    using TLoaderMapping::validateMapping;
    int runs = 0;
};

TEST_F(MapRules, AModifiedMappletUsedTwiceIsValidatedOnce) {
    CountedMapplet inner;
    TMappletWidget mapplet;
    mapplet.setMapping(&inner);
    kit.place<TMappletInstance>("M1", &mapplet);
    kit.place<TMappletInstance>("M2", &mapplet);
    // New, so that a modification is marked at once rather than delayed.
    mapplet.setNew(1);
    mapplet.setModified(1);
    zostrstream out;
    EXPECT_EQ(kit.mapping.validateMappletsInMapping(&out), 1);
    EXPECT_EQ(inner.runs, 1);
    // Both instances get their own 32747 although the mapping behind them ran once: the second
    // reuses the first one's verdict. 32746 appears once and names the outer mapping, m_load.
    EXPECT_EQ(written(out), (std::vector<std::string>{"32746 mapping,m_load", "32747 M1", "32747 M2"}));
    // Unmodified, its stored verdict decides.
    mapplet.setModified(0);
    // The stored verdict is now invalid. The override would return 1, so the failure for both
    // instances, with runs still 1, shows that the stored value was used.
    inner.setValid(0);
    zostrstream stored;
    EXPECT_EQ(kit.mapping.validateMappletsInMapping(&stored), 0);
    EXPECT_EQ(inner.runs, 1);
    EXPECT_EQ(countOf(stored, 32748), 2);
    // inner is a local object, so the mapplet lets go of it before both leave scope.
    mapplet.setMapping(nullptr);
}

TEST_F(MapRules, ProgramFlowsAreAnnouncedAndConfirmed) {
    auto* erp = kit.make<TERPDSQInstance, TERPDSQWidget>("ERP");
    zostrstream none;
    // A qualifier without program flow information passes, and nothing is announced for it.
    EXPECT_EQ(kit.mapping.validateProgramFlowInfo(&none), 1);
    EXPECT_TRUE(written(none).empty());
    erp->setProgramFlowInfo(new TERPDSQProgramFlowInfo(erp));
    zostrstream out;
    EXPECT_EQ(kit.mapping.validateProgramFlowInfo(&out), 1);
    // 32751 announces the qualifier's flow and 32753 confirms it at the end. The flow is still
    // empty, which counts as valid.
    EXPECT_EQ(written(out), (std::vector<std::string>{"32751 ERP", "32753"}));

    // A source read only through the application (subtype 5) with a code block: not a valid flow.
    auto dbd = std::make_unique<TRepDBD>();
    dbd->changeReposit(&kit.repository);
    dbd->setDbType(11, 5);
    auto* def = new TRepSource;  // the DBD's
    def->m_objectId = 777;
    def->setName(u"BSEG");
    dbd->setSource(def);
    // The definition lives as long as its DBD. Handing that to the kit keeps it alive longer than
    // the mapping, whose source instance points at it.
    kit.m_dbds.emplace_back(std::move(dbd));
    auto* sap = kit.place<TSourceInstance>("BSEG", def);
    erp->addSourceInstance(sap);
    TERPDSQProgramFlowInfo* flow = erp->getProgramFlowInfo();
    flow->m_flowObjects.append(new TRepSAPProgramFlowObject(erp, sap));
    auto* block = new TRepSAPCodeBlock;
    block->m_name = u"C";
    auto* step = new TRepSAPProgramFlowObject(erp, block);
    step->m_order = 1;
    // Position 1 puts the code block after the source object appended above; 0 means the insertion
    // worked.
    ASSERT_EQ(flow->insertProgramFlowObject(step, 1), 0);
    // Checks the flow itself first. If it were valid, the expectations below would fail for a
    // reason that has nothing to do with validateProgramFlowInfo.
    ASSERT_EQ(flow->isValid(), 0);
    zostrstream invalid;
    EXPECT_EQ(kit.mapping.validateProgramFlowInfo(&invalid), 0);
    // The flow is still announced, but 32752 names the qualifier and the closing 32753 is missing.
    EXPECT_EQ(written(invalid), (std::vector<std::string>{"32751 ERP", "32752 ERP"}));
    EXPECT_EQ(kit.mapping.validateProgramFlowInfo(nullptr), 0);
}

}  // namespace
