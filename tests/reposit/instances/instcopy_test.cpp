// Copying and replacing instances, recording and translating their ids, giving new instances ids,
// and carrying a definition's attribute values onto an instance.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "reposit/copy/tcopyobj.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapopt.h"
#include "reposit/object/tobjattr.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcpysmgr.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/support/linkrecords.h"

namespace {

// Flags are or-ed together: the link test combines 0x4 with 0x200, which replaceObject receives as
// 0x204. The value 0x8 is passed to copyObject only.
constexpr uint32_t kKeepDefinition = 0x8;
constexpr uint32_t kNoMarkModified = 0x4;
constexpr uint32_t kReplaceLinks = 0x200;

// An engine whose decision for every definition is a fixed answer; counts the questions.
class AnsweringEngine : public TDeepCopy {
  public:
    AnsweringEngine() { setCopyStateManager(new TDefaultCopyStateManager); }
    // The object, the flags and the out integer are ignored, and the integer is left unwritten.
    // Since nothing else changes asked, a count of 0 proves that the copy made its choice without
    // consulting the engine.
    TRepositObject* processObject(TRepositObject*, uint32_t, int*) override {
        ++asked;
        return answer;
    }
    // Borrowed from the test, which keeps ownership. Null stands for an engine that yields no
    // definition and makes copyObject return 0.
    TRepositObject* answer = nullptr;
    int asked = 0;
};

// A tree of three attributes (ids 1, 2, 3) with the given values.
TRepObjectAttr* tree(const char16_t* a, const char16_t* b, const char16_t* c) {
    TRepObjectAttr* nodes[3];
    const char16_t* values[3] = {a, b, c};
    // Ids are one above the array index, so nodes[1] gets id 2. Tests look nodes up by these ids,
    // not by position.
    for (uint32_t i = 0; i < 3; ++i) {
        nodes[i] = new TRepObjectAttr;
        nodes[i]->setAttrId(i + 1);
        nodes[i]->setValue(values[i]);
    }
    // The first node is the root. The other two are reached only through this chain, so handing
    // over the returned pointer hands over all three.
    nodes[0]->setNext(nodes[1]);
    nodes[1]->setNext(nodes[2]);
    return nodes[0];
}

QvUString valueOf(TRepObjectAttr* root, uint32_t id) {
    TRepObjectAttr* node = root ? root->find(id) : nullptr;
    return node ? node->getAttrValue() : QvUString(u"<none>");
}

// The property is found again by its name "Prop", in propValue and in the tests, so the name must
// stay the same in all these places.
TRepInitProps* props(const char16_t* value) {
    auto* list = new TRepInitProps;
    EXPECT_EQ(list->insert(new TRepInitProp(1, u"Prop", value)), 1);
    return list;
}

QvUString propValue(TRepInitProps* list) {
    TRepInitProp* prop = list ? list->findByName(QvUString(u"Prop")) : nullptr;
    return prop ? prop->m_value : QvUString(u"<none>");
}

// Port type 1 is used for ports that links enter, 2 for ports that links leave. The widget must
// already have its id, because the port stores it here.
TWidgetField* addPort(TRepWidget& widget, uint32_t id, int portType) {
    auto* port = new TWidgetField;
    port->m_fieldId = id;
    // The name is built from a single digit: id 2 gives u'0' + 2, hence "P2". This works for ids 0
    // to 9 only; 10 would yield the character after '9'.
    port->m_name = QvUString(u"P") + QvUString(std::u16string(1, static_cast<char16_t>(u'0' + id)).c_str());
    port->m_portType = portType;
    port->m_tableId = widget.getObjectId();
    widget.addField(port);
    port->setParentTable(&widget);
    return port;
}

// A definition of a transformation kind with an attribute tree and initialisation properties.
std::unique_ptr<TRepWidget> transformation(uint32_t id, uint32_t reusable, const char16_t* value) {
    // The 5 is the kind an instance later reports through getWidgetType. The value goes into both
    // attribute 1 and "Prop", so one string tells a test whose content it is looking at;
    // attributes 2 and 3 are alike in every definition built here.
    auto def = std::make_unique<TRepWidget>(u"EXP", id, 5, reusable);
    def->setAttributeTree(tree(value, u"two", u"three"));
    def->setInitProps(props(value));
    return def;
}

class InstanceCopy : public ::testing::Test {
  protected:
    void SetUp() override { mapping.changeReposit(&repository); }

