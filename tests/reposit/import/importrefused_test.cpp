// An import the host refuses on its way (another process holds the repository file) fails saying
// why: the log names the refused step and the host's reason, says once that the import failed,
// and the repository's error holds the reason as well, whether or not the host set it.

#include <gtest/gtest.h>

#include <string>

#include "reposit/platform/utils/qvmsg.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"
#include "tests/reposit/import/samplerunkit.h"

namespace {

// A host that, like a plain one, keeps no text of its own when it refuses new ids.
class SilentHost : public TRefRepository {
  public:
    using TRefRepository::TRefRepository;
    bool silent = false;
    int getNextSequence(const char* name, unsigned* first, unsigned count) override {
        const int rc = TRefRepository::getNextSequence(name, first, count);
        if (rc != 0 && silent) setAppErrorStr(QvUString());
        return rc;
    }
    int multiNextSeq(RWTPtrOrderedVector<RMultiNextSeq>& requests) override {
        const int rc = TRefRepository::multiNextSeq(requests);
        if (rc != 0 && silent) setAppErrorStr(QvUString());
        return rc;
    }
};

// The store's refusals are what the test asks for: counted, not failures of the test.
unsigned g_refused = 0;
struct RefusalsCounted {
    RefusalsCounted() { g_refused = 0; }
    ~RefusalsCounted() { RefSqlStore::setFailureHandler(previous); }
    RefusalsCounted(const RefusalsCounted&) = delete;
    RefusalsCounted& operator=(const RefusalsCounted&) = delete;
    RefSqlStore::FailureHandler previous =
        RefSqlStore::setFailureHandler([](const std::string&) { ++g_refused; });
};

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The host's id draws refused, with its own reason kept and without: each time the import answers
// -1, its log says what was refused and that the import failed, once, and the repository's error
// says why; once the other handle lets go, the same import brings the folder in.
TEST(ImportRefusedByTheHost, AnIdDrawTheHostRefusesFailsTheImportSayingWhy) {
    samplerun::LibraryTexts texts;
    const std::string failed = qvDefaultMsgText(32109).toUtf8().substr(0, 14);
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "a host that keeps no text" : "the reference host's own text");
        RefAssertScope assertions;
        samplerun::Run<SilentHost> run(silent ? "refused-silent" : "refused");
        ASSERT_NO_FATAL_FAILURE(run.build());
        run.imported.store().setBusyTimeout(20);
        run.imported.silent = silent;
        run.imported.setError(QvUString());
        RefSqlStore other(run.importedPath);
        ASSERT_EQ(other.isOpen(), 1) << other.lastError();
        ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), 0);
        std::string log;
        {
            const RefusalsCounted counted;
            EXPECT_EQ(run.importAll(log), -1) << log;
            EXPECT_GT(g_refused, 0u);
        }
        EXPECT_EQ(occurrences(log, failed), 1u) << log;
        // The refused step, by what it asked for.
        EXPECT_NE(log.find("new ids"), std::string::npos) << log;
        if (!silent) EXPECT_NE(log.find("database is locked"), std::string::npos) << log;
        const std::string error = run.imported.getError().toUtf8();
        EXPECT_NE(error.find("new ids"), std::string::npos) << error;
        EXPECT_EQ(log.find(" could not be parsed"), std::string::npos) << log;
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();

        ASSERT_EQ(other.exec("ROLLBACK"), 0);
        EXPECT_EQ(run.importAll(log), 0) << log;
        EXPECT_EQ(log.find(failed), std::string::npos) << log;
    }
}

}  // namespace
