// The ports a mapplet transformation shows, rebuilt from the mapplet's Input and Output
// instances; generated qualifiers linking the ports their source gained; the parent data a
// mapping hands to its non-reusable transformations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "tests/host/refassert.h"
#include "tests/reposit/mappings/mapgraphkit.h"

namespace {

using mapkit::MappingKit;
using mapkit::Port;

constexpr uint32_t kInput = 46;
constexpr uint32_t kOutput = 47;
constexpr uint32_t kMappletPortsExpression = 5;
constexpr int kMappletPortsIn = TTableField::PORT_INPUT;
constexpr int kMappletPortsOut = TTableField::PORT_OUTPUT;

// What a test reads of one mapplet port.
struct Shown {
    std::string name;
    uint32_t id;
    int type;
    uint32_t group;  // the Input or Output instance it belongs to
    // Read from m_kindFlags, where a mapplet port keeps the id of the port it stands for inside
    // that instance.
    uint32_t innerPort;
    bool deleted;
};

// A mapplet: Input in_b (port 1) and Input IN_A (ports 1, 2) feed expression EXP (ports 1, 2, 3),
// whose port 3 feeds Output OUT (port 1). in_b is placed first, so only the name order puts
// IN_A's group first.
class MappletPorts : public ::testing::Test {
  protected:
    // The widget is tied to the kit's repository and mapping first, then the graph is built and
    // the change marks are set. Each test therefore starts with a mapplet that has no ports yet
    // and is due for its first update.
    MappletPorts() {
        widget.m_objectId = 900;
        widget.changeReposit(&kit.repository);
        widget.setMapping(&kit.mapping);
        kit.mapping.setMappletWidget(&widget);
        kit.mapping.setName(QvUString(u"mplt"));
        inB = kit.make("in_b", kInput, {{kMappletPortsOut}});
        inA = kit.make("IN_A", kInput, {{kMappletPortsOut}, {kMappletPortsOut}});
        exp = kit.make("EXP", kMappletPortsExpression,
                       {{kMappletPortsIn | kMappletPortsOut},
                        {kMappletPortsIn | kMappletPortsOut},
                        {kMappletPortsIn | kMappletPortsOut}});
        out = kit.make("OUT", kOutput, {{kMappletPortsIn}});
        // Expression ports 1, 2 and 3 get datatypes 11, 12 and 13, so a mapplet port's datatype
        // tells which expression port it was read from.
        for (uint32_t id : {1u, 2u, 3u})
            exp->getWidget()->getField(id)->m_dataType = static_cast<int>(10 + id);
        // IN_A port 2 is left without a link. It gets no mapplet port, which is why the first
        // build shows three ports and not four.
        kit.link(inA, 1, exp, 1);
        kit.link(inB, 1, exp, 2);
        kit.link(exp, 3, out, 1);
        markChanged();
    }
    // The widget member is destroyed before the kit, so the mapping has to let go of it here or it
    // would hold a pointer to a dead object during its own destruction.
    ~MappletPorts() override { kit.mapping.setMappletWidget(nullptr); }

    // With both marks cleared updateMappletWidget returns 0 and rebuilds nothing, so a test that
    // edits the graph calls this before it updates again.
    void markChanged() {
        widget.setNew(1);
        widget.setModified(1);
    }
    // Copies the values out in the order of the widget's port list, so a snapshot stays readable
    // after a later update has changed or replaced the ports.
    std::vector<Shown> shown() const {
        std::vector<Shown> out;
        for (TWidgetField* p : *widget.getPorts())
            out.push_back({MappingKit::narrow(p->m_name), p->m_fieldId, p->m_portType, p->m_groupId,
                           p->m_kindFlags, p->isDeleted() != 0});
        return out;
    }
    // Failure text for the port count: a live port reads "P1#1 ", a deleted one "stale#2(deleted)
    // ".
    static std::string describe(const std::vector<Shown>& ports) {
        std::string text;
        for (const Shown& s : ports)
            text += s.name + "#" + std::to_string(s.id) + (s.deleted ? "(deleted) " : " ");
        return text;
    }
    // A link is held as two records, one in each instance, so it has to be removed from both ends.
    // The probe is a temporary that carries the two instance ids and two port ids to look for. An
    // ASSERT that fails here leaves this helper alone; the calling test goes on.
    void dropLink(TWidgetInstance* from, uint32_t fromPort, TWidgetInstance* to, uint32_t toPort) {
        TWidgetDependency probe(from->getObjectId(), fromPort, to->getObjectId(), toPort, nullptr);
        ASSERT_EQ(from->removeDependency(&probe), 1);
        ASSERT_EQ(to->removeDependency(&probe), 1);
    }

