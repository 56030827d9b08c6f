// The mapping object: ownership, mapplet status, containers, ids and fetching children.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapopt.h"
#include "reposit/mappings/tmaptarg.h"
#include "reposit/object/tobjtype.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// Counts its deletions.
template <class T>
class Counted : public T {
  public:
    // The counter must outlive the object, because the destructor writes through the pointer. The
    // remaining arguments go unchanged to the constructor of T, so any base can be counted.
    template <class... A>
    explicit Counted(int* deletions, A&&... args) : T(std::forward<A>(args)...), m_deletions(deletions) {}
    // Counts heap objects deleted through a base pointer and stack objects leaving scope alike, so
    // a test must read the counter before its own locals go.
    ~Counted() override { ++*m_deletions; }
    int* m_deletions;
};

// With no instances at all the collecting calls answer null rather than an empty list, so callers
// must check the pointer before reading it.
TEST(Mapping, AnEmptyMappingCollectsNothingAndStartsIdsAtOne) {
    TLoaderMapping mapping(u"m_empty", 5);
    EXPECT_EQ(mapping.getAllInstances(5), nullptr);
    EXPECT_EQ(mapping.getAllInstanceIds(5), nullptr);
    EXPECT_EQ(mapping.listAllInstances(5), nullptr);
    EXPECT_EQ(mapping.getAllDBDs(), nullptr);
    EXPECT_EQ(mapping.getAllWidgets(5), nullptr);
    // Recomputing over no instances gives 0, and the next id is one above that, so 0 is never
    // handed out here.
    mapping.setHighestInstanceId();
    EXPECT_EQ(mapping.getHighestInstanceId(), 0u);
    EXPECT_EQ(mapping.nextInstanceId(), 1u);
    EXPECT_EQ(mapping.nextHighestWidgetId(), 1u);
    EXPECT_EQ(mapping.getObjectTypeName(), QvUString(u"mapping"));
    EXPECT_EQ(mapping.getMappingId(), 5u);
    EXPECT_EQ(mapping.getId(), 5u);
    EXPECT_EQ(mapping.isValid(), 1u);
    EXPECT_EQ(mapping.init(), 0);
}

// The highest id in the list is 9, so the first answer is 10. The second is 11 although nothing
// was added in between: the mapping remembers what it handed out and does not just scan the list
// again.
TEST(Mapping, TransformationIdsContinueAfterTheHighestInTheList) {
    TLoaderMapping mapping;
    mapping.add(new TRepWidget(u"a", 5, 5, 1));
    mapping.add(new TRepWidget(u"b", 9, 9, 1));
    EXPECT_EQ(mapping.nextHighestWidgetId(), 10u);
    EXPECT_EQ(mapping.nextHighestWidgetId(), 11u);
}

