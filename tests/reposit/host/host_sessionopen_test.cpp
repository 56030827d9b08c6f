// A session that cannot be opened says what could not be read: its mapping only when the mapping
// was what failed.

#include <gtest/gtest.h>

#include <string>

#include "reposit/cache/foldcache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/session_instances/tsession.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"

namespace {

constexpr unsigned kSessionTaskType = 68;

}  // namespace

// The stored parts cannot be read while the session already holds its mapping, which is invalid
// in the cache at the time: that mapping was not read by this open, so the open does not blame
// it, nor marks the session invalid for it.
TEST(HostSessionOpen, AFailureToReadTheStoredPartsIsNotBlamedOnAMappingHeldAlready) {
    NRTS registry;
    TRefRepository host{u"Open"};
    ASSERT_EQ(host.open("", 1, &registry), 0);
    SampleFolder sample;
    std::string why;
    ASSERT_EQ(buildSampleFolder(host, u"Sales", 0, sample, why), 0) << why;
    host.setProjId(sample.folderId);
    TFolderCacheManager reader(&host, sample.folderId, 0);
    const unsigned id = reader.getTaskId(u"s_m_orders", kSessionTaskType, 0);
    ASSERT_NE(id, 0u);
    auto* session = dynamic_cast<TSessionTask*>(reader.getTask(id, 0, 0, 0, 1, 1, 0));
    ASSERT_NE(session, nullptr);

    const RefAssertScope misuse;
    host.setResult("fetchSessionInfo", -1);
    struct Case {
        const char* what;
        bool mappingInvalid;
    } cases[] = {{"its mapping valid", false}, {"its mapping invalid by now", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.setError(QvUString());
        host.setAppErrorStr(QvUString());
        session->setValid(1);
        EXPECT_NE(session->deepFetch(0), 0);
        TLoaderMapping* mapping = session->getMapping();
        ASSERT_NE(mapping, nullptr) << "the first open reads the mapping before the parts";
        const std::string error = host.getError().toUtf8();
        EXPECT_NE(error.find("its stored parts cannot be read"), std::string::npos) << error;
        EXPECT_EQ(error.find("mapping"), std::string::npos) << error;
        EXPECT_EQ(session->isValid(), 1) << error;
        if (!c.mappingInvalid) mapping->setValid(0);  // for the next open
    }
    EXPECT_EQ(misuse.count(), 0u) << misuse.sites();
}

// A session is built with its folder's default configuration: when the folder has none, or the
// one it names cannot be read, the open fails saying so, instead of blaming the stored parts only.
TEST(HostSessionOpen, AFolderWithoutItsDefaultConfigurationIsNamedAsTheReason) {
    struct Case {
        const char* what;
        bool dropDefault;  // else the configuration named cannot be read
        const char* expected;
    } cases[] = {{"no default", true, "its folder has no default session configuration"},
                 {"unreadable default", false, "its folder's default session configuration (id "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NRTS registry;
        TRefRepository host{u"Open"};
        ASSERT_EQ(host.open("", 1, &registry), 0);
        SampleFolder sample;
        std::string why;
        ASSERT_EQ(buildSampleFolder(host, u"Sales", 0, sample, why), 0) << why;
        host.setProjId(sample.folderId);
        if (c.dropDefault)
            ASSERT_EQ(host.store().exec("DELETE FROM REF_DEFAULT_CONFIG"), 0);
        else
            host.setResult("fetchSessionConfig", -1);
        const RefAssertScope misuse;
        TFolderCacheManager reader(&host, sample.folderId, 0);
        const unsigned id = reader.getTaskId(u"s_m_orders", kSessionTaskType, 0);
        ASSERT_NE(id, 0u);
        auto* session = dynamic_cast<TSessionTask*>(reader.getTask(id, 0, 0, 0, 1, 1, 0));
        ASSERT_NE(session, nullptr);
        host.setError(QvUString());
        EXPECT_NE(session->deepFetch(0), 0);
        const std::string error = host.getError().toUtf8();
        EXPECT_NE(error.find("Session s_m_orders has no session configuration: " + std::string(c.expected)),
                  std::string::npos)
            << error;
        EXPECT_EQ(misuse.count(), 0u) << misuse.sites();
    }
}