    // Declared before the widget, so it is destroyed after it: the widget is given pointers to the
    // kit's repository and mapping.
    MappingKit kit;
    TMappletWidget widget;
    TWidgetInstance* inA = nullptr;
    TWidgetInstance* inB = nullptr;
    TWidgetInstance* exp = nullptr;
    TWidgetInstance* out = nullptr;
};

// IN_A is placed second yet comes first, which rules out placement order. It does not rule out a
// case-sensitive order, since "IN_A" sorts before "in_b" either way; the next test settles that.
TEST_F(MappletPorts, FirstBuildGroupsInputsByNameIgnoringCaseThenOutputs) {
    ASSERT_EQ(kit.mapping.updateMappletWidget(0), 1);
    const std::vector<Shown> ports = shown();
    ASSERT_EQ(ports.size(), 3u) << describe(ports);
    // Seen from outside an Input's port is an input, an Output's an output; types come from the
    // port on the other side of the link.
    EXPECT_EQ(ports[0].group, inA->getObjectId());
    EXPECT_EQ(ports[0].type, kMappletPortsIn);
    EXPECT_EQ(ports[0].innerPort, 1u);
    EXPECT_EQ(ports[1].group, inB->getObjectId());
    EXPECT_EQ(ports[2].group, out->getObjectId());
    EXPECT_EQ(ports[2].type, kMappletPortsOut);
    EXPECT_EQ(ports[2].innerPort, 1u);
    // Ids are handed out in the sorted order, starting at 1, when the widget had no ports before.
    EXPECT_EQ(ports[0].id, 1u);
    EXPECT_EQ(ports[1].id, 2u);
    EXPECT_EQ(ports[2].id, 3u);
    TWidgetField* first = *widget.getPorts()->begin();
    EXPECT_EQ(first->m_dataType, 11) << "the datatype of EXP port 1, which IN_A port 1 feeds";
    // A rebuilt port points back to the mapplet widget in two ways, by pointer and by the object
    // id 900 set in the fixture.
    EXPECT_EQ(first->getParentTable(), &widget);
    EXPECT_EQ(first->m_tableId, 900u);
    // The fixture names the mapping and not the widget, so this name was taken over from the
    // mapping during the update.
    EXPECT_EQ(widget.getName(), QvUString(u"mplt"));
}

// The two Inputs swap their alphabetical places: in_b becomes "in_a" and IN_A becomes "IN_B", so
// the instance placed first now leads.
TEST_F(MappletPorts, GroupOrderIgnoresCaseWhicheverCaseComesFirst) {
    // A case-sensitive order would put "IN_B" before "in_a".
    inB->setInstanceName(QvUString(u"in_a"));
    inA->setInstanceName(QvUString(u"IN_B"));
    ASSERT_EQ(kit.mapping.updateMappletWidget(0), 1);
    const std::vector<Shown> ports = shown();
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].group, inB->getObjectId());
    EXPECT_EQ(ports[1].group, inA->getObjectId());
}

TEST_F(MappletPorts, AnUnmodifiedMappletOrAPlainMappingIsLeftAlone) {
    ASSERT_EQ(kit.mapping.updateMappletWidget(0), 1);
    // Both marks have to be gone. The inner port is then renamed without marking the change, and
    // the mapplet port still shows the old name "P1".
    widget.clearStatus();
    widget.setNew(0);
    inA->getWidget()->getField(1)->m_name = QvUString(u"renamed");
    EXPECT_EQ(kit.mapping.updateMappletWidget(0), 0);
    EXPECT_EQ(shown()[0].name, "P1");

    // This mapping carries both change marks, but no mapplet widget was set on it, so the missing
    // widget alone decides the answer 0.
    TLoaderMapping plain(u"plain", 5);
    plain.setNew(1);
    plain.setModified(1);
    EXPECT_EQ(plain.updateMappletWidget(0), 0);
}

// The port keeps its id although its name changed, so a rebuilt port cannot be matched to its
// earlier self by name.
TEST_F(MappletPorts, ARenamedInnerPortKeepsItsMappletPortId) {
    ASSERT_EQ(kit.mapping.updateMappletWidget(0), 1);
    const uint32_t before = shown()[0].id;
    // Cleared after the first build, so that the value checked below comes from the second update
    // alone.
    widget.m_attrsChanged = 0;
    inA->getWidget()->getField(1)->m_name = QvUString(u"renamed");
    markChanged();
    ASSERT_EQ(kit.mapping.updateMappletWidget(0), 1);
    const std::vector<Shown> ports = shown();
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].name, "renamed");
    EXPECT_EQ(ports[0].id, before);
    EXPECT_EQ(widget.m_attrsChanged, 0) << "a new name alone changes no port's type";
}

