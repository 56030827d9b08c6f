/*
 * Builds the graph of objects that depend on one another, taking what it can from the client's
 * folder caches and asking the repository for the rest. buildDependency tidies the caller's list
 * and then goes up or down as the configuration says: downward, the in-memory build fills the
 * graph and collects the records memory cannot answer for one repository call; upward, the cached
 * objects are graphed first. setNRPath is a separate entry that works on a graph already built and
 * finds the parents of its non-reusable objects. The steps share one graph, configuration and
 * message list. A record handed to the graph is kept, or left with the builder when an equal one
 * is held, so the code compares findObject(record) with record by pointer to learn who owns it.
 */
#include "reposit/export/depblder.h"

#include <unordered_map>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/dimensional_erp/tcube.h"
#include "reposit/dimensional_erp/tdimn.h"
#include "reposit/export/expmgr.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"

namespace {

constexpr uint32_t kDepBldSource = 1;
constexpr uint32_t kDepBldTarget = 2;
constexpr uint32_t kDepBldMapping = 21;
constexpr uint32_t kDepBldWidget = 23;
constexpr uint32_t kDepBldFolder = 29;
constexpr uint32_t kDepBldCube = 30;
constexpr uint32_t kDepBldDimension = 31;
constexpr uint32_t kDepBldMapplet = 44;
constexpr uint32_t kDepBldCommand = 58;
constexpr uint32_t kDepBldEmail = 65;
constexpr uint32_t kDepBldSession = 68;
constexpr uint32_t kDepBldScheduler = 69;
constexpr uint32_t kDepBldWorklet = 70;
constexpr uint32_t kDepBldWorkflow = 71;
// Ids of a global repository's objects as a local one refers to them.
constexpr uint32_t kDepBldGlobalIdOffset = 0x7FFFFFFF;

// The text of a code is filled with the arguments of addMessage in the order given, so the calls
// for one code must agree. For kDepBldMsgOlderGivenUp that order is type name, object name, older
// version, folder name, newer version.
constexpr uint32_t kDepBldMsgRefused = 62009;
constexpr uint32_t kDepBldMsgListedTwice = 62033;
constexpr uint32_t kDepBldMsgNoForeignKeys = 62010;
constexpr uint32_t kDepBldMsgOlderGivenUp = 57570;
constexpr uint32_t kDepBldMsgDeletedInMemory = 62011;
constexpr uint32_t kDepBldMsgNoParentTask = 62005;
constexpr uint32_t kDepBldMsgNoParent = 57571;
constexpr uint32_t kDepBldMsgParentDeleted = 62006;

const QvUString kDepBldClassName(u"TDependencyBuilder");

// Collector settings per object type with which memory is asked for an object's children.
struct DepBldDependencyRule {
    uint32_t objectType;
    uint32_t options;
    uint32_t filter;
    uint32_t instanceFilter;  // for a session instance
};
// A row here is also what canBuildDependencyFromInMemObject tests, so the rows of zeros count:
// without its row a source that needs dependencies would go to the repository list instead of
// being built from memory. The two filters differ for sessions alone, 0x8004 for a session and
// 0x804 for an instance of one.
constexpr DepBldDependencyRule kDepBldDependencyRules[] = {
    {kDepBldMapping, 6, 0x1, 0x1},
    {kDepBldMapplet, 6, 0x1, 0x1},
    {kDepBldCube, 0, 0x600000, 0x600000},
    {kDepBldDimension, 0, 0x200000, 0x200000},
    {kDepBldSession, 0, 0x8004, 0x804},
    {kDepBldWorklet, 0, 0xC0E00, 0xC0E00},
    {kDepBldWorkflow, 0, 0xC0E00, 0xC0E00},
    {kDepBldSource, 0, 0, 0},
    {kDepBldTarget, 0, 0, 0},
    {kDepBldWidget, 0, 0, 0},
};

// Null for a type without a row, which callers read as "not buildable from memory".
const DepBldDependencyRule* DepBldRuleFor(uint32_t objectType) {
    for (const DepBldDependencyRule& rule : kDepBldDependencyRules)
        if (rule.objectType == objectType) return &rule;
    return nullptr;
}

// The kinds the cached-object pass visits, in order; cubes and dimensions only when the
// configuration builds them.
struct DepBldCachePassRow {
    uint32_t objectType;
    bool cubeOrDimension;
};
// For widgets, sources and targets the pass adds shortcuts and their originals but skips the plain
// objects, which come into the graph as children of the other kinds.
constexpr DepBldCachePassRow kDepBldCachePass[] = {
    {kDepBldWorkflow, false}, {kDepBldWorklet, false}, {kDepBldSession, false}, {kDepBldMapping, false},
    {kDepBldMapplet, false},  {kDepBldWidget, false},  {kDepBldSource, false},  {kDepBldCube, true},
    {kDepBldDimension, true}, {kDepBldTarget, false},
};

// Trace step texts: what each step's values fill in.
enum class DepBldTraceForm { Status, Empty, Count, Record, NullTest };
// The form fixes which values getTraceStatus takes from the parameters and in which order, so the
// placeholders of the text must fit it.
struct DepBldTraceStep {
    DepBldTraceForm form;
    const char16_t* text;
};
// The step number of a trace call is the position in this table. Step 12, for example, is the text
// about a child obtained from an in-memory object. A row put in the middle would shift the texts
// of all later steps, so new rows belong at the end.
constexpr DepBldTraceStep kDepBldTraceSteps[] = {
    {DepBldTraceForm::Status, u"Status: %s"},
    {DepBldTraceForm::Empty, u""},
    {DepBldTraceForm::Status, u"Status: %s"},
    {DepBldTraceForm::Count, u"Number of objects to build dependencies from repo table: %d"},
    {DepBldTraceForm::Count, u"Number of in-mem objects to build dependencies: %d"},
    {DepBldTraceForm::Record,
     u"The in-mem object does not need to build dependencies, add it to the graph.\n FolderId: %d, objectId: "
     u"%d, objectType: %d, objectName: %s"},
    {DepBldTraceForm::Record,
     u"Get object from client cache. FolderId: %d, objectId: %d, objectType: %d, objectName: %s"},
    {DepBldTraceForm::NullTest, u"Object obtained from client cache is %s"},
    {DepBldTraceForm::Record,
     u"Build dependencies for in-mem object. FolderId: %d, objectId: %d, objectType: %d, objectName: %s"},
    {DepBldTraceForm::Record,
     u"Add the in-mem object that needs to build dependencies to the graph and add it to the new node "
     u"collection.\n FolderId: %d, objectId: %d, objectType: %d, objectName: %s"},
    {DepBldTraceForm::Record,
     u"Replace the node in graph with dependencies built from in-mem object.\n FolderId: %d, objectId: %d, "
     u"objectType: %d, objectName: %s"},
    {DepBldTraceForm::Count, u"Number of dependencies from in-mem object: %d"},
    {DepBldTraceForm::Record,
     u"Child Dependency obtained from in-mem object, which is also added to the graph and new node "
     u"collection.\n FolderId: %d, objectId: %d, objectType: %d, objectName: %s"},
    {DepBldTraceForm::Record,
     u"Build dependencies from in-mem shortcut.\n FolderId: %d, objectId: %d, objectType: %d, objectName: "
     u"%s"},
    {DepBldTraceForm::Record,
     u"Add the in-mem shortcut that needs to build dependencies to the graph and add it to the new node "
     u"collection.\n FolderId: %d, objectId: %d, objectType: %d, objectName: %s"},
    {DepBldTraceForm::Record,
     u"The shortcut is a GDR and its original object is already in graph.\n FolderId: %d, objectId: %d, "
     u"objectType: %d, objectName: %s"},
    {DepBldTraceForm::Record,
     u"The shortcut is a GDR and its original object is not in graph. Add it to the build dependencies from "
     u"repo table collection.\n FolderId: %d, objectId: %d, objectType: %d, objectName: %s"},
    {DepBldTraceForm::Record,
     u"The shortcut is a LDR and its original object is not in graph.\n FolderId: %d, objectId: %d, "
     u"objectType: %d, objectName: %s"},
};

// Keeps the version of a record at 0 for a look-up that must find every version.
class DepBldZeroVersion {
  public:
    explicit DepBldZeroVersion(TDependency* record)
        : m_record(record), m_version(record->getVersionNumber()) {
        // With version 0 the version comparison in getObjectFromClientCache is skipped, so an
        // object of whatever version is found.
        record->setVersionNumber(0);
    }
    // Runs on each way out of the scope. The record is written to here, so it must not be deleted
    // while the guard lives.
    ~DepBldZeroVersion() { m_record->setVersionNumber(m_version); }
    // A copy would write the saved version back a second time, perhaps after the record had gone
    // on to another one.
    DepBldZeroVersion(const DepBldZeroVersion&) = delete;
    DepBldZeroVersion& operator=(const DepBldZeroVersion&) = delete;

  private:
    TDependency* m_record;
    uint32_t m_version;
};

// The identity buildDependency finds a record listed twice by: everything operator== compares
// but the version.
struct DepBldListedKey {
    uint32_t folder, type, id, instance;
    bool operator==(const DepBldListedKey&) const = default;
};
struct DepBldListedKeyHash {
    size_t operator()(const DepBldListedKey& k) const {
        // The parts may overlap for large values; that costs a longer search and no wrong match,
        // as operator== decides. Id 5, type 21, folder 3, instance 0 gives 0x515000300.
        uint64_t h =
            (uint64_t(k.id) << 32) ^ (uint64_t(k.type) << 24) ^ (uint64_t(k.folder) << 8) ^ k.instance;
        return std::hash<uint64_t>()(h);
    }
};

}  // namespace

// ---- construction ----

TDependencyBuilder::TDependencyBuilder(TRepositoryBase* repository, TDepGraph* graph, TDepConfig* config,
                                       const TRuntimeClass* dependencyClass,
                                       TRepositCacheManager* cacheManager, MessageList* messages)
    : m_repository(repository),
      m_cacheManager(cacheManager),
      m_graph(graph),
      m_config(config),
      m_dependencyClass(dependencyClass),
      m_messages(messages) {
    // The pointers are borrowed and must outlive the builder. The cache manager and the message
    // list may be null: without caches the work goes to the repository, and without a list the
    // messages are dropped.
    QVASSERT(repository != nullptr);
    QVASSERT(graph != nullptr);
    QVASSERT(config != nullptr);
    QVASSERT(dependencyClass != nullptr && dependencyClass->IsDerivedFrom(QV_RUNTIME_CLASS(TDependency)));
    if (tracing()) {
        ExportTraceParameters_t params;
        params.addStrings({QvUString(u"Start")});
        trace(0, u"TDependencyBuilder", params);
    }
}

