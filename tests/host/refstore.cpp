// The reference host's store: opening a repository (in memory, a new file or one that exists), its
// folders and the names look-ups find, every writing operation's transaction and refusal, the id
// sequences every handle on the file shares, and the second handles a folder cache gets.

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
#include "reposit/export/depndcy.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvgid.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/robjects.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/evalobj.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refarchive.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"

// The database file comes first, so a file that is refused returns -1 before any of the
// repository's identity, user or sequences is set. The object tree is built last, once the
// versioning setting is known. m_keepsObjects set here is what makes refusedKind() refuse kinds
// the host does not store and getConnectorObject() hand out the store.
int TRefRepository::open(const std::string& path, unsigned repositoryId, NRTS* registry) {
    if (useDatabaseFile(path) != 0) return -1;
    setRepositoryId(repositoryId);
    setDbTypeRegistry(registry);
    setUser(new TRepUser(1, u"Administrator"));  // the repository owns it
    useSequences();
    setCodePage(QvLocaleManager::eUTF8);
    setConnected(1);
    m_keepsObjects = true;
    // A versioned repository stays versioned, whoever opens it.
    const int versioned = refStoreVersioned(store());
    // A negative answer means the setting could not be read, which must not pass for "not
    // versioned"; 0 leaves versioning as it is, and a positive answer switches it on.
    if (versioned < 0) {
        setAppErrorStr(QvUString((path + " cannot be read: " + store().lastError()).c_str()));
        return -1;
    }
    if (versioned) setVersioningEnabled(1);
    return initObjectTree();
}

// An empty path means an in-memory database, so there is nothing to remove. A file that does not
// exist (ENOENT) is already fresh; any other failure to remove it stops here, since going on would
// open the old rows as if they were new.
int TRefRepository::openFresh(const std::string& path, unsigned repositoryId, NRTS* registry) {
    if (!path.empty() && std::remove(path.c_str()) != 0 && errno != ENOENT) {
        setAppErrorStr(QvUString(("Cannot make " + path + " afresh: " + std::strerror(errno)).c_str()));
        return -1;
    }
    return open(path, repositoryId, registry);
}

// MAX over an empty table still gives one row, holding NULL, so the get_if fails, highest stays 0
// and the answer is 1. With folders 1 and 4 stored the answer is 5. Nothing is reserved: two calls
// with no storeFolder() between them give the same id.
unsigned TRefRepository::unusedFolderId() {
    unsigned highest = 0;
    store().exec("SELECT MAX(SUBJ_ID) FROM OPB_SUBJECT", {}, [&highest](const RefSqlRow& row) {
        if (const auto* n = std::get_if<int64_t>(&row[0])) highest = static_cast<unsigned>(*n);
    });
    return highest + 1;
}

// Calling this opens a database when there is none yet, so the readers that must not cause that
// (readFolderRow(), eachStoredFolder(), nextSequenceValue()) test m_store themselves.
RefSqlStore& TRefRepository::store() {
    // Opened on first use: most tests never store a row, and an in-memory database with its tables
    // costs little but not nothing.
    if (!m_store) m_store = std::make_unique<RefSqlStore>(m_databaseFile);
    return *m_store;
}

// Replaces whatever store this handle had; another handle that took the earlier one through
// shareRepositoryOf() keeps it. When the file is refused m_store is still set, but not open, and
// the store's reason becomes the application error.
int TRefRepository::useDatabaseFile(const std::string& path) {
    m_databaseFile = path;
    m_store = std::make_unique<RefSqlStore>(path);
    if (m_store->isOpen()) return 0;
    setAppErrorStr(QvUString(m_store->lastError().c_str()));
    return -1;
}

// Result rows are appended to rows, so a caller that reuses a vector must clear it first. On
// failure the store's error is copied to the application error, where the library looks for it.
int TRefRepository::runQuery(const QvUString& text, std::vector<RefSqlRow>* rows) {
    const int rc = store().runLibraryText(text, rows);
    if (rc != 0) setAppErrorStr(QvUString(store().lastError().c_str()));
    return rc;
}

