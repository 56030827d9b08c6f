#include "tests/host/refrepository.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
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
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapfet.h"
#include "reposit/object/attrcatalog.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/textlink.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tlibrary.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvencrypt.h"
#include "reposit/platform/utils/qvgid.h"
#include "reposit/platform/utils/qvmsg.h"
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
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refsql.h"

namespace {
std::vector<TRefRepository::CreationArgs>& creationLog() {
    static std::vector<TRefRepository::CreationArgs> log;
    return log;
}

TRepositoryBase* createRefRepository(const QvUString& a, const QvUString& b, uint32_t c, const QvUString& d,
                                     const QvUString& e, uint32_t f) {
    creationLog().push_back({a, b, c, d, e, f});
    return new TRefRepository();
}
}  // namespace

std::string refSaveTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    const size_t length = std::strftime(buffer, sizeof buffer, "%m/%d/%Y %H:%M:%S", &local);
    return std::string(buffer, length);
}

std::string RefCall::joinedArgs() const {
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) out += ", ";
        out += args[i];
    }
    return out;
}

int refInstallEncryptionKey() {
    if (qvIsEncryptionKeySet()) return 0;
    std::random_device random;
    unsigned char key[32];
    for (unsigned char& byte : key) byte = static_cast<unsigned char>(random());
    return qvSetEncryptionKey(key, sizeof key) == 0 ? 1 : 0;
}

TRefRepository::TRefRepository() : m_deployData(std::make_shared<RefDeployData>()) {
    refInstallEncryptionKey();
}

TRefRepository::TRefRepository(const QvUChar* name)
    : TRepositoryBase(name), m_deployData(std::make_shared<RefDeployData>()) {
    refInstallEncryptionKey();
}

TRefRepository::~TRefRepository() {
    while (!m_heldCaches.empty()) m_heldCaches.pop_back();
    m_heldObjects.clear();
    m_mmdDomains.clearAndDestroy();
}

int TRefRepository::open(const std::string& path, unsigned repositoryId, NRTS* registry) {
    if (!path.empty()) std::remove(path.c_str());
    if (useDatabaseFile(path) != 0) return -1;
    setRepositoryId(repositoryId);
    setDbTypeRegistry(registry);
    setUser(new TRepUser(1, u"Administrator"));  // the repository owns it
    useSequences();
    setCodePage(QvLocaleManager::eUTF8);
    setConnected(1);
    m_keepsObjects = true;
    return initObjectTree();
}

unsigned TRefRepository::unusedFolderId() {
    unsigned highest = 0;
    store().exec("SELECT MAX(SUBJ_ID) FROM OPB_SUBJECT", {}, [&highest](const RefSqlRow& row) {
        if (const auto* n = std::get_if<int64_t>(&row[0])) highest = static_cast<unsigned>(*n);
    });
    return highest + 1;
}

void TRefRepository::holdCache(std::unique_ptr<TFolderCacheManager> cache) {
    m_heldCaches.push_back(std::move(cache));
}

void TRefRepository::holdObject(std::unique_ptr<TRepositObject> object) {
    m_heldObjects.push_back(std::move(object));
}

RefSqlStore& TRefRepository::store() {
    // Opened on first use: most tests never store a row, and an in-memory database with its tables
    // costs little but not nothing.
    if (!m_store) m_store = std::make_unique<RefSqlStore>(m_databaseFile);
    return *m_store;
}

int TRefRepository::useDatabaseFile(const std::string& path) {
    m_databaseFile = path;
    m_store = std::make_unique<RefSqlStore>(path);
    return m_store->isOpen() ? 0 : -1;
}

int TRefRepository::runQuery(const QvUString& text, std::vector<RefSqlRow>* rows) {
    const int rc = store().runLibraryText(text, rows);
    if (rc != 0) setAppErrorStr(QvUString(store().lastError().c_str()));
    return rc;
}

void TRefRepository::shareLinkedFrom(const TRefRepository& other) {
    delete m_holderCount;
    m_holderCount = other.m_holderCount;
    m_globalRepository = other.m_globalRepository;
    m_childRepositories = other.m_childRepositories;
    m_ownsLinkedRepositories = other.m_ownsLinkedRepositories;
    if (m_holderCount) ++*m_holderCount;
}

void TRefRepository::setUser(TRepUser* user) {
    if (user != m_user) delete m_user;
    m_user = user;
}

void TRefRepository::registerAsHost() {
    TRepositoryBase::registerRepCreateFunc(&createRefRepository);
}

const std::vector<TRefRepository::CreationArgs>& TRefRepository::creations() {
    return creationLog();
}

void TRefRepository::clearCreations() {
    creationLog().clear();
}

int TRefRepository::callCount(const std::string& name) const {
    int n = 0;
    for (const RefCall& c : m_calls)
        if (c.name == name) ++n;
    return n;
}

std::vector<std::string> TRefRepository::callNames() const {
    std::vector<std::string> names;
    names.reserve(m_calls.size());
    for (const RefCall& c : m_calls) names.push_back(c.name);
    return names;
}

int TRefRepository::storeObjectId(unsigned folderId, unsigned objectType, const QvUString& name, unsigned id,
                                  const QvUString& dbdName) {
    return store().exec(
        "INSERT INTO REF_OBJECT_NAME (SUBJECT_ID, OBJECT_TYPE, NAME, DBD_NAME, OBJECT_ID) "
        "VALUES (?, ?, ?, ?, ?)",
        {int64_t{folderId}, int64_t{objectType}, name.toUtf8(), dbdName.toUtf8(), int64_t{id}});
}

void TRefRepository::findStored(unsigned objectType, const QvUString& name, const QvUString* dbdName,
                                unsigned& id) {
    // The first stored wins, as the look-ups always did.
    const int64_t folder = getProjId();
    auto take = [&id](const RefSqlRow& row) { id = static_cast<unsigned>(std::get<int64_t>(row[0])); };
    if (dbdName == nullptr)
        store().exec(
            "SELECT OBJECT_ID FROM REF_OBJECT_NAME WHERE SUBJECT_ID = ? AND OBJECT_TYPE = ? AND NAME = ? "
            "ORDER BY ROWID LIMIT 1",
            {folder, int64_t{objectType}, name.toUtf8()}, take);
    else
        store().exec(
            "SELECT OBJECT_ID FROM REF_OBJECT_NAME WHERE SUBJECT_ID = ? AND OBJECT_TYPE = ? AND NAME = ? "
            "AND DBD_NAME = ? ORDER BY ROWID LIMIT 1",
            {folder, int64_t{objectType}, name.toUtf8(), dbdName->toUtf8()}, take);
}

int TRefRepository::storeFolder(unsigned folderId, const QvUString& name, uint32_t frozenState,
                                const QvUString& creationTime) {
    // A folder has an identity and a creation time from when it is made, which it keeps (the
    // folder's last-saved query answers the time).
    QvUString identity;
    QvCreateNewGID(identity);
    const int rc = store().exec(
        "INSERT OR REPLACE INTO OPB_SUBJECT (SUBJ_ID, SUBJ_NAME, FROZEN_STATE, SUBJ_GID, CREATION_TIME) "
        "VALUES "
        "(?1, ?2, ?3, COALESCE((SELECT SUBJ_GID FROM OPB_SUBJECT WHERE SUBJ_ID = ?1), ?4), COALESCE(?5, "
        "(SELECT CREATION_TIME FROM OPB_SUBJECT WHERE SUBJ_ID = ?1), ?6))",
        {int64_t{folderId}, name.toUtf8(), int64_t{frozenState}, identity.toUtf8(),
         creationTime.isEmpty() ? RefSqlValue() : RefSqlValue(creationTime.toUtf8()), refSaveTimeText()});
    // Folder ids and the folder sequence are one numbering: an id the sequence hands out later
    // (a deployed folder's) must not be one a folder has already.
    std::lock_guard<std::mutex> hold(m_shared->mutex);
    unsigned& next = m_shared->sequences.try_emplace("SUBJSEQ", m_shared->sequenceStart).first->second;
    if (folderId != 0xFFFFFFFFu && next <= folderId) next = folderId + 1;
    return rc;
}

void TRefRepository::eachStoredFolder(
    const std::function<void(unsigned, const QvUString&, uint32_t)>& visit) {
    if (!m_store) return;
    store().exec("SELECT SUBJ_ID, SUBJ_NAME, FROZEN_STATE FROM OPB_SUBJECT ORDER BY SUBJ_ID", {},
                 [&visit](const RefSqlRow& row) {
                     visit(static_cast<unsigned>(std::get<int64_t>(row[0])),
                           QvUString(std::get<std::string>(row[1]).c_str()),
                           std::get_if<int64_t>(&row[2]) != nullptr
                               ? static_cast<uint32_t>(*std::get_if<int64_t>(&row[2]))
                               : 0u);
                 });
}

namespace {
// Archives kept whole by the host, read back into repository rep.
std::unique_ptr<TObject> refReadArchive(RefSqlStore& store, const char* kind, unsigned id,
                                        TRepositoryBase* rep, int* found = nullptr) {
    std::vector<char> bytes;
    const int have = store.getArchive(kind, id, bytes);
    if (found) *found = have;
    if (!have) return nullptr;
    QvArchContext context(rep);
    QvBufferArchive ar(bytes.data(), bytes.size());
    if (rep) ar.setArchContext(&context);
    return std::unique_ptr<TObject>(ar.readRootObject());
}

// Kept archives run to tens of kilobytes and a folder keeps thousands of them: a writer starts with
// the room the thread's last archive took, so that it is not grown from a kilobyte through every
// doubling again, object after object.
thread_local unsigned t_refLastArchiveSize = 4096;

std::unique_ptr<QvBufferArchive> refNewArchiveWriter() {
    return std::unique_ptr<QvBufferArchive>(QvBufferArchive::newInstance(t_refLastArchiveSize, 0));
}

// Writes object as the root of ar (from refNewArchiveWriter); 0, or -1 when it cannot be written.
int refWriteRoot(QvBufferArchive* ar, const TObject& object) {
    if (ar == nullptr || ar->writeRootObject(&object) != 0) return -1;
    // Room for the next one: what this one took, within bounds that keep one odd giant from
    // making every later writer as large.
    t_refLastArchiveSize = std::clamp(ar->getSize(), 4096u, 4u << 20);
    return 0;
}

int refKeepArchive(RefSqlStore& store, const char* kind, unsigned id, const TObject& object) {
    std::unique_ptr<QvBufferArchive> ar = refNewArchiveWriter();
    if (refWriteRoot(ar.get(), object) != 0) return -1;
    return store.putArchive(kind, id, ar->getBuffer(), ar->getSize());
}

// An object's archive form, as the store keeps it: false when it cannot be written.
bool refWriteArchive(const TObject& object, std::vector<char>& bytes) {
    std::unique_ptr<QvBufferArchive> out = refNewArchiveWriter();
    if (refWriteRoot(out.get(), object) != 0) return false;
    bytes.assign(out->getBuffer(), out->getBuffer() + out->getSize());
    return true;
}

// An archive form read back as the repository reads it: a T of its own, or null.
template <class T>
T* refReadAs(std::vector<char>& bytes, TRepositoryBase* rep) {
    QvArchContext context(rep);
    QvBufferArchive in(bytes.data(), bytes.size());
    in.setArchContext(&context);
    std::unique_ptr<TObject> read(in.readRootObject());
    auto* object = dynamic_cast<T*>(read.get());
    if (object != nullptr) read.release();
    return object;
}

// The stored overrides of session instance instanceId of workflow workflowId, as the repository
// hands them over; null when no such instance is kept.
TSessionInstanceInfo* refStoredInstanceParts(RefSqlStore& store, unsigned workflowId, unsigned instanceId,
                                             TRepositoryBase* rep) {
    std::unique_ptr<TObject> object = refReadArchive(store, "task", workflowId, rep);
    auto* workflow = dynamic_cast<TWorkflow*>(object.get());
    auto* instance = workflow != nullptr
                         ? dynamic_cast<TSessionInstance*>(workflow->findInstanceById(instanceId))
                         : nullptr;
    if (instance == nullptr) return nullptr;
    TSessionInstanceInfo view;  // borrows the instance's parts while it is written
    for (TComponentInstance* component : instance->getComponents()) view.getComponents().insert(component);
    for (TRepSessionExtension* extension : instance->getExtensions()) view.getExtensions().insert(extension);
    std::vector<char> bytes;
    const bool written = refWriteArchive(view, bytes);
    view.getComponents().clear();
    view.getExtensions().clear();
    if (!written) return nullptr;
    return refReadAs<TSessionInstanceInfo>(bytes, rep);
}

// The parts of session as the repository hands them over: a record of their own, read from the
// parts' archive form; the session keeps its own.
TSessionInfo* refSessionParts(TSessionTask* session, TRepositoryBase* rep) {
    // The record borrows the session's parts while it is written, and forgets them afterwards.
    TSessionInfo view;
    for (TComponentInstance* component : session->getComponents()) view.getComponents().insert(component);
    for (TSessWidgetInstance* instance : session->getSessWidgetInstances())
        view.getSessWidgetInstances().insert(instance);
    for (TRepSessionExtension* extension : session->getSessionExtensions())
        view.getSessionExtensions().insert(extension);
    for (TSessFileRef* reference : session->getFileRefs()) view.getFileRefs().insert(reference);
    std::vector<char> bytes;
    const bool written = refWriteArchive(view, bytes);
    view.getComponents().clear();
    view.getSessWidgetInstances().clear();
    view.getSessionExtensions().clear();
    view.getFileRefs().clear();
    if (!written) return nullptr;
    return refReadAs<TSessionInfo>(bytes, rep);
}

// The stored parts of session id; null when no such session is kept.
TSessionInfo* refStoredSessionParts(RefSqlStore& store, unsigned id, TRepositoryBase* rep) {
    std::unique_ptr<TObject> object = refReadArchive(store, "task", id, rep);
    auto* session = dynamic_cast<TSessionTask*>(object.get());
    return session != nullptr ? refSessionParts(session, rep) : nullptr;
}
}  // namespace

namespace refrepository_rows {
// A saved object's row of the library's own table: its id, its folder, its version and visible.
// A deployment copies the library's tables, so an object with no row there never travels. Names
// are the host's constants; values are bound.
int keepObjectRow(RefSqlStore& store, const char* table, const char* idColumn, const char* folderColumn,
                  unsigned id, unsigned folder, unsigned version,
                  std::initializer_list<std::pair<const char*, int64_t>> more = {}) {
    store.accepts("SELECT 1");  // the library's tables are made on first use
    // A saved version is an active one (status 1; a deleted one has a status above 8).
    // Saved now: the object's last-saved query answers the time.
    std::string columns = std::string(idColumn) + ", " + folderColumn +
                          ", VERSION_NUMBER, IS_VISIBLE, VERSION_STATUS, LAST_SAVED";
    std::string marks = "?, ?, ?, 1, 1, ?";
    std::vector<RefSqlValue> values{int64_t{id}, int64_t{folder}, int64_t{version == 0 ? 1u : version},
                                    refSaveTimeText()};
    for (const auto& [column, value] : more) {
        columns += std::string(", ") + column;
        marks += ", ?";
        values.emplace_back(value);
    }
    if (store.exec(std::string("DELETE FROM ") + table + " WHERE " + idColumn + " = ?", {int64_t{id}}) != 0)
        return -1;
    return store.exec(std::string("INSERT INTO ") + table + " (" + columns + ") VALUES (" + marks + ")",
                      values);
}

// The element rows of saved objects, as a row-based repository keeps them beside each object's own
// row: fields with their keys, keywords, ports and expressions, instances and links of mappings,
// sessions' mappings, task instances and links of workflows, and version properties. Each save
// replaces the rows of the object; ids are the ones the object carries (the library draws them
// from the repository's sequences), so a deployment renumbers them through its catalogue.
namespace {

int64_t rowVersion(unsigned version) {
    return int64_t{version == 0 ? 1u : version};
}

int dropRows(RefSqlStore& store, const char* table, const char* ownerColumn, int64_t owner) {
    return store.exec(std::string("DELETE FROM ") + table + " WHERE " + ownerColumn + " = ?", {owner});
}

// The key bits a row-based repository keeps per field: 1 primary, 2 foreign.
int64_t keyType(const TTableField& field) {
    return int64_t{(field.isPrimaryKey() ? 1 : 0) | (field.isForeignKey() ? 2 : 0)};
}

}  // namespace

// The field rows of a source or a target: one per field with its id, its key bits and the field
// its foreign key names, under the object's id and version.
int keepFieldRows(RefSqlStore& store, const char* table, const char* ownerColumn,
                  const TRepSourceTarget& object, unsigned version) {
    const int64_t owner = object.getObjectId();
    store.accepts("SELECT 1");
    if (dropRows(store, table, ownerColumn, owner) != 0) return -1;
    RWTValOrderedVector<TTableField*> fields;
    if (object.getAllFields(fields, 0) != 0) return -1;
    const std::string sql = std::string("INSERT INTO ") + table + " (FLDID, " + ownerColumn +
                            ", VERSION_NUMBER, KEYTYPE, REF_FLDID) VALUES (?, ?, ?, ?, ?)";
    for (const TTableField* field : fields) {
        if (field == nullptr) continue;
        const int64_t reference = field->isForeignKey() ? int64_t{field->m_refFieldId} : 0;
        if (store.exec(sql, {int64_t{field->m_fieldId}, owner, rowVersion(version), keyType(*field),
                             reference}) != 0)
            return -1;
    }
    return 0;
}

// A transformation's ports and its expressions. Expression rows are numbered by the repository
// (drawId), as a row-based repository numbers them: the ids the object carries are its own.
int keepPortRows(RefSqlStore& store, const TRepWidget& widget, const std::function<uint32_t()>& drawId) {
    const int64_t owner = widget.getObjectId();
    const int64_t version = rowVersion(widget.getVersionNumber(0));
    const int64_t type = widget.getObjectType();
    store.accepts("SELECT 1");
    if (dropRows(store, "OPB_WIDGET_FIELD", "WIDGET_ID", owner) != 0 ||
        store.exec("DELETE FROM OPB_EXPRESSION WHERE EXPR_ID IN (SELECT EXPR_ID FROM OPB_WIDGET_EXPR WHERE "
                   "WIDGET_ID = ?)",
                   {owner}) != 0 ||
        dropRows(store, "OPB_WIDGET_EXPR", "WIDGET_ID", owner) != 0)
        return -1;
    if (const TWidgetFieldList* ports = widget.getPorts())
        for (const TWidgetField* port : *ports) {
            if (port == nullptr || port->isDeleted()) continue;
            if (store.exec(
                    "INSERT INTO OPB_WIDGET_FIELD (WIDGET_ID, FIELD_ID, VERSION_NUMBER, WIDGET_TYPE, "
                    "PORTTYPE, GROUP_ID, OUTGROUP_ID, FIELD_NAME) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                    {owner, int64_t{port->m_fieldId}, version, type, int64_t{port->m_portType},
                     int64_t{port->m_groupId}, int64_t{port->m_outputGroupId}, port->m_name.toUtf8()}) != 0)
                return -1;
        }
    if (const TEvalObjectList* expressions = widget.getEvalObjects())
        for (const TEvalObject* expression : *expressions) {
            if (expression == nullptr) continue;
            const int64_t id = drawId();
            if (store.exec("INSERT INTO OPB_WIDGET_EXPR (EXPR_ID, WIDGET_ID, WIDGET_TYPE, VERSION_NUMBER) "
                           "VALUES (?, ?, ?, ?)",
                           {id, owner, type, version}) != 0 ||
                store.exec("INSERT INTO OPB_EXPRESSION (EXPR_ID, VERSION_NUMBER, LINE_NO, EXPRESSION) VALUES "
                           "(?, ?, 1, ?)",
                           {id, version, expression->m_expression.toUtf8()}) != 0)
                return -1;
        }
    return 0;
}

