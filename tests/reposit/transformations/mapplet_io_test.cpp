// The Input and Output transformations' port rules, the input-output pairs and how a mapplet port
// finds its group instance and the input port feeding it, and the revert of a mapplet.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tdepgrph.h"
#include "tests/host/refassert.h"
#include "tests/reposit/transformations/kinds_testutil.h"
#include "tests/reposit/transformations/mapplet_kit.h"

using namespace mplkit;
using twkit::WidgetHost;

namespace {

// ---- Input and Output transformations ----

TEST(MappletIOKinds, EachAllowsExactlyOnePortType) {
    // The catalogue supplies the text behind message 22149, which the loop compares word for word;
    // it is emptied again after the loop so that later tests do not inherit it.
    kinds::installMessages();
    struct Case {
        uint32_t kind;
        int portType;
        int result;
    };
    // Kind 46 accepts port type 2 alone and kind 47 type 1 alone; type 3 is refused by both. So
    // {46, 1, 2} reads: an Input transformation with a port of type 1 fails with result 2.
    const Case cases[] = {
        {46, 2, 0}, {46, 1, 2}, {46, 3, 2}, {47, 1, 0}, {47, 2, 2}, {47, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.portType));
        std::unique_ptr<TRepWidget> w;
        if (c.kind == 46)
            w = std::make_unique<TInputWidget>();
        else
            w = std::make_unique<TOutputWidget>();
        w->setName(u"IO");
        // A port of the permitted type goes in first, so the only possible culprit is P. The
        // expected text names P and nothing else, which also shows that OK passed.
        kinds::addPort(*w, u"OK", c.kind == 46 ? 2 : 1);
        kinds::addPort(*w, u"P", c.portType);
        zostrstream log;
        EXPECT_EQ(w->validateObj(nullptr, &log, nullptr, u"IO", 0), c.result);
        EXPECT_EQ(kinds::utf8(log.str()), c.result == 0 ? "" : "22149 IO/P\n");
        // The same check runs again with the string in place of the stream. The wording is
        // identical, but the stream gets a line end after the message and the string does not.
        QvUString error;
        EXPECT_EQ(w->validateObj(nullptr, nullptr, &error, u"IO", 0), c.result);
        EXPECT_EQ(kinds::utf8(error), c.result == 0 ? "" : "22149 IO/P");
        EXPECT_EQ(w->validateAtts(nullptr, nullptr, nullptr, u"", 0, nullptr), 1);
    }
    qvSetMsgCatalogue({});

    // The class is still the Input one and it has no ports, so the result 2 can only come from the
    // object type that was overwritten. No stream or string is passed, so the refusal has to work
    // with nowhere to report.
    TInputWidget input;
    input.m_objectType = 47;
    EXPECT_EQ(input.validateObj(nullptr, nullptr, nullptr, u"", 0), 2) << "another kind's widget type";
}

TEST(MappletIOKinds, ChangingAnAttributeStoresTheValueAsGiven) {
    TOutputWidget w;
    w.setAttributeTree(catalogueTree(5).release());  // the kinds have no rows of their own
    EXPECT_EQ(w.changeAttribute(u"any text", nullptr, 1, nullptr), 0);
    EXPECT_EQ(kinds::value(w, 1), "any text");
    // 999 has no row in the tree, so the change is refused. The widget below has no tree at all,
    // and there even number 1, which was accepted above, gives -1.
    EXPECT_EQ(w.changeAttribute(u"x", nullptr, 999, nullptr), -1);
    RefAssertScope asserts;
    TInputWidget bare;
    EXPECT_EQ(bare.changeAttribute(u"x", nullptr, 1, nullptr), -1);
}

// ---- pairs and groups ----

