// The copy helpers the copy graph relies on: whether shortcuts can stay between two repositories,
// identity of places and objects, the composite order and the transformation types.

#include <gtest/gtest.h>

#include "reposit/copy/tcopyobj.h"
#include "tests/host/refassert.h"
#include "tests/reposit/primitives/copygraph_test.h"

QV_IMPLEMENT_SERIAL(GraphObject, TLookupObject, 0)

namespace {

// A global repository with two local repositories registered, and one unrelated repository.
struct Domain {
    Domain() {
        for (PlaceRepository* local : {&local1, &local2}) {
            local->setGlobalRepository(&global);
            local->setOwnsLinkedRepositories(0);
        }
        otherLocal.setGlobalRepository(&otherGlobal);
        otherLocal.setOwnsLinkedRepositories(0);
    }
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
        int toGlobal = 7, toLocal = 7;
        EXPECT_EQ(TCopyObjectHelper::canCopyShortcut(c.from, c.to, &toGlobal, &toLocal), c.result);
        EXPECT_EQ(toGlobal, c.toGlobal);
        EXPECT_EQ(toLocal, c.toLocal);
        EXPECT_EQ(TCopyObjectHelper::canCopyShortcut(c.from, c.to, nullptr, nullptr), c.result);
    }
    // A second handle on the same place is another repository when its name differs.
    PlaceRepository renamed(u"other-name", 3, &d.local1);
    EXPECT_EQ(TCopyObjectHelper::canCopyShortcut(&d.local1, &renamed, nullptr, nullptr), 0);
}

TEST(CopyHelper, AShortcutStaysDependingOnWhereItsObjectLives) {
    Domain d;
    d.local1.setProjId(40);
    struct Case {
        const char* what;
        TRepositoryBase *from, *to;
        uint32_t referencedId;
        uint32_t folder;
        const char16_t* refRepository;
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
        shortcut->m_objectId = c.referencedId;
        shortcut->m_refRepositoryName = c.refRepository;
        int toGlobal = 7, toLocal = 7;
        EXPECT_EQ(TCopyObjectHelper::canCopyShortcut(c.from, c.to, &object, &toGlobal, &toLocal), c.result);
        EXPECT_EQ(toGlobal, c.toGlobal);
        EXPECT_EQ(toLocal, c.toLocal);
    }
    GraphObject plain(2, 9);
    EXPECT_EQ(TCopyObjectHelper::canCopyShortcut(&d.local1, &d.global, &plain, nullptr, nullptr), 1);
    EXPECT_EQ(TCopyObjectHelper::canCopyShortcut(&d.local1, &d.global, nullptr, nullptr, nullptr), 1);
}

TEST(CopyHelper, CompositeOrderRanksListedTypesBeforeOthers) {
    struct Case {
        uint32_t a, b;
        int less;
    } cases[] = {
        {25, 24, 1}, {24, 25, 0}, {21, 73, 1}, {77, 58, 1}, {64, 91, 1}, {70, 71, 1},
        {71, 99, 1}, {99, 25, 0}, {99, 98, 0}, {21, 21, 0}, {68, 65, 0},
    };
    for (const Case& c : cases) {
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
    b.setFurtherWord(1);
    EXPECT_EQ(TCopyObjectHelper::isSameLocation(&a, &b), 0);
    b.setFurtherWord(0);
    b.setRepositoryId(4);
    EXPECT_EQ(TCopyObjectHelper::isSameLocation(&a, &b), 0);
    b.setRepositoryId(3);
    b.setSecondText(u"Other");
    EXPECT_EQ(TCopyObjectHelper::isSameLocation(&a, &b), 0);
    EXPECT_EQ(TCopyObjectHelper::isSameLocation(&a, nullptr), 0);
}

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
    GraphObject noRepository(2, 10);
    EXPECT_EQ(TCopyObjectHelper::isSameObject(&noRepository, &noRepository), 1);
    EXPECT_EQ(TCopyObjectHelper::isSameObject(&a, &noRepository), 0);
    EXPECT_EQ(TCopyObjectHelper::isSameObject(nullptr, nullptr), 0);
}

TEST(CopyHelper, WidgetTypesAreTheTransformationTypes) {
    const uint32_t widgets[] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                23, 26, 44, 45, 46, 47, 50, 55, 56, 57, 80, 84, 92, 97};
    for (uint32_t t : widgets) EXPECT_EQ(TCopyObjectHelper::isWidgetType(t), 1) << t;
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