    TWidgetInstance* place(TLoaderMapping& m, const QvUChar* name, TRepTable* def) {
        // The instance gets its own attributes and properties, filled from the definition, before
        // it joins the mapping. A null definition is accepted too, as the id tests do. The pointer
        // returned is for access only; the tests never delete it.
        auto* instance = new TWidgetInstance(name, def, &m, &repository);
        instance->setAttributes();
        instance->setInitProps();
        m.add(instance);
        return instance;
    }
    // The two records of a link from (a, fromPort) to (b, toPort).
    static void link(TWidgetInstance* a, TTableField* fromPort, TWidgetInstance* b, TTableField* toPort) {
        // Each end of the link holds one record. An ASSERT that fails in this helper returns from
        // the helper alone, so the calling test would still run on.
        const linkrecords::Records records = linkrecords::add(a, fromPort, b, toPort);
        ASSERT_NE(records.first, nullptr);
        ASSERT_NE(records.second, nullptr);
    }

    // Declared before the mapping so that it is destroyed after it: the mapping is attached to
    // this repository in SetUp.
    TRefRepository repository;
    TLoaderMapping mapping;
};

// ---- copy ----

TEST_F(InstanceCopy, FlagEightKeepsTheTargetsDefinitionWhileTypeAndIdComeFromTheSource) {
    auto def = transformation(12, 1, u"one");
    TWidgetInstance* source = place(mapping, u"EXP_A", def.get());
    // Gives the source one option record, so that the copy's list has an element whose address can
    // be compared with the source's.
    source->getOptions()->append(new TMapOptions(source->getObjectId()));
    for (bool withEngine : {false, true}) {
        SCOPED_TRACE(withEngine);
        AnsweringEngine engine;
        // A usable definition is on offer, so if the flag were ignored the copy would end with def
        // instead of null, and asked would be 1.
        engine.answer = def.get();
        // A fresh instance has no definition, so keeping the target's own means the pointer stays
        // null. Type 5 and id 12 must therefore be stored in the instance apart from that pointer.
        TWidgetInstance copy;
        ASSERT_EQ(copy.copyObject(source, kKeepDefinition, withEngine ? &engine : nullptr), 1);
        EXPECT_EQ(copy.getWidget(), nullptr);
        EXPECT_EQ(engine.asked, 0);
        EXPECT_EQ(copy.getWidgetType(), 5u);
        EXPECT_EQ(copy.getWidgetId(), 12u);
        EXPECT_EQ(copy.getObjectId(), source->getObjectId());
        EXPECT_EQ(copy.getInstanceName(), QvUString(u"EXP_A"));
        // What the instance owns is a copy of its own.
        ASSERT_NE(copy.getAttributes(), nullptr);
        EXPECT_NE(copy.getAttributes(), source->getAttributes());
        EXPECT_EQ(valueOf(copy.getAttributes(), 1), QvUString(u"one"));
        ASSERT_NE(copy.getInitProps(), nullptr);
        EXPECT_NE(copy.getInitProps(), source->getInitProps());
        EXPECT_EQ(propValue(copy.getInitProps()), QvUString(u"one"));
        ASSERT_EQ(copy.getOptions()->entries(), 1u);
        EXPECT_NE((*copy.getOptions())[0], (*source->getOptions())[0]);
    }
}

TEST_F(InstanceCopy, WithAnEngineTheDefinitionIsTheEnginesAndNoneFailsTheCopy) {
    auto def = transformation(12, 1, u"one");
    // The ids differ on purpose: after the copy, 40 shows that the widget id follows the engine's
    // definition, while 12 would mean it was taken from the source.
    auto replacement = transformation(40, 1, u"other");
    TWidgetInstance* source = place(mapping, u"EXP_A", def.get());

    AnsweringEngine engine;
    engine.answer = replacement.get();
    TWidgetInstance copy;
    ASSERT_EQ(copy.copyObject(source, 0, &engine), 1);
    EXPECT_EQ(engine.asked, 1);
    EXPECT_EQ(copy.getWidget(), replacement.get());
    EXPECT_EQ(copy.getWidgetId(), 40u);

    engine.answer = nullptr;
    // Uses a second fresh instance, because the first already holds the replacement and could not
    // show that a failed copy leaves the definition null.
    TWidgetInstance failed;
    EXPECT_EQ(failed.copyObject(source, 0, &engine), 0);
    EXPECT_EQ(failed.getWidget(), nullptr);
}

TEST_F(InstanceCopy, WithoutAnEngineTheLinksMoveOntoTheCopiedDefinitionsPorts) {
    // Only the middle definition is non-reusable (last argument 0). It is the one being copied;
    // the outer two supply the far ends of the links.
    TRepWidget up(u"UP", 30, 5, 1), mid(u"MID", 31, 5, 0), down(u"DOWN", 32, 5, 1);
    mid.changeReposit(&repository);  // its copy asks the repository for extensions
    TWidgetField* upOut = addPort(up, 1, 2);
    TWidgetField* midIn = addPort(mid, 1, 1);
    TWidgetField* midOut = addPort(mid, 2, 2);
    TWidgetField* downIn = addPort(down, 1, 1);
    TWidgetInstance* a = place(mapping, u"A", &up);
    TWidgetInstance* b = place(mapping, u"B", &mid);
    TWidgetInstance* c = place(mapping, u"C", &down);
    link(a, upOut, b, midIn);
    link(b, midOut, c, downIn);

    auto copy = std::make_unique<TWidgetInstance>();
    ASSERT_EQ(copy->copyObject(b, 0, nullptr), 1);
    // With neither flag nor engine, copyObject clones the definition: same id 31, different
    // object. The test takes ownership of the clone here.
    std::unique_ptr<TRepTable> copiedDefinition(copy->getWidget());
    auto* newDef = dynamic_cast<TRepWidget*>(copiedDefinition.get());
    ASSERT_NE(newDef, nullptr);
    ASSERT_NE(newDef, &mid);
    EXPECT_EQ(newDef->getObjectId(), 31u);
    ASSERT_EQ(newDef->getPorts()->entries(), 2u);

    ASSERT_EQ(copy->getDependencies()->entries(), 2u);
    // The copied records keep the order in which the links were made, entering link first. Only
    // the end on the copied instance moves to the clone's ports; the far ends still point at the
    // original upOut and downIn.
    TWidgetDependency* enters = (*copy->getDependencies())[0];
    TWidgetDependency* leaves = (*copy->getDependencies())[1];
    EXPECT_EQ(enters->getFromField(), upOut);
    EXPECT_EQ(enters->getToField(), (*newDef->getPorts())[0]);
    EXPECT_EQ(enters->getToField()->m_fieldId, midIn->m_fieldId);
    EXPECT_EQ(leaves->getFromField(), (*newDef->getPorts())[1]);
    EXPECT_EQ(leaves->getFromField()->m_fieldId, midOut->m_fieldId);
    EXPECT_EQ(leaves->getToField(), downIn);
    // Locals are destroyed in reverse order of declaration, so without this reset copiedDefinition
    // would go first.
    copy.reset();  // before its definition: the records point at its ports
}

// ---- replace ----

TEST_F(InstanceCopy, ReplacingWritesIntoANonReusableDefinitionOnly) {
    // The instance ends up with "new" in both passes. The definition is overwritten only when
    // reusable is 0; with 1 it keeps "old", since other instances may share it.
    for (uint32_t reusable : {0u, 1u}) {
        SCOPED_TRACE(reusable);
        // The source lives in a mapping of its own, so the checks can show that the target keeps
        // its mapping and its id while taking over the name "EXP_NEW".
        TLoaderMapping other;
        auto targetDef = transformation(12, reusable, u"old");
        auto sourceDef = transformation(12, reusable, u"new");
        TWidgetInstance* target = place(mapping, u"EXP", targetDef.get());
        TWidgetInstance* source = place(other, u"EXP_NEW", sourceDef.get());
        const uint32_t id = target->getObjectId();
        source->setModified(0);  // the status travels with the replace

        ASSERT_EQ(target->replaceObject(source, kNoMarkModified, nullptr), 1);
        EXPECT_EQ(target->getWidget(), targetDef.get());
        EXPECT_EQ(target->getMapping(), &mapping);
        EXPECT_EQ(target->getObjectId(), id);
        EXPECT_EQ(target->getInstanceName(), QvUString(u"EXP_NEW"));
        EXPECT_EQ(valueOf(target->getAttributes(), 1), QvUString(u"new"));
        EXPECT_EQ(propValue(target->getInitProps()), QvUString(u"new"));
        EXPECT_EQ(target->isModified(), 0);
        const QvUString expected = reusable ? u"old" : u"new";
        EXPECT_EQ(valueOf(targetDef->getAttributes(), 1), expected);
        EXPECT_EQ(propValue(targetDef->getInitProps()), expected);
        // targetDef dies at the end of the pass, so the target is taken out of the fixture's
        // mapping first. The next pass then starts with that mapping empty.
        EXPECT_EQ(mapping.remove(target), 1);
    }
}

TEST_F(InstanceCopy, ReplaceRebuildsTheLinksOnlyWhenAskedAndMarksTheInstanceUnlessFlagFour) {
    TRepWidget def(u"D", 12, 5, 1);
    TWidgetField* in = addPort(def, 1, 1);
    TWidgetField* out = addPort(def, 2, 2);
    TLoaderMapping other;
    TWidgetInstance* target = place(mapping, u"T", &def);
    TWidgetInstance* x = place(mapping, u"X", &def);
    // The target starts with one link and the source has two, so the number of records alone tells
    // whether the links were rebuilt.
    link(x, out, target, in);
    TWidgetInstance* source = place(other, u"S", &def);
    TWidgetInstance* y = place(other, u"Y", &def);
    link(y, out, source, in);
    link(source, out, y, in);

    struct Case {
        uint32_t flags;
        size_t links;
        int modified;
    } cases[] = {{kNoMarkModified, 1, 0}, {kNoMarkModified | kReplaceLinks, 2, 0}, {kReplaceLinks, 2, 1}};
    source->setModified(0);  // the status travels with the replace
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Clears the mark left by the previous pass, so that a modified target can only come from
        // this replace.
        target->setModified(0);
        ASSERT_EQ(target->replaceObject(source, c.flags, nullptr), 1);
        ASSERT_EQ(target->getDependencies()->entries(), c.links);
        EXPECT_EQ(target->isModified() != 0, c.modified != 0);
        if (c.links == 2) {
            // The source's records, tied to nothing of this mapping yet.
            for (size_t i = 0; i < 2; ++i) {
                // Compares the contents of the records, not their addresses: the target holds its
                // own records, in the source's order and with itself as parent.
                EXPECT_TRUE(*(*target->getDependencies())[i] == *(*source->getDependencies())[i]);
                EXPECT_EQ((*target->getDependencies())[i]->getParent(), target);
            }
        }
    }
    // The records the rebuild dropped let go of their peers.
    ASSERT_EQ(x->getDependencies()->entries(), 1u);
    // x keeps its own record of the old link, but its peer pointer is cleared when the target
    // drops the other half, so it does not point at a record that is gone.
    EXPECT_EQ((*x->getDependencies())[0]->getPeer(), nullptr);
}

