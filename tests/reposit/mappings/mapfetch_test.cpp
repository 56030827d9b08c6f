// Fetching a mapping through the reference host: the multi-object road, the global repository
// behind global shortcuts, the hand-over to the mapping and its cache, and the host round trips.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "reposit/cache/cachemgr.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapfet.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// One type number serves the stored widgets, the instances and the cache's answers, so an id
// paired with it names the same transformation in all three places.
constexpr uint32_t kMapFetchExpression = 5;

// An instance as the host's record carries it: ids only, bound by the fetch.
class FetchedInstance : public TWidgetInstance {
  public:
    FetchedInstance(uint32_t instanceId, uint32_t widgetId, uint32_t widgetType) {
        setInstanceId(instanceId);
        // The name follows the id, so instance 3 is called "i3" and no two instances of one record
        // share a name.
        setInstanceName(QvUString(("i" + std::to_string(instanceId)).c_str()));
        m_widgetId = widgetId;
        m_widgetType = static_cast<int32_t>(widgetType);
    }
};

// Keeps nothing (the mapping owns what it fetched); answers "cached" for the ids it is told.
class CountingCache : public TCacheManager {
  public:
    std::set<unsigned> cached;
    int added = 0;
    TRepositoryBase* getRepository() const override { return nullptr; }
    // A member rather than a local, so the address handed out for a probe stays good as long as
    // the cache does. Its object id is 0, which no instance asks for.
    TRepWidget marker{u"cached", 0, kMapFetchExpression, 1};
    TRepWidget* getWidget(unsigned id, unsigned, unsigned, int cacheOnly, int, int) override {
        // Null means "not held here", and that is what sends the id on to the host.
        if (cached.count(id) == 0) return nullptr;
        // A probe gets the shared marker, which the cache keeps. A real get makes a new widget on
        // each call, and this cache holds no pointer to it, so the receiver has to own it.
        return cacheOnly ? &marker : new TRepWidget(u"fromcache", id, kMapFetchExpression, 1);
    }
    int addWidget(TRepWidget*) override {
        ++added;
        return 0;
    }
};

// A mapping record of instanceCount instances over widgetCount transformations (ids 1..).
TMapFetchInfo* makeInfo(uint32_t mappingId, int instanceCount, int widgetCount,
                        TCacheManager* cache = nullptr, uint32_t mappletWidgetId = 0) {
    auto* info = new TMapFetchInfo;
    info->m_mapping = new TLoaderMapping(u"m1", mappingId);
    info->m_mapping->setIsVisible(1, 0);
    info->m_mapping->setCacheManager(cache);
    // Zero leaves the record a plain mapping. Any other value marks it as standing behind a
    // mapplet, which a fetch without a mapplet refuses.
    info->m_mapping->m_mappletWidgetId = mappletWidgetId;
    info->m_instances = new RWTPtrOrderedVector<TWidgetInstance>(8);
    // Transformations are dealt out in turn: 4 instances over 3 transformations refer to ids 1, 2,
    // 3, 1. widgetCount has to be above zero as soon as there is one instance, because it is the
    // divisor.
    for (int i = 0; i < instanceCount; ++i)
        info->m_instances->append(new FetchedInstance(i + 1, i % widgetCount + 1, kMapFetchExpression));
    return info;
}

// Each test starts with a host that stores expressions 1 to 100 and stands at project 7. The
// project number is there to be compared after a fetch, which may change it on the way but has to
// put it back.
class MapFetch : public ::testing::Test {
  protected:
    void SetUp() override {
        // The last error is static and outlives a test, so a bit left by an earlier one would
        // satisfy the checks on getLastError here.
        TRepositoryBase::resetLastError();
        host.setProjId(7);
        // The upper bound matches the largest case below, which spreads its instances over 100
        // transformations.
        for (uint32_t id = 1; id <= 100; ++id) {
            TRepWidget widget(u"expr", id, kMapFetchExpression, 1);
            ASSERT_EQ(host.storeWidget(widget), 0);
        }
    }
    void TearDown() override {
        // A test may link a global repository that lives on its own stack. The link is cut here,
        // before the host itself is destroyed.
        host.setGlobalRepository(nullptr);
        TRepositoryBase::resetLastError();
    }
    TRefRepository host{u"local"};
    RefAssertScope asserts;
};

