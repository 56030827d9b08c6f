// The copy helpers the copy graph relies on: whether shortcuts can stay between two repositories,
// identity of places and objects, the composite order and the transformation types.

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "reposit/copy/tcopyobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refassert.h"
#include "tests/reposit/primitives/copygraph_test.h"

// Calls the static functions of TCopyObjectHelper directly on small hand-built repositories,
// objects and mappings, without running a copy. Most tests walk a table of cases and trace the
// case name, so a failure points to its row. Domain supplies linked and unlinked repositories for
// the two shortcut tests, and HelperDbTypes supplies a target repository with a type registry and
// definitions for the database-type test. That test and the last one fill their mappings through
// helperPlace. The fixtures are locals of the tests that use them, so no test relies on what
// another one set up.
QV_IMPLEMENT_SERIAL(GraphObject, TLookupObject, 0)

namespace {

// A global repository with two local repositories registered, and one unrelated repository.
struct Domain {
    // Links local1 and local2 to global and otherLocal to otherGlobal, while standalone gets no
    // link at all. Ownership of the linked repositories is switched off because the globals are
    // members of this struct and are destroyed with it; a local must not delete them.
    Domain() {
        for (PlaceRepository* local : {&local1, &local2}) {
            local->setGlobalRepository(&global);
            local->setOwnsLinkedRepositories(0);
        }
        otherLocal.setGlobalRepository(&otherGlobal);
        otherLocal.setOwnsLinkedRepositories(0);
    }
    // The globals are declared before the locals that point to them. Members are destroyed in
    // reverse order, so no local outlives its global.
    PlaceRepository global{u"global", 1};
    PlaceRepository local1{u"local1", 3};
    PlaceRepository local2{u"local2", 3};
    PlaceRepository otherGlobal{u"global2", 1};
    PlaceRepository otherLocal{u"local3", 3};
    PlaceRepository standalone{u"alone", 2};
};

}  // namespace

