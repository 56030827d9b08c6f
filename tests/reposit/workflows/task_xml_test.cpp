// The TASK element: what export writes and where, what import accepts and refuses, the VALUEPAIR
// children of a command task, and a document that survives export, import and export again.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/import/impfoldcache.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/xml/exptctxt.h"
#include "tests/host/refassert.h"
#include "tests/reposit/workflows/tasktestkit.h"
#include "tests/support/xmlimport.h"

namespace {

using namespace tasktest;
using ximport::XmlDoc;

// Takes one TASK element through the import steps in their fixed order. Errors, warnings and the
// failure flag gather in the driver, where the tests read them after read() returns.
class TaskImport : public ximport::ImportDriver {
  public:
    using ximport::ImportDriver::ImportDriver;
    // constructUsing on the element's attributes, the children through handleElement, then
    // onPostCreate; the constructUsing result.
    int read(const TXMLNode& node, TRepTask& task) {
        // The first context has no object yet, because the task is still being built from the
        // attributes; the one for onPostCreate below names the finished task.
        auto context = makeContext(node, nullptr);
        const int built = task.constructUsing(context.get());
        // The error state is collected before the early return, so a refused element is still
        // counted as failed.
        failed |= context->getError();
        if (built != 1) return built;
        readChildren(node, &task, false);
        auto post = makeContext(node, &task);
        task.onPostCreate(0, post.get());
        return built;
    }
};

class TaskXmlTest : public ::testing::Test {
  protected:
    void SetUp() override { installCatalogue(); }
    // The ids agree with the dependency record (41, 58, 8, 2) in the parent test: subject 41, task
    // id 8 and version 2. Changing one side alone would leave the exported task without its record
    // in the graph.
    std::unique_ptr<TRepTask> command() {
        auto task = makeTask(CLASSID_TCommandTask, &host);
        task->m_taskId = 8;
        task->setSubjectId(41);
        task->setVersionNumber(2, 1);
        return task;
    }
    // Exports below the document's root and returns the exporter's result, 0 on success. Without a
    // graph there is no record to take a parent from.
    int exportTo(TRepTask& task, XmlDoc& doc, TDepGraph* graph = nullptr) {
        TXMLExportContext context(&host, nullptr, graph, nullptr);
        return task.exportXMLNode(&doc.root, context, nullptr);
    }
    // The order of these members matters: target takes the address of host, and cache takes both,
    // so each must be declared after what it points to.
    TaskHost host;
    TaskCache target{&host};
    TImportFolderCache cache{&host, &target};
};

TEST_F(TaskXmlTest, ExportWritesTheTaskAttributesAndTheParentOnlyUnderAFolder) {
    TDepGraph graph;
    auto* anchor = new TExportDep(41, 71, 1, 1);
    ASSERT_EQ(graph.addObject(anchor, nullptr), 0);
    auto* record = new TExportDep(41, 58, 8, 2);
    ASSERT_EQ(graph.addObject(record, anchor), 0);
    // The path and parent type come from the record and not from the task; type 71 is what the
    // element later spells as WORKFLOW.
    record->setNRPath(QvUString(u"wf_load"));
    record->setNRParentType(71);
    struct Case {
        int reusable;
        const char16_t* root;
        const char* parent;
        const char* parentType;
    };
    // PARENT needs two things at once: a task that is not reusable, and a root element named
    // FOLDER in either case. Under a WORKFLOW root the parent is left out even though the graph
    // knows it.
    const Case cases[] = {
        {1, u"FOLDER", "<absent>", "<absent>"},
        {0, u"FOLDER", "wf_load", "WORKFLOW"},
        {0, u"folder", "wf_load", "WORKFLOW"},
        {0, u"WORKFLOW", "<absent>", "<absent>"},
    };
    for (const Case& c : cases) {
        auto task = command();
        task->m_reusable = c.reusable;
        task->setDescription(QvUString(u"runs"));
        XmlDoc doc(c.root);
        ASSERT_EQ(exportTo(*task, doc, &graph), 0);
        const TXMLNode element = doc.first();
        EXPECT_EQ(QvUString(element.getName()).toUtf8(), "TASK");
        // The list is compared whole, so the order of the attributes counts, and the parent pair
        // must come last.
        std::vector<std::string> names = {"NAME", "DESCRIPTION", "TYPE", "REUSABLE", "VERSIONNUMBER"};
        if (std::string(c.parent) != "<absent>") names.insert(names.end(), {"PARENT", "PARENT_TYPE"});
        EXPECT_EQ(XmlDoc::attrNames(element), names);
        EXPECT_EQ(XmlDoc::attr(element, u"TYPE"), "Command");
        EXPECT_EQ(XmlDoc::attr(element, u"REUSABLE"), c.reusable ? "YES" : "NO");
        EXPECT_EQ(XmlDoc::attr(element, u"VERSIONNUMBER"), "2");
        EXPECT_EQ(XmlDoc::attr(element, u"PARENT"), c.parent);
        EXPECT_EQ(XmlDoc::attr(element, u"PARENT_TYPE"), c.parentType);
    }
}

TEST_F(TaskXmlTest, ImportRefusesWhatATaskCannotBe) {
    // built is the result of constructUsing, 1 or 0. errors are matched as prefixes and warnings
    // as substrings, so neither has to repeat the full message.
    struct Case {
        const char* what;
        QvUString name, type, description;
        int built;
        std::vector<std::string> errors, warnings;
        size_t keptDescription;
    };
    const QvUString ok(u"cmd_ok");
    // An overlong description is repaired and not refused: 2000 characters are cut to 1999 with a
    // warning, while 1999 pass silently. A wrong type, an empty name or a reserved name stops the
    // import with one error.
    const std::vector<Case> cases = {
        {"1999 characters", ok, u"Command", QvUString(1999, u'd'), 1, {}, {}, 1999},
        {"2000 characters", ok, u"Command", QvUString(2000, u'd'), 1, {}, {"32262 cmd_ok 1999 TASK"}, 1999},
        {"a session", ok, u"Session", u"", 0, {"32218 Session TASK"}, {}, 0},
        {"a worklet", ok, u"Worklet", u"", 0, {"32218 Worklet TASK"}, {}, 0},
        {"a workflow", ok, u"Workflow", u"", 0, {"32218 Workflow TASK"}, {}, 0},
        {"no task type", ok, u"Folder", u"", 0, {"32218 Folder TASK"}, {}, 0},
        {"no name", u"", u"Command", u"", 0, {"32193 NAME TASK"}, {}, 0},
        {"a reserved name", u"null", u"Command", u"", 0, {"32210 null"}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XmlDoc doc;
        TXMLNode element = XmlDoc::add(doc.root, u"TASK",
                                       {{u"NAME", c.name.c_str()},
                                        {u"DESCRIPTION", c.description.c_str()},
                                        {u"TYPE", c.type.c_str()},
                                        {u"REUSABLE", u"YES"}});
        TaskImport import(&host, &cache, false);
        // The receiver is a command task in each row, so the refusals come from the element's TYPE
        // and NAME and not from the class being filled.
        TCommandTask task;
        EXPECT_EQ(import.read(element, task), c.built);
        EXPECT_EQ(import.failed, c.built ? 0 : 1);
        ASSERT_EQ(import.errors.size(), c.errors.size());
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        for (size_t i = 0; i < c.errors.size(); ++i)
            EXPECT_EQ(import.errors[i].rfind(c.errors[i], 0), 0u) << import.errors[i];
        ASSERT_EQ(import.warnings.size(), c.warnings.size());
        for (size_t i = 0; i < c.warnings.size(); ++i)
            EXPECT_NE(import.warnings[i].find(c.warnings[i]), std::string::npos) << import.warnings[i];
        if (c.built) {
            EXPECT_EQ(task.getDescription().length(), c.keptDescription);
            // The element carries no ids, so a built task must have received an object id and the
            // subject, 41, during the import.
            EXPECT_NE(task.getObjectId(), 0u);
            EXPECT_EQ(task.getSubjectId(1), 41u);
            EXPECT_NE(task.getAttributeRoot(), nullptr);
        }
    }
}

TEST_F(TaskXmlTest, ValuePairsAreNumberedAndTheDocumentSurvivesARoundTrip) {
    auto task = command();
    task->m_reusable = 1;
    task->setDescription(QvUString(u"nightly"));
    auto* commands = static_cast<TCommandTask*>(task.get());
    // The orders 5, 9 and 12 have gaps on purpose: they fix the sequence of the exported pairs,
    // and the import has to number them afresh.
    commands->addCommand(new TDescriptionValuePair(5, u"first", u"echo one"));
    commands->addCommand(new TDescriptionValuePair(9, u"second", u"rm -rf $(x); echo two"));
    auto* third = new TDescriptionValuePair(12, u"third", u"echo three");
    third->setComments(QvUString(u"last"));
    commands->addCommand(third);
    XmlDoc first;
    ASSERT_EQ(exportTo(*task, first), 0);
    // The attributes come first, then the pairs in their order.
    const std::vector<std::string> children = XmlDoc::childNames(first.first());
    ASSERT_GE(children.size(), 3u);
    // Index of the first pair, counted back from the end because the number of attribute children
    // is not fixed here. The size check above keeps the unsigned subtraction from wrapping.
    const size_t pairs = children.size() - 3;
    EXPECT_EQ(std::vector<std::string>(children.begin() + static_cast<long>(pairs), children.end()),
              (std::vector<std::string>{"VALUEPAIR", "VALUEPAIR", "VALUEPAIR"}));
    // The first pair has no comments, so the attribute is left out altogether and not written
    // empty; the third pair has one.
    EXPECT_EQ(XmlDoc::attrNames(XmlDoc::child(first.first(), pairs)),
              (std::vector<std::string>{"NAME", "VALUE"}));
    EXPECT_EQ(XmlDoc::attr(XmlDoc::child(first.first(), pairs + 2), u"COMMENTS"), "last");

    TaskImport import(&host, &cache, false);
    TCommandTask read;
    ASSERT_EQ(import.read(first.first(), read), 1);
    EXPECT_EQ(import.failed, 0);
    ASSERT_EQ(read.getCommands().entries(), 3u);
    // Numbering restarts at 1 by position, so 5, 9 and 12 come back as 1, 2 and 3.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(read.getCommands()[static_cast<size_t>(i)]->getOrder(), i + 1);
    // The lines are shown to the importer, never run.
    const std::string log = import.log.str().toUtf8();
    EXPECT_NE(log.find("rm -rf $(x); echo two"), std::string::npos) << log;

    // The version is part of the exported text, so the imported task gets the same one as
    // command() set before the documents are compared.
    read.setVersionNumber(2, 1);
    XmlDoc second;
    ASSERT_EQ(exportTo(read, second), 0);
    // The texts can match although the orders changed, because a VALUEPAIR carries no order
    // number, only its position.
    EXPECT_EQ(second.text(), first.text());
}

}  // namespace
