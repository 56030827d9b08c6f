// The agent cache's own entries (server variables) and its repository-wide metadata.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reposit/cache/trepcache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/locvars.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/textlink.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/repository/repinfo.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// count variables of a server, read through repo.
RWTPtrOrderedVector<TRepServerLocaleVar> makeVariables(uint32_t serverId, uint32_t count,
                                                       TRefRepository& repo) {
    // The list holds plain pointers. Whoever receives it must either hand the variables to a cache
    // and then clear() the list, or free them with clearAndDestroy(). Variable ids run from 1 to
    // count.
    RWTPtrOrderedVector<TRepServerLocaleVar> list;
    for (uint32_t i = 1; i <= count; ++i) {
        auto* var = new TRepServerLocaleVar;
        var->setServerId(serverId);
        var->setVarId(i);
        var->changeReposit(&repo);
        list.append(var);
    }
    return list;
}

}  // namespace

TEST(AgentCacheServerVariables, EachElementCountsAsOneUse) {
    TRefRepository repo;
    TRepAgentCache cache(8, 0);
    auto given = makeVariables(4, 3, repo);
    // The whole list becomes one entry, and storing it counts one use for each variable. Asking
    // for the use count through any one element, as with `first` below, gives the entry's total of
    // 3.
    ASSERT_EQ(cache.setKXServerVariables(4, &given), 0);
    TRepServerLocaleVar* first = given[0];
    EXPECT_EQ(cache.useCount(first), 3);
    for (TRepServerLocaleVar* var : given) {
        EXPECT_EQ(var->isObjectRACached(), 1);
        EXPECT_EQ(var->getRepository(), nullptr) << "detached from the repository";
        ASSERT_NE(var->getCacheId(), nullptr);
        EXPECT_EQ(var->getCacheId()->getRepCache(), &cache);
        EXPECT_EQ(var->getCacheId()->getObjectType(), TRepAgentCache::kServerVariablesType);
    }
    // A successful look-up adds another use per element, which takes the total from 3 to 6.
    RWTPtrOrderedVector<TRepServerLocaleVar>* found = cache.getKXServerVariables(4);
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found, &given) << "the cache keeps a list of its own";
    ASSERT_EQ(found->entries(), 3u);
    EXPECT_EQ((*found)[2], given[2]);
    EXPECT_EQ(cache.useCount(first), 6);
    // Two rounds over three variables make the six releases that bring the entry back to unused.
    for (int round = 0; round < 2; ++round)
        for (TRepServerLocaleVar* var : *found) EXPECT_EQ(cache.releaseObject(var), 0);
    EXPECT_EQ(cache.useCount(first), 0);
    EXPECT_EQ(cache.getKXServerVariables(5), nullptr) << "another server";
    // The elements are the cache's now; the caller's container is only forgotten.
    given.clear();
}

TEST(AgentCacheServerVariables, AFailedStoreLeavesTheElementsAsTheyWere) {
    TRefRepository repo;
    // The fence is on here, because the test needs both a refusal during a write and an entry that
    // goes stale after it.
    TRepAgentCache cache(8, 1);
    RWTPtrOrderedVector<TRepServerLocaleVar> empty;
    EXPECT_EQ(cache.setKXServerVariables(4, &empty), -1);
    EXPECT_EQ(cache.setKXServerVariables(4, nullptr), -1);
    EXPECT_EQ(cache.entries(), 0u);

    auto first = makeVariables(4, 2, repo);
    ASSERT_EQ(cache.setKXServerVariables(4, &first), 0);
    // The storer's own uses are given back: the entry is unused.
    for (TRepServerLocaleVar* var : first) EXPECT_EQ(cache.releaseObject(var), 0);
    // Clearing just forgets the pointers. The cache owns the variables now, so destroying them
    // here would free them twice.
    first.clear();
    auto again = makeVariables(4, 2, repo);  // same server: already cached
    cache.writeCallStarts();
    auto during = makeVariables(5, 1, repo);  // a write is open
    struct Case {
        uint32_t server;
        RWTPtrOrderedVector<TRepServerLocaleVar>* list;
    };
    // Both stores are tried with the write open; server 4 also has an entry already.
    for (const Case& c : {Case{4, &again}, Case{5, &during}}) {
        EXPECT_EQ(cache.setKXServerVariables(c.server, c.list), -1) << c.server;
        // A refusal must leave no trace, since the caller still owns these variables: no cache
        // key, no cached flag, and the repository reference still in place. Detaching them before
        // the store is known to succeed would break this.
        for (TRepServerLocaleVar* var : *c.list) {
            EXPECT_EQ(var->getCacheId(), nullptr);
            EXPECT_EQ(var->isObjectRACached(), 0);
            EXPECT_EQ(var->getRepository(), &repo);
        }
        // The refused variables are still the caller's, so they are freed together with their
        // list.
        c.list->clearAndDestroy();
    }
    EXPECT_EQ(cache.getKXServerVariables(4), nullptr) << "hidden while a write is open";
    cache.writeCallEnds();
    // Stored before the write ended: stale, and the unused entry goes with its variables.
    EXPECT_EQ(cache.getKXServerVariables(4), nullptr);
    EXPECT_EQ(cache.entries(), 0u);
}