// The trace comes before the pointers are cleared because tracing() asks with m_dependencyClass.
// Nothing behind the pointers is deleted here.
TDependencyBuilder::~TDependencyBuilder() {
    if (tracing()) {
        ExportTraceParameters_t params;
        trace(1, u"~TDependencyBuilder", params);
    }
    m_repository = nullptr;
    m_cacheManager = nullptr;
    m_graph = nullptr;
    m_config = nullptr;
    m_dependencyClass = nullptr;
    m_messages = nullptr;
}

// ---- messages and trace ----

template <class... Args>
void TDependencyBuilder::addMessage(uint32_t severity, uint32_t code, Args... args) {
    // The arguments of a call are worked out before this test, so a getFolderName among them runs
    // even when nobody collects messages. Callers may pass c_str() of temporaries, since these
    // live until the call has ended.
    if (m_messages == nullptr) return;
    QvUString text;
    text.sprint(qvGetMsg(static_cast<int>(code)).c_str(), args...);
    auto* message = new TDependencyMessage(severity, code, text.c_str());
    m_messages->append(message);
}

QvUString TDependencyBuilder::typeName(uint32_t objectType) const {
    return TDependency::getObjectTypeName(objectType, m_repository);
}

bool TDependencyBuilder::tracing() const {
    return TExportManager::isTraceOn(m_dependencyClass) != 0;
}

// The step serves twice: it picks the text from the table and goes along to the trace itself.
void TDependencyBuilder::trace(uint32_t step, const char16_t* function,
                               ExportTraceParameters_t& params) const {
    TExportManager::traceProcess(kDepBldClassName, step, QvUString(function), getTraceStatus(step, params));
}

void TDependencyBuilder::traceRecord(uint32_t step, const char16_t* function,
                                     const TDependency* record) const {
    // Tested first, so that no parameters are gathered while tracing is off. The order below,
    // folder, id, type and then name, is the one the Record form takes them out in.
    if (!tracing() || record == nullptr) return;
    ExportTraceParameters_t params;
    params.addUInts({record->getFolderId(), record->getObjectId(), record->getObjectType()});
    params.addStrings({record->getObjectName()});
    trace(step, function, params);
}

// Takes its values out of params one after the other, so a params object fits one call. A step
// beyond the table gives an empty text.
QvUString TDependencyBuilder::getTraceStatus(uint32_t step, ExportTraceParameters_t& params) const {
    if (!QVASSERT(step < std::size(kDepBldTraceSteps))) return QvUString();
    const DepBldTraceStep& row = kDepBldTraceSteps[step];
    QvUString text;
    switch (row.form) {
        case DepBldTraceForm::Empty:
            break;
        case DepBldTraceForm::Status:
            text.sprint(row.text, params.nextString().c_str());
            break;
        case DepBldTraceForm::Count:
            text.sprint(row.text, params.nextUInt());
            break;
        case DepBldTraceForm::Record: {
            // Taken into locals one by one because the order in which function arguments are
            // evaluated is not fixed; nextUInt calls written straight into sprint could swap
            // folder, id and type.
            const uint32_t folder = params.nextUInt();
            const uint32_t id = params.nextUInt();
            const uint32_t type = params.nextUInt();
            text.sprint(row.text, folder, id, type, params.nextString().c_str());
            break;
        }
        case DepBldTraceForm::NullTest:
            text.sprint(row.text, params.nextInt() == 0 ? u"NULL" : u"NOT NULL");
            break;
    }
    return text;
}

// ---- small helpers ----

TCacheManager* TDependencyBuilder::folderCache(uint32_t folderId) const {
    // Null, whether there are no caches at all or none for this folder, tells callers that memory
    // cannot answer for the folder.
    if (m_cacheManager == nullptr) return nullptr;
    return m_cacheManager->getFolderCache(folderId, 0, nullptr);
}

// The record belongs to the caller until the graph takes it. With asShortcut 1 it stands for the
// shortcut itself, with 0 for the object, which for a shortcut is its original.
TDependency* TDependencyBuilder::makeRecord(TRepositObject* object, int asShortcut) const {
    TDependency* record = TDependency::createDependencyFromObject(object, m_dependencyClass, asShortcut, 0);
    QVASSERT(record != nullptr);
    return record;
}

// Deletes a record after unhooking it from the collections of the running build that could still
// reach it. A null b means no such build is running, as in the pass over cached objects, and the
// record is simply deleted.
void TDependencyBuilder::dispose(TDependency* record, MemBuild* b) {
    if (record == nullptr) return;
    if (b != nullptr) {
        // A record of the removed list is deleted when the build ends.
        if (b->removedSet.count(record) != 0) return;
        // The caller's list is being walked by index, so the record is only marked here. The walk
        // skips marked pointers and the list is compacted once at the end.
        if (b->listed.count(record) != 0) b->dropped.insert(record);
        // The set holds every record of the list, so a record it lacks is not walked for: most
        // records disposed of are duplicates that never went on the list.
        if (b->repositorySet.erase(record) != 0 && b->repositoryList != nullptr)
            for (size_t i = b->repositoryList->entries(); i > 0; --i)
                if ((*b->repositoryList)[i - 1] == record) b->repositoryList->removeAt(i - 1);
    }
    delete record;
}

// Gives back the record the graph really holds, which may be another one: the one passed in is
// then disposed of, and the caller must go on with the result. On null the record has not been
// deleted, and the caller still has to ask the graph whether it holds that very record before
// freeing it.
TDependency* TDependencyBuilder::addToGraph(TDependency* record, const TDependency* parent, MemBuild* b) {
    if (m_graph->addObject(record, parent) != 0) return nullptr;
    TDependency* held = m_graph->findObject(record);
    if (held == record) return record;
    if (held == nullptr) return nullptr;
    // The graph held an equal record already and left this one with the builder.
    dispose(record, b);
    return held;
}

// Settles two records that differ at most in version. With 3 held and 5 arriving, the held one is
// raised to 5, the new one is disposed of and the held one is returned; equal versions do the same
// without a message. With 5 held and 3 arriving, the new record comes back untouched. As in
// addToGraph, the argument may be gone afterwards, so only the result may be used.
TDependency* TDependencyBuilder::mergeWithGraph(TDependency* record, int withMessage, int dropFolderParent,
                                                MemBuild* b) {
    TGraphNode* node = m_graph->findNodeDespiteVersion(record);
    if (node == nullptr) return record;
    TDependency* held = node->getObject();
    if (held == nullptr || held == record) return record;
    if (held->getVersionNumber() > record->getVersionNumber()) return record;
    // Must come before the held version is raised, as the message names both versions. Session
    // instances are left out of it.
    if (withMessage && held->getVersionNumber() < record->getVersionNumber() && record->getInstanceId() == 0)
        addMessage(2, kDepBldMsgOlderGivenUp, typeName(held->getObjectType()).c_str(),
                   held->getObjectName().c_str(), held->getVersionNumber(),
                   getFolderName(held->getFolderId()).c_str(), record->getVersionNumber());
    held->setVersionNumber(record->getVersionNumber());
    dispose(record, b);
    // Asked for when the record is about to hang below a worklet: a node that stood directly under
    // its folder gives up that link.
    if (dropFolderParent) node->removeFolderParent();
    return held;
}

// The set keeps the list free of duplicates without a walk; a null node is passed over.
void TDependencyBuilder::noteNewNode(MemBuild& b, TGraphNode* node) {
    if (node == nullptr || !b.newNodeSet.insert(node).second) return;
    b.newNodes->append(node);
}

// The answer is 1 only when the record was appended. With 0, because the flag is set, the build is
// in memory only or this pointer is listed already, a caller that made the record still has to
// free it. Duplicates are told by pointer, not by equality.
int TDependencyBuilder::addToRepositoryList(MemBuild& b, TDependency* record) {
    if (b.flag != 0 || m_config->isDepInMemOnly()) return 0;
    if (!QVASSERT(b.repositoryList != nullptr)) return 0;
    if (!b.repositorySet.insert(record).second) return 0;
    b.repositoryList->append(record);
    return 1;
}

// Flag 0 asks a shortcut for its own version, flag 1 reaches through to the original; the cache
// pass finds a shortcut's original with the same flag 1.
uint32_t TDependencyBuilder::objectVersionFor(const TDependency* record, const TRepositObject* object) const {
    return object->getVersionNumber(record->getIsShortcut() ? 0 : 1);
}

// Brings a record made from saved data up to what memory holds. The first case is an object with a
// new version one above the record's: a record at 4 and an object at 5 give a record at 5, checked
// out, new and no longer visible. The second is a checked-out object changed without a new
// version, where only the name is taken over. Otherwise the record is left alone.
void TDependencyBuilder::refreshFromObject(TDependency* record, TRepositObject* object) const {
    if (object == nullptr) return;
    const bool newerSaved = !record->getIsOriginalObject() && record->getIsVisible() &&
                            !record->getUseRefTime() && !record->getIsNewVersion() &&
                            object->isNewVersion() &&
                            record->getVersionNumber() + 1 == objectVersionFor(record, object);
    const bool checkedOutChange = record->getIsCheckout() && object->isModified() && !object->isNewVersion();
    if (!newerSaved && !checkedOutChange) return;
    if (object->isNewVersion()) {
        record->setVersionNumber(objectVersionFor(record, object));
        record->setIsVisible(0);
        record->setIsCheckout(1);
        record->setIsNewVersion(1);
    }
    record->setObjectName(object->getDispName());
}

// The settings must be in place before getDependents runs, as it reports children by them. The
// type is passed in rather than read from the object because a caller may be working on a record
// whose type decides the rule.
void TDependencyBuilder::collectChildren(TRepositObject* object, uint32_t objectType, int sessionInstance,
                                         TDepedencycollector& collector) const {
    collector.setOptions(getDependencyOptions(objectType));
    collector.setFilter(getDependencyFilter(objectType, sessionInstance));
    object->getDependents(&collector);
}

