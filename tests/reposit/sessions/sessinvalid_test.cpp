// A session whose mapping was saved invalid: read alone or after its mapping, opened, exported.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/mappings/loadmap.h"
#include "tests/reposit/sessions/sessavedkit.h"

namespace sessinvalid_test {

using sessavedkit::SavedSampleTest;

// The sample's mapping saved invalid, as an editor saves a mapping it broke.
class InvalidMappingTest : public SavedSampleTest {
  protected:
    void SetUp() override {
        SavedSampleTest::SetUp();
        if (HasFatalFailure()) return;
        const unsigned id = cache->getMappingId(u"m_orders", folder.folderId, 0);
        TLoaderMapping* mapping = id != 0 ? cache->getMapping(id, 0, 0, 0, 1, 0) : nullptr;
        ASSERT_NE(mapping, nullptr);
        ASSERT_EQ(cache->writeLock(mapping), 1);
        // Changed by someone else since it was read: the save's check finds it invalid.
        mapping->m_bChangedInRepository = 1;
        mapping->setModified(1);
        std::string said;
        ASSERT_EQ(save(said), 0) << said;
        mappingId = id;
    }
    unsigned mappingId = 0;
};

namespace {

// The session element of an export document, or empty.
std::string sessionElement(const std::string& document) {
    const size_t at = document.find("<SESSION NAME =\"s_m_orders\"");
    return at == std::string::npos ? std::string() : document.substr(at, document.find('>', at) - at);
}

}  // namespace

// Read alone or after its mapping, the stored session reads invalid; opened, it is refused naming
// itself and its mapping; an export of it never calls it valid.
TEST_F(InvalidMappingTest, ASessionOverAnInvalidMappingIsInvalidAndRefusedWithTheReason) {
    for (bool mappingFirst : {false, true}) {
        SCOPED_TRACE(mappingFirst ? "read after its mapping" : "read alone");
        TFolderCacheManager fresh(&host, folder.folderId, 0);
        ASSERT_EQ(fresh.connect(), 0);
        if (mappingFirst) {
            ASSERT_NE(fresh.getMapping(mappingId, 0, 0, 0, 1, 0), nullptr);
        }
        TSessionTask* shallow = session(fresh, 0);
        ASSERT_NE(shallow, nullptr);
        EXPECT_EQ(shallow->isValid(), 0);
        host.setError(QvUString());
        host.setAppErrorStr(u"");
        EXPECT_EQ(session(fresh, 1), nullptr);
        const std::string error = host.getError().toUtf8();
        EXPECT_NE(error.find("s_m_orders"), std::string::npos) << error;
        EXPECT_NE(error.find("m_orders is invalid"), std::string::npos) << error;
        EXPECT_FALSE(host.getAppErrorStr().isEmpty());
        EXPECT_EQ(shallow->isValid(), 0);
        const std::string element = sessionElement(exported(shallow));
        EXPECT_EQ(element.find("ISVALID =\"YES\""), std::string::npos) << element;
    }
}

}  // namespace sessinvalid_test
