// In the mode that keeps objects, every writing operation of the reference host either keeps what
// it is given, so that a later read sees it, or refuses with a message saying the host does not
// keep that kind: none answers success over nothing done.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/tscheduler.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"

namespace {

struct Kept {
    NRTS registry;  // outlives the host that borrows it
    TRefRepository host{u"Writes"};
    SampleFolder folder;
    std::string why;
    int build() {
        if (host.open("", 1, &registry) != 0) {
            why = "opening the host";
            return -1;
        }
        if (buildSampleFolder(host, u"Sales", 0, folder, why) != 0) return -1;
        host.setProjId(folder.folderId);
        return 0;
    }
    template <class T>
    T* made(const char16_t* name) {
        for (TRepositObject* object : folder.made)
            if (auto* found = dynamic_cast<T*>(object);
                found != nullptr && found->getDispName() == QvUString(name))
                return found;
        ADD_FAILURE() << "the sample has no " << QvUString(name).toUtf8();
        return nullptr;
    }
    int64_t count(const std::string& sql, int64_t key) {
        int64_t n = -1;
        EXPECT_EQ(
            host.store().exec(sql, {key}, [&n](const RefSqlRow& row) { n = std::get<int64_t>(row[0]); }), 0)
            << sql;
        return n;
    }
    unsigned widgetId(const QvUString& name, unsigned type) {
        unsigned id = 0, spare = 0, spare2 = 0;
        QvUString text;
        EXPECT_EQ(host.findWidgetId(name, type, id, spare, spare2, text, 0, 0, 0), 0);
        return id;
    }
    // The transformation stored under id, read afresh; null when none is.
    std::unique_ptr<TRepTable> widget(unsigned id) {
        TRepTable* out = nullptr;
        if (host.fetchWidget(id, 0, 0, out, static_cast<eQVShortCutMode>(3), 0, 0) != 0) out = nullptr;
        return std::unique_ptr<TRepTable>(out);
    }
    std::unique_ptr<TRepConnection> connection(unsigned id) {
        TRepConnection* out = nullptr;
        if (host.fetchConnection(id, out) != 0) out = nullptr;
        return std::unique_ptr<TRepConnection>(out);
    }
    std::unique_ptr<TRepositObject> scheduler(unsigned id) {
        TRepositObject* out = nullptr;
        if (host.fetchScheduler(folder.folderId, id, 0, 0, out, static_cast<eQVShortCutMode>(3)) != 0)
            out = nullptr;
        return std::unique_ptr<TRepositObject>(out);
    }
    std::unique_ptr<TRepositObject> config(unsigned id) {
        TRepositObject* out = nullptr;
        if (host.fetchSessionConfig(folder.folderId, id, 72, 0, 0, out, static_cast<eQVShortCutMode>(3)) != 0)
            out = nullptr;
        return std::unique_ptr<TRepositObject>(out);
    }
};

// A shortcut in the sample folder to its target ORDERS_OUT.
TRepShortCut shortcutToTarget(Kept& kept, const char16_t* name) {
    TRepShortCut shortcut;
    const TRepTarget* target = kept.made<TRepTarget>(u"ORDERS_OUT");
    shortcut.m_objectId = target != nullptr ? target->getObjectId() : 0;
    shortcut.m_shortcutType = 2;
    shortcut.m_subjectId = kept.folder.folderId;
    shortcut.m_name = name;
    return shortcut;
}

struct WriteCase {
    const char* op;
    // Calls the operation; its answer.
    std::function<int(Kept&)> call;
    // For a kind the host keeps: what a fresh read shows afterwards. Null for a refused kind.
    std::function<void(Kept&)> seen;
};

const char* const kShortcutRows =
    "SELECT COUNT(*) FROM OPB_SHORTCUT WHERE OBJECT_ID = ? AND SHORTCUT_NAME = ";

std::vector<WriteCase> writeCases() {
    std::vector<WriteCase> cases = {
        {"updateDBD",
         [](Kept& k) {
             TRepDBD* dbd = k.made<TRepSource>(u"ORDERS") ? k.made<TRepSource>(u"ORDERS")->getDBD() : nullptr;
             if (dbd == nullptr || dbd->getSource() == nullptr) return -2;
             dbd->getSource()->setName(u"ORDERS_RENAMED");
             return k.host.updateDBD(dbd);
         },
         [](Kept& k) {
             const TRepSource* source = k.made<TRepSource>(u"ORDERS_RENAMED");
             ASSERT_NE(source, nullptr);
             unsigned id = 0, spare = 0, spare2 = 0;
             QvUString text;
             EXPECT_EQ(k.host.findSourceId(u"ORDERS_RENAMED", source->getDBD()->getName(), id, spare, spare2,
                                           text, 0, 0, 0),
                       0);
             EXPECT_EQ(id, source->getObjectId());
             id = 0;
             EXPECT_EQ(k.host.findSourceId(u"ORDERS", source->getDBD()->getName(), id, spare, spare2, text, 0,
                                           0, 0),
                       0);
             EXPECT_EQ(id, 0u);
         }},
        {"updateConnection",
         [](Kept& k) {
             TRepConnection* connection = k.made<TRepConnection>(u"Conn_Orders");
             if (connection == nullptr) return -2;
             connection->setName(u"Conn_Renamed");
             return k.host.updateConnection(connection, QvUString());
         },
         [](Kept& k) {
             const TRepConnection* saved = k.made<TRepConnection>(u"Conn_Renamed");
             ASSERT_NE(saved, nullptr);
             const std::unique_ptr<TRepConnection> read = k.connection(saved->getObjectId());
             ASSERT_NE(read, nullptr);
             EXPECT_EQ(read->getName(), QvUString(u"Conn_Renamed"));
             unsigned id = 0;
             EXPECT_EQ(k.host.findConnectionId(u"Conn_Renamed", saved->getObjectType(), id), 0);
             EXPECT_EQ(id, saved->getObjectId());
         }},
        {"updateWidgets",
         [](Kept& k) {
             TRepWidget* widget = k.made<TRepWidget>(u"EXP_TOTAL");
             if (widget == nullptr) return -2;
             widget->setName(u"EXP_RENAMED");
             RWTPtrOrderedVector<TRepWidget> widgets;
             widgets.append(widget);
             const int rc = k.host.updateWidgets(widgets);
             widgets.clear();
             return rc;
         },
         [](Kept& k) {
             const TRepWidget* saved = k.made<TRepWidget>(u"EXP_RENAMED");
             ASSERT_NE(saved, nullptr);
             EXPECT_EQ(k.widgetId(u"EXP_RENAMED", saved->getObjectType()), saved->getObjectId());
             EXPECT_EQ(k.widgetId(u"EXP_TOTAL", saved->getObjectType()), 0u);
             const std::unique_ptr<TRepTable> read = k.widget(saved->getObjectId());
             ASSERT_NE(read, nullptr);
             EXPECT_EQ(read->getDispName(), QvUString(u"EXP_RENAMED"));
         }},
        {"updateShortCut",
         [](Kept& k) {
             TRepShortCut shortcut = shortcutToTarget(k, u"SC_OUT");
             if (k.host.insertShortCut(&shortcut, 0, 0) != 0) return -2;
             shortcut.m_name = u"SC_OUT_RENAMED";
             return k.host.updateShortCut(&shortcut, 0, 0);
         },
         [](Kept& k) {
             const int64_t target = k.made<TRepTarget>(u"ORDERS_OUT")->getObjectId();
             EXPECT_EQ(k.count(std::string(kShortcutRows) + "'SC_OUT_RENAMED'", target), 1);
             EXPECT_EQ(k.count(std::string(kShortcutRows) + "'SC_OUT'", target), 0);
         }},
        {"deleteShortCut",
         [](Kept& k) {
             TRepShortCut shortcut = shortcutToTarget(k, u"SC_OUT");
             if (k.host.insertShortCut(&shortcut, 0, 0) != 0) return -2;
             return k.host.deleteShortCut(&shortcut, 0);
         },
         [](Kept& k) {
             const int64_t target = k.made<TRepTarget>(u"ORDERS_OUT")->getObjectId();
             EXPECT_EQ(k.count(std::string(kShortcutRows) + "'SC_OUT'", target), 0);
         }},
        {"deleteWidget",
         [](Kept& k) {
             TRepWidget* widget = k.made<TRepWidget>(u"EXP_TOTAL");
             return widget != nullptr ? k.host.deleteWidget(widget, 0) : -2;
         },
         [](Kept& k) {
             const TRepWidget* gone = k.made<TRepWidget>(u"EXP_TOTAL");
             ASSERT_NE(gone, nullptr);
             EXPECT_EQ(k.widget(gone->getObjectId()), nullptr);
             EXPECT_EQ(k.widgetId(u"EXP_TOTAL", gone->getObjectType()), 0u);
             EXPECT_EQ(k.count("SELECT COUNT(*) FROM OPB_WIDGET WHERE WIDGET_ID = ?", gone->getObjectId()),
                       0);
             EXPECT_EQ(
                 k.count("SELECT COUNT(*) FROM OPB_WIDGET_FIELD WHERE WIDGET_ID = ?", gone->getObjectId()),
                 0);
         }},
        {"deleteMapplet",
         [](Kept& k) {
             auto* mapplet = k.made<TMappletWidget>(u"MPLT_CLEAN");
             return mapplet != nullptr ? k.host.deleteMapplet(mapplet, 0) : -2;
         },
         [](Kept& k) {
             const auto* gone = k.made<TMappletWidget>(u"MPLT_CLEAN");
             ASSERT_NE(gone, nullptr);
             EXPECT_EQ(k.widget(gone->getObjectId()), nullptr);
             EXPECT_EQ(k.widgetId(u"MPLT_CLEAN", gone->getObjectType()), 0u);
             EXPECT_EQ(k.count("SELECT COUNT(*) FROM OPB_WIDGET WHERE WIDGET_ID = ?", gone->getObjectId()),
                       0);
             EXPECT_EQ(
                 k.count("SELECT COUNT(*) FROM OPB_MAPPING WHERE REF_WIDGET_ID = ?", gone->getObjectId()), 0);
         }},
        {"deleteConnection",
         [](Kept& k) {
             TRepConnection* connection = k.made<TRepConnection>(u"Conn_Orders");
             return connection != nullptr ? k.host.deleteConnection(connection, 0) : -2;
         },
         [](Kept& k) {
             const TRepConnection* gone = k.made<TRepConnection>(u"Conn_Orders");
             ASSERT_NE(gone, nullptr);
             EXPECT_EQ(k.connection(gone->getObjectId()), nullptr);
             unsigned id = 0;
             EXPECT_EQ(k.host.findConnectionId(u"Conn_Orders", gone->getObjectType(), id), 0);
             EXPECT_EQ(id, 0u);
             EXPECT_EQ(k.count("SELECT COUNT(*) FROM OPB_CNX WHERE OBJECT_ID = ?", gone->getObjectId()), 0);
         }},
        {"deleteScheduler",
         [](Kept& k) {
             auto* scheduler = k.made<TRepScheduler>(u"sch_orders");
             return scheduler != nullptr ? k.host.deleteScheduler(scheduler, 0) : -2;
         },
         [](Kept& k) {
             const auto* gone = k.made<TRepScheduler>(u"sch_orders");
             ASSERT_NE(gone, nullptr);
             EXPECT_EQ(k.scheduler(gone->getObjectId()), nullptr);
             EXPECT_EQ(
                 k.count("SELECT COUNT(*) FROM OPB_SCHEDULER WHERE SCHEDULER_ID = ?", gone->getObjectId()),
                 0);
         }},
        {"deleteSessionConfig",
         [](Kept& k) {
             auto* config = k.made<TSessionConfig>(u"default_session_config");
             return config != nullptr ? k.host.deleteSessionConfig(config, 0) : -2;
         },
         [](Kept& k) {
             const auto* gone = k.made<TSessionConfig>(u"default_session_config");
             ASSERT_NE(gone, nullptr);
             EXPECT_EQ(k.config(gone->getObjectId()), nullptr);
             unsigned id = 0, spare = 0, spare2 = 0;
             EXPECT_EQ(k.host.getDefaultSessionConfigId(k.folder.folderId, id, spare, spare2), 0);
             EXPECT_NE(id, gone->getObjectId());
             EXPECT_EQ(
                 k.count("SELECT COUNT(*) FROM OPB_SESSION_CONFIG WHERE CONFIG_ID = ?", gone->getObjectId()),
                 0);
         }},
        {"deleteDBD",
         [](Kept& k) {
             TRepSource* source = k.made<TRepSource>(u"ORDERS_FILE");
             return source != nullptr && source->getDBD() != nullptr ? k.host.deleteDBD(source->getDBD(), 0)
                                                                     : -2;
         },
         [](Kept& k) {
             const TRepSource* gone = k.made<TRepSource>(u"ORDERS_FILE");
             ASSERT_NE(gone, nullptr);
             unsigned id = 0, spare = 0, spare2 = 0;
             QvUString text;
             EXPECT_EQ(k.host.findSourceId(u"ORDERS_FILE", gone->getDBD()->getName(), id, spare, spare2, text,
                                           0, 0, 0),
                       0);
             EXPECT_EQ(id, 0u);
             EXPECT_EQ(k.host.sourceExists(gone->getObjectId(), 0, 0), 0);
             EXPECT_EQ(k.count("SELECT COUNT(*) FROM OPB_SRC WHERE SRC_ID = ?", gone->getObjectId()), 0);
             EXPECT_EQ(k.count("SELECT COUNT(*) FROM OPB_DBD WHERE DBDID = ?", gone->getDBD()->getObjectId()),
                       0);
         }},
        {"deleteTarget",
         [](Kept& k) {
             TRepTarget* target = k.made<TRepTarget>(u"ORDERS_OUT");
             return target != nullptr ? k.host.deleteTarget(target, 0) : -2;
         },
         [](Kept& k) {
             const TRepTarget* gone = k.made<TRepTarget>(u"ORDERS_OUT");
             ASSERT_NE(gone, nullptr);
             unsigned id = 0, spare = 0, spare2 = 0;
             QvUString text;
             EXPECT_EQ(k.host.findTargetId(u"ORDERS_OUT", id, spare, spare2, text, 0, 0, 0), 0);
             EXPECT_EQ(id, 0u);
             EXPECT_EQ(k.host.targetExists(gone->getObjectId(), 0, 0), 0);
             EXPECT_EQ(k.count("SELECT COUNT(*) FROM OPB_TARG WHERE TARGET_ID = ?", gone->getObjectId()), 0);
             EXPECT_EQ(k.count("SELECT COUNT(*) FROM OPB_TARG_FLD WHERE TARGET_ID = ?", gone->getObjectId()),
                       0);
         }},
        {"insertTargetKeywords",
         [](Kept& k) {
             RWTValOrderedVector<QvUString> keywords;
             keywords.append(u"orders");
             return k.host.insertTargetKeywords(k.made<TRepTarget>(u"ORDERS_OUT")->getObjectId(), 1,
                                                keywords);
         },
         [](Kept& k) {
             EXPECT_EQ(k.host.storedKeywords(k.made<TRepTarget>(u"ORDERS_OUT")->getObjectId(), 1),
                       std::vector<QvUString>{QvUString(u"orders")});
         }},
        {"updateTargetKeywords",
         [](Kept& k) {
             RWTValOrderedVector<QvUString> keywords;
             keywords.append(u"orders");
             const unsigned id = k.made<TRepTarget>(u"ORDERS_OUT")->getObjectId();
             if (k.host.insertTargetKeywords(id, 1, keywords) != 0) return -2;
             keywords[0] = u"daily";
             return k.host.updateTargetKeywords(id, 1, keywords);
         },
         [](Kept& k) {
             EXPECT_EQ(k.host.storedKeywords(k.made<TRepTarget>(u"ORDERS_OUT")->getObjectId(), 1),
                       std::vector<QvUString>{QvUString(u"daily")});
         }},
        {"deleteTargetKeywords",
         [](Kept& k) {
             RWTValOrderedVector<QvUString> keywords;
             keywords.append(u"orders");
             const unsigned id = k.made<TRepTarget>(u"ORDERS_OUT")->getObjectId();
             if (k.host.insertTargetKeywords(id, 1, keywords) != 0) return -2;
             return k.host.deleteTargetKeywords(id, 1);
         },
         [](Kept& k) {
             EXPECT_TRUE(k.host.storedKeywords(k.made<TRepTarget>(u"ORDERS_OUT")->getObjectId(), 1).empty());
         }},
    };
    // The kinds the host does not keep: each is refused whatever it is given.
    const std::vector<std::pair<const char*, std::function<int(TRefRepository&)>>> refused = {
        {"insertServerObject", [](TRefRepository& h) { return h.insertServerObject(nullptr); }},
        {"updateServerObject", [](TRefRepository& h) { return h.updateServerObject(nullptr, 0); }},
        {"deleteServerObject", [](TRefRepository& h) { return h.deleteServerObject(nullptr, 0); }},
        {"insertServerNetwork", [](TRefRepository& h) { return h.insertServerNetwork(nullptr); }},
        {"updateServerNetwork", [](TRefRepository& h) { return h.updateServerNetwork(nullptr); }},
        {"deleteServerNetwork", [](TRefRepository& h) { return h.deleteServerNetwork(nullptr, 0); }},
        {"insertRepositoryInfo", [](TRefRepository& h) { return h.insertRepositoryInfo(nullptr); }},
        {"updateRepositoryInfo", [](TRefRepository& h) { return h.updateRepositoryInfo(nullptr); }},
        {"deleteRepositoryInfo", [](TRefRepository& h) { return h.deleteRepositoryInfo(u"Writes"); }},
        {"insertBusComponent", [](TRefRepository& h) { return h.insertBusComponent(nullptr); }},
        {"updateBusComponent", [](TRefRepository& h) { return h.updateBusComponent(nullptr); }},
        {"deleteBusComponent", [](TRefRepository& h) { return h.deleteBusComponent(nullptr); }},
        {"insertBCF", [](TRefRepository& h) { return h.insertBCF(nullptr, 0); }},
        {"updateBCF", [](TRefRepository& h) { return h.updateBCF(nullptr); }},
        {"deleteBCF", [](TRefRepository& h) { return h.deleteBCF(nullptr, 0, 0); }},
        {"insertSAPStructure", [](TRefRepository& h) { return h.insertSAPStructure(nullptr); }},
        {"insertSAPFunction", [](TRefRepository& h) { return h.insertSAPFunction(nullptr); }},
        {"saveProgramInfo", [](TRefRepository& h) { return h.saveProgramInfo(nullptr); }},
        {"updateProgramInfo", [](TRefRepository& h) { return h.updateProgramInfo(nullptr); }},
        {"saveMappingPart1", [](TRefRepository& h) { return h.saveMappingPart1(nullptr); }},
        {"saveMappingPart2", [](TRefRepository& h) { return h.saveMappingPart2(nullptr); }},
        {"saveYgExprList", [](TRefRepository& h) { return h.saveYgExprList(nullptr); }},
        {"saveYgExprList2", [](TRefRepository& h) { return h.saveYgExprList2(nullptr); }},
        {"setWorkflowDeleted", [](TRefRepository& h) { return h.setWorkflowDeleted(nullptr); }},
        {"insertSourceShortCut", [](TRefRepository& h) { return h.insertSourceShortCut(nullptr, 0, 0); }},
        {"updateSourceShortCut", [](TRefRepository& h) { return h.updateSourceShortCut(nullptr, 0, 0); }},
        {"updatePermissions",
         [](TRefRepository& h) {
             RWTPtrOrderedVector<TPermField> permissions;
             return h.updatePermissions(nullptr, permissions);
         }},
        {"updateObjectPermissions",
         [](TRefRepository& h) {
             RWTPtrOrderedVector<TPermField> permissions;
             return h.updateObjectPermissions(h.getUser(), nullptr, permissions);
         }},
        {"logWorkletStart", [](TRefRepository& h) { return h.logWorkletStart(nullptr); }},
        {"logTaskStart", [](TRefRepository& h) { return h.logTaskStart(nullptr); }},
        {"logWorkflowStart", [](TRefRepository& h) { return h.logWorkflowStart(nullptr); }},
        {"logSessWidgetEnd", [](TRefRepository& h) { return h.logSessWidgetEnd(nullptr); }},
        {"logSessionEnd", [](TRefRepository& h) { return h.logSessionEnd(nullptr); }},
        {"logWorkletEnd", [](TRefRepository& h) { return h.logWorkletEnd(nullptr); }},
        {"logTaskEnd", [](TRefRepository& h) { return h.logTaskEnd(nullptr); }},
        {"logWorkflowEnd", [](TRefRepository& h) { return h.logWorkflowEnd(nullptr); }},
    };
    for (const auto& [op, call] : refused)
        cases.push_back({op, [call = call](Kept& k) { return call(k.host); }, nullptr});
    return cases;
}

// Writing operations the host keeps with bodies of their own, which a save of the sample folder
// runs and its tests read back (SampleFolder, DepRowsTest), or which the versioning, label, query,
// ERP and deployment tests read back.
const std::set<std::string> kKeptElsewhere = {
    "insertFolder",
    "insertDBD",
    "insertTarget",
    "updateTarget",
    "insertMapping",
    "updateMapping",
    "insertWidget",
    "insertMapplet",
    "updateMapplet",
    "insertScheduler",
    "updateScheduler",
    "insertSessionConfig",
    "updateSessionConfig",
    "insertConnection",
    "insertTask",
    "updateTask",
    "insertShortCut",
    "insertEmptyVersion",
    "applyLabel",
    "refreshQueryCriteria",
    "insertSAPFunctionInstance",
    "saveSAPProgramFlow",
    "saveSAPInfoPart2",
    "saveSAPInfoPart3",
    "saveSAPInfoPart4",
    "deleteFolderContent",
};

// Operations whose names read as writes but that keep nothing: why each is not one.
const std::map<std::string, std::string> kNotWrites = {
    {"postFormattedMessage", "shows a message"},
    {"postDeleteObject", "told after a deletion the host has carried out"},
    {"postDeployProcessing", "told after a deployment, whose rows the table access wrote"},
    {"postDeployGroup", "told after a group's deployment"},
    {"copyObjectStep", "told which step of a copy runs"},
    {"setDeployFlag", "a mode of the handle"},
    {"setupMappingAttrValues", "fills attribute values in memory while a mapping is fetched"},
    {"reserveSequenceIds", "hands out ids"},
    {"createClientCompareObject", "makes an object in memory"},
    {"createCompareFetcher", "makes an object in memory"},
    {"createRepositoryObject", "makes an object in memory"},
    {"multiPreSaveCheck", "asks whether objects may be saved"},
};

// The text of a source file of the project.
std::string sourceText(const std::string& relative) {
    std::ifstream in(std::string(TEST_DATA_DIR) + "/../" + relative);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(HostWrites, EveryWritingOperationKeepsWhatItIsGivenOrRefusesTheKind) {
    for (const WriteCase& c : writeCases()) {
        SCOPED_TRACE(c.op);
        Kept kept;
        ASSERT_EQ(kept.build(), 0) << kept.why;
        kept.host.setAppErrorStr(QvUString());
        const int rc = c.call(kept);
        if (c.seen) {
            ASSERT_EQ(rc, 0) << kept.host.getAppErrorStr().toUtf8();
            c.seen(kept);
            continue;
        }
        EXPECT_EQ(rc, -1);
        const std::string why = kept.host.getAppErrorStr().toUtf8();
        EXPECT_NE(why.find("The reference host does not keep"), std::string::npos) << why;
        EXPECT_NE(why.find(c.op), std::string::npos) << why;
    }
}

// The list of writing operations is every operation of the repository's interface whose name says
// it writes, that the host supplies: each has a case above, is shown kept by another test, or is
// named as not a write with the reason.
TEST(HostWrites, TheCasesCoverEveryWritingOperationTheHostSupplies) {
    const std::string base = sourceText("../reposit/repository/repbase.h");
    const std::string host = sourceText("host/refrepository.h");
    ASSERT_FALSE(base.empty());
    ASSERT_FALSE(host.empty());
    const std::regex operation(R"(virtual\s+[\w:<>\*&\s]+?\b(\w+)\s*\()");
    const std::regex writing(
        "^(insert|update|delete|save|purge|set|apply|log|refresh|post|copy|create|mark|"
        "unDelete|remove|reserve|store|change|multiPreSave)",
        std::regex::icase);
    std::set<std::string> supplied;
    const std::regex overrides(R"(\b(\w+)\s*\([^;{]*\)\s*(const\s*)?override)");
    for (auto it = std::sregex_iterator(host.begin(), host.end(), overrides); it != std::sregex_iterator();
         ++it)
        supplied.insert((*it)[1]);
    std::set<std::string> covered;
    for (const WriteCase& c : writeCases()) covered.insert(c.op);
    size_t writes = 0;
    for (auto it = std::sregex_iterator(base.begin(), base.end(), operation); it != std::sregex_iterator();
         ++it) {
        const std::string name = (*it)[1];
        if (!std::regex_search(name, writing) || !supplied.count(name)) continue;
        ++writes;
        EXPECT_TRUE(covered.count(name) || kKeptElsewhere.count(name) || kNotWrites.count(name))
            << name << " writes, and neither a case nor a list names it";
    }
    EXPECT_GT(writes, 60u);
}
