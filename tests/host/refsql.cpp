#include "tests/host/refsql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#ifndef REF_HOST_SCHEMA
#error "REF_HOST_SCHEMA names the schema file; the build defines it"
#endif

namespace {

void refsqlDefaultFailure(const std::string& message) {
    if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr)
        ADD_FAILURE() << message;
    else
        std::fprintf(stderr, "%s\n", message.c_str());
}

RefSqlStore::FailureHandler g_refsqlFailure = &refsqlDefaultFailure;

// Names are found ignoring case the way the library compares them (simple folding per code unit),
// which SQLite's own NOCASE (ASCII only) does not do.
int refsqlCompareNoCase(void*, int lengthA, const void* a, int lengthB, const void* b) {
    const QvUString left(static_cast<const QvUChar*>(a), static_cast<size_t>(lengthA) / sizeof(QvUChar));
    const QvUString right(static_cast<const QvUChar*>(b), static_cast<size_t>(lengthB) / sizeof(QvUChar));
    return left.compareIgnoreCase(right);
}

// The schema text, read once per process.
const std::string& refsqlSchemaText() {
    static const std::string text = [] {
        std::ifstream in(REF_HOST_SCHEMA, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }();
    return text;
}

// The part of the schema before the marker line (first 1) or after it (first 0). Making every
// table costs a fresh database tens of milliseconds, paid only where a library text runs.
std::string refsqlSchemaPart(bool first) {
    static constexpr std::string_view kMarker = "\n-- ---- made on first use ----\n";
    const std::string& text = refsqlSchemaText();
    const size_t at = text.find(kMarker);
    if (at == std::string::npos) return first ? text : std::string();
    return first ? text.substr(0, at) : text.substr(at + kMarker.size());
}

}  // namespace

std::string RefSqlStore::schemaPath() {
    return REF_HOST_SCHEMA;
}

RefSqlStore::FailureHandler RefSqlStore::setFailureHandler(FailureHandler handler) {
    FailureHandler previous = g_refsqlFailure;
    g_refsqlFailure = handler != nullptr ? handler : &refsqlDefaultFailure;
    return previous;
}

RefSqlStore::RefSqlStore(const std::string& path) : m_path(path) {
    const std::string name = path.empty() ? std::string(":memory:") : path;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        fail("cannot open the host database", name + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
        sqlite3_close(db);
        return;
    }
    // Another handle on the file (a second process, say) commits short writes: a statement waits
    // for them rather than failing at once.
    sqlite3_busy_timeout(db, kDefaultBusyMs);
    sqlite3_create_collation_v2(db, "REFNOCASE", SQLITE_UTF16, nullptr, &refsqlCompareNoCase, nullptr);
    // A file of another layout is refused as it is, untouched; that is an answer, not a fault of
    // the host, so it is not reported as one.
    if (!path.empty() && checkLayout(db, path) != 0) {
        sqlite3_close(db);
        return;
    }
    // A test database need not survive a crash: no journal on disk and no sync keep a file as
    // fast as memory. The tables are made in one transaction.
    // A file gets every table at once: a program that runs texts may open it again.
    m_allTables = !path.empty();
    const std::string marks = path.empty()
                                  ? std::string()
                                  : "\nPRAGMA application_id = " + std::to_string(kApplicationId) +
                                        ";\nPRAGMA user_version = " + std::to_string(kLayoutVersion) + ";";
    const std::string schema = "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; BEGIN;\n" +
                               (path.empty() ? refsqlSchemaPart(true) : refsqlSchemaText()) + marks +
                               "\nCOMMIT;";
    char* error = nullptr;
    if (refsqlSchemaText().empty() ||
        sqlite3_exec(db, schema.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        fail("cannot create the host tables from " + schemaPath(),
             error ? error : "the file is missing or empty");
        sqlite3_free(error);
        sqlite3_close(db);
        return;
    }
    m_db = db;
}

int RefSqlStore::checkLayout(sqlite3* db, const std::string& path) {
    auto number = [db](const char* sql, int64_t& out) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            out = sqlite3_column_int64(stmt, 0);
            rc = SQLITE_OK;
        }
        sqlite3_finalize(stmt);
        return rc;
    };
    int64_t application = 0, version = 0, objects = 0;
    if (number("PRAGMA application_id", application) != SQLITE_OK ||
        number("PRAGMA user_version", version) != SQLITE_OK ||
        number("SELECT COUNT(*) FROM sqlite_master", objects) != SQLITE_OK) {
        m_lastError = path + " cannot be read as a repository of the reference host: " + sqlite3_errmsg(db);
        return -1;
    }
    if (application == 0 && objects == 0) return 0;  // a new file, made ready by the caller
    if (application != kApplicationId) {
        m_lastError = path + " holds another layout (application id " + std::to_string(application) + ", " +
                      std::to_string(objects) + " schema objects), not a repository of the reference host";
        return -1;
    }
    if (version != kLayoutVersion) {
        m_lastError = path + " is a repository of the reference host in layout version " +
                      std::to_string(version) + "; this host reads version " + std::to_string(kLayoutVersion);
        return -1;
    }
    return 0;
}

