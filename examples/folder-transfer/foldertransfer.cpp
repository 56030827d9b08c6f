// A folder carried between two repositories: a host that keeps its objects in SQLite saves a folder
// of two columnar sources (whose export carries a checksum), a relational source and a target,
// exports the folder to a file and imports that file into a second repository. Then it changes
// one byte inside one source of the file and imports it into a third repository: the import
// refuses exactly that source, naming its checksum, and brings in the rest. Every step that fails
// says why and ends the program with 1; so does any failed assertion the library reports.
//
//   folder_transfer [--list-operations]
//
// The files it writes (three databases and two documents) go to the current folder and are
// removed at the end. --list-operations prints, after the run, each host operation the export and
// the imports called, one a line.

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/copy/impobjs.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/export/expmgr.h"
#include "reposit/import/icachemanager.h"
#include "reposit/import/importmgr.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "stubhost.h"

namespace {

int fail(const char* step, const std::string& why = std::string()) {
    std::fprintf(stderr, "folder-transfer: %s failed%s%s\n", step, why.empty() ? "" : ": ", why.c_str());
    return 1;
}

// The export asks which kind of client it serves (message 220): 6 writes every kind of folder
// object.
int answerCallback(short code, long arg1, long) {
    if (code != eRepMsgCreateInfo) return 0;
    if (arg1 != 0) *reinterpret_cast<int*>(arg1) = 6;
    return 6;
}

constexpr uint32_t kTypeSource = 1;
constexpr uint32_t kTypeTarget = 2;
constexpr uint32_t kTypeDefinition = 22;  // a source's database definition
constexpr uint32_t kKindTarget = 24;      // a target, as a fetch by kind asks for it
constexpr unsigned kFolderId = 12;

// A statement with its parameters bound by position; every value reaches SQLite as a parameter.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return m_stmt != nullptr; }
    Statement& bind(int at, long long value) {
        sqlite3_bind_int64(m_stmt, at, value);
        return *this;
    }
    Statement& bind(int at, const std::string& text) {
        sqlite3_bind_text(m_stmt, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bindBlob(int at, const void* bytes, size_t size) {
        sqlite3_bind_blob(m_stmt, at, bytes, static_cast<int>(size), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return m_stmt != nullptr ? sqlite3_step(m_stmt) : SQLITE_ERROR; }
    long long integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    std::string text(int column) const {
        const auto* bytes = sqlite3_column_text(m_stmt, column);
        return bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes)) : std::string();
    }
    std::string blob(int column) const {
        const void* bytes = sqlite3_column_blob(m_stmt, column);
        return bytes != nullptr
                   ? std::string(static_cast<const char*>(bytes), sqlite3_column_bytes(m_stmt, column))
                   : std::string();
    }

  private:
    sqlite3_stmt* m_stmt = nullptr;
};

}  // namespace

