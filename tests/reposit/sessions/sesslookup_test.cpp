// A session's look-up scope: while it lives, the look-ups of extensions and transformation
// instances by id, and of the extensions sharing an id, answer from an index built once, exactly
// as the searches of the lists do; a list that changed meanwhile is searched again, and the index
// goes with its scope.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <tuple>
#include <utility>
#include <vector>

#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"

namespace {

TRepSessionExtension* extension(uint32_t instanceId, uint32_t extensionId, uint32_t subtype) {
    auto* e = new TRepSessionExtension;
    e->setExtnType(78, subtype);
    e->setExtnId(extensionId);
    e->setSessWidgInstId(instanceId);
    return e;
}

// Instances 1, 2 (twice), 3; extensions of instance 1 with ids 1 (twice, told apart by subtype)
// and 2, and of instance 3 with id 1.
struct Parts {
    Parts() {
        for (uint32_t id : {1u, 2u, 2u, 3u})
            session.addSessWidgetInstance(new TSessWidgetInstance(id, QvUString::format(u"I%u", id), 5));
        // An equal instance goes after those already listed.
        firstOfTwo = session.getSessWidgetInstances()[1];
        secondOfTwo = session.getSessWidgetInstances()[2];
        for (auto [instanceId, extensionId, subtype] :
             {std::tuple{1u, 2u, 5u}, {1u, 1u, 6u}, {1u, 1u, 5u}, {3u, 1u, 5u}})
            session.addExtension(extension(instanceId, extensionId, subtype));
    }
    TSessionTask session;
    TSessWidgetInstance* firstOfTwo = nullptr;
    TSessWidgetInstance* secondOfTwo = nullptr;
};

const std::pair<uint32_t, uint32_t> kExtensionQueries[] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0},
                                                           {2, 1}, {3, 0}, {3, 1}, {3, 2}, {9, 0}};
const uint32_t kInstanceQueries[] = {0, 1, 2, 3, 4};
// Rounds of all questions, enough for each kind of look-up to be answered from its index (a
// scope searches the first few of each kind).
constexpr int kRounds = 20;

// The extensions sharing the id, in the order given, then a null to close the group.
void appendSharing(TSessionTask& session, uint32_t extensionId, std::vector<const void*>& out) {
    RWTValOrderedVector<TRepSessionExtension*> sharing(2);
    RWTValOrderedVector<TRepSessionExtension*>* list = &sharing;
    session.getSessionExtensions(extensionId, list);
    for (TRepSessionExtension* extension : sharing) out.push_back(extension);
    out.push_back(nullptr);
}

std::vector<const void*> answers(TSessionTask& session) {
    std::vector<const void*> out;
    for (auto [instanceId, extensionId] : kExtensionQueries)
        out.push_back(session.getSessionExtension(instanceId, extensionId));
    for (uint32_t id : {0u, 1u, 2u, 3u}) appendSharing(session, id, out);
    // Last, for a test to change the answer for the last instance id asked.
    for (uint32_t id : kInstanceQueries) out.push_back(session.getSessWidgetInstance(id));
    return out;
}

}  // namespace

TEST(SessionLookupScope, AnswersAsTheSearchesOfTheListsDo) {
    Parts p;
    const std::vector<const void*> searched = answers(p.session);
    // The fixture's ties are real: of equal ids the first listed is found.
    EXPECT_EQ(p.session.getSessWidgetInstance(2), p.firstOfTwo);
    EXPECT_NE(p.firstOfTwo, p.secondOfTwo);
    EXPECT_EQ(p.session.getSessionExtension(1, 1)->getExtnSubType(), 5u);
    EXPECT_EQ(p.session.getSessionExtension(1, 0)->getExtnId(), 1u);
    // Id 1 is shared by three extensions, id 2 held by one, ids 0 and 3 by none.
    std::vector<const void*> sharing;
    appendSharing(p.session, 1, sharing);
    EXPECT_EQ(sharing.size(), 4u);
    sharing.clear();
    appendSharing(p.session, 2, sharing);
    EXPECT_EQ(sharing, (std::vector<const void*>{p.session.getSessionExtension(1, 2), nullptr}));
    {
        // Asked often enough, every look-up goes to its index: the first questions of each kind
        // are searched, the later ones indexed, and all must agree with the search.
        TSessionTask::TLookupScope index(p.session);
        for (int round = 0; round < kRounds; ++round) EXPECT_EQ(answers(p.session), searched);
        {
            TSessionTask::TLookupScope inner(p.session);
            for (int round = 0; round < kRounds; ++round) EXPECT_EQ(answers(p.session), searched);
        }
        EXPECT_EQ(answers(p.session), searched);
    }
    EXPECT_EQ(answers(p.session), searched);
}

TEST(SessionLookupScope, PartsAddedOrRemovedMeanwhileAreSeenAndTheIndexGoesWithItsScope) {
    Parts p;
    {
        TSessionTask::TLookupScope index(p.session);
        // Added while the scope lives.
        TRepSessionExtension* added = extension(2, 4, 5);
        p.session.addExtension(added);
        EXPECT_EQ(p.session.getSessionExtension(2, 4), added);
        EXPECT_EQ(p.session.getSessionExtension(2, 0), added);
        std::vector<const void*> sharing;
        appendSharing(p.session, 4, sharing);
        EXPECT_EQ(sharing, (std::vector<const void*>{added, nullptr}));
        auto* instance = new TSessWidgetInstance(7, u"I7", 5);
        p.session.addSessWidgetInstance(instance);
        EXPECT_EQ(p.session.getSessWidgetInstance(7), instance);
        // Removed while a scope built after the additions lives.
        TSessionTask::TLookupScope inner(p.session);
        delete p.session.getSessionExtensions().remove(added);
        EXPECT_EQ(p.session.getSessionExtension(2, 4), nullptr);
        delete p.session.getSessWidgetInstances().remove(instance);
        EXPECT_EQ(p.session.getSessWidgetInstance(7), nullptr);
    }
    // Removed, with another put in its place, once every scope ended.
    TRepSessionExtension* gone = p.session.getSessionExtension(3, 1);
    delete p.session.getSessionExtensions().remove(gone);
    p.session.addExtension(extension(5, 1, 5));
    EXPECT_EQ(p.session.getSessionExtension(3, 1), nullptr);
    EXPECT_NE(p.session.getSessionExtension(5, 1), nullptr);
}

TEST(SessionLookupScope, ANestedScopeOverMoreInstancesIndexesThemAfresh) {
    Parts p;
    TSessionTask::TLookupScope index(p.session);
    // Asked often enough for the outer scope to index its instances.
    for (int round = 1; round < kRounds; ++round) answers(p.session);
    const std::vector<const void*> before = answers(p.session);
    auto* instance = new TSessWidgetInstance(4, u"I4", 5);
    p.session.addSessWidgetInstance(instance);
    TSessionTask::TLookupScope inner(p.session);
    EXPECT_EQ(p.session.getSessWidgetInstance(4), instance);
    // The rest is found as before; only the instance added differs.
    std::vector<const void*> expected = before;
    expected.back() = instance;
    for (int round = 0; round < kRounds; ++round) EXPECT_EQ(answers(p.session), expected);
}
