// Unique object names: the wanted name when free, else numbered from 1, kept under 80
// characters; the object being named does not clash with itself.

#include <gtest/gtest.h>

#include "tests/host/refassert.h"
#include "tests/reposit/cache/cachetestkit.h"

namespace {

QvUString repeat(size_t n, QvUChar c = u'x') {
    return QvUString(n, c);
}

class UniqueNames : public ::testing::Test {
  protected:
    CacheTestRepository m_repository;
    RecordingCache m_cache{&m_repository};
};

TEST_F(UniqueNames, TakenNamesAreNumberedFromOne) {
    m_cache.ids = {{"A", 1}, {"A1", 2}};
    EXPECT_EQ(m_cache.getUniqueTargetName(u"A", 0), QvUString(u"A2"));
    m_cache.ids = {{"A1", 2}};
    EXPECT_EQ(m_cache.getUniqueTargetName(u"A", 0), QvUString(u"A"));
    // Each kind asks its own look-up.
    m_cache.calls.clear();
    m_cache.getUniqueWorkletName(u"A", 0);
    m_cache.getUniqueWidgetName(u"A", 5, 0);
    EXPECT_EQ(m_cache.calls, (std::vector<std::string>{"getWorkletId A 0", "getWidgetId A 5 0"}));
}

TEST_F(UniqueNames, AFreeLongNameIsKept) {
    const QvUString wanted = repeat(85);
    EXPECT_EQ(m_cache.getUniqueTargetName(wanted, 0), wanted);
}

TEST_F(UniqueNames, ALongTakenNameLosesCharactersAndStaysShortened) {
    const QvUString wanted = repeat(79);
    m_cache.ids = {{wanted.toUtf8(), 1}};
    const QvUString first = m_cache.getUniqueTargetName(wanted, 0);
    EXPECT_EQ(first.length(), 79u);
    EXPECT_EQ(first, repeat(78) + u"1");
    // With that one taken too, the next number keeps the shortened root.
    m_cache.ids[first.toUtf8()] = 2;
    EXPECT_EQ(m_cache.getUniqueTargetName(wanted, 0), repeat(78) + u"2");
    // A number with one more digit costs the root one more character.
    m_cache.ids.clear();
    m_cache.alwaysTaken = 0;
    for (int i = 1; i <= 9; ++i) m_cache.ids[(repeat(78) + QvUString::format(u"%d", i)).toUtf8()] = 3;
    m_cache.ids[wanted.toUtf8()] = 1;
    EXPECT_EQ(m_cache.getUniqueTargetName(wanted, 0), repeat(77) + u"10");
}

TEST_F(UniqueNames, TheObjectsOwnNameIsFree) {
    m_cache.ids = {{"A", 7}};
    EXPECT_EQ(m_cache.getUniqueTargetName(u"A", 7), QvUString(u"A"));
    QvUString name(u"A");
    EXPECT_EQ(
        RecordingCache::renameUnique(name, 7, [&](const QvUString& c) { return m_cache.getTargetId(c, 0); }),
        0);
    EXPECT_EQ(name, QvUString(u"A"));
    EXPECT_EQ(
        RecordingCache::renameUnique(name, 8, [&](const QvUString& c) { return m_cache.getTargetId(c, 0); }),
        1);
    EXPECT_EQ(name, QvUString(u"A1"));
}

TEST_F(UniqueNames, ALookupThatNeverFreesANameEndsInAnError) {
    m_cache.alwaysTaken = 9;
    RefAssertScope asserts;
    EXPECT_EQ(m_cache.getUniqueTargetName(u"A", 0), QvUString());
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(m_cache.lookups, static_cast<size_t>(TCacheManager::kMaxUniqueNameTries) + 1);
    QvUString name(u"A");
    EXPECT_EQ(RecordingCache::renameUnique(name, 1, [](const QvUString&) { return 9u; }), -1);
    EXPECT_EQ(name, QvUString(u"A"));
    m_cache.lookups = 0;
    EXPECT_EQ(m_cache.getUniqueBusinessName(u"B", 1), QvUString());
    EXPECT_EQ(m_cache.lookups, static_cast<size_t>(TCacheManager::kMaxUniqueNameTries) + 1);
}

TEST_F(UniqueNames, BusinessNamesAreCutFromTheWholeBaseEachTime) {
    EXPECT_EQ(m_cache.getUniqueBusinessName(QvUString(), 1), QvUString());
    EXPECT_EQ(m_cache.lookups, 0u);

    const QvUString b78 = repeat(78, u'b');
    m_cache.ids = {{b78.toUtf8(), 1}};
    EXPECT_EQ(m_cache.getUniqueBusinessName(b78, 1), b78 + u"1");

    const QvUString b79 = repeat(79, u'b');
    m_cache.ids = {{b79.toUtf8(), 1}, {(repeat(78, u'b') + u"1").toUtf8(), 2}};
    m_cache.calls.clear();
    EXPECT_EQ(m_cache.getUniqueBusinessName(b79, 0), repeat(78, u'b') + u"2");
    // Targets ask the target look-up, and a taken name is taken whoever holds it.
    EXPECT_EQ(m_cache.calls.front(), "getTargetIdFromBusinessName " + b79.toUtf8());
    m_cache.calls.clear();
    m_cache.getUniqueBusinessName(u"S", 1);
    EXPECT_EQ(m_cache.calls, (std::vector<std::string>{"getSourceIdFromBusinessName S"}));
}

}  // namespace
