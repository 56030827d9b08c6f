// Copying, replacing and appending mappings, and the ids a copied mapping takes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/mappings/tmaptarg.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcpysmgr.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "tests/host/refrepository.h"

namespace {

// The definition type that place() uses when a test passes none. Because the default is shared,
// instances built without a type also match each other when a replace pairs them by name and type.
constexpr uint32_t kMapCopyExpression = 5;
constexpr uint32_t kMappletType = 44;
constexpr uint32_t kMQQualifier = 56;

// Global because the assert handler is a plain function with nowhere to keep state. SetUp zeroes
// it once per test, so a test that loops has to compare with a value read earlier in the same
// pass.
int g_asserts = 0;
// It counts and returns, so the code under test runs on after a failed assert and the test can
// still check what the call gives back.
void countAssert(const char*, int) {
    ++g_asserts;
}

// Every object is copied unless told otherwise; a reused object stands for itself.
class ScriptedStateManager : public TDefaultCopyStateManager {
  public:
    // Keyed by object address and not owning. An object without an entry is copied, so a test
    // lists only its exceptions.
    std::unordered_map<const TRepositObject*, TCopyOption> options;
    TCopyOption getCopyOption(const TRepositObject* object) override {
        auto found = options.find(object);
        return found == options.end() ? TDeepCopy::OptCopied : found->second;
    }
    // Gives the same answer as getCopyOption, so one entry works whether the object is asked about
    // as a source or as the target of a replace.
    TCopyOption getTargetObjectCopyOption(const TRepositObject* object) override {
        auto found = options.find(object);
        return found == options.end() ? TDeepCopy::OptCopied : found->second;
    }
    // References inside a copy are resolved through the copy state. For a reused object this
    // returns the original, so a copied instance can go on pointing at a definition that was not
    // copied; other objects go to the base class's lookup.
    TRepositObject* getNewObject(TRepositObject* object) override {
        if (getCopyOption(object) == TDeepCopy::OptReused) return object;
        return TDefaultCopyStateManager::getNewObject(object);
    }
};

class MapCopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The handler is shared by the whole process, so the old one is kept here and put back in
        // TearDown; otherwise later tests would go on counting into g_asserts.
        m_previousHandler = qvSetAssertHandler(&countAssert);
        g_asserts = 0;
        repository.useSequences(1000);
        // 42 is the folder number the id tests expect after a rekey. It differs from the 3 that
        // makeMapping sets, so a changed folder can be told from an untouched one.
        repository.setProjId(42);
        manager = new ScriptedStateManager;
        engine.setCopyStateManager(manager);
        engine.setSourceRepository(&repository);
        // Source and target are the same repository here. Tests that loop build an engine of their
        // own for each pass, so that copies registered in one pass cannot be found in the next.
        engine.setTargetRepository(&repository);
    }
    void TearDown() override { qvSetAssertHandler(m_previousHandler); }

    std::unique_ptr<TLoaderMapping> makeMapping(const char16_t* name, uint32_t id) {
        auto mapping = std::make_unique<TLoaderMapping>(name, id);
        mapping->changeReposit(&repository);
        mapping->setSubjectId(3);
        return mapping;
    }
    // A definition of its own for the instance, held by the mapping.
    template <class K = TWidgetInstance>
    K* place(TLoaderMapping& mapping, uint32_t id, const char16_t* name, uint32_t definitionId,
             uint32_t type = kMapCopyExpression, int reusable = 0) {
        // The definition takes the same name as its instance. The copy test relies on this to see
        // that each copied instance is still paired with the right definition.
        auto* definition = new TRepWidget(name, definitionId, type, reusable);
        definition->changeReposit(&repository);
        // The cast picks the add overload for definitions, which puts the object into
        // m_usedObjects; the instance goes into m_widgetInstances through another overload.
        mapping.add(static_cast<TRepTable*>(definition));
        return placeOn<K>(mapping, id, name, definition);
    }
    template <class K = TWidgetInstance>
    K* placeOn(TLoaderMapping& mapping, uint32_t id, const char16_t* name, TRepTable* definition) {
        // The definition is only linked, not added, so the caller must have added it to the
        // mapping already. Calling this twice with one definition gives two instances that share
        // it. The returned pointer is good only while the mapping lives.
        auto* instance = new K;
        instance->setWidget(definition);
        instance->setMapping(&mapping);
        instance->setInstanceId(id);
        instance->setInstanceName(QvUString(name));
        instance->changeReposit(&repository);
        mapping.add(instance);
        return instance;
    }
    // The engine's cleanup after a failed copy: the copies it registered are freed.
    void freeRegisteredCopies() {
        RWTPtrOrderedVector<TRepositObject> copies(8);
        manager->getCopiedObjectList(copies);
        copies.clearAndDestroy();
    }

    // Declared before the engine and therefore destroyed after it, since the engine is given its
    // address in SetUp.
    TRefRepository repository;
    TDeepCopy engine;
    ScriptedStateManager* manager = nullptr;  // owned by the engine

  private:
    QvAssertHandler m_previousHandler = nullptr;
};

