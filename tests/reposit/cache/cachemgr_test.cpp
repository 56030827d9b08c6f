// The folder cache interface: dispatch by kind, kind predicates, the lock functions, the folder
// switch of name look-ups, and the repository cache manager's defaults.

#include <gtest/gtest.h>

#include <set>

#include "reposit/mappings/loadmap.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/utils/prikeys.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/reposit/cache/foldcachetestkit.h"

namespace {

// ---- dispatch ----

struct GetCase {
    // The kind number handed to getRepositObject as its first argument. Two numbers may share one
    // getter: 1 and 25 both expect getSource.
    unsigned type;
    const char* call;  // the typed getter and its arguments; null: reported, nothing called
};

// Each row sends the same seven arguments and compares the one recorded call as text, so both the
// getter chosen and the arguments that reach it are checked. Some getters take fewer: a connection
// gets id, cache-only, add and skip-deleted, so 11, 0, 33, 1, 0, 1, 1 becomes "getConnection 11 1
// 0 1", without version, extra or deep. The cube getter ends in 0 although deep is 1 in the
// request.
TEST(CacheDispatch, GetRepositObjectPicksTheGetterOfTheKind) {
    // Arguments: id 11, version 0, extra 33, cache-only 1, add 0, skip-deleted 1, deep 1.
    const GetCase cases[] = {
        {1, "getSource 11 0 33 1 0 1"},
        {25, "getSource 11 0 33 1 0 1"},
        {2, "getTarget 11 0 33 1 0 1"},
        {24, "getTarget 11 0 33 1 0 1"},
        {21, "getMapping 11 0 33 1 0 1"},
        {22, "getDbd 11 0 33 1 0 1"},
        {23, "getWidget 11 0 33 1 0 1"},
        {30, "getCube 11 0 33 1 0 1 0"},
        {31, "getDimension 11 0 33 1 0 1"},
        {44, "getMappletFromWidgetId 11 0 33 1 0 1"},
        {69, "getScheduler 11 0 33 1 0 1"},
        {70, "getWorklet 11 0 33 1 0 1 1"},
        {71, "getWorkflow 11 0 33 1 0 1 1"},
        {72, "getSessCfg 11 0 33 1 0 1"},
        {5, "getWidget 11 0 33 1 0 1"},
        {97, "getWidget 11 0 33 1 0 1"},
        {58, "getTask 11 0 33 1 0 1 1"},
        {91, "getTask 11 0 33 1 0 1 1"},
        {82, "getTask 11 0 33 1 0 1 1"},
        {73, "getConnection 11 1 0 1"},
        {77, "getConnection 11 1 0 1"},
        {63, nullptr},
        {64, nullptr},
        {78, nullptr},
    };
    CacheTestRepository repository;
    for (const GetCase& c : cases) {
        SCOPED_TRACE(c.type);
        // A new cache for each row keeps its call list to that row alone; otherwise the size check
        // of 1 would fail from the second row on.
        RecordingCache cache(&repository);
        RefAssertScope asserts;
        // The result is null for handled and unhandled kinds alike, so it can't tell them apart.
        // The recorded calls and the assert count do that.
        EXPECT_EQ(cache.getRepositObject(c.type, 11, 0, 33, 1, 0, 1, 1), nullptr);
        if (c.call) {
            // A fatal check, because the next line indexes the list and must not run on an empty
            // one.
            ASSERT_EQ(cache.calls.size(), 1u);
            EXPECT_EQ(cache.calls[0], c.call);
            EXPECT_EQ(asserts.count(), 0u);
        } else {
            EXPECT_TRUE(cache.calls.empty());
            EXPECT_EQ(asserts.count(), 1u);
        }
    }
}

// The object is held as version 2. A request for 3 gives null, while requests for 2 and for 0 give
// the same pointer back. A null object stays null, so a getter's empty result can be passed
// straight through.
TEST(CacheDispatch, AnObjectOfAnotherVersionThanAskedIsNotHandedOut) {
    CacheTestRepository repository;
    RecordingCache cache(&repository);
    CacheKindObject cachedAsTwo(&repository, 2, 2);
    EXPECT_EQ(cache.keepVersion(&cachedAsTwo, 3), nullptr);
    EXPECT_EQ(cache.keepVersion(&cachedAsTwo, 2), &cachedAsTwo);
    EXPECT_EQ(cache.keepVersion(&cachedAsTwo, 0), &cachedAsTwo);  // 0 asks for the current one
    EXPECT_EQ(cache.keepVersion(nullptr, 3), nullptr);
}

struct IdCase {
    unsigned type;
    unsigned subtype;
    const char* call;  // null: reported, nothing called
};

// The look-up result is the same for each handled kind, so the recorded text is what tells the
// rows apart. The subtype counts for kinds 23 and 74: 23 with 9 asks for widget type 9, and 74
// with 4 for connection type 4. Kinds 5 and 58 also get 9 but pass their own number on. Kind 82 is
// reported here, although getRepositObject sends it to getTask.
TEST(CacheDispatch, GetObjectIdPicksTheLookupOfTheKind) {
    const IdCase cases[] = {
        {1, 0, "getSourceId N DB 0"},
        {25, 0, "getSourceId N DB 0"},
        {2, 0, "getTargetId N 0"},
        {24, 0, "getTargetId N 0"},
        {21, 0, "getMappingId N 0 0"},
        {23, 9, "getWidgetId N 9 0"},  // the subtype is the transformation's own type
        {30, 0, "getCubeId N 0"},
        {31, 0, "getDimensionId N 0"},
        {44, 0, "getMappletId N 0 0"},
        {69, 0, "getSchedulerId N 0"},
        {70, 0, "getWorkletId N 0"},
        {71, 0, "getWorkflowId N 0"},
        {72, 0, "getSessCfgId N 0"},
        {5, 9, "getWidgetId N 5 0"},
        {58, 9, "getTaskId N 58 0"},
        {91, 0, "getTaskId N 91 0"},
        {74, 4, "getConnectionId N 4 0"},  // the subtype is the connection type
        {82, 0, nullptr},
        {63, 0, nullptr},
    };
    CacheTestRepository repository;
    const QvUString dbd(u"DB");
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.type);
        RecordingCache cache(&repository);
        // A non-zero id, so that a look-up that ran (42) can't be confused with the 0 that stands
        // for nothing found or an unhandled kind.
        cache.ids["N"] = 42;
        RefAssertScope asserts;
        const unsigned id = cache.getObjectId(u"N", c.type, c.subtype, &dbd);
        if (c.call) {
            EXPECT_EQ(id, 42u);
            ASSERT_EQ(cache.calls.size(), 1u);
            EXPECT_EQ(cache.calls[0], c.call);
            EXPECT_EQ(asserts.count(), 0u);
        } else {
            EXPECT_EQ(id, 0u);
            EXPECT_TRUE(cache.calls.empty());
            EXPECT_EQ(asserts.count(), 1u);
        }
    }
}

