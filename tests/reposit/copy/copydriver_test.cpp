// The copy core: its records and option tables, the type tables of the helpers, the driver's
// three operations through a client that overrides the hooks, the hooks' defaults, finishing
// and the identity comparisons offered to clients.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/locvars.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/repository/robjects.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/hashkey.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/reposit/primitives/copygraph_test.h"

namespace {

// A folder cache kept in memory: objects by id, what was added, locked and synchronised.
class DriverFolderCache : public TCacheManager {
  public:
    // The repository is held by pointer and not owned, so it must outlive the cache.
    // getSubjectId() takes the folder number from its project id, which DriverSetup sets to 3 and
    // 4.
    explicit DriverFolderCache(TRepositoryBase* repository) : m_repository(repository) {}
    using TCacheManager::getMappingId;
    using TCacheManager::makeNameUnique;
    TRepositoryBase* getRepository() const override { return m_repository; }
    int isConnected() override { return 1; }
    unsigned getSubjectId() const override { return m_repository->getProjId(); }
    QvUString getFolderName() override { return QvUString(u"folder"); }
    // Every call is counted before the lookup, so m_fetches includes fetches that find nothing. An
    // id that was not put into m_mappings yields null, which is how a test makes an item missing
    // from the source. The mapping handed out stays the test's.
    TLoaderMapping* getMapping(unsigned id, unsigned, unsigned, int, int, int) override {
        ++m_fetches;
        auto it = m_mappings.find(id);
        return it == m_mappings.end() ? nullptr : it->second;
    }
    // No mapping of the folder shares a name with the one copied.
    unsigned getMappingId(const QvUString&, unsigned, int) override { return 0; }
    // The suffix is fixed and no list of names is consulted, so "nightly" becomes "nightly_1" on
    // every call. RenameTakesTheConfiguredNameOrAFreeOne relies on that exact text.
    QvUString getUniqueSchedulerName(const QvUString& baseName, unsigned) override {
        return baseName + QvUString(u"_1");
    }
    // The pointer is only recorded. The cache never deletes what was added, so a test that lets
    // the driver make copies has to delete them itself.
    int addMapping(TLoaderMapping* mapping) override {
        m_added.push_back(mapping);
        return 1;
    }
    int addWidget(TRepWidget* widget) override {
        m_added.push_back(widget);
        return 1;
    }
    int makeNameUnique(TLoaderMapping*) override { return 1; }
    // Counted up here and down in writeIntentUnlock(), so an operation that releases what it took
    // brings heldLocks() back to zero, also when it locks the same object several times.
    int writeIntentLock(TRepositObject* object) override {
        ++m_locks[object];
        return 1;
    }
    int writeIntentUnlock(TRepositObject* object) override {
        --m_locks[object];
        return 1;
    }
    // Adds to the totals over all calls and keeps the objects in the order they arrive, so a test
    // can check both how many were synchronised and in what sequence. The result here is 0,
    // whereas the adding and locking methods answer 1.
    int synchronize(const TUpdateObjectContext* context) override {
        m_synchronised += context->getObjects().entries();
        for (TRepositObject* object : context->getObjects()) m_synchronisedObjects.push_back(object);
        return 0;
    }
    // The mapping id is ignored: every session the test registered is handed out, whichever
    // mapping is asked for. A test therefore has to register only sessions that suit its case.
    int getSessionsForMapping(RWTPtrOrderedVector<TSessionTask>& sessions, unsigned) override {
        for (TSessionTask* session : m_sessions) sessions.append(session);
        return 1;
    }
    int heldLocks() const {
        int held = 0;
        for (const auto& entry : m_locks) held += entry.second;
        return held;
    }

    TRepositoryBase* m_repository;
    std::map<unsigned, TLoaderMapping*> m_mappings;  // the test's
    std::vector<TRepositObject*> m_added;
    std::map<const TRepositObject*, int> m_locks;
    std::vector<TSessionTask*> m_sessions;  // the test's
    int m_fetches = 0;
    size_t m_synchronised = 0;
    std::vector<const TRepositObject*> m_synchronisedObjects;
};

// A client that answers the steps of the later copy stages and can decline one item.
class DriverClient : public TCopyObjects {
  public:
    using TCopyObjects::canIncludeObject;
    using TCopyObjects::doObjectExists;
    using TCopyObjects::doObjectRename;
    using TCopyObjects::getCommonSubTypes;
    using TCopyObjects::isObjectDeepFetched;
    using TCopyObjects::prepareObjectToAppend;

    // Forwards unchanged. Overriding only the single-item overload would hide this one for calls
    // made through DriverClient, since a name declared in a derived class hides all base overloads
    // of it.
    int doConfirmObjectCopy(const RWTPtrOrderedVector<TGenericObject>& items, int flag) override {
        return TCopyObjects::doConfirmObjectCopy(items, flag);
    }
    // Questions are counted from 1 before the comparison, so the default m_declineAt of 0 never
    // matches and nothing is declined. With m_declineAt at 2 the first question goes to the base
    // class and the second is answered 0.
    int doConfirmObjectCopy(const TGenericObject* item) override {
        ++m_asked;
        if (m_asked == m_declineAt) return 0;
        return TCopyObjects::doConfirmObjectCopy(item);
    }
    int canCreateShortcutFromSrcToTarg() override { return 1; }
    int doesShortcutExist(const TGenericObject*, uint32_t) override { return 0; }
    // Both answers come from the test. The out-parameter is written only when the caller passes
    // one, so a null pointer is allowed.
    int removeDeletedShortcut(TRepositObject*, int* replacedWasStored) override {
        if (replacedWasStored != nullptr) *replacedWasStored = m_replacedWasStored;
        return m_tookOver;
    }
    // Only an object displayed as exactly "refused" is turned away, because compare() gives 0 for
    // equal text. A test picks what gets dropped simply by naming it.
    int canIncludeObject(TRepositObject* object) override {
        return object->getDispName().compare(QvUString(u"refused")) != 0 ? 1 : 0;
    }

    int m_asked = 0;
    int m_declineAt = 0;
    int m_tookOver = 0;
    int m_replacedWasStored = 0;
};

// The type goes into objectSubType, not objectType, and a nonzero shortcut marks the item through
// signedNumber. The item is allocated here and belongs to the caller, who empties the list with
// clearAndDestroy().
TGenericObject* driverItem(uint32_t id, uint32_t type, const char16_t* name, int shortcut = 0) {
    auto* item = new TGenericObject();
    item->id = id;
    item->objectSubType = type;
    item->name = name;
    item->signedNumber = shortcut;
    return item;
}

// The constructor gives the client its repositories but no caches, so a test can also start an
// operation without them. Each test sets the caches it wants.
struct DriverSetup {
    DriverSetup() {
        source.setProjId(3);
        target.setProjId(4);
        client.setSourceRepository(&source);
        client.setTargetRepository(&target);
    }
    // Members are built in the order they are declared, and the caches take the addresses of the
    // repositories, so the repositories stand first. Destruction runs backwards, so the client
    // goes before the caches and repositories it points to.
    PlaceRepository source{u"src"};
    PlaceRepository target{u"tgt"};
    DriverFolderCache sourceCache{&source};
    DriverFolderCache targetCache{&target};
    DriverClient client;
    zostrstream log;
};

}  // namespace

TEST(CopyRecords, OptionTablesMapBothWays) {
    // Several resolutions share one option: 4 and 128 both give 4, 32 and 256 both give 16, and
    // 512, 1 and 2 all give 1. The resolution can therefore not be recovered from the option
    // alone.
    const struct {
        uint32_t resolution, option;
    } toOption[] = {{4, 4},   {128, 4},      {8, 8},   {16, 2}, {32, 16}, {256, 16},
                    {64, 32}, {0x8000, 128}, {512, 1}, {1, 1},  {2, 1}};
    for (const auto& c : toOption)
        EXPECT_EQ(TCopyConflict::getGraphNodeCopyOption(c.resolution), c.option) << c.resolution;
    // The way back also depends on the object type: option 4 gives 128 for type 21 but 4 for types
    // 73 and 75. A round trip may change the value, as resolution 256 becomes option 16, which
    // gives 32 for type 1. Options 2 and 64 both end at 16.
    const struct {
        uint32_t option, type, resolution;
    } toResolution[] = {{4, 21, 128}, {4, 75, 4},  {4, 73, 4},   {2, 1, 16},        {64, 1, 16},
                        {8, 1, 8},    {16, 1, 32}, {32, 73, 64}, {128, 21, 0x8000}, {1, 1, 2}};
    for (const auto& c : toResolution)
        EXPECT_EQ(TCopyConflict::getCopyConflictOption(c.option, c.type), c.resolution)
            << c.option << "/" << c.type;
}