// Takes ownership of the result of createDeepCopy. A null result passes through as an empty
// pointer without a failure, which a test of a failing copy needs; an object of another type fails
// the expectation.
std::unique_ptr<TLoaderMapping> asMapping(TRepositObject* object) {
    auto* mapping = dynamic_cast<TLoaderMapping*>(object);
    EXPECT_EQ(mapping != nullptr, object != nullptr);
    return std::unique_ptr<TLoaderMapping>(mapping);
}

// ---- copy ----

TEST_F(MapCopyTest, AShallowCopyHasTheFieldsAndShortcutButNoContents) {
    auto source = makeMapping(u"M_SALES", 10);
    source->setDescription(QvUString(u"daily"));
    source->m_profileMapping = 3;
    auto* shortcut = new TRepShortCut;
    shortcut->m_objectId = 10;
    shortcut->m_name = QvUString(u"SC");
    shortcut->changeReposit(&repository);
    source->setShortcutObject(shortcut);
    // Gives the source one instance and one definition, so that the empty lists checked at the end
    // show they were left out and not merely absent.
    place(*source, 1, u"EXP", 20);

    // Flag 8 asks for the shallow form: the mapping's own fields and its shortcut, without
    // instances or definitions.
    auto copy = asMapping(source->createDeepCopy(8, &engine));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getName(), QvUString(u"M_SALES"));
    EXPECT_EQ(copy->getDescription(), QvUString(u"daily"));
    EXPECT_EQ(copy->m_profileMapping, 3);
    ASSERT_NE(copy->getShortcutObject(), nullptr);
    // The shortcut must be a second object with equal contents, because source and copy are
    // destroyed separately.
    EXPECT_NE(copy->getShortcutObject(), shortcut);
    EXPECT_EQ(copy->getShortcutObject()->m_name, QvUString(u"SC"));
    EXPECT_TRUE(copy->m_widgetInstances.isEmpty());
    EXPECT_TRUE(copy->m_usedObjects.isEmpty());
}