void RefSqlStore::setBusyTimeout(int milliseconds) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (m_db != nullptr) sqlite3_busy_timeout(m_db, milliseconds);
}

void RefSqlStore::failStatementAfter(unsigned countdown, const std::string& reason) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_failCountdown = countdown;
    m_failReason = reason;
}

bool RefSqlStore::injectedFault() {
    if (m_failCountdown == 0 || --m_failCountdown != 0) return false;
    m_lastError = m_failReason;
    return true;
}

RefSqlStore::~RefSqlStore() {
    for (auto& [text, stmt] : m_statements) sqlite3_finalize(stmt);
    sqlite3_close(m_db);
}

void RefSqlStore::fail(const std::string& what, const std::string& text) {
    m_lastError = what;
    g_refsqlFailure("SQLite refused: " + what + "\n  in: " + text);
}

sqlite3_stmt* RefSqlStore::prepared(std::string_view sql) {
    std::string key(sql);
    if (auto it = m_statements.find(key); it != m_statements.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    if (m_db == nullptr) {
        m_lastError = "the host database is not open";
        return nullptr;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, key.data(), static_cast<int>(key.size()), &stmt, nullptr) != SQLITE_OK) {
        m_lastError = sqlite3_errmsg(m_db);
        sqlite3_finalize(stmt);
        return nullptr;
    }
    m_statements.emplace(std::move(key), stmt);
    return stmt;
}

int RefSqlStore::bind(sqlite3_stmt* stmt, const std::vector<RefSqlValue>& values) {
    if (static_cast<int>(values.size()) != sqlite3_bind_parameter_count(stmt)) {
        m_lastError = "the statement takes " + std::to_string(sqlite3_bind_parameter_count(stmt)) +
                      " values, " + std::to_string(values.size()) + " given";
        return -1;
    }
    for (size_t i = 0; i < values.size(); ++i) {
        const int at = static_cast<int>(i) + 1;
        int rc = SQLITE_OK;
        if (const auto* n = std::get_if<int64_t>(&values[i]))
            rc = sqlite3_bind_int64(stmt, at, *n);
        else if (const auto* s = std::get_if<std::string>(&values[i]))
            rc = sqlite3_bind_text(stmt, at, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        else if (const auto* b = std::get_if<std::vector<char>>(&values[i]))
            rc = sqlite3_bind_blob(stmt, at, b->data(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
        else
            rc = sqlite3_bind_null(stmt, at);
        if (rc != SQLITE_OK) {
            m_lastError = sqlite3_errmsg(m_db);
            return -1;
        }
    }
    return 0;
}

int RefSqlStore::step(sqlite3_stmt* stmt, const std::function<void(const RefSqlRow&)>& onRow) {
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            m_lastError = sqlite3_errmsg(m_db);
            sqlite3_reset(stmt);
            return -1;
        }
        if (!onRow) continue;
        RefSqlRow row(static_cast<size_t>(sqlite3_column_count(stmt)));
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                case SQLITE_FLOAT:
                    row[static_cast<size_t>(c)] = static_cast<int64_t>(sqlite3_column_int64(stmt, c));
                    break;
                case SQLITE_TEXT:
                    row[static_cast<size_t>(c)] =
                        std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                    static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
                    break;
                case SQLITE_BLOB: {
                    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, c));
                    row[static_cast<size_t>(c)] =
                        std::vector<char>(data, data + sqlite3_column_bytes(stmt, c));
                    break;
                }
                default:
                    break;
            }
        }
        onRow(row);
    }
    sqlite3_reset(stmt);
    m_lastError.clear();
    return 0;
}