// The store: a database file per repository. A folder is a row; a source's definition (with its
// source) and a target are each one row holding the object's archive, found by kind and id.
class TTransferHost : public TExampleHost {
  public:
    explicit TTransferHost(const std::string& path) : TExampleHost("folder-transfer") {
        if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK) return;
        m_open =
            sqlite3_exec(m_db,
                         "CREATE TABLE IF NOT EXISTS folders(id INTEGER PRIMARY KEY, name TEXT NOT NULL);"
                         "CREATE TABLE IF NOT EXISTS objects(kind INTEGER, id INTEGER, folder INTEGER,"
                         " name TEXT, source INTEGER, bytes BLOB, PRIMARY KEY(kind, id));"
                         "CREATE TABLE IF NOT EXISTS sequences(name TEXT PRIMARY KEY, next INTEGER);"
                         "CREATE TABLE IF NOT EXISTS keywords(target INTEGER, word TEXT);",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~TTransferHost() override { sqlite3_close(m_db); }
    bool isOpen() const { return m_open; }

    TRepositoryBase* createRepositoryObject() override { return nullptr; }

    // The object-type catalogue: sources and targets, with no extra attributes. Messages name an
    // object by its type's name.
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& types) override {
        for (auto [type, name] : {std::pair{kTypeSource, u"Source"}, std::pair{kTypeTarget, u"Target"}}) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            entry->setObjectTypeId(type);
            entry->setObjectName(name);
            types.append(entry);
        }
        return reached("fetchObjectTypes", 0);
    }

    // Ids: one row per sequence name.
    int getNextSequence(const char* name, unsigned* firstId, unsigned count) override {
        reached("getNextSequence", 0);
        Statement read(m_db, "SELECT next FROM sequences WHERE name = ?1");
        read.bind(1, std::string(name));
        long long next = read.step() == SQLITE_ROW ? read.integer(0) : 1;
        Statement write(m_db, "INSERT OR REPLACE INTO sequences(name, next) VALUES(?1, ?2)");
        write.bind(1, std::string(name)).bind(2, next + count);
        if (write.step() != SQLITE_DONE) return -1;
        *firstId = static_cast<unsigned>(next);
        return 0;
    }

    // Folders, owned by the user and group TExampleHost signs on.
    int insertFolder(TRepFolder* folder) override {
        reached("insertFolder", 0);
        Statement insert(m_db, "INSERT INTO folders(id, name) VALUES(?1, ?2)");
        insert.bind(1, folder->getFolderId()).bind(2, folder->getFolderName().toUtf8());
        return insert.step() == SQLITE_DONE ? 0 : -1;
    }
    int fetchFolder(unsigned id, TRepFolder* out) override {
        reached("fetchFolder", 0);
        Statement read(m_db, "SELECT name FROM folders WHERE id = ?1");
        read.bind(1, id);
        if (read.step() != SQLITE_ROW) return -1;
        out->setFolderId(id);
        out->setFolderName(QvUString(read.text(0).c_str()));
        out->setOwnerId(1);
        out->setGroupId(1);
        return 0;
    }
    int findFolderId(const QvUString& name, unsigned& id) override {
        reached("findFolderId", 0);
        Statement read(m_db, "SELECT id FROM folders WHERE name = ?1");
        read.bind(1, name.toUtf8());
        if (read.step() != SQLITE_ROW) return -1;
        id = static_cast<unsigned>(read.integer(0));
        return 0;
    }

    // Saves: each object's archive in its row.
    int insertDBD(TRepDBD* dbd, int) override { return reached("insertDBD", storeDefinition(dbd)); }
    int updateDBD(TRepDBD* dbd) override { return reached("updateDBD", storeDefinition(dbd)); }
    int insertTarget(TRepTarget* target, int, int) override {
        return reached("insertTarget",
                       store(kTypeTarget, target->getObjectId(), target->getName(), 0, target));
    }
    int updateTarget(TRepTarget* target) override {
        return reached("updateTarget",
                       store(kTypeTarget, target->getObjectId(), target->getName(), 0, target));
    }
    // A target's keywords are kept apart from it, replaced whole on every save; the export asks
    // for them, so a target is never written without the ones it has.
    int insertTargetKeywords(unsigned id, unsigned, RWTValOrderedVector<QvUString>& words) override {
        return reached("insertTargetKeywords", storeKeywords(id, words));
    }
    int updateTargetKeywords(unsigned id, unsigned, RWTValOrderedVector<QvUString>& words) override {
        return reached("updateTargetKeywords", storeKeywords(id, words));
    }
    int deleteTargetKeywords(unsigned id, unsigned) override {
        Statement erase(m_db, "DELETE FROM keywords WHERE target = ?1");
        erase.bind(1, id);
        return reached("deleteTargetKeywords", erase.step() == SQLITE_DONE ? 0 : -1);
    }
    int fetchTargetKeywords(unsigned id, unsigned, RWTValOrderedVector<QvUString>& words) override {
        Statement read(m_db, "SELECT word FROM keywords WHERE target = ?1 ORDER BY rowid");
        read.bind(1, id);
        int step = SQLITE_ROW;
        while ((step = read.step()) == SQLITE_ROW) words.append(QvUString(read.text(0).c_str()));
        return reached("fetchTargetKeywords", step == SQLITE_DONE ? 0 : -1);
    }

    // Fetches, one reply per request in the requests' order. A request names the object by type:
    // a definition (22) answers the source it holds, which the definition owns; a source (1), by
    // the source's own id, the same; a target (2, or 24 from a fetch by kind) the target. Anything
    // else this store does not hold: status -1.
    int multiObjFetchOnly(RWTPtrOrderedVector<RMultiFetchReq>& requests,
                          RWTPtrOrderedVector<RMultiFetchReply>& replies, TLoaderMapping*) override {
        reached("multiObjFetchOnly", 0);
        for (RMultiFetchReq* request : requests) {
            auto* reply = new RMultiFetchReply;
            replies.append(reply);
            TObject* object = nullptr;
            if (request->objectType == kTypeDefinition)
                object = load(kTypeDefinition, request->objectId);
            else if (request->objectType == kTypeSource)
                object = load(kTypeDefinition, getSourceDBDId(request->objectId));
            else if (request->objectType == kTypeTarget || request->objectType == kKindTarget)
                object = load(kTypeTarget, request->objectId);
            // A stored object comes back as saved, neither new nor modified: its archive was written
            // while the save was under way.
            if (auto* dbd = dynamic_cast<TRepDBD*>(object); dbd != nullptr && dbd->getSource() != nullptr) {
                dbd->changeStatus();
                dbd->getSource()->changeStatus();
                reply->object = dbd->getSource();
            } else if (auto* target = dynamic_cast<TRepTarget*>(object)) {
                target->changeStatus();
                reply->object = target;
            } else {
                delete object;
                reply->status = -1;
            }
        }
        return 0;
    }
    unsigned getSourceDBDId(unsigned sourceId) override {
        reached("getSourceDBDId", 0);
        Statement read(m_db, "SELECT id FROM objects WHERE kind = ?1 AND source = ?2");
        read.bind(1, kTypeDefinition).bind(2, sourceId);
        return read.step() == SQLITE_ROW ? static_cast<unsigned>(read.integer(0)) : 0;
    }

    // The export's dependencies: each listed record goes into the graph. Sources and targets
    // without keys use nothing else.
    int buildDependencyGraph(RWTPtrOrderedVector<TDependency>& records, TDepConfig*, TDepGraph* graph,
                             RWTPtrOrderedVector<TDependencyMessage>*) override {
        reached("buildDependencyGraph", 0);
        for (TDependency* record : records)
            if (graph->addObject(record, nullptr) != 0) return -1;
        return 0;
    }

    // The import's look-ups by name in the current folder: none of these objects is there yet
    // unless a row has its name.
    int findSourceId(const QvUString& name, const QvUString&, unsigned& id, unsigned&, unsigned&, QvUString&,
                     int, int, int) override {
        reached("findSourceId", 0);
        id = findByName(kTypeDefinition, name, getProjId());
        return 0;
    }
    int findTargetId(const QvUString& name, unsigned& id, unsigned&, unsigned&, QvUString&, int, int,
                     int) override {
        reached("findTargetId", 0);
        id = findByName(kTypeTarget, name, getProjId());
        return 0;
    }
    // The same look-ups for a batch (a copy into the folder asks which names are taken), and names
    // made unique: a taken name gets the first free "_n" after it.
    int multiFindObjectId(RWTPtrSortedVector<RMultiFindIdReq>& requests) override {
        reached("multiFindObjectId", 0);
        for (RMultiFindIdReq* request : requests)
            request->objectId = findByName(kindOf(request->objectType), request->name, request->subjectId);
        return 0;
    }
    int makeNamesUnique(RWTPtrSortedVector<RMultiFindIdReq>& requests) override {
        reached("makeNamesUnique", 0);
        for (RMultiFindIdReq* request : requests) {
            const uint32_t kind = kindOf(request->objectType);
            QvUString name = request->name;
            for (unsigned n = 1; findByName(kind, name, request->subjectId) != 0; ++n)
                name = request->name + QvUString(("_" + std::to_string(n)).c_str());
            request->name = name;
        }
        return 0;
    }
    int fetchAllPriSourceKeys(RWTPtrSortedVector<TPriKeys>&, unsigned) override {
        return reached("fetchAllPriSourceKeys", 0);
    }
    int fetchAllPriTargetKeys(RWTPtrSortedVector<TPriKeys>&, unsigned) override {
        return reached("fetchAllPriTargetKeys", 0);
    }

    // The names of the stored objects of a kind, in id order.
    std::vector<std::string> names(uint32_t kind) {
        std::vector<std::string> out;
        Statement read(m_db, "SELECT name FROM objects WHERE kind = ?1 ORDER BY id");
        read.bind(1, kind);
        while (read.step() == SQLITE_ROW) out.push_back(read.text(0));
        return out;
    }

  private:
    int storeDefinition(TRepDBD* dbd) {
        TRepSource* source = dbd->getSource();
        if (source == nullptr) return -1;
        return store(kTypeDefinition, dbd->getObjectId(), source->getName(), source->getObjectId(), dbd);
    }
    int store(uint32_t kind, unsigned id, const QvUString& name, unsigned sourceId, const TObject* object) {
        std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(4096, 0));
        if (!out || out->writeRootObject(object) != 0) return -1;
        Statement write(m_db,
                        "INSERT OR REPLACE INTO objects(kind, id, folder, name, source, bytes)"
                        " VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        write.bind(1, kind).bind(2, id).bind(3, getProjId()).bind(4, name.toUtf8()).bind(5, sourceId);
        write.bindBlob(6, out->getBuffer(), static_cast<size_t>(out->getSize()));
        return write.step() == SQLITE_DONE ? 0 : -1;
    }
    int storeKeywords(unsigned target, const RWTValOrderedVector<QvUString>& words) {
        Statement erase(m_db, "DELETE FROM keywords WHERE target = ?1");
        erase.bind(1, target);
        if (erase.step() != SQLITE_DONE) return -1;
        for (const QvUString& word : words) {
            Statement insert(m_db, "INSERT INTO keywords(target, word) VALUES(?1, ?2)");
            insert.bind(1, target).bind(2, word.toUtf8());
            if (insert.step() != SQLITE_DONE) return -1;
        }
        return 0;
    }
    // A new object read from its row, or null; the caller owns it.
    TObject* load(uint32_t kind, unsigned id) {
        Statement read(m_db, "SELECT bytes FROM objects WHERE kind = ?1 AND id = ?2");
        read.bind(1, kind).bind(2, id);
        if (read.step() != SQLITE_ROW) return nullptr;
        std::string bytes = read.blob(0);
        QvArchContext context(this);
        QvBufferArchive in(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
        in.setArchContext(&context);
        return in.readRootObject();
    }
    // The id of the folder's object of that kind and name (a source's own id, not its
    // definition's), 0 when there is none.
    unsigned findByName(uint32_t kind, const QvUString& name, unsigned folder) {
        Statement read(m_db, kind == kTypeDefinition
                                 ? "SELECT source FROM objects WHERE kind = ?1 AND folder = ?2 AND name = ?3"
                                 : "SELECT id FROM objects WHERE kind = ?1 AND folder = ?2 AND name = ?3");
        read.bind(1, kind).bind(2, folder).bind(3, name.toUtf8());
        return read.step() == SQLITE_ROW ? static_cast<unsigned>(read.integer(0)) : 0;
    }
    // The row kind that holds objects of a type: a source lives in its definition's row.
    static uint32_t kindOf(uint32_t objectType) {
        return objectType == kTypeSource ? kTypeDefinition : objectType;
    }

    sqlite3* m_db = nullptr;
    bool m_open = false;
};