TEST_F(MapCopyTest, ACopySurvivesItsSourceWithItsOwnInstancesDefinitionsAndRecords) {
    auto source = makeMapping(u"M", 10);
    // The date the two programs below are measured against. ZPROG, at 01/06 08:00, is later and
    // stays valid in the copy; ZOLD, at 01/01 08:00, is earlier and comes out with isValid() equal
    // to 0.
    source->setLastSaved(QvUString(u"01/05/2024 12:00:00"));
    place(*source, 1, u"EXP_A", 20);
    place(*source, 2, u"EXP_B", 21);
    auto* variable = new TMapVariable;
    variable->m_mappingId = 10;
    source->m_variables.append(variable);
    auto* program = new TERPProgramInfo;
    program->m_name = QvUString(u"ZPROG");
    program->m_installTime = QvUString(u"01/06/2024 08:00:00");
    source->m_erpPrograms.append(program);
    auto* stale = new TERPProgramInfo;
    stale->m_name = QvUString(u"ZOLD");
    stale->m_installTime = QvUString(u"01/01/2024 08:00:00");
    source->m_erpPrograms.append(stale);
    source->m_targetInfo.append(new TMapTargetInfo);

    auto copy = asMapping(source->createDeepCopy(0, &engine));
    ASSERT_NE(copy, nullptr);
    // The source goes before anything is checked, so an instance, definition or record still
    // shared with it would now be a dangling pointer.
    source.reset();

    ASSERT_EQ(copy->m_widgetInstances.entries(), 2u);
    ASSERT_EQ(copy->m_usedObjects.entries(), 2u);
    for (TWidgetInstance* instance : copy->m_widgetInstances) {
        EXPECT_EQ(instance->getMapping(), copy.get());
        ASSERT_NE(instance->getWidget(), nullptr);
        // Compares pointers, not names: the instance has to use a definition held by the copy
        // itself.
        EXPECT_TRUE(copy->m_usedObjects.contains(instance->getWidget()));
        // Both carry the name given in place(), so EXP_A linked to the definition of EXP_B would
        // show up here.
        EXPECT_EQ(instance->getWidget()->getDispName(), instance->getInstanceName());
    }
    EXPECT_EQ(copy->m_variables.entries(), 1u);
    EXPECT_EQ(copy->m_targetInfo.entries(), 1u);
    ASSERT_EQ(copy->m_erpPrograms.entries(), 2u);
    // A program generated before the source's last save is no longer current.
    EXPECT_EQ(dynamic_cast<TERPProgramInfo*>(copy->m_erpPrograms[0])->isValid(), 1);
    EXPECT_EQ(dynamic_cast<TERPProgramInfo*>(copy->m_erpPrograms[1])->isValid(), 0);
}

TEST_F(MapCopyTest, EachUseOfAMappletGetsItsOwnTransformationOnlyWhenAsked) {
    // With 0 the two instances share one copied mapplet; with 0x10 each instance gets a copy of
    // its own.
    for (uint32_t flags : {0u, 0x10u}) {
        SCOPED_TRACE(flags);
        TDeepCopy copyEngine;
        copyEngine.setCopyStateManager(new ScriptedStateManager);
        copyEngine.setTargetRepository(&repository);
        auto source = makeMapping(u"M", 10);
        auto* mapplet = new TMappletWidget;
        mapplet->m_objectId = 30;
        mapplet->changeReposit(&repository);
        // The mapplet's inner mapping. The checks at the end want a different, non-null inner
        // mapping in each copied mapplet, so the copy must go down into it and not just carry the
        // pointer over.
        auto* inner = new TLoaderMapping(u"MPLT", 31);
        inner->changeReposit(&repository);
        mapplet->adoptMapping(inner);
        source->add(static_cast<TRepTable*>(mapplet));
        // Two instances on one definition: the source holds a single mapplet, so a second one in
        // the copy can only come from the flag.
        placeOn<TMappletInstance>(*source, 1, u"USE_1", mapplet);
        placeOn<TMappletInstance>(*source, 2, u"USE_2", mapplet);

        auto copy = asMapping(source->createDeepCopy(flags, &copyEngine));
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->m_widgetInstances.entries(), 2u);
        TRepTable* first = copy->m_widgetInstances[0]->getWidget();
        TRepTable* second = copy->m_widgetInstances[1]->getWidget();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(first, mapplet);
        // Traced through both passes: flags 0 gives first == second and one used object, flags
        // 0x10 gives two different pointers and two used objects.
        EXPECT_EQ(first == second, flags == 0);
        EXPECT_EQ(copy->m_usedObjects.entries(), flags == 0 ? 1u : 2u);
        for (TRepTable* widget : copy->m_usedObjects) {
            EXPECT_EQ(widget->getObjectType(), kMappletType);
            ASSERT_NE(dynamic_cast<TMappletWidget*>(widget)->getMapping(), nullptr);
            EXPECT_NE(dynamic_cast<TMappletWidget*>(widget)->getMapping(), inner);
        }
    }
}

