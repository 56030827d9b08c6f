// An export's messages name the folder of each object they are about, by its id when the host
// cannot give the folder's name.

#include <gtest/gtest.h>

#include <string>

#include "reposit/export/expfeedback.h"
#include "reposit/export/expmgr.h"
#include "reposit/export/trevmgr.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"

namespace {

// A record left out for its status is reported naming its folder: by the host's name when it has
// one, else by the folder's id, never as an empty name.
TEST(ExportFolderNames, ALeftOutObjectNamesItsFolderByIdWhenTheHostGivesNoName) {
    struct Catalogue {
        Catalogue() { qvSetMsgText(62034, u"62034 %s|%s|%s|"); }
        ~Catalogue() { qvSetMsgCatalogue({}); }
    } catalogue;
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "a folder the host names" : "a folder the host cannot name");
        RefAssertScope assertions;
        RefCallbackScope callbacks;
        RefMessageRecorder::setClientKind(4);
        TRefRepository repository(u"R");
        ASSERT_EQ(repository.initObjectTree(), 0);
        if (named) repository.storeFolderName(7, QvUString(u"Sales"));
        TExportConfig config;
        config.setDefaultOptions();
        zostrstream said, out;
        TExportStreamFeedBack feedback(&repository, &said);
        TExportManager manager(&repository, &config, nullptr, &feedback);
        ASSERT_EQ(manager.initialize(1, QvUString(), QvUString(), &out), 0);
        RWTPtrOrderedVector<TRepVersionProps> records;
        auto* record = new TRepFatVersionProps;
        record->setObjectType(21);
        record->setObjectId(10);
        record->setSubjectId(7);
        record->setObjectName(u"gone");
        record->setVersionStatus(9);
        records.append(record);
        manager.addToExport(records);
        records.clearAndDestroy();
        const std::string text = said.str().toUtf8();
        const size_t at = text.find("|gone|");
        ASSERT_NE(at, std::string::npos) << text;
        const std::string folder = text.substr(at + 6, text.find('|', at + 6) - at - 6);
        if (named)
            EXPECT_EQ(folder, "Sales") << text;
        else
            EXPECT_NE(folder.find('7'), std::string::npos) << text;
        RefMessageRecorder::reset();
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    }
}

}  // namespace
