// Data-profiling objects: reference lists and their numbering, identity and order, ids drawn from
// the named sequences, permissions of global resources, copies and the archive forms.

#include "reposit/dbtypes/tprof.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/dbtypes/tpeercnxattr.h"
#include "reposit/object/trepperm.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/objectid.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"
#include "tests/reposit/repository/msgs_testutil.h"

namespace {

using msgs_test::as;
using msgs_test::blockTags;
using msgs_test::readRoot;
using msgs_test::writeRoot;
using msgs_test::writeScripted;
using SourceType = TProfilingSourceRef::eProfilingSourceType;

// Checks the rules of profiling rulesets, their source and resource references and global
// profiling resources against a recording repository. References sit in lists where the index
// follows the position, and an added reference takes the id its ruleset has at that moment.
// ProfHost and CacheOver let a test tell which path an id came from, so an object needs its
// repository set before ids are drawn without a cache manager. The archive tests turn objects or
// hand-scripted blocks into bytes, read them back and compare the result member by member.
SourceType sourceType(int32_t n) {
    return static_cast<SourceType>(n);
}

std::string profUtf8(const QvUString& s) {
    return s.toUtf8();
}

// (index, source id) of every source reference, in list order.
std::vector<std::pair<uint32_t, uint32_t>> sources(const TProfilingRuleset& r) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const TProfilingSourceRef* s : *r.getSources())
        out.emplace_back(s->getSourceIndex(), s->getSourceId());
    return out;
}

std::vector<std::pair<uint32_t, uint32_t>> resources(const TProfilingRuleset& r) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const TProfilingResourceRef* s : *r.getResources())
        out.emplace_back(s->getResourceIndex(), s->getResourceId());
    return out;
}

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// A repository whose sequences hand out consecutive ids from `next`, and that keeps who asked to
// store permissions.
class ProfHost : public TRefRepository {
  public:
    // The base runs first so that the call is recorded and a result set by a test is honoured; the
    // id is replaced only when the base returns 0. The counter is not advanced here, so a second
    // draw would give the same id, and tests must count calls to notice one.
    int getNextSequence(const char* name, unsigned* firstId, unsigned count) override {
        const int rc = TRefRepository::getNextSequence(name, firstId, count);
        if (rc == 0) *firstId = next;
        return rc;
    }
    int updateObjectPermissions(TRepUser* user, TRepositObject* object,
                                RWTPtrOrderedVector<TPermField>& permissions) override {
        // Both pointers are kept before the base decides the result, so a test can look at them
        // after a refused call too.
        permissionUser = user;
        permissionObject = object;
        return TRefRepository::updateObjectPermissions(user, object, permissions);
    }
    // (sequence name, count) of each request.
    std::vector<std::pair<std::string, std::string>> sequenceCalls() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const RefCall& c : calls())
            if (c.name == "getNextSequence") out.emplace_back(c.args[0], c.args[2]);
        return out;
    }
    unsigned next = 500;
    TRepUser* permissionUser = nullptr;
    TRepositObject* permissionObject = nullptr;
};

// Holds a plain pointer to a repository it does not own, so the repository has to outlive the
// cache manager.
class CacheOver : public TCacheManager {
  public:
    explicit CacheOver(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }

  private:
    TRepositoryBase* m_repository;
};

TEST(ProfilingRuleset, SourcesAreNumberedInOrderAndRenumberedAfterADelete) {
    TProfilingRuleset r;
    EXPECT_EQ(r.addSource(sourceType(1), 100), 0u);  // A
    EXPECT_EQ(r.addSource(sourceType(2), 200), 1u);  // B
    EXPECT_EQ(r.addSource(sourceType(1), 300), 2u);  // C
    // Removing B at index 1 moves C from index 2 to 1, so an index held from before a delete may
    // name another source afterwards.
    r.deleteSource(1);
    EXPECT_EQ(sources(r), (Pairs{{0, 100}, {1, 300}}));
    // C brought its own type 1 along; B's type 2 did not stay behind at the position.
    EXPECT_EQ((*r.getSources())[1]->getSourceType(), sourceType(1));

    EXPECT_EQ(r.addResource(7), 0u);
    EXPECT_EQ(r.addResource(8), 1u);
    EXPECT_EQ(r.addResource(9), 2u);
    r.deleteResource(0);
    EXPECT_EQ(resources(r), (Pairs{{0, 8}, {1, 9}}));
}

