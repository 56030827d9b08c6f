// A folder exported from one repository and imported into another: each object comes back equal
// to its original, and importing the same document again with reuse changes nothing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "reposit/copy/implkup.h"
#include "reposit/copy/impobjs.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/export/expfeedback.h"
#include "reposit/export/expmgr.h"
#include "reposit/export/trevmgr.h"
#include "reposit/import/icachemanager.h"
#include "reposit/import/importmgr.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/timpplg.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/atskinst.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/xml/importplg.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/host/reffeedback.h"
#include "tests/host/samplefolder.h"
#include "tests/reposit/import/contentkit.h"
#include "tests/reposit/import/endtoendkit.h"
#include "tests/reposit/transformations/twcopy_kit.h"
#include "tests/reposit/xml/xmlhelp_host.h"

namespace e2e_test {

constexpr unsigned kE2eFolder = 12;
const QvUString kE2eDtdDir(TEST_DATA_DIR "/xml/endtoend");
const QvUString kSampleDtdDir(TEST_DATA_DIR "/xml/endtoend/sample");

// The original and its imported copy compared as the library compares two objects. A target's
// keywords count as alike by their texts in order: each names its owning target by id, which the
// import gives anew, so the copy's keywords are first given the original's owner.
bool importedIdentical(TRepositObject* original, TRepositObject* copy, int& compatible) {
    auto* mine = dynamic_cast<TRepTarget*>(original);
    auto* theirs = dynamic_cast<TRepTarget*>(copy);
    if (mine != nullptr && theirs != nullptr) {
        if (mine->fetchKeywords() != 0 || theirs->fetchKeywords() != 0) return false;
        const RWTPtrOrderedVector<TKeyWord>& ours = *mine->getKeywords();
        const RWTPtrOrderedVector<TKeyWord>& copied = *theirs->getKeywords();
        if (ours.entries() != copied.entries()) return false;
        for (size_t i = 0; i < ours.entries(); ++i) {
            if (!ours[i]->getText().equalsIgnoreCase(copied[i]->getText())) return false;
            copied[i]->setTargetId(ours[i]->getTargetId());
        }
    }
    return original->isIdentical(copy, compatible) != 0;
}

// Exports the objects, each with what it uses, into one document.
void exportObjects(TRefRepository& from, const std::vector<TRepositObject*>& made, const std::string& path) {
    TExportConfig config;
    config.setDefaultOptions();
    TExportManager manager(&from, &config, nullptr, nullptr);
    ASSERT_EQ(manager.initialize(1, QvUString(path.c_str()), QvUString(), nullptr), 0);
    RWTValOrderedVector<TRepositObject*> objects;
    for (TRepositObject* object : made) objects.append(object);
    manager.addToExport(objects);
    ASSERT_EQ(manager.performExport(), 0);
}

// One lookup and import of the whole document into folder "Sales" of `into`: the import's result,
// its log beside.
int importDocument(TRefRepository& into, unsigned folderId, const std::string& path, const QvUString& dtdDir,
                   uint32_t moreOptions, std::string& log, uint32_t conflictRule,
                   zostrstream* stream = nullptr, unsigned* errorBits = nullptr,
                   std::vector<TImportManager::TRefusedObject>* refused = nullptr) {
    zostrstream own;
    zostrstream& messages = stream != nullptr ? *stream : own;
    // The objects go through the destination folder's cache, as an editor's would; it outlives
    // the manager that borrows it.
    TFolderCacheManager target(&into, folderId, 0);
    if (target.connect() != 0) return -1;
    TImportManager manager(QvUString(path.c_str()), dtdDir);
    manager.setTargetReposit(&into);
    manager.setTargetCacheMgr(&target);
    manager.setMessageStream(&messages);
    // Unattended, each folder saved once its objects are copied.
    manager.setImportMode(TCopyObjects::RunUnattended);
    manager.setImportOptions(TImportManager::eSaveEachBatch);
    if (moreOptions != 0) manager.setImportOptions(moreOptions);
    TImportObjects selection;
    int result = manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), &selection, nullptr);
    if (result == 0) {
        // The folder goes to the folder of the same name in the second repository.
        selection.setFolderAssoc(u"Original", u"Imported", u"Sales", u"Sales");
        selection.markSelectAll();
        if (conflictRule != 0) selection.applyDefaultConflict(conflictRule);
        result = manager.doImport(&selection);
    }
    if (errorBits != nullptr) *errorBits = manager.getError();
    if (refused != nullptr) *refused = manager.getRefusedObjects();
    log = messages.str().toUtf8();
    return result;
}

std::string tempPath(const std::string& leaf) {
    return (std::filesystem::temp_directory_path() / ("e2e_" + std::to_string(::getpid()) + "_" + leaf))
        .string();
}

// Two reference repositories over SQLite files of their own, named by a prefix, and the document
// that travels between them; what they leave behind is removed at the end.
struct TwoRepositories {
    RefCallbackScope callbacks;
    NRTS registry;
    TRefRepository original{u"Original"};
    TRefRepository imported{u"Imported"};
    const std::string prefix;
    const std::string xmlPath;

    // The export asks which kind of client it serves: 1 writes designer objects, 6 also sessions
    // and workflows.
    TwoRepositories(const std::string& filePrefix, int clientKind)
        : prefix(filePrefix), xmlPath(tempPath(filePrefix + ".xml")) {
        RefMessageRecorder::setClientKind(clientKind);
    }
    ~TwoRepositories() {
        std::remove(xmlPath.c_str());
        std::remove(tempPath(prefix + "-original.db").c_str());
        std::remove(tempPath(prefix + "-imported.db").c_str());
        for (const std::string& path : ownFiles) std::remove(path.c_str());
        RefMessageRecorder::reset();
    }

    void openBoth() {
        ASSERT_EQ(original.openFresh(tempPath(prefix + "-original.db"), 1, &registry), 0);
        ASSERT_EQ(imported.openFresh(tempPath(prefix + "-imported.db"), 2, &registry), 0);
    }
    // A further file of the run's own, removed with the run.
    std::string ownFile(const std::string& leaf) {
        ownFiles.push_back(tempPath(prefix + "-" + leaf));
        return ownFiles.back();
    }
    // Opens a further repository (id 3) over a file of the run's own; the repository goes first.
    void openAnother(TRefRepository& repository, const std::string& leaf) {
        ASSERT_EQ(repository.openFresh(ownFile(leaf), 3, &registry), 0);
    }

  private:
    std::vector<std::string> ownFiles;
};

// The original folder "Sales" with two sources, a target and a reusable transformation, saved; the same
// folder, empty, in the second repository.
struct EndToEnd : TwoRepositories {
    std::unique_ptr<TFolderCacheManager> cache;
    std::vector<TRepositObject*> made;

    EndToEnd() : TwoRepositories("folder", 1) {}

    // The objects are saved unless andSave is false; then they wait in the cache.
    void build(bool andSave = true) {
        ASSERT_NO_FATAL_FAILURE(openBoth());
        for (TRefRepository* host : {&original, &imported}) {
            TRepFolder folder;
            folder.setFolderId(kE2eFolder);
            folder.setFolderName(u"Sales");
            ASSERT_EQ(host->insertFolder(&folder), 0);
            host->setProjId(kE2eFolder);
        }
        cache = std::make_unique<TFolderCacheManager>(&original, kE2eFolder, 0);
        ASSERT_EQ(cache->connect(), 0);
        addSource(u"ORDERS_DB", u"ORDERS", 1, u"NUMBER(p) UNSIGNED");
        addSource(u"OrdersFile", u"ORDERS_FILE", 2, u"STRING");
        std::unique_ptr<TRepTarget> target(new TRepTarget);
        target->changeReposit(&original);
        target->setName(u"ORDERS_OUT");
        ASSERT_EQ(target->changeDbType(1), 1);
        TTableField* field = nullptr;
        ASSERT_EQ(target->iCreateFieldAt(u"ORDER_ID", u"NUMBER(p) UNSIGNED", 10, 0, -1, field), 0);
        target->setNew(1);
        ASSERT_EQ(cache->addTarget(target.get()), TFolderCacheManager::kAddHeld);
        made.push_back(target.release());
        auto widget = std::make_unique<TRepWidget>(u"EXP_TOTAL", 0, twkit::kExpression, 1);
        widget->changeReposit(&original);
        widget->setAttributes();  // its kind's attributes with their defaults, as an editor's has them
        ASSERT_EQ(twkit::addCopyPort(*widget, 1, u"ORDER_ID", 1)->iSetDataType(u"integer", 10, 0), 0);
        ASSERT_EQ(twkit::addCopyPort(*widget, 2, u"TOTAL", 2, 2)->iSetDataType(u"decimal", 12, 2), 0);
        widget->setHighestFieldId();
        // Its ids and folder, as an editor's new transformation has them once its first port is
        // made (a target's field does the same for its target).
        ASSERT_EQ(widget->assignIds(cache.get()), 0);
        widget->setNew(1);
        ASSERT_EQ(cache->addWidget(widget.get()), TFolderCacheManager::kAddHeld);
        made.push_back(widget.release());
        if (!andSave) return;
        zostrstream log;
        ASSERT_EQ(cache->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
            << log.str().toUtf8();
    }
    void addSource(const QvUChar* dbdName, const QvUChar* name, uint32_t dbType, const QvUChar* type) {
        std::unique_ptr<TRepDBD> dbd(new TRepDBD);
        dbd->changeReposit(&original);
        dbd->setName(dbdName);
        dbd->setDbType(dbType, 0);
        auto* source = new TRepSource;
        source->changeReposit(&original);
        dbd->setSource(source);  // the definition owns its source
        // Named as an editor names it: the physical name follows the name.
        ASSERT_EQ(source->iSetName(name, cache.get(), 0), 0);
        TTableField* field = nullptr;
        ASSERT_EQ(source->iCreateFieldAt(u"ORDER_ID", type, 10, 0, -1, field), 0);
        source->setNew(1);
        ASSERT_EQ(cache->addDbd(dbd.get()), TFolderCacheManager::kAddHeld);
        dbd.release();
        made.push_back(source);
    }

    void exportFolder() { exportObjects(original, made, xmlPath); }

    // One lookup and import of the whole document: the import's result, its log beside.
    int importAll(std::string& log, uint32_t conflictRule = 0) {
        return importDocument(imported, kE2eFolder, xmlPath, kE2eDtdDir, 0, log, conflictRule);
    }

    // The imported counterpart of an original, fetched afresh from the second repository.
    TRepositObject* counterpart(TFolderCacheManager& in, TRepositObject* object) {
        if (auto* source = dynamic_cast<TRepSource*>(object)) {
            const unsigned id = in.getSourceId(source->getName(), source->getDBD()->getName(), 0);
            return id == 0 ? nullptr : in.getSource(id, 0, 0, 0, 1, 1);
        }
        if (auto* target = dynamic_cast<TRepTarget*>(object)) {
            const unsigned id = in.getTargetId(target->getName(), 0);
            return id == 0 ? nullptr : in.getTarget(id, 0, 0, 0, 1, 1);
        }
        if (auto* widget = dynamic_cast<TRepWidget*>(object)) {
            const unsigned id = in.getWidgetId(widget->getName(), widget->getObjectType(), 0);
            return id == 0 ? nullptr : in.getWidget(id, 0, 0, 0, 1, 1);
        }
        return nullptr;
    }
};

// What the lookup pass alone finds in a document of one folder.
struct LookedUp {
    std::string folder;
    std::string repository;
    std::set<std::string> names;  // of the folder's objects
};

// The lookup of the document into `into`, validated against the document type in dtdDir.
void lookUp(TRefRepository& into, const std::string& path, const QvUString& dtdDir, LookedUp& out) {
    zostrstream messages;
    TImportManager manager(QvUString(path.c_str()), dtdDir);
    manager.setTargetReposit(&into);
    manager.setMessageStream(&messages);
    ASSERT_EQ(manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), nullptr, nullptr), 0)
        << messages.str().toUtf8();
    RWTPtrOrderedVector<TLookupFolder>* folders = manager.getLkupFldrList();
    ASSERT_NE(folders, nullptr);
    ASSERT_EQ(folders->entries(), 1u);
    TLookupFolder* folder = (*folders)[0];
    out.folder = folder->getName().toUtf8();
    out.repository = folder->getRepositoryName().toUtf8();
    RWTPtrOrderedVector<TRepositObject> objects(16);
    folder->getObjects(objects);
    for (TRepositObject* object : objects)
        if (auto* entry = dynamic_cast<TLookupObject*>(object)) out.names.insert(entry->getName().toUtf8());
}

// The exported document of the folder passes its lookup in the second repository with every
// object the export wrote.
TEST(ImportEndToEnd, TheExportedFolderIsLookedUpWithEachObjectItWrote) {
    EndToEnd run;
    ASSERT_NO_FATAL_FAILURE(run.build());
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    LookedUp found;
    ASSERT_NO_FATAL_FAILURE(lookUp(run.imported, run.xmlPath, kE2eDtdDir, found));
    EXPECT_EQ(found.folder, "Sales");
    EXPECT_EQ(found.repository, "Original");
    for (const char* name : {"ORDERS", "ORDERS_FILE", "ORDERS_OUT", "EXP_TOTAL"})
        EXPECT_EQ(found.names.count(name), 1u) << name;
}

// Every object of the folder arrives in the second repository equal to its original, with no
// misuse reported on the way.
TEST(ImportEndToEnd, AnExportedFolderImportsEqualToItsOriginal) {
    RefAssertScope assertions;
    EndToEnd run;
    ASSERT_NO_FATAL_FAILURE(run.build());
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    std::string log;
    ASSERT_EQ(run.importAll(log), 0) << log;
    // The sites of any misuse reports go with the log, to say where an import went wrong.
    for (const RefAssertReport& r : assertions.reports()) log += r.file + ":" + std::to_string(r.line) + "\n";
    TFolderCacheManager in(&run.imported, kE2eFolder, 0);
    ASSERT_EQ(in.connect(), 0);
    for (TRepositObject* original : run.made) {
        SCOPED_TRACE(original->getDispName().toUtf8());
        TRepositObject* copy = run.counterpart(in, original);
        ASSERT_NE(copy, nullptr) << log;
        EXPECT_NE(copy->getRepository(), original->getRepository());
        int compatible = 0;
        EXPECT_TRUE(importedIdentical(original, copy, compatible));
    }
    EXPECT_EQ(assertions.count(), 0u);
}

// Importing the same document again, with every conflict resolved by reusing what is there,
// writes nothing: the second repository's rows stay as the first import left them.
TEST(ImportEndToEnd, ASecondImportWithReuseChangesNothing) {
    RefAssertScope assertions;
    EndToEnd run;
    ASSERT_NO_FATAL_FAILURE(run.build());
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    std::string log;
    ASSERT_EQ(run.importAll(log), 0) << log;
    const std::string before = e2e::snapshot(run.imported);
    ASSERT_NE(before.find("ORDERS_OUT"), std::string::npos) << before;
    constexpr uint32_t kReuse = TCopyConflict::Reuse;
    ASSERT_EQ(run.importAll(log, kReuse), 0) << log;
    EXPECT_EQ(e2e::snapshot(run.imported), before) << log;
    EXPECT_EQ(assertions.count(), 0u);
}

// The library's own message texts for as long as it lives, where the test program shows numbers.
struct LibraryTexts {
    int previous = qvUseDefaultMsgTexts(1);
    LibraryTexts() = default;
    LibraryTexts(const LibraryTexts&) = delete;
    LibraryTexts& operator=(const LibraryTexts&) = delete;
    ~LibraryTexts() { qvUseDefaultMsgTexts(previous); }
};