int RefSqlStore::exec(std::string_view sql, const std::vector<RefSqlValue>& values,
                      const std::function<void(const RefSqlRow&)>& onRow) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (injectedFault()) {
        fail(m_lastError, std::string(sql));
        return -1;
    }
    sqlite3_stmt* stmt = prepared(sql);
    if (stmt == nullptr || bind(stmt, values) != 0 || step(stmt, onRow) != 0) {
        fail(m_lastError, std::string(sql));
        return -1;
    }
    return 0;
}

int RefSqlStore::control(const char* sql) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    sqlite3_stmt* stmt = prepared(sql);
    if (stmt == nullptr || step(stmt, nullptr) != 0) {
        fail(m_lastError, sql);
        return -1;
    }
    return 0;
}

int RefSqlStore::makeAllTables() {
    if (m_allTables || m_db == nullptr) return m_db != nullptr ? 0 : -1;
    // A savepoint, so that the tables may also be made inside a caller's transaction.
    const std::string schema = "SAVEPOINT ref_tables;\n" + refsqlSchemaPart(false) + "\nRELEASE ref_tables;";
    char* error = nullptr;
    if (sqlite3_exec(m_db, schema.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        fail("cannot create the host tables from " + schemaPath(), error ? error : "");
        sqlite3_free(error);
        sqlite3_exec(m_db, "ROLLBACK TO ref_tables; RELEASE ref_tables", nullptr, nullptr, nullptr);
        return -1;
    }
    m_allTables = true;
    return 0;
}

int RefSqlStore::runLibraryText(const QvUString& text, std::vector<RefSqlRow>* rows,
                                const std::vector<RefSqlValue>& values) {
    const std::string sql = text.toUtf8();
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (makeAllTables() != 0) return -1;
    if (injectedFault()) {
        fail(m_lastError, sql);
        return -1;
    }
    sqlite3_stmt* stmt = prepared(sql);
    auto keep = [rows](const RefSqlRow& row) { rows->push_back(row); };
    if (stmt == nullptr || bind(stmt, values) != 0 ||
        step(stmt, rows ? std::function<void(const RefSqlRow&)>(keep) : nullptr) != 0) {
        fail(m_lastError, sql);
        return -1;
    }
    return 0;
}

int RefSqlStore::accepts(const std::string& text, std::string* error) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (m_db == nullptr || makeAllTables() != 0) return 0;
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, text.c_str(), static_cast<int>(text.size()), &stmt, nullptr);
    if (rc != SQLITE_OK && error != nullptr) *error = sqlite3_errmsg(m_db);
    sqlite3_finalize(stmt);
    return rc == SQLITE_OK ? 1 : 0;
}

int RefSqlStore::inTransaction(const std::function<int()>& body) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    // A savepoint nests: the body may run inside a deployment's savepoint as well as alone. Alone,
    // the savepoint opens the transaction, and releasing it is the commit.
    const bool outermost = m_db != nullptr && sqlite3_get_autocommit(m_db) != 0;
    // The tables a body may need are made before it, outside its transaction: undoing the body
    // must not undo them.
    if (outermost && makeAllTables() != 0) return -1;
    if (exec("SAVEPOINT ref_body") != 0) return -1;
    const int rc = body();
    if (rc == 0 && exec("RELEASE ref_body") == 0) return 0;
    // The caller is told why: what the store answered, not the rollback's success.
    const std::string reason = m_lastError;
    int undone = 0;
    if (outermost) {
        // A commit the file refused (another connection reading it) leaves the transaction open;
        // a rollback to the savepoint or a second release would keep it open and its locks held,
        // so the whole transaction is undone and ended.
        undone = control("ROLLBACK");
    } else {
        undone = control("ROLLBACK TO ref_body") != 0 || control("RELEASE ref_body") != 0 ? -1 : 0;
    }
    m_lastError = reason;
    if (undone != 0) return -1;
    return rc != 0 ? rc : -1;
}

