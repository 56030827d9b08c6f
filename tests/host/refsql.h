#pragma once
// The reference host's store: the repository's own tables in SQLite, created from
// tests/host/schema.sql. In memory unless a file is given. Two kinds of statements run here: the
// host's own, prepared once and given every value as a bound parameter, and the texts the library
// hands the host (lock, last-saved and copy queries), which run as they are: a text SQLite
// refuses is reported as a failure of the running test.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "reposit/platform/i18n/qvustring.h"

struct sqlite3;
struct sqlite3_stmt;

// A value bound to a "?" of a host statement, or read from a column.
using RefSqlValue = std::variant<std::monostate, int64_t, std::string, std::vector<char>>;
using RefSqlRow = std::vector<RefSqlValue>;

class RefSqlStore {
  public:
    // An empty path keeps the database in memory; otherwise the file is opened (created when
    // missing) and its tables are created unless they exist. A file that holds anything but this
    // host's tables, or its tables of another layout version, is refused: isOpen() is 0 and
    // lastError() names the file and what it holds.
    explicit RefSqlStore(const std::string& path = std::string());
    ~RefSqlStore();
    RefSqlStore(const RefSqlStore&) = delete;
    RefSqlStore& operator=(const RefSqlStore&) = delete;

    // 1 when the database is open and its tables exist.
    int isOpen() const { return m_db != nullptr ? 1 : 0; }
    // The last error SQLite gave, empty when the last statement ran.
    const std::string& lastError() const { return m_lastError; }
    const std::string& path() const { return m_path; }

    // A host statement: prepared once per text and kept, values bound to its "?" in order. Each
    // result row goes to onRow (when given). 0, or -1 with lastError set; a refusal is also
    // reported as a failure, since the host's own statements must always run.
    int exec(std::string_view sql, const std::vector<RefSqlValue>& values = {},
             const std::function<void(const RefSqlRow&)>& onRow = nullptr);
    // A text the library produced, run as it stands; result rows are appended to rows (when given).
    // 0, or -1 with lastError set and a failure reported naming the text.
    int runLibraryText(const QvUString& text, std::vector<RefSqlRow>* rows = nullptr,
                       const std::vector<RefSqlValue>& values = {});
    // A write the host refuses before any statement of it runs: -1, with why as lastError (the
    // reason a transaction's refusal then gives).
    int refuse(const std::string& why) {
        m_lastError = why;
        return -1;
    }
    // 1 when SQLite accepts the text (every "?" may be bound later), else 0; reports nothing.
    int accepts(const std::string& text, std::string* error = nullptr);

    // Runs body inside one transaction (committed when it returns 0, else rolled back). 0, or the
    // body's non-zero answer, or -1 when the commit was refused (the work is undone and, unless an
    // enclosing transaction was open, the transaction ended).
    int inTransaction(const std::function<int()>& body);

    // ---- archived copies the host keeps by kind, id and version ----
    // version is 0 for an archive kept whatever the version (a repository without versioning).
    // 0, or -1 (reported) when the store refuses it.
    int putArchive(const char* kind, unsigned id, const char* bytes, size_t size, unsigned version = 0);
    // 1 and the bytes when kept, else 0: the archive of that version (or the one kept whatever the
    // version); with version 0, the highest kept.
    int getArchive(const char* kind, unsigned id, std::vector<char>& bytes, unsigned version = 0);
    // Whether any version is kept; erasing removes every version.
    int hasArchive(const char* kind, unsigned id);
    int eraseArchive(const char* kind, unsigned id);

    // The schema file the tables are made from.
    static std::string schemaPath();
    // What a file of this host's tables is marked with (SQLite's application id and user
    // version); a file marked otherwise is refused.
    static constexpr int32_t kApplicationId = 0x52454648;  // "REFH"
    static constexpr int32_t kLayoutVersion = 3;

    // How long a statement waits for another connection's lock on the file before it is refused.
    static constexpr int kDefaultBusyMs = 2000;
    void setBusyTimeout(int milliseconds);

    // Refuses the countdown-th host statement from now (1: the next), with reason as SQLite's
    // answer, as a store that fails part-way through a write would; 0 turns it off. Statements
    // that end a transaction are not counted: a refused rollback would leave nothing to test.
    void failStatementAfter(unsigned countdown, const std::string& reason = "the store refused it");

    // Where a refused statement is reported: by default a failure of the running test, or a line
    // on stderr outside a test. Returns the previous handler.
    using FailureHandler = void (*)(const std::string& message);
    static FailureHandler setFailureHandler(FailureHandler handler);

  private:
    sqlite3_stmt* prepared(std::string_view sql);
    int bind(sqlite3_stmt* stmt, const std::vector<RefSqlValue>& values);
    int step(sqlite3_stmt* stmt, const std::function<void(const RefSqlRow&)>& onRow);
    void fail(const std::string& what, const std::string& text);
    // 1 when the injected fault refuses this statement (and sets lastError).
    bool injectedFault();
    // Ends or undoes a transaction: never refused by an injected fault.
    int control(const char* sql);
    // Checks the marks of a file opened on db: 0 for a file of this layout (made ready when new),
    // else -1 with m_lastError naming the file.
    int checkLayout(sqlite3* db, const std::string& path);
    // Makes the tables the host's own statements do not need, once; 0 or -1.
    int makeAllTables();

    sqlite3* m_db = nullptr;
    std::string m_path;
    std::string m_lastError;
    bool m_allTables = false;
    unsigned m_failCountdown = 0;
    std::string m_failReason;
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
    // Imports on several threads may share one host; one statement runs at a time.
    std::recursive_mutex m_mutex;
};

// Runs a text the library produced against one process-wide in-memory store (empty tables): for
// tests that check such a text without a repository of their own. 0, or -1 and a test failure.
int refRunLibrarySql(const QvUString& text);