// Records a name for findStored(), which matches the folder, type and name, and the DBD name too
// when it is given one. The order of insertion matters, because the earliest matching row is the
// one it answers.
int TRefRepository::storeObjectId(unsigned folderId, unsigned objectType, const QvUString& name, unsigned id,
                                  const QvUString& dbdName) {
    return store().exec(
        "INSERT INTO REF_OBJECT_NAME (SUBJECT_ID, OBJECT_TYPE, NAME, DBD_NAME, OBJECT_ID) "
        "VALUES (?, ?, ?, ?, ?)",
        {int64_t{folderId}, int64_t{objectType}, name.toUtf8(), dbdName.toUtf8(), int64_t{id}});
}

// Looks first among the names recorded by storeObjectId(), then among the shortcuts of the current
// folder. When neither has the name, id is left as it was, so the caller must set it beforehand to
// a value that means "not found".
void TRefRepository::findStored(unsigned objectType, const QvUString& name, const QvUString* dbdName,
                                unsigned& id) {
    // The first stored wins, as the look-ups always did.
    const int64_t folder = getProjId();
    bool found = false;
    auto take = [&id, &found](const RefSqlRow& row) {
        id = static_cast<unsigned>(std::get<int64_t>(row[0]));
        found = true;
    };
    // A null dbdName means any database definition will do; an empty one is still compared, and
    // matches only rows recorded with an empty DBD_NAME.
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
    if (found) return;
    // A shortcut in the folder is found by the name it shows there, as the id of what it refers to
    // (a source's also by the name its definition's shortcut shows).
    const int64_t kind = TRepObjectType::getShortcutType(objectType);
    // A type whose shortcut type is itself has no separate shortcut kind to search, so the look-up
    // ends with id untouched.
    if (kind == int64_t{objectType}) return;
    // Shortcuts of this kind are also matched on OBJECT_SUBTYPE, or a shortcut with the same name
    // but to another type of object would be answered.
    const bool widget = kind == 23;
    // The parameters are numbered because ?1 is used again in the subquery below while its value
    // is bound once. The values pushed further down must keep to this numbering.
    std::string sql =
        "SELECT S.OBJECT_ID FROM OPB_SHORTCUT S WHERE S.SUBJECT_ID = ?1 AND S.OBJECT_TYPE = ?2 AND "
        "S.SHORTCUT_NAME = ?3 COLLATE REFNOCASE";
    if (widget) sql += " AND S.OBJECT_SUBTYPE = ?4";
    // The definition's shortcut must be in the same folder and refer to the parent of the object S
    // refers to. This ties the source to the definition name the caller gave.
    if (dbdName != nullptr)
        sql +=
            " AND EXISTS (SELECT 1 FROM OPB_SHORTCUT D WHERE D.SUBJECT_ID = ?1 AND D.OBJECT_TYPE = 22 AND "
            "D.OBJECT_ID = S.PARENT_ID AND D.SHORTCUT_NAME = ?4 COLLATE REFNOCASE)";
    store().accepts("SELECT 1");  // the library's tables are made on first use
    std::vector<RefSqlValue> values{folder, kind, name.toUtf8()};
    if (widget) values.emplace_back(int64_t{objectType});
    if (dbdName != nullptr) values.emplace_back(dbdName->toUtf8());
    store().exec(sql + " ORDER BY S.ROWID LIMIT 1", values, take);
}

