// The reference host's dependency graphs: from scripted tables, and for kept objects from the rows
// each save wrote of what the object uses.

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "reposit/cache/foldcache.h"
#include "reposit/compare/cmpmgr.h"
#include "reposit/copy/rescflts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/deployment/treplabl.h"
#include "reposit/deployment/trepqry.h"
#include "reposit/dimensional_erp/tsapfuncimpl.h"
#include "reposit/export/depblder.h"
#include "reposit/export/depndcy.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapfet.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/robjects.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/evalobj.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refarchive.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"

int TRefRepository::buildDepGraph(RWTPtrOrderedVector<TDependency>& list, TDepConfig* config,
                                  TDepGraph* graph, int flag) {
    return hostCall("buildDepGraph", {refArg(list), refArg(config), refArg(graph), refArg(flag)});
}

int TRefRepository::buildDownwardDependency(RWTPtrOrderedVector<TDependency>& list, TDepConfig* config,
                                            TDepGraph* graph, int flag) {
    return hostCall("buildDownwardDependency", {refArg(list), refArg(config), refArg(graph), refArg(flag)});
}

namespace {

// A new record of like's class naming the row.
TDependency* refGraphRecord(const TDependency* like, const TRefRepository::GraphRow& row) {
    auto* record = dynamic_cast<TDependency*>(like->GetRuntimeClass()->CreateObject());
    if (record == nullptr) return nullptr;
    record->setFolderId(row.folder);
    record->setObjectType(row.type);
    record->setObjectId(row.id);
    record->setVersionNumber(row.version);
    record->setObjectName(row.name);
    record->setIsReusable(row.reusable);
    return record;
}

bool refGraphRowIs(const TRefRepository::GraphRow& row, const TDependency* record) {
    return row.folder == record->getFolderId() && row.type == record->getObjectType() &&
           row.id == record->getObjectId();
}

// Adds record below parent (a root for null); the record the graph holds afterwards. A record the
// graph did not take is deleted.
TDependency* refGraphAdd(TDepGraph* graph, TDependency* record, const TDependency* parent) {
    if (graph->addObject(record, parent) != 0) {
        return nullptr;
    }
    TDependency* held = graph->findObject(record);
    if (held != record) delete record;
    return held;
}

}  // namespace

void TRefRepository::fillScriptedGraph(RWTPtrOrderedVector<TDependency>& list, TDepGraph* graph) {
    std::vector<TDependency*> pending;
    for (TDependency* listed : list) {
        // A repository-wide object (a connection, a server) lives in no folder, and every node of
        // a dependency graph hangs below its folder: such a record has no place in the graph.
        if (listed == nullptr || listed->getFolderId() == 0) continue;
        TDependency* held = graph->findObject(listed);
        if (held == nullptr && graph->addObject(listed, nullptr) == 0) held = graph->findObject(listed);
        if (held != nullptr) pending.push_back(held);
    }
    std::set<std::tuple<unsigned, unsigned, unsigned>> expanded;
    while (!pending.empty()) {
        TDependency* parent = pending.back();
        pending.pop_back();
        if (!expanded.insert({parent->getFolderId(), parent->getObjectType(), parent->getObjectId()}).second)
            continue;
        for (const auto& [from, to] : m_dependencyEdges) {
            if (!refGraphRowIs(from, parent)) continue;
            TDependency* child = refGraphRecord(parent, to);
            if (child == nullptr) continue;
            if (TDependency* held = refGraphAdd(graph, child, parent)) pending.push_back(held);
        }
        if (!m_keepsObjects || parent->getFolderId() == 0) continue;
        for (const GraphRow& row : storedDependencies(*parent)) {
            TDependency* child = refGraphRecord(parent, row);
            if (child == nullptr) continue;
            // The object may be in the graph already under another version (a listed record
            // carries 0, which stands for any): that node is the one used.
            const uint32_t version = child->getVersionNumber();
            child->setVersionNumber(0);
            if (graph->findObject(child) == nullptr) child->setVersionNumber(version);
            if (TDependency* held = refGraphAdd(graph, child, parent)) pending.push_back(held);
        }
    }
}