namespace {

// A repository on its database file, connected, with its object types and folder "Sales".
std::unique_ptr<TTransferHost> openRepository(const std::string& path, const QvUChar* name, NRTS& registry,
                                              std::string& why) {
    std::remove(path.c_str());
    auto host = std::make_unique<TTransferHost>(path);
    if (!host->isOpen()) {
        why = "cannot open " + path;
        return nullptr;
    }
    host->setDbTypeRegistry(&registry);
    TRepFolder folder;
    folder.setFolderId(kFolderId);
    folder.setFolderName(u"Sales");
    // A folder is its maker's: one without an owner is read-only for every user but the superuser.
    folder.setOwnerId(host->getUser()->getUserId());
    if (host->initDatabase(0, 0) != 0 || host->Connect(name, nullptr, 0, 0, 0, 1, 1, 0) != 0 ||
        host->initObjectTree() != 0 || host->insertFolder(&folder) != 0) {
        why = "cannot set up " + path;
        return nullptr;
    }
    host->setProjId(kFolderId);
    return host;
}

// Imports every object of the document into folder "Sales" of the repository and saves what the
// import brought. The log gets the import's messages; refused names what it refused.
int importDocument(TTransferHost& into, const std::string& document, std::string& log,
                   std::vector<std::string>& refused) {
    TFolderCacheManager folderCache(&into, kFolderId, 0);  // outlives the manager that borrows it
    if (folderCache.connect() != 0) {
        log = "cannot open the folder";
        return -1;
    }
    zostrstream messages;
    TImportManager manager(QvUString(document.c_str()), QvUString());  // the installed document type
    manager.setTargetReposit(&into);
    manager.setMessageStream(&messages);
    manager.setImportMode(TCopyObjects::RunUnattended);
    manager.setImportCacheMgr(new TImportRepositCache());  // the manager owns it
    manager.getImportCacheMgr()->setRepository(&into);
    manager.getImportCacheMgr()->setTargetCacheMgr(QvUString(u"Sales"), kFolderId, &folderCache);
    TImportObjects selection;
    int result = manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), &selection, nullptr);
    if (result == 0) {
        selection.markSelectAll();
        for (const auto& info : selection.getFolderInfos()) {
            info->setDestRepositoryName(into.getRepName());
            info->setDestFolderName(info->getFolderName());
        }
        result = manager.doImport(&selection);
        // What the import brought is saved also when it refused some objects.
        if ((result == 0 || result == TImportManager::kSomeNotImported) &&
            folderCache.saveModifiedData(&messages, TSaveCacheData::SAVE_NON_INTERACTIVE) != 0)
            result = -1;
        for (const auto& object : manager.getRefusedObjects()) refused.push_back(object.name.toUtf8());
    }
    log = messages.str().toUtf8();
    return result;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out.empty() ? "none" : out;
}

}  // namespace