// The folder row and the move of the folder sequence are one transaction, so a folder cannot be
// kept while the sequence could still hand out its id. Storing a folder again updates its name and
// frozen state but keeps its identity.
int TRefRepository::storeFolder(unsigned folderId, const QvUString& name, uint32_t frozenState,
                                const QvUString& creationTime) {
    // A folder has an identity and a creation time from when it is made, which it keeps (the
    // folder's last-saved query answers the time).
    QvUString identity;
    // Made on every call, but used only when the folder has no stored identity: the COALESCE in
    // the insert prefers the one already there.
    QvCreateNewGID(identity);
    unsigned start = 1;
    {
        // Held only to copy the start value, so the mutex is not kept locked while the store works
        // or waits for the file.
        std::lock_guard<std::mutex> hold(m_shared->mutex);
        start = m_shared->sequenceStart;
    }
    RefSqlStore& rows = store();
    return rows.inTransaction([&] {
        // INSERT OR REPLACE removes the old row, so what must survive is read back by the
        // subqueries; a column not named here falls back to its default. The creation time is the
        // one given, else the one stored, else the present time. An empty creationTime is bound as
        // NULL so that COALESCE passes over it.
        if (rows.exec(
                "INSERT OR REPLACE INTO OPB_SUBJECT (SUBJ_ID, SUBJ_NAME, FROZEN_STATE, SUBJ_GID, "
                "CREATION_TIME) VALUES (?1, ?2, ?3, COALESCE((SELECT SUBJ_GID FROM OPB_SUBJECT WHERE "
                "SUBJ_ID = ?1), ?4), COALESCE(?5, (SELECT CREATION_TIME FROM OPB_SUBJECT WHERE SUBJ_ID = "
                "?1), ?6))",
                {int64_t{folderId}, name.toUtf8(), int64_t{frozenState}, identity.toUtf8(),
                 creationTime.isEmpty() ? RefSqlValue() : RefSqlValue(creationTime.toUtf8()),
                 refSaveTimeText()}) != 0)
            return -1;
        // This id has no successor that fits in an unsigned, and moving the sequence past it would
        // leave takeSequence() nothing to give. For other ids the counter only moves up: with a
        // start of 1, storing folder 7 sets it to 8, and storing folder 3 afterwards leaves it at
        // 8.
        if (folderId == 0xFFFFFFFFu) return 0;
        // Folder ids and the folder sequence are one numbering: an id the sequence hands out later
        // (a deployed folder's) must not be one a folder has already.
        return rows.exec(
            "INSERT INTO REF_SEQUENCE (NAME, NEXT_VALUE) VALUES ('SUBJSEQ', MAX(?1, ?2)) ON CONFLICT (NAME) "
            "DO UPDATE SET NEXT_VALUE = MAX(NEXT_VALUE, ?2)",
            {int64_t{start}, int64_t{folderId} + 1});
    });
}

// Answers -1 without opening a database when nothing has been stored yet. On -1 name and
// frozenState are unchanged.
int TRefRepository::readFolderRow(unsigned folderId, QvUString& name, uint32_t& frozenState) {
    if (!m_store) return -1;
    bool found = false;
    store().exec("SELECT SUBJ_NAME, FROZEN_STATE FROM OPB_SUBJECT WHERE SUBJ_ID = ?", {int64_t{folderId}},
                 [&](const RefSqlRow& row) {
                     name = QvUString(std::get<std::string>(row[0]).c_str());
                     // A folder row that arrived by deployment carries no frozen state.
                     const auto* frozen = std::get_if<int64_t>(&row[1]);
                     frozenState = frozen != nullptr ? static_cast<uint32_t>(*frozen) : 0u;
                     found = true;
                 });
    return found ? 0 : -1;
}

// Names in m_folderNames win over the stored row, and finding one there does not touch the store.
int TRefRepository::heldFolderName(unsigned folderId, QvUString& name) {
    if (auto named = m_folderNames.find(folderId); named != m_folderNames.end()) {
        name = named->second;
        return 0;
    }
    uint32_t frozenState = 0;
    return readFolderRow(folderId, name, frozenState);
}

// Visits in ascending folder id, with a missing frozen state given as 0. A handle that has no
// store yet visits nothing.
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

int TRefRepository::notKept(const char* operation, const char* what) {
    // The temporary strings live until the end of the whole statement, so the pointers passed for
    // %s stay valid while the message is built.
    setAppErrorStr(QvUString::format(u"The reference host does not keep %s: %s is refused.",
                                     QvUString(what).c_str(), QvUString(operation).c_str())
                       .c_str());
    return -1;
}