// With no mapping the caller receives a new empty list and has to delete it. With a mapping the
// list pointer stays null. Neither call gets as far as multiObjFetchOnly, which the call count
// confirms at the end.
TEST_F(MapFetch, AnEmptyRequestListAsksNothing) {
    RWTPtrOrderedVector<RMultiFetchReq> none;
    RWTPtrOrderedVector<RMultiFetchReply>* replies = nullptr;
    EXPECT_EQ(host.multiObjFetch(none, replies, nullptr, 1), 0);
    ASSERT_NE(replies, nullptr);
    EXPECT_TRUE(replies->isEmpty());
    delete replies;
    TLoaderMapping mapping(u"m", 3);
    // The pointer still holds the address of the deleted list. Without this reset the null check
    // below would say nothing about the second call.
    replies = nullptr;
    EXPECT_EQ(host.multiObjFetch(none, replies, &mapping, 1), 0);
    EXPECT_EQ(replies, nullptr);
    EXPECT_EQ(host.callCount("multiObjFetchOnly"), 0);
}

// Answers every request with a global shortcut and no object, as a local repository does for an
// object that lives in the global one.
class ShortcutHost : public TRefRepository {
  public:
    using TRefRepository::TRefRepository;
    using TRepositoryBase::multiGDRFetch;
    // Appends one reply per request in request order, each with a shortcut and no object, and
    // reports success. What becomes of the shortcuts is left to multiGDRFetch.
    int multiObjFetchOnly(RWTPtrOrderedVector<RMultiFetchReq>& requests,
                          RWTPtrOrderedVector<RMultiFetchReply>& replies, TLoaderMapping*) override {
        hostCall("multiObjFetchOnly", {refArg(requests)});
        for (size_t i = 0; i < requests.entries(); ++i) {
            auto* reply = new RMultiFetchReply;
            reply->shortcut = new TRepShortCut;
            reply->shortcut->m_referenceType = TRepShortCut::REF_GLOBAL;
            reply->shortcut->m_refRepositoryName = repositoryName;
            replies.append(reply);
        }
        return 0;
    }
    QvUString repositoryName = u"G";
};

// The global repository can be out of reach in two ways: no handle is linked, or the linked one is
// called "G" while the shortcut names "Other". Both have to end in the same error for each reply.
TEST(MapFetchGlobal, AnUnreachableGlobalRepositoryFailsEveryShortcutReply) {
    struct Case {
        const char* what;
        bool withHandle;
        const QvUChar* named;
    };
    for (const Case& c : {Case{"no handle", false, u"G"}, Case{"another repository", true, u"Other"}}) {
        SCOPED_TRACE(c.what);
        TRepositoryBase::resetLastError();
        ShortcutHost local(u"local");
        TRefRepository global(u"G");
        if (c.withHandle) {
            // The global repository is a local variable here, so the host must not take it over
            // and delete it.
            local.setOwnsLinkedRepositories(0);
            local.setGlobalRepository(&global);
        }
        local.repositoryName = c.named;
        RWTPtrOrderedVector<RMultiFetchReq> requests;
        for (uint32_t id : {0x80000001u, 0x80000002u}) {
            auto* request = new RMultiFetchReq;
            request->objectId = id;
            request->objectType = 23;
            requests.append(request);
        }
        RWTPtrOrderedVector<RMultiFetchReply> replies;
        // The first step succeeds by itself, because a shortcut is a proper answer. The failure
        // arises when the shortcuts are followed, so the two steps are called separately before
        // the whole road is tried.
        ASSERT_EQ(local.multiObjFetchOnly(requests, replies, nullptr), 0);
        // Following the shortcuts rewrites the replies in place: the shortcut is gone, the status
        // is -1 and an error object has taken its place.
        EXPECT_EQ(local.multiGDRFetch(requests, &replies, nullptr, 0), -1);
        EXPECT_EQ(TRepositoryBase::getLastError() & 16, 16);
        for (RMultiFetchReply* reply : replies) {
            EXPECT_EQ(reply->status, -1);
            EXPECT_EQ(reply->shortcut, nullptr);
            ASSERT_NE(reply->error, nullptr);
            unsigned appErrno = 0, code2 = 0;
            QvUString text1, text2;
            reply->error->get(appErrno, code2, text1, text2);
            EXPECT_EQ(appErrno, 69u);
        }
        // The same requests through the full call, which runs both steps itself. On failure it
        // hands back no list, so the caller has nothing to free.
        RWTPtrOrderedVector<RMultiFetchReply>* all = nullptr;
        EXPECT_EQ(local.multiObjFetch(requests, all, nullptr, 0), -1);
        EXPECT_EQ(all, nullptr);
        EXPECT_EQ(global.callCount("multiObjFetchOnly"), 0);
        // The pointer vectors do not delete their elements when they go out of scope, so requests
        // and replies are freed by hand.
        replies.clearAndDestroy();
        requests.clearAndDestroy();
        // Locals are destroyed in reverse order, so the global repository goes before the local
        // one. Unlinking first keeps the local one from holding a dead pointer.
        local.setGlobalRepository(nullptr);
    }
}