TEST(AgentCacheMetadata, RepositoryVersionNeedsBothNumbers) {
    TRepAgentCache cache;
    // Values that the test later expects to find unchanged, which shows that a failed read does
    // not write to its outputs.
    uint32_t a = 11, b = 12;
    EXPECT_EQ(cache.getRepositoryVersion(&a, &b), -1);
    EXPECT_EQ(a, 11u);
    EXPECT_EQ(b, 12u);
    {
        RefAssertScope asserts;
        // A zero in either place would make the pair incomplete; this call passes one as the
        // second number. It is reported, and the read that follows still fails, so the 3 was not
        // kept on its own.
        cache.setRepositoryVersion(3, 0);
        EXPECT_EQ(asserts.count(), 1u);
    }
    EXPECT_EQ(cache.getRepositoryVersion(&a, &b), -1);
    cache.setRepositoryVersion(3, 4);
    EXPECT_EQ(cache.getRepositoryVersion(&a, &b), 0);
    EXPECT_EQ(a, 3u);
    EXPECT_EQ(b, 4u);
}

TEST(AgentCacheMetadata, GuardHoldsTheMetadataLockUntilReleased) {
    TRepAgentCache cache;
    cache.setRepositoryVersion(1, 2);
    // A guard without a cache has no lock to hold; releasing it and destroying it must both be
    // harmless.
    RAMMDCacheAutoGuard none(nullptr);
    none.releaseLock();
    {
        RAMMDCacheAutoGuard guard(&cache);
        guard.releaseLock();
        guard.releaseLock();  // a second release does nothing
        uint32_t a = 0, b = 0;
        EXPECT_EQ(cache.getRepositoryVersion(&a, &b), 0) << "the lock is free again";
        // The second guard takes the lock while the first is still in scope but has already
        // released it. At the closing brace `again` is destroyed first and gives the lock back,
        // then `guard` has nothing left to release.
        RAMMDCacheAutoGuard again(&cache);
    }
    uint32_t a = 0, b = 0;
    EXPECT_EQ(cache.getRepositoryVersion(&a, &b), 0) << "the destructor released the lock";
}

TEST(AgentCacheMetadata, ListsAreTakenOverAndDetached) {
    TRefRepository repo;
    auto cache = std::make_unique<TRepAgentCache>();
    auto* types = new RWTPtrOrderedVector<TRepObjectType>;
    auto* type = new TRepObjectType;
    type->changeReposit(&repo);
    types->append(type);
    // A null element is allowed in the list, so the step that detaches the objects from the
    // repository has to skip it.
    types->append(nullptr);
    cache->setObjectListPtr(types);
    // The flat list shares the objects of the tree list: each is freed once.
    auto* flat = new RWTPtrOrderedVector<TRepObjectType>;
    flat->append(type);
    // The type is already detached and owned through the tree list. Freeing the elements of both
    // lists would delete it twice.
    cache->setFlatObjectListPtr(flat);
    EXPECT_EQ(cache->getObjectListPtr(), types);
    EXPECT_EQ(cache->getFlatObjectListPtr(), flat);
    EXPECT_EQ(type->getRepository(), nullptr);
    auto* registry = new NRTS;
    cache->setNRTS(registry);
    EXPECT_EQ(registry->isHeldByAgentCache(), 1);
    // No code page was set in this test, so the getter gives its value for "not set", all bits
    // one.
    EXPECT_EQ(cache->getRepositCodePageId(), 0xFFFFFFFFu);
    {
        RefAssertScope asserts;
        // A null argument is reported and otherwise ignored; it does not clear the member. The two
        // calls account for the two reports counted below.
        cache->setObjectListPtr(nullptr);
        cache->setNRTS(nullptr);
        EXPECT_EQ(asserts.count(), 2u);
        EXPECT_EQ(cache->getObjectListPtr(), types) << "a missing list keeps the member";
        EXPECT_EQ(cache->getNRTS(), registry);
    }
    cache.reset();  // frees the registry, both lists and the type (checked by the sanitizers)
}

