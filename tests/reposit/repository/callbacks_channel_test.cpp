// The host message channel: registration of either callback kind, dispatch, and the status and
// operation-bracketing messages a repository sends.

#include <gtest/gtest.h>

#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"
#include "reposit/repository/callback.h"
#include "reposit/platform/utils/qvmsg.h"

namespace {

// Checks how messages travel from a repository to the host through one registered callback. The
// callbacks below store what they receive in globals and answer 11, 22 or 33, so a return value
// tells which one was reached. Registration itself sends a 200, so several tests clear their
// records before counting later messages. The fixture unregisters the callbacks and clears the
// globals, because both would otherwise carry over into the next test.
struct Seen {
    short code;
    long arg1;
    long arg2;
    const RepMessageContext* context;
};
std::vector<Seen> g_first, g_second, g_context;
bool g_registrationReturned = false;
bool g_seenBeforeReturn = false;
int g_polls = 0;

int firstCallback(short code, long a1, long a2) {
    // The test sets the flag only after `RegisterRepCallback` has returned. A 200 seen while it is
    // still false must have arrived during the registration call.
    if (code == 200) g_seenBeforeReturn = !g_registrationReturned;
    g_first.push_back({code, a1, a2, nullptr});
    return 11;
}
int secondCallback(short code, long a1, long a2) {
    g_second.push_back({code, a1, a2, nullptr});
    return 22;
}
int contextCallback(short code, long a1, long a2, const RepMessageContext* ctx) {
    g_context.push_back({code, a1, a2, ctx});
    return 33;
}
// Stands in for the watchdog poll; the count shows which messages trigger it.
int countingPoll() {
    return ++g_polls;
}

class HostChannel : public ::testing::Test {
  protected:
    void SetUp() override { clearAll(); }
    void TearDown() override {
        // Each possible callback is tried in turn, since the fixture does not know which one a
        // test left behind. Unregistering one that is not registered answers 0 and leaves the
        // current one in place.
        UnRegisterRepCallback(&firstCallback);
        UnRegisterRepCallback(&secondCallback);
        UnRegisterRepCallback(&RefMessageRecorder::plainCallback);
        UnRegisterRepCallback(&contextCallback);
        UnRegisterRepCallback(&RefMessageRecorder::contextCallback);
        // Without this, the counting poll would stay installed and run for the 202 messages of
        // later tests.
        qvxwdSetThreadMgrStatus(nullptr);
        clearAll();
    }
    static void clearAll() {
        g_first.clear();
        g_second.clear();
        g_context.clear();
        g_registrationReturned = false;
        g_seenBeforeReturn = false;
        g_polls = 0;
        RefMessageRecorder::reset();
    }
};

TEST_F(HostChannel, NothingRegisteredSendsNothingAndAnswersZero) {
    qvxwdSetThreadMgrStatus(&countingPoll);
    // Texts travel as pointers cast to long, so long must be wide enough for a pointer and the
    // text must live through the call.
    EXPECT_EQ(SendRepMessage(201, 2, reinterpret_cast<long>(u"x"), nullptr), 0);
    EXPECT_EQ(SendRepMessage(205, 0, reinterpret_cast<long>(u"question"), nullptr), 0);  // neither 6 nor 7
    // The 201 and 205 above did not poll; of the codes sent here, only the 202 does, and it needs
    // no callback.
    EXPECT_EQ(g_polls, 0);
    // The watchdog poll still runs before a 202.
    EXPECT_EQ(SendRepMessage(202, 0, 0, nullptr), 0);
    EXPECT_EQ(g_polls, 1);
}

TEST_F(HostChannel, NullCallbackIsRefused) {
    // The cast selects the overload for each callback kind. Both refuse null, and the send
    // afterwards answers 0 because no slot was filled.
    EXPECT_EQ(RegisterRepCallback(static_cast<RepCallbackFunc>(nullptr)), 0);
    EXPECT_EQ(RegisterRepCallback(static_cast<RepContextCallbackFunc>(nullptr), nullptr), 0);
    EXPECT_EQ(SendRepMessage(201, 2, 0, nullptr), 0);
}

TEST_F(HostChannel, PlainCallbackHearsTwoHundredBeforeRegistrationReturns) {
    int rc = RegisterRepCallback(&firstCallback);
    g_registrationReturned = true;
    EXPECT_EQ(rc, 1);
    ASSERT_EQ(g_first.size(), 1u);
    EXPECT_EQ(g_first[0].code, 200);
    EXPECT_EQ(g_first[0].arg1, 0);
    EXPECT_EQ(g_first[0].arg2, 0);
    EXPECT_TRUE(g_seenBeforeReturn);
    // Its answer goes back to the sender unchanged.
    EXPECT_EQ(SendRepMessage(205, 20, 0, nullptr), 11);
    // `NotifyMessage` passes the callback's answer back just as `SendRepMessage` does.
    EXPECT_EQ(NotifyMessage(205, 20, 0, nullptr), 11);
}

TEST_F(HostChannel, ContextCallbackHearsTwoHundredWithTheGivenContext) {
    // The test compares context addresses, so `ctx` and `other` are told apart even where their
    // contents might agree.
    RepMessageContext ctx(nullptr, 9);
    EXPECT_EQ(RegisterRepCallback(&contextCallback, &ctx), 1);
    ASSERT_EQ(g_context.size(), 1u);
    EXPECT_EQ(g_context[0].code, 200);
    EXPECT_EQ(g_context[0].context, &ctx);
    // Later messages carry the sender's context, not the registration's.
    RepMessageContext other;
    EXPECT_EQ(SendRepMessage(203, 0, 0, &other), 33);
    EXPECT_EQ(g_context.back().context, &other);
}

TEST_F(HostChannel, SecondPlainCallbackReplacesTheFirst) {
    RegisterRepCallback(&firstCallback);
    EXPECT_EQ(RegisterRepCallback(&secondCallback), 1);
    // Removes the 200 that the first callback got at its own registration. Anything found in the
    // list afterwards would mean that it still receives messages.
    g_first.clear();
    EXPECT_EQ(SendRepMessage(201, 2, 0, nullptr), 22);
    EXPECT_TRUE(g_first.empty());
    ASSERT_EQ(g_second.size(), 2u);  // its own 200, then the 201
    EXPECT_EQ(g_second[1].code, 201);
}

TEST_F(HostChannel, WithBothKindsOnlyThePlainOneReceives) {
    RefAssertScope asserts;
    RepMessageContext ctx;
    RegisterRepCallback(&contextCallback, &ctx);
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_EQ(RegisterRepCallback(&firstCallback), 1);  // reported, then done anyway
    ASSERT_EQ(asserts.count(), 1u);
    // The expected 93 is the position carried by the assert report, so it has to be updated if
    // that assertion moves in its source.
    EXPECT_EQ(asserts.reports()[0].line, 93);
    // The context callback already holds its own 200. Once that is cleared, an empty list together
    // with the answer 11 shows that the 202 went to the plain callback alone.
    g_context.clear();
    EXPECT_EQ(SendRepMessage(202, 0, 0, &ctx), 11);
    EXPECT_TRUE(g_context.empty());
    EXPECT_EQ(g_first.back().code, 202);
}

TEST_F(HostChannel, UnregisterOnlyTheRegisteredCallback) {
    // Nothing registered: a null pointer matches the empty slot.
    EXPECT_EQ(UnRegisterRepCallback(static_cast<RepCallbackFunc>(nullptr)), 1);
    RegisterRepCallback(&firstCallback);
    // A pointer that does not match is refused and the first callback stays registered, as the
    // answer 11 on the next send shows.
    EXPECT_EQ(UnRegisterRepCallback(&secondCallback), 0);
    EXPECT_EQ(SendRepMessage(201, 2, 0, nullptr), 11);
    EXPECT_EQ(UnRegisterRepCallback(&firstCallback), 1);
    EXPECT_EQ(SendRepMessage(201, 2, 0, nullptr), 0);
    EXPECT_EQ(UnRegisterRepCallback(&contextCallback), 0);
}

TEST_F(HostChannel, RepositoryBracketsLongOperations) {
    // `StartRepOp` without an argument takes its text from this message, so the test sets it to a
    // known value first.
    qvSetMsgText(12577, u"Fetching from the repository");
    TRefRepository rep;
    RegisterRepCallback(&RefMessageRecorder::contextCallback, nullptr);
    RefMessageRecorder::clear();

    rep.StartRepOp();
    rep.EndRepOp();
    rep.statusMessage(u"half way");

    const auto& m = RefMessageRecorder::messages();
    // The start sends 201 and 202, the end sends 201 and 203, and the status message adds the last
    // 201.
    ASSERT_EQ(RefMessageRecorder::codes(), (std::vector<short>{201, 202, 201, 203, 201}));
    EXPECT_EQ(m[0].arg1, 2);
    EXPECT_EQ(m[0].text, QvUString(u"Fetching from the repository"));
    EXPECT_EQ(m[1].arg1, 0);
    EXPECT_EQ(m[1].arg2, 0);
    EXPECT_EQ(m[2].arg1, 2);
    // Ending an operation sends a valid pointer to an empty text, so a host can read it like any
    // other 201.
    EXPECT_NE(m[2].arg2, 0);  // an empty text, not a missing one
    EXPECT_TRUE(m[2].text.isEmpty());
    EXPECT_EQ(m[3].arg2, 0);
    EXPECT_EQ(m[4].text, QvUString(u"half way"));
    for (const RefHostMessage& msg : m) EXPECT_EQ(msg.context, rep.getMessageContext());
}

TEST_F(HostChannel, StartWithOwnTextAndCreationInformation) {
    RefCallbackScope scope;
    TRefRepository rep;
    RefMessageRecorder::clear();
    // A text given by the caller takes the place of the stored message; the codes and their order
    // stay the same.
    rep.StartRepOp(u"Saving");
    ASSERT_EQ(RefMessageRecorder::codes(), (std::vector<short>{201, 202}));
    EXPECT_EQ(RefMessageRecorder::messages()[0].text, QvUString(u"Saving"));

    // A 220 request is answered through whichever argument is given.
    RefMessageRecorder::setClientKind(4);
    RefMessageRecorder::setApplicationName(u"Designer");
    // The first argument points to an int, and the client kind comes back twice: written into it
    // and as the return value.
    int kind = 0;
    EXPECT_EQ(SendRepMessage(220, reinterpret_cast<long>(&kind), 0, nullptr), 4);
    EXPECT_EQ(kind, 4);
    // For the name, the first argument is 0 and the second points to a buffer that the receiver
    // fills. The sender supplies that buffer, and here it starts zeroed.
    QvUChar name[102] = {};
    SendRepMessage(220, 0, reinterpret_cast<long>(name), nullptr);
    EXPECT_EQ(QvUString(name), QvUString(u"Designer"));
}

}  // namespace