TEST(ProfilingRuleset, DeletingOutOfRangeIsReportedAndChangesNothing) {
    TProfilingRuleset r;
    r.addSource(sourceType(1), 100);
    r.addResource(7);
    RefAssertScope asserts;
    // Index 1 is the first one past a list of one entry, which checks the exact bound; the 5 below
    // lies well beyond it.
    r.deleteSource(1);
    r.deleteResource(5);
    EXPECT_EQ(asserts.count(), 2u);
    EXPECT_EQ(sources(r), (Pairs{{0, 100}}));
    EXPECT_EQ(resources(r), (Pairs{{0, 7}}));
}

TEST(ProfilingRuleset, ConstructorRenumbersGivenReferencesUnderItsOwnId) {
    RWTPtrOrderedVector<TProfilingSourceRef> givenSources;
    // The given indices 9 and 4 run against the list order. The constructor numbers by position,
    // so 9 becomes 0 and 4 becomes 1, and source 100 stays ahead of 200.
    givenSources.append(new TProfilingSourceRef(5, 9, sourceType(3), 100));
    givenSources.append(new TProfilingSourceRef(6, 4, sourceType(-1), 200));
    RWTPtrOrderedVector<TProfilingResourceRef> givenResources;
    givenResources.append(new TProfilingResourceRef(5, 7, 70));
    TProfilingRuleset r(42, u"rules", 3, 4, u"12/13/2026", 8, u"summary", &givenSources, &givenResources);
    EXPECT_EQ(sources(r), (Pairs{{0, 100}, {1, 200}}));
    EXPECT_EQ(resources(r), (Pairs{{0, 70}}));
    // The references came in with ruleset ids 5 and 6, and both must now carry the new owner's 42.
    for (const TProfilingSourceRef* s : *r.getSources()) EXPECT_EQ(s->getRulesetId(), 42u);
    EXPECT_EQ((*r.getResources())[0]->getRulesetId(), 42u);
    EXPECT_EQ((*r.getSources())[1]->getSourceType(), sourceType(-1));
    // The given references stay as they were, and the caller's.
    EXPECT_EQ(givenSources[0]->getSourceIndex(), 9u);
    EXPECT_NE(givenSources[0], (*r.getSources())[0]);
    // The ruleset made its own references, so the caller still has to free the ones it passed in.
    givenSources.clearAndDestroy();
    givenResources.clearAndDestroy();

    // Null lists are accepted and give empty lists, so callers can walk getSources() and
    // getResources() without a null check.
    TProfilingRuleset bare(1, u"n", 0, 0, u"", 0, u"", nullptr, nullptr);
    ASSERT_NE(bare.getSources(), nullptr);
    EXPECT_TRUE(bare.getSources()->isEmpty());
    EXPECT_TRUE(bare.getResources()->isEmpty());
    EXPECT_EQ(bare.getCreateInfo(), 0);
    EXPECT_EQ(bare.getCurObjVersion(), 1u);
}