TEST_F(MapFetch, AGlobalShortcutReachesTheGlobalRepositoryWithTheIdLessTheOffset) {
    TRefRepository global(u"G");
    global.setMappingInfoSource([](unsigned id) { return makeInfo(id, 0, 1); });
    host.setOwnsLinkedRepositories(0);
    host.setGlobalRepository(&global);
    TRepShortCut shortcut;
    shortcut.m_referenceType = TRepShortCut::REF_GLOBAL;
    shortcut.m_refRepositoryName = u"G";
    shortcut.m_name = u"sc_name";
    host.setShortCutAnswer(&shortcut);
    TLoaderMapping* mapping = nullptr;
    // The id 0x80000000 arrives at the global repository as 1, so the offset taken off is
    // 0x7FFFFFFF.
    ASSERT_EQ(host.fetchMapping(0x80000000u, 0, 0, mapping, 1, nullptr, 0, 2), 0);
    std::unique_ptr<TLoaderMapping> owned(mapping);
    ASSERT_NE(mapping, nullptr);
    ASSERT_EQ(global.callCount("fetchMappingInfo"), 1);
    for (const RefCall& call : global.calls())
        if (call.name == "fetchMappingInfo") {
            EXPECT_EQ(call.args[0], "1");
            EXPECT_EQ(call.args[5], "0") << "no lock through a shortcut";
        }
    ASSERT_NE(mapping->getShortcutObject(), nullptr);
    // The names change places: the mapping now answers to the shortcut's name, while its own name
    // "m1" is kept in the shortcut object.
    EXPECT_EQ(mapping->getName(), QvUString(u"sc_name"));
    EXPECT_EQ(mapping->getShortcutObject()->m_name, QvUString(u"m1"));
    EXPECT_EQ(host.callCount("fetchMappingInfo"), 0);
}

TEST_F(MapFetch, RefusedFetchesLeaveProjectAndCacheManagerAsTheyWere) {
    // Only the address of this variable matters. It stands in as the cache manager so that the
    // test can tell whether the pointer was put back.
    int cacheToken = 0;
    host.setCacheManager(&cacheToken);
    TLoaderMapping* mapping = nullptr;
    // Id 0 is turned down before the host is asked for a record.
    EXPECT_EQ(host.fetchMapping(0, 0, 0, mapping, 3, nullptr, 0, 0), -1);
    EXPECT_EQ(host.callCount("fetchMappingInfo"), 0);

    // A plain fetch of a mapping that stands behind a mapplet, and a mapplet fetch of one that
    // does not.
    host.setMappingInfoSource([](unsigned id) { return makeInfo(id, 2, 1, nullptr, 99); });
    EXPECT_EQ(host.fetchMapping(4, 0, 0, mapping, 3, nullptr, 0, 0), -1);
    EXPECT_EQ(mapping, nullptr);
    EXPECT_EQ(TRepositoryBase::getLastError() & 4, 4);
    EXPECT_EQ(host.getProjId(), 7u);
    EXPECT_EQ(host.getCacheManager(), &cacheToken);

    // Both refusals set the same bit, so it is cleared here to make sure the second check sees the
    // second refusal.
    TRepositoryBase::resetLastError();
    host.setMappingInfoSource([](unsigned id) { return makeInfo(id, 0, 1); });
    TMappletWidget mapplet;
    EXPECT_EQ(host.fetchMapping(4, 0, 0, mapping, 3, &mapplet, 0, 0), -1);
    EXPECT_EQ(mapping, nullptr);
    EXPECT_EQ(mapplet.getMapping(), nullptr);
    EXPECT_EQ(TRepositoryBase::getLastError() & 4, 4);
    EXPECT_EQ(host.getProjId(), 7u);
    EXPECT_EQ(host.getCacheManager(), &cacheToken);
    // The token is a local variable, so the host must let go of its address before the test body
    // ends.
    host.setCacheManager(nullptr);
}