TEST(Mapping, AddRefusesEqualDefinitionsAndInstancesButNotASecondDBDObject) {
    TLoaderMapping mapping;
    auto* widget = new TRepWidget(u"a", 5, 5, 1);
    EXPECT_EQ(mapping.add(widget), 1);
    // Same id and type under another name: the name does not make a definition different. The
    // refused object stays with the caller, which is why it can live on the stack.
    TRepWidget same(u"a2", 5, 5, 1);
    EXPECT_EQ(mapping.add(&same), 0);
    EXPECT_EQ(mapping.m_usedObjects.entries(), 1u);
    EXPECT_EQ(mapping.getWidget(5, 5), widget);
    // The id alone is not enough; the type has to match as well.
    EXPECT_EQ(mapping.getWidget(5, 6), nullptr);

    auto* first = new TRepDBD;
    first->m_objectId = 3;
    auto* second = new TRepDBD;
    second->m_objectId = 3;
    EXPECT_EQ(mapping.add(first), 1);
    EXPECT_EQ(mapping.add(second), 1);  // DBDs are told apart by identity
    EXPECT_EQ(mapping.add(first), 0);
    std::unique_ptr<RWTValOrderedVector<uint32_t>> ids(mapping.getAllDBDIds());
    ASSERT_NE(ids, nullptr);
    // Both DBDs are held, but they share id 3 and the id list names it once. The look-up by id
    // below answers with the one added first.
    EXPECT_EQ(ids->entries(), 1u);
    EXPECT_EQ(mapping.getDBD(3), first);

    auto* a = new TExpressionInstance;
    a->setInstanceId(4);
    EXPECT_EQ(mapping.add(a), 1);
    TExpressionInstance twin;
    twin.setInstanceId(4);
    EXPECT_EQ(mapping.add(&twin), 0);
    auto* b = new TFilterInstance;
    b->setInstanceId(4);
    EXPECT_EQ(mapping.add(b), 1);  // another class is another instance
    // Copies and reads change a held instance's id in place: the check sees the id it has now.
    a->setInstanceId(9);
    auto* moved = new TExpressionInstance;
    moved->setInstanceId(9);
    // The expression added with id 4 now carries 9, so this one is its equal and is refused. A
    // check against the ids noted at the time of adding would let it in.
    const int tookMoved = mapping.add(moved);
    EXPECT_EQ(tookMoved, 0);
    // A refused object still belongs to the test and must be freed here; an accepted one belongs
    // to the mapping, and deleting it would free it twice.
    if (tookMoved == 0) delete moved;
    auto* freed = new TExpressionInstance;
    freed->setInstanceId(4);
    EXPECT_EQ(mapping.add(freed), 1);  // the filter keeps id 4, but it is another class
    EXPECT_EQ(mapping.add(new TMapTargetInfo(5, 4, 7, 2)), 1);
    // All four values agree with the row just added, so it counts as a duplicate even though it is
    // a different object.
    TMapTargetInfo sameInfo(5, 4, 7, 2);
    EXPECT_EQ(mapping.add(&sameInfo), 0);
}

// Removal matches by class and id, not by address, and deletes the object found in the list. The
// probe lives on the stack, so its own count is added only after the checks, and the 1 seen below
// is the listed instance.
TEST(Mapping, RemovingAnEqualUnlistedInstanceDeletesTheListedOne) {
    int deletions = 0;
    TLoaderMapping mapping;
    auto* listed = new Counted<TExpressionInstance>(&deletions);
    listed->setInstanceId(3);
    mapping.add(listed);
    Counted<TExpressionInstance> probe(&deletions);
    probe.setInstanceId(3);
    EXPECT_EQ(mapping.remove(&probe), 1);
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(mapping.getWidgetInstance(3), nullptr);
    // Nothing equal is left, so the second call reports 0 and deletes nothing.
    EXPECT_EQ(mapping.remove(&probe), 0);
    EXPECT_EQ(probe.getObjectId(), 3u);  // the argument is untouched
}