TEST(AgentCacheMetadata, ExtensionAndConnectionListsAreTakenOverAndDetached) {
    TRefRepository repo;
    auto cache = std::make_unique<TRepAgentCache>();
    {
        // Asked before the host set them: reported, null.
        RefAssertScope asserts;
        // Each of these five getters reports once when its list has not been set, which gives the
        // count of 5.
        EXPECT_EQ(cache->getConnectionTypes(), nullptr);
        EXPECT_EQ(cache->getExtensions(), nullptr);
        EXPECT_EQ(cache->getDbtyp2Extns(), nullptr);
        EXPECT_EQ(cache->getRepositoryInfo(), nullptr);
        EXPECT_EQ(cache->getWidgetType2Extension(), nullptr);
        EXPECT_EQ(asserts.count(), 5u);
    }
    auto* subtypes = new RWTPtrSortedVector<TRepCnxSubtype>;
    auto* subtype = new TRepCnxSubtype(73, 1);
    subtype->changeReposit(&repo);
    subtypes->insert(subtype);
    // The cache keeps this very container, so it must be allocated on the heap and must not be
    // freed by the caller. The extension list below is handed over in the same way, while the
    // database type links are not.
    cache->setConnectionTypes(subtypes);
    EXPECT_EQ(cache->getConnectionTypes(), subtypes);
    EXPECT_EQ(subtype->getRepository(), nullptr);

    auto* extensions = new RWTPtrOrderedVector<TRepSessionExtension>;
    auto* extension = new TRepSessionExtension;
    extension->changeReposit(&repo);
    extensions->append(extension);
    cache->setExtensions(extensions);
    EXPECT_EQ(cache->getExtensions(), extensions);
    EXPECT_EQ(extension->getRepository(), nullptr);

    // The links move into a list of the cache's; the caller's container stays its own.
    RWTPtrOrderedVector<TRepDbtyp2Extension> links;
    auto* link = new TRepDbtyp2Extension;
    link->changeReposit(&repo);
    links.append(link);
    // The null is dropped on the way into the cache's list: two elements go in and one is kept.
    links.append(nullptr);
    cache->setDbtyp2Extns(&links);
    RWTPtrOrderedVector<TRepDbtyp2Extension>* kept = cache->getDbtyp2Extns();
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept, &links);
    ASSERT_EQ(kept->entries(), 1u);
    EXPECT_EQ((*kept)[0], link);
    EXPECT_EQ(link->getRepository(), nullptr);
    // The link now belongs to the cache, so the local list forgets it without destroying it.
    links.clear();

    cache.reset();  // frees every list with its elements (checked by the sanitizers)
}

