// The whole path on the reference host: a repository whose rows live in SQLite, a folder of
// objects, its export to XML, the import of that file into a second repository, a copy between
// folders, a deployment to a third repository, and the comparison of the original with each
// result. One progress line per step with the time it took; any failed step makes the exit
// status 1. The import step can be skipped with --skip-import, and says so.
//
//   roundtrip [--dir DIR] [--skip-import]
//
// DIR (default: the current folder) keeps the exported file and the three databases.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/export/expmgr.h"
#include "reposit/import/importmgr.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"

namespace {

int g_assertions = 0;

void countAssertion(const char* file, int line) {
    ++g_assertions;
    std::fprintf(stderr, "roundtrip: assertion at %s:%d\n", file, line);
}

// A step's outcome: empty when it worked, else why it did not.
using StepResult = std::string;

struct Runner {
    int failed = 0;
    int number = 0;
    // Runs one step and prints its line: number, name, outcome and time.
    void step(const char* name, const std::function<StepResult()>& body) {
        ++number;
        const auto start = std::chrono::steady_clock::now();
        const int assertionsBefore = g_assertions;
        StepResult why = body();
        if (why.empty() && g_assertions != assertionsBefore) why = "the library reported assertions";
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("[%d] %-44s %s (%.1f ms)\n", number, name,
                    why.empty() ? "ok" : ("FAILED: " + why).c_str(), ms);
        std::fflush(stdout);
        if (!why.empty()) ++failed;
    }
    void skipped(const char* name, const char* reason) {
        ++number;
        std::printf("[%d] %-44s skipped (%s)\n", number, name, reason);
    }
};

constexpr unsigned kFolderId = 12;
constexpr unsigned kOtherFolderId = 13;

}  // namespace

// The reference host with what a save needs of a store: every object may be saved (no other
// client holds a lock), and the saved definitions, targets and folders become rows.
class RoundtripHost : public TRefRepository {
  public:
    explicit RoundtripHost(const QvUChar* name) : TRefRepository(name) {}
    int multiPreSaveCheck(unsigned, RWTPtrOrderedVector<RPreSaveChkElem>& checks,
                          RWTPtrOrderedVector<RPreSaveChkReplyElem>*& verdicts) override {
        verdicts = new RWTPtrOrderedVector<RPreSaveChkReplyElem>;  // the caller's
        for (size_t i = 0; i < checks.entries(); ++i) verdicts->append(new RPreSaveChkReplyElem);
        return 0;
    }
    int insertFolder(TRepFolder* folder) override {
        storeFolder(folder->getFolderId(), folder->getFolderName());
        return 0;
    }
    int fetchFolder(unsigned id, TRepFolder* folder) override { return fetchFolderById(id, folder); }
    int isFolderNew(unsigned) override { return 0; }
    int insertDBD(TRepDBD* dbd, int flag) override {
        if (TRefRepository::insertDBD(dbd, flag) != 0 || storeDBD(*dbd) != 0) return -1;
        if (const TRepSource* source = dbd->getSource())
            storeObjectId(getProjId(), 1, source->getName(), source->getObjectId(), dbd->getName());
        return 0;
    }
    // The definition that holds a saved source, from the host's rows.
    unsigned getSourceDBDId(unsigned sourceId) override {
        unsigned dbdId = 0;
        store().exec(
            "SELECT DBD_ID FROM REF_SOURCE_DBD WHERE SOURCE_ID = ?", {int64_t{sourceId}},
            [&dbdId](const RefSqlRow& row) { dbdId = static_cast<unsigned>(std::get<int64_t>(row[0])); });
        return dbdId;
    }
    int insertTarget(TRepTarget* target, int flag, int flag2) override {
        if (TRefRepository::insertTarget(target, flag, flag2) != 0 || storeTarget(*target) != 0) return -1;
        storeObjectId(getProjId(), 2, target->getName(), target->getObjectId());
        return 0;
    }
};