TEST(Mapping, AnInstanceIsFoundByIdJustAddedAndAfterTheListChangesElsewhere) {
    TLoaderMapping mapping;
    std::vector<TExpressionInstance*> made;
    for (uint32_t id = 1; id <= 6; ++id) {
        auto* e = new TExpressionInstance;
        e->setInstanceId(id);
        ASSERT_EQ(mapping.add(e), 1);
        made.push_back(e);
        // Asking after every add, for the newest id and for the first, shows that an answer
        // prepared before the list grew does not hide the new entry or lose an old one.
        EXPECT_EQ(mapping.getWidgetInstance(id), e) << id;
        EXPECT_EQ(mapping.getWidgetInstance(1), made[0]) << id;
    }
    // Another class under a held id: the first listed answers.
    auto* filter = new TFilterInstance;
    filter->setInstanceId(3);
    ASSERT_EQ(mapping.add(filter), 1);
    EXPECT_EQ(mapping.getWidgetInstance(3), made[2]);
    // Taken out from the middle: the later ones move up and are still found.
    EXPECT_EQ(mapping.remove(made[1]), 1);
    EXPECT_EQ(mapping.getWidgetInstance(2), nullptr);
    EXPECT_EQ(mapping.getWidgetInstance(6), made[5]);
    // The expression with id 3 was listed before the filter and hid it. Once it is gone, the
    // filter answers for that id.
    EXPECT_EQ(mapping.remove(made[2]), 1);
    EXPECT_EQ(mapping.getWidgetInstance(3), filter);
    auto* late = new TExpressionInstance;
    late->setInstanceId(7);
    ASSERT_EQ(mapping.add(late), 1);
    EXPECT_EQ(mapping.getWidgetInstance(7), late);
    EXPECT_EQ(mapping.getWidgetInstance(99), nullptr);
    // Ids 2 and 3 are left out because removal deleted those expressions and their pointers in the
    // vector no longer point to anything. The index is id - 1, since the ids were given from 1
    // upwards.
    for (uint32_t id : {1u, 4u, 5u, 6u}) EXPECT_EQ(mapping.getWidgetInstance(id), made[id - 1]) << id;
}

// The name look-up answers as a walk of the list would, whatever changed the names, the types or
// the list since it last answered.
TEST(Mapping, AnInstanceIsFoundByNameAfterRenamesRetypesRemovalsAndListChanges) {
    TLoaderMapping mapping;
    const uint32_t expression = 5, filtering = 6;
    auto make = [&](auto* instance, uint32_t id, const char16_t* name) {
        // The type number is set by hand from the class, since look-ups by name compare this
        // number. It is set together with the id and name before adding, so the instance enters
        // the list complete.
        instance->setObjectType(dynamic_cast<TFilterInstance*>(instance) != nullptr ? filtering : expression);
        instance->setInstanceId(id);
        instance->setInstanceName(name);
        EXPECT_EQ(mapping.add(instance), 1) << id;
        return instance;
    };
    auto* first = make(new TExpressionInstance, 1, u"Exp_Total");
    auto* filter = make(new TFilterInstance, 2, u"Exp_Total");  // the same name, another type
    // Adding does not refuse an equal name: the three differ in id or class, which is all it
    // compares. The name look-up then has to choose between them.
    auto* twin = make(new TExpressionInstance, 3, u"EXP_TOTAL");

    // Case folded; the first listed answers; the type tells the same name apart.
    EXPECT_EQ(mapping.findInstanceByName(u"exp_total", expression), first);
    EXPECT_EQ(mapping.findInstanceByName(u"exp_total", filtering), filter);
    EXPECT_EQ(mapping.findInstanceByName(u"exp_totals", expression), nullptr);

    // Renamed in memory, by each setter: the old name is free and the new one taken at once.
    first->setInstanceName(u"Exp_Renamed");
    EXPECT_EQ(mapping.findInstanceByName(u"EXP_RENAMED", expression), first);
    // With the first instance renamed, the twin is the next expression in the list whose name
    // matches when case is folded.
    EXPECT_EQ(mapping.findInstanceByName(u"Exp_Total", expression), twin);
    twin->iSetName(u"Exp_Other");
    EXPECT_EQ(mapping.findInstanceByName(u"Exp_Total", expression), nullptr);
    EXPECT_EQ(mapping.findInstanceByName(u"exp_other", expression), twin);

    // Given another type, the instance answers for that type only.
    filter->setObjectType(expression);
    EXPECT_EQ(mapping.findInstanceByName(u"Exp_Total", filtering), nullptr);
    // The filter is the only holder of this name left, as both expressions have been renamed, so
    // it answers for the type it was just given.
    EXPECT_EQ(mapping.findInstanceByName(u"Exp_Total", expression), filter);
    // The type is put back because the later look-ups ask for this instance as a filter again.
    filter->setObjectType(filtering);

    // Taken out: the name is free, or the next holder answers.
    auto* later = make(new TExpressionInstance, 4, u"exp_renamed");
    // Two expressions now share the folded name and the one listed first wins. Removing it deletes
    // it, so the pointer is not used after that.
    EXPECT_EQ(mapping.findInstanceByName(u"Exp_Renamed", expression), first);
    EXPECT_EQ(mapping.remove(first), 1);
    EXPECT_EQ(mapping.findInstanceByName(u"Exp_Renamed", expression), later);
    EXPECT_EQ(mapping.remove(later), 1);
    EXPECT_EQ(mapping.findInstanceByName(u"Exp_Renamed", expression), nullptr);

    // The list changed by hand: emptied and filled again in another order.
    mapping.m_widgetInstances.clear();
    // Asked while the list is empty, so that an answer kept from before the clearing would show
    // up. Clearing drops the pointers only; the twin and the filter stay alive and are put back
    // below.
    EXPECT_EQ(mapping.findInstanceByName(u"exp_other", expression), nullptr);
    mapping.m_widgetInstances.append(twin);
    // The filter goes in front of the twin, so positions remembered from the old order would be
    // wrong for both. The look-up by id is checked against the same change.
    mapping.m_widgetInstances.insertAt(0, filter);
    EXPECT_EQ(mapping.findInstanceByName(u"exp_other", expression), twin);
    EXPECT_EQ(mapping.findInstanceByName(u"exp_total", filtering), filter);
    EXPECT_EQ(mapping.getWidgetInstance(3), twin);

    // An instance held by two mappings, renamed: both see it.
    TLoaderMapping other;
    // Appended straight to the list, past add(), so the second mapping has to notice the entry
    // without being told.
    other.m_widgetInstances.append(twin);
    EXPECT_EQ(other.findInstanceByName(u"exp_other", expression), twin);
    twin->setInstanceName(u"Exp_Third");
    EXPECT_EQ(other.findInstanceByName(u"exp_other", expression), nullptr);
    EXPECT_EQ(mapping.findInstanceByName(u"exp_third", expression), twin);
    EXPECT_EQ(other.findInstanceByName(u"exp_third", expression), twin);
    // Without this, both mappings would delete the same instance when they are destroyed.
    other.m_widgetInstances.clear();  // the first mapping owns it
}

