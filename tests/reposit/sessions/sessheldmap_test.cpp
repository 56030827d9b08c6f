// A session opened or reverted in a folder cache that already holds its mapping as a plain fetch
// leaves it (the mapplet's instances not expanded) runs the expanded form, as it does where the
// cache did not hold the mapping: as valid, unchanged, with the same instances and partitions.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "reposit/cache/foldcache.h"
#include "reposit/export/trevmgr.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "tests/host/refassert.h"
#include "tests/reposit/sessions/sessavedkit.h"

namespace sessheldmap {
namespace {

// What a session is once opened, ids aside.
struct SessionShape {
    int valid = -1, modified = -1, mappingExpanded = -1;
    std::map<std::string, size_t> partitions;  // by instance name
    bool operator==(const SessionShape&) const = default;
};

std::string text(const SessionShape& shape) {
    std::string out = "valid " + std::to_string(shape.valid) + ", modified " +
                      std::to_string(shape.modified) + ", mapping expanded " +
                      std::to_string(shape.mappingExpanded) + "\n";
    for (const auto& [name, count] : shape.partitions) out += name + " " + std::to_string(count) + "\n";
    return out;
}

SessionShape shapeOf(TSessionTask& session) {
    SessionShape out;
    out.valid = session.isValid();
    out.modified = session.isModified();
    const TLoaderMapping* mapping = session.getMapping();
    out.mappingExpanded = mapping != nullptr ? mapping->isExpanded() : -1;
    for (const TSessWidgetInstance* instance : session.getSessWidgetInstances())
        if (instance != nullptr)
            out.partitions[instance->getInstanceName().toUtf8()] = instance->getPartitions().entries();
    return out;
}

class HeldMapping : public sessavedkit::SavedSampleTest {
  protected:
    // A new cache of the folder; with `held`, the session's mapping fetched plainly into it first.
    std::unique_ptr<TFolderCacheManager> newCache(bool held) {
        auto out = std::make_unique<TFolderCacheManager>(&host, folder.folderId, 0);
        EXPECT_EQ(out->connect(), 0);
        if (held) {
            const unsigned id = out->getMappingId(u"m_orders", folder.folderId, 0);
            EXPECT_NE(id, 0u);
            const TLoaderMapping* plain = out->getMapping(id, 0, 0, 0, 1, 1);
            EXPECT_NE(plain, nullptr);
            if (plain != nullptr) EXPECT_EQ(plain->isExpanded(), 0) << "the plain fetch expands";
        }
        return out;
    }
    // The session as a cache that did not hold its mapping opens it.
    SessionShape expected() {
        std::unique_ptr<TFolderCacheManager> fresh = newCache(false);
        TSessionTask* opened = session(*fresh);
        EXPECT_NE(opened, nullptr);
        return opened != nullptr ? shapeOf(*opened) : SessionShape{};
    }
    RefAssertScope assertions;
};

}  // namespace

TEST_F(HeldMapping, ASessionOpenedRunsTheExpandedMappingWhetherTheCacheHeldItOrNot) {
    const SessionShape wanted = expected();
    ASSERT_EQ(wanted.modified, 0);
    ASSERT_EQ(wanted.mappingExpanded, 1);
    std::unique_ptr<TFolderCacheManager> held = newCache(true);
    TSessionTask* opened = session(*held);
    ASSERT_NE(opened, nullptr) << host.getError().toUtf8();
    EXPECT_EQ(text(shapeOf(*opened)), text(wanted));
    EXPECT_EQ(assertions.sites(), "");
}

TEST_F(HeldMapping, ASessionRevertedRunsTheExpandedMappingWhetherTheCacheHeldItOrNot) {
    const SessionShape wanted = expected();
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held plainly" : "not held");
        std::unique_ptr<TFolderCacheManager> cache = newCache(held);
        TSessionTask* opened = session(*cache);
        ASSERT_NE(opened, nullptr) << host.getError().toUtf8();
        opened->setModified(1);
        TRevertManager reverter(cache.get());
        EXPECT_EQ(opened->revert(&reverter, 0x8), 0);
        EXPECT_EQ(text(shapeOf(*opened)), text(wanted));
    }
    EXPECT_EQ(assertions.sites(), "");
}

}  // namespace sessheldmap