TEST_F(MapCopyTest, AQualifierSourceThatIsNotCopiedIsLeftOutOnlyWhenTolerated) {
    // With 0x10000 the copy goes through and drops the missing source; with 0 the same mapping
    // makes the copy fail. Only the flag differs between the passes.
    for (uint32_t flags : {0x10000u, 0u}) {
        SCOPED_TRACE(flags);
        TDeepCopy copyEngine;
        auto* states = new ScriptedStateManager;
        copyEngine.setCopyStateManager(states);
        copyEngine.setTargetRepository(&repository);
        auto source = makeMapping(u"M", 10);
        auto* dbd = new TRepDBD;
        dbd->m_objectId = 50;
        auto* table = new TRepSource;
        table->m_objectId = 51;
        // The source definition and its DBD point at each other, so both links have to be set.
        dbd->setSource(table);
        table->setDBD(dbd);
        source->add(dbd);
        source->add(static_cast<TRepTable*>(table));
        auto* kept = placeOn<TSourceInstance>(*source, 1, u"SRC_KEPT", table);
        auto* dropped = placeOn<TSourceInstance>(*source, 2, u"SRC_DROPPED", table);
        auto* qualifier = place<TDataSrcQualInstance>(*source, 3, u"SQ", 60, 3);
        // The qualifier refers to its sources by pointer, so the copy has to turn each entry into
        // the matching new instance. The second entry will have none.
        qualifier->insertSource(kept);
        qualifier->insertSource(dropped);
        // Only the definition is reused. The instances on it keep the default option, so SRC_KEPT
        // still becomes a new instance that points at the old table.
        states->options[table] = TDeepCopy::OptReused;
        // A deleted instance is not copied, though the qualifier still lists it.
        dropped->setDeleted(1);

        // Read in each pass because the counter is not reset between them; only asserts raised by
        // this copy should count.
        const int before = g_asserts;
        auto copy = asMapping(source->createDeepCopy(flags, &copyEngine));
        if (flags == 0) {
            EXPECT_EQ(copy, nullptr);
            EXPECT_GT(g_asserts, before);
            // A failed copy returns null, so no mapping owns the objects made before the failure.
            // The state manager still lists them, and they are freed through that list.
            RWTPtrOrderedVector<TRepositObject> copies(8);
            states->getCopiedObjectList(copies);
            copies.clearAndDestroy();
            continue;
        }
        ASSERT_NE(copy, nullptr);
        auto* copiedQualifier = dynamic_cast<TDataSrcQualInstance*>(copy->getWidgetInstance(3));
        ASSERT_NE(copiedQualifier, nullptr);
        ASSERT_EQ(copiedQualifier->getSourceInstances().entries(), 1u);
        // The remaining entry must be the copy's own instance 1 and not the source's; the next
        // check confirms that the two differ.
        EXPECT_EQ(copiedQualifier->getSourceInstances()[0], copy->getWidgetInstance(1));
        EXPECT_NE(copy->getWidgetInstance(1), kept);
        EXPECT_EQ(copy->getWidgetInstance(2), nullptr);
        // The source definition and its DBD were reused: they stay the source mapping's.
        EXPECT_EQ(copy->m_dbdList.entries(), 1u);
        // Both mappings now hold the table, and each would free it when destroyed, so it is taken
        // out of the copy first. Counting down keeps removeAt from shifting entries not yet
        // visited, and the test before the decrement makes the unsigned index stop at zero.
        for (size_t i = copy->m_usedObjects.entries(); i-- > 0;)
            if (copy->m_usedObjects[i] == table) copy->m_usedObjects.removeAt(i);
        // Drops the pointers without deleting the DBD, which the source mapping still holds.
        copy->m_dbdList.clear();
    }
}