// Kind 1 needs the database definition name as well as the object's name. With a null pointer the
// request stops before getSourceId: one assert, id 0 and no recorded call.
TEST(CacheDispatch, ASourceIdWithoutItsDatabaseDefinitionNameIsReported) {
    CacheTestRepository repository;
    RecordingCache cache(&repository);
    RefAssertScope asserts;
    EXPECT_EQ(cache.getObjectId(u"N", 1, 0, nullptr), 0u);
    EXPECT_TRUE(cache.calls.empty());
    EXPECT_EQ(asserts.count(), 1u);
}

// ---- kind predicates ----

TEST(CacheKinds, PredicatesAnswerExactlyTheirTypes) {
    // Kinds 70 and 71 count as tasks although getRepositObject has separate getters for them. Kind
    // 82 is fetched through getTask but is not a task kind here, so the predicate and the dispatch
    // must not be derived from each other.
    const std::set<unsigned> tasks = {58, 59, 60, 61, 62, 65, 66, 67, 68, 70, 71, 91};
    // 23 and 44 belong here too, although 44 is fetched through getMappletFromWidgetId and not
    // through getWidget.
    const std::set<unsigned> widgets = {3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                        23, 26, 44, 45, 46, 47, 50, 55, 56, 57, 80, 84, 92, 97};
    const std::set<unsigned> connections = {73, 74, 75, 76, 77};
    // The range runs past the highest listed kind, 97, so the gaps between the listed numbers and
    // the values above them are checked to answer 0 as well.
    for (unsigned type = 0; type <= 200; ++type) {
        SCOPED_TRACE(type);
        EXPECT_EQ(TCacheManager::isTaskType(type), tasks.count(type) ? 1 : 0);
        EXPECT_EQ(TCacheManager::isWidgetType(type), widgets.count(type) ? 1 : 0);
        EXPECT_EQ(TCacheManager::isConnectionType(type), connections.count(type) ? 1 : 0);
    }
    // The largest unsigned value would be -1 if a predicate converted it to int, so this guards
    // against a signed range check that lets it in.
    EXPECT_EQ(TCacheManager::isTaskType(0xFFFFFFFFu), 0);
}

// ---- locks ----

class CacheLocks : public ::testing::Test {
  protected:
    // Each text begins with its own message number and has two places for the kind and the name. A
    // shown box then reads "22266 Target ORDERS", and the tests can tell from the text which
    // message was picked.
    void SetUp() override {
        RefMessageRecorder::reset();
        qvSetMsgText(22266, u"22266 %s %s");
        qvSetMsgText(22267, u"22267 %s %s");
        qvSetMsgText(22282, u"22282 %s %s");
    }
    // The catalogue is replaced by an empty one and the recorder is reset, so texts and messages
    // set up here don't carry over into tests that run later in the same process.
    void TearDown() override {
        qvSetMsgCatalogue({});
        RefMessageRecorder::reset();
    }

    // Copies the recorded messages with code 205, which these tests count as what the user was
    // shown. Other recorded messages are left out, so an empty result does not mean that nothing
    // was recorded.
    std::vector<RefHostMessage> boxes() const {
        std::vector<RefHostMessage> out;
        for (const auto& m : RefMessageRecorder::messages())
            if (m.code == 205) out.push_back(m);
        return out;
    }

