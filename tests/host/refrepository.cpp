// The reference host's interface side: construction, the call log and scripted answers, messages,
// connection, the operations that only log, and the catalogues the object model reads at start
// (object kinds, attributes, session extensions, connection kinds). What it keeps is in the files
// beside this one: refstore.cpp (opening, the store, transactions, ids), refobjects.cpp (object rows
// and archives: inserts and updates), reffetch.cpp (fetches and look-ups), refdelete.cpp (deletes),
// refgraphs.cpp (dependency graphs), refdeployops.cpp (what a deployment asks of the repository),
// refversions.cpp (versions, labels and queries) and refrefused.cpp (the kinds it does not keep).

#include "tests/host/refrepository.h"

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
#include <vector>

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
#include "reposit/object/trepgrp.h"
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
#include "tests/host/refarchive.h"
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

void TRefRepository::holdCache(std::unique_ptr<TFolderCacheManager> cache) {
    m_heldCaches.push_back(std::move(cache));
}

void TRefRepository::holdObject(std::unique_ptr<TRepositObject> object) {
    m_heldObjects.push_back(std::move(object));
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

int TRefRepository::connectRepository(const QvUString& repositoryName, zostream* log, int w2, int w3, int w4,
                                      int w5, int w6, int w7) {
    const int rc = hostCall("connectRepository", {refArg(repositoryName), refArg(log), refArg(w2), refArg(w3),
                                                  refArg(w4), refArg(w5), refArg(w6), refArg(w7)});
    if (rc == 0) m_connected = 1;
    return rc;
}

int TRefRepository::fetchAllServerObjects(unsigned objectType, RWTPtrOrderedVector<TRepServerObject>& out) {
    return hostCall("fetchAllServerObjects", {refArg(objectType), refArg(out)});
}

int TRefRepository::fetchServerObjectByName(const QvUString& name, unsigned objectType,
                                            TRepServerObject*& out) {
    return hostCall("fetchServerObjectByName", {refArg(name), refArg(objectType), refArg(out)});
}

int TRefRepository::fetchServerObject(unsigned id, unsigned objectType, TRepServerObject*& out) {
    return hostCall("fetchServerObject", {refArg(id), refArg(objectType), refArg(out)});
}

int TRefRepository::findServerObjectId(const QvUString& name, unsigned objectType, unsigned& id) {
    return hostCall("findServerObjectId", {refArg(name), refArg(objectType), refArg(id)});
}

int TRefRepository::findServerNetworkId(const QvUString& name, unsigned& id) {
    return hostCall("findServerNetworkId", {refArg(name), refArg(id)});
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

int TRefRepository::listFolderMappings(unsigned folderId, RWTPtrOrderedVector<TGenericObject>& out,
                                       int flag) {
    const int rc = hostCall("listFolderMappings", {refArg(folderId), refArg(out), refArg(flag)});
    if (rc != 0 || !m_keepsObjects || !out.isEmpty()) return rc;
    // The folder's kept mappings, in the order they were saved, each with its latest version (1
    // unversioned) and its flag word set; shortcuts to mappings are not listed.
    std::vector<std::pair<unsigned, std::string>> kept;
    if (store().exec("SELECT OBJECT_ID, NAME FROM REF_OBJECT_NAME WHERE SUBJECT_ID = ? AND OBJECT_TYPE = 21 "
                     "ORDER BY ROWID",
                     {int64_t{folderId}}, [&kept](const RefSqlRow& row) {
                         kept.emplace_back(static_cast<unsigned>(std::get<int64_t>(row[0])),
                                           std::get<std::string>(row[1]));
                     }) != 0)
        return refuse("listFolderMappings", "the mappings of folder " + std::to_string(folderId) +
                                                " could not be read: " + store().lastError());
    for (const auto& [id, name] : kept) {
        uint32_t version = 1;
        if (store().exec("SELECT MAX(VERSION_NUMBER) FROM REF_VERSION WHERE KIND = 'mapping' AND ID = ?",
                         {int64_t{id}}, [&version](const RefSqlRow& row) {
                             if (const auto* latest = std::get_if<int64_t>(&row[0]))
                                 version = static_cast<uint32_t>(*latest);
                         }) != 0) {
            out.clearAndDestroy();
            return refuse("listFolderMappings",
                          "the version of mapping " + name + " could not be read: " + store().lastError());
        }
        auto* entry = new TGenericObject;  // the caller's
        entry->id = id;
        entry->objectType = 21;
        entry->name = QvUString(name.c_str());
        entry->number9 = 1;
        entry->number1 = version;
        out.append(entry);
    }
    return 0;
}

namespace {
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

int TRefRepository::findFKSourceDependencies(TRepSource* source, RWTPtrOrderedVector<TGenericObject>& out) {
    return hostCall("findFKSourceDependencies", {refArg(source), refArg(out)});
}

int TRefRepository::findFKTargetDependencies(TRepTarget* target, RWTPtrOrderedVector<TGenericObject>& out) {
    return hostCall("findFKTargetDependencies", {refArg(target), refArg(out)});
}

unsigned TRefRepository::getMappletWidgetId(unsigned mappingId) {
    return static_cast<unsigned>(hostCall("getMappletWidgetId", {refArg(mappingId)}));
}

int TRefRepository::getFolderNames(const RWTValOrderedVector<unsigned>& folderIds,
                                   RWTPtrOrderedVector<TGenericObject>& folders) {
    const int result = hostCall("getFolderNames", {refArg(folderIds)});
    if (result != 0) return result;
    std::vector<unsigned> missing;
    for (unsigned id : folderIds) {
        QvUString name;
        if (heldFolderName(id, name) != 0) {
            missing.push_back(id);
            continue;
        }
        auto* pair = new TGenericObject;  // the caller's
        pair->id = id;
        pair->name = name;
        folders.append(pair);
    }
    if (missing.empty()) return 0;
    std::string named = missing.size() == 1 ? "folder " : "folders ";
    for (size_t i = 0; i < missing.size(); ++i) named += (i == 0 ? "" : ", ") + std::to_string(missing[i]);
    return refuse("getFolderNames", named + (missing.size() == 1 ? " is" : " are") +
                                        " not in this repository; the others are listed");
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

// The host knows the users and groups of its current user: the user, and the groups the user is
// in; any other id is answered with no record.
int TRefRepository::fetchGroup(unsigned groupId, int flag, TRepGroup*& out, int flag2, int flag3) {
    const int rc =
        hostCall("fetchGroup", {refArg(groupId), refArg(flag), refArg(out), refArg(flag2), refArg(flag3)});
    if (rc != 0 || out != nullptr || !m_keepsObjects || getUser() == nullptr) return rc;
    if (const TRepGroup* group = getUser()->getGroup(static_cast<uint32_t>(groupId)))
        out = new TRepGroup(*group);
    return 0;
}

int TRefRepository::fetchUser(unsigned userId, TRepUser*& out) {
    const int rc = hostCall("fetchUser", {refArg(userId), refArg(out)});
    if (rc != 0 || out != nullptr || !m_keepsObjects || getUser() == nullptr) return rc;
    if (getUser()->getUserId() == userId) out = new TRepUser(*getUser());
    return 0;
}

int TRefRepository::fetchUserByName(const QvUString& name, TRepUser*& out) {
    return hostCall("fetchUserByName", {refArg(name), refArg(out)});
}

int TRefRepository::fetchFolderUsers(unsigned folderId, RWTPtrOrderedVector<TRepUser>& out) {
    return hostCall("fetchFolderUsers", {refArg(folderId), refArg(out)});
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

int TRefRepository::lockObject(TRepositObject* object, int lockType, int kind, RLockOptions* options) {
    const int rc = hostCall("lockObject", {refArg(object), refArg(lockType), refArg(kind), refArg(options)});
    // A write or save lock is a write.
    if (rc == 0 && object != nullptr && (lockType == 2 || lockType == 6) &&
        refusesFolderWrite("lockObject", refDescribe(object), object->getSubjectId(1)))
        return -1;
    return rc;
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

int TRefRepository::fetchServerVariables(int flag, RWTPtrOrderedVector<TRepServerLocaleVar>& out, int flag2) {
    return hostCall("fetchServerVariables", {refArg(flag), refArg(out), refArg(flag2)});
}

int TRefRepository::fetchPermissions(TRepositObject* object, unsigned short userType, unsigned userId,
                                     RWTPtrOrderedVector<TPermField>& out) {
    return hostCall("fetchPermissions", {refArg(object), refArg(userType), refArg(userId), refArg(out)});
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

int TRefRepository::fetchSAPFunction(unsigned folderId, unsigned id, TRepSAPFunction*& out, int f1, int f2,
                                     int f3) {
    return hostCall("fetchSAPFunction",
                    {refArg(folderId), refArg(id), refArg(out), refArg(f1), refArg(f2), refArg(f3)});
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

int TRefRepository::postDeleteObject(TRepositObject* object) {
    return hostCall("postDeleteObject", {refArg(object)});
}

int TRefRepository::findDeploymentGroupId(const QvUString& name, unsigned& id) {
    return hostCall("findDeploymentGroupId", {refArg(name), refArg(id)});
}

int TRefRepository::fetchAllPriSourceKeys(RWTPtrSortedVector<TPriKeys>& keys, unsigned folderId) {
    return hostCall("fetchAllPriSourceKeys", {refArg(keys), refArg(folderId)});
}

int TRefRepository::fetchAllPriTargetKeys(RWTPtrSortedVector<TPriKeys>& keys, unsigned folderId) {
    return hostCall("fetchAllPriTargetKeys", {refArg(keys), refArg(folderId)});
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

int TRefRepository::fetchWorkletHierarchy(unsigned folderId, unsigned workflowId,
                                          TCacheWorkletHierarchy*& out) {
    return hostCall("fetchWorkletHierarchy", {refArg(folderId), refArg(workflowId), refArg(out)});
}

int TRefRepository::preSaveObjectType(unsigned objectType) {
    return hostCall("preSaveObjectType", {refArg(objectType)});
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

int TRefRepository::copyObjectStep(int step) {
    return hostCall("copyObjectStep", {refArg(step)});
}

int TRefRepository::getAllMMDDomains(RWTPtrOrderedVector<TRepMMDMxtnDomain>*& out, int filter) {
    const int result = hostCall("getAllMMDDomains", {refArg(m_mmdDomains), refArg(filter)});
    if (result == 0) out = &m_mmdDomains;
    return result;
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
