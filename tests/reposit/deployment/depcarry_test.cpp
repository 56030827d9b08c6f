// A folder deployed between two reference hosts that keep what is saved: every object of the
// sample folder can be fetched in the target afterwards, under the id the deployment gave it, and
// is what was saved in the source.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/deployment/depmgr.h"
#include "reposit/deployment/depmsg.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepuser.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/mappingshape.h"
#include "tests/host/refassert.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"

namespace depcarry_test {

// An unattended host: every question is answered "go on", keeping the names offered.
int goOn(short code, int, TObject* payload, TRepositoryBase*, TObject*& reply) {
    auto* question = dynamic_cast<OBJMGR_NOTIFY*>(payload);
    if (code != DEPMSG_NOTIFY || question == nullptr) return 0;
    auto* answer = new OBJMGR_NOTIFY;
    for (const newName_t* item : question->items) answer->items.append(new newName_t(*item));
    reply = answer;
    return 0;
}

// The name a repository's look-ups give an object of that kind and id ("" when none).
std::string storedName(TRefRepository& rep, uint32_t type, uint32_t id) {
    std::string name;
    rep.store().exec("SELECT NAME FROM REF_OBJECT_NAME WHERE OBJECT_TYPE = ? AND OBJECT_ID = ?",
                     {int64_t{type}, int64_t{id}}, [&name](const RefSqlRow& row) {
                         if (const auto* text = std::get_if<std::string>(&row[0])) name = *text;
                     });
    return name;
}

// The task rows kept under a task id.
int64_t taskRows(TRefRepository& rep, uint32_t id) {
    int64_t count = -1;
    rep.store().exec("SELECT COUNT(*) FROM OPB_TASK WHERE TASK_ID = ?", {int64_t{id}},
                     [&count](const RefSqlRow& row) {
                         if (const auto* n = std::get_if<int64_t>(&row[0])) count = *n;
                     });
    return count;
}

// The id the look-ups of a folder find for a kind and name; 0 when none.
uint32_t storedId(TRefRepository& rep, uint32_t folder, uint32_t type, const QvUString& name) {
    uint32_t id = 0;
    rep.store().exec(
        "SELECT OBJECT_ID FROM REF_OBJECT_NAME WHERE SUBJECT_ID = ? AND OBJECT_TYPE = ? AND NAME = ?",
        {int64_t{folder}, int64_t{type}, name.toUtf8()}, [&id](const RefSqlRow& row) {
            if (const auto* n = std::get_if<int64_t>(&row[0])) id = static_cast<uint32_t>(*n);
        });
    return id;
}

// A mapping with ids aside: each instance by name and kind with the name of the definition it
// names in its own repository.
std::string mappingShape(TRefRepository& rep, const TLoaderMapping& mapping) {
    return mappingShape(mapping, [&rep](const TWidgetInstance& instance) {
        const uint32_t type = instance.getWidgetType();
        return instance.getInstanceName().toUtf8() + ":" + std::to_string(type) + ":" +
               storedName(rep, type, instance.getWidgetId());
    });
}

class DepCarryTest : public ::testing::Test {
  public:
    void SetUp() override {
        for (auto [rep, id] : {std::pair{&src, 1u}, std::pair{&tgt, 3u}}) {
            ASSERT_EQ(rep->open("", id, &registry), 0);
            rep->getUser()->addGroup(new TRepGroup(1, u"Administrators"));
            rep->deployData().useStore = 1;
        }
        // The target hands out ids of its own, apart from the source's.
        tgt.useSequences(1000);
        std::string why;
        ASSERT_EQ(buildSampleFolder(src, u"Sales", 1, sample, why), 0) << why;
        ASSERT_NO_FATAL_FAILURE(nameTheConnectionInTheSession());
        setDeployMessageFP(&goOn);
    }

    // A reader extension whose reference names the connection by id.
    TRepSessionExtension* readerNaming(const TRepConnection& named) {
        auto* extension = new TRepSessionExtension;
        extension->changeReposit(&src);
        extension->setExtnType(TRepSessionExtension::kReader, 0);
        extension->setSessWidgInstId(1);
        extension->setExtnId(1);
        extension->setWidgetType(1);
        TRepCnxRef* reference = extension->createCnxRef();
        reference->setConnectionNumber(1);
        reference->setReferenceLevel(TRepCnxRef::kSourceLevel);
        reference->setConnectionId(named.getObjectId());
        extension->addCnxRef(reference);
        return extension;
    }

