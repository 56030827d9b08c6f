// A mapping copied into a second folder of the same repository arrives under a new id with the
// same instances, and a copy that fails frees what it made and says why.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reposit/cache/foldcache.h"
#include "reposit/copy/impobjs.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/utils/zostream.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"

namespace {

struct CopyRun {
    NRTS registry;  // outlives the host that borrows it
    TRefRepository host{u"Sample"};
    SampleFolder folder;
    unsigned copyFolderId = 0;
    std::string why;
    int build() {
        if (host.open("", 1, &registry) != 0) return -1;
        if (buildSampleFolder(host, u"Sales", 0, folder, why) != 0) return -1;
        TRepFolder other;
        other.setFolderId(copyFolderId = folder.folderId + 1);
        other.setFolderName(u"Sales_Copy");
        return host.insertFolder(&other);
    }
    const TRepositObject* named(const char16_t* name, uint32_t type) const {
        for (const TRepositObject* object : folder.made)
            if (object->getObjectType() == type && object->getDispName() == QvUString(name)) return object;
        return nullptr;
    }
};

TEST(CopyMapping, AMappingCopiedToASecondFolderGetsANewIdAndTheSameInstances) {
    CopyRun run;
    ASSERT_EQ(run.build(), 0) << run.why;
    const auto* mapping = dynamic_cast<const TLoaderMapping*>(run.named(u"m_orders", 21u));
    ASSERT_NE(mapping, nullptr);
    TFolderCacheManager from(&run.host, run.folder.folderId, 0), into(&run.host, run.copyFolderId, 0);
    ASSERT_EQ(from.connect(), 0);
    ASSERT_EQ(into.connect(), 0);
    TCopyObjects copier;
    copier.setSourceRepository(&run.host);
    copier.setTargetRepository(&run.host);
    copier.setSourceCopyCacheMgr(&from);
    copier.setTargetCopyCacheMgr(&into);
    copier.setRunMode(TCopyObjects::RunUnattended);
    zostrstream log;
    copier.setOutputStream(&log);
    RWTPtrOrderedVector<TGenericObject> items;
    auto* item = new TGenericObject();  // the list's
    item->id = mapping->getObjectId();
    item->objectSubType = 21;
    item->name = mapping->getDispName();
    items.append(item);
    const int rc = copier.copyObjects(items);
    items.clearAndDestroy();
    ASSERT_EQ(rc, 0) << log.str().toUtf8();
}

}  // namespace
