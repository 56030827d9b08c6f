// A versioned folder deployed between two reference hosts on database files: every row the table
// steps copy names, in each id and reference column, a row of the deployed objects, never one of
// another folder of the target, and the target holds as many rows of the folder as the source.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/deployment/depmgr.h"
#include "reposit/deployment/depmsg.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/basictypes.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/keywordimpl.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"
#include "tests/host/samplefolder.h"
#include "tests/support/temppath.h"

namespace deprows_test {

// The folder-name questions a deployment asked, for a check that it did not ask without end.
int g_nameQuestions = 0;
// The labels a group deployment applies in the source and in the target; none when 0.
std::pair<uint32_t, uint32_t> g_labels;
// The report lines of the deployments, in order.
std::vector<std::string> g_reports;
// The statements the stores refused, while a test expects refusals.
std::vector<std::string> g_refusals;
// While it lives, refused statements are noted in g_refusals instead of failing the test.
struct RefusalsNoted {
    RefusalsNoted() { g_refusals.clear(); }
    ~RefusalsNoted() { RefSqlStore::setFailureHandler(previous); }
    RefSqlStore::FailureHandler previous =
        RefSqlStore::setFailureHandler([](const std::string& message) { g_refusals.push_back(message); });
};

// An unattended host: every question is answered "go on", keeping the names offered; asked which
// target folder the deployed folder replaces, it names the first one the library marks as an
// earlier deployment of it.
int goOn(short code, int, TObject* payload, TRepositoryBase*, TObject*& reply) {
    if (auto* text = dynamic_cast<QvUStringObj*>(payload); text != nullptr && code == DEPMSG_REPORT)
        g_reports.push_back(text->getVal().toUtf8());
    auto* question = dynamic_cast<OBJMGR_NOTIFY*>(payload);
    if (code != DEPMSG_NOTIFY || question == nullptr) return 0;
    auto* answer = new OBJMGR_NOTIFY;
    for (const newName_t* item : question->items) answer->items.append(new newName_t(*item));
    if (question->kind == 1) ++g_nameQuestions;
    if (question->kind == 65 && g_labels.first != 0) {
        // The labels to apply in the source and in the target.
        answer->items.clearAndDestroy();
        for (uint32_t label : {g_labels.first, g_labels.second}) {
            auto* item = new newName_t;
            item->id = label;
            answer->items.append(item);
        }
    }
    if (question->kind == 36)
        for (size_t i = 1; i < question->items.entries() && answer->answer == 0; ++i)
            if (question->items[i]->flag & 1) answer->answer = question->items[i]->id;
    reply = answer;
    return 0;
}

// The objects of folder ?1, as subqueries.
#define SRCS "(SELECT SRC_ID FROM OPB_SRC WHERE SUBJ_ID = ?1)"
#define TARGS "(SELECT TARGET_ID FROM OPB_TARG WHERE SUBJ_ID = ?1)"
#define WIDGETS "(SELECT WIDGET_ID FROM OPB_WIDGET WHERE SUBJECT_ID = ?1)"
#define MAPPINGS "(SELECT MAPPING_ID FROM OPB_MAPPING WHERE SUBJECT_ID = ?1)"
#define TASKS "(SELECT TASK_ID FROM OPB_TASK WHERE SUBJECT_ID = ?1)"
// A port id of instance I's definition, by the definition's kind.
#define PORT_OF(I, F)                                                                                     \
    "((" I ".WIDGET_TYPE = 1 AND " F " IN (SELECT FLDID FROM OPB_SRC_FLD WHERE SRC_ID = " I               \
    ".WIDGET_ID)) OR (" I ".WIDGET_TYPE = 2 AND " F                                                       \
    " IN (SELECT FLDID FROM OPB_TARG_FLD WHERE TARGET_ID = " I ".WIDGET_ID)) OR (" I                      \
    ".WIDGET_TYPE NOT IN (1, 2) AND " F " IN (SELECT FIELD_ID FROM OPB_WIDGET_FIELD WHERE WIDGET_ID = " I \
    ".WIDGET_ID)))"

// One copied table: its rows that belong to folder ?1 (FROM and WHERE of a query), and the
// condition under which such a row names something that is not the folder's, or carries an own id
// that a row of another folder carries too.
struct TableCheck {
    const char* table;
    const char* owned;
    const char* unresolved;
};

const TableCheck kChecks[] = {
    {"OPB_DBD", "OPB_DBD R WHERE R.SUBJ_ID = ?1",
     "R.DBDID IN (SELECT DBDID FROM OPB_DBD WHERE SUBJ_ID <> ?1)"},
    {"OPB_SRC", "OPB_SRC R WHERE R.SUBJ_ID = ?1",
     "R.DBDID NOT IN (SELECT DBDID FROM OPB_DBD WHERE SUBJ_ID = ?1) OR R.SRC_ID IN (SELECT SRC_ID FROM "
     "OPB_SRC "
     "WHERE SUBJ_ID <> ?1)"},
    {"OPB_SRC_FLD", "OPB_SRC_FLD R WHERE R.SRC_ID IN " SRCS,
     "R.FLDID = 0 OR R.FLDID IN (SELECT FLDID FROM OPB_SRC_FLD WHERE SRC_ID NOT IN " SRCS
     ") OR (R.REF_FLDID <> 0 AND R.REF_FLDID NOT IN (SELECT FLDID FROM OPB_SRC_FLD WHERE SRC_ID IN " SRCS
     "))"},
    {"OPB_TARG", "OPB_TARG R WHERE R.SUBJ_ID = ?1",
     "R.TARGET_ID IN (SELECT TARGET_ID FROM OPB_TARG WHERE SUBJ_ID <> ?1)"},
    {"OPB_TARG_FLD", "OPB_TARG_FLD R WHERE R.TARGET_ID IN " TARGS,
     "R.FLDID = 0 OR R.FLDID IN (SELECT FLDID FROM OPB_TARG_FLD WHERE TARGET_ID NOT IN " TARGS
     ") OR (R.REF_FLDID <> 0 AND R.REF_FLDID NOT IN (SELECT FLDID FROM OPB_TARG_FLD WHERE TARGET_ID IN " TARGS
     "))"},
    {"OPB_KEYWORD", "OPB_KEYWORD R WHERE R.TARGET_ID IN " TARGS,
     "R.KEYWORD_ID = 0 OR R.KEYWORD_ID IN (SELECT KEYWORD_ID FROM OPB_KEYWORD WHERE TARGET_ID NOT IN " TARGS
     ")"},
    {"OPB_WIDGET", "OPB_WIDGET R WHERE R.SUBJECT_ID = ?1",
     "R.WIDGET_ID IN (SELECT WIDGET_ID FROM OPB_WIDGET WHERE SUBJECT_ID <> ?1)"},
    {"OPB_WIDGET_FIELD", "OPB_WIDGET_FIELD R WHERE R.WIDGET_ID IN " WIDGETS, "R.FIELD_ID = 0"},
    {"OPB_WIDGET_EXPR", "OPB_WIDGET_EXPR R WHERE R.WIDGET_ID IN " WIDGETS,
     "R.EXPR_ID NOT IN (SELECT EXPR_ID FROM OPB_EXPRESSION) OR R.EXPR_ID IN (SELECT EXPR_ID FROM "
     "OPB_WIDGET_EXPR WHERE WIDGET_ID NOT IN " WIDGETS ")"},
    {"OPB_EXPRESSION",
     "OPB_EXPRESSION R WHERE R.EXPR_ID IN (SELECT EXPR_ID FROM OPB_WIDGET_EXPR WHERE WIDGET_ID IN " WIDGETS
     ")",
     "0"},
    {"OPB_MAPPING", "OPB_MAPPING R WHERE R.SUBJECT_ID = ?1",
     "(R.REF_WIDGET_ID <> 0 AND R.REF_WIDGET_ID NOT IN " WIDGETS
     ") OR R.MAPPING_ID IN (SELECT MAPPING_ID FROM OPB_MAPPING WHERE SUBJECT_ID <> ?1)"},
    {"OPB_WIDGET_INST", "OPB_WIDGET_INST R WHERE R.MAPPING_ID IN " MAPPINGS,
     "R.INSTANCE_ID = 0 OR NOT ((R.WIDGET_TYPE = 1 AND R.WIDGET_ID IN " SRCS
     ") OR (R.WIDGET_TYPE = 2 AND R.WIDGET_ID IN " TARGS
     ") OR (R.WIDGET_TYPE NOT IN (1, 2) AND R.WIDGET_ID IN " WIDGETS "))"},
    {"OPB_WIDGET_DEP", "OPB_WIDGET_DEP R WHERE R.MAPPING_ID IN " MAPPINGS,
     "NOT EXISTS (SELECT 1 FROM OPB_WIDGET_INST I WHERE I.MAPPING_ID = R.MAPPING_ID AND I.INSTANCE_ID = "
     "R.FROM_INSTANCE_ID AND " PORT_OF(
         "I", "R.FROM_FIELD_ID") ") OR NOT EXISTS (SELECT 1 FROM OPB_WIDGET_INST I WHERE I.MAPPING_ID = "
                                 "R.MAPPING_ID AND I.INSTANCE_ID = "
                                 "R.TO_INSTANCE_ID AND " PORT_OF("I", "R.TO_FIELD_ID") ")"},
    {"OPB_TASK", "OPB_TASK R WHERE R.SUBJECT_ID = ?1",
     "R.TASK_ID IN (SELECT TASK_ID FROM OPB_TASK WHERE SUBJECT_ID <> ?1)"},
    {"OPB_SESSION", "OPB_SESSION R WHERE R.SESSION_ID IN " TASKS, "R.MAPPING_ID NOT IN " MAPPINGS},
    // An instance inside a mapplet: the mapplet's instance in the mapping in the high half of its id,
    // its own in the mapplet's mapping (MAPPLET_MAP_ID) in the low half.
    {"OPB_SWIDGET_INST", "OPB_SWIDGET_INST R WHERE R.SESSION_ID IN " TASKS,
     "R.MAPPING_ID NOT IN " MAPPINGS
     " OR (R.INSTANCE_ID < 65536 AND NOT EXISTS (SELECT 1 FROM OPB_WIDGET_INST I WHERE I.MAPPING_ID = "
     "R.MAPPING_ID AND I.INSTANCE_ID = R.INSTANCE_ID AND I.WIDGET_ID = R.WIDGET_ID)) OR (R.INSTANCE_ID >= "
     "65536 "
     "AND NOT EXISTS (SELECT 1 FROM OPB_WIDGET_INST I, OPB_MAPPING M, OPB_WIDGET_INST J WHERE I.MAPPING_ID = "
     "R.MAPPING_ID AND I.INSTANCE_ID = R.INSTANCE_ID / 65536 AND I.WIDGET_TYPE = 44 AND M.MAPPING_ID = "
     "R.MAPPLET_MAP_ID AND M.REF_WIDGET_ID = I.WIDGET_ID AND M.MAPPING_ID IN " MAPPINGS
     " AND J.MAPPING_ID = M.MAPPING_ID AND J.INSTANCE_ID = R.INSTANCE_ID % 65536 AND J.WIDGET_ID = "
     "R.WIDGET_ID))"},
    {"OPB_WORKFLOW", "OPB_WORKFLOW R WHERE R.WORKFLOW_ID IN " TASKS, "0"},
    {"OPB_TASK_INST", "OPB_TASK_INST R WHERE R.WORKFLOW_ID IN " TASKS,
     "R.INSTANCE_ID = 0 OR R.TASK_ID NOT IN " TASKS},
    {"OPB_WFLOW_DEP", "OPB_WFLOW_DEP R WHERE R.WORKFLOW_ID IN " TASKS,
     "R.FROM_INST_ID NOT IN (SELECT INSTANCE_ID FROM OPB_TASK_INST WHERE WORKFLOW_ID = R.WORKFLOW_ID) OR "
     "R.TO_INST_ID NOT IN (SELECT INSTANCE_ID FROM OPB_TASK_INST WHERE WORKFLOW_ID = R.WORKFLOW_ID)"},
    {"OPB_SHORTCUT", "OPB_SHORTCUT R WHERE R.SUBJECT_ID = ?1",
     "NOT ((R.OBJECT_TYPE = 24 AND R.OBJECT_ID IN " TARGS
     ") OR (R.OBJECT_TYPE = 21 AND R.OBJECT_ID IN " MAPPINGS "))"},
    {"OPB_VERSION_PROPS", "OPB_VERSION_PROPS R WHERE R.SUBJECT_ID = ?1",
     "NOT ((R.IS_SHORTCUT = 1 AND R.OBJECT_ID IN (SELECT OBJECT_ID FROM OPB_SHORTCUT WHERE SUBJECT_ID = ?1 "
     "AND "
     "OBJECT_TYPE = R.OBJECT_TYPE)) OR (R.IS_SHORTCUT = 0 AND ((R.OBJECT_TYPE = 1 AND R.OBJECT_ID IN " SRCS
     ") OR (R.OBJECT_TYPE = 2 AND R.OBJECT_ID IN " TARGS
     ") OR (R.OBJECT_TYPE = 21 AND R.OBJECT_ID IN " MAPPINGS
     ") OR (R.OBJECT_TYPE IN (68, 70, 71) AND R.OBJECT_ID IN " TASKS
     ") OR (R.OBJECT_TYPE NOT IN (1, 2, 21, 68, 70, 71) AND (R.OBJECT_ID IN " WIDGETS
     " OR R.OBJECT_ID IN (SELECT SCHEDULER_ID FROM OPB_SCHEDULER WHERE SUBJECT_ID = ?1) OR R.OBJECT_ID IN "
     "(SELECT CONFIG_ID FROM OPB_SESSION_CONFIG WHERE SUBJECT_ID = ?1))))))"},
};

int64_t countOf(TRefRepository& rep, const std::string& sql, uint32_t folder) {
    int64_t n = -1;
    const int rc = rep.store().exec(sql, {int64_t{folder}}, [&n](const RefSqlRow& row) {
        if (const auto* v = std::get_if<int64_t>(&row[0])) n = *v;
    });
    EXPECT_EQ(rc, 0) << sql << ": " << rep.store().lastError();
    return n;
}

int64_t ownedRows(TRefRepository& rep, const TableCheck& check, uint32_t folder) {
    return countOf(rep, std::string("SELECT COUNT(*) FROM ") + check.owned, folder);
}

int64_t unresolvedRows(TRefRepository& rep, const TableCheck& check, uint32_t folder) {
    return countOf(
        rep, std::string("SELECT COUNT(*) FROM ") + check.owned + " AND (" + check.unresolved + ")", folder);
}

class DepRowsTest : public ::testing::Test {
  public:
    void SetUp() override {
        for (auto [rep, file, id] :
             {std::tuple{&src, "deprows_src.db", 1u}, std::tuple{&tgt, "deprows_tgt.db", 3u}}) {
            ASSERT_EQ(rep->openFresh(processTempPath(file), id, &registry), 0);
            rep->getUser()->addGroup(new TRepGroup(1, u"Administrators"));
            rep->setVersioningEnabled(1);
            rep->deployData().useStore = 1;
        }
        std::string why;
        // The target holds a folder of its own first, saved with the same ids as the source's
        // objects: a column the deployment left alone would name one of its objects.
        SampleFolder held;
        ASSERT_EQ(buildSampleFolder(tgt, u"Held", 1, held, why), 0) << why;
        heldFolder = held.folderId;
        ASSERT_EQ(buildSampleFolder(src, u"Sales", 1, sample, why), 0) << why;
        ASSERT_NO_FATAL_FAILURE(addKeysLinksAndAShortcut());
        setDeployMessageFP(&goOn);
    }
    void TearDown() override {
        setDeployMessageFP(nullptr);
        g_labels = {};
        g_reports.clear();
        g_nameQuestions = 0;
        for (const char* file : {"deprows_src.db", "deprows_tgt.db"})
            std::remove(processTempPath(file).c_str());
    }