// One lookup and import of the whole document into `into`, every object selected, saved as each
// folder's batch is copied; the selection sends the folder "Sales" to destFolder, or, with
// destFolder null, names no destination. The import's result, its log beside.
int importSelected(TRefRepository& into, const std::string& path, const QvUChar* destFolder, std::string& log,
                   std::vector<TImportManager::TRefusedObject>* refused = nullptr) {
    zostrstream messages;
    TImportManager manager(QvUString(path.c_str()), kE2eDtdDir);
    manager.setTargetReposit(&into);
    manager.setMessageStream(&messages);
    manager.setImportMode(TCopyObjects::RunUnattended);
    manager.setImportOptions(TImportManager::eSaveEachBatch);
    TImportObjects selection;
    int result = manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), &selection, nullptr);
    if (result == 0) {
        if (destFolder != nullptr)
            selection.setFolderAssoc(u"Original", into.getRepName(), u"Sales", destFolder);
        selection.markSelectAll();
        result = manager.doImport(&selection);
    }
    if (refused != nullptr) *refused = manager.getRefusedObjects();
    log = messages.str().toUtf8();
    return result;
}

// The rows the folder's objects left in a repository, by name: empty when none arrived.
std::set<std::string> objectNames(TRefRepository& host) {
    std::set<std::string> names;
    host.store().exec("SELECT NAME FROM REF_OBJECT_NAME", {},
                      [&names](const RefSqlRow& row) { names.insert(std::get<std::string>(row[0])); });
    return names;
}

// A repository whose host never built its tree of object kinds can create none of the document's
// objects: each one is refused and listed with the message that says so, the import fails, and
// nothing is written.
TEST(ImportEndToEnd, WithoutTheObjectTreeEachObjectIsRefusedAndTheImportFailsWritingNothing) {
    LibraryTexts texts;
    EndToEnd run;
    ASSERT_NO_FATAL_FAILURE(run.build());
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    run.imported.clearObjectTree();
    const std::string before = e2e::snapshot(run.imported);
    std::string log;
    unsigned errorBits = 0;
    std::vector<TImportManager::TRefusedObject> refused;
    const int result = importDocument(run.imported, kE2eFolder, run.xmlPath, kE2eDtdDir, 0, log, 0, nullptr,
                                      &errorBits, &refused);
    EXPECT_EQ(result, -1) << log;
    EXPECT_NE(errorBits & TImportManager::ePassFailed, 0u);
    std::set<std::string> names;
    for (const TImportManager::TRefusedObject& object : refused) {
        names.insert(object.name.toUtf8());
        EXPECT_NE(object.message.toUtf8().find("Cannot create"), std::string::npos)
            << object.message.toUtf8();
        EXPECT_NE(object.message.toUtf8().find(object.name.toUtf8()), std::string::npos)
            << object.message.toUtf8();
    }
    EXPECT_EQ(names, (std::set<std::string>{"ORDERS", "ORDERS_FILE", "ORDERS_OUT", "EXP_TOTAL"})) << log;
    EXPECT_EQ(e2e::snapshot(run.imported), before) << log;
}

// A save into a repository without its tree of object kinds fails, saying why, before it writes
// anything, instead of reporting misuse and answering as if it had saved.
TEST(ImportEndToEnd, ASaveWithoutTheObjectTreeFailsWithAMessageAndWritesNothing) {
    LibraryTexts texts;
    RefAssertScope assertions;
    EndToEnd run;
    ASSERT_NO_FATAL_FAILURE(run.build(false));
    run.original.clearObjectTree();
    const std::string before = e2e::snapshot(run.original);
    zostrstream log;
    EXPECT_EQ(run.cache->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), -1);
    const std::string said = log.str().toUtf8() + "\n" + run.original.getError().toUtf8();
    EXPECT_NE(said.find("initObjectTree"), std::string::npos) << said;
    EXPECT_EQ(e2e::snapshot(run.original), before) << said;
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites() << said;
}