// ---- replace ----

struct ReplaceCase {
    const char* label;
    // Bit 2 pairs instances by id instead of by name and type; bit 4 added to it replaces the
    // definitions in place.
    uint32_t flags;
    // True if the target's definition objects themselves must survive, checked by address.
    bool keepsTargetWidgets;
    // The value expected in m_programInfoPending after the replace; only the plain case sets it.
    int pending;
};

TEST_F(MapCopyTest, ReplacePairsInstancesByNameAndTypeOrById) {
    // Built once for both passes, so a replace must leave its source intact.
    auto source = makeMapping(u"M", 10);
    place(*source, 1, u"exp_a", 20);
    place(*source, 2, u"NEW_ONE", 21);
    for (bool byId : {false, true}) {
        SCOPED_TRACE(byId);
        TDeepCopy copyEngine;
        auto* states = new ScriptedStateManager;
        copyEngine.setCopyStateManager(states);
        copyEngine.setTargetRepository(&repository);
        auto target = makeMapping(u"M", 77);
        // By name the first pairs with exp_a; by id the target's instance 2 pairs with NEW_ONE.
        TWidgetInstance* sameName = place(*target, 5, u"EXP_A", 90);
        TWidgetInstance* sameId = place(*target, 2, u"OTHER", 91);
        // The entry is for the target; the source and its contents stay at the default and are
        // copied.
        states->options[target.get()] = TDeepCopy::OptReplaced;

        ASSERT_EQ(target->replaceObject(source.get(), byId ? 2 : 0, &copyEngine), 1);
        ASSERT_EQ(target->m_widgetInstances.entries(), 2u);
        TWidgetInstance* kept = byId ? sameId : sameName;
        EXPECT_TRUE(target->m_widgetInstances.contains(kept));
        // The target's object survives but takes the source's name: by name EXP_A becomes exp_a,
        // which also shows that pairing ignores case, and by id OTHER becomes NEW_ONE.
        EXPECT_EQ(kept->getInstanceName(), QvUString(byId ? u"NEW_ONE" : u"exp_a"));
        EXPECT_EQ(kept->getMapping(), target.get());
        // Contents come from the source, identity does not: the id stays 77 and does not become
        // the source's 10.
        EXPECT_EQ(target->getMappingId(), 77u);
        for (TWidgetInstance* instance : target->m_widgetInstances) {
            ASSERT_NE(instance->getWidget(), nullptr);
            EXPECT_TRUE(target->m_usedObjects.contains(instance->getWidget()));
        }
        // The definition no instance uses any more stays, marked deleted, for the next save.
        size_t deleted = 0;
        for (TRepTable* widget : target->m_usedObjects) deleted += widget->isDeleted() ? 1 : 0;
        EXPECT_EQ(deleted, 1u);
    }
}

TEST_F(MapCopyTest, AReplaceInPlaceKeepsTheTargetsTransformationsAndSetsNoPendingPrograms) {
    const ReplaceCase cases[] = {
        {"in place by id", 4 | 2, true, 0},
        {"by id", 2, false, 0},
        {"plain", 0, false, 1},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.label);
        TDeepCopy copyEngine;
        auto* states = new ScriptedStateManager;
        copyEngine.setCopyStateManager(states);
        copyEngine.setTargetRepository(&repository);
        // Source and target get the same mapping, instance and definition ids and the same names,
        // so the instances pair up in all three cases and only the flags make a difference.
        auto source = makeMapping(u"M", 10);
        place(*source, 1, u"EXP", 20);
        auto target = makeMapping(u"M", 10);
        place(*target, 1, u"EXP", 20);
        // A copy of the pointer list, since the replace may change the target's own. The old
        // pointers are only compared afterwards, never followed.
        const RWTValOrderedVector<TRepTable*> before = target->m_usedObjects;
        states->options[target.get()] = TDeepCopy::OptReplaced;

        ASSERT_EQ(target->replaceObject(source.get(), c.flags, &copyEngine), 1);
        EXPECT_EQ(target->m_programInfoPending, c.pending);
        if (c.keepsTargetWidgets) {
            ASSERT_EQ(target->m_usedObjects.entries(), before.entries());
            EXPECT_EQ(target->m_usedObjects[0], before[0]);
            EXPECT_FALSE(target->m_usedObjects[0]->isDeleted());
        }
        ASSERT_EQ(target->m_widgetInstances.entries(), 1u);
        EXPECT_EQ(target->m_widgetInstances[0]->getWidget(), target->m_usedObjects[0]);
    }
}