// A mapping's instances and its links, each link once (from the instance it leaves).
int keepMappingElementRows(RefSqlStore& store, const TLoaderMapping& mapping) {
    const int64_t owner = mapping.getObjectId();
    const int64_t version = rowVersion(mapping.getVersionNumber(0));
    store.accepts("SELECT 1");
    if (dropRows(store, "OPB_WIDGET_INST", "MAPPING_ID", owner) != 0 ||
        dropRows(store, "OPB_WIDGET_DEP", "MAPPING_ID", owner) != 0)
        return -1;
    std::set<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> links;
    for (const TWidgetInstance* instance : mapping.getWidgetInstances()) {
        if (instance == nullptr) continue;
        if (store.exec("INSERT INTO OPB_WIDGET_INST (MAPPING_ID, VERSION_NUMBER, INSTANCE_ID, WIDGET_ID, "
                       "WIDGET_TYPE, INSTANCE_NAME) VALUES (?, ?, ?, ?, ?, ?)",
                       {owner, version, int64_t{instance->getObjectId()}, int64_t{instance->getWidgetId()},
                        int64_t{instance->getWidgetType()}, instance->getInstanceName().toUtf8()}) != 0)
            return -1;
        if (instance->getDependencies() == nullptr) continue;
        for (const TWidgetDependency* link : *instance->getDependencies()) {
            if (link == nullptr || link->m_fromInstanceId != instance->getObjectId()) continue;
            if (!links
                     .emplace(link->m_fromInstanceId, link->m_fromFieldId, link->m_toInstanceId,
                              link->m_toFieldId)
                     .second)
                continue;
            if (store.exec("INSERT INTO OPB_WIDGET_DEP (MAPPING_ID, VERSION_NUMBER, FROM_INSTANCE_ID, "
                           "FROM_FIELD_ID, TO_INSTANCE_ID, TO_FIELD_ID) VALUES (?, ?, ?, ?, ?, ?)",
                           {owner, version, int64_t{link->m_fromInstanceId}, int64_t{link->m_fromFieldId},
                            int64_t{link->m_toInstanceId}, int64_t{link->m_toFieldId}}) != 0)
                return -1;
        }
    }
    return 0;
}

// A session's widget instances: one row per mapping instance the session holds, naming the
// mapping, the instance in it and the instance's transformation. An instance inside a mapplet has
// a packed id (the mapplet's instance in the high half, its own in the mapplet's mapping in the
// low half) and names the mapplet's mapping too, which a deployment needs to renumber the low half;
// when that mapping is not kept here the column is 0 and a deployment keeps the low half as it is.
int keepSessionInstanceRows(RefSqlStore& store, TSessionTask& session, int64_t version) {
    const int64_t owner = session.getObjectId();
    const int64_t mapping = session.getMappingId();
    if (dropRows(store, "OPB_SWIDGET_INST", "SESSION_ID", owner) != 0) return -1;
    std::map<uint32_t, int64_t> mappletMappings;  // by the mapplet's instance in the mapping
    for (const TSessWidgetInstance* instance : session.getSessWidgetInstances()) {
        if (instance == nullptr) continue;
        const uint32_t instanceId = instance->getWidgetInstId();
        int64_t mappletMapping = 0;
        if (const uint32_t outer = instanceId >> 16; outer != 0) {
            const auto [at, fresh] = mappletMappings.try_emplace(outer, 0);
            int64_t& found = at->second;
            if (fresh &&
                store.exec(
                    "SELECT M.MAPPING_ID FROM OPB_WIDGET_INST I JOIN OPB_MAPPING M ON M.REF_WIDGET_ID = "
                    "I.WIDGET_ID WHERE I.MAPPING_ID = ? AND I.INSTANCE_ID = ? AND I.WIDGET_TYPE = 44",
                    {mapping, int64_t{outer}}, [&found](const RefSqlRow& row) {
                        if (const auto* id = std::get_if<int64_t>(&row[0])) found = *id;
                    }) != 0)
                return -1;
            mappletMapping = found;
        }
        if (store.exec("INSERT INTO OPB_SWIDGET_INST (SESSION_ID, MAPPING_ID, INSTANCE_ID, WIDGET_ID, "
                       "WIDGET_TYPE, SHORTCUT_TYPE, BIT_FLAGS, VERSION_NUMBER, MAPPLET_MAP_ID) VALUES (?, ?, "
                       "?, ?, ?, ?, 0, ?, ?)",
                       {owner, mapping, int64_t{instanceId}, int64_t{instance->getWidgetId()},
                        int64_t{instance->getWidgetType()}, int64_t{instance->getShortcutType()}, version,
                        mappletMapping}) != 0)
            return -1;
    }
    return 0;
}

// A session's mapping and its widget instances; a workflow's or worklet's own row, its task
// instances and its links.
int keepTaskElementRows(RefSqlStore& store, TRepTask& task) {
    const int64_t owner = task.getObjectId();
    const int64_t version = rowVersion(task.getVersionNumber(0));
    store.accepts("SELECT 1");
    if (auto* session = dynamic_cast<TSessionTask*>(&task))
        return dropRows(store, "OPB_SESSION", "SESSION_ID", owner) != 0 ||
                       store.exec(
                           "INSERT INTO OPB_SESSION (SESSION_ID, MAPPING_ID, VERSION_NUMBER) VALUES (?, ?, "
                           "?)",
                           {owner, int64_t{session->getMappingId()}, version}) != 0 ||
                       keepSessionInstanceRows(store, *session, version) != 0
                   ? -1
                   : 0;
    const auto* flow = dynamic_cast<const TWorkflow*>(&task);
    if (flow == nullptr) return 0;
    if (dropRows(store, "OPB_WORKFLOW", "WORKFLOW_ID", owner) != 0 ||
        dropRows(store, "OPB_TASK_INST", "WORKFLOW_ID", owner) != 0 ||
        dropRows(store, "OPB_WFLOW_DEP", "WORKFLOW_ID", owner) != 0 ||
        store.exec("INSERT INTO OPB_WORKFLOW (WORKFLOW_ID, VERSION_NUMBER) VALUES (?, ?)",
                   {owner, version}) != 0)
        return -1;
    for (const TTaskInstance* instance : flow->getTaskInstances()) {
        if (instance == nullptr) continue;
        if (store.exec(
                "INSERT INTO OPB_TASK_INST (INSTANCE_ID, WORKFLOW_ID, TASK_ID, TASK_TYPE, VERSION_NUMBER, "
                "INSTANCE_NAME) VALUES (?, ?, ?, ?, ?, ?)",
                {int64_t{instance->getObjectId()}, owner, int64_t{instance->getTaskId()},
                 int64_t{instance->getTaskType()}, version, instance->getObjectName().toUtf8()}) != 0)
            return -1;
    }
    RWTValOrderedVector<TTaskDependency*> links;
    flow->getAllInputDependencies(links);
    for (const TTaskDependency* link : links)
        if (store.exec(
                "INSERT INTO OPB_WFLOW_DEP (WORKFLOW_ID, FROM_INST_ID, TO_INST_ID, VERSION_NUMBER) VALUES "
                "(?, ?, ?, ?)",
                {owner, int64_t{link->getFromInstanceId()}, int64_t{link->getToInstanceId()}, version}) != 0)
            return -1;
    return 0;
}

// The version properties of a saved object in a versioned repository: one row per version.
int keepVersionRow(TRefRepository& host, unsigned type, unsigned id, unsigned folder, unsigned version,
                   const QvUString& name) {
    if (!host.isVersioningEnabled()) return 0;
    RefSqlStore& store = host.store();
    store.accepts("SELECT 1");
    const TRepUser* user = host.getUser();
    if (store.exec(
            "DELETE FROM OPB_VERSION_PROPS WHERE OBJECT_TYPE = ? AND OBJECT_ID = ? AND VERSION_NUMBER = ? "
            "AND IS_SHORTCUT = 0",
            {int64_t{type}, int64_t{id}, rowVersion(version)}) != 0)
        return -1;
    return store.exec(
        "INSERT INTO OPB_VERSION_PROPS (SUBJECT_ID, OBJECT_TYPE, OBJECT_ID, VERSION_NUMBER, "
        "IS_SHORTCUT, OBJECT_SUBTYPE, USER_ID, OBJECT_NAME, COMMENTS, LAST_SAVED, UTC_LAST_SAVED) VALUES (?, "
        "?, ?, ?, 0, 0, ?, ?, '', ?, ?)",
        {int64_t{folder}, int64_t{type}, int64_t{id}, rowVersion(version),
         int64_t{user != nullptr ? user->getUserId() : 0u}, name.toUtf8(), refSaveTimeText(),
         int64_t{std::time(nullptr)}});
}

// The rows of a definition: its own (a root definition is its own root) and one per source.
int keepDbdRows(TRefRepository& host, const TRepDBD& dbd, unsigned folder) {
    RefSqlStore& store = host.store();
    const unsigned version = dbd.getVersionNumber(0) == 0 ? 1u : dbd.getVersionNumber(0);
    store.accepts("SELECT 1");
    if (store.exec("DELETE FROM OPB_DBD WHERE DBDID = ?", {int64_t{dbd.getObjectId()}}) != 0 ||
        store.exec("INSERT INTO OPB_DBD (DBDID, ROOTID, SUBJ_ID, DBDNAM, DBTYPE, VERSION_NUMBER) "
                   "VALUES (?, ?, ?, ?, ?, ?)",
                   {int64_t{dbd.getObjectId()}, int64_t{dbd.getObjectId()}, int64_t{folder},
                    dbd.getName().toUtf8(), int64_t{dbd.getDbType()}, int64_t{version}}) != 0)
        return -1;
    std::vector<const TRepSource*> pending;
    if (dbd.getSource() != nullptr) pending.push_back(dbd.getSource());
    while (!pending.empty()) {
        const TRepSource* source = pending.back();
        pending.pop_back();
        if (keepObjectRow(store, "OPB_SRC", "SRC_ID", "SUBJ_ID", source->getObjectId(), folder,
                          source->getVersionNumber(0), {{"DBDID", int64_t{dbd.getObjectId()}}}) != 0 ||
            keepFieldRows(store, "OPB_SRC_FLD", "SRC_ID", *source, source->getVersionNumber(0)) != 0 ||
            keepVersionRow(host, 1, source->getObjectId(), folder, source->getVersionNumber(0),
                           source->getName()) != 0)
            return -1;
        if (source->getNextSource() != nullptr) pending.push_back(source->getNextSource());
        if (source->getFirstChildSource() != nullptr) pending.push_back(source->getFirstChildSource());
    }
    return 0;
}
// The rows of the transformations a mapping holds whole (those no other mapping uses): they draw
// their ids from the transformations' sequence, so a deployment gives them new ids with the rest.
int keepHeldWidgetRows(TRefRepository& host, const TLoaderMapping& mapping, unsigned folder) {
    RefSqlStore& store = host.store();
    for (const TWidgetInstance* instance : mapping.getWidgetInstances()) {
        const auto* held =
            instance != nullptr ? dynamic_cast<const TRepWidget*>(instance->getWidget()) : nullptr;
        if (held == nullptr || held->isReusable() || held->getObjectId() == 0) continue;
        if (keepObjectRow(store, "OPB_WIDGET", "WIDGET_ID", "SUBJECT_ID", held->getObjectId(), folder,
                          held->getVersionNumber(0),
                          {{"WIDGET_TYPE", int64_t{held->getObjectType()}}, {"IS_REUSABLE", 0}}) != 0 ||
            keepPortRows(store, *held, [&host] { return host.drawRowIds("EXPRSEQ", 1); }) != 0)
            return -1;
    }
    return 0;
}

// What a saved object uses among its folder's reusable objects, named while the object is in hand
// as a repository's dependency tables name it: building a dependency graph then reads these rows
// rather than reading and decoding the object a second time. A row of child type 0 says the rows
// were kept, so an object that uses nothing is told from one saved before rows were kept.
int keepDependencyRows(RefSqlStore& store, const TRepositObject& object, unsigned type, unsigned id,
                       unsigned folder) {
    store.accepts("SELECT 1");
    if (store.exec("DELETE FROM REF_DEPENDENCY WHERE OBJECT_TYPE = ? AND OBJECT_ID = ?",
                   {int64_t{type}, int64_t{id}}) != 0 ||
        store.exec("INSERT INTO REF_DEPENDENCY (SUBJECT_ID, OBJECT_TYPE, OBJECT_ID, CHILD_TYPE, CHILD_ID, "
                   "CHILD_VERSION, CHILD_NAME) VALUES (?, ?, ?, 0, 0, 0, '')",
                   {int64_t{folder}, int64_t{type}, int64_t{id}}) != 0)
        return -1;
    if (TDependencyBuilder::canBuildDependencyFromInMemObject(type) == 0) return 0;
    const uint32_t filter = TDependencyBuilder::getDependencyFilter(type, 0);
    TDepedencycollector collector;
    collector.setOptions(TDependencyBuilder::getDependencyOptions(type));
    collector.setFilter(filter);
    const_cast<TRepositObject&>(object).getDependents(&collector);
    std::vector<TRepositObject*> used;
    for (size_t i = 0; i < collector.getNoChildren(); ++i) used.push_back(collector.getChildAt(i));
    // A workflow read back lists the tasks its instances run among its tasks; one in hand may hold
    // only the instances, which are what its task instance rows name.
    constexpr uint32_t kUsesTasks = 0x800, kNoSessionTasks = 0x80000;
    if (const auto* flow = dynamic_cast<const TWorkflow*>(&object);
        flow != nullptr && (filter & kUsesTasks) != 0)
        for (TTaskInstance* instance : flow->getTaskInstances()) {
            TRepTask* task = instance != nullptr ? instance->getTask() : nullptr;
            if (task == nullptr || ((filter & kNoSessionTasks) != 0 && task->getObjectType() == 68)) continue;
            used.push_back(task);
        }
    std::set<std::pair<unsigned, unsigned>> named;
    for (TRepositObject* child : used) {
        // A task instance stands for its task; what is not reusable is part of its parent.
        if (auto* instance = dynamic_cast<TTaskInstance*>(child)) child = instance->getTask();
        if (child == nullptr || child->getShortcutObject() != nullptr || child->isReusable() == 0) continue;
        if (child->getSubjectId(1) != folder ||
            !named.emplace(child->getObjectType(), child->getObjectId()).second)
            continue;
        if (store.exec(
                "INSERT INTO REF_DEPENDENCY (SUBJECT_ID, OBJECT_TYPE, OBJECT_ID, CHILD_TYPE, CHILD_ID, "
                "CHILD_VERSION, CHILD_NAME) VALUES (?, ?, ?, ?, ?, ?, ?)",
                {int64_t{folder}, int64_t{type}, int64_t{id}, int64_t{child->getObjectType()},
                 int64_t{child->getObjectId()}, int64_t{child->getVersionNumber(1)},
                 child->getDispName().toUtf8()}) != 0)
            return -1;
    }
    return 0;
}
}  // namespace refrepository_rows

int TRefRepository::hostCall(const char* name, std::initializer_list<std::string> args) {
    // Imports on several threads may share one host: the log takes one call at a time, and the
    // answer is worked out from this call's own copy.
    const RefCall call{name, std::vector<std::string>(args)};
    {
        std::lock_guard<std::mutex> lock(m_callsMutex);
        m_calls.push_back(call);
    }
    if (auto hook = m_hooks.find(call.name); hook != m_hooks.end()) return hook->second(call);
    if (auto result = m_results.find(call.name); result != m_results.end()) return result->second;
    return 0;
}

int TRefRepository::initDatabase(int dbType, int param) {
    // Stores the values as the library's own body does, without its report.
    m_databaseType = dbType;
    m_databaseParam = param;
    return hostCall("initDatabase", {refArg(dbType), refArg(param)});
}

int TRefRepository::Connect(const QvUString& repositoryName, zostream* log, int w2, int w3, int w4, int w5,
                            int w6, int w7) {
    int rc = hostCall("Connect", {refArg(repositoryName), refArg(log), refArg(w2), refArg(w3), refArg(w4),
                                  refArg(w5), refArg(w6), refArg(w7)});
    if (rc == 0) m_connected = 1;
    return rc;
}

int TRefRepository::Disconnect(int flag) {
    hostCall("Disconnect", {refArg(flag)});
    int rc = TRepositoryBase::Disconnect(flag);
    m_connected = 0;
    return rc;
}

int TRefRepository::reportMessage(int kind, int flags, unsigned messageNumber, ...) {
    // Kept as a host would show it: the catalogue text formatted with the arguments.
    RefShownMessage reported;
    reported.number = messageNumber;
    reported.hasText = true;
    va_list args;
    va_start(args, messageNumber);
    reported.text.vsprint(qvGetMsg(static_cast<int>(messageNumber)).c_str(), args);
    va_end(args);
    m_reported.push_back(reported);
    return hostCall("reportMessage", {refArg(kind), refArg(flags), refArg(messageNumber)});
}

int TRefRepository::postFormattedMessage(int kind, int flags, unsigned messageNumber, ...) {
    return hostCall("postFormattedMessage", {refArg(kind), refArg(flags), refArg(messageNumber)});
}

int TRefRepository::showMessage(unsigned messageNumber, const QvUChar* text, const QvUChar* caption) {
    RefShownMessage shown;
    shown.number = messageNumber;
    shown.hasText = text != nullptr;
    shown.text = text;
    shown.hasCaption = caption != nullptr;
    shown.caption = caption;
    m_shown.push_back(shown);
    return hostCall("showMessage", {refArg(messageNumber), refArg(text), refArg(caption)});
}

TObject* TRefRepository::createClientCompareObject() {
    hostCall("createClientCompareObject", {});
    return nullptr;
}

ICompareFetcher* TRefRepository::createCompareFetcher() {
    if (hostCall("createCompareFetcher", {}) != 0) return nullptr;
    return new TRefCompareFetcher(this, m_compareScript);
}

int TRefRepository::compareFolders(unsigned folderId1, const QvUString& folderName1, unsigned folderId2,
                                   const QvUString& folderName2, zostream* log, TRepositoryBase* other,
                                   RClientCompareObject* compareObject, TCompareManager* manager) {
    hostCall("compareFolders",
             {refArg(folderId1), refArg(folderName1), refArg(folderId2), refArg(folderName2), refArg(log),
              refArg(other), refArg(compareObject), refArg(manager)});
    if (manager) return manager->compareFolders(folderId1, folderName1, folderId2, folderName2);
    if (!compareObject || !other) return -1;
    TCompareManager own(other, this);
    RClientCompareObject& options = own.getOptions();
    options = *compareObject;
    options.sourceRepository = other;
    options.targetRepository = this;
    const int rc = own.compareFolders(folderId1, folderName1, folderId2, folderName2);
    compareObject->matches = options.matches;
    compareObject->notFound = options.notFound;
    compareObject->outdated = options.outdated;
    return rc;
}

TRepositoryBase* TRefRepository::createRepositoryObject() {
    hostCall("createRepositoryObject", {});
    return new TRefRepository();
}

// ---- logged operations ----