// One record, one version query at most and one multi-object request for all transformations,
// each id once, and nothing asked for that the cache holds.
TEST_F(MapFetch, TransformationsComeInOneRequestEachIdOnceAndCachedOnesNotAtAll) {
    struct Case {
        int instances;
        int widgets;
        unsigned cachedId;  // 0: none
    };
    // The cached id lowers the request by one: 3 transformations with id 3 cached ask for 2, and
    // 100 with id 50 cached ask for 99, however many instances share them.
    for (const Case& c : {Case{3, 2, 0}, Case{4, 3, 3}, Case{1000, 100, 0}, Case{10000, 100, 50}}) {
        SCOPED_TRACE(std::to_string(c.instances) + " instances over " + std::to_string(c.widgets));
        // The host lives through all the cases, so calls recorded for one would be counted again
        // in the next.
        host.clearCalls();
        CountingCache cache;
        if (c.cachedId != 0) cache.cached.insert(c.cachedId);
        host.setMappingInfoSource([&](unsigned id) { return makeInfo(id, c.instances, c.widgets, &cache); });
        TLoaderMapping* mapping = nullptr;
        ASSERT_EQ(host.fetchMapping(4, 0, 0, mapping, 3, nullptr, 0, 0), 0);
        // Declared after the cache, so the mapping is destroyed first, while the cache manager it
        // points to still exists.
        std::unique_ptr<TLoaderMapping> owned(mapping);
        EXPECT_EQ(host.callCount("fetchMappingInfo"), 1);
        ASSERT_EQ(host.callCount("multiObjFetchOnly"), 1);
        const int asked = c.widgets - (c.cachedId != 0 ? 1 : 0);
        for (const RefCall& call : host.calls())
            if (call.name == "multiObjFetchOnly") {
                EXPECT_EQ(call.args[0], "list[" + std::to_string(asked) + "]");
            }
        EXPECT_EQ(host.callCount("fetchWidget"), 0);
        EXPECT_EQ(mapping->isValid(), 1u);
        ASSERT_EQ(mapping->m_widgetInstances.entries(), static_cast<size_t>(c.instances));
        for (TWidgetInstance* instance : mapping->m_widgetInstances) {
            ASSERT_NE(instance->getWidget(), nullptr);
            // This also covers the cached transformation: had the probe's marker been bound in
            // place of a real widget, its id 0 would not match.
            EXPECT_EQ(instance->getWidget()->getObjectId(), instance->getWidgetId());
        }
        EXPECT_EQ(host.getProjId(), 7u);
    }
}

TEST_F(MapFetch, AnInstanceWithoutItsTransformationIsDroppedWithAReason) {
    // Three instances refer to transformations 1, 2 and 3, so taking away number 2 costs exactly
    // one instance. The fetch still returns 0 and hands over the mapping, but marks it as not
    // valid.
    host.forgetWidget(2);
    host.setMappingInfoSource([](unsigned id) { return makeInfo(id, 3, 3); });
    TLoaderMapping* mapping = nullptr;
    ASSERT_EQ(host.fetchMapping(4, 0, 0, mapping, 3, nullptr, 0, 0), 0);
    std::unique_ptr<TLoaderMapping> owned(mapping);
    EXPECT_EQ(mapping->isValid(), 0u);
    ASSERT_EQ(mapping->m_widgetInstances.entries(), 2u);
    for (TWidgetInstance* instance : mapping->m_widgetInstances) EXPECT_NE(instance->getWidgetId(), 2u);
    ASSERT_NE(mapping->getInvalidateRefs(), nullptr);
    ASSERT_EQ(mapping->getInvalidateRefs()->entries(), 1u);
    EXPECT_EQ((*mapping->getInvalidateRefs())[0]->getReasons()[0], QvUString(u"Message 51391"));
}

TEST_F(MapFetch, ASevereHostErrorFailsTheFetchAndKeepsNothing) {
    host.setMappingInfoSource([](unsigned id) { return makeInfo(id, 3, 2); });
    // Here the request as a whole fails, unlike a single transformation that is missing. The hook
    // sets error bit 0x10 and answers -1, and the caller then gets no mapping at all, not even one
    // marked invalid.
    host.setHook("multiObjFetchOnly", [this](const RefCall&) {
        host.setLastError(0x10);
        return -1;
    });
    TLoaderMapping* mapping = nullptr;
    EXPECT_EQ(host.fetchMapping(4, 0, 0, mapping, 3, nullptr, 0, 0), -1);
    EXPECT_EQ(mapping, nullptr);
    EXPECT_EQ(host.getProjId(), 7u);
}

}  // namespace