// Before the link goes, the ports are IN_A with id 1, in_b with id 2 and OUT with id 3. Afterwards
// the list reads 1, 3, 2: the port without a link is kept, marked deleted and moved behind the
// live ones.
TEST_F(MappletPorts, ARemovedLinkLeavesItsPortDeletedAtTheEndAndMarksTheTransformationChanged) {
    ASSERT_EQ(kit.mapping.updateMappletWidget(0), 1);
    widget.m_attrsChanged = 0;
    dropLink(inB, 1, exp, 2);
    markChanged();
    ASSERT_EQ(kit.mapping.updateMappletWidget(0), 1);
    const std::vector<Shown> ports = shown();
    ASSERT_EQ(ports.size(), 3u) << describe(ports);
    EXPECT_EQ(ports[0].group, inA->getObjectId());
    EXPECT_FALSE(ports[0].deleted);
    EXPECT_EQ(ports[1].group, out->getObjectId());
    EXPECT_FALSE(ports[1].deleted);
    EXPECT_EQ(ports[2].group, inB->getObjectId());
    EXPECT_TRUE(ports[2].deleted);
    EXPECT_EQ(ports[2].id, 2u) << "the deleted port keeps its id";
    // Order numbers are given anew as 1, 2, 3 along the list, the deleted port included, so they
    // no longer agree with the ids.
    uint32_t order = 0;
    for (TWidgetField* p : *widget.getPorts()) EXPECT_EQ(p->m_portOrder, ++order);
    EXPECT_EQ(widget.m_attrsChanged, 1);
}

TEST_F(MappletPorts, ANewPortTakesTheSmallestIdNoPortHolds) {
    ASSERT_EQ(kit.mapping.updateMappletWidget(0), 1);
    // This also frees expression port 2, which the second port of IN_A feeds further down.
    dropLink(inB, 1, exp, 2);
    markChanged();
    ASSERT_EQ(kit.mapping.updateMappletWidget(0), 1);
    // Ids 1 and 3 are live, 2 is held by the deleted port: the new one gets 4, not 2.
    kit.link(inA, 2, exp, 2);
    markChanged();
    ASSERT_EQ(kit.mapping.updateMappletWidget(0), 1);
    const std::vector<Shown> ports = shown();
    ASSERT_EQ(ports.size(), 4u) << describe(ports);
    // The new port joins the group of its Input instance instead of going to the end. The list now
    // reads ids 1, 4, 3, 2, so position follows the groups and says nothing about the id.
    EXPECT_EQ(ports[1].group, inA->getObjectId());
    EXPECT_EQ(ports[1].innerPort, 2u);
    EXPECT_EQ(ports[1].id, 4u);
    EXPECT_TRUE(ports[3].deleted);
    EXPECT_EQ(ports[3].id, 2u);
}

TEST_F(MappletPorts, FreeIdsBelowTheHighestAreTakenFirst) {
    // A port left from earlier with id 2 and an unrelated inner port: ids go 1, 3, 4.
    auto* stale = new TWidgetField;
    stale->m_fieldId = 2;
    // Group 77 with inner port 9 matches none of the linked Input and Output ports, so the update
    // keeps this port as a deleted one and its id stays taken.
    stale->m_groupId = 77;
    stale->m_outputGroupId = 77;
    stale->m_kindFlags = 9;
    stale->m_name = QvUString(u"stale");
    stale->m_tableId = 900;
    stale->m_portOrder = 1;
    ASSERT_EQ(widget.addField(stale), 1);
    // No new mark is needed here: the ones set by the fixture's constructor still stand, as no
    // update has run yet.
    ASSERT_EQ(kit.mapping.updateMappletWidget(0), 1);
    const std::vector<Shown> ports = shown();
    ASSERT_EQ(ports.size(), 4u) << describe(ports);
    // Id 1 is free below the held 2 and goes first; 2 is skipped, and the remaining two ports take
    // 3 and 4.
    EXPECT_EQ(ports[0].id, 1u);
    EXPECT_EQ(ports[1].id, 3u);
    EXPECT_EQ(ports[2].id, 4u);
    EXPECT_EQ(ports[3].name, "stale");
    EXPECT_TRUE(ports[3].deleted);
}