// Rebuilds the list once, in its old order, rather than closing a gap for each record removed. It
// compares pointers and reads no record, so the dropped ones may have been deleted already; it
// deletes none itself.
void TDependencyBuilder::compactList(RecordList& list,
                                     const std::unordered_set<const TDependency*>& dropped) {
    if (dropped.empty()) return;
    std::vector<TDependency*> kept;
    kept.reserve(list.entries());
    for (size_t i = 0; i < list.entries(); ++i)
        if (dropped.count(list[i]) == 0) kept.push_back(list[i]);
    list.clear();
    for (TDependency* record : kept) list.append(record);
}

// ---- the entry ----

int TDependencyBuilder::buildDependency(RecordList& list) {
    // Sorts out the list, builds in the configured direction and hands the list back with just the
    // records the graph holds as its own. The list therefore owns its records on entry: refused,
    // duplicate and untaken ones are deleted here, and callers must not keep pointers to them. An
    // empty list, at the start or after the sorting, is a success without any build.
    if (list.isEmpty()) return 0;
    std::unordered_map<DepBldListedKey, TDependency*, DepBldListedKeyHash> seen;
    std::unordered_set<const TDependency*> dropped;
    std::vector<TDependency*> lowered;

    for (size_t i = list.entries(); i > 0; --i) {
        TDependency* record = list[i - 1];
        if (!QVASSERT(record != nullptr)) continue;
        const uint32_t type = record->getObjectType();

        const bool known = TDepConfig::isVandrelObject(type) || TDepConfig::isOstrelObject(type) ||
                           type == kDepBldCube || type == kDepBldDimension;
        // Folders and types outside the known groups are refused with a message, except in client
        // mode 6, where they go through.
        if ((type == kDepBldFolder || !known) && m_config->getClientMode() != 6) {
            addMessage(2, kDepBldMsgRefused, u"View-Dependency", typeName(type).c_str(),
                       record->getObjectName().c_str());
            dropped.insert(record);
            continue;
        }

        // Without the version check: whatever version is cached may supply the reference time.
        TRepositObject* object = getObjectFromClientCache(record, 0, 0);
        if (object != nullptr && record->getIsVisible()) {
            const int own = record->getIsShortcut() ? 0 : 1;
            // Only bit 2 of the visibility counts, so 2 and 3 pass and 1 does not. The record then
            // takes over the object's reference time and is looked up by it.
            if (object->getIsVisible(own) & 2) {
                record->setUtcRefTime(object->getUTCRefTime(own));
                record->setUseRefTime(1);
            }
        }

        const DepBldListedKey key{record->getFolderId(), type, record->getObjectId(),
                                  record->getInstanceId()};
        auto found = seen.find(key);
        if (found != seen.end() && found->second != record) {
            TDependency* other = found->second;
            addMessage(2, kDepBldMsgListedTwice, typeName(type).c_str(), record->getObjectName().c_str(),
                       record->getVersionNumber() <= other->getVersionNumber() ? record->getVersionNumber()
                                                                               : other->getVersionNumber());
            // Of two records for the same object the higher version stays. If 5 was met first and
            // 3 follows, 3 is dropped; if 3 was met first, it is dropped, leaves the map and 5
            // takes its place below. The message names the lower version either way. With equal
            // versions the one nearer the front goes, as the list is walked from its end.
            if (record->getVersionNumber() <= other->getVersionNumber()) {
                dropped.insert(record);
                continue;
            }
            dropped.insert(other);
            seen.erase(found);
        }

        // The build looks for a version not yet saved under the one before it, so a record at 5 is
        // lowered to 4. getObjectFromClientCache, called with previous set, lowers the object's
        // version in the same way and the two meet. Version 0 is left alone, since one less would
        // wrap around.
        if (record->getIsNewVersion()) {
            QVASSERT(record->getVersionNumber() != 0);
            if (record->getVersionNumber() != 0) {
                record->setVersionNumber(record->getVersionNumber() - 1);
                lowered.push_back(record);
            }
        }
        seen[key] = record;
    }

    // Refused and duplicate records go once, here: the list's other records pass to the graph.
    compactList(list, dropped);
    for (const TDependency* record : dropped) {
        // A refused or duplicate record may have been lowered before it was dropped; left in this
        // vector it would be written to after its deletion.
        std::erase(lowered, record);
        delete record;
    }
    if (list.isEmpty()) return 0;

    if (!QVASSERT(m_config != nullptr)) return -1;
    // Dependency type 1 goes upward, to what uses the objects; other values go downward, to what
    // they use.
    const int result =
        m_config->getDependencyType() == 1 ? buildUpwardDependency(list) : buildDownwardDependency(list);
    if (result == 0) {
        for (TDependency* record : lowered) record->setVersionNumber(record->getVersionNumber() + 1);
        // A listed record the graph did not take (it held an equal one) is the builder's to free.
        std::unordered_set<const TDependency*> untaken;
        // Asked by pointer because findObject also answers with an equal record that is not this
        // one. The set counts a pointer once even if it is listed twice.
        for (size_t i = 0; i < list.entries(); ++i)
            if (m_graph->findObject(list[i]) != list[i]) untaken.insert(list[i]);
        compactList(list, untaken);
        for (const TDependency* record : untaken) delete record;
    }
    return result;
}

// Needs a graph in mode 1. The cached objects go in first, so the repository is given a graph that
// already holds what memory knows; when only memory counts, the work ends there.
int TDependencyBuilder::buildUpwardDependency(RecordList& list) {
    if (!QVASSERT(m_graph != nullptr) || !QVASSERT(m_graph->getGraphMode() == 1)) return -1;
    if (m_cacheManager != nullptr && buildDepGraphForAllObjectsInCache() != 0) return -1;
    if (m_config->isDepInMemOnly()) return 0;
    return m_repository->buildDependencyGraph(list, m_config, m_graph, m_messages) != 0 ? -1 : 0;
}

// Needs a graph in mode 0. Without caches the repository builds everything from the list. With
// them, memory answers first and the repository is asked just for the records left on the
// repository list, so nothing is asked when that list stays empty.
int TDependencyBuilder::buildDownwardDependency(RecordList& list) {
    QVASSERT(m_graph->getGraphMode() == 0);
    if (m_cacheManager == nullptr) {
        if (m_config->isDepInMemOnly()) return 0;
        return m_repository->buildDependencyGraph(list, m_config, m_graph, m_messages) != 0 ? -1 : 0;
    }
    if (tracing()) {
        ExportTraceParameters_t params;
        params.addStrings({QvUString(u"Start")});
        trace(2, u"buildDependency", params);
    }
    // Both start as null because buildMemDependency deletes what it finds in them before it makes
    // new lists.
    NodeList* newNodes = nullptr;
    RecordList* repositoryList = nullptr;
    const int built = buildMemDependency(list, newNodes, repositoryList, 0);

    // Records of the repository list that neither the caller's list nor the graph holds as that
    // very record are the builder's own.
    auto releaseOwn = [&]() {
        // Which records are its own depends on what the graph holds at that moment, so this runs
        // after the last step that can hand records to the graph. A second call does nothing, as
        // the pointer is cleared.
        if (repositoryList == nullptr) return;
        std::unordered_set<const TDependency*> listed(list.begin(), list.end());
        for (TDependency* record : *repositoryList)
            if (listed.count(record) == 0 && m_graph->findObject(record) != record) delete record;
        delete repositoryList;
        repositoryList = nullptr;
    };

    if (built != 0) {
        releaseOwn();
        // Only the list goes; the nodes in it belong to the graph.
        delete newNodes;
        return -1;
    }
    const uint32_t n = repositoryList != nullptr ? static_cast<uint32_t>(repositoryList->entries()) : 0;
    if (tracing()) {
        ExportTraceParameters_t params;
        params.addUInts({n});
        trace(3, u"buildDependency", params);
    }
    int result = 0;
    if (n != 0) {
        const int removeInstances = m_config->getRemoveSessionInstanceFlag();
        if (!m_config->isDepInMemOnly()) {
            // The flag is off while the repository builds and is put back before the outcome is
            // looked at, so a failure leaves the configuration as it was. The session instances
            // are then swept once, from the finished graph.
            m_config->setRemoveSessionInstanceFlag(0);
            const int asked = m_repository->buildDependencyFromRepTables(*repositoryList, m_config, m_graph,
                                                                         this, m_messages);
            m_config->setRemoveSessionInstanceFlag(removeInstances);
            if (asked != 0) result = -1;
        }
        if (result == 0 && removeInstances) m_graph->removeSessionInstances();
    }
    releaseOwn();
    delete newNodes;
    return result;
}

// Asks the folder cache, then the graph and then the repository, so that the remote question is
// put last. The result is not empty: the id stands in when no name is found.
QvUString TDependencyBuilder::getFolderName(uint32_t folderId) const {
    // A folder cache or a graph folder record may hold no name (the graph makes a folder's record
    // from its id alone): the host is asked then, so that a message never names an empty folder.
    if (TCacheManager* cache = folderCache(folderId); cache != nullptr && !cache->getFolderName().isEmpty())
        return cache->getFolderName();
    if (m_graph != nullptr) {
        if (TGraphNode* node = m_graph->getFolderNode(folderId)) {
            TDependency* record = node->getObject();
            if (QVASSERT(record != nullptr) && !record->getObjectName().isEmpty())
                return record->getObjectName();
        }
    }
    QvUString name;
    // A failed call may have left something in the name, which must not reach a message.
    if (m_repository != nullptr && m_repository->getFolderName(folderId, name) != 0) name.clear();
    // A folder the host cannot name is still told apart from the others in the message.
    return name.isEmpty() ? unnamedFolder(folderId) : name;
}

QvUString TDependencyBuilder::unnamedFolder(uint32_t folderId) {
    // Folder 12 becomes "12 (the repository gave no name for it)".
    return QvUString::format(u"%u (the repository gave no name for it)", folderId);
}

// ---- objects held in memory ----