    // Members are built in declaration order and destroyed in reverse, so the callback scope is in
    // place before the repository exists and until after it is gone.
    RefCallbackScope m_callback;
    CacheTestRepository m_repository;
};

// For an object marked new the lock is just a flag on the object. The flag is not a counter: two
// read locks both answer 1, one unlock clears it, and the second unlock answers 0. The repository
// sees neither a lock nor an unlock.
TEST_F(CacheLocks, ANewObjectIsReadLockedLocallyAndOnlyOnce) {
    CacheKindObject object(&m_repository, 2);
    object.setNew(1);
    EXPECT_EQ(TCacheManager::readLockStatic(&object), 1);
    EXPECT_EQ(object.getLockFlags(), TRepositObject::LK_READ);
    EXPECT_EQ(TCacheManager::readLockStatic(&object), 1);
    EXPECT_EQ(m_repository.callCount("lock"), 0);
    EXPECT_EQ(TCacheManager::readUnlockStatic(&object), 1);
    EXPECT_EQ(object.getLockFlags(), 0u);
    EXPECT_EQ(TCacheManager::readUnlockStatic(&object), 0);  // nothing left to release
    EXPECT_EQ(m_repository.callCount("unlock"), 0);
}

TEST_F(CacheLocks, ANewObjectIsExecuteLockedLocally) {
    CacheKindObject object(&m_repository, 2);
    object.setNew(1);
    EXPECT_EQ(TCacheManager::executeLockStatic(&object), 1);
    EXPECT_EQ(object.getLockFlags(), TRepositObject::LK_EXECUTE);
    EXPECT_EQ(TCacheManager::executeUnlockStatic(&object), 1);
    EXPECT_EQ(object.getLockFlags(), 0u);
    EXPECT_EQ(m_repository.callCount("lock") + m_repository.callCount("unlock"), 0);
}

// One row of the lock tables: the status the repository's lock is made to answer, the 1 or 0 the
// lock function must turn it into, and the message that must appear.
struct LockFailure {
    int status;
    int result;
    unsigned message;  // 0: nothing shown
};

// Zero and positive statuses count as success, so both 0 and 7 give 1. Each negative status listed
// gives 0, but just -1 and -4 bring up a message; the others fail silently and the caller learns
// of it from the result alone.
TEST_F(CacheLocks, ReadLockFailuresShowOnlyTheirMessages) {
    const LockFailure cases[] = {
        {-1, 0, 22266}, {-4, 0, 22267}, {-2, 0, 0}, {-3, 0, 0}, {-5, 0, 0},
        {0, 1, 0},      {7, 1, 0},      {-6, 0, 0}, {-9, 0, 0},
    };
    for (const LockFailure& c : cases) {
        SCOPED_TRACE(c.status);
        RefMessageRecorder::clear();
        // A new object for each row, because a lock that succeeds stays on the object. If the
        // object locked in the row with status 0 were used again, the row with -6 would find the
        // lock held and answer 1.
        CacheKindObject object(&m_repository, 2);
        m_repository.setResult("lock", c.status);
        EXPECT_EQ(TCacheManager::readLockStatic(&object), c.result);
        const auto shown = boxes();
        if (c.message) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].arg1, 0);
            EXPECT_EQ(shown[0].text, QvUString::format(u"%d Target ORDERS", c.message));
        } else {
            EXPECT_TRUE(shown.empty());
        }
    }
}

// Execute locks share the message for -1 with read locks, but -4 shows 22282 here where the read
// lock shows 22267.
TEST_F(CacheLocks, ExecuteLockFailuresShowOnlyTheirMessages) {
    const LockFailure cases[] = {{-1, 0, 22266}, {-4, 0, 22282}, {-2, 0, 0}, {-3, 0, 0},
                                 {-5, 0, 0},     {0, 1, 0},      {-6, 0, 0}, {-9, 0, 0}};
    for (const LockFailure& c : cases) {
        SCOPED_TRACE(c.status);
        RefMessageRecorder::clear();
        CacheKindObject object(&m_repository, 2);
        m_repository.setResult("lock", c.status);
        EXPECT_EQ(TCacheManager::executeLockStatic(&object), c.result);
        const auto shown = boxes();
        if (c.message) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, QvUString::format(u"%d Target ORDERS", c.message));
        } else {
            EXPECT_TRUE(shown.empty());
        }
    }
}

// The first call reaches the repository and marks the object. The second finds the write lock held
// and answers 1, and the lock count stays at 1.
TEST_F(CacheLocks, WriteLockOfALockedObjectSucceedsWithoutAsking) {
    CacheKindObject object(&m_repository, 2);
    RecordingCache cache(&m_repository);
    EXPECT_EQ(cache.writeLock(&object), 1);
    EXPECT_EQ(m_repository.callCount("lock"), 1);
    EXPECT_EQ(cache.writeLock(&object), 1);
    EXPECT_EQ(m_repository.callCount("lock"), 1);
}