int TRefRepository::fetchFolder(unsigned folderId, TRepFolder* folder) {
    const int rc = hostCall("fetchFolder", {refArg(folderId), refArg(folder)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (folder == nullptr || fetchFolderById(folderId, folder) != 0) return -1;
    // The administrator owns every folder, with every right.
    folder->setOwnerId(1);
    for (uint16_t right : {TRepFolder::PERM_READ, TRepFolder::PERM_WRITE, TRepFolder::PERM_EXECUTE})
        folder->setPermissions(TRepFolder::PARTY_OWNER, right);
    return 0;
}

int TRefRepository::connectRepository(const QvUString& repositoryName, zostream* log, int w2, int w3, int w4,
                                      int w5, int w6, int w7) {
    const int rc = hostCall("connectRepository", {refArg(repositoryName), refArg(log), refArg(w2), refArg(w3),
                                                  refArg(w4), refArg(w5), refArg(w6), refArg(w7)});
    if (rc == 0) m_connected = 1;
    return rc;
}

int TRefRepository::getProjInfo(unsigned folderId, TRepFolder* folder) {
    const int rc = hostCall("getProjInfo", {refArg(folderId), refArg(folder)});
    if (rc != 0 || folder == nullptr) return rc;
    auto named = m_folderNames.find(folderId);
    if (named != m_folderNames.end()) folder->setFolderName(named->second);
    return 0;
}

int TRefRepository::listFolders(RWTPtrOrderedVector<TRepFolder>& folders, int hostOption) {
    if (hostCall("listFolders", {refArg(folders), refArg(hostOption)}) != 0) return 0;
    int count = 0;
    eachStoredFolder([&](unsigned id, const QvUString& name, uint32_t frozenState) {
        auto* folder = new TRepFolder;
        folder->setFolderId(id);
        folder->setFolderName(name);
        folder->setFrozenState(frozenState);
        folders.append(folder);
        ++count;
    });
    return count;
}

int TRefRepository::findFolderIdByName(const QvUChar* name, unsigned& id) {
    const int rc = hostCall("findFolderIdByName", {refArg(name), refArg(id)});
    if (rc != 0) return rc;
    id = 0;
    const QvUString wanted(name);
    bool found = false;
    eachStoredFolder([&](unsigned folderId, const QvUString& stored, uint32_t) {
        if (!found && stored.equalsIgnoreCase(wanted)) {
            id = folderId;
            found = true;
        }
    });
    return 0;
}

int TRefRepository::fetchFolderById(unsigned folderId, TRepFolder* folder) {
    const int rc = hostCall("fetchFolderById", {refArg(folderId), refArg(folder)});
    if (rc != 0) return rc;
    bool found = false;
    if (folder != nullptr && m_store)
        store().exec("SELECT SUBJ_NAME, FROZEN_STATE FROM OPB_SUBJECT WHERE SUBJ_ID = ?", {int64_t{folderId}},
                     [&](const RefSqlRow& row) {
                         folder->setFolderId(folderId);
                         folder->setFolderName(QvUString(std::get<std::string>(row[0]).c_str()));
                         // A folder row that arrived by deployment carries no frozen state.
                         const auto* frozen = std::get_if<int64_t>(&row[1]);
                         folder->setFrozenState(frozen != nullptr ? static_cast<uint32_t>(*frozen) : 0u);
                         found = true;
                     });
    return found ? 0 : -1;
}

int TRefRepository::insertFolder(TRepFolder* folder) {
    const int rc = hostCall("insertFolder", {refArg(folder)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (folder == nullptr) return -1;
    return storeFolder(folder->getFolderId(), folder->getFolderName(), 0, folder->getCreationTime());
}

unsigned TRefRepository::getSourceDBDId(unsigned sourceId) {
    const auto scripted = static_cast<unsigned>(hostCall("getSourceDBDId", {refArg(sourceId)}));
    if (!m_keepsObjects) return scripted;
    unsigned dbdId = 0;
    store().exec(
        "SELECT DBD_ID FROM REF_SOURCE_DBD WHERE SOURCE_ID = ?", {int64_t{sourceId}},
        [&dbdId](const RefSqlRow& row) { dbdId = static_cast<unsigned>(std::get<int64_t>(row[0])); });
    return dbdId;
}

int TRefRepository::fetchAllServerObjects(unsigned objectType, RWTPtrOrderedVector<TRepServerObject>& out) {
    return hostCall("fetchAllServerObjects", {refArg(objectType), refArg(out)});
}

int TRefRepository::fetchServerObjectByName(const QvUString& name, unsigned objectType,
                                            TRepServerObject*& out) {
    return hostCall("fetchServerObjectByName", {refArg(name), refArg(objectType), refArg(out)});
}

int TRefRepository::insertServerObject(TRepServerObject* object) {
    const int rc = hostCall("insertServerObject", {refArg(object)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("insertServerObject", "servers");
}

int TRefRepository::deleteServerObject(TRepServerObject* object, int flag) {
    const int rc = hostCall("deleteServerObject", {refArg(object), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("deleteServerObject", "servers");
}

int TRefRepository::fetchServerObject(unsigned id, unsigned objectType, TRepServerObject*& out) {
    return hostCall("fetchServerObject", {refArg(id), refArg(objectType), refArg(out)});
}

int TRefRepository::updateServerObject(TRepServerObject* object, int flag) {
    const int rc = hostCall("updateServerObject", {refArg(object), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("updateServerObject", "servers");
}

int TRefRepository::findServerObjectId(const QvUString& name, unsigned objectType, unsigned& id) {
    return hostCall("findServerObjectId", {refArg(name), refArg(objectType), refArg(id)});
}

int TRefRepository::findServerNetworkId(const QvUString& name, unsigned& id) {
    return hostCall("findServerNetworkId", {refArg(name), refArg(id)});
}

int TRefRepository::insertServerNetwork(TRepServerNetwork* network) {
    const int rc = hostCall("insertServerNetwork", {refArg(network)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("insertServerNetwork", "server networks");
}

int TRefRepository::deleteServerNetwork(TRepServerNetwork* network, int flag) {
    const int rc = hostCall("deleteServerNetwork", {refArg(network), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("deleteServerNetwork", "server networks");
}

int TRefRepository::updateServerNetwork(TRepServerNetwork* network) {
    const int rc = hostCall("updateServerNetwork", {refArg(network)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("updateServerNetwork", "server networks");
}

int TRefRepository::mappingExists(unsigned id, unsigned version, unsigned refTime) {
    const int result = hostCall("mappingExists", {refArg(id), refArg(version), refArg(refTime)});
    return result != 0 || !m_store ? result : store().hasArchive("mapping", id);
}

int TRefRepository::sourceExists(unsigned id, unsigned version, unsigned refTime) {
    const int result = hostCall("sourceExists", {refArg(id), refArg(version), refArg(refTime)});
    if (result != 0 || !m_store) return result;
    int found = 0;
    store().exec("SELECT 1 FROM REF_SOURCE_DBD WHERE SOURCE_ID = ?", {int64_t{id}},
                 [&found](const RefSqlRow&) { found = 1; });
    return found;
}

int TRefRepository::targetExists(unsigned id, unsigned version, unsigned refTime) {
    const int result = hostCall("targetExists", {refArg(id), refArg(version), refArg(refTime)});
    return result != 0 || !m_store ? result : store().hasArchive("target", id);
}

int TRefRepository::widgetExists(unsigned id, unsigned version, unsigned refTime) {
    const int result = hostCall("widgetExists", {refArg(id), refArg(version), refArg(refTime)});
    return result != 0 || !m_store ? result : store().hasArchive("widget", id);
}

int TRefRepository::cubeExists(unsigned id, unsigned version, unsigned refTime) {
    return hostCall("cubeExists", {refArg(id), refArg(version), refArg(refTime)});
}

int TRefRepository::dimensionExists(unsigned id, unsigned version, unsigned refTime) {
    return hostCall("dimensionExists", {refArg(id), refArg(version), refArg(refTime)});
}

int TRefRepository::mappletExists(unsigned id, unsigned version, unsigned refTime) {
    return hostCall("mappletExists", {refArg(id), refArg(version), refArg(refTime)});
}

int TRefRepository::taskExists(unsigned id, unsigned version, unsigned refTime) {
    const int rc = hostCall("taskExists", {refArg(id), refArg(version), refArg(refTime)});
    if (rc != 0 || !m_keepsObjects) return rc;
    // A kept repository holds the task when it keeps its row.
    std::vector<char> bytes;
    return store().getArchive("task", id, bytes) != 0 ? 1 : 0;
}

int TRefRepository::schedulerExists(unsigned id, unsigned version, unsigned refTime) {
    const int result = hostCall("schedulerExists", {refArg(id), refArg(version), refArg(refTime)});
    return result != 0 || !m_store ? result : store().hasArchive("scheduler", id);
}

int TRefRepository::isSessionConfigInRepository(unsigned id, unsigned version, unsigned refTime) {
    const int result =
        hostCall("isSessionConfigInRepository", {refArg(id), refArg(version), refArg(refTime)});
    return result != 0 || !m_store ? result : store().hasArchive("sessionconfig", id);
}

int TRefRepository::isFolderNew(unsigned folderId) {
    return hostCall("isFolderNew", {refArg(folderId)});
}

int TRefRepository::fetchDefaultMapping(unsigned folderId, TLoaderMapping*& out) {
    return hostCall("fetchDefaultMapping", {refArg(folderId), refArg(out)});
}

int TRefRepository::listServers(RWTPtrOrderedVector<TGenericObject>& out) {
    return hostCall("listServers", {refArg(out)});
}

int TRefRepository::listConnections(RWTPtrOrderedVector<TGenericObject>& out, unsigned objectType, int flag) {
    const int rc = hostCall("listConnections", {refArg(out), refArg(objectType), refArg(flag)});
    if (rc != 0 || !m_keepsObjects || !out.isEmpty()) return rc;
    // The kept connections of that type, in the order they were saved; each summary names its
    // subtype, read from the connection itself.
    std::vector<std::pair<unsigned, std::string>> kept;
    store().exec(
        "SELECT OBJECT_ID, NAME FROM REF_OBJECT_NAME WHERE SUBJECT_ID = 0 AND OBJECT_TYPE = ? "
        "ORDER BY ROWID",
        {int64_t{objectType}}, [&kept](const RefSqlRow& row) {
            kept.emplace_back(static_cast<unsigned>(std::get<int64_t>(row[0])),
                              std::get<std::string>(row[1]));
        });
    for (const auto& [id, name] : kept) {
        std::unique_ptr<TObject> object = refReadArchive(store(), "connection", id, this);
        const auto* connection = dynamic_cast<const TRepConnection*>(object.get());
        if (connection == nullptr) continue;
        auto* summary = new TGenericObject;  // the caller's
        summary->id = id;
        summary->objectType = objectType;
        summary->objectSubType = connection->getObjectSubType();
        summary->name = QvUString(name.c_str());
        out.append(summary);
    }
    return 0;
}

int TRefRepository::listFolderMappings(unsigned folderId, RWTPtrOrderedVector<TGenericObject>& out,
                                       int flag) {
    return hostCall("listFolderMappings", {refArg(folderId), refArg(out), refArg(flag)});
}

int TRefRepository::insertDBD(TRepDBD* dbd, int flag) {
    const int rc = hostCall("insertDBD", {refArg(dbd), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (dbd == nullptr || storeDBD(*dbd) != 0 ||
        refrepository_rows::keepDbdRows(*this, *dbd, getProjId()) != 0)
        return -1;
    if (const TRepSource* source = dbd->getSource())
        if (storeObjectId(getProjId(), 1, source->getName(), source->getObjectId(), dbd->getName()) != 0)
            return -1;
    return 0;
}

int TRefRepository::updateDBD(TRepDBD* dbd) {
    const int rc = hostCall("updateDBD", {refArg(dbd)});
    if (rc != 0 || !m_keepsObjects) return rc;
    // Kept as the first save was, over what that kept; the names it is found by may have changed.
    if (dbd == nullptr) return -1;
    for (const TRepSource* source = dbd->getSource(); source != nullptr; source = source->getNextSource())
        if (forgetName(1, source->getObjectId()) != 0) return -1;
    if (storeDBD(*dbd) != 0 || refrepository_rows::keepDbdRows(*this, *dbd, getProjId()) != 0) return -1;
    if (const TRepSource* source = dbd->getSource())
        return storeObjectId(getProjId(), 1, source->getName(), source->getObjectId(), dbd->getName());
    return 0;
}

int TRefRepository::insertTarget(TRepTarget* target, int flag, int flag2) {
    const int rc = hostCall("insertTarget", {refArg(target), refArg(flag), refArg(flag2)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (target == nullptr || storeTarget(*target) != 0 ||
        refrepository_rows::keepObjectRow(store(), "OPB_TARG", "TARGET_ID", "SUBJ_ID", target->getObjectId(),
                                          getProjId(), target->getVersionNumber(0)) != 0 ||
        refrepository_rows::keepFieldRows(store(), "OPB_TARG_FLD", "TARGET_ID", *target,
                                          target->getVersionNumber(0)) != 0 ||
        refrepository_rows::keepVersionRow(*this, 2, target->getObjectId(), getProjId(),
                                           target->getVersionNumber(0), target->getName()) != 0)
        return -1;
    if (storeObjectId(getProjId(), 2, target->getName(), target->getObjectId()) != 0) return -1;
    return 0;
}

int TRefRepository::updateTarget(TRepTarget* target) {
    const int rc = hostCall("updateTarget", {refArg(target)});
    if (rc != 0 || !m_keepsObjects) return rc;
    // An update is kept as the first save was, over what that kept; the name it is found by may
    // have changed with it.
    if (target == nullptr || storeTarget(*target) != 0 ||
        refrepository_rows::keepObjectRow(store(), "OPB_TARG", "TARGET_ID", "SUBJ_ID", target->getObjectId(),
                                          getProjId(), target->getVersionNumber(0)) != 0 ||
        refrepository_rows::keepFieldRows(store(), "OPB_TARG_FLD", "TARGET_ID", *target,
                                          target->getVersionNumber(0)) != 0)
        return -1;
    if (forgetName(2, target->getObjectId()) != 0 ||
        storeObjectId(getProjId(), 2, target->getName(), target->getObjectId()) != 0)
        return -1;
    return 0;
}

int TRefRepository::fetchDependencyInfo(unsigned objectId, unsigned objectType, unsigned folderId,
                                        int isShortcut, TDependencyInfo*& out) {
    const int result = hostCall("fetchDependencyInfo", {refArg(objectId), refArg(objectType),
                                                        refArg(folderId), refArg(isShortcut), refArg(out)});
    if (result != 0) return result;
    if (!m_store) return 0;
    int found = 0;
    std::unique_ptr<TObject> object = refReadArchive(store(), "dependency", objectId, nullptr, &found);
    if (!found) return 0;
    auto* info = dynamic_cast<TDependencyInfo*>(object.get());
    if (info == nullptr) return -1;
    object.release();
    out = info;
    return 0;
}

int TRefRepository::storeDependencyInfo(unsigned objectId, const TDependencyInfo& info) {
    return refKeepArchive(store(), "dependency", objectId, info);
}

namespace {
constexpr unsigned kRefSessionType = 68;
constexpr unsigned kRefSessionConfigType = 72;
// The session extensions of a kept repository: one reader and one writer, the default for each
// kind of database it knows.
struct RefExtensionKind {
    uint32_t type;  // 78 reader, 79 writer
    uint32_t subtype;
    const char* name;
    uint32_t referenceLevel;  // where its connection is chosen: 9 the source qualifier, 5 the target
};
constexpr RefExtensionKind kRefExtensionKinds[] = {{78, 1, "Table Reader", 9}, {79, 1, "Table Writer", 5}};
// Each reads or writes through one relational connection (object type 73), chosen by the session.
constexpr uint32_t kRefRelationalConnection = 73;
constexpr uint32_t kRefRelationalSubtype = TRefRepository::kRelationalSubtype;
constexpr uint32_t kRefExtensionDbTypes[] = {1, 2, 10};
// The settings the reference host keeps for every session and session configuration (the
// library's table has none), each kind's in its chain order.
struct RefSessionAttribute {
    uint32_t objectType;
    uint32_t attrId;
    uint32_t siblingId;
    int32_t dataType;  // 1 a number, 2 a text
    const char* defaultValue;
    const char* attrName;
};
constexpr RefSessionAttribute kRefSessionAttributes[] = {
    {kRefSessionType, 1, 2, 2, "", "Parameter File"},
    {kRefSessionType, 2, 3, 2, ".log", "Log File Name"},
    {kRefSessionType, 3, 5, 2, "", "Log Directory"},
    {kRefSessionType, 5, 6, 1, "0", "Test Load"},
    {kRefSessionType, 6, 7, 1, "1", "Test Rows"},
    {kRefSessionType, 7, 8, 2, "", "$Source connection value"},
    {kRefSessionType, 8, 9, 2, "", "$Target connection value"},
    {kRefSessionType, 9, 10, 1, "0", "Source Row Treatment"},
    {kRefSessionType, 10, 11, 1, "0", "Partition Count"},
    {kRefSessionType, 11, 12, 1, "0", "Target Partitions"},
    {kRefSessionType, 12, 13, 1, "0", "Source Partitions"},
    {kRefSessionType, 13, 14, 1, "1", "Commit Type"},
    {kRefSessionType, 14, 15, 1, "10000", "Commit Interval"},
    {kRefSessionType, 15, 16, 1, "1", "Commit At End"},
    {kRefSessionType, 16, 101, 1, "0", "Roll Back On Error"},
    {kRefSessionType, 101, 103, 1, "12000000", "Buffer Size"},
    {kRefSessionType, 103, 104, 1, "0", "Incremental Aggregation"},
    {kRefSessionType, 104, 0, 1, "0", "Reinitialise Aggregate Cache"},
    {kRefSessionConfigType, 1, 3, 2, "", "Configuration Notes"},
    {kRefSessionConfigType, 3, 5, 1, "0", "Constraint Based Load"},
    {kRefSessionConfigType, 5, 6, 1, "1000000", "Line Buffer Size"},
    {kRefSessionConfigType, 6, 102, 1, "64000", "Block Size"},
    {kRefSessionConfigType, 102, 103, 1, "0", "Log By Count"},
    {kRefSessionConfigType, 103, 202, 1, "0", "Log Count"},
    {kRefSessionConfigType, 202, 208, 1, "0", "Error Threshold"},
    {kRefSessionConfigType, 208, 209, 1, "0", "Recovery"},
    {kRefSessionConfigType, 209, 210, 1, "0", "Recovery Kind"},
    {kRefSessionConfigType, 210, 211, 2, "", "Recovery Table"},
    {kRefSessionConfigType, 211, 221, 2, "", "Recovery Table Owner"},
    {kRefSessionConfigType, 221, 222, 2, "", "Recovery File"},
    {kRefSessionConfigType, 222, 223, 2, "", "Recovery Directory"},
    {kRefSessionConfigType, 223, 224, 1, "0", "Recovery Shared"},
    {kRefSessionConfigType, 224, 225, 1, "0", "Recovery Shared Count"},
    {kRefSessionConfigType, 225, 0, 2, "", "Recovery Shared Name"},
};
}  // namespace

// A kept object comes back with the status it was archived with (new, when it was kept on its
// first save); what is fetched is as saved.
static void refSettleFetched(TRepositObject* object);

int TRefRepository::fetchTask(unsigned folderId, unsigned id, unsigned version, unsigned refTime,
                              TRepositObject*& out, eQVShortCutMode mode) {
    const int result = hostCall("fetchTask", {refArg(folderId), refArg(id), refArg(version), refArg(refTime),
                                              refArg(out), refArg(mode)});
    if (result != 0) return result;
    if (!m_store) return 0;
    int found = 0;
    std::unique_ptr<TObject> object = refReadArchive(store(), "task", id, this, &found);
    if (!found) return 0;
    auto* task = dynamic_cast<TRepositObject*>(object.get());
    if (task == nullptr) return -1;
    object.release();
    task->changeReposit(this);
    // A workflow whose contents are kept apart comes as its header, and fetchWorkflowPart hands
    // the contents over; one kept whole comes complete.
    if (auto* workflow = dynamic_cast<TWorkflow*>(task);
        m_keepsObjects && workflow != nullptr && workflow->isFetched() == 0) {
        std::vector<char> part;
        if (store().getArchive("workflow", id, part) != 0)
            workflow->clearDeepFetchedInfo();
        else
            workflow->setFetched(1);
    }
    // A session comes as stored, not yet opened: its parts are bound to its mapping only when it
    // is opened whole, which builds them afresh from the stored ones. So does a session that a
    // workflow carries with an instance of it.
    if (auto* session = dynamic_cast<TSessionTask*>(task); m_keepsObjects && session != nullptr)
        session->setFetched(0);
    if (auto* workflow = dynamic_cast<TWorkflow*>(task); m_keepsObjects && workflow != nullptr)
        for (TTaskInstance* instance : workflow->getTaskInstances())
            if (auto* session =
                    dynamic_cast<TSessionTask*>(instance != nullptr ? instance->getTask() : nullptr))
                session->setFetched(0);
    // A workflow's reusable scheduler is a row of its own: the workflow names it by id, and the
    // fetch finds it in the folder (the archive carried a copy). Fetched for a folder's cache, the
    // workflow takes that cache's scheduler, which the cache owns; fetched on its own, it keeps
    // the id alone.
    if (auto* workflow = dynamic_cast<TWorkflow*>(task); m_keepsObjects && workflow != nullptr &&
                                                         workflow->m_scheduler != nullptr &&
                                                         workflow->m_scheduler->isReusable()) {
        delete workflow->m_scheduler;
        workflow->m_scheduler = nullptr;
        auto* cache = static_cast<TCacheManager*>(getCacheManager());
        if (cache != nullptr && workflow->m_schedulerId != 0)
            workflow->m_scheduler = cache->getScheduler(workflow->m_schedulerId, 0, 0, 0, 1, 1);
    }
    if (m_keepsObjects) refSettleFetched(task);
    out = task;
    return 0;
}

int TRefRepository::storeTask(const TRepTask& task) {
    return refKeepArchive(store(), "task", task.getObjectId(), task);
}

int TRefRepository::fetchScheduler(unsigned folderId, unsigned id, unsigned version, unsigned refTime,
                                   TRepositObject*& out, eQVShortCutMode mode) {
    const int rc = hostCall("fetchScheduler", {refArg(folderId), refArg(id), refArg(version), refArg(refTime),
                                               refArg(out), refArg(mode)});
    if (rc != 0 || !m_keepsObjects) return rc;
    int found = 0;
    std::unique_ptr<TObject> object = refReadArchive(store(), "scheduler", id, this, &found);
    auto* scheduler = dynamic_cast<TRepositObject*>(object.get());
    if (scheduler == nullptr) return -1;
    object.release();
    scheduler->changeReposit(this);
    refSettleFetched(scheduler);
    out = scheduler;
    return 0;
}

int TRefRepository::fetchConnection(unsigned id, TRepConnection*& out) {
    const int rc = hostCall("fetchConnection", {refArg(id), refArg(out)});
    if (rc != 0 || !m_keepsObjects) return rc;
    int found = 0;
    std::unique_ptr<TObject> object = refReadArchive(store(), "connection", id, this, &found);
    auto* connection = dynamic_cast<TRepConnection*>(object.get());
    if (connection == nullptr) return -1;
    object.release();
    connection->changeReposit(this);
    out = connection;
    return 0;
}

int TRefRepository::fetchConnectionByName(const QvUString& name, unsigned objectType, TRepConnection*& out) {
    return hostCall("fetchConnectionByName", {refArg(name), refArg(objectType), refArg(out)});
}

int TRefRepository::fetchSessionConfig(unsigned folderId, unsigned id, unsigned objectType, unsigned version,
                                       unsigned refTime, TRepositObject*& out, eQVShortCutMode mode) {
    const int rc =
        hostCall("fetchSessionConfig", {refArg(folderId), refArg(id), refArg(objectType), refArg(version),
                                        refArg(refTime), refArg(out), refArg(mode)});
    if (rc != 0 || !m_keepsObjects || out != nullptr) return rc;
    int found = 0;
    std::unique_ptr<TObject> object = refReadArchive(store(), "sessionconfig", id, this, &found);
    if (!found) return rc;
    auto* config = dynamic_cast<TRepositObject*>(object.get());
    if (config == nullptr) return -1;
    object.release();
    config->changeReposit(this);
    refSettleFetched(config);
    out = config;
    return 0;
}

int TRefRepository::fetchObjectOfType(unsigned folderId, unsigned id, unsigned objectType, unsigned version,
                                      unsigned refTime, TRepositObject*& out, eQVShortCutMode mode) {
    const int rc =
        hostCall("fetchObjectOfType", {refArg(folderId), refArg(id), refArg(objectType), refArg(version),
                                       refArg(refTime), refArg(out), refArg(mode)});
    // A session configuration is kept whole, as fetchSessionConfig reads it.
    if (rc == 0 && out == nullptr && objectType == kRefSessionConfigType)
        return fetchSessionConfig(folderId, id, objectType, version, refTime, out, mode);
    return rc;
}

int TRefRepository::fetchSessionTaskOnly(unsigned folderId, unsigned id, unsigned version, unsigned refTime,
                                         TSessionTask*& out, eQVShortCutMode mode) {
    return hostCall("fetchSessionTaskOnly", {refArg(folderId), refArg(id), refArg(version), refArg(refTime),
                                             refArg(out), refArg(mode)});
}

int TRefRepository::fetchSessionInfo(unsigned folderId, unsigned id, unsigned version, eQVShortCutMode mode,
                                     TSessionInfo*& out) {
    const int rc = hostCall("fetchSessionInfo",
                            {refArg(folderId), refArg(id), refArg(version), refArg(mode), refArg(out)});
    if (rc == 0 && out == nullptr && m_keepsObjects) {
        if (auto it = m_sessionPartsInFetch.find(id); it != m_sessionPartsInFetch.end()) {
            out = it->second.release();
            m_sessionPartsInFetch.erase(it);
        } else {
            out = refStoredSessionParts(store(), id, this);
        }
    }
    if (rc == 0 && out == nullptr) out = new TSessionInfo;
    return rc;
}

int TRefRepository::fetchSessionComplete(unsigned id, unsigned version, unsigned folderId,
                                         TSessionTask* session, eQVShortCutMode mode, zostream* log) {
    // A session kept whole comes with its stored parts but not complete: they are what the
    // repository hands over as stored, and the session is built afresh from its mapping.
    if (m_keepsObjects && session != nullptr && session->isFetched() == 0 &&
        (!session->getComponents().empty() || !session->getSessWidgetInstances().isEmpty() ||
         !session->getSessionExtensions().isEmpty() || !session->getFileRefs().isEmpty())) {
        TSessionInfo* parts = refSessionParts(session, this);
        if (parts == nullptr) return -1;
        m_sessionPartsInFetch[id].reset(parts);
        session->destroySessionParts(session);
    }
    const int result = TRepositoryBase::fetchSessionComplete(id, version, folderId, session, mode, log);
    m_sessionPartsInFetch.erase(id);
    return result;
}

int TRefRepository::fetchSessionInstanceInfo(unsigned folderId, unsigned key1, unsigned key2,
                                             unsigned refTime, unsigned key3, TSessionInstance* instance,
                                             TSessionInstanceInfo*& out) {
    const int rc =
        hostCall("fetchSessionInstanceInfo", {refArg(folderId), refArg(key1), refArg(key2), refArg(refTime),
                                              refArg(key3), refArg(instance), refArg(out)});
    if (rc != 0 || out != nullptr || !m_keepsObjects) return rc;
    out = refStoredInstanceParts(store(), key1, key3, this);
    // An instance stored without overrides of its own has an empty record.
    if (out == nullptr) out = new TSessionInstanceInfo;
    return 0;
}

int TRefRepository::fetchSessionInstanceShallow(unsigned folderId, unsigned key1, unsigned key2,
                                                unsigned refTime, unsigned key3, TSessionInstance* instance) {
    return hostCall("fetchSessionInstanceShallow", {refArg(folderId), refArg(key1), refArg(key2),
                                                    refArg(refTime), refArg(key3), refArg(instance)});
}

int TRefRepository::fetchSessionInstanceDeep(unsigned folderId, unsigned key1, unsigned key2,
                                             unsigned refTime, unsigned key3, TSessionInstance* instance) {
    return hostCall("fetchSessionInstanceDeep", {refArg(folderId), refArg(key1), refArg(key2),
                                                 refArg(refTime), refArg(key3), refArg(instance)});
}

int TRefRepository::findSourceId(const QvUString& name, const QvUString& dbdName, unsigned& id,
                                 unsigned& out2, unsigned& out3, QvUString& textOut, int c1, int c2, int c3) {
    const int rc =
        hostCall("findSourceId", {refArg(name), refArg(dbdName), refArg(id), refArg(out2), refArg(out3),
                                  refArg(textOut), refArg(c1), refArg(c2), refArg(c3)});
    findStored(1, name, &dbdName, id);
    return rc;
}

int TRefRepository::findTargetId(const QvUString& name, unsigned& id, unsigned& out2, unsigned& out3,
                                 QvUString& textOut, int c1, int c2, int c3) {
    const int rc = hostCall("findTargetId", {refArg(name), refArg(id), refArg(out2), refArg(out3),
                                             refArg(textOut), refArg(c1), refArg(c2), refArg(c3)});
    findStored(2, name, nullptr, id);
    return rc;
}

int TRefRepository::findMappingId(const QvUString& name, unsigned& id, unsigned& out2, unsigned& out3,
                                  QvUString& textOut, int c1, int c2, int c3) {
    const int rc = hostCall("findMappingId", {refArg(name), refArg(id), refArg(out2), refArg(out3),
                                              refArg(textOut), refArg(c1), refArg(c2), refArg(c3)});
    findStored(21, name, nullptr, id);
    return rc;
}

int TRefRepository::findWidgetId(const QvUString& name, unsigned widgetType, unsigned& id, unsigned& out2,
                                 unsigned& out3, QvUString& textOut, int c1, int c2, int c3) {
    const int rc =
        hostCall("findWidgetId", {refArg(name), refArg(widgetType), refArg(id), refArg(out2), refArg(out3),
                                  refArg(textOut), refArg(c1), refArg(c2), refArg(c3)});
    findStored(widgetType, name, nullptr, id);
    return rc;
}

int TRefRepository::findMappletId(const QvUString& name, unsigned& id, unsigned& out2, unsigned& out3,
                                  QvUString& textOut, int c1, int c2, int c3) {
    const int rc = hostCall("findMappletId", {refArg(name), refArg(id), refArg(out2), refArg(out3),
                                              refArg(textOut), refArg(c1), refArg(c2), refArg(c3)});
    findStored(44, name, nullptr, id);
    return rc;
}

int TRefRepository::findSourceIdFromBusinessName(const QvUString& businessName, unsigned& id) {
    return hostCall("findSourceIdFromBusinessName", {refArg(businessName), refArg(id)});
}

int TRefRepository::findTargetIdFromBusinessName(const QvUString& businessName, unsigned& id) {
    return hostCall("findTargetIdFromBusinessName", {refArg(businessName), refArg(id)});
}

int TRefRepository::findSourceIdFromBusinessName(const QvUString& businessName, QvUString& name,
                                                 QvUString& dbdName, unsigned& id, unsigned& out2,
                                                 unsigned& out3, int c1, int c2) {
    return hostCall("findSourceIdFromBusinessName",
                    {refArg(businessName), refArg(name), refArg(dbdName), refArg(id), refArg(out2),
                     refArg(out3), refArg(c1), refArg(c2)});
}

int TRefRepository::findTargetIdFromBusinessName(const QvUString& businessName, QvUString& name, unsigned& id,
                                                 unsigned& out2, unsigned& out3, int c1, int c2) {
    return hostCall("findTargetIdFromBusinessName", {refArg(businessName), refArg(name), refArg(id),
                                                     refArg(out2), refArg(out3), refArg(c1), refArg(c2)});
}

int TRefRepository::multiObjUnlock(RWTPtrOrderedVector<TRepositObject>& objects, unsigned lockType) {
    return hostCall("multiObjUnlock", {refArg(objects), refArg(lockType)});
}

int TRefRepository::findTaskId(const QvUString& name, unsigned taskType, unsigned& id, unsigned& out2,
                               unsigned& out3, QvUString& textOut, int c1, int c2) {
    const int rc = hostCall("findTaskId", {refArg(name), refArg(taskType), refArg(id), refArg(out2),
                                           refArg(out3), refArg(textOut), refArg(c1), refArg(c2)});
    findStored(taskType, name, nullptr, id);
    return rc;
}

int TRefRepository::findSessionConfigId(const QvUString& name, unsigned& id, unsigned& out2, unsigned& out3,
                                        QvUString& textOut, int c1, int c2) {
    const int rc = hostCall("findSessionConfigId", {refArg(name), refArg(id), refArg(out2), refArg(out3),
                                                    refArg(textOut), refArg(c1), refArg(c2)});
    if (rc == 0 && m_keepsObjects) findStored(kRefSessionConfigType, name, nullptr, id);
    return rc;
}

int TRefRepository::findSchedulerId(const QvUString& name, unsigned& id, unsigned& out2, unsigned& out3,
                                    QvUString& textOut, int c1, int c2) {
    const int rc = hostCall("findSchedulerId", {refArg(name), refArg(id), refArg(out2), refArg(out3),
                                                refArg(textOut), refArg(c1), refArg(c2)});
    if (rc == 0 && m_keepsObjects) findStored(69, name, nullptr, id);
    return rc;
}

int TRefRepository::getObjectIdByName(const QvUString& name, unsigned objectType, unsigned& id) {
    const int rc = hostCall("getObjectIdByName", {refArg(name), refArg(objectType), refArg(id)});
    findStored(objectType, name, nullptr, id);
    return rc;
}

int TRefRepository::findConnectionId(const QvUString& name, unsigned objectType, unsigned& id) {
    const int rc = hostCall("findConnectionId", {refArg(name), refArg(objectType), refArg(id)});
    if (rc != 0 || !m_keepsObjects) return rc;
    store().exec(
        "SELECT OBJECT_ID FROM REF_OBJECT_NAME WHERE SUBJECT_ID = 0 AND OBJECT_TYPE = ? AND NAME = ? "
        "ORDER BY ROWID LIMIT 1",
        {int64_t{objectType}, name.toUtf8()},
        [&id](const RefSqlRow& row) { id = static_cast<unsigned>(std::get<int64_t>(row[0])); });
    return 0;
}

int TRefRepository::keepSessionConfig(const TSessionConfig* config) {
    if (!m_keepsObjects || config == nullptr) return 0;
    return keepSessionConfigIn(*config, config->getSubjectId(0), config->getName());
}

int TRefRepository::keepSessionConfigIn(const TSessionConfig& config, unsigned folder,
                                        const QvUString& name) {
    // Its row is what a deployment of the folder copies; its name is what a look-up finds.
    if (refKeepArchive(store(), "sessionconfig", config.getObjectId(), config) != 0 ||
        refrepository_rows::keepObjectRow(store(), "OPB_SESSION_CONFIG", "CONFIG_ID", "SUBJECT_ID",
                                          config.getObjectId(), folder, config.getVersionNumber(0)) != 0 ||
        refrepository_rows::keepVersionRow(*this, kRefSessionConfigType, config.getObjectId(), folder,
                                           config.getVersionNumber(0), name) != 0)
        return -1;
    if (forgetName(kRefSessionConfigType, config.getObjectId()) != 0 ||
        storeObjectId(folder, kRefSessionConfigType, name, config.getObjectId()) != 0)
        return -1;
    if (config.isDefault() != 0) {
        std::lock_guard<std::mutex> hold(m_shared->mutex);
        m_shared->defaultSessionConfigs[folder] = config.getObjectId();
    }
    return 0;
}

int TRefRepository::getDefaultSessionConfigId(unsigned folderId, unsigned& configId, unsigned& out2,
                                              unsigned& out3) {
    const int rc = hostCall("getDefaultSessionConfigId",
                            {refArg(folderId), refArg(configId), refArg(out2), refArg(out3)});
    // A kept folder's default session configuration is the one saved as its default.
    if (rc == 0 && configId == 0 && m_keepsObjects) {
        std::lock_guard<std::mutex> hold(m_shared->mutex);
        if (auto it = m_shared->defaultSessionConfigs.find(folderId);
            it != m_shared->defaultSessionConfigs.end())
            configId = it->second;
    }
    return rc;
}

int TRefRepository::findFKSourceDependencies(TRepSource* source, RWTPtrOrderedVector<TGenericObject>& out) {
    return hostCall("findFKSourceDependencies", {refArg(source), refArg(out)});
}

int TRefRepository::findFKTargetDependencies(TRepTarget* target, RWTPtrOrderedVector<TGenericObject>& out) {
    return hostCall("findFKTargetDependencies", {refArg(target), refArg(out)});
}

int TRefRepository::insertMapping(TLoaderMapping* mapping, int flag) {
    const int rc = hostCall("insertMapping", {refArg(mapping), refArg(flag)});
    return rc != 0 || !m_keepsObjects ? rc : keepMapping(mapping);
}

int TRefRepository::updateMapping(TLoaderMapping* mapping, int flag) {
    const int rc = hostCall("updateMapping", {refArg(mapping), refArg(flag)});
    return rc != 0 || !m_keepsObjects ? rc : keepMapping(mapping);
}

// The mapping goes as the library archives it for a peer: the shared definitions by id, its
// instances, links and the transformations only it holds whole.
static int refKeepMappingArchive(TRefRepository& host, TLoaderMapping& mapping) {
    std::unique_ptr<QvBufferArchive> ar = refNewArchiveWriter();
    QvArchContext context(&host, 0);
    if (ar != nullptr) ar->setArchContext(&context);
    if (refWriteRoot(ar.get(), static_cast<const TRepositObject&>(mapping)) != 0) return -1;
    return host.store().putArchive("mapping", mapping.getObjectId(), ar->getBuffer(), ar->getSize());
}

int TRefRepository::keepMapping(TLoaderMapping* mapping) {
    if (mapping == nullptr || refKeepMappingArchive(*this, *mapping) != 0) return -1;
    const TMappletWidget* owner = mapping->getMappletWidget();
    if (refrepository_rows::keepObjectRow(store(), "OPB_MAPPING", "MAPPING_ID", "SUBJECT_ID",
                                          mapping->getObjectId(), getProjId(), mapping->getVersionNumber(0),
                                          {{"REF_WIDGET_ID", int64_t{owner ? owner->getObjectId() : 0u}}}) !=
            0 ||
        refrepository_rows::keepHeldWidgetRows(*this, *mapping, getProjId()) != 0 ||
        refrepository_rows::keepMappingElementRows(store(), *mapping) != 0 ||
        refrepository_rows::keepDependencyRows(store(), *mapping, 21, mapping->getObjectId(), getProjId()) !=
            0 ||
        refrepository_rows::keepVersionRow(*this, 21, mapping->getObjectId(), getProjId(),
                                           mapping->getVersionNumber(0), mapping->getName()) != 0)
        return -1;
    if (forgetName(21, mapping->getObjectId()) != 0 ||
        storeObjectId(getProjId(), 21, mapping->getName(), mapping->getObjectId()) != 0)
        return -1;
    return 0;
}

int TRefRepository::forgetName(unsigned objectType, unsigned id) {
    return store().exec("DELETE FROM REF_OBJECT_NAME WHERE OBJECT_TYPE = ? AND OBJECT_ID = ?",
                        {int64_t{objectType}, int64_t{id}});
}

TMapFetchInfo* TRefRepository::storedMappingInfo(unsigned mappingId) {
    int found = 0;
    std::unique_ptr<TObject> object = refReadArchive(store(), "mapping", mappingId, this, &found);
    auto* mapping = dynamic_cast<TLoaderMapping*>(object.get());
    if (!found || mapping == nullptr) return nullptr;
    object.release();
    auto info = std::make_unique<TMapFetchInfo>();
    info->m_mapping = mapping;
    mapping->changeReposit(this);
    refSettleFetched(mapping);  // stored as saved, like every other fetched object
    // The definitions travelled by id (the archive leaves a placeholder per definition); the
    // fetch asks for them.
    info->m_dbdIds = new RWTValOrderedVector<uint32_t>(mapping->m_dbdList.entries() + 1);
    for (TRepDBD* placeholder : mapping->m_dbdList) {
        info->m_dbdIds->append(placeholder->getObjectId());
        delete placeholder;
    }
    mapping->m_dbdList.clear();
    // The targets' instances stay with the mapping, the rest come as the record's list.
    RWTValOrderedVector<TWidgetInstance*> all = mapping->m_widgetInstances.list();
    mapping->m_widgetInstances.clear();
    info->m_instances = new RWTPtrOrderedVector<TWidgetInstance>(all.entries() + 1);
    for (TWidgetInstance* instance : all) {
        if (instance == nullptr) continue;
        if (instance->getWidgetType() == 2)
            mapping->add(instance);
        else
            info->m_instances->append(instance);
    }
    return info.release();
}

int TRefRepository::saveYgExprList(TLoaderMapping* mapping) {
    const int rc = hostCall("saveYgExprList", {refArg(mapping)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("saveYgExprList", "a mapping's metadata exchange lists");
}

int TRefRepository::saveYgExprList2(TLoaderMapping* mapping) {
    const int rc = hostCall("saveYgExprList2", {refArg(mapping)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("saveYgExprList2", "a mapping's metadata exchange lists");
}

int TRefRepository::insertWidget(TRepWidget* widget, int flag, int flag2) {
    const int rc = hostCall("insertWidget", {refArg(widget), refArg(flag), refArg(flag2)});
    return rc != 0 || !m_keepsObjects ? rc : keepWidget(widget);
}

int TRefRepository::keepWidget(TRepWidget* widget) {
    if (widget == nullptr || storeWidget(*widget) != 0 ||
        refrepository_rows::keepObjectRow(store(), "OPB_WIDGET", "WIDGET_ID", "SUBJECT_ID",
                                          widget->getObjectId(), getProjId(), widget->getVersionNumber(0),
                                          {{"WIDGET_TYPE", int64_t{widget->getObjectType()}},
                                           {"IS_REUSABLE", int64_t{widget->isReusable()}}}) != 0 ||
        refrepository_rows::keepPortRows(store(), *widget, [this] { return drawRowIds("EXPRSEQ", 1); }) !=
            0 ||
        refrepository_rows::keepVersionRow(*this, widget->getObjectType(), widget->getObjectId(), getProjId(),
                                           widget->getVersionNumber(0), widget->getName()) != 0)
        return -1;
    // Saved again, it is found by its name of now.
    if (forgetName(widget->getObjectType(), widget->getObjectId()) != 0 ||
        storeObjectId(getProjId(), widget->getObjectType(), widget->getName(), widget->getObjectId()) != 0)
        return -1;
    return 0;
}

int TRefRepository::notKept(const char* operation, const char* what) {
    setAppErrorStr(QvUString::format(u"The reference host does not keep %s: %s is refused.",
                                     QvUString(what).c_str(), QvUString(operation).c_str())
                       .c_str());
    return -1;
}

int TRefRepository::dropRowsOf(const char* table, const char* idColumn, unsigned id) {
    store().accepts("SELECT 1");  // the library's tables are made on first use
    return store().exec(std::string("DELETE FROM ") + table + " WHERE " + idColumn + " = ?", {int64_t{id}});
}

int TRefRepository::dropKept(const char* kind, unsigned id, unsigned objectType, const char* table,
                             const char* idColumn) {
    return store().inTransaction([&] {
        return store().eraseArchive(kind, id) != 0 || dropRowsOf(table, idColumn, id) != 0 ||
                       store().exec("DELETE FROM REF_DEPENDENCY WHERE OBJECT_TYPE = ? AND OBJECT_ID = ?",
                                    {int64_t{objectType}, int64_t{id}}) != 0 ||
                       forgetName(objectType, id) != 0
                   ? -1
                   : 0;
    });
}

int TRefRepository::dropKeptWidget(const TRepWidget& widget) {
    const unsigned id = widget.getObjectId();
    return store().inTransaction([&] {
        return dropRowsOf("OPB_WIDGET_FIELD", "WIDGET_ID", id) != 0 ||
                       store().exec(
                           "DELETE FROM OPB_EXPRESSION WHERE EXPR_ID IN (SELECT EXPR_ID FROM "
                           "OPB_WIDGET_EXPR WHERE WIDGET_ID = ?)",
                           {int64_t{id}}) != 0 ||
                       dropRowsOf("OPB_WIDGET_EXPR", "WIDGET_ID", id) != 0 ||
                       dropKept("widget", id, widget.getObjectType(), "OPB_WIDGET", "WIDGET_ID") != 0
                   ? -1
                   : 0;
    });
}

int TRefRepository::insertMapplet(TMappletWidget* mapplet, int flag) {
    const int rc = hostCall("insertMapplet", {refArg(mapplet), refArg(flag)});
    return rc != 0 || !m_keepsObjects ? rc : keepMapplet(mapplet);
}

int TRefRepository::keepMapplet(TMappletWidget* mapplet) {
    // A mapplet is kept whole, with its mapping and everything that mapping holds; its mapping is
    // also kept on its own (with no name of its own), which a fetch of the mapplet asks for by id.
    if (mapplet == nullptr || storeWidget(*mapplet) != 0) return -1;
    if (mapplet->getMapping() != nullptr && refKeepMappingArchive(*this, *mapplet->getMapping()) != 0)
        return -1;
    if (refrepository_rows::keepObjectRow(
            store(), "OPB_WIDGET", "WIDGET_ID", "SUBJECT_ID", mapplet->getObjectId(), getProjId(),
            mapplet->getVersionNumber(0),
            {{"WIDGET_TYPE", int64_t{mapplet->getObjectType()}}, {"IS_REUSABLE", 1}}) != 0 ||
        refrepository_rows::keepPortRows(store(), *mapplet, [this] { return drawRowIds("EXPRSEQ", 1); }) != 0)
        return -1;
    if (const TLoaderMapping* inner = mapplet->getMapping();
        inner != nullptr &&
        refrepository_rows::keepObjectRow(store(), "OPB_MAPPING", "MAPPING_ID", "SUBJECT_ID",
                                          inner->getObjectId(), getProjId(), inner->getVersionNumber(0),
                                          {{"REF_WIDGET_ID", int64_t{mapplet->getObjectId()}}}) != 0)
        return -1;
    if (const TLoaderMapping* inner = mapplet->getMapping();
        inner != nullptr && (refrepository_rows::keepHeldWidgetRows(*this, *inner, getProjId()) != 0 ||
                             refrepository_rows::keepMappingElementRows(store(), *inner) != 0))
        return -1;
    if (refrepository_rows::keepDependencyRows(store(), *mapplet, 44, mapplet->getObjectId(), getProjId()) !=
        0)
        return -1;
    if (refrepository_rows::keepVersionRow(*this, 44, mapplet->getObjectId(), getProjId(),
                                           mapplet->getVersionNumber(0), mapplet->getName()) != 0)
        return -1;
    if (forgetName(44, mapplet->getObjectId()) != 0 ||
        storeObjectId(getProjId(), 44, mapplet->getName(), mapplet->getObjectId()) != 0)
        return -1;
    return 0;
}

int TRefRepository::saveMappingPart1(TLoaderMapping* mapping) {
    const int rc = hostCall("saveMappingPart1", {refArg(mapping)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept(
        "saveMappingPart1",
        "a mapping saved in parts (it keeps a mapping whole, as insertMapping and updateMapping give it)");
}

int TRefRepository::saveMappingPart2(TLoaderMapping* mapping) {
    const int rc = hostCall("saveMappingPart2", {refArg(mapping)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept(
        "saveMappingPart2",
        "a mapping saved in parts (it keeps a mapping whole, as insertMapping and updateMapping give it)");
}

int TRefRepository::insertScheduler(TRepScheduler* scheduler, int flag) {
    const int rc = hostCall("insertScheduler", {refArg(scheduler), refArg(flag)});
    return rc != 0 || !m_keepsObjects ? rc : keepScheduler(scheduler);
}

int TRefRepository::keepScheduler(TRepScheduler* scheduler) {
    if (scheduler == nullptr ||
        refKeepArchive(store(), "scheduler", scheduler->getObjectId(), *scheduler) != 0 ||
        refrepository_rows::keepObjectRow(store(), "OPB_SCHEDULER", "SCHEDULER_ID", "SUBJECT_ID",
                                          scheduler->getObjectId(), getProjId(),
                                          scheduler->getVersionNumber(0)) != 0 ||
        refrepository_rows::keepVersionRow(*this, scheduler->getObjectType(), scheduler->getObjectId(),
                                           getProjId(), scheduler->getVersionNumber(0),
                                           scheduler->getDispName()) != 0)
        return -1;
    if (forgetName(scheduler->getObjectType(), scheduler->getObjectId()) != 0 ||
        storeObjectId(getProjId(), scheduler->getObjectType(), scheduler->getDispName(),
                      scheduler->getObjectId()) != 0)
        return -1;
    return 0;
}

int TRefRepository::insertSessionConfig(TSessionConfig* config, int flag, int flag2) {
    const int rc = hostCall("insertSessionConfig", {refArg(config), refArg(flag), refArg(flag2)});
    return rc == 0 ? keepSessionConfig(config) : rc;
}

int TRefRepository::insertConnection(TRepConnection* connection, int flag) {
    const int rc = hostCall("insertConnection", {refArg(connection), refArg(flag)});
    return rc != 0 || !m_keepsObjects ? rc : keepConnection(connection);
}

int TRefRepository::keepConnection(TRepConnection* connection) {
    // Connections belong to the repository, not to a folder: their names are kept under folder 0.
    if (connection == nullptr ||
        refKeepArchive(store(), "connection", connection->getObjectId(), *connection) != 0)
        return -1;
    // Its row of the library's tables, so that a deployment that needs it carries it.
    store().accepts("SELECT 1");
    if (store().exec("DELETE FROM OPB_CNX WHERE OBJECT_ID = ?", {int64_t{connection->getObjectId()}}) != 0 ||
        store().exec(
            "INSERT INTO OPB_CNX (OBJECT_TYPE, OBJECT_ID, OBJECT_NAME, LAST_SAVED) VALUES (?, ?, ?, ?)",
            {int64_t{connection->getObjectType()}, int64_t{connection->getObjectId()},
             connection->getName().toUtf8(), refSaveTimeText()}) != 0)
        return -1;
    if (forgetName(connection->getObjectType(), connection->getObjectId()) != 0 ||
        storeObjectId(0, connection->getObjectType(), connection->getName(), connection->getObjectId()) != 0)
        return -1;
    return 0;
}

int TRefRepository::insertTask(TRepTask* task, int flag, int flag2) {
    const int rc = hostCall("insertTask", {refArg(task), refArg(flag), refArg(flag2)});
    return rc != 0 || !m_keepsObjects ? rc : keepTask(task);
}

int TRefRepository::keepTask(TRepTask* task) {
    if (task == nullptr || storeTask(*task) != 0 ||
        refrepository_rows::keepObjectRow(store(), "OPB_TASK", "TASK_ID", "SUBJECT_ID", task->getObjectId(),
                                          getProjId(), task->getVersionNumber(0),
                                          {{"TASK_TYPE", int64_t{task->getObjectType()}}}) != 0 ||
        refrepository_rows::keepTaskElementRows(store(), *task) != 0 ||
        refrepository_rows::keepDependencyRows(store(), *task, task->getObjectType(), task->getObjectId(),
                                               getProjId()) != 0 ||
        refrepository_rows::keepVersionRow(*this, task->getObjectType(), task->getObjectId(), getProjId(),
                                           task->getVersionNumber(0), task->getDispName()) != 0)
        return -1;
    // The name a task shows: a session keeps its own.
    if (forgetName(task->getObjectType(), task->getObjectId()) != 0 ||
        storeObjectId(getProjId(), task->getObjectType(), task->getDispName(), task->getObjectId()) != 0)
        return -1;
    return 0;
}

int TRefRepository::keepDeployedObject(TRepositObject& object, unsigned folderId, const QvUString* name) {
    auto named = [name](const QvUString& own) { return name != nullptr ? *name : own; };
    if (auto* connection = dynamic_cast<TRepConnection*>(&object)) {
        // The repository's, not the folder's: its name is found under folder 0.
        if (refKeepArchive(store(), "connection", connection->getObjectId(), *connection) != 0) return -1;
        if (forgetName(connection->getObjectType(), connection->getObjectId()) != 0 ||
            storeObjectId(0, connection->getObjectType(), named(connection->getName()),
                          connection->getObjectId()) != 0)
            return -1;
        return 0;
    }
    if (auto* dbd = dynamic_cast<TRepDBD*>(&object)) {
        if (storeDBD(*dbd) != 0) return -1;
        if (const TRepSource* source = dbd->getSource())
            if (storeObjectId(folderId, 1, source->getName(), source->getObjectId(), dbd->getName()) != 0)
                return -1;
        return 0;
    }
    if (auto* target = dynamic_cast<TRepTarget*>(&object)) {
        if (storeTarget(*target) != 0) return -1;
        if (storeObjectId(folderId, 2, named(target->getName()), target->getObjectId()) != 0) return -1;
        return 0;
    }
    if (auto* widget = dynamic_cast<TRepWidget*>(&object)) {
        if (storeWidget(*widget) != 0) return -1;
        if (auto* mapplet = dynamic_cast<TMappletWidget*>(widget);
            mapplet != nullptr && mapplet->getMapping() != nullptr &&
            refKeepMappingArchive(*this, *mapplet->getMapping()) != 0)
            return -1;
        if (storeObjectId(folderId, widget->getObjectType(), named(widget->getName()),
                          widget->getObjectId()) != 0)
            return -1;
        return 0;
    }
    if (auto* mapping = dynamic_cast<TLoaderMapping*>(&object)) {
        if (refKeepMappingArchive(*this, *mapping) != 0) return -1;
        if (storeObjectId(folderId, 21, named(mapping->getName()), mapping->getObjectId()) != 0) return -1;
        return 0;
    }
    if (auto* config = dynamic_cast<TSessionConfig*>(&object))
        return keepSessionConfigIn(*config, folderId, named(config->getName()));
    if (auto* scheduler = dynamic_cast<TRepScheduler*>(&object)) {
        if (refKeepArchive(store(), "scheduler", scheduler->getObjectId(), *scheduler) != 0) return -1;
        if (storeObjectId(folderId, scheduler->getObjectType(), named(scheduler->getDispName()),
                          scheduler->getObjectId()) != 0)
            return -1;
        return 0;
    }
    if (auto* task = dynamic_cast<TRepTask*>(&object)) {
        if (storeTask(*task) != 0) return -1;
        if (storeObjectId(folderId, task->getObjectType(), named(task->getDispName()), task->getObjectId()) !=
            0)
            return -1;
        return 0;
    }
    return -1;
}

int TRefRepository::deleteWidget(TRepWidget* widget, int flag) {
    const int rc = hostCall("deleteWidget", {refArg(widget), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return widget != nullptr ? dropKeptWidget(*widget) : -1;
}

int TRefRepository::deleteMapplet(TMappletWidget* mapplet, int flag) {
    const int rc = hostCall("deleteMapplet", {refArg(mapplet), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (mapplet == nullptr) return -1;
    return store().inTransaction([&] {
        const TLoaderMapping* inner = mapplet->getMapping();
        if (inner != nullptr && (store().eraseArchive("mapping", inner->getObjectId()) != 0 ||
                                 dropRowsOf("OPB_MAPPING", "MAPPING_ID", inner->getObjectId()) != 0 ||
                                 dropRowsOf("OPB_WIDGET_INST", "MAPPING_ID", inner->getObjectId()) != 0 ||
                                 dropRowsOf("OPB_WIDGET_DEP", "MAPPING_ID", inner->getObjectId()) != 0))
            return -1;
        return dropKeptWidget(*mapplet);
    });
}

int TRefRepository::updateMapplet(TMappletWidget* mapplet) {
    const int rc = hostCall("updateMapplet", {refArg(mapplet)});
    return rc != 0 || !m_keepsObjects ? rc : keepMapplet(mapplet);
}

int TRefRepository::updateWidgets(RWTPtrOrderedVector<TRepWidget>& widgets) {
    const int rc = hostCall("updateWidgets", {refArg(widgets)});
    if (rc != 0 || !m_keepsObjects) return rc;
    for (TRepWidget* widget : widgets)
        if (keepWidget(widget) != 0) return -1;
    return 0;
}

int TRefRepository::deleteConnection(TRepConnection* connection, int flag) {
    const int rc = hostCall("deleteConnection", {refArg(connection), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (connection == nullptr) return -1;
    return dropKept("connection", connection->getObjectId(), connection->getObjectType(), "OPB_CNX",
                    "OBJECT_ID");
}

int TRefRepository::fetchMappingInfo(unsigned mappingId, unsigned version, unsigned refTime,
                                     eQVShortCutMode mode, int mappletFlag, unsigned lockType,
                                     TMapFetchInfo*& out) {
    const int result = hostCall("fetchMappingInfo", {refArg(mappingId), refArg(version), refArg(refTime),
                                                     refArg(mode), refArg(mappletFlag), refArg(lockType)});
    if (result == 0 && m_mappingInfoSource)
        out = m_mappingInfoSource(mappingId);
    else if (result == 0 && m_keepsObjects)
        out = storedMappingInfo(mappingId);
    return result;
}

unsigned TRefRepository::getMappletWidgetId(unsigned mappingId) {
    return static_cast<unsigned>(hostCall("getMappletWidgetId", {refArg(mappingId)}));
}

int TRefRepository::getFolderNames(const RWTValOrderedVector<unsigned>& folderIds,
                                   RWTPtrOrderedVector<TGenericObject>& folders) {
    const int result = hostCall("getFolderNames", {refArg(folderIds)});
    if (result != 0) return result;
    for (unsigned id : folderIds) {
        auto* pair = new TGenericObject;
        pair->id = id;
        pair->name = QvUString(("F" + std::to_string(id)).c_str());
        folders.append(pair);
    }
    return 0;
}

int TRefRepository::fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) {
    const int rc = hostCall("fetchObjectTypes", {refArg(out)});
    if (rc != 0 || !m_keepsObjects) return rc;
    // Every kind the library knows, from its own table.
    for (const RepositObjectTypes* row = g_objectTypes; row->objectType != 0; ++row) {
        auto* entry = new TRepObjectType;  // the caller's
        entry->setObjectTypeId(row->objectTypeId);
        entry->setObjectType(row->objectType);
        entry->setObjectName(QvUString(row->displayName));
        entry->setFirstAttrId(row->firstAttrId);
        out.append(entry);
    }
    return 0;
}

int TRefRepository::getObjectName(QvUString& out, unsigned objectType, unsigned objectId, unsigned version,
                                  unsigned folderId, unsigned& out2) {
    const int rc = hostCall("getObjectName", {refArg(out), refArg(objectType), refArg(objectId),
                                              refArg(version), refArg(folderId), refArg(out2)});
    if (rc == 0)
        if (auto it = m_deployData->objectNames.find({objectType, objectId});
            it != m_deployData->objectNames.end())
            out = it->second;
    return rc;
}

int TRefRepository::multiGDRFetchOnly(RWTPtrOrderedVector<RMultiFetchReq>& requests,
                                      RWTPtrOrderedVector<RMultiFetchReply>& replies) {
    return hostCall("multiGDRFetchOnly", {refArg(requests), refArg(replies)});
}

int TRefRepository::fetchObjectAttrs(RWTPtrOrderedVector<TRepObjectAttr>& out) {
    const int rc = hostCall("fetchObjectAttrs", {refArg(out)});
    if (rc != 0 || !m_keepsObjects) return rc;
    // Every attribute the library knows, with its default, as a loose node each kind's tree takes.
    for (const RepositObjectAttributeTypes* row = g_attributeTypes; row->objectType != 0; ++row) {
        auto* node = new TRepObjectAttr;  // the caller's
        node->setObjectType(static_cast<int32_t>(row->objectType));
        node->setAttrId(row->attrId);
        node->setSiblingId(row->siblingId);
        node->setChildId(row->childId);
        node->setAttrType(row->attrType);
        node->setAttrDataType(row->dataType);
        node->setValue(QvUString(row->defaultValue));
        node->setAttrName(QvUString(row->attrName));
        node->setAttrScope(static_cast<int32_t>(row->scope));
        node->setFlags(static_cast<int32_t>(row->bitFlags) | TRepObjectAttr::FL_APPLICABLE);
        node->setVarPrefix(QvUString(row->varPrefix));
        node->setCategoryInfo(row->categoryId);
        node->setVersion(row->sinceVersion);
        out.append(node);
    }
    // The library's table holds no session or session-configuration settings; the host's own give
    // them the attributes their merge, defaults and checks work on.
    for (const RefSessionAttribute& row : kRefSessionAttributes) {
        bool known = false;
        for (const RepositObjectAttributeTypes* own = g_attributeTypes; own->objectType != 0 && !known; ++own)
            known = own->objectType == row.objectType;
        if (known) continue;
        auto* node = new TRepObjectAttr;  // the caller's
        node->setObjectType(static_cast<int32_t>(row.objectType));
        node->setAttrId(row.attrId);
        node->setSiblingId(row.siblingId);
        node->setChildId(0);
        node->setAttrType(4);
        node->setAttrDataType(row.dataType);
        node->setValue(QvUString(row.defaultValue));
        node->setAttrName(QvUString(row.attrName));
        node->setAttrScope(4);
        node->setFlags(TRepObjectAttr::FL_APPLICABLE);
        node->setVersion(1);
        out.append(node);
    }
    return 0;
}

int TRefRepository::fetchAttrCategories(RWTPtrOrderedVector<TRepAttrCategory>& out) {
    return hostCall("fetchAttrCategories", {refArg(out)});
}

int TRefRepository::fetchObjectAttrsPart2(RWTPtrOrderedVector<TRepObjectAttr>& out) {
    return hostCall("fetchObjectAttrsPart2", {refArg(out)});
}

int TRefRepository::fetchObjectAttrsPart3(RWTPtrOrderedVector<TRepObjectAttr>& out) {
    return hostCall("fetchObjectAttrsPart3", {refArg(out)});
}

int TRefRepository::fetchMMDPlugins(RWTPtrOrderedVector<TRepPlugin>& out) {
    const int rc = hostCall("fetchMMDPlugins", {refArg(out)});
    if (rc == 0)
        for (const auto& p : m_deployData->plugins) out.append(new TRepPlugin(*p));
    return rc;
}

int TRefRepository::listAllUsers(RWTPtrOrderedVector<TRepUser>& users, int a, int b) {
    const int rc = hostCall("listAllUsers", {refArg(a), refArg(b)});
    if (rc == 0)
        for (const auto& [id, name] : m_deployData->users) {
            auto* user = new TRepUser;
            user->setUserId(id);
            user->setUserName(name);
            users.append(user);
        }
    return rc;
}

int TRefRepository::listAllLabels(RWTPtrOrderedVector<TRepLabel>& labels) {
    const int rc = hostCall("listAllLabels", {});
    if (rc == 0)
        for (const auto& [id, name] : m_deployData->labels) {
            auto* label = new TRepLabel;
            label->setObjectId(id);
            label->setObjectName(name);
            labels.append(label);
        }
    return rc;
}

int TRefRepository::listGlobalObjects(RWTPtrOrderedVector<TObject>& list1,
                                      RWTPtrOrderedVector<TObject>& list2, int a, int b, int c) {
    const int rc = hostCall("listGlobalObjects", {refArg(a), refArg(b), refArg(c)});
    if (rc == 0)
        for (const RefDeployData::GlobalObject& g : m_deployData->globalObjects) {
            auto* cnx = new TRepConnection;
            cnx->setObjectType(g.type);
            cnx->setSubType(g.subtype);
            cnx->setConnectionId(g.id);
            cnx->setName(g.name);
            (g.secondList ? list2 : list1).append(cnx);
        }
    if (rc == 0 && m_keepsObjects && listKeptConnections(list1) != 0) return -1;
    return rc;
}

int TRefRepository::listKeptConnections(RWTPtrOrderedVector<TObject>& out) {
    std::vector<unsigned> ids;
    if (store().exec("SELECT OBJECT_ID FROM REF_OBJECT_NAME WHERE SUBJECT_ID = 0 AND OBJECT_TYPE IN "
                     "(73, 74, 75, 76, 77) ORDER BY ROWID",
                     {}, [&ids](const RefSqlRow& row) {
                         if (const auto* id = std::get_if<int64_t>(&row[0]))
                             ids.push_back(static_cast<unsigned>(*id));
                     }) != 0)
        return -1;
    for (unsigned id : ids) {
        int found = 0;
        std::unique_ptr<TObject> object = refReadArchive(store(), "connection", id, this, &found);
        auto* connection = dynamic_cast<TRepConnection*>(object.get());
        if (connection == nullptr) continue;  // a name kept without its connection lists nothing
        object.release();
        connection->changeReposit(this);
        out.append(connection);
    }
    return 0;
}

int TRefRepository::fetchMetaExtDefinitions(int a, int b, RWTPtrOrderedVector<TRepMMDMetaExt>&) {
    return hostCall("fetchMetaExtDefinitions", {refArg(a), refArg(b)});
}

int TRefRepository::getValidationPluginInfo(RWTPtrOrderedVector<TRepPlugin>& out) {
    return hostCall("getValidationPluginInfo", {refArg(out)});
}

int TRefRepository::fetchMMDDBTypes(RWTPtrOrderedVector<TRepDBType>& out) {
    return hostCall("fetchMMDDBTypes", {refArg(out)});
}

int TRefRepository::multiPreSaveCheck(unsigned folderId, RWTPtrOrderedVector<RPreSaveChkElem>& elements,
                                      RWTPtrOrderedVector<RPreSaveChkReplyElem>*& verdicts) {
    const int rc = hostCall("multiPreSaveCheck", {refArg(folderId), refArg(elements), refArg(verdicts)});
    if (rc != 0 || !m_keepsObjects) return rc;
    // No other client holds a lock: one clean verdict per object.
    verdicts = new RWTPtrOrderedVector<RPreSaveChkReplyElem>;  // the caller's
    for (size_t i = 0; i < elements.entries(); ++i) verdicts->append(new RPreSaveChkReplyElem);
    return 0;
}

int TRefRepository::saveProgramInfo(TLoaderMapping* mapping) {
    const int rc = hostCall("saveProgramInfo", {refArg(mapping)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("saveProgramInfo", "a mapping's ERP program information");
}

int TRefRepository::updateProgramInfo(TLoaderMapping* mapping) {
    const int rc = hostCall("updateProgramInfo", {refArg(mapping)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("updateProgramInfo", "a mapping's ERP program information");
}

int TRefRepository::insertRepositoryInfo(TObject* info) {
    const int rc = hostCall("insertRepositoryInfo", {refArg(info)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("insertRepositoryInfo", "repository information");
}

int TRefRepository::updateRepositoryInfo(TObject* info) {
    const int rc = hostCall("updateRepositoryInfo", {refArg(info)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("updateRepositoryInfo", "repository information");
}

int TRefRepository::deleteRepositoryInfo(const QvUString& repositoryName) {
    const int rc = hostCall("deleteRepositoryInfo", {refArg(repositoryName)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("deleteRepositoryInfo", "repository information");
}

int TRefRepository::fetchGroup(unsigned groupId, int flag, TRepGroup*& out, int flag2, int flag3) {
    return hostCall("fetchGroup", {refArg(groupId), refArg(flag), refArg(out), refArg(flag2), refArg(flag3)});
}

int TRefRepository::fetchUser(unsigned userId, TRepUser*& out) {
    return hostCall("fetchUser", {refArg(userId), refArg(out)});
}

int TRefRepository::fetchUserByName(const QvUString& name, TRepUser*& out) {
    return hostCall("fetchUserByName", {refArg(name), refArg(out)});
}

int TRefRepository::fetchFolderUsers(unsigned folderId, RWTPtrOrderedVector<TRepUser>& out) {
    return hostCall("fetchFolderUsers", {refArg(folderId), refArg(out)});
}

int TRefRepository::fetchShortCuts(unsigned folderId, RWTPtrOrderedVector<TRepShortCut>& out) {
    return hostCall("fetchShortCuts", {refArg(folderId), refArg(out)});
}

int TRefRepository::fetchShortCut(unsigned id, unsigned objectType, unsigned version, unsigned refTime,
                                  TRepShortCut*& out, int flag) {
    const int result = hostCall(
        "fetchShortCut", {refArg(id), refArg(objectType), refArg(version), refArg(refTime), refArg(flag)});
    if (result == 0 && m_shortcutAnswer != nullptr) out = new TRepShortCut(*m_shortcutAnswer);
    return result;
}

int TRefRepository::fetchFKSourceDependencies(TDependency* record, RWTPtrOrderedVector<TDependency>& records,
                                              int hostOption) {
    return hostCall("fetchFKSourceDependencies", {refArg(record), refArg(records), refArg(hostOption)});
}

int TRefRepository::fetchFKTargetDependencies(TDependency* record, RWTPtrOrderedVector<TDependency>& records,
                                              int hostOption) {
    return hostCall("fetchFKTargetDependencies", {refArg(record), refArg(records), refArg(hostOption)});
}

int TRefRepository::fetchObjectNameById(QvUString& name, unsigned objectType, unsigned objectId,
                                        unsigned version, unsigned folderId, int& found) {
    found = 0;
    return hostCall("fetchObjectNameById",
                    {refArg(name), refArg(objectType), refArg(objectId), refArg(version), refArg(folderId)});
}

int TRefRepository::fetchShortcutToObject(unsigned objectId, unsigned kind, unsigned version, int hostOption,
                                          TRepShortCut*& shortcut, int hostOption2) {
    shortcut = nullptr;
    return hostCall("fetchShortcutToObject", {refArg(objectId), refArg(kind), refArg(version),
                                              refArg(hostOption), refArg(hostOption2)});
}

int TRefRepository::multiFindObjectId(RWTPtrSortedVector<RMultiFindIdReq>& requests) {
    const int rc = hostCall("multiFindObjectId", {refArg(requests)});
    if (rc != 0 || !m_keepsObjects) return rc;
    // The ids of saved objects by folder, kind and name (a source's by its definition's name too);
    // 0 where none is saved.
    for (RMultiFindIdReq* request : requests) {
        request->objectId = 0;
        std::string sql =
            "SELECT OBJECT_ID FROM REF_OBJECT_NAME WHERE SUBJECT_ID = ? AND OBJECT_TYPE = ? AND NAME = ?";
        std::vector<RefSqlValue> args{int64_t{request->subjectId}, int64_t{request->objectType},
                                      request->name.toUtf8()};
        if (request->objectType == 1 && !request->extraName.isEmpty()) {
            sql += " AND DBD_NAME = ?";
            args.emplace_back(request->extraName.toUtf8());
        }
        store().exec(sql + " ORDER BY ROWID LIMIT 1", args, [request](const RefSqlRow& row) {
            request->objectId = static_cast<unsigned>(std::get<int64_t>(row[0]));
        });
    }
    return 0;
}

void* TRefRepository::getConnectorObject() {
    if (!m_keepsObjects) return TRepositoryBase::getConnectorObject();
    return &store();
}

int TRefRepository::makeNamesUnique(RWTPtrSortedVector<RMultiFindIdReq>& requests) {
    return hostCall("makeNamesUnique", {refArg(requests)});
}

int TRefRepository::fetchChildShortCuts(TRepositoryBase* repository, TRepDBD* dbd, TRepSource* source) {
    return hostCall("fetchChildShortCuts", {refArg(repository), refArg(dbd), refArg(source)});
}

int TRefRepository::setupMappingAttrValues(unsigned instanceId, RWTPtrOrderedVector<TAttrValue>& values,
                                           RWTPtrOrderedVector<TRepObjectAttr>& attributes, int flag,
                                           int flag2) {
    return hostCall("setupMappingAttrValues",
                    {refArg(instanceId), refArg(values), refArg(attributes), refArg(flag), refArg(flag2)});
}

int TRefRepository::insertEmptyVersion(RWTPtrOrderedVector<TRepMiniVersionProps>& versions, int deleted,
                                       int hostOption, const QvUChar* comment, QvUString& replyText) {
    const int rc = hostCall("insertEmptyVersion",
                            {std::to_string(versions.entries()), refArg(deleted), refArg(hostOption)});
    if (rc != 0 || !m_keepsObjects) return rc;
    replyText = QvUString();
    store().accepts("SELECT 1");
    const std::string text = QvUString(comment != nullptr ? comment : u"").toUtf8();
    for (const TRepMiniVersionProps* version : versions) {
        if (version == nullptr) continue;
        if (store().exec(
                "INSERT INTO OPB_VERSION_PROPS (SUBJECT_ID, OBJECT_TYPE, OBJECT_ID, VERSION_NUMBER, "
                "IS_SHORTCUT, OBJECT_SUBTYPE, USER_ID, COMMENTS) VALUES (?, ?, ?, ?, ?, 0, ?, ?)",
                {int64_t{version->folderId}, int64_t{version->objectType}, int64_t{version->objectId},
                 int64_t{version->versionNumber} + 1, int64_t{version->isShortcut},
                 int64_t{getUser() != nullptr ? getUser()->getUserId() : 0u}, text}) != 0)
            return -1;
    }
    return 0;
}

int TRefRepository::fetchLabel(unsigned id, TRepLabel*& label) {
    label = nullptr;
    const int rc = hostCall("fetchLabel", {refArg(id)});
    if (rc != 0 || !m_keepsObjects) return rc;
    store().accepts("SELECT 1");
    std::unique_ptr<TRepLabel> found;
    if (store().exec("SELECT LABEL_NAME FROM OPB_CM_LABEL WHERE LABEL_ID = ?", {int64_t{id}},
                     [&found, id](const RefSqlRow& row) {
                         found = std::make_unique<TRepLabel>();
                         found->setObjectId(id);
                         if (const auto* name = std::get_if<std::string>(&row[0]))
                             found->setObjectName(QvUString(name->c_str()));
                     }) != 0)
        return -1;
    if (found == nullptr) {
        setAppErrNo(220);
        setAppErrorStr(QvUString::format(u"There is no label %u.", id).c_str());
        return -1;
    }
    label = found.release();
    return 0;
}

int TRefRepository::applyLabel(TRepLabel* label, const QvUChar* comment,
                               RWTPtrOrderedVector<TRepVersionProps>& versions,
                               RWTValOrderedVector<unsigned>&,
                               RWTPtrOrderedVector<TRepApplyStatus>*& failures, unsigned applyFlags) {
    failures = nullptr;
    const int rc =
        hostCall("applyLabel", {refArg(label), std::to_string(versions.entries()), refArg(applyFlags)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (label == nullptr) return -1;
    store().accepts("SELECT 1");
    const std::string text = QvUString(comment != nullptr ? comment : u"").toUtf8();
    for (const TRepVersionProps* version : versions) {
        if (version == nullptr) continue;
        if (store().exec(
                "INSERT INTO OPB_CM_LABEL_REF (SUBJECT_ID, LABEL_ID, OBJECT_ID, OBJECT_TYPE, VERSION_NUMBER, "
                "USER_ID, COMMENTS) VALUES (?, ?, ?, ?, ?, ?, ?)",
                {int64_t{version->getSubjectId()}, int64_t{label->getObjectId()},
                 int64_t{version->getObjectId()}, int64_t{version->getObjectType()},
                 int64_t{version->getVersionNumber()},
                 int64_t{getUser() != nullptr ? getUser()->getUserId() : 0u}, text}) != 0)
            return -1;
    }
    return 0;
}

int TRefRepository::insertShortCut(TRepShortCut* shortcut, int flag, int flag2) {
    const int rc = hostCall("insertShortCut", {refArg(shortcut), refArg(flag), refArg(flag2)});
    return rc != 0 || !m_keepsObjects ? rc : keepShortCut(shortcut);
}

int TRefRepository::keepShortCut(const TRepShortCut* shortcut) {
    if (shortcut == nullptr) return -1;
    // Its row, as a row-based repository keeps it, and in a versioned repository its version's.
    const unsigned folder = shortcut->m_subjectId != 0 ? shortcut->m_subjectId : getProjId();
    const int64_t version = int64_t{shortcut->getVersionNumber(0) == 0 ? 1u : shortcut->getVersionNumber(0)};
    const int64_t type = shortcut->getShortCutType();
    store().accepts("SELECT 1");
    if (store().exec("DELETE FROM OPB_SHORTCUT WHERE SUBJECT_ID = ? AND OBJECT_TYPE = ? AND OBJECT_ID = ?",
                     {int64_t{folder}, type, int64_t{shortcut->m_objectId}}) != 0 ||
        store().exec(
            "INSERT INTO OPB_SHORTCUT (SUBJECT_ID, OBJECT_ID, OBJECT_TYPE, VERSION_NUMBER, IS_VISIBLE, "
            "REFERENCE_TYPE, PARENT_ID, SHORTCUT_NAME, CREATION_TIME, UTC_LAST_SAVED) VALUES (?, ?, ?, ?, 1, "
            "?, "
            "?, ?, ?, ?)",
            {int64_t{folder}, int64_t{shortcut->m_objectId}, type, version,
             int64_t{shortcut->isGlobal() ? 2 : 1}, int64_t{type == 25 ? shortcut->m_dbdId : 0u},
             shortcut->m_name.toUtf8(), refSaveTimeText(), int64_t{std::time(nullptr)}}) != 0)
        return -1;
    if (!isVersioningEnabled()) return 0;
    return store().exec(
               "DELETE FROM OPB_VERSION_PROPS WHERE OBJECT_TYPE = ? AND OBJECT_ID = ? AND "
               "VERSION_NUMBER = ? AND IS_SHORTCUT = 1 AND SUBJECT_ID = ?",
               {type, int64_t{shortcut->m_objectId}, version, int64_t{folder}}) != 0 ||
                   store().exec(
                       "INSERT INTO OPB_VERSION_PROPS (SUBJECT_ID, OBJECT_TYPE, OBJECT_ID, VERSION_NUMBER, "
                       "IS_SHORTCUT, OBJECT_SUBTYPE, USER_ID, OBJECT_NAME, COMMENTS) VALUES (?, ?, ?, ?, 1, "
                       "0, ?, ?, '')",
                       {int64_t{folder}, type, int64_t{shortcut->m_objectId}, version,
                        int64_t{getUser() != nullptr ? getUser()->getUserId() : 0u},
                        shortcut->m_name.toUtf8()}) != 0
               ? -1
               : 0;
}

int TRefRepository::updateShortCut(TRepShortCut* shortcut, int flag, int flag2) {
    const int rc = hostCall("updateShortCut", {refArg(shortcut), refArg(flag), refArg(flag2)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return keepShortCut(shortcut);
}

int TRefRepository::insertSourceShortCut(TRepDBD* dbd, int flag, int flag2) {
    const int rc = hostCall("insertSourceShortCut", {refArg(dbd), refArg(flag), refArg(flag2)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("insertSourceShortCut", "shortcuts to sources");
}

int TRefRepository::updateSourceShortCut(TRepDBD* dbd, int flag, int flag2) {
    const int rc = hostCall("updateSourceShortCut", {refArg(dbd), refArg(flag), refArg(flag2)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("updateSourceShortCut", "shortcuts to sources");
}

int TRefRepository::lockObject(TRepositObject* object, int lockType, int kind, RLockOptions* options) {
    return hostCall("lockObject", {refArg(object), refArg(lockType), refArg(kind), refArg(options)});
}

int TRefRepository::unlock(TRepositObject* object, int lockType) {
    return hostCall("unlock", {refArg(object), refArg(lockType)});
}

int TRefRepository::hasChanged(TRepositObject* object, int a, int b) {
    return hostCall("hasChanged", {refArg(object), refArg(a), refArg(b)});
}

int TRefRepository::tryLockRepository(int lockType, int attempt) {
    return hostCall("tryLockRepository", {refArg(lockType), refArg(attempt)});
}

int TRefRepository::unlockRepository(int lockType) {
    return hostCall("unlockRepository", {refArg(lockType)});
}

int TRefRepository::lockSubtree(unsigned folderId, int lockType) {
    return hostCall("lockSubtree", {refArg(folderId), refArg(lockType)});
}

int TRefRepository::unlockSubtree(unsigned folderId, int lockType) {
    return hostCall("unlockSubtree", {refArg(folderId), refArg(lockType)});
}

int TRefRepository::getRepAgentDetails(QvUString& agentDetails) {
    const int result = hostCall("getRepAgentDetails", {});
    if (result == 0) agentDetails = u"reference host";
    return result;
}

void TRefRepository::setDeployFlag(int deploying) {
    hostCall("setDeployFlag", {refArg(deploying)});
}

int TRefRepository::hasObjectChanged(TRepositObject* object, int flag, int flag2) {
    return hostCall("hasObjectChanged", {refArg(object), refArg(flag), refArg(flag2)});
}

int TRefRepository::fetchDimension(unsigned id, unsigned version, unsigned refTime, TRepDimension*& out,
                                   const void* dimensionClass, const void* levelClass,
                                   const void* hierarchyClass, const void* levelHierarchyClass, int n1,
                                   int n2) {
    return hostCall("fetchDimension", {refArg(id), refArg(version), refArg(refTime), refArg(out),
                                       refArg(dimensionClass), refArg(levelClass), refArg(hierarchyClass),
                                       refArg(levelHierarchyClass), refArg(n1), refArg(n2)});
}

int TRefRepository::updateTask(TRepTask* task) {
    const int rc = hostCall("updateTask", {refArg(task)});
    return rc != 0 || !m_keepsObjects ? rc : keepTask(task);
}

int TRefRepository::updateConnection(TRepConnection* connection, const QvUString& text) {
    const int rc = hostCall("updateConnection", {refArg(connection), refArg(text)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return keepConnection(connection);
}

int TRefRepository::updateScheduler(TRepScheduler* scheduler) {
    const int rc = hostCall("updateScheduler", {refArg(scheduler)});
    return rc != 0 || !m_keepsObjects ? rc : keepScheduler(scheduler);
}

int TRefRepository::updateSessionConfig(TSessionConfig* config) {
    const int rc = hostCall("updateSessionConfig", {refArg(config)});
    return rc == 0 ? keepSessionConfig(config) : rc;
}

int TRefRepository::fetchServerVariables(int flag, RWTPtrOrderedVector<TRepServerLocaleVar>& out, int flag2) {
    return hostCall("fetchServerVariables", {refArg(flag), refArg(out), refArg(flag2)});
}

int TRefRepository::updatePermissions(TRepositObject* object, RWTPtrOrderedVector<TPermField>& permissions) {
    const int rc = hostCall("updatePermissions", {refArg(object), refArg(permissions)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("updatePermissions", "permissions (every folder is user 1's with every right)");
}

int TRefRepository::fetchPermissions(TRepositObject* object, unsigned short userType, unsigned userId,
                                     RWTPtrOrderedVector<TPermField>& out) {
    return hostCall("fetchPermissions", {refArg(object), refArg(userType), refArg(userId), refArg(out)});
}

int TRefRepository::updateObjectPermissions(TRepUser* user, TRepositObject* object,
                                            RWTPtrOrderedVector<TPermField>& permissions) {
    const int rc = hostCall("updateObjectPermissions", {refArg(user), refArg(object), refArg(permissions)});
    constexpr unsigned kFirstDeployKind = 93, kLastDeployKind = 96;
    if (user != nullptr && object != nullptr && object->getObjectType() >= kFirstDeployKind &&
        object->getObjectType() <= kLastDeployKind && !user->isSuperUser() &&
        user->getUserId() != object->getOwnerId()) {
        setAppErrorStr(u"Only the owner or an administrator may change the permissions.");
        return -1;
    }
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("updateObjectPermissions", "permissions (every folder is user 1's with every right)");
}

// ---- deployment groups, labels and queries ----

void TRefRepository::storeNamedObject(unsigned objectType, const QvUString& name, unsigned id, int scope) {
    m_namedObjects.push_back(NamedObject{objectType, name, id, scope});
}

int TRefRepository::findNamed(const char* operation, unsigned objectType, const QvUChar* name, unsigned& id,
                              int scope) {
    const int rc = hostCall(operation, {refArg(name), refArg(id), refArg(scope)});
    if (rc != 0) return rc;
    id = 0;
    const QvUString wanted(name);
    for (const NamedObject& o : m_namedObjects)
        if (o.objectType == objectType && o.scope == scope && o.name.equalsIgnoreCase(wanted)) {
            id = o.id;
            break;
        }
    return 0;
}

int TRefRepository::findDeploymentGroupIdByName(const QvUChar* name, unsigned& id) {
    return findNamed("findDeploymentGroupIdByName", 94, name, id, 0);
}

int TRefRepository::findLabelIdByName(const QvUChar* name, unsigned& id) {
    return findNamed("findLabelIdByName", 95, name, id, 0);
}

int TRefRepository::findQueryIdbyName(const QvUChar* name, unsigned& id, int scope) {
    return findNamed("findQueryIdbyName", 93, name, id, scope);
}

int TRefRepository::getQueryCriteria(unsigned selector, RWTPtrOrderedVector<TQryParam>& params) {
    const int rc = hostCall("getQueryCriteria", {refArg(selector), refArg(params)});
    if (rc != 0) return rc;
    if (auto it = m_queryCriteria.find(selector); it != m_queryCriteria.end())
        for (const auto& param : it->second) params.append(new TQryParam(*param));
    return 0;
}

int TRefRepository::refreshQueryCriteria(unsigned selector, RWTPtrSortedVector<TQryParam>& params) {
    const int rc = hostCall("refreshQueryCriteria", {refArg(selector), refArg(params)});
    if (rc != 0) return rc;
    std::vector<std::shared_ptr<TQryParam>> kept;
    kept.reserve(params.entries());
    for (const TQryParam* param : params)
        if (param) kept.push_back(std::make_shared<TQryParam>(*param));
    m_queryCriteria[selector] = std::move(kept);
    return 0;
}

int TRefRepository::insertTargetKeywords(unsigned targetId, unsigned version,
                                         RWTValOrderedVector<QvUString>& keywords) {
    const int result =
        hostCall("insertTargetKeywords", {refArg(targetId), refArg(version), refArg(keywords)});
    if (result != 0) return result;
    return keepKeywords(targetId, version, keywords);
}

int TRefRepository::fetchTargetKeywords(unsigned targetId, unsigned version,
                                        RWTValOrderedVector<QvUString>& out) {
    const int result = hostCall("fetchTargetKeywords", {refArg(targetId), refArg(version), refArg(out)});
    if (result == 0)
        for (const QvUString& text : storedKeywords(targetId, version)) out.append(text);
    return result;
}

int TRefRepository::deleteTargetKeywords(unsigned targetId, unsigned version) {
    const int result = hostCall("deleteTargetKeywords", {refArg(targetId), refArg(version)});
    if (result != 0) return result;
    return store().exec("DELETE FROM OPB_KEYWORD WHERE TARGET_ID = ? AND VERSION_NUMBER = ?",
                        {int64_t{targetId}, int64_t{version}});
}

int TRefRepository::updateTargetKeywords(unsigned targetId, unsigned version,
                                         RWTValOrderedVector<QvUString>& keywords) {
    const int result =
        hostCall("updateTargetKeywords", {refArg(targetId), refArg(version), refArg(keywords)});
    if (result != 0) return result;
    return keepKeywords(targetId, version, keywords);
}

int TRefRepository::insertSAPStructure(TRepSAPStructure* structure) {
    const int rc = hostCall("insertSAPStructure", {refArg(structure)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("insertSAPStructure", "ERP structures");
}

int TRefRepository::fetchSAPStructure(unsigned folderId, const QvUString& name, TRepSAPStructure*& out,
                                      int f1, int f2) {
    return hostCall("fetchSAPStructure",
                    {refArg(folderId), refArg(name), refArg(out), refArg(f1), refArg(f2)});
}

int TRefRepository::fetchSAPStructureById(unsigned folderId, unsigned id, TRepSAPStructure*& out, int f1,
                                          int f2) {
    return hostCall("fetchSAPStructureById",
                    {refArg(folderId), refArg(id), refArg(out), refArg(f1), refArg(f2)});
}

int TRefRepository::countSAPIds(unsigned projectId, const QvUString& name, unsigned& id) {
    return hostCall("countSAPIds", {refArg(projectId), refArg(name), refArg(id)});
}

int TRefRepository::insertSAPFunction(TRepSAPFunction* function) {
    const int rc = hostCall("insertSAPFunction", {refArg(function)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("insertSAPFunction", "ERP functions");
}

int TRefRepository::fetchSAPFunction(unsigned folderId, unsigned id, TRepSAPFunction*& out, int f1, int f2,
                                     int f3) {
    return hostCall("fetchSAPFunction",
                    {refArg(folderId), refArg(id), refArg(out), refArg(f1), refArg(f2), refArg(f3)});
}

int TRefRepository::fetchSAPProgramFlow(unsigned folderId, unsigned mappingId, unsigned version,
                                        RWTPtrOrderedVector<TObject>& out, int f1, int f2, int f3, int f4) {
    const int result =
        hostCall("fetchSAPProgramFlow", {refArg(folderId), refArg(mappingId), refArg(version), refArg(out),
                                         refArg(f1), refArg(f2), refArg(f3), refArg(f4)});
    return answerSAPRows(result, "fetchSAPProgramFlow", folderId, mappingId, version, out);
}

int TRefRepository::saveSAPProgramFlow(RWTPtrOrderedVector<TObject>& list, unsigned folderId,
                                       unsigned mappingId, unsigned version) {
    const int result =
        hostCall("saveSAPProgramFlow", {refArg(list), refArg(folderId), refArg(mappingId), refArg(version)});
    keepSAPRows(result, "fetchSAPInfoPart2", folderId, mappingId, version, list);
    return result;
}

int TRefRepository::fetchSAPInfoPart2(unsigned folderId, unsigned mappingId, unsigned version,
                                      RWTPtrOrderedVector<TObject>& out, int flag) {
    const int result = hostCall("fetchSAPInfoPart2", {refArg(folderId), refArg(mappingId), refArg(version),
                                                      refArg(out), refArg(flag)});
    return answerSAPRows(result, "fetchSAPInfoPart2", folderId, mappingId, version, out);
}

int TRefRepository::saveSAPInfoPart2(RWTPtrOrderedVector<TObject>& list, unsigned folderId,
                                     unsigned mappingId, unsigned version) {
    const int result =
        hostCall("saveSAPInfoPart2", {refArg(list), refArg(folderId), refArg(mappingId), refArg(version)});
    keepSAPRows(result, "fetchSAPInfoPart3", folderId, mappingId, version, list);
    return result;
}

int TRefRepository::fetchSAPInfoPart3(unsigned folderId, unsigned mappingId, unsigned version,
                                      RWTPtrOrderedVector<TObject>& out, int flag) {
    const int result = hostCall("fetchSAPInfoPart3", {refArg(folderId), refArg(mappingId), refArg(version),
                                                      refArg(out), refArg(flag)});
    return answerSAPRows(result, "fetchSAPInfoPart3", folderId, mappingId, version, out);
}

int TRefRepository::saveSAPInfoPart3(RWTPtrOrderedVector<TObject>& list, unsigned folderId,
                                     unsigned mappingId, unsigned version) {
    const int result =
        hostCall("saveSAPInfoPart3", {refArg(list), refArg(folderId), refArg(mappingId), refArg(version)});
    keepSAPRows(result, "fetchSAPInfoPart4", folderId, mappingId, version, list);
    return result;
}

int TRefRepository::fetchSAPInfoPart4(unsigned folderId, unsigned mappingId, unsigned version,
                                      RWTPtrOrderedVector<TObject>& out, int flag) {
    const int result = hostCall("fetchSAPInfoPart4", {refArg(folderId), refArg(mappingId), refArg(version),
                                                      refArg(out), refArg(flag)});
    return answerSAPRows(result, "fetchSAPInfoPart4", folderId, mappingId, version, out);
}

int TRefRepository::saveSAPInfoPart4(RWTPtrOrderedVector<TObject>& list, unsigned folderId,
                                     unsigned mappingId, unsigned version) {
    const int result =
        hostCall("saveSAPInfoPart4", {refArg(list), refArg(folderId), refArg(mappingId), refArg(version)});
    keepSAPRows(result, "fetchSAPInfoPart5", folderId, mappingId, version, list);
    return result;
}

int TRefRepository::fetchSAPInfoPart5(unsigned folderId, unsigned mappingId, unsigned version,
                                      RWTPtrOrderedVector<TObject>& out, int flag) {
    const int result = hostCall("fetchSAPInfoPart5", {refArg(folderId), refArg(mappingId), refArg(version),
                                                      refArg(out), refArg(flag)});
    return answerSAPRows(result, "fetchSAPInfoPart5", folderId, mappingId, version, out);
}

int TRefRepository::fetchSAPFunctionNames(unsigned projectId, RWTPtrOrderedVector<TRepSAPFuncName>& out) {
    return hostCall("fetchSAPFunctionNames", {refArg(projectId), refArg(out)});
}

int TRefRepository::fetchRefFieldInfo(int sourcesFlag, unsigned fieldId, unsigned version, unsigned refTime,
                                      QvUString& fieldName, QvUString& tableName, QvUString& dbdName) {
    return hostCall("fetchRefFieldInfo",
                    {refArg(sourcesFlag), refArg(fieldId), refArg(version), refArg(refTime),
                     refArg(fieldName), refArg(tableName), refArg(dbdName)});
}

int TRefRepository::insertBusComponent(TRepBusComponent* component) {
    const int rc = hostCall("insertBusComponent", {refArg(component)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("insertBusComponent", "business components");
}

int TRefRepository::insertBCF(TRepBCF* folder, int flag) {
    const int rc = hostCall("insertBCF", {refArg(folder), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("insertBCF", "business component folders");
}

int TRefRepository::updateBusComponent(TRepBusComponent* component) {
    const int rc = hostCall("updateBusComponent", {refArg(component)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("updateBusComponent", "business components");
}

int TRefRepository::updateBCF(TRepBCF* folder) {
    const int rc = hostCall("updateBCF", {refArg(folder)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("updateBCF", "business component folders");
}

int TRefRepository::deleteBusComponent(TRepBusComponent* component) {
    const int rc = hostCall("deleteBusComponent", {refArg(component)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("deleteBusComponent", "business components");
}

int TRefRepository::deleteBCF(TRepBCF* folder, int flag, int flag2) {
    const int rc = hostCall("deleteBCF", {refArg(folder), refArg(flag), refArg(flag2)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("deleteBCF", "business component folders");
}

int TRefRepository::postDeleteObject(TRepositObject* object) {
    return hostCall("postDeleteObject", {refArg(object)});
}

int TRefRepository::findDeploymentGroupId(const QvUString& name, unsigned& id) {
    return hostCall("findDeploymentGroupId", {refArg(name), refArg(id)});
}

int TRefRepository::postDeployProcessing(unsigned folderId) {
    return hostCall("postDeployProcessing", {refArg(folderId)});
}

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
        if (graph->findObject(listed) == nullptr) graph->addObject(listed, nullptr);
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

int TRefRepository::fetchAllPriSourceKeys(RWTPtrSortedVector<TPriKeys>& keys, unsigned folderId) {
    return hostCall("fetchAllPriSourceKeys", {refArg(keys), refArg(folderId)});
}

int TRefRepository::fetchAllPriTargetKeys(RWTPtrSortedVector<TPriKeys>& keys, unsigned folderId) {
    return hostCall("fetchAllPriTargetKeys", {refArg(keys), refArg(folderId)});
}

int TRefRepository::findFolderId(const QvUString& name, unsigned& id) {
    const int rc = hostCall("findFolderId", {refArg(name), refArg(id)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return findFolderIdByName(name.c_str(), id);
}

int TRefRepository::getFolderName(unsigned id, QvUString& name) {
    const int result = hostCall("getFolderName", {refArg(id), refArg(name)});
    auto named = m_folderNames.find(id);
    if (result == 0 && named != m_folderNames.end()) name = named->second;
    return result;
}

int TRefRepository::fetchSessionExtensions(RWTPtrOrderedVector<TRepSessionExtension>& out) {
    const int rc = hostCall("fetchSessionExtensions", {refArg(out)});
    if (rc != 0 || !m_keepsObjects || !out.isEmpty()) return rc;
    // A kept repository reads and writes every kind of table through one reader and one writer.
    for (const RefExtensionKind& kind : kRefExtensionKinds) {
        auto* extension = new TRepSessionExtension;  // the caller's
        extension->setExtnType(kind.type, kind.subtype);
        extension->setName(QvUString(kind.name));
        auto* reference = new TRepCnxRef;  // the extension's
        reference->setRepository(this);
        reference->setName(u"Relational Connection");
        reference->setConnectionNumber(1);
        reference->setReferenceLevel(kind.referenceLevel);
        reference->setIsRequired(1);
        auto* allowed = new TRepCnxType;  // the reference's
        allowed->setCnxType(kRefRelationalConnection);
        allowed->setCnxSubtype(kRefRelationalSubtype);
        allowed->setBitOptions(1);  // a new session takes a connection of this kind by default
        reference->getAllowedTypes()->append(allowed);
        extension->addCnxRef(reference);
        out.append(extension);
    }
    return 0;
}

int TRefRepository::fetchExtensionDbTypes(RWTPtrOrderedVector<TRepDbtyp2Extension>& out) {
    const int rc = hostCall("fetchExtensionDbTypes", {refArg(out)});
    if (rc != 0 || !m_keepsObjects || !out.isEmpty()) return rc;
    for (const uint32_t dbType : kRefExtensionDbTypes)
        for (const RefExtensionKind& kind : kRefExtensionKinds) {
            auto* link = new TRepDbtyp2Extension;  // the caller's
            link->setDbType(dbType);
            link->setExtType(kind.type);
            link->setExtSubtype(kind.subtype);
            link->setBitOptions(1);  // the default of its kind
            out.append(link);
        }
    return 0;
}

int TRefRepository::fetchExtensionTemplates(RWTPtrOrderedVector<TRepTmpl2Extension>& out) {
    return hostCall("fetchExtensionTemplates", {refArg(out)});
}

int TRefRepository::fetchWidgetTypeExtensions(RWTPtrOrderedVector<TRepWidgetType2Extension>& out) {
    return hostCall("fetchWidgetTypeExtensions", {refArg(out)});
}

int TRefRepository::fetchConnectionSubtypes(RWTPtrOrderedVector<TRepCnxSubtype>& out) {
    const int rc = hostCall("fetchConnectionSubtypes", {refArg(out)});
    if (rc != 0 || !m_keepsObjects || !out.isEmpty()) return rc;
    // A kept repository knows one kind of connection, the relational one its reader and writer
    // use, with one setting of its own.
    auto* relational = new TRepCnxSubtype(kRefRelationalConnection, kRefRelationalSubtype);  // the caller's
    relational->setName(u"Relational");
    relational->setBitOptions(TRepCnxSubtype::IS_RELATIONAL);
    auto* retry = new TRepObjectAttr;  // the kind's
    retry->setObjectType(static_cast<int32_t>(kRefRelationalConnection));
    retry->setAttrId(1);
    retry->setSiblingId(0);
    retry->setChildId(0);
    retry->setAttrType(4);
    retry->setAttrDataType(1);
    retry->setValue(u"0");
    retry->setAttrName(u"Connection Retry Period");
    retry->setAttrScope(4);
    retry->setFlags(TRepObjectAttr::FL_APPLICABLE);
    retry->setVersion(1);
    relational->setAttributes(retry);
    out.append(relational);
    return 0;
}

int TRefRepository::listConnectionSubTypes(unsigned connectionType,
                                           RWTPtrOrderedVector<TRepCnxSubtype>& out) {
    const int rc = hostCall("listConnectionSubTypes", {refArg(connectionType), refArg(out)});
    if (rc != 0 || !m_keepsObjects || !out.isEmpty()) return rc;
    RWTPtrOrderedVector<TRepCnxSubtype> all;
    if (fetchConnectionSubtypes(all) != 0) {
        all.clearAndDestroy();
        return -1;
    }
    for (TRepCnxSubtype* subtype : all) {
        if (subtype != nullptr && subtype->getCnxType() == connectionType)
            out.append(subtype);  // now the caller's
        else
            delete subtype;
    }
    all.clear();
    return 0;
}

int TRefRepository::fetchMMDDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>*& out) {
    return hostCall("fetchMMDDomains", {refArg(out)});
}

int TRefRepository::fetchMetaExtDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>& out, int filter) {
    return hostCall("fetchMetaExtDomains", {refArg(out), refArg(filter)});
}

int TRefRepository::fetchMetaExtContainers(RWTPtrOrderedVector<TGenericObject>& out) {
    return hostCall("fetchMetaExtContainers", {refArg(out)});
}

int TRefRepository::fetchWorkflowPart(unsigned folderId, unsigned workflowId, unsigned version, TObject*& out,
                                      eQVShortCutMode mode) {
    const int result = hostCall("fetchWorkflowPart", {refArg(folderId), refArg(workflowId), refArg(version),
                                                      refArg(out), refArg(mode)});
    if (result != 0) return result;
    if (!m_store) return 0;
    int found = 0;
    std::unique_ptr<TObject> part = refReadArchive(store(), "workflow", workflowId, this, &found);
    if (!found) return 0;
    if (part == nullptr) return -1;
    out = part.release();
    return 0;
}

int TRefRepository::storeWorkflowPart(unsigned workflowId, const TObject& info) {
    return refKeepArchive(store(), "workflow", workflowId, info);
}

int TRefRepository::setWorkflowDeleted(TWorkflow* workflow) {
    const int rc = hostCall("setWorkflowDeleted", {refArg(workflow)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("setWorkflowDeleted", "a workflow's deleted mark apart from its save");
}

int TRefRepository::fetchWorkletHierarchy(unsigned folderId, unsigned workflowId,
                                          TCacheWorkletHierarchy*& out) {
    return hostCall("fetchWorkletHierarchy", {refArg(folderId), refArg(workflowId), refArg(out)});
}

int TRefRepository::preSaveObjectType(unsigned objectType) {
    return hostCall("preSaveObjectType", {refArg(objectType)});
}

int TRefRepository::logWorkletStart(TRepWorkletLog* log) {
    const int rc = hostCall("logWorkletStart", {refArg(log)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("logWorkletStart", "run logs");
}

int TRefRepository::logTaskStart(TRepTaskLog* log) {
    const int rc = hostCall("logTaskStart", {refArg(log)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("logTaskStart", "run logs");
}

int TRefRepository::logWorkflowStart(TRepWorkflowLog* log) {
    const int rc = hostCall("logWorkflowStart", {refArg(log)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("logWorkflowStart", "run logs");
}

int TRefRepository::logSessWidgetEnd(TRepSessWidgInstLog* log) {
    const int rc = hostCall("logSessWidgetEnd", {refArg(log)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("logSessWidgetEnd", "run logs");
}

int TRefRepository::logSessionEnd(TRepSessTaskLog* log) {
    const int rc = hostCall("logSessionEnd", {refArg(log)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("logSessionEnd", "run logs");
}

int TRefRepository::logWorkletEnd(TRepWorkletLog* log) {
    const int rc = hostCall("logWorkletEnd", {refArg(log)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("logWorkletEnd", "run logs");
}

int TRefRepository::logTaskEnd(TRepTaskLog* log) {
    const int rc = hostCall("logTaskEnd", {refArg(log)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("logTaskEnd", "run logs");
}

int TRefRepository::logWorkflowEnd(TRepWorkflowLog* log) {
    const int rc = hostCall("logWorkflowEnd", {refArg(log)});
    if (rc != 0 || !m_keepsObjects) return rc;
    return notKept("logWorkflowEnd", "run logs");
}

int TRefRepository::fetchMMDTemplates(RWTPtrOrderedVector<TRepTemplate>& out) {
    return hostCall("fetchMMDTemplates", {refArg(out)});
}

int TRefRepository::fetchTemplate(unsigned templateId, TRepTemplate*& out) {
    return hostCall("fetchTemplate", {refArg(templateId), refArg(out)});
}

int TRefRepository::hasPermissionsOnGlobalObjects() {
    return hostCall("hasPermissionsOnGlobalObjects", {});
}

int TRefRepository::getNextSequence(const char* sequenceName, unsigned* firstId, unsigned count) {
    const int result = hostCall("getNextSequence", {refArg(sequenceName), refArg(firstId), refArg(count)});
    if (result == 0 && m_shared->sequencesOn && firstId != nullptr && sequenceName != nullptr)
        *firstId = takeSequence(sequenceName, count);
    return result;
}

int TRefRepository::reserveSequenceIds(const char* sequenceName, unsigned* firstId, unsigned count) {
    const int result = hostCall("reserveSequenceIds", {refArg(sequenceName), refArg(firstId), refArg(count)});
    if (result == 0 && firstId != nullptr && sequenceName != nullptr)
        *firstId = takeSequence(sequenceName, count);
    return result;
}

TDeployTableAccess* TRefRepository::getDeployTableAccess() {
    if (hostCall("getDeployTableAccess", {}) != 0) return nullptr;
    return new TRefDeployTableAccess(this, m_deployData);
}

int TRefRepository::deleteFolderContent(unsigned folderId, const QvUString& folderName, int flag,
                                        int reserved) {
    int result = hostCall("deleteFolderContent", {refArg(folderId), refArg(flag), refArg(reserved)});
    m_deployData->calls.push_back("deleteFolderContent " + std::to_string(folderId) + " " +
                                  folderName.toUtf8() + " " + std::to_string(flag));
    if (result == 0) result = m_deployData->result("deleteFolderContent");
    if (result == 0)
        (m_deployData->deploying ? m_deployData->pendingDeletedFolders : m_deployData->deletedFolders)
            .push_back(folderId);
    return result;
}

int TRefRepository::postDeployGroup(unsigned groupId, int reserved1, int reserved2, int reserved3,
                                    int reserved4) {
    int result = hostCall("postDeployGroup", {refArg(groupId), refArg(reserved1), refArg(reserved2),
                                              refArg(reserved3), refArg(reserved4)});
    m_deployData->calls.push_back("postDeployGroup " + std::to_string(groupId));
    if (result == 0) result = m_deployData->result("postDeployGroup");
    return result;
}

int TRefRepository::copyObjectStep(int step) {
    return hostCall("copyObjectStep", {refArg(step)});
}

int TRefRepository::getAllMMDDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>*& out, int filter) {
    const int result = hostCall("getAllMMDDomains", {refArg(m_mmdDomains), refArg(filter)});
    if (result == 0) out = &m_mmdDomains;
    return result;
}

TRepositoryBase* TRefRepository::deepCopyRepository() {
    if (hostCall("deepCopyRepository", {}) != 0) return nullptr;
    std::unique_ptr<TRefRepository> handle = newHandle();
    if (!handle || handle->shareRepositoryOf(*this) != 0) return nullptr;
    return handle.release();
}

std::unique_ptr<TRefRepository> TRefRepository::newHandle() {
    return std::make_unique<TRefRepository>(getRepName().c_str());
}

int TRefRepository::shareRepositoryOf(TRefRepository& first) {
    // The rows are first's, whatever this handle opened: an in-memory database reopened would be
    // another, empty one. Opened now if first has not stored yet, so both see the same rows.
    first.store();
    m_store = first.m_store;
    m_databaseFile = first.m_databaseFile;
    m_shared = first.m_shared;
    setRepositoryId(first.getRepositID());
    setRepositoryType(first.repositoryType());
    setDbTypeRegistry(first.getDbTypeRegistry());
    setCodePage(first.getCodePage());
    setProjId(first.getProjId());
    // The handle deletes its user, so it gets a copy of first's.
    if (first.getUser() != nullptr) setUser(new TRepUser(*first.getUser()));
    m_connected = first.m_connected;
    m_keepsObjects = first.m_keepsObjects;
    // Each handle holds its own tree of the object kinds, built the way first built its.
    return m_keepsObjects ? initObjectTree() : 0;
}

int TRefRepository::findObjectConflicts(TApplyConflicts& conflicts) {
    const int rc = hostCall("findObjectConflicts",
                            {refArg(conflicts.getLabelsCount()), refArg(conflicts.getQueryCount()),
                             refArg(conflicts.getTypeFilterCount())});
    if (rc != 0) return rc;
    // One resolution per kind, so that marking is one pass over the records however many rules
    // a kind such as "all tasks" expanded into.
    std::map<uint32_t, uint32_t> byType;
    if (const RWTPtrOrderedVector<TResolution>* rules = conflicts.getResolutions())
        for (const TResolution* rule : *rules) {
            if (const auto* type = dynamic_cast<const TTypeResolution*>(rule)) {
                byType[type->getObjectType()] = type->getResolution();
                continue;
            }
            const auto* label = dynamic_cast<const TLabelResolution*>(rule);
            const std::string what = label != nullptr
                                         ? "the label rule for \"" + label->getLabelName().toUtf8() + "\""
                                     : dynamic_cast<const TQryResolution*>(rule) != nullptr
                                         ? std::string("a query rule")
                                         : std::string("a rule of no known kind");
            setAppErrorStr(
                QvUString(("Cannot resolve " + what +
                           " of the import: this repository keeps no labels on objects and runs no queries")
                              .c_str()));
            return -1;
        }
    if (byType.empty()) return 0;
    if (const RWTPtrOrderedVector<TConflictsByFolder>* folders = conflicts.getFolderConflicts())
        for (const TConflictsByFolder* folder : *folders)
            if (const RWTPtrOrderedVector<TConfigInfo>* records = folder->getConfigs())
                for (TConfigInfo* record : *records)
                    if (auto it = byType.find(record->getObjectType()); it != byType.end())
                        record->setResolution(it->second);
    return 0;
}

// ---- sequences, keywords and stored targets ----

void TRefRepository::useSequences(unsigned first) {
    std::lock_guard<std::mutex> hold(m_shared->mutex);
    m_shared->sequencesOn = true;
    m_shared->sequenceStart = first;
}

unsigned TRefRepository::takeSequence(const std::string& name, unsigned count) {
    std::lock_guard<std::mutex> hold(m_shared->mutex);
    auto it = m_shared->sequences.try_emplace(name, m_shared->sequenceStart).first;
    const unsigned first = it->second;
    it->second += count;
    return first;
}

unsigned TRefRepository::nextSequenceValue(const std::string& name) const {
    std::lock_guard<std::mutex> hold(m_shared->mutex);
    auto it = m_shared->sequences.find(name);
    return it != m_shared->sequences.end() ? it->second : m_shared->sequenceStart;
}

int TRefRepository::storeTarget(const TRepTarget& target) {
    return refKeepArchive(store(), "target", target.getObjectId(), target);
}

int TRefRepository::keepKeywords(unsigned targetId, unsigned version,
                                 const RWTValOrderedVector<QvUString>& keywords) {
    return store().inTransaction([&] {
        int rc = store().exec("DELETE FROM OPB_KEYWORD WHERE TARGET_ID = ? AND VERSION_NUMBER = ?",
                              {int64_t{targetId}, int64_t{version}});
        int64_t order = 0;
        // Each keyword row has an id of its own, drawn as a row-based repository draws it.
        for (const QvUString& text : keywords)
            rc |= store().exec(
                "INSERT INTO OPB_KEYWORD (KEYWORD_ID, TARGET_ID, VERSION_NUMBER, KEYWORD, KEYWORD_ORDER) "
                "VALUES (?, ?, ?, ?, ?)",
                {int64_t{takeSequence("KEYWORDSEQ", 1)}, int64_t{targetId}, int64_t{version}, text.toUtf8(),
                 order++});
        return rc;
    });
}

std::vector<QvUString> TRefRepository::storedKeywords(unsigned targetId, unsigned version) const {
    std::vector<QvUString> out;
    if (!m_store) return out;
    m_store->exec(
        "SELECT KEYWORD FROM OPB_KEYWORD WHERE TARGET_ID = ? AND VERSION_NUMBER = ? ORDER BY KEYWORD_ORDER",
        {int64_t{targetId}, int64_t{version}},
        [&out](const RefSqlRow& row) { out.emplace_back(std::get<std::string>(row[0]).c_str()); });
    return out;
}

// A stored object comes back as saved: its copy was archived while the save was still under way,
// so the new and modified marks it carried are cleared, as rows read from a database never carry
// them.
static void refSettleFetched(TRepositObject* object) {
    if (object == nullptr) return;
    object->changeStatus();
    if (auto* source = dynamic_cast<TRepSource*>(object); source != nullptr && source->getDBD() != nullptr)
        source->getDBD()->changeStatus();
}

int TRefRepository::multiObjFetchOnly(RWTPtrOrderedVector<RMultiFetchReq>& requests,
                                      RWTPtrOrderedVector<RMultiFetchReply>& replies,
                                      TLoaderMapping* mapping) {
    const unsigned firstType = requests.isEmpty() ? 0 : requests[0]->objectType;
    const int result = hostCall("multiObjFetchOnly", {refArg(requests), refArg(firstType), refArg(mapping)});
    if (result != 0) return result;
    for (const RMultiFetchReq* request : requests) {
        auto reply = std::make_unique<RMultiFetchReply>();
        const char* kind = request->objectType == 22                               ? "dbd"
                           : request->objectType == 24 || request->objectType == 2 ? "target"
                           : request->objectType == 23                             ? "widget"
                                                                                   : nullptr;
        std::unique_ptr<TObject> object;
        if (kind != nullptr && m_store) object = refReadArchive(store(), kind, request->objectId, this);
        if (auto* definition = dynamic_cast<TRepDBD*>(object.get())) {
            // A definition is answered with its root source, which the definition holds.
            if (definition->getSource() != nullptr) {
                object.release();
                definition->changeReposit(this);
                definition->getSource()->changeReposit(this);
                reply->object = definition->getSource();
            }
        } else if (auto* table = dynamic_cast<TRepTable*>(object.get())) {
            object.release();
            table->changeReposit(this);
            reply->object = table;
        }
        // Not stored: the reply fails without a repository error, as for an object deleted since.
        if (reply->object == nullptr)
            reply->status = -1;
        else if (m_keepsObjects)
            refSettleFetched(reply->object);
        // A mapplet's record comes without its mapping, which the library fetches by id.
        if (auto* mapplet = dynamic_cast<TMappletWidget*>(reply->object);
            mapplet != nullptr && m_keepsObjects)
            if (TLoaderMapping* inner = mapplet->getMapping()) {
                mapplet->setMapping(nullptr);  // detaches only
                if (inner->getMappletWidget() == mapplet) inner->setMappletWidget(nullptr);
                delete inner;
            }
        replies.append(reply.release());
    }
    return 0;
}

int TRefRepository::multiNextSeq(RWTPtrOrderedVector<RMultiNextSeq>& requests) {
    std::string named;
    for (const RMultiNextSeq* r : requests) {
        if (!named.empty()) named += ",";
        named += std::string(r->getSeqName() ? r->getSeqName() : "") + ":" + std::to_string(r->count);
    }
    const int result = hostCall("multiNextSeq", {named});
    if (result == 0 && m_shared->sequencesOn)
        for (RMultiNextSeq* r : requests)
            if (r->getSeqName() != nullptr) r->firstId = takeSequence(r->getSeqName(), r->count);
    return result;
}

int TRefRepository::deleteTarget(TRepTarget* target, int flag) {
    const int result = hostCall("deleteTarget", {refArg(target), refArg(flag)});
    if (result != 0 || target == nullptr) return result;
    if (!m_keepsObjects) return forgetTarget(target->getObjectId());
    return store().inTransaction([&] {
        return dropRowsOf("OPB_TARG_FLD", "TARGET_ID", target->getObjectId()) != 0 ||
                       dropRowsOf("OPB_KEYWORD", "TARGET_ID", target->getObjectId()) != 0 ||
                       dropKept("target", target->getObjectId(), 2, "OPB_TARG", "TARGET_ID") != 0
                   ? -1
                   : 0;
    });
}

int TRefRepository::fetchPluginLibraries(unsigned pluginId, unsigned idKind, unsigned libraryType,
                                         unsigned osType, RWTPtrOrderedVector<TRepLibrary>& libraries) {
    const int result = hostCall("fetchPluginLibraries",
                                {refArg(pluginId), refArg(idKind), refArg(libraryType), refArg(osType)});
    if (result != 0) return result;
    for (const PluginLibrary& lib : m_pluginLibraries) {
        if (lib.pluginId != pluginId || lib.idKind != idKind || lib.libraryType != libraryType) continue;
        auto* record = new TRepLibrary;
        record->setName(lib.fileName);
        record->setOsType(osType);
        libraries.append(record);
    }
    return 0;
}

// ---- stored database definitions ----

int TRefRepository::storeDBD(const TRepDBD& dbd) {
    std::unique_ptr<QvBufferArchive> ar = refNewArchiveWriter();
    if (refWriteRoot(ar.get(), dbd) != 0) return -1;
    return store().inTransaction([&] {
        if (forgetDBD(dbd.getObjectId()) != 0 ||
            store().putArchive("dbd", dbd.getObjectId(), ar->getBuffer(), ar->getSize()) != 0)
            return -1;
        std::vector<const TRepSource*> pending;
        if (dbd.getSource() != nullptr) pending.push_back(dbd.getSource());
        int rc = 0;
        while (!pending.empty()) {
            const TRepSource* s = pending.back();
            pending.pop_back();
            rc |= store().exec("INSERT OR REPLACE INTO REF_SOURCE_DBD (SOURCE_ID, DBD_ID) VALUES (?, ?)",
                               {int64_t{s->getObjectId()}, int64_t{dbd.getObjectId()}});
            if (s->getNextSource() != nullptr) pending.push_back(s->getNextSource());
            if (s->getFirstChildSource() != nullptr) pending.push_back(s->getFirstChildSource());
        }
        return rc;
    });
}

int TRefRepository::forgetDBD(unsigned id) {
    if (!m_store) return 0;
    return m_store->eraseArchive("dbd", id) != 0 ||
                   m_store->exec("DELETE FROM REF_SOURCE_DBD WHERE DBD_ID = ?", {int64_t{id}}) != 0
               ? -1
               : 0;
}

int TRefRepository::deleteDBD(TRepDBD* dbd, int flag) {
    const int result = hostCall("deleteDBD", {refArg(dbd), refArg(flag)});
    if (result != 0 || dbd == nullptr) return result;
    if (!m_keepsObjects) return forgetDBD(dbd->getObjectId());
    // Kept, its sources go with it: their rows, their fields and the names they are found by.
    return store().inTransaction([&] {
        std::vector<const TRepSource*> pending;
        if (dbd->getSource() != nullptr) pending.push_back(dbd->getSource());
        while (!pending.empty()) {
            const TRepSource* source = pending.back();
            pending.pop_back();
            if (dropRowsOf("OPB_SRC_FLD", "SRC_ID", source->getObjectId()) != 0 ||
                dropRowsOf("OPB_SRC", "SRC_ID", source->getObjectId()) != 0 ||
                forgetName(1, source->getObjectId()) != 0)
                return -1;
            if (source->getNextSource() != nullptr) pending.push_back(source->getNextSource());
            if (source->getFirstChildSource() != nullptr) pending.push_back(source->getFirstChildSource());
        }
        return dropRowsOf("OPB_DBD", "DBDID", dbd->getObjectId()) != 0 ? -1 : forgetDBD(dbd->getObjectId());
    });
}

int TRefRepository::deleteShortCut(TRepShortCut* shortcut, int flag) {
    const int rc = hostCall("deleteShortCut", {refArg(shortcut), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (shortcut == nullptr) return -1;
    const unsigned folder = shortcut->m_subjectId != 0 ? shortcut->m_subjectId : getProjId();
    const int64_t type = shortcut->getShortCutType();
    return store().inTransaction([&] {
        return store().exec(
                   "DELETE FROM OPB_SHORTCUT WHERE SUBJECT_ID = ? AND OBJECT_TYPE = ? AND OBJECT_ID = ?",
                   {int64_t{folder}, type, int64_t{shortcut->m_objectId}}) != 0 ||
                       store().exec(
                           "DELETE FROM OPB_VERSION_PROPS WHERE SUBJECT_ID = ? AND OBJECT_TYPE = ? AND "
                           "OBJECT_ID = ? AND IS_SHORTCUT = 1",
                           {int64_t{folder}, type, int64_t{shortcut->m_objectId}}) != 0
                   ? -1
                   : 0;
    });
}

int TRefRepository::deleteScheduler(TRepScheduler* scheduler, int flag) {
    const int rc = hostCall("deleteScheduler", {refArg(scheduler), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (scheduler == nullptr) return -1;
    return dropKept("scheduler", scheduler->getObjectId(), scheduler->getObjectType(), "OPB_SCHEDULER",
                    "SCHEDULER_ID");
}

int TRefRepository::deleteSessionConfig(TSessionConfig* config, int flag) {
    const int rc = hostCall("deleteSessionConfig", {refArg(config), refArg(flag)});
    if (rc != 0 || !m_keepsObjects) return rc;
    if (config == nullptr) return -1;
    if (dropKept("sessionconfig", config->getObjectId(), kRefSessionConfigType, "OPB_SESSION_CONFIG",
                 "CONFIG_ID") != 0)
        return -1;
    // A folder whose default it was has none now.
    std::lock_guard<std::mutex> hold(m_shared->mutex);
    std::erase_if(m_shared->defaultSessionConfigs,
                  [config](const auto& entry) { return entry.second == config->getObjectId(); });
    return 0;
}

int TRefRepository::insertSAPFunctionInstance(TRepSAPFunctionInstance* instance, unsigned folderId,
                                              unsigned mappingId, unsigned version) {
    const int result = hostCall("insertSAPFunctionInstance",
                                {refArg(instance), refArg(folderId), refArg(mappingId), refArg(version)});
    if (result == 0 && instance != nullptr) {
        const SAPRowKey key{"fetchSAPProgramFlow", folderId, mappingId, version};
        std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
        QvArchContext context(this, 0);
        ar->setArchContext(&context);
        if (ar->writeRootObject(static_cast<const TRepositObject*>(instance)) != 0) return -1;
        m_sapRows[key].emplace_back(ar->getBuffer(), ar->getBuffer() + ar->getSize());
    }
    return result;
}

void TRefRepository::storeSAPRows(const std::string& fetchName, unsigned folderId, unsigned mappingId,
                                  unsigned version, const std::vector<const TObject*>& rows) {
    auto& kept = m_sapRows[SAPRowKey{fetchName, folderId, mappingId, version}];
    kept.clear();
    for (const TObject* row : rows) {
        // Referenced objects travel by reference only: each row is stored on its own.
        std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
        QvArchContext context(this, 0);
        ar->setArchContext(&context);
        if (row && ar->writeRootObject(row) == 0)
            kept.emplace_back(ar->getBuffer(), ar->getBuffer() + ar->getSize());
    }
}

size_t TRefRepository::storedSAPRowCount(const std::string& fetchName, unsigned folderId, unsigned mappingId,
                                         unsigned version) const {
    auto it = m_sapRows.find(SAPRowKey{fetchName, folderId, mappingId, version});
    return it != m_sapRows.end() ? it->second.size() : 0;
}

void TRefRepository::keepSAPRows(int result, const std::string& fetchName, unsigned folderId,
                                 unsigned mappingId, unsigned version,
                                 const RWTPtrOrderedVector<TObject>& rows) {
    if (result != 0) return;
    std::vector<const TObject*> live;
    for (const TObject* row : rows) {
        const auto* object = dynamic_cast<const TRepositObject*>(row);
        if (object && !object->isDeleted()) live.push_back(row);
    }
    storeSAPRows(fetchName, folderId, mappingId, version, live);
}

int TRefRepository::answerSAPRows(int result, const std::string& fetchName, unsigned folderId,
                                  unsigned mappingId, unsigned version, RWTPtrOrderedVector<TObject>& out) {
    if (result != 0) return result;
    auto it = m_sapRows.find(SAPRowKey{fetchName, folderId, mappingId, version});
    if (it == m_sapRows.end()) return 0;
    for (const std::vector<char>& bytes : it->second) {
        QvArchContext context(this, 0);
        QvBufferArchive ar(bytes.data(), bytes.size());
        ar.setArchContext(&context);
        TObject* row = ar.readRootObject();
        if (!row) return -1;
        out.append(row);
    }
    return 0;
}

// ---- stored transformations ----

int TRefRepository::storeWidget(const TRepWidget& widget) {
    return refKeepArchive(store(), "widget", widget.getObjectId(), widget);
}

int TRefRepository::fetchWidget(unsigned id, unsigned version, unsigned refTime, TRepTable*& out,
                                eQVShortCutMode mode, int flag, unsigned lockType) {
    out = nullptr;
    const int result = hostCall("fetchWidget", {refArg(id), refArg(version), refArg(refTime), refArg(mode),
                                                refArg(flag), refArg(lockType)});
    if (result != 0) return result;
    int found = 0;
    std::unique_ptr<TObject> object;
    if (m_store) object = refReadArchive(store(), "widget", id, this, &found);
    if (!found) return -1;
    auto* widget = dynamic_cast<TRepTable*>(object.get());
    if (widget == nullptr) return -1;
    object.release();
    widget->changeReposit(this);
    if (m_keepsObjects) refSettleFetched(widget);
    out = widget;
    return 0;
}