TRepositObject* TDependencyBuilder::getObjectFromClientCache(TDependency* record, int check, int previous) {
    // With check 0 it returns whatever the cache holds under the id. With check 1 the object must
    // also fit the record's version and visibility, and null then means that memory must not
    // answer for this record. With previous set, an object with an unsaved new version is compared
    // by the version before it. The result belongs to the cache.
    if (m_cacheManager == nullptr || !QVASSERT(record != nullptr)) return nullptr;
    traceRecord(6, u"getObjectFromClientCache", record);
    TCacheManager* cache = folderCache(record->getFolderId());
    if (cache == nullptr) return nullptr;
    const uint32_t id = record->getObjectId();
    const uint32_t type = record->getObjectType();
    TRepositObject* object = nullptr;
    switch (type) {
        case 1:
        case 25:
            object = cache->getSource(id, 0, 0, 1, 0, 0);
            break;
        case 2:
        case 24:
            object = cache->getTarget(id, 0, 0, 1, 0, 0);
            break;
        case kDepBldMapping:
            object = cache->getMapping(id, 0, 0, 1, 0, 0);
            break;
        case kDepBldCube:
            object = cache->getCube(id, 0, 0, 1, 0, 1, 0);
            break;
        case kDepBldDimension:
            object = cache->getDimension(id, 0, 0, 1, 0, 1);
            break;
        case kDepBldMapplet:
            object = cache->getMapplet(id, 0, 0, 1, 0, 0);
            // The id of a record may be that of the mapping behind the mapplet, so a second
            // look-up goes by that id.
            if (object == nullptr) object = cache->getMappletFromMappingId(id, 0, 0, 1, 0, 0);
            break;
        case kDepBldScheduler:
            object = cache->getScheduler(id, 0, 0, 1, 0, 0);
            break;
        case kDepBldWorklet:
            object = cache->getWorklet(id, 0, 0, 1, 0, 0, 0);
            break;
        case kDepBldWorkflow:
            object = cache->getWorkflow(id, 0, 0, 1, 0, 0, 0);
            break;
        case 72:
            object = cache->getSessCfg(id, 0, 0, 1, 0, 0);
            break;
        default:
            if (TDepConfig::isWidget(type))
                object = cache->getWidget(id, 0, 0, 1, 0, 0);
            else if (TDepConfig::isTask(type) || type == kDepBldSession)
                object = cache->getTask(id, 0, 0, 1, 0, 0, 0);
            else
                QVASSERT(!"an object type the caches do not hold");
            break;
    }
    if (tracing()) {
        ExportTraceParameters_t params;
        params.addInts({object != nullptr ? 1 : 0});
        trace(7, u"getObjectFromClientCache", params);
    }
    if (object == nullptr || !check) return object;
    // An object at new version 5 counts as 4 when previous is set, so a record at 4 gets it and
    // one at 5 does not. Version 0 on either side fits everything, which DepBldZeroVersion makes
    // use of.
    uint32_t version = object->getVersionNumber(0);
    if (previous && object->isNewVersion() && version > 0) --version;
    if (record->getVersionNumber() != 0 && version != 0 && record->getVersionNumber() != version)
        return nullptr;
    // The same bit 2 that makes buildDependency use the reference time. For a visible record such
    // an object is not used, unless it carries a new version.
    if (record->getIsVisible() && !object->isNewVersion() &&
        (object->getIsVisible(record->getIsShortcut() ? 0 : 1) & 2))
        return nullptr;
    return object;
}

// Fills the graph from memory for each listed record and leaves the undecided ones on
// repositoryList. A record goes one of four ways: its folder is not cached, so the repository
// answers; it needs no dependencies, so just its node is added; its object is complete in memory,
// so the other overload builds the children; or memory is not enough and it joins the repository
// list. Old lists in the two out parameters are deleted, so they must be null or owned. An empty
// list returns before touching them.
int TDependencyBuilder::buildMemDependency(RecordList& list, NodeList*& newNodes, RecordList*& repositoryList,
                                           int flag) {
    if (list.isEmpty()) return 0;
    delete newNodes;
    delete repositoryList;
    newNodes = new NodeList(10);
    repositoryList = new RecordList(list.entries());
    if (!QVASSERT(m_config != nullptr)) return -1;
    if (tracing()) {
        ExportTraceParameters_t params;
        params.addUInts({static_cast<uint32_t>(list.entries())});
        trace(4, u"buildMemDependency", params);
    }
    RecordList removed;
    MemBuild b{&list, newNodes, repositoryList, &removed, flag, {}, {}, {}, {}, {}};
    // A snapshot of the caller's records, by which dispose tells those it has to mark as dropped
    // from those the build made itself.
    b.listed.insert(list.begin(), list.end());

    int result = 0;
    for (size_t i = list.entries(); i > 0 && result == 0; --i) {
        TDependency* record = list[i - 1];
        // The set has to be asked before the record is read: a dropped one may be deleted already
        // while its pointer is still in the list.
        if (!QVASSERT(record != nullptr) || b.dropped.count(record) != 0) continue;

        if (!m_config->isDepInMemOnly() && folderCache(record->getFolderId()) == nullptr) {
            if (flag == 0) addToRepositoryList(b, record);
            continue;
        }
        if (record->getObjectType() == kDepBldFolder) continue;
        // The node of another record took this one with it when it was removed. It is freed with
        // the removed list and now leaves the caller's list too.
        if (b.removedSet.count(record) != 0) {
            b.dropped.insert(record);
            continue;
        }

        TRepositObject* object = getObjectFromClientCache(record, 1, 1);
        TGraphNode* node = m_graph->findNodeDespiteVersion(record);
        if (node != nullptr && node->getObject() != record) {
            TDependency* held = node->getObject();
            // One record stays for the object, the one in the graph, at the higher of the two
            // versions. With 3 held and 5 listed, the held one is raised to 5 in silence; with 6
            // held and 4 listed, a message names 4 as given up. The listed record is disposed of,
            // and from here on record means the held one.
            if (held->getVersionNumber() < record->getVersionNumber()) {
                held->setVersionNumber(record->getVersionNumber());
            } else {
                QVASSERT(record->getIsOriginalObject());
                if (held->getVersionNumber() > record->getVersionNumber() && held->getInstanceId() == 0)
                    addMessage(2, kDepBldMsgOlderGivenUp, typeName(record->getObjectType()).c_str(),
                               record->getObjectName().c_str(), record->getVersionNumber(),
                               getFolderName(record->getFolderId()).c_str(), held->getVersionNumber());
            }
            dispose(record, &b);
            record = held;
        }

        if (object != nullptr && object->isDeleted() && !record->getIsOriginalObject()) {
            // A record looked up by reference time at another version is not touched by the
            // deletion, so its node stays. In both cases nothing is built for it.
            const bool otherVersion =
                record->getUseRefTime() && record->getVersionNumber() != objectVersionFor(record, object);
            if (!otherVersion && node != nullptr) {
                addMessage(1, kDepBldMsgDeletedInMemory, typeName(record->getObjectType()).c_str(),
                           record->getObjectName().c_str(), getFolderName(record->getFolderId()).c_str());
                m_graph->removeNode(node, &removed);
                bool handedOver = false;
                for (TDependency* r : removed)
                    if (r == record) handedOver = true;
                // removeNode may have put the record on the list already. It must stand there
                // exactly once, as the list is destroyed at the end and would otherwise delete it
                // twice.
                if (!handedOver) removed.append(record);
                for (TDependency* r : removed) b.removedSet.insert(r);
                // The node is about to be deleted, so it has to leave both the set and the list
                // that callers read.
                b.newNodeSet.erase(node);
                for (size_t k = newNodes->entries(); k > 0; --k)
                    if ((*newNodes)[k - 1] == node) newNodes->removeAt(k - 1);
                delete node;
            }
            continue;
        }

        if (!record->needDependency(0u, m_config)) {
            refreshFromObject(record, object);
            // Asked after the refresh, as that can change the record's version and with it the
            // node it is found under.
            if (m_graph->findNode(record) == nullptr) {
                traceRecord(5, u"buildMemDependency", record);
                TDependency* held = addToGraph(record, nullptr, &b);
                if (held == nullptr) {
                    result = -1;
                    break;
                }
                noteNewNode(b, m_graph->findNode(held));
            }
            continue;
        }

        // Memory may answer when the object is complete or new, is not a new version that was
        // deleted, and is not temporary unless it carries a new version. A record of an original
        // object that is not itself a new version must moreover match the object's version
        // exactly.
        const bool fromMemory = object != nullptr && (isDeepFetched(object) || object->isNew()) &&
                                !(object->isDeleted() && object->isNewVersion()) &&
                                (!object->isTemporary() || object->isNewVersion()) &&
                                (!(record->getIsOriginalObject() && !record->getIsNewVersion()) ||
                                 record->getVersionNumber() == objectVersionFor(record, object));
        if (fromMemory) {
            // A node already in the graph is gone through again only if memory holds changes for
            // its object.
            if (node != nullptr && !object->isModified() && !object->isNew()) continue;
            if (buildMemDependency(b, record, object) != 0) result = -1;
        } else if (node == nullptr) {
            addToRepositoryList(b, record);
        }
    }

    // The records dropped from the graph go now, and with them any the caller listed.
    for (TDependency* record : removed) {
        if (b.listed.count(record) != 0) b.dropped.insert(record);
        b.repositorySet.erase(record);
    }
    // Both lists have to lose these pointers before clearAndDestroy deletes the records, since the
    // repository list is read again by the caller of this method.
    if (!removed.isEmpty() && !repositoryList->isEmpty()) {
        std::unordered_set<const TDependency*> gone(removed.begin(), removed.end());
        compactList(*repositoryList, gone);
    }
    compactList(list, b.dropped);
    removed.clearAndDestroy();
    return result;
}