TEST(AgentCacheMetadata, RepositoryInformationAndWidgetLinksAreAcceptedOnce) {
    TRefRepository repo;
    auto cache = std::make_unique<TRepAgentCache>(8, 1);
    // One scope spans the whole test. Its count is still 0 near the end, so the null arguments,
    // the repeated stores and the hidden reads are all refused without a report.
    RefAssertScope asserts;
    EXPECT_EQ(cache->setRepositoryInfo(nullptr), -1);
    EXPECT_EQ(cache->setWidgetType2Extension(nullptr), -1);

    auto* infos = new RWTPtrOrderedVector<TRepositoryInfo>;
    auto* info = new TRepositoryInfo;
    info->changeReposit(&repo);
    infos->append(info);
    // The container itself is taken over here, as the pointer comparison below confirms. The
    // widget links further down are moved into a list of the cache's own, which is why those can
    // start out on the stack.
    ASSERT_EQ(cache->setRepositoryInfo(infos), 0);
    EXPECT_EQ(info->getRepository(), nullptr);
    RWTPtrOrderedVector<TRepositoryInfo> second;
    second.append(new TRepositoryInfo);
    EXPECT_EQ(cache->setRepositoryInfo(&second), -1) << "the first list stays";
    // The refused list and its element still belong to the test, so they are freed here.
    second.clearAndDestroy();

    RWTPtrOrderedVector<TRepWidgetType2Extension> links;
    auto* link = new TRepWidgetType2Extension;
    link->changeReposit(&repo);
    links.append(link);
    ASSERT_EQ(cache->setWidgetType2Extension(&links), 0);
    links.clear();
    RWTPtrOrderedVector<TRepWidgetType2Extension> again;
    EXPECT_EQ(cache->setWidgetType2Extension(&again), -1);

    RWTPtrOrderedVector<TRepWidgetType2Extension>* kept = cache->getWidgetType2Extension();
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->entries(), 1u);
    EXPECT_EQ((*kept)[0], link);
    EXPECT_EQ(link->getRepository(), nullptr);
    EXPECT_EQ(cache->getRepositoryInfo(), infos);

    // Hidden, without a report, while a write is open.
    cache->writeCallStarts();
    EXPECT_EQ(cache->getRepositoryInfo(), nullptr);
    EXPECT_EQ(cache->getWidgetType2Extension(), nullptr);
    cache->writeCallEnds();
    // Unlike the entries stored by key, these lists do not go stale: once the write ends, the same
    // pointer is returned again.
    EXPECT_EQ(cache->getRepositoryInfo(), infos);
    EXPECT_EQ(asserts.count(), 0u);
    cache.reset();  // frees both lists with their elements
}

TEST(AgentCacheSessionEntries, SessionInformationIsKeptUnderItsThreeIdsAndCountsOneUse) {
    TRepAgentCache cache(8, 0);
    auto* info = new TSessionInfo;
    info->getSessWidgetInstances().insert(new TSessWidgetInstance(3, u"SQ", 3));
    ASSERT_EQ(cache.setSessionInfo(11, 12, 13, info), 0);
    ASSERT_NE(info->getCacheId(), nullptr);
    EXPECT_EQ(info->getCacheId()->getRepCache(), &cache);
    EXPECT_EQ(info->getCacheId()->getObjectType(), TRepAgentCache::kSessionInfoType);
    EXPECT_EQ(info->isObjectRACached(), 1);
    // The record is one object and counts one use, whereas a list entry counts one per element.
    EXPECT_EQ(cache.useCount(info), 1);
    EXPECT_EQ(cache.getSessionInfo(11, 12, 13), info);
    EXPECT_EQ(cache.useCount(info), 2);
    struct Case {
        uint32_t a, b, c;
    };
    // Two ids swapped, the last one changed, the first one zero: all three must match, and in
    // their places.
    for (const Case& c : {Case{12, 11, 13}, Case{11, 12, 14}, Case{0, 12, 13}})
        EXPECT_EQ(cache.getSessionInfo(c.a, c.b, c.c), nullptr) << c.a << " " << c.b << " " << c.c;
    // One release for the store and one for the single look-up that succeeded.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(cache.releaseObject(info), 0);
    EXPECT_EQ(cache.useCount(info), 0);

    // Refused: already cached, and while a write is open; the refused record stays untouched.
    RefAssertScope asserts;
    EXPECT_EQ(cache.setSessionInfo(1, 2, 3, nullptr), -1);
    EXPECT_EQ(asserts.count(), 1u);
    // This record is on the stack, so it must come back without a cache key and without the cached
    // flag; a cache that took it over would later try to free it.
    TSessionInfo again;
    EXPECT_EQ(cache.setSessionInfo(11, 12, 13, &again), -1);
    EXPECT_EQ(again.getCacheId(), nullptr);
    EXPECT_EQ(again.isObjectRACached(), 0);
}

