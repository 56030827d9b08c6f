// Every kind of object the reference host keeps can be deleted through the library's own delete:
// its rows, its element rows, its archive and its names go, and a new folder cache no longer
// finds it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"

namespace {

// A count of the rows that hold the object, by its id (or its definition's, for a source).
struct HeldRows {
    // Holds exactly one placeholder, which the test binds to key, and yields a single row with the
    // count.
    std::string sql;
    // For a source, the two counts of its DBD carry the DBD's id here; the rest carry the source's
    // own.
    unsigned key;
};

// The rows of each kind that hold the sample object: its own, its element rows and its archive.
std::vector<HeldRows> rowsHolding(const TRepositObject& object) {
    const unsigned id = object.getObjectId();
    // The table and column are spliced into the text and only the id is bound. The column goes
    // right before " = ?", so a caller can put a further condition in front of it: "OBJECT_TYPE =
    // 21 AND OBJECT_ID" gives "WHERE OBJECT_TYPE = 21 AND OBJECT_ID = ?".
    auto count = [id](const std::string& table, const std::string& column) {
        return HeldRows{"SELECT COUNT(*) FROM " + table + " WHERE " + column + " = ?", id};
    };
    // Objects of several kinds share REF_ARCHIVE, so a row is picked by kind and id together; the
    // id alone could count another kind's archive.
    auto archive = [id](const std::string& kind) {
        return HeldRows{"SELECT COUNT(*) FROM REF_ARCHIVE WHERE KIND = '" + kind + "' AND ID = ?", id};
    };
    // Names are matched by type as well as id, so that another kind's object with the same id is
    // not counted.
    const HeldRows named{"SELECT COUNT(*) FROM REF_OBJECT_NAME WHERE OBJECT_ID = ? AND OBJECT_TYPE = " +
                             std::to_string(object.getObjectType()),
                         id};
    // A source brings its DBD along: the DBD's own row and archive must be gone after the source's
    // delete too, and they are keyed by the DBD's id.
    if (const auto* source = dynamic_cast<const TRepSource*>(&object)) {
        const unsigned dbd = source->getDBD()->getObjectId();
        return {named,
                count("OPB_SRC", "SRC_ID"),
                count("OPB_SRC_FLD", "SRC_ID"),
                count("REF_SOURCE_DBD", "SOURCE_ID"),
                {"SELECT COUNT(*) FROM OPB_DBD WHERE DBDID = ?", dbd},
                {"SELECT COUNT(*) FROM REF_ARCHIVE WHERE KIND = 'dbd' AND ID = ?", dbd}};
    }
    if (dynamic_cast<const TRepTarget*>(&object) != nullptr)
        return {named, count("OPB_TARG", "TARGET_ID"), count("OPB_TARG_FLD", "TARGET_ID"), archive("target")};
    // Asked before the plain widget below, so that a mapplet is checked for its OPB_MAPPING row,
    // found through REF_WIDGET_ID, and not for expression rows.
    if (dynamic_cast<const TMappletWidget*>(&object) != nullptr)
        return {named, count("OPB_WIDGET", "WIDGET_ID"), count("OPB_WIDGET_FIELD", "WIDGET_ID"),
                count("OPB_MAPPING", "REF_WIDGET_ID"), archive("widget")};
    if (dynamic_cast<const TRepWidget*>(&object) != nullptr)
        return {named, count("OPB_WIDGET", "WIDGET_ID"), count("OPB_WIDGET_FIELD", "WIDGET_ID"),
                count("OPB_WIDGET_EXPR", "WIDGET_ID"), archive("widget")};
    if (dynamic_cast<const TLoaderMapping*>(&object) != nullptr)
        return {named,
                count("OPB_MAPPING", "MAPPING_ID"),
                count("OPB_WIDGET_INST", "MAPPING_ID"),
                count("OPB_WIDGET_DEP", "MAPPING_ID"),
                count("REF_DEPENDENCY", "OBJECT_TYPE = 21 AND OBJECT_ID"),
                archive("mapping")};
    if (dynamic_cast<const TSessionTask*>(&object) != nullptr)
        return {named,
                count("OPB_TASK", "TASK_ID"),
                count("OPB_SESSION", "SESSION_ID"),
                count("OPB_SWIDGET_INST", "SESSION_ID"),
                count("REF_DEPENDENCY", "OBJECT_TYPE = 68 AND OBJECT_ID"),
                archive("task")};
    // Worklets and workflows both land here, hence the two types, 70 and 71, in the dependency
    // count. Their archive is of kind "task", the same as a session's.
    if (dynamic_cast<const TWorkflow*>(&object) != nullptr)
        return {named,
                count("OPB_TASK", "TASK_ID"),
                count("OPB_WORKFLOW", "WORKFLOW_ID"),
                count("OPB_TASK_INST", "WORKFLOW_ID"),
                count("REF_DEPENDENCY", "OBJECT_TYPE IN (70, 71) AND OBJECT_ID"),
                archive("task")};
    if (dynamic_cast<const TRepScheduler*>(&object) != nullptr)
        return {named, count("OPB_SCHEDULER", "SCHEDULER_ID"), archive("scheduler")};
    if (dynamic_cast<const TSessionConfig*>(&object) != nullptr)
        return {named, count("OPB_SESSION_CONFIG", "CONFIG_ID"), count("REF_DEFAULT_CONFIG", "CONFIG_ID"),
                archive("sessionconfig")};
    if (dynamic_cast<const TRepConnection*>(&object) != nullptr)
        return {named, count("OPB_CNX", "OBJECT_ID"), archive("connection")};
    // A kind without a branch above gives an empty list, which the test refuses, so a new kind
    // needs its rows listed here before its name is added to the test.
    return {};
}

// Whether the repository still hands the object out: by name through a new cache of the folder,
// and by id through the host.
bool stillFound(TRefRepository& host, unsigned folderId, const TRepositObject& object) {
    // The id, name and type come from the object in memory, which the test passes in again after
    // the delete; it must still be alive then.
    const unsigned id = object.getObjectId();
    if (const auto* connection = dynamic_cast<const TRepConnection*>(&object)) {
        unsigned found = 0;
        // A name that is not there is expected to be a success that leaves found at 0, so a
        // nonzero return is a failure even after the delete.
        EXPECT_EQ(host.findConnectionId(connection->getName(), connection->getObjectType(), found), 0);
        TRepConnection* fetched = nullptr;
        // The fetched connection is this function's to free; deleting it is harmless when the
        // fetch left it null.
        const bool fetchedOne = host.fetchConnection(id, fetched) == 0 && fetched != nullptr;
        delete fetched;
        return found != 0 || fetchedOne;
    }
    if (dynamic_cast<const TSessionConfig*>(&object) != nullptr) {
        unsigned found = 0, spare = 0, spare2 = 0;
        EXPECT_EQ(host.getDefaultSessionConfigId(folderId, found, spare, spare2), 0);
        // The folder's default may be some other configuration, so only a match with this id
        // counts as found.
        return found == id || host.isSessionConfigInRepository(id, 0, 0) != 0;
    }
    // Built anew on each call, so the answer cannot come from objects an earlier cache still
    // holds.
    TFolderCacheManager fresh(&host, folderId, 0);
    EXPECT_EQ(fresh.connect(), 0);
    // A miss by name is not enough: the host is then asked by id, so an object that lost only its
    // name still counts as found.
    if (fetchSampleCounterpart(fresh, &object) != nullptr) return true;
    if (dynamic_cast<const TRepSource*>(&object) != nullptr) return host.sourceExists(id, 0, 0) != 0;
    if (dynamic_cast<const TRepTarget*>(&object) != nullptr) return host.targetExists(id, 0, 0) != 0;
    if (dynamic_cast<const TRepWidget*>(&object) != nullptr) return host.widgetExists(id, 0, 0) != 0;
    if (dynamic_cast<const TLoaderMapping*>(&object) != nullptr) return host.mappingExists(id, 0, 0) != 0;
    if (dynamic_cast<const TRepScheduler*>(&object) != nullptr) return host.schedulerExists(id, 0, 0) != 0;
    // What is left is a session, worklet or workflow, which the host looks up alike as tasks.
    return host.taskExists(id, 0, 0) != 0;
}

}  // namespace