// A folder association that names a folder the target repository lacks fails the import before
// anything is written, naming the folder; the objects do not land in another folder.
TEST(ImportEndToEnd, AnAssociationToAFolderTheTargetLacksFailsBeforeWritingAndNamesIt) {
    LibraryTexts texts;
    RefAssertScope assertions;
    EndToEnd run;
    ASSERT_NO_FATAL_FAILURE(run.build());
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    const std::string before = e2e::snapshot(run.imported);
    std::string log;
    EXPECT_EQ(importSelected(run.imported, run.xmlPath, u"Other", log), -1) << log;
    EXPECT_NE(log.find("Repository Imported has no folder Other"), std::string::npos) << log;
    EXPECT_EQ(objectNames(run.imported).count("ORDERS_OUT"), 0u) << log;
    EXPECT_EQ(e2e::snapshot(run.imported), before) << log;
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// A document whose folder the target repository lacks, imported with no folder association into a
// repository of the exporting one's name, fails at once with the message that names the folder,
// reporting no misuse on the way and writing nothing.
TEST(ImportEndToEnd, AFolderTheTargetLacksWithoutAnAssociationFailsAtOnceWithItsMessage) {
    LibraryTexts texts;
    RefAssertScope assertions;
    EndToEnd run;
    ASSERT_NO_FATAL_FAILURE(run.build());
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    TRefRepository bare(u"Original");
    ASSERT_NO_FATAL_FAILURE(run.openAnother(bare, "bare.db"));
    const std::string before = e2e::snapshot(bare);
    std::string log;
    EXPECT_EQ(importSelected(bare, run.xmlPath, nullptr, log), -1) << log;
    EXPECT_NE(log.find("Repository Original has no folder Sales"), std::string::npos) << log;
    EXPECT_EQ(e2e::snapshot(bare), before) << log;
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites() << log;
}

// The host's sample folder, from its sources to its mapping (the mapplet and the mapping's
// instances and links with them), exported from one repository and imported into a second.
struct SampleEndToEnd : TwoRepositories {
    SampleFolder sample;
    std::vector<TRepositObject*> made;

    // The whole folder: its session configuration, session, scheduler, worklet and workflow too,
    // exported by a client that writes them.
    const bool whole;
    // Whether the second repository is set up before the import, as an administrator would.
    bool prepared = true;

    explicit SampleEndToEnd(bool wholeFolder = false, const std::string& filePrefix = "sample")
        : TwoRepositories(filePrefix, wholeFolder ? 6 : 1), whole(wholeFolder) {}

    void build() {
        ASSERT_NO_FATAL_FAILURE(openBoth());
        std::string why;
        ASSERT_EQ(buildSampleFolder(original, QvUString(u"Sales"), 0, sample, why), 0) << why;
        TRepFolder folder;
        folder.setFolderId(sample.folderId);
        folder.setFolderName(u"Sales");
        ASSERT_EQ(imported.insertFolder(&folder), 0);
        // The folder's definitions, transformations, mapplet and mapping, and for the whole folder
        // the rest but the connection, which belongs to the repository.
        for (TRepositObject* object : sample.made)
            if (whole ? dynamic_cast<TRepConnection*>(object) == nullptr
                      : dynamic_cast<TRepSource*>(object) != nullptr ||
                            dynamic_cast<TRepTarget*>(object) != nullptr ||
                            dynamic_cast<TRepWidget*>(object) != nullptr ||
                            dynamic_cast<TLoaderMapping*>(object) != nullptr)
                made.push_back(object);
        ASSERT_EQ(made.size(), whole ? 13u : 8u);
        if (whole && prepared) ASSERT_NO_FATAL_FAILURE(prepareTarget());
        // An editor's source reads the table of its own name; the sample's are built without one,
        // and the import gives each the physical name an editor would have.
        for (TRepositObject* object : made)
            if (auto* source = dynamic_cast<TRepSource*>(object);
                source != nullptr && source->m_physicalName.isEmpty())
                source->m_physicalName = source->getName();
    }

    // A repository has its connections and its folder's default session configuration before
    // anything is imported into it; the session finds the one by name and starts from the other.
    void prepareTarget() {
        std::string why;
        ASSERT_EQ(prepareSampleImportTarget(imported, sample.folderId, why), 0) << why;
    }

    void exportFolder() { exportObjects(original, made, xmlPath); }
    // Exports the folder with one text of the document changed to another.
    void exportChanged(const char* from, const char* to) { exportChanged({{from, to}}); }

    // Each change replaces the first occurrence of its text.
    void exportChanged(std::initializer_list<std::pair<const char*, const char*>> changes) {
        ASSERT_NO_FATAL_FAILURE(exportFolder());
        std::string text;
        {
            std::ifstream in(xmlPath, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        for (const auto& [from, to] : changes) {
            const size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, std::strlen(from), to);
        }
        std::ofstream(xmlPath, std::ios::binary | std::ios::trunc) << text;
    }

    int importAll(std::string& log, uint32_t conflictRule = 0, unsigned* errorBits = nullptr,
                  std::vector<TImportManager::TRefusedObject>* refused = nullptr) {
        // A session reads its mapping with the mapplets expanded, as it was written.
        return importDocument(imported, sample.folderId, xmlPath, kSampleDtdDir,
                              whole ? TImportManager::eExpandMappingsInMemory : 0, log, conflictRule, nullptr,
                              errorBits, refused);
    }

    // A mapping's instances and links as text, ids aside: what a mapping's own identity
    // comparison leaves out.
    static std::string shape(const TLoaderMapping& mapping) {
        std::vector<std::string> lines;
        for (TWidgetInstance* instance : mapping.getWidgetInstances()) {
            if (instance == nullptr || instance->isDeleted()) continue;
            const TRepTable* definition = instance->getWidget();
            lines.push_back("instance " + instance->getInstanceName().toUtf8() + " " +
                            std::to_string(instance->getWidgetType()) + " of " +
                            (definition != nullptr ? definition->getDispName().toUtf8() : "?"));
            if (instance->getDependencies() == nullptr) continue;
            for (TWidgetDependency* link : *instance->getDependencies()) {
                if (link == nullptr || link->m_fromInstanceId != instance->getObjectId()) continue;
                const TWidgetInstance* to =
                    link->getPeer() != nullptr ? link->getPeer()->getParent() : nullptr;
                lines.push_back(
                    "link " + instance->getInstanceName().toUtf8() + "." +
                    (link->getFromField() != nullptr ? link->getFromField()->getDispName().toUtf8() : "?") +
                    " -> " + (to != nullptr ? to->getInstanceName().toUtf8() : "?") + "." +
                    (link->getToField() != nullptr ? link->getToField()->getDispName().toUtf8() : "?"));
            }
        }
        std::sort(lines.begin(), lines.end());
        std::string out;
        for (const std::string& line : lines) out += line + "\n";
        return out;
    }

    // The imported counterpart of an original, fetched afresh from the second repository.
    static TRepositObject* counterpart(TFolderCacheManager& in, TRepositObject* object) {
        if (auto* source = dynamic_cast<TRepSource*>(object)) {
            const unsigned id = in.getSourceId(source->getName(), source->getDBD()->getName(), 0);
            return id == 0 ? nullptr : in.getSource(id, 0, 0, 0, 1, 1);
        }
        if (auto* target = dynamic_cast<TRepTarget*>(object)) {
            const unsigned id = in.getTargetId(target->getName(), 0);
            return id == 0 ? nullptr : in.getTarget(id, 0, 0, 0, 1, 1);
        }
        if (auto* mapplet = dynamic_cast<TMappletWidget*>(object)) {
            const unsigned id = in.getMappletId(mapplet->getName(), 0, 0);
            return id == 0 ? nullptr : in.getMapplet(id, 0, 0, 0, 1, 1);
        }
        if (auto* widget = dynamic_cast<TRepWidget*>(object)) {
            const unsigned id = in.getWidgetId(widget->getName(), widget->getObjectType(), 0);
            return id == 0 ? nullptr : in.getWidget(id, 0, 0, 0, 1, 1);
        }
        if (auto* mapping = dynamic_cast<TLoaderMapping*>(object)) {
            const unsigned id = in.getMappingId(mapping->getMappingName(), 0, 0);
            return id == 0 ? nullptr : in.getMapping(id, 0, 0, 0, 1, 1);
        }
        if (auto* config = dynamic_cast<TSessionConfig*>(object)) {
            const unsigned id = in.getSessCfgId(config->getName(), 0);
            return id == 0 ? nullptr : in.getSessCfg(id, 0, 0, 0, 1, 1);
        }
        if (auto* scheduler = dynamic_cast<TRepScheduler*>(object)) {
            const unsigned id = in.getSchedulerId(scheduler->getDispName(), 0);
            return id == 0 ? nullptr : in.getScheduler(id, 0, 0, 0, 1, 1);
        }
        if (auto* flow = dynamic_cast<TWorkflow*>(object)) {
            if (flow->getObjectType() == 70) {
                const unsigned id = in.getTaskId(flow->getDispName(), 70, 0);
                return id == 0 ? nullptr : in.getWorklet(id, 0, 0, 0, 1, 1, 1);
            }
            const unsigned id = in.getWorkflowId(flow->getDispName(), 0);
            return id == 0 ? nullptr : in.getWorkflow(id, 0, 0, 0, 1, 1, 1);
        }
        if (auto* task = dynamic_cast<TRepTask*>(object)) {
            const unsigned id = in.getTaskId(task->getDispName(), task->getObjectType(), 0);
            return id == 0 ? nullptr : in.getTask(id, 0, 0, 0, 1, 1, 1);
        }
        return nullptr;
    }

    // What a workflow or worklet runs and when, ids aside: its scheduler and each instance with
    // the task it runs.
    static std::string flowShape(const TWorkflow& flow) {
        std::string out =
            "scheduler " +
            (flow.m_scheduler != nullptr ? flow.m_scheduler->getDispName().toUtf8() : std::string("none"));
        for (const TTaskInstance* instance : flow.getTaskInstances())
            if (instance != nullptr)
                out += "; " + instance->getDispName().toUtf8() + " runs " +
                       (instance->getTask() != nullptr ? instance->getTask()->getDispName().toUtf8() : "?");
        return out;
    }
};

// The sample folder's sources, target, reusable expression, mapplet and mapping each arrive in
// the second repository equal to their originals, the mapplet and the mapping with the same
// instances and links, and nothing is reported as misuse on the way.
void sampleImportsEqualToItsOriginal(bool whole) {
    RefAssertScope assertions;
    SampleEndToEnd run(whole);
    ASSERT_NO_FATAL_FAILURE(run.build());
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    std::string log;
    ASSERT_EQ(run.importAll(log), 0) << log << assertions.sites();
    TFolderCacheManager in(&run.imported, run.sample.folderId, 0);
    // A session opens over its mapping with the mapplets expanded, while the mapping itself is
    // compared as stored: this cache holds the one and expands it for the other.
    in.setExpandMappingsInMemory(whole ? 1 : 0);
    ASSERT_EQ(in.connect(), 0);
    // Look-ups by name ask the repository about its current folder.
    TAutoSetResetSubjectId folder(&run.imported, run.sample.folderId);
    for (TRepositObject* original : run.made) {
        SCOPED_TRACE(original->getDispName().toUtf8());
        TRepositObject* copy = SampleEndToEnd::counterpart(in, original);
        EXPECT_NE(copy, nullptr) << assertions.sites();
        if (copy == nullptr) continue;
        EXPECT_NE(copy->getRepository(), original->getRepository());
        int compatible = 0;
        // A workflow's own comparison also asks that both live in one repository, and the copy
        // lives in the other: like its ids, that is the import's to change, so a workflow or
        // worklet is compared by its task part (kind, reusable flag, name, description, attributes).
        auto* flow = dynamic_cast<TWorkflow*>(original);
        const int same = flow != nullptr ? flow->TRepTask::isIdentical(copy, compatible)
                                         : importedIdentical(original, copy, compatible);
        // A mapping's own comparison only says, through its flag, that two mappings compare; its
        // instances and links are compared below.
        if (dynamic_cast<TLoaderMapping*>(original) != nullptr)
            EXPECT_EQ(compatible, 1);
        else
            EXPECT_TRUE(same);
        if (flow != nullptr) {
            auto* theirs = dynamic_cast<TWorkflow*>(copy);
            ASSERT_NE(theirs, nullptr);
            EXPECT_EQ(SampleEndToEnd::flowShape(*theirs), SampleEndToEnd::flowShape(*flow));
        }
        const TLoaderMapping* mine = dynamic_cast<TLoaderMapping*>(original);
        const TLoaderMapping* theirs = dynamic_cast<TLoaderMapping*>(copy);
        if (auto* mapplet = dynamic_cast<TMappletWidget*>(original)) {
            mine = mapplet->getMapping();
            auto* other = dynamic_cast<TMappletWidget*>(copy);
            ASSERT_NE(other, nullptr);
            theirs = other->getMapping();
        }
        if (mine != nullptr) {
            ASSERT_NE(theirs, nullptr);
            EXPECT_FALSE(SampleEndToEnd::shape(*mine).empty());
            EXPECT_EQ(SampleEndToEnd::shape(*theirs), SampleEndToEnd::shape(*mine));
        }
    }
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

TEST(ImportEndToEnd, TheSampleFolderWithItsMappletAndMappingImportsEqualToItsOriginal) {
    sampleImportsEqualToItsOriginal(false);
}

// The whole folder, with its session configuration, session, scheduler, worklet and workflow,
// arrives the same way: what a workflow or worklet runs is written, and read, before it.
TEST(ImportEndToEnd, TheWholeSampleFolderImportsEqualToItsOriginal) {
    sampleImportsEqualToItsOriginal(true);
}

// Importing the sample folder's document again, every conflict resolved by reuse, writes nothing.
void secondSampleImportChangesNothing(bool whole) {
    RefAssertScope assertions;
    SampleEndToEnd run(whole);
    ASSERT_NO_FATAL_FAILURE(run.build());
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    std::string log;
    ASSERT_EQ(run.importAll(log), 0) << log;
    const std::string before = e2e::snapshot(run.imported);
    ASSERT_NE(before.find("MPLT_CLEAN"), std::string::npos) << before;
    ASSERT_NE(before.find("m_orders"), std::string::npos) << before;
    if (whole) {
        ASSERT_NE(before.find("s_m_orders"), std::string::npos) << before;
        ASSERT_NE(before.find("wf_orders"), std::string::npos) << before;
    }
    ASSERT_EQ(run.importAll(log, TCopyConflict::Reuse), 0) << log;
    EXPECT_EQ(e2e::snapshot(run.imported), before) << log;
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

TEST(ImportEndToEnd, ASecondImportOfTheSampleFolderWithReuseChangesNothing) {
    secondSampleImportChangesNothing(false);
}

TEST(ImportEndToEnd, ASecondImportOfTheWholeSampleFolderWithReuseChangesNothing) {
    secondSampleImportChangesNothing(true);
}

std::string sampleDifferences(const SampleEndToEnd& run, TRefRepository& into);

// A second import of the whole folder with Replace: the mapping the session opened expanded is
// replaced, its stale expansion released first and the sessions re-merged afterwards, with no
// misuse reported and nothing leaked (the sanitizer of the test run watches the last).
TEST(ImportEndToEnd, ASecondImportOfTheWholeSampleFolderWithReplaceReleasesTheOldExpansion) {
    RefAssertScope assertions;
    SampleEndToEnd run(true);
    ASSERT_NO_FATAL_FAILURE(run.build());
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    std::string log;
    ASSERT_EQ(run.importAll(log), 0) << log;
    ASSERT_EQ(assertions.count(), 0u) << assertions.sites();
    EXPECT_EQ(run.importAll(log, TCopyConflict::Replace), 0) << log;
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    EXPECT_EQ(sampleDifferences(run, run.imported), "") << log;
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// ---- Replace and Rename: a second import of the sample folder ----

// The copy of an original held in `in` under `name`: a renamed copy answers to its own name.
TRepositObject* counterpartNamed(TFolderCacheManager& in, TRepositObject* object, const QvUString& name) {
    unsigned id = 0;
    if (auto* source = dynamic_cast<TRepSource*>(object)) {
        id = in.getSourceId(name, source->getDBD()->getName(), 0);
        return id == 0 ? nullptr : in.getSource(id, 0, 0, 0, 1, 1);
    }
    if (dynamic_cast<TRepTarget*>(object) != nullptr) {
        id = in.getTargetId(name, 0);
        return id == 0 ? nullptr : in.getTarget(id, 0, 0, 0, 1, 1);
    }
    if (dynamic_cast<TMappletWidget*>(object) != nullptr) {
        id = in.getMappletId(name, 0, 0);
        return id == 0 ? nullptr : in.getMapplet(id, 0, 0, 0, 1, 1);
    }
    if (auto* widget = dynamic_cast<TRepWidget*>(object)) {
        id = in.getWidgetId(name, widget->getObjectType(), 0);
        return id == 0 ? nullptr : in.getWidget(id, 0, 0, 0, 1, 1);
    }
    if (dynamic_cast<TLoaderMapping*>(object) != nullptr) {
        id = in.getMappingId(name, 0, 0);
        return id == 0 ? nullptr : in.getMapping(id, 0, 0, 0, 1, 1);
    }
    return nullptr;
}

QvUString nameOf(TRepositObject* object) {
    if (auto* mapping = dynamic_cast<TLoaderMapping*>(object)) return mapping->getMappingName();
    return object->getDispName();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// The names the second repository's folder holds, each with its kind.
std::set<std::string> storedNames(TRefRepository& host) {
    std::set<std::string> names;
    host.store().exec("SELECT OBJECT_TYPE, NAME FROM REF_OBJECT_NAME", {}, [&names](const RefSqlRow& row) {
        names.insert(std::to_string(std::get<int64_t>(row[0])) + " " + std::get<std::string>(row[1]));
    });
    return names;
}

// What the content comparers find between each original and its copy under the original's own
// name (or, with `suffix`, under that name and the suffix), one line per difference; the copies'
// ids go to `ids` when given.
std::string sampleContentDifferences(SampleEndToEnd& run, const std::string& suffix,
                                     std::vector<unsigned>* ids = nullptr) {
    TFolderCacheManager in(&run.imported, run.sample.folderId, 0);
    if (in.connect() != 0) return "the folder cannot be opened\n";
    TAutoSetResetSubjectId folder(&run.imported, run.sample.folderId);
    std::string out;
    for (TRepositObject* original : run.made) {
        // A whole folder's session configuration, tasks and flows are sampleDifferences' to compare.
        if (dynamic_cast<TRepTable*>(original) == nullptr &&
            dynamic_cast<TLoaderMapping*>(original) == nullptr)
            continue;
        const QvUString name((nameOf(original).toUtf8() + suffix).c_str());
        TRepositObject* copy = counterpartNamed(in, original, name);
        if (ids != nullptr) ids->push_back(copy != nullptr ? copy->getObjectId() : 0);
        if (copy == nullptr) {
            out += name.toUtf8() + ": missing\n";
            continue;
        }
        out += joined(e2e::contentDifferences(original, copy, !suffix.empty()));
    }
    return out;
}

// A second import with Replace writes each object as the document has it over its copy: every
// copy, the mapping changed where it lies since the first import among them, compares equal to its
// original again (the mapplet and the mapping read back whole), and keeps its id.
TEST(ImportEndToEnd, ASecondImportWithReplaceBringsBackEachObjectAsTheDocumentHasIt) {
    RefAssertScope assertions;
    SampleEndToEnd run;
    ASSERT_NO_FATAL_FAILURE(run.build());
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    std::string log;
    ASSERT_EQ(run.importAll(log), 0) << log;
    std::vector<unsigned> firstIds;
    ASSERT_EQ(sampleContentDifferences(run, "", &firstIds), "");
    const std::set<std::string> firstNames = storedNames(run.imported);

    // The mapping's copy is changed where it lies, as an editor changes it, and saved: what the
    // comparers see before the replace, and must not see after it.
    {
        TFolderCacheManager in(&run.imported, run.sample.folderId, 0);
        ASSERT_EQ(in.connect(), 0);
        TAutoSetResetSubjectId folder(&run.imported, run.sample.folderId);
        TLoaderMapping* mine = nullptr;
        for (TRepositObject* original : run.made)
            if (auto* mapping = dynamic_cast<TLoaderMapping*>(original)) mine = mapping;
        ASSERT_NE(mine, nullptr);
        auto* copy = dynamic_cast<TLoaderMapping*>(counterpartNamed(in, mine, mine->getMappingName()));
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(in.writeLock(copy), 1);
        copy->setDescription(QvUString(u"changed after the first import"));
        copy->setModified(1);
        zostrstream saved;
        ASSERT_EQ(in.saveModifiedData(&saved, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
            << saved.str().toUtf8();
    }
    const std::string changed = sampleContentDifferences(run, "");
    EXPECT_NE(changed.find("m_orders: mapping "), std::string::npos) << changed;

    ASSERT_EQ(run.importAll(log, TCopyConflict::Replace), 0) << log;
    std::vector<unsigned> secondIds;
    EXPECT_EQ(sampleContentDifferences(run, "", &secondIds), "") << log;
    EXPECT_EQ(secondIds, firstIds);
    EXPECT_EQ(storedNames(run.imported), firstNames);
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// A second import with Rename leaves the first copies as they are and adds beside each a copy
// under the name the folder's unique-name rule gives (the first free of the name followed by 1,
// 2, ...), equal in content to its original.
TEST(ImportEndToEnd, ASecondImportWithRenameAddsRenamedCopiesBesideTheFirst) {
    RefAssertScope assertions;
    SampleEndToEnd run;
    ASSERT_NO_FATAL_FAILURE(run.build());
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    std::string log;
    ASSERT_EQ(run.importAll(log), 0) << log;
    std::vector<unsigned> firstIds;
    ASSERT_EQ(sampleContentDifferences(run, "", &firstIds), "");
    std::set<std::string> expectedNames = storedNames(run.imported);
    for (TRepositObject* original : run.made)
        for (const std::string& name : std::set<std::string>(expectedNames))
            if (name.substr(name.find(' ') + 1) == nameOf(original).toUtf8())
                expectedNames.insert(name + "1");

    ASSERT_EQ(run.importAll(log, TCopyConflict::Rename), 0) << log;
    std::vector<unsigned> keptIds;
    EXPECT_EQ(sampleContentDifferences(run, "", &keptIds), "") << log;
    EXPECT_EQ(keptIds, firstIds);
    std::vector<unsigned> renamedIds;
    EXPECT_EQ(sampleContentDifferences(run, "1", &renamedIds), "") << log;
    for (size_t i = 0; i < renamedIds.size(); ++i) EXPECT_NE(renamedIds[i], firstIds[i]);
    EXPECT_EQ(storedNames(run.imported), expectedNames) << log;
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// The whole folder the same way: each object, from the definitions to the workflow, gets a
// renamed copy beside the first, which stays equal to its original; nothing is reported as misuse.
TEST(ImportEndToEnd, ASecondImportOfTheWholeSampleFolderWithRenameAddsARenamedCopyOfEachObject) {
    RefAssertScope assertions;
    SampleEndToEnd run(true);
    ASSERT_NO_FATAL_FAILURE(run.build());
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    std::string log;
    ASSERT_EQ(run.importAll(log), 0) << log;
    std::set<std::string> expectedNames = storedNames(run.imported);
    for (TRepositObject* original : run.made)
        for (const std::string& name : std::set<std::string>(expectedNames))
            if (name.substr(name.find(' ') + 1) == nameOf(original).toUtf8())
                expectedNames.insert(name + "1");
    ASSERT_EQ(expectedNames.size(), storedNames(run.imported).size() + run.made.size());

    ASSERT_EQ(run.importAll(log, TCopyConflict::Rename), 0) << log;
    EXPECT_EQ(sampleDifferences(run, run.imported), "") << log;
    EXPECT_EQ(storedNames(run.imported), expectedNames) << log;
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// The folder imported with Reuse into a repository that holds its mapplet already, as a folder is
// imported after its mapplet or imported again to mend a partial import: the stored mapplet is
// reused, and the mapping that uses it arrives with its session, worklet and workflow, every
// object equal to the document's.
TEST(ImportEndToEnd, AFolderImportedWithReuseOverItsStoredMappletBringsEveryObject) {
    RefAssertScope assertions;
    SampleEndToEnd run(true);
    ASSERT_NO_FATAL_FAILURE(run.build());
    TRepositObject* mapplet = nullptr;
    for (TRepositObject* object : run.made)
        if (dynamic_cast<TMappletWidget*>(object) != nullptr) mapplet = object;
    ASSERT_NE(mapplet, nullptr);
    const std::string mappletPath = tempPath("reuse-mapplet.xml");
    struct Remove {
        std::string path;
        ~Remove() { std::remove(path.c_str()); }
    } removeMapplet{mappletPath};
    ASSERT_NO_FATAL_FAILURE(exportObjects(run.original, {mapplet}, mappletPath));
    std::string log;
    ASSERT_EQ(importDocument(run.imported, run.sample.folderId, mappletPath, kSampleDtdDir, 0, log, 0), 0)
        << log;
    const std::set<std::string> mappletOnly = storedNames(run.imported);
    auto stored = [&mappletOnly](const std::string& name) {
        return std::count_if(mappletOnly.begin(), mappletOnly.end(), [&name](const std::string& row) {
            return row.substr(row.find(' ') + 1) == name;
        });
    };
    const std::string names = joined({mappletOnly.begin(), mappletOnly.end()});
    ASSERT_EQ(stored("MPLT_CLEAN"), 1) << names;
    ASSERT_EQ(stored("m_orders"), 0) << names;

    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    EXPECT_EQ(run.importAll(log, TCopyConflict::Reuse), 0) << log;
    EXPECT_EQ(sampleDifferences(run, run.imported), "") << log;
    EXPECT_EQ(sampleContentDifferences(run, ""), "") << log;
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// Into a repository set up with nothing (no default session configuration, no connection), the
// session cannot be completed: it fails, and the worklet and workflow that run it fail with it,
// while the rest of the folder arrives; nothing is reported as misuse on the way.
TEST(ImportEndToEnd, ASessionThatCannotBeCompletedFailsWithWhatRunsItAndWithoutMisuse) {
    RefAssertScope assertions;
    SampleEndToEnd run(true);
    run.prepared = false;
    ASSERT_NO_FATAL_FAILURE(run.build());
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    std::string log;
    unsigned errorBits = 0;
    std::vector<TImportManager::TRefusedObject> refused;
    // The import ran to its end without bringing everything in: it says so, and names what it left.
    EXPECT_EQ(run.importAll(log, 0, &errorBits, &refused), TImportManager::kSomeNotImported) << log;
    EXPECT_EQ(errorBits & TImportManager::eObjectsRefused, TImportManager::eObjectsRefused);
    EXPECT_EQ(errorBits & TImportManager::ePassFailed, 0u);
    std::set<std::string> listed;
    for (const TImportManager::TRefusedObject& object : refused) {
        listed.insert(object.name.toUtf8());
        EXPECT_FALSE(object.kind.isEmpty()) << object.name.toUtf8();
        EXPECT_NE(object.message.toUtf8().find("32110"), std::string::npos) << object.message.toUtf8();
    }
    EXPECT_EQ(listed, (std::set<std::string>{"s_m_orders", "wl_orders", "wf_orders"})) << log;
    std::set<std::string> names;
    run.imported.store().exec("SELECT NAME FROM REF_OBJECT_NAME", {}, [&names](const RefSqlRow& row) {
        names.insert(std::get<std::string>(row[0]));
    });
    for (const char* arrived : {"m_orders", "MPLT_CLEAN", "default_session_config", "sch_orders"})
        EXPECT_EQ(names.count(arrived), 1u) << arrived << "\n" << log;
    for (const char* failed : {"s_m_orders", "wl_orders", "wf_orders"})
        EXPECT_EQ(names.count(failed), 0u) << failed << "\n" << log;
    EXPECT_NE(log.find("32204"), std::string::npos) << log;  // the session's merge failed
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// The sample folder's scheduler and workflow, changed and saved as an editor would: the schedule
// of one kind, and, when asked, a command and an assignment task of the workflow's own, each with
// a value pair and run by one instance, and an event of its own.
struct ScheduledSample : SampleEndToEnd {
    TRepScheduler* scheduler = nullptr;
    TWorkflow* flow = nullptr;

    explicit ScheduledSample(const std::string& filePrefix) : SampleEndToEnd(true, filePrefix) {}

    void build(uint32_t runOptions, uint32_t logicType, uint32_t weekly, uint32_t monthly, bool ownTasks) {
        ASSERT_NO_FATAL_FAILURE(SampleEndToEnd::build());
        for (TRepositObject* object : made) {
            if (auto* found = dynamic_cast<TRepScheduler*>(object)) scheduler = found;
            if (auto* found = dynamic_cast<TWorkflow*>(object);
                found != nullptr && found->getObjectType() != 70)
                flow = found;
        }
        ASSERT_NE(scheduler, nullptr);
        ASSERT_NE(flow, nullptr);
        TFolderCacheManager* cache = original.lastHeldCache();  // the sample's, which holds both
        ASSERT_NE(cache, nullptr);
        ASSERT_EQ(cache->writeLock(scheduler), 1);
        ASSERT_EQ(cache->writeLock(flow), 1);
        scheduler->m_runOptions = runOptions;
        scheduler->m_startDateTime = u"03/07/2005/09/05";
        // What the kind writes: a run once has no end, only a run every has an interval.
        if (runOptions != kRunOnce) scheduler->m_endOption = 2;
        if (runOptions == kRunEvery) scheduler->m_runEveryInterval = 86400 + 3600 + 60;
        if (logicType != 0) {
            auto* rule = new TRepSchedulerLogic;  // the scheduler's
            rule->m_logicType = logicType;
            rule->m_frequency = 2;
            rule->m_weeklyFlags = weekly;
            rule->m_monthlyFlags = monthly;
            rule->m_dailyInterval = 5400;
            scheduler->m_logics.append(rule);
        }
        scheduler->setModified(1);
        if (ownTasks) ASSERT_NO_FATAL_FAILURE(addOwnTasks(*cache));
        zostrstream saved;
        ASSERT_EQ(cache->saveModifiedData(&saved, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
            << saved.str().toUtf8();
    }

    void addOwnTasks(TFolderCacheManager& cache) {
        // A command and an assignment task each check their first setting, which the reference
        // host's kinds lack: both repositories give them one, as a real one does.
        for (TRefRepository* host : {&original, &imported})
            for (unsigned type : {58u, 67u}) {
                TRepObjectType* kind = host->getObjectType(type);
                ASSERT_NE(kind, nullptr) << type;
                if (kind->getFirstAttr() != nullptr) continue;
                auto* setting = new TRepObjectAttr;  // the kind's
                setting->setObjectType(static_cast<int32_t>(type));
                setting->setAttrId(1);
                setting->setAttrName(QvUString(u"Fail task if any command fails"));
                setting->setValue(QvUString(u"0"));
                setting->setFlags(TRepObjectAttr::FL_APPLICABLE);
                kind->setFirstAttr(setting);
            }
        uint32_t lastId = 0;
        for (const TTaskInstance* instance : flow->getTaskInstances())
            if (instance != nullptr) lastId = std::max(lastId, instance->getObjectId());
        auto own = [&](std::unique_ptr<TRepTask> task, TTaskInstance* instance, const QvUChar* name) {
            task->changeReposit(&original);
            ASSERT_EQ(task->initNewTask(), 1);
            task->setName(name);
            task->m_reusable = 0;
            ASSERT_EQ(task->assignIds(&cache), 0);
            instance->setObjectId(++lastId);
            instance->setObjectType(task->getObjectType());
            instance->setWorkflow(flow);
            instance->setTask(task.get());
            instance->setObjectName(QvUString(name));
            instance->changeReposit(&original);
            instance->setAttributes();
            flow->add(task.release());
            flow->addTaskInstance(instance);
        };
        auto command = std::make_unique<TCommandTask>();
        command->getCommands().insert(new TDescriptionValuePair(1, u"notify", u"echo loaded"));
        ASSERT_NO_FATAL_FAILURE(own(std::move(command), new TCommandInstance, u"cmd_notify"));
        auto assignment = std::make_unique<TAssignmentTask>();
        assignment->getAssignments().insert(new TDescriptionValuePair(1, u"$$Loaded", u"1"));
        ASSERT_NO_FATAL_FAILURE(own(std::move(assignment), new TAssignmentInstance, u"asg_loaded"));
        flow->addEvent(new TWorkflowEvent(1, QvUString(u"orders_loaded")));
        flow->setModified(1);
    }

    // The exported document's text.
    std::string exported() const {
        std::ifstream in(xmlPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// The sample workflow on each kind of schedule travels whole: the document type every import
// validates against declares all that the export writes for a schedule.
TEST(ImportEndToEnd, AWorkflowOnEachKindOfScheduleImportsWhole) {
    struct Case {
        const char* what;
        uint32_t runOptions;
        uint32_t logicType;  // a custom schedule's rule; 0 for none
        uint32_t weekly;
        uint32_t monthly;
        std::vector<const char*> written;
    };
    const Case cases[] = {
        {"once", kRunOnce, 0, 0, 0, {"<STARTOPTIONS ", "<SCHEDULEOPTIONS "}},
        {"every day, hour and minute", kRunEvery, 0, 0, 0, {"<STARTOPTIONS ", "<RECURRING ", "<ENDOPTIONS "}},
        {"daily",
         kRunCustomRepeat,
         TRepSchedulerLogic::kDaily,
         0,
         0,
         {"<STARTOPTIONS ", "<CUSTOM", "<DAILYFREQUENCY ", "<REPEAT ", "<ENDOPTIONS "}},
        {"weekly on Monday", kRunCustomRepeat, TRepSchedulerLogic::kWeekly, 0x10000, 0, {"<FILTER DAY ="}},
        {"monthly on days 1 and 31",
         kRunCustomRepeat,
         TRepSchedulerLogic::kMonthly,
         0,
         0x1 | 0x2 | (1u << 31),
         {"<FILTER DAYOFMONTH ="}},
        {"monthly on the first and last Friday",
         kRunCustomRepeat,
         TRepSchedulerLogic::kMonthly,
         0,
         0x100000 | 0x20 | 0x2,
         {"<FILTER OCCURRENCE ="}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope assertions;
        ScheduledSample run("schedule" + std::to_string(n++));
        ASSERT_NO_FATAL_FAILURE(run.build(c.runOptions, c.logicType, c.weekly, c.monthly, false));
        ASSERT_NO_FATAL_FAILURE(run.exportFolder());
        const std::string text = run.exported();
        for (const char* written : c.written) EXPECT_NE(text.find(written), std::string::npos) << written;
        std::string log;
        ASSERT_EQ(run.importAll(log), 0) << log << assertions.sites();
        TFolderCacheManager in(&run.imported, run.sample.folderId, 0);
        ASSERT_EQ(in.connect(), 0);
        TAutoSetResetSubjectId folder(&run.imported, run.sample.folderId);
        auto* copy = dynamic_cast<TRepScheduler*>(SampleEndToEnd::counterpart(in, run.scheduler));
        ASSERT_NE(copy, nullptr) << log;
        int compatible = 0;
        EXPECT_TRUE(importedIdentical(run.scheduler, copy, compatible)) << log;
        EXPECT_EQ(copy->m_runOptions, c.runOptions);
        EXPECT_EQ(copy->m_logics.entries(), run.scheduler->m_logics.entries());
        auto* flow = dynamic_cast<TWorkflow*>(SampleEndToEnd::counterpart(in, run.flow));
        ASSERT_NE(flow, nullptr) << log;
        EXPECT_EQ(SampleEndToEnd::flowShape(*flow), SampleEndToEnd::flowShape(*run.flow));
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    }
}

// A workflow running a command and an assignment task of its own and raising an event of its own
// is written with its tasks, their value pairs and the event, and the document passes the lookup,
// which validates it, with the workflow and its scheduler.
TEST(ImportEndToEnd, AWorkflowWithTasksAndAnEventOfItsOwnIsLookedUpWithItsScheduler) {
    RefAssertScope assertions;
    ScheduledSample run("owntasks");
    ASSERT_NO_FATAL_FAILURE(run.build(kRunCustomRepeat, TRepSchedulerLogic::kWeekly, 0x10000, 0, true));
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    const std::string text = run.exported();
    for (const char* written :
         {"<TASK NAME =\"cmd_notify\"", "<TASK NAME =\"asg_loaded\"", "<VALUEPAIR NAME =\"notify\"",
          "<VALUEPAIR NAME =\"$$Loaded\"", "<WORKFLOWEVENT NAME =\"orders_loaded\""})
        EXPECT_NE(text.find(written), std::string::npos) << written;
    LookedUp found;
    ASSERT_NO_FATAL_FAILURE(lookUp(run.imported, run.xmlPath, kSampleDtdDir, found));
    for (const char* name : {"wf_orders", "sch_orders", "wl_orders"})
        EXPECT_EQ(found.names.count(name), 1u) << name;
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// A session's partitions by instance, in the order the session holds them.
std::string partitionNames(TSessionTask& session) {
    std::string out;
    for (TSessWidgetInstance* instance : session.getSessWidgetInstances()) {
        if (instance == nullptr || instance->getPartitions().isEmpty()) continue;
        out += instance->getInstanceName().toUtf8() + ":";
        for (const TWidgetPartition* partition : instance->getPartitions())
            out += " " + partition->getObjectName().toUtf8();
        out += "; ";
    }
    return out;
}

// A document means what its writer wrote whatever texts the reader's catalogue holds: a folder
// exported where partitions are named "Partition #n" imports where the catalogue names them
// otherwise, each session with its partitions as they were named.
TEST(ImportEndToEnd, PartitionsNamedByAnotherCataloguesTextImportWithTheirSessions) {
    RefAssertScope assertions;
    struct Restore {
        QvUString text = qvGetMsg(51254);
        ~Restore() { qvSetMsgText(51254, text); }
    } restore;
    qvSetMsgText(51254, u"Partition #");
    SampleEndToEnd run(true, "partitions");
    ASSERT_NO_FATAL_FAILURE(run.build());
    TSessionTask* session = nullptr;
    for (TRepositObject* object : run.made)
        if (auto* found = dynamic_cast<TSessionTask*>(object)) session = found;
    ASSERT_NE(session, nullptr);
    const std::string names = partitionNames(*session);
    ASSERT_NE(names.find("Partition #2"), std::string::npos) << names;
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    // The catalogue the package ships.
    const QvUString shipped = qvDefaultMsgText(51254);
    ASSERT_FALSE(shipped.isEmpty());
    ASSERT_NE(shipped, QvUString(u"Partition #"));
    qvSetMsgText(51254, shipped);
    std::string log;
    std::vector<TImportManager::TRefusedObject> refused;
    ASSERT_EQ(run.importAll(log, 0, nullptr, &refused), 0) << log;
    EXPECT_TRUE(refused.empty()) << log;
    TFolderCacheManager in(&run.imported, run.sample.folderId, 0);
    in.setExpandMappingsInMemory(1);
    ASSERT_EQ(in.connect(), 0);
    TAutoSetResetSubjectId folder(&run.imported, run.sample.folderId);
    auto* copy = dynamic_cast<TSessionTask*>(SampleEndToEnd::counterpart(in, session));
    ASSERT_NE(copy, nullptr) << log;
    EXPECT_EQ(partitionNames(*copy), names) << log;
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// A refused object's message says why it was refused: a session the repository cannot complete
// names the default session configuration its folder lacks, and what runs it names the session.
TEST(ImportEndToEnd, ARefusedObjectsMessageNamesWhatItLacked) {
    RefAssertScope assertions;
    for (int n : {32110, 32204}) qvSetMsgText(n, QvUString::format(u"%d %%s", n));
    qvSetMsgText(32224, u"32224 %s, %s");
    SampleEndToEnd run(true, "refusal");
    run.prepared = false;
    ASSERT_NO_FATAL_FAILURE(run.build());
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    std::string log;
    std::vector<TImportManager::TRefusedObject> refused;
    EXPECT_EQ(run.importAll(log, 0, nullptr, &refused), TImportManager::kSomeNotImported) << log;
    std::map<std::string, std::string> messages;
    for (const TImportManager::TRefusedObject& object : refused)
        messages[object.name.toUtf8()] = object.message.toUtf8();
    const struct {
        const char* name;
        std::vector<std::string> said;
    } expected[] = {
        {"s_m_orders", {"32110 s_m_orders", "32204 s_m_orders", "default session configuration", "Sales"}},
        {"wl_orders", {"32110 wl_orders", "s_m_orders"}},
        {"wf_orders", {"32110 wf_orders", "wl_orders"}},
    };
    for (const auto& object : expected) {
        SCOPED_TRACE(object.name);
        ASSERT_EQ(messages.count(object.name), 1u) << log;
        for (const std::string& text : object.said)
            EXPECT_NE(messages[object.name].find(text), std::string::npos) << text << "\n"
                                                                           << messages[object.name];
    }
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// A mapplet or mapping whose element the import cannot read fails alone: the objects that need
// it fail with it, the rest of the folder arrives, and nothing the failed elements made is kept
// or leaked (the sanitizer of the test run watches the last).
TEST(ImportEndToEnd, AMappletOrMappingThatCannotBeReadFailsAloneAndIsFreed) {
    struct Case {
        const char* what;
        const char* from;  // a text of the exported document, changed to the next
        const char* to;
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        {"a mapplet port of an unknown kind, before its mapplet transformation",
         "TYPE =\"Input Transformation\" REUSABLE =\"NO\" VERSIONNUMBER",
         "TYPE =\"No Such Kind\" REUSABLE =\"NO\" VERSIONNUMBER",
         {"MPLT_CLEAN", "m_orders"}},
        {"a mapplet instance of an unknown kind, after its mapplet transformation",
         "TRANSFORMATION_TYPE =\"Output Transformation\"",
         "TRANSFORMATION_TYPE =\"No Such Kind\"",
         {"MPLT_CLEAN", "m_orders"}},
        {"a mapping instance of an unknown kind",
         "TRANSFORMATION_TYPE =\"Lookup Procedure\"",
         "TRANSFORMATION_TYPE =\"No Such Kind\"",
         {"m_orders"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope assertions;
        SampleEndToEnd run;
        ASSERT_NO_FATAL_FAILURE(run.build());
        ASSERT_NO_FATAL_FAILURE(run.exportChanged(c.from, c.to));
        std::string log;
        unsigned errorBits = 0;
        std::vector<TImportManager::TRefusedObject> refused;
        EXPECT_EQ(run.importAll(log, 0, &errorBits, &refused), TImportManager::kSomeNotImported) << log;
        EXPECT_EQ(errorBits & TImportManager::eObjectsRefused, TImportManager::eObjectsRefused);
        std::set<std::string> listed;
        for (const TImportManager::TRefusedObject& object : refused) listed.insert(object.name.toUtf8());
        for (const std::string& name : c.absent) EXPECT_EQ(listed.count(name), 1u) << name << "\n" << log;
        const std::string rows = e2e::snapshot(run.imported);
        for (const std::string& name : c.absent)
            EXPECT_EQ(rows.find("|" + name + "|"), std::string::npos) << name;
        for (const char* name : {"|ORDERS|", "|ORDERS_OUT|", "|EXP_TOTAL|"})
            EXPECT_NE(rows.find(name), std::string::npos) << name << "\n" << log;
        // A document that cannot be read is no misuse of the library.
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    }
}

// Findings of the whole-import fuzz target, kept as its seeds refused_*.xml: a scheduler whose
// SCHEDULEINFO is written twice, a session extension written twice for one instance, and a workflow that names the folder's reusable scheduler as its
// own, alone or after a mapplet the import refuses (the workflow then never reaches its own
// checks). Each is refused with its message, the rest of the folder arrives, there is no misuse
// report, and what the refused readers made is freed (the sanitizer of the test run watches the
// last).
TEST(ImportEndToEnd, TheWholeImportFindingsAreRefusedWithTheirMessage) {
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        const char* refused;
        const char* message;
        const char* alsoFrom = nullptr;  // a second change, when the finding needs two
        const char* alsoTo = nullptr;
    };
    const Case cases[] = {
        {"a SCHEDULEINFO written twice", "<SCHEDULEINFO SCHEDULETYPE =\"ONDEMAND\"/>",
         "<SCHEDULEINFO SCHEDULETYPE =\"ONDEMAND\"/>\n        <SCHEDULEINFO SCHEDULETYPE =\"ONDEMAND\"/>",
         "sch_orders", "SCHEDULEINFO"},
        {"the folder's reusable scheduler named as the workflow's own",
         "SCHEDULERNAME =\"sch_orders\" REUSABLE_SCHEDULER =\"YES\"",
         "SCHEDULERNAME =\"sch_orders\" REUSABLE_SCHEDULER =\"NO\"", "wf_orders", "sch_orders"},
        {"the same after a mapplet port whose precision is no number",
         "SCHEDULERNAME =\"sch_orders\" REUSABLE_SCHEDULER =\"YES\"",
         "SCHEDULERNAME =\"sch_orders\" REUSABLE_SCHEDULER =\"NO\"", "wf_orders", "Precision below one",
         "PRECISION =\"10\" PICTURETEXT =\"\" MAPPLETGROUP =\"IN\"",
         "PRECISION =\"REF_CNX_10\" PICTURETEXT =\"\" MAPPLETGROUP =\"IN\""},
        {"a source qualifier that names a source instance the mapping lacks",
         "<ASSOCIATED_SOURCE_INSTANCE NAME =\"ORDERS\"/>", "<ASSOCIATED_SOURCE_INSTANCE NAME =\"ORDS\"/>",
         "s_m_orders", "No extension: SQ_ORDERS"},
        {"a source qualifier's session extension written twice",
         "<SESSIONEXTENSION NAME =\"Table Reader\" TYPE =\"READER\" SUBTYPE =\"Table Reader\" "
         "SINSTANCENAME =\"SQ_ORDERS\" TRANSFORMATIONTYPE =\"Source Qualifier\">",
         "<SESSIONEXTENSION NAME =\"Table Reader\" TYPE =\"READER\" SUBTYPE =\"Table Reader\" "
         "SINSTANCENAME =\"SQ_ORDERS\" TRANSFORMATIONTYPE =\"Source Qualifier\"/>\n"
         "        <SESSIONEXTENSION NAME =\"Table Reader\" TYPE =\"READER\" SUBTYPE =\"Table Reader\" "
         "SINSTANCENAME =\"SQ_ORDERS\" TRANSFORMATIONTYPE =\"Source Qualifier\">",
         "s_m_orders", "Duplicate: SQ_ORDERS, SESSIONEXTENSION"},
        {"a port of no known kind",
         "PORTTYPE =\"INPUT/OUTPUT\" PRECISION =\"10\" PICTURETEXT =\"\" EXPRESSION =\"ORDER_ID\"",
         "PORTTYPE =\"SIDEWAYS\" PRECISION =\"10\" PICTURETEXT =\"\" EXPRESSION =\"ORDER_ID\"", "EXP_TOTAL",
         "Bad port type: EXP_TOTAL, ORDER_ID\n"},
    };
    // The library's own texts, as a host without a catalogue of its own sees them.
    const int ownTexts = qvUseDefaultMsgTexts(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope assertions;
        SampleEndToEnd run(true);
        ASSERT_NO_FATAL_FAILURE(run.build());
        if (c.alsoFrom != nullptr)
            ASSERT_NO_FATAL_FAILURE(run.exportChanged({{c.from, c.to}, {c.alsoFrom, c.alsoTo}}));
        else
            ASSERT_NO_FATAL_FAILURE(run.exportChanged(c.from, c.to));
        std::string log;
        unsigned errorBits = 0;
        std::vector<TImportManager::TRefusedObject> refused;
        const int result = run.importAll(log, 0, &errorBits, &refused);
        EXPECT_TRUE(result == -1 || result == TImportManager::kSomeNotImported) << result << "\n" << log;
        bool listed = false;
        for (const TImportManager::TRefusedObject& object : refused)
            listed = listed || object.name.toUtf8() == c.refused;
        EXPECT_TRUE(listed || result == -1) << log;
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        const std::string rows = e2e::snapshot(run.imported);
        EXPECT_EQ(rows.find(std::string("|") + c.refused + "|"), std::string::npos) << log;
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    }
    qvUseDefaultMsgTexts(ownTexts);
}

// Plausible values a document may hold that the library cannot take as they stand: a mapplet's
// instance that is neither reusable nor not, a log count given while the configuration counts by
// count, and a lookup condition that names no port on one side. Each is read or refused with a
// message, the folder arrives, and none of it is misuse of the library.
TEST(ImportEndToEnd, ValuesThatCannotBeTakenAsTheyStandAreReadOrRefusedWithAMessage) {
    const struct Case {
        const char* what;
        const char* from;  // a text of the exported document, changed to the next
        const char* to;
        std::vector<std::string> said;  // in the import's messages
    } cases[] = {
        {"a mapplet's instance neither reusable nor not",
         "TRANSFORMATION_NAME =\"EXP_CLEAN\" TRANSFORMATION_TYPE =\"Expression\" REUSABLE =\"NO\"",
         "TRANSFORMATION_NAME =\"EXP_CLEAN\" TRANSFORMATION_TYPE =\"Expression\" REUSABLE =\"X\"",
         {"Instance: EXP_CLEAN - 32107 X REUSABLE NO"}},
        {"a log count while counting by count",
         "<ATTRIBUTE NAME =\"Log By Count\" VALUE =\"0\"/>",
         "<ATTRIBUTE NAME =\"Log By Count\" VALUE =\"1\"/>",
         {"32107 0 Log Count"}},
        {"a lookup condition naming no port",
         "VALUE =\"ORDER_ID = IN_ORDER_ID\"",
         "VALUE =\"ORDER_ID = X\"",
         {"12646 LKP_ORDERS ORDER_ID = X"}},
    };
    const xh::MessageTexts texts{{{32107, u"32107 %s %s %s"}, {12646, u"12646 %s %s"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope assertions;
        SampleEndToEnd run(true);
        ASSERT_NO_FATAL_FAILURE(run.build());
        ASSERT_NO_FATAL_FAILURE(run.exportChanged(c.from, c.to));
        std::string log;
        EXPECT_EQ(run.importAll(log), 0) << log;
        for (const std::string& word : c.said)
            EXPECT_NE(log.find(word), std::string::npos) << word << "\n" << log;
        const std::string rows = e2e::snapshot(run.imported);
        for (const char* name : {"|MPLT_CLEAN|", "|m_orders|", "|default_session_config|"})
            EXPECT_NE(rows.find(name), std::string::npos) << name << "\n" << log;
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    }
}

// An object that the lookup pass refuses for its checksum, one that no longer matches or one that
// is missing, is not imported and is listed with the objects the import refused, by its name and
// kind, with the checksum's message; the rest of the folder arrives.
TEST(ImportEndToEnd, AnObjectRefusedForItsChecksumIsListedWithItsMessage) {
    // The checksum's message, with its arguments, for as long as the test runs.
    struct Catalogue {
        Catalogue() { qvSetMsgCatalogue({{32115, u"32115 %s %s"}}); }
        ~Catalogue() { qvSetMsgCatalogue({}); }
    } catalogue;
    struct Case {
        const char* what;
        bool drop;  // the checksum is taken out; otherwise its value is changed
        const char* message;
    };
    // The columnar source is the sample's object that carries a checksum.
    const std::vector<Case> cases = {
        {"a checksum that no longer matches", false, "32115 Source Definition ORDERS_COLS"},
        {"a checksum that is missing", true, "32115 SOURCE ORDERS_COLS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope assertions;
        SampleEndToEnd run;
        ASSERT_NO_FATAL_FAILURE(run.build());
        ASSERT_NO_FATAL_FAILURE(run.exportFolder());
        std::string text;
        {
            std::ifstream in(run.xmlPath, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const size_t source = text.find("<SOURCE NAME =\"ORDERS_COLS\"");
        ASSERT_NE(source, std::string::npos);
        const size_t value = text.find(" CRCVALUE =\"", source);
        ASSERT_LT(value, text.find('>', source));
        const size_t digit = value + std::strlen(" CRCVALUE =\"");
        if (c.drop)
            text.erase(value, text.find('"', digit) + 1 - value);
        else
            text[digit] = text[digit] == '1' ? '2' : '1';
        std::ofstream(run.xmlPath, std::ios::binary | std::ios::trunc) << text;

        std::string log;
        unsigned errorBits = 0;
        std::vector<TImportManager::TRefusedObject> refused;
        EXPECT_EQ(run.importAll(log, 0, &errorBits, &refused), TImportManager::kSomeNotImported) << log;
        EXPECT_EQ(errorBits & TImportManager::eObjectsRefused, TImportManager::eObjectsRefused);
        ASSERT_EQ(refused.size(), 1u) << log;
        EXPECT_EQ(refused[0].name.toUtf8(), "ORDERS_COLS");
        EXPECT_EQ(refused[0].kind.toUtf8(), "Source Definition");
        EXPECT_EQ(refused[0].message.toUtf8(), c.message);
        const std::string rows = e2e::snapshot(run.imported);
        EXPECT_EQ(rows.find("|ORDERS_COLS|"), std::string::npos);
        for (const char* name : {"|ORDERS|", "|ORDERS_FILE|", "|ORDERS_OUT|", "|EXP_TOTAL|", "|m_orders|"})
            EXPECT_NE(rows.find(name), std::string::npos) << name << "\n" << log;
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    }
}

// ---- the answer a host saves by ----

// One lookup and import of the sample folder as the host guide writes it: the objects wait in the
// host's own cache of the folder, nothing is saved by the import, and the host then saves that
// cache (here whatever the import answered, to see what a failed import left waiting in it).
struct GuideImport {
    int answer = -2;
    int saved = -2;
    std::vector<TImportManager::TRefusedObject> refused;
    std::string log;
};
// With a conflict rule, every conflict is resolved by it; `beforeSave`, when given, looks at the
// host's folder cache between the import and the save.
GuideImport importAsTheGuide(SampleEndToEnd& run, TImportFeedBack* feedback = nullptr,
                             uint32_t conflictRule = 0,
                             const std::function<void(TFolderCacheManager&)>& beforeSave = {}, int runs = 1) {
    GuideImport out;
    zostrstream messages;
    TFolderCacheManager folderCache(&run.imported, run.sample.folderId, 0);
    folderCache.setExpandMappingsInMemory(run.whole ? 1 : 0);
    if (folderCache.connect() != 0) return out;
    for (int i = 0; i < runs && (i == 0 || out.answer == 0); ++i) {
        TImportManager manager(QvUString(run.xmlPath.c_str()), kSampleDtdDir);
        manager.setTargetReposit(&run.imported);
        manager.setMessageStream(&messages);
        manager.setImportMode(TCopyObjects::RunUnattended);
        manager.setProgressHandler(feedback);
        // A session reads its mapping with the mapplets expanded, as it was written.
        if (run.whole) manager.setImportOptions(TImportManager::eExpandMappingsInMemory);
        manager.setImportCacheMgr(new TImportRepositCache());
        manager.getImportCacheMgr()->setRepository(&run.imported);
        manager.getImportCacheMgr()->setTargetCacheMgr(QvUString(u"Sales"), run.sample.folderId,
                                                       &folderCache);
        TImportObjects selection;
        out.answer = manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), &selection, nullptr);
        if (out.answer == 0) {
            selection.setFolderAssoc(u"Original", u"Imported", u"Sales", u"Sales");
            selection.markSelectAll();
            if (conflictRule != 0) selection.applyDefaultConflict(conflictRule);
            out.answer = manager.doImport(&selection);
        }
        out.refused = manager.getRefusedObjects();
    }
    if (beforeSave) beforeSave(folderCache);
    out.saved = folderCache.saveModifiedData(&messages, TSaveCacheData::SAVE_NON_INTERACTIVE);
    out.log = messages.str().toUtf8();
    return out;
}

// Changes the first text `from` after the first text `anchor` of the exported document to `to`.
void changeAfter(const std::string& path, const std::string& anchor, const std::string& from,
                 const std::string& to) {
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t start = text.find(anchor);
    ASSERT_NE(start, std::string::npos) << anchor;
    const size_t at = text.find(from, start);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// One object refused, by whichever check refuses it (a name too long for the repository, a field
// name too long, a checksum that no longer matches), gives one answer: some not imported, with
// the object listed; the host's save then writes the rest and nothing of the refused object.
TEST(ImportEndToEnd, OneRefusedObjectAnswersSomeNotImportedWhicheverCheckRefusedIt) {
    const std::string longName(300, 'N');
    const struct Case {
        const char* what;
        std::string anchor, from, to;
        std::string refused;  // the name the list gives it
    } cases[] = {
        {"an object name of 300 characters", "<TARGET ", "NAME =\"ORDERS_ARCHIVE\"",
         "NAME =\"" + longName + "\"", longName},
        {"a field name of 300 characters", "NAME =\"ORDERS_ARCHIVE\"", "NAME =\"ORDER_ID\"",
         "NAME =\"" + longName + "\"", "ORDERS_ARCHIVE"},
        {"a checksum that no longer matches", "NAME =\"ORDERS_COLS\"", "CRCVALUE =\"", "CRCVALUE =\"9",
         "ORDERS_COLS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope assertions;
        SampleEndToEnd run;
        ASSERT_NO_FATAL_FAILURE(run.build());
        ASSERT_NO_FATAL_FAILURE(run.exportFolder());
        ASSERT_NO_FATAL_FAILURE(changeAfter(run.xmlPath, c.anchor, c.from, c.to));
        const GuideImport result = importAsTheGuide(run);
        EXPECT_EQ(result.answer, TImportManager::kSomeNotImported) << result.log;
        std::vector<std::string> listed;
        for (const TImportManager::TRefusedObject& object : result.refused)
            listed.push_back(object.name.toUtf8());
        EXPECT_EQ(listed, std::vector<std::string>{c.refused}) << result.log;
        EXPECT_EQ(result.saved, 0) << result.log;
        const std::string rows = e2e::snapshot(run.imported);
        EXPECT_EQ(rows.find("|" + c.refused + "|"), std::string::npos) << result.log;
        for (const char* name : {"|ORDERS|", "|ORDERS_FILE|", "|ORDERS_OUT|", "|EXP_TOTAL|", "|m_orders|"})
            EXPECT_NE(rows.find(name), std::string::npos) << name << "\n" << result.log;
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    }
}

// An import that fails as a whole part way, after some objects are in the host's folder cache
// (here the user cancels as the fifth object is copied), leaves nothing of itself waiting there:
// the host's next save of that cache writes none of the document's objects.
TEST(ImportEndToEnd, AFailedImportLeavesNothingWaitingInTheHostsFolderCache) {
    struct CancelAt : RefImportFeedBack {
        int at = 0;
        int hasUserCancelled() override { return progress >= at ? 1 : 0; }
    };
    // Cancelled as each of the sample's objects is about to be copied, the first to the last; each
    // failed import leaves the repository as it was, so one export serves every cancel point.
    SampleEndToEnd run;
    {
        RefAssertScope assertions;
        ASSERT_NO_FATAL_FAILURE(run.build());
        ASSERT_NO_FATAL_FAILURE(run.exportFolder());
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    }
    for (int at = 1; at <= 8; ++at) {
        SCOPED_TRACE(at);
        CancelAt feedback;
        feedback.at = at;
        RefAssertScope assertions;
        const std::string before = e2e::snapshot(run.imported);
        const GuideImport result = importAsTheGuide(run, &feedback);
        EXPECT_EQ(result.answer, -1) << result.log;
        EXPECT_EQ(result.saved, 0) << result.log;
        EXPECT_EQ(e2e::snapshot(run.imported), before) << result.log;
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    }
}

// One line per object of the folder whose counterpart differs between two caches of it (or is
// missing from one), as the content comparers and the objects' own comparison see them.
std::string folderDifferences(SampleEndToEnd& run, TFolderCacheManager& mine, TFolderCacheManager& theirs) {
    std::string out;
    for (TRepositObject* original : run.made) {
        const std::string name = original->getDispName().toUtf8();
        TRepositObject* a = SampleEndToEnd::counterpart(mine, original);
        TRepositObject* b = SampleEndToEnd::counterpart(theirs, original);
        if (a == nullptr || b == nullptr) {
            out += name + ": missing\n";
            continue;
        }
        if (dynamic_cast<TRepTable*>(original) != nullptr ||
            dynamic_cast<TLoaderMapping*>(original) != nullptr) {
            out += joined(e2e::contentDifferences(a, b, false));
            continue;
        }
        int compatible = 0;
        auto* flow = dynamic_cast<TWorkflow*>(a);
        auto* other = dynamic_cast<TWorkflow*>(b);
        if (flow != nullptr && other != nullptr) {
            // What a flow runs is compared by name: the ids its task instances carry are the
            // repository's own.
            if (flow->TRepTask::isIdentical(b, compatible) == 0) out += name + ": differs\n";
            if (SampleEndToEnd::flowShape(*flow) != SampleEndToEnd::flowShape(*other))
                out += name + ": " + SampleEndToEnd::flowShape(*flow) + " against " +
                       SampleEndToEnd::flowShape(*other) + "\n";
            continue;
        }
        if (a->isIdentical(b, compatible) == 0) out += name + ": differs\n";
    }
    return out;
}

// What a host's folder cache holds that a save would write, or that differs from what the
// repository stores: one line per object.
std::string pendingInCache(SampleEndToEnd& run, TFolderCacheManager& cache) {
    std::string out;
    RWTValOrderedVector<TRepositObject*> held(64);
    cache.getAllObjects(held, 0);
    for (TRepositObject* object : held) {
        if (object == nullptr || object->isDeleted()) continue;  // a save passes it over
        const std::string name = object->getDispName().toUtf8();
        if (object->isNew()) out += name + ": new\n";
        if (object->isModified()) out += name + ": modified\n";
    }
    TFolderCacheManager stored(&run.imported, run.sample.folderId, 0);
    stored.setExpandMappingsInMemory(run.whole ? 1 : 0);
    if (stored.connect() != 0) return out + "the folder cannot be opened\n";
    TAutoSetResetSubjectId folder(&run.imported, run.sample.folderId);
    return out + folderDifferences(run, cache, stored);
}

// Writes a copy of the exported document whose every empty description reads otherwise, so that
// an object taken from it differs from one taken from the export.
void writeRedescribed(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string empty = "DESCRIPTION =\"\"", other = "DESCRIPTION =\"as the document has it\"";
    for (size_t at = text.find(empty); at != std::string::npos; at = text.find(empty, at + other.size()))
        text.replace(at, empty.size(), other);
    std::ofstream(to, std::ios::binary | std::ios::trunc) << text;
}

// An import under the replace rule that fails as a whole part way (the user cancels as each object
// in turn is about to be copied), after it replaced stored objects in the host's folder cache with
// the document's, takes its changes back: each object there is as the repository stores it, none
// is new or modified, and the host's next save writes no row. The document's descriptions differ
// from the stored ones, so that a replace left in place shows. The folder's definitions, its
// transformations, mapplet and mapping are replaced in turn; the whole folder adds its session
// configuration and scheduler, replaced before the mapplet, and then its session (which runs the
// mapping replaced and read back before it), worklet and workflow.
TEST(ImportEndToEnd, AFailedImportUnderReplaceLeavesTheHostsFolderCacheAsStored) {
    struct CancelAt : RefImportFeedBack {
        int at = 0;
        int hasUserCancelled() override { return progress >= at ? 1 : 0; }
    };
    // The whole folder's last two cancel points, in its worklet and workflow, wait for the
    // workflow revert to take a workflow that the host hands over whole, with its tasks.
    const struct Case {
        bool whole;
        int objects;     // the objects the import copies
        int lastCancel;  // the last object the user cancels at
    } cases[] = {{false, 8, 8}, {true, 13, 13}};
    for (const Case& c : cases) {
        // One stored folder serves every cancel point: each failed import must leave the host
        // as stored, so the next starts from what the repository holds, as a user's retry would.
        SampleEndToEnd run(c.whole);
        {
            RefAssertScope assertions;
            ASSERT_NO_FATAL_FAILURE(run.build());
            ASSERT_NO_FATAL_FAILURE(run.exportFolder());
            std::string log;
            ASSERT_EQ(run.importAll(log), 0) << log;
            ASSERT_NO_FATAL_FAILURE(writeRedescribed(run.xmlPath, run.xmlPath));
            EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
        }
        for (int at = 1; at <= c.lastCancel; ++at) {
            SCOPED_TRACE(std::string(c.whole ? "the whole folder" : "the folder") + ", cancelled at " +
                         std::to_string(at));
            CancelAt feedback;
            feedback.at = at;
            RefAssertScope assertions;
            const std::string before = e2e::snapshot(run.imported);
            std::string pending = "not looked at";
            const GuideImport result = importAsTheGuide(
                run, &feedback, TCopyConflict::Replace,
                [&run, &pending](TFolderCacheManager& cache) { pending = pendingInCache(run, cache); });
            EXPECT_EQ(result.answer, -1) << result.log;
            EXPECT_EQ(pending, "") << result.log;
            EXPECT_EQ(result.saved, 0) << result.log;
            EXPECT_EQ(e2e::snapshot(run.imported), before) << result.log;
            EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
            EXPECT_EQ(feedback.total, c.objects);
        }
    }
}

// A session reverted in the host's folder cache while the mapping it runs holds a change of the
// host's: the session goes back to its stored form and runs the cache's mapping, which the host's
// next save writes; nothing the cache and the mapping share is freed, nothing is reported as misuse.
TEST(ImportEndToEnd, ASessionRevertedOverItsChangedMappingInTheHostsFolderCacheKeepsWhatTheCacheShares) {
    RefAssertScope assertions;
    SampleEndToEnd run(true);
    ASSERT_NO_FATAL_FAILURE(run.build());
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    std::string log;
    ASSERT_EQ(run.importAll(log), 0) << log;
    TFolderCacheManager cache(&run.imported, run.sample.folderId, 0);
    cache.setExpandMappingsInMemory(1);
    ASSERT_EQ(cache.connect(), 0);
    TSessionTask* session = nullptr;
    TLoaderMapping* mapping = nullptr;
    for (TRepositObject* original : run.made) {
        if (dynamic_cast<TSessionTask*>(original) != nullptr)
            session = dynamic_cast<TSessionTask*>(SampleEndToEnd::counterpart(cache, original));
        if (dynamic_cast<TLoaderMapping*>(original) != nullptr)
            mapping = dynamic_cast<TLoaderMapping*>(SampleEndToEnd::counterpart(cache, original));
    }
    ASSERT_NE(session, nullptr);
    ASSERT_NE(mapping, nullptr);
    ASSERT_EQ(session->deepFetch(0), 0);
    ASSERT_EQ(cache.writeLock(mapping), 1);
    mapping->setDescription(u"changed by the host");
    mapping->setModified(1);
    session->setModified(1);
    TRevertManager reverter(&cache);
    EXPECT_EQ(session->revert(&reverter, 0x8), 0);
    EXPECT_EQ(session->isModified(), 0);
    EXPECT_EQ(session->getMapping(), mapping->getExpandedMapping(0));
    EXPECT_EQ(mapping->getDescription().toUtf8(), "changed by the host");
    EXPECT_NE(mapping->isModified(), 0);
    zostrstream messages;
    EXPECT_EQ(cache.saveModifiedData(&messages, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
        << messages.str().toUtf8();
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// The whole folder imported again under the replace rule, twice through the host's folder cache
// with no save until the end: the session replaced there runs the replacing mapping, its instances
// those of that mapping, and the host's save succeeds with nothing reported as misuse.
TEST(ImportEndToEnd, TheWholeFolderReplacedThroughTheHostsFolderCacheRunsTheReplacingMapping) {
    RefAssertScope assertions;
    SampleEndToEnd run(true);
    ASSERT_NO_FATAL_FAILURE(run.build());
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    std::string log;
    ASSERT_EQ(run.importAll(log), 0) << log;
    ASSERT_NO_FATAL_FAILURE(writeRedescribed(run.xmlPath, run.xmlPath));
    std::string sessions = "not looked at";
    const GuideImport result = importAsTheGuide(
        run, nullptr, TCopyConflict::Replace,
        [&run, &sessions](TFolderCacheManager& cache) {
            sessions.clear();
            for (TRepositObject* original : run.made) {
                if (dynamic_cast<TSessionTask*>(original) == nullptr) continue;
                auto* session = dynamic_cast<TSessionTask*>(SampleEndToEnd::counterpart(cache, original));
                if (session == nullptr) {
                    sessions += original->getDispName().toUtf8() + ": missing\n";
                    continue;
                }
                TLoaderMapping* mapping = session->getMapping();
                if (session->getSessWidgetInstances().isEmpty())
                    sessions += original->getDispName().toUtf8() + ": no instances\n";
                for (TSessWidgetInstance* instance : session->getSessWidgetInstances()) {
                    TWidgetInstance* of = instance != nullptr ? instance->getWidgetInstance() : nullptr;
                    bool ofMapping = false;
                    if (mapping != nullptr && of != nullptr)
                        for (TWidgetInstance* candidate : mapping->getWidgetInstances())
                            ofMapping = ofMapping || candidate == of;
                    if (!ofMapping)
                        sessions += original->getDispName().toUtf8() + ": an instance not of its mapping\n";
                }
            }
        },
        2);
    EXPECT_EQ(result.answer, 0) << result.log;
    EXPECT_EQ(sessions, "") << result.log;
    EXPECT_EQ(result.saved, 0) << result.log;
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// One manager used twice, pointed at a second repository for the second run: the second run
// imports the folder there whole, or is refused with a message and writes nothing; it never
// works on what the first run left.
TEST(ImportEndToEnd, AManagerUsedAgainForAnotherRepositoryImportsWholeOrRefuses) {
    LibraryTexts texts;
    RefAssertScope assertions;
    SampleEndToEnd run;
    ASSERT_NO_FATAL_FAILURE(run.build());
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    TRefRepository second(u"Second");
    ASSERT_NO_FATAL_FAILURE(run.openAnother(second, "second.db"));
    TRepFolder folder;
    folder.setFolderId(run.sample.folderId);
    folder.setFolderName(u"Sales");
    ASSERT_EQ(second.insertFolder(&folder), 0);
    TRefRepository* into[2] = {&run.imported, &second};
    // The folder caches outlive the manager that borrows them.
    TFolderCacheManager first(into[0], run.sample.folderId, 0);
    TFolderCacheManager other(into[1], run.sample.folderId, 0);
    TFolderCacheManager* targets[2] = {&first, &other};
    zostrstream messages;
    TImportManager manager(QvUString(run.xmlPath.c_str()), kSampleDtdDir);
    manager.setMessageStream(&messages);
    manager.setImportMode(TCopyObjects::RunUnattended);
    manager.setImportOptions(TImportManager::eSaveEachBatch);
    int answers[2] = {-2, -2};
    for (int i = 0; i < 2; ++i) {
        TFolderCacheManager& target = *targets[i];
        ASSERT_EQ(target.connect(), 0);
        manager.setTargetReposit(into[i]);
        manager.setTargetCacheMgr(&target);
        TImportObjects selection;
        answers[i] = manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), &selection, nullptr);
        if (answers[i] == 0) {
            selection.setFolderAssoc(u"Original", into[i]->getRepName(), u"Sales", u"Sales");
            selection.markSelectAll();
            answers[i] = manager.doImport(&selection);
        }
        manager.setTargetCacheMgr(nullptr);
    }
    const std::string log = messages.str().toUtf8();
    EXPECT_EQ(answers[0], 0) << log;
    EXPECT_EQ(objectNames(run.imported).count("m_orders"), 1u) << log;
    if (answers[1] == 0) {
        for (const char* name : {"ORDERS", "ORDERS_OUT", "EXP_TOTAL", "m_orders"})
            EXPECT_EQ(objectNames(second).count(name), 1u) << name << "\n" << log;
    } else {
        EXPECT_EQ(answers[1], -1) << log;
        EXPECT_NE(log.find("already imported into another repository"), std::string::npos) << log;
        EXPECT_NE(log.find("Second"), std::string::npos) << log;
        EXPECT_TRUE(objectNames(second).empty()) << log;
    }
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// One manager used twice on the same repository and folder: for the second run the same document
// again, or a fresh one whose objects differ from what the first stored, each under the replace
// rule. The second run brings every object of its document in whole, equal to what an import of
// that document into an empty repository makes, or is refused with a message and writes nothing.
TEST(ImportEndToEnd, AManagerUsedAgainForTheSameRepositoryImportsWholeOrRefuses) {
    for (const bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "a fresh document" : "the same document again");
        LibraryTexts texts;
        RefAssertScope assertions;
        SampleEndToEnd run(true);
        ASSERT_NO_FATAL_FAILURE(run.build());
        ASSERT_NO_FATAL_FAILURE(run.exportFolder());
        const std::string second = fresh ? run.ownFile("fresh.xml") : run.xmlPath;
        if (fresh) {
            ASSERT_NO_FATAL_FAILURE(writeRedescribed(run.xmlPath, second));
        }
        zostrstream messages;
        int answers[2] = {-2, -2};
        std::string afterFirst;
        {
            TFolderCacheManager target(&run.imported, run.sample.folderId, 0);
            ASSERT_EQ(target.connect(), 0);
            TImportManager manager(QvUString(run.xmlPath.c_str()), kSampleDtdDir);
            manager.setTargetReposit(&run.imported);
            manager.setTargetCacheMgr(&target);
            manager.setMessageStream(&messages);
            manager.setImportMode(TCopyObjects::RunUnattended);
            manager.setImportOptions(TImportManager::eSaveEachBatch |
                                     TImportManager::eExpandMappingsInMemory);
            for (int i = 0; i < 2; ++i) {
                if (i == 1) {
                    afterFirst = e2e::snapshot(run.imported);
                    manager.setImportFilename(QvUString(second.c_str()));
                }
                TImportObjects selection;
                answers[i] = manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), &selection, nullptr);
                if (answers[i] != 0) continue;
                selection.setFolderAssoc(u"Original", u"Imported", u"Sales", u"Sales");
                selection.markSelectAll();
                if (i == 1) selection.applyDefaultConflict(TCopyConflict::Replace);
                answers[i] = manager.doImport(&selection);
            }
        }
        const std::string log = messages.str().toUtf8();
        EXPECT_EQ(answers[0], 0) << log;
        if (answers[1] != 0) {
            EXPECT_EQ(answers[1], -1) << log;
            EXPECT_EQ(e2e::snapshot(run.imported), afterFirst) << log;
        } else {
            // What the second document makes in an empty repository.
            NRTS registry;
            TRefRepository expected(u"Imported");
            TRepFolder folder;
            folder.setFolderId(run.sample.folderId);
            folder.setFolderName(u"Sales");
            std::string why;
            ASSERT_EQ(expected.open(std::string(), 4, &registry), 0);
            ASSERT_EQ(expected.insertFolder(&folder), 0);
            ASSERT_EQ(prepareSampleImportTarget(expected, run.sample.folderId, why), 0) << why;
            std::string expectedLog;
            ASSERT_EQ(importDocument(expected, run.sample.folderId, second, kSampleDtdDir,
                                     TImportManager::eExpandMappingsInMemory, expectedLog, 0),
                      0)
                << expectedLog;
            TFolderCacheManager mine(&run.imported, run.sample.folderId, 0);
            TFolderCacheManager theirs(&expected, run.sample.folderId, 0);
            ASSERT_EQ(mine.connect(), 0);
            ASSERT_EQ(theirs.connect(), 0);
            EXPECT_EQ(folderDifferences(run, mine, theirs), "") << log;
        }
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    }
}

// ---- a source's foreign key across two definitions ----

// The first source the document writes gets a foreign key to the ORDER_ID of the other one, under
// that one's definition; the name of the source that holds the key comes back in holder.
void addForeignKeyToFirstSource(const std::string& path, std::string& holder) {
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t first = text.find("<SOURCE ");
    ASSERT_NE(first, std::string::npos);
    const bool ordersFirst = text.compare(text.find("NAME =\"", first), 15, "NAME =\"ORDERS\" ") == 0;
    holder = ordersFirst ? "ORDERS" : "ORDERS_FILE";
    const std::string referenced = ordersFirst
                                       ? "REFERENCEDDBD =\"OrdersFile\" REFERENCEDTABLE =\"ORDERS_FILE\""
                                       : "REFERENCEDDBD =\"ORDERS_DB\" REFERENCEDTABLE =\"ORDERS\"";
    const size_t field = text.find("<SOURCEFIELD ", first);
    ASSERT_NE(field, std::string::npos);
    const size_t key = text.find("KEYTYPE =\"NOT A KEY\"", field);
    ASSERT_NE(key, std::string::npos) << text.substr(field, 400);
    text.replace(key, std::strlen("KEYTYPE =\"NOT A KEY\""),
                 "KEYTYPE =\"FOREIGN KEY\" " + referenced + " REFERENCEDFIELD =\"ORDER_ID\"");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A message stream that, at every object the import announces, makes and drops idle import
// managers (a plain one and a plug-in one) on another thread, as a host's other threads may.
struct ManagersMadeElsewhere : zostrstream {
    TRefRepository other{u"Other"};
    int rounds = 0;
    bool put(std::u16string_view text) override {
        if (text.find(u" **** ") != std::u16string_view::npos) {
            std::thread([this] {
                { TImportManager idle(QvUString(u"idle.xml"), kE2eDtdDir); }
                { TPluginImportManager idle(QvUString(u"idle.xml"), kE2eDtdDir, &other, nullptr); }
            }).join();
            ++rounds;
        }
        return zostrstream::put(text);
    }
};

// The key's field id in the imported holder, and the id of the field it names in the other
// source, both fetched afresh from the second repository.
void expectForeignKeyResolved(EndToEnd& run, const std::string& holder, const std::string& log) {
    TFolderCacheManager in(&run.imported, kE2eFolder, 0);
    ASSERT_EQ(in.connect(), 0);
    TRepSource* holding = nullptr;
    TRepSource* named = nullptr;
    for (TRepositObject* original : run.made) {
        auto* source = dynamic_cast<TRepSource*>(original);
        if (source == nullptr) continue;
        auto* copy = dynamic_cast<TRepSource*>(run.counterpart(in, original));
        ASSERT_NE(copy, nullptr) << source->getName().toUtf8() << "\n" << log;
        (source->getName().toUtf8() == holder ? holding : named) = copy;
    }
    ASSERT_NE(holding, nullptr);
    ASSERT_NE(named, nullptr);
    TTableField* key = holding->getField(QvUString(u"ORDER_ID"));
    TTableField* target = named->getField(QvUString(u"ORDER_ID"));
    ASSERT_NE(key, nullptr);
    ASSERT_NE(target, nullptr);
    EXPECT_NE(target->m_fieldId, 0u);
    EXPECT_EQ(key->m_refFieldId, target->m_fieldId) << log;
}

// A source's key that names a field of a source under another definition is resolved by the
// import manager's key pass, and arrives stored.
TEST(ImportEndToEnd, AForeignKeyToASourceOfAnotherDefinitionIsResolved) {
    RefAssertScope assertions;
    EndToEnd run;
    ASSERT_NO_FATAL_FAILURE(run.build());
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    std::string holder;
    ASSERT_NO_FATAL_FAILURE(addForeignKeyToFirstSource(run.xmlPath, holder));
    std::string log;
    ASSERT_EQ(run.importAll(log), 0) << log;
    ASSERT_NO_FATAL_FAILURE(expectForeignKeyResolved(run, holder, log));
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// ---- on several threads ----

// The key is parked while the first source is read and resolved after the first pass; managers
// made and dropped on another thread meanwhile leave what the running import parked alone.
TEST(ImportEndToEndThreads, ManagersDroppedOnAnotherThreadLeaveTheRunningImportsDataAlone) {
    RefAssertScope assertions;
    EndToEnd run;
    ASSERT_NO_FATAL_FAILURE(run.build());
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    std::string holder;
    ASSERT_NO_FATAL_FAILURE(addForeignKeyToFirstSource(run.xmlPath, holder));
    ManagersMadeElsewhere elsewhere;
    std::string log;
    ASSERT_EQ(importDocument(run.imported, kE2eFolder, run.xmlPath, kE2eDtdDir, 0, log, 0, &elsewhere), 0)
        << log;
    EXPECT_GE(elsewhere.rounds, 4) << log;
    ASSERT_NO_FATAL_FAILURE(expectForeignKeyResolved(run, holder, log));
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// The whole sample document imported into a repository of its own (in memory), set up as an
// administrator would: the import's result and log, every row the repository then holds, and the
// names of its objects.
struct FreshImport {
    int result = -2;
    std::string log;
    std::set<std::string> names;
    // One line per original object whose counterpart is missing or compares unequal.
    std::string differences;
};

// Each object of the whole sample folder against its counterpart in `into`, by the objects' own
// comparisons (a workflow or worklet by its task part and what it runs, a mapping or mapplet by
// its instances and links as well): one line per object that is missing or differs.
std::string sampleDifferences(const SampleEndToEnd& run, TRefRepository& into) {
    TFolderCacheManager in(&into, run.sample.folderId, 0);
    in.setExpandMappingsInMemory(1);
    if (in.connect() != 0) return "the folder cannot be opened\n";
    TAutoSetResetSubjectId folder(&into, run.sample.folderId);
    std::string out;
    for (TRepositObject* original : run.made) {
        const std::string name = original->getDispName().toUtf8();
        TRepositObject* copy = SampleEndToEnd::counterpart(in, original);
        if (copy == nullptr) {
            out += name + ": missing\n";
            continue;
        }
        int compatible = 0;
        auto* flow = dynamic_cast<TWorkflow*>(original);
        const TLoaderMapping* mine = dynamic_cast<TLoaderMapping*>(original);
        const TLoaderMapping* theirs = dynamic_cast<TLoaderMapping*>(copy);
        if (auto* mapplet = dynamic_cast<TMappletWidget*>(original)) {
            auto* other = dynamic_cast<TMappletWidget*>(copy);
            mine = mapplet->getMapping();
            theirs = other != nullptr ? other->getMapping() : nullptr;
        }
        bool same = false;
        if (flow != nullptr) {
            auto* other = dynamic_cast<TWorkflow*>(copy);
            same = flow->TRepTask::isIdentical(copy, compatible) != 0 && other != nullptr &&
                   SampleEndToEnd::flowShape(*other) == SampleEndToEnd::flowShape(*flow);
        } else if (dynamic_cast<TLoaderMapping*>(original) != nullptr) {
            EXPECT_EQ(0, original->isIdentical(copy, compatible));
            same = compatible == 1;
        } else {
            same = importedIdentical(original, copy, compatible);
        }
        if (mine != nullptr)
            same =
                same && theirs != nullptr && SampleEndToEnd::shape(*theirs) == SampleEndToEnd::shape(*mine);
        if (!same) out += name + ": differs\n";
    }
    return out;
}

FreshImport importIntoFresh(const SampleEndToEnd& run) {
    FreshImport out;
    NRTS registry;
    TRefRepository into(u"Imported");
    std::string why;
    TRepFolder folder;
    folder.setFolderId(run.sample.folderId);
    folder.setFolderName(u"Sales");
    if (into.open(std::string(), 2, &registry) != 0 || into.insertFolder(&folder) != 0 ||
        prepareSampleImportTarget(into, run.sample.folderId, why) != 0) {
        out.log = "the repository could not be set up: " + why;
        return out;
    }
    out.result = importDocument(into, run.sample.folderId, run.xmlPath, kSampleDtdDir,
                                TImportManager::eExpandMappingsInMemory, out.log, 0);
    out.differences = sampleDifferences(run, into);
    into.store().exec("SELECT NAME FROM REF_OBJECT_NAME", {},
                      [&out](const RefSqlRow& row) { out.names.insert(std::get<std::string>(row[0])); });
    return out;
}

// The whole sample folder, exported once by the main thread; the host's message callback is let
// go while other threads import, since the reference host's recorder serves one thread.
struct ThreadedSample {
    SampleEndToEnd run;
    FreshImport solo;
    explicit ThreadedSample(const std::string& prefix) : run(true, prefix) {}
    void prepare() {
        ASSERT_NO_FATAL_FAILURE(run.build());
        ASSERT_NO_FATAL_FAILURE(run.exportFolder());
        solo = importIntoFresh(run);
        ASSERT_EQ(solo.result, 0) << solo.log;
        ASSERT_EQ(solo.differences, "") << solo.log;
        for (TRepositObject* object : run.made)
            ASSERT_EQ(solo.names.count(object->getDispName().toUtf8()), 1u) << object->getDispName().toUtf8();
        UnRegisterRepCallback(&RefMessageRecorder::plainCallback);
    }
    ~ThreadedSample() { RegisterRepCallback(&RefMessageRecorder::plainCallback); }
    // What an import on another thread must leave: the objects the solo import left, each equal
    // to its original.
    void expectExact(const FreshImport& got) const {
        EXPECT_EQ(got.result, 0) << got.log;
        EXPECT_EQ(got.names, solo.names) << got.log;
        EXPECT_EQ(got.differences, "");
    }
};

// Imports of the whole folder while another thread makes and drops idle managers: every one of
// them brings in every object, each equal to its original.
TEST(ImportEndToEndThreads, TheWholeFolderArrivesWhileAnotherThreadMakesAndDropsManagers) {
    RefAssertScope assertions;
    ThreadedSample sample("threads-idle");
    ASSERT_NO_FATAL_FAILURE(sample.prepare());
    std::atomic<bool> stop{false};
    std::atomic<int> dropped{0};
    std::thread other([&stop, &dropped] {
        TRefRepository host(u"Other");
        while (!stop.load()) {
            { TImportManager idle(QvUString(u"idle.xml"), kSampleDtdDir); }
            { TPluginImportManager idle(QvUString(u"idle.xml"), kSampleDtdDir, &host, nullptr); }
            dropped.fetch_add(1);
        }
    });
    // Ten by default, each import of the whole folder taking seconds; E2E_THREAD_RUNS sets another
    // count (the thread sanitizer run asks for fewer, a soak for more).
    const char* asked = std::getenv("E2E_THREAD_RUNS");
    const int kRuns = asked != nullptr && std::atoi(asked) > 0 ? std::min(std::atoi(asked), 1000) : 10;
    std::vector<FreshImport> runs;
    for (int i = 0; i < kRuns; ++i) runs.push_back(importIntoFresh(sample.run));
    stop.store(true);
    other.join();
    EXPECT_GT(dropped.load(), 0);
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE(i);
        sample.expectExact(runs[i]);
    }
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// Two threads import the whole folder, each into repositories of its own, as often as it takes
// for each to succeed twice. One import runs at a time in a process: an import started while the
// other runs is refused whole (message 51002, nothing written), and
// the one running ends exact.
TEST(ImportEndToEndThreads, TwoWholeImportsOnTwoThreadsEachEndExactOrAreRefusedWhole) {
    RefAssertScope assertions;
    ThreadedSample sample("threads-two");
    ASSERT_NO_FATAL_FAILURE(sample.prepare());
    struct Outcome {
        std::vector<FreshImport> done;
        std::vector<FreshImport> refused;
    };
    auto importTwice = [&sample](Outcome& out) {
        for (int attempt = 0; attempt < 200 && out.done.size() < 2; ++attempt) {
            FreshImport got = importIntoFresh(sample.run);
            (got.result == 0 || got.log.find("51002") == std::string::npos ? out.done : out.refused)
                .push_back(std::move(got));
        }
    };
    Outcome first, second;
    std::thread a(importTwice, std::ref(first));
    std::thread b(importTwice, std::ref(second));
    a.join();
    b.join();
    for (const Outcome* outcome : {&first, &second}) {
        ASSERT_EQ(outcome->done.size(), 2u);
        for (const FreshImport& got : outcome->done) sample.expectExact(got);
        // A refused import wrote nothing: its repository holds what its set-up made.
        for (const FreshImport& got : outcome->refused) {
            EXPECT_EQ(got.names.count("m_orders"), 0u) << got.log;
            EXPECT_EQ(got.names.count("wf_orders"), 0u) << got.log;
        }
    }
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// A plug-in import (which runs beside others on purpose) on one thread and the whole folder's
// import on another: each ends as it does alone.
TEST(ImportEndToEndThreads, AFolderImportBesideAPluginImportEachEndAsAlone) {
    RefAssertScope assertions;
    ThreadedSample sample("threads-plugin");
    ASSERT_NO_FATAL_FAILURE(sample.prepare());
    const QvUString pluginDtd(TEST_DATA_DIR "/plugin/plugin.dtd");
    const QvUString pluginDocument(TEST_DATA_DIR "/plugin/complete.xml");
    struct PluginResult {
        int result = -2;
        unsigned succeeded = 99, failed = 99;
        bool operator==(const PluginResult&) const = default;
    };
    auto pluginImport = [&pluginDtd, &pluginDocument] {
        PluginResult out;
        TRefRepository host(u"Plugins");
        EXPECT_EQ(host.initObjectTree(), 0);
        zostrstream messages;
        RWTPtrOrderedVector<TImportedPlugin> plugins;
        TPluginImportManager manager(pluginDocument, pluginDtd, &host, &messages);
        out.result = manager.doPluginImport(plugins, 0, 0, out.succeeded, out.failed);
        plugins.clearAndDestroy();
        return out;
    };
    const PluginResult alone = pluginImport();
    constexpr int kRuns = 5;
    std::vector<PluginResult> plugins;
    std::thread other([&plugins, &pluginImport] {
        for (int i = 0; i < kRuns; ++i) plugins.push_back(pluginImport());
    });
    std::vector<FreshImport> folders;
    for (int i = 0; i < kRuns; ++i) folders.push_back(importIntoFresh(sample.run));
    other.join();
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE(i);
        sample.expectExact(folders[i]);
        EXPECT_TRUE(plugins[i] == alone)
            << plugins[i].result << " " << plugins[i].succeeded << " " << plugins[i].failed;
    }
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// ---- the texts of the messages an export and an import write ----

// The fixed words each message text of the library starts with (its text up to its first
// conversion), where they are long enough to tell one record from another.
std::vector<std::string> recordStarts() {
    std::vector<std::string> out;
    for (int n = 1; n < 100000; ++n) {
        const std::string text = qvDefaultMsgText(n).toUtf8();
        const std::string start = text.substr(0, text.find('%'));
        if (start.size() >= 6 && std::isupper(static_cast<unsigned char>(start[0])) != 0)
            out.push_back(start);
    }
    return out;
}

// What is wrong with the lines of a log, one line per fault: a conversion left unfilled, an argument
// missing after a colon or at the end of the line, or a record that starts glued to the word before
// it (two records run together on one line).
std::string faultyLines(const std::string& log, const std::vector<std::string>& starts) {
    static const std::regex unfilled("%[-+ #0]*[0-9]*(\\.[0-9]+)?(hh|h|ll|l|L)?[sSdiuxXc]");
    std::string out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, unfilled)) out += "unfilled: " + line + "\n";
        // A line of dashes or stars is a ruler, not a record.
        const bool ruler = line.find_first_not_of("-* ") == std::string::npos;
        const size_t last = line.find_last_not_of(' ');
        if (!ruler && (last + 1 != line.size() || line[last] == ':')) out += "no argument: [" + line + "]\n";
        bool glued = false;
        for (const std::string& start : starts)
            for (size_t at = line.find(start, 1); at != std::string::npos && !glued;
                 at = line.find(start, at + 1))
                glued = std::isalnum(static_cast<unsigned char>(line[at - 1])) != 0;
        if (glued) out += "two records: " + line + "\n";
    }
    return out;
}

// A message stream that, at the first object the import announces, runs the lookup of another
// import of the same document, on this thread or on another one, and keeps what that one said.
struct ImportStartedInside : zostrstream {
    TRefRepository* into = nullptr;
    std::string path;
    QvUString dtd;
    bool onAnotherThread = false;
    std::string inner;
    int innerResult = 1;
    bool put(std::u16string_view text) override {
        if (innerResult == 1 && text.find(u" **** ") != std::u16string_view::npos) {
            auto lookup = [this] {
                zostrstream said;
                TImportManager other(QvUString(path.c_str()), dtd);
                other.setTargetReposit(into);
                other.setMessageStream(&said);
                innerResult = other.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), nullptr, nullptr);
                inner = said.str().toUtf8();
            };
            if (onAnotherThread)
                std::thread(lookup).join();
            else
                lookup();
        }
        return zostrstream::put(text);
    }
};

// Every message an export and an import write, as the library's own texts give them, says what
// happened with its arguments: the whole sample folder's export and import, an import refused
// because another runs, a document that cannot be parsed, a mapping instance whose definition the
// document lacks, an import into a repository without its tree of object kinds, and connectors
// naming ports that are not there, with the check of the mapping saved without them.
TEST(ImportEndToEnd, EveryMessageAnExportAndAnImportWriteHasItsArgumentsOnALineOfItsOwn) {
    LibraryTexts texts;
    const std::vector<std::string> starts = recordStarts();
    ASSERT_FALSE(starts.empty());
    // The check finds what it is meant to find.
    EXPECT_NE(faultyLines("Mapplet variables: %s\n", starts), "");
    EXPECT_NE(faultyLines("The document could not be parsed: \n", starts), "");
    EXPECT_NE(faultyLines(qvDefaultMsgText(32005).toUtf8().substr(0, 9) + " Source ORDERS" +
                              qvDefaultMsgText(32005).toUtf8().substr(0, 9) + " Target ORDERS_OUT\n",
                          starts),
              "");
    EXPECT_EQ(faultyLines("Importing Source ORDERS\n", starts), "");

    struct Said {
        std::string what;
        std::string log;
        std::vector<std::string> names;  // what the log must name
    };
    std::vector<Said> logs;
    {
        SampleEndToEnd run(true, "msgs-whole");
        ASSERT_NO_FATAL_FAILURE(run.build());
        zostrstream exported;
        {
            TExportConfig config;
            config.setDefaultOptions();
            TExportStreamFeedBack feedback(&run.original, &exported);
            TExportManager manager(&run.original, &config, nullptr, &feedback);
            ASSERT_EQ(manager.initialize(1, QvUString(run.xmlPath.c_str()), QvUString(), nullptr), 0);
            RWTValOrderedVector<TRepositObject*> objects;
            for (TRepositObject* object : run.made) objects.append(object);
            manager.addToExport(objects);
            ASSERT_EQ(manager.performExport(), 0) << exported.str().toUtf8();
        }
        logs.push_back({"the export of the whole folder", exported.str().toUtf8(), {"m_orders"}});
        ImportStartedInside stream;
        stream.into = &run.imported;
        stream.path = run.xmlPath;
        stream.dtd = kSampleDtdDir;
        std::string log;
        ASSERT_EQ(importDocument(run.imported, run.sample.folderId, run.xmlPath, kSampleDtdDir,
                                 TImportManager::eExpandMappingsInMemory, log, 0, &stream),
                  0)
            << log;
        logs.push_back({"the import of the whole folder", log, {"wf_orders", "MPLT_CLEAN"}});
        EXPECT_EQ(stream.innerResult, -1) << stream.inner;
        logs.push_back({"an import refused while another runs", stream.inner, {"another import"}});
        EXPECT_EQ(stream.inner.find("document type"), std::string::npos) << stream.inner;
    }
    {
        SampleEndToEnd run(false, "msgs-broken");
        ASSERT_NO_FATAL_FAILURE(run.build());
        ASSERT_NO_FATAL_FAILURE(run.exportFolder());
        std::string text;
        {
            std::ifstream in(run.xmlPath, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const size_t instance = text.find("TRANSFORMATION_NAME =\"EXP_TOTAL\"");
        ASSERT_NE(instance, std::string::npos);
        std::string changed = text;
        changed.replace(instance, std::strlen("TRANSFORMATION_NAME =\"EXP_TOTAL\""),
                        "TRANSFORMATION_NAME =\"EXP_GONE\"");
        std::ofstream(run.xmlPath, std::ios::binary | std::ios::trunc) << changed;
        std::string log;
        EXPECT_NE(run.importAll(log), 0) << log;
        logs.push_back({"a mapping instance of a definition the document lacks", log, {"EXP_GONE"}});
        std::ofstream(run.xmlPath, std::ios::binary | std::ios::trunc) << text.substr(0, text.size() / 2);
        EXPECT_EQ(run.importAll(log), -1) << log;
        logs.push_back({"a document cut in half", log, {run.xmlPath}});
    }
    {
        EndToEnd run;
        ASSERT_NO_FATAL_FAILURE(run.build());
        ASSERT_NO_FATAL_FAILURE(run.exportFolder());
        run.imported.clearObjectTree();
        std::string log;
        EXPECT_EQ(run.importAll(log), -1) << log;
        logs.push_back({"an import without the object tree", log, {"ORDERS_OUT", run.xmlPath}});
    }
    {
        // The connectors of the mapping into its target name ports the target does not have: the
        // import warns for each, naming both ends, and the check of the mapping as it is saved
        // without them finds a flow that reaches no target.
        SampleEndToEnd run(false, "msgs-connector");
        ASSERT_NO_FATAL_FAILURE(run.build());
        ASSERT_NO_FATAL_FAILURE(run.exportFolder());
        std::string text;
        {
            std::ifstream in(run.xmlPath, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const size_t mapping = text.find("<MAPPING ");
        ASSERT_NE(mapping, std::string::npos);
        const std::string intoTarget = "TOINSTANCE =\"ORDERS_OUT\" TOFIELD =\"";
        int broken = 0;
        for (size_t at = text.find(intoTarget, mapping); at != std::string::npos;
             at = text.find(intoTarget, at + 1), ++broken)
            text.insert(at + intoTarget.size(), "NO_SUCH_");
        ASSERT_GT(broken, 0);
        std::ofstream(run.xmlPath, std::ios::binary | std::ios::trunc) << text;
        std::string log;
        EXPECT_NE(run.importAll(log), -1) << log;
        // The saving of the mapping checks it into the same log.
        logs.push_back(
            {"connectors naming ports that are not there, and the check of the mapping without them",
             log,
             {"NO_SUCH_ORDER_ID", "NO_SUCH_TOTAL", "m_orders"}});
    }
    for (const Said& said : logs) {
        SCOPED_TRACE(said.what);
        EXPECT_EQ(faultyLines(said.log, starts), "") << said.log;
        for (const std::string& name : said.names)
            EXPECT_NE(said.log.find(name), std::string::npos) << name << "\n" << said.log;
    }
}

// The guide states once how XML imports share a process, and states it as the import enforces it:
// an import started on another thread while one runs is refused with the message the guide names.
TEST(ImportEndToEndThreads, TheGuideSaysOnceThatOneImportRunsAtATimeAndTheImportHoldsToIt) {
    LibraryTexts texts;
    std::ifstream in(TEST_DATA_DIR "/../../docs/host-guide.md", std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::string guide((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string rule = "runs at a time per process";
    const size_t at = guide.find(rule);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(guide.find(rule, at + 1), std::string::npos);
    EXPECT_EQ(guide.find("Imports run on several threads at once"), std::string::npos);
    const size_t named = guide.find("refused with message ", at);
    ASSERT_NE(named, std::string::npos);
    const int number = std::atoi(guide.c_str() + named + std::strlen("refused with message "));
    // The message the guide names, marked, for as long as the test runs.
    struct Catalogue {
        explicit Catalogue(int n) { qvSetMsgCatalogue({{n, u"[named] %s"}}); }
        ~Catalogue() { qvSetMsgCatalogue({}); }
    } catalogue(number);

    RefAssertScope assertions;
    EndToEnd run;
    ASSERT_NO_FATAL_FAILURE(run.build());
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    ImportStartedInside stream;
    stream.into = &run.imported;
    stream.path = run.xmlPath;
    stream.dtd = kE2eDtdDir;
    stream.onAnotherThread = true;
    std::string log;
    ASSERT_EQ(importDocument(run.imported, kE2eFolder, run.xmlPath, kE2eDtdDir, 0, log, 0, &stream), 0)
        << log;
    EXPECT_EQ(stream.innerResult, -1) << stream.inner;
    EXPECT_EQ(stream.inner.find("[named] "), 0u) << number << ": " << stream.inner;
    EXPECT_NE(stream.inner.find("another import is running"), std::string::npos) << stream.inner;
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

// A host written from the guide reaches an export and an import of the whole sample folder through
// operations the guide names: every host operation the reference host saw called on either side is
// named in the guide, so that a host that implements what the guide lists is not met by a call it
// never heard of.
TEST(ImportEndToEnd, EveryHostOperationAnExportAndAnImportReachIsInTheGuide) {
    SampleEndToEnd run(true, "guideops");
    ASSERT_NO_FATAL_FAILURE(run.build());
    run.original.clearCalls();
    run.imported.clearCalls();
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    std::string log;
    ASSERT_EQ(run.importAll(log), 0) << log;
    std::set<std::string> reached;
    for (TRefRepository* host : {&run.original, &run.imported})
        for (const std::string& name : host->callNames()) reached.insert(name);
    // Named operations only: the reference host logs each under its own name.
    for (const char* expected : {"buildDependencyGraph", "fetchFolder", "fetchUser", "multiPreSaveCheck"})
        EXPECT_EQ(reached.count(expected), 1u)
            << expected << " was not reached: the check would prove nothing";

    std::ifstream in(TEST_DATA_DIR "/../../docs/host-guide.md", std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::string guide((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The guide names an operation in backquotes, alone or with its class, or declares it in its
    // list of every pure operation.
    auto named = [&guide](const std::string& name) {
        for (const std::string& form : {"`" + name + "`", "`TRepositoryBase::" + name + "`", " " + name + "(",
                                        "`" + name + "(", "::" + name + " is"})
            if (guide.find(form) != std::string::npos) return true;
        return false;
    };
    std::string missing;
    for (const std::string& name : reached)
        if (!named(name)) missing += " " + name;
    EXPECT_TRUE(missing.empty()) << "reached by an export or an import but not in docs/host-guide.md:"
                                 << missing;
}

// A host that refuses to store an object the import saves on its way fails the import: the log
// names the object and the refused step, says once that the import failed, and never that the
// document could not be parsed, which it was.
TEST(ImportEndToEnd, AHostThatRefusesASaveFailsTheImportWithoutSayingTheDocumentDidNotParse) {
    LibraryTexts texts;
    const std::string failed = qvDefaultMsgText(32109).toUtf8().substr(0, 14);
    const std::string unparsed = " could not be parsed";
    ASSERT_NE(qvDefaultMsgText(32013).toUtf8().find(unparsed.substr(1)), std::string::npos);
    RefAssertScope assertions;
    SampleEndToEnd run(false);
    ASSERT_NO_FATAL_FAILURE(run.build());
    ASSERT_NO_FATAL_FAILURE(run.exportFolder());
    run.imported.setResult("insertMapping", -1);
    std::string log;
    EXPECT_EQ(run.importAll(log), -1) << log;
    size_t said = 0;
    for (size_t at = log.find(failed); at != std::string::npos; at = log.find(failed, at + 1)) ++said;
    EXPECT_EQ(said, 1u) << log;
    EXPECT_EQ(log.find(unparsed), std::string::npos) << log;
    // The refusal names the object and the step the host refused.
    EXPECT_NE(log.find("Not saved: mapping"), std::string::npos) << log;
    EXPECT_NE(log.find("\"m_orders\": storing it as new failed"), std::string::npos) << log;
}

}  // namespace e2e_test
