#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/deployment/depidpool.h"
#include "reposit/deployment/depmgr.h"
#include "reposit/deployment/depmsg.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/utils/qvmsg.h"
#include "tests/host/refassert.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"

namespace depstore_test {

// The host's side of the conversation: every question is answered "go on", and a question that
// offers folder names is answered with the names offered; the question for a folder's new name
// (kind 1) with none when g_answerNames is false. g_nameQuestions counts those questions.
bool g_answerNames = true;
int g_nameQuestions = 0;
int storeHost(short code, int, TObject* payload, TRepositoryBase*, TObject*& reply) {
    auto* q = dynamic_cast<OBJMGR_NOTIFY*>(payload);
    if (code != DEPMSG_NOTIFY || q == nullptr) return 0;
    if (q->kind == 1) ++g_nameQuestions;
    auto* answer = new OBJMGR_NOTIFY;
    if (g_answerNames || q->kind != 1)
        for (const newName_t* item : q->items) answer->items.append(new newName_t(*item));
    reply = answer;
    return 0;
}

// Each row of a query as one text, its values joined by "|" (NULL as "-").
std::vector<std::string> rowsOf(TRefRepository& repository, const char* sql) {
    std::vector<std::string> out;
    repository.store().exec(sql, {}, [&out](const RefSqlRow& row) {
        std::string line;
        for (const RefSqlValue& value : row) {
            if (!line.empty()) line += "|";
            if (const auto* n = std::get_if<int64_t>(&value))
                line += std::to_string(*n);
            else if (const auto* t = std::get_if<std::string>(&value))
                line += *t;
            else
                line += "-";
        }
        out.push_back(line);
    });
    return out;
}

// A source whose table access may leave out every row of the folder table, as a faulty host does.
class TNoFolderRowAccess : public TRefDeployTableAccess {
  public:
    using TRefDeployTableAccess::TRefDeployTableAccess;
    int fetchTableRows(int objectType, int deployMode, int tableIndex, int subjectType, unsigned subjectId,
                       RWTPtrOrderedVector<bindInfo_t>& rows, TFetchCallbackInfo& info,
                       int tableId) override {
        const size_t before = rows.entries();
        const int result = TRefDeployTableAccess::fetchTableRows(objectType, deployMode, tableIndex,
                                                                 subjectType, subjectId, rows, info, tableId);
        if (tableId == 0)
            while (rows.entries() > before) delete rows.removeAt(rows.entries() - 1);
        return result;
    }
};

class TFolderRowSource : public TRefRepository {
  public:
    using TRefRepository::TRefRepository;
    TDeployTableAccess* getDeployTableAccess() override {
        TDeployTableAccess* served = TRefRepository::getDeployTableAccess();
        if (served == nullptr || servesFolderRows) return served;
        delete served;
        // Shares the repository's deployment data without owning it, as the served access does.
        return new TNoFolderRowAccess(
            this, std::shared_ptr<RefDeployData>(std::shared_ptr<RefDeployData>(), &deployData()));
    }
    bool servesFolderRows = true;
};

class DepStoreTest : public ::testing::Test {
  public:
    void SetUp() override {
        g_answerNames = true;
        g_nameQuestions = 0;
        setDeployMessageFP(&storeHost);
        for (TRefRepository* r : {static_cast<TRefRepository*>(&src), &tgt}) {
            r->setCodePage(QvLocaleManager::eUTF8);
            r->deployData().useStore = 1;
            r->store().accepts("SELECT 1");  // makes every table of the schema
        }
        // The deployed folder is owned by the target's user and group.
        auto* user = new TRepUser(7, u"deployer");
        user->addGroup(new TRepGroup(70, u"team"));
        tgt.setUser(user);
        // Folder 12 holds a target with a field and two keywords; folder 13 holds another
        // target, which stays behind.
        src.storeFolder(12, u"Sales");
        src.storeFolder(13, u"Other");
        auto& store = src.store();
        store.exec(
            "INSERT INTO OPB_TARG (SUBJ_ID, TARGET_ID, VERSION_NUMBER, IS_VISIBLE) VALUES "
            "(12, 501, 1, 1), (13, 502, 1, 1)");
        store.exec("INSERT INTO OPB_TARG_FLD (TARGET_ID, VERSION_NUMBER) VALUES (501, 1), (502, 1)");
        store.exec(
            "INSERT INTO OPB_KEYWORD (TARGET_ID, VERSION_NUMBER, KEYWORD, KEYWORD_ORDER) VALUES "
            "(501, 1, 'orders', 0), (501, 1, NULL, 1), (502, 1, 'other', 0)");
    }
    void TearDown() override { setDeployMessageFP(nullptr); }