TEST(CopyRecords, EqualityAndResolutionFollowTheirKeys) {
    // The three values show what counts as resolved: a second argument of 8 does, a second
    // argument of 2 does not, and the 0x2000 bit in the third argument keeps even an 8 unresolved.
    EXPECT_EQ(TCopyConflict(2, 8, 0x2000).isResolved(), 0);
    EXPECT_EQ(TCopyConflict(2, 8, 0).isResolved(), 1);
    EXPECT_EQ(TCopyConflict(2, 2, 0).isResolved(), 0);
    // The third argument takes no part in equality, so 1 and 0x4000 still compare equal, while 8
    // against 16 in the second argument does not.
    EXPECT_EQ(TCopyConflict(2, 8, 1) == TCopyConflict(2, 8, 0x4000), 1);
    EXPECT_EQ(TCopyConflict(2, 8, 0) == TCopyConflict(2, 16, 0), 0);
    // Of the kinds tried only 8 and 16 count as conflicts. The second and third arguments stay the
    // same throughout, so the answer can depend on the first alone.
    const struct {
        uint32_t type;
        int conflict;
    } kinds[] = {{1, 0}, {2, 0}, {4, 0}, {256, 0}, {8, 1}, {16, 1}};
    for (const auto& k : kinds) EXPECT_EQ(TCopyConflict(k.type, 2, 0).isConflict(), k.conflict) << k.type;

    // A renamed object is found by id, type and subtype. The new name is left out of the
    // comparison, so "one" and "two" are equal records, and only the differing subtype separates
    // them.
    TCopyObject a, b;
    a.m_objectId = b.m_objectId = 7;
    a.m_objectType = b.m_objectType = 21;
    a.m_newName = u"one";
    b.m_newName = u"two";
    EXPECT_EQ(a == b, 1);
    b.m_objectSubType = 1;
    EXPECT_EQ(a == b, 0);

    // A configuration is matched on its source side: the name without regard to case, then type
    // and subtype. The target name is the answer it carries and not part of the key, so "a" and
    // "b" do not matter.
    TCopyConfig x, y;
    x.m_sourceName = u"Orders";
    y.m_sourceName = u"ORDERS";
    x.m_sourceType = y.m_sourceType = 1;
    x.m_targetName = u"a";
    y.m_targetName = u"b";
    EXPECT_EQ(x == y, 1);
    y.m_sourceSubType = 2;
    EXPECT_EQ(x == y, 0);
}

TEST(CopyHelperTables, TypeSetsShortcutTypesAndCompositeOrder) {
    // Most types are their own shortcut type. The exceptions here are 1, which gives 25, 2, which
    // gives 24, and 5 and 97, which both give 23. Types 69, 78 and 21 fall into none of the three
    // sets, so the sets do not cover all types.
    const struct {
        uint32_t type;
        int task, widget, connection;
        uint32_t shortcutType;
    } cases[] = {{69, 0, 0, 0, 69}, {91, 1, 0, 0, 91}, {68, 1, 0, 0, 68}, {44, 0, 1, 0, 44},
                 {1, 0, 0, 0, 25},  {2, 0, 0, 0, 24},  {5, 0, 1, 0, 23},  {97, 0, 1, 0, 23},
                 {75, 0, 0, 1, 75}, {78, 0, 0, 0, 78}, {21, 0, 0, 0, 21}};
    for (const auto& c : cases) {
        EXPECT_EQ(TCopyObjectHelper::isTaskType(c.type), c.task) << c.type;
        EXPECT_EQ(TCopyObjectHelper::isWidgetType(c.type), c.widget) << c.type;
        EXPECT_EQ(TCopyObjectHelper::isConnectionType(c.type), c.connection) << c.type;
        EXPECT_EQ(TCopyObjectHelper::getShortcutObjectType(c.type), c.shortcutType) << c.type;
    }
    // Each pair is asked in both directions, and exactly one direction answers 1. The order is not
    // that of the type numbers: 21 comes before 71 but also before 1, so a plain numeric
    // comparison would fail the last two rows.
    const struct {
        uint32_t a, b;
        int less;
    } order[] = {{21, 71, 1}, {71, 21, 0}, {1, 21, 0}, {21, 1, 1}};
    for (const auto& c : order) {
        GraphObject a(c.a, 1), b(c.b, 2);
        EXPECT_EQ(TCopyObjectHelper::isLessComposite(&a, &b), c.less) << c.a << " vs " << c.b;
    }
}