// What an object saved without dependency rows uses, read from the object itself.
static std::vector<TRefRepository::GraphRow> refDecodedDependencies(TRefRepository& host,
                                                                    const TDependency& record) {
    std::vector<TRefRepository::GraphRow> rows;
    const unsigned folderId = record.getFolderId();
    const unsigned type = record.getObjectType();
    const unsigned id = record.getObjectId();
    // Each object is read into a cache of its own: a session read deep
    // expands its mapping in the cache it is read into, and that mapping would then name its
    // mapplet's parts instead of the mapplet.
    auto cache = std::make_unique<TFolderCacheManager>(&host, folderId, 0);
    if (cache->connect() != 0) return rows;
    TRepositObject* object = nullptr;
    switch (type) {
        case 21:
            object = cache->getMapping(id, 0, 0, 0, 1, 1);
            break;
        case 44:
            object = cache->getMapplet(id, 0, 0, 0, 1, 1);
            if (object == nullptr) object = cache->getMappletFromMappingId(id, 0, 0, 0, 1, 1);
            break;
        case 68:
            // Read deep: only a whole session names its mapping.
            object = cache->getTask(id, 0, 0, 0, 1, 1, 1);
            break;
        case 70:
            object = cache->getWorklet(id, 0, 0, 0, 1, 1, 0);
            break;
        case 71:
            object = cache->getWorkflow(id, 0, 0, 0, 1, 1, 1);
            break;
        default:
            return rows;
    }
    if (object == nullptr || TDependencyBuilder::canBuildDependencyFromInMemObject(type) == 0) return rows;
    TDepedencycollector collector;
    collector.setOptions(TDependencyBuilder::getDependencyOptions(type));
    collector.setFilter(TDependencyBuilder::getDependencyFilter(type, 0));
    object->getDependents(&collector);
    for (size_t i = 0; i < collector.getNoChildren(); ++i) {
        TRepositObject* child = collector.getChildAt(i);
        // A task instance stands for its task; what is not reusable is part of its parent.
        if (auto* instance = dynamic_cast<TTaskInstance*>(child)) child = instance->getTask();
        if (child == nullptr || child->getShortcutObject() != nullptr || child->isReusable() == 0) continue;
        if (child->getSubjectId(1) != folderId) continue;
        TRefRepository::GraphRow row;
        row.folder = folderId;
        row.type = child->getObjectType();
        row.id = child->getObjectId();
        row.version = child->getVersionNumber(1);
        row.name = child->getDispName();
        rows.push_back(row);
    }
    return rows;
}

std::vector<TRefRepository::GraphRow> TRefRepository::storedDependencies(const TDependency& record) {
    std::vector<GraphRow> rows;
    const unsigned folderId = record.getFolderId();
    const unsigned type = record.getObjectType();
    const unsigned id = record.getObjectId();
    // Definitions, transformations, schedulers and configurations use nothing.
    if (type != 21 && type != 44 && type != 68 && type != 70 && type != 71) return rows;
    // The rows kept when the object was saved name what it uses; the object itself is read once,
    // by whoever asked for the graph.
    bool kept = false;
    const int rc = store().exec(
        "SELECT CHILD_TYPE, CHILD_ID, CHILD_VERSION, CHILD_NAME FROM REF_DEPENDENCY WHERE OBJECT_TYPE = ? "
        "AND OBJECT_ID = ? AND SUBJECT_ID = ? ORDER BY rowid",
        {int64_t{type}, int64_t{id}, int64_t{folderId}}, [&](const RefSqlRow& found) {
            kept = true;
            const auto childType = static_cast<unsigned>(std::get<int64_t>(found[0]));
            if (childType == 0) return;
            GraphRow row;
            row.folder = folderId;
            row.type = childType;
            row.id = static_cast<unsigned>(std::get<int64_t>(found[1]));
            row.version = static_cast<unsigned>(std::get<int64_t>(found[2]));
            row.name = QvUString(std::get<std::string>(found[3]).c_str());
            rows.push_back(row);
        });
    if (rc == 0 && kept) return rows;
    // Saved without them (or the rows could not be read): the object is read to name them.
    rows.clear();
    return refDecodedDependencies(*this, record);
}

int TRefRepository::buildDependencyGraph(RWTPtrOrderedVector<TDependency>& list, TDepConfig* config,
                                         TDepGraph* graph,
                                         RWTPtrOrderedVector<TDependencyMessage>* messages) {
    const int result =
        hostCall("buildDependencyGraph", {refArg(list), refArg(config), refArg(graph), refArg(messages)});
    if (result == 0 && graph != nullptr) fillScriptedGraph(list, graph);
    return result;
}

int TRefRepository::buildDependencyFromRepTables(RWTPtrOrderedVector<TDependency>& list, TDepConfig* config,
                                                 TDepGraph* graph, TDependencyBuilder* builder,
                                                 RWTPtrOrderedVector<TDependencyMessage>* messages) {
    const int result = hostCall("buildDependencyFromRepTables", {refArg(list), refArg(config), refArg(graph),
                                                                 refArg(builder), refArg(messages)});
    if (result == 0 && graph != nullptr) fillScriptedGraph(list, graph);
    return result;
}

int TRefRepository::buildNRParentGraph(RWTPtrOrderedVector<TDependency>& list, TDepGraph* graph,
                                       RWTPtrOrderedVector<TDependencyMessage>* messages) {
    const int result = hostCall("buildNRParentGraph", {refArg(list), refArg(graph), refArg(messages)});
    if (result != 0 || graph == nullptr) return result;
    for (TDependency* listed : list) {
        if (graph->findObject(listed) == nullptr && graph->addObject(listed, nullptr) != 0) return -1;

        const TDependency* below = graph->findObject(listed);
        for (const auto& [record, chain] : m_nrChains) {
            if (!refGraphRowIs(record, listed)) continue;
            for (const GraphRow& row : chain) {
                if (below == nullptr) break;
                TDependency* parent = refGraphRecord(listed, row);
                if (parent == nullptr) break;
                below = refGraphAdd(graph, parent, below);
            }
        }
    }
    return result;
}

int TRefRepository::fetchNRPath(TDependency* dependency, RWTPtrOrderedVector<TDependency>& out) {
    return hostCall("fetchNRPath", {refArg(dependency), refArg(out)});
}
