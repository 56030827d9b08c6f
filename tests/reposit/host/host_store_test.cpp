// The reference host keeps its rows in SQLite and runs the library's SQL texts against them.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/deployment/depcatlg.h"
#include "reposit/dimensional_erp/tsapfuncimpl.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/repository/reptables.h"
#include "reposit/repository/robjects.h"
#include "reposit/workflows/tscheduler.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"

namespace {

// The text a host runs to copy one catalogue row: the table's own SELECT text, or all of the
// table's columns where only its name is known, followed by the row's clause.
std::string copyQueryOf(const TableInfo_t& row) {
    const auto tableId = static_cast<unsigned>(row.tableId);
    const std::string name = repTableName(tableId).toUtf8();
    const std::string select = repTableHasSelect(tableId) ? std::string(RepTableInfo[tableId].selectText)
                                                          : "SELECT " + name + ".* FROM " + name;
    return select + " " + row.where;
}

}  // namespace

TEST(HostStore, EveryDeploymentCopyQueryRunsAgainstTheTables) {
    RefSqlStore store;
    ASSERT_EQ(store.isOpen(), 1);
    const struct {
        const char* name;
        const ObjectInfo_t* catalogue;
    } catalogues[] = {{"mode 1", ObjectTypes_1},
                      {"other modes", ObjectTypes_2},
                      {"mode 9", ObjectTypes_9},
                      {"groups", ObjectTypes_3}};
    size_t ran = 0;
    for (const auto& c : catalogues)
        for (const ObjectInfo_t* record = c.catalogue; record->objectType > 0; ++record)
            for (const TableInfo_t& row : record->tables) {
                if (row.tableId < 0) break;
                SCOPED_TRACE(std::string(c.name) + ", object type " + std::to_string(record->objectType));
                // Includes the definitions joined with their sources and the target expressions joined
                // with their mappings, whose tables share column names.
                const std::string text = copyQueryOf(row);
                EXPECT_EQ(store.runLibraryText(QvUString(text.c_str()), nullptr, {int64_t{7}}), 0) << text;
                ++ran;
            }
    // Guards against an empty walk passing: the catalogues hold hundreds of rows.
    EXPECT_GT(ran, 500u);
}

TEST(HostStore, LockQueryOfAFolderFindsTheStoredFolderRow) {
    TRefRepository rep;
    rep.setRepositoryId(9);
    rep.storeFolder(21, u"Sales");
    TRepFolder folder;
    folder.changeReposit(&rep);
    folder.setFolderId(21);
    QvUString query;
    ASSERT_EQ(folder.getLockValidateQuery(query, 0), 0);
    std::vector<RefSqlRow> rows;
    ASSERT_EQ(rep.runQuery(query, &rows), 0);
    // No locks are held: the one row is the folder's own, with its id and the folder type.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<int64_t>(rows[0][3]), 21);
    EXPECT_EQ(std::get<int64_t>(rows[0][5]), 29);

    rows.clear();
    folder.setFolderId(22);
    ASSERT_EQ(folder.getLockValidateQuery(query, 0), 0);
    ASSERT_EQ(rep.runQuery(query, &rows), 0);
    EXPECT_TRUE(rows.empty());
}

TEST(HostStore, ATextSQLiteRefusesFailsTheTestAndSetsTheError) {
    TRefRepository rep;
    int rc = 0;
    EXPECT_NONFATAL_FAILURE(rc = rep.runQuery(u"SELECT NO_SUCH_COLUMN FROM OPB_SUBJECT"), "no such column");
    EXPECT_EQ(rc, -1);
    EXPECT_NE(rep.getAppErrorStr().toUtf8().find("NO_SUCH_COLUMN"), std::string::npos);
    EXPECT_NONFATAL_FAILURE(rc = rep.runQuery(u"SELEC 1"), "syntax error");
    EXPECT_EQ(rc, -1);
}