// ---- ids ----

TEST_F(InstanceCopy, CountedIdsAreFoundAgainUnderTheMapping) {
    RefAssertScope asserts;  // the mapping's reuse question is not answered yet
    mapping.setMappingId(100, 0);
    TWidgetInstance* source = place(mapping, u"A", nullptr);
    TWidgetInstance copy;
    copy.setMapping(&mapping);
    copy.setInstanceId(11);
    TDeepCopy engine;
    // Registers that mapping 100 becomes 200. The instance ids that countIds records below are
    // kept under this pair, which is why they can be looked up from either side.
    engine.addIds(12, 100, 200, 0, 0);
    EXPECT_EQ(copy.countIds(source, &engine, 0, 0, 0), 1);
    EXPECT_EQ(copy.countIds(nullptr, &engine, 0, 0, 0), 1);  // its own id, 11 for 11
    uint32_t found = 0;
    // The first lookup goes by the old mapping id 100 and the source's id. The second passes 0 for
    // the old id and finds the entry through the new id 200, with 11 as the instance's own old id.
    // Both give 11.
    ASSERT_EQ(engine.getNewSubSequenceId(12, 100, 4444, source->getObjectId(), &found), 1);
    EXPECT_EQ(found, 11u);
    ASSERT_EQ(engine.getNewSubSequenceId(12, 0, 200, 4444, 11, &found), 1);
    EXPECT_EQ(found, 11u);
}