// Builds the node of one record and, from its object, everything below it. Children new to the
// graph are built the same way in turn, or go on the repository list when memory does not hold
// enough of them. Afterwards, children that a changed object no longer reports are taken off the
// node. Returns -1 as soon as the graph refuses a record.
int TDependencyBuilder::buildMemDependency(MemBuild& b, TDependency* record, TRepositObject* object) {
    if (!QVASSERT(record != nullptr) || !QVASSERT(object != nullptr)) return -1;
    const uint32_t type = record->getObjectType();
    // Counts as done: with cubes and dimensions switched off the record enters neither the graph
    // nor the repository list.
    if ((type == kDepBldCube || type == kDepBldDimension) && !m_config->getBuildCubeAndDim()) return 0;
    refreshFromObject(record, object);
    if (record->getIsShortcut()) return buildShortcutDependencyForInMemObject(b, record, object);

    // Three cases memory does not answer here: a type without a rule, a target of a cube or
    // dimension while those are being built, and an expanded mapping.
    const bool cubeTarget =
        type == kDepBldTarget && record->getIsTgtBelongCubeOrDim() && m_config->getBuildCubeAndDim();
    auto* mapping = type == kDepBldMapping ? dynamic_cast<TLoaderMapping*>(object) : nullptr;
    if ((record->needDependency(0u, m_config) && !canBuildDependencyFromInMemObject(type)) || cubeTarget ||
        (mapping != nullptr && mapping->isExpanded())) {
        addToRepositoryList(b, record);
        return 0;
    }

    traceRecord(8, u"buildMemDependency", record);
    TGraphNode* work = m_graph->findNodeDespiteVersion(record);
    if (work == nullptr) {
        TDependency* held = addToGraph(record, nullptr, &b);
        if (held == nullptr) return -1;
        record = held;
        traceRecord(9, u"buildMemDependency", record);
        work = m_graph->findNode(record);
        noteNewNode(b, work);
    } else if (work->getObject() != record) {
        // The graph's node stands for the record: the children found in memory are settled on it.
        record = work->getObject();
    }
    if (!QVASSERT(work != nullptr)) return -1;

    TDepedencycollector collector;
    // The children of sources and targets come from foreign keys, which go into the graph
    // directly. The collector stays empty for them and the loop over the children does not run.
    if (type != kDepBldSource && type != kDepBldTarget) {
        const int sessionInstance = record->getInstanceId() != 0 && record->getIsReusable() ? 1 : 0;
        collectChildren(object, type, sessionInstance, collector);
    } else if (m_config->needPrimaryKeyDependency()) {
        // findFKDependencies appends to the bare list, so the entries added since this count are
        // copied into the set. dispose relies on the set holding the whole list.
        const size_t listedBefore = b.repositoryList != nullptr ? b.repositoryList->entries() : 0;
        if (findFKDependencies(*b.list, record, b.repositoryList, b.flag) != 0) return -1;
        // What it put on the repository list joins the list's set.
        if (b.repositoryList != nullptr)
            for (size_t i = listedBefore; i < b.repositoryList->entries(); ++i)
                b.repositorySet.insert((*b.repositoryList)[i]);
    }
    if (tracing()) {
        ExportTraceParameters_t params;
        params.addUInts({static_cast<uint32_t>(collector.getNoChildren())});
        trace(11, u"buildMemDependency", params);
    }

    for (size_t i = 0; i < collector.getNoChildren(); ++i) {
        TRepositObject* child = collector.getChildAt(i);
        if (!QVASSERT(child != nullptr)) continue;
        if (child->getShortcutObject() == nullptr) {
            TDependency* q = makeRecord(child, 0);
            if (q == nullptr) continue;
            q->setDependencyFlag(record);
            const bool instanceRecord = q->getObjectType() == kDepBldSession && q->getInstanceId() != 0;
            if (instanceRecord && q->getIsReusable()) {
                QVASSERT(dynamic_cast<TTaskInstance*>(child) != nullptr);
                // A reusable session inside its parent is recorded at the parent's version.
                q->setVersionNumber(record->getVersionNumber());
            }
            if (!record->needDependency(q, m_config)) {
                // The graph has not seen the record yet, so it can be deleted outright.
                delete q;
                continue;
            }
            // Asked before the merge and the add, because afterwards a node exists in any case and
            // a new child could not be told from a known one.
            const bool hadNode = m_graph->findNodeDespiteVersion(q) != nullptr;
            q = mergeWithGraph(q, 1, 0, &b);
            if (hadNode && m_graph->isParentChildRelation(record, q)) continue;
            // Data type 4 marks records of class TVerPropDep, on which the cast relies. A
            // non-reusable one notes its parent.
            if (!q->getIsReusable() && q->getDependencyDataType() == 4) {
                auto* vp = static_cast<TVerPropDep*>(q);
                vp->setParentId(record->getObjectId());
                vp->setParentType(record->getObjectType());
                vp->setParentName(record->getObjectName());
            }
            TDependency* added = addToGraph(q, record, &b);
            if (added == nullptr) {
                // A refused add may still have left the record in the graph; it is then the
                // graph's and must not be freed.
                if (m_graph->findObject(q) != q) dispose(q, &b);
                return -1;
            }
            q = added;
            // A child that had its node before just gained the link to this parent. Not going down
            // again keeps shared children from being built twice and ends the recursion when
            // objects refer to each other in a circle.
            if (hadNode) continue;
            traceRecord(12, u"buildMemDependency", q);
            TRepositObject* next = child;
            if (q->getObjectType() == kDepBldSession && q->getInstanceId() != 0 && !q->getIsReusable()) {
                // A non-reusable session inside a workflow is built as its session.
                auto* instance = dynamic_cast<TTaskInstance*>(child);
                TRepTask* task = instance != nullptr ? instance->getTask() : nullptr;
                if (QVASSERT(task != nullptr)) {
                    q->setInstanceId(0);
                    q->setVersionNumber(task->getVersionNumber(0));
                    next = task;
                }
            }
            if (!q->needDependency(0u, m_config)) continue;
            const bool answerable = canBuildDependencyFromInMemObject(q->getObjectType()) &&
                                    (isDeepFetched(next) || next->isNew());
            if (answerable) {
                // A target of a cube or dimension is left at its bare node: no foreign keys are
                // looked up for it, nor does it go on the repository list.
                const bool cubeChild = q->getObjectType() == kDepBldTarget && q->getIsTgtBelongCubeOrDim();
                if (!cubeChild && buildMemDependency(b, q, next) != 0) return -1;
            } else {
                addToRepositoryList(b, q);
            }
        } else if (m_config->needReusableDependency()) {
            TDependency* s = makeRecord(child, 1);
            if (s == nullptr) continue;
            s->setDependencyFlag(record);
            s = mergeWithGraph(s, 1, 0, &b);
            if (!m_graph->isParentChildRelation(record, s)) {
                TDependency* added = addToGraph(s, record, &b);
                if (added == nullptr) {
                    if (m_graph->findObject(s) != s) dispose(s, &b);
                    return -1;
                }
                s = added;
            }
            // Called even if the link existed, as the original behind the shortcut may still be
            // waiting to be built.
            if (buildShortcutDependencyForInMemObject(b, s, child) != 0) return -1;
        }
    }

    // Children the object no longer reports leave the node when the object was changed.
    const bool changed = object->isNewVersion() || (record->getIsCheckout() && object->isModified());
    m_graph->clearVisitedNodes();
    RWTValOrderedVector<TGraphNode*> children;
    work->getChildren(children);
    // Comparing the counts is enough because the loop above has already linked the reported
    // children. If the node had A and B and the object now reports A and C, the node holds A, B
    // and C against two reported, and B is found to be left over. Sources and targets are left
    // out, since their links come from foreign keys and not from the collector.
    if (changed && type != kDepBldSource && type != kDepBldTarget &&
        collector.getNoChildren() < children.entries()) {
        struct Reported {
            uint32_t id, type, instance;
            bool operator==(const Reported&) const = default;
        };
        struct ReportedHash {
            size_t operator()(const Reported& r) const {
                return std::hash<uint64_t>()((uint64_t(r.id) << 32) ^ (uint64_t(r.type) << 16) ^ r.instance);
            }
        };
        std::unordered_set<Reported, ReportedHash> reported;
        for (size_t i = 0; i < collector.getNoChildren(); ++i) {
            TRepositObject* child = collector.getChildAt(i);
            if (auto* instance = dynamic_cast<TTaskInstance*>(child)) {
                // A task instance goes in twice, as its task with the instance id and as itself
                // with instance 0, so that a record of either shape is recognised.
                if (TRepTask* task = instance->getTask())
                    reported.insert({task->getObjectId(), task->getObjectType(), instance->getObjectId()});
            }
            reported.insert({child->getObjectId(), child->getObjectType(), 0});
        }
        for (size_t i = children.entries(); i > 0; --i) {
            TGraphNode* childNode = children[i - 1];
            TDependency* childRecord = childNode->getObject();
            if (childRecord == nullptr) continue;
            if (reported.count(
                    {childRecord->getObjectId(), childRecord->getObjectType(), childRecord->getInstanceId()}))
                continue;
            // The link from a session instance to its own session does not come from the reported
            // children, so its absence there says nothing and it stays.
            const bool ownSession = record->getObjectType() == kDepBldSession &&
                                    record->getInstanceId() != 0 &&
                                    childRecord->getObjectType() == kDepBldSession &&
                                    childRecord->getObjectId() == record->getObjectId() &&
                                    childRecord->getVersionNumber() == record->getVersionNumber();
            if (ownSession) continue;
            RecordList dropped;
            work->removeChildNode(childNode, &dropped);
            for (TDependency* r : dropped) {
                // Not deleted at once: the caller's list, the repository list or an outer level of
                // the recursion may still point to the record. The outer build frees them all
                // together, and the set keeps one from being listed twice.
                if (b.removedSet.insert(r).second) b.removed->append(r);
            }
        }
    }
    return 0;
}