TEST(ProfilingRuleset, IdentityAndRepositoryAnswers) {
    // The ids have the top bit set, which the unsigned getter must keep and which changes how the
    // id looks in the SQL text.
    TProfilingRuleset a(0x80000005u, u"rules", 3, 4, u"", 0, u"", nullptr, nullptr);
    TProfilingRuleset b(0x80000006u, u"other", 3, 4, u"", 0, u"", nullptr, nullptr);
    EXPECT_EQ(a.getObjectType(), 99u);
    EXPECT_EQ(a.getObjectId(), 0x80000005u);
    EXPECT_EQ(profUtf8(a.getObjectTypeName()), "ProfilingRuleset");
    EXPECT_EQ(profUtf8(a.getDispName()), "rules");
    EXPECT_EQ(a.getSubjectId(0), 3u);
    EXPECT_EQ(a == b, 0);
    EXPECT_EQ(a < b, 1);
    EXPECT_EQ(b < a, 0);
    EXPECT_EQ(a.getClassVersion(), 1u);
    EXPECT_EQ(TProfilingRuleset::sGetClassVersion(), 1u);
    QvUString query;
    ASSERT_EQ(a.getLastSavedQuery(query, RObjectID(99, 1, 3, a.getObjectId(), 0), 0), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    // The id is written as a signed 32-bit number: 0x80000005 is 2147483653, and minus 4294967296
    // that gives -2147483643. The comparison is exact, down to the double blank after FROM and the
    // blank at the end.
    EXPECT_EQ(profUtf8(query), "SELECT LAST_SAVED FROM  OPB_PROF_RULESET WHERE RULESET_ID = -2147483643 ");
}

TEST(ProfilingReferences, SourceOrderAndEquality) {
    const TProfilingSourceRef base(1, 0, sourceType(1), 10);
    EXPECT_EQ(base == TProfilingSourceRef(1, 0, sourceType(1), 10), 1);
    // For sources the index is part of equality, unlike for resources further down.
    EXPECT_EQ(base == TProfilingSourceRef(1, 1, sourceType(1), 10), 0);
    // Each row: a reference that sorts before the next key decides.
    const struct {
        // Where a row tests an early key, the later keys of the smaller side are larger, so a
        // wrong key order would turn the result around. In the first row ruleset 1 wins against 2
        // although its type 9 and id 99 exceed 0 and 0.
        TProfilingSourceRef less, more;
    } cases[] = {
        {{1, 9, sourceType(9), 99}, {2, 0, sourceType(0), 0}},   // ruleset first
        {{1, 9, sourceType(-1), 99}, {1, 0, sourceType(1), 0}},  // type compared signed
        {{1, 9, sourceType(1), 10}, {1, 0, sourceType(1), 11}},  // then source id
        {{1, 0, sourceType(1), 10}, {1, 1, sourceType(1), 10}},  // index last
    };
    for (const auto& c : cases) {
        // In the second row -1 sorts before 1; read as unsigned, -1 would be 4294967295 and sort
        // after it.
        EXPECT_EQ(c.less < c.more, 1);
        // Checking the reverse as well shows that the order is strict, so that no pair can be less
        // in both directions.
        EXPECT_EQ(c.more < c.less, 0);
    }
}

TEST(ProfilingReferences, ResourcesDifferingOnlyByIndexAreEqual) {
    const TProfilingResourceRef a(1, 0, 70);
    EXPECT_EQ(a == TProfilingResourceRef(1, 5, 70), 1);
    EXPECT_EQ(a == TProfilingResourceRef(1, 0, 71), 0);
    EXPECT_EQ(a == TProfilingResourceRef(2, 0, 70), 0);
    EXPECT_EQ(a < TProfilingResourceRef(1, 0, 71), 1);
    // The ruleset id decides before the resource id, so 1 with resource 99 comes before 2 with
    // resource 1.
    EXPECT_EQ(TProfilingResourceRef(1, 0, 99) < TProfilingResourceRef(2, 0, 1), 1);
    // The index has no part in the order either. Equality and order must agree on this, or two
    // equal references could still be sorted as different.
    EXPECT_EQ(a < TProfilingResourceRef(1, 9, 70), 0);
}

TEST(GlobalProfResource, TypeNamesAndIdentity) {
    EXPECT_EQ(profUtf8(TGlobalProfResource::getObjectTypeName(1)), "Profile Domain");
    EXPECT_EQ(profUtf8(TGlobalProfResource::getObjectTypeName(0)), "Global Profile Resource");
    // Subtype 1 alone has a name of its own here; the values on both sides of it fall back to the
    // general name.
    EXPECT_EQ(profUtf8(TGlobalProfResource::getObjectTypeName(2)), "Global Profile Resource");
    TGlobalProfResource domain(7, u"Domain A", 1, 3, u"", 0, u"");
    EXPECT_EQ(profUtf8(domain.getObjectTypeName()), "Profile Domain");
    EXPECT_EQ(domain.getObjectType(), 101u);
    EXPECT_EQ(domain.getObjectSubType(), 1u);
    EXPECT_EQ(domain.getObjectId(), 7u);
    EXPECT_EQ(profUtf8(domain.getDispName()), "Domain A");
    EXPECT_EQ(domain.isSecureObject(), 1);
    EXPECT_EQ(domain.getCurObjVersion(), 1u);
    TGlobalProfResource other(8, u"Domain B", 1, 3, u"", 0, u"");
    EXPECT_EQ(domain == other, 0);
    EXPECT_EQ(domain < other, 1);
    // The id alone decides equality: name, subtype and subject all differ here, and the two still
    // count as the same resource.
    EXPECT_EQ(domain == TGlobalProfResource(7, u"renamed", 2, 0, u"", 0, u""), 1);
}

// Ids of both kinds, through the cache manager or the repository.
TEST(ProfilingIds, AnIdIsDrawnOnceFromTheKindsSequence) {
    // Pairs a sequence name with a factory, so both kinds of object go through the same steps. The
    // name includes its double quotes, because that is how the recorded argument looks.
    struct Kind {
        const char* sequence;
        std::function<std::unique_ptr<TRepositObject>()> make;
    };
    const Kind kinds[] = {
        {"\"PROFRSSEQ\"", [] { return std::make_unique<TProfilingRuleset>(); }},
        {"\"PROFRESSEQ\"", [] { return std::make_unique<TGlobalProfResource>(); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.sequence);
        // New hosts for each kind start with empty call records, so the counts below do not carry
        // over from the kind before.
        ProfHost rep, cacheRep;
        // The cache's repository starts at 900 and the object's own at 500, so the id alone tells
        // which one supplied it.
        cacheRep.next = 900;
        CacheOver cache(&cacheRep);

        auto viaRepository = kind.make();
        // With no cache manager the id comes from the object's own repository, so this has to be
        // set before assignIds.
        viaRepository->changeReposit(&rep);
        EXPECT_EQ(viaRepository->assignIds(nullptr), 0);
        EXPECT_EQ(viaRepository->getObjectId(), 500u);
        EXPECT_EQ(rep.sequenceCalls(),
                  (std::vector<std::pair<std::string, std::string>>{{kind.sequence, "1"}}));

        // Set once, never drawn again.
        EXPECT_EQ(viaRepository->assignIds(nullptr), 0);
        EXPECT_EQ(viaRepository->assignIds(&cache), 0);
        // A repeated draw would return 500 again, so the id could not reveal it; the number of
        // recorded calls does.
        EXPECT_EQ(rep.sequenceCalls().size(), 1u);
        EXPECT_TRUE(cacheRep.sequenceCalls().empty());

        auto viaCache = kind.make();
        viaCache->changeReposit(&rep);
        // The object has a repository and also gets a cache manager, and the cache manager's
        // repository wins.
        EXPECT_EQ(viaCache->assignIds(&cache), 0);
        EXPECT_EQ(viaCache->getObjectId(), 900u);
        EXPECT_EQ(cacheRep.sequenceCalls(),
                  (std::vector<std::pair<std::string, std::string>>{{kind.sequence, "1"}}));
        // The one call is still the earlier draw for viaRepository; going through the cache left
        // this repository alone.
        EXPECT_EQ(rep.sequenceCalls().size(), 1u);

        // From here the base returns -1, so ProfHost leaves the id alone. The failing code must
        // reach the caller and the object must keep id 0.
        rep.setResult("getNextSequence", -1);
        auto failing = kind.make();
        failing->changeReposit(&rep);
        EXPECT_EQ(failing->assignIds(nullptr), -1);
        EXPECT_EQ(failing->getObjectId(), 0u);
    }
}

TEST(ProfilingIds, ReferencesKeepTheRulesetIdOfWhenTheyWereAdded) {
    ProfHost rep;
    TProfilingRuleset r;
    r.changeReposit(&rep);
    // Added while the ruleset has no id yet, so this reference records ruleset id 0.
    r.addSource(sourceType(1), 100);
    ASSERT_EQ(r.assignIds(nullptr), 0);
    r.addSource(sourceType(1), 200);
    // Drawing the id does not go back over references already in the list. Code that needs the
    // real id in them has to call assignIds before addSource.
    EXPECT_EQ((*r.getSources())[0]->getRulesetId(), 0u);
    EXPECT_EQ((*r.getSources())[1]->getRulesetId(), 500u);
}

TEST(GlobalProfResource, UpdatePermissionsHandsTheCurrentUserOnAndLogsTheOutcome) {
    qvSetMsgText(51419, u"51419 %s");
    qvSetMsgText(51420, u"51420 %s");
    ProfHost rep;
    rep.setUser(new TRepUser(5, u"ann"));
    // A name with a conversion in it is an argument, never part of the format.
    TGlobalProfResource resource(7, u"50%s off", 1, 0, u"", 0, u"");
    resource.changeReposit(&rep);
    RWTPtrOrderedVector<TPermField> entries;

    zostrstream stored;
    // Result 0 selects message 51419 and a refusal selects 51420, which is why the two templates
    // start with their own numbers.
    EXPECT_EQ(resource.updatePermissions(entries, &stored), 0);
    EXPECT_EQ(profUtf8(stored.str()), "51419 50%s off");
    EXPECT_EQ(rep.permissionUser, rep.getUser());
    EXPECT_EQ(rep.permissionObject, &resource);

    // The value 12 must come back from updatePermissions unchanged, not turned into a general
    // failure code.
    rep.setResult("updateObjectPermissions", 12);
    zostrstream refused;
    EXPECT_EQ(resource.updatePermissions(entries, &refused), 12);
    EXPECT_EQ(profUtf8(refused.str()), "51420 50%s off");

    // The log is optional: without one the request still goes to the repository and its result is
    // still returned.
    EXPECT_EQ(resource.updatePermissions(entries, nullptr), 12);
    // One accepted request and two refused ones, the last of them without a log.
    EXPECT_EQ(rep.callCount("updateObjectPermissions"), 3);
}

TEST(GlobalProfResource, UpdatePermissionsWithoutRepositoryIsReportedAndFails) {
    RefAssertScope asserts;
    TGlobalProfResource resource(7, u"A", 1, 0, u"", 0, u"");
    RWTPtrOrderedVector<TPermField> entries;
    zostrstream log;
    // Without a repository there is nobody to ask, so the call is reported once, returns -1 and
    // leaves the log empty.
    EXPECT_EQ(resource.updatePermissions(entries, &log), -1);
    EXPECT_TRUE(log.str().isEmpty());
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(ProfilingCopies, ACopiedRulesetOwnsItsOwnReferences) {
    TProfilingRuleset original(42, u"rules", 3, 4, u"", 0, u"", nullptr, nullptr);
    original.addSource(sourceType(1), 100);
    original.addResource(7);
    TProfilingRuleset copy(original);
    EXPECT_EQ(copy == original, 1);
    // The pointers must differ, since both rulesets edit and free their references independently.
    EXPECT_NE((*copy.getSources())[0], (*original.getSources())[0]);
    copy.addSource(sourceType(2), 200);
    copy.deleteResource(0);
    EXPECT_EQ(sources(original), (Pairs{{0, 100}}));
    EXPECT_EQ(resources(original), (Pairs{{0, 7}}));

    TProfilingRuleset target(1, u"target", 0, 0, u"", 0, u"", nullptr, nullptr);
    // This source is there to be lost: bitwiseCopy has to replace the target's list, so 555 must
    // not show up beside 100 afterwards.
    target.addSource(sourceType(1), 555);
    target.bitwiseCopy(&original);
    EXPECT_EQ(target.getRulesetId(), 42u);
    EXPECT_EQ(profUtf8(target.getDispName()), "rules");
    EXPECT_EQ(sources(target), (Pairs{{0, 100}}));
    // The list objects must be separate too, or an addSource on one ruleset would change the
    // other.
    EXPECT_NE(target.getSources(), original.getSources());

    RefAssertScope asserts;
    TGlobalProfResource notARuleset;
    // An object of another class, the target itself and null are three misuses, and each gives one
    // report and leaves the target as it was. Copying onto itself is thus no quiet no-op.
    target.bitwiseCopy(&notARuleset);
    target.bitwiseCopy(&target);
    target.bitwiseCopy(nullptr);
    EXPECT_EQ(asserts.count(), 3u);
    EXPECT_EQ(target.getRulesetId(), 42u);
}

TEST(ProfilingCopies, BitwiseCopyOfAResourceTakesEveryMember) {
    TGlobalProfResource source(7, u"Domain", 1, 2, u"12/13/2026", 3, u"sum");
    // The owner id is no constructor argument, so it is set apart to show that the copy takes it
    // as well.
    source.setOwnerId(11);
    TGlobalProfResource target;
    target.bitwiseCopy(&source);
    EXPECT_EQ(target.getResourceId(), 7u);
    EXPECT_EQ(profUtf8(target.getResourceName()), "Domain");
    EXPECT_EQ(target.getResourceSubtype(), 2u);
    EXPECT_EQ(target.getOwnerId(), 11u);
    RefAssertScope asserts;
    TProfilingRuleset notAResource;
    target.bitwiseCopy(&notAResource);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(ProfilingArchive, RulesetRoundTripsWithItsReferencesInTagOrder) {
    TProfilingRuleset r(42, u"rules", 3, 4, u"12/13/2026", 8, u"summary", nullptr, nullptr);
    r.addSource(sourceType(-2), 100);
    r.addSource(sourceType(1), 200);
    r.addResource(70);
    // Block 1 is the ruleset's own, since the TRepositObject part is written before it. The two
    // reference lists, tags 6 and 7, come last, after the later-numbered 8, 9 and 10.
    EXPECT_EQ(blockTags(r, 1), (std::vector<short>{1, 2, 3, 4, 5, 8, 9, 10, 6, 7}));
    // The references have no general part in front, so their members are already in block 0.
    EXPECT_EQ(blockTags(*(*r.getSources())[0], 0), (std::vector<short>{1, 2, 3, 4}));
    EXPECT_EQ(blockTags(*(*r.getResources())[0], 0), (std::vector<short>{1, 2, 3}));

    ProfHost rep;
    const auto bytes = writeRoot(r);
    QvBufferArchive in(bytes.data(), bytes.size());
    // The context hands the repository to objects as they are read, which is where getRepository()
    // of the result comes from.
    QvArchContext context(&rep);
    in.setArchContext(&context);
    std::unique_ptr<TObject> back(in.readRootObject());
    const auto* read = as<TProfilingRuleset>(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getRepository(), &rep);
    EXPECT_EQ(read->getRulesetId(), 42u);
    EXPECT_EQ(profUtf8(read->getRulesetLastSaved()), "12/13/2026");
    EXPECT_EQ(profUtf8(read->getSummaryString()), "summary");
    EXPECT_EQ(read->getSummaryInt(), 8u);
    EXPECT_EQ(read->getMappingId(), 4u);
    // Stops the test on a mismatch, because the next line takes element 0 of the list that was
    // read.
    ASSERT_EQ(sources(*read), sources(r));
    // The pair helper leaves out type and ruleset id; this comparison covers them, including the
    // negative type -2.
    EXPECT_EQ(*(*read->getSources())[0] == *(*r.getSources())[0], 1);
    EXPECT_EQ(resources(*read), resources(r));
}

TEST(ProfilingArchive, ARulesetWrittenWithoutItsListsReadsBackWithEmptyLists) {
    RefAssertScope asserts;
    const auto bytes = writeScripted(CLASSID_TProfilingRuleset, [](QvArchive& ar) {
        // The general part has to come first in the stream, as the reader consumes it before the
        // ruleset's own block.
        TRepositObject().serialize(ar);
        ar.writeObjectBegin();
        ar.writeUInt(1, 42);
        ar.writeString(2, u"no lists");
        ar.writeObjectEnd();
    });
    const auto back = readRoot(bytes);
    const auto* read = as<TProfilingRuleset>(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getRulesetId(), 42u);
    ASSERT_NE(read->getSources(), nullptr);
    EXPECT_TRUE(read->getSources()->isEmpty());
    EXPECT_TRUE(read->getResources()->isEmpty());
    // Missing list tags count as a valid form, so reading them must not raise a report.
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(ProfilingArchive, ReadingIntoTheSameRulesetTwiceAppendsTwice) {
    TProfilingRuleset source(42, u"rules", 3, 4, u"", 0, u"", nullptr, nullptr);
    source.addSource(sourceType(1), 100);
    source.addSource(sourceType(1), 200);
    source.addResource(70);
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    out->writeObject(1, &source);

    TProfilingRuleset target;
    for (int pass = 0; pass < 2; ++pass) {
        // Each pass gets a new reader over the same bytes and so starts again at the beginning.
        QvBufferArchive in(out->getBuffer(), out->getSize());
        // Read by hand: reading an object always makes a new one, and this reads into one that exists.
        ASSERT_EQ(in.readTag(), 1);
        ASSERT_EQ(in.readEmbeddedObject(&target), 0);
        // The archive keeps a failure state of its own, so it is checked besides the return value.
        ASSERT_FALSE(in.isFailed());
    }
    // The read neither clears the list first nor renumbers it: the second pass brings its stored
    // indices 0 and 1 again. Code that reuses a ruleset as a target has to expect this.
    EXPECT_EQ(sources(target), (Pairs{{0, 100}, {1, 200}, {0, 100}, {1, 200}}));
    EXPECT_EQ(resources(target), (Pairs{{0, 70}, {0, 70}}));
}

TEST(ProfilingArchive, AReferenceOfAnotherClassFailsTheRead) {
    // Covers both reference lists, whose tags are 6 and 7, because each has to check the class of
    // its elements.
    for (short tag : {6, 7}) {
        RefAssertScope asserts;
        const auto bytes = writeScripted(CLASSID_TProfilingRuleset, [tag](QvArchive& ar) {
            TRepositObject().serialize(ar);
            ar.writeObjectBegin();
            // The handle ties the end of the array to its beginning and must be passed to
            // writeArrayEnd.
            const unsigned handle = ar.writeArrayBegin(tag, 1);
            // This class can be archived itself, so the stream is well formed and just the
            // element's class is wrong.
            TRepPeerCnxAttribute stranger(1, 1);
            ar.writeArrayElement(&stranger);
            ar.writeArrayEnd(handle);
            ar.writeObjectEnd();
        });
        // The whole read gives null; no ruleset with a shortened list is returned.
        EXPECT_EQ(readRoot(bytes), nullptr) << tag;
    }
}

TEST(ProfilingArchive, ResourceRoundTripsInTagOrder) {
    TGlobalProfResource resource(7, u"Domain", 1, 2, u"12/13/2026", 3, u"sum");
    resource.setOwnerId(11);
    // The resource's own block has index 2, so two blocks come before it. Tag 6 is written ahead
    // of tag 5, an order the archive form fixes.
    EXPECT_EQ(blockTags(resource, 2), (std::vector<short>{1, 2, 3, 4, 6, 5, 7, 8}));
    const auto back = readRoot(writeRoot(resource));
    const auto* read = as<TGlobalProfResource>(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getResourceId(), 7u);
    EXPECT_EQ(profUtf8(read->getResourceName()), "Domain");
    // Object subtype 1 and resource subtype 2 differ on purpose, so mixing up the two members
    // would be noticed.
    EXPECT_EQ(read->getObjectSubType(), 1u);
    EXPECT_EQ(read->getResourceSubtype(), 2u);
    EXPECT_EQ(profUtf8(read->getResourceLastSaved()), "12/13/2026");
    EXPECT_EQ(read->getSummaryInt(), 3u);
    EXPECT_EQ(profUtf8(read->getSummaryString()), "sum");
    EXPECT_EQ(read->getOwnerId(), 11u);
}

TEST(ProfilingArchive, ListElementsCarryTheirExtrasAfterTheGenericPart) {
    TProfileListElmtObject ruleset;
    ruleset.id = 42;
    ruleset.name = u"rules";
    ruleset.m_extraNumber = 5;
    ruleset.m_extraText = u"extra";
    // Block 1 holds just the two extras; id and name belong to the general block before it.
    EXPECT_EQ(blockTags(ruleset, 1), (std::vector<short>{1, 2}));
    const auto back = readRoot(writeRoot(ruleset));
    const auto* read = as<TProfileListElmtObject>(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->id, 42u);
    EXPECT_EQ(read->m_extraNumber, 5u);
    EXPECT_EQ(profUtf8(read->m_extraText), "extra");
    EXPECT_EQ(*read == ruleset, 1);

    // The resource element has the same two extras but is a class of its own, so it needs its own
    // round trip.
    TProfGlobalResListElmtObject resource;
    resource.id = 7;
    resource.m_extraNumber = 1;
    resource.m_extraText = u"domain";
    const auto resourceBack = readRoot(writeRoot(resource));
    const auto* readResource = as<TProfGlobalResListElmtObject>(resourceBack);
    ASSERT_NE(readResource, nullptr);
    EXPECT_EQ(readResource->m_extraNumber, 1u);
    EXPECT_EQ(profUtf8(readResource->m_extraText), "domain");
}

}  // namespace