// Instance 11 (once 1) of mapping 200 (once 100), defined by transformation 512 (once 12); the
// other end of its link, once 2, has no new id.
class InstanceSetIds : public InstanceCopy {
  protected:
    void SetUp() override {
        // The base SetUp attaches the mapping to the repository, and overriding it would otherwise
        // skip that step.
        InstanceCopy::SetUp();
        mapping.setMappingId(200, 0);
        // Each addSubSequenceId entry belongs to the old parent id registered just above it:
        // instance 1 becomes 11 inside mapping 100, and port 1 becomes 101 inside transformation
        // 12.
        engine.addIds(12, 100, 200, 0, 0);
        engine.addSubSequenceId(12, 100, 4444, 1, 11);
        engine.addIds(28, 12, 512, 0, 0);
        engine.addSubSequenceId(28, 12, 1000, 1, 101);
    }
    TWidgetInstance* placeWithLink(TRepTable* def) {
        TWidgetInstance* self = place(mapping, u"SELF", def);
        // The instance already carries its new id 11, while the link records below still name the
        // old one, 1. Closing that gap is what setIds is tested for.
        self->setInstanceId(11);
        // The record runs from instance 1, port 1, to instance 2, port 7. Both ends are old ids.
        auto* out = new TWidgetDependency(1, 1, 2, 7, self);
        auto* in = new TWidgetDependency(*out);
        out->setPeer(in);
        in->setPeer(out);
        // No second instance exists to hold the other half of the link, so the fixture owns it.
        // The first half goes to the instance through addDependency.
        peer.reset(in);
        EXPECT_EQ(self->addDependency(out), 1);
        return self;
    }
    TDeepCopy engine;
    std::unique_ptr<TWidgetDependency> peer;
};