// Gives the text refusals use to name an object: type 21 with id 5 and the name m_load reads:
// mapping 5 "m_load". A null object is described too, so a message can be built from whatever the
// caller was given.
std::string refDescribe(const TRepositObject* object) {
    if (object == nullptr) return "nothing (no object was given)";
    // The kinds a refusal names in words; any other by its type number.
    static constexpr std::pair<uint32_t, const char*> kKinds[] = {
        {1, "source"},   {2, "target"},    {21, "mapping"},
        {44, "mapplet"}, {68, "session"},  {69, "scheduler"},
        {70, "worklet"}, {71, "workflow"}, {72, "session configuration"}};
    const uint32_t type = object->getObjectType();
    std::string kind = "object of type " + std::to_string(type);
    for (const auto& [known, word] : kKinds)
        if (known == type) kind = word;
    // The class of the object overrides the word found by its type number, so a shortcut is called
    // a shortcut whatever its type. The first class that matches decides. Type 44 is kept out of
    // the last test so that a mapplet is not renamed a transformation.
    if (dynamic_cast<const TRepDBD*>(object) != nullptr)
        kind = "database definition";
    else if (dynamic_cast<const TRepConnection*>(object) != nullptr)
        kind = "connection";
    else if (dynamic_cast<const TRepShortCut*>(object) != nullptr)
        kind = "shortcut";
    else if (type != 44 && dynamic_cast<const TRepWidget*>(object) != nullptr)
        kind = "transformation";
    return kind + " " + std::to_string(object->getObjectId()) + " \"" + object->getDispName().toUtf8() + "\"";
}

// Runs body in one transaction and turns any failure into -1 with a message that names the
// operation and the object. The body's own non-zero code is not passed on, so a body that wants to
// say why should leave the reason in the store, for instance through its refuse().
int TRefRepository::keepWhole(const char* operation, const std::string& what,
                              const std::function<int()>& body) {
    const int rc = store().inTransaction(body);
    if (rc == 0) return 0;
    std::string reason = store().lastError();
    // A body can return non-zero although its last statement ran, and the store then has no error
    // to quote.
    if (reason.empty()) reason = "it could not be written";
    setAppErrorStr(QvUString(
        (std::string(operation) + " of " + what + " was refused and nothing of it kept: " + reason).c_str()));
    return -1;
}

int TRefRepository::keepWhole(const char* operation, const TRepositObject* object,
                              const std::function<int()>& body) {
    // This must come first, because the folder check below calls a method on the object. Both
    // checks are made before a transaction is begun, so a refusal here leaves nothing to undo.
    if (object == nullptr) return refuse(operation, "it was given no object");
    if (refusesFolderWrite(operation, refDescribe(object), object->getSubjectId(1))) return -1;
    return keepWhole(operation, refDescribe(object), body);
}

// For operations on kinds of objects the host does not store. A non-zero answer from hostCall() is
// returned as it is; an answer of 0 stands only while the handle keeps no objects, and otherwise
// becomes a refusal, so the library is not told that something was saved when it was not.
int TRefRepository::refusedKind(const char* operation, std::initializer_list<std::string> args,
                                const char* what) {
    const int rc = hostCall(operation, args);
    return rc != 0 || !m_keepsObjects ? rc : notKept(operation, what);
}

int TRefRepository::refuse(const char* operation, const std::string& why) {
    setAppErrorStr(QvUString((std::string(operation) + " is refused: " + why).c_str()));
    return -1;
}

// The pointer is to a RefSqlStore and must be cast back to exactly that type. It still belongs to
// the handles that share the store, so the caller must not delete it.
void* TRefRepository::getConnectorObject() {
    if (!m_keepsObjects) return TRepositoryBase::getConnectorObject();
    return &store();
}

// hostCall() goes first, and its non-zero answer ends the call before any id is drawn. Ids come
// from the store only once useSequences() has been called; until then hostCall()'s answer is the
// result.
int TRefRepository::getNextSequence(const char* sequenceName, unsigned* firstId, unsigned count) {
    const int result = hostCall("getNextSequence", {refArg(sequenceName), refArg(firstId), refArg(count)});
    if (result == 0 && m_shared->sequencesOn && firstId != nullptr && sequenceName != nullptr)
        return drawAnswer("getNextSequence", sequenceName, count, *firstId);
    return result;
}

