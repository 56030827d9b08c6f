/*
 * Checks which records a NEBLog lets through, how a message number and its variable arguments
 * become text, how posts reach a log from registered threads, and how spawned threads, joins and
 * scoped guards behave. Most log tests use an in-memory log that overrides the final output step,
 * while one writes a real file and reads it back. The message formatter, the default-texts switch
 * and the assert handler are set through static or free functions and not on an object, so a test
 * that changes one keeps the old value and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/runtime/nebguard.h"
#include "reposit/platform/runtime/neblog.h"
#include "reposit/platform/runtime/nebthread.h"
#include "reposit/platform/utils/qvmsg.h"
#include "tests/support/temppath.h"

namespace {

struct Record {
    unsigned level;
    unsigned msgNo;
    std::string text;
};

class RecordingLog : public NEBLog {
  public:
    void logMsgBase(NEBLogMessageLevel level, int, unsigned msgNo, const QvUString& text) override {
        // Posts may come from another thread, so appending is locked. The tests read records
        // without the lock, which holds only because they join the other threads first.
        std::lock_guard<std::mutex> lock(m_mutex);
        records.push_back({static_cast<unsigned>(level), msgNo, text.toUtf8()});
    }
    std::vector<Record> records;
    std::mutex m_mutex;
};

// The arguments must be exactly an int and then a QvUChar pointer, since va_arg checks neither
// type nor count. For 51048 with 7 and u"text" the result is "51048:7:text".
QvUString formatTwo(unsigned msgNo, va_list args) {
    int n = va_arg(args, int);
    const QvUChar* s = va_arg(args, const QvUChar*);
    return QvUString((std::to_string(msgNo) + ":" + std::to_string(n) + ":").c_str()) + s;
}

// Packs plain arguments into the va_list that logTimedMsg takes. The list must be ended in the
// same function that started it.
void logVa(NEBLog& log, NEBLogMessageLevel level, unsigned msgNo, ...) {
    va_list args;
    va_start(args, msgNo);
    log.logTimedMsg(level, msgNo, args);
    va_end(args);
}

}  // namespace

TEST(NebLog, WritesOnlyEnabledLevels) {
    RecordingLog log;
    // A fresh log has errors enabled and traces disabled, so of the next two records only number 2
    // is kept.
    EXPECT_EQ(1, log.logPriorityEnabled(NEB_LOG_ERROR));
    EXPECT_EQ(0, log.logPriorityEnabled(NEB_LOG_TRACE));
    log.logTimedMsg(NEB_LOG_TRACE, 1, QvUString("dropped"));
    log.logTimedMsg(NEB_LOG_ERROR, 2, QvUString("kept"));
    // The new value replaces the old set and does not add to it: errors, kept until now, are
    // dropped from here on. Of the four records, 2 and 3 remain.
    log.setEnabledLevels(NEB_LOG_TRACE);
    log.logTimedMsg(NEB_LOG_TRACE, 3, QvUString("now kept"));
    log.logTimedMsg(NEB_LOG_ERROR, 4, QvUString("now dropped"));
    ASSERT_EQ(2u, log.records.size());
    EXPECT_EQ(2u, log.records[0].msgNo);
    EXPECT_EQ("now kept", log.records[1].text);
    // A copy keeps the levels.
    RecordingLog copy;
    // The cast selects the base class assignment. RecordingLog has none of its own, because its
    // mutex cannot be copied.
    static_cast<NEBLog&>(copy) = log;
    EXPECT_EQ(NEB_LOG_TRACE, copy.getEnabledLevels());
}

TEST(NebLog, FormatsArgumentsThroughTheCatalogueOrNamesTheNumber) {
    RecordingLog log;
    NEBLog::MsgFormatFunc previous = NEBLog::setMsgFormatFunc(nullptr);
    // With no formatter set, the text is just the number behind "Message", and the two arguments
    // leave no trace in it.
    logVa(log, NEB_LOG_ERROR, 51048, 7, u"text");
    NEBLog::setMsgFormatFunc(formatTwo);
    logVa(log, NEB_LOG_ERROR, 51048, 7, u"text");
    NEBLog::setMsgFormatFunc(previous);
    ASSERT_EQ(2u, log.records.size());
    EXPECT_EQ("Message 51048", log.records[0].text);
    EXPECT_EQ("51048:7:text", log.records[1].text);
}

// The file a logger writes holds one line a record, each with its line end, and a message number
// reads as the library's text formatted with its arguments.
TEST(NebLog, EachRecordIsOneLineFormattedFromTheLibrarysTexts) {
    const std::string path = processTempPath("neblog_lines.log");
    // With the formatter cleared as well, the wording of 32059 can come only from the library's
    // default texts.
    const int previousDefaults = qvUseDefaultMsgTexts(1);
    NEBLog::MsgFormatFunc previous = NEBLog::setMsgFormatFunc(nullptr);
    {
        // The inner scope destroys the logger before the file is opened for reading.
        NEBLog log(path.c_str());
        logVa(log, NEB_LOG_ERROR, 32059, u"source", u"ORDERS");
        // This text already ends in a line feed. The count of three lines below fails if the
        // logger adds a second one, as that would make an empty line.
        log.logTimedMsg(NEB_LOG_INFO, 51002, QvUString(u"free text with its own line end\n"));
        logVa(log, NEB_LOG_WARNING, 32059, u"target", u"ORDERS_OUT");
    }
    NEBLog::setMsgFormatFunc(previous);
    qvUseDefaultMsgTexts(previousDefaults);
    std::string bytes;
    {
        FILE* in = std::fopen(path.c_str(), "rb");
        ASSERT_NE(nullptr, in);
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
        std::fclose(in);
    }
    std::remove(path.c_str());
    std::vector<std::string> lines;
    // Cuts the bytes at each line feed. For "a\nb\n" start goes 0, 2, 4 and the loop ends; a last
    // piece without a line feed fails the assertion.
    for (size_t start = 0; start < bytes.size();) {
        const size_t end = bytes.find('\n', start);
        ASSERT_NE(std::string::npos, end) << "a record without its line end: " << bytes.substr(start);
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(3u, lines.size()) << bytes;
    auto endsWith = [](const std::string& line, const std::string& tail) {
        // The size test must come first, because the unsigned subtraction would wrap for a line
        // shorter than the tail. Only the tail is compared, so whatever the logger puts before the
        // number is left open.
        return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    };
    EXPECT_TRUE(endsWith(lines[0], " 32059 Fixing the keys of source ORDERS")) << lines[0];
    EXPECT_TRUE(endsWith(lines[1], " 51002 free text with its own line end")) << lines[1];
    EXPECT_TRUE(endsWith(lines[2], " 32059 Fixing the keys of target ORDERS_OUT")) << lines[2];
}

TEST(NebLogCallback, RoutesOnlyRegisteredThreadsAndSurvivesItsDeletion) {
    RecordingLog log;
    // The posts below carry no number of their own; the 51002 given here is the one their record
    // shows.
    auto cb = std::make_unique<NEBLogCallback>(&log, 0, 51002);
    NEBLogCallback::post(NEB_LOG_ERROR, QvUString("before"));
    EXPECT_EQ(0, cb->registerLogCB());
    NEBLogCallback::post(NEB_LOG_ERROR, QvUString("routed"));
    // Registration counts for the calling thread only, so this post does not reach the log
    // although the main thread is registered.
    std::thread other([] { NEBLogCallback::post(NEB_LOG_ERROR, QvUString("other thread")); });
    other.join();
    EXPECT_EQ(0, cb->unregisterLogCB());
    NEBLogCallback::post(NEB_LOG_ERROR, QvUString("after"));
    ASSERT_EQ(1u, log.records.size());
    EXPECT_EQ("routed", log.records[0].text);
    EXPECT_EQ(51002u, log.records[0].msgNo);

    // A thread still registered when the callback goes away drops its records.
    std::atomic<int> stage{0};
    std::thread late([&] {
        NEBLogCallback* mine = cb.get();
        mine->registerLogCB();
        // The stages fix the order: this thread registers while the callback exists, the main
        // thread deletes it, and only then does this thread post, without ever having
        // unregistered.
        stage = 1;
        while (stage != 2) std::this_thread::yield();
        NEBLogCallback::post(NEB_LOG_ERROR, QvUString("late"));
    });
    while (stage != 1) std::this_thread::yield();
    cb.reset();
    stage = 2;
    late.join();
    EXPECT_EQ(1u, log.records.size());
}

TEST(NebLogCallback, SetWinSockMsgFuncReturnsThePrevious) {
    auto f = [](int e) -> unsigned { return static_cast<unsigned>(e) + 1; };
    NEBLogCallback::WinSockMsgFunc old = NEBLogCallback::setWinSockMsgFunc(f);
    // The plus turns the lambda into a plain function pointer that can be compared. The same call
    // puts the old function back.
    EXPECT_EQ(+f, NEBLogCallback::setWinSockMsgFunc(old));
}

namespace {
int s_asserts = 0;
void countAssert(const char*, int) {
    ++s_asserts;
}
}  // namespace

TEST(NebThread, SpawnJoinAndGuardedCounter) {
    // The counter is a plain long, so the mutex alone keeps increments from being lost.
    struct Shared {
        NEBThreadMutex mutex;
        long counter = 0;
    } shared;
    auto work = [](void* arg) -> void* {
        auto* s = static_cast<Shared*>(arg);
        for (int i = 0; i < 10000; ++i) {
            // The guard lives for one pass of the loop, so the threads can take turns between
            // increments. Four threads with 10000 passes each must give 40000.
            NEBGuard guard(s->mutex);
            ++s->counter;
        }
        return arg;
    };
    NEBThreadManager* mgr = NEBThreadManager::instance();
    NEBThreadId ids[4];
    for (NEBThreadId& id : ids) ASSERT_EQ(0, mgr->spawn(work, &shared, &id));
    for (NEBThreadId id : ids) {
        void* status = nullptr;
        EXPECT_EQ(0, mgr->join(id, &status));
        // A thread's return value comes out as the join status; work returns its argument, which
        // is the address of shared.
        EXPECT_EQ(&shared, status);
    }
    EXPECT_EQ(40000, shared.counter);
    // An id can be joined once; the second attempt reports failure.
    EXPECT_EQ(-1, mgr->join(ids[0]));

    // An early release leaves the mutex free for the rest of the scope, and is not repeated.
    QvAssertHandler old = qvSetAssertHandler(countAssert);
    // The count starts at zero just before the guarded scope, so the check at the end covers the
    // guard's destructor too.
    s_asserts = 0;
    {
        NEBGuard guard(shared.mutex);
        guard.release();
        EXPECT_EQ(0, shared.mutex.acquire());
        EXPECT_EQ(0, shared.mutex.release());
    }
    qvSetAssertHandler(old);
    EXPECT_EQ(0, s_asserts);
}