TEST_F(InstanceSetIds, InstanceAndPortIdsAreTranslatedAndAnUnknownInstanceBecomesZero) {
    // The definition carries the new id 512. The engine's entry leads from there back to old id
    // 12, under which port 1 is listed as 101.
    TRepWidget def(u"D", 512, 5, 1);
    TWidgetInstance* self = placeWithLink(&def);
    ASSERT_EQ(self->setIds(&engine, 0), 1);
    TWidgetDependency* d = (*self->getDependencies())[0];
    EXPECT_EQ(d->m_fromInstanceId, 11u);
    // Instance 2 has no entry in the engine. That sets the id to 0 but does not fail the call,
    // unlike a port that cannot be translated.
    EXPECT_EQ(d->m_toInstanceId, 0u);
    EXPECT_EQ(d->m_fromFieldId, 101u);
    EXPECT_EQ(peer->m_fromFieldId, 101u);  // the peer names the same port
    EXPECT_EQ(d->m_toFieldId, 7u);         // the other end's port is the other end's business
}

TEST_F(InstanceSetIds, APortTheEngineCannotTranslateFailsTheInstance) {
    RefAssertScope asserts;
    TRepWidget unmapped(u"D", 999, 5, 1);  // no transformation map for its old id
    TWidgetInstance* a = placeWithLink(&unmapped);
    EXPECT_EQ(a->setIds(&engine, 0), 0);

    TRepWidget source(u"SRC", 300, 1, 1);  // a source port without a new id
    a->setWidget(&source);
    // Sets the ids back to their starting values, so that the second call begins from the same
    // state whatever the failed first call has already changed.
    a->setInstanceId(11);
    (*a->getDependencies())[0]->m_fromInstanceId = 1;
    EXPECT_EQ(a->setIds(&engine, 0), 0);
    EXPECT_GE(asserts.count(), 1u);
}