TEST(CopyDriver, OperationsEndCleanlyWhateverTheirResult) {
    // The text is set before the copy runs because the check below searches the log for it.
    // Carrying the number inside the text makes the line recognisable: with the item's name filled
    // in it reads "60020 ORDERS_MAP".
    qvSetMsgText(60020, u"60020 %s");
    // An empty list ends with 8 in run mode 4 but with 16 in run mode 1. In the last row the
    // second question is declined, so the result is 16, yet item 55 must already have been logged
    // as missing by then.
    const struct {
        const char* what;
        uint32_t runMode;
        std::vector<uint32_t> ids;  // 0: no items
        int declineAt;
        bool giveSourceCache;
        int result;
        bool logsMissing;
    } cases[] = {
        {"empty list, unattended", 4, {}, 0, false, 8, false},
        {"empty list, interactive client that overrides nothing", 1, {}, 0, false, 16, false},
        {"sole item missing from the source", 4, {55}, 0, true, 8, true},
        {"second item declined", 4, {55, 56, 57}, 2, true, 16, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriverSetup s;
        if (c.giveSourceCache) s.client.setSourceCopyCacheMgr(&s.sourceCache);
        s.client.setTargetCopyCacheMgr(&s.targetCache);
        s.client.setRunMode(c.runMode);
        s.client.setOutputStream(&s.log);
        s.client.m_declineAt = c.declineAt;
        RWTPtrOrderedVector<TGenericObject> items;
        // Only id 55 is named ORDERS_MAP, and no id is entered in the source cache, so the log
        // search below can match nothing but the message about that one item.
        for (uint32_t id : c.ids) items.append(driverItem(id, 21, id == 55 ? u"ORDERS_MAP" : u"other"));
        EXPECT_EQ(s.client.copyObjects(items), c.result);
        EXPECT_EQ(s.log.str().find(QvUString(u"60020 ORDERS_MAP")) != QvUString::npos, c.logsMissing);
        // These checks hold for every result, including early ends. The stream is dropped so that
        // the client keeps no pointer to a log it does not own, the caches stay exactly as the
        // caller set them, and the locks balance out.
        EXPECT_EQ(s.client.getOutputStream(), nullptr);
        EXPECT_EQ(s.client.getSourceCopyCacheMgr(), c.giveSourceCache ? &s.sourceCache : nullptr);
        EXPECT_EQ(s.client.getTargetCopyCacheMgr(), &s.targetCache);
        EXPECT_EQ(s.targetCache.heldLocks(), 0);
        // The driver leaves the items to the caller even after a decline, so they are destroyed
        // here.
        items.clearAndDestroy();
    }
}

// A workflow is ready to copy only once it and every session it holds have been fetched.
TEST(CopyDriver, AWorkflowIsDeepFetchedOnlyWithAllItsTasks) {
    DriverSetup s;
    TCopyGraph graph(&s.source, &s.target, nullptr);
    TWorkflow workflow(u"wf_nightly", 7);
    TCopyGraphNode node(&workflow, &graph);
    EXPECT_EQ(s.client.isObjectDeepFetched(&node), 0);
    workflow.setFetched(1);
    // With no sessions in it the workflow's own flag decides, so an empty workflow that has been
    // fetched is ready.
    EXPECT_EQ(s.client.isObjectDeepFetched(&node), 1);
    auto* session = new TSessionTask();
    // Cleared explicitly so that the test does not depend on how a new session starts out. Adding
    // this session turns the answer back to 0 although the workflow's own flag is still set.
    session->setFetched(0);
    ASSERT_EQ(workflow.add(session), 1);
    EXPECT_EQ(s.client.isObjectDeepFetched(&node), 0);
    session->setFetched(1);
    EXPECT_EQ(s.client.isObjectDeepFetched(&node), 1);
}

TEST(CopyDriver, LinkingNothingOrAShortcutOfAShortcut) {
    {
        // No cache is set at all here. An empty list has to be answered before any setup starts,
        // which the null cache pointers afterwards prove.
        DriverSetup s;
        RWTPtrOrderedVector<TGenericObject> none;
        RWTValOrderedVector<TRepositObject*> created;
        EXPECT_EQ(s.client.linkObjects(none, created), 0);
        // Nothing was set up: no cache was made and none was asked.
        EXPECT_EQ(s.client.getSourceCopyCacheMgr(), nullptr);
        EXPECT_EQ(s.client.getTargetCopyCacheMgr(), nullptr);
    }
    // The same shortcut item gives 1 in run mode 1 and 0 in run mode 4. Nothing is created in
    // either, so a result of 0 does not mean that a shortcut was made; the created list has to be
    // looked at.
    const struct {
        uint32_t runMode;
        int result;
    } cases[] = {{1, 1}, {4, 0}};
    for (const auto& c : cases) {
        DriverSetup s;
        s.client.setSourceCopyCacheMgr(&s.sourceCache);
        s.client.setTargetCopyCacheMgr(&s.targetCache);
        s.client.setRunMode(c.runMode);
        RWTPtrOrderedVector<TGenericObject> items;
        items.append(driverItem(9, 1, u"SC_ORDERS", 1));
        RWTValOrderedVector<TRepositObject*> created;
        EXPECT_EQ(s.client.linkObjects(items, created), c.result) << c.runMode;
        EXPECT_TRUE(created.isEmpty());
        // The shortcut item is never fetched, only warned about.
        EXPECT_EQ(s.sourceCache.m_fetches, 0);
        items.clearAndDestroy();
    }
}

// A mapping whose copy cannot be made, as when memory runs out while it is copied.
class UncopyableMapping : public TLoaderMapping {
  public:
    using TLoaderMapping::TLoaderMapping;
    TRepositObject* createDeepCopy(uint32_t, TDeepCopy*) override { return nullptr; }
};

// A link whose objects cannot all be copied for their shortcuts fails naming the one that could
// not, and leaves nothing behind in the target; the same link of copyable objects makes each.
TEST(CopyDriver, ALinkWhoseCopyFailsFailsNamingTheObject) {
    qvSetMsgText(60020, u"60020 %s");
    // The object that may fail stands second in the list, so the first can already have been dealt
    // with when the failure is met. The empty lists checked below then show that no partial result
    // is handed out or added.
    for (bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "one object cannot be copied" : "every object can be copied");
        // Opened before the setup so that it sees assertions raised by the setup as well as by the
        // link. It is read at the end, after the shortcuts are deleted, and must have recorded
        // none.
        RefAssertScope asserts;
        DriverSetup s;
        s.client.setSourceCopyCacheMgr(&s.sourceCache);
        s.client.setTargetCopyCacheMgr(&s.targetCache);
        // Within one repository: no database type needs checking.
        s.client.setTargetRepository(&s.source);
        s.client.setRunMode(4);
        s.client.setOutputStream(&s.log);
        // Both candidates for id 56 carry the same name and id, and only the chosen one enters the
        // source cache. The two runs therefore differ in nothing but whether createDeepCopy()
        // succeeds.
        TLoaderMapping orders(u"ORDERS_MAP", 55);
        UncopyableMapping uncopyable(u"BROKEN_MAP", 56);
        TLoaderMapping copyable(u"BROKEN_MAP", 56);
        for (TLoaderMapping* mapping :
             {&orders, broken ? static_cast<TLoaderMapping*>(&uncopyable) : &copyable}) {
            // getMapping() merely returns the stored pointer, so the state a real fetch would
            // leave, the owning repository and the fetched mark, is set by hand.
            mapping->changeReposit(&s.source);
            mapping->setFetched(1);
            s.sourceCache.m_mappings[mapping->getMappingId()] = mapping;
        }
        RWTPtrOrderedVector<TGenericObject> items;
        items.append(driverItem(55, 21, u"ORDERS_MAP"));
        items.append(driverItem(56, 21, u"BROKEN_MAP"));
        RWTValOrderedVector<TRepositObject*> created;
        EXPECT_EQ(s.client.linkObjects(items, created),
                  broken ? TCopyObjects::CopyStepFailed : TCopyObjects::CopyDone);
        // Taken as a copy once, so that the checks and their failure output read the same text.
        const QvUString log = s.log.str();
        items.clearAndDestroy();
        if (broken) {
            EXPECT_TRUE(created.isEmpty());
            EXPECT_TRUE(s.targetCache.m_added.empty());
            // The name has to reach both the client's last error and the log: a caller sees the
            // first, a user reading the output sees the second.
            EXPECT_NE(s.client.getLastError().find(QvUString(u"BROKEN_MAP")), QvUString::npos)
                << s.client.getLastError().toUtf8();
            EXPECT_NE(log.find(QvUString(u"BROKEN_MAP")), QvUString::npos) << log.toUtf8();
        } else {
            // Each shortcut turns up in two places, returned to the caller in created and added to
            // the target cache, so both counts are 2.
            EXPECT_EQ(created.entries(), 2u) << log.toUtf8();
            EXPECT_EQ(s.targetCache.m_added.size(), 2u);
            EXPECT_TRUE(s.client.getLastError().isEmpty()) << s.client.getLastError().toUtf8();
        }
        // The in-memory cache owns nothing it is given, so the shortcuts are freed through the
        // created list. After a failure that list is empty and the loop does nothing.
        for (TRepositObject* shortcut : created) delete shortcut;
        EXPECT_EQ(asserts.sites(), "");
    }
}

TEST(CopyDriver, InitialisationResetsThePerTypeAnswers) {
    DriverSetup s;
    s.client.setSourceCopyCacheMgr(&s.sourceCache);
    s.client.setTargetCopyCacheMgr(&s.targetCache);
    // Values other than the defaults are set first; otherwise the loop below could not tell a
    // reset from a table that had never been touched.
    s.client.setAppliedObjectAction(21, 8);
    s.client.setAppliedObjectFlags(21, 0x40);
    s.client.clearGlobalCopyOptions();
    s.client.initializeToCopy();
    // Type 21 shows the reset: its action goes from 8 to 2 and its flags from 0x40 to 0. Only
    // three types start with flags, 68 with 0x1000 and 70 and 71 with 0x11000, which is the same
    // bit plus 0x10000.
    for (uint32_t type = 0; type < TCopyObjects::kObjectTypes; ++type) {
        EXPECT_EQ(s.client.getAppliedObjectAction(type), 2u) << type;
        const uint32_t flags = type == 68 ? 0x1000u : (type == 70 || type == 71) ? 0x11000u : 0u;
        EXPECT_EQ(s.client.getAppliedObjectFlags(type), flags) << type;
    }
    // Initialising does not leave the options at the zero that clearing suggests; this one bit is
    // set again.
    EXPECT_EQ(s.client.getGlobalCopyOptions(), 0x2000000u);
    // Opened only after the loop so that it counts just the three calls that follow. Types 105 and
    // 200 lie outside the tables: each call asserts once, the setter stores nothing, and the
    // getters fall back to 2 and 0.
    RefAssertScope asserts;
    s.client.setAppliedObjectAction(105, 16);
    EXPECT_EQ(s.client.getAppliedObjectAction(105), 2u);
    EXPECT_EQ(s.client.getAppliedObjectFlags(200), 0u);
    EXPECT_EQ(asserts.count(), 3u);
}

