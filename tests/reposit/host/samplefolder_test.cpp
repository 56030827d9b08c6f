// The sample folder is saved through the library's own save path into the reference host, and a
// folder cache that starts empty finds each of its objects by name and fetches it back equal.

#include "tests/host/samplefolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/utils/comparedates.h"
#include "reposit/repository/objectid.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// What makes a mapping what it is, as text: its name, each instance (name, kind, definition id)
// and each link between instance ports, in a stable order. A mapping's own identity comparison
// answers "not identical" whatever it is given, so mappings are compared by this.
std::string mappingShape(const TLoaderMapping& mapping) {
    std::vector<std::string> instances, links;
    for (const TWidgetInstance* instance : mapping.getWidgetInstances()) {
        instances.push_back(
            instance->getInstanceName().toUtf8() + ":" + std::to_string(instance->getWidgetType()) + ":" +
            std::to_string(instance->getWidgetId()) + ":" + std::to_string(instance->getObjectId()));
        if (instance->getDependencies() == nullptr) continue;
        for (const TWidgetDependency* link : *instance->getDependencies())
            if (link->m_fromInstanceId == instance->getObjectId())
                links.push_back(
                    std::to_string(link->m_fromInstanceId) + "." + std::to_string(link->m_fromFieldId) +
                    "->" + std::to_string(link->m_toInstanceId) + "." + std::to_string(link->m_toFieldId));
    }
    std::sort(instances.begin(), instances.end());
    std::sort(links.begin(), links.end());
    std::string out = mapping.getName().toUtf8() + " [";
    for (const std::string& i : instances) out += " " + i;
    out += " ] [";
    for (const std::string& l : links) out += " " + l;
    return out + " ]";
}

struct SampleRun {
    NRTS registry;  // outlives the host that borrows it
    TRefRepository host{u"Sample"};
    SampleFolder folder;
    std::string why;
    int build(unsigned mappings) {
        if (host.open("", 1, &registry) != 0) {
            why = "opening the host";
            return -1;
        }
        return buildSampleFolder(host, u"Sales", mappings, folder, why);
    }
};