// Unlike getNextSequence(), this draws from the store whether or not useSequences() was called.
int TRefRepository::reserveSequenceIds(const char* sequenceName, unsigned* firstId, unsigned count) {
    const int result = hostCall("reserveSequenceIds", {refArg(sequenceName), refArg(firstId), refArg(count)});
    if (result == 0 && firstId != nullptr && sequenceName != nullptr)
        return drawAnswer("reserveSequenceIds", sequenceName, count, *firstId);
    return result;
}

// The caller owns the handle returned. Until it is complete it is held by a unique_ptr, so a
// failure on the way deletes it and answers nullptr.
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
    // The store is shared, not copied: it closes when the last handle using it goes, and a row
    // written through one handle is seen by the others.
    m_store = first.m_store;
    m_databaseFile = first.m_databaseFile;
    // Shares the sequence settings and the mutex that guards them, so a later useSequences() on
    // either handle applies to both.
    m_shared = first.m_shared;
    setRepositoryId(first.getRepositID());
    // The same repository: the same identity, by which the library tells handles of one apart.
    setRepName(first.getRepName());
    setIdentityTexts(first.getConnectInfo2(), first.getServerHost(), first.getServerPort(),
                     first.getConnectInfo4(), first.getConnectInfo6());
    setRepositoryType(first.repositoryType());
    setDbTypeRegistry(first.getDbTypeRegistry());
    setCodePage(first.getCodePage());
    setProjId(first.getProjId());
    // The handle deletes its user, so it gets a copy of first's.
    if (first.getUser() != nullptr) setUser(new TRepUser(*first.getUser()));
    m_connected = first.m_connected;
    // Must be copied before the return below, which uses it to decide whether this handle needs an
    // object tree.
    m_keepsObjects = first.m_keepsObjects;
    setVersioningEnabled(first.isVersioningEnabled());
    // Each handle holds its own tree of the object kinds, built the way first built its.
    return m_keepsObjects ? initObjectTree() : 0;
}

// ---- sequences, keywords and stored targets ----

void TRefRepository::useSequences(unsigned first) {
    std::lock_guard<std::mutex> hold(m_shared->mutex);
    m_shared->sequencesOn = true;
    // Used only for a sequence that has no row in the store yet; one that has been drawn from goes
    // on from its own counter.
    m_shared->sequenceStart = first;
}

// Answers the first of count consecutive ids, or 0 when none could be drawn. With a start of 1,
// drawing 3 from a new sequence answers 1 and leaves the counter at 4, so the caller has 1 to 3.
unsigned TRefRepository::takeSequence(const std::string& name, unsigned count) {
    // Drawn in the store, so that every handle on the file (another process's too) and a file
    // reopened later go on from the same counter.
    unsigned start = 1;
    {
        std::lock_guard<std::mutex> hold(m_shared->mutex);
        start = m_shared->sequenceStart;
    }
    unsigned first = 0;
    RefSqlStore& rows = store();
    // The insert comes before the read for two reasons: it creates the counter on first use, and
    // as a write it takes SQLite's write lock, so another connection cannot read the same value
    // before the update below is committed.
    const int rc = rows.inTransaction([&] {
        if (rows.exec("INSERT OR IGNORE INTO REF_SEQUENCE (NAME, NEXT_VALUE) VALUES (?, ?)",
                      {name, int64_t{start}}) != 0 ||
            rows.exec("SELECT NEXT_VALUE FROM REF_SEQUENCE WHERE NAME = ?", {name},
                      [&first](const RefSqlRow& row) {
                          if (const auto* n = std::get_if<int64_t>(&row[0]))
                              first = static_cast<unsigned>(*n);
                      }) != 0)
            return -1;
        // The sum is made in 64 bits, since in 32 it could wrap and pass. With the counter at
        // 4294967290 a count of 5 is allowed and leaves 4294967295; a count of 6 is refused. A
        // counter of 0 is refused as well, because 0 means failure to the callers.
        if (first == 0 || uint64_t{first} + count > 0xFFFFFFFFull) {
            first = 0;
            return -1;
        }
        return rows.exec("UPDATE REF_SEQUENCE SET NEXT_VALUE = NEXT_VALUE + ? WHERE NAME = ?",
                         {int64_t{count}, name});
    });
    // A refused commit also ends here with 0: first was read by then, but the counter's move was
    // undone, so those ids may be given to someone else.
    return rc == 0 ? first : 0;
}