TEST(HostStore, AFileKeepsRowsForTheNextRepositoryAndNamesAreBound) {
    const std::string path = ::testing::TempDir() + "host_store_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    std::remove(path.c_str());
    // Names that would change a spliced statement, and names equal only ignoring case.
    const struct {
        const char16_t* stored;
        const char16_t* asked;
    } names[] = {{u"O'Brien", u"o'brien"},
                 {u"x'); DROP TABLE OPB_SUBJECT; --", u"X'); drop table opb_subject; --"},
                 {u"Straße Ärger", u"STRASSE ärger"},
                 {u"Ärger", u"äRGER"}};
    {
        TRefRepository first;
        ASSERT_EQ(first.useDatabaseFile(path), 0);
        unsigned id = 100;
        for (const auto& n : names) {
            first.storeFolder(id, n.stored, 2);
            first.storeObjectId(id, 2, n.stored, id + 1000);
            ++id;
        }
    }
    TRefRepository second;
    ASSERT_EQ(second.useDatabaseFile(path), 0);
    unsigned expected = 100;
    for (const auto& n : names) {
        SCOPED_TRACE(QvUString(n.stored).toUtf8());
        unsigned found = 0;
        ASSERT_EQ(second.findFolderIdByName(n.asked, found), 0);
        // Simple folding keeps lengths: "ß" never matches "SS".
        const bool foldsEqual = QvUString(n.stored).equalsIgnoreCase(QvUString(n.asked)) != 0;
        EXPECT_EQ(found, foldsEqual ? expected : 0u);
        TRepFolder folder;
        ASSERT_EQ(second.fetchFolderById(expected, &folder), 0);
        EXPECT_EQ(folder.getFolderName(), QvUString(n.stored));
        EXPECT_EQ(folder.getFrozenState(), 2u);
        second.setProjId(expected);
        unsigned objectId = 0, spare1 = 0, spare2 = 0;
        QvUString text;
        second.findTargetId(n.asked, objectId, spare1, spare2, text, 0, 0, 0);
        EXPECT_EQ(objectId, foldsEqual ? expected + 1000 : 0u);
        ++expected;
    }
    std::remove(path.c_str());
}