TEST(HostDeletes, EveryKindTheHostKeepsGoesWholeAndANewCacheNoLongerFindsIt) {
    // The kinds, one object each: the sample's objects by name.
    const char16_t* const names[] = {
        u"ORDERS",     u"ORDERS_OUT", u"EXP_TOTAL", u"MPLT_CLEAN", u"m_orders",
        u"s_m_orders", u"wl_orders",  u"wf_orders", u"sch_orders", u"default_session_config",
        u"Conn_Orders"};
    // Each name gets its own host and sample folder, so one delete cannot take away what a later
    // pass needs.
    for (const char16_t* name : names) {
        SCOPED_TRACE(QvUString(name).toUtf8());
        NRTS registry;  // outlives the host that borrows it
        TRefRepository host(u"Deletes");
        SampleFolder folder;
        std::string why;
        ASSERT_EQ(host.open("", 1, &registry), 0);
        ASSERT_EQ(buildSampleFolder(host, u"Sales", 0, folder, why), 0) << why;
        host.setProjId(folder.folderId);
        TRepositObject* object = nullptr;
        for (TRepositObject* made : folder.made)
            if (made->getDispName() == QvUString(name)) object = made;
        ASSERT_NE(object, nullptr);
        // Taken before the delete: the queries and ids are copies, so counting afterwards does not
        // touch the object.
        const std::vector<HeldRows> rows = rowsHolding(*object);
        ASSERT_FALSE(rows.empty());
        auto countOf = [&host](const HeldRows& held) {
            // Stays -1 when the query fails or returns no row, which fails both the "greater than
            // 0" check before the delete and the "equal to 0" check after it.
            int64_t n = -1;
            EXPECT_EQ(host.store().exec(held.sql, {int64_t{held.key}},
                                        [&n](const RefSqlRow& row) { n = std::get<int64_t>(row[0]); }),
                      0)
                << held.sql;
            return n;
        };
        // Held before, so that the counts below can fail.
        for (const HeldRows& held : rows) EXPECT_GT(countOf(held), 0) << held.sql;
        // Shows that the lookup can find the object at all; without it, the same lookup coming
        // back false after the delete would prove nothing.
        ASSERT_TRUE(stillFound(host, folder.folderId, *object));

        const RefAssertScope misuse;
        // Cleared so that a message printed for a failed delete is not left over from the setup or
        // the lookups above.
        host.setAppErrorStr(QvUString());
        EXPECT_EQ(object->deleteRep(nullptr), 0) << host.getAppErrorStr().toUtf8();
        for (const HeldRows& held : rows) EXPECT_EQ(countOf(held), 0) << held.sql;
        EXPECT_FALSE(stillFound(host, folder.folderId, *object));
        EXPECT_EQ(misuse.count(), 0u) << misuse.sites();
    }
}