TEST(CopyHelper, ShortcutsCanStayWithinOneDomain) {
    Domain d;
    struct Case {
        const char* what;
        TRepositoryBase *from, *to;
        int result, toGlobal, toLocal;
    } cases[] = {
        {"same repository", &d.local1, &d.local1, 1, 0, 0},
        {"global to its local", &d.global, &d.local1, 1, 1, 0},
        {"local to its global", &d.local1, &d.global, 1, 0, 1},
        {"sibling locals", &d.local1, &d.local2, 1, 0, 0},
        {"locals of different globals", &d.local1, &d.otherLocal, 0, 0, 0},
        {"standalone", &d.standalone, &d.local1, 0, 0, 0},
        {"no target", &d.local1, nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 7 is neither of the answers a flag can have here, so a call that returned without
        // writing the flags would fail, also in the rows that expect 0 and in the one without a
        // target.
        int toGlobal = 7, toLocal = 7;
        EXPECT_EQ(TCopyObjectHelper::canCopyShortcut(c.from, c.to, &toGlobal, &toLocal), c.result);
        EXPECT_EQ(toGlobal, c.toGlobal);
        EXPECT_EQ(toLocal, c.toLocal);
        // The flags are optional: with null pointers the answer has to be the same.
        EXPECT_EQ(TCopyObjectHelper::canCopyShortcut(c.from, c.to, nullptr, nullptr), c.result);
    }
    // A second handle on the same place is another repository when its name differs.
    PlaceRepository renamed(u"other-name", 3, &d.local1);
    EXPECT_EQ(TCopyObjectHelper::canCopyShortcut(&d.local1, &renamed, nullptr, nullptr), 0);
}

TEST(CopyHelper, AShortcutStaysDependingOnWhereItsObjectLives) {
    Domain d;
    // Makes folder 40 the target's current folder for the row "already in the target folder". Its
    // object lives in folder 40 of LOCAL1, which is where the copy goes, so the shortcut cannot
    // stay, although its id counts as global. The name matches local1 despite its case.
    d.local1.setProjId(40);
    struct Case {
        const char* what;
        TRepositoryBase *from, *to;
        // The ids sit on both sides of the boundary between local and global objects. 0x7FFFFFFE
        // is still local, so its shortcut is refused from a local to its global or to a sibling;
        // 0x7FFFFFFF is already global and is accepted on the same two routes.
        uint32_t referencedId;
        uint32_t folder;
        const char16_t* refRepository;
        // The unrelated pair answers 1 with both flags 0, whereas the overload without an object
        // answers 0 for repositories that are not linked. An answer of 1 here therefore does not
        // tell a caller that the two repositories belong together.
        int result, toGlobal, toLocal;
    } cases[] = {
        {"global to local", &d.global, &d.local1, 5, 1, u"", 1, 1, 0},
        {"local to global, local object", &d.local1, &d.global, 0x7FFFFFFEu, 1, u"", 0, 0, 0},
        {"local to global, global object", &d.local1, &d.global, 0x7FFFFFFFu, 1, u"", 1, 0, 1},
        {"sibling, local object", &d.local1, &d.local2, 0x7FFFFFFEu, 1, u"", 0, 0, 0},
        {"sibling, global object", &d.local1, &d.local2, 0x7FFFFFFFu, 1, u"", 1, 0, 0},
        {"already in the target folder", &d.local2, &d.local1, 0x80000001u, 40, u"LOCAL1", 0, 0, 0},
        {"unrelated", &d.standalone, &d.otherLocal, 5, 1, u"", 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GraphObject object(2, 9);
        object.m_folder = c.folder;
        TRepShortCut* shortcut = object.makeShortcut();
        // The helper is handed only the object and reaches these values through it, so they have
        // to be set on the returned shortcut before the call.
        shortcut->m_objectId = c.referencedId;
        shortcut->m_refRepositoryName = c.refRepository;
        int toGlobal = 7, toLocal = 7;
        EXPECT_EQ(TCopyObjectHelper::canCopyShortcut(c.from, c.to, &object, &toGlobal, &toLocal), c.result);
        EXPECT_EQ(toGlobal, c.toGlobal);
        EXPECT_EQ(toLocal, c.toLocal);
    }
    // From a local to its global is a route on which a shortcut can be refused, so the answer 1
    // shows that an object without a shortcut, or no object, is not held back by that rule.
    GraphObject plain(2, 9);
    EXPECT_EQ(TCopyObjectHelper::canCopyShortcut(&d.local1, &d.global, &plain, nullptr, nullptr), 1);
    EXPECT_EQ(TCopyObjectHelper::canCopyShortcut(&d.local1, &d.global, nullptr, nullptr, nullptr), 1);
}

// The order is not numeric: 25 comes before 24, and 77 before 58. It is also strict, as a sort
// needs: a type is not less than itself, and of the pair 24 and 25 just one direction answers 1.
TEST(CopyHelper, CompositeOrderRanksListedTypesBeforeOthers) {
    struct Case {
        uint32_t a, b;
        int less;
    } cases[] = {
        {25, 24, 1}, {24, 25, 0}, {21, 73, 1}, {77, 58, 1}, {64, 91, 1}, {70, 71, 1},
        {71, 99, 1}, {99, 25, 0}, {99, 98, 0}, {21, 21, 0}, {68, 65, 0},
    };
    for (const Case& c : cases) {
        // The ids differ on purpose. In the row 21 against 21 the first object has the lower id
        // and the answer is still 0, so the id does not break a tie.
        GraphObject a(c.a, 1), b(c.b, 2);
        EXPECT_EQ(TCopyObjectHelper::isLessComposite(&a, &b), c.less) << c.a << " vs " << c.b;
    }
}

TEST(CopyHelper, SameLocationComparesNamesIgnoringCaseAndNumbersExactly) {
    PlaceRepository a(u"Repo"), b(u"rEPO");
    a.setRepositoryId(3);
    b.setRepositoryId(3);
    a.setSecondText(u"Domain");
    b.setSecondText(u"DOMAIN");
    EXPECT_EQ(TCopyObjectHelper::isSameLocation(&a, &b), 1);
    // The concrete class's own word says nothing about the place; the current folder does.
    b.setFurtherWord(1);
    EXPECT_EQ(TCopyObjectHelper::isSameLocation(&a, &b), 1);
    b.setProjId(9);
    EXPECT_EQ(TCopyObjectHelper::isSameLocation(&a, &b), 0);
    // Each difference is undone before the next one is made, so the 0 that follows can come only
    // from the repository id, and later only from the second text.
    b.setProjId(a.getProjId());
    b.setRepositoryId(4);
    EXPECT_EQ(TCopyObjectHelper::isSameLocation(&a, &b), 0);
    b.setRepositoryId(3);
    b.setSecondText(u"Other");
    EXPECT_EQ(TCopyObjectHelper::isSameLocation(&a, &b), 0);
    EXPECT_EQ(TCopyObjectHelper::isSameLocation(&a, nullptr), 0);
}

// Starts from two distinct objects that count as the same, with type 2, id 10 and repositories
// whose names differ only in case. Then it changes the subtype, the id and the folder one at a
// time, putting the subtype and the id back before the next change.
TEST(CopyHelper, SameObjectMeansSamePointerOrSameKeyInTheSamePlace) {
    PlaceRepository r1(u"r"), r2(u"R");
    GraphObject a(2, 10), b(2, 10);
    a.setRepository(&r1);
    b.setRepository(&r2);
    EXPECT_EQ(TCopyObjectHelper::isSameObject(&a, &a), 1);
    EXPECT_EQ(TCopyObjectHelper::isSameObject(&a, &b), 1);
    b.m_subType = 4;
    EXPECT_EQ(TCopyObjectHelper::isSameObject(&a, &b), 0);
    b.m_subType = 0;
    b.m_id = 11;
    EXPECT_EQ(TCopyObjectHelper::isSameObject(&a, &b), 0);
    b.m_id = 10;
    r2.setProjId(r1.getProjId() + 1);
    EXPECT_EQ(TCopyObjectHelper::isSameObject(&a, &b), 0);
    GraphObject noRepository(2, 10);
    // The same pointer is enough even without a repository. Two null pointers are equal as well
    // but must answer 0, so null has to be ruled out before the pointers are compared.
    EXPECT_EQ(TCopyObjectHelper::isSameObject(&noRepository, &noRepository), 1);
    EXPECT_EQ(TCopyObjectHelper::isSameObject(&a, &noRepository), 0);
    EXPECT_EQ(TCopyObjectHelper::isSameObject(nullptr, nullptr), 0);
}

TEST(CopyHelper, WidgetTypesAreTheTransformationTypes) {
    const uint32_t widgets[] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                23, 26, 44, 45, 46, 47, 50, 55, 56, 57, 80, 84, 92, 97};
    for (uint32_t t : widgets) EXPECT_EQ(TCopyObjectHelper::isWidgetType(t), 1) << t;
    // Several of these values border the accepted ones, which catches a range drawn too wide: 2
    // and 18 enclose 3 to 17, 22 and 24 enclose 23, 54 and 58 enclose 55 to 57, and 98 follows 97.
    for (uint32_t t : {0u, 1u, 2u, 18u, 21u, 22u, 24u, 25u, 48u, 54u, 58u, 98u})
        EXPECT_EQ(TCopyObjectHelper::isWidgetType(t), 0) << t;
}

TEST(CopyHelper, InvalidationLeavesKindsWithoutMarkersAlone) {
    // Neither a task, a table nor a mapping: nothing to mark and nothing to report.
    GraphObject a(2, 1), b(2, 1);
    RefAssertScope asserts;
    TCopyObjectHelper::setInvalidateFlags(&a, &b);
    EXPECT_EQ(asserts.count(), 0u);
}

namespace {

// A target repository with a database-type registry, a registered source type and target type, and
// sources and targets of registered and unregistered types.
struct HelperDbTypes {
    // The registry is given to the target first, because source() sets database types on
    // definitions already tied to that repository.
    HelperDbTypes() {
        target.setDbTypeRegistry(&registry);
        // Takes the lowest nonzero id the registry accepts for each side and stops once both are
        // found. 0 stands for "not found yet", so type 0 itself can never be chosen; one id may
        // serve both sides.
        for (unsigned id = 0; id < NRTS::kBuiltInTypes && (sourceType == 0 || targetType == 0); ++id) {
            if (sourceType == 0 && registry.isSourceDBType(id, 0)) sourceType = id;
            if (targetType == 0 && registry.isTargetDBType(id, 0)) targetType = id;
        }
        goodSource = source(u"GOOD_SRC", sourceType);
        // The registry reports a type it does not know while the definitions are set up.
        RefAssertScope unknownTypes;
        badSource = source(u"BAD_SRC", kUnknownType);
        otherBadSource = source(u"BAD_SRC2", kUnknownType);
        innerBadSource = source(u"INNER_SRC", kUnknownType);
        goodTarget.m_dbType = targetType;
        badTarget.m_dbType = kUnknownType;
        goodTarget.setName(u"GOOD_TGT");
        badTarget.setName(u"BAD_TGT");
    }
    // The registry is a member, not a heap object handed over, so the target must let go of it
    // before the members are destroyed.
    ~HelperDbTypes() { target.setDbTypeRegistry(nullptr); }

    // The source is attached to its TRepDBD before the type is set, since the type is set on the
    // TRepDBD and not on the source. The returned pointer stays valid as long as this struct and
    // must not be deleted by the caller.
    TRepSource* source(const char16_t* name, uint32_t type) {
        dbds.push_back(std::make_unique<TRepDBD>());
        TRepDBD* dbd = dbds.back().get();
        dbd->changeReposit(&target);
        auto* made = new TRepSource;  // the definition owns it
        made->setName(name);
        made->changeReposit(&target);
        dbd->setSource(made);
        dbd->setDbType(type, 0);
        return made;
    }

    // Must remain a number the registry does not know; the refused cases depend on it.
    static constexpr uint32_t kUnknownType = 999;
    NRTS registry;
    PlaceRepository target{u"tgt"};
    unsigned sourceType = 0, targetType = 0;
    // Declared after target and registry, so the definitions and the sources they own are
    // destroyed while both still exist.
    std::vector<std::unique_ptr<TRepDBD>> dbds;
    TRepSource *goodSource = nullptr, *badSource = nullptr, *otherBadSource = nullptr,
               *innerBadSource = nullptr;
    TRepTarget goodTarget, badTarget;
};

// Appends an instance of definition to mapping, which owns it.
TWidgetInstance* helperPlace(TLoaderMapping& mapping, TRepTable* definition, const char16_t* name,
                             int deleted = 0) {
    // The instance class follows the definition's runtime type, so a mapplet passed as a plain
    // TRepTable still gets a TMappletInstance.
    auto* instance = dynamic_cast<TMappletWidget*>(definition) ? new TMappletInstance : new TWidgetInstance;
    // The definition is not handed over to the instance: the tests place one source in two
    // instances and also pass definitions that are locals or members.
    instance->setWidget(definition);
    instance->setInstanceName(name);
    // A deleted instance is still appended to the list, so passing over it is left to whoever
    // walks the mapping.
    instance->setDeleted(deleted);
    mapping.m_widgetInstances.append(instance);
    return instance;
}

}  // namespace

TEST(CopyHelper, UnregisteredDatabaseTypesAreListedOnceAndTheWalkGoesOn) {
    HelperDbTypes t;
    // 0 would mean the registry offered no usable type, and the rows that expect a valid answer
    // would then prove nothing.
    ASSERT_NE(t.sourceType, 0u);
    ASSERT_NE(t.targetType, 0u);
    TMappletWidget mapplet;
    auto* inner = new TLoaderMapping(u"inner", 8);
    mapplet.adoptMapping(inner);
    helperPlace(*inner, t.innerBadSource, u"in_src");
    const struct {
        const char* what;
        std::vector<std::pair<TRepTable*, int>> instances;  // definition, deleted
        int valid;
        // Compared in order and without repeats. Sources come before targets even when the target
        // was placed first: badTarget followed by badSource is listed as badSource, badTarget. For
        // a mapplet the list names the source inside it, not the mapplet.
        std::vector<TRepositObject*> refused;
    } cases[] = {
        {"registered kinds", {{t.goodSource, 0}, {&t.goodTarget, 0}}, 1, {}},
        {"one source used twice", {{t.badSource, 0}, {t.badSource, 0}, {t.goodSource, 0}}, 0, {t.badSource}},
        {"two sources", {{t.badSource, 0}, {t.otherBadSource, 0}}, 0, {t.badSource, t.otherBadSource}},
        {"a target, after which the sources are still looked at",
         {{&t.badTarget, 0}, {t.badSource, 0}},
         0,
         {t.badSource, &t.badTarget}},
        {"deleted instances are passed over", {{t.badSource, 1}, {&t.badTarget, 1}}, 1, {}},
        {"a mapplet's own sources", {{&mapplet, 0}, {t.goodSource, 0}}, 0, {t.innerBadSource}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TLoaderMapping mapping(u"m", 5);
        for (const auto& [definition, deleted] : c.instances) helperPlace(mapping, definition, u"i", deleted);
        RWTValOrderedVector<TRepositObject*> refused;
        EXPECT_EQ(TCopyObjectHelper::isDBTypeValidInDestination(&mapping, nullptr, &t.target, refused, 0,
                                                                nullptr, nullptr),
                  c.valid);
        std::vector<TRepositObject*> listed(refused.begin(), refused.end());
        EXPECT_EQ(listed, c.refused);
    }
    // Single objects answer for themselves.
    const struct {
        TRepositObject* object;
        int valid;
    } single[] = {{t.goodSource, 1}, {t.badSource, 0}, {&t.goodTarget, 1}, {&t.badTarget, 0}};
    for (const auto& c : single) {
        RWTValOrderedVector<TRepositObject*> refused;
        EXPECT_EQ(TCopyObjectHelper::isDBTypeValidInDestination(c.object, nullptr, &t.target, refused, 0,
                                                                nullptr, nullptr),
                  c.valid);
        // A refused single object is itself the one entry in the list.
        EXPECT_EQ(refused.entries(), c.valid ? 0u : 1u);
    }
    // An object that is neither a source, a target nor a mapping has no database type to refuse,
    // so it passes.
    GraphObject scheduler(69, 3);
    RWTValOrderedVector<TRepositObject*> refused;
    EXPECT_EQ(TCopyObjectHelper::isDBTypeValidInDestination(&scheduler, nullptr, &t.target, refused, 0,
                                                            nullptr, nullptr),
              1);
}

namespace {
class HelperExpression : public TExpressionWidget {};
}  // namespace

TEST(CopyHelper, ReplacingAMappingMarksItWhenItsInterfaceChanged) {
    // Declared outside the loop because instances in both mappings of a row point to them, and
    // they must outlive those mappings.
    TRepSource src;
    TRepTarget tgt;
    HelperExpression expression;
    src.setName(u"S");
    tgt.setName(u"T");
    using Plan = std::vector<std::pair<TRepTable*, const char16_t*>>;
    const struct {
        const char* what;
        // Instances are matched by name, ignoring case, and by kind, not by position: the first
        // row lists the same two in opposite order and counts as unchanged. The last row has one
        // instance on each side with the same name X, so only the comparison of kinds can tell
        // them apart. The expression is not part of the interface, so an extra one changes
        // nothing.
        Plan replacing, replaced;
        int changed;
    } cases[] = {
        {"same interface, names in another case",
         {{&src, u"SQ_ORDERS"}, {&tgt, u"T_ORDERS"}},
         {{&tgt, u"t_orders"}, {&src, u"sq_orders"}},
         0},
        {"only inner transformations differ", {{&src, u"S1"}, {&expression, u"EXP"}}, {{&src, u"S1"}}, 0},
        {"the replaced mapping had one target more", {{&src, u"S1"}}, {{&src, u"S1"}, {&tgt, u"T1"}}, 1},
        {"the replacing mapping has one target more", {{&src, u"S1"}, {&tgt, u"T1"}}, {{&src, u"S1"}}, 1},
        {"same name, other kind", {{&src, u"X"}}, {{&tgt, u"X"}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TLoaderMapping replacing(u"m", 1), replaced(u"m", 2);
        for (const auto& [definition, name] : c.replacing) helperPlace(replacing, definition, name);
        for (const auto& [definition, name] : c.replaced) helperPlace(replaced, definition, name);
        TCopyObjectHelper::setInvalidateFlags(&replacing, &replaced);
        EXPECT_EQ(replacing.getInterfaceChanged(), c.changed);
        // Only the first argument is ever marked, even in the row where the replaced mapping is
        // the one with the additional target.
        EXPECT_EQ(replaced.getInterfaceChanged(), 0);
    }
}
