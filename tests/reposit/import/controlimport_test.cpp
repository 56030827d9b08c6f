// An unattended import driven by a control file, from the document to the stored rows: the file
// maps the exported folder, chooses what is imported and says how each conflict with what the
// repository holds is resolved.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/copy/impobjs.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/export/expmgr.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"
#include "tests/host/samplefolder.h"

namespace {

const QvUString kControlDtdDir(TEST_DATA_DIR "/copy");
const QvUString kSampleDtdDir(TEST_DATA_DIR "/xml/endtoend/sample");

std::string controlTempPath(const std::string& leaf) {
    return (std::filesystem::temp_directory_path() / ("ctlimp_" + std::to_string(::getpid()) + "_" + leaf))
        .string();
}

// A reference repository that records what the second handles it gives out (one per folder
// cache) are asked, since the saves of an import go through them.
class RefImportTarget : public TRefRepository {
  public:
    using TRefRepository::TRefRepository;
    // The operations the handles given out were asked for, in order, as each handle went.
    std::vector<std::string> handleCalls;

  protected:
    std::unique_ptr<TRefRepository> newHandle() override {
        return std::make_unique<RecordingHandle>(getRepName().c_str(), handleCalls);
    }

  private:
    class RecordingHandle : public TRefRepository {
      public:
        RecordingHandle(const QvUChar* name, std::vector<std::string>& out)
            : TRefRepository(name), m_out(out) {}
        ~RecordingHandle() override {
            for (const std::string& call : callNames()) m_out.push_back(call);
        }

      private:
        std::vector<std::string>& m_out;
    };
};

// The sample folder "Sales" saved in repository "Original" and exported whole into one document;
// repository "Imported" holds the same folder, empty, with the connection and the default session
// configuration the sessions need. What the two leave behind is removed at the end.
struct ControlImport : ::testing::Test {
    RefCallbackScope callbacks;
    NRTS registry;
    TRefRepository original{u"Original"};
    RefImportTarget imported{u"Imported"};
    SampleFolder sample;
    std::vector<std::string> files;
    std::string xmlPath = controlTempPath("sales.xml");

    void SetUp() override {
        RefMessageRecorder::setClientKind(6);  // the client that exports whole folders
        ASSERT_EQ(original.openFresh(temp("original.db"), 1, &registry), 0);
        ASSERT_EQ(imported.open("", 2, &registry), 0);  // in memory: the handles share it
        std::string why;
        ASSERT_EQ(buildSampleFolder(original, QvUString(u"Sales"), 0, sample, why), 0) << why;
        TRepFolder folder;
        folder.setFolderId(sample.folderId);
        folder.setFolderName(u"Sales");
        ASSERT_EQ(imported.insertFolder(&folder), 0);
        ASSERT_EQ(prepareSampleImportTarget(imported, sample.folderId, why), 0) << why;
        // An editor's source reads the table of its own name; the sample's are built without one.
        for (TRepositObject* object : sample.made)
            if (auto* source = dynamic_cast<TRepSource*>(object);
                source != nullptr && source->m_physicalName.isEmpty())
                source->m_physicalName = source->getName();
        TExportConfig config;
        config.setDefaultOptions();
        TExportManager manager(&original, &config, nullptr, nullptr);
        files.push_back(xmlPath);
        ASSERT_EQ(manager.initialize(1, QvUString(xmlPath.c_str()), QvUString(), nullptr), 0);
        RWTValOrderedVector<TRepositObject*> objects;
        // The connection is the repository's, not the folder's: the target has its own.
        for (TRepositObject* object : sample.made)
            if (dynamic_cast<TRepConnection*>(object) == nullptr) objects.append(object);
        manager.addToExport(objects);
        ASSERT_EQ(manager.performExport(), 0);
    }
    void TearDown() override {
        for (const std::string& file : files) std::remove(file.c_str());
        RefMessageRecorder::reset();
    }
    std::string temp(const std::string& leaf) {
        files.push_back(controlTempPath(leaf));
        return files.back();
    }

