// Every log the library writes while the sample folder is imported and saved, copied and saved,
// and deployed says what it is about: no catalogue text reaches a log with its conversions left
// unfilled, and none of the catalogue's bare texts (a text without arguments that is no sentence,
// "Start count", "Mapping message") stands in a log as a line or in place of a word.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "reposit/cache/savecache.h"
#include "reposit/deployment/depmgr.h"
#include "reposit/deployment/depmsg.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepuser.h"
#include "reposit/repository/robjects.h"
#include "tests/host/refassert.h"
#include "tests/host/refdeploy.h"
#include "tests/reposit/copy/samplecopykit.h"
#include "tests/reposit/import/samplerunkit.h"

namespace {

// The catalogue's entries, as the library carries them.
std::map<int, std::string> catalogue() {
    std::ifstream in(TEST_DATA_DIR "/../../reposit/platform/utils/messages.cat", std::ios::binary);
    std::map<int, std::string> texts;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] < '0' || line[0] > '9') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        texts[std::stoi(line.substr(0, tab))] = line.substr(tab + 1);
    }
    return texts;
}

const std::regex& conversion() {
    static const std::regex re("%[-+ #0]*[0-9*]*(\\.[0-9*]*)?(hh|h|ll|l|L|q|z|j|t)?[diouxXcsSpeEfgG]");
    return re;
}

// A text without arguments that is no sentence: it names nothing and says nothing happened.
bool bare(const std::string& text) {
    if (text.empty() || std::regex_search(text, conversion())) return false;
    const char last = text.back();
    return last != '.' && last != ':' && last != '!' && last != '?' && text.find(' ') != std::string::npos;
}

// The lines of the logs that break the rules, each with the log it is in.
std::string faults(const std::map<std::string, std::string>& logs) {
    std::vector<std::string> bareTexts;
    for (const auto& [number, text] : catalogue())
        if (bare(text)) bareTexts.push_back(text);
    std::string found;
    for (const auto& [what, log] : logs) {
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            if (std::regex_search(line, conversion())) found += what + ": unfilled: " + line + "\n";
            for (const std::string& text : bareTexts)
                if (line.find(text) != std::string::npos) {
                    found += what + ": bare text \"" + text + "\": " + line + "\n";
                    break;
                }
        }
    }
    return found;
}

// The deployment's questions answered as an unattended run does, its report kept.
std::string g_report;
int answer(short code, int, TObject* payload, TRepositoryBase*, TObject*& reply) {
    if (code == DEPMSG_REPORT) {
        if (auto* text = dynamic_cast<QvUStringObj*>(payload)) g_report += text->getVal().toUtf8() + "\n";
        return 0;
    }
    auto* question = dynamic_cast<OBJMGR_NOTIFY*>(payload);
    if (code != DEPMSG_NOTIFY || question == nullptr) return 0;
    auto* made = new OBJMGR_NOTIFY;  // the sender's
    for (const newName_t* item : question->items) made->items.append(new newName_t(*item));
    reply = made;
    return 0;
}

TEST(SampleLogs, NoLogOfAnImportCopyOrDeploymentHoldsAnUnfilledOrBareText) {
    samplerun::LibraryTexts texts;
    // The rules find what they are meant to find.
    EXPECT_TRUE(bare("Start count"));
    EXPECT_TRUE(bare("Mapping message"));
    EXPECT_FALSE(bare("Preparing the deployment."));
    EXPECT_FALSE(bare("Copying %s %s"));
    EXPECT_NE(faults({{"probe", "Copying %s %s\n"}}), "");
    std::string anyBare;
    for (const auto& [number, text] : catalogue())
        if (anyBare.empty() && bare(text)) anyBare = text;
    ASSERT_FALSE(anyBare.empty());
    EXPECT_NE(faults({{"probe", "The " + anyBare + " m_orders is valid\n"}}), "");
    EXPECT_EQ(faults({{"probe", "Inserted mapping m_orders\n"}}), "");

    RefAssertScope assertions;
    samplerun::Run<> run("logs");
    ASSERT_NO_FATAL_FAILURE(run.build());
    std::map<std::string, std::string> logs;

    // The import, with the save of what it brought.
    ASSERT_EQ(run.importAll(logs["the import and its save"]), 0) << logs["the import and its save"];

    // A copy of the mapping into a second folder, and its save.
    {
        TRepFolder other;
        other.setFolderId(run.sample.folderId + 1);
        other.setFolderName(u"Sales_Copy");
        ASSERT_EQ(run.original.insertFolder(&other), 0);
        TFolderCacheManager from(&run.original, run.sample.folderId, 0),
            into(&run.original, other.getFolderId(), 0);
        ASSERT_EQ(from.connect(), 0);
        ASSERT_EQ(into.connect(), 0);
        const TRepositObject* mapping = nullptr;
        for (const TRepositObject* object : run.sample.made)
            if (object->getObjectType() == 21u) mapping = object;
        ASSERT_NE(mapping, nullptr);
        zostrstream copied;
        TCopyObjects copier;
        const int rc = samplecopy::copyOne(run.original, from, into, *mapping, copied, copier);
        ASSERT_EQ(rc, TCopyObjects::CopyDone) << copied.str().toUtf8();
        ASSERT_EQ(into.saveModifiedData(&copied, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
            << copied.str().toUtf8();
        logs["the copy and its save"] = copied.str().toUtf8();
    }

    // The folder deployed into a third repository.
    const std::string path = samplerun::tempPath("logs-deployed.db");
    struct Removed {
        const std::string& path;
        ~Removed() { std::remove(path.c_str()); }
    } removed{path};
    {
        TRefRepository deployed(u"Deployed");
        ASSERT_EQ(deployed.openFresh(path, 3, &run.registry), 0);
        for (TRefRepository* rep : {&run.original, &deployed}) {
            rep->setIdentityTexts(rep->getRepName(), QvUString(u"localhost"), 1, QvUString(), QvUString());
            rep->deployData().useStore = 1;
        }
        deployed.getUser()->addGroup(new TRepGroup(1, u"Administrators"));  // owns what is deployed
        g_report.clear();
        setDeployMessageFP(&answer);
        TDeployManager manager;
        const int rc = manager.copyObject(9, 0, 1, run.sample.folderId, &run.original, &deployed, 0);
        setDeployMessageFP(nullptr);
        logs["the deployment"] = g_report;
        ASSERT_EQ(rc, 0) << manager.getAppErrMsg().toUtf8() << "\n" << g_report;
    }

    for (const auto& [what, log] : logs) EXPECT_FALSE(log.empty()) << what;
    EXPECT_EQ(faults(logs), "");
    EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
}

}  // namespace