// Makes sure the shortcut has a node and then looks after its original, if the configuration wants
// that. The id tells where the original lives: up to kDepBldGlobalIdOffset it is in this
// repository and can be built from memory, above it is in the global one and is left to the
// repository list.
int TDependencyBuilder::buildShortcutDependencyForInMemObject(MemBuild& b, TDependency* shortcut,
                                                              TRepositObject* object) {
    if (!QVASSERT(shortcut != nullptr)) return -1;
    traceRecord(13, u"buildShortcutDependencyForInMemObject", shortcut);
    if (m_graph->findNode(shortcut) == nullptr) {
        TDependency* held = addToGraph(shortcut, nullptr, &b);
        if (held == nullptr) return -1;
        shortcut = held;
        noteNewNode(b, m_graph->findNode(shortcut));
        traceRecord(14, u"buildShortcutDependencyForInMemObject", shortcut);
    }
    if (!m_config->needShortcutDependency()) return 0;
    if (!QVASSERT(object != nullptr)) return -1;
    TDependency* original = makeRecord(object, 0);
    if (original == nullptr) return -1;

    if (shortcut->getObjectId() <= kDepBldGlobalIdOffset) {
        TRepositObject* held = nullptr;
        {
            // The block ends the guard before the original is compared by version or deleted
            // further down.
            DepBldZeroVersion any(original);
            held = getObjectFromClientCache(original, 1, 1);
        }
        // An original deleted in memory is left out; the shortcut keeps its node.
        if (held != nullptr && held->isDeleted()) {
            delete original;
            return 0;
        }
        TGraphNode* node = m_graph->findNodeDespiteVersion(original);
        if (node == nullptr) {
            TDependency* added = addToGraph(original, nullptr, &b);
            if (added == nullptr) {
                if (m_graph->findObject(original) != original) delete original;
                return -1;
            }
            original = added;
            noteNewNode(b, m_graph->findNode(original));
            if (original->needDependency(0u, m_config)) {
                if (canBuildDependencyFromInMemObject(original->getObjectType())) {
                    traceRecord(17, u"buildShortcutDependencyForInMemObject", original);
                    return buildMemDependency(b, original, object);
                }
                addToRepositoryList(b, original);
            }
            return 0;
        }
        TDependency* other = node->getObject();
        QVASSERT(original->getVersionNumber() >= other->getVersionNumber());
        if (other->getVersionNumber() < original->getVersionNumber() && original->getInstanceId() == 0)
            addMessage(2, kDepBldMsgOlderGivenUp, typeName(other->getObjectType()).c_str(),
                       other->getObjectName().c_str(), other->getVersionNumber(),
                       getFolderName(other->getFolderId()).c_str(), original->getVersionNumber());
        // The graph knows the original already, so only its version may need raising; its children
        // are not built again from here.
        if (other->getVersionNumber() < original->getVersionNumber())
            other->setVersionNumber(original->getVersionNumber());
        delete original;
        return 0;
    }

    // The original lives in the global repository, under its id there: when the global
    // repository's graph holds it already, nothing more is built for it.
    original->setObjectId(shortcut->getObjectId() - kDepBldGlobalIdOffset);
    if (TDepGraph* global = m_graph->getParentGraph();
        global != nullptr && global->findNode(original) != nullptr) {
        traceRecord(15, u"buildShortcutDependencyForInMemObject", original);
        delete original;
        return 0;
    }
    original->setObjectId(shortcut->getObjectId());
    // When the list does not take the record nobody else holds it, so it is deleted.
    if (addToRepositoryList(b, original))
        traceRecord(16, u"buildShortcutDependencyForInMemObject", original);
    else
        delete original;
    return 0;
}

// ---- foreign keys ----

int TDependencyBuilder::findFKDependencies(RecordList& list, TDependency* record, RecordList* repositoryList,
                                           int flag) {
    // Hangs the objects that the folder cache relates to a source or target by foreign keys below
    // its record. When the cache cannot list them, a message is given and the build goes on
    // without them; -1 is kept for missing arguments and for a graph that refuses a record. If the
    // folder is not cached, the record itself goes on the repository list.
    if (!QVASSERT(record != nullptr) || !QVASSERT(m_cacheManager != nullptr)) return -1;
    TCacheManager* cache = folderCache(record->getFolderId());
    if (cache == nullptr) {
        if (!m_config->isDepInMemOnly() && QVASSERT(repositoryList != nullptr) && flag == 0) {
            bool present = false;
            for (TDependency* r : *repositoryList)
                if (r == record) present = true;
            if (!present) repositoryList->append(record);
        }
        return 0;
    }
    RecordList found(5);
    int listed = -1;
    if (record->getObjectType() == kDepBldSource) {
        listed = cache->findFKSourceDependencies(record, found, 1);
        if (listed != 0) {
            // A failed call may have found some records before it gave up, and these are ours to
            // free.
            found.clearAndDestroy();
            addMessage(2, kDepBldMsgNoForeignKeys, u"Source", record->getObjectName().c_str(),
                       cache->getFolderName().c_str());
            return 0;
        }
    } else if (record->getObjectType() == kDepBldTarget) {
        listed = cache->findFKTargetDependencies(record, found, 1);
        if (listed != 0) {
            found.clearAndDestroy();
            addMessage(2, kDepBldMsgNoForeignKeys, u"Target", record->getObjectName().c_str(),
                       cache->getFolderName().c_str());
            return 0;
        }
    } else {
        QVASSERT(!"foreign keys of a record that is neither a source nor a target");
        return 0;
    }

    while (!found.isEmpty()) {
        // Taken off the vector first, so that clearAndDestroy in the error path frees the
        // remaining ones and not this one a second time.
        TDependency* e = found.removeLast();
        if (!QVASSERT(e != nullptr)) continue;
        bool ours = true;  // made by the folder cache
        {
            // Version 0 lets the comparison find a listed record of whatever version. With a match
            // the cache's record is deleted and the listed one used, so the old version is put
            // back only when there is none. A record of an original object stays itself.
            const uint32_t version = e->getVersionNumber();
            e->setVersionNumber(0);
            TDependency* match = nullptr;
            for (TDependency* r : list)
                if (r != e && *r == *e) {
                    match = r;
                    break;
                }
            if (match != nullptr && !e->getIsOriginalObject()) {
                delete e;
                e = match;
                ours = false;
            } else {
                e->setVersionNumber(version);
            }
        }
        if (TGraphNode* node = m_graph->findNodeDespiteVersion(e)) {
            TDependency* held = node->getObject();
            // The same rule as in mergeWithGraph, written out here because the record may be one
            // of the caller's list by now: it is deleted only while "ours" holds.
            if (held != nullptr && held != e && e->getVersionNumber() >= held->getVersionNumber()) {
                if (e->getVersionNumber() > held->getVersionNumber() && e->getInstanceId() == 0)
                    addMessage(2, kDepBldMsgOlderGivenUp, typeName(held->getObjectType()).c_str(),
                               held->getObjectName().c_str(), held->getVersionNumber(),
                               cache->getFolderName().c_str(), e->getVersionNumber());
                held->setVersionNumber(e->getVersionNumber());
                if (ours) delete e;
                e = held;
                ours = false;
            }
        }
        if (m_graph->addObject(e, record) != 0) {
            if (ours) delete e;
            found.clearAndDestroy();
            return -1;
        }
        // The graph keeps an equal record it held already; a record of the cache's is then ours.
        if (ours && m_graph->findObject(e) != e) delete e;
    }
    return 0;
}

// ---- the graph of cached objects ----

uint32_t TDependencyBuilder::getDependencyOptions(uint32_t objectType) {
    const DepBldDependencyRule* rule = DepBldRuleFor(objectType);
    // A type without a rule gives 0, and so it does in getDependencyFilter.
    if (!QVASSERT(rule != nullptr)) return 0;
    return rule->options;
}

uint32_t TDependencyBuilder::getDependencyFilter(uint32_t objectType, int sessionInstance) {
    const DepBldDependencyRule* rule = DepBldRuleFor(objectType);
    if (!QVASSERT(rule != nullptr)) return 0;
    return sessionInstance ? rule->instanceFilter : rule->filter;
}

int TDependencyBuilder::canBuildDependencyFromInMemObject(uint32_t objectType) {
    return DepBldRuleFor(objectType) != nullptr ? 1 : 0;
}

// Sessions, worklets and workflows can be cached without their contents, so they are asked; other
// types count as complete. Callers test isNew() besides, so that an object created in memory
// counts without a fetch.
int TDependencyBuilder::isDeepFetched(const TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return 0;
    const uint32_t type = object->getObjectType();
    if (type == kDepBldSession || type == kDepBldWorklet || type == kDepBldWorkflow)
        return object->isFetched();
    return 1;
}

// Links are entered from parent to child, as in a downward build, so the graph is switched to mode
// 0 first. If anything was entered it stays so; an empty graph goes back to the mode 1 that the
// upward build starts from.
int TDependencyBuilder::buildDepGraphForAllObjectsInCache() {
    if (!QVASSERT(m_cacheManager != nullptr) || !QVASSERT(m_graph != nullptr)) return -1;
    m_graph->setGraphMode(0);
    for (const DepBldCachePassRow& row : kDepBldCachePass) {
        if (row.cubeOrDimension && !m_config->getBuildCubeAndDim()) continue;
        if (buildDepGraphForObjectsInCache(row.objectType) != 0) return -1;
    }
    if (m_graph->isEmpty()) m_graph->setGraphMode(1);
    return 0;
}