TEST(Mapping, CollectionsByTypeTargetAndDefinition) {
    TLoaderMapping mapping;
    TRepWidget expr(u"e", 30, 5, 1), filter(u"f", 31, 10, 0);
    TRepWidget tgt(u"t", 40, 2, 1);
    std::vector<TWidgetInstance*> made;
    // Two instances share one definition, and the ids come out as 1 to 4 in list order, so made[3]
    // is the instance of the target definition with id 4.
    for (TRepTable* def : std::initializer_list<TRepTable*>{&expr, &expr, &filter, &tgt}) {
        auto* instance = new TWidgetInstance;
        instance->setWidget(def);
        instance->setInstanceId(mapping.nextInstanceId());
        mapping.add(instance);
        made.push_back(instance);
    }
    std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> exprs(mapping.getAllInstances(5));
    ASSERT_NE(exprs, nullptr);
    EXPECT_EQ(exprs->entries(), 2u);
    // No instance has type 9, yet the result is an empty list and not null, because the mapping
    // does hold instances. Null is the answer only when there are none.
    std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> none(mapping.getAllInstances(9));
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->isEmpty());
    // This call selects by the id of the definition (31), where getAllInstances above selects by
    // its type.
    std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> ofFilter(mapping.listAllInstances(31));
    EXPECT_EQ(ofFilter->entries(), 1u);
    mapping.setHighestInstanceId();
    EXPECT_EQ(mapping.getHighestInstanceId(), 4u);

    // Target information: the expressions and the filter feed the target; the filter twice.
    const uint32_t target = made[3]->getObjectId();
    for (uint32_t upstream : {1u, 2u, 3u}) mapping.add(new TMapTargetInfo(5, upstream, target, 2));
    mapping.add(new TMapTargetInfo(10, 3, target, 3));  // not a target-side row
    std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> feeding(mapping.getInstancesByTargetId(target, 5));
    ASSERT_NE(feeding, nullptr);
    // Three rows with 2 as their last value name the target, from instances 1, 2 and 3. Only 1 and
    // 2 have a definition of type 5, so the type is read from the instance and not from the row.
    EXPECT_EQ(feeding->entries(), 2u);
    std::unique_ptr<RWTValOrderedVector<uint32_t>> feedingIds(mapping.getInstanceIdsByTargetId(target, 10));
    ASSERT_NE(feedingIds, nullptr);
    // Instance 3 is named by two rows but is reported once, since the row ending in 3 does not
    // count.
    EXPECT_EQ(feedingIds->entries(), 1u);

    // Options move from a fetched list to their instances.
    RWTPtrOrderedVector<TMapOptions> options;
    options.append(new TMapOptions(2));
    options.append(new TMapOptions(9));
    options.append(new TMapOptions(2));
    // Instance 2 takes both options carrying its id and removes them from the list; the one for 9
    // stays behind. The return value is 0, not the number taken.
    EXPECT_EQ(made[1]->setupOptions(options), 0);
    EXPECT_EQ(options.entries(), 1u);
    RWTValOrderedVector<TMapOptions*> all;
    mapping.getAllMapOptions(all);
    EXPECT_EQ(all.entries(), 2u);
    // Frees the option nobody claimed. The two that moved are no longer in this list, so they are
    // not freed here.
    options.clearAndDestroy();
}