    // The sample has no keys, no workflow links and no shortcut: a target with a primary key, a
    // foreign key to ORDERS_OUT and a keyword, a workflow running both sessions one after the other,
    // and a shortcut to ORDERS_OUT are saved into the folder, as an editor saves them.
    void addKeysLinksAndAShortcut() {
        src.setProjId(sample.folderId);
        auto owned = std::make_unique<TFolderCacheManager>(&src, sample.folderId, 0);
        TFolderCacheManager& cache = *owned;
        src.holdCache(std::move(owned));
        ASSERT_EQ(cache.connect(), 0);
        const unsigned outId = cache.getTargetId(u"ORDERS_OUT", 0);
        TRepTarget* out = outId == 0 ? nullptr : cache.getTarget(outId, 0, 0, 0, 1, 1);
        ASSERT_NE(out, nullptr);
        RWTValOrderedVector<TTableField*> outFields;
        ASSERT_EQ(out->getAllFields(outFields, 0), 0);
        ASSERT_FALSE(outFields.isEmpty());
        ASSERT_NE(outFields[0]->m_fieldId, 0u);

        auto keyed = std::make_unique<TRepTarget>();
        keyed->changeReposit(&src);
        keyed->setName(u"ORDERS_KEYS");
        ASSERT_EQ(keyed->changeDbType(1), 1);
        TTableField* id = nullptr;
        TTableField* ref = nullptr;
        ASSERT_EQ(keyed->iCreateFieldAt(u"ID", u"NUMBER(p) UNSIGNED", 10, 0, -1, id), 0);
        ASSERT_EQ(keyed->iCreateFieldAt(u"ORDER_REF", u"NUMBER(p) UNSIGNED", 10, 0, -1, ref), 0);
        id->setPrimaryKey(1);
        ref->setForeignKey(1);
        ref->m_refFieldId = outFields[0]->m_fieldId;
        keyed->getKeywords()->append(new TKeyWord(u"orders", 0, 0));
        keyed->setNew(1);
        ASSERT_EQ(cache.addTarget(keyed.get()), TFolderCacheManager::kAddHeld);
        keyed.release();

        std::vector<TRepTask*> sessions;
        for (const QvUChar* name : {u"s_m_orders", u"s_m_orders_1"}) {
            const unsigned taskId = cache.getTaskId(name, 68, 0);
            TRepTask* task = taskId == 0 ? nullptr : cache.getTask(taskId, 0, 0, 0, 1, 1, 0);
            ASSERT_NE(task, nullptr) << QvUString(name).toUtf8();
            sessions.push_back(task);
        }
        auto flow = std::make_unique<TWorkflow>(u"wf_both", 0);
        flow->changeReposit(&src);
        flow->m_taskType = 71;
        flow->setReusable(1);
        flow->setSubjectId(sample.folderId);
        flow->setFetched(1);
        TTaskInstance* previous = nullptr;
        uint32_t instanceId = 0;
        for (TRepTask* task : sessions) {
            TTaskInstance* instance = new TSessionInstance;
            instance->setObjectId(++instanceId);
            instance->setObjectType(68);
            instance->setWorkflow(flow.get());
            instance->setTask(task);
            instance->setObjectName(task->getDispName());
            instance->changeReposit(&src);
            flow->addTaskInstance(instance);
            if (previous != nullptr) TWorkflow::createLink(previous, instance, nullptr, nullptr);
            previous = instance;
        }
        flow->setupDefaultVariables();
        flow->setNew(1);
        ASSERT_EQ(flow->assignIds(&cache), 0);
        ASSERT_EQ(cache.addWorkflow(flow.get()), TFolderCacheManager::kAddHeld);
        flow.release();
        zostrstream log;
        ASSERT_EQ(cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
            << src.getError().toUtf8() << log.str().toUtf8();

        TRepShortCut shortcut;
        shortcut.changeReposit(&src);
        shortcut.m_objectId = outId;
        shortcut.m_shortcutType = 24;
        shortcut.m_name = u"Shortcut_to_ORDERS_OUT";
        shortcut.m_subjectId = sample.folderId;
        shortcut.setVersionNumber(1, 0);
        ASSERT_EQ(src.insertShortCut(&shortcut, 0, 0), 0);
    }

    // Deploys the folder; its id in the target, 0 when it did not arrive.
    uint32_t deploy() {
        TDeployManager manager;
        const int rc = manager.copyObject(9, 0, 1, sample.folderId, &src, &tgt, 0);
        EXPECT_EQ(rc, 0) << manager.getAppErrMsg().toUtf8();
        uint32_t folder = 0;
        int found = 0;
        std::unique_ptr<TDeployTableAccess> access(tgt.getDeployTableAccess());
        if (rc != 0 || access->findFolderByName(u"Sales", 0, QvUString(), folder, found) != 0 || !found)
            return 0;
        return folder;
    }

    // Every copied table: in the source, each row of the folder resolves within it (the check
    // itself is sound); in the target, the deployed folder has as many rows, each resolving within
    // it, and the target's own folder keeps the rows it had.
    void expectRowsResolve(uint32_t deployed, const std::vector<int64_t>& heldRows) {
        for (size_t i = 0; i < std::size(kChecks); ++i) {
            const TableCheck& check = kChecks[i];
            SCOPED_TRACE(check.table);
            const int64_t sent = ownedRows(src, check, sample.folderId);
            EXPECT_GT(sent, 0);
            EXPECT_EQ(unresolvedRows(src, check, sample.folderId), 0);
            EXPECT_EQ(ownedRows(tgt, check, deployed), sent);
            EXPECT_EQ(unresolvedRows(tgt, check, deployed), 0);
            EXPECT_EQ(ownedRows(tgt, check, heldFolder), heldRows[i]);
            EXPECT_EQ(countOf(tgt, std::string("SELECT COUNT(*) FROM ") + check.table + " WHERE ?1 = ?1", 0),
                      sent + heldRows[i]);
        }
    }

    void deployThenGroup(bool sourceLabel, uint32_t& folder, int64_t& keyed, int64_t& mapping);
    TFolderCacheManager* readBackDeployed(uint32_t folder);

    std::vector<int64_t> heldRowCounts() {
        std::vector<int64_t> counts;
        for (const TableCheck& check : kChecks) counts.push_back(ownedRows(tgt, check, heldFolder));
        return counts;
    }

    NRTS registry;  // outlives the hosts that borrow it
    TRefRepository src{u"Source"};
    TRefRepository tgt{u"Target"};
    SampleFolder sample;
    uint32_t heldFolder = 0;
};

TEST_F(DepRowsTest, EveryCopiedRowNamesTheDeployedObjectsAndTheCountsMatch) {
    const std::vector<int64_t> held = heldRowCounts();
    RefAssertScope assertions;
    const uint32_t deployed = deploy();
    ASSERT_NE(deployed, 0u);
    ASSERT_NE(deployed, heldFolder);
    EXPECT_EQ(assertions.count(), 0u);
    expectRowsResolve(deployed, held);
    // The new folder has an identity of its own, and remembers the one of the folder it came from.
    const auto identity = [](TRefRepository& rep, uint32_t folder) {
        std::string gid;
        rep.store().exec("SELECT SUBJ_GID FROM OPB_SUBJECT WHERE SUBJ_ID = ?", {int64_t{folder}},
                         [&gid](const RefSqlRow& row) {
                             if (const auto* text = std::get_if<std::string>(&row[0])) gid = *text;
                         });
        return gid;
    };
    EXPECT_FALSE(identity(tgt, deployed).empty());
    EXPECT_NE(identity(tgt, deployed), identity(src, sample.folderId));
}

TEST_F(DepRowsTest, ASecondDeploymentReplacesTheFolderAndKeepsEveryRowResolved) {
    const std::vector<int64_t> held = heldRowCounts();
    const uint32_t first = deploy();
    ASSERT_NE(first, 0u);
    // The target's folder is the earlier deployment of this one: the host is asked which folder to
    // replace and names it, so no new name is asked for.
    g_nameQuestions = 0;
    RefAssertScope assertions;
    const uint32_t second = deploy();
    ASSERT_NE(second, 0u);
    EXPECT_EQ(second, first);
    EXPECT_EQ(g_nameQuestions, 0);
    EXPECT_EQ(assertions.count(), 0u);
    expectRowsResolve(second, held);
}

}  // namespace deprows_test

namespace deprows_test {

// A deployment group of the folder's target ORDERS_KEYS and mapping m_orders, labelled in both
// repositories: deployed into the folder an earlier deployment made, its members' rows arrive as
// the members' next versions, as many as the source has, each naming the deployed folder's objects,
// and each member's new version carries the target's label.
// The id of the object of that name in the folder, as its version rows give it; 0 when none.
int64_t versionedId(TRefRepository& rep, uint32_t folder, const char* name) {
    int64_t id = 0;
    rep.store().exec("SELECT OBJECT_ID FROM OPB_VERSION_PROPS WHERE SUBJECT_ID = ? AND OBJECT_NAME = ?",
                     {int64_t{folder}, std::string(name)}, [&id](const RefSqlRow& row) {
                         if (const auto* n = std::get_if<int64_t>(&row[0])) id = *n;
                     });
    return id;
}

// Deploys the folder, then makes deployment group 7 ("grp") of the folder's target ORDERS_KEYS and
// mapping m_orders in the source, with label 42 in the target and, when sourceLabel is set, label 41
// in the source; the group deployment applies labels 41 and 42. The deployed folder's id.
void DepRowsTest::deployThenGroup(bool sourceLabel, uint32_t& folder, int64_t& keyed, int64_t& mapping) {
    folder = deploy();
    ASSERT_NE(folder, 0u);
    keyed = versionedId(src, sample.folderId, "ORDERS_KEYS");
    mapping = versionedId(src, sample.folderId, "m_orders");
    ASSERT_NE(keyed, 0);
    ASSERT_NE(mapping, 0);
    ASSERT_EQ(
        src.store().exec("INSERT INTO OPB_CM_DEPLOY_REF (SUBJECT_ID, OBJECT_TYPE, OBJECT_ID, VERSION_NUMBER, "
                         "DEP_GROUP_ID, IS_SHORTCUT) VALUES (?1, 2, ?2, 1, 7, 0), (?1, 21, ?3, 1, 7, 0)",
                         {int64_t{sample.folderId}, keyed, mapping}),
        0);
    if (sourceLabel) {
        ASSERT_EQ(src.store().exec("INSERT INTO OPB_CM_LABEL (LABEL_ID, LABEL_NAME) VALUES (41, 'shipped')"),
                  0);
    }
    ASSERT_EQ(tgt.store().exec("INSERT INTO OPB_CM_LABEL (LABEL_ID, LABEL_NAME) VALUES (42, 'arrived')"), 0);
    g_labels = {41, 42};
    src.deployData().copyDGroupInfo.groupId = 7;
    src.deployData().copyDGroupInfo.name = u"grp";
}

TEST_F(DepRowsTest, AGroupWithALabelDeploysItsMembersRowsAsNewVersionsOfTheDeployedObjects) {
    uint32_t folder = 0;
    int64_t keyed = 0, mapping = 0;
    ASSERT_NO_FATAL_FAILURE(deployThenGroup(true, folder, keyed, mapping));

    // The member rows per table in the source, and the target's rows before.
    const char* const member = "SELECT COUNT(*) FROM ";
    struct MemberRows {
        const char* table;
        const char* ofMembers;  // the rows of the members' version 1 (source) or 2 (target)
    };
    const MemberRows tables[] = {
        {"OPB_TARG", "OPB_TARG R WHERE R.SUBJ_ID = ?1 AND R.TARGET_ID = ?2 AND R.VERSION_NUMBER = ?4"},
        {"OPB_TARG_FLD", "OPB_TARG_FLD R WHERE R.TARGET_ID = ?2 AND R.VERSION_NUMBER = ?4"},
        {"OPB_KEYWORD", "OPB_KEYWORD R WHERE R.TARGET_ID = ?2 AND R.VERSION_NUMBER = ?4"},
        {"OPB_MAPPING",
         "OPB_MAPPING R WHERE R.SUBJECT_ID = ?1 AND R.MAPPING_ID = ?3 AND R.VERSION_NUMBER = ?4"},
        {"OPB_WIDGET_INST", "OPB_WIDGET_INST R WHERE R.MAPPING_ID = ?3 AND R.VERSION_NUMBER = ?4"},
        {"OPB_WIDGET_DEP", "OPB_WIDGET_DEP R WHERE R.MAPPING_ID = ?3 AND R.VERSION_NUMBER = ?4"},
        {"OPB_VERSION_PROPS",
         "OPB_VERSION_PROPS R WHERE R.SUBJECT_ID = ?1 AND R.VERSION_NUMBER = ?4 AND ((R.OBJECT_TYPE = 2 AND "
         "R.OBJECT_ID = ?2) OR (R.OBJECT_TYPE = 21 AND R.OBJECT_ID = ?3))"},
    };
    const auto count = [](TRefRepository& rep, const std::string& sql, std::vector<RefSqlValue> values) {
        int64_t n = -1;
        EXPECT_EQ(
            rep.store().exec(sql, values, [&n](const RefSqlRow& row) { n = std::get<int64_t>(row[0]); }), 0)
            << sql;
        return n;
    };
    std::vector<int64_t> sent, before;
    for (const MemberRows& t : tables) {
        sent.push_back(count(src, member + std::string(t.ofMembers),
                             {int64_t{sample.folderId}, keyed, mapping, int64_t{1}}));
        before.push_back(count(tgt, member + std::string(t.table), {}));
    }

    RefAssertScope assertions;
    TDeployManager manager;
    ASSERT_EQ(manager.copyObject(9, 0, 20, 7, &src, &tgt, 0), 0) << manager.getAppErrMsg().toUtf8();
    EXPECT_EQ(assertions.count(), 0u);
    g_labels = {};

    // The members keep the ids the folder deployment gave them.
    const int64_t keyedThere = versionedId(tgt, folder, "ORDERS_KEYS"),
                  mappingThere = versionedId(tgt, folder, "m_orders");
    ASSERT_NE(keyedThere, 0);
    ASSERT_NE(mappingThere, 0);
    for (size_t i = 0; i < std::size(tables); ++i) {
        SCOPED_TRACE(tables[i].table);
        EXPECT_GT(sent[i], 0);
        EXPECT_EQ(count(tgt, member + std::string(tables[i].ofMembers),
                        {int64_t{folder}, keyedThere, mappingThere, int64_t{2}}),
                  sent[i]);
        // Nothing else arrived.
        EXPECT_EQ(count(tgt, member + std::string(tables[i].table), {}), before[i] + sent[i]);
    }
    // Every row of the folder still names the folder's objects only.
    for (const TableCheck& check : kChecks) {
        SCOPED_TRACE(check.table);
        EXPECT_EQ(unresolvedRows(tgt, check, folder), 0);
    }
    // The target labels the members' new versions, the source the members.
    EXPECT_EQ(count(tgt,
                    "SELECT COUNT(*) FROM OPB_CM_LABEL_REF WHERE LABEL_ID = 42 AND SUBJECT_ID = ?1 AND "
                    "VERSION_NUMBER = 2 AND ((OBJECT_TYPE = 2 AND OBJECT_ID = ?2) OR (OBJECT_TYPE = 21 AND "
                    "OBJECT_ID = ?3))",
                    {int64_t{folder}, keyedThere, mappingThere}),
              2);
    EXPECT_EQ(
        count(src, "SELECT COUNT(*) FROM OPB_CM_LABEL_REF WHERE LABEL_ID = 41 AND VERSION_NUMBER = 1", {}),
        2);
}

// What the target holds of the group's run: the members' version rows, and the label rows.
std::vector<std::string> groupRunRows(TRefRepository& rep, uint32_t folder) {
    std::vector<std::string> out;
    rep.store().exec(
        "SELECT 'version', OBJECT_TYPE, OBJECT_ID, VERSION_NUMBER FROM OPB_VERSION_PROPS WHERE SUBJECT_ID = "
        "? "
        "AND VERSION_NUMBER > 1 UNION ALL SELECT 'label', OBJECT_TYPE, OBJECT_ID, VERSION_NUMBER FROM "
        "OPB_CM_LABEL_REF ORDER BY 1, 2, 3, 4",
        {int64_t{folder}}, [&out](const RefSqlRow& row) {
            out.push_back(std::get<std::string>(row[0]) + " " + std::to_string(std::get<int64_t>(row[1])) +
                          "/" + std::to_string(std::get<int64_t>(row[2])) + "." +
                          std::to_string(std::get<int64_t>(row[3])));
        });
    return out;
}

// A source label that cannot be read stops the group's deployment before the target writes
// anything; once it exists, the run makes the members' next version, not one more.
TEST_F(DepRowsTest, ASourceLabelThatDoesNotExistFailsTheGroupBeforeAnythingIsWritten) {
    uint32_t folder = 0;
    int64_t keyed = 0, mapping = 0;
    ASSERT_NO_FATAL_FAILURE(deployThenGroup(false, folder, keyed, mapping));
    const auto before = groupRunRows(tgt, folder);
    EXPECT_EQ(before, std::vector<std::string>{});
    {
        TDeployManager manager;
        EXPECT_EQ(manager.copyObject(9, 0, 20, 7, &src, &tgt, 0), -1);
        EXPECT_EQ(manager.getAppErrMsg().toUtf8(), "There is no label 41.");
    }
    EXPECT_EQ(groupRunRows(tgt, folder), before);
    for (const TableCheck& check : kChecks) EXPECT_EQ(unresolvedRows(tgt, check, folder), 0) << check.table;

    ASSERT_EQ(src.store().exec("INSERT INTO OPB_CM_LABEL (LABEL_ID, LABEL_NAME) VALUES (41, 'shipped')"), 0);
    TDeployManager manager;
    ASSERT_EQ(manager.copyObject(9, 0, 20, 7, &src, &tgt, 0), 0) << manager.getAppErrMsg().toUtf8();
    const std::string keyedThere = std::to_string(versionedId(tgt, folder, "ORDERS_KEYS"));
    const std::string mappingThere = std::to_string(versionedId(tgt, folder, "m_orders"));
    EXPECT_EQ(
        groupRunRows(tgt, folder),
        (std::vector<std::string>{"label 2/" + keyedThere + ".2", "label 21/" + mappingThere + ".2",
                                  "version 2/" + keyedThere + ".2", "version 21/" + mappingThere + ".2"}));
}

// The target kept the run when the source fails to record its part: the deployment succeeded,
// and a warning says what the source could not record.
TEST_F(DepRowsTest, ASourceThatCannotRecordAKeptRunIsAWarningNotAFailure) {
    uint32_t folder = 0;
    int64_t keyed = 0, mapping = 0;
    ASSERT_NO_FATAL_FAILURE(deployThenGroup(true, folder, keyed, mapping));
    src.deployData().results["recordGroupDeployment"] = -1;
    src.deployData().errNo = 4715;
    src.deployData().errText = u"the history is full";
    g_reports.clear();
    TDeployManager manager;
    EXPECT_EQ(manager.copyObject(9, 0, 20, 7, &src, &tgt, 0), 0) << manager.getAppErrMsg().toUtf8();
    EXPECT_EQ(groupRunRows(tgt, folder).size(), 4u);
    std::vector<std::string> warnings;
    for (const std::string& line : g_reports)
        if (line.find("the history is full") != std::string::npos) warnings.push_back(line);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("ERR-WARNWarning: ", 0), 0u) << warnings[0];
    EXPECT_NE(warnings[0].find("Source"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("grp"), std::string::npos) << warnings[0];
}

// The number the query on the file's store answers, read through a connection of its own.
int64_t countInFile(const std::string& path, const char* sql) {
    RefSqlStore other(path);
    int64_t n = -1;
    EXPECT_EQ(other.exec(sql, {}, [&n](const RefSqlRow& row) { n = std::get<int64_t>(row[0]); }), 0) << sql;
    return n;
}

// A reader of the target's file keeps the store from committing: the deployment fails with
// nothing of it kept, and no transaction stays open behind it, so that once the reader has gone
// another connection writes to the file and the next deployment commits.
TEST_F(DepRowsTest, ACommitTheStoreRefusesFailsTheDeploymentAndLeavesTheStoreWritable) {
    const std::string path = processTempPath("deprows_tgt.db");
    const int64_t folders = countInFile(path, "SELECT COUNT(*) FROM OPB_SUBJECT");
    ASSERT_EQ(folders, 1);
    {
        const RefusalsNoted noted;
        RefSqlStore reader(path);
        ASSERT_EQ(reader.exec("BEGIN"), 0);
        ASSERT_EQ(reader.exec("SELECT COUNT(*) FROM OPB_SUBJECT", {}, [](const RefSqlRow&) {}), 0);
        TDeployManager manager;
        EXPECT_EQ(manager.copyObject(9, 0, 1, sample.folderId, &src, &tgt, 0), -1);
        const std::string why = manager.getAppErrMsg().toUtf8();
        EXPECT_NE(why.find("keeping the deployment's work"), std::string::npos) << why;
        EXPECT_EQ(reader.exec("COMMIT"), 0);
    }
    // Only the commit was refused.
    ASSERT_EQ(g_refusals.size(), 1u);
    EXPECT_NE(g_refusals[0].find("RELEASE"), std::string::npos) << g_refusals[0];

    {
        RefSqlStore other(path);
        EXPECT_EQ(other.exec("INSERT INTO OPB_CM_LABEL (LABEL_ID, LABEL_NAME) VALUES (43, 'elsewhere')"), 0);
    }
    EXPECT_EQ(countInFile(path, "SELECT COUNT(*) FROM OPB_SUBJECT"), folders);
    const uint32_t deployed = deploy();
    ASSERT_NE(deployed, 0u);
    EXPECT_EQ(
        countInFile(path,
                    ("SELECT COUNT(*) FROM OPB_TARG WHERE SUBJ_ID = " + std::to_string(deployed)).c_str()),
        countOf(src, "SELECT COUNT(*) FROM OPB_TARG WHERE SUBJ_ID = ?1", sample.folderId));
    EXPECT_EQ(countInFile(path, "SELECT COUNT(*) FROM OPB_SUBJECT"), folders + 1);
}

// The element ids a query on the store gives for one owner, one text per row, sorted.
std::vector<std::string> elementRows(TRefRepository& rep, const std::string& sql, uint32_t owner) {
    std::vector<std::string> out;
    EXPECT_EQ(rep.store().exec(sql, {int64_t{owner}},
                               [&out](const RefSqlRow& row) {
                                   std::string line;
                                   for (const RefSqlValue& value : row) {
                                       const auto* n = std::get_if<int64_t>(&value);
                                       line += (line.empty() ? "" : " ") + std::to_string(n ? *n : 0);
                                   }
                                   out.push_back(line);
                               }),
              0)
        << sql;
    std::sort(out.begin(), out.end());
    return out;
}

// The rows of a table of the latest version of its owner, ?1 the owner's id.
std::string latestRows(const char* columns, const char* table, const char* ownerColumn) {
    return std::string("SELECT ") + columns + " FROM " + table + " R WHERE R." + ownerColumn +
           " = ?1 AND R.VERSION_NUMBER = (SELECT MAX(VERSION_NUMBER) FROM " + table + " WHERE " +
           ownerColumn + " = ?1)";
}

// The fields of a source, target or transformation: id, the table it names, and the field its
// foreign key names, as the object holds them and as its rows hold them.
void expectFieldsMatchRows(TRefRepository& rep, const TRepTable& table, uint32_t type) {
    RWTValOrderedVector<TTableField*> fields;
    ASSERT_EQ(table.getAllFields(fields, 0), 0);
    std::vector<std::string> held;
    const bool refs = type == 1 || type == 2;
    for (const TTableField* field : fields)
        held.push_back(std::to_string(field->m_fieldId) + " " + std::to_string(field->m_tableId) +
                       (refs ? " " + std::to_string(field->m_refFieldId) : ""));
    std::sort(held.begin(), held.end());
    const std::string sql =
        type == 1   ? latestRows("FLDID, SRC_ID, IFNULL(REF_FLDID, 0)", "OPB_SRC_FLD", "SRC_ID")
        : type == 2 ? latestRows("FLDID, TARGET_ID, IFNULL(REF_FLDID, 0)", "OPB_TARG_FLD", "TARGET_ID")
                    : latestRows("FIELD_ID, WIDGET_ID", "OPB_WIDGET_FIELD", "WIDGET_ID");
    EXPECT_FALSE(held.empty());
    EXPECT_EQ(held, elementRows(rep, sql, table.getObjectId()));
}

// A mapping's instances (id, kind, what they run) and links (instance and port at each end).
void expectInstancesMatchRows(TRefRepository& rep, const TLoaderMapping& mapping) {
    std::vector<std::string> instances, links;
    for (const TWidgetInstance* instance : mapping.getWidgetInstances()) {
        instances.push_back(std::to_string(instance->getObjectId()) + " " +
                            std::to_string(instance->getWidgetId()) + " " +
                            std::to_string(instance->getWidgetType()));
        if (instance->getDependencies() == nullptr) continue;
        for (const TWidgetDependency* link : *instance->getDependencies())
            if (link->m_fromInstanceId == instance->getObjectId())
                links.push_back(
                    std::to_string(link->m_fromInstanceId) + " " + std::to_string(link->m_fromFieldId) + " " +
                    std::to_string(link->m_toInstanceId) + " " + std::to_string(link->m_toFieldId));
    }
    std::sort(instances.begin(), instances.end());
    std::sort(links.begin(), links.end());
    EXPECT_FALSE(instances.empty());
    EXPECT_EQ(
        instances,
        elementRows(rep, latestRows("INSTANCE_ID, WIDGET_ID, WIDGET_TYPE", "OPB_WIDGET_INST", "MAPPING_ID"),
                    mapping.getObjectId()));
    EXPECT_EQ(links, elementRows(rep,
                                 latestRows("FROM_INSTANCE_ID, FROM_FIELD_ID, TO_INSTANCE_ID, TO_FIELD_ID",
                                            "OPB_WIDGET_DEP", "MAPPING_ID"),
                                 mapping.getObjectId()));
}

// A workflow's task instances (id, the task they run) and the links between them.
void expectTaskInstancesMatchRows(TRefRepository& rep, TWorkflow& flow) {
    std::vector<std::string> instances, links;
    for (TTaskInstance* instance : flow.getTaskInstances()) {
        instances.push_back(std::to_string(instance->getObjectId()) + " " +
                            std::to_string(instance->getTaskId()));
        // The halves of links leaving the instance (its successor list is the validation's).
        for (const TTaskDependency* link : instance->getDependencies())
            if (link != nullptr && link->getFromInstanceId() == instance->getObjectId())
                links.push_back(std::to_string(link->getFromInstanceId()) + " " +
                                std::to_string(link->getToInstanceId()));
    }
    std::sort(instances.begin(), instances.end());
    std::sort(links.begin(), links.end());
    EXPECT_FALSE(instances.empty());
    EXPECT_EQ(instances, elementRows(rep, latestRows("INSTANCE_ID, TASK_ID", "OPB_TASK_INST", "WORKFLOW_ID"),
                                     flow.getObjectId()));
    EXPECT_EQ(links, elementRows(rep, latestRows("FROM_INST_ID, TO_INST_ID", "OPB_WFLOW_DEP", "WORKFLOW_ID"),
                                 flow.getObjectId()));
}

// A session's instances (the mapping's instance each runs and what that runs), as the session read
// back holds them and as its rows hold them.
void expectSessionInstancesMatchRows(TRefRepository& rep, TSessionTask& session) {
    std::vector<std::string> held;
    for (const TSessWidgetInstance* instance : session.getSessWidgetInstances())
        held.push_back(std::to_string(session.getMappingId()) + " " +
                       std::to_string(instance->getWidgetInstId()) + " " +
                       std::to_string(instance->getWidgetId()));
    std::sort(held.begin(), held.end());
    EXPECT_FALSE(held.empty());
    EXPECT_EQ(
        held,
        elementRows(rep, latestRows("MAPPING_ID, INSTANCE_ID, WIDGET_ID", "OPB_SWIDGET_INST", "SESSION_ID"),
                    session.getObjectId()));
}

// The description an object of a kind that has one holds; null for another kind. A mapplet's is
// its mapping's: the save brings the mapplet transformation's copy in line with it.
const QvUString* descriptionOf(const TRepositObject& object) {
    if (const auto* mapplet = dynamic_cast<const TMappletWidget*>(&object))
        return mapplet->getMapping() != nullptr ? &mapplet->getMapping()->getDescription() : nullptr;
    if (const auto* table = dynamic_cast<const TRepTable*>(&object)) return &table->getDescription();
    if (const auto* mapping = dynamic_cast<const TLoaderMapping*>(&object)) return &mapping->getDescription();
    if (const auto* task = dynamic_cast<const TRepTask*>(&object)) return &task->getDescription();
    return nullptr;
}

bool describe(TRepositObject& object, const QvUString& text) {
    if (auto* mapplet = dynamic_cast<TMappletWidget*>(&object)) {
        if (mapplet->getMapping() == nullptr) return false;
        mapplet->getMapping()->setDescription(text);
        mapplet->getMapping()->setModified(1);
    } else if (auto* table = dynamic_cast<TRepTable*>(&object))
        table->setDescription(text);
    else if (auto* mapping = dynamic_cast<TLoaderMapping*>(&object))
        mapping->setDescription(text);
    else if (auto* task = dynamic_cast<TRepTask*>(&object))
        task->setDescription(text);
    else
        return false;
    return true;
}

// Reads every object of the sample back from the deployed folder through a fresh folder cache,
// which the target then holds, and checks its element ids against its rows; the cache.
TFolderCacheManager* DepRowsTest::readBackDeployed(uint32_t folder) {
    tgt.setProjId(folder);
    auto owned = std::make_unique<TFolderCacheManager>(&tgt, folder, 0);
    TFolderCacheManager* cache = owned.get();
    tgt.holdCache(std::move(owned));
    EXPECT_EQ(cache->connect(), 0);
    size_t checked = 0;
    for (const TRepositObject* original : sample.made) {
        SCOPED_TRACE(original->getDispName().toUtf8());
        // Connections, configurations and schedulers hold no fields, ports or instances.
        if (dynamic_cast<const TRepConnection*>(original) != nullptr ||
            dynamic_cast<const TSessionConfig*>(original) != nullptr ||
            dynamic_cast<const TRepScheduler*>(original) != nullptr)
            continue;
        TRepositObject* copy = fetchSampleCounterpart(*cache, original);
        if (copy == nullptr) {
            ADD_FAILURE() << "not fetched in the target";
            continue;
        }
        ++checked;
        if (const auto* table = dynamic_cast<const TRepTable*>(copy))
            expectFieldsMatchRows(tgt, *table, copy->getObjectType());
        const auto* mapping = dynamic_cast<const TLoaderMapping*>(copy);
        if (const auto* mapplet = dynamic_cast<const TMappletWidget*>(copy)) mapping = mapplet->getMapping();
        if (mapping != nullptr) expectInstancesMatchRows(tgt, *mapping);
        if (auto* flow = dynamic_cast<TWorkflow*>(copy)) expectTaskInstancesMatchRows(tgt, *flow);
        if (auto* session = dynamic_cast<TSessionTask*>(copy)) expectSessionInstancesMatchRows(tgt, *session);
    }
    EXPECT_GE(checked, 9u);
    return cache;
}

// Every deployed object read back through a folder cache holds the element ids of its rows, also
// after a second deployment replaced the folder, and a deployed target edited and saved there
// leaves every row of both folders resolved.
TEST_F(DepRowsTest, DeployedObjectsReadBackWithTheIdsOfTheirRowsAndTakeAnEdit) {
    const std::vector<int64_t> held = heldRowCounts();
    RefAssertScope assertions;
    const uint32_t deployed = deploy();
    ASSERT_NE(deployed, 0u);
    {
        SCOPED_TRACE("first deployment");
        readBackDeployed(deployed);
    }
    ASSERT_EQ(deploy(), deployed);
    SCOPED_TRACE("replaced");
    TFolderCacheManager& cache = *readBackDeployed(deployed);
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();

    // The target the mapping writes to takes one more column.
    const unsigned outId = cache.getTargetId(u"ORDERS_OUT", 0);
    TRepTarget* out = outId == 0 ? nullptr : cache.getTarget(outId, 0, 0, 0, 1, 1);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(cache.writeLock(out), 1);
    TTableField* added = nullptr;
    ASSERT_EQ(out->iCreateFieldAt(u"ADDED", u"NUMBER(p) UNSIGNED", 10, 0, -1, added), 0);
    out->setModified(1);
    zostrstream log;
    ASSERT_EQ(cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
        << tgt.getError().toUtf8() << log.str().toUtf8();
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    expectFieldsMatchRows(tgt, *out, 2);
    for (const TableCheck& check : kChecks) {
        SCOPED_TRACE(check.table);
        EXPECT_EQ(unresolvedRows(tgt, check, deployed), 0);
        EXPECT_EQ(unresolvedRows(tgt, check, heldFolder), 0);
        EXPECT_EQ(ownedRows(tgt, check, heldFolder), held[&check - kChecks]);
    }

    // Every kind the deployment brought that has a description takes an edit of it, sessions,
    // worklets and workflows among them, saved together; read back afresh, each holds it with the
    // element ids of its rows, and every row of both folders still resolves.
    const QvUString text(u"edited after its deployment");
    std::vector<const TRepositObject*> edited;
    for (const TRepositObject* original : sample.made) {
        TRepositObject* copy =
            descriptionOf(*original) != nullptr ? fetchSampleCounterpart(cache, original) : nullptr;
        if (copy == nullptr) continue;
        SCOPED_TRACE(original->getDispName().toUtf8());
        ASSERT_EQ(cache.writeLock(copy), 1);
        ASSERT_TRUE(describe(*copy, text));
        copy->setModified(1);
        edited.push_back(original);
    }
    EXPECT_GE(edited.size(), 8u);
    zostrstream editLog;
    ASSERT_EQ(cache.saveModifiedData(&editLog, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
        << tgt.getError().toUtf8() << editLog.str().toUtf8();
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    SCOPED_TRACE("edited and saved");
    TFolderCacheManager& again = *readBackDeployed(deployed);
    for (const TRepositObject* original : edited) {
        SCOPED_TRACE(original->getDispName().toUtf8());
        const TRepositObject* copy = fetchSampleCounterpart(again, original);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(*descriptionOf(*copy), text);
        if (const auto* mapplet = dynamic_cast<const TMappletWidget*>(copy))
            EXPECT_EQ(mapplet->getDescription(), text) << "the mapplet transformation's own copy";
    }
    for (const TableCheck& check : kChecks) {
        SCOPED_TRACE(check.table);
        EXPECT_EQ(unresolvedRows(tgt, check, deployed), 0);
        EXPECT_EQ(unresolvedRows(tgt, check, heldFolder), 0);
        EXPECT_EQ(ownedRows(tgt, check, heldFolder), held[&check - kChecks]);
    }
}

}  // namespace deprows_test