// The static function hands back the repository's status unchanged, such as -6, while the member
// function reduces it to 0 for failure. A caller that needs the reason must use the static one.
// After a failure the object must not be marked as locked.
TEST_F(CacheLocks, WriteLockStatusCarriesTheFailure) {
    CacheKindObject object(&m_repository, 2);
    RecordingCache cache(&m_repository);
    for (const int status : {-3, -6, -9}) {
        SCOPED_TRACE(status);
        m_repository.setResult("lock", status);
        EXPECT_EQ(TCacheManager::writeLockStatic(&object), status);
        EXPECT_EQ(cache.writeLock(&object), 0);
        EXPECT_EQ(object.isLocked(), 0);
        EXPECT_TRUE(boxes().empty());
    }
}

// Without a held write lock the static function answers -1 and the member function 0, and neither
// asks the repository. The unlock count of 1 at the end comes from the one release that followed a
// real lock.
TEST_F(CacheLocks, WriteUnlockWithoutTheWriteLockFails) {
    CacheKindObject object(&m_repository, 2);
    RecordingCache cache(&m_repository);
    EXPECT_EQ(TCacheManager::writeUnlockStatic(&object), -1);
    EXPECT_EQ(cache.writeUnlock(&object), 0);
    ASSERT_EQ(cache.writeLock(&object), 1);
    EXPECT_EQ(cache.writeUnlock(&object), 1);
    EXPECT_EQ(m_repository.callCount("unlock"), 1);
}

// A mapping that belongs to no mapplet carries its own flags. Read and write are separate bits and
// separate repository calls, so both can be held together, and releasing one leaves the other for
// its own unlock.
TEST_F(CacheLocks, AMappingIsLockedAsItself) {
    TLoaderMapping mapping;
    mapping.changeReposit(&m_repository);
    RecordingCache cache(&m_repository);
    RefAssertScope asserts;
    EXPECT_EQ(cache.readLock(&mapping), 1);
    EXPECT_EQ(cache.writeLock(&mapping), 1);
    EXPECT_EQ(mapping.getLockFlags(), TRepositObject::LK_READ | TRepositObject::LK_WRITE);
    EXPECT_EQ(m_repository.callCount("lock"), 2);
    EXPECT_EQ(cache.writeUnlock(&mapping), 1);
    EXPECT_EQ(cache.readUnlock(&mapping), 1);
    EXPECT_EQ(mapping.getLockFlags(), 0u);
    EXPECT_EQ(asserts.count(), 0u);
}