// A save forgets an object's stored names by kind and id; without an index on those columns each
// save would scan every name of the repository.
TEST(HostStore, ForgettingAnObjectsNamesUsesAnIndex) {
    RefSqlStore store;
    ASSERT_EQ(store.isOpen(), 1);
    std::string plan;
    ASSERT_EQ(
        store.exec("EXPLAIN QUERY PLAN DELETE FROM REF_OBJECT_NAME WHERE OBJECT_TYPE = ? AND OBJECT_ID = ?",
                   {int64_t{21}, int64_t{7}},
                   [&plan](const RefSqlRow& row) {
                       for (const RefSqlValue& value : row)
                           if (const auto* text = std::get_if<std::string>(&value)) plan += *text + "\n";
                   }),
        0);
    EXPECT_NE(plan.find("USING"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN"), std::string::npos) << plan;
}

// A second handle, as a folder cache gets one, works on the rows of the first, even in memory,
// hands out ids the first never hands out again, and stays whole when the first goes.
TEST(HostStore, ASecondHandleSharesTheRowsAndIdsOfTheFirst) {
    NRTS registry;
    auto first = std::make_unique<TRefRepository>(u"Shared");
    ASSERT_EQ(first->open("", 7, &registry), 0);
    first->storeFolder(10, u"Before", 0);
    std::unique_ptr<TRepositoryBase> copied(first->deepCopyRepository());
    ASSERT_NE(copied, nullptr);
    auto* second = dynamic_cast<TRefRepository*>(copied.get());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getRepositID(), 7u);
    ASSERT_NE(second->getUser(), nullptr);
    EXPECT_NE(second->getUser(), first->getUser());
    EXPECT_EQ(second->getUser()->getDispName(), first->getUser()->getDispName());
    EXPECT_EQ(second->getUser()->getObjectId(), first->getUser()->getObjectId());
    EXPECT_NE(second->getObjectType(21u), nullptr);
    EXPECT_EQ(second->getConnectorObject(), first->getConnectorObject());
    unsigned id = 0;
    EXPECT_EQ(second->findFolderIdByName(u"before", id), 0);
    EXPECT_EQ(id, 10u);
    second->storeFolder(11, u"After", 0);
    EXPECT_EQ(first->findFolderIdByName(u"after", id), 0);
    EXPECT_EQ(id, 11u);
    unsigned fromFirst = 0, fromSecond = 0, again = 0;
    ASSERT_EQ(first->getNextSequence("OPB_SEQ_ID", &fromFirst, 5), 0);
    ASSERT_EQ(second->getNextSequence("OPB_SEQ_ID", &fromSecond, 5), 0);
    ASSERT_EQ(first->getNextSequence("OPB_SEQ_ID", &again, 1), 0);
    EXPECT_EQ(fromSecond, fromFirst + 5);
    EXPECT_EQ(again, fromSecond + 5);
    first.reset();
    EXPECT_EQ(second->findFolderIdByName(u"after", id), 0);
    EXPECT_EQ(id, 11u);
    ASSERT_EQ(second->getNextSequence("OPB_SEQ_ID", &fromSecond, 1), 0);
    EXPECT_EQ(fromSecond, again + 1);

    TRefRepository refusing;
    refusing.setResult("deepCopyRepository", -1);
    EXPECT_EQ(refusing.deepCopyRepository(), nullptr);
}

// Archives come back byte for byte whatever they hold, by kind and id; a second put replaces the
// first, and an absent one answers 0 and leaves the caller's buffer alone.
TEST(HostStore, ArchivesComeBackByteForByteByKindAndId) {
    RefSqlStore store;
    ASSERT_EQ(store.isOpen(), 1);
    std::string large(200000, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4096);
    const struct {
        const char* kind;
        unsigned id;
        std::string bytes;
    } cases[] = {
        {"task", 1, std::string()},
        {"task", 2, std::string("a\0b", 3)},
        {"mapping", 2, large},
        {"task", 0xFFFFFFFFu, std::string(5000, 'x')},
    };
    for (const auto& c : cases) store.putArchive(c.kind, c.id, c.bytes.data(), c.bytes.size());
    store.putArchive("widget", 9, "old", 3);
    store.putArchive("widget", 9, "new!", 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.id));
        std::vector<char> back{'?'};
        ASSERT_EQ(store.getArchive(c.kind, c.id, back), 1);
        EXPECT_EQ(std::string(back.begin(), back.end()), c.bytes);
        EXPECT_EQ(store.hasArchive(c.kind, c.id), 1);
    }
    std::vector<char> back;
    ASSERT_EQ(store.getArchive("widget", 9, back), 1);
    EXPECT_EQ(std::string(back.begin(), back.end()), "new!");
    back.assign({'k', 'e', 'p', 't'});
    EXPECT_EQ(store.getArchive("widget", 1, back), 0);
    EXPECT_EQ(store.getArchive("dbd", 2, back), 0);
    EXPECT_EQ(store.hasArchive("dbd", 2), 0);
    EXPECT_EQ(std::string(back.begin(), back.end()), "kept");
    store.eraseArchive("mapping", 2);
    EXPECT_EQ(store.getArchive("mapping", 2, back), 0);
}

// A kept archive is exactly what a fresh writer makes of the object, whatever the size of the
// archive kept before it: a small one after a large one and a large one after a small one.
TEST(HostStore, KeptArchivesAreWholeWhateverWasKeptBefore) {
    NRTS registry;
    TRefRepository rep(u"Keep");
    ASSERT_EQ(rep.open("", 7, &registry), 0);
    const size_t lengths[] = {10, 300000, 3, 70000, 5000, 0, 1000000};
    std::vector<std::vector<char>> expected;
    for (size_t i = 0; i < std::size(lengths); ++i) {
        TRepScheduler scheduler;
        scheduler.m_objectId = static_cast<uint32_t>(i + 1);
        scheduler.setName(QvUString(lengths[i], static_cast<QvUChar>(u'a' + i)));
        std::unique_ptr<QvBufferArchive> fresh(QvBufferArchive::newInstance(64, 0));
        ASSERT_NE(fresh, nullptr);
        ASSERT_EQ(fresh->writeRootObject(&scheduler), 0);
        expected.emplace_back(fresh->getBuffer(), fresh->getBuffer() + fresh->getSize());
        ASSERT_EQ(rep.keepDeployedObject(scheduler, 10), 0);
    }
    for (size_t i = 0; i < std::size(lengths); ++i) {
        SCOPED_TRACE(lengths[i]);
        std::vector<char> kept;
        ASSERT_EQ(rep.store().getArchive("scheduler", static_cast<unsigned>(i + 1), kept), 1);
        EXPECT_EQ(kept, expected[i]);
        QvBufferArchive in(kept.data(), kept.size());
        std::unique_ptr<TObject> read(in.readRootObject());
        const auto* back = dynamic_cast<const TRepScheduler*>(read.get());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->getName().length(), lengths[i]);
    }
}

