// The imported-repository register and the look-up records.

#include "reposit/xml/impreg.h"

#include <gtest/gtest.h>

#include <memory>

#include "reposit/mappings/loadmap.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refassert.h"
#include "tests/reposit/xml/create_kinds.h"

namespace {

// Fills the fields that the register's look-ups compare and hands back the same pointer. It
// allocates nothing, so the object stays with the caller.
xt::TKind* named(xt::TKind* object, uint32_t type, const char16_t* name, const char16_t* extra = u"") {
    object->m_type = type;
    object->m_name = QvUString(name);
    object->m_extra = QvUString(extra);
    return object;
}

TEST(ImportedRepositTest, AddingTwiceKeepsOneAndVersionLookUpIgnoresCase) {
    TImportedReposit reg;
    xt::TKind object;
    named(&object, 2, u"T1");
    EXPECT_EQ(reg.addObject(QvUString(u"A"), QvUString(u"V1"), &object), 0);
    // The folder and version differ from the first call only in case, so they find the same entry.
    // The object is already in it, and adding it again succeeds without storing it twice.
    EXPECT_EQ(reg.addObject(QvUString(u"a"), QvUString(u"v1"), &object), 0);
    EXPECT_EQ(reg.addObject(QvUString(u"A"), QvUString(u"V1"), nullptr), -1);
    EXPECT_EQ(reg.entries(), 1u);
    ImpFolderInfo_t* entry = reg.getVersionInf(QvUString(u"a"), QvUString(u"v1"));
    ASSERT_NE(entry, nullptr);
    // The entry keeps the spelling it was first added with, even when it is found through another
    // one.
    EXPECT_EQ(entry->m_folderName, QvUString(u"A"));
    EXPECT_EQ(entry->m_objects.entries(), 1u);
    // Folder and version must both match; a known folder with another version finds nothing.
    EXPECT_EQ(reg.getVersionInf(QvUString(u"A"), QvUString(u"V2")), nullptr);
    EXPECT_EQ(reg.getVersionInf(QvUString(u"B"), QvUString(u"V1")), nullptr);
}

TEST(ImportedRepositTest, RemoveNeedsAnEntry) {
    TImportedReposit reg;
    xt::TKind object, other;
    EXPECT_EQ(reg.removeObject(QvUString(u"A"), QvUString(u"V1"), &object), -1);
    ASSERT_EQ(reg.addObject(QvUString(u"A"), QvUString(u"V1"), &object), 0);
    // Success only means that the folder and version have an entry. Removing an object that was
    // never in it also returns 0, while a missing entry or a null object returns -1.
    EXPECT_EQ(reg.removeObject(QvUString(u"A"), QvUString(u"V1"), &other), 0);
    EXPECT_EQ(reg.removeObject(QvUString(u"A"), QvUString(u"V1"), &object), 0);
    EXPECT_EQ(reg.removeObject(QvUString(u"A"), QvUString(u"V1"), nullptr), -1);
    // Taking out the last object leaves the entry in place with an empty list, so code that finds
    // an entry cannot assume it holds anything.
    EXPECT_TRUE(reg.getVersionInf(QvUString(u"A"), QvUString(u"V1"))->m_objects.isEmpty());
}

TEST(ImportedRepositTest, ObjectsByTypeAndName) {
    TImportedReposit reg;
    const QvUString folder(u"F"), version(u"1");
    // A source is the library's own class, named through its database definition.
    TRepDBD dbd;
    dbd.setName(u"ORA");
    auto* owned = new TRepSource;
    owned->setName(u"ORDERS");
    dbd.setSource(owned);
    TRepSource& source = *owned;
    xt::TKind target, widget;
    // The target shares its name with the source on purpose: only the type number keeps the two
    // look-ups apart.
    named(&target, 2, u"ORDERS");
    named(&widget, 3, u"EXP_ORDERS");
    ::TLoaderMapping mapping, mapplet;
    mapping.setName(u"m_load");
    mapplet.setName(u"mplt_common");
    // This call is what makes the loader mapping a mapplet; the other mapping never gets such a
    // widget.
    mapplet.createMappletWidget();
    // The mapplet transformation holds its mapping rather than the other way round.
    std::unique_ptr<TMappletWidget> mappletWidget(mapplet.getMappletWidget());
    ASSERT_NE(mappletWidget, nullptr);
    mappletWidget->setName(u"mplt_common");
    for (TRepositObject* o : {static_cast<TRepositObject*>(&source), static_cast<TRepositObject*>(&target),
                              static_cast<TRepositObject*>(&widget), static_cast<TRepositObject*>(&mapplet),
                              static_cast<TRepositObject*>(&mapping)})
        ASSERT_EQ(reg.addObject(folder, version, o), 0);

    // A source needs the name of its database as well as its own, both compared without regard to
    // case. The same source asked for under another database is not found.
    EXPECT_EQ(reg.getObject(folder, version, 1, QvUString(u"orders"), QvUString(u"ora")), &source);
    EXPECT_EQ(reg.getObject(folder, version, 1, QvUString(u"orders"), QvUString(u"other")), nullptr);
    EXPECT_EQ(reg.getObject(folder, version, 2, QvUString(u"Orders"), QvUString()), &target);
    EXPECT_EQ(reg.getObject(folder, version, 3, QvUString(u"exp_orders"), QvUString()), &widget);
    EXPECT_EQ(reg.getObject(folder, version, 21, QvUString(u"m_load"), QvUString()), &mapping);
    // Mappings skip mapplets; mapplet transformations come from the mapplet, never the mapping.
    EXPECT_EQ(reg.getObject(folder, version, 21, QvUString(u"mplt_common"), QvUString()), nullptr);
    // Only the mapplet was registered, yet type 44 returns the widget it refers to. The ordinary
    // mapping has no widget, so the same look-up with its name gives null.
    EXPECT_EQ(reg.getObject(folder, version, 44, QvUString(u"mplt_common"), QvUString()),
              mappletWidget.get());
    EXPECT_EQ(reg.getObject(folder, version, 44, QvUString(u"m_load"), QvUString()), nullptr);
    EXPECT_EQ(reg.getObject(QvUString(u"G"), version, 2, QvUString(u"ORDERS"), QvUString()), nullptr);
    EXPECT_EQ(reg.getSource(folder, version, QvUString(u"ORDERS"), QvUString(u"ORA")), &source);
}

TEST(ImportedRepositTest, ClearEmptiesAndTheRegisterFillsAgain) {
    TImportedReposit reg;
    xt::TKind a, b;
    named(&a, 2, u"A");
    named(&b, 2, u"B");
    ASSERT_EQ(reg.addObject(QvUString(u"F"), QvUString(u"1"), &a), 0);
    ASSERT_EQ(reg.addObject(QvUString(u"G"), QvUString(u"1"), &a), 0);
    // The objects live on the stack and one of them is registered in two folders, so clearing may
    // only forget the pointers and must not delete what they point to.
    reg.clear();
    EXPECT_EQ(reg.entries(), 0u);
    EXPECT_EQ(reg.getObject(QvUString(u"F"), QvUString(u"1"), 2, QvUString(u"A"), QvUString()), nullptr);
    EXPECT_EQ(reg.addObject(QvUString(u"F"), QvUString(u"1"), &b), 0);
    EXPECT_EQ(reg.getObject(QvUString(u"F"), QvUString(u"1"), 2, QvUString(u"b"), QvUString()), &b);
}

TEST(ImpFolderInfoTest, EqualityComparesVersionNamesExactly) {
    ImpFolderInfo_t a(QvUString(u"F"), QvUString(u"V1")), b(QvUString(u"G"), QvUString(u"V1")),
        c(QvUString(u"F"), QvUString(u"v1"));
    // The folder name takes no part in the comparison: F and G are equal with the same version.
    // The version is compared with its case, unlike in getVersionInf, which finds V1 when asked
    // for v1.
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
}

TEST(ObjectLookupTest, KindsIncludeShortcutsToThem) {
    struct {
        // The second number is the element a shortcut refers to, or 0. A shortcut, element 94,
        // also answers as the kind it points to: 94 with 41 is both a mapplet and a shortcut.
        // Sessions are the exception, since 94 with 88 is a shortcut only.
        int element, referenced;
        int source, target, mapping, mapplet, transformation, session, shortcut;
    } cases[] = {
        {95, 0, 1, 0, 0, 0, 0, 0, 0},  {102, 0, 0, 1, 0, 0, 0, 0, 0}, {39, 0, 0, 0, 1, 0, 0, 0, 0},
        {41, 0, 0, 0, 0, 1, 0, 0, 0},  {113, 0, 0, 0, 0, 0, 1, 0, 0}, {88, 0, 0, 0, 0, 0, 0, 1, 0},
        {94, 95, 1, 0, 0, 0, 0, 0, 1}, {94, 41, 0, 0, 0, 1, 0, 0, 1}, {94, 88, 0, 0, 0, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        // The trace joins both numbers, so 94 with 95 shows as 94095.
        SCOPED_TRACE(c.element * 1000 + c.referenced);
        ObjectLookup_t record(QvUString(u"n"), c.element, QvUString(), QvUString(), QvUString(), QvUString(),
                              QvUString(), QvUString());
        record.m_refElementId = c.referenced;
        EXPECT_EQ(record.isSource(), c.source);
        EXPECT_EQ(record.isTarget(), c.target);
        EXPECT_EQ(record.isMapping(), c.mapping);
        EXPECT_EQ(record.isMapplet(), c.mapplet);
        EXPECT_EQ(record.isTransformation(), c.transformation);
        EXPECT_EQ(record.isSession(), c.session);
        EXPECT_EQ(record.isShortcut(), c.shortcut);
    }
}

TEST(ObjectLookupTest, CopiesLeaveDependenciesBehind) {
    ObjectLookup_t record(QvUString(u"Src"), 95, QvUString(u"a"), QvUString(u"b"), QvUString(u"c"),
                          QvUString(u"d"), QvUString(u"e"), QvUString(u"f"));
    record.m_value1 = 4;
    record.m_value2 = 9;
    // The dependency is a separate copy, so the record does not come to depend on itself.
    record.addDependency(new ObjectLookup_t(record));
    record.addDependency(new ObjectLookup_t);
    ASSERT_NE(record.getDependencies(), nullptr);
    EXPECT_EQ(record.getDependencies()->entries(), 2u);

    ObjectLookup_t copy(record);
    EXPECT_EQ(copy.getDependencies(), nullptr);
    // The second value is not carried over: 9 in the record reads 0 in the copy. The two still
    // compare equal, so neither this value nor the dependencies take part in equality.
    EXPECT_EQ(copy.m_value2, 0);
    EXPECT_TRUE(copy == record);

    ObjectLookup_t target;
    target.addDependency(new ObjectLookup_t);
    target = record;
    ASSERT_NE(target.getDependencies(), nullptr);
    // Assignment leaves the dependencies of both sides alone: the target keeps its own single one
    // and does not take over the record's two.
    EXPECT_EQ(target.getDependencies()->entries(), 1u);
    EXPECT_TRUE(target == record);

    // Equality ignores case in all the texts passed here. The extra text at index 6 is left out of
    // it, while the first value counts: 4 against 5 makes the records differ.
    ObjectLookup_t upper(QvUString(u"SRC"), 95, QvUString(u"A"), QvUString(u"B"), QvUString(u"C"),
                         QvUString(u"D"), QvUString(u"E"), QvUString(u"F"));
    upper.m_value1 = 4;
    upper.m_texts[6] = QvUString(u"ignored");
    EXPECT_TRUE(upper == record);
    upper.m_value1 = 5;
    EXPECT_FALSE(upper == record);
}

}  // namespace