// Enters each cached object of one kind, over all folder caches, with its direct children. It does
// not go down further: deeper levels come from the passes over the other kinds. A null b goes to
// the helpers throughout, as no list of a running build has to be kept in step.
int TDependencyBuilder::buildDepGraphForObjectsInCache(uint32_t objectType) {
    if (!QVASSERT(m_graph != nullptr) || !QVASSERT(m_dependencyClass != nullptr) ||
        !QVASSERT(m_cacheManager != nullptr))
        return -1;
    const RWTPtrOrderedVector<TCacheManager>* caches = m_cacheManager->getFolderCaches();
    if (caches == nullptr) return 0;
    for (size_t c = 0; c < caches->entries(); ++c) {
        TCacheManager* cache = (*caches)[c];
        if (cache == nullptr) continue;
        RWTValOrderedVector<TRepositObject*> objects;
        cache->getAllObjects(objects, objectType);
        for (size_t i = objects.entries(); i > 0; --i) {
            TRepositObject* object = objects[i - 1];
            if (!QVASSERT(object != nullptr)) continue;
            // An unchanged object without its contents would show too few children, so it is
            // skipped.
            if (!object->isModified() && !object->isNew() && !isDeepFetched(object)) continue;

            TDependency* record = nullptr;
            if (object->getShortcutObject() != nullptr) {
                TDependency* shortcut = makeRecord(object, 1);
                if (shortcut == nullptr) continue;
                if (object->isDeleted()) shortcut->setIsDeletedInMemObject(1);
                // An unsaved new version is entered under the one before it, 5 as 4. The test for
                // 0 keeps the unsigned number from wrapping around.
                if (object->isNewVersion() && shortcut->getVersionNumber() > 0)
                    shortcut->setVersionNumber(shortcut->getVersionNumber() - 1);
                shortcut->setIsFetched(1);
                if (TDependency* held = m_graph->findObject(shortcut)) {
                    delete shortcut;
                    shortcut = held;
                } else if ((shortcut = addToGraph(shortcut, nullptr, nullptr)) == nullptr) {
                    return -1;
                }
                // The original is looked up in its own folder, which may differ from the
                // shortcut's. If it is not cached, the shortcut stays in the graph alone.
                TCacheManager* home = m_cacheManager->getFolderCache(object->getSubjectId(1), 0, nullptr);
                TRepositObject* original =
                    home != nullptr ? home->getRepositObject(object->getObjectType(), object->getObjectId(),
                                                             object->getVersionNumber(1), 0, 1, 0, 1, 1)
                                    : nullptr;
                if (original == nullptr) continue;
                record = makeRecord(original, 0);
                if (record == nullptr) continue;
                if ((record = addToGraph(record, shortcut, nullptr)) == nullptr) return -1;
                // From here on the original stands for the object, so the children collected below
                // are its own and hang below its record.
                object = original;
            } else if (objectType == kDepBldWidget || objectType == kDepBldSource ||
                       objectType == kDepBldTarget) {
                continue;
            }

            if (record == nullptr) {
                record = makeRecord(object, 0);
                if (record == nullptr) continue;
                if (object->isNewVersion() && record->getVersionNumber() > 0)
                    record->setVersionNumber(record->getVersionNumber() - 1);
                if (object->isDeleted()) record->setIsDeletedInMemObject(1);
                if (TDependency* held = m_graph->findObject(record)) {
                    if (held != record) delete record;
                    record = held;
                } else if ((record = addToGraph(record, nullptr, nullptr)) == nullptr) {
                    return -1;
                }
            }
            record->setIsFetched(1);
            if (!canBuildDependencyFromInMemObject(object->getObjectType())) continue;

            TDepedencycollector collector;
            collectChildren(object, object->getObjectType(), 0, collector);
            for (size_t k = 0; k < collector.getNoChildren(); ++k) {
                TRepositObject* child = collector.getChildAt(k);
                if (!QVASSERT(child != nullptr)) continue;
                TDependency* childRecord = makeRecord(child, child->getShortcutObject() != nullptr ? 1 : 0);
                if (childRecord == nullptr) continue;
                const bool instance = childRecord->getObjectType() == kDepBldSession;
                if (instance) {
                    QVASSERT(dynamic_cast<TTaskInstance*>(child) != nullptr);
                    if (childRecord->getIsReusable())
                        childRecord->setVersionNumber(record->getVersionNumber());
                }
                childRecord = mergeWithGraph(childRecord, 0, objectType == kDepBldWorklet ? 1 : 0, nullptr);
                if (!childRecord->getIsReusable() && childRecord->getDependencyDataType() == 4) {
                    auto* vp = static_cast<TVerPropDep*>(childRecord);
                    vp->setParentId(record->getObjectId());
                    vp->setParentType(record->getObjectType());
                    vp->setParentName(record->getObjectName());
                }
                TDependency* added = addToGraph(childRecord, record, nullptr);
                if (added == nullptr) {
                    // The graph may have kept the record in spite of the failure, so it is freed
                    // only when it is not the one held.
                    if (m_graph->findObject(childRecord) != childRecord) delete childRecord;
                    return -1;
                }
                // The children collected above are direct ones, so a session instance gets its own
                // in a separate step.
                if (instance && dynamic_cast<TTaskInstance*>(child) != nullptr &&
                    buildDepGraphForSessionInstanceInCache(added, child) != 0)
                    return -1;
                // Only a session instance's record brings session instances into the graph: the
                // graph is swept after those alone, not after every child.
                if (m_config->getRemoveSessionInstanceFlag() && instance && added->getInstanceId() != 0)
                    m_graph->removeSessionInstances();
            }
        }
    }
    return 0;
}

// Gives a session instance its children in the graph. An instance that is fetched, new or changed
// reports them itself. Otherwise a record of its session is put below it, which leads on to
// whatever the graph holds for that session.
int TDependencyBuilder::buildDepGraphForSessionInstanceInCache(TDependency* record,
                                                               TRepositObject* instance) {
    if (!QVASSERT(record != nullptr && record->getObjectType() == kDepBldSession) ||
        !QVASSERT(instance != nullptr))
        return -1;
    const TRuntimeClass* recordClass = record->GetRuntimeClass();
    if (instance->isFetched() || instance->isNew() || instance->isModified()) {
        TDepedencycollector collector;
        collector.setOptions(getDependencyOptions(kDepBldSession));
        collector.setFilter(getDependencyFilter(kDepBldSession, 1));
        instance->getDependents(&collector);
        for (size_t i = 0; i < collector.getNoChildren(); ++i) {
            TRepositObject* child = collector.getChildAt(i);
            if (!QVASSERT(child != nullptr)) continue;
            TDependency* childRecord = TDependency::createDependencyFromObject(child, recordClass, 0, 0);
            if (!QVASSERT(childRecord != nullptr)) continue;
            childRecord = mergeWithGraph(childRecord, 0, 0, nullptr);
            if (addToGraph(childRecord, record, nullptr) == nullptr) {
                if (m_graph->findObject(childRecord) != childRecord) delete childRecord;
                return -1;
            }
        }
        return 0;
    }
    auto* taskInstance = dynamic_cast<TTaskInstance*>(instance);
    TRepTask* session = taskInstance != nullptr ? taskInstance->getTask() : nullptr;
    if (!QVASSERT(session != nullptr)) return -1;
    // Made through the runtime class so that it has the same class as the instance's record. The
    // copied contents carry the identity over, and instance 0 with the session's own version turns
    // it into the record of the session itself.
    auto* standIn = dynamic_cast<TDependency*>(recordClass->CreateObject());
    if (!QVASSERT(standIn != nullptr)) return -1;
    standIn->copyObjectContents(record);
    standIn->setInstanceId(0);
    standIn->setVersionNumber(session->getVersionNumber(1));
    standIn = mergeWithGraph(standIn, 0, 0, nullptr);
    if (addToGraph(standIn, record, nullptr) == nullptr) {
        if (m_graph->findObject(standIn) != standIn) delete standIn;
        return -1;
    }
    return 0;
}

// ---- non-reusable paths ----

int TDependencyBuilder::setNRPath() {
    // Finds a place for the non-reusable objects that stand in the finished graph without a
    // parent: either below their parent, if the graph has it, or as a path of names in the record.
    // Memory goes first and takes what it settles off the working list; the repository then gives
    // the parents of the rest in a temporary graph, which memory corrects. It has to run after the
    // graph is built.
    if (!QVASSERT(m_graph != nullptr)) return -1;
    RecordList working(10);
    m_graph->getIndependentNRObjects(&working);
    if (working.isEmpty()) return 0;
    int result = 0;
    setNRPathFromInMemObjects(working);
    if (!working.isEmpty() && !m_config->isDepInMemOnly()) {
        TDepGraph temporary(0);
        if (QVASSERT(m_repository != nullptr) &&
            m_repository->buildNRParentGraph(working, &temporary, m_messages) == 0)
            updateNRPathWithInMemObjects(working, &temporary);
        else
            result = -1;
        // The temporary graph holds records of the main graph next to its own. The working list
        // names those to spare, so it must still be filled at this point.
        temporary.deleteContainerObjectsExcept(&working);
        temporary.deleteContainerStructure();
    }
    // The working list's records are the main graph's.
    working.clear();
    return result;
}

