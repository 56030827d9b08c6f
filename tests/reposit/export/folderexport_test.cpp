// A whole sample folder, workflows and sessions included, exported by the client kind that
// exports folders: everything it holds is written once, with no misuse reported on the way.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/export/expfeedback.h"
#include "reposit/export/expmgr.h"
#include "reposit/platform/utils/zostream.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"

namespace {

// Keeps the objects the export could not fetch (progress 7) and the errors it met (progress 10).
struct FolderExportTrouble : TExportFeedBack {
    std::vector<std::string> seen;
    void updateProgress(int kind, TDependency* record, int, const QvUString& text) override {
        if (kind != 7 && kind != 10) return;
        seen.push_back(std::to_string(kind) + " " +
                       (record ? record->getObjectName().toUtf8() : std::string()) + " " + text.toUtf8());
    }
};

// Exports the whole sample folder as the folder client; the document written and the misuse
// lines reported on the way.
struct FolderExportRun {
    std::string text;
    std::vector<RefAssertReport> misuse;
    std::vector<std::string> trouble;
    // How often the export asked the host to read each stored object: the call and its arguments.
    std::map<std::string, int> reads;
    // How the read of the session the sample's worklet runs begins (its folder and id).
    std::string runSessionRead;
    int result = -1;

    explicit FolderExportRun(unsigned mappings = 0) {
        RefCallbackScope callbacks;
        RefMessageRecorder::reset();
        RefMessageRecorder::setClientKind(6);
        NRTS registry;  // outlives the host that borrows it
        TRefRepository host(u"Sample");
        if (host.open("", 1, &registry) != 0) {
            ADD_FAILURE() << "opening the host";
            return;
        }
        SampleFolder folder;
        std::string why;
        if (buildSampleFolder(host, u"Sales", mappings, folder, why) != 0) {
            ADD_FAILURE() << why;
            return;
        }
        RefAssertScope asserts;
        host.clearCalls();
        {
            TExportConfig config;
            config.setDefaultOptions();
            zostrstream out;
            FolderExportTrouble feedback;
            TExportManager manager(&host, &config, nullptr, &feedback);
            EXPECT_EQ(0, manager.initialize(1, QvUString(), QvUString(), &out));
            RWTValOrderedVector<TRepositObject*> objects;
            for (TRepositObject* object : folder.made) objects.append(object);
            manager.addToExport(objects);
            result = manager.performExport();
            text = out.str().toUtf8();
            trouble = feedback.seen;
        }  // the manager's caches are released here, where a doubly held object would be freed twice
        misuse = asserts.reports();
        for (const RefCall& call : host.calls()) {
            // The repository-wide tables (answered empty here, so asked again) are no object.
            const bool table = call.args.size() == 1 && call.args[0].rfind("list[", 0) == 0;
            if (call.name.rfind("fetch", 0) == 0 && !table)
                ++reads[call.name + "(" + call.joinedArgs() + ")"];
        }
        for (TRepositObject* object : folder.made)
            if (object->getDispName() == QvUString(u"s_m_orders"))
                runSessionRead = "fetchSessionInfo(" + std::to_string(object->getSubjectId(1)) + ", " +
                                 std::to_string(object->getObjectId()) + ",";
        RefMessageRecorder::reset();
    }
    bool wrote(const char* name) const {
        return text.find(std::string("NAME =\"") + name + "\"") != std::string::npos;
    }
    size_t count(const std::string& what) const {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

// A mapping expanded for its session's mapplet parks the mapplet's transformations, which the
// export cache also holds: releasing the caches must delete each of them once (the sanitizers
// see a second delete or a use after free).
TEST(FolderExport, AFolderWithAWorkflowOverAnExpandedMappingIsReleasedCleanly) {
    FolderExportRun run;
    EXPECT_EQ(0, run.result);
    for (const char* name : {"wf_orders", "wl_orders", "m_orders", "MPLT_CLEAN"})
        EXPECT_TRUE(run.wrote(name)) << name;
}

// Every object of the folder is written, each as its own element: the session (merged afresh
// with its mapping), its configuration, the scheduler, the worklet and the workflow. The
// connection, which belongs to the repository and to no folder, is taken without misuse and opens
// no folder of its own.
TEST(FolderExport, AFullFolderWritesEveryFolderObjectWithoutMisuse) {
    FolderExportRun run;
    EXPECT_EQ(0, run.result);
    for (const RefAssertReport& report : run.misuse)
        ADD_FAILURE() << "misuse reported at " << report.file << ":" << report.line;
    for (const std::string& line : run.trouble) ADD_FAILURE() << "export trouble: " << line;
    for (const char* element : {"<SESSION NAME =\"s_m_orders\"", "<CONFIG NAME =\"default_session_config\"",
                                "<SCHEDULER NAME =\"sch_orders\"", "<WORKLET NAME =\"wl_orders\"",
                                "<WORKFLOW NAME =\"wf_orders\"", "<MAPPING NAME =\"m_orders\""})
        EXPECT_EQ(1u, run.count(element)) << element;
    EXPECT_EQ(1u, run.count("<FOLDER ")) << "a folder-less object opened a folder of its own";
}

// Each stored object is read from the host once, whatever else in the document uses it: the
// session the worklet runs too, whose instance takes the session the export already read.
TEST(FolderExport, EachStoredObjectIsReadFromTheHostOnce) {
    FolderExportRun run(2);
    ASSERT_EQ(0, run.result);
    ASSERT_FALSE(run.runSessionRead.empty());
    size_t mappings = 0, sessions = 0;
    int runSessionReads = 0;
    for (const auto& [read, times] : run.reads) {
        mappings += read.rfind("fetchMappingInfo(", 0) == 0;
        sessions += read.rfind("fetchSessionInfo(", 0) == 0;
        if (read.rfind(run.runSessionRead, 0) == 0) runSessionReads += times;
        EXPECT_EQ(1, times) << read;
    }
    EXPECT_EQ(1, runSessionReads) << run.runSessionRead;
    // The sample's mapping and session and those of the two extra mappings.
    EXPECT_EQ(3u, mappings);
    EXPECT_EQ(3u, sessions);
}

// The session's relational reader (at its source qualifier) and writer (at its target) each name
// the folder's relational connection, which the session took by default as it was opened.
TEST(FolderExport, TheSessionsReaderAndWriterNameTheirConnection) {
    FolderExportRun run;
    ASSERT_EQ(0, run.result);
    const size_t start = run.text.find("<SESSION NAME =\"s_m_orders\"");
    const size_t end = run.text.find("</SESSION>", start);
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string session = run.text.substr(start, end - start);
    // The element of the extension of that kind at that instance, up to its end.
    auto extension = [&session](const std::string& type, const std::string& instance) {
        const std::string head = "TYPE =\"" + type + "\" SUBTYPE =\"Table " +
                                 (type == "READER" ? "Reader" : "Writer") + "\" SINSTANCENAME =\"" +
                                 instance + "\"";
        const size_t at = session.find(head);
        if (at == std::string::npos) return std::string();
        const size_t close = session.find("</SESSIONEXTENSION>", at);
        return session.substr(at, close == std::string::npos ? std::string::npos : close - at);
    };
    const std::string named =
        "<CONNECTIONREFERENCE CNXREFNAME =\"Relational Connection\" CONNECTIONTYPE =\"Relational\" "
        "CONNECTIONSUBTYPE =\"Relational\" CONNECTIONNUMBER =\"1\" CONNECTIONNAME =\"Conn_Orders\"";
    for (const auto& [type, instance] : {std::pair<std::string, std::string>{"READER", "SQ_ORDERS"},
                                         std::pair<std::string, std::string>{"WRITER", "ORDERS_OUT"}}) {
        const std::string element = extension(type, instance);
        EXPECT_NE(element.find(named), std::string::npos) << type << " at " << instance << ": " << element;
    }
    // The source's reader follows its qualifier's and writes no reference of its own.
    size_t references = 0;
    for (size_t at = session.find("<CONNECTIONREFERENCE "); at != std::string::npos;
         at = session.find("<CONNECTIONREFERENCE ", at + 1))
        ++references;
    EXPECT_EQ(2u, references) << session;
}

}  // namespace
