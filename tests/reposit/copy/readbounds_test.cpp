// What the readers of outside documents refuse for their bounds, and that each refusal says why:
// a control file's kind, bytes and elements.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "reposit/copy/cntlvalid.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmldom.h"
#include "tests/support/temppath.h"

namespace {

const char* const kBoundsDepcntlDTD = TEST_DATA_DIR "/../../reposit/copy/depcntl.dtd";

std::string boundsLog(const zostrstream& log) {
    return log.str().toUtf8();
}

void boundsWrite(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

size_t boundsLines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

// Every refusal of a control file for what it is rather than what it says names its reason on the
// line that names the file: the bound and the file's value, or what kind of file it is.
TEST(ControlFileBounds, EachRefusalNamesItsReason) {
    qvSetMsgText(12454, QvUString(u"12454 %s"));
    const std::string folder = processTempPath("cntlbounds_folder");
    ::mkdir(folder.c_str(), 0700);
    const std::string large = processTempPath("cntlbounds_large.xml");
    const std::string largeText =
        "<?xml version='1.0'?><!DOCTYPE DEPLOYPARAMS SYSTEM \"depcntl.dtd\"><DEPLOYPARAMS><!--" +
        std::string(kMaxControlFileBytes, '-') + "--></DEPLOYPARAMS>";
    boundsWrite(large, largeText);
    const std::string largeReason = "it has " + std::to_string(largeText.size()) +
                                    " bytes, more than the 1048576 a control file may have";
    const std::string elements = TEST_DATA_DIR "/copy/deploy-elements-4097.xml";
    // The same file one element short: at the bound.
    std::string atBound;
    {
        std::ifstream in(elements, std::ios::binary);
        atBound.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const size_t one = atBound.find("<DEPLOYFOLDER/>");
        ASSERT_NE(one, std::string::npos);
        atBound.erase(one, std::string("<DEPLOYFOLDER/>").size());
    }
    const std::string fits = processTempPath("cntlbounds_fits.xml");
    boundsWrite(fits, atBound);
    struct Case {
        const char* what;
        std::string path;
        std::string reason;  // empty: read
    } cases[] = {
        {"a file that is not there", processTempPath("cntlbounds_absent.xml"), "it cannot be read ("},
        {"a folder", folder, "not a regular file"},
        {"a file over the byte bound", large, largeReason},
        {"a file over the element bound", elements,
         "it holds 4097 elements, more than the 4096 a control file may hold"},
        {"a file at the element bound", fits, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zostrstream log;
        TXMLDOMModel model(2);
        const int result = buildControlFileTree(model, QvUString(c.path.c_str()),
                                                QvUString(kBoundsDepcntlDTD), {u"depcntl.dtd"}, &log);
        const std::string said = boundsLog(log);
        if (c.reason.empty()) {
            EXPECT_EQ(result, 0) << said;
            EXPECT_EQ(model.getNodeCount(), kMaxControlElements);
            EXPECT_EQ(said, "");
            continue;
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(said.rfind("12454 " + c.path + ": " + c.reason, 0), 0u) << said;
        EXPECT_EQ(boundsLines(said), 1u) << said;
        EXPECT_EQ(model.getXMLRootNode(), nullptr);
    }
    ::rmdir(folder.c_str());
    std::remove(large.c_str());
    std::remove(fits.c_str());
}