TEST(Mapping, AMappletsStatusIsItsMappletTransformations) {
    auto mapping = std::make_unique<TLoaderMapping>(u"mplt", 8);
    mapping->createMappletWidget();
    // The test takes ownership of the transformation, so it must survive the mapping's
    // destruction, which the end of the test relies on.
    std::unique_ptr<TMappletWidget> widget(mapping->getMappletWidget());
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->getMapping(), mapping.get());
    EXPECT_EQ(mapping->isMapplet(), 1);
    EXPECT_EQ(mapping->getObjectTypeName(), QvUString(u"mapplet"));
    // On a mapplet the modified flag is passed on to the transformation and read back from there;
    // the mapping's own status word stays as it was.
    mapping->setModified(1);
    EXPECT_NE(widget->isModified(), 0);
    EXPECT_NE(mapping->isModified(), 0);
    EXPECT_EQ(mapping->getStatus() & TRepositObject::ST_MODIFIED, 0u);  // the mapping's own bit
    mapping->invalidateSessions();
    EXPECT_EQ(mapping->getInvalidateSessions(), 1);
    mapping->clearStatus();
    EXPECT_EQ(widget->isModified(), 0);
    // The mapping unhooks itself from the transformation when it goes.
    mapping->add(static_cast<TRepTable*>(widget.get()));
    // The transformation is also in the mapping's list now, but the mapping must not delete it, as
    // the unique_ptr will. Only its pointer back to the mapping is cleared.
    mapping.reset();
    EXPECT_EQ(widget->getMapping(), nullptr);
}