TEST_F(InstanceCopy, AssignIdsWithoutAMappingCountsInCallOrderAndNeverTwiceAcrossThreads) {
    std::vector<std::unique_ptr<TWidgetInstance>> three;
    for (int i = 0; i < 3; ++i) {
        three.push_back(std::make_unique<TWidgetInstance>());
        three.back()->changeReposit(&repository);
        // The 0 returned here reports the missing definition, not a missing id: the instance still
        // receives one, as the checks below show.
        EXPECT_EQ(three.back()->assignIds(nullptr), 0);  // no definition
    }
    // The first id is checked only from below, and the other two relative to it, so the test does
    // not depend on where the count starts.
    EXPECT_GE(three[0]->getObjectId(), 1u);
    EXPECT_EQ(three[1]->getObjectId(), three[0]->getObjectId() + 1);
    EXPECT_EQ(three[2]->getObjectId(), three[0]->getObjectId() + 2);
    // An instance that has an id keeps it.
    EXPECT_EQ(three[0]->assignIds(nullptr), 0);
    // The distance to the second id is still 1, so the repeated call did not give the first
    // instance a new number.
    EXPECT_EQ(three[1]->getObjectId(), three[0]->getObjectId() + 1);

    constexpr int kThreads = 8, kEach = 500;
    // One list per thread, created before any thread starts. Each thread appends only to ids[t],
    // so the lists need no lock; the counter behind assignIds is the only thing being contended
    // for.
    std::vector<std::vector<uint32_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                TWidgetInstance instance;
                instance.changeReposit(&repository);
                EXPECT_EQ(instance.assignIds(nullptr), 0);
                ids[t].push_back(instance.getObjectId());
            }
        });
    // The lists may be read only after every thread has finished.
    for (std::thread& t : threads) t.join();
    std::set<uint32_t> distinct;
    for (const auto& list : ids) distinct.insert(list.begin(), list.end());
    // Duplicates collapse in the set, so a single repeated id would make it smaller than 8 * 500 =
    // 4000. Zero is ruled out separately because it means that no id was given.
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(distinct.count(0u), 0u);
}

// A definition whose id the repository gives when it is saved.
class SavedWidget : public TRepWidget {
  public:
    // Starts with id 0, so the 77 seen later can only come from assignIds.
    SavedWidget() : TRepWidget(u"D", 0, 5, 1) {}
    int assignIds(TCacheManager*) override {
        m_objectId = 77;
        return 1;
    }
};