// An archive is tens of kilobytes and a deployment moves tens of thousands: the bytes go between
// the caller's buffer and SQLite directly, never through a row of values, which copies them twice.
int RefSqlStore::putArchive(const char* kind, unsigned id, const char* bytes, size_t size, unsigned version) {
    static constexpr std::string_view kSql =
        "INSERT OR REPLACE INTO REF_ARCHIVE (KIND, ID, BODY, VERSION_NUMBER) VALUES (?, ?, ?, ?)";
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (injectedFault()) {
        fail(m_lastError, std::string(kSql));
        return -1;
    }
    sqlite3_stmt* stmt = prepared(kSql);
    if (stmt == nullptr || size > static_cast<size_t>(INT32_MAX)) {
        fail(stmt == nullptr ? m_lastError : "an archive of " + std::to_string(size) + " bytes",
             std::string(kSql));
        return -1;
    }
    // The statement runs and lets go of the bytes before this returns, so SQLite need not copy them.
    const int bound = sqlite3_bind_text(stmt, 1, kind, -1, SQLITE_STATIC) == SQLITE_OK &&
                      sqlite3_bind_int64(stmt, 2, static_cast<int64_t>(id)) == SQLITE_OK &&
                      sqlite3_bind_blob(stmt, 3, size != 0 ? bytes : "", static_cast<int>(size),
                                        SQLITE_STATIC) == SQLITE_OK &&
                      sqlite3_bind_int64(stmt, 4, static_cast<int64_t>(version)) == SQLITE_OK;
    if (!bound) m_lastError = sqlite3_errmsg(m_db);
    const int rc = bound ? step(stmt, nullptr) : -1;
    sqlite3_clear_bindings(stmt);
    if (rc != 0) fail(m_lastError, std::string(kSql));
    return rc != 0 ? -1 : 0;
}

int RefSqlStore::getArchive(const char* kind, unsigned id, std::vector<char>& bytes, unsigned version) {
    // A kind kept once whatever the version (0) answers any version asked; of the others, the one
    // asked, or the highest when none is.
    static constexpr std::string_view kSql =
        "SELECT BODY FROM REF_ARCHIVE WHERE KIND = ?1 AND ID = ?2 AND (?3 = 0 OR VERSION_NUMBER IN (0, ?3)) "
        "ORDER BY VERSION_NUMBER DESC LIMIT 1";
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    sqlite3_stmt* stmt = prepared(kSql);
    if (stmt == nullptr || sqlite3_bind_text(stmt, 1, kind, -1, SQLITE_STATIC) != SQLITE_OK ||
        sqlite3_bind_int64(stmt, 2, static_cast<int64_t>(id)) != SQLITE_OK ||
        sqlite3_bind_int64(stmt, 3, static_cast<int64_t>(version)) != SQLITE_OK) {
        if (stmt != nullptr) m_lastError = sqlite3_errmsg(m_db);
        fail(m_lastError, std::string(kSql));
        return 0;
    }
    int found = 0;
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        found = 1;
        if (sqlite3_column_type(stmt, 0) == SQLITE_BLOB) {
            const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
            bytes.assign(data, data + sqlite3_column_bytes(stmt, 0));
        } else {
            bytes.clear();
        }
        rc = sqlite3_step(stmt);  // one row at most: this ends the statement
    }
    if (rc != SQLITE_DONE) {
        m_lastError = sqlite3_errmsg(m_db);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        fail(m_lastError, std::string(kSql));
        return 0;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    m_lastError.clear();
    return found;
}

int RefSqlStore::hasArchive(const char* kind, unsigned id) {
    int found = 0;
    exec("SELECT 1 FROM REF_ARCHIVE WHERE KIND = ? AND ID = ?", {std::string(kind), static_cast<int64_t>(id)},
         [&](const RefSqlRow&) { found = 1; });
    return found;
}

int RefSqlStore::eraseArchive(const char* kind, unsigned id) {
    return exec("DELETE FROM REF_ARCHIVE WHERE KIND = ? AND ID = ?",
                {std::string(kind), static_cast<int64_t>(id)});
}

int refRunLibrarySql(const QvUString& text) {
    static std::mutex lock;
    static RefSqlStore store;
    std::lock_guard<std::mutex> guard(lock);
    return store.runLibraryText(text);
}