TEST(MappletIOPairs, APairNeedsFourIds) {
    // Each row sets a different one of the four ids to 0. The assert scope is opened anew per row,
    // so the count of 1 belongs to that row alone.
    const uint32_t cases[][4] = {{0, 2, 3, 4}, {1, 0, 3, 4}, {1, 2, 0, 4}, {1, 2, 3, 0}};
    for (const auto& ids : cases) {
        RefAssertScope asserts;
        EXPECT_EQ(TMappletIOFldPair::create(ids[0], ids[1], ids[2], ids[3]), nullptr);
        EXPECT_EQ(asserts.count(), 1u);
    }
    // The argument order is input port, input instance, output port, output instance. The lists
    // given to pairs() further down are read in the same order.
    auto pair = TMappletIOFldPair::create(1, 2, 3, 4);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->getInputPortId(), 1u);
    EXPECT_EQ(pair->getInputInstanceId(), 2u);
    EXPECT_EQ(pair->getOutputPortId(), 3u);
    EXPECT_EQ(pair->getOutputInstanceId(), 4u);
    EXPECT_TRUE(*pair == *TMappletIOFldPair::create(1, 2, 3, 4));
    EXPECT_FALSE(*pair == *TMappletIOFldPair::create(1, 2, 3, 5));
    // The target starts with four other ids, so the comparison after the assignment holds only if
    // the old values were all replaced.
    TMappletIOFldPair other = *TMappletIOFldPair::create(9, 9, 9, 9);
    other = *pair;
    EXPECT_TRUE(other == *pair);
}

// A mapplet whose mapping has Input instance 7, Output instance 8 and an expression instance 9;
// its ports: IN_A (input of Input port 1), IN_B (Input port 2), OUT_X (output of Output port 5).
class MappletGroups : public ::testing::Test {
  protected:
    // The initializer uses the address of host, so host has to stay declared before w. That order
    // also destroys the mapplet while its repository still exists.
    MappletGroups() : w(mapplet(&host)) {
        TLoaderMapping& m = *w->getMapping();
        input = addInstance<TInputInstance>(m, 46, 7);
        input->setDescription(u"rows in");
        addInstance<TOutputInstance>(m, 47, 8);
        addInstance<TExpressionInstance>(m, 5, 9);
        inA = port(u"IN_A", 1, 7, 1);
        inB = port(u"IN_B", 1, 7, 2);
        outX = port(u"OUT_X", 2, 8, 5);
    }
    // Both group ids get the same instance id, because findGroupInstance refuses a port whose two
    // ids differ. The id of the port it stands for inside that instance goes into m_kindFlags, and
    // together with the group id this is what the pairs are matched against.
    TWidgetField* port(const QvUChar* name, int type, uint32_t group, uint32_t standsFor) {
        TWidgetField* p = kinds::addPort(*w, name, type);
        p->m_groupId = group;
        p->m_outputGroupId = group;
        p->m_kindFlags = standsFor;
        return p;
    }
    // Each call hands the mapplet a whole new vector, so the pairs of an earlier call no longer
    // count. The pairs are released into the vector and the vector is given up to the mapplet; the
    // test deletes neither.
    void pairs(std::initializer_list<std::array<uint32_t, 4>> list) {
        auto* vector = new RWTPtrOrderedVector<TMappletIOFldPair>(4);
        for (const auto& ids : list)
            vector->append(TMappletIOFldPair::create(ids[0], ids[1], ids[2], ids[3]).release());
        w->setIOFieldPairs(vector);
    }

    WidgetHost host;
    std::unique_ptr<TMappletWidget> w;
    TWidgetInstance* input = nullptr;
    TWidgetField *inA = nullptr, *inB = nullptr, *outX = nullptr;
};

TEST_F(MappletGroups, APortFindsOnlyTheInputOrOutputInstanceItStandsFor) {
    EXPECT_EQ(w->findGroupInstance(inA), input);
    EXPECT_EQ(w->findGroupInstance(outX)->getObjectId(), 8u);
    // Instance 9 does exist in the mapping, so the null below comes from its kind and not from an
    // id that cannot be found.
    TWidgetField* expr = port(u"E", 1, 9, 1);
    EXPECT_EQ(w->findGroupInstance(expr), nullptr) << "an expression instance is no port group";
    QvUString name, description;
    EXPECT_EQ(w->getGroupName(inA, name, description), 1);
    EXPECT_EQ(name, QvUString(u"I7"));
    EXPECT_EQ(description, QvUString(u"rows in"));
    EXPECT_EQ(w->getGroupName(expr, name, description), 0);

    RefAssertScope asserts;
    // The port now has group ids 7 and 8. Both name real instances, yet neither is preferred: the
    // lookup gives null and raises one assert.
    inB->m_outputGroupId = 8;
    EXPECT_EQ(w->findGroupInstance(inB), nullptr) << "differing group ids are misuse";
    EXPECT_EQ(asserts.count(), 1u);
}