// Install times are not carried over. A program at or after the source's last save is set five
// seconds after the target's save, an earlier one five seconds before it, so current and outdated
// programs keep their standing against the new date.
TEST_F(MapCopyTest, ReplacedProgramsAreDatedAroundTheTargetsLastSave) {
    auto source = makeMapping(u"M", 10);
    auto addProgram = [&](const char16_t* name, const char16_t* time) {
        auto* program = new TERPProgramInfo;
        program->m_name = QvUString(name);
        program->m_installTime = QvUString(time);
        source->m_erpPrograms.append(program);
    };
    addProgram(u"AFTER", u"01/06/2024 08:00:00");
    addProgram(u"BEFORE", u"01/01/2024 08:00:00");
    addProgram(u"ON_SAVE", u"01/05/2024 12:00:00");
    auto target = makeMapping(u"M", 10);

    // The first date is the source's last save, the second the target's. With the target at
    // 10:00:00, AFTER becomes 10:00:05 and BEFORE 09:59:55. ON_SAVE equals the source's save
    // exactly and counts as current, so it also becomes 10:00:05.
    ASSERT_EQ(target->replaceERPProgramInfo(source.get(), QvUString(u"01/05/2024 12:00:00"),
                                            QvUString(u"01/10/2024 10:00:00"), 0, nullptr),
              1);
    ASSERT_EQ(target->m_erpPrograms.entries(), 3u);
    auto timeOf = [&](size_t i) {
        return dynamic_cast<TERPProgramInfo*>(target->m_erpPrograms[i])->m_installTime;
    };
    EXPECT_EQ(timeOf(0), QvUString(u"01/10/2024 10:00:05"));
    EXPECT_EQ(timeOf(1), QvUString(u"01/10/2024 09:59:55"));
    EXPECT_EQ(timeOf(2), QvUString(u"01/10/2024 10:00:05"));
}

TEST_F(MapCopyTest, ACopyWithinOneRepositoryLeavesProgramsBehindAndSaysSoOnce) {
    auto source = makeMapping(u"M", 10);
    // Two programs, so that a message for each program would give four hits below and not two.
    for (const char16_t* name : {u"P1", u"P2"}) {
        auto* program = new TERPProgramInfo;
        program->m_name = QvUString(name);
        source->m_erpPrograms.append(program);
    }
    zostrstream messages;
    engine.setMessageStream(&messages);
    auto copied = makeMapping(u"M", 11);
    ASSERT_EQ(copied->copyERPProgramInfo(source.get(), 0x2000000, &engine), 1);
    auto replaced = makeMapping(u"M", 12);
    // The dates can be empty because no program is written with this flag. The call still returns
    // 1: leaving programs behind is not a failure.
    ASSERT_EQ(replaced->replaceERPProgramInfo(source.get(), QvUString(), QvUString(), 0x2000000, &engine), 1);

    EXPECT_TRUE(copied->m_erpPrograms.isEmpty());
    EXPECT_TRUE(replaced->m_erpPrograms.isEmpty());
    const std::string text = messages.str().toUtf8();
    size_t count = 0;
    // Counts the places where 60016 occurs in the message text. Searching again from one past the
    // last hit keeps the loop from finding the same place for ever.
    for (size_t at = text.find("60016"); at != std::string::npos; at = text.find("60016", at + 1)) ++count;
    EXPECT_EQ(count, 2u);  // one for each call
}

