#pragma once
// What the copy tests over the sample folder share: the sample folder built in a reference
// repository, an empty second folder beside it, and a cache of each.

#include <cstdint>
#include <memory>
#include <string>

#include "reposit/cache/foldcache.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/robjects.h"
#include "tests/host/samplefolder.h"

namespace samplecopy {

// Host is the reference repository or a test double derived from it.
template <class Host>
struct Run {
    NRTS registry;  // outlives the host that borrows it
    Host host{u"Sample"};
    SampleFolder folder;
    unsigned copyFolderId = 0;
    std::string why;
    // The caches of the sample's folder and of the folder copied into, opened by build.
    std::unique_ptr<TFolderCacheManager> from, into;
    int build() {
        if (host.open("", 1, &registry) != 0) return -1;
        if (buildSampleFolder(host, u"Sales", 0, folder, why) != 0) return -1;
        TRepFolder other;
        other.setFolderId(copyFolderId = folder.folderId + 1);
        other.setFolderName(u"Sales_Copy");
        if (host.insertFolder(&other) != 0) return -1;
        from = std::make_unique<TFolderCacheManager>(&host, folder.folderId, 0);
        into = std::make_unique<TFolderCacheManager>(&host, copyFolderId, 0);
        return from->connect() == 0 && into->connect() == 0 ? 0 : -1;
    }
    // Copies object, unattended, from the sample's folder into the second one through their
    // caches, one handle for both sides; the copy's result code, its lines in log.
    int copyUnattended(const TRepositObject& object, zostream& log, TCopyObjects& copier) {
        copier.setSourceRepository(&host);
        copier.setTargetRepository(&host);
        copier.setSourceCopyCacheMgr(from.get());
        copier.setTargetCopyCacheMgr(into.get());
        copier.setRunMode(TCopyObjects::RunUnattended);
        copier.setOutputStream(&log);
        RWTPtrOrderedVector<TGenericObject> items;
        auto* item = new TGenericObject();  // the list's
        item->id = object.getObjectId();
        item->objectSubType = object.getObjectType();
        item->name = object.getDispName();
        items.append(item);
        const int rc = copier.copyObjects(items);
        items.clearAndDestroy();
        return rc;
    }
    // The sample's object of that kind and name; null when none.
    const TRepositObject* named(const char16_t* name, uint32_t type) const {
        for (const TRepositObject* object : folder.made)
            if (object->getObjectType() == type && object->getDispName() == QvUString(name)) return object;
        return nullptr;
    }
};

}  // namespace samplecopy
