// The start count of an imported workflow or worklet: read from its element, the flow gets the
// verdict a save gives it, whatever was fetched before the import completed it.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "reposit/import/impfoldcache.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/reposit/workflows/tasktestkit.h"
#include "tests/support/xmlimport.h"

namespace {

using ximport::XmlDoc;

// The import's folder cache: it takes every task and knows the one server.
class StartCountCache : public TImportFolderCache {
  public:
    using TImportFolderCache::TImportFolderCache;
    unsigned getServerId(const QvUString& name, int) override { return name.toUtf8() == "srv" ? 7 : 0; }
    int addTask(TRepTask*) override { return 0; }
    int addWorklet(TWorkflow*) override { return 0; }
};

class StartCountImport : public ximport::ImportDriver {
  public:
    using ximport::ImportDriver::ImportDriver;
    // The element, its children through handleElement, then its completion.
    void read(const TXMLNode& node, TWorkflow& workflow) {
        auto context = makeContext(node, nullptr);
        const int built = workflow.constructUsing(context.get());
        failed |= context->getError();
        if (built != 1) return;
        readChildren(node, &workflow, false);
        if (failed) return;
        auto post = makeContext(node, &workflow);
        workflow.onPostCreate(0, post.get());
        failed |= post->getError();
    }
};

// A command task with its instance, and as many start tasks with theirs as asked.
TXMLNode startCountFlow(XmlDoc& doc, const char16_t* element, int starts) {
    TXMLNode flow = XmlDoc::add(doc.root, element, {{u"NAME", u"flow"}, {u"SERVERNAME", u"srv"}});
    const char16_t* startNames[] = {u"start", u"start2"};
    for (int i = 0; i < starts; ++i) {
        XmlDoc::add(flow, u"TASK", {{u"NAME", startNames[i]}, {u"TYPE", u"Start"}, {u"REUSABLE", u"NO"}});
        XmlDoc::add(flow, u"TASKINSTANCE",
                    {{u"NAME", startNames[i]},
                     {u"TASKTYPE", u"Start"},
                     {u"TASKNAME", startNames[i]},
                     {u"REUSABLE", u"NO"}});
    }
    XmlDoc::add(flow, u"TASK", {{u"NAME", u"cmd"}, {u"TYPE", u"Command"}, {u"REUSABLE", u"NO"}});
    XmlDoc::add(flow, u"TASKINSTANCE",
                {{u"NAME", u"cmd"}, {u"TASKTYPE", u"Command"}, {u"TASKNAME", u"cmd"}, {u"REUSABLE", u"NO"}});
    if (starts > 0) XmlDoc::add(flow, u"WORKFLOWLINK", {{u"FROMTASK", u"start"}, {u"TOTASK", u"cmd"}});
    return flow;
}

}  // namespace

// Read with the workflow already marked fetched (as one completed a second time is) or not, a flow
// without exactly one start is kept, marked invalid, with the start count among the warnings; one
// with a start is kept without that warning. Neither is refused.
TEST(WorkflowStartCount, AnImportGivesTheSameVerdictWhateverWasFetchedBefore) {
    tasktest::installCatalogue();
    qvSetMsgText(32511, QvUString(u"32511"));
    struct Case {
        const char* what;
        const char16_t* element;
        uint32_t type;
        int starts;
    };
    const Case cases[] = {{"workflow without start", u"WORKFLOW", 71, 0},
                          {"workflow with two starts", u"WORKFLOW", 71, 2},
                          {"worklet without start", u"WORKLET", 70, 0},
                          {"workflow with one start", u"WORKFLOW", 71, 1}};
    for (const Case& c : cases) {
        for (int fetchedBefore : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (fetchedBefore ? ", fetched before" : ""));
            tasktest::TaskHost host;
            tasktest::TaskCache target{&host};
            StartCountCache cache{&host, &target};
            XmlDoc doc(u"FOLDER");
            TXMLNode node = startCountFlow(doc, c.element, c.starts);
            TWorkflow imported;
            imported.m_taskType = c.type;
            imported.setFetched(fetchedBefore);
            StartCountImport reader(&host, &cache, false);
            reader.read(node, imported);
            EXPECT_EQ(reader.failed, 0) << ::testing::PrintToString(reader.errors);
            EXPECT_TRUE(reader.errors.empty()) << ::testing::PrintToString(reader.errors);
            const bool warned =
                std::find(reader.warnings.begin(), reader.warnings.end(), "32511") != reader.warnings.end();
            EXPECT_EQ(warned, c.starts != 1) << ::testing::PrintToString(reader.warnings);
            if (c.starts != 1) EXPECT_EQ(imported.isValid(), 0);
            EXPECT_EQ(imported.isFetched(), 1) << "the completion ran to its end";
        }
    }
}