    // The sample's session reads and writes through the folder-less connection, which it took by
    // default as it was opened and saved; the worklet's instance of it overrides its reader with
    // the same connection, named by id.
    void nameTheConnectionInTheSession() {
        TWorkflow* worklet = nullptr;
        for (TRepositObject* object : sample.made) {
            if (auto* c = dynamic_cast<TRepConnection*>(object)) connection = c;
            if (auto* s = dynamic_cast<TSessionTask*>(object); s != nullptr && s->getName() == u"s_m_orders")
                session = s;
            if (auto* w = dynamic_cast<TWorkflow*>(object); w != nullptr && w->getObjectType() == 70)
                worklet = w;
        }
        ASSERT_NE(connection, nullptr);
        ASSERT_NE(session, nullptr);
        ASSERT_NE(worklet, nullptr);
        ASSERT_EQ(worklet->getTaskInstances().entries(), 1u);
        auto* placed = dynamic_cast<TSessionInstance*>(worklet->getTaskInstances()[0]);
        ASSERT_NE(placed, nullptr);
        placed->addExtension(readerNaming(*connection));
        ASSERT_EQ(src.updateTask(worklet), 0);
    }

    // The connection ids the extensions' references name.
    static std::vector<uint32_t> namedConnections(RWTPtrSortedVector<TRepSessionExtension>& extensions) {
        std::vector<uint32_t> ids;
        for (TRepSessionExtension* extension : extensions)
            for (TRepCnxRef* reference : *extension->getCnxRefs())
                ids.push_back(reference->getConnectionId());
        return ids;
    }

    // The connections that the deployed session s_m_orders names (its reader at the qualifier, the
    // source's reader that follows it, its writer), then those its instance in the deployed
    // worklet names (the reader it overrides), as the target fetches them.
    std::vector<uint32_t> connectionsOfTheDeployedSession(uint32_t folder) {
        tgt.setProjId(folder);
        TFolderCacheManager fresh(&tgt, folder, 0);
        if (fresh.connect() != 0) return {};
        const unsigned id = fresh.getTaskId(u"s_m_orders", session->getObjectType(), 0);
        auto* fetched = id == 0 ? nullptr : dynamic_cast<TSessionTask*>(fresh.getTask(id, 0, 0, 0, 1, 1, 0));
        if (fetched == nullptr) return {};
        std::vector<uint32_t> ids = namedConnections(fetched->getSessionExtensions());
        const unsigned workletId = fresh.getWorkletId(u"wl_orders", 0);
        auto* flow = dynamic_cast<TWorkflow*>(workletId == 0 ? nullptr
                                                             : fresh.getWorklet(workletId, 0, 0, 0, 1, 1, 0));
        if (flow == nullptr || flow->getTaskInstances().entries() != 1) return {};
        auto* placed = dynamic_cast<TSessionInstance*>(flow->getTaskInstances()[0]);
        if (placed == nullptr) return {};
        for (uint32_t named : namedConnections(placed->getExtensions())) ids.push_back(named);
        return ids;
    }

    // Every connection the target keeps under the name: (id, subtype).
    std::vector<std::pair<uint32_t, uint32_t>> targetConnections(const QvUString& name) {
        RWTPtrOrderedVector<TObject> kept;
        EXPECT_EQ(tgt.listKeptConnections(kept), 0);
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (TObject* o : kept)
            if (auto* c = dynamic_cast<TRepConnection*>(o); c != nullptr && c->getName() == name)
                out.emplace_back(c->getObjectId(), c->getObjectSubType());
        kept.clearAndDestroy();
        return out;
    }

    // A connection of the target's own by the sample's name, saved there before the deployment.
    uint32_t connectionInTheTarget(uint32_t subtype) {
        TRepConnection own;
        own.changeReposit(&tgt);
        own.setObjectType(connection->getObjectType());
        own.setSubType(subtype);
        own.setName(connection->getName());
        own.setUserName(u"elsewhere");
        own.setConnectionId(500);
        EXPECT_EQ(tgt.insertConnection(&own, 0), 0);
        return own.getObjectId();
    }
    void TearDown() override { setDeployMessageFP(nullptr); }

    // Deploys the sample folder; the folder's id in the target, 0 when it did not arrive.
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