// Every object of the folder, fetched afresh by name from reader, equal to what was saved; the names
// of what was saved, in save order, joined by spaces.
std::string checkFetchedBack(SampleRun& run, TRefRepository& reader) {
    TFolderCacheManager fresh(&reader, run.folder.folderId, 0);
    EXPECT_EQ(fresh.connect(), 0);
    std::string names;
    for (TRepositObject* original : run.folder.made) {
        const std::string name = original->getDispName().toUtf8();
        names += (names.empty() ? "" : " ") + name;
        SCOPED_TRACE(name);
        if (const auto* connection = dynamic_cast<const TRepConnection*>(original)) {
            // A connection is the repository's: fetched by name from it, not through the folder.
            unsigned id = 0;
            EXPECT_EQ(reader.findConnectionId(connection->getName(), connection->getObjectType(), id), 0);
            EXPECT_EQ(id, connection->getObjectId());
            TRepConnection* fetched = nullptr;
            EXPECT_EQ(reader.fetchConnection(id, fetched), 0);
            std::unique_ptr<TRepConnection> copy(fetched);
            if (copy == nullptr) {
                ADD_FAILURE() << "not fetched";
                continue;
            }
            int compatible = 0;
            EXPECT_TRUE(original->isIdentical(copy.get(), compatible));
            continue;
        }
        if (dynamic_cast<const TSessionConfig*>(original) != nullptr) {
            // The folder's default session configuration: the one the host names as its default.
            unsigned id = 0, spare = 0, spare2 = 0;
            EXPECT_EQ(reader.getDefaultSessionConfigId(run.folder.folderId, id, spare, spare2), 0);
            EXPECT_EQ(id, original->getObjectId());
            TRepositObject* fetched = nullptr;
            EXPECT_EQ(reader.fetchSessionConfig(run.folder.folderId, id, 72, 0, 0, fetched,
                                                static_cast<eQVShortCutMode>(3)),
                      0);
            std::unique_ptr<TRepositObject> copy(fetched);
            int compatible = 0;
            EXPECT_TRUE(copy != nullptr && original->isIdentical(copy.get(), compatible));
            EXPECT_TRUE(copy != nullptr && copy->isNew() == 0);
            continue;
        }
        TRepositObject* copy = fetchSampleCounterpart(fresh, original);
        if (copy == nullptr) {
            ADD_FAILURE() << "not found or not fetched";
            continue;
        }
        EXPECT_NE(copy, original);
        EXPECT_EQ(copy->getObjectId(), original->getObjectId());
        // What the repository hands out is saved, whatever status it was kept with.
        EXPECT_EQ(copy->isNew(), 0);
        if (const auto* mapping = dynamic_cast<const TLoaderMapping*>(original)) {
            const std::string shape = mappingShape(*mapping);
            EXPECT_NE(shape.find("->"), std::string::npos) << shape;
            EXPECT_EQ(mappingShape(*dynamic_cast<const TLoaderMapping*>(copy)), shape);
            continue;
        }
        if (auto* session = dynamic_cast<TSessionTask*>(original)) {
            // A session read back is not yet opened (its parts are bound to its mapping only when
            // it is), so its parts are compared as its identity comparison does, one by one.
            auto* fetched = dynamic_cast<TSessionTask*>(copy);
            if (fetched == nullptr) {
                ADD_FAILURE() << "not a session";
                continue;
            }
            EXPECT_EQ(fetched->getDispName(), session->getDispName());
            int sameKind = 0, identical = 1;
            EXPECT_EQ(session->TRepTask::isIdentical(fetched, sameKind), 1);
            EXPECT_EQ(TSessionTask::areSessWidgInstancesIdentical(
                          session->getSessWidgetInstances(), fetched->getSessWidgetInstances(), identical),
                      1);
            EXPECT_EQ(
                TSessionTask::areSessComponentsIdentical(session->getComponents(), fetched->getComponents()),
                1);
            EXPECT_EQ(session->getSessWidgetInstances().entries(),
                      fetched->getSessWidgetInstances().entries());
            // The qualifier's second partition runs through its whole pipeline: the qualifier, the
            // expression, the lookup, the mapplet's expression and the target, two each.
            size_t partitions = 0;
            for (const TSessWidgetInstance* instance : fetched->getSessWidgetInstances())
                partitions += instance->getPartitions().entries();
            EXPECT_EQ(partitions, 10u);
            continue;
        }
        int compatible = 0;
        EXPECT_TRUE(original->isIdentical(copy, compatible));
        if (const auto* flow = dynamic_cast<const TWorkflow*>(copy)) {
            // What each instance runs, by task id, and the scheduler, as saved: the folder's own.
            const auto* saved = dynamic_cast<const TWorkflow*>(original);
            EXPECT_EQ(flow->m_schedulerId, saved->m_schedulerId);
            EXPECT_EQ(flow->m_schedulerId != 0, flow->getObjectType() == 71);
            if (flow->m_schedulerId != 0) {
                const TRepScheduler* scheduler = fresh.getScheduler(flow->m_schedulerId, 0, 0, 0, 1, 1);
                EXPECT_TRUE(scheduler != nullptr && scheduler->getDispName() == QvUString(u"sch_orders"));
            }
            if (flow->getTaskInstances().entries() != saved->getTaskInstances().entries()) {
                ADD_FAILURE() << flow->getTaskInstances().entries() << " instances";
                continue;
            }
            for (size_t i = 0; i < flow->getTaskInstances().entries(); ++i)
                EXPECT_EQ(flow->getTaskInstances()[i]->getTaskId(),
                          saved->getTaskInstances()[i]->getTaskId());
            EXPECT_NE(flow->getTaskInstances()[0]->getTaskId(), 0u);
        }
    }
    return names;
}

// Every object of the folder, fetched afresh from the host that saved it (see above).
std::string checkFetchedBack(SampleRun& run) {
    return checkFetchedBack(run, run.host);
}

}  // namespace