TEST_F(InstanceCopy, AssignIdsInAMappingTakesTheMappingsNextIdAndTheDefinitionsNewId) {
    SavedWidget def;
    TWidgetInstance* placed = place(mapping, u"A", &def);
    auto instance = std::make_unique<TWidgetInstance>(u"B", &def, &mapping, &repository);
    // Setting 0 discards the id drawn by the constructor and makes assignIds draw again. If the
    // placed instance has n, this one was given n + 1 and now gets n + 2.
    instance->setInstanceId(0);
    EXPECT_EQ(instance->assignIds(nullptr), 1);
    EXPECT_EQ(instance->getObjectId(), placed->getObjectId() + 2);  // the constructor drew one
    // The instance must pick up the definition's id after the definition has been given it; copied
    // earlier it would still be 0.
    EXPECT_EQ(instance->getWidgetId(), 77u);
}

// ---- status and dependencies ----

TEST_F(InstanceCopy, ChangeStatusClearsTheInstanceItsAttributesAndPropertiesAndTheDefinitionIsADependency) {
    auto def = transformation(12, 1, u"one");
    TWidgetInstance* instance = place(mapping, u"A", def.get());
    instance->setNew(1);
    instance->setModified(1);
    // Marks an attribute further down the chain, not the root, so changeStatus has to walk the
    // whole tree to clear it.
    instance->getAttributes()->find(2)->setModified(1);
    instance->getInitProps()->findByName(QvUString(u"Prop"))->setModified(1);
    instance->changeStatus();
    EXPECT_EQ(instance->isNew(), 0);
    EXPECT_EQ(instance->isModified(), 0);
    EXPECT_EQ(instance->getAttributes()->find(2)->isModified(), 0);
    EXPECT_EQ(instance->getInitProps()->findByName(QvUString(u"Prop"))->isModified(), 0);

    TDepedencycollector collector;
    EXPECT_EQ(instance->getDependents(&collector), 1);
    ASSERT_EQ(collector.getNoChildren(), 1u);
    EXPECT_EQ(collector.getChildAt(0), def.get());
    // Type 1 is also what a mapping reports for definitions; instances are reported with type 2.
    EXPECT_EQ(collector.getDependencyTypeAt(0), 1u);
}

TEST_F(InstanceCopy, OverrideScopeMarksOnlyWhatEachInstanceChanged) {
    auto def = transformation(12, 1, u"one");
    TWidgetInstance* first = place(mapping, u"A", def.get());
    TWidgetInstance* second = place(mapping, u"B", def.get());
    for (TWidgetInstance* instance : {first, second}) {
        auto* gone = new TRepInitProp(2, u"Gone", u"x");
        // The property is looked up by this id at the end, since findById must reach it even
        // though it is deleted.
        gone->m_propId = 2;
        ASSERT_EQ(instance->getInitProps()->insert(gone), 1);
        // Deleted and modified at once, in both instances: the modified mark alone would make it
        // an override, so this shows that deletion takes precedence.
        gone->setDeleted(1);
        gone->setModified(1);
    }
    // Both instances share one definition but change different things: the first changes attribute
    // 2 and "Prop", the second only attribute 3. A mark that leaked through the definition would
    // appear in both.
    first->getAttributes()->find(2)->setModified(1);
    first->getInitProps()->findByName(QvUString(u"Prop"))->setModified(1);
    second->getAttributes()->find(3)->setModified(1);
    mapping.updateOverrideScope(0);

    auto scopes = [](TWidgetInstance* instance) {
        std::vector<int32_t> out;
        for (uint32_t id = 1; id <= 3; ++id) out.push_back(instance->getAttributes()->find(id)->getOverrideScope());
        return out;
    };
    // Scope 2 marks a changed attribute and 0 an untouched one, listed for ids 1, 2 and 3.
    EXPECT_EQ(scopes(first), (std::vector<int32_t>{0, 2, 0}));
    EXPECT_EQ(scopes(second), (std::vector<int32_t>{0, 0, 2}));
    EXPECT_EQ(first->getInitProps()->findByName(QvUString(u"Prop"))->m_propKind, TRepInitProp::KIND_FETCHED);
    EXPECT_EQ(second->getInitProps()->findByName(QvUString(u"Prop"))->m_propKind, TRepInitProp::KIND_FROM_WIDGET);
    for (TWidgetInstance* instance : {first, second})
        EXPECT_EQ(instance->getInitProps()->findById(2)->m_propKind, TRepInitProp::KIND_FROM_WIDGET)
            << "a deleted property is not an override";
}