TEST(Mapping, DestructionLeavesSourcesToTheirDBDsAndDeletesTheRest) {
    int deletions = 0;
    auto* dbd = new TRepDBD;
    auto* source = new Counted<TRepSource>(&deletions);
    source->m_objectType = 1;
    dbd->setSource(source);
    // Declared outside the block so that it can be inspected after the mapping is gone. Being on
    // the stack, it would also crash if the mapping tried to delete it.
    TMappletWidget ownWidget;
    {
        TLoaderMapping mapping;
        mapping.setMappletWidget(&ownWidget);
        ownWidget.setMapping(&mapping);
        mapping.add(dbd);
        // The source is now reachable twice, through its DBD and through the transformation list.
        // Deleting it from both would free it twice, so the destructor has to leave it to the DBD.
        mapping.addSourceToWidgetList(dbd);
        mapping.add(static_cast<TRepTable*>(&ownWidget));
        mapping.add(new Counted<TRepWidget>(&deletions, u"e", 30, 5, 1));
        // Same class as the mapping's own mapplet transformation, but not the one set on it, so
        // this one is deleted like any other entry.
        auto* foreign = new Counted<TMappletWidget>(&deletions);
        foreign->m_objectId = 77;
        mapping.add(static_cast<TRepTable*>(foreign));
        mapping.add(new Counted<TExpressionInstance>(&deletions));
        mapping.m_analyzeDependencies.append(new Counted<TWidgetDependency>(&deletions));
        mapping.setShortcutObject(nullptr);
    }
    // The source went once, with its DBD; the expression, the other mapplet, the instance and the
    // record with the mapping; its own mapplet transformation stays.
    EXPECT_EQ(deletions, 5);
    EXPECT_EQ(ownWidget.getMapping(), nullptr);
}

TEST(Mapping, LinkedInstancesAreDeletedWithoutTouchingFreedPeers) {
    TRefRepository repository;
    TRepWidget left(u"l", 1, 5, 1), right(u"r", 2, 5, 1);
    auto mapping = std::make_unique<TLoaderMapping>();
    auto* a = new TWidgetInstance(u"A", &left, mapping.get(), &repository);
    auto* b = new TWidgetInstance(u"B", &right, mapping.get(), &repository);
    mapping->add(a);
    mapping->add(b);
    // One link is two records: this one belongs to the source end, and its copy below is handed to
    // the other end. Each points to the other as its peer, so deleting one instance leaves a
    // record whose peer is already freed.
    auto* out = new TWidgetDependency(a->getObjectId(), 1, b->getObjectId(), 1, a);
    auto* in = new TWidgetDependency(*out);
    in->setParent(b);
    out->setPeer(in);
    in->setPeer(out);
    a->addDependency(out);
    b->addDependency(in);
    RWTValOrderedVector<TWidgetDependency*> inputs;
    mapping->getAllInputDependencies(inputs);
    // The link has two records but only the one held at the receiving end is collected, so each
    // link is counted once.
    ASSERT_EQ(inputs.entries(), 1u);
    EXPECT_EQ(inputs[0], in);
    mapping.reset();  // the sanitizer checks that no freed record is written to
}

// ---- fetching children ----

// A cache that hands out the definitions the test gives it and records the arguments.
class ScriptedCache : public TCacheManager {
  public:
    // Null until a test sets it, which makes the cache answer as if the definition were not found.
    TRepDBD* dbd = nullptr;
    TRepWidget* widget = nullptr;
    std::vector<unsigned> args;
    TRepositoryBase* getRepository() const override { return nullptr; }
    TRepDBD* getDbd(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                    int skipDeleted) override {
        // Kept in the order received, with the flags turned to numbers, so a test can compare the
        // whole call at once. Each call overwrites the one before.
        args = {id, version, extra, unsigned(cacheOnly), unsigned(addToCache), unsigned(skipDeleted)};
        return dbd;
    }
    TRepWidget* getWidget(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                          int skipDeleted) override {
        args = {id, version, extra, unsigned(cacheOnly), unsigned(addToCache), unsigned(skipDeleted)};
        return widget;
    }
};

