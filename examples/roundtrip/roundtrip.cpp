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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/import/importmgr.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/objectid.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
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
    NRTS registry;  // declared first: it outlives the repositories that borrow it
    const std::string xmlPath = dir + "/folder.xml";
    Runner run;

    // Three repositories, each on its own database file, made afresh.
    TRefRepository original(u"Original"), imported(u"Imported"), deployed(u"Deployed");
    run.step("open the three repositories", [&]() -> StepResult {
        const struct {
            TRefRepository* rep;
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
        }
        return {};
    });

    // The folder and its sources and target, kept as the host's rows.
    std::unique_ptr<TRepDBD> relational, flatFile;
    std::unique_ptr<TRepTarget> target;
    run.step("create the folder, two sources and a target", [&]() -> StepResult {
        original.storeFolder(kFolderId, u"Sales");
        original.storeFolder(kOtherFolderId, u"Sales_Copy");
        auto makeSource = [&](std::unique_ptr<TRepDBD>& dbd, const QvUChar* dbdName, const QvUChar* name,
                              uint32_t dbType) -> StepResult {
            dbd.reset(new TRepDBD);
            dbd->changeReposit(&original);
            dbd->setName(dbdName);
            dbd->setDbType(dbType, 0);
            auto* source = new TRepSource;
            source->changeReposit(&original);
            source->setName(name);
            dbd->setSource(source);  // the definition owns its source
            TTableField* field = nullptr;
            if (source->iCreateFieldAt(u"ORDER_ID", u"NUMBER(p) UNSIGNED", 10, 0, -1, field) != 0)
                return "a field of " + QvUString(name).toUtf8() + ": " + source->getError().toUtf8();
            if (original.storeDBD(*dbd) != 0) return "storing " + QvUString(name).toUtf8();
            original.storeObjectId(kFolderId, 1, name, source->getObjectId(), dbdName);
            return {};
        };
        constexpr uint32_t kRelational = 1, kFlatFile = 7;
        if (StepResult why = makeSource(relational, u"ORDERS_DB", u"ORDERS", kRelational); !why.empty())
            return why;
        if (StepResult why = makeSource(flatFile, u"FlatFile", u"ORDERS_FILE", kFlatFile); !why.empty())
            return why;
        target = std::make_unique<TRepTarget>();
        target->changeReposit(&original);
        target->setName(u"ORDERS_OUT");
        target->changeDbType(kRelational);
        TTableField* field = nullptr;
        if (target->iCreateFieldAt(u"ORDER_ID", u"NUMBER(p) UNSIGNED", 10, 0, -1, field) != 0)
            return "the target's field: " + target->getError().toUtf8();
        if (original.storeTarget(*target) != 0) return "storing the target";
        original.storeObjectId(kFolderId, 2, u"ORDERS_OUT", target->getObjectId());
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
    run.step("export the folder to XML with checksums", []() -> StepResult { return "not built yet"; });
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