    NRTS registry;  // outlives the hosts that borrow it
    TRefRepository src{u"Source"};
    TRefRepository tgt{u"Target"};
    SampleFolder sample;
    TRepConnection* connection = nullptr;  // the sample's, held by the source
    TSessionTask* session = nullptr;       // s_m_orders, the sample's
};

TEST_F(DepCarryTest, EveryObjectOfTheFolderIsFetchedInTheTargetUnderItsNewIdAndIsWhatWasSaved) {
    RefAssertScope assertions;
    const uint32_t folder = deploy();
    ASSERT_NE(folder, 0u);
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    tgt.setProjId(folder);
    TFolderCacheManager fresh(&tgt, folder, 0);
    ASSERT_EQ(fresh.connect(), 0);
    size_t compared = 0;
    for (TRepositObject* original : sample.made) {
        // A connection is the repository's, not the folder's: the tests below follow it.
        if (dynamic_cast<const TRepConnection*>(original) != nullptr) continue;
        SCOPED_TRACE(original->getDispName().toUtf8());
        if (const auto* config = dynamic_cast<const TSessionConfig*>(original)) {
            // The folder's default configuration arrives as the target folder's default, under the
            // target's own id.
            unsigned id = 0, spare = 0, spare2 = 0;
            ASSERT_EQ(tgt.getDefaultSessionConfigId(folder, id, spare, spare2), 0);
            EXPECT_EQ(id, storedId(tgt, folder, 72, config->getName()));
            EXPECT_GE(id, 1000u);
            TRepositObject* fetched = nullptr;
            ASSERT_EQ(tgt.fetchSessionConfig(folder, id, 72, 0, 0, fetched, static_cast<eQVShortCutMode>(3)),
                      0);
            std::unique_ptr<TRepositObject> copy(fetched);
            int compatible = 0;
            EXPECT_TRUE(copy != nullptr && original->isIdentical(copy.get(), compatible));
            ++compared;
            continue;
        }
        TRepositObject* copy = fetchSampleCounterpart(fresh, original);
        if (copy == nullptr) {
            ADD_FAILURE() << "not found or not fetched in the target";
            continue;
        }
        ++compared;
        // The target's id is the one the deployment's id maps hold for the original's.
        EXPECT_NE(copy->getObjectId(), 0u);
        if (const auto* mapping = dynamic_cast<const TLoaderMapping*>(original);
            mapping != nullptr && dynamic_cast<const TMappletWidget*>(original) == nullptr) {
            const std::string shape = mappingShape(src, *mapping);
            EXPECT_NE(shape.find("->"), std::string::npos) << shape;
            EXPECT_EQ(mappingShape(tgt, *dynamic_cast<const TLoaderMapping*>(copy)), shape);
            // The transformations only the mapping holds have new ids too: none keeps a source id
            // that could name another object in the target.
            for (const TWidgetInstance* instance :
                 dynamic_cast<const TLoaderMapping*>(copy)->getWidgetInstances())
                if (const auto* held = dynamic_cast<const TRepWidget*>(instance->getWidget());
                    held != nullptr && !held->isReusable())
                    EXPECT_GE(held->getObjectId(), 1000u) << instance->getInstanceName().toUtf8();
            continue;
        }
        if (auto* session = dynamic_cast<TSessionTask*>(original)) {
            // As the save-and-fetch check compares a session read back: all but its second name.
            auto* fetched = dynamic_cast<TSessionTask*>(copy);
            ASSERT_NE(fetched, nullptr);
            int sameKind = 0, identical = 1;
            EXPECT_EQ(session->TRepTask::isIdentical(fetched, sameKind), 1);
            EXPECT_EQ(TSessionTask::areSessWidgInstancesIdentical(
                          session->getSessWidgetInstances(), fetched->getSessWidgetInstances(), identical),
                      1);
            // It runs the deployed mapping, under that mapping's new id.
            EXPECT_EQ(
                fetched->getMappingId(),
                storedId(tgt, folder, 21, QvUString(storedName(src, 21, session->getMappingId()).c_str())));
            EXPECT_NE(fetched->getMappingId(), 0u);
            continue;
        }
        int compatible = 0;
        if (auto* saved = dynamic_cast<TWorkflow*>(original)) {
            // A workflow's identity includes the repository it lives in; in another repository its
            // task data must be the same.
            EXPECT_EQ(saved->TRepTask::isIdentical(copy, compatible), 1);
        } else {
            EXPECT_TRUE(original->isIdentical(copy, compatible));
        }
        if (const auto* flow = dynamic_cast<const TWorkflow*>(copy)) {
            // What each instance runs and the scheduler: the deployed ones, by their new ids.
            const auto* saved = dynamic_cast<const TWorkflow*>(original);
            ASSERT_EQ(flow->getTaskInstances().entries(), saved->getTaskInstances().entries());
            for (size_t i = 0; i < flow->getTaskInstances().entries(); ++i) {
                const TTaskInstance* was = saved->getTaskInstances()[i];
                const TTaskInstance* now = flow->getTaskInstances()[i];
                const uint32_t type = was->getTaskType();
                EXPECT_EQ(storedName(tgt, type, now->getTaskId()), storedName(src, type, was->getTaskId()));
                // A task the workflow owns has no name of its own in the folder: its row travels.
                if (was->getTask() != nullptr && was->getTask()->isReusable() == 0)
                    EXPECT_EQ(taskRows(tgt, now->getTaskId()), 1);
                else
                    EXPECT_NE(storedName(tgt, type, now->getTaskId()), "");
            }
            if (saved->m_schedulerId != 0) {
                const TRepScheduler* scheduler = fresh.getScheduler(flow->m_schedulerId, 0, 0, 0, 1, 1);
                EXPECT_TRUE(scheduler != nullptr && scheduler->getDispName() == QvUString(u"sch_orders"));
            }
        }
    }
    EXPECT_EQ(compared, sample.made.size() - 1);
    // Each object is found under the id the deployment's maps give its source id, one of the
    // target's own.
    for (TRepositObject* original : sample.made) {
        if (dynamic_cast<const TRepConnection*>(original) != nullptr) continue;
        const uint32_t type = original->getObjectType();
        const int64_t sequence = type == 1                                ? 1
                                 : type == 2                              ? 4
                                 : type == 21                             ? 12
                                 : type == 69                             ? 47
                                 : type == 68 || type == 70 || type == 71 ? 42
                                                                          : 28;
        int64_t mapped = 0;
        tgt.store().exec("SELECT NEW_ID FROM REF_DEPLOY_ID_MAP WHERE SEQ_TYPE = ? AND OLD_ID = ?",
                         {sequence, int64_t{original->getObjectId()}},
                         [&mapped](const RefSqlRow& row) { mapped = std::get<int64_t>(row[0]); });
        const QvUString name = original->getDispName();
        EXPECT_GE(mapped, 1000) << name.toUtf8();
        EXPECT_EQ(storedId(tgt, folder, type, name), mapped) << name.toUtf8();
    }
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

TEST_F(DepCarryTest, TheConnectionTheSessionNamesArrivesAndTheSessionNamesItThere) {
    RefAssertScope assertions;
    const uint32_t folder = deploy();
    ASSERT_NE(folder, 0u);
    unsigned id = 0;
    ASSERT_EQ(tgt.findConnectionId(u"Conn_Orders", connection->getObjectType(), id), 0);
    // A new id of the target's own, its row among the target's connections.
    EXPECT_GE(id, 1000u);
    int64_t rows = 0;
    tgt.store().exec("SELECT COUNT(*) FROM OPB_CNX WHERE OBJECT_ID = ? AND OBJECT_NAME = 'Conn_Orders'",
                     {int64_t{id}}, [&rows](const RefSqlRow& row) { rows = std::get<int64_t>(row[0]); });
    EXPECT_EQ(rows, 1);
    TRepConnection* fetched = nullptr;
    ASSERT_EQ(tgt.fetchConnection(id, fetched), 0);
    ASSERT_NE(fetched, nullptr);
    std::unique_ptr<TRepConnection> owned(fetched);
    int identical = 0;
    EXPECT_EQ(connection->isIdentical(fetched, identical), 1);
    EXPECT_EQ(fetched->getConnectString(), QvUString(u"orders_db"));
    EXPECT_EQ(connectionsOfTheDeployedSession(folder), (std::vector<uint32_t>{id, id, id, id}));
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// A same-named connection of the same kind in the target is the one the session names there, and
// nothing is copied.
TEST_F(DepCarryTest, ASameNamedConnectionOfTheSameKindInTheTargetIsTheOneTheSessionNames) {
    RefAssertScope assertions;
    const uint32_t existing = connectionInTheTarget(connection->getObjectSubType());
    const uint32_t folder = deploy();
    ASSERT_NE(folder, 0u);
    EXPECT_EQ(targetConnections(u"Conn_Orders"),
              (std::vector<std::pair<uint32_t, uint32_t>>{{existing, connection->getObjectSubType()}}));
    EXPECT_EQ(connectionsOfTheDeployedSession(folder),
              (std::vector<uint32_t>{existing, existing, existing, existing}));
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

TEST_F(DepCarryTest, AConnectionOfAnotherSubtypeByTheSameNameMakesTheCopyTakeANewName) {
    RefAssertScope assertions;
    const uint32_t other = connection->getObjectSubType() + 1;
    const uint32_t existing = connectionInTheTarget(other);
    const uint32_t folder = deploy();
    ASSERT_NE(folder, 0u);
    EXPECT_EQ(targetConnections(u"Conn_Orders"),
              (std::vector<std::pair<uint32_t, uint32_t>>{{existing, other}}));
    const auto renamed = targetConnections(u"Conn_Orders1");
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(renamed[0].second, connection->getObjectSubType());
    EXPECT_NE(renamed[0].first, existing);
    EXPECT_EQ(
        connectionsOfTheDeployedSession(folder),
        (std::vector<uint32_t>{renamed[0].first, renamed[0].first, renamed[0].first, renamed[0].first}));
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

TEST_F(DepCarryTest, AFailedDeploymentCarriesNothing) {
    // The maps are kept last, inside the target's work: refused, nothing of the folder stays.
    tgt.deployData().results["storeIdMaps"] = -1;
    tgt.deployData().errText = u"no room";
    TDeployManager manager;
    EXPECT_EQ(manager.copyObject(9, 0, 1, sample.folderId, &src, &tgt, 0), -1);
    for (const char* sql : {"SELECT COUNT(*) FROM REF_OBJECT_NAME", "SELECT COUNT(*) FROM REF_ARCHIVE",
                            "SELECT COUNT(*) FROM OPB_SRC", "SELECT COUNT(*) FROM OPB_SUBJECT"}) {
        int64_t count = -1;
        tgt.store().exec(sql, {}, [&count](const RefSqlRow& row) { count = std::get<int64_t>(row[0]); });
        EXPECT_EQ(count, 0) << sql;
    }
}

// One deployment manager run twice, into two repositories in turn: the second deployment carries
// the folder as whole as the first, or is refused with a message; it never answers 0 over less.
TEST_F(DepCarryTest, AManagerRunTwiceDeploysWholeTheSecondTimeOrRefusesWithAMessage) {
    RefAssertScope assertions;
    TRefRepository second{u"Second"};
    ASSERT_EQ(second.open("", 4, &registry), 0);
    second.getUser()->addGroup(new TRepGroup(1, u"Administrators"));
    second.deployData().useStore = 1;
    second.useSequences(1000);
    // The names of the objects each repository keeps in folder Sales, read from its stored rows.
    auto names = [](TRefRepository& rep) {
        std::vector<std::string> found;
        rep.store().exec("SELECT NAME FROM REF_OBJECT_NAME ORDER BY OBJECT_TYPE, NAME", {},
                         [&found](const RefSqlRow& row) { found.push_back(std::get<std::string>(row[0])); });
        return found;
    };
    TDeployManager manager;
    TRefRepository* into[2] = {&tgt, &second};
    int answers[2] = {-2, -2};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        answers[round] = manager.copyObject(9, 0, 1, sample.folderId, &src, into[round], 0);
        uint32_t folder = 0;
        int found = 0;
        std::unique_ptr<TDeployTableAccess> access(into[round]->getDeployTableAccess());
        ASSERT_NE(access, nullptr);
        if (answers[round] == 0) {
            EXPECT_EQ(access->findFolderByName(u"Sales", 0, QvUString(), folder, found), 0);
            EXPECT_EQ(found, 1);
        }
    }
    ASSERT_EQ(answers[0], 0) << manager.getAppErrMsg().toUtf8();
    const std::vector<std::string> first = names(tgt);
    ASSERT_FALSE(first.empty());
    if (answers[1] == 0) {
        EXPECT_EQ(names(second), first);
    } else {
        EXPECT_FALSE(manager.getAppErrMsg().isEmpty());
        EXPECT_TRUE(names(second).empty());
    }
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

}  // namespace depcarry_test
