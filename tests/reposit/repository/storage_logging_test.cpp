#include <gtest/gtest.h>

#include <string>

#include "reposit/platform/assert/qvassert.h"
#include "tests/reposit/repository/conn_logrecorder.h"
#include "reposit/repository/cmnstorage.h"
#include "reposit/platform/utils/qvmsg.h"

namespace {

int s_asserts = 0;
void countAssert(const char*, int) {
    ++s_asserts;
}

class TrackedLog : public NEBLog {
  public:
    explicit TrackedLog(int* deleted) : m_deleted(deleted) { setEnabledLevels(~0u); }
    ~TrackedLog() override { ++*m_deleted; }
    void logMsgBase(NEBLogMessageLevel level, int, unsigned msgNo, const QvUString& text) override {
        records.push_back(std::to_string(level) + "/" + std::to_string(msgNo) + "/" + text.toUtf8());
    }
    std::vector<std::string> records;

  private:
    int* m_deleted;
};

// Each test owns the process-wide storage the way a host does.
class StorageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_oldAssert = qvSetAssertHandler(countAssert);
        s_asserts = 0;
        LogRecorder::instance().clear();
    }
    void TearDown() override {
        RCmnShared::finishedCommonLogging();
        delete g_pRepCmnStorage;
        g_pRepCmnStorage = nullptr;
        qvSetAssertHandler(m_oldAssert);
    }
    QvAssertHandler m_oldAssert = nullptr;
};

}  // namespace

TEST_F(StorageTest, LoggerOwnershipAcrossSetLoggingParams) {
    int deletedA = 0, deletedB = 0, deletedC = 0;
    auto* storage = new RCmnGlobalStorage;
    EXPECT_EQ(nullptr, storage->getLogCallback());
    auto* a = new TrackedLog(&deletedA);
    storage->setLoggingParams(a);
    NEBLogCallback* callback = storage->getLogCallback();
    ASSERT_NE(nullptr, callback);
    // The same logger again stays alive; the callback is created once.
    storage->setLoggingParams(a, QvUString(u"repo.log"));
    EXPECT_EQ(0, deletedA);
    EXPECT_EQ(callback, storage->getLogCallback());
    EXPECT_EQ(QvUString(u"repo.log"), storage->getLogFileName());
    // A different logger replaces and deletes the first.
    auto* b = new TrackedLog(&deletedB);
    storage->setLoggingParams(b);
    EXPECT_EQ(1, deletedA);
    EXPECT_EQ(b, storage->getLogger());
    EXPECT_EQ(callback, storage->getLogCallback());
    // setLogger only swaps the pointer.
    TrackedLog c(&deletedC);
    storage->setLogger(&c);
    EXPECT_EQ(0, deletedB);
    storage->setLogger(b);
    // Destroying the storage deletes the logger it holds.
    delete storage;
    EXPECT_EQ(1, deletedB);
    EXPECT_EQ(0, deletedC);
    EXPECT_EQ(0, s_asserts);
}

TEST_F(StorageTest, ThreadLoggingNeedsTheParametersAndTheStorage) {
    RCmnShared::initThreadLogging();  // no storage yet
    EXPECT_EQ(1, s_asserts);
    RCmnShared::finishThreadLogging();  // quietly nothing
    g_pRepCmnStorage = new RCmnGlobalStorage;
    RCmnShared::initThreadLogging();  // no parameters yet
    EXPECT_EQ(2, s_asserts);
    g_pRepCmnStorage->finishedThreadLogging();
    EXPECT_EQ(2, s_asserts);
}

TEST_F(StorageTest, DefaultLogFunctionForwardsToTheStorageLogger) {
    int deleted = 0;
    g_pRepCmnStorage = new RCmnGlobalStorage;
    auto* log = new TrackedLog(&deleted);
    QvUString name(u"host.log");
    qvSetMsgText(51999, QvUString(u"%d items in %s"));
    RCmnShared::initCommonLogging(log, &name, nullptr);
    ASSERT_NE(nullptr, g_logFuncPtr);
    EXPECT_EQ(name, g_pRepCmnStorage->getLogFileName());
    g_logFuncPtr(NEB_LOG_ERROR, nullptr, 51999, 3, u"folder");
    ASSERT_EQ(1u, log->records.size());
    EXPECT_EQ("2/51999/3 items in folder", log->records[0]);

    // The calling thread was registered: the runtime's own records arrive as free text.
    NEBLogCallback::post(NEB_LOG_ERROR, QvUString(u"socket trouble"));
    ASSERT_EQ(2u, log->records.size());
    EXPECT_EQ("2/51002/socket trouble", log->records[1]);
    // Free text through the log function shows the text itself.
    g_logFuncPtr(NEB_LOG_ERROR, nullptr, kRepMsgFreeText, u"free words");
    ASSERT_EQ(3u, log->records.size());
    EXPECT_EQ("2/51002/free words", log->records[2]);

    // A host's own function replaces the default; the previous one comes back.
    QvLogFuncPtr previous = RCmnShared::setLogFunctionPointer(recordLogCall);
    EXPECT_NE(nullptr, previous);
    EXPECT_EQ(recordLogCall, RCmnShared::setLogFunctionPointer(previous));

    RCmnShared::finishedCommonLogging();
    EXPECT_EQ(nullptr, g_logFuncPtr);
    NEBLogCallback::post(NEB_LOG_ERROR, QvUString(u"after the end"));
    EXPECT_EQ(3u, log->records.size());
    EXPECT_EQ(0, deleted);
    // The storage owns the logger: it goes with the storage, while the counter is still alive.
    delete g_pRepCmnStorage;
    g_pRepCmnStorage = nullptr;
    EXPECT_EQ(1, deleted);
}

TEST_F(StorageTest, AsciiDebugSendsLevel32AndMessage51002CutAt999) {
    RCmnShared::asciiDebug("dropped %d", 1);  // no log function: nothing
    EXPECT_TRUE(LogRecorder::instance().calls().empty());

    RCmnShared::setLogFunctionPointer(recordLogCall);
    RCmnShared::asciiDebug("%s has %d objects", "folder", 12);
    std::string longText(1500, 'x');
    RCmnShared::asciiDebug("%s", longText.c_str());
    auto calls = LogRecorder::instance().calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(32u, calls[0].level);
    EXPECT_EQ(nullptr, calls[0].context);
    EXPECT_EQ(51002u, calls[0].msgNo);
    EXPECT_EQ("folder has 12 objects", calls[0].args);
    EXPECT_EQ(std::string(999, 'x'), calls[1].args);
    EXPECT_EQ(1, s_asserts);  // the over-long text was reported
    RCmnShared::setLogFunctionPointer(nullptr);
}

TEST_F(StorageTest, RuntimeManagerIsValidAfterLoad) {
    RCmnShared::initRuntimeManager();
    EXPECT_EQ(0, s_asserts);
}