TEST_F(InstanceCopy, AMappingReportsItsLiveInstancesOrTheDefinitionsBehindThemByOption) {
    auto shared = transformation(12, 1, u"one");
    auto own = transformation(13, 0, u"two");
    TWidgetInstance* a = place(mapping, u"A", shared.get());
    TWidgetInstance* b = place(mapping, u"B", own.get());
    // The deleted instance shares its definition with A, so the definition is still expected,
    // once, on account of A.
    place(mapping, u"C", shared.get())->setDeleted(1);
    struct Case {
        uint32_t options;
        std::vector<TRepositObject*> children;
        uint32_t kind;
    };
    // Bit 1 reports instances and wins over bit 2, so 3 gives the same as 1. Bit 2 reports
    // definitions, reusable ones only; bit 4 adds the non-reusable ones but does nothing alone.
    // The kind is not compared where no children are expected.
    const Case cases[] = {
        {0, {}, 0},
        {4, {}, 0},
        {1, {a, b}, 2},
        {3, {a, b}, 2},
        {2, {shared.get()}, 1},
        {6, {shared.get(), own.get()}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        TDepedencycollector collector;
        collector.setOptions(c.options);
        EXPECT_EQ(mapping.getDependents(&collector), 1);
        std::vector<TRepositObject*> children;
        for (size_t i = 0; i < collector.getNoChildren(); ++i) {
            children.push_back(collector.getChildAt(i));
            EXPECT_EQ(collector.getDependencyTypeAt(i), c.kind);
        }
        // Compares pointers in order, so children must be reported in the order in which their
        // instances were placed.
        EXPECT_EQ(children, c.children);
    }
}

// ---- attribute propagation ----

TEST_F(InstanceCopy, PropagationLeavesFixedAttributesAndWithoutForceModifiedOnes) {
    for (int force : {0, 1}) {
        SCOPED_TRACE(force);
        auto def = transformation(12, 0, u"d1");
        def->getAttributes()->find(2)->setValue(u"d2");
        def->getAttributes()->find(3)->setValue(u"d3");
        TWidgetInstance* instance = place(mapping, u"A", def.get());
        TRepObjectAttr* own = instance->getAttributes();
        // The instance's own values are set after place, which has filled them from the
        // definition. From here u marks the instance's value and d the definition's.
        own->find(1)->setValue(u"u1");
        own->find(2)->setValue(u"u2");
        own->find(2)->setModified(1);
        own->find(3)->setValue(u"u3");
        // Attribute 3 is fixed but not marked modified, so only the fixed state can protect it.
        // Expected values are d1, u2, u3 without force and d1, d2, u3 with it.
        own->find(3)->setCheckState(2, 1);  // fixed
        EXPECT_EQ(TCopyObjectHelper::propagateAtts(def.get(), instance, force), 1);
        EXPECT_EQ(valueOf(own, 1), QvUString(u"d1"));
        EXPECT_EQ(valueOf(own, 2), force ? QvUString(u"d2") : QvUString(u"u2"));
        EXPECT_EQ(valueOf(own, 3), QvUString(u"u3"));
        EXPECT_EQ(mapping.remove(instance), 1);
    }
    // This definition never gets an attribute tree. With nothing to propagate the call returns 0,
    // even with force.
    TRepWidget bare(u"B", 13, 5, 0);
    TWidgetInstance* instance = place(mapping, u"B", &bare);
    EXPECT_EQ(TCopyObjectHelper::propagateAtts(&bare, instance, 1), 0);
}

}  // namespace
