/*
 * Checks the two-way mapping between XML names and numeric ids, and the hash computed over such
 * names. Attributes and elements are separate id spaces, so one name can have an id in both, and
 * an unknown name yields a reserved number instead of an error. The lookup tables are shared by
 * the whole process: freeTagTables drops them and the next lookup builds them again, so a test
 * that frees them needs no step to restore them for the next one.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "reposit/platform/assert/qvassert.h"
#include "tests/host/refassert.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// Looks each name up in both id spaces. 517 is the answer for an unknown attribute and 165 for an
// unknown element; 0 could not serve, because it is a real id in both spaces.
TEST(XmlVocabulary, NamesMapToIdsExactly) {
    struct Case {
        const char16_t* name;
        int attribute;
        int element;
    };
    // Matching is exact: "order", "Folder" and "ORDER " with a trailing blank are unknown, and the
    // colon in "TARGETINSTANCENAME:" belongs to the name, which is not found without it.
    const Case cases[] = {
        {u"ORDER", 181, 165},
        {u"order", 517, 165},
        {u"Folder", 517, 165},
        {u"FOLDER", 81, 24},
        {u"", 517, 165},
        {u"trelmoss.dtd", 0, 165},
        {u"TARGETINSTANCENAME:", 318, 165},
        {u"TARGETINSTANCENAME", 517, 165},
        {u"QUARVELIN", 210, 49},
        {u"CRCVALUE", 28, 165},
        {u"NAME", 165, 165},
        {u"DUMMY", 58, 165},
        {u"TYPENAME", 516, 165},
        {u"TYPEOBJECT", 517, 164},
        {u"ASSOCIATED_SOURCE_INSTANCE", 517, 0},
        {u"VENDORID", 373, 165},
        {u"EXTENSIONTYPE", 375, 165},
        {u"ORDER ", 517, 165},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(getAttributeIdByName(c.name), c.attribute) << QvUString(c.name).toUtf8();
        EXPECT_EQ(getElementIdByName(c.name), c.element) << QvUString(c.name).toUtf8();
    }
}

TEST(XmlVocabulary, IdsMapToNames) {
    EXPECT_EQ(*getAttributeName(181), QvUString(u"ORDER"));
    EXPECT_EQ(*getAttributeName(0), QvUString(u"trelmoss.dtd"));
    EXPECT_EQ(*getAttributeName(28), QvUString(u"CRCVALUE"));
    EXPECT_EQ(*getAttributeName(165), QvUString(u"NAME"));
    EXPECT_EQ(*getAttributeName(58), QvUString(u"DUMMY"));
    EXPECT_EQ(*getAttributeName(318), QvUString(u"TARGETINSTANCENAME:"));
    EXPECT_EQ(*getAttributeName(516), QvUString(u"TYPENAME"));
    const std::pair<int, const char16_t*> elements[] = {{49, u"QUARVELIN"},
                                                        {24, u"FOLDER"},
                                                        {57, u"REPOSITORY"},
                                                        {95, u"SOURCE"},
                                                        {102, u"TARGET"},
                                                        {113, u"TRANSFORMATION"},
                                                        {0, u"ASSOCIATED_SOURCE_INSTANCE"},
                                                        {164, u"TYPEOBJECT"}};
    for (const auto& [id, name] : elements) EXPECT_EQ(*getElementName(id), QvUString(name)) << id;
}

// Proves that name and id lookups are inverse to each other and that no two ids of one space share
// a name.
TEST(XmlVocabulary, EveryNamedIdRoundTrips) {
    RefAssertScope asserts;
    std::set<std::u16string> seen;
    for (int id = 0; id < kXmlAttributeCount; ++id) {
        // Id 374 lies inside the range but has no name, so asking for it would raise an assertion
        // and break the zero count expected at the end.
        if (id == 374) continue;
        const QvUString* name = getAttributeName(id);
        ASSERT_FALSE(name->isEmpty()) << id;
        EXPECT_EQ(getAttributeIdByName(*name), id) << name->toUtf8();
        EXPECT_TRUE(seen.insert(name->str()).second) << name->toUtf8();
    }
    // The set must be emptied between the loops, since a name may occur in both spaces: FOLDER is
    // attribute 81 and element 24.
    seen.clear();
    for (int id = 0; id < kXmlElementCount; ++id) {
        const QvUString* name = getElementName(id);
        ASSERT_FALSE(name->isEmpty()) << id;
        EXPECT_EQ(getElementIdByName(*name), id) << name->toUtf8();
        EXPECT_TRUE(seen.insert(name->str()).second) << name->toUtf8();
    }
    EXPECT_EQ(asserts.count(), 0u);
}

// The name comparisons are between pointers, not texts, so a lookup that built a new string per
// call would fail here.
TEST(XmlVocabulary, SameIdGivesSameStringObject) {
    EXPECT_EQ(getAttributeName(181), getAttributeName(181));
    EXPECT_EQ(getElementName(49), getElementName(49));
    EXPECT_EQ(getAttributeIdByName(u"ORDER"), getAttributeIdByName(u"ORDER"));
}

TEST(XmlVocabulary, UnnamedOrOutOfRangeIdAssertsAndGivesEmptyName) {
    RefAssertScope asserts;
    const int ids[] = {374, -1, kXmlAttributeCount};
    for (int id : ids) {
        // The count is taken anew for each id, which pins exactly one assertion to each bad
        // lookup.
        const int before = asserts.count();
        const QvUString* name = getAttributeName(id);
        ASSERT_NE(name, nullptr);
        EXPECT_TRUE(name->isEmpty()) << id;
        EXPECT_EQ(asserts.count(), before + 1) << id;
    }
    const QvUString* name = getElementName(kXmlElementCount);
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->isEmpty());
    // Three attribute lookups and one element lookup give four assertions in all.
    EXPECT_EQ(asserts.count(), 4u);
}

// The hash multiplies the running value by 65599 and adds the next code unit: for "AB", 65 * 65599
// + 66 = 4264001.
TEST(XmlVocabulary, HashIsMultiplicativeOverCodeUnits) {
    EXPECT_EQ(hashTagName(u"AB"), 4264001u);
    EXPECT_EQ(hashTagName(u"AB") % 518u, 343u);
    EXPECT_EQ(hashTagName(u""), 0u);
    // Wraps at 32 bits: a long name must not depend on the width of unsigned long.
    EXPECT_EQ(hashTagName(u"TRANSFORMFIELDATTRDEF"), 177551046u);
    // A code unit counts as an unsigned 16-bit value; sign extension would give 0xFFFFFFFF
    // instead.
    EXPECT_EQ(hashTagName(u"\xFFFF"), 0xFFFFu);
}

TEST(XmlVocabulary, FreedTablesAreRebuiltOnNextLookup) {
    freeTagTables();
    EXPECT_EQ(getAttributeIdByName(u"ORDER"), 181);
    EXPECT_EQ(*getElementName(49), QvUString(u"QUARVELIN"));
}

TEST(XmlVocabulary, ConcurrentFirstLookupsAgree) {
    // The tables are dropped first so that the threads compete to build them instead of reading
    // finished ones.
    freeTagTables();
    std::vector<std::thread> threads;
    // Both vectors get their full size before any thread starts, so each thread writes only its
    // own slot and nothing is reallocated under it.
    std::vector<int> ids(8, -1);
    std::vector<const QvUString*> names(8, nullptr);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            ids[i] = getAttributeIdByName(u"CRCVALUE");
            names[i] = getElementName(24);
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(ids[i], 28);
        // Equal pointers show that all threads ended up with the same table, not with private
        // copies of it.
        EXPECT_EQ(names[i], names[0]);
    }
}

}  // namespace