int main(int argc, char** argv) {
    std::string dir = ".";
    bool skipImport = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            dir = argv[++i];
        } else if (std::strcmp(argv[i], "--skip-import") == 0) {
            skipImport = true;
        } else {
            std::fprintf(stderr, "usage: roundtrip [--dir DIR] [--skip-import]\n");
            return 2;
        }
    }
    qvSetAssertHandler(&countAssertion);
    // The host answers the library's questions through its message callback; the export asks
    // which kind of client it serves (1: the designer).
    RefCallbackScope callbacks;
    RefMessageRecorder::setClientKind(1);
    NRTS registry;  // declared first: it outlives the repositories that borrow it
    const std::string xmlPath = dir + "/folder.xml";
    Runner run;

    // Three repositories, each on its own database file, made afresh.
    RoundtripHost original(u"Original"), imported(u"Imported"), deployed(u"Deployed");
    run.step("open the three repositories", [&]() -> StepResult {
        const struct {
            RoundtripHost* rep;
            const char* file;
            unsigned id;
        } reps[] = {
            {&original, "original.db", 1}, {&imported, "imported.db", 2}, {&deployed, "deployed.db", 3}};
        for (const auto& r : reps) {
            const std::string path = dir + "/" + r.file;
            std::remove(path.c_str());
            if (r.rep->useDatabaseFile(path) != 0) return "cannot open " + path;
            r.rep->setRepositoryId(r.id);
            r.rep->setDbTypeRegistry(&registry);
            auto* user = new TRepUser;  // the repository owns it
            user->setUserId(1);
            user->setUserName(u"Administrator");
            r.rep->setUser(user);
            r.rep->useSequences();
            r.rep->setCodePage(QvLocaleManager::eUTF8);
            r.rep->setConnected(1);
            if (r.rep->initObjectTree() != 0) return "reading the object types of " + path;
        }
        return {};
    });

    // The folder and its sources and target, saved through the folder's cache into the host's
    // rows. The cache owns what it holds.
    TFolderCacheManager cache(&original, kFolderId, 0);
    std::vector<TRepositObject*> made;
    run.step("create the folder, two sources and a target", [&]() -> StepResult {
        TRepFolder folder;
        folder.setFolderId(kFolderId);
        folder.setFolderName(u"Sales");
        TRepFolder other;
        other.setFolderId(kOtherFolderId);
        other.setFolderName(u"Sales_Copy");
        if (original.insertFolder(&folder) != 0 || original.insertFolder(&other) != 0) return "the folders";
        original.setProjId(kFolderId);
        if (cache.connect() != 0) return "opening the folder";
        auto makeSource = [&](const QvUChar* dbdName, const QvUChar* name, uint32_t dbType,
                              const QvUChar* fieldType) -> StepResult {
            std::unique_ptr<TRepDBD> dbd(new TRepDBD);
            dbd->changeReposit(&original);
            dbd->setName(dbdName);
            dbd->setDbType(dbType, 0);
            auto* source = new TRepSource;
            source->changeReposit(&original);
            source->setName(name);
            dbd->setSource(source);  // the definition owns its source
            TTableField* field = nullptr;
            if (source->iCreateFieldAt(u"ORDER_ID", fieldType, 10, 0, -1, field) != 0)
                return "a field of " + QvUString(name).toUtf8() + ": " + source->getError().toUtf8();
            source->setNew(1);
            if (cache.addDbd(dbd.get()) != TFolderCacheManager::kAddHeld)
                return "holding " + QvUString(name).toUtf8();
            dbd.release();
            made.push_back(source);
            return {};
        };
        // The database types of the library's own catalogue: 1 holds tables, 2 files.
        constexpr uint32_t kRelational = 1, kFiles = 2;
        if (StepResult why = makeSource(u"ORDERS_DB", u"ORDERS", kRelational, u"NUMBER(p) UNSIGNED");
            !why.empty())
            return why;
        if (StepResult why = makeSource(u"OrdersFile", u"ORDERS_FILE", kFiles, u"STRING"); !why.empty())
            return why;
        std::unique_ptr<TRepTarget> target(new TRepTarget);
        target->changeReposit(&original);
        target->setName(u"ORDERS_OUT");
        target->changeDbType(kRelational);
        TTableField* field = nullptr;
        if (target->iCreateFieldAt(u"ORDER_ID", u"NUMBER(p) UNSIGNED", 10, 0, -1, field) != 0)
            return "the target's field: " + target->getError().toUtf8();
        target->setNew(1);
        if (cache.addTarget(target.get()) != TFolderCacheManager::kAddHeld) return "holding the target";
        made.push_back(target.release());
        zostrstream log;
        if (cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE) != 0)
            return "saving: " + (original.getError().isEmpty() ? log.str() : original.getError()).toUtf8();
        for (TRepositObject* object : made)
            if (object->getObjectId() == 0) return "the save gave an object no id";
        return {};
    });

    run.step("run the folder's lock and last-saved queries", [&]() -> StepResult {
        TRepFolder folder;
        folder.changeReposit(&original);
        folder.setFolderId(kFolderId);
        QvUString query;
        std::vector<RefSqlRow> rows;
        if (folder.getLockValidateQuery(query, 0) != 0 || original.runQuery(query, &rows) != 0)
            return "the lock query: " + original.getAppErrorStr().toUtf8();
        if (rows.size() != 1) return "the lock query found " + std::to_string(rows.size()) + " rows, not 1";
        if (folder.getLastSavedQuery(query, RObjectID(29, 1, kFolderId, 0, 0), 0) != 0 ||
            original.runQuery(query) != 0)
            return "the last-saved query: " + original.getAppErrorStr().toUtf8();
        return {};
    });

    // What follows needs the parts of the library that are still being built; each step says so
    // rather than pass without doing its work.
    run.step("add the mapping, session and workflow", []() -> StepResult {
        return "not built yet: the mapping (source qualifier, expression, lookup, mapplet), the session "
               "with partitions and a connection, the workflow with a scheduler and a worklet";
    });
    run.step("export the folder to XML", [&]() -> StepResult {
        TExportConfig config;
        config.setDefaultOptions();
        TExportManager manager(&original, &config, nullptr, nullptr);
        if (manager.initialize(1, QvUString(xmlPath.c_str()), QvUString(), nullptr) != 0)
            return "cannot open " + xmlPath;
        RWTValOrderedVector<TRepositObject*> objects;
        for (TRepositObject* object : made) objects.append(object);
        manager.addToExport(objects);
        if (manager.performExport() != 0) return "the export did not complete";
        // The file parses back, and holds each object. (Checksums are written for
        // transformations and some kinds of sources and targets, none of them made yet.)
        TXMLGenerate parsed;
        if (parsed.createDOMTree(QvUString(xmlPath.c_str())) != 0) return "the file does not parse back";
        std::ifstream in(xmlPath, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const char* name : {"ORDERS", "ORDERS_FILE", "ORDERS_OUT"})
            if (text.find("NAME =\"" + std::string(name) + "\"") == std::string::npos)
                return std::string("the file lacks ") + name;
        return {};
    });
    if (skipImport) {
        run.skipped("import the file into the second repository", "--skip-import");
    } else {
        run.step("import the file into the second repository", [&]() -> StepResult {
            TImportManager manager(QvUString(xmlPath.c_str()), QvUString());
            if (manager.doLookup(0, QvUString(u"UTF-8"), nullptr, nullptr) != 0)
                return "the lookup pass failed";
            if (manager.doImport(nullptr) != 0) return "the import pass failed";
            return {};
        });
    }
    run.step("copy one mapping between folders", []() -> StepResult { return "not built yet"; });
    run.step("deploy the folder to the third repository", []() -> StepResult { return "not built yet"; });
    run.step("compare the original with each result", []() -> StepResult { return "not built yet"; });

    std::printf("roundtrip: %d of %d steps failed\n", run.failed, run.number);
    return run.failed == 0 ? 0 : 1;
}
