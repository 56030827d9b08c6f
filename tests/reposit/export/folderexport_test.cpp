// A whole sample folder, workflows and sessions included, exported by the client kind that
// exports folders: everything it holds is written once, with no misuse reported on the way.

#include <gtest/gtest.h>

#include <string>

#include "reposit/dbtypes/nrts.h"
#include "reposit/export/expmgr.h"
#include "reposit/platform/utils/zostream.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"

namespace {

TEST(FolderExport, AFullFolderWritesItsSessionWorkletWorkflowAndConnection) {
    RefCallbackScope callbacks;
    RefMessageRecorder::reset();
    RefMessageRecorder::setClientKind(6);
    NRTS registry;  // outlives the host that borrows it
    TRefRepository host(u"Sample");
    ASSERT_EQ(0, host.open("", 1, &registry));
    SampleFolder folder;
    std::string why;
    ASSERT_EQ(0, buildSampleFolder(host, u"Sales", 0, folder, why)) << why;

    RefAssertScope asserts;
    std::string text;
    {
        TExportConfig config;
        config.setDefaultOptions();
        zostrstream out;
        TExportManager manager(&host, &config, nullptr, nullptr);
        ASSERT_EQ(0, manager.initialize(1, QvUString(), QvUString(), &out));
        RWTValOrderedVector<TRepositObject*> objects;
        for (TRepositObject* object : folder.made) objects.append(object);
        manager.addToExport(objects);
        EXPECT_EQ(0, manager.performExport());
        text = out.str().toUtf8();
    }
    for (const RefAssertReport& report : asserts.reports())
        ADD_FAILURE() << "misuse reported at " << report.file << ":" << report.line;
    for (const char* name : {"s_m_orders", "wl_orders", "wf_orders", "Conn_Orders", "m_orders"}) {
        const std::string attribute = std::string("NAME=\"") + name + "\"";
        EXPECT_NE(std::string::npos, text.find(attribute)) << name << " not written";
    }
    RefMessageRecorder::reset();
}

}  // namespace