TEST(SampleFolder, TheBaseSetIsSavedAndEachObjectFetchesBackEqual) {
    RefAssertScope assertions;
    SampleRun run;
    ASSERT_EQ(run.build(0), 0) << run.why;
    EXPECT_NE(run.folder.folderId, 0u);
    unsigned found = 0;
    ASSERT_EQ(run.host.findFolderIdByName(u"sales", found), 0);
    EXPECT_EQ(found, run.folder.folderId);
    EXPECT_EQ(
        checkFetchedBack(run),
        "ORDERS ORDERS_FILE ORDERS_COLS ORDERS_OUT ORDERS_ARCHIVE EXP_TOTAL MPLT_CLEAN m_orders Conn_Orders "
        "default_session_config s_m_orders sch_orders "
        "wl_orders wf_orders");
    // The target's key field is kept as its field row's key bits.
    const auto count = [&run](const char* sql) {
        int64_t n = -1;
        EXPECT_EQ(
            run.host.store().exec(sql, {}, [&n](const RefSqlRow& row) { n = std::get<int64_t>(row[0]); }), 0);
        return n;
    };
    EXPECT_EQ(count("SELECT COUNT(*) FROM OPB_TARG_FLD WHERE KEYTYPE = 1"), 1);
    // The archive target's keyword is kept as its own row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM OPB_KEYWORD WHERE KEYWORD = 'orders'"), 1);
    // The workflow's links, from its start to the first worklet run and between the two runs, are
    // kept as rows of their own.
    EXPECT_EQ(count("SELECT COUNT(*) FROM OPB_WFLOW_DEP"), 2);
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

TEST(SampleFolder, ExtraCopiesAddTheirOwnObjectsBesideTheBaseSet) {
    RefAssertScope assertions;
    SampleRun run;
    ASSERT_EQ(run.build(3), 0) << run.why;
    EXPECT_EQ(
        checkFetchedBack(run),
        "ORDERS ORDERS_FILE ORDERS_COLS ORDERS_OUT ORDERS_ARCHIVE EXP_TOTAL ORDERS_1 ORDERS_OUT_1 ORDERS_2 "
        "ORDERS_OUT_2 ORDERS_3 "
        "ORDERS_OUT_3 MPLT_CLEAN m_orders m_orders_1 m_orders_2 m_orders_3 Conn_Orders "
        "default_session_config s_m_orders "
        "s_m_orders_1 "
        "s_m_orders_2 s_m_orders_3 sch_orders wl_orders wf_orders");
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

TEST(SampleFolder, AHostThatKeepsNothingIsRefusedWithAReason) {
    TRefRepository host;
    SampleFolder folder;
    std::string why;
    EXPECT_EQ(buildSampleFolder(host, u"Sales", 0, folder, why), -1);
    EXPECT_NE(why.find("open"), std::string::npos) << why;
    EXPECT_TRUE(folder.made.empty());
}

// The times the host writes read as the repository writes them: the folder's creation time, which
// its last-saved query answers, and each saved object's last-saved time, which its own query answers.
TEST(SampleFolder, LastSavedQueriesAnswerTheTimesTheHostWrote) {
    SampleRun run;
    ASSERT_EQ(run.build(0), 0) << run.why;
    const auto isTime = [](const RefSqlValue& value) {
        const auto* text = std::get_if<std::string>(&value);
        QvDateFields fields{};
        return text != nullptr &&
               ParseDateTime(QvUString(text->c_str()), u"mm/dd/yyyy hh24:mi:ss", fields) == 1;
    };
    TRepFolder folder;
    folder.changeReposit(&run.host);
    folder.setFolderId(run.folder.folderId);
    QvUString query;
    std::vector<RefSqlRow> rows;
    ASSERT_EQ(folder.getLastSavedQuery(query, RObjectID(29, 1, run.folder.folderId, 0, 0), 0), 0);
    ASSERT_EQ(run.host.runQuery(query, &rows), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(isTime(rows[0][0]));

    // A creation time the folder is given is the one kept, also when it is stored again.
    ASSERT_EQ(run.host.storeFolder(run.folder.folderId + 50, u"Given", 0, u"01/02/2003 04:05:06"), 0);
    ASSERT_EQ(run.host.storeFolder(run.folder.folderId + 50, u"Given"), 0);
    rows.clear();
    ASSERT_EQ(folder.getLastSavedQuery(query, RObjectID(29, 1, run.folder.folderId + 50, 0, 0), 0), 0);
    ASSERT_EQ(run.host.runQuery(query, &rows), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<std::string>(rows[0][0]), "01/02/2003 04:05:06");

    size_t timed = 0;
    for (TRepositObject* object : run.folder.made) {
        SCOPED_TRACE(object->getDispName().toUtf8());
        if (object->getLastSavedQuery(query, RObjectID(object, &run.host), 1) != 0 || query.isEmpty())
            continue;
        rows.clear();
        ASSERT_EQ(run.host.runQuery(query, &rows), 0) << query.toUtf8();
        ASSERT_FALSE(rows.empty()) << query.toUtf8();
        EXPECT_TRUE(isTime(rows[0][0])) << query.toUtf8();
        ++timed;
    }
    // Definitions, targets, transformations, tasks and the scheduler have queries of their own.
    EXPECT_GE(timed, 8u);
}

namespace {

// The sequence each kind of sample object draws its id from.
const char* idSequenceOf(const TRepositObject& object) {
    if (dynamic_cast<const TRepSource*>(&object) != nullptr) return "SRCSEQ";
    if (dynamic_cast<const TRepTarget*>(&object) != nullptr) return "TARGSEQ";
    if (dynamic_cast<const TRepWidget*>(&object) != nullptr) return "WIDGETSEQ";
    if (dynamic_cast<const TLoaderMapping*>(&object) != nullptr) return "LDCFGSEQ";
    if (dynamic_cast<const TRepScheduler*>(&object) != nullptr) return "SCHEDULERSEQ";
    if (dynamic_cast<const TSessionConfig*>(&object) != nullptr) return "SESSCFGSEQ";
    if (dynamic_cast<const TRepConnection*>(&object) != nullptr) return "CNXSEQ";
    return "TASKSEQ";
}

}  // namespace

// A repository file written, then reopened by a new handle on its own connection (here on a copy
// of the file, so that no handle that wrote it has it open), holds every object of the folder by
// content, and ids it draws follow those stored: the next of each sequence, as the writer would
// have drawn it.
TEST(SampleFolder, AFileReopenedByANewHandleHoldsEveryObjectAndDrawsIdsAfterThem) {
    RefAssertScope assertions;
    const std::string path = ::testing::TempDir() + "sample_reopened.db";
    const std::string copy = ::testing::TempDir() + "sample_reopened_copy.db";
    SampleRun run;
    ASSERT_EQ(run.host.openFresh(path, 1, &run.registry), 0) << run.host.getAppErrorStr().toUtf8();
    ASSERT_EQ(buildSampleFolder(run.host, u"Sales", 0, run.folder, run.why), 0) << run.why;
    std::error_code copied;
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, copied);
    ASSERT_FALSE(copied) << copied.message();
    {
        TRefRepository reopened(u"Sample");
        ASSERT_EQ(reopened.open(copy, 1, &run.registry), 0) << reopened.getAppErrorStr().toUtf8();
        unsigned found = 0;
        ASSERT_EQ(reopened.findFolderIdByName(u"sales", found), 0);
        EXPECT_EQ(found, run.folder.folderId);
        EXPECT_EQ(checkFetchedBack(run, reopened),
                  "ORDERS ORDERS_FILE ORDERS_COLS ORDERS_OUT ORDERS_ARCHIVE EXP_TOTAL MPLT_CLEAN m_orders "
                  "Conn_Orders default_session_config s_m_orders sch_orders wl_orders wf_orders");
        std::map<std::string, unsigned> highest;
        for (const TRepositObject* object : run.folder.made) {
            unsigned& top = highest[idSequenceOf(*object)];
            top = std::max(top, object->getObjectId());
        }
        highest["SUBJSEQ"] = run.folder.folderId;
        for (const auto& [sequence, top] : highest) {
            SCOPED_TRACE(sequence);
            unsigned drawn = 0;
            ASSERT_EQ(reopened.getNextSequence(sequence.c_str(), &drawn, 1), 0);
            EXPECT_GT(drawn, top);
            EXPECT_EQ(drawn, run.host.nextSequenceValue(sequence));
        }
    }
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    std::remove(copy.c_str());
    std::remove(path.c_str());
}