TEST(CopyHooks, ExistingObjectAnswerFollowsStoredWordAndWhatIsAllowed) {
    DriverSetup s;
    s.client.setTargetCopyCacheMgr(&s.targetCache);
    TCopyGraph graph(&s.source, &s.target, nullptr);
    GraphObject object(21, 5, u"m_orders");
    TCopyGraphNode node(&object, &graph);
    // The word is a set of answers and the three arguments say which of them are allowed. From 16,
    // 32 and 8 together the first allowed one wins, in the order skip, reuse, replace. When none
    // is allowed the whole word, 56, comes back unchanged, and so do 128 and 2, which the
    // arguments do not govern.
    const struct {
        uint32_t word;
        int skip, reuse, replace;
        uint32_t answer;
    } cases[] = {{16 | 32 | 8, 1, 1, 1, 16}, {16 | 32 | 8, 0, 1, 1, 32}, {16 | 32 | 8, 0, 0, 1, 8},
                 {16 | 32 | 8, 0, 0, 0, 56}, {128, 1, 1, 1, 128},        {2, 1, 1, 1, 2}};
    for (const auto& c : cases) {
        s.client.setAppliedObjectAction(21, c.word);
        EXPECT_EQ(s.client.doObjectExists(&node, c.skip, c.reuse, c.replace, nullptr), c.answer) << c.word;
    }
    // A configuration for the object wins over the per-type answer.
    auto* config = new TCopyConfig();
    // The configured name differs in case from the object's "m_orders" and still has to match it.
    config->m_sourceName = u"M_ORDERS";
    config->m_sourceType = 21;
    config->m_resolution = 16;
    s.client.addCopyConfig(config);
    // The per-type answer is set to 8, which would be allowed here, so that the 16 returned can
    // only come from the configuration.
    s.client.setAppliedObjectAction(21, 8);
    EXPECT_EQ(s.client.doObjectExists(&node, 1, 1, 1, nullptr), 16u);
}

TEST(CopyHooks, RenameTakesTheConfiguredNameOrAFreeOne) {
    DriverSetup s;
    s.client.setTargetCopyCacheMgr(&s.targetCache);
    TCopyGraph graph(&s.source, &s.target, nullptr);
    GraphObject object(69, 5, u"nightly");
    TCopyGraphNode node(&object, &graph);
    // newExtra is filled beforehand to show that the hook leaves it alone when it has nothing to
    // put there.
    QvUString newName, newExtra(u"kept");
    // No configuration exists yet, so the free name comes from the cache's
    // getUniqueSchedulerName(), which is asked because the object is of type 69.
    EXPECT_EQ(s.client.doObjectRename(&node, u"nightly", u"", newName, newExtra), 1);
    EXPECT_EQ(newName, QvUString(u"nightly_1"));
    auto* config = new TCopyConfig();
    config->m_sourceName = u"nightly";
    config->m_sourceType = 69;
    config->m_targetName = u"weekly";
    // With resolution 128 the configured target name is used as it stands, without the suffix for
    // a free name.
    config->m_resolution = 128;
    s.client.addCopyConfig(config);
    EXPECT_EQ(s.client.doObjectRename(&node, u"nightly", u"", newName, newExtra), 1);
    EXPECT_EQ(newName, QvUString(u"weekly"));
    EXPECT_EQ(newExtra, QvUString(u"kept"));
    // The client keeps the record itself and not a copy of it, so changing it after
    // addCopyConfig() changes the next answer. Resolution 8 asks for no rename, and the hook
    // returns 0.
    config->m_resolution = 8;
    EXPECT_EQ(s.client.doObjectRename(&node, u"nightly", u"", newName, newExtra), 0);
}

TEST(CopyHooks, AppendingAWorkflowDropsTasksOnlyRefusedInstancesUsed) {
    DriverSetup s;
    auto* workflow = new TWorkflow(u"wf", 1);
    auto* shared = new TRepTask(u"shared", 11, 58, 0);
    auto* lonely = new TRepTask(u"lonely", 12, 58, 0);
    workflow->add(shared);
    workflow->add(lonely);
    // The client refuses instances by the name "refused". Task shared is used by one kept and one
    // refused instance, so it must stay; lonely is used by a refused instance alone, so it must go
    // with it.
    std::vector<std::pair<const char16_t*, TRepTask*>> plan = {
        {u"kept", shared}, {u"refused", shared}, {u"refused", lonely}};
    std::vector<TTaskInstance*> instances;
    for (auto& [name, task] : plan) {
        auto* instance = new TTaskInstance();
        instance->setTask(task);
        instance->setObjectName(name);
        // The list grows at the end of each round, so the ids run 1, 2, 3 and differ for each
        // instance.
        instance->setObjectId(static_cast<uint32_t>(instances.size() + 1));
        instance->setWorkflow(workflow);
        workflow->add(instance);
        instances.push_back(instance);
    }
    EXPECT_EQ(s.client.prepareObjectToAppend(workflow), 1);
    EXPECT_EQ(workflow->getTaskInstances().entries(), 1u);
    EXPECT_TRUE(workflow->getTasks().contains(shared));
    EXPECT_FALSE(workflow->getTasks().contains(lonely));
    // What left the shell is the caller's.
    delete instances[1];
    delete instances[2];
    delete lonely;
    // The workflow still holds the kept instance and shared, so neither of them is deleted
    // separately; doing so would free them twice.
    delete workflow;
}

// A copy within one repository (no database type needs checking), ready to finish its objects.
void readyToFinish(DriverSetup& s) {
    s.client.setSourceCopyCacheMgr(&s.sourceCache);
    s.client.setTargetCopyCacheMgr(&s.targetCache);
    s.client.setTargetRepository(&s.source);
    s.client.setRunMode(4);
    // Called after the caches, the repositories and the run mode are in place. It also resets the
    // per-type answers and the global options, so a test that needs its own values has to set them
    // after readyToFinish().
    s.client.initializeToCopy();
}

TEST(CopyFinishing, RenamedReusableCopiesAreLoggedOnceAndAdded) {
    qvSetMsgText(60019, u"60019 %s %s %s");
    // Only a rename writes a log line. The copy stays new in every case but one: when it took over
    // a deleted shortcut and the replaced object was not stored, isNew() becomes 0.
    const struct {
        const char16_t* newName;
        int tookOver, replacedWasStored;
        size_t lines;
        int isNew;
    } cases[] = {{u"ORDERS_NEW", 0, 0, 1, 1}, {u"", 0, 0, 0, 1}, {u"", 1, 0, 0, 0}, {u"", 1, 1, 0, 1}};
    for (const auto& c : cases) {
        DriverSetup s;
        readyToFinish(s);
        s.client.setOutputStream(&s.log);
        s.client.setCopyCreateInfo(0x20);
        s.client.m_tookOver = c.tookOver;
        s.client.m_replacedWasStored = c.replacedWasStored;
        TLoaderMapping original(u"ORDERS", 7);
        // The copy starts with create bit 0x1 and the client adds 0x20, so 0x21 is expected at the
        // end: finishing adds bits and does not replace them.
        auto* copy = new TLoaderMapping(u"ORDERS", 70);
        copy->setCreateInfo(0x1);
        // The earlier stages are skipped. The original is put into the graph, then its node is
        // given the copy and the Copied mark by hand, which is the state finishObjects() starts
        // from.
        ASSERT_EQ(s.client.addObjectToCopy(&original, 0), 1);
        TCopyGraphNode* node = s.client.getCopyGraph()->findNode(&original, nullptr);
        ASSERT_NE(node, nullptr);
        node->setObjectCopy(copy, 0);
        node->setCopyOption(TCopyGraphNode::Copied);
        if (c.newName[0] != 0) {
            auto* record = new TCopyObject();
            // The record is looked up by the original's id and type, not by those of the copy: 7
            // here and not 70. Its subtype is left at the default.
            record->m_objectId = original.getObjectId();
            record->m_objectType = 21;
            record->m_newName = c.newName;
            s.client.addRenamedObject(record);
        }
        s.client.finishObjects();
        size_t lines = 0;
        // Counts every occurrence by resuming one character after the last hit, so a message
        // written twice gives 2 and fails the check. The trailing space belongs to the message
        // text set above.
        for (size_t at = s.log.str().find(QvUString(u"60019 ")); at != QvUString::npos;
             at = s.log.str().find(QvUString(u"60019 "), at + 1))
            ++lines;
        EXPECT_EQ(lines, c.lines);
        if (c.lines) {
            // The old name comes directly before the new one in the message.
            EXPECT_NE(s.log.str().find(QvUString(u"ORDERS ORDERS_NEW")), QvUString::npos);
        }
        EXPECT_EQ(copy->getName(), c.newName[0] ? QvUString(c.newName) : QvUString(u"ORDERS"));
        EXPECT_EQ(copy->isNew(), c.isNew);
        EXPECT_EQ(copy->getCreateInfo(), 0x21u);
        // One addition and one synchronised object are expected in all four cases, whether the
        // copy was renamed, took over a shortcut or neither.
        ASSERT_EQ(s.targetCache.m_added.size(), 1u);
        EXPECT_EQ(s.targetCache.m_added[0], copy);
        EXPECT_EQ(s.targetCache.m_synchronised, 1u);
        delete copy;
    }
}