    // Reads the control file whose IMPORTPARAMS hold `params` and imports the document with it
    // into "Imported": the import's result; the log of both steps in `log`.
    int importWith(const std::string& params, std::string& log) {
        const std::string path = temp("control" + std::to_string(files.size()) + ".xml");
        std::ofstream(path) << "<?xml version='1.0'?>\n<!DOCTYPE IMPORTCONTROL SYSTEM \"importcntl.dtd\">\n"
                               "<IMPORTCONTROL><IMPORTPARAMS><FOLDERMAP SOURCEFOLDERNAME='Sales' "
                               "SOURCEREPOSITORYNAME='Original' TARGETFOLDERNAME='Sales' "
                               "TARGETREPOSITORYNAME='Imported'/>"
                            << params << "</IMPORTPARAMS></IMPORTCONTROL>\n";
        zostrstream stream;
        TImportObjects control;
        int result = control.readFromFile(QvUString(path.c_str()), kControlDtdDir, &imported, &stream);
        // The kinds the file's type filters chose are the import's to select.
        if (result == 0)
            result = control.doImport(QvUString(xmlPath.c_str()), kSampleDtdDir, &imported,
                                      control.getTypeFilter(), &stream);
        log = stream.str().toUtf8();
        return result;
    }

    // The names of the objects of that kind the second repository keeps in the folder.
    std::vector<std::string> namesOf(unsigned type) {
        std::vector<std::string> names;
        imported.store().exec("SELECT NAME FROM REF_OBJECT_NAME WHERE SUBJECT_ID = ? AND OBJECT_TYPE = ?",
                              {static_cast<int64_t>(sample.folderId), static_cast<int64_t>(type)},
                              [&names](const RefSqlRow& row) {
                                  if (const auto* name = std::get_if<std::string>(&row[0]))
                                      names.push_back(*name);
                              });
        return names;
    }