    TFolderRowSource src{u"src"};
    TRefRepository tgt{u"tgt"};
};

TEST_F(DepStoreTest, AFolderDeploymentMovesTheFoldersRowsIntoTheTargetStore) {
    RefAssertScope assertions;
    TDeployManager manager;
    ASSERT_EQ(manager.copyObject(9, 0, 1, 12, &src, &tgt, 0), 0) << manager.getAppErrMsg().toUtf8();
    EXPECT_EQ(assertions.count(), 0u);
    // The folder arrives under its name, and its rows with it; the other folder's rows do not.
    const auto folders = rowsOf(tgt, "SELECT SUBJ_NAME FROM OPB_SUBJECT");
    EXPECT_EQ(folders, std::vector<std::string>{"Sales"});
    // The target's field follows the target to the id it was given there.
    const auto targetIds = rowsOf(tgt, "SELECT TARGET_ID FROM OPB_TARG");
    ASSERT_EQ(targetIds.size(), 1u);
    EXPECT_EQ(rowsOf(tgt, "SELECT TARGET_ID, VERSION_NUMBER FROM OPB_TARG_FLD"),
              std::vector<std::string>{targetIds[0] + "|1"});
    // Values keep their kind: integers stay integers and a NULL stays NULL.
    EXPECT_EQ(rowsOf(tgt,
                     "SELECT KEYWORD, KEYWORD_ORDER, typeof(KEYWORD_ORDER) FROM OPB_KEYWORD "
                     "ORDER BY KEYWORD_ORDER"),
              (std::vector<std::string>{"orders|0|integer", "-|1|integer"}));
    // The folder row carries the id the target handed out (the catalogue tells its sequence), and
    // the target folder keeps the deployment's id maps under it: the source folder's id became it.
    const auto folderIds = rowsOf(tgt, "SELECT SUBJ_ID FROM OPB_SUBJECT");
    ASSERT_EQ(folderIds.size(), 1u);
    EXPECT_NE(folderIds[0], "12");
    EXPECT_EQ(rowsOf(tgt, ("SELECT NEW_ID FROM REF_DEPLOY_ID_MAP WHERE SEQ_TYPE = 6 AND OLD_ID = 12 AND "
                           "TARGET_FOLDER_ID = " +
                           folderIds[0])
                              .c_str()),
              std::vector<std::string>{folderIds[0]});
    // The source is read, never written.
    EXPECT_EQ(rowsOf(src, "SELECT COUNT(*) FROM OPB_KEYWORD"), std::vector<std::string>{"3"});
}

// The target already holds folder 5 with its own target 501. Deployed folder 12's target 501 gets
// another id there, and its field and keyword go with it: none stays on folder 5's target.
TEST_F(DepStoreTest, ElementRowsFollowTheirObjectToItsNewIdNotToATargetObjectOfTheSameId) {
    tgt.storeFolder(5, u"Held");
    auto& store = tgt.store();
    store.exec("INSERT INTO OPB_TARG (SUBJ_ID, TARGET_ID, VERSION_NUMBER, IS_VISIBLE) VALUES (5, 501, 1, 1)");
    store.exec("INSERT INTO OPB_TARG_FLD (TARGET_ID, VERSION_NUMBER) VALUES (501, 1)");
    store.exec(
        "INSERT INTO OPB_KEYWORD (TARGET_ID, VERSION_NUMBER, KEYWORD, KEYWORD_ORDER) VALUES (501, 1, 'held', "
        "0)");
    // One field and one keyword on the deployed target.
    src.store().exec("DELETE FROM OPB_KEYWORD WHERE KEYWORD IS NULL");
    TDeployManager manager;
    ASSERT_EQ(manager.copyObject(9, 0, 1, 12, &src, &tgt, 0), 0) << manager.getAppErrMsg().toUtf8();
    const auto deployed = rowsOf(tgt, "SELECT TARGET_ID FROM OPB_TARG WHERE SUBJ_ID <> 5");
    ASSERT_EQ(deployed.size(), 1u);
    EXPECT_NE(deployed[0], "501");
    EXPECT_EQ(
        rowsOf(tgt,
               "SELECT TARGET_ID, COUNT(*) FROM OPB_TARG_FLD GROUP BY TARGET_ID ORDER BY TARGET_ID = 501"),
        (std::vector<std::string>{deployed[0] + "|1", "501|1"}));
    EXPECT_EQ(rowsOf(tgt, "SELECT TARGET_ID, KEYWORD FROM OPB_KEYWORD ORDER BY TARGET_ID = 501"),
              (std::vector<std::string>{deployed[0] + "|orders", "501|held"}));
}

// A table whose rows the catalogue cannot renumber stops the deployment, naming the table and the
// column, and nothing reaches the target.
TEST_F(DepStoreTest, AColumnTheCatalogueDoesNotDescribeFailsTheDeploymentAndWritesNothing) {
    src.store().exec("ALTER TABLE OPB_KEYWORD ADD COLUMN OWNER_REF");
    TDeployManager manager;
    EXPECT_EQ(manager.copyObject(9, 0, 1, 12, &src, &tgt, 0), -1);
    EXPECT_EQ(manager.getAppErrNo(), 220u);
    const std::string why = manager.getAppErrMsg().toUtf8();
    EXPECT_NE(why.find("OPB_KEYWORD"), std::string::npos) << why;
    EXPECT_NE(why.find("OWNER_REF"), std::string::npos) << why;
    for (const char* table : {"OPB_SUBJECT", "OPB_TARG", "OPB_TARG_FLD", "OPB_KEYWORD"})
        EXPECT_EQ(rowsOf(tgt, (std::string("SELECT COUNT(*) FROM ") + table).c_str()),
                  std::vector<std::string>{"0"})
            << table;
}

// Versioned repositories keep a version-properties row per object and shortcuts with their
// reference kind; both tables' recipes find the columns they read, and the rows follow the folder.
TEST_F(DepStoreTest, AVersionedFolderCarriesItsShortcutAndVersionRowsToTheirNewIds) {
    for (TRefRepository* r : {static_cast<TRefRepository*>(&src), &tgt}) r->setVersioningEnabled(1);
    auto& store = src.store();
    store.accepts("SELECT 1");
    store.exec(
        "INSERT INTO OPB_VERSION_PROPS (SUBJECT_ID, OBJECT_TYPE, OBJECT_ID, VERSION_NUMBER, IS_SHORTCUT, "
        "COMMENTS) VALUES (12, 2, 501, 1, 0, 'first'), (13, 2, 502, 1, 0, 'other')");
    store.exec(
        "INSERT INTO OPB_SHORTCUT (SUBJECT_ID, OBJECT_ID, OBJECT_TYPE, VERSION_NUMBER, IS_VISIBLE, "
        "REFERENCE_TYPE, SHORTCUT_NAME) VALUES (12, 501, 24, 1, 1, 1, 'sc_orders')");
    TDeployManager manager;
    ASSERT_EQ(manager.copyObject(9, 0, 1, 12, &src, &tgt, 0), 0) << manager.getAppErrMsg().toUtf8();
    const auto folder = rowsOf(tgt, "SELECT SUBJ_ID FROM OPB_SUBJECT");
    const auto target = rowsOf(tgt, "SELECT TARGET_ID FROM OPB_TARG");
    ASSERT_EQ(folder.size(), 1u);
    ASSERT_EQ(target.size(), 1u);
    EXPECT_EQ(
        rowsOf(tgt,
               "SELECT SUBJECT_ID, OBJECT_TYPE, OBJECT_ID, VERSION_NUMBER, COMMENTS FROM OPB_VERSION_PROPS"),
        std::vector<std::string>{folder[0] + "|2|" + target[0] + "|1|first"});
    EXPECT_EQ(rowsOf(tgt, "SELECT SUBJECT_ID, OBJECT_ID, REFERENCE_TYPE, SHORTCUT_NAME FROM OPB_SHORTCUT"),
              std::vector<std::string>{folder[0] + "|" + target[0] + "|1|sc_orders"});
}

// The target has a folder of the deployed folder's name that is no deployment of it, and the host
// answers every request for a new name with the name it was offered: the library asks a bounded
// number of times, then fails naming the folder, with nothing written.
TEST_F(DepStoreTest, AHostThatNeverGivesAFreeFolderNameEndsTheDeploymentWithAReason) {
    tgt.storeFolder(5, u"Sales");
    TDeployManager manager;
    EXPECT_EQ(manager.copyObject(9, 0, 1, 12, &src, &tgt, 0), -1);
    // The same answer twice: the second one ends it.
    EXPECT_EQ(manager.getAppErrMsg().toUtf8(),
              "No new name for folder Sales was accepted: the host answered Sales again, which the target "
              "repository has, and is not asked once more.");
    EXPECT_EQ(g_nameQuestions, 2);
    EXPECT_EQ(rowsOf(tgt, "SELECT SUBJ_ID FROM OPB_SUBJECT"), std::vector<std::string>{"5"});
    EXPECT_EQ(rowsOf(tgt, "SELECT COUNT(*) FROM OPB_TARG"), std::vector<std::string>{"0"});
}

// The deployed folder's row is what gives the folder its id in the target; a source that serves
// none fails the deployment, naming the folder, and nothing reaches the target.
TEST_F(DepStoreTest, ASourceThatServesNoRowForTheFolderFailsTheDeploymentNamingIt) {
    qvSetMsgText(22680, u"22680 %s");
    src.servesFolderRows = false;
    RefAssertScope assertions;
    TDeployManager manager;
    EXPECT_EQ(manager.copyObject(9, 0, 1, 12, &src, &tgt, 0), -1);
    EXPECT_EQ(manager.getAppErrNo(), 220u);
    EXPECT_EQ(manager.getAppErrMsg().toUtf8(), "22680 Sales");
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    for (const char* table : {"OPB_SUBJECT", "OPB_TARG", "OPB_TARG_FLD", "OPB_KEYWORD"})
        EXPECT_EQ(rowsOf(tgt, (std::string("SELECT COUNT(*) FROM ") + table).c_str()),
                  std::vector<std::string>{"0"})
            << table;
}

// A host that answers the question for a folder's new name with no name fails the deployment on
// that answer, naming the folder; the target keeps only its own folder.
TEST_F(DepStoreTest, ANewNameQuestionAnsweredWithNoNameFailsTheDeploymentNamingTheFolder) {
    qvSetMsgText(22683, u"22683 %s");
    tgt.storeFolder(5, u"Sales");
    g_answerNames = false;
    RefAssertScope assertions;
    TDeployManager manager;
    EXPECT_EQ(manager.copyObject(9, 0, 1, 12, &src, &tgt, 0), -1);
    EXPECT_EQ(manager.getAppErrNo(), 220u);
    EXPECT_EQ(manager.getAppErrMsg().toUtf8(), "22683 Sales");
    EXPECT_EQ(g_nameQuestions, 1);
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    EXPECT_EQ(rowsOf(tgt, "SELECT SUBJ_ID FROM OPB_SUBJECT"), std::vector<std::string>{"5"});
}

// What a deployment creates goes to the target's current user and that user's first group: a host
// that gives no user, or a user in no group, fails the deployment naming the repository (and the
// user), and nothing reaches the target.
TEST_F(DepStoreTest, ATargetWithoutAUserOrWithAUserInNoGroupFailsTheDeploymentNamingIt) {
    qvSetMsgText(22681, u"22681 %s");
    qvSetMsgText(22682, u"22682 %s %s");
    struct Case {
        bool user;
        const char* expected;
    };
    for (const Case& c : {Case{true, "22682 tgt deployer"}, Case{false, "22681 tgt"}}) {
        SCOPED_TRACE(c.expected);
        tgt.setUser(c.user ? new TRepUser(7, u"deployer") : nullptr);
        RefAssertScope assertions;
        TDeployManager manager;
        EXPECT_EQ(manager.copyObject(9, 0, 1, 12, &src, &tgt, 0), -1);
        EXPECT_EQ(manager.getAppErrNo(), 220u);
        EXPECT_EQ(manager.getAppErrMsg().toUtf8(), c.expected);
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
        for (const char* table : {"OPB_SUBJECT", "OPB_TARG"})
            EXPECT_EQ(rowsOf(tgt, (std::string("SELECT COUNT(*) FROM ") + table).c_str()),
                      std::vector<std::string>{"0"})
                << table;
    }
}

TEST_F(DepStoreTest, ATableOfMoreRowsThanOneBatchArrivesWhole) {
    // The manager fetches 200 rows at a time; 450 more keywords take three batches.
    src.store().exec(
        "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 451) "
        "INSERT INTO OPB_KEYWORD (TARGET_ID, VERSION_NUMBER, KEYWORD, KEYWORD_ORDER) "
        "SELECT 501, 1, 'k' || i, i FROM n");
    TDeployManager manager;
    ASSERT_EQ(manager.copyObject(9, 0, 1, 12, &src, &tgt, 0), 0) << manager.getAppErrMsg().toUtf8();
    EXPECT_EQ(
        rowsOf(tgt, "SELECT COUNT(*), COUNT(DISTINCT KEYWORD_ORDER), MAX(KEYWORD_ORDER) FROM OPB_KEYWORD"),
        std::vector<std::string>{"452|452|451"});
}

TEST_F(DepStoreTest, AFailedDeploymentLeavesTheTargetStoreAsItWas) {
    // The id maps are stored after every table is copied; their failure fails the deployment.
    tgt.deployData().results["storeIdMaps"] = -1;
    tgt.deployData().errText = u"no room";
    TDeployManager manager;
    EXPECT_EQ(manager.copyObject(9, 0, 1, 12, &src, &tgt, 0), -1);
    EXPECT_EQ(rowsOf(tgt, "SELECT COUNT(*) FROM OPB_SUBJECT"), std::vector<std::string>{"0"});
    EXPECT_EQ(rowsOf(tgt, "SELECT COUNT(*) FROM OPB_KEYWORD"), std::vector<std::string>{"0"});
    EXPECT_EQ(rowsOf(tgt, "SELECT COUNT(*) FROM OPB_TARG"), std::vector<std::string>{"0"});
}

// A target whose work cannot start, or whose commit fails, ends the deployment failed, with the
// target's store as it was and the host's reason.
TEST_F(DepStoreTest, AFailedStartOrCommitOfTheTargetsWorkLeavesItsStoreAsItWas) {
    for (const char* step : {"beginDeploy", "endDeploy"}) {
        SCOPED_TRACE(step);
        tgt.deployData().results.clear();
        tgt.deployData().results[step] = -1;
        tgt.deployData().errNo = 4715;
        tgt.deployData().errText = u"the store said no";
        TDeployManager manager;
        EXPECT_EQ(manager.copyObject(9, 0, 1, 12, &src, &tgt, 0), -1);
        EXPECT_EQ(manager.getAppErrNo(), 4715u);
        EXPECT_EQ(manager.getAppErrMsg().toUtf8(), "the store said no");
        for (const char* table : {"OPB_SUBJECT", "OPB_TARG", "OPB_TARG_FLD", "OPB_KEYWORD"})
            EXPECT_EQ(rowsOf(tgt, (std::string("SELECT COUNT(*) FROM ") + table).c_str()),
                      std::vector<std::string>{"0"})
                << table;
    }
    // The store takes a deployment again afterwards: no savepoint was left open.
    tgt.deployData().results.clear();
    TDeployManager manager;
    EXPECT_EQ(manager.copyObject(9, 0, 1, 12, &src, &tgt, 0), 0) << manager.getAppErrMsg().toUtf8();
    EXPECT_EQ(rowsOf(tgt, "SELECT COUNT(*) FROM OPB_KEYWORD"), std::vector<std::string>{"2"});
}

TEST_F(DepStoreTest, IdMapsKeptInAFolderAreReadBackForThatFolderOnly) {
    std::unique_ptr<TDeployTableAccess> access(tgt.getDeployTableAccess());
    RWTPtrOrderedVector<TSeqIdPool> pools;
    for (int32_t row : {0, 6, 58}) pools.append(new TSeqIdPool(row, 4));
    auto add = [](TSeqIdPool& pool, uint32_t oldId, uint32_t newId, uint32_t oldParent) {
        auto* entry = new sequenceIdInfo_t;
        entry->oldId = oldId;
        entry->newId = newId;
        entry->oldParentId = oldParent;
        pool.idMap.insert(entry);
    };
    add(*pools[1], 12, 40, 0);
    add(*pools[1], 13, 0, 0);  // never given a new id: not kept
    add(*pools[2], 7, 70, 12);
    ASSERT_EQ(access->storeIdMaps(40, pools), 0);
    ASSERT_EQ(access->storeIdMaps(41, pools), 0);
    ASSERT_EQ(access->storeIdMaps(40, pools), 0);  // replaces, does not add
    RWTPtrSortedVector<TIdPool> rows;
    RWTValSortedVector<uint32_t> sequences;
    ASSERT_EQ(access->fetchIdMaps(12, QvUString(), 40, QvUString(), QvUString(), rows, sequences, 0), 0);
    std::vector<std::string> got;
    for (const TIdPool* row : rows)
        got.push_back(std::to_string(row->seqType) + ":" + std::to_string(row->oldId) + ">" +
                      std::to_string(row->newId) + "/" + std::to_string(row->oldParentId));
    EXPECT_EQ(got, (std::vector<std::string>{"6:12>40/0", "10001:7>70/12"}));
    EXPECT_EQ(std::vector<uint32_t>(sequences.begin(), sequences.end()), (std::vector<uint32_t>{6, 10001}));
    rows.clearAndDestroy();
    pools.clearAndDestroy();
}

TEST_F(DepStoreTest, TheRowCountIsWhatTheCatalogueSelectsFromTheStore) {
    std::unique_ptr<TDeployTableAccess> access(src.getDeployTableAccess());
    unsigned count = 0;
    RWTValOrderedVector<int32_t> flags;
    ASSERT_EQ(access->getTableRowCount(1, 1, 12, 1, count, flags), 0);
    // The folder row, the target, its field and its two keywords.
    EXPECT_EQ(count, 5u);
    ASSERT_EQ(access->getTableRowCount(1, 1, 13, 1, count, flags), 0);
    EXPECT_EQ(count, 4u);
}

// A host lays a row out with room for every column the library names, present in its tables or not.
TEST(DepRowWidth, CoversEveryColumnTheLayoutNames) {
    struct Case {
        int tableId;
        const char* lastInt;   // the layout's last integer column, or null
        const char* lastText;  // the layout's last text column, or null
    };
    // The reference host adds a column of its own to the folder table.
    refDescribeHostColumns();
    for (const Case& c : {Case{0, "FROZEN_STATE", "SUBJ_GID"}, Case{9, "VERSIONID", "LAST_SAVED"},
                          Case{13, "IS_INVALIDATED", "MAPPING_NAME"}, Case{12, "KEYWORD_ORDER", "KEYWORD"},
                          Case{32, nullptr, nullptr}}) {
        SCOPED_TRACE(c.tableId);
        EXPECT_EQ(deployRowWidth(c.tableId, 0), c.lastInt ? deployRowColumn(c.tableId, c.lastInt, 0) + 1 : 0);
        EXPECT_EQ(deployRowWidth(c.tableId, 1),
                  c.lastText ? deployRowColumn(c.tableId, c.lastText, 1) + 1 : 0);
    }
    EXPECT_EQ(deployRowWidth(-1), 0);
    EXPECT_EQ(deployRowWidth(171, 1), 0);
}

}  // namespace depstore_test