TEST_F(MappletGroups, TheInputFeedingAnOutputComesFromThePairs) {
    EXPECT_EQ(w->getCorrespondingInputField(outX), nullptr) << "pairs not built yet";
    // OUT_X stands for port 5 of instance 8. This pair names output port 6 of that instance, so it
    // does not match.
    pairs({{2, 7, 6, 8}});
    EXPECT_EQ(w->getCorrespondingInputField(outX), nullptr) << "no input reaches the output";
    // The second and third pairs both name output port 5 of instance 8. The second comes first and
    // names input port 2 of instance 7, which is IN_B; taking the last match would give IN_A
    // instead.
    pairs({{2, 7, 6, 8}, {2, 7, 5, 8}, {1, 7, 5, 8}});
    EXPECT_EQ(w->getCorrespondingInputField(outX), inB) << "the first pair that names the output";
    pairs({{3, 7, 5, 8}});
    EXPECT_EQ(w->getCorrespondingInputField(outX), nullptr) << "the pair names no port of the mapplet";
}

// ---- revert ----

// Answers isMappletStored and fetchMappletFromWidgetId from what a test sets.
class MappletHost : public WidgetHost {
  public:
    // A nonzero result set for this call makes the host answer 0, not stored; otherwise the field
    // decides.
    int isMappletStored(unsigned id, unsigned version, unsigned refTime) override {
        const int scripted = hostCall("isMappletStored", {refArg(id), refArg(version), refArg(refTime)});
        return scripted == 0 ? stored : 0;
    }
    // The mapplet is made and handed out before the scripted result is looked up, so a test that
    // sets a failure still delivers an object along with it. The cache state is noted first, as it
    // is at the moment of the fetch.
    int fetchMappletFromWidgetId(unsigned id, unsigned version, unsigned refTime, TMappletWidget*& out,
                                 int mode, TRepShortCut*, unsigned lockType) override {
        detachedDuringFetch = getCacheManager() == nullptr ? 1 : 0;
        out = makeStored ? makeStored() : nullptr;
        return hostCall("fetchMappletFromWidgetId",
                        {refArg(id), refArg(version), refArg(refTime), refArg(mode), refArg(lockType)});
    }

    int stored = 1;
    int detachedDuringFetch = -1;
    std::function<TMappletWidget*()> makeStored;
};

// Keeps one ordered list for unlocks and the fetching switch, so a test can check their order as
// well as their number. The unlocks report success and do not go on to the base class.
class RevertCache : public twkit::WidgetCache {
  public:
    using WidgetCache::WidgetCache;
    int readUnlock(TRepositObject*) override {
        calls.push_back("readUnlock");
        return 1;
    }
    int writeUnlock(TRepositObject*) override {
        calls.push_back("writeUnlock");
        return 1;
    }
    void setFetchingMapping(int on) override { calls.push_back("fetching:" + std::to_string(on)); }
    std::vector<std::string> calls;
};

class RefusingRevert : public twkit::RecordingRevert {
  public:
    int confirmRevert(uint32_t type, const QvUString&) override {
        asked = type;
        return answer;
    }
    // Starts at 0, which differs from the 44 a mapplet's revert passes, so a test can tell that no
    // question was asked.
    uint32_t asked = 0;
    int answer = 1;
};

// The own mapping takes the stored mapping's definitions, as a mapping's replace does.
class MovingMapping : public RecordingMapping {
  public:
    using RecordingMapping::RecordingMapping;
    // Only pointers are copied and the source's list is not emptied, so afterwards a definition
    // stands on both lists. Entries of type 44, the type a mapplet's revert asks about, are left
    // out. A source that is not a mapping gives 0.
    int replaceObject(TRepositObject* source, uint32_t, TDeepCopy*) override {
        auto* other = dynamic_cast<TLoaderMapping*>(source);
        if (other == nullptr) return 0;
        for (TRepTable* definition : other->m_usedObjects)
            if (definition->getObjectType() != 44) m_usedObjects.append(definition);
        return 1;
    }
};

