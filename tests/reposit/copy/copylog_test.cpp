// The copy log says, once for each object, what the copy did with it: a copy where it made one,
// a reuse where the target folder's own object stands in.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/copy/impobjs.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/robjects.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/copy/samplecopykit.h"

namespace {

int copyMapping(samplecopy::Run<TRefRepository>& run, std::string& log, TCopyObjects&& copier) {
    const TRepositObject* mapping = run.named(u"m_orders", 21u);
    if (mapping == nullptr) return -1;
    zostrstream stream;
    const int rc = samplecopy::copyOne(run.host, *run.from, *run.into, *mapping, stream, copier);
    log = stream.str().toUtf8();
    return rc;
}

// Each log line's object name against what the line says was done: "Copying" or "Reusing".
std::map<std::string, std::vector<std::string>> saidOf(const std::string& log) {
    std::map<std::string, std::vector<std::string>> said;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string verb = line.substr(0, space);
        if (verb != "Copying" && verb != "Reusing") continue;
        // "<verb> <kind> <name>[ of the target folder]"
        std::istringstream words(line.substr(space + 1));
        std::string kind, name;
        words >> kind >> name;
        said[name].push_back(verb);
    }
    return said;
}

TEST(CopyLog, EachObjectIsSaidOnceAsCopiedOrReusedAsTheCopyDidIt) {
    struct Texts {
        int previous = qvUseDefaultMsgTexts(1);
        ~Texts() { qvUseDefaultMsgTexts(previous); }
    } texts;
    RefAssertScope assertions;
    samplecopy::Run<TRefRepository> run;
    ASSERT_EQ(run.build(), 0) << run.why;
    const std::vector<std::string> definitions = {"ORDERS", "ORDERS_OUT", "EXP_TOTAL", "MPLT_CLEAN"};

    // Into the empty folder: the mapping and every definition it uses are copied.
    std::string log;
    ASSERT_EQ(copyMapping(run, log, TCopyObjects()), TCopyObjects::CopyDone) << log;
    std::map<std::string, std::vector<std::string>> said = saidOf(log);
    EXPECT_EQ(said["m_orders"], std::vector<std::string>{"Copying"}) << log;
    for (const std::string& name : definitions)
        EXPECT_EQ(said[name], std::vector<std::string>{"Copying"}) << name << "\n" << log;
    EXPECT_EQ(said.size(), definitions.size() + 1) << log;

    // Again, under a new name: the mapping is copied, the definitions the folder holds now reused.
    ASSERT_EQ(copyMapping(run, log, samplecopy::RenameMappings()), TCopyObjects::CopyDone) << log;
    said = saidOf(log);
    EXPECT_EQ(said["m_orders"], std::vector<std::string>{"Copying"}) << log;
    for (const std::string& name : definitions)
        EXPECT_EQ(said[name], std::vector<std::string>{"Reusing"}) << name << "\n" << log;
    EXPECT_EQ(said.size(), definitions.size() + 1) << log;
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

}  // namespace
