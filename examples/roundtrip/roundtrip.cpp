// The whole path on the reference host: a repository whose rows live in SQLite, a folder of
// objects, its export to XML, the import of that file into a second repository, a copy of a
// mapping between folders, a deployment of the folder to a third repository, and the comparison
// of the original with the imported and the deployed folder: the library's folder comparison
// pairs the objects and records their new ids, and its content comparers compare each object as
// read back from both databases, failing on any difference but the repository a copy lives in; the
// mapping copied between folders is compared with its original the same way, each read back from
// its folder. Last, a versioned pair of repositories in memory checks an object in twice, labels
// it, finds it by a query of the label and deploys a group of two objects from one to the other.
// One progress line per step with the time it took, and under it what the step did and
// checked; any failed step makes the exit status 1. The library's own messages (import, save, copy
// and deployment logs) go to roundtrip.log in DIR. The import steps can be skipped with
// --skip-import, and say so.
// --self-check drops a field from the imported copy of ORDERS_OUT as the comparison reads it back,
// and succeeds only when the comparison fails naming that field. --lose-deployed-row TABLE removes
// one row of TABLE from the deployed database before the deployment's rows are checked, and
// succeeds only when that check fails naming the table.
//
//   roundtrip [--dir DIR] [--objects N] [--skip-import | --self-check] [--lose-deployed-row TABLE]
//
// DIR (default: the current folder) keeps the exported file and the file with one byte changed,
// the four databases (original, imported, changed, deployed) and the log. --objects N makes the
// folder larger (N more mappings, each with its source, target and session), and every step then
// also prints its time per object.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "examples/roundtrip/contentcmp.h"
#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/compare/cmpmgr.h"
#include "reposit/copy/impobjs.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/deployment/depcatlg.h"
#include "reposit/deployment/depmgr.h"
#include "reposit/deployment/depmsg.h"
#include "reposit/deployment/trepdgrp.h"
#include "reposit/deployment/treplabl.h"
#include "reposit/deployment/trepqry.h"
#include "reposit/export/expmgr.h"
#include "reposit/import/icachemanager.h"
#include "reposit/import/importmgr.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/basictypes.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/comparedates.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/reptables.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/robjects.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/workflows/treptask.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refcallback.h"
#include "tests/host/refcompare.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"

namespace {

int g_assertions = 0;

// The library's own messages (import, save, copy and deployment logs) go to a file in DIR, so that
// what a step prints is the example's account of it.
std::FILE* g_log = nullptr;
const char* const kLogName = "roundtrip.log";

// Appends what the library said during step `step` to the log, under a heading.
void logMessages(int step, const std::string& heading, const std::string& text) {
    if (g_log == nullptr || text.empty()) return;
    std::fprintf(g_log, "[%d] %s\n%s%s", step, heading.c_str(), text.c_str(),
                 text.back() == '\n' ? "" : "\n");
    std::fflush(g_log);
}

void countAssertion(const char* file, int line) {
    ++g_assertions;
    std::fprintf(stderr, "roundtrip: assertion at %s:%d\n", file, line);
}

// What a step prints while it runs, held back until its progress line is out. Standard output goes
// to an unnamed temporary file for the while; where that cannot be set up, it goes out at once.
class StdoutCapture {
  public:
    StdoutCapture() {
        std::fflush(stdout);
        m_file = std::tmpfile();
        m_saved = m_file != nullptr ? ::dup(STDOUT_FILENO) : -1;
        if (m_saved < 0 || ::dup2(::fileno(m_file), STDOUT_FILENO) < 0) restore();
    }
    ~StdoutCapture() { finish(); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    // Standard output as it was, and what was printed meanwhile.
    std::string finish() {
        if (m_saved < 0) {
            restore();
            return {};
        }
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        std::string text;
        std::rewind(m_file);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;) text.append(buffer, n);
        restore();
        return text;
    }

  private:
    void restore() {
        if (m_saved >= 0) ::close(m_saved);
        m_saved = -1;
        if (m_file != nullptr) std::fclose(m_file);
        m_file = nullptr;
    }
    std::FILE* m_file = nullptr;
    int m_saved = -1;
};

// A step's outcome: empty when it worked, else why it did not.
using StepResult = std::string;

// A list of names as a run prints it: whole while it is short, else its first names and how many
// more, so that a folder grown by --objects is summarised rather than listed name by name.
constexpr size_t kNamesListed = 8;
std::string summarised(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size() && i < kNamesListed; ++i) out += (i == 0 ? "" : ", ") + names[i];
    if (names.size() > kNamesListed) out += " and " + std::to_string(names.size() - kNamesListed) + " more";
    return out.empty() ? "none" : out;
}

struct Runner {
    int failed = 0;
    int number = 0;
    size_t objects = 0;                // with --objects, the folder's objects: each step's time per object
    std::string lastWhy, lastPrinted;  // the last step's outcome and what it printed
    // Runs one step and prints its line: number, name, outcome and time, and under it what the
    // step printed while it ran.
    void step(const char* name, const std::function<StepResult()>& body) {
        ++number;
        const auto start = std::chrono::steady_clock::now();
        const int assertionsBefore = g_assertions;
        StdoutCapture details;
        StepResult why = body();
        const std::string printed = details.finish();
        if (why.empty() && g_assertions != assertionsBefore) why = "the library reported assertions";
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("[%d] %-44s %s (%.1f ms", number, name, why.empty() ? "ok" : ("FAILED: " + why).c_str(),
                    ms);
        if (objects != 0) std::printf(", %.3f ms per object", ms / static_cast<double>(objects));
        std::printf(")\n%s", printed.c_str());
        std::fflush(stdout);
        if (!why.empty()) ++failed;
        lastWhy = why;
        lastPrinted = printed;
    }
    void skipped(const char* name, const char* reason) {
        ++number;
        std::printf("[%d] %-44s skipped (%s)\n", number, name, reason);
    }
};

// What the deployment reported, for the failure line.
std::string g_deployReport;

// The deployment's questions are answered as an unattended run would: go on, and keep every name
// offered. Its reports are kept.
int answerDeployment(short code, int, TObject* payload, TRepositoryBase*, TObject*& reply) {
    if (code == DEPMSG_REPORT) {
        if (auto* text = dynamic_cast<QvUStringObj*>(payload))
            g_deployReport += text->getVal().toUtf8() + "\n";
        return 0;
    }
    auto* question = dynamic_cast<OBJMGR_NOTIFY*>(payload);
    if (code != DEPMSG_NOTIFY || question == nullptr) return 0;
    auto* answer = new OBJMGR_NOTIFY;  // the sender's
    for (const newName_t* item : question->items) answer->items.append(new newName_t(*item));
    reply = answer;
    return 0;
}

// The texts of the comparison's report (code 302), in the order sent.
std::string g_compareReport;

int collectComparison(short code, int, TObject* payload, TRepositoryBase*, TObject*&) {
    if (auto* text = dynamic_cast<QvUStringObj*>(payload); text != nullptr && code == DEPMSG_COMPARE_TEXT)
        g_compareReport += text->getVal().toUtf8();
    return 0;
}