TEST(MappingFetch, ACacheServesTheFetchesWithTheChildTime) {
    ScriptedCache cache;
    TLoaderMapping mapping;
    mapping.setCacheManager(&cache);
    mapping.setUTCRefTime(500, 0);
    TRepDBD dbd;
    // Starts out non-null to show that a miss clears the output as well as returning 0.
    TRepDBD* out = &dbd;
    EXPECT_EQ(mapping.fetchDBD(3, 2, 0, out), 0);
    EXPECT_EQ(out, nullptr);
    // A time of 0 is replaced by the mapping's own reference time, 500. The last three values are
    // the flags: not cache only, add to the cache, skip deleted.
    EXPECT_EQ(cache.args, (std::vector<unsigned>{3, 2, 500, 0, 1, 1}));  // not the visible version
    cache.dbd = &dbd;
    EXPECT_EQ(mapping.fetchDBD(3, 2, 70, out), 1);
    EXPECT_EQ(out, &dbd);
    // A time given by the caller is passed on as it is and wins over the mapping's 500.
    EXPECT_EQ(cache.args[2], 70u);

    TRepWidget widget(u"w", 9, 5, 1);
    cache.widget = &widget;
    TRepTable* table = nullptr;
    EXPECT_EQ(mapping.fetchWidget(9, 5, 1, 70, table), 1);
    EXPECT_EQ(table, &widget);
}

// The reference host, answering the mapping's fetch of a definition as scripted.
class WidgetHost : public TRefRepository {
  public:
    using TRefRepository::fetchWidget;
    int fetchWidget(unsigned id, unsigned version, unsigned refTime, unsigned widgetType, TLoaderMapping* mapping,
                    TRepTable*& out, eQVShortCutMode mode, int flag, unsigned lockType) override {
        args = {id, version, refTime, widgetType, unsigned(mode), unsigned(flag), lockType};
        asking = mapping;
        // The output is set whatever the result is, so a test can script a failure and an object
        // independently.
        out = give;
        return result;
    }
    std::vector<unsigned> args;
    TLoaderMapping* asking = nullptr;
    TRepTable* give = nullptr;
    int result = 0;
};

TEST(MappingFetch, WithoutACacheTheRepositoryIsAsked) {
    WidgetHost repository;
    // Only its address matters: it gives the repository a cache pointer that is not null, so the
    // check for null after the fetch means something. It is never used as a cache.
    int cacheMark = 0;
    repository.setCacheManager(&cacheMark);
    TLoaderMapping mapping;
    mapping.changeReposit(&repository);
    mapping.setIsVisible(REP_VIS_LATEST, 0);
    mapping.setUTCRefTime(500, 0);
    TRepWidget widget(u"w", 9, 5, 1);
    repository.give = &widget;
    TRepTable* table = nullptr;
    EXPECT_EQ(mapping.fetchWidget(9, 5, 1, 0, table), 1);
    EXPECT_EQ(table, &widget);
    // The visible version asks with time 0; the repository's cache is set aside.
    EXPECT_EQ(repository.args, (std::vector<unsigned>{9, 1, 0, 5, 1, 0, 0}));
    EXPECT_EQ(repository.asking, &mapping);
    EXPECT_EQ(repository.getCacheManager(), nullptr);
    // The repository reports success as 0 and failure as a negative number, while the mapping's
    // fetch answers 1 and 0, so the result is translated and not passed through.
    repository.result = -1;
    repository.give = nullptr;
    EXPECT_EQ(mapping.fetchWidget(9, 5, 1, 0, table), 0);
}

TEST(MappingKinds, MappingIsRegisteredUnderItsClassId) {
    // The cast selects the look-up by number. Going through the registry proves that a mapping can
    // be created from its class id alone, with the concrete class known only to the registry.
    TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(static_cast<unsigned short>(280));
    ASSERT_NE(rc, nullptr);
    EXPECT_STREQ(rc->getClassName(), "TLoaderMapping");
    std::unique_ptr<TObject> made(rc->CreateObject());
    auto* mapping = dynamic_cast<TLoaderMapping*>(made.get());
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(mapping->getObjectType(), 21u);
    // A mapping created this way has had nothing loaded or set, yet both of these are already
    // there.
    EXPECT_NE(mapping->getVersionProps(0), nullptr);
    EXPECT_NE(mapping->getInvalidateRefs(), nullptr);
}

}  // namespace