TEST(CopyFinishing, EachReusableCopyIsSynchronisedOnceInCopyOrder) {
    DriverSetup s;
    readyToFinish(s);
    TLoaderMapping a(u"A", 7), b(u"B", 8), c(u"C", 9);
    TLoaderMapping copyA(u"A", 70), copyB(u"B", 80), copyC(u"C", 90);
    // Added as c, a, b, so the order of insertion agrees with neither the names nor the ids, and a
    // result that merely followed one of those would not pass by luck.
    const std::pair<TLoaderMapping*, TLoaderMapping*> pairs[] = {{&c, &copyC}, {&a, &copyA}, {&b, &copyB}};
    for (auto [original, copy] : pairs) ASSERT_EQ(s.client.addObjectToCopy(original, 0), 1);
    for (auto [original, copy] : pairs) {
        TCopyGraphNode* node = s.client.getCopyGraph()->findNode(original, nullptr);
        ASSERT_NE(node, nullptr);
        node->setObjectCopy(copy, 0);
        node->setCopyOption(TCopyGraphNode::Copied);
    }
    s.client.finishObjects();
    // In the order the finishing traversal leaves the graph in, each copy once.
    TCopyNodeList order(4);
    // The expected order is read back from the graph after finishing rather than written down, so
    // the test holds whatever order the traversal settles on.
    s.client.getCopyGraph()->traverseOrderedGraph(order);
    std::vector<const TRepositObject*> expected;
    for (TCopyGraphNode* node : order) expected.push_back(node->getObjectCopy());
    // Makes sure that the comparison below says something: an empty traversal would match a cache
    // that had synchronised nothing. As whole lists are compared, a copy synchronised twice fails
    // too.
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(s.targetCache.m_synchronisedObjects, expected);
}

namespace {
class DriverLocalWidget : public TExpressionWidget {
  public:
    // Sets the member directly, so a test can make a transformation reusable with 1 or local with
    // 0 without going through a repository.
    explicit DriverLocalWidget(uint32_t reusable) { m_reusable = reusable; }
};
}  // namespace

TEST(CopyFinishing, CreateInfoAndMappletTransformations) {
    DriverSetup s;
    s.client.setTargetCopyCacheMgr(&s.targetCache);
    s.client.setCopyCreateInfo(0x4);
    // Three kinds of object go through the same call. Each keeps the bits it had and gains the
    // client's 0x4: 0x1 becomes 0x5, 0x2 becomes 0x6, and the connection, which had none, ends at
    // 0x4.
    TRepScheduler scheduler;
    scheduler.setCreateInfo(0x1);
    TSessionConfig config;
    config.setCreateInfo(0x2);
    TRepConnection connection;
    connection.setObjectType(73);
    s.client.setCreateFlags(&scheduler);
    s.client.setCreateFlags(&config);
    s.client.setCreateFlags(&connection);
    EXPECT_EQ(scheduler.getCreateInfo(), 0x5u);
    EXPECT_EQ(config.getCreateInfo(), 0x6u);
    EXPECT_EQ(connection.getCreateInfo(), 0x4u);

    // The widgets sit in the mapping inside the mapplet, not in the mapplet itself. Only the one
    // that is not reusable is expected in the cache; the reusable one is passed over.
    TMappletWidget mapplet;
    auto* inner = new TLoaderMapping(u"mplt", 3);
    mapplet.adoptMapping(inner);
    auto* local = new DriverLocalWidget(0);
    auto* shared = new DriverLocalWidget(1);
    inner->m_usedObjects.append(local);
    inner->m_usedObjects.append(shared);
    s.client.addCopiedNRUWidgetsToCache(&mapplet);
    ASSERT_EQ(s.targetCache.m_added.size(), 1u);
    EXPECT_EQ(s.targetCache.m_added[0], local);
}

TEST(CopyFinishing, RebindingLeavesDeletedSessionsAlone) {
    DriverSetup s;
    s.client.setTargetCopyCacheMgr(&s.targetCache);
    TLoaderMapping replacement(u"ORDERS", 7);
    TSessionTask deleted;
    // The session refers to the same mapping id as the replacement, so its deleted mark is the
    // only reason to leave it alone. The call then returns 0, attaches no mapping and synchronises
    // nothing.
    deleted.setMappingId(7);
    deleted.setDeleted(1);
    s.targetCache.m_sessions.push_back(&deleted);
    EXPECT_EQ(s.client.reMergeSessionsAndInstancesOfMapping(&replacement), 0);
    EXPECT_EQ(deleted.getMapping(), nullptr);
    EXPECT_EQ(s.targetCache.m_synchronised, 0u);
}

TEST(CopyIdentity, ConnectionReferencesCompareTheLogicalConnection) {
    TRepConnection a, b;
    a.setName(u"Sales_DB");
    b.setName(u"SALES_db");
    for (TRepConnection* c : {&a, &b}) {
        c->setObjectType(73);
        c->setSubType(6);
    }
    // User name and connect string differ on purpose. Two references still count as the same,
    // because they compare only name, without regard to case, type and subtype, while comparing
    // the connections themselves finds the difference.
    a.setUserName(u"scott");
    b.setUserName(u"admin");
    b.setConnectString(u"other");
    TRepCnxRef first, second;
    first.setConnectionObject(&a);
    second.setConnectionObject(&b);
    EXPECT_EQ(TCopyObjectHelper::areCnxRefsIdentical(&first, &second), 1);
    // Starting at -1, which is neither possible answer, shows up a comparison that never writes
    // its out-parameter. The tests below do the same.
    int comparable = -1;
    EXPECT_EQ(TCopyObjectHelper::areConnectionsIdentical(&a, &b, comparable), 0);
    // Comparable but not identical: the two are the same kind of thing, so their details could be
    // compared, and the details differ.
    EXPECT_EQ(comparable, 1);
    // The subtype is part of what a reference compares, so changing it alone is enough to tell the
    // two apart.
    b.setSubType(7);
    EXPECT_EQ(TCopyObjectHelper::areCnxRefsIdentical(&first, &second), 0);
    b.setSubType(6);
    // Without connections the variables that name them decide, ignoring case.
    first.setConnectionObject(nullptr);
    second.setConnectionObject(nullptr);
    first.setVariable(u"$DBConnection_Sales");
    second.setVariable(u"$dbconnection_sales");
    EXPECT_EQ(TCopyObjectHelper::areCnxRefsIdentical(&first, &second), 1);
    TRepCnxRef third;
    third.setVariable(u"$DBConnection_Other");
    EXPECT_EQ(TCopyObjectHelper::areCnxRefsIdentical(&first, &third), 0);
}

TEST(CopyIdentity, AttributeValuesCompareExactly) {
    TRepObjectAttr a, b, childA, childB;
    a.setValue(u"yes");
    b.setValue(u"yes");
    // The children differ only in case, and that makes the parents different even though their own
    // values agree. Attribute values are thus compared exactly, unlike the object names elsewhere
    // in these tests.
    childA.setValue(u"Value");
    childB.setValue(u"value");
    EXPECT_EQ(TCopyObjectHelper::areAttributesIdentical(&a, &b), 1);
    a.setChild(&childA);
    b.setChild(&childB);
    EXPECT_EQ(TCopyObjectHelper::areAttributesIdentical(&a, &b), 0);
    childB.setValue(u"Value");
    EXPECT_EQ(TCopyObjectHelper::areAttributesIdentical(&a, &b), 1);
    // A child on one side only also counts as a difference.
    b.setChild(nullptr);
    EXPECT_EQ(TCopyObjectHelper::areAttributesIdentical(&a, &b), 0);
    // childA is declared after a and so is destroyed before it. The link is cut here so that a
    // does not end its life pointing at a destroyed child.
    a.setChild(nullptr);

    // A reusable task and a local one are not even comparable, so comparable drops to 0 along with
    // the result.
    TRepTask reusable(u"cmd", 1, 58, 1), local(u"CMD", 2, 58, 0);
    int comparable = -1;
    EXPECT_EQ(TCopyObjectHelper::areTasksIdentical(&reusable, &local, comparable), 0);
    EXPECT_EQ(comparable, 0);
    // Two workflows are never reported as identical here, not even empty ones of the same name,
    // but they are comparable.
    TWorkflow w1(u"wf", 1), w2(u"wf", 2);
    EXPECT_EQ(TCopyObjectHelper::areWorkflowsIdentical(&w1, &w2, comparable), 0);
    EXPECT_EQ(comparable, 1);
}