// The texts of the messages the example meets. The library carries numbers only; a host installs
// the words it wants its users to read.
void installMessageTexts() {
    qvSetMsgCatalogue({
        // the name of a session's partition, before its number
        {51254, u"Partition #"},
        // import and save
        {32005, u"Importing %s %s"},
        {32006, u"Cannot create the object %s (%s)."},
        {32013, u"The file could not be read."},
        {32115, u"The checksum of %s %s does not match its contents: the object was changed."},
        {32116, u"The checksum of mapping %s does not match its contents: the object was changed."},
        {32117, u"The checksum of %s %s does not match its contents: the object was changed."},
        {32304, u"Repository %s has no folder %s."},
        {32310, u"The user may not change folder %s."},
        {22253, u"Saving into repository %s, folder %s"},
        {22218, u"Saved database definition %s with source %s."},
        {22219, u"Could not save database definition %s with source %s."},
        {12913, u"Saved target %s."},
        {12914, u"Could not save target %s."},
        // deployment
        {12428, u"%s\nDeployment started at %s\n%s"},
        {12429, u"Preparing the deployment."},
        {12430, u"%s\nDeployment ended at %s\n%s"},
        {12431, u"Checking the folder and what it depends on."},
        {12432, u"Copying %s %s"},
        {12433, u"Copying table %s"},
        {12434, u"Post-processing done."},
        {12435, u"The deployment succeeded."},
        {12436, u"The deployment failed."},
        {12437, u"The deployment was cancelled."},
        {12553, u"Every table is copied."},
        {22612, u"Nothing to deploy."},
        {22651, u"Every object is copied as version 1."},
        {22652, u"The latest version of every object is copied."},
        // folder comparison: per kind a heading, a line per object alike, older, newer or missing
        // (sources name their database definition first), and a closing line
        {12858, u"comparing %s with %s\n"},
        {12859, u"result: "},
        {12983, u""},
        {12984, u"%d missing, "},
        {12985, u"%d alike, "},
        {12986, u"%d changed"},
        {12801, u"sources:\n"},
        {12802, u" alike: %s/%s\n"},
        {12803, u" older: %s/%s (version %u in %s, %u in %s)\n"},
        {12804, u" newer: %s/%s (version %u in %s, %u in %s)\n"},
        {12805, u" missing: %s/%s\n"},
        {12807, u""},
        {12810, u"targets:\n"},
        {12811, u" alike: %s\n"},
        {12812, u" older: %s (version %u in %s, %u in %s)\n"},
        {12813, u" newer: %s (version %u in %s, %u in %s)\n"},
        {12814, u" missing: %s\n"},
        {12816, u""},
        {12820, u"transformations:\n"},
        {12821, u" alike: %s\n"},
        {12822, u" older: %s (version %u in %s, %u in %s)\n"},
        {12823, u" newer: %s (version %u in %s, %u in %s)\n"},
        {12824, u" missing: %s\n"},
        {12826, u""},
        {12827, u"mappings:\n"},
        {12828, u" alike: %s\n"},
        {12829, u" older: %s (version %u in %s, %u in %s)\n"},
        {12830, u" newer: %s (version %u in %s, %u in %s)\n"},
        {12831, u" missing: %s\n"},
        {12860, u""},
        {12832, u"mapplets:\n"},
        {12833, u" alike: %s\n"},
        {12834, u" older: %s (version %u in %s, %u in %s)\n"},
        {12835, u" newer: %s (version %u in %s, %u in %s)\n"},
        {12836, u" missing: %s\n"},
        {12837, u""},
    });
}

// The comparison, whose id maps the example reads to list the ids that changed.
class RoundtripCompare : public TCompareManager {
  public:
    using TCompareManager::getNewId;
    using TCompareManager::TCompareManager;
};

constexpr unsigned kFolderId = 12;

}  // namespace