// ---- ids ----

TEST_F(MapCopyTest, AReusedMappingKeepsEveryId) {
    auto mapping = makeMapping(u"M", 10);
    place(*mapping, 1, u"EXP", 20);
    manager->options[mapping.get()] = TDeepCopy::OptReused;
    // Registers 99 as the new id for 10. The id would be there to take, so keeping 10 shows that
    // the reuse option wins over the registered pair.
    engine.addIds(12, 10, 99, 0, 0);
    // Returns 0 here, where a mapping that does take new ids returns 1.
    EXPECT_EQ(mapping->setIds(&engine, 0), 0);
    EXPECT_EQ(mapping->getMappingId(), 10u);
    EXPECT_EQ(mapping->getSubjectId(1), 3u);
}

TEST_F(MapCopyTest, OwnIdsOnlySetsTheMappingIdFolderAndShortcut) {
    for (bool withShortcut : {false, true}) {
        SCOPED_TRACE(withShortcut);
        TDeepCopy copyEngine;
        copyEngine.setCopyStateManager(new ScriptedStateManager);
        copyEngine.setTargetRepository(&repository);
        auto mapping = makeMapping(u"M", 10);
        TWidgetInstance* instance = place(*mapping, 1, u"EXP", 20);
        auto* variable = new TMapVariable;
        variable->m_mappingId = 10;
        mapping->m_variables.append(variable);
        auto* program = new TERPProgramInfo;
        program->m_mappingId = 10;
        // Matches the mapping's old id and folder, so a program that was rekeyed by mistake would
        // show a change in either field.
        program->m_folderId = 3;
        mapping->m_erpPrograms.append(program);
        if (withShortcut) {
            auto* shortcut = new TRepShortCut;
            // The shortcut starts with the mapping's own id, 10, and has to follow it to 77.
            shortcut->m_objectId = 10;
            shortcut->changeReposit(&repository);
            mapping->setShortcutObject(shortcut);
        }
        copyEngine.addIds(12, 10, 77, 0, 0);

        // With 0x800 the new id reaches the mapping, its variables and its shortcut. Instances,
        // definitions and program records keep what they had.
        ASSERT_EQ(mapping->setIds(&copyEngine, 0x800), 1);
        EXPECT_EQ(mapping->getMappingId(), 77u);
        EXPECT_EQ(variable->m_mappingId, 77u);
        if (withShortcut) {
            EXPECT_EQ(mapping->getShortcutObject()->m_objectId, 77u);
            // The folder change lands on the shortcut if there is one, and the mapping stays in
            // folder 3. Without a shortcut the mapping itself moves to 42.
            EXPECT_EQ(mapping->getShortcutObject()->m_subjectId, 42u);
            EXPECT_EQ(mapping->getShortcutObject()->m_referenceType, TRepShortCut::REF_LOCAL);
            EXPECT_EQ(mapping->getSubjectId(1), 3u);
        } else {
            EXPECT_EQ(mapping->getSubjectId(1), 42u);
        }
        EXPECT_EQ(instance->getObjectId(), 1u);
        EXPECT_EQ(mapping->m_usedObjects[0]->getObjectId(), 20u);
        EXPECT_EQ(program->m_mappingId, 10u);
        EXPECT_EQ(program->m_folderId, 3u);
    }
}