TEST(CopyHelperTables, LeavesAndAppendTargets) {
    // Type 5 is a leaf only when reusable, as the first two rows show. Being reusable is not
    // enough in general: 44, 21, 68, 70 and 71 are reusable here and are still not leaves, whereas
    // 69 is.
    const struct {
        uint32_t type;
        int reusable, leaf;
    } cases[] = {{5, 0, 0},  {5, 1, 1},  {44, 1, 0}, {21, 1, 0},
                 {68, 1, 0}, {70, 1, 0}, {71, 1, 0}, {69, 1, 1}};
    for (const auto& c : cases) {
        GraphObject object(c.type, 1);
        object.m_reusable = c.reusable;
        EXPECT_EQ(TCopyObjectHelper::isLeafObject(&object), c.leaf) << c.type << "/" << c.reusable;
    }
    // A mapplet is appended through the mapping it holds, so the answer is the inner object; a
    // plain mapping is its own answer.
    TMappletWidget mapplet;
    auto* inner = new TLoaderMapping(u"inner", 4);
    mapplet.adoptMapping(inner);
    EXPECT_EQ(TCopyObjectHelper::getObjectToAppend(&mapplet), inner);
    TLoaderMapping plain(u"plain", 5);
    EXPECT_EQ(TCopyObjectHelper::getObjectToAppend(&plain), &plain);
}

TEST(CopyHelperTables, ReplacingTransformationMarksDependentsWhenNotCompatible) {
    // The mark is set when the reusable state differs, as with 1 against 0, or when the two are of
    // different classes. Two reusable transformations of one class leave dependents valid.
    const struct {
        uint32_t replacingReusable, replacedReusable;
        bool otherKind;
        int marked;
    } cases[] = {{1, 1, false, 0}, {1, 0, false, 1}, {1, 1, true, 1}};
    for (const auto& c : cases) {
        DriverLocalWidget replacing(c.replacingReusable);
        DriverLocalWidget sameKind(c.replacedReusable);
        TDataDrivenWidget otherKind;
        TRepositObject* replaced = c.otherKind ? static_cast<TRepositObject*>(&otherKind) : &sameKind;
        // The mark lands on the replacing object; the replaced one serves only for comparison.
        TCopyObjectHelper::setInvalidateFlags(&replacing, replaced);
        EXPECT_EQ(replacing.invalidatesDependents(), c.marked);
    }
}

namespace {
// A target repository whose folder lists the mapping entries the test gives.
class DriverMappingRepository : public PlaceRepository {
  public:
    DriverMappingRepository() : PlaceRepository(u"tgt") {}
    // Each call appends freshly allocated entries, so the receiving list can destroy its own
    // without touching m_entries. The folder number is ignored.
    int listFolderMappings(unsigned, RWTPtrOrderedVector<TGenericObject>& out, int) override {
        for (const TGenericObject& entry : m_entries) out.append(new TGenericObject(entry));
        return 0;
    }
    std::vector<TGenericObject> m_entries;
};

// These entries carry their type in objectType, whereas driverItem() uses objectSubType. The flags
// go into number9 and the second number into number1, which is where the choice hook reads them.
TGenericObject driverMappingEntry(uint32_t id, uint32_t type, uint32_t flags, uint32_t second) {
    TGenericObject entry;
    entry.id = id;
    entry.objectType = type;
    entry.number9 = flags;
    entry.number1 = second;
    return entry;
}
}  // namespace