TEST_F(MappletPorts, ATypeChangeOrInvalidatedSessionsMarkTheTransformation) {
    ASSERT_EQ(kit.mapping.updateMappletWidget(0), 1);
    widget.m_attrsChanged = 0;
    // The precision is changed on the expression's port, not on IN_A's own. The mapplet port's
    // type is read across the link, so the change still reaches it.
    exp->getWidget()->getField(1)->m_precision = 20;
    markChanged();
    ASSERT_EQ(kit.mapping.updateMappletWidget(0), 1);
    EXPECT_EQ(widget.m_attrsChanged, 1);
    EXPECT_EQ(widget.m_structureChanged, 0);

    // No port differs from the last update this time, so the two marks checked below can come only
    // from the invalidated sessions. A type change sets the first mark alone; invalidated sessions
    // set both.
    widget.m_attrsChanged = 0;
    kit.mapping.invalidateSessions();
    ASSERT_EQ(kit.mapping.getInvalidateSessions(), 1);
    ASSERT_EQ(kit.mapping.updateMappletWidget(0), 1);
    EXPECT_EQ(widget.m_attrsChanged, 1);
    EXPECT_EQ(widget.m_structureChanged, 1);
}

TEST_F(MappletPorts, MappletUseIsSeenThroughInstancesOrExpandedIds) {
    EXPECT_EQ(kit.mapping.hasMappletInstances(), 0) << "a mapplet itself answers no";
    MappingKit user;
    EXPECT_EQ(user.mapping.hasMappletInstances(), 0);
    TWidgetInstance* expanded = user.make("m.x", kMappletPortsExpression);
    // The definition is an ordinary expression. It is the id of the expanded kind that makes this
    // instance count as a sign of mapplet use.
    expanded->setInstanceId(0x20003);
    EXPECT_EQ(user.mapping.hasMappletInstances(), 1);
    // A deleted instance no longer counts, whatever its id.
    expanded->setDeleted(1);
    EXPECT_EQ(user.mapping.hasMappletInstances(), 0);
    // The expanded instance is still deleted, so the answer 1 now rests on this instance alone.
    user.make("mi", 44);
    EXPECT_EQ(user.mapping.hasMappletInstances(), 1);
}

// ---- generated qualifiers ----

// A normalizer bound to a source that answers a scripted "ports changed".
class BoundNormalizer : public TRepWidget {
  public:
    // The source is borrowed: the class does not delete it, so it has to outlive the normalizer.
    BoundNormalizer(TRepSource* source) : TRepWidget(u"nrm", 300, 14, 0), m_source(source) {
        m_assocSourceId = 1;
    }
    TRepTable* getAssociatedSource() const override { return m_source; }
    // Returns the scripted answer and leaves the ports as they are; the test adds the ports
    // itself, as if the source's new field had already been taken over.
    int updatePortsIfNeeded(TWidgetInstance*, int) override { return answer; }
    int answer = 1;

  private:
    TRepSource* m_source;
};