// Kept apart from the fixture so that a test can build a fresh rig for each of its cases. The
// manager and the host hold pointers to the members and makeStored captures this, so a rig must
// stay where it was built and not be copied.
struct RevertRig {
    RevertRig() : cache(&host) {
        manager.cache = &cache;
        manager.graph = &graph;
        host.setCacheManager(&cache);
        // Runs at each fetch and gives the mapplet away to whoever fetched it. Port SAVED, time
        // T1, mapping id 30 and definition 77 all differ from what local() builds, so each shows
        // on its own whether it was taken over.
        host.makeStored = [this] {
            auto stored = mapplet(&host);
            kinds::addPort(*stored, u"SAVED", 1);
            stored->setLastSaved(u"T1");
            stored->getMapping()->setMappingId(30, 0);
            stored->getMapping()->m_usedObjects.append(new TRepWidget(u"EXP", 77, 5, 0));
            return stored.release();
        };
    }
    // The local mapplet: a changed port, modified, its mapping moving what it takes over.
    std::unique_ptr<TMappletWidget> local() {
        auto w = mapplet(&host);
        // This replaces the mapping that mapplet() had already adopted and given its repository.
        // The new one starts without a repository, so that step has to be repeated.
        w->adoptMapping(new MovingMapping(&mappingCalls));
        w->getMapping()->changeReposit(&host);
        kinds::addPort(*w, u"LOCAL", 1);
        w->setModified(1);
        return w;
    }

    MappletHost host;
    RevertCache cache;
    TDepGraph graph;
    RefusingRevert manager;
    std::vector<std::string> mappingCalls;
};

class MappletRevert : public ::testing::Test, public RevertRig {};

TEST_F(MappletRevert, AMappletGoneFromTheRepositoryBecomesNewAndUnlocked) {
    struct Case {
        uint32_t flags;
        int temporary;
        std::vector<unsigned> codes;
    };
    host.stored = 0;
    // With flags 0 the second code depends on the temporary mark: 131 without it, 141 with it.
    // Flag 0x8 suppresses both codes, but the state changes and the two unlocks below stay the
    // same.
    for (const Case& c : {Case{0, 0, {111, 131}}, Case{0, 1, {111, 141}}, Case{0x8, 0, {}}}) {
        // A manager collects codes over its lifetime and remembers what it has reverted, so each
        // case needs its own.
        RefusingRevert fresh;
        fresh.cache = &cache;
        fresh.graph = &graph;
        cache.calls.clear();
        auto w = local();
        w->getMapping()->m_usedObjects.append(new TRepWidget(u"NR", 5, 5, 0));
        w->setLastSaved(u"T0");
        w->setTemporary(c.temporary);
        EXPECT_EQ(w->revert(&fresh, c.flags), -1);
        EXPECT_TRUE(w->isNew());
        EXPECT_TRUE(w->isModified());
        EXPECT_EQ(w->getLastSaved(), QvUString());
        EXPECT_EQ(fresh.codes, c.codes);
        EXPECT_EQ(cache.calls, (std::vector<std::string>{"writeUnlock", "readUnlock"}));
        EXPECT_TRUE(w->getMapping()->m_usedObjects[0]->isNew()) << "the non-reusable definitions too";
    }
}

TEST_F(MappletRevert, ARefusedConfirmationStopsSilently) {
    manager.answer = 0;
    auto w = local();
    EXPECT_EQ(w->revert(&manager, 0), -1);
    EXPECT_EQ(manager.asked, 44u);
    EXPECT_TRUE(manager.codes.empty());
    EXPECT_EQ(host.callCount("fetchMappletFromWidgetId"), 0);
    EXPECT_EQ(kinds::utf8((*w->getPorts())[0]->m_name), "LOCAL");

    // The first revert left 44 here, so it is cleared to make the next check mean something. The
    // answer is still a refusal; the revert succeeds because it does not ask.
    manager.asked = 0;
    EXPECT_EQ(w->revert(&manager, 0x1), 0);
    EXPECT_EQ(manager.asked, 0u) << "flag bit 0 asks nothing";
}

