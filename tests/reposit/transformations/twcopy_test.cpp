// Transformation ids and the deep copy: ids drawn before a save, the engine's count and set
// passes, the copy of everything a transformation owns, the status reset and port dependencies.

#include <gtest/gtest.h>

#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcpysmgr.h"
#include "reposit/transformations/trinprop.h"
#include "tests/host/refassert.h"
#include "tests/reposit/transformations/twcopy_kit.h"

namespace {

using namespace twkit;

// The test framework builds a new fixture for each test, so the host's sequences start at 1000
// again and no recorded calls carry over.
class WidgetIds : public ::testing::Test {
  protected:
    WidgetHost host;
};

TEST_F(WidgetIds, AssignKeepsGivenIdsAndNumbersTheRestInVectorOrder) {
    auto w = widget(&host, 0, {});
    // One port already has id 4 and two have none. The highest id is therefore 4, and the other
    // two must become 5 and 6 in list order.
    addCopyPort(*w, 4, u"Kept", 1);
    TWidgetField* a = addCopyPort(*w, 0, u"A", 2);
    TWidgetField* b = addCopyPort(*w, 0, u"B", 3);
    w->setHighestFieldId();
    TEvalObject* e1 = addCopyEval(*w, 0, 4, u"x");
    TEvalObject* e2 = addCopyEval(*w, 77, 0, u"y");
    TEvalObject* e3 = addCopyEval(*w, 0, 0, u"z");
    for (const char16_t* name : {u"d0", u"d1", u"d2"}) {
        auto* def = new TWidgetFieldAttrDef;
        // All three definitions start with the same id 9. Assignment numbers them by position, so
        // the old value does not survive and they end as 0, 1 and 2.
        def->m_attrId = 9;
        def->m_name = name;
        w->addFieldAttrDef(def);
    }

    ASSERT_EQ(w->assignIds(nullptr), 0);
    EXPECT_EQ(w->getObjectId(), 1000u);
    EXPECT_EQ(w->getSubjectId(1), 41u);
    EXPECT_EQ(portIds(*w), (std::vector<uint32_t>{4, 5, 6}));
    // The ports were created while the transformation had id 0, so their table id has to be
    // updated once 1000 is drawn.
    EXPECT_EQ(a->m_tableId, 1000u);
    EXPECT_EQ(b->m_tableId, 1000u);
    // Two evaluation objects lack ids: one request for two, handed out in vector order.
    EXPECT_EQ(host.draws(), (std::vector<std::string>{"\"WIDGETSEQ\":1", "\"EXPRSEQ\":2"}));
    // The object and the first expression both have 1000 because they draw from different
    // sequences. The expression with id 77 is passed over and uses up no number.
    EXPECT_EQ(e1->m_expressionId, 1000u);
    EXPECT_EQ(e2->m_expressionId, 77u);
    EXPECT_EQ(e3->m_expressionId, 1001u);
    EXPECT_EQ(e2->m_widgetId, 1000u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ((*w->getFieldAttrDefs())[i]->m_attrId, i);
}

TEST_F(WidgetIds, AFailedDrawFailsTheAssignment) {
    auto w = widget(&host, 0, {u"A"});
    // Makes the request for an id fail. The error must reach the caller as -1, and the object must
    // keep id 0 instead of a made-up one.
    host.setResult("getNextSequence", -1);
    EXPECT_EQ(w->assignIds(nullptr), -1);
    EXPECT_EQ(w->getObjectId(), 0u);

    // The object id exists; only the evaluation ids cannot be drawn: they stay 0.
    auto v = widget(&host, 12, {u"A"});
    TEvalObject* e = addCopyEval(*v, 0, 1, u"x");
    EXPECT_EQ(v->assignIds(nullptr), -1);
    EXPECT_EQ(e->m_expressionId, 0u);
}

// A source with what a transformation owns: a live and a deleted port, an added port, two
// evaluation objects, a live and a deleted attribute definition, a dependency and properties.
std::unique_ptr<TRepWidget> richSource(TRepositoryBase* host) {
    auto w = widget(host, 12, {u"IN", u"OUT"});
    TWidgetField* gone = addCopyPort(*w, 3, u"GONE", 3);
    // The deleted port and, below, the deleted attribute definition are treated differently by the
    // copy: the port is carried over, the definition is left out.
    gone->setDeleted(1);
    w->setHighestFieldId();
    addCopyEval(*w, 100, 2, u"IN + 1");
    // Port id 0 links no port, so this evaluation object has an empty output list.
    addCopyEval(*w, 101, 0, u"all");
    auto* live = new TWidgetFieldAttrDef;
    live->m_name = u"live";
    w->addFieldAttrDef(live);
    auto* dead = new TWidgetFieldAttrDef;
    dead->m_name = u"dead";
    dead->setDeleted(1);
    w->addFieldAttrDef(dead);
    w->addWidgetFieldDependency(2, 1);
    auto* props = new TRepInitProps;
    EXPECT_EQ(1, props->insert(new TRepInitProp(1, u"p", u"v")));
    w->setInitProps(props);
    return w;
}

TEST_F(WidgetIds, ACopyKeepsPortIdsAndTakesNewObjectAndEvaluationIds) {
    std::unique_ptr<TRepWidget> source = richSource(&host);
    TDeepCopy engine;
    engine.setCopyStateManager(new TDefaultCopyStateManager);
    engine.setTargetRepository(&host);
    engine.setSourceRepository(&host);
    // The order matters: countIds tells the engine which ids are needed, allocateNewIds reserves
    // them, createDeepCopy duplicates the objects, and setIds then replaces the old ids with the
    // reserved ones. Each of these steps reports success with 1 or, for the copy, with a non-null
    // object.
    ASSERT_EQ(source->countIds(nullptr, &engine, 0, 0, 0), 1);
    ASSERT_EQ(engine.allocateNewIds(), 1);
    std::unique_ptr<TRepWidget> copy(dynamic_cast<TRepWidget*>(source->createDeepCopy(0, &engine)));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->setIds(&engine, 0), 1);

    // Looks up the new id by object type and old id. Here 28 is the key for the transformation and
    // 27, further down, the one for its evaluation objects.
    const uint32_t newId = engine.getNewObjectId(28, 12);
    EXPECT_NE(newId, 0u);
    EXPECT_NE(newId, 12u);
    EXPECT_EQ(copy->getObjectId(), newId);
    EXPECT_EQ(portIds(*copy), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(portNames(*copy), (std::vector<std::u16string>{u"IN", u"OUT", u"GONE*"})) << "a deleted port too";
    for (const TWidgetField* p : *copy->getPorts()) {
        // Both the table id and the parent pointer must name the copy, otherwise the ports would
        // still belong to the source.
        EXPECT_EQ(p->m_tableId, newId);
        EXPECT_EQ(p->getParentWidget(), copy.get());
    }
    uint32_t sub = 0;
    ASSERT_EQ(engine.getNewSubSequenceId(28, 12, 1000, 2, &sub), 1);
    EXPECT_EQ(sub, 2u) << "ports map onto themselves";
    ASSERT_EQ(copy->getEvalObjects()->entries(), 2u);
    const TEvalObject* e = (*copy->getEvalObjects())[0];
    EXPECT_EQ(e->m_expressionId, engine.getNewObjectId(27, 100));
    EXPECT_NE(e->m_expressionId, 100u);
    EXPECT_EQ(e->m_widgetId, newId);
    ASSERT_EQ(copy->getFieldAttrDefs()->entries(), 1u) << "a deleted definition is not copied";
    EXPECT_EQ((*copy->getFieldAttrDefs())[0]->m_name, QvUString(u"live"));
    ASSERT_NE(copy->getFieldDeps(), nullptr);
    ASSERT_EQ(copy->getFieldDeps()->entries(), 1u);

    // Freeing the source leaves the copy whole: what it points to is its own.
    const TWidgetField* out = dynamic_cast<TWidgetField*>(copy->getField(2u));
    source.reset();
    ASSERT_EQ(e->m_outputPorts->entries(), 1u);
    EXPECT_EQ((*e->m_outputPorts)[0], out);
    EXPECT_EQ((*e->m_outputPorts)[0]->m_name, QvUString(u"OUT"));
    ASSERT_NE(copy->getInitProps(), nullptr);
    EXPECT_EQ(copy->getInitProps()->findByName(QvUString(u"p"))->m_value, QvUString(u"v"));
    EXPECT_EQ((*copy->getFieldDeps())[0]->m_outputFieldId, 2u);
}

// Reports one object as reused by the copy.
class ReusingStates : public TDefaultCopyStateManager {
  public:
    explicit ReusingStates(const TRepositObject* reused) : m_reused(reused) {}
    TCopyOption getCopyOption(const TRepositObject* object) override {
        // Only the one object given to the constructor is reported as reused; the others get the
        // default answer.
        return object == m_reused ? static_cast<TCopyOption>(TDeepCopy::OptReused)
                                  : TDefaultCopyStateManager::getCopyOption(object);
    }

  private:
    const TRepositObject* m_reused;
};

TEST_F(WidgetIds, SetIdsLeavesReusedObjectsAndKeptIdsAlone) {
    auto w = widget(&host, 12, {u"A"});
    addCopyEval(*w, 100, 1, u"x");
    {
        TDeepCopy engine;
        engine.setCopyStateManager(new ReusingStates(w.get()));
        // A mapping from 12 to 500 is registered, so an unchanged id can only come from the reused
        // state. The evaluation object below it keeps its id 100 as well.
        engine.addIds(28, 12, 500, 0, 0);
        EXPECT_EQ(w->setIds(&engine, 0), 1);
        EXPECT_EQ(w->getObjectId(), 12u);
        EXPECT_EQ((*w->getEvalObjects())[0]->m_expressionId, 100u);
    }
    TDeepCopy engine;
    engine.setCopyStateManager(new TDefaultCopyStateManager);
    engine.addIds(28, 12, 500, 0, 0);
    // Here nothing is reused and the mapping exists, but the flag 0x100000 tells setIds to keep
    // the ids.
    EXPECT_EQ(w->setIds(&engine, 0x100000), 1);
    EXPECT_EQ(w->getObjectId(), 12u);
}

TEST_F(WidgetIds, TheNewIdDecidesWhetherTheShortcutIsGlobal) {
    struct Case {
        uint32_t newId;
        int32_t kind;
    };
    // The two values lie on either side of the boundary: 0x80000000 is the first global id and
    // 0x7FFFFFFF the last local one.
    for (const Case c : {Case{0x80000000u, TRepShortCut::REF_GLOBAL}, Case{0x7FFFFFFFu, TRepShortCut::REF_LOCAL}}) {
        auto w = widget(&host, 12, {u"A"});
        auto* record = new TRepShortCut;
        record->changeReposit(&host);
        // The transformation takes the record over. The raw pointer is kept to see what setIds
        // writes into it.
        w->setShortcutObject(record);
        TDeepCopy engine;
        engine.setCopyStateManager(new TDefaultCopyStateManager);
        engine.addIds(28, 12, c.newId, 0, 0);
        ASSERT_EQ(w->setIds(&engine, 0), 1);
        EXPECT_EQ(record->m_objectId, c.newId);
        EXPECT_EQ(record->m_referenceType, c.kind) << std::hex << c.newId;
        // The subject id is the project id of the host, 41.
        EXPECT_EQ(record->m_subjectId, 41u);
    }
}

TEST_F(WidgetIds, ShortcutShiftMovesEveryIdNotAboveTheBoundary) {
    auto w = widget(&host, 0x7FFFFFFF, {u"A"});
    // The highest local id moves up by 0x7FFFFFFF and becomes 0xFFFFFFFE. An id that is already
    // 0x80000000 stays as it is.
    w->setShortSkirtsIds();
    EXPECT_EQ(w->getObjectId(), 0xFFFFFFFEu) << "0x7FFFFFFF is still a local id";
    auto shifted = widget(&host, 0x80000000u, {u"A"});
    shifted->setShortSkirtsIds();
    EXPECT_EQ(shifted->getObjectId(), 0x80000000u);
}

TEST_F(WidgetIds, ChangeStatusClearsPortsAndMarksDeletedOnesSaved) {
    std::unique_ptr<TRepWidget> w = richSource(&host);
    // Marks all ports, the deleted one included, so that clearing can be seen on each of them.
    for (TWidgetField* p : *w->getPorts()) {
        p->setNew(1);
        p->setModified(1);
    }
    w->getInitProps()->setModified(1);
    w->changeStatus();
    for (const TWidgetField* p : *w->getPorts()) {
        EXPECT_FALSE(p->isNew());
        EXPECT_FALSE(p->isModified());
        // Saved must be set exactly when deleted is. Both sides are compared with 0 first, so two
        // different nonzero flag values would still match.
        EXPECT_EQ(p->isSaved() != 0, p->isDeleted() != 0) << p->m_name.toUtf8();
    }
    EXPECT_FALSE(w->getInitProps()->isModified());
}

TEST_F(WidgetIds, DependenciesStaySortedAndAreRemovedByBothIds) {
    auto w = widget(&host, 12, {});
    w->removeWidgetFieldDependency(1, 2);  // none yet: nothing happens
    EXPECT_EQ(w->getFieldDeps(), nullptr);
    // Added out of order: the list sorts by output id and then by input id, so (5, 1) ends last
    // and (2, 3) comes before (2, 9).
    w->addWidgetFieldDependency(5, 1);
    w->addWidgetFieldDependency(2, 9);
    w->addWidgetFieldDependency(2, 3);
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    for (const TWidgetFieldDep* d : *w->getFieldDeps()) seen.emplace_back(d->m_outputFieldId, d->m_inputFieldId);
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 3}, {2, 9}, {5, 1}}));
    RefAssertScope asserts;
    w->addWidgetFieldDependency(2, 3);
    EXPECT_EQ(asserts.count(), 1u) << "a duplicate is an internal error";
    // Both ids must match, so (2, 3) stays. Two entries left of three also shows that the
    // duplicate above was not added.
    w->removeWidgetFieldDependency(2, 9);
    EXPECT_EQ(w->getFieldDeps()->entries(), 2u);
    // Removing a pair that is not in an existing list raises an assertion, unlike the call at the
    // start of the test, where there was no list at all.
    w->removeWidgetFieldDependency(2, 9);
    EXPECT_EQ(asserts.count(), 2u);
}

}  // namespace