TEST(GeneratedQualifiers, NewPortsGetLinksFromTheirSourceFieldsOnce) {
    TRepSource source;
    auto* f1 = new TSourceField;
    auto* f2 = new TSourceField;
    f1->m_fieldId = 1;
    f2->m_fieldId = 2;
    // The fields form a chain through m_sibling, and the source is given just its head.
    f1->m_sibling = f2;
    for (TSourceField* f : {f1, f2}) f->setParentTable(&source);
    source.setFirstField(f1);
    BoundNormalizer normalizer(&source);
    // Declared after the source and the normalizer, so it is destroyed first, while the
    // definitions its instances point to still exist.
    MappingKit kit;
    for (uint32_t id : {1u, 2u, 3u}) {
        auto* port = new TWidgetField;
        port->m_fieldId = id;
        port->m_tableId = 300;
        port->m_portOrder = id;
        port->m_portType = id == 3 ? kMappletPortsOut : kMappletPortsIn | kMappletPortsOut;
        port->m_refSourceFieldId = id == 3 ? 2 : id;  // port 3 is an output: it gets no link
        ASSERT_EQ(normalizer.addField(port), 1);
        port->setParentTable(&normalizer);
    }
    auto* src = new TSourceInstance;
    src->setWidget(&source);
    src->setMapping(&kit.mapping);
    src->setInstanceId(kit.mapping.nextInstanceId());
    kit.mapping.add(src);
    TWidgetInstance* nrm = kit.place("NRM", &normalizer);
    // Port 1 is linked already, as the qualifier was before its source gained field 2.
    ASSERT_NE(source.getField(1u), nullptr);
    kit.mapping.addNewDependency(src, nrm, source.getField(1u), normalizer.getField(1u));

    // A new mapping takes the change mark at once (a saved one waits for its lock).
    kit.mapping.setNew(1);
    // Port 2 has no link yet, but with the answer "no change" nothing is linked and the mapping
    // stays unmodified.
    normalizer.answer = 0;
    EXPECT_EQ(kit.mapping.updateAllGeneratedDSQs(0), 0);
    EXPECT_EQ(nrm->getDependencies()->entries(), 1u);
    EXPECT_EQ(kit.mapping.isModified(), 0);

    normalizer.answer = 1;
    RWTValOrderedVector<TRepTable*> changed;
    // The 14 is the type the normalizer was built with. The call returns 1 and appends the
    // definition that changed to the list.
    EXPECT_EQ(kit.mapping.updateAssociatedQualifiers(&changed, 14, 0), 1);
    ASSERT_EQ(changed.entries(), 1u);
    EXPECT_EQ(changed[0], &normalizer);
    EXPECT_NE(kit.mapping.isModified(), 0);
    ASSERT_EQ(nrm->getDependencies()->entries(), 2u) << "the link held already is not made twice";
    ASSERT_EQ(src->getDependencies()->entries(), 2u);
    // The new link stands behind the one held before, at index 1. Its peer is the matching record
    // in the source instance, so both ends know the link.
    TWidgetDependency* added = (*nrm->getDependencies())[1];
    EXPECT_EQ(added->m_fromFieldId, 2u);
    EXPECT_EQ(added->m_toFieldId, 2u);
    ASSERT_NE(added->getPeer(), nullptr);
    EXPECT_EQ(added->getPeer()->getParent(), src);
    EXPECT_EQ(added->getFromField(), source.getField(2u));
    EXPECT_EQ(added->getToField(), normalizer.getField(2u));
}

// ---- parent data ----

// A transformation that records what its mapping hands down.
class Recorder : public TRepWidget {
  public:
    Recorder(uint32_t id, int reusable) : TRepWidget(u"w", id, kMappletPortsExpression, reusable) {}
    // Neither override calls the base class; the calls are recorded and nothing is stored in the
    // object.
    void propagateParentID(uint32_t id, uint32_t version, int flag) override {
        calls.push_back({id, version, static_cast<uint32_t>(flag)});
    }
    void propagateRefTime(uint32_t time) override { times.push_back(time); }
    std::vector<std::vector<uint32_t>> calls;
    std::vector<uint32_t> times;
};

TEST(ParentData, OnlyNonReusableTransformationsOtherThanTheOwnMappletTakeIt) {
    TLoaderMapping mapping(u"m", 7);
    auto* own = new Recorder(1, 0);
    auto* reusable = new Recorder(2, 1);
    TMappletWidget mapplet;
    mapplet.setMapping(&mapping);
    mapping.setMappletWidget(&mapplet);
    mapping.add(own);
    mapping.add(reusable);
    // The mapplet is put among the mapping's used objects as well, so the walk over them meets it
    // and has to tell it apart from the others.
    mapping.add(&mapplet);
    mapping.propagateParentID(7, 3, 1);
    mapping.propagateRefTime(1234);
    EXPECT_EQ(own->calls, (std::vector<std::vector<uint32_t>>{{7, 3, 1}}));
    EXPECT_EQ(own->times, std::vector<uint32_t>{1234});
    // Recorder's propagateRefTime only records, so this value was set on the object by another
    // step of the mapping's call.
    EXPECT_EQ(own->getUTCRefTime(0), 1234u);
    EXPECT_TRUE(reusable->calls.empty());
    EXPECT_TRUE(reusable->times.empty());
    EXPECT_NE(reusable->getUTCRefTime(0), 1234u);
    // The mapplet lives on the stack and is destroyed before the mapping, which was declared
    // first, so each reference between the two is undone by hand. Counting down keeps removeAt
    // from shifting entries still to be visited: with three entries i runs 2, 1, 0, and with an
    // empty list the loop does not start.
    for (size_t i = mapping.m_usedObjects.entries(); i-- > 0;)
        if (mapping.m_usedObjects[i] == &mapplet) mapping.m_usedObjects.removeAt(i);
    mapping.setMappletWidget(nullptr);
    mapplet.setMapping(nullptr);
}

}  // namespace