TEST_F(MappletRevert, FailuresReportTheirCodesAndAttachTheCacheAgain) {
    struct Case {
        const char* what;
        std::function<void(RevertRig&)> arrange;
        unsigned code;
    };
    // The first two rows share code 112: one reports -1 although an object was handed out, the
    // other reports success with a null object. The third fails after a good fetch, when the
    // dependencies are built.
    const Case cases[] = {
        {"fetch fails", [](RevertRig& t) { t.host.setResult("fetchMappletFromWidgetId", -1); }, 112},
        {"nothing fetched", [](RevertRig& t) { t.host.makeStored = nullptr; }, 112},
        {"dependencies fail", [](RevertRig& t) { t.host.setResult("buildDownwardDependency", 3); }, 124},
    };
    for (const Case& c : cases) {
        RevertRig t;
        c.arrange(t);
        auto w = t.local();
        EXPECT_EQ(w->revert(&t.manager, 0), -1) << c.what;
        EXPECT_EQ(t.manager.codes, std::vector<unsigned>{c.code}) << c.what;
        EXPECT_EQ(t.host.getCacheManager(), &t.cache) << c.what;
        EXPECT_EQ(kinds::utf8((*w->getPorts())[0]->m_name), "LOCAL") << c.what;
    }
    // This failure is set on the mapplet's mapping, which arrange could not reach because it runs
    // before local(). The code is again 112, but here the revert stops before it fetches.
    RevertRig t;
    auto w = t.local();
    dynamic_cast<RecordingMapping&>(*w->getMapping()).revertChildrenResult = -1;
    EXPECT_EQ(w->revert(&t.manager, 0), -1);
    EXPECT_EQ(t.manager.codes, std::vector<unsigned>{112});
    EXPECT_EQ(t.host.callCount("fetchMappletFromWidgetId"), 0);
}

TEST_F(MappletRevert, ASuccessfulRevertTakesTheStoredVersionAndKeepsItsOwnMapping) {
    auto w = local();
    TLoaderMapping* own = w->getMapping();
    ASSERT_EQ(w->revert(&manager, 0), 0);
    // The fetch ran with no cache manager on the host; the next check shows that the same one was
    // put back afterwards.
    EXPECT_EQ(host.detachedDuringFetch, 1);
    EXPECT_EQ(host.getCacheManager(), &cache);
    EXPECT_EQ(cache.calls, (std::vector<std::string>{"fetching:1", "fetching:0"}));
    EXPECT_EQ(kinds::utf8((*w->getPorts())[0]->m_name), "SAVED");
    EXPECT_EQ(w->getLastSaved(), QvUString(u"T1"));
    EXPECT_FALSE(w->isModified());
    EXPECT_EQ(w->getMapping(), own);
    EXPECT_EQ(own->getMappletWidget(), w.get());
    EXPECT_EQ(own->getMappingId(), 30u) << "a mapping without an id takes the stored one's";
    EXPECT_EQ(manager.reverted, std::vector<TRepositObject*>{w.get()});
    EXPECT_TRUE(manager.codes.empty());
    // The definition the stored mapping brought now lives in the own mapping (the sanitizer
    // build checks it is freed once, with it).
    bool moved = false;
    for (TRepTable* definition : own->m_usedObjects) moved = moved || definition->getObjectId() == 77;
    EXPECT_TRUE(moved);
    // The manager remembers the mapplet, so a second call succeeds without work and the fetch
    // count stays at 1.
    EXPECT_EQ(w->revert(&manager, 0), 0) << "already reverted in this run";
    EXPECT_EQ(host.callCount("fetchMappletFromWidgetId"), 1);
}

// The host would still answer that the mapplet is stored; the new mark alone is enough to refuse,
// with code 137.
TEST_F(MappletRevert, ANewMappletCannotBeReverted) {
    auto w = local();
    w->setNew(1);
    EXPECT_EQ(w->revert(&manager, 0), -1);
    EXPECT_EQ(manager.codes, std::vector<unsigned>{137});
}

}  // namespace