// The inner mapping of a mapplet has no lock of its own: read and write locks and the read unlock
// go to its mapplet transformation; a write unlock works on the object given.
TEST_F(CacheLocks, AMappletsMappingIsLockedThroughItsMapplet) {
    TMappletWidget mapplet;
    mapplet.changeReposit(&m_repository);
    // Made with new and handed over through adoptMapping; the test does not delete it. After that
    // call getMappletWidget leads from the mapping to the mapplet, which is the link the lock
    // functions follow.
    auto* mapping = new TLoaderMapping;
    mapping->changeReposit(&m_repository);
    mapplet.adoptMapping(mapping);
    ASSERT_EQ(mapping->getMappletWidget(), &mapplet);
    RecordingCache cache(&m_repository);
    RefAssertScope asserts;

    EXPECT_EQ(cache.readLock(mapping), 1);
    EXPECT_EQ(mapplet.getLockFlags(), TRepositObject::LK_READ);
    EXPECT_EQ(cache.readLock(mapping), 1) << "held already: the repository is not asked again";
    EXPECT_EQ(m_repository.callCount("lock"), 1);
    // The read lock taken before does not stand in for a write lock, so the repository is asked a
    // second time. The flags land on the mapplet, and those of the mapping stay 0.
    EXPECT_EQ(cache.writeLock(mapping), 1);
    EXPECT_EQ(mapplet.isLocked(), 1);
    EXPECT_EQ(mapping->getLockFlags(), 0u);
    EXPECT_EQ(m_repository.callCount("lock"), 2);

    EXPECT_EQ(cache.readUnlock(mapping), 1);
    EXPECT_EQ(mapplet.getLockFlags() & TRepositObject::LK_READ, 0u);
    // The write lock was taken through the mapping but sits on the mapplet, so releasing it
    // through the mapping answers 0 and leaves it held. The caller has to unlock the mapplet, as
    // the next line does.
    EXPECT_EQ(cache.writeUnlock(mapping), 0) << "the mapping itself holds no write lock";
    EXPECT_EQ(cache.writeUnlock(&mapplet), 1);
    EXPECT_EQ(mapplet.getLockFlags(), 0u);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST_F(CacheLocks, AFailedLockOfAMappletsMappingShowsTheMapplet) {
    TMappletWidget mapplet;
    mapplet.changeReposit(&m_repository);
    auto* mapping = new TLoaderMapping;
    mapping->changeReposit(&m_repository);
    mapplet.adoptMapping(mapping);
    RecordingCache cache(&m_repository);
    // The set result stays in force until it is changed, so it covers both the read lock and the
    // write lock below.
    m_repository.setResult("lock", -1);
    EXPECT_EQ(cache.readLock(mapping), 0);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(mapplet.getLockFlags(), 0u);
    // The redirection to the mapplet keeps the status: the repository's -1 comes back as it is,
    // not reduced to 0.
    EXPECT_EQ(TCacheManager::writeLockStatic(mapping), -1);
}

// Runs once with a new object and once with a fake-locked one. In both cases the lock shows in
// isLocked without a repository call, and the unlock clears it again. For the fake-locked object
// the unlock must also take away the fake mark, or the object would go on looking locked.
TEST_F(CacheLocks, WriteIntentOnANewOrFakeLockedObjectStaysLocal) {
    for (bool fake : {false, true}) {
        SCOPED_TRACE(fake);
        CacheKindObject object(&m_repository, 2);
        if (fake)
            object.setFakeLock(1);
        else
            object.setNew(1);
        RecordingCache cache(&m_repository);
        EXPECT_EQ(cache.writeIntentLock(&object), 1);
        EXPECT_EQ(object.isLocked(), 1);
        EXPECT_EQ(cache.writeIntentUnlock(&object), 1);
        EXPECT_EQ(object.isLocked(), 0);
        EXPECT_EQ(object.isFakeLock(), 0);
        EXPECT_EQ(m_repository.callCount("lock") + m_repository.callCount("unlock"), 0);
    }
}

// An object that is neither new nor fake-locked needs the repository's answer. The refused lock
// leaves nothing to release, so the unlock after it answers 0 without a repository call. That
// gives two lock calls, one refused and one granted, but a single unlock call.
TEST_F(CacheLocks, WriteIntentOnAStoredObjectAsksTheRepository) {
    CacheKindObject object(&m_repository, 2);
    RecordingCache cache(&m_repository);
    m_repository.setResult("lock", -1);
    EXPECT_EQ(cache.writeIntentLock(&object), 0);
    EXPECT_EQ(cache.writeIntentUnlock(&object), 0);  // no write lock to release
    m_repository.setResult("lock", 0);
    EXPECT_EQ(cache.writeIntentLock(&object), 1);
    EXPECT_EQ(cache.writeIntentUnlock(&object), 1);
    EXPECT_EQ(m_repository.callCount("lock"), 2);
    EXPECT_EQ(m_repository.callCount("unlock"), 1);
}

// The write functions answer a status, so their failure is -1; the read and execute functions
// answer 1 or 0, so theirs is 0. Six calls must give six asserts, one each.
TEST_F(CacheLocks, ANullObjectIsReportedByEveryLockFunction) {
    RefAssertScope asserts;
    EXPECT_EQ(TCacheManager::readLockStatic(nullptr), 0);
    EXPECT_EQ(TCacheManager::readUnlockStatic(nullptr), 0);
    EXPECT_EQ(TCacheManager::writeLockStatic(nullptr), -1);
    EXPECT_EQ(TCacheManager::writeUnlockStatic(nullptr), -1);
    EXPECT_EQ(TCacheManager::executeLockStatic(nullptr), 0);
    EXPECT_EQ(TCacheManager::executeUnlockStatic(nullptr), 0);
    EXPECT_EQ(asserts.count(), 6u);
}

// ---- folder switch and look-ups through the repository ----

// A folder cache that keeps the base look-ups, as a cache without its own lists does.
class PlainCache : public TCacheManager {
  public:
    // Keeps a plain pointer that it does not free, so the repository must outlive the cache.
    explicit PlainCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    TRepositCacheManager* getRepositCacheManager() override { return manager; }
    // Null until a test sets it, which gives one class for both cases: a cache on its own and a
    // cache under a repository-level manager.
    TRepositCacheManager* manager = nullptr;

  private:
    TRepositoryBase* m_repository;
};

// A host that puts one record of its own into the key list it is given, so that a test sees the
// caller's list reach it.
class CacheKeysHost : public TRefRepository {
  public:
    int fetchAllPriSourceKeys(TPriKeysList& keys, unsigned folderId) override {
        // The record goes in before the base class is called, so the call is recorded with a list
        // of one entry. The folder id is stored as the record's table id, which lets the test see
        // that folder 12 arrived.
        keys.insert(new TPriKeys(folderId, u"S", u"D:S", 0));
        return TRefRepository::fetchAllPriSourceKeys(keys, folderId);
    }
    int fetchAllPriTargetKeys(TPriKeysList& keys, unsigned folderId) override {
        keys.insert(new TPriKeys(folderId, u"T", u"T", 0));
        return TRefRepository::fetchAllPriTargetKeys(keys, folderId);
    }
};

// In the third row the host answers -1 after adding its record: the cache passes the -1 on and
// leaves the record in the list. The cache-only rows also set the host to -1 but expect 0, so
// asking the host by mistake would show in the result as well as in the call list.
TEST(CacheLookups, KeyListsComeFromTheRepositoryUnlessCacheOnly) {
    struct Case {
        bool targets;
        int cacheOnly;
        int hostResult;
        const char* call;       // null: the repository is not asked
        const char16_t* added;  // the record the host put in, or null
    } cases[] = {
        {false, 0, 0, "fetchAllPriSourceKeys", u"S"},
        {true, 0, 0, "fetchAllPriTargetKeys", u"T"},
        {false, 0, -1, "fetchAllPriSourceKeys", u"S"},
        {false, 1, -1, nullptr, nullptr},
        {true, 1, -1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        CacheKeysHost repository;
        repository.setResult("fetchAllPriSourceKeys", c.hostResult);
        repository.setResult("fetchAllPriTargetKeys", c.hostResult);
        PlainCache cache(&repository);
        TPriKeysList keys;
        const int result = c.targets ? cache.getAllPriTargetKeys(keys, 12, c.cacheOnly)
                                     : cache.getAllPriSourceKeys(keys, 12, c.cacheOnly);
        const std::string what = std::string(c.targets ? "targets" : "sources") + " cacheOnly " +
                                 std::to_string(c.cacheOnly) + " host " + std::to_string(c.hostResult);
        EXPECT_EQ(result, c.call != nullptr ? c.hostResult : 0) << what;
        if (c.call != nullptr) {
            ASSERT_EQ(repository.callNames(), std::vector<std::string>{c.call}) << what;
            EXPECT_EQ(repository.calls()[0].args, (std::vector<std::string>{"list[1]", "12"})) << what;
            ASSERT_EQ(keys.entries(), 1u) << what;
            EXPECT_EQ(keys[0]->getName(), QvUString(c.added)) << what;
            EXPECT_EQ(keys[0]->getTableId(), 12u) << what;
        } else {
            EXPECT_TRUE(repository.callNames().empty()) << what;
            EXPECT_TRUE(keys.isEmpty()) << what;
        }
        // The list holds pointers to records made with new, so they are deleted here before the
        // list goes out of scope.
        keys.clearAndDestroy();
    }
}

// The current folder is 7 and the look-ups are for 12. folderSeen shows that the repository was in
// 12 during each look-up, and getProjId shows 7 again afterwards, for the missing name as well as
// the found one. The cache-only request adds no third entry.
TEST(CacheLookups, MappingLookupRestoresTheCurrentFolderFoundOrNot) {
    CacheTestRepository repository;
    repository.ids["M1"] = 8;
    repository.setProjId(7);
    PlainCache cache(&repository);
    EXPECT_EQ(cache.getMappingId(u"MISSING", 12, 0), 0u);
    EXPECT_EQ(repository.getProjId(), 7u);
    EXPECT_EQ(cache.getMappingId(u"M1", 12, 0), 8u);
    EXPECT_EQ(repository.getProjId(), 7u);
    EXPECT_EQ(repository.folderSeen, (std::vector<unsigned>{12, 12}));
    EXPECT_EQ(cache.getMappingId(u"M1", 12, 1), 0u);  // cache-only never asks
    EXPECT_EQ(repository.folderSeen.size(), 2u);
}

// The name is the same throughout, so the recorded types carry the check. A worklet look-up asks
// for 71, the workflow's type, and not for 70; getTaskId passes on the type it was given.
TEST(CacheLookups, WorkflowsAndWorkletsAreLookedUpAsWorkflows) {
    CacheTestRepository repository;
    repository.ids["W"] = 3;
    PlainCache cache(&repository);
    EXPECT_EQ(cache.getWorkflowId(u"W", 0), 3u);
    EXPECT_EQ(cache.getWorkletId(u"W", 0), 3u);
    EXPECT_EQ(cache.getTaskId(u"W", 58, 0), 3u);
    EXPECT_EQ(repository.taskTypesAsked, (std::vector<unsigned>{71, 71, 58}));
}

// The guard switches the folder when built and puts 4 back when its block ends. Folder 0 is not
// accepted: it raises one assert, and the current folder is still 4 afterwards.
TEST(CacheLookups, SubjectIdGuardRestoresTheFolderOnScopeExit) {
    CacheTestRepository repository;
    repository.setProjId(4);
    {
        TAutoSetResetSubjectId guard(&repository, 9);
        EXPECT_EQ(repository.getProjId(), 9u);
    }
    EXPECT_EQ(repository.getProjId(), 4u);
    RefAssertScope asserts;
    { TAutoSetResetSubjectId guard(&repository, 0); }
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(repository.getProjId(), 4u);
}

TEST(CacheLookups, ConnectionLookupsGoThroughTheRepositoryManager) {
    CacheTestRepository repository;
    repository.ids["C"] = 6;
    PlainCache cache(&repository);
    RefAssertScope asserts;
    // A cache that belongs to no repository-level cache asks the repository all the same.
    EXPECT_EQ(cache.getConnectionId(u"C", 74, 0), 6u);
    EXPECT_EQ(asserts.count(), 0u);

    class Manager : public TRepositCacheManager {
      public:
        explicit Manager(TRepositoryBase* r) : m_r(r) {}
        TRepositoryBase* getRepository() const override { return m_r; }
        TRepositoryBase* m_r;
    } manager(&repository);
    cache.manager = &manager;
    EXPECT_EQ(cache.getConnectionId(u"C", 74, 0), 6u);
    EXPECT_EQ(cache.getConnectionId(u"C", 74, 1), 0u);
    // Three requests were made, and the cache-only one answered 0 without asking. The two calls
    // are the one without a manager and the one through it.
    EXPECT_EQ(repository.callCount("findConnectionId"), 2);
    EXPECT_EQ(repository.calls().back().joinedArgs(), "\"C\", 74");
}

// ---- read-only folder ----

TEST(CacheFolder, ReadOnlyFollowsTheUsersWriteRight) {
    CacheTestRepository repository;
    auto* user = new TRepUser;
    user->setUserId(5);
    repository.setUser(user);
    PlainCache cache(&repository);
    // Owner 5 may read and write; the group and everyone may only read.
    repository.setFolderRights(5, 0, 0x10103, 0);
    EXPECT_EQ(cache.isReadOnly(), 0);
    // User 5 is now not the owner, and with the same rights value just the read right is left, so
    // the folder becomes read-only for this user.
    repository.setFolderRights(6, 0, 0x10103, 0);
    EXPECT_EQ(cache.isReadOnly(), 1);
    // The user owns the folder again and has the write right, but the folder's read-only attribute
    // wins over it.
    repository.setFolderRights(5, 0, 0x10103, TRepFolder::ATTR_READ_ONLY);
    EXPECT_EQ(cache.isReadOnly(), 1);
}

// ---- the repository cache manager ----

class PlainManager : public TRepositCacheManager {
  public:
    explicit PlainManager(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }

  private:
    TRepositoryBase* m_repository;
};

TEST(RepositCacheManager, CacheOnlyAsksNeverReachTheRepository) {
    CacheTestRepository repository;
    PlainManager manager(&repository);
    EXPECT_EQ(manager.getConnection(5, 1, 0, 0), nullptr);
    EXPECT_EQ(manager.getServer(5, 1, 0, 0), nullptr);
    EXPECT_TRUE(repository.calls().empty());

    // A manager without a repository can still answer a cache-only request: both look-ups give 0
    // and raise no assert.
    PlainManager detached(nullptr);
    RefAssertScope asserts;
    EXPECT_EQ(detached.getConnectionId(u"C", 74, 1), 0u);
    EXPECT_EQ(detached.getServerId(u"S", 1), 0u);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(RepositCacheManager, ConnectionListIsZeroOnSuccessAndMinusOneOnFailure) {
    CacheTestRepository repository;
    PlainManager manager(&repository);
    RWTPtrOrderedVector<TGenericObject> list;
    EXPECT_EQ(manager.listConnections(list, 74, 3), 0);
    EXPECT_EQ(repository.calls().back().joinedArgs(), "list[0], 74, 3");
    // A positive status is a failure here too: 2 becomes -1. This differs from the lock functions,
    // where 7 counts as success.
    repository.setResult("listConnections", 2);
    EXPECT_EQ(manager.listConnections(list, 74, 3), -1);
    PlainManager detached(nullptr);
    EXPECT_EQ(detached.listConnections(list, 74, 3), -1);
}

TEST(RepositCacheManager, ServerListMarksEveryEntryAsAServer) {
    CacheTestRepository repository;
    repository.serverCount = 3;
    PlainManager manager(&repository);
    RWTPtrOrderedVector<TGenericObject> list;
    // Success is 1 for the server list but 0 for the connection list, so the two results can't be
    // tested in the same way.
    EXPECT_EQ(manager.listServers(list), 1);
    ASSERT_EQ(list.entries(), 3u);
    for (const TGenericObject* entry : list) {
        EXPECT_EQ(entry->getObjectType(), 41u);
        EXPECT_EQ(entry->getObjectSubType(), 0u);
    }
    // Frees the entries and empties the list, so that the check after the failed call shows
    // whether that call added anything.
    list.clearAndDestroy();
    repository.setResult("listServers", -1);
    EXPECT_EQ(manager.listServers(list), -1);
    EXPECT_TRUE(list.isEmpty());
    PlainManager detached(nullptr);
    EXPECT_EQ(detached.listServers(list), -1);
}

TEST(RepositCacheManager, ConnectionIdIsLookedUpByNameAndType) {
    CacheTestRepository repository;
    repository.ids["C"] = 6;
    PlainManager manager(&repository);
    EXPECT_EQ(manager.getConnectionId(u"C", 75, 0), 6u);
    EXPECT_EQ(repository.calls().back().joinedArgs(), "\"C\", 75");
    EXPECT_EQ(manager.getConnectionId(u"D", 75, 0), 0u);
}

// ---- what the base cache fetches itself ----

// A cache of one folder that keeps nothing: every fetch goes to the repository.
class BareCache : public TCacheManager {
  public:
    // Unlike PlainCache it also names its folder through getSubjectId, which the fetches and the
    // comparison of two caches below depend on.
    BareCache(TRepositoryBase* repository, unsigned folderId)
        : m_repository(repository), m_folderId(folderId) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    unsigned getSubjectId() const override { return m_folderId; }

  private:
    TRepositoryBase* m_repository;
    unsigned m_folderId;
};

// A task that reports its deep fetches and its deletion to the test, which may outlive it.
class WatchedTask : public ScriptedTask {
  public:
    // The counts live in the test and the task holds pointers to them, because the cache may
    // delete the task before the test reads them. Both variables must outlive the task.
    WatchedTask(int* deepFetchCount, int* deletions)
        : m_deepFetchCount(deepFetchCount), m_deletions(deletions) {}
    ~WatchedTask() override { ++*m_deletions; }
    int deepFetch(unsigned flags) override {
        // Counted before the scripted result is returned, so a deep fetch that fails is counted as
        // well.
        ++*m_deepFetchCount;
        return ScriptedTask::deepFetch(flags);
    }

  private:
    int* m_deepFetchCount;
    int* m_deletions;
};

TEST(CacheBaseFetch, ATaskIsFetchedFromTheCurrentFolderAndHandedToTheCaller) {
    struct Case {
        const char* name;
        int fetchStatus;  // what the repository's fetch answers
        int deep;
        int deepResult;
        bool handedOut;
        int deepFetches;
    };
    const Case cases[] = {
        {"shallow", 0, 0, 0, true, 0},
        {"deep", 0, 1, 0, true, 1},
        {"deep fetch fails", 0, 1, -1, false, 1},
        {"fetch fails", -1, 0, 0, false, 0},
    };
    // The repository makes a task in each row, even where the fetch then answers -1, so the cache
    // has a task to free on both failure paths. A failed fetch also skips the deep fetch. On
    // success the caller owns the task and nothing has been deleted yet when the counts are
    // compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderTestRepository repository;
        repository.setProjId(kFolder);
        int deletions = 0, deepFetches = 0, made = 0;
        repository.tasks = [&](unsigned id, int) {
            auto* task = new WatchedTask(&deepFetches, &deletions);
            task->m_taskId = id;
            task->deepResult = c.deepResult;
            ++made;
            return task;
        };
        repository.setResult("fetchTask", c.fetchStatus);
        BareCache cache(&repository, kFolder);
        std::unique_ptr<TRepTask> task(cache.getTask(11, 2, 33, 0, 1, 0, c.deep));
        EXPECT_EQ(task != nullptr, c.handedOut);
        ASSERT_EQ(made, 1);
        EXPECT_EQ(deepFetches, c.deepFetches);
        EXPECT_EQ(deletions, c.handedOut ? 0 : 1) << "what is not handed out is freed";
        ASSERT_EQ(repository.callCount("fetchTask"), 1);
        // The call carries the current folder, 7, first, followed by the id 11, version 2 and
        // extra 33 from the request.
        EXPECT_EQ(repository.calls().back().joinedArgs(), "7, 11, 2, 33, 1");
    }
}

// The fourth argument, cache-only, is 1 in all five requests. A cache that keeps nothing can then
// answer just null, and the repository must see no call.
TEST(CacheBaseFetch, CacheOnlyAsksNeverFetch) {
    FolderTestRepository repository;
    BareCache cache(&repository, kFolder);
    EXPECT_EQ(cache.getTask(11, 0, 0, 1, 1, 0, 0), nullptr);
    EXPECT_EQ(cache.getWorkflow(11, 0, 0, 1, 1, 0, 0), nullptr);
    EXPECT_EQ(cache.getWorklet(11, 0, 0, 1, 1, 0, 0), nullptr);
    EXPECT_EQ(cache.getScheduler(11, 0, 0, 1, 1, 0), nullptr);
    EXPECT_EQ(cache.getSessCfg(11, 0, 0, 1, 1, 0), nullptr);
    EXPECT_EQ(repository.calls().size(), 0u);
}

// The repository answers with a plain task, which is not a workflow. The cache raises one assert,
// deletes the task and gives null. The same kind of task passes through getTask, so the check
// depends on what the caller asked for.
TEST(CacheBaseFetch, ATaskOfAnotherKindThanAskedIsReportedAndFreed) {
    FolderTestRepository repository;
    int deletions = 0;
    repository.tasks = [&](unsigned, int) { return new Counted<ScriptedTask>(&deletions); };
    BareCache cache(&repository, kFolder);
    RefAssertScope asserts;
    EXPECT_EQ(cache.getWorkflow(11, 0, 0, 0, 1, 0, 0), nullptr);
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(asserts.count(), 1u);
    std::unique_ptr<TRepTask> task(cache.getTask(11, 0, 0, 0, 1, 0, 0));
    EXPECT_NE(task, nullptr) << "a task is what getTask asks for";
}

// Repository names are compared without regard to case, so "REP" and "rep" match although they are
// two separate repository objects. Equality needs the same folder and a matching repository name
// together; a difference in either one gives 0.
TEST(CacheBaseFetch, TwoCachesAreEqualForOneFolderOfOneRepository) {
    CacheTestRepository a, sameNamed, other;
    a.setRepName(u"REP");
    sameNamed.setRepName(u"rep");
    other.setRepName(u"OTHER");
    BareCache cache(&a, kFolder);
    BareCache sameFolder(&sameNamed, kFolder);
    BareCache otherFolder(&a, kOtherFolder);
    BareCache otherRepository(&other, kFolder);
    EXPECT_EQ(cache == sameFolder, 1);
    EXPECT_EQ(cache == otherFolder, 0);
    EXPECT_EQ(cache == otherRepository, 0);
}

}  // namespace