namespace {

std::vector<std::string> g_storeRefusals;
// While it lives, refused statements are noted in g_storeRefusals instead of failing the test.
struct StoreRefusalsNoted {
    StoreRefusalsNoted() { g_storeRefusals.clear(); }
    ~StoreRefusalsNoted() { RefSqlStore::setFailureHandler(previous); }
    RefSqlStore::FailureHandler previous = RefSqlStore::setFailureHandler(
        [](const std::string& message) { g_storeRefusals.push_back(message); });
};

int64_t keywordRowsInFile(const std::string& path) {
    RefSqlStore other(path);
    int64_t n = -1;
    EXPECT_EQ(other.exec("SELECT COUNT(*) FROM OPB_KEYWORD", {},
                         [&n](const RefSqlRow& row) { n = std::get<int64_t>(row[0]); }),
              0);
    return n;
}

}  // namespace

// A reader of the file keeps the store from committing a save of its own: the save fails, nothing
// of it is kept, and no transaction stays open behind it, so that once the reader has gone another
// connection writes to the file and the next save commits where every connection sees it.
TEST(HostStore, ACommitTheFileRefusesFailsTheSaveAndLeavesTheFileWritable) {
    const std::string path = ::testing::TempDir() + "host_store_refused_commit.db";
    std::remove(path.c_str());
    {
        TRefRepository rep;
        ASSERT_EQ(rep.useDatabaseFile(path), 0);
        RWTValOrderedVector<QvUString> keywords;
        keywords.append(u"orders");
        keywords.append(u"daily");
        {
            const StoreRefusalsNoted noted;
            RefSqlStore reader(path);
            ASSERT_EQ(reader.exec("BEGIN"), 0);
            ASSERT_EQ(reader.exec("SELECT COUNT(*) FROM OPB_SUBJECT", {}, [](const RefSqlRow&) {}), 0);
            EXPECT_EQ(rep.insertTargetKeywords(7, 1, keywords), -1);
            EXPECT_EQ(reader.exec("COMMIT"), 0);
            // Only the commit was refused.
            ASSERT_EQ(g_storeRefusals.size(), 1u);
            EXPECT_NE(g_storeRefusals[0].find("RELEASE"), std::string::npos) << g_storeRefusals[0];
        }
        EXPECT_TRUE(rep.storedKeywords(7, 1).empty());
        EXPECT_EQ(keywordRowsInFile(path), 0);
        {
            RefSqlStore other(path);
            EXPECT_EQ(other.exec("INSERT INTO OPB_KEYWORD (KEYWORD_ID, TARGET_ID, VERSION_NUMBER, KEYWORD, "
                                 "KEYWORD_ORDER) VALUES (900, 8, 1, 'elsewhere', 0)"),
                      0);
        }
        EXPECT_EQ(rep.insertTargetKeywords(7, 1, keywords), 0);
        EXPECT_EQ(keywordRowsInFile(path), 3);
        // Inside a transaction of its own caller, a failed body undoes only its own work.
        ASSERT_EQ(rep.store().exec("SAVEPOINT caller"), 0);
        ASSERT_EQ(rep.store().exec("DELETE FROM OPB_KEYWORD WHERE TARGET_ID = 8"), 0);
        EXPECT_EQ(rep.store().inTransaction([&rep] {
            return rep.store().exec("DELETE FROM OPB_KEYWORD WHERE TARGET_ID = 7") != 0 ? -1 : 5;
        }),
                  5);
        EXPECT_EQ(rep.store().exec("RELEASE caller"), 0);
        EXPECT_EQ(rep.storedKeywords(7, 1).size(), 2u);
        EXPECT_EQ(keywordRowsInFile(path), 2);
    }
    std::remove(path.c_str());
}