int main(int argc, char** argv) {
    const int listOperations = TExampleHost::listOperationsOption(argc, argv, "folder_transfer");
    if (listOperations < 0) return 2;
    TExampleHost::countAssertions("folder-transfer");  // any misuse the library reports fails the run
    RegisterRepCallback(&answerCallback);
    NRTS registry;  // declared first: it outlives the repositories that borrow it
    const std::string exported = "folder-transfer.xml", changed = "folder-transfer-changed.xml";
    const std::string databases[] = {"folder-transfer-1.db", "folder-transfer-2.db", "folder-transfer-3.db"};
    struct Cleanup {
        std::vector<std::string> files;
        ~Cleanup() {
            for (const std::string& file : files) std::remove(file.c_str());
        }
    } cleanup{{exported, changed, databases[0], databases[1], databases[2]}};
    std::string why;

    // The first repository and its folder: two columnar sources (database type 10, whose export
    // carries a checksum), a relational source (type 1, none) and a relational target, saved
    // through the folder's cache, which keeps them for the export.
    std::unique_ptr<TTransferHost> original = openRepository(databases[0], u"Original", registry, why);
    if (!original) return fail("opening the first repository", why);
    TFolderCacheManager cache(original.get(), kFolderId, 0);
    if (cache.connect() != 0) return fail("opening the folder");
    RWTValOrderedVector<TRepositObject*> made;  // the cache owns them
    struct SourceSpec {
        const char16_t* definition;
        const char16_t* name;
        uint32_t dbType;
        const char16_t* dataType;
    };
    for (const SourceSpec& spec : {SourceSpec{u"ORDERS_COLS_DB", u"ORDERS_COLS", 10, u"VALUE"},
                                   SourceSpec{u"RETURNS_COLS_DB", u"RETURNS_COLS", 10, u"VALUE"},
                                   SourceSpec{u"ORDERS_DB", u"ORDERS", 1, u"NUMBER(p) UNSIGNED"}}) {
        std::unique_ptr<TRepDBD> dbd(new TRepDBD);
        dbd->changeReposit(original.get());
        dbd->setName(spec.definition);
        dbd->setDbType(spec.dbType, 0);
        auto* source = new TRepSource;
        source->changeReposit(original.get());
        dbd->setSource(source);  // the definition owns the source
        if (source->iSetName(spec.name, &cache, 0) != 0)
            return fail("naming a source", source->getError().toUtf8());
        TTableField* field = nullptr;
        if (source->iCreateFieldAt(u"ORDER_ID", spec.dataType, 10, 0, -1, field) != 0 ||
            source->iCreateFieldAt(u"AMOUNT", spec.dataType, 12, 0, -1, field) != 0)
            return fail("adding a source's fields", source->getError().toUtf8());
        source->setNew(1);
        if (cache.addDbd(dbd.get()) != TFolderCacheManager::kAddHeld) return fail("holding a source");
        dbd.release();
        made.append(source);
    }
    std::unique_ptr<TRepTarget> target(new TRepTarget);
    target->changeReposit(original.get());
    if (target->changeDbType(1) == 0) return fail("giving the target its database type");
    if (target->iSetName(u"ORDERS_OUT", &cache, 0) != 0)
        return fail("naming the target", target->getError().toUtf8());
    TTableField* field = nullptr;
    if (target->iCreateFieldAt(u"ORDER_ID", u"NUMBER(p) UNSIGNED", 10, 0, -1, field) != 0)
        return fail("adding the target's field", target->getError().toUtf8());
    target->setNew(1);
    if (cache.addTarget(target.get()) != TFolderCacheManager::kAddHeld) return fail("holding the target");
    made.append(target.release());
    {
        zostrstream log;
        if (cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE) != 0)
            return fail("saving the folder", log.str().toUtf8() + original->getError().toUtf8());
    }

    // The export: the folder's objects, each with what it uses, into one document.
    {
        TExportConfig config;
        config.setDefaultOptions();
        TExportManager manager(original.get(), &config, nullptr,
                               nullptr);  // no feedback: errors go to getError()
        if (manager.initialize(1, QvUString(exported.c_str()), QvUString(), nullptr) != 0)
            return fail("opening the export file", original->getError().toUtf8());
        manager.addToExport(made);
        if (manager.performExport() != 0) return fail("exporting the folder", original->getError().toUtf8());
    }
    const std::string document = readFile(exported);
    std::printf("folder-transfer: exported %zu objects to %s (%zu bytes)\n", made.entries(), exported.c_str(),
                document.size());

    // The import into a second repository: every object arrives.
    std::unique_ptr<TTransferHost> second = openRepository(databases[1], u"Second", registry, why);
    if (!second) return fail("opening the second repository", why);
    std::string log;
    std::vector<std::string> refused;
    if (importDocument(*second, exported, log, refused) != 0) return fail("importing the folder", log);
    const std::vector<std::string> sources = second->names(kTypeDefinition),
                                   targets = second->names(kTypeTarget);
    if (sources.size() != 3 || targets.size() != 1)
        return fail("importing the folder", "the second repository holds sources " + joined(sources) +
                                                " and targets " + joined(targets) +
                                                "; the import said: " + log);
    std::printf("folder-transfer: imported into the second repository: sources %s; targets %s\n",
                joined(sources).c_str(), joined(targets).c_str());

    // One byte changed inside ORDERS_COLS: its checksum no longer matches, so the import refuses
    // that source, names it, and brings in the rest.
    std::string text = document;
    const size_t element = text.find("NAME =\"ORDERS_COLS\"");
    const size_t crc = element == std::string::npos ? element : text.find("CRCVALUE =\"", element);
    if (crc == std::string::npos || crc > text.find('>', element))
        return fail("finding the checksum of ORDERS_COLS in the document");
    // A value the checksum covers: the source's database type, in the same element.
    const size_t dbType = text.rfind("DATABASETYPE =\"", crc);
    const size_t open = text.rfind('<', element);
    if (dbType == std::string::npos || dbType < open)
        return fail("finding a value ORDERS_COLS's checksum covers");
    const size_t at = dbType + std::strlen("DATABASETYPE =\"");
    text[at] = text[at] == 'X' ? 'Y' : 'X';
    std::ofstream(changed, std::ios::binary) << text;
    std::unique_ptr<TTransferHost> third = openRepository(databases[2], u"Third", registry, why);
    if (!third) return fail("opening the third repository", why);
    const int result = importDocument(*third, changed, log, refused);
    if (result != 0 && result != TImportManager::kSomeNotImported)
        return fail("importing the changed file", log);
    const std::vector<std::string> partial = third->names(kTypeDefinition),
                                   partialTargets = third->names(kTypeTarget);
    if (log.find("ORDERS_COLS") == std::string::npos)
        return fail("refusing the changed source", "not named: " + log);
    const std::vector<std::string> expected = {"RETURNS_COLS", "ORDERS"};
    if (std::set<std::string>(partial.begin(), partial.end()) !=
            std::set<std::string>(expected.begin(), expected.end()) ||
        partialTargets.size() != 1)
        return fail("importing the changed file", "the third repository holds sources " + joined(partial) +
                                                      " and targets " + joined(partialTargets) +
                                                      "; the import said: " + log);
    std::printf("folder-transfer: the changed file, imported into the third repository:\n%s", log.c_str());
    std::printf("folder-transfer: refused ORDERS_COLS; imported sources %s; targets %s\n",
                joined(partial).c_str(), joined(partialTargets).c_str());

    if (listOperations) TExampleHost::printOperationsReached();
    if (TExampleHost::assertionsReported() != 0) return fail("the run", "the library reported assertions");
    return 0;
}