TEST(AgentCacheSessionEntries, PersistentFileRecordsAreTakenOverOnlyWhenStored) {
    TRepAgentCache cache(8, 1);
    // Builds n records with m_key1 set to 1, 2 and so on. The container is allocated on the heap
    // because a successful store keeps the list itself.
    auto makeRecords = [](uint32_t n) {
        auto* list = new RWTPtrOrderedVector<TSessionPersistentFileInfo>(4);
        for (uint32_t i = 1; i <= n; ++i) {
            auto* info = new TSessionPersistentFileInfo;
            info->m_key1 = i;
            list->append(info);
        }
        return list;
    };
    RefAssertScope asserts;
    EXPECT_EQ(cache.setSessionPersistentFileInfo(1, 2, nullptr), -1);
    RWTPtrOrderedVector<TSessionPersistentFileInfo> empty;
    EXPECT_EQ(cache.setSessionPersistentFileInfo(1, 2, &empty), -1);
    // The null list and the empty list are both refused, but together they give just one report.
    EXPECT_EQ(asserts.count(), 1u);

    RWTPtrOrderedVector<TSessionPersistentFileInfo>* stored = makeRecords(2);
    ASSERT_EQ(cache.setSessionPersistentFileInfo(1, 2, stored), 0);
    for (TSessionPersistentFileInfo* info : *stored) {
        ASSERT_NE(info->getCacheId(), nullptr);
        // The first id of the pair becomes the key's parent id and the second its object id. Their
        // order matters, as the swapped look-up below shows by missing.
        EXPECT_EQ(info->getCacheId()->getParentId(), 1u);
        EXPECT_EQ(info->getCacheId()->getObjectId(), 2u);
        EXPECT_EQ(info->getCacheId()->getObjectType(), TRepAgentCache::kPersistentFileInfoType);
        EXPECT_EQ(info->isObjectRACached(), 1);
    }
    // Two records count two uses at the store, and the look-up adds two more, making 4. The two
    // rounds of releases further down give all four back.
    EXPECT_EQ(cache.useCount((*stored)[0]), 2);
    EXPECT_EQ(cache.getSessionPersistentFileInfo(1, 2), stored) << "the list itself is kept";
    EXPECT_EQ(cache.useCount((*stored)[0]), 4);
    EXPECT_EQ(cache.getSessionPersistentFileInfo(2, 1), nullptr);
    for (int round = 0; round < 2; ++round)
        for (TSessionPersistentFileInfo* info : *stored) EXPECT_EQ(cache.releaseObject(info), 0);

    // The smart pointer frees just the container. The record inside is still the test's after the
    // refusal, so clearAndDestroy() has to run before the pointer goes out of scope.
    std::unique_ptr<RWTPtrOrderedVector<TSessionPersistentFileInfo>> refused(makeRecords(1));
    cache.writeCallStarts();
    EXPECT_EQ(cache.setSessionPersistentFileInfo(3, 4, refused.get()), -1);
    EXPECT_EQ((*refused)[0]->getCacheId(), nullptr);
    EXPECT_EQ((*refused)[0]->isObjectRACached(), 0);
    refused->clearAndDestroy();
    cache.writeCallEnds();
    // Stored before the write ended: stale, and the unused entry goes with its list.
    EXPECT_EQ(cache.getSessionPersistentFileInfo(1, 2), nullptr);
    EXPECT_EQ(cache.entries(), 0u);
}