// Two handles on one file, as two processes have, draw from the same counters: however their
// draws interleave, no id is handed out twice.
TEST(HostStore, TwoHandlesOnOneFileNeverDrawTheSameId) {
    const std::string path = ::testing::TempDir() + "host_store_two_handles.db";
    NRTS registry;
    {
        TRefRepository first(u"First"), second(u"Second");
        ASSERT_EQ(first.openFresh(path, 7, &registry), 0) << first.getAppErrorStr().toUtf8();
        ASSERT_EQ(second.open(path, 7, &registry), 0) << second.getAppErrorStr().toUtf8();
        std::set<unsigned> drawn;
        for (unsigned round = 0; round < 40; ++round) {
            TRefRepository& handle = round % 3 == 0 ? second : first;
            const unsigned count = 1 + round % 4;
            unsigned id = 0;
            const int rc = round % 2 == 0 ? handle.getNextSequence("TASKSEQ", &id, count)
                                          : handle.reserveSequenceIds("TASKSEQ", &id, count);
            ASSERT_EQ(rc, 0) << handle.getAppErrorStr().toUtf8();
            for (unsigned i = 0; i < count; ++i) EXPECT_TRUE(drawn.insert(id + i).second) << id + i;
        }
        EXPECT_EQ(drawn.size(), 100u);
    }
    std::remove(path.c_str());
}

// A file that is not a repository of this host, or one of another layout version, is refused as it
// is, naming the file and what it holds; it is left untouched, and making a repository afresh there
// is one call.
TEST(HostStore, AFileOfAnotherLayoutOrVersionIsRefusedNamingItAndLeftAsItIs) {
    const std::string path = ::testing::TempDir() + "host_store_foreign.db";
    auto withSql = [&path](const char* sql) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(db);
    };
    const struct {
        const char* what;
        std::function<void()> make;
        const char* named;
    } files[] = {
        {"another program's database", [&] { withSql("CREATE TABLE ORDERS (ID INTEGER)"); },
         "another layout"},
        {"an older layout of this host's",
         [&] {
             { RefSqlStore made(path); }
             withSql("PRAGMA user_version = 1");
         },
         "layout version 1"},
        {"not a database",
         [&] {
             std::FILE* file = std::fopen(path.c_str(), "wb");
             ASSERT_NE(file, nullptr);
             for (int line = 0; line < 20; ++line)
                 std::fputs("a text file, where a database header would be\n", file);
             std::fclose(file);
         },
         "cannot be read"},
    };
    NRTS registry;
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        std::remove(path.c_str());
        f.make();
        std::ifstream before(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
        {
            TRefRepository rep(u"Refusing");
            EXPECT_EQ(rep.open(path, 1, &registry), -1);
            const std::string why = rep.getAppErrorStr().toUtf8();
            EXPECT_NE(why.find(path), std::string::npos) << why;
            EXPECT_NE(why.find(f.named), std::string::npos) << why;
        }
        std::ifstream after(path, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()),
                  bytes);
        TRefRepository fresh(u"Fresh");
        ASSERT_EQ(fresh.openFresh(path, 1, &registry), 0) << fresh.getAppErrorStr().toUtf8();
        RWTPtrOrderedVector<TRepFolder> folders;
        EXPECT_EQ(fresh.listFolders(folders, 0), 0);
        folders.clearAndDestroy();
    }
    std::remove(path.c_str());
}

// The ERP rows a mapping's save hands the host are kept in the file with the rest, for the next
// handle on it; a row that cannot be kept refuses the whole save of the kind, naming it, and leaves
// what was kept before.
TEST(HostStore, ERPRowsAreKeptInTheFileAndOneThatCannotBeKeptRefusesTheSave) {
    const std::string path = ::testing::TempDir() + "host_store_erp_rows.db";
    NRTS registry;
    {
        TRefRepository first(u"First");
        ASSERT_EQ(first.openFresh(path, 7, &registry), 0) << first.getAppErrorStr().toUtf8();
        TRepSAPFunctionInstance one, two;
        ASSERT_EQ(first.storeSAPRows("fetchSAPInfoPart2", 3, 40, 1, {&one, &two}), 0);
        EXPECT_EQ(first.storeSAPRows("fetchSAPInfoPart2", 3, 40, 1, {&one, nullptr}), -1);
        const std::string why = first.getAppErrorStr().toUtf8();
        EXPECT_NE(why.find("fetchSAPInfoPart2"), std::string::npos) << why;
        EXPECT_NE(why.find("mapping 40"), std::string::npos) << why;
        EXPECT_EQ(first.storedSAPRowCount("fetchSAPInfoPart2", 3, 40, 1), 2u);
    }
    {
        TRefRepository second(u"Second");
        ASSERT_EQ(second.open(path, 7, &registry), 0) << second.getAppErrorStr().toUtf8();
        RWTPtrOrderedVector<TObject> rows;
        ASSERT_EQ(second.fetchSAPInfoPart2(3, 40, 1, rows, 0), 0);
        EXPECT_EQ(rows.entries(), 2u);
        for (const TObject* row : rows) EXPECT_NE(dynamic_cast<const TRepSAPFunctionInstance*>(row), nullptr);
        rows.clearAndDestroy();
    }
    std::remove(path.c_str());
}