    // The object of that kind and name the sample folder holds.
    TRepositObject* sampleObject(const char16_t* name, unsigned type) const {
        for (TRepositObject* object : sample.made)
            if (object->getDispName() == QvUString(name) && object->getObjectType() == type) return object;
        return nullptr;
    }
};

// The folder's objects, each with the kind it is looked up by.
struct Named {
    const char16_t* name;
    unsigned type;
};
const Named kFolderObjects[] = {
    {u"ORDERS", 1},      {u"ORDERS_FILE", 1}, {u"ORDERS_COLS", 1}, {u"ORDERS_OUT", 2},
    {u"EXP_TOTAL", 5},   {u"MPLT_CLEAN", 44}, {u"m_orders", 21},   {u"s_m_orders", 68},
    {u"sch_orders", 69}, {u"wl_orders", 70},  {u"wf_orders", 71},
};

// A control file that maps the folder and selects everything imports every object of it.
TEST_F(ControlImport, AFolderMapImportsEveryObjectOfTheFolder) {
    RefAssertScope asserts;
    std::string log;
    ASSERT_EQ(importWith("", log), 0) << log;
    TFolderCacheManager in(&imported, sample.folderId, 0);
    ASSERT_EQ(in.connect(), 0);
    for (const Named& object : kFolderObjects) {
        SCOPED_TRACE(QvUString(object.name).toUtf8());
        const TRepositObject* original = sampleObject(object.name, object.type);
        ASSERT_NE(original, nullptr);
        EXPECT_NE(fetchSampleCounterpart(in, original), nullptr) << log;
    }
    // The session configuration is found by its name.
    const std::vector<std::string> configs = namesOf(72);
    EXPECT_EQ(std::count(configs.begin(), configs.end(), "default_session_config"), 1) << log;
    for (const RefAssertReport& report : asserts.reports())
        ADD_FAILURE() << "misuse reported at " << report.file << ":" << report.line;
}

// A type filter selects the mapplets alone: the mapping, session and workflow that use it, and
// the target beside it, stay out.
TEST_F(ControlImport, ATypeFilterImportsTheSelectedKindWithWhatItUses) {
    std::string log;
    ASSERT_EQ(importWith("<TYPEFILTER TYPENAME='MAPPLET'/>", log), 0) << log;
    TFolderCacheManager in(&imported, sample.folderId, 0);
    ASSERT_EQ(in.connect(), 0);
    EXPECT_NE(fetchSampleCounterpart(in, sampleObject(u"MPLT_CLEAN", 44)), nullptr) << log;
    for (const Named& object :
         {Named{u"m_orders", 21}, Named{u"s_m_orders", 68}, Named{u"wf_orders", 71}, Named{u"ORDERS_OUT", 2}})
        EXPECT_EQ(fetchSampleCounterpart(in, sampleObject(object.name, object.type)), nullptr)
            << QvUString(object.name).toUtf8() << " was imported\n"
            << log;
}

// A second import of the folder with conflict rules: by default what is there is reused, one
// target is replaced by the document's and one source is copied under a new name.
TEST_F(ControlImport, ConflictRulesReuseReplaceAndRenameWhatTheyName) {
    std::string log;
    ASSERT_EQ(importWith("", log), 0) << log;
    // The target there no longer matches the document's, so that its replacement shows in what is
    // kept.
    const auto* documentTarget = dynamic_cast<const TRepTarget*>(sampleObject(u"ORDERS_OUT", 2));
    ASSERT_NE(documentTarget, nullptr);
    {
        TFolderCacheManager before(&imported, sample.folderId, 0);
        ASSERT_EQ(before.connect(), 0);
        auto* there = dynamic_cast<TRepTarget*>(fetchSampleCounterpart(before, documentTarget));
        ASSERT_NE(there, nullptr);
        there->setTableOptions(u"changed here");
        ASSERT_EQ(imported.storeTarget(*there), 0);
    }
    imported.handleCalls.clear();
    RefAssertScope asserts;
    ASSERT_EQ(importWith("<RESOLVECONFLICT>"
                         "<TYPEOBJECT OBJECTTYPENAME='all' RESOLUTION='reuse'/>"
                         "<SPECIFICOBJECT NAME='ORDERS_OUT' FOLDERNAME='Sales' REPOSITORYNAME='Original' "
                         "OBJECTTYPENAME='Target Definition' RESOLUTION='replace'/>"
                         "<SPECIFICOBJECT NAME='ORDERS_FILE' DBDNAME='Beta Files' FOLDERNAME='Sales' "
                         "REPOSITORYNAME='Original' OBJECTTYPENAME='Source Definition' RESOLUTION='rename'/>"
                         "</RESOLVECONFLICT>",
                         log),
              0)
        << log;
    // What the import wrote: the replaced target over the one there, and the renamed source as a
    // new definition; nothing of what it reused.
    std::vector<std::string> saves;
    for (const std::string& name : imported.handleCalls)
        if (name.rfind("insert", 0) == 0 || name.rfind("update", 0) == 0) saves.push_back(name);
    std::string written;
    for (const std::string& name : saves) written += name + " ";
    EXPECT_EQ(std::count(saves.begin(), saves.end(), "updateTarget"), 1) << written;
    EXPECT_EQ(std::count(saves.begin(), saves.end(), "insertDBD"), 1) << written;
    for (const char* kind :
         {"DBD", "Widget", "Widgets", "Mapplet", "Mapping", "Task", "Scheduler", "SessionConfig"})
        for (const char* verb : {"insert", "update"}) {
            const std::string call = std::string(verb) + kind;
            if (call == "insertDBD") continue;
            EXPECT_EQ(std::count(saves.begin(), saves.end(), call), 0) << call << " in " << written;
        }
    for (const char* reused : {"Mapplet: MPLT_CLEAN", "Mapping: m_orders", "Session: s_m_orders",
                               "Worklet: wl_orders", "Workflow: wf_orders"})
        EXPECT_NE(log.find(std::string("Reusing ") + reused), std::string::npos) << reused << "\n" << log;
    {
        TFolderCacheManager after(&imported, sample.folderId, 0);
        ASSERT_EQ(after.connect(), 0);
        const auto* kept = dynamic_cast<const TRepTarget*>(fetchSampleCounterpart(after, documentTarget));
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->getTableOptions(), documentTarget->getTableOptions())
            << "the target was not replaced";
    }
    // The document's ORDERS_FILE under a new name beside the one that was there.
    const std::vector<std::string> sources = namesOf(1);
    EXPECT_EQ(sources.size(), 4u) << "the renamed source is not beside the others\n" << log;
    EXPECT_EQ(std::count(sources.begin(), sources.end(), "ORDERS_FILE"), 1) << log;
    for (const char* name : {"ORDERS", "ORDERS_COLS"})
        EXPECT_EQ(std::count(sources.begin(), sources.end(), name), 1) << name;
    for (const RefAssertReport& report : asserts.reports())
        ADD_FAILURE() << "misuse reported at " << report.file << ":" << report.line;
}