TEST(AgentCacheSessionEntries, PersistentFileRecordsOrderByKeysThenNameThenNumber) {
    auto record = [](uint32_t k1, uint32_t k4, const char16_t* name, int number) {
        auto info = std::make_unique<TSessionPersistentFileInfo>();
        info->m_key1 = k1;
        info->m_key4 = k4;
        info->m_name = name;
        info->m_number = number;
        return info;
    };
    // A pair of records with the expected results of `<` and `==`. Both may be false, which means
    // that a sorts after b.
    struct Case {
        std::unique_ptr<TSessionPersistentFileInfo> a, b;
        bool less, equal;
    };
    // In the first three rows a later field points the other way, so a comparison in the wrong
    // order would fail. In row two the first keys are equal and 1 < 2 in m_key4 decides, although
    // "z" sorts after "a". The last row shows that the name is compared with regard to case: "a"
    // is neither equal to "A" nor before it.
    Case cases[] = {
        {record(1, 9, u"z", 9), record(2, 0, u"a", 0), true, false},
        {record(1, 1, u"z", 0), record(1, 2, u"a", 0), true, false},
        {record(1, 1, u"a", 9), record(1, 1, u"b", 0), true, false},
        {record(1, 1, u"a", 1), record(1, 1, u"a", 2), true, false},
        {record(1, 1, u"a", 2), record(1, 1, u"a", 2), false, true},
        {record(1, 1, u"a", 2), record(1, 1, u"A", 2), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(*c.a < *c.b, c.less);
        EXPECT_EQ(*c.a == *c.b, c.equal);
    }
    TSessionPersistentFileInfo fresh;
    // A record that was given no number starts at -1, which keeps it distinct from one numbered 0.
    EXPECT_EQ(fresh.m_number, -1);
}

TEST(AgentCacheMetadata, PersistedMappingVariablesAreNeverKept) {
    TRepAgentCache cache;
    RefAssertScope asserts;
    RWTPtrOrderedVector<TMapVariable> variables;
    variables.append(new TMapVariable);
    // The store is refused although the list has an element, and the read gives null even when
    // handed the same list. None of the three calls is reported.
    EXPECT_EQ(cache.setSessionPersistedMapVars(7, &variables), -1);
    EXPECT_EQ(cache.getSessionPersistedMapVars(7, &variables), nullptr);
    EXPECT_EQ(cache.setSessionPersistedMapVars(0, nullptr), -1);
    EXPECT_EQ(cache.entries(), 0u);
    EXPECT_EQ(variables.entries(), 1u) << "the list stays the caller's";
    EXPECT_EQ(asserts.count(), 0u);
    // Nothing was taken over, so the variable is freed here together with the list.
    variables.clearAndDestroy();
}

namespace {
// A registry that counts its destructions.
class CountedRegistry : public NRTS {
  public:
    explicit CountedRegistry(int* freed) : m_freed(freed) {}
    // The base destructor is virtual, so a cache that deletes through an NRTS pointer still gets
    // here. The counter must outlive the registry.
    ~CountedRegistry() override { ++*m_freed; }

  private:
    int* m_freed;
};
}  // namespace

// The cache owns the registry it holds: replacing it frees the old one, handing it the same one
// again keeps it, and a registry another cache holds is refused rather than freed twice.
TEST(AgentCacheMetadata, RegistryIsOwnedByOneCacheAndFreedOnce) {
    int freedFirst = 0, freedSecond = 0;
    auto* first = new CountedRegistry(&freedFirst);
    auto* second = new CountedRegistry(&freedSecond);
    {
        TRepAgentCache cache;
        cache.setNRTS(first);
        // Freeing the old registry before comparing it with the new one would leave the cache with
        // a dangling pointer here.
        cache.setNRTS(first);
        EXPECT_EQ(freedFirst, 0);
        EXPECT_EQ(cache.getNRTS(), first);
        cache.setNRTS(second);
        EXPECT_EQ(freedFirst, 1) << "the replaced registry is freed";
        EXPECT_EQ(cache.getNRTS(), second);
        {
            // The inner cache is refused the registry and ends first. If it had kept the pointer,
            // its destructor would have freed a registry that the outer cache still uses.
            TRepAgentCache other;
            RefAssertScope asserts;
            other.setNRTS(second);
            EXPECT_EQ(asserts.count(), 1u);
            EXPECT_EQ(other.getNRTS(), nullptr);
        }
        EXPECT_EQ(freedSecond, 0) << "the other cache did not take it";
        EXPECT_EQ(cache.getNRTS(), second);
    }
    // The first registry was freed when it was replaced and is not freed again by the destructor,
    // which frees just the second.
    EXPECT_EQ(freedFirst, 1);
    EXPECT_EQ(freedSecond, 1);
}
