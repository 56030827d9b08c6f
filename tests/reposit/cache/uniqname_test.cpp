// Unique object names: the wanted name when free, else numbered from 1, kept under 80
// characters; the object being named does not clash with itself.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refassert.h"
#include "tests/reposit/cache/foldcachetestkit.h"

namespace {

// Drives the cache's unique-name methods against a recording cache whose look-ups answer from a
// plain map of name to id. A test fills the map, asks for a name or renames an object, then checks
// the result along with the look-ups recorded in calls or counted in lookups. Both of those
// accumulate, so tests reset them before a fresh check. The first tests cover numbering,
// shortening and giving up; the later ones cover renaming real objects in place, kind by kind.
// This helper builds names of an exact length for the tests near the limit.
QvUString uniqnameRepeat(size_t n, QvUChar c = u'x') {
    return QvUString(n, c);
}

// The repository is declared before the cache because the cache is constructed with its address
// and must be destroyed first. The framework makes a new fixture for each test, so the map and the
// records start fresh.
class UniqueNames : public ::testing::Test {
  protected:
    CacheTestRepository m_repository;
    RecordingCache m_cache{&m_repository};
};

TEST_F(UniqueNames, TakenNamesAreNumberedFromOne) {
    m_cache.ids = {{"A", 1}, {"A1", 2}};
    // A and A1 are both held, so the search passes 1 and stops at 2. The second argument is the id
    // of the object being named; 0 means no holder is excused.
    EXPECT_EQ(m_cache.getUniqueTargetName(u"A", 0), QvUString(u"A2"));
    m_cache.ids = {{"A1", 2}};
    EXPECT_EQ(m_cache.getUniqueTargetName(u"A", 0), QvUString(u"A"));
    // Each kind asks its own look-up.
    m_cache.calls.clear();
    // Only A1 is in the map, so A is free and each call needs a single look-up. The widget look-up
    // also carries the type, 5.
    m_cache.getUniqueWorkletName(u"A", 0);
    m_cache.getUniqueWidgetName(u"A", 5, 0);
    EXPECT_EQ(m_cache.calls, (std::vector<std::string>{"getWorkletId A 0", "getWidgetId A 5 0"}));
}

TEST_F(UniqueNames, AFreeLongNameIsKept) {
    const QvUString wanted = uniqnameRepeat(85);
    // The limit applies only when a number has to be added, so a free name of 85 characters comes
    // back whole.
    EXPECT_EQ(m_cache.getUniqueTargetName(wanted, 0), wanted);
}

TEST_F(UniqueNames, ALongTakenNameLosesCharactersAndStaysShortened) {
    const QvUString wanted = uniqnameRepeat(79);
    m_cache.ids = {{wanted.toUtf8(), 1}};
    const QvUString first = m_cache.getUniqueTargetName(wanted, 0);
    EXPECT_EQ(first.length(), 79u);
    // 79 characters plus one digit would make 80, so the root drops to 78 and the result is 79
    // long again.
    EXPECT_EQ(first, uniqnameRepeat(78) + u"1");
    // With that one taken too, the next number keeps the shortened root.
    m_cache.ids[first.toUtf8()] = 2;
    EXPECT_EQ(m_cache.getUniqueTargetName(wanted, 0), uniqnameRepeat(78) + u"2");
    // A number with one more digit costs the root one more character.
    m_cache.ids.clear();
    m_cache.alwaysTaken = 0;
    // Takes the 78-character root with each of the numbers 1 to 9, which forces the search on to
    // 10. Two digits leave room for a root of 77, and the length stays at 79.
    for (int i = 1; i <= 9; ++i) m_cache.ids[(uniqnameRepeat(78) + QvUString::format(u"%d", i)).toUtf8()] = 3;
    m_cache.ids[wanted.toUtf8()] = 1;
    EXPECT_EQ(m_cache.getUniqueTargetName(wanted, 0), uniqnameRepeat(77) + u"10");
}

TEST_F(UniqueNames, TheObjectsOwnNameIsFree) {
    m_cache.ids = {{"A", 7}};
    // The holder's id, 7, equals the id passed in, so the name counts as free.
    EXPECT_EQ(m_cache.getUniqueTargetName(u"A", 7), QvUString(u"A"));
    QvUString name(u"A");
    // The result is 0 when the name is left alone and 1 when it was changed in place.
    EXPECT_EQ(
        RecordingCache::renameUnique(name, 7, [&](const QvUString& c) { return m_cache.getTargetId(c, 0); }),
        0);
    EXPECT_EQ(name, QvUString(u"A"));
    // The same holder is a clash for object 8, so the name becomes A1.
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
    // One look-up for the wanted name, then kMaxUniqueNameTries for the numbered ones.
    EXPECT_EQ(m_cache.lookups, static_cast<size_t>(TCacheManager::kMaxUniqueNameTries) + 1);
    QvUString name(u"A");
    // The look-up answers 9 while the object is 1, so no candidate is ever free. Failure gives -1,
    // and the name must stay as it was instead of keeping the last candidate tried.
    EXPECT_EQ(RecordingCache::renameUnique(name, 1, [](const QvUString&) { return 9u; }), -1);
    EXPECT_EQ(name, QvUString(u"A"));
    // The counter still holds the look-ups of the first search.
    m_cache.lookups = 0;
    EXPECT_EQ(m_cache.getUniqueBusinessName(u"B", 1), QvUString());
    EXPECT_EQ(m_cache.lookups, static_cast<size_t>(TCacheManager::kMaxUniqueNameTries) + 1);
}

TEST_F(UniqueNames, BusinessNamesAreCutFromTheWholeBaseEachTime) {
    // An empty base gives an empty name at once, without a look-up.
    EXPECT_EQ(m_cache.getUniqueBusinessName(QvUString(), 1), QvUString());
    EXPECT_EQ(m_cache.lookups, 0u);

    const QvUString b78 = uniqnameRepeat(78, u'b');
    m_cache.ids = {{b78.toUtf8(), 1}};
    // 78 characters plus one digit is 79, still under the limit, so nothing is cut.
    EXPECT_EQ(m_cache.getUniqueBusinessName(b78, 1), b78 + u"1");

    const QvUString b79 = uniqnameRepeat(79, u'b');
    m_cache.ids = {{b79.toUtf8(), 1}, {(uniqnameRepeat(78, u'b') + u"1").toUtf8(), 2}};
    m_cache.calls.clear();
    // The second argument picks the look-up: 0 asks for targets, 1 for sources. Here the whole
    // name and the root with 1 are taken, which leaves 2.
    EXPECT_EQ(m_cache.getUniqueBusinessName(b79, 0), uniqnameRepeat(78, u'b') + u"2");
    // Targets ask the target look-up, and a taken name is taken whoever holds it.
    EXPECT_EQ(m_cache.calls.front(), "getTargetIdFromBusinessName " + b79.toUtf8());
    m_cache.calls.clear();
    m_cache.getUniqueBusinessName(u"S", 1);
    EXPECT_EQ(m_cache.calls, (std::vector<std::string>{"getSourceIdFromBusinessName S"}));
}

// ---- renaming objects in place ----

// A rename of one kind: makes the object named "A" with id 5, renames it, and gives the result and
// the name it ends with.
struct RenameCase {
    const char* kind;
    std::function<std::pair<int, QvUString>(RecordingCache& cache)> rename;
    const char* lookup;  // the look-up asked first, with its arguments
};

// The object is made anew on each call, so it starts as A even after an earlier rename. The id
// goes into m_taskId where the type has that member and into m_objectId otherwise; the choice is
// made at compile time, since the branch not taken might not compile for T.
template <class T>
std::pair<int, QvUString> renamed(RecordingCache& cache, int (TCacheManager::*op)(T*)) {
    T object;
    object.setName(u"A");
    if constexpr (requires { object.m_taskId; })
        object.m_taskId = 5;
    else
        object.m_objectId = 5;
    const int result = (cache.*op)(&object);
    return {result, object.getName()};
}

TEST_F(UniqueNames, EachKindIsRenamedInPlaceThroughItsOwnLookup) {
    using Mapping = int (TCacheManager::*)(TLoaderMapping*);
    const RenameCase cases[] = {
        {"mapping",
         [](RecordingCache& c) {
             // makeNameUnique is overloaded, so the cast selects the version that takes a loader
             // mapping.
             return renamed<TLoaderMapping>(c, Mapping(&TCacheManager::makeNameUnique));
         },
         "getMappingId A 0 0"},
        {"session configuration",
         [](RecordingCache& c) { return renamed<TSessionConfig>(c, &TCacheManager::makeSessCfgNameUnique); },
         "getSessCfgId A 0"},
        {"scheduler",
         [](RecordingCache& c) { return renamed<TRepScheduler>(c, &TCacheManager::makeSchedulerNameUnique); },
         "getSchedulerId A 0"},
        {"workflow",
         [](RecordingCache& c) { return renamed<TWorkflow>(c, &TCacheManager::makeWorkflowNameUnique); },
         "getWorkflowId A 0"},
        {"worklet",
         [](RecordingCache& c) { return renamed<TWorkflow>(c, &TCacheManager::makeWorkletNameUnique); },
         "getWorkletId A 0"},
    };
    for (const RenameCase& c : cases) {
        SCOPED_TRACE(c.kind);
        // A cache for each kind keeps the first recorded look-up that of the kind under test.
        RecordingCache cache(&m_repository);
        cache.ids = {{"A", 1}, {"A1", 2}};
        // The object's id is 5, so holders 1 and 2 are both others and A2 is the first free name.
        EXPECT_EQ(c.rename(cache), std::make_pair(1, QvUString(u"A2")));
        ASSERT_FALSE(cache.calls.empty());
        EXPECT_EQ(cache.calls.front(), c.lookup);
        // Held only by the object itself: the name stays.
        cache.ids = {{"A", 5}};
        EXPECT_EQ(c.rename(cache), std::make_pair(0, QvUString(u"A")));
    }
}

TEST_F(UniqueNames, ASourceReceivesAFreeNameAndBusinessNameWithAMessage) {
    // The bars separate the message arguments, so the check below can match them by position.
    qvSetMsgText(60021, u"60021 %s|%s|%s|%s");
    std::unique_ptr<TRepDBD> dbd(makeDbd(&m_repository, 3, 4, kFolder, u"ORA", u"SRC"));
    TRepSource* source = dbd->getSource();
    source->setBusinessName(u"Orders");
    m_cache.ids = {{"SRC", 9}, {"Orders", 8}};
    zostrstream log;
    EXPECT_EQ(m_cache.makeNameUnique(source, &log), 1);
    EXPECT_EQ(source->getName(), QvUString(u"SRC1"));
    EXPECT_EQ(source->getBusinessName(), QvUString(u"Orders1"));
    EXPECT_EQ(m_cache.calls.front(), "getSourceId SRC ORA 0") << "looked up within its definition";
    // Type name, display name, the old and the new business name.
    const std::string written = log.str().toUtf8();
    EXPECT_EQ(written.rfind("60021 ", 0), 0u) << written;
    EXPECT_NE(written.find("|SRC1|Orders|Orders1\n"), std::string::npos) << written;
    // The message table is shared beyond this test, so the pattern is taken out again. The checks
    // above it are non-fatal, so this line is reached even when one of them fails.
    qvSetMsgCatalogue({});

    // A free business name is kept and nothing is written.
    zostrstream quiet;
    m_cache.ids = {{"SRC1", 4}};
    EXPECT_EQ(m_cache.makeNameUnique(source, &quiet), 0);
    EXPECT_EQ(source->getBusinessName(), QvUString(u"Orders1"));
    EXPECT_TRUE(quiet.str().isEmpty());
}

TEST_F(UniqueNames, MappletsAndTransformationsAskTheirOwnLookups) {
    TMappletWidget mapplet;
    mapplet.setName(u"M");
    m_cache.ids = {{"M", 3}};
    // No log is passed, and the rename has to work without one.
    EXPECT_EQ(m_cache.makeNameUnique(&mapplet, nullptr), 1);
    EXPECT_EQ(mapplet.getName(), QvUString(u"M1"));
    EXPECT_EQ(m_cache.calls.front(), "getMappletId M 0 0");

    TRepWidget expression;
    // The type set here is handed on to the look-up, where it appears as the 5 after the name.
    expression.m_objectType = 5;
    expression.setName(u"EXP");
    m_cache.calls.clear();
    m_cache.ids = {{"EXP", 3}};
    EXPECT_EQ(m_cache.makeNameUnique(&expression, nullptr), 1);
    EXPECT_EQ(expression.getName(), QvUString(u"EXP1"));
    EXPECT_EQ(m_cache.calls.front(), "getWidgetId EXP 5 0");
}

TEST_F(UniqueNames, AReusableTaskIsRenamedThroughTheTaskLookup) {
    TRepTask task;
    // A task keeps version properties, which the rename refreshes from its repository.
    task.changeReposit(&m_repository);
    task.m_taskType = 58;
    task.m_reusable = 1;
    task.m_taskId = 5;
    task.setName(u"T");
    m_cache.ids = {{"T", 2}};
    RefAssertScope asserts;
    // The task's own id is 5 and T is held by 2, so this is a real clash. The look-up is narrowed
    // by the task type, 58.
    EXPECT_EQ(m_cache.makeTaskNameUnique(&task), 1);
    EXPECT_EQ(task.getName(), QvUString(u"T1"));
    EXPECT_EQ(m_cache.calls.front(), "getTaskId T 58 0");
    EXPECT_EQ(asserts.count(), 0u);
    // Workflows have a rename of their own.
    TRepTask flow;
    flow.m_taskType = 71;
    flow.m_reusable = 1;
    // Type 71 is turned away with 0, the same result as an unchanged name, so the reported
    // assertion is what tells the two apart.
    EXPECT_EQ(m_cache.makeTaskNameUnique(&flow), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

}  // namespace