// Settles what memory can and removes those records from the list; what stays is for the
// repository. A record counts as settled when its object turns out reusable, when its parent is in
// the main graph, when the parent was deleted, or when a path was found.
int TDependencyBuilder::setNRPathFromInMemObjects(RecordList& list) {
    if (m_cacheManager == nullptr) return 0;
    std::unordered_set<const TDependency*> settled;
    for (size_t i = list.entries(); i > 0; --i) {
        TDependency* record = list[i - 1];
        if (!QVASSERT(record != nullptr)) continue;
        TRepositObject* object = getObjectFromClientCache(record, 1, 0);
        if (object == nullptr) continue;
        // Memory knows better than the record: a reusable object needs no path, only its flag and
        // version put right.
        if (object->isReusable()) {
            record->setIsReusable(1);
            record->setVersionNumber(object->getVersionNumber(1));
            settled.insert(record);
            continue;
        }
        // The reusable parent, first as the likelier type, then as the other.
        uint32_t parentId = 0;
        uint32_t parentVersion = 0;
        uint32_t firstType = 0;
        uint32_t secondType = 0;
        if (auto* task = dynamic_cast<TRepTask*>(object)) {
            parentId = task->getReusableParentIdForChildren();
            parentVersion = task->getReusableParentVerNumForChildren();
            firstType = kDepBldWorkflow;
            secondType = kDepBldWorklet;
        } else if (auto* widget = TDepConfig::isWidget(record->getObjectType())
                                      ? dynamic_cast<TRepWidget*>(object)
                                      : nullptr) {
            parentId = widget->getParentMappingId();
            parentVersion = widget->getParentMappingVersion();
            firstType = kDepBldMapping;
            secondType = kDepBldMapplet;
        } else {
            continue;
        }
        if (!QVASSERT(parentId != 0 && parentVersion != 0)) continue;
        // The key lives on the stack and serves for look-ups only; it is not given to a graph. If
        // the first type finds nothing, it is turned into the second and tried once more.
        TDepObject key(record->getFolderId(), firstType, parentId, parentVersion);
        TRepositObject* parent = getObjectFromClientCache(&key, 1, 0);
        if (parent == nullptr) {
            key.setObjectType(secondType);
            parent = getObjectFromClientCache(&key, 1, 0);
        }
        // With the parent in the graph and non-reusable dependencies asked for, the record needs
        // no path of its own.
        if (m_graph->findNode(&key) != nullptr && m_config->needNonReusableDependency()) {
            settled.insert(record);
            continue;
        }
        if (parent == nullptr) continue;
        if (parent->isDeleted()) {
            addMessage(2, kDepBldMsgParentDeleted, parent->getDispName().c_str(),
                       typeName(parent->getObjectType()).c_str(), record->getObjectName().c_str());
            settled.insert(record);
            continue;
        }
        if (!isDeepFetched(parent) && !parent->isNew()) continue;

        TDepGraph temporary(0);
        TDependency* root = makeRecord(parent, 0);
        if (root == nullptr) continue;
        // buildNRPathInMem looks the parent up under the record's folder, so the root has to carry
        // the same folder to be found.
        root->setFolderId(record->getFolderId());
        if (root->getObjectType() != parent->getObjectType()) root->setObjectType(parent->getObjectType());
        if (temporary.addObject(root, nullptr) != 0 || temporary.findObject(root) != root) {
            delete root;
            continue;
        }
        RecordList keep;
        // The search puts the main graph's own record into the temporary graph. This list protects
        // it when that graph's records are deleted.
        keep.append(record);
        if (buildNRPathInMem(parent, record, &temporary)) {
            TGraphNode* node = temporary.findNode(record);
            TGraphNode* directParent = node != nullptr ? node->getLastParent() : nullptr;
            TDependency* parentRecord = directParent != nullptr ? directParent->getObject() : nullptr;
            if (QVASSERT(parentRecord != nullptr)) {
                if (TDependency* inMain = m_graph->findObject(parentRecord)) {
                    // The record travels below its parent in the main graph.
                    temporary.deleteContainerObjectsExcept(&keep);
                    temporary.deleteContainerStructure();
                    // inMain is a node of the graph: the add cannot fail.
                    (void)m_graph->addObject(record, inMain);
                    settled.insert(record);
                    continue;
                }
                // The path starts with the direct parent and gains names on its left until a
                // reusable one is reached. A task in the non-reusable worklet wl of the workflow
                // wf starts with "wl" and ends with "wf.wl"; a reusable direct parent gives just
                // its own name.
                QvUString path = parentRecord->getObjectName();
                record->setNRParentType(parentRecord->getObjectType());
                TGraphNode* current = directParent;
                while (current != nullptr && current->getObject() != nullptr &&
                       !current->getObject()->getIsReusable()) {
                    current = current->getLastParent();
                    if (current == nullptr || current->getObject() == nullptr) break;
                    path = current->getObject()->getObjectName() + QvUString(u".") + path;
                }
                record->setNRPath(path);
                settled.insert(record);
            }
        }
        temporary.deleteContainerObjectsExcept(&keep);
        temporary.deleteContainerStructure();
    }
    // Done after the loop, which walks the list by index.
    compactList(list, settled);
    return 0;
}

// Searches depth first below parent for the record and builds the way down to it in the temporary
// graph. parent must be in that graph already, under the record's folder. Returns 1 once the
// record hangs below its parent. Branches tried in vain stay in the graph, which does no harm
// since the caller reads the path upward from the record.
int TDependencyBuilder::buildNRPathInMem(TRepositObject* parent, TDependency* record, TDepGraph* temporary) {
    if (!QVASSERT(parent != nullptr) || !QVASSERT(record != nullptr) || !QVASSERT(temporary != nullptr))
        return 0;
    TDepedencycollector collector;
    switch (parent->getObjectType()) {
        case kDepBldWorkflow:
        case kDepBldWorklet:
            collector.setFilter(0x800);
            break;
        case kDepBldSession:
            collector.setFilter(0x4);
            break;
        case kDepBldMapping:
        case kDepBldMapplet:
            collector.setFilter(0x1);
            collector.setOptions(6);
            break;
        default:
            QVASSERT(!"a parent that holds no non-reusable objects");
            return 0;
    }
    TDepObject key(record->getFolderId(), parent->getObjectType(), parent->getObjectId(),
                   parent->getVersionNumber(0));
    TGraphNode* node = temporary->findNode(&key);
    TDependency* parentRecord = node != nullptr ? node->getObject() : nullptr;
    if (!QVASSERT(parentRecord != nullptr)) return 0;
    parent->getDependents(&collector);
    for (size_t i = 0; i < collector.getNoChildren(); ++i) {
        TRepositObject* child = collector.getChildAt(i);
        // An instance is looked at as the task it runs, since the record sought names the task and
        // not its instance.
        TRepositObject* shown = child;
        if (auto* instance = dynamic_cast<TTaskInstance*>(child))
            if (instance->getTask() != nullptr) shown = instance->getTask();
        if (shown->getObjectId() == record->getObjectId() &&
            shown->getObjectType() == record->getObjectType() &&
            shown->getVersionNumber(0) == record->getVersionNumber()) {
            return temporary->addObject(record, parentRecord) == 0 ? 1 : 0;
        }
        const uint32_t type = shown->getObjectType();
        if (type != kDepBldWorklet && type != kDepBldSession) continue;
        // The record might be inside this object, whose contents memory does not have, so the
        // search ends without an answer and the record is left for the repository.
        if (!isDeepFetched(shown) && !shown->isNew()) return 0;
        TDependency* childRecord = makeRecord(shown, 0);
        if (childRecord == nullptr) continue;
        childRecord->setFolderId(record->getFolderId());
        if (temporary->addObject(childRecord, parentRecord) != 0) {
            delete childRecord;
            continue;
        }
        // An equal record is in the graph already; the search goes on from that one, because the
        // next call finds it by key.
        if (temporary->findObject(childRecord) != childRecord) delete childRecord;
        if (buildNRPathInMem(shown, record, temporary)) return 1;
    }
    return 0;
}

// Reads the temporary graph the repository filled, in which the way to a parent leads through
// getLastChild. That is the opposite of the temporary graph built in memory, where getLastParent
// leads there. While climbing, cached objects overrule the repository on names, deletion,
// reusability and contents.
int TDependencyBuilder::updateNRPathWithInMemObjects(RecordList& list, TDepGraph* temporary) {
    for (size_t i = list.entries(); i > 0; --i) {
        TDependency* record = list[i - 1];
        if (!QVASSERT(record != nullptr)) continue;
        TGraphNode* node = temporary->findNode(record);
        TGraphNode* parentNode = node != nullptr ? node->getLastChild() : nullptr;
        TDependency* parent = parentNode != nullptr ? parentNode->getObject() : nullptr;
        // Without a parent there is no path to write; the message depends on whether the record is
        // a command, email or scheduler or something else.
        if (parent == nullptr) {
            const uint32_t type = record->getObjectType();
            if (type == kDepBldCommand || type == kDepBldEmail || type == kDepBldScheduler)
                addMessage(2, kDepBldMsgNoParentTask, record->getObjectName().c_str());
            else
                addMessage(2, kDepBldMsgNoParent, record->getObjectName().c_str());
            continue;
        }
        if (TDependency* inMain = m_graph->findObject(parent)) {
            (void)m_graph->addObject(record, inMain);  // inMain is a node of the graph: it cannot fail
            continue;
        }
        QvUString path = parent->getObjectName();
        record->setNRParentType(parent->getObjectType());
        TDependency* current = parent;
        TGraphNode* currentNode = parentNode;
        TDependency* childOfCurrent = record;
        bool ended = false;
        auto reusable = [&](TDependency* r, TRepositObject* o) {
            // The cached object answers when there is one, else the record does.
            return o != nullptr ? o->isReusable() != 0 : r->getIsReusable() != 0;
        };
        TRepositObject* currentObject = getObjectFromClientCache(current, 1, 0);
        while (!reusable(current, currentObject)) {
            bool confirmed = true;
            if (currentObject != nullptr) {
                if (currentObject->isDeleted()) {
                    addMessage(2, kDepBldMsgParentDeleted, currentObject->getDispName().c_str(),
                               typeName(currentObject->getObjectType()).c_str(),
                               record->getObjectName().c_str());
                    ended = true;
                    break;
                }
                // A parent complete in memory must still contain the object the climb came from.
                // If it is not complete, the repository's word is taken and confirmed stays true.
                if (isDeepFetched(currentObject) || currentObject->isNew()) {
                    TDepedencycollector tasks;
                    tasks.setFilter(0x800);
                    currentObject->getDependents(&tasks);
                    confirmed = false;
                    for (size_t k = 0; k < tasks.getNoChildren() && !confirmed; ++k) {
                        TRepositObject* t = tasks.getChildAt(k);
                        confirmed = t->getObjectId() == childOfCurrent->getObjectId() &&
                                    t->getObjectType() == childOfCurrent->getObjectType() &&
                                    t->getVersionNumber(0) == childOfCurrent->getVersionNumber();
                    }
                }
            }
            TGraphNode* nextNode = currentNode->getLastChild();
            TDependency* next = nextNode != nullptr ? nextNode->getObject() : nullptr;
            if (next == nullptr || !confirmed) {
                // The way up is lost, because no further parent is known or memory no longer
                // confirms it. The names found so far stay behind the prefix, as in "Unknown.wl".
                path = QvUString(u"Unknown.") + path;
                addMessage(2, kDepBldMsgNoParent, record->getObjectName().c_str());
                ended = true;
                break;
            }
            TRepositObject* nextObject = getObjectFromClientCache(next, 1, 0);
            childOfCurrent = current;
            current = next;
            currentNode = nextNode;
            currentObject = nextObject;
            // Names of non-reusable parents are added here and the reusable one that ends the
            // climb after the loop. Below wl2 in wl1 in the workflow wf the path grows from "wl2"
            // to "wl1.wl2" and then to "wf.wl1.wl2".
            if (!reusable(current, currentObject)) {
                const QvUString name =
                    currentObject != nullptr ? currentObject->getDispName() : current->getObjectName();
                path = name + QvUString(u".") + path;
            }
        }
        if (!ended) {
            const QvUString name =
                currentObject != nullptr ? currentObject->getDispName() : current->getObjectName();
            // If the direct parent is reusable, the loop did not run and its name is in the path
            // already.
            if (current != parent) path = name + QvUString(u".") + path;
        }
        // Reached after a broken climb too, so the record then keeps the part of the path that was
        // found.
        record->setNRPath(path);
    }
    return 0;
}