TEST_F(MapCopyTest, MQAssociationsFollowTheNewInstanceIdsOrBecomeZero) {
    // The state after ids were handed out: the mapping is already 77 and its instances are 11 to
    // 13, while the associations set below still name the old instance ids 1 and 2.
    auto mapping = makeMapping(u"M", 77);
    TWidgetInstance* partner = place(*mapping, 11, u"SQ", 20, 3);
    auto* partnerDefinition = dynamic_cast<TRepWidget*>(partner->getWidget());
    auto* linked = place<TMQDSQInstance>(*mapping, 12, u"MQ_LINKED", 21, kMQQualifier);
    linked->setAssociatedInstanceId(1);
    auto* orphan = place<TMQDSQInstance>(*mapping, 13, u"MQ_ORPHAN", 22, kMQQualifier);
    orphan->setAssociatedInstanceId(2);
    engine.addIds(12, 10, 77, 0, 0);
    // Records that instance 1 of old mapping 10 is now 11. Old instance 2 gets no such entry on
    // purpose.
    engine.addSubSequenceId(12, 10, 4444, 1, 11);

    ASSERT_EQ(mapping->rekeyMQAssociations(&engine), 1);
    EXPECT_EQ(linked->getAssociatedInstanceId(), 11u);
    // The link is written from both ends: MQ_LINKED goes from 1 to 11, and the definition of
    // instance 11 receives 12, the id of MQ_LINKED.
    EXPECT_EQ(partnerDefinition->m_mqSourceQualifierId, 12u);
    // Old id 2 cannot be translated, so it is cleared; left alone, it could name an unrelated
    // instance under the new numbering.
    EXPECT_EQ(orphan->getAssociatedInstanceId(), 0u);
}

TEST_F(MapCopyTest, AQualifierNoMQQualifierClaimsLosesItsStaleAssociation) {
    auto mapping = makeMapping(u"M", 77);
    TWidgetInstance* qualifier = place(*mapping, 1, u"SQ", 20, 3);
    auto* definition = dynamic_cast<TRepWidget*>(qualifier->getWidget());
    // A back reference from earlier, with no MQ qualifier in the mapping to account for it. The
    // rekey must clear such values as well as fill in new ones.
    definition->m_mqSourceQualifierId = 9;
    engine.addIds(12, 10, 77, 0, 0);
    ASSERT_EQ(mapping->rekeyMQAssociations(&engine), 1);
    EXPECT_EQ(definition->m_mqSourceQualifierId, 0u);
}

// ---- links ----

TEST_F(MapCopyTest, ANewDependencyIsOneRecordAtEachEndAndIsNotAddedTwice) {
    auto mapping = makeMapping(u"M", 10);
    TWidgetInstance* a = place(*mapping, 1, u"A", 20);
    TWidgetInstance* b = place(*mapping, 2, u"B", 21);
    auto* from = new TWidgetField;
    from->m_fieldId = 7;
    dynamic_cast<TRepWidget*>(a->getWidget())->addField(from);
    auto* to = new TWidgetField;
    to->m_fieldId = 8;
    dynamic_cast<TRepWidget*>(b->getWidget())->addField(to);

    // The second round asks for the same link again. It must return 1 too, although nothing is
    // added, so callers need not check for an existing link first.
    for (int round = 0; round < 2; ++round) EXPECT_EQ(mapping->addNewDependency(a, b, from, to), 1);
    ASSERT_EQ(a->getDependencies()->entries(), 1u);
    ASSERT_EQ(b->getDependencies()->entries(), 1u);
    // One link is two records: this one in the list of the instance it leaves, the other in the
    // list of the instance it enters, each reaching the other through getPeer().
    TWidgetDependency* leaving = (*a->getDependencies())[0];
    TWidgetDependency* entering = (*b->getDependencies())[0];
    EXPECT_EQ(leaving->getPeer(), entering);
    EXPECT_EQ(entering->getPeer(), leaving);
    EXPECT_EQ(leaving->m_fromInstanceId, 1u);
    EXPECT_EQ(leaving->m_toFieldId, 8u);
    // The record at B's end also knows the field at A's end, as a pointer and not just as id 7.
    EXPECT_EQ(entering->getFromField(), from);
}

}  // namespace