// Turns takeSequence()'s 0 into an application error and -1; first is then 0 as well.
int TRefRepository::drawAnswer(const char* operation, const char* name, unsigned count, unsigned& first) {
    first = takeSequence(name, count);
    if (first != 0) return 0;
    // When the range is exhausted no statement has failed, so an empty error from the store is
    // taken to mean that the sequence is used up.
    const std::string reason =
        store().lastError().empty() ? std::string("the sequence is used up") : store().lastError();
    return refuse(operation, std::string("no ") + std::to_string(count) + " ids could be drawn from " + name +
                                 ": " + reason);
}

// Only looks at the counter and reserves nothing, so another draw may take the value at once. A
// sequence without a row answers the start value it would begin with.
unsigned TRefRepository::nextSequenceValue(const std::string& name) const {
    unsigned next = 0;
    if (m_store)
        m_store->exec("SELECT NEXT_VALUE FROM REF_SEQUENCE WHERE NAME = ?", {name},
                      [&next](const RefSqlRow& row) {
                          if (const auto* n = std::get_if<int64_t>(&row[0])) next = static_cast<unsigned>(*n);
                      });
    if (next != 0) return next;
    std::lock_guard<std::mutex> hold(m_shared->mutex);
    return m_shared->sequenceStart;
}

// hostCall() gets all the requests as one text, such as A:2,B:1, and answers for them together.
// Each sequence is then drawn on its own: when one fails, the requests before it have their ids
// already and those after it are not tried. A request without a name appears in the text with an
// empty name and draws nothing.
int TRefRepository::multiNextSeq(RWTPtrOrderedVector<RMultiNextSeq>& requests) {
    std::string named;
    for (const RMultiNextSeq* r : requests) {
        if (!named.empty()) named += ",";
        named += std::string(r->getSeqName() ? r->getSeqName() : "") + ":" + std::to_string(r->count);
    }
    const int result = hostCall("multiNextSeq", {named});
    if (result == 0 && m_shared->sequencesOn)
        for (RMultiNextSeq* r : requests)
            if (r->getSeqName() != nullptr &&
                drawAnswer("multiNextSeq", r->getSeqName(), r->count, r->firstId) != 0)
                return -1;
    return result;
}

// Writes every table as text so that two stores can be compared. Tables go by name and rows by
// rowid, so the same content stored in the same order gives the same text.
std::string refStoreDump(RefSqlStore& store) {
    std::vector<std::string> tables;
    store.exec("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", {},
               [&tables](const RefSqlRow& row) { tables.push_back(std::get<std::string>(row[0])); });
    std::string out;
    for (const std::string& table : tables) {
        out += "== " + table + "\n";
        // A table name cannot be bound as a parameter, so it is joined into the text; the names
        // come from the database itself. Ordering by rowid needs tables that have one: a table
        // declared WITHOUT ROWID would make this statement fail.
        store.exec("SELECT * FROM " + table + " ORDER BY rowid", {}, [&out](const RefSqlRow& row) {
            for (const RefSqlValue& value : row) {
                // Text is quoted so that '5' and the number 5, or an empty text and null, stay
                // apart. A blob is shown by its size and a hash; std::hash need only agree within
                // one run of a program, so dumps holding blobs should be compared in the same
                // process and not saved as expected output.
                if (const auto* n = std::get_if<int64_t>(&value))
                    out += std::to_string(*n);
                else if (const auto* text = std::get_if<std::string>(&value))
                    out += "'" + *text + "'";
                else if (const auto* bytes = std::get_if<std::vector<char>>(&value))
                    out +=
                        "blob" + std::to_string(bytes->size()) + ":" +
                        std::to_string(std::hash<std::string>{}(std::string(bytes->begin(), bytes->end())));
                else
                    out += "null";
                out += "|";
            }
            out += "\n";
        });
    }
    return out;
}