// A second import that renames the workflow, or the worklet: the document's copy goes in under a
// new name beside the one there, with no misuse reported on the way.
TEST_F(ControlImport, RenamingAWorkflowOrAWorkletAddsACopyWithoutMisuse) {
    struct Rule {
        const char* name;
        const char* typeName;
        unsigned type;
    };
    std::string log;
    ASSERT_EQ(importWith("", log), 0) << log;
    for (const Rule& rule : {Rule{"wf_orders", "Workflow", 71}, Rule{"wl_orders", "Worklet", 70}}) {
        SCOPED_TRACE(rule.name);
        RefAssertScope asserts;
        ASSERT_EQ(importWith(std::string("<RESOLVECONFLICT><TYPEOBJECT OBJECTTYPENAME='all' RESOLUTION='reuse'/>"
                                         "<SPECIFICOBJECT NAME='") +
                                 rule.name + "' FOLDERNAME='Sales' REPOSITORYNAME='Original' OBJECTTYPENAME='" +
                                 rule.typeName + "' RESOLUTION='rename'/></RESOLVECONFLICT>",
                             log),
                  0)
            << log;
        std::vector<std::string> names = namesOf(rule.type);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{rule.name, std::string(rule.name) + "1"})) << log;
        for (const RefAssertReport& report : asserts.reports())
            ADD_FAILURE() << "misuse reported at " << report.file << ":" << report.line;
    }
}

// Rules the repository cannot resolve stop the import with a message before anything is written,
// instead of importing under the default resolutions.
TEST_F(ControlImport, RulesTheRepositoryCannotResolveStopTheImport) {
    std::string log;
    ASSERT_EQ(importWith("", log), 0) << log;
    imported.handleCalls.clear();
    imported.clearCalls();
    imported.setResult("findObjectConflicts", -1);
    EXPECT_NE(importWith("<RESOLVECONFLICT>"
                         "<TYPEOBJECT OBJECTTYPENAME='Source Definition' RESOLUTION='replace'/>"
                         "</RESOLVECONFLICT>",
                         log),
              0)
        << log;
    EXPECT_NE(log.find("51002"), std::string::npos) << log;
    for (const std::string& name : imported.handleCalls)
        EXPECT_FALSE(name.rfind("insert", 0) == 0 || name.rfind("update", 0) == 0) << name;
}

// A rule for one kind, resolved by the repository: every source is replaced by the document's,
// everything else is reused.
TEST_F(ControlImport, AKindRuleReplacesEveryObjectOfThatKind) {
    std::string log;
    ASSERT_EQ(importWith("", log), 0) << log;
    imported.handleCalls.clear();
    imported.clearCalls();
    RefAssertScope asserts;
    ASSERT_EQ(importWith("<RESOLVECONFLICT>"
                         "<TYPEOBJECT OBJECTTYPENAME='all' RESOLUTION='reuse'/>"
                         "<TYPEOBJECT OBJECTTYPENAME='Source Definition' RESOLUTION='replace'/>"
                         "</RESOLVECONFLICT>",
                         log),
              0)
        << log;
    EXPECT_EQ(imported.callCount("findObjectConflicts"), 1);
    std::string written;
    for (const std::string& name : imported.handleCalls)
        if (name.rfind("insert", 0) == 0 || name.rfind("update", 0) == 0) written += name + " ";
    // Each of the three sources goes back over its definition; nothing else is written.
    EXPECT_EQ(written, "updateDBD updateDBD updateDBD ") << log;
    for (const char* reused :
         {"Mapplet: MPLT_CLEAN", "Mapping: m_orders", "Session: s_m_orders", "Workflow: wf_orders"})
        EXPECT_NE(log.find(std::string("Reusing ") + reused), std::string::npos) << reused << "\n" << log;
    const std::vector<std::string> sources = namesOf(1);
    EXPECT_EQ(sources.size(), 3u) << log;
    for (const RefAssertReport& report : asserts.reports())
        ADD_FAILURE() << "misuse reported at " << report.file << ":" << report.line;
}

// The repository keeps no labels on objects: a label rule stops the import before anything is
// written, and says which rule it could not resolve.
TEST_F(ControlImport, ALabelRuleTheRepositoryCannotResolveStopsTheImport) {
    std::string log;
    ASSERT_EQ(importWith("", log), 0) << log;
    imported.handleCalls.clear();
    imported.storeNamedObject(95, u"Release_1", 900);  // a label the file may name
    EXPECT_NE(importWith("<RESOLVECONFLICT><LABELOBJECT LABELNAME='Release_1' RESOLUTION='replace'/>"
                         "</RESOLVECONFLICT>",
                         log),
              0)
        << log;
    for (const std::string& name : imported.handleCalls)
        EXPECT_FALSE(name.rfind("insert", 0) == 0 || name.rfind("update", 0) == 0) << name << "\n" << log;
    EXPECT_NE(imported.getAppErrorStr().toUtf8().find("Release_1"), std::string::npos) << log;
}

}  // namespace
