#pragma once
// What the copy tests over the sample folder share: the sample folder built in a reference
// repository, an empty second folder beside it, and a cache of each.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/copy/impobjs.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/robjects.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsession.h"
#include "tests/host/samplefolder.h"

namespace samplecopy {

// Objects copied unattended in one batch, in the order given, within one repository, from one
// folder's cache into another's, the log written to `log`: the copier's answer.
inline int copyBatch(TRepositoryBase& host, TFolderCacheManager& from, TFolderCacheManager& into,
                     const std::vector<const TRepositObject*>& objects, zostream& log, TCopyObjects& copier) {
    copier.setSourceRepository(&host);
    copier.setTargetRepository(&host);
    copier.setSourceCopyCacheMgr(&from);
    copier.setTargetCopyCacheMgr(&into);
    copier.setRunMode(TCopyObjects::RunUnattended);
    copier.setOutputStream(&log);
    RWTPtrOrderedVector<TGenericObject> items;
    for (const TRepositObject* object : objects) {
        auto* item = new TGenericObject();  // the list's
        item->id = object->getObjectId();
        item->objectSubType = object->getObjectType();
        item->name = object->getDispName();
        items.append(item);
    }
    const int rc = copier.copyObjects(items);
    items.clearAndDestroy();
    return rc;
}

// Makes the session's configuration its own choice, as a host that picks one for it does: 1, or
// 0 when the session has no configuration component.
[[nodiscard]] inline int chooseOwnSessionConfig(TSessionTask& session) {
    TComponentInstance* component = session.getSessionConfigComponent(0);
    if (component == nullptr) return 0;
    component->m_overrideScope |= 2;
    component->setModified(1);
    return 1;
}

// One object copied as copyBatch copies.
inline int copyOne(TRepositoryBase& host, TFolderCacheManager& from, TFolderCacheManager& into,
                   const TRepositObject& object, zostream& log, TCopyObjects& copier) {
    return copyBatch(host, from, into, {&object}, log, copier);
}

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
    // As build, with the sample's mapping m_orders copied and saved in the second folder first, and
    // a default session configuration there of the sample's name, as an administrator gives a
    // folder: a session copied into the second folder runs that folder's mapping and is built
    // there, never on the first folder's.
    int buildWithMapping() {
        if (build() != 0 ||
            prepareSampleImportTarget(host, copyFolderId, why, u"default_session_config") != 0)
            return -1;
        const TRepositObject* mapping = named(u"m_orders", 21);
        zostrstream log;
        if (mapping == nullptr || copy(*mapping, log) != TCopyObjects::CopyDone ||
            into->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE) != 0) {
            why = "the mapping was not copied first: " + log.str().toUtf8();
            return -1;
        }
        return 0;
    }
    // The copy of one object, unattended, from the first folder's cache into the second's, by
    // the copier given (a fresh one serves each copy).
    int copy(const TRepositObject& object, zostream& log, TCopyObjects& copier) {
        return copyOne(host, *from, *into, object, log, copier);
    }
    int copy(const TRepositObject& object, zostrstream& log) {
        TCopyObjects copier;
        return copy(object, log, copier);
    }
    // The sample's object of that kind and name; null when none.
    const TRepositObject* named(const char16_t* name, uint32_t type) const {
        for (const TRepositObject* object : folder.made)
            if (object->getObjectType() == type && object->getDispName() == QvUString(name)) return object;
        return nullptr;
    }
};

// A client that answers an existing mapping of the same name with a rename, for every mapping,
// and names the copy itself.
class RenameMappings : public TCopyObjects {
  protected:
    int doConfirmObjectCopy(const RWTPtrOrderedVector<TGenericObject>& items, int flag) override {
        setAppliedObjectAction(21, TCopyConflict::Rename);
        return TCopyObjects::doConfirmObjectCopy(items, flag);
    }
    using TCopyObjects::doConfirmObjectCopy;
    int doObjectRename(TCopyGraphNode*, const QvUString& name, const QvUString& extraName, QvUString& newName,
                       QvUString& newExtraName) override {
        newName = name + QvUString(u"_again");
        newExtraName = extraName;
        return 1;
    }
};

}  // namespace samplecopy