// What the host answers for a folder by its id comes from its folder rows: a folder made through
// insertFolder is named on the file that made it and on the file reopened by a new handle, and a
// folder the host does not hold is refused naming its id, never answered with an empty name.
TEST(HostStore, FolderLookupsByIdAnswerFromTheFileAndRefuseAFolderItDoesNotHold) {
    const std::string path = ::testing::TempDir() + "host_store_folder_names.db";
    NRTS registry;
    using Ask = std::function<int(TRefRepository&, unsigned, std::string&)>;
    const struct {
        const char* operation;
        Ask ask;
    } lookups[] = {
        {"getFolderName",
         [](TRefRepository& rep, unsigned id, std::string& name) {
             QvUString answered;
             const int rc = rep.getFolderName(id, answered);
             name = answered.toUtf8();
             return rc;
         }},
        {"getProjInfo",
         [](TRefRepository& rep, unsigned id, std::string& name) {
             TRepFolder folder;
             const int rc = rep.getProjInfo(id, &folder);
             name = folder.getFolderName().toUtf8();
             return rc;
         }},
        {"fetchFolderById",
         [](TRefRepository& rep, unsigned id, std::string& name) {
             TRepFolder folder;
             const int rc = rep.fetchFolderById(id, &folder);
             name = folder.getFolderName().toUtf8();
             return rc;
         }},
        {"getFolderNames",
         [](TRefRepository& rep, unsigned id, std::string& name) {
             RWTValOrderedVector<unsigned> ids;
             ids.append(id);
             RWTPtrOrderedVector<TGenericObject> pairs;
             const int rc = rep.getFolderNames(ids, pairs);
             for (const TGenericObject* pair : pairs)
                 name +=
                     (pair->id == id ? "" : "(id " + std::to_string(pair->id) + ")") + pair->name.toUtf8();
             pairs.clearAndDestroy();
             return rc;
         }},
    };
    auto check = [&](TRefRepository& rep, const char* when) {
        for (const auto& lookup : lookups) {
            SCOPED_TRACE(std::string(lookup.operation) + ", " + when);
            std::string name;
            EXPECT_EQ(lookup.ask(rep, 31, name), 0) << rep.getAppErrorStr().toUtf8();
            EXPECT_EQ(name, "Sales");
            rep.setAppErrorStr(u"");
            name.clear();
            EXPECT_EQ(lookup.ask(rep, 999, name), -1);
            EXPECT_EQ(name, "");
            EXPECT_NE(rep.getAppErrorStr().toUtf8().find("folder 999"), std::string::npos)
                << rep.getAppErrorStr().toUtf8();
        }
    };
    {
        TRefRepository made(u"Made");
        ASSERT_EQ(made.openFresh(path, 7, &registry), 0) << made.getAppErrorStr().toUtf8();
        TRepFolder folder;
        folder.setFolderId(31);
        folder.setFolderName(u"Sales");
        ASSERT_EQ(made.insertFolder(&folder), 0) << made.getAppErrorStr().toUtf8();
        check(made, "on the fresh file");
    }
    {
        TRefRepository reopened(u"Reopened");
        ASSERT_EQ(reopened.open(path, 7, &registry), 0) << reopened.getAppErrorStr().toUtf8();
        check(reopened, "after reopening");
    }
    std::remove(path.c_str());
}