namespace {

// The host's by-name rows: what a comparison of two repositories matches by kind and name.
struct Named {
    int64_t type;
    std::string name;
    int64_t id;
};

// Sessions, schedulers, worklets, workflows, session configurations and connections: kinds the
// folder comparison does not cover.
bool isTaskKind(int64_t type) {
    return type >= 68 && type <= 73;
}

// The id map the folder comparison records a paired object's ids in, by the object's type:
// sources 1, targets 4, mappings 12, mapplets and transformations 28.
int idKindOf(int64_t type) {
    switch (type) {
        case 1:
            return 1;
        case 2:
            return 4;
        case 21:
            return 12;
        default:
            return 28;
    }
}

std::vector<Named> namedObjects(TRefRepository& rep) {
    std::vector<Named> out;
    rep.store().exec("SELECT OBJECT_TYPE, NAME, OBJECT_ID FROM REF_OBJECT_NAME ORDER BY OBJECT_TYPE, NAME",
                     {}, [&out](const RefSqlRow& row) {
                         const auto* type = std::get_if<int64_t>(&row[0]);
                         const auto* name = std::get_if<std::string>(&row[1]);
                         const auto* id = std::get_if<int64_t>(&row[2]);
                         out.push_back({type ? *type : -1, name ? *name : std::string(), id ? *id : -1});
                     });
    return out;
}

// Drops the first live field of a table, for the self-check; its name goes to `name`.
StepResult dropFirstField(TRepositObject& object, std::string& name) {
    auto* table = dynamic_cast<TRepTable*>(&object);
    if (table == nullptr) return "self-check: " + object.getDispName().toUtf8() + " has no fields";
    TTableField* field = table->getFirstField();
    while (field != nullptr && field->isDeleted()) field = field->getSibling(nullptr);
    if (field == nullptr) return "self-check: " + object.getDispName().toUtf8() + " has no field to drop";
    name = field->getDispName().toUtf8();
    if (table->iDeleteField(field) != 0)
        return "self-check: dropping " + name + ": " + table->getError().toUtf8();
    return {};
}

// The counterpart of object read through cache, a cache of folder of rep: look-ups by name ask a
// repository about its current folder.
TRepositObject* fetchFromFolder(TRepositoryBase& rep, unsigned folder, TFolderCacheManager& cache,
                                const TRepositObject* object) {
    TAutoSetResetSubjectId in(&rep, folder);
    return fetchSampleCounterpart(cache, object);
}

// Prints each difference under label, marking those a copy may have; the count of the others.
size_t printDifferences(const std::string& label, const std::vector<ContentDifference>& differences) {
    size_t unexpected = 0;
    for (const ContentDifference& d : differences) {
        std::printf("    %s: %s: %s%s\n", label.c_str(), d.object.c_str(), d.text.c_str(),
                    d.expected ? " (expected)" : "");
        if (!d.expected) ++unexpected;
    }
    return unexpected;
}

StepResult addFolder(TRefRepository& rep, unsigned id, const QvUChar* name) {
    TRepFolder folder;
    folder.setFolderId(id);
    folder.setFolderName(name);
    if (rep.insertFolder(&folder) != 0) return "the folder " + QvUString(name).toUtf8();
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = ".";
    bool skipImport = false;
    bool selfCheck = false;
    std::string loseRowOf;
    size_t extraPairs = 0;
    bool objectsAsked = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            dir = argv[++i];
        } else if (std::strcmp(argv[i], "--objects") == 0 && i + 1 < argc) {
            extraPairs = std::strtoul(argv[++i], nullptr, 10);
            objectsAsked = true;
        } else if (std::strcmp(argv[i], "--skip-import") == 0) {
            skipImport = true;
        } else if (std::strcmp(argv[i], "--self-check") == 0) {
            selfCheck = true;
        } else if (std::strcmp(argv[i], "--lose-deployed-row") == 0 && i + 1 < argc) {
            loseRowOf = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: roundtrip [--dir DIR] [--objects N] [--skip-import | --self-check] "
                         "[--lose-deployed-row TABLE]\n");
            return 2;
        }
    }
    if (skipImport && selfCheck) {
        std::fprintf(stderr,
                     "roundtrip: --self-check changes the imported copy, which --skip-import leaves out\n");
        return 2;
    }
    std::error_code made_dir;
    std::filesystem::create_directories(dir, made_dir);
    if (made_dir) {
        std::fprintf(stderr, "roundtrip: cannot make %s: %s\n", dir.c_str(), made_dir.message().c_str());
        return 2;
    }
    const std::string logPath = dir + "/" + kLogName;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(std::fopen(logPath.c_str(), "w"), &std::fclose);
    if (log == nullptr) {
        std::fprintf(stderr, "roundtrip: cannot write %s: %s\n", logPath.c_str(), std::strerror(errno));
        return 2;
    }
    g_log = log.get();
    qvSetAssertHandler(&countAssertion);
    installMessageTexts();
    // The host answers the library's questions through its message callback; the export asks
    // which kind of client it serves (6: one that writes every kind of folder object, sessions
    // and workflows among them).
    RefCallbackScope callbacks;
    RefMessageRecorder::setClientKind(6);
    NRTS registry;  // declared first: it outlives the repositories that borrow it
    const std::string xmlPath = dir + "/folder.xml";
    Runner run;

    // Three repositories, each on its own database file, made afresh: a file left in DIR by an
    // earlier run is replaced, not reopened (open would keep what it holds).
    TRefRepository original(u"Original"), imported(u"Imported"), deployed(u"Deployed");
    auto openRepository = [&registry](TRefRepository& rep, const std::string& path,
                                      unsigned id) -> StepResult {
        if (rep.openFresh(path, id, &registry) != 0)
            return "cannot make " + path + " afresh: " + rep.getAppErrorStr().toUtf8();
        // Each repository is told apart from the others by its identity.
        rep.setIdentityTexts(rep.getRepName(), QvUString(u"localhost"), 1, QvUString(), QvUString());
        rep.getUser()->addGroup(new TRepGroup(1, u"Administrators"));  // a deployed folder's owning group
        return {};
    };
    run.step("open the three repositories", [&]() -> StepResult {
        for (auto [rep, file, id] :
             {std::tuple{&original, "original.db", 1u}, std::tuple{&imported, "imported.db", 2u},
              std::tuple{&deployed, "deployed.db", 3u}}) {
            if (StepResult why = openRepository(*rep, dir + "/" + file, id); !why.empty()) return why;
            std::printf(
                "    %s: repository %u on a new database file, %s (made afresh, replacing any "
                "earlier one)\n",
                rep->getRepName().toUtf8().c_str(), id, file);
        }
        return {};
    });

    // The folder's objects, saved through the folder's cache into the host's rows; the sample
    // folder's cache is the host's and owns what it holds.
    std::vector<TRepositObject*> made;
    unsigned folderId = kFolderId, copyFolderId = 0;
    run.step("build the sample folder and save it", [&]() -> StepResult {
        SampleFolder sample;
        std::string why;
        if (buildSampleFolder(original, QvUString(u"Sales"), static_cast<unsigned>(extraPairs), sample,
                              why) != 0)
            return why;
        made = sample.made;
        folderId = sample.folderId;
        if (objectsAsked) run.objects = made.size();
        // A second folder, for the copy of a mapping.
        TRepFolder other;
        other.setFolderId(copyFolderId = folderId + 1);
        other.setFolderName(u"Sales_Copy");
        if (original.insertFolder(&other) != 0) return "the folder Sales_Copy";
        // What was saved, by kind, in the order first made.
        std::vector<std::pair<std::string, size_t>> kinds;
        for (TRepositObject* object : made) {
            if (object->getObjectId() == 0)
                return "the save gave " + object->getDispName().toUtf8() + " no id";
            const std::string kind = object->getObjectTypeName().toUtf8();
            auto at =
                std::find_if(kinds.begin(), kinds.end(), [&kind](const auto& k) { return k.first == kind; });
            if (at == kinds.end())
                kinds.emplace_back(kind, 1);
            else
                ++at->second;
        }
        std::string byKind;
        for (const auto& [kind, count] : kinds)
            byKind += (byKind.empty() ? "" : ", ") + std::to_string(count) + " " + kind;
        std::printf("    folder Sales (%u): %zu objects saved into Original, each with an id: %s\n", folderId,
                    made.size(), byKind.c_str());
        std::printf("    folder Sales_Copy (%u) made beside it, empty, for the copy step\n", copyFolderId);
        return {};
    });

    run.step("run the folder's lock and last-saved queries", [&]() -> StepResult {
        TRepFolder folder;
        folder.changeReposit(&original);
        folder.setFolderId(folderId);
        QvUString query;
        std::vector<RefSqlRow> rows;
        if (folder.getLockValidateQuery(query, 0) != 0 || original.runQuery(query, &rows) != 0)
            return "the lock query: " + original.getAppErrorStr().toUtf8();
        // Nobody holds a lock: the one row is the folder's own, lock type 0.
        if (rows.size() != 1) return "the lock query found " + std::to_string(rows.size()) + " rows, not 1";
        const RefSqlRow& lock = rows.front();
        const auto* lockType = lock.size() > 4 ? std::get_if<int64_t>(&lock[0]) : nullptr;
        const auto* lockedId = lock.size() > 4 ? std::get_if<int64_t>(&lock[3]) : nullptr;
        if (lockType == nullptr || *lockType != 0 || lockedId == nullptr || *lockedId != folderId)
            return "the lock query's row is not the unlocked folder's";
        std::printf("    lock query: 1 row, folder %lld's own, lock type 0: nobody holds a lock in it\n",
                    static_cast<long long>(*lockedId));
        rows.clear();
        if (folder.getLastSavedQuery(query, RObjectID(29, 1, folderId, 0, 0), 0) != 0 ||
            original.runQuery(query, &rows) != 0)
            return "the last-saved query: " + original.getAppErrorStr().toUtf8();
        // The folder's creation time, which the host wrote when it made the folder.
        if (rows.size() != 1 || rows.front().size() != 1)
            return "the last-saved query found " + std::to_string(rows.size()) + " rows, not the folder's";
        const auto* saved = std::get_if<std::string>(&rows.front()[0]);
        QvDateFields when{};
        if (saved == nullptr || ParseDateTime(QvUString(saved->c_str()), u"mm/dd/yyyy hh24:mi:ss", when) != 1)
            return "the last-saved query answered no time for the folder";
        std::printf("    last-saved query: 1 row, the folder's creation time: %s\n", saved->c_str());
        return {};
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
        // The file parses back, and holds each object; the import below verifies its checksums.
        TXMLGenerate parsed;
        if (parsed.createDOMTree(QvUString(xmlPath.c_str())) != 0) return "the file does not parse back";
        std::ifstream in(xmlPath, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // One pass over the attributes: the names the file holds, and the objects whose element
        // carries a checksum with a value.
        std::set<std::string> names, checksummed;
        size_t checksums = 0;
        for (size_t at = text.find(" =\""); at != std::string::npos; at = text.find(" =\"", at + 3)) {
            const size_t from = text.find_last_of(" \t\n<", at - 1) + 1;
            const std::string_view attribute(text.data() + from, at - from);
            const size_t value = at + 3, end = text.find('"', value);
            if (end == std::string::npos) return "an attribute value is not closed";
            if (attribute == "NAME") {
                names.insert(text.substr(value, end - value));
            } else if (attribute == "CRCVALUE") {
                ++checksums;
                if (end == value) return "a checksum was left empty";
                const size_t open = text.rfind('<', at);
                const size_t nameAt = open == std::string::npos ? open : text.find(" NAME =\"", open);
                if (nameAt == std::string::npos || nameAt > at)
                    return "a checksum is on an element with no name";
                checksummed.insert(text.substr(nameAt + 8, text.find('"', nameAt + 8) - nameAt - 8));
            }
            at = end;
        }
        for (const TRepositObject* object : made) {
            // A connection belongs to the repository, not the folder: a session names it instead.
            if (dynamic_cast<const TRepConnection*>(object) != nullptr) continue;
            const std::string name = object->getDispName().toUtf8();
            if (names.count(name) == 0) return "the file lacks " + name;
        }
        std::string carriers;
        for (const std::string& name : checksummed) carriers += (carriers.empty() ? "" : ", ") + name;
        std::printf("    %s: %zu bytes; parses back and names every object but the connection\n",
                    xmlPath.c_str(), text.size());
        std::printf("    %zu checksums, on %s (only these objects are of a kind that carries one)\n",
                    checksums, carriers.empty() ? "no object" : carriers.c_str());
        return {};
    });
    // The import reads the file into the second repository: the lookup pass lists what it holds,
    // every object is selected, the import pass saves them. The messages of both passes and of the
    // save go to the log, and are kept for the failure line; `refused` gets the objects the import
    // did not bring in, by name.
    auto importFile = [&](const std::string& path, TRefRepository& into, unsigned options,
                          std::string& messages, std::set<std::string>& refused) -> StepResult {
        // The objects are saved through the destination folder's cache, as an editor's would be;
        // it outlives the manager that borrows it.
        TFolderCacheManager target(&into, kFolderId, 0);
        if (target.connect() != 0) return "opening the destination folder";
        target.setExpandMappingsInMemory(1);  // a session reads its mapping with mapplets expanded
        zostrstream log;
        TImportManager manager(QvUString(path.c_str()), QvUString(ROUNDTRIP_DTD_DIR));
        manager.setTargetReposit(&into);
        manager.setMessageStream(&log);
        manager.setImportOptions(options);
        manager.setImportMode(TCopyObjects::RunUnattended);    // nobody answers conflict questions
        manager.setImportCacheMgr(new TImportRepositCache());  // the manager owns it
        manager.getImportCacheMgr()->setRepository(&into);
        manager.getImportCacheMgr()->setTargetCacheMgr(QvUString(u"Sales"), kFolderId, &target);
        TImportObjects selection;
        StepResult why;
        if (manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), &selection, nullptr) != 0) {
            why = "the lookup pass failed";
        } else {
            selection.markSelectAll();
            // Each folder of the file goes to the folder of the same name in the repository
            // imported into, whatever repository exported it.
            for (const auto& info : selection.getFolderInfos()) {
                info->setDestRepositoryName(into.getRepName());
                info->setDestFolderName(info->getFolderName());
            }
            const int rc = manager.doImport(&selection);
            if (rc != 0 && rc != TImportManager::kSomeNotImported) why = "the import pass failed";
            // What the import placed in the folder's cache becomes the repository's rows, also
            // when it refused some objects: the step that changed a byte counts on the others.
            else if (target.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE) != 0)
                why = "saving the imported objects";
            else if (rc == TImportManager::kSomeNotImported) {
                why = "the import refused some objects";
                for (const auto& object : manager.getRefusedObjects()) {
                    why += "; " + object.name.toUtf8() + ": " + object.message.toUtf8();
                    refused.insert(object.name.toUtf8());
                }
            }
        }
        messages = log.str().toUtf8();
        logMessages(run.number,
                    "import of " + path + " into " + into.getRepName().toUtf8() + ", and its save", messages);
        if (!why.empty() && !messages.empty()) why += ": " + messages;
        return why;
    };
    // The sessions, worklets and workflows of a folder that were saved invalid, as read back, by
    // name; `why` says which could not be read. An import validates what it saves, where the
    // sample folder was saved as built: the step says what each side holds invalid.
    auto invalidTasks = [&](TRefRepository& rep, unsigned folder, std::string& why) -> std::string {
        TFolderCacheManager cache(&rep, folder, 0);
        if (cache.connect() != 0) {
            why = "opening folder " + std::to_string(folder) + " of " + rep.getRepName().toUtf8();
            return {};
        }
        TAutoSetResetSubjectId in(&rep, folder);
        std::vector<std::string> invalid;
        for (const TRepositObject* object : made) {
            const uint32_t type = object->getObjectType();
            if (type != 68 && type != 70 && type != 71) continue;  // sessions, worklets, workflows
            const auto* task = dynamic_cast<const TRepTask*>(fetchSampleCounterpart(cache, object));
            if (task == nullptr) {
                why =
                    object->getDispName().toUtf8() + " does not read back from " + rep.getRepName().toUtf8();
                return {};
            }
            if (task->isValid() == 0) invalid.push_back(object->getDispName().toUtf8());
        }
        return summarised(invalid);
    };
    auto reportInvalid = [&](TRefRepository& into) -> StepResult {
        std::string why;
        const std::string there = invalidTasks(original, folderId, why);
        const std::string here = invalidTasks(into, kFolderId, why);
        if (!why.empty()) return why;
        // The log holds this import's save; the original's, in step 2, writes none.
        std::printf(
            "    tasks saved invalid: %s (in the original: %s); this import's save log in %s says why\n",
            here.c_str(), there.c_str(), kLogName);
        return {};
    };
    // A repository that a file is imported into has its folder, and is set up first as an
    // administrator would: the connection the sessions name and the folder's own default session
    // configuration.
    auto readyForImport = [](TRefRepository& rep) -> StepResult {
        if (StepResult why = addFolder(rep, kFolderId, u"Sales"); !why.empty()) return why;
        if (std::string why; prepareSampleImportTarget(rep, kFolderId, why) != 0) return why;
        return {};
    };
    if (skipImport) {
        run.skipped("import the file into the second repository", "--skip-import");
        run.skipped("import a file with a changed byte", "--skip-import");
    } else {
        run.step("import the file into the second repository", [&]() -> StepResult {
            if (StepResult why = readyForImport(imported); !why.empty()) return why;
            const size_t before = namedObjects(imported).size();
            std::string messages;
            std::set<std::string> refused;
            if (StepResult why = importFile(xmlPath, imported, 0, messages, refused); !why.empty())
                return why;
            // The file carries every object of the folder; connections are the repository's and
            // stay out of it.
            size_t expected = 0;
            for (const Named& object : namedObjects(original))
                if (object.type < 73 || object.type > 77) ++expected;
            const size_t added = namedObjects(imported).size() - before;
            if (added != expected)
                return "the import added " + std::to_string(added) + " objects, not " +
                       std::to_string(expected) + "; it said: " + messages;
            std::printf(
                "    folder Sales of Imported (imported.db), set up first with the connection and a default\n"
                "    session configuration: %zu objects added, as many as the original folder holds\n"
                "    (its connection belongs to the repository and stays out of the file); none refused\n",
                added);
            return reportInvalid(imported);
        });
        // A byte changed inside an element that carries a checksum must make the import name that
        // object's checksum; a file without checksums cannot show it and fails the step.
        run.step("import a file with a changed byte", [&]() -> StepResult {
            std::ifstream in(xmlPath, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const size_t crc = text.find("CRCVALUE =\"");
            if (crc == std::string::npos)
                return "the exported file holds no checksum: none of the objects made so far is of a "
                       "kind that carries one";
            // The element that holds the checksum, and a value inside it to change.
            const size_t open = text.rfind('<', crc);
            const size_t nameAt = text.find(" NAME =\"", open);
            if (open == std::string::npos || nameAt == std::string::npos || nameAt > crc)
                return "no named element holds the checksum";
            const size_t nameStart = nameAt + 8;
            const std::string name = text.substr(nameStart, text.find('"', nameStart) - nameStart);
            // The first value the checksum covers: not the name (the import would then report
            // the changed name), nor the values the checksum leaves out.
            const size_t close = text.find('>', crc);
            size_t at = std::string::npos;
            std::string changedAttribute;
            for (size_t i = text.find(" =\"", open); i < close; i = text.find(" =\"", i + 3)) {
                const size_t nameFrom = text.rfind(' ', i - 1) + 1;
                const std::string attribute = text.substr(nameFrom, i - nameFrom);
                const size_t value = i + 3;
                if (attribute != "NAME" && attribute != "CRCVALUE" && attribute != "BUSINESSNAME" &&
                    attribute != "DESCRIPTION" && text[value] != '"') {
                    at = value;
                    changedAttribute = attribute;
                    break;
                }
            }
            if (at == std::string::npos) return "no value to change beside the checksum";
            const char was = text[at];
            text[at] = was == 'X' ? 'Y' : 'X';
            const std::string changedPath = dir + "/changed.xml";
            {
                std::ofstream out(changedPath, std::ios::binary);
                if (!(out << text) || !out.flush()) return "cannot write " + changedPath;
            }
            std::printf("    changed.xml: the export with one byte of %s's %s changed ('%c' to '%c')\n",
                        name.c_str(), changedAttribute.c_str(), was, text[at]);
            // A fourth repository, set up as the second was, takes the changed file.
            TRefRepository scratch(u"Scratch");
            if (StepResult why = openRepository(scratch, dir + "/changed.db", 4); !why.empty()) return why;
            if (StepResult why = readyForImport(scratch); !why.empty()) return why;
            const size_t before = namedObjects(scratch).size();
            std::string messages;
            std::set<std::string> refused;
            const StepResult why = importFile(changedPath, scratch, 0, messages, refused);
            // The import refuses the changed object alone and goes on with the others: it must
            // list that object, name it in its messages and not save it.
            if (refused.count(name) == 0 || messages.find(name) == std::string::npos)
                return "the import did not refuse " + name + " (" + (why.empty() ? "it succeeded" : why) +
                       "): " + messages;
            if (refused.size() != 1) return "the import refused more than " + name + ": " + why;
            for (const auto& object : namedObjects(scratch))
                if (object.name == name) return "the import saved the changed " + name;
            std::printf(
                "    imported into a fourth repository, Scratch (changed.db): %s refused for its checksum,\n"
                "    the only object refused; %zu others saved\n",
                name.c_str(), namedObjects(scratch).size() - before);
            return reportInvalid(scratch);
        });
    }
    // The library's object copy takes the mapping from the folder into the second folder of the same
    // repository, unattended, through the two folders' caches; the copy must come out with an id
    // of its own under the same name and, read back from the database through a new cache of each
    // folder, be the original by content: the comparers pair instances, definitions and links by
    // name, so the folder and ids the copy was given are not differences.
    run.step("copy one mapping between folders", [&]() -> StepResult {
        const TRepositObject* mapping = nullptr;
        for (const TRepositObject* object : made)
            if (object->getObjectType() == 21 && object->getDispName() == QvUString(u"m_orders"))
                mapping = object;
        if (mapping == nullptr) return "the folder holds no mapping m_orders";
        TFolderCacheManager from(&original, folderId, 0), into(&original, copyFolderId, 0);
        if (from.connect() != 0 || into.connect() != 0) return "opening the two folders";
        TCopyObjects copier;
        copier.setSourceRepository(&original);
        copier.setTargetRepository(&original);
        copier.setSourceCopyCacheMgr(&from);
        copier.setTargetCopyCacheMgr(&into);
        copier.setRunMode(TCopyObjects::RunUnattended);
        zostrstream log;
        copier.setOutputStream(&log);
        RWTPtrOrderedVector<TGenericObject> items;
        auto* item = new TGenericObject();  // the list's
        item->id = mapping->getObjectId();
        item->objectSubType = 21;
        item->name = mapping->getDispName();
        items.append(item);
        const int rc = copier.copyObjects(items);
        items.clearAndDestroy();
        if (rc != 0) {
            logMessages(run.number, "copy of m_orders into Sales_Copy", log.str().toUtf8());
            return "the copy failed: " + log.str().toUtf8();
        }
        const int saved = into.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE);
        logMessages(run.number, "copy of m_orders into Sales_Copy, and its save", log.str().toUtf8());
        if (saved != 0) return "saving the copy: " + log.str().toUtf8();
        int64_t copyId = 0;
        original.store().exec(
            "SELECT OBJECT_ID FROM REF_OBJECT_NAME WHERE SUBJECT_ID = ? AND OBJECT_TYPE = 21 AND NAME = ?",
            {int64_t{copyFolderId}, std::string("m_orders")},
            [&copyId](const RefSqlRow& row) { copyId = std::get<int64_t>(row[0]); });
        if (copyId == 0) return "the second folder holds no m_orders after the copy";
        if (copyId == mapping->getObjectId()) return "the copy kept the original's id";
        std::printf("    m_orders %u copied into Sales_Copy as %lld\n", mapping->getObjectId(),
                    static_cast<long long>(copyId));
        TFolderCacheManager mine(&original, folderId, 0), theirs(&original, copyFolderId, 0);
        if (mine.connect() != 0 || theirs.connect() != 0) return "opening the two folders to read back";
        TRepositObject* ours = fetchFromFolder(original, folderId, mine, mapping);
        TRepositObject* copy = fetchFromFolder(original, copyFolderId, theirs, mapping);
        if (ours == nullptr) return "m_orders does not read back from Sales";
        const auto* copied = dynamic_cast<const TLoaderMapping*>(copy);
        if (copied == nullptr || copied->getObjectId() != copyId)
            return "the copy does not read back from Sales_Copy";
        // Its mapplet instances use the mapplets the copy brought into Sales_Copy.
        for (const TWidgetInstance* instance : copied->getWidgetInstances()) {
            if (instance == nullptr || instance->getWidgetType() != 44) continue;
            const TRepTable* used = instance->getWidget();
            if (used == nullptr)
                return "the copy's instance " + instance->getInstanceName().toUtf8() + " has no mapplet";
            std::printf("    the copy's instance %s uses mapplet %s %u of folder %u\n",
                        instance->getInstanceName().toUtf8().c_str(), used->getDispName().toUtf8().c_str(),
                        used->getObjectId(), used->getSubjectId(1));
            if (used->getSubjectId(1) != copyFolderId)
                return "the copy's instance " + instance->getInstanceName().toUtf8() +
                       " uses a mapplet of another folder";
        }
        std::vector<ContentDifference> differences;
        std::string why;
        if (compareStoredContents(ours, copy, differences, why) < 0) return "comparing the copy: " + why;
        const size_t unexpected = printDifferences("Sales_Copy", differences);
        std::printf("    Sales_Copy: m_orders compared by content with the original, %zu differences\n",
                    unexpected);
        if (unexpected != 0) return "the copy of m_orders differs from the original in content";
        return {};
    });
    // The deployment copies the folder's rows of the repository's own tables, table by table, from
    // the original's database into the third one.
    run.step("deploy the folder to the third repository", [&]() -> StepResult {
        for (TRefRepository* rep : {&original, &deployed}) rep->deployData().useStore = 1;
        g_deployReport.clear();
        setDeployMessageFP(&answerDeployment);
        TDeployManager manager;
        const int rc = manager.copyObject(9, 0, 1, folderId, &original, &deployed, 0);
        setDeployMessageFP(nullptr);
        logMessages(run.number, "deployment of folder Sales into Deployed", g_deployReport);
        if (rc != 0)
            return "the deployment ended with " + std::to_string(rc) + ": " +
                   manager.getAppErrMsg().toUtf8() + "\n" + g_deployReport;
        // The folder arrives under its name, with every row the catalogue selects of it.
        unsigned deployedId = 0;
        int found = 0;
        std::unique_ptr<TDeployTableAccess> from(original.getDeployTableAccess()),
            into(deployed.getDeployTableAccess());
        if (into->findFolderByName(QvUString(u"Sales"), 0, QvUString(), deployedId, found) != 0 || !found)
            return "the third repository has no folder Sales";
        if (!loseRowOf.empty()) {
            // The test of this check: one row of the table goes missing (a key field's, where the
            // table holds fields).
            const std::string where =
                loseRowOf == "OPB_SRC_FLD" || loseRowOf == "OPB_TARG_FLD" ? " WHERE KEYTYPE <> 0" : "";
            if (deployed.store().exec("DELETE FROM " + loseRowOf + " WHERE ROWID = (SELECT MIN(ROWID) FROM " +
                                      loseRowOf + where + ")") != 0)
                return "removing a row of " + loseRowOf + " from the deployed database";
            std::printf("    lose-deployed-row: one row of %s removed from the deployed database\n",
                        loseRowOf.c_str());
        }
        unsigned sent = 0, arrived = 0;
        const RWTValOrderedVector<int32_t> everyTable;
        if (from->getTableRowCount(1, 1, folderId, 1, sent, everyTable) != 0 ||
            into->getTableRowCount(1, 1, deployedId, 1, arrived, everyTable) != 0)
            return "counting the folder's rows: " + into->getAppErrMsg().toUtf8() +
                   from->getAppErrMsg().toUtf8();
        std::printf("    Deployed: folder Sales is folder %u, %u of its %u rows arrived\n", deployedId,
                    arrived, sent);
        // Table by table of the folder's catalogue list, so that a loss names its table.
        const TableInfo_t* tables = nullptr;
        getObjectTableInfos(1, 1, 1, tables, 0);
        if (tables == nullptr) return "the deployment catalogue lists no tables for a folder";
        std::string lost;
        for (unsigned index = 0; index < kDeployTableRows && tables[index].tableId >= 0; ++index) {
            RWTValOrderedVector<int32_t> only;
            for (unsigned other = 0; other < kDeployTableRows; ++other) only.append(other == index ? 1 : 0);
            unsigned sentHere = 0, arrivedHere = 0;
            if (from->getTableRowCount(1, 1, folderId, 1, sentHere, only) != 0 ||
                into->getTableRowCount(1, 1, deployedId, 1, arrivedHere, only) != 0)
                return "counting the folder's rows of " +
                       repTableName(static_cast<unsigned>(tables[index].tableId)).toUtf8();
            if (sentHere != arrivedHere)
                lost += (lost.empty() ? "" : ", ") +
                        repTableName(static_cast<unsigned>(tables[index].tableId)).toUtf8() + " (" +
                        std::to_string(arrivedHere) + " of " + std::to_string(sentHere) + ")";
        }
        if (!lost.empty()) return "rows were lost on the way: " + lost;
        if (arrived != sent) return "rows were lost on the way";
        // The rows the library's table steps copied, per table of the catalogue; element tables
        // (fields, keys, ports, instances, links, expressions, task instances and their links) are
        // listed even when empty.
        std::string perTable;
        for (unsigned id = 0; id < kRepTableCount; ++id) {
            const std::string table = repTableName(id).toUtf8();
            const bool element =
                table == "OPB_SRC_FLD" || table == "OPB_TARG_FLD" || table == "OPB_KEYWORD" ||
                table == "OPB_WIDGET_FIELD" || table == "OPB_WIDGET_INST" || table == "OPB_WIDGET_DEP" ||
                table == "OPB_WIDGET_EXPR" || table == "OPB_EXPRESSION" || table == "OPB_TASK_INST" ||
                table == "OPB_WFLOW_DEP" || table == "OPB_SWIDGET_INST";
            int64_t stored = -1;
            deployed.store().exec(
                "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {table},
                [&stored](const RefSqlRow& row) { stored = std::get<int64_t>(row[0]) - 1; });
            if (stored < 0) continue;  // the host keeps no such table
            deployed.store().exec("SELECT COUNT(*) FROM " + table, {},
                                  [&stored](const RefSqlRow& row) { stored = std::get<int64_t>(row[0]); });
            if (stored > 0 || element)
                perTable += (perTable.empty() ? "" : ", ") + table + " " + std::to_string(stored);
        }
        std::printf("    Deployed rows by table: %s\n", perTable.c_str());
        // Fields that are keys travel as field rows with their key bits.
        int64_t keys = -1;
        deployed.store().exec(
            "SELECT (SELECT COUNT(*) FROM OPB_SRC_FLD WHERE KEYTYPE <> 0) + (SELECT COUNT(*) "
            "FROM OPB_TARG_FLD WHERE KEYTYPE <> 0)",
            {}, [&keys](const RefSqlRow& row) { keys = std::get<int64_t>(row[0]); });
        std::printf("    Deployed key fields: %lld\n", static_cast<long long>(keys));
        // The sample holds a key field: it must have arrived.
        if (keys < 1) return "no key field arrived (OPB_SRC_FLD, OPB_TARG_FLD)";
        // So does its target's keyword.
        int64_t keywords = -1;
        deployed.store().exec("SELECT COUNT(*) FROM OPB_KEYWORD", {},
                              [&keywords](const RefSqlRow& row) { keywords = std::get<int64_t>(row[0]); });
        std::printf("    Deployed keywords: %lld\n", static_cast<long long>(keywords));
        if (keywords < 1) return "no keyword arrived (OPB_KEYWORD)";
        // And its workflow's link between two tasks.
        int64_t links = -1;
        deployed.store().exec("SELECT COUNT(*) FROM OPB_WFLOW_DEP", {},
                              [&links](const RefSqlRow& row) { links = std::get<int64_t>(row[0]); });
        std::printf("    Deployed workflow links: %lld\n", static_cast<long long>(links));
        if (links < 1) return "no workflow link arrived (OPB_WFLOW_DEP)";
        // Every field, port, instance, link and task instance row belongs to a deployed object of
        // the folder, none to another.
        for (const char* orphans :
             {"SELECT COUNT(*) FROM OPB_TARG_FLD F WHERE NOT EXISTS (SELECT 1 FROM OPB_TARG T WHERE "
              "T.TARGET_ID = F.TARGET_ID AND T.VERSION_NUMBER = F.VERSION_NUMBER AND T.SUBJ_ID = ?)",
              "SELECT COUNT(*) FROM OPB_SRC_FLD F WHERE NOT EXISTS (SELECT 1 FROM OPB_SRC S WHERE "
              "S.SRC_ID = F.SRC_ID AND S.VERSION_NUMBER = F.VERSION_NUMBER AND S.SUBJ_ID = ?)",
              "SELECT COUNT(*) FROM OPB_WIDGET_FIELD F WHERE NOT EXISTS (SELECT 1 FROM OPB_WIDGET W WHERE "
              "W.WIDGET_ID = F.WIDGET_ID AND W.SUBJECT_ID = ?)",
              "SELECT COUNT(*) FROM OPB_WIDGET_INST I WHERE NOT EXISTS (SELECT 1 FROM OPB_MAPPING M WHERE "
              "M.MAPPING_ID = I.MAPPING_ID AND M.SUBJECT_ID = ?)",
              "SELECT COUNT(*) FROM OPB_WIDGET_DEP D WHERE NOT EXISTS (SELECT 1 FROM OPB_WIDGET_INST I, "
              "OPB_MAPPING M WHERE I.MAPPING_ID = D.MAPPING_ID AND I.INSTANCE_ID = D.FROM_INSTANCE_ID AND "
              "M.MAPPING_ID = D.MAPPING_ID AND M.SUBJECT_ID = ?)",
              "SELECT COUNT(*) FROM OPB_TASK_INST I WHERE NOT EXISTS (SELECT 1 FROM OPB_TASK T WHERE "
              "T.TASK_ID = I.TASK_ID AND T.SUBJECT_ID = ?)"}) {
            int64_t stray = -1;
            deployed.store().exec(orphans, {int64_t{deployedId}},
                                  [&stray](const RefSqlRow& row) { stray = std::get<int64_t>(row[0]); });
            if (stray != 0) return "element rows name no deployed object: " + std::string(orphans);
        }
        return {};
    });
    const std::string deployWhy = run.lastWhy;
    // The library's folder comparison, fed by each repository with the objects its rows list in the
    // folder: objects are paired by kind and name. An import or a deployment gives each object the
    // id its new repository hands out, so differing ids are expected and listed as such; an object
    // missing on either side is a difference that fails the step.
    // The self-check: a field dropped from the imported copy must make the comparison fail and name
    // that field.
    std::string droppedField;
    // The content of every source, target, transformation, mapplet and mapping, read back from both
    // databases through a folder cache of each and compared by the library's content comparers.
    // Only the repository a copy lives in may differ (its ids and versions are the new
    // repository's, and the comparers pair by name); any other difference fails the step.
    auto compareContents = [&](TRefRepository& result, unsigned resultFolder,
                               const std::string& label) -> StepResult {
        TFolderCacheManager mine(&original, folderId, 0), theirs(&result, resultFolder, 0);
        if (mine.connect() != 0 || theirs.connect() != 0) return label + ": opening the two folders";
        std::vector<ContentDifference> differences;
        size_t compared = 0;
        for (TRepositObject* object : made) {
            if (dynamic_cast<TRepTable*>(object) == nullptr &&
                dynamic_cast<TLoaderMapping*>(object) == nullptr)
                continue;
            const std::string name = object->getDispName().toUtf8();
            TRepositObject* ours = fetchFromFolder(original, folderId, mine, object);
            TRepositObject* copy = fetchFromFolder(result, resultFolder, theirs, object);
            if (ours == nullptr) return label + ": " + name + " does not read back from the original";
            if (copy == nullptr) return label + ": " + name + " does not read back from the copy";
            if (selfCheck && &result == &imported && name == "ORDERS_OUT") {
                if (StepResult why = dropFirstField(*copy, droppedField); !why.empty()) return why;
                std::printf("    %s: self-check: field %s dropped from the copy of ORDERS_OUT as read back\n",
                            label.c_str(), droppedField.c_str());
            }
            std::string why;
            const int rc = compareStoredContents(ours, copy, differences, why);
            if (rc < 0) return label + ": " + why;
            compared += rc;
        }
        const size_t unexpected = printDifferences(label, differences);
        std::printf("    %s: %zu objects compared by content, %zu differences beside the repository\n",
                    label.c_str(), compared, unexpected);
        if (unexpected != 0) return label + " differs from the original in content";
        return {};
    };
    auto compareWith = [&](TRefRepository& result, unsigned resultFolder) -> StepResult {
        const std::string label = result.getRepName().toUtf8();
        for (auto [rep, folderOfRep] : {std::pair{&original, folderId}, std::pair{&result, resultFolder}}) {
            const unsigned folder = folderOfRep;
            TRefRepository* repository = rep;
            RefCompareScript& script = rep->compareScript();
            script.records.clear();
            rep->store().exec(
                "SELECT OBJECT_TYPE, NAME, DBD_NAME, OBJECT_ID FROM REF_OBJECT_NAME WHERE SUBJECT_ID = ?",
                {int64_t{folder}}, [&](const RefSqlRow& row) {
                    const auto* type = std::get_if<int64_t>(&row[0]);
                    // Tasks, schedulers, workflows and connections are checked by name below.
                    const char* list = !type               ? nullptr
                                       : *type == 1        ? "fetchSources"
                                       : *type == 2        ? "fetchTargets"
                                       : *type == 21       ? "fetchMappings"
                                       : *type == 44       ? "fetchMapplets"
                                       : isTaskKind(*type) ? nullptr
                                                           : "fetchWidgets";
                    if (list == nullptr) return;
                    objectInfo record;
                    record.objectType = static_cast<uint32_t>(*type);
                    if (const auto* name = std::get_if<std::string>(&row[1]))
                        record.name = QvUString(name->c_str());
                    if (const auto* group = std::get_if<std::string>(&row[2]))
                        record.groupName = QvUString(group->c_str());
                    if (const auto* id = std::get_if<int64_t>(&row[3]))
                        record.objectId = static_cast<uint32_t>(*id);
                    // A mapplet is paired through the mapping that holds it as well.
                    if (*type == 44)
                        repository->store().exec("SELECT MAPPING_ID FROM OPB_MAPPING WHERE REF_WIDGET_ID = ?",
                                                 {int64_t{record.objectId}}, [&record](const RefSqlRow& m) {
                                                     if (const auto* id = std::get_if<int64_t>(&m[0]))
                                                         record.groupId = static_cast<uint32_t>(*id);
                                                 });
                    record.versionNumber = 1;
                    record.changeStamp = 1;
                    script.list(list, folder).push_back(record);
                });
        }
        RoundtripCompare manager(&original, &result);
        manager.setCompareObjects(RClientCompareObject::kSources | RClientCompareObject::kTargets |
                                      RClientCompareObject::kWidgets | RClientCompareObject::kMappings |
                                      RClientCompareObject::kMapplets,
                                  1);
        manager.setDisplayOptions(RClientCompareObject::kShowDifferences |
                                      RClientCompareObject::kShowMatches |
                                      RClientCompareObject::kShowOutdated,
                                  1);
        manager.setCompareDirection(2);  // both ways: what only the result holds is a difference too
        g_compareReport.clear();
        setDeployMessageFP(&collectComparison);
        const int rc =
            manager.compareFolders(folderId, QvUString(u"Sales"), resultFolder, QvUString(u"Sales"));
        setDeployMessageFP(nullptr);
        // The report's lines carry their own ends; each is indented under the step, and a kind's
        // list of objects longer than a few names is cut short with how many it leaves out.
        std::string shown;
        size_t listed = 0, unlisted = 0;
        auto closeList = [&] {
            if (unlisted != 0) shown += "... and " + std::to_string(unlisted) + " more\n        ";
            listed = unlisted = 0;
        };
        std::istringstream reportLines(g_compareReport);
        for (std::string line; std::getline(reportLines, line);) {
            if (line.rfind("CMP-", 0) != 0) {
                closeList();
            } else if (++listed > kNamesListed) {
                ++unlisted;
                continue;
            }
            shown += line + "\n        ";
        }
        closeList();
        while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\n')) shown.pop_back();
        std::printf("    %s: %s\n", label.c_str(), shown.c_str());
        if (rc != 0) return label + ": the comparison failed";
        // The paired objects' ids, old and new: expected to differ between repositories.
        size_t newIds = 0;
        for (const auto& [key, records] : original.compareScript().records)
            for (const objectInfo& record : records) {
                const unsigned now = manager.getNewId(idKindOf(record.objectType), record.objectId);
                if (now != 0 && now != record.objectId) {
                    if (++newIds <= kNamesListed)
                        std::printf("    %s: %s id %u -> %u (expected: ids are the new repository's)\n",
                                    label.c_str(), record.name.toUtf8().c_str(), record.objectId, now);
                }
            }
        if (newIds > kNamesListed)
            std::printf("    %s: ... and %zu more objects with new ids\n", label.c_str(),
                        newIds - kNamesListed);
        const RClientCompareObject& counts = manager.getOptions();
        std::printf("    %s: %d alike (%zu with new ids), %d missing on one side, %d changed\n",
                    label.c_str(), counts.matches, newIds, counts.notFound, counts.outdated);
        if (counts.notFound != 0 || counts.outdated != 0) return label + " differs from the original";
        // What the folder comparison leaves out must still be there by kind and name: sessions,
        // schedulers, worklets, workflows, and the repository's connections.
        std::set<std::pair<int64_t, std::string>> theirs;
        for (const Named& row : namedObjects(result)) theirs.insert({row.type, row.name});
        std::vector<std::string> found;
        std::string lost;
        for (const Named& row : namedObjects(original)) {
            if (!isTaskKind(row.type)) continue;
            if (theirs.count({row.type, row.name}) != 0)
                found.push_back(row.name);
            else
                lost += (lost.empty() ? "" : ", ") + row.name;
        }
        std::printf("    %s: by name, present: %s\n", label.c_str(), summarised(found).c_str());
        if (!lost.empty()) return label + " lacks " + lost;
        return compareContents(result, resultFolder, label);
    };
    run.step("compare the original with the two copies", [&]() -> StepResult {
        StepResult why;
        unsigned deployedFolder = 0;
        int found = 0;
        std::unique_ptr<TDeployTableAccess> access(deployed.getDeployTableAccess());
        if (access->findFolderByName(QvUString(u"Sales"), 0, QvUString(), deployedFolder, found) != 0 ||
            !found)
            return "the third repository has no folder Sales";
        for (auto [result, folder] :
             {std::pair{&imported, kFolderId}, std::pair{&deployed, deployedFolder}}) {
            if (result == &imported && skipImport) {
                std::printf("    Imported: not compared (--skip-import)\n");
                continue;
            }
            if (StepResult differs = compareWith(*result, folder); !differs.empty())
                why += (why.empty() ? "" : "; ") + differs;
        }
        return why;
    });

    // What the self-check reads: the comparison's outcome, whatever runs after it.
    const std::string compareWhy = run.lastWhy, comparePrinted = run.lastPrinted;

    // A versioned pair of repositories in memory: the sample's target checked in twice, labelled,
    // found again by a query of the label, and deployed with the mapping as a group of two into the
    // second, after the folder; the group's version arrives there with its fields.
    run.step("version, label, query and deploy a group", [&]() -> StepResult {
        TRefRepository source(u"Versioned"), target(u"Versioned target");
        for (auto [rep, id] : {std::pair{&source, 4u}, std::pair{&target, 5u}}) {
            if (StepResult why = openRepository(*rep, std::string(), id); !why.empty()) return why;
            if (rep->turnOnVersioning() != 0)
                return "turning versioning on: " + rep->getAppErrorStr().toUtf8();
            rep->deployData().useStore = 1;
        }
        SampleFolder sample;
        std::string why;
        if (buildSampleFolder(source, QvUString(u"Sales"), 0, sample, why) != 0) return why;
        source.setProjId(sample.folderId);
        TRepTarget* out = nullptr;
        TRepositObject* mapping = nullptr;
        for (TRepositObject* object : sample.made) {
            if (object->getDispName() == u"ORDERS_OUT") out = dynamic_cast<TRepTarget*>(object);
            if (object->getDispName() == u"m_orders") mapping = object;
        }
        if (out == nullptr || mapping == nullptr) return "the sample has no ORDERS_OUT or m_orders";
        const auto checkIn = [&source](std::initializer_list<TRepositObject*> objects) -> StepResult {
            RWTPtrOrderedVector<TRepositObject> list;
            for (TRepositObject* object : objects) list.append(object);
            if (source.multiCheckIn(list) != 0) return "check-in: " + source.getAppErrorStr().toUtf8();
            return {};
        };
        if (StepResult failed = checkIn({out, mapping}); !failed.empty()) return failed;
        const auto deploy = [&](int type, unsigned id) -> StepResult {
            g_deployReport.clear();
            setDeployMessageFP(&answerDeployment);
            TDeployManager manager;
            const int rc = manager.copyObject(9, 0, type, id, &source, &target, 0);
            setDeployMessageFP(nullptr);
            logMessages(run.number,
                        type == 1 ? "deployment of folder Sales into Versioned target"
                                  : "deployment of group release_group into Versioned target",
                        g_deployReport);
            if (rc != 0)
                return "the deployment ended with " + std::to_string(rc) + ": " +
                       manager.getAppErrMsg().toUtf8();
            return {};
        };
        if (StepResult failed = deploy(1, sample.folderId); !failed.empty()) return failed;
        // The second check-in: the target changed, as an editor holding its lock changes it.
        out->setLockFlags(TRepositObject::LK_WRITE);
        out->setModified(1);
        out->setDescription(u"sent with release_group");
        zostrstream saveLog;
        if (source.lastHeldCache() == nullptr ||
            source.lastHeldCache()->saveModifiedData(&saveLog, TSaveCacheData::SAVE_NON_INTERACTIVE) != 0)
            return "saving ORDERS_OUT: " + source.getError().toUtf8();
        if (StepResult failed = checkIn({out}); !failed.empty()) return failed;
        unsigned latest = 0;
        if (source.getLatestVersionNumber(sample.folderId, out->getObjectId(), 2, 0, latest, 0, 0, nullptr) !=
                0 ||
            latest != 2)
            return "ORDERS_OUT is not at version 2 after two check-ins";
        std::printf("    Versioned: ORDERS_OUT checked in twice, now version %u\n", latest);

        TRepLabel label;
        label.changeReposit(&source);
        label.setObjectName(u"release");
        if (source.insertLabel(&label) != 0) return "storing the label: " + source.getAppErrorStr().toUtf8();
        TRepVersionProps second;
        second.setObjectId(out->getObjectId());
        second.setObjectType(2);
        second.setSubjectId(sample.folderId);
        second.setVersionNumber(2);
        RWTPtrOrderedVector<TRepVersionProps> labelled;
        labelled.append(&second);
        RWTValOrderedVector<unsigned> numbers;
        RWTPtrOrderedVector<TRepApplyStatus>* failures = nullptr;
        const int applied = source.applyLabel(&label, u"release candidate", labelled, numbers, failures, 0);
        labelled.clear();
        if (applied != 0) return "labelling ORDERS_OUT: " + source.getAppErrorStr().toUtf8();

        TRepQuery query;
        query.changeReposit(&source);
        query.setObjectName(u"released");
        auto* byLabel = new TRepQueryParam;  // the query's
        byLabel->m_sequence = 1;
        byLabel->m_paramId = kRefQueryLabel;
        byLabel->m_operatorId = kRefQueryOperatorIs;
        auto* value = new QvUStringVector::Vector;
        value->append(u"release");
        byLabel->m_valueLists.append(new QvUStringVector(value, 1));
        query.insertQueryParam(byLabel);
        if (source.insertQuery(&query) != 0) return "storing the query: " + source.getAppErrorStr().toUtf8();
        RWTPtrOrderedVector<TRepVersionProps> results;
        const int ran = source.executeQuery(&query, results);
        const bool onlyThat = ran == 0 && results.entries() == 1 &&
                              results[0]->getObjectId() == out->getObjectId() &&
                              results[0]->getVersionNumber() == 2;
        results.clearAndDestroy();
        if (!onlyThat) return "the query by the label did not find ORDERS_OUT version 2 alone";
        std::printf("    Versioned: label release on ORDERS_OUT version 2, found by query released\n");

        TRepDeploymentGroup group;
        group.setObjectId(7);
        group.setObjectName(u"release_group");
        RWTPtrOrderedVector<TRepVersionProps> members;
        for (auto [object, version] :
             {std::pair{static_cast<TRepositObject*>(out), 2u}, std::pair{mapping, 1u}}) {
            auto* member = new TRepVersionProps;
            member->setObjectId(object->getObjectId());
            member->setObjectType(object->getObjectType());
            member->setSubjectId(sample.folderId);
            member->setVersionNumber(version);
            members.append(member);
        }
        const int grouped = source.storeDeploymentGroup(group, members);
        members.clearAndDestroy();
        if (grouped != 0) return "storing the group: " + source.getAppErrorStr().toUtf8();
        if (StepResult failed = deploy(20, group.getObjectId()); !failed.empty()) return failed;

        // The target's version 2 in the second repository, with as many fields as it was sent with.
        const auto count = [](TRefRepository& rep, const char* sql, std::vector<RefSqlValue> values) {
            int64_t n = -1;
            if (rep.store().exec(sql, values,
                                 [&n](const RefSqlRow& row) { n = std::get<int64_t>(row[0]); }) != 0)
                n = -1;
            return n;
        };
        const int64_t there = count(target,
                                    "SELECT MAX(OBJECT_ID) FROM OPB_VERSION_PROPS WHERE OBJECT_TYPE = 2 AND "
                                    "VERSION_NUMBER = 2 AND OBJECT_NAME = 'ORDERS_OUT'",
                                    {});
        const int64_t sent =
            count(source, "SELECT COUNT(*) FROM OPB_TARG_FLD WHERE TARGET_ID = ? AND VERSION_NUMBER = 2",
                  {int64_t{out->getObjectId()}});
        const int64_t arrived =
            there > 0 ? count(target,
                              "SELECT COUNT(*) FROM OPB_TARG_FLD WHERE TARGET_ID = ? AND VERSION_NUMBER = 2",
                              {there})
                      : -1;
        if (there <= 0) return "ORDERS_OUT version 2 did not arrive in Versioned target";
        if (sent <= 0 || arrived != sent)
            return "ORDERS_OUT version 2 arrived with " + std::to_string(arrived) + " of its " +
                   std::to_string(sent) + " fields";
        std::printf(
            "    Versioned target: group release_group brought ORDERS_OUT version 2 (target %lld) with "
            "its %lld fields\n",
            static_cast<long long>(there), static_cast<long long>(arrived));
        return {};
    });

    std::printf("roundtrip: %d of %d steps failed\n", run.failed, run.number);
    if (!loseRowOf.empty()) {
        // The deployment's check must fail, naming the table.
        const bool caught = deployWhy.find(loseRowOf) != std::string::npos;
        std::printf("roundtrip: lose-deployed-row: the deployment's check %s the row lost from %s\n",
                    caught ? "caught" : "did NOT catch", loseRowOf.c_str());
        return caught ? 0 : 1;
    }
    if (selfCheck) {
        // Only the comparison may fail, and it must name the dropped field.
        const bool caught =
            !droppedField.empty() && !compareWhy.empty() &&
            comparePrinted.find("field " + droppedField + " only in the original") != std::string::npos;
        std::printf("roundtrip: self-check: the comparison %s the field dropped from the imported copy\n",
                    caught ? "caught" : "did NOT catch");
        return caught && run.failed == 1 ? 0 : 1;
    }
    return run.failed == 0 ? 0 : 1;
}