TEST(CopyHooks, MappingChoiceTakesTheFirstUsableEntryAndNeverNone) {
    // In the second row entry 5, of type 21 without flags, is skipped, entry 6 of type 20 is
    // taken, and entry 7 is never reached although its flag would make it usable too. In the last
    // row the id 8 is still written while the answer is 0, so a caller must go by the returned
    // value and not by the id.
    const struct {
        const char* what;
        std::vector<TGenericObject> entries;
        int answer;
        uint32_t id, second;
    } cases[] = {
        {"none listed", {}, 0, 0, 0},
        {"plain entries are passed over",
         {driverMappingEntry(5, 21, 0, 9), driverMappingEntry(6, 20, 0, 3), driverMappingEntry(7, 21, 1, 4)},
         1,
         6,
         3},
        {"a flagged entry counts", {driverMappingEntry(7, 21, 1, 4)}, 1, 7, 4},
        {"an entry without its second number is no answer", {driverMappingEntry(8, 20, 0, 0)}, 0, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriverSetup s;
        DriverMappingRepository target;
        target.m_entries = c.entries;
        // A separate cache is needed because the one in the setup is tied to the setup's own
        // target, which lists none of these entries.
        DriverFolderCache targetCache(&target);
        s.client.setTargetCopyCacheMgr(&targetCache);
        TCopyGraph graph(&s.source, &target, nullptr);
        GraphObject object(21, 5, u"m_orders");
        TCopyGraphNode node(&object, &graph);
        uint32_t id = 0, second = 0;
        EXPECT_EQ(s.client.doSelectMapping(&node, id, second, nullptr), c.answer);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(second, c.second);
    }
}

TEST(CopyHooks, GlobalReferenceAnswerFollowsSkipAndChoose) {
    DriverSetup s;
    s.client.setTargetCopyCacheMgr(&s.targetCache);
    TCopyGraph graph(&s.source, &s.target, nullptr);
    GraphObject connection(73, 5, u"Sales");
    TCopyGraphNode node(&connection, &graph);
    // Starts at 99 so that the 0 expected after a skip can only have been written by the hook.
    uint32_t id = 99;
    // Action 16 counts as an answer: the hook returns 1 with id 0, meaning that no object was
    // chosen. Action 8 gives it nothing to choose with, so it returns 0.
    s.client.setAppliedObjectAction(73, 16);
    EXPECT_EQ(s.client.doSelectGlobalReference(&node, id), 1);
    EXPECT_EQ(id, 0u);
    s.client.setAppliedObjectAction(73, 8);
    EXPECT_EQ(s.client.doSelectGlobalReference(&node, id), 0);
}

TEST(CopyHooks, CommonConnectionTypesAreThoseEveryReferenceAccepts) {
    using Keys = std::vector<std::pair<uint32_t, uint32_t>>;
    // Type and subtype must match as a pair. In the third row both sides contain types 73 and 74
    // and subtypes 1 and 2, but never in the same combination, so nothing is common. The first row
    // shows that the result follows the order of the first reference, and the last that a single
    // reference yields its whole list.
    const struct {
        const char* what;
        Keys first, second;
        bool secondReference;
        Keys common;
    } cases[] = {
        {"two references",
         {{73, 1}, {73, 2}, {74, 3}},
         {{74, 3}, {73, 2}, {74, 4}},
         true,
         {{73, 2}, {74, 3}}},
        {"nothing shared", {{73, 1}}, {{74, 1}}, true, {}},
        {"a subtype of another type is no match", {{73, 1}, {74, 2}}, {{74, 1}, {73, 2}}, true, {}},
        {"one reference", {{73, 1}, {75, 2}}, {}, false, {{73, 1}, {75, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriverSetup s;
        s.client.setSourceCopyCacheMgr(&s.sourceCache);
        s.client.setTargetCopyCacheMgr(&s.targetCache);
        // Within one repository no database type needs checking.
        s.client.setTargetRepository(&s.source);
        s.client.initializeToCopy();
        TRepConnection connection;
        connection.setObjectType(73);
        connection.setName(u"Sales");
        TRepCnxRef first, second;
        for (auto [reference, keys] : {std::pair{&first, &c.first}, std::pair{&second, &c.second}}) {
            // Both references name the same connection object, so the graph holds one node for it,
            // on which the two lists of allowed types meet.
            reference->setConnectionObject(&connection);
            for (const auto& [type, subtype] : *keys) {
                auto* key = new TRepCnxType();  // the reference owns its list
                key->setCnxType(type);
                key->setCnxSubtype(subtype);
                reference->getAllowedTypes()->append(key);
            }
        }
        // The references stand in the graph as the instances a session places, so that each
        // brings its connection one level down.
        for (TRepCnxRef* reference : {&first, &second}) {
            // For the single-reference case the second one is built but kept out of the graph, so
            // its empty list cannot narrow the result to nothing.
            if (reference == &second && !c.secondReference) break;
            reference->setConnectionType(73);
            // The first call creates the node, which has to exist before it can be marked as an
            // instance. The reference is then added again so that it is taken up as an instance
            // and brings in its connection.
            ASSERT_EQ(s.client.addObjectToCopy(reference, 0), 1);
            s.client.getCopyGraph()->findNode(reference, nullptr)->setInstance(1);
            ASSERT_EQ(s.client.addObjectToCopy(reference, 0), 1);
        }
        TCopyGraphNode* node = s.client.getCopyGraph()->findNode(&connection, nullptr);
        ASSERT_NE(node, nullptr);
        RWTValOrderedVector<TRepCnxType*> found(8);
        s.client.getCommonSubTypes(node, found);
        Keys common;
        // The keys in the result are the caller's to delete; they are separate from the ones the
        // references own.
        for (TRepCnxType* key : found) {
            common.emplace_back(key->getCnxType(), key->getCnxSubtype());
            delete key;
        }
        EXPECT_EQ(common, c.common);
    }
}

TEST(CopyIdentity, SchedulersCompareTheirRunSettingsAndEntries) {
    // Each row changes a single property of the second scheduler, so a failure points at one
    // comparison. Only the reusable state makes the two incomparable; the other differences leave
    // comparable at 1. The name ignores case, whereas the start text does not.
    const struct {
        const char* what;
        void (*change)(TRepScheduler&);
        int identical, comparable;
    } cases[] = {
        {"names differing in case", [](TRepScheduler& s) { s.setName(u"NIGHTLY"); }, 1, 1},
        {"reusable and not", [](TRepScheduler& s) { s.m_reusable = 0; }, 0, 0},
        {"start text in another case", [](TRepScheduler& s) { s.m_startDateTime = u"01/02/2026/AM"; }, 0, 1},
        {"end text", [](TRepScheduler& s) { s.m_endDateTime = u"x"; }, 0, 1},
        {"run flags", [](TRepScheduler& s) { s.m_runOptions = 3; }, 0, 1},
        {"run count", [](TRepScheduler& s) { s.m_runCount = 9; }, 0, 1},
        {"interval", [](TRepScheduler& s) { s.m_runEveryInterval = 60; }, 0, 1},
        {"an entry more", [](TRepScheduler& s) { s.m_logics.append(new TRepSchedulerLogic); }, 0, 1},
        {"an entry's weekly days", [](TRepScheduler& s) { s.m_logics[0]->m_weeklyFlags = 4; }, 0, 1},
        {"an entry's skip", [](TRepScheduler& s) { s.m_logics[0]->m_doSkip = 1; }, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TRepScheduler a, b;
        for (TRepScheduler* s : {&a, &b}) {
            s->setName(u"nightly");
            s->m_startDateTime = u"01/02/2026/am";
            // One entry on each side gives the rows that alter m_logics[0] something to change,
            // and the row with an entry more compares two against one.
            s->m_logics.append(new TRepSchedulerLogic);  // the scheduler owns its entries
        }
        c.change(b);
        int comparable = -1;
        EXPECT_EQ(TCopyObjectHelper::areSchedulersIdentical(&a, &b, comparable), c.identical);
        EXPECT_EQ(comparable, c.comparable);
    }
}

namespace {
class DriverServer : public TRepServerInfo {
  public:
    // Every server starts out equal, down to one variable, so whatever a case finds different
    // comes from its own change.
    DriverServer() {
        setServerName(u"Integration");
        m_hostName = u"host1";
        m_portNo = 4001;
        auto* variable = new TRepServerLocaleVar;  // the server owns its variables
        variable->setName(u"$PMRootDir");
        variable->setValue(u"/data");
        getServerVariables()->append(variable);
    }
    using TRepServerObject::m_hostName;
    using TRepServerObject::m_portNo;
    using TRepServerObject::m_protocol;
};
}  // namespace

TEST(CopyIdentity, ServersAnsweringElsewhereAreNotComparable) {
    // Host, port and protocol say where a server answers: if one differs, comparable becomes 0. A
    // difference in the variables leaves it at 1 and only spoils identity. The server name ignores
    // case, but the host name and the variable values do not.
    const struct {
        const char* what;
        void (*change)(DriverServer&);
        int identical, comparable;
    } cases[] = {
        {"same", [](DriverServer&) {}, 1, 1},
        {"name in another case", [](DriverServer& s) { s.setServerName(u"INTEGRATION"); }, 1, 1},
        {"host name in another case", [](DriverServer& s) { s.m_hostName = u"HOST1"; }, 0, 0},
        {"port", [](DriverServer& s) { s.m_portNo = 4002; }, 0, 0},
        {"protocol", [](DriverServer& s) { s.m_protocol = 2; }, 0, 0},
        {"a variable's value in another case",
         [](DriverServer& s) { (*s.getServerVariables())[0]->setValue(u"/DATA"); }, 0, 1},
        {"a variable more", [](DriverServer& s) { s.getServerVariables()->append(new TRepServerLocaleVar); },
         0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriverServer a, b;
        c.change(b);
        int comparable = -1;
        EXPECT_EQ(TCopyObjectHelper::areServersIdentical(&a, &b, comparable), c.identical);
        EXPECT_EQ(comparable, c.comparable);
    }
}

namespace {
// One session transformation instance of a test session: what the cases vary.
struct DriverSessInstance {
    uint32_t id, type;
    const char16_t* name;
    // The defaults let a test leave out what it does not vary, as in {1, 3, u"SQ_ORDERS"}, which
    // has no hash key, an empty range start and no repartition point.
    const char16_t* hashKey = u"";
    const char16_t* rangeStart = u"";
    int repartition = 0;
};

// Fills session with its instances (the session owns them), each with one partition.
void driverFillSession(TSessionTask& session, const std::vector<DriverSessInstance>& plan) {
    // All sessions get the same name, so that areSessionsIdentical() can differ only through the
    // instances.
    session.setName(u"s_orders");
    for (const DriverSessInstance& p : plan) {
        auto* instance = new TSessWidgetInstance(p.id, p.name, p.type);
        // An empty hash key means that no key is added at all, not that a key with an empty name
        // is.
        if (p.hashKey[0] != 0) instance->getHashKeyList().append(new THashKey(p.hashKey, 0, p.id, 0));
        auto* partition = new TWidgetPartition(1, u"p1");
        // Partition number, partition name and key column are the same everywhere, so the start of
        // the range is the only thing a case can vary in them.
        auto* range = new TPartitionKeyRange(u"ID");
        range->m_startRange = p.rangeStart;
        partition->getKeyRangeList().append(range);
        instance->addPartition(partition);
        instance->setRepartitionPoint(p.repartition);
        session.addSessWidgetInstance(instance);
    }
}
}  // namespace

TEST(CopyIdentity, SessionInstancesPairByTypeAndNames) {
    const std::vector<DriverSessInstance> base = {{1, 3, u"SQ_ORDERS", u"ID", u"a"},
                                                  {2, 5, u"EXP", u"", u""}};
    // Instances are paired by type and by name without regard to case; ids and order play no part.
    // One without a partner makes the lists incomparable. Once all are paired, a difference inside
    // a pair only costs identity. Hash key names ignore case, "id" matching "ID", but range starts
    // do not, so "A" differs from "a".
    const struct {
        const char* what;
        std::vector<DriverSessInstance> other;
        int identical, comparable;
    } cases[] = {
        {"same", base, 1, 1},
        {"other ids and order, names in another case",
         {{7, 5, u"exp", u"", u""}, {8, 3, u"sq_orders", u"id", u"a"}},
         1,
         1},
        {"an instance of another type", {{1, 3, u"SQ_ORDERS", u"ID", u"a"}, {2, 6, u"EXP", u"", u""}}, 0, 0},
        {"an instance of another name", {{1, 3, u"SQ_ORDERS", u"ID", u"a"}, {2, 5, u"EXP2", u"", u""}}, 0, 0},
        {"an instance fewer", {{1, 3, u"SQ_ORDERS", u"ID", u"a"}}, 0, 0},
        {"another hash key", {{1, 3, u"SQ_ORDERS", u"NAME", u"a"}, {2, 5, u"EXP", u"", u""}}, 0, 1},
        {"a key range start in another case",
         {{1, 3, u"SQ_ORDERS", u"ID", u"A"}, {2, 5, u"EXP", u"", u""}},
         0,
         1},
        {"a repartition point", {{1, 3, u"SQ_ORDERS", u"ID", u"a", 1}, {2, 5, u"EXP", u"", u""}}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TSessionTask first, second;
        driverFillSession(first, base);
        driverFillSession(second, c.other);
        int comparable = -1;
        EXPECT_EQ(TCopyObjectHelper::areSessWidgInstancesIdentical(
                      &first.getSessWidgetInstances(), &second.getSessWidgetInstances(), comparable),
                  c.identical);
        EXPECT_EQ(comparable, c.comparable);
        // Set back to -1 so that the second comparison has to write its own answer. Whole sessions
        // are expected to give the same results as their instance lists.
        comparable = -1;
        EXPECT_EQ(TCopyObjectHelper::areSessionsIdentical(&first, &second, comparable), c.identical);
        EXPECT_EQ(comparable, c.comparable);
    }
}

TEST(CopyIdentity, SessionExtensionsPairThroughTheirInstances) {
    const struct {
        const char* what;
        const char16_t* instanceName;
        uint32_t number;
        const char16_t* variable;
        uint32_t subtype;
        int identical;
    } cases[] = {
        {"same", u"SQ_ORDERS", 1, u"$DBConnection_A", 0, 1},
        {"instance and variable in another case", u"sq_orders", 1, u"$dbconnection_a", 0, 1},
        {"same number, other variable", u"SQ_ORDERS", 1, u"$DBConnection_B", 0, 0},
        {"another number", u"SQ_ORDERS", 2, u"$DBConnection_A", 0, 0},
        {"another subtype", u"SQ_ORDERS", 1, u"$DBConnection_A", 4, 0},
        {"on an instance without partner", u"SQ_OTHER", 1, u"$DBConnection_A", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TSessionTask first, second;
        driverFillSession(first, {{1, 3, u"SQ_ORDERS"}});
        // The instance gets id 9 here against 1 in the first session. Extensions refer to
        // instances by id, so comparing those ids directly would never match; they have to be
        // resolved to instances that pair by type and name.
        driverFillSession(second, {{9, 3, c.instanceName}});
        // Both tuples must deduce to the same type to share one list, hence the unsigned suffixes:
        // a plain 1 would be an int beside the unsigned values taken from the case.
        for (auto [session, id, number, variable, subtype] :
             {std::tuple{&first, 1u, 1u, u"$DBConnection_A", 0u},
              std::tuple{&second, 9u, c.number, c.variable, c.subtype}}) {
            auto* extension = new TRepSessionExtension;  // the session owns it
            extension->setExtnType(1, subtype);
            extension->setSessWidgInstId(id);
            auto* reference = new TRepCnxRef;  // the extension owns it
            reference->setConnectionNumber(number);
            reference->setVariable(variable);
            // The links run both ways: the reference knows its extension, and the extension lists
            // the reference.
            reference->setExtension(extension);
            extension->getCnxRefs()->append(reference);
            session->addExtension(extension);
        }
        EXPECT_EQ(TCopyObjectHelper::areSessExtensionsIdentical(&first.getSessionExtensions(),
                                                                &second.getSessionExtensions()),
                  c.identical);
    }
}

namespace {
class DriverTaskComponent : public TComponentTaskInstance {
  public:
    // A null task is allowed and leaves the object type at 0, which gives a component without a
    // task; otherwise the type is taken from the task.
    DriverTaskComponent(uint32_t componentType, TRepTask* task, TRepositoryBase* repository) {
        changeReposit(repository);
        m_componentType = componentType;
        m_objectType = task != nullptr ? task->getObjectType() : 0;
        if (task != nullptr) setTask(task);
    }
};
}  // namespace

TEST(CopyIdentity, SessionComponentsCompareTheirTasks) {
    PlaceRepository repository(u"rep");
    TRepTask mail(u"notify", 1, 65, 1), mailCopy(u"NOTIFY", 2, 65, 1), localMail(u"notify", 3, 65, 0),
        otherMail(u"alert", 4, 65, 1);
    // Tasks are matched by name without regard to case and by reusable state, so mail and mailCopy
    // agree although their ids are 1 and 2. Two components without tasks agree, but one without
    // against one with does not. The component type must match as well, even for the very same
    // task.
    const struct {
        const char* what;
        TRepTask *first, *second;
        uint32_t secondComponentType;
        int identical;
    } cases[] = {
        {"one task", &mail, &mail, 5, 1},
        {"tasks of names in another case", &mail, &mailCopy, 5, 1},
        {"a reusable task and a local one", &mail, &localMail, 5, 0},
        {"tasks of another name", &mail, &otherMail, 5, 0},
        {"no task on either side", nullptr, nullptr, 5, 1},
        {"a task on one side only", &mail, nullptr, 5, 0},
        {"another component type", &mail, &mail, 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriverTaskComponent a(5, c.first, &repository), b(c.secondComponentType, c.second, &repository);
        const std::vector<TComponentInstance*> first = {&a}, second = {&b};
        EXPECT_EQ(TCopyObjectHelper::areSessComponentsIdentical(&first, &second), c.identical);
    }
}

namespace {
// A client whose later copy stages find nothing in the way.
class DriverEndToEndClient : public DriverClient {
  public:
    int checkDependencies() override { return 1; }
    // Nothing of the target stands in the way: every object is copied.
    int compareConflicts() override {
        // Marks every node directly, which is the same mark the finishing tests set by hand, so
        // that the later stages treat each object as one to copy.
        for (TCopyGraphNode* node : getCopyGraph()->getAllGraphNodes())
            node->setCopyOption(TCopyGraphNode::Copied);
        return 1;
    }
    int canCopyAfterCompareConflicts() override { return 1; }
    // Success is reported without looking at the nodes. No target object is ever found and no name
    // is changed, so the three mappings named "m" pass through with equal names.
    int multiFindObjectId(RWTValOrderedVector<TCopyGraphNode*>&) override { return 1; }
    int makeNamesUnique(RWTValOrderedVector<TCopyGraphNode*>&) override { return 1; }
};
}  // namespace

TEST(CopyDriver, MappingsCopyIntoTheTargetWithNewIds) {
    DriverSetup s;
    DriverEndToEndClient client;
    client.setSourceCopyCacheMgr(&s.sourceCache);
    client.setTargetCopyCacheMgr(&s.targetCache);
    // Within one repository no database type needs checking.
    client.setSourceRepository(&s.source);
    client.setTargetRepository(&s.source);
    client.setRunMode(4);
    client.setOutputStream(&s.log);
    // New ids are drawn from 100 upwards while the originals use 1 to 3, so an id of 100 or more
    // can only have been newly given.
    s.source.useSequences(100);
    std::vector<std::unique_ptr<TLoaderMapping>> mappings;
    RWTPtrOrderedVector<TGenericObject> items;
    for (uint32_t id = 1; id <= 3; ++id) {
        // The cache keeps raw pointers while this vector grows. Holding the mappings through
        // unique_ptr keeps their addresses stable, since growing moves only the pointers.
        mappings.push_back(std::make_unique<TLoaderMapping>(u"m", id));
        mappings.back()->changeReposit(&s.source);
        s.sourceCache.m_mappings[id] = mappings.back().get();
        items.append(driverItem(id, 21, u"m"));
    }
    EXPECT_EQ(client.copyObjects(items), 0);
    // Each item is fetched once; a stage that went back to the cache for an object it already has
    // would raise this count.
    EXPECT_EQ(s.sourceCache.m_fetches, 3);
    ASSERT_EQ(s.targetCache.m_added.size(), 3u);
    std::vector<uint32_t> ids;
    for (TRepositObject* copy : s.targetCache.m_added) {
        // What was added must be a true copy: handing an original to the target cache would
        // otherwise satisfy the count above, and the deletion at the end would free it a second
        // time.
        EXPECT_TRUE(std::none_of(mappings.begin(), mappings.end(),
                                 [&](const auto& original) { return original.get() == copy; }));
        ids.push_back(copy->getObjectId());
    }
    // Sorting is needed for both checks that follow: adjacent_find() only sees equal neighbours,
    // so 100, 102, 100 would slip through unsorted, and front() is the smallest id only in a
    // sorted list.
    std::sort(ids.begin(), ids.end());
    EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end()) == ids.end());
    EXPECT_GE(ids.front(), 100u);
    EXPECT_EQ(s.targetCache.heldLocks(), 0);
    EXPECT_EQ(client.getOutputStream(), nullptr);
    for (TRepositObject* copy : s.targetCache.m_added) delete copy;
    items.clearAndDestroy();
}
