// Fetching a mapping: the multi-object road (with the global repository behind global shortcuts
// and the mappings behind fetched mapplets), the hand-over of fetched objects to the mapping and
// its cache, and the mapping fetch with the smaller fetch bodies it uses.

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/foldcache.h"
#include "reposit/dimensional_erp/tsapinfo.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapfet.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/robjects.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/transformations/twidget.h"
#include "reposit/xml/xmlelemhlp.h"

namespace {

// A failed step whose last error has one of these bits ends the whole fetch; any other failure
// only costs the object concerned.
constexpr int kSevereMask = 0x1031E;
// Local ids run from 0 to 0x7FFFFFFF and global ones start at 0x80000000. Subtracting kLastLocalId
// therefore turns the first global id into 1, not 0, and fetchMapping refuses 0.
constexpr unsigned kLastLocalId = 0x7FFFFFFF;
constexpr unsigned kFirstGlobalId = 0x80000000;

// The kinds go into a request's objectType, while the types are what a fetched object or an
// instance reports. A mapplet, for example, is asked for with kind 23 and carries its type 44 in
// objectSubType. The two sets must not be exchanged, though isObjInCache accepts values of both.
constexpr unsigned kKindDbd = 22;
constexpr unsigned kKindWidget = 23;
constexpr unsigned kKindTarget = 24;
constexpr unsigned kTypeSource = 1;
constexpr unsigned kLoadmapfetchTypeTarget = 2;
constexpr unsigned kTypeSourceShortcut = 25;
constexpr unsigned kLoadmapfetchTypeMapplet = 44;
constexpr unsigned kTypeMapping = 21;
constexpr unsigned kTypeQualifier = 3;
constexpr unsigned kTypeMQQualifier = 56;
constexpr unsigned kTypeFolder = 29;

// With kModeFind, fetchMapping first looks for a shortcut under the id and then goes on as
// kModeShortcut or kModeDirect, depending on whether it found one. kModeShortcut also drops the
// lock.
constexpr int kModeFind = 1;
constexpr int kModeShortcut = 2;
constexpr int kModeDirect = 3;

// Both last errors, 4 and 16, lie inside kSevereMask, whose low part 0x1E covers 2, 4, 8 and 16. A
// step that leaves either of them behind therefore counts as severe.
constexpr int kLastErrorBadRequest = 4;
constexpr int kLastErrorGlobalUnreachable = 16;
constexpr unsigned kAppErrGlobalUnreachable = 69;
constexpr int kMsgGlobalUnreachable = 12678;
constexpr int kMsgInstanceDropped = 51391;

// Reads the repository's last error, not a result passed in, so it has to be asked right after the
// failed step, before another call can replace the value.
bool severe() {
    return (TRepositoryBase::getLastError() & kSevereMask) != 0;
}

using Requests = RWTPtrOrderedVector<RMultiFetchReq>;
using Replies = RWTPtrOrderedVector<RMultiFetchReply>;

// Takes the pointer by reference and nulls it, so a repeated call does nothing. Whoever takes an
// object out of a reply nulls reply->object first, as insertWidgetList and multiGDRFetch do,
// because the replies are destroyed here.
void destroyReplies(Replies*& replies) {
    if (replies == nullptr) return;
    replies->clearAndDestroy();
    delete replies;
    replies = nullptr;
}

// Fetched objects, local mapplets apart (mappletsOnly 0), or local mapplets alone (1).
void selectRepliesByKind(Replies& replies, RWTValOrderedVector<RMultiFetchReply*>& out, int mappletsOnly) {
    // Appends pointers only; the replies stay owned by the list. The reply's status is not looked
    // at, since insertWidgetList skips the failed ones itself.
    for (RMultiFetchReply* reply : replies) {
        if (reply == nullptr || reply->object == nullptr) continue;
        const bool localMapplet = reply->object->getObjectType() == kLoadmapfetchTypeMapplet &&
                                  reply->object->getObjectId() < kFirstGlobalId;
        // With mappletsOnly 0 a mapplet with a global id is left out as well. It reaches the
        // mapping through selectGlobalReplies, and a local one through the later call with
        // mappletsOnly 1.
        if (mappletsOnly ? localMapplet : reply->object->getObjectType() != kLoadmapfetchTypeMapplet)
            out.append(reply);
    }
}

// Objects that were handed over earlier no longer show up here, because insertWidgetList nulls
// reply->object when it takes one.
void selectGlobalReplies(Replies& replies, RWTValOrderedVector<RMultiFetchReply*>& out) {
    for (RMultiFetchReply* reply : replies)
        if (reply != nullptr && reply->object != nullptr && reply->object->getObjectId() >= kFirstGlobalId)
            out.append(reply);
}

// Replaces the status and the error but leaves object and shortcut alone. The caller must have
// freed or detached those, or the reply goes on pointing at them.
void failReply(RMultiFetchReply* reply, unsigned appErrNo) {
    reply->status = -1;
    delete reply->error;
    reply->error = new RErrorMsg(appErrNo, 0, QvUString());
}

// The shortcut's folder name, from the list fetched for all replies, else from the global
// repository: 0, or -1 when neither knows the folder.
[[nodiscard]] int fillShortcutFolderName(TRepositoryBase* global, TRepShortCut* shortcut, uint32_t folderId,
                                         const RWTPtrOrderedVector<TGenericObject>& folders) {
    // Cleared first, so that a shortcut whose folder cannot be found does not keep an earlier
    // folder name.
    shortcut->m_refFolderName = QvUString();
    for (const TGenericObject* folder : folders)
        if (folder != nullptr && folder->id == folderId) {
            shortcut->m_refFolderName = folder->name;
            return 0;
        }
    // Receives a further output of the name query that is not used here.
    unsigned spare = 0;
    return global->getObjectName(shortcut->m_refFolderName, kTypeFolder, folderId, 0, folderId, spare) != 0
               ? -1
               : 0;
}

// The shortcut shows the referenced object's name and comments; with swap, the object takes the
// shortcut's.
[[nodiscard]] int applyShortcutNames(TRepositoryBase* global, TRepTable* object, TRepShortCut* shortcut,
                                     int swap, const RWTPtrOrderedVector<TGenericObject>& folders) {
    // The folder is resolved before any name is touched, so a failure leaves the object and the
    // shortcut with their own names and comments.
    if (fillShortcutFolderName(global, shortcut, object->getSubjectId(1), folders) != 0) return -1;
    if (!swap) return 0;
    // Copies are needed because both sides are overwritten. With an object named A and a shortcut
    // named B, the object ends as B and the shortcut as A; without swap both keep their names and
    // only the folder name is filled in.
    QvUString name = object->getName();
    QvUString comments = object->getDescription();
    object->setName(shortcut->m_name);
    object->setDescription(shortcut->m_comments);
    shortcut->m_name = name;
    shortcut->m_comments = comments;
    return 0;
}

// A definition only exchanges its name: its comments stay its own.
[[nodiscard]] int applyDbdShortcutNames(TRepositoryBase* global, TRepDBD* dbd, TRepShortCut* shortcut,
                                        int swap, const RWTPtrOrderedVector<TGenericObject>& folders) {
    if (fillShortcutFolderName(global, shortcut, dbd->getSubjectId(1), folders) != 0) return -1;
    if (!swap) return 0;
    QvUString name = dbd->getName();
    dbd->setName(shortcut->m_name);
    shortcut->m_name = name;
    return 0;
}

// Appends a request unless one of the same kind asks for the same id already; the set keeps the
// check linear in the number of requests.
void appendRequestOnce(Requests& requests, std::unordered_set<uint32_t>& asked,
                       std::unique_ptr<RMultiFetchReq>& request) {
    // A refused request stays in the caller's unique_ptr and is freed there. The first request for
    // an id wins, with its version and lock, so a later one for the same id at another version is
    // dropped.
    if (!asked.insert(request->objectId).second) return;
    requests.append(request.release());
}

// The versions to ask for, as of refTime, for ids of kind: empty when there is no reference
// time, no versioning, a failure or an answer of another length. -1 only on a severe failure.
[[nodiscard]] int versionsAsOf(TRepositoryBase* repository, unsigned kind, RWTValOrderedVector<unsigned>& ids,
                               unsigned refTime, RWTValOrderedVector<unsigned>& versions) {
    // An empty result is the normal way of saying that no particular version is wanted: the
    // callers then ask for version 0.
    versions.clear();
    if (refTime == 0 || !repository->isVersioningEnabled() || ids.isEmpty()) return 0;
    if (repository->multiGetVersionsToFetch(repository->getProjId(), kind, ids, versions, refTime) != 0) {
        versions.clear();
        return severe() ? -1 : 0;
    }
    // The callers pair versions with ids by position, so a short answer is worse than none. Two
    // versions for three ids would leave open which id was skipped, so all three are asked for at
    // version 0 instead.
    if (versions.entries() != ids.entries()) versions.clear();
    return 0;
}

// All eight parameters are unsigned, so a call with two of them exchanged still compiles. Check
// the order here, mode before id and id before kind, when adding a call.
std::unique_ptr<RMultiFetchReq> makeRequest(unsigned projectId, unsigned mode, unsigned id, unsigned kind,
                                            unsigned lockType, unsigned widgetType, unsigned version,
                                            unsigned refTime) {
    auto request = std::make_unique<RMultiFetchReq>();
    request->subjectId = projectId;
    request->objectId = id;
    request->versionNumber = version;
    request->objectType = kind;
    request->shortcutMode = mode;
    request->lockType = lockType;
    request->objectSubType = widgetType;
    request->utcRefTime = refTime;
    return request;
}

// One request for each id of kind that the mapping's cache does not hold at its version (from
// versions, 0 past its end), each id once.
void requestUncached(TLoaderMapping* mapping, unsigned projectId, unsigned kind,
                     const RWTValOrderedVector<unsigned>& ids, const RWTValOrderedVector<unsigned>& versions,
                     unsigned lockType, unsigned refTime, Requests& requests) {
    // For ids {7, 9, 7} at versions {1, 4, 1} with 9 already cached at version 4, one request
    // results: 7 at version 1. The cached 9 is skipped and the second 7 is refused by the set.
    std::unordered_set<uint32_t> asked;
    for (size_t i = 0; i < ids.entries(); ++i) {
        const unsigned version = i < versions.entries() ? versions[i] : 0;
        if (mapping->isObjInCache(ids[i], kind, version, 0) == 1) continue;
        auto request = makeRequest(projectId, kModeFind, ids[i], kind, lockType, 0, version, refTime);
        appendRequestOnce(requests, asked, request);
    }
}

// Fetches in one multi-object request what the mapping's cache does not hold of ids of kind, at
// their versions as of refTime, which versions receives. The objects land in the mapping's cache;
// 0, or -1 on a failure.
[[nodiscard]] int fetchUncached(TRepositoryBase* repository, TLoaderMapping* mapping, unsigned kind,
                                RWTValOrderedVector<unsigned>& ids, unsigned refTime, unsigned lockType,
                                int fetchMapplets, RWTValOrderedVector<unsigned>& versions) {
    // The versions are settled first because the cache check needs them: an object cached at
    // another version than the one wanted is not a hit by definition of the look-up's arguments.
    if (versionsAsOf(repository, kind, ids, refTime, versions) != 0) return -1;
    Requests requests(ids.entries() + 1);
    requestUncached(mapping, repository->getProjId(), kind, ids, versions, lockType, refTime, requests);
    // With a mapping given, multiObjFetch hands the objects over to it and leaves replies null, so
    // the destroyReplies below has nothing to free in the normal case.
    Replies* replies = nullptr;
    const int fetched = repository->multiObjFetch(requests, replies, mapping, fetchMapplets);
    requests.clearAndDestroy();
    destroyReplies(replies);
    return fetched == -1 ? -1 : 0;
}

// The mapping's definitions by id and type, the first of equal keys kept, as the mapping's own
// look-up finds them: binding many instances costs one look-up each, not a walk of the list.
class LoadmapfetchDefinitionIndex {
  public:
    // Takes a snapshot of m_usedObjects. A definition that joins the mapping afterwards is not
    // found until it is passed to add as well, which fetchMapTDS and fetchMapping do after each of
    // their own fetches.
    explicit LoadmapfetchDefinitionIndex(const TLoaderMapping& mapping) {
        m_byKey.reserve(mapping.m_usedObjects.entries() + 1);
        for (TRepTable* definition : mapping.m_usedObjects) add(definition);
    }
    void add(TRepTable* definition) {
        // emplace leaves an existing entry alone, which is what keeps the first of two definitions
        // with the same id and type.
        if (definition != nullptr)
            m_byKey.emplace(key(definition->getObjectId(), definition->getObjectType()), definition);
    }
    TRepTable* find(uint32_t id, uint32_t type) const {
        auto found = m_byKey.find(key(id, type));
        return found != m_byKey.end() ? found->second : nullptr;
    }

  private:
    // The id fills the upper 32 bits and the type the lower ones, so id 5 with type 2 and id 2
    // with type 5 get different keys.
    static uint64_t key(uint32_t id, uint32_t type) { return (static_cast<uint64_t>(id) << 32) | type; }
    std::unordered_map<uint64_t, TRepTable*> m_byKey;
};

// The instance infos of the record by widget and instance id, each key's infos in list order, so
// that a look-up finds what a walk of the list would find first, without the walk.
class InstInfoIndex {
  public:
    // Holds pointers into the caller's list and owns none of them, so the index must not be
    // searched after the infos are destroyed. A null list gives an empty index in which nothing is
    // found.
    explicit InstInfoIndex(RWTPtrOrderedVector<TWidgetInstInfo>* infos) {
        if (infos == nullptr) return;
        m_byKey.reserve(infos->entries() + 1);
        for (TWidgetInstInfo* info : *infos)
            if (info != nullptr) m_byKey[key(info->m_widgetId, info->m_instanceId)].push_back(info);
    }
    // The first info equal to (widget id, instance id, object type), or null.
    TWidgetInstInfo* find(uint32_t widgetId, uint32_t instanceId, uint32_t objectType) const {
        auto found = m_byKey.find(key(widgetId, instanceId));
        if (found == m_byKey.end()) return nullptr;
        // The key leaves the object type out, so the infos that share a key are compared in full
        // here, by the info's own equality operator.
        const TWidgetInstInfo wanted(widgetId, instanceId, objectType);
        for (TWidgetInstInfo* info : found->second)
            if (*info == wanted) return info;
        return nullptr;
    }

  private:
    static uint64_t key(uint32_t widgetId, uint32_t instanceId) {
        return (static_cast<uint64_t>(widgetId) << 32) | instanceId;
    }
    std::unordered_map<uint64_t, std::vector<TWidgetInstInfo*>> m_byKey;
};

// Builds the widget requests for the instances in two passes that share one filter: the first
// collects the ids whose version has to be looked up, the second pairs the answers with the
// instances in the same order. Requests are appended to the caller's list, which the caller also
// destroys.
[[nodiscard]] int addWidgetFetchRequests(unsigned projectId, unsigned refTime,
                                         const RWTValOrderedVector<TWidgetInstance*>* instances,
                                         TLoaderMapping* mapping, int includeMapplets, unsigned lockType,
                                         Requests& requests, TRepositoryBase* repository) {
    if (instances == nullptr) return 0;
    // Sources and targets are left out because fetchMapDBD and fetchMapTDS have brought them in
    // before. Both passes must use this same test, or the versions shift against the instances.
    auto considered = [includeMapplets](const TWidgetInstance* instance) {
        const uint32_t type = instance->getWidgetType();
        return type != kTypeSource && type != kLoadmapfetchTypeTarget &&
               (includeMapplets || type != kLoadmapfetchTypeMapplet);
    };
    RWTValOrderedVector<unsigned> ids;
    for (TWidgetInstance* instance : *instances)
        if (instance != nullptr && considered(instance) && instance->getWidgetVersion() == 0)
            ids.append(instance->getWidgetId());
    RWTValOrderedVector<unsigned> versions;
    if (versionsAsOf(repository, kKindWidget, ids, refTime, versions) != 0) {
        repository->EndRepOp();
        return -1;
    }
    std::unordered_set<uint32_t> asked;
    size_t nextVersion = 0;
    for (TWidgetInstance* instance : *instances) {
        if (instance == nullptr || !considered(instance)) continue;
        unsigned version = instance->getWidgetVersion();
        // An instance with its own version takes none from the list. For instances at versions 0,
        // 3 and 0 and an answer {5, 8}, the requests ask for 5, 3 and 8. The version is taken
        // before the cache check below, so that a cached instance still uses up its place.
        if (version == 0 && nextVersion < versions.entries()) version = versions[nextVersion++];
        if (mapping->isObjInCache(instance->getWidgetId(), instance->getWidgetType(), version, 0) == 1)
            continue;
        // The instance's real type travels as the sub-type, since the request's kind is the same
        // for all transformations.
        auto request = makeRequest(projectId, kModeFind, instance->getWidgetId(), kKindWidget, lockType,
                                   instance->getWidgetType(), version, refTime);
        appendRequestOnce(requests, asked, request);
    }
    return 0;
}

}  // namespace

// ---- the multi-object fetch ----

int TRepositoryBase::validateFetchedSourcesAndTargets(Replies* replies) {
    if (replies == nullptr) return 0;
    // Replies that failed already are skipped. One whose object has a source or target type but is
    // not of the matching class counts as bad, just like one that fails its validation.
    for (RMultiFetchReply* reply : *replies) {
        if (reply == nullptr || reply->status != 0 || reply->object == nullptr) continue;
        const uint32_t type = reply->object->getObjectType();
        int bad = 0;
        if (type == kTypeSource || type == kTypeSourceShortcut) {
            auto* source = dynamic_cast<TRepSource*>(reply->object);
            bad = source == nullptr || validateFetchedSource(source) != 0;
        } else if (type == kLoadmapfetchTypeTarget || type == kKindTarget) {
            auto* target = dynamic_cast<TRepTarget*>(reply->object);
            bad = target == nullptr || validateFetchedTarget(target) != 0;
        }
        // A bad object stays in its reply and just loses its good status. insertWidgetList then
        // passes it over, and the other objects of the batch are not affected.
        if (bad) reply->status = -1;
    }
    return 0;
}

// Runs in stages: this repository's objects, then those behind global shortcuts, then the mappings
// of local mapplets, with a hand-over to the mapping after each. With a mapping the replies are
// consumed and replies stays null; without one the caller receives the list and must destroy it. A
// failure of a single object is kept in its reply, and -1 is returned when a whole stage fails.
int TRepositoryBase::multiObjFetch(Requests& requests, Replies*& replies, TLoaderMapping* mapping,
                                   int fetchMapplets) {
    replies = nullptr;
    if (requests.isEmpty()) {
        // A caller without a mapping reads the reply list, so it gets an empty one and not null.
        if (mapping == nullptr) replies = new Replies(8);
        return 0;
    }
    Replies* list = new Replies(requests.entries() + 1);
    // Every later step pairs a reply with the request at its position.
    if (multiObjFetchOnly(requests, *list, mapping) != 0 ||
        !QVASSERT(list->entries() == requests.entries())) {
        // Nothing has been handed to the mapping yet at this point, so the whole list can go.
        destroyReplies(list);
        return -1;
    }
    // Must come before the first hand-over, since insertWidgetList relies on the status that the
    // validation sets.
    validateFetchedSourcesAndTargets(list);
    if (mapping != nullptr) {
        RWTValOrderedVector<RMultiFetchReply*> local(list->entries() + 1);
        // Local mapplets are held back here: they have no mapping yet, and insertObjectInCache
        // wants to set up that mapping's dependency pointers before it caches the mapplet.
        selectRepliesByKind(*list, local, 0);
        mapping->insertWidgetList(local);
    }
    // The global repository's objects must not land in this repository's cache.
    void* cacheManager = getCacheManager();
    setCacheManager(nullptr);
    const int global = multiGDRFetch(requests, list, mapping, fetchMapplets);
    // Put back before the result is looked at, so that the failure path leaves the repository with
    // its cache manager too.
    setCacheManager(cacheManager);
    if (global == -1) {
        destroyReplies(list);
        return -1;
    }
    if (mapping != nullptr) {
        // Objects handed over in the first round have been taken out of their replies, so this
        // round picks up the ones that came from the global repository.
        RWTValOrderedVector<RMultiFetchReply*> fromGlobal(8);
        selectGlobalReplies(*list, fromGlobal);
        mapping->insertWidgetList(fromGlobal);
    }
    if (fetchMapplets) {
        // Without fetchMapplets a local mapplet is neither completed nor handed to the mapping; if
        // a mapping was given, it goes with the replies below.
        fetchWidgetMapplet(requests, list);
        if (mapping != nullptr) {
            RWTValOrderedVector<RMultiFetchReply*> mapplets(8);
            selectRepliesByKind(*list, mapplets, 1);
            mapping->insertWidgetList(mapplets);
        }
    }
    if (mapping != nullptr)
        destroyReplies(list);
    else
        replies = list;
    return 0;
}

// Collects the replies that came back as a shortcut with no object, fetches what they refer to in
// one batch from the global repository, and puts each object into its original reply with the
// shortcut attached. A failed object costs its own reply; an unreachable repository or a failed
// batch gives -1.
int TRepositoryBase::multiGDRFetch(Requests& requests, Replies* replies, TLoaderMapping* /*mapping*/,
                                   int fetchMapplets) {
    if (replies == nullptr) return 0;
    Requests globalRequests(8);
    RWTValOrderedVector<RMultiFetchReply*> viaShortcut(8);
    QvUString repositoryName;
    for (size_t i = 0; i < replies->entries() && i < requests.entries(); ++i) {
        RMultiFetchReply* reply = (*replies)[i];
        // A reply without a shortcut was answered by this repository and needs nothing here.
        if (reply == nullptr || reply->shortcut == nullptr) continue;
        QVASSERT(reply->shortcut->isGlobal() && reply->status == 0 && reply->object == nullptr);
        auto request = std::make_unique<RMultiFetchReq>(*requests[i]);
        // A shortcut to a global object must itself have an id in the global range. Otherwise the
        // subtraction below would wrap around to an unrelated id.
        if (!QVASSERT(request->objectId >= kFirstGlobalId)) {
            failReply(reply, kAppErrGlobalUnreachable);
            delete reply->shortcut;
            reply->shortcut = nullptr;
            continue;
        }
        // Converts to the id used inside the global repository: 0x80000000 becomes 1 and
        // 0x80000005 becomes 6.
        request->objectId -= kLastLocalId;
        request->shortcutMode = kModeShortcut;
        // Objects reached through a shortcut are not locked; fetchMapping clears the lock in
        // shortcut mode in the same way.
        request->lockType = 0;
        // The caller's reference time has priority. A shortcut that is not visible supplies its
        // own when the caller gave none.
        if (request->utcRefTime == 0 && !reply->shortcut->getIsVisible(0))
            request->utcRefTime = reply->shortcut->getUTCRefTime(0);
        request->versionNumber = 0;
        if (globalRequests.isEmpty()) repositoryName = reply->shortcut->m_refRepositoryName;
        // globalRequests and viaShortcut grow together, so position n in one belongs to position n
        // in the other. The pairing with the global replies below depends on this.
        globalRequests.append(request.release());
        viaShortcut.append(reply);
    }
    if (globalRequests.isEmpty()) return 0;

    // Fails all replies that wait for the global repository and frees their shortcuts. The last
    // error 16 is a severe one, so the callers that ask severe() end the whole fetch.
    auto failAll = [&](unsigned appErrNo) {
        for (RMultiFetchReply* reply : viaShortcut) {
            delete reply->shortcut;
            reply->shortcut = nullptr;
            failReply(reply, appErrNo);
        }
        globalRequests.clearAndDestroy();
        setLastError(kLastErrorGlobalUnreachable);
        return -1;
    };
    // Only the global repository this host configured is ever reached: a shortcut naming another
    // is as unreachable as a missing one.
    TRepositoryBase* global = getGlobalRepository();
    if (global == nullptr || !(repositoryName == global->getRepName()) ||
        global->Connect(repositoryName, nullptr, 0, 0, 0, 1, 1, 0) != 0)
        return failAll(kAppErrGlobalUnreachable);

    Replies* globalReplies = nullptr;
    // No mapping is passed, so the global repository returns the replies instead of handing the
    // objects over. Mapplets get their mappings there, where their ids are local ones.
    if (global->multiObjFetch(globalRequests, globalReplies, nullptr, fetchMapplets) == -1 ||
        globalReplies == nullptr) {
        destroyReplies(globalReplies);
        return failAll(global->getAppErrNo());
    }
    // The folder names are asked for in one batch, which spares a separate query for each object
    // in fillShortcutFolderName.
    RWTValOrderedVector<unsigned> folderIds(8);
    for (RMultiFetchReply* reply : *globalReplies)
        if (reply != nullptr && reply->status == 0 && reply->object != nullptr)
            folderIds.append(reply->object->getSubjectId(1));
    RWTPtrOrderedVector<TGenericObject> folders(8);
    // A folder the batch does not name is asked for on its own, which fails the object properly.
    if (!folderIds.isEmpty()) (void)global->getFolderNames(folderIds, folders);
    // The loop below pairs by position, so an answer of another length fails the whole batch
    // rather than attach objects to the wrong shortcuts.
    if (!QVASSERT(globalReplies->entries() == globalRequests.entries())) {
        destroyReplies(globalReplies);
        folders.clearAndDestroy();
        return failAll(kAppErrGlobalUnreachable);
    }

    // On a server, definitions and targets keep their own names and only the shortcut's folder
    // name is filled in. Transformations exchange names in either case, as the fixed 1 in their
    // branch shows.
    const int swap = isServer() ? 0 : 1;
    for (size_t n = 0; n < viaShortcut.entries(); ++n) {
        RMultiFetchReply* reply = viaShortcut[n];
        RMultiFetchReply* fetched = (*globalReplies)[n];
        const unsigned kind = globalRequests[n]->objectType;
        if (fetched == nullptr || fetched->status != 0 || fetched->object == nullptr) {
            reply->status = -1;
            delete reply->shortcut;
            reply->shortcut = nullptr;
            delete reply->error;
            // The error moves over from the global reply, which is nulled below so that destroying
            // the global replies does not free it a second time. Without one, the global
            // repository's error number is used.
            reply->error = fetched != nullptr ? fetched->error : nullptr;
            if (fetched != nullptr) fetched->error = nullptr;
            if (reply->error == nullptr) reply->error = new RErrorMsg(global->getAppErrNo(), 0, QvUString());
            continue;
        }
        // From here on the object and the shortcut belong to this loop. A branch that fails before
        // attaching the shortcut deletes both; after setShortcutObject it deletes the object
        // alone.
        TRepTable* object = fetched->object;
        fetched->object = nullptr;
        TRepShortCut* shortcut = reply->shortcut;
        reply->shortcut = nullptr;
        int failed = 0;
        // A definition is fetched through its source: the source is what the reply carries, but
        // the shortcut and the name exchange go to the definition behind it. On a late failure the
        // definition is deleted and not the source, because the source belongs to it.
        if (kind == kKindDbd) {
            auto* source = dynamic_cast<TRepSource*>(object);
            TRepDBD* dbd = source != nullptr ? source->getDBD() : nullptr;
            if (dbd == nullptr) {
                delete shortcut;
                delete object;
                failed = 1;
            } else {
                dbd->setShortcutObject(shortcut);
                dbd->setShortSkirtsIds();
                if (applyDbdShortcutNames(global, dbd, shortcut, swap, folders) != 0 ||
                    fetchChildShortCuts(this, dbd, source) != 0) {
                    delete dbd;
                    failed = 1;
                } else {
                    reply->object = source;
                }
            }
        } else if (kind == kKindWidget) {
            object->setShortcutObject(shortcut);
            // A shortcut that does not state its sub-type takes over the type of the object that
            // was really fetched.
            if (shortcut->m_objectSubType == 0) shortcut->m_objectSubType = object->getObjectType();
            if (applyShortcutNames(global, object, shortcut, 1, folders) != 0) {
                delete object;
                failed = 1;
            } else {
                object->setShortSkirtsIds();
                // The mapplet's inner mapping follows the name and comments the mapplet has just
                // taken from the shortcut, so this has to come after applyShortcutNames.
                if (auto* mapplet = dynamic_cast<TMappletWidget*>(object); mapplet && mapplet->getMapping()) {
                    mapplet->getMapping()->setName(mapplet->getName());
                    mapplet->getMapping()->setDescription(mapplet->getDescription());
                    mapplet->getMapping()->markWidgetsAsPartOfShortcut(1);
                }
                reply->object = object;
            }
        } else {
            auto* target = dynamic_cast<TRepTarget*>(object);
            if (!QVASSERT(target != nullptr)) {
                delete shortcut;
                delete object;
                failed = 1;
            } else {
                target->setShortcutObject(shortcut);
                target->setShortSkirtsIds();
                if (applyShortcutNames(global, target, shortcut, swap, folders) != 0) {
                    delete target;
                    failed = 1;
                } else {
                    reply->object = target;
                }
            }
        }
        // The failing branches have freed the object already, so the pointer is cleared and only
        // the error remains in the reply.
        if (failed) {
            reply->object = nullptr;
            failReply(reply, getAppErrNo());
        }
    }
    destroyReplies(globalReplies);
    globalRequests.clearAndDestroy();
    folders.clearAndDestroy();
    return 0;
}

// Completes each local mapplet among the replies with its mapping, through one fetchMapping call
// per mapplet. That call may come back here for mapplets nested inside. A mapplet whose mapping
// fails is deleted and its reply refused, and the loop goes on with the next.
void TRepositoryBase::fetchWidgetMapplet(Requests& requests, Replies* replies) {
    if (replies == nullptr || requests.isEmpty()) return;
    const unsigned projectId = getProjId();
    void* cacheManager = getCacheManager();
    for (size_t i = 0; i < replies->entries(); ++i) {
        RMultiFetchReply* reply = (*replies)[i];
        if (reply == nullptr || reply->object == nullptr) continue;
        auto* widget = dynamic_cast<TRepWidget*>(reply->object);
        // Mapplets with a global id are skipped, because the global repository has already given
        // them their mapping in its own multi-object fetch.
        if (widget == nullptr || widget->getObjectType() != kLoadmapfetchTypeMapplet ||
            widget->getObjectId() >= kFirstGlobalId)
            continue;
        auto* mapplet = dynamic_cast<TMappletWidget*>(widget);
        if (!QVASSERT(i < requests.entries() && mapplet != nullptr && mapplet->getMapping() == nullptr))
            continue;
        // Reply i answers request i, which is where the lock for this mapplet comes from.
        const RMultiFetchReq* request = requests[i];
        const bool viaShortcut = mapplet->getShortcutObject() != nullptr;
        // The mapping is fetched in the mapplet's own folder, which need not be the project the
        // request came from.
        setProjId(mapplet->getSubjectId(1));
        // What is reached through a shortcut is fetched without the cache manager, so it does not
        // enter this repository's cache.
        setCacheManager(viaShortcut ? nullptr : cacheManager);
        TLoaderMapping* mapping = nullptr;
        // Passing the mapplet makes fetchMapping work in direct mode and attach the new mapping to
        // this very object. On failure it detaches the mapplet again, which is why the mapplet can
        // still be deleted below.
        const int result = fetchMapping(mapplet->getMappingId(), mapplet->getVersionNumber(0), 0, mapping,
                                        viaShortcut ? kModeShortcut : kModeDirect, mapplet, 0,
                                        viaShortcut ? 0 : request->lockType);
        if (result != 0 || mapping == nullptr) {
            delete mapping;
            reply->object = nullptr;
            failReply(reply, getAppErrNo());
            // Best effort while refusing the reply: the fetch's failure is what is reported.
            if (request->lockType != 0) (void)mapplet->unlock(static_cast<int>(request->lockType));
            delete mapplet;
            continue;
        }
        mapplet->adoptMapping(mapping);
        if (viaShortcut) {
            mapping->setName(mapplet->getName());
            mapping->setDescription(mapplet->getDescription());
        }
    }
    // fetchMapping puts back the values it found on entry, which are the ones set in the loop. The
    // caller's own have to be restored here.
    setCacheManager(cacheManager);
    setProjId(projectId);
}

// ---- the mapping's side of the hand-over ----

int TLoaderMapping::isObjInCache(uint32_t objectId, uint32_t objectType, uint32_t version, int flag) {
    // Without a cache manager everything counts as missing, so a request is made for each object.
    if (m_cacheManager == nullptr) return 0;
    // The look-up uses the same derived time that insertWidgetList stamps on the objects it hands
    // over. Change one and the other has to follow.
    const uint32_t refTime = getChildMaxLastSaved(m_parentRefTime);
    TObject* found = nullptr;
    // Accepts request kinds as well as object types: 1 and 25 both mean a source, 2 and 24 a
    // target. What is not listed is looked up as a transformation.
    switch (objectType) {
        case kTypeSource:
        case kTypeSourceShortcut:
            found = m_cacheManager->getSource(objectId, version, refTime, 1, 0, flag);
            break;
        case kLoadmapfetchTypeTarget:
        case kKindTarget:
            found = m_cacheManager->getTarget(objectId, version, refTime, 1, 0, flag);
            break;
        case kKindDbd:
            found = m_cacheManager->getDbd(objectId, version, refTime, 1, 0, flag);
            break;
        case kLoadmapfetchTypeMapplet:
            found = m_cacheManager->getMappletFromWidgetId(objectId, version, refTime, 1, 0, flag);
            break;
        default:
            found = m_cacheManager->getWidget(objectId, version, refTime, 1, 0, flag);
            break;
    }
    return found != nullptr ? 1 : 0;
}

// Moves the good objects out of the replies into the mapping. Replies that failed keep what they
// hold, and the replies themselves stay with the caller. A null reply is skipped, so the result is
// 0 in all cases.
int TLoaderMapping::insertWidgetList(RWTValOrderedVector<RMultiFetchReply*>& replies) {
    for (RMultiFetchReply* reply : replies) {
        if (reply == nullptr || reply->status != 0) continue;
        // A shortcut still in place would mean that the global object was never fetched, so such a
        // reply is not handed over.
        if (!QVASSERT(reply->object != nullptr && reply->shortcut == nullptr)) continue;
        TRepTable* object = reply->object;
        // Ownership passes to the mapping here. The pointer is cleared so that destroying the
        // replies later leaves the object alone.
        reply->object = nullptr;
        object->setParentRefTime(getChildMaxLastSaved(m_parentRefTime));
        (void)addWidgetToMap(object);  // fails only without an object
    }
    return 0;
}

// Picks the cache by the object's own type; the first two arguments are ignored. It returns -1
// without a cache manager, for a null object, or when the class does not fit the type. The caller
// must not read that as a loss, since the mapping lists the object in any case.
int TLoaderMapping::insertObjectInCache(uint32_t, uint32_t, TRepTable* object) {
    if (m_cacheManager == nullptr || object == nullptr) return -1;
    switch (object->getObjectType()) {
        case kTypeSource:
        case kTypeSourceShortcut: {
            auto* source = dynamic_cast<TRepSource*>(object);
            return source != nullptr ? m_cacheManager->addSource(source) : -1;
        }
        case kLoadmapfetchTypeTarget:
        case kKindTarget: {
            auto* target = dynamic_cast<TRepTarget*>(object);
            return target != nullptr ? m_cacheManager->addTarget(target) : -1;
        }
        case kLoadmapfetchTypeMapplet: {
            auto* mapplet = dynamic_cast<TMappletWidget*>(object);
            if (mapplet == nullptr) return -1;
            // The inner mapping gets its dependency pointers before the mapplet is put in the
            // cache.
            if (mapplet->getMapping() != nullptr) mapplet->getMapping()->setWidgetDependencyPointers();
            return m_cacheManager->addMapplet(mapplet);
        }
        default: {
            auto* widget = dynamic_cast<TRepWidget*>(object);
            if (widget == nullptr || m_repository == nullptr) return -1;
            // An unknown type, or one that is not a transformation, is kept out of the widget
            // cache.
            const TRepObjectType* type = m_repository->getObjectType(widget->getObjectType());
            return type != nullptr && type->isWidget() ? m_cacheManager->addWidget(widget) : -1;
        }
    }
}

// Enters an object in m_usedObjects and, where possible, in the cache. Sources also bring their
// definition into m_dbdList, and a generated qualifier is tied to its source through that same
// list. The definitions must therefore be in the mapping before the qualifiers arrive, as
// fetchMapping arranges by calling fetchMapDBD first.
int TLoaderMapping::addWidgetToMap(TRepTable* object) {
    if (!QVASSERT(object != nullptr)) return -1;
    auto* widget = dynamic_cast<TRepWidget*>(object);
    if (widget != nullptr && widget->isGeneratedDSQ() && widget->m_assocSourceId != 0) {
        const uint32_t sourceId = widget->m_assocSourceId;
        // Reset first, so that a qualifier whose source is in none of the definitions ends with a
        // null source. fetchMapping later drops the instance on that sign.
        widget->setAssociatedSource(nullptr);
        for (TRepDBD* dbd : m_dbdList) {
            TRepSource* source =
                dbd != nullptr && dbd->getSource() != nullptr ? dbd->getSource()->find(sourceId) : nullptr;
            if (source != nullptr) widget->setAssociatedSource(source);
            if (widget->getAssociatedSource() != nullptr) break;
        }
    }
    if (auto* source = dynamic_cast<TRepSource*>(object); source != nullptr && source->getDBD() != nullptr)
        m_dbdList.append(source->getDBD());
    m_usedObjects.append(object);
    // A cache that does not keep this kind answers -1; the mapping holds the object either way.
    (void)insertObjectInCache(0, 0, object);
    return 0;
}

// ---- single-object fetch bodies ----

int TRepositoryBase::fetchWidget(unsigned id, unsigned version, unsigned refTime, unsigned widgetType,
                                 TLoaderMapping* /*mapping*/, TRepTable*& widget, eQVShortCutMode mode,
                                 int /*unused*/, unsigned lockType) {
    // Sources, targets and a missing type are refused: they do not travel as transformations. Use
    // the overload without a type when the type is not known.
    if (widgetType == 0 || widgetType == kTypeSource || widgetType == kLoadmapfetchTypeTarget) return -1;
    TRepositObject* object = nullptr;
    if (fetchOneObject(kKindWidget, id, version, refTime, mode, lockType, object, widgetType) != 0) return -1;
    widget = dynamic_cast<TRepTable*>(object);
    if (widget == nullptr) {
        // The object came back but is not of the expected class, and no one else holds it.
        delete object;
        return -1;
    }
    if (refTime != 0) widget->setParentRefTime(refTime);
    return 0;
}

// Fetches a transformation without knowing its type; only isMapplet equal to 1 narrows the request
// to mapplets. Unlike the overload with a type, it does not stamp the reference time on the
// result, which fetchMappletFromWidgetId does for itself.
int TRepositoryBase::fetchWidget(unsigned id, unsigned version, unsigned refTime, TRepTable*& widget,
                                 eQVShortCutMode mode, int isMapplet, unsigned lockType) {
    TRepositObject* object = nullptr;
    const unsigned widgetType = isMapplet == 1 ? kLoadmapfetchTypeMapplet : 0;
    if (fetchOneObject(kKindWidget, id, version, refTime, mode, lockType, object, widgetType) != 0) return -1;
    widget = dynamic_cast<TRepTable*>(object);
    if (widget != nullptr) return 0;
    delete object;
    return -1;
}

int TRepositoryBase::fetchMappletFromMappingId(unsigned id, unsigned version, unsigned refTime,
                                               TMappletWidget*& mapplet, int mode, TRepShortCut* shortcut,
                                               unsigned lockType) {
    if (id == 0) return -1;
    // The mapplet is stored as a transformation, so the mapping's id is first translated into the
    // id of that transformation. An answer of 0 means there is none.
    const unsigned widgetId = getMappletWidgetId(id);
    if (widgetId == 0) return -1;
    return fetchMappletFromWidgetId(widgetId, version, refTime, mapplet, mode, shortcut, lockType);
}

// Delivers a mapplet complete with its mapping, or null and -1. A mapplet that arrives without a
// mapping counts as a failure and is deleted.
int TRepositoryBase::fetchMappletFromWidgetId(unsigned id, unsigned version, unsigned refTime,
                                              TMappletWidget*& mapplet, int mode, TRepShortCut* shortcut,
                                              unsigned lockType) {
    // The two arguments are only asserted. The fetch below goes in find mode and works out any
    // shortcut by itself.
    QVASSERT(mode == kModeFind && shortcut == nullptr);
    TRepTable* fetched = nullptr;
    const int result = fetchWidget(id, version, refTime, fetched, kModeFind, 1, lockType);
    auto* widget = dynamic_cast<TMappletWidget*>(fetched);
    if (result == 0 && widget != nullptr && widget->getObjectType() == kLoadmapfetchTypeMapplet &&
        widget->getMapping() != nullptr) {
        if (refTime != 0) widget->setParentRefTime(refTime);
        mapplet = widget;
        return 0;
    }
    // After a failed fetchWidget the pointer is still null and the delete does nothing. Otherwise
    // it frees an object of the wrong type or one without a mapping.
    delete fetched;
    mapplet = nullptr;
    return -1;
}

// Rereads the sequence values of the few transformation types that have them, and only if the
// object has changed. Other types give 0 without any fetch. changed is set to 1 on a refresh but
// never reset, so the caller must initialise it.
int TRepositoryBase::refreshSequenceValues(TRepTable* widget, int* changed) {
    if (!QVASSERT(widget != nullptr)) return -1;
    auto* transformation = dynamic_cast<TRepWidget*>(widget);
    if (transformation == nullptr) return 0;
    const uint32_t type = widget->getObjectType();
    int sequenceOnly = 0;
    if (type == 7) {
        if (!QVASSERT(dynamic_cast<TSeqWidget*>(widget) != nullptr)) return -1;
        // Type 7 is reread by a fetch of its own; the other types that pass the filter share the
        // general one.
        sequenceOnly = 1;
    } else if (type == 97) {
        if (transformation->getExtensionType() != TMGExternalProcWidget::kXMLReaderTemplate) return 0;
    } else if (type != 14 && type != 55) {
        return 0;
    }
    if (!hasObjectChanged(transformation, 1, 0)) return 0;
    const int result =
        sequenceOnly ? fetchSeqSequenceValues(transformation) : fetchSequenceValues(transformation);
    if (result != 0) return -1;
    if (changed != nullptr) *changed = 1;
    return 0;
}

// Merges fetched properties into those of an instance and takes over the whole list: each property
// is copied into an equal one, inserted, or deleted. On return fetched is empty on either path, so
// the caller frees only the list itself.
int TRepositoryBase::setupInitProps(unsigned mappingId, unsigned instanceId, TRepInitProps* instanceProps,
                                    RWTPtrOrderedVector<TRepInitProp>& fetched) {
    if (!QVASSERT(instanceProps != nullptr && instanceProps->getProps() != nullptr)) {
        fetched.clearAndDestroy();
        return 0;
    }
    for (TRepInitProp* property : fetched) {
        if (property == nullptr) continue;
        TRepInitProp* kept = nullptr;
        for (TRepInitProp* own : *instanceProps->getProps())
            if (own != nullptr && *own == *property) {
                kept = own;
                break;
            }
        if (kept != nullptr) {
            // The instance's own property object stays and takes the fetched name and value, so
            // pointers to it remain valid.
            kept->m_name = property->m_name;
            kept->m_value = property->m_value;
            delete property;
        } else if (instanceProps->insert(property) != 0) {
            kept = property;
        } else {
            // Refused (its id is listed as deleted): nobody else would free it.
            delete property;
            continue;
        }
        // The mark is set only when the properties belong to a real instance of a real mapping;
        // with either id 0 the kind is left as it was.
        if (mappingId != 0 && instanceId != 0) kept->m_propKind = TRepInitProp::KIND_FETCHED;
    }
    // clear and not clearAndDestroy: the pointers left in the list were either inserted elsewhere
    // or deleted in the loop.
    fetched.clear();
    return 0;
}

// ---- the mapping's definitions ----

int TRepositoryBase::fetchMapDBD(unsigned mappingId, unsigned refTime, TLoaderMapping* mapping,
                                 RWTValOrderedVector<uint32_t>* dbdIds, unsigned lockType) {
    // A null mapping or an id of 0 is an error, while a mapping without definitions is a normal
    // success. Both leave before StartRepOp, so no EndRepOp is owed.
    if (mapping == nullptr || mappingId == 0) return -1;
    if (dbdIds == nullptr || dbdIds->isEmpty()) return 0;
    StartRepOp();
    RWTValOrderedVector<unsigned> ids(dbdIds->entries() + 1);
    for (uint32_t id : *dbdIds) ids.append(id);
    RWTValOrderedVector<unsigned> versions;
    if (fetchUncached(this, mapping, kKindDbd, ids, refTime, lockType, 0, versions) != 0) {
        EndRepOp();
        return -1;
    }
    for (size_t i = 0; i < ids.entries(); ++i) {
        const unsigned version = i < versions.entries() ? versions[i] : 0;
        // Definitions from the multi-object request are in m_dbdList already, put there by
        // addWidgetToMap. What remains is what the cache held and what the batch failed to
        // deliver.
        if (mapping->getDBD(ids[i]) != nullptr) continue;
        TRepDBD* dbd = nullptr;
        if (mapping->fetchDBD(ids[i], version, refTime, dbd) && dbd != nullptr) {
            mapping->addSourceToWidgetList(dbd);
            mapping->m_dbdList.append(dbd);
            continue;
        }
        // A missing definition makes the mapping invalid but does not stop the fetch, unless the
        // failure was severe. The remaining ids are still tried.
        mapping->setValid(0);
        if (severe()) {
            EndRepOp();
            return -1;
        }
    }
    EndRepOp();
    return 0;
}

int TRepositoryBase::fetchMapTDS(unsigned /*mappingId*/, unsigned refTime, TLoaderMapping* mapping,
                                 unsigned lockType) {
    if (mapping == nullptr) return -1;
    StartRepOp();
    // Every instance in the mapping at this moment is treated as a target. fetchMapping therefore
    // calls this before it appends the instances of the record.
    RWTValOrderedVector<unsigned> ids(mapping->m_widgetInstances.entries() + 1);
    for (TWidgetInstance* instance : mapping->m_widgetInstances)
        if (instance != nullptr) ids.append(instance->getWidgetId());
    RWTValOrderedVector<unsigned> versions;
    if (fetchUncached(this, mapping, kKindTarget, ids, refTime, lockType, 1, versions) != 0) {
        EndRepOp();
        return -1;
    }
    size_t next = 0;
    LoadmapfetchDefinitionIndex definitions(*mapping);
    for (TWidgetInstance* instance : mapping->m_widgetInstances) {
        if (instance == nullptr) continue;
        const unsigned version = next < versions.entries() ? versions[next] : 0;
        // Counts the instances that are not null, exactly as the loop that filled ids did, so that
        // next stays in step with versions.
        ++next;
        TRepTable* target = definitions.find(instance->getWidgetId(), kLoadmapfetchTypeTarget);
        if (target == nullptr) {
            TRepTarget* fetchedTarget = nullptr;
            if (mapping->fetchTarget(instance->getWidgetId(), version, refTime, fetchedTarget) &&
                fetchedTarget) {
                mapping->m_usedObjects.append(fetchedTarget);
                // Later instances of the same target then find it in the index and share the one
                // definition.
                definitions.add(fetchedTarget);
                target = fetchedTarget;
            }
        }
        if (target != nullptr) {
            instance->setWidget(target);
            continue;
        }
        mapping->setValid(0);
        if (severe()) {
            EndRepOp();
            return -1;
        }
    }
    EndRepOp();
    return 0;
}

// ---- the mapping fetch ----

namespace {

// The mapping shows the shortcut's name and comments; the shortcut holds the referenced mapping's.
[[nodiscard]] int applyMappingShortcutNames(TRepositoryBase* repository, TLoaderMapping* mapping,
                                            TRepShortCut* shortcut) {
    unsigned spare = 0;
    if (repository->getObjectName(shortcut->m_refFolderName, kTypeFolder, mapping->getSubjectId(1), 0,
                                  mapping->getSubjectId(1), spare) != 0)
        return -1;
    // Copies, because both sides are overwritten. This runs after the folder query, so a failed
    // query leaves all names as they were.
    QvUString name = mapping->getName();
    QvUString comments = mapping->getDescription();
    mapping->setName(shortcut->m_name);
    mapping->setDescription(shortcut->m_comments);
    shortcut->m_name = name;
    shortcut->m_comments = comments;
    return 0;
}

// What the fetch took out of the host's record, freed on every exit that did not hand it on.
struct FetchLists {
    RWTPtrOrderedVector<TWidgetDependency>* links = nullptr;
    RWTValOrderedVector<uint32_t>* dbdIds = nullptr;
    RWTPtrOrderedVector<TWidgetInstance>* instances = nullptr;
    RWTPtrOrderedVector<TWidgetInstInfo>* infos = nullptr;
    // Instances, links and infos are destroyed with their contents. A list whose contents were
    // handed on must be emptied with clear, or its pointer nulled, before this runs.
    ~FetchLists() {
        if (instances != nullptr) instances->clearAndDestroy();
        delete instances;
        if (links != nullptr) links->clearAndDestroy();
        delete links;
        if (infos != nullptr) infos->clearAndDestroy();
        delete infos;
        delete dbdIds;
    }
};

// An unknown type gives an empty name, so the message about a dropped instance can still be built.
QvUString loadmapfetchTypeDisplayName(TRepositoryBase* repository, uint32_t widgetType) {
    const TRepObjectType* type = repository->getObjectType(widgetType);
    return type != nullptr ? type->getObjectName() : QvUString();
}

// The message-id port of the MQ qualifier feeds every message-id port of its partner, through a
// pair of peer links like those the mapping record carries.
void linkMessageIdPorts(TWidgetInstance* mq, TWidgetInstance* partner) {
    auto* mqDefinition = dynamic_cast<TRepWidget*>(mq->getWidget());
    auto* partnerDefinition = dynamic_cast<TRepWidget*>(partner->getWidget());
    if (!QVASSERT(mqDefinition != nullptr && partnerDefinition != nullptr)) return;
    TWidgetFieldRefList mqPorts(2);
    mqDefinition->findMsgIdPorts(&mqPorts);
    // Exactly one message-id port is expected on the MQ side. With none or several, nothing is
    // linked.
    if (!QVASSERT(mqPorts.entries() == 1)) return;
    const uint32_t fromFieldId = mqPorts[0]->m_fieldId;
    TWidgetFieldRefList partnerPorts(2);
    partnerDefinition->findMsgIdPorts(&partnerPorts);
    // One pair per port of the partner: a partner with two message-id ports gets two pairs, four
    // dependency objects in all. The outgoing half is made for the MQ instance and the incoming
    // half for the partner, both with the same end points.
    for (const TWidgetField* port : partnerPorts) {
        auto* out = new TWidgetDependency(mq->getObjectId(), fromFieldId, partner->getObjectId(),
                                          port->m_fieldId, mq);
        auto* in = new TWidgetDependency(mq->getObjectId(), fromFieldId, partner->getObjectId(),
                                         port->m_fieldId, partner);
        out->setPeer(in);
        in->setPeer(out);
        if (mq->addDependency(out) == 0) delete out;
        if (partner->addDependency(in) == 0) delete in;
    }
}

// Each MQ qualifier that survived the fetch is tied to the qualifier it names; a partner that
// was dropped or is no source qualifier loses the association. Qualifiers left without an MQ
// partner lose their message-id ports.
void associateMQQualifiers(TLoaderMapping* mapping, const std::unordered_set<const TWidgetInstance*>& dropped,
                           int inServer) {
    // Works in two passes. The first ties the MQ qualifiers to their partners, and the second
    // recognises the untied ones by m_mqSourceQualifierId still being 0, so the order cannot be
    // turned round.
    for (size_t i = mapping->m_widgetInstances.entries(); i-- > 0;) {
        TWidgetInstance* mq = mapping->m_widgetInstances[i];
        if (mq == nullptr || mq->getWidgetType() != kTypeMQQualifier || dropped.count(mq) != 0 ||
            mq->getAssociatedInstanceId() == 0)
            continue;
        TWidgetInstance* partner = mapping->getWidgetInstance(mq->getAssociatedInstanceId());
        if (partner == nullptr) continue;
        // Dropped instances are still in the mapping at this point, since fetchMapping removes
        // them later. That is why the set has to be asked as well as the mapping.
        if (dropped.count(partner) != 0 ||
            (partner->getWidgetType() != kTypeQualifier && !partner->isGeneratedDSQ())) {
            mq->setAssociatedInstanceId(0);
            continue;
        }
        auto* definition = dynamic_cast<TRepWidget*>(partner->getWidget());
        if (!QVASSERT(definition != nullptr)) continue;
        definition->m_mqSourceQualifierId = mq->getObjectId();
        // On a server the association alone is recorded and no links are added.
        if (!inServer) linkMessageIdPorts(mq, partner);
    }
    RWTValOrderedVector<TWidgetInstance*> offered(8);
    mapping->getAvailableDSQsForMQDSQ(offered);
    for (TWidgetInstance* qualifier : offered) {
        auto* definition = dynamic_cast<TRepWidget*>(qualifier->getWidget());
        if (definition == nullptr || definition->m_mqSourceQualifierId != 0) continue;
        TWidgetFieldRefList ports(2);
        definition->findMsgIdPorts(&ports);
        // The ports are marked as deleted, not removed, and the definition counts as modified only
        // if it had any.
        for (TWidgetField* port : ports) port->setDeleted(1);
        if (!ports.isEmpty()) definition->setModified(1);
    }
}

}  // namespace

// Fetches the mapping record, then its definitions and targets, then links the instances and binds
// each to its definition. Missing definitions cost their instance and make the mapping invalid;
// severe failures end the fetch with -1 and a null result. A mapplet's inner mapping is fetched by
// the same road, with the mapplet transformation passed in.
int TRepositoryBase::fetchMapping(unsigned id, unsigned version, unsigned refTime, TLoaderMapping*& result,
                                  eQVShortCutMode mode, TRepWidget* mappletWidget, int expand,
                                  unsigned lockType) {
    if (id == 0) return -1;
    QVASSERT(result == nullptr);
    result = nullptr;
    // The repository's project id and cache manager are put back on every exit.
    struct Restore {
        TRepositoryBase* repository;
        unsigned projectId;
        void* cacheManager;
        // The project id is changed further down to the mapping's folder, and the cache manager is
        // switched off for shortcuts. The destructor covers all the early returns as well.
        ~Restore() {
            repository->setProjId(projectId);
            repository->setCacheManager(cacheManager);
        }
    } restore{this, getProjId(), getCacheManager()};

    int mappletFetch = 0;
    TMappletWidget* mapplet = nullptr;
    if (mappletWidget != nullptr) {
        mapplet = dynamic_cast<TMappletWidget*>(mappletWidget);
        if (!QVASSERT(mapplet != nullptr && mappletWidget->getObjectType() == kLoadmapfetchTypeMapplet))
            return -1;
        mappletFetch = 1;
        // The caller has resolved the mapplet already, so no shortcut is looked for under the
        // mapping's id.
        mode = kModeDirect;
    }
    std::unique_ptr<TRepShortCut> shortcut;
    if (mode == kModeFind) {
        TRepShortCut* found = nullptr;
        if (fetchShortCut(id, kTypeMapping, version, refTime, found, 0) != 0) {
            delete found;
            return -1;
        }
        shortcut.reset(found);
        // Finding no shortcut is not an error: fetchShortCut succeeds with a null pointer and the
        // id is taken as that of a mapping.
        mode = shortcut ? kModeShortcut : kModeDirect;
    }
    if (mode == kModeShortcut) lockType = 0;
    if (shortcut) {
        setCacheManager(nullptr);
        // A reference time from the caller has priority. A shortcut that is not visible supplies
        // its own, so the referenced mapping is read as of that time.
        if (refTime == 0 && !shortcut->getIsVisible(0)) refTime = shortcut->getUTCRefTime(0);
        version = 0;
        if (shortcut->isGlobal()) {
            TRepositoryBase* global = getGlobalRepository();
            // Only the global repository this host configured is reached.
            if (id < kFirstGlobalId || global == nullptr ||
                !(shortcut->m_refRepositoryName == global->getRepName()) ||
                global->Connect(shortcut->m_refRepositoryName, nullptr, 0, 0, 0, 1, 1, 0) != 0) {
                statusMessage(xmlhlp::msgText(kMsgGlobalUnreachable).c_str());
                if (global != nullptr) setLastError(kLastErrorGlobalUnreachable);
                return -1;
            }
            // The id is converted as in multiGDRFetch, so 0x80000000 becomes 1 in the global
            // repository. The mode is kModeShortcut by now, which keeps the nested call from
            // looking for a shortcut again.
            const int fetched = global->fetchMapping(id - kLastLocalId, 0, refTime, result, mode,
                                                     mappletWidget, expand, lockType);
            if (fetched != 0) return fetched;
            if (applyMappingShortcutNames(global, result, shortcut.get()) != 0) {
                delete result;
                result = nullptr;
                return -1;
            }
            // The result takes over the shortcut only after the names have been exchanged; before
            // that, the unique_ptr frees it on failure.
            result->setShortcutObject(shortcut.release());
            result->setShortSkirtsIds();
            result->markWidgetsAsPartOfShortcut(1);
            return 0;
        }
    }

    StartRepOp();
    TMapFetchInfo* info = nullptr;
    if (fetchMappingInfo(id, version, refTime, mode, mappletFetch, mapplet != nullptr ? 0 : lockType, info) ==
            -1 ||
        info == nullptr || info->m_mapping == nullptr) {
        delete info;
        EndRepOp();
        return -1;
    }
    TLoaderMapping* mapping = info->m_mapping;
    // The reference time decides as of when all definitions below are fetched. If the caller gave
    // none, the mapping's own is used, and a mapping that is not visible replaces it once more
    // with its own time just below.
    if (refTime != 0)
        mapping->setParentRefTime(refTime);
    else
        refTime = mapping->getParentRefTime();
    if (mapping->getIsVisible(0)) {
        version = 0;
    } else {
        refTime = mapping->getUTCRefTime(0);
        version = mapping->getVersionNumber(0);
    }
    // The lists move from the record to a guard that frees them on every exit. The record is
    // cleared before it is deleted, since it no longer owns them.
    FetchLists lists;
    lists.links = info->m_links;
    lists.dbdIds = info->m_dbdIds;
    lists.instances = info->m_instances;
    lists.infos = info->m_instanceInfo;
    info->clear();
    delete info;

    // Cleaning up after a failed step: the mapping goes, with what its cache took of it.
    auto fail = [&](int lastError) {
        EndRepOp();
        // Objects of this mapping that reached the cache must be taken out before the mapping is
        // deleted, or the cache would point to freed memory.
        if (mapping->getCacheManager() != nullptr) TFolderCacheManager::clearChildren(mapping);
        // The caller's mapplet transformation outlives the mapping that failed.
        if (mapplet != nullptr) {
            // The mapplet must not be freed with the mapping, so it is taken out of the list of
            // used objects. Running backwards keeps removeAt from shifting entries that were not
            // visited yet.
            for (size_t i = mapping->m_usedObjects.entries(); i-- > 0;)
                if (mapping->m_usedObjects[i] == mapplet) mapping->m_usedObjects.removeAt(i);
            if (mapplet->getMapping() == mapping) mapplet->setMapping(nullptr);
            mapping->setMappletWidget(nullptr);
        }
        delete mapping;
        // With 0 the last error of the failed step is left in place for the caller.
        if (lastError != 0) setLastError(lastError);
        return -1;
    };

    // Read before release empties the pointer; the later steps need to know that a shortcut was
    // there.
    const bool hasShortcut = shortcut != nullptr;
    mapping->setShortcutObject(shortcut.release());
    mapping->setMappletWidget(mapplet);
    if (mapplet != nullptr) {
        mapplet->setMapping(mapping);
        // The mapplet is listed once only, since a second entry would be a second holder of the
        // same object.
        bool listed = false;
        for (TRepTable* used : mapping->m_usedObjects) listed = listed || used == mapplet;
        if (!listed) mapping->m_usedObjects.append(mapplet);
        // For a mapplet, its own state decides the reference time of the inner objects, replacing
        // the one worked out from the mapping above.
        if (mapplet->getIsVisible(0)) {
            version = 0;
            refTime = mapping->getParentRefTime();
        } else {
            refTime = mapplet->getUTCRefTime(0);
            version = mapplet->getVersionNumber(0);
        }
    }
    // A mapplet's mapping must be fetched through its mapplet, and a plain mapping without one. A
    // mismatch in either direction is a bad request.
    if ((mappletFetch != 0) != (mapping->m_mappletWidgetId != 0)) return fail(kLastErrorBadRequest);

    mapping->changeReposit(this);
    // The definitions are asked for in the mapping's own folder from here on; the guard above puts
    // the project id back.
    setProjId(mapping->getSubjectId(1));
    if (fetchMapDBD(id, refTime, mapping, lists.dbdIds, lockType) != 0) return fail(0);
    if (fetchMapTDS(id, refTime, mapping, lockType) != 0) return fail(0);

    if (lists.instances != nullptr) {
        for (TWidgetInstance* instance : *lists.instances) mapping->m_widgetInstances.append(instance);
        // clear keeps the instances, which now belong to the mapping, so the guard frees only the
        // empty list.
        lists.instances->clear();
    }
    // The record's instances know their ids only: the neighbour lists built below, and every later
    // look-up of a linked instance, go through the instance's mapping.
    for (TWidgetInstance* instance : mapping->m_widgetInstances)
        if (instance != nullptr && instance->getMapping() == nullptr) instance->setMapping(mapping);
    if (lists.links != nullptr) {
        // Instances by id: a mapping of many instances is linked in one pass.
        std::unordered_map<uint32_t, TWidgetInstance*> byId;
        for (TWidgetInstance* instance : mapping->m_widgetInstances)
            if (instance != nullptr) byId.emplace(instance->getObjectId(), instance);
        for (const TWidgetDependency* link : *lists.links) {
            if (link == nullptr) continue;
            auto from = byId.find(link->m_fromInstanceId);
            auto to = byId.find(link->m_toInstanceId);
            // A link that names an instance the record does not contain is skipped, and the others
            // are still made.
            if (!QVASSERT(from != byId.end() && to != byId.end())) continue;
            // The record's links carry ids only and are not reused. Each becomes a pair of peers,
            // one half held by the instance it leaves and one by the instance it enters; the
            // originals are freed with the list.
            auto* out = new TWidgetDependency(link->m_fromInstanceId, link->m_fromFieldId,
                                              link->m_toInstanceId, link->m_toFieldId, from->second);
            auto* in = new TWidgetDependency(link->m_fromInstanceId, link->m_fromFieldId,
                                             link->m_toInstanceId, link->m_toFieldId, to->second);
            out->setPeer(in);
            in->setPeer(out);
            if (from->second->addDependency(out) == 0) delete out;
            if (to->second->addDependency(in) == 0) delete in;
        }
        // Has to wait until all links are in, because the neighbour lists are built from them.
        for (TWidgetInstance* instance : mapping->m_widgetInstances)
            if (instance != nullptr) instance->prepareIOWidgetList(3);
    }

    // When set, mapplets are left out of the batch and fetched per instance below, and the
    // finished mapping is expanded at the end.
    const int serverStyle = isServer() || expand;
    {
        Requests requests(mapping->m_widgetInstances.entries() + 1);
        if (addWidgetFetchRequests(getProjId(), refTime, &mapping->m_widgetInstances.list(), mapping,
                                   serverStyle ? 0 : 1, lockType, requests, this) != 0) {
            requests.clearAndDestroy();
            return fail(0);
        }
        Replies* replies = nullptr;
        // This batch fills m_usedObjects through the mapping, so the index of definitions is built
        // only after it.
        const int fetched = multiObjFetch(requests, replies, mapping, 1);
        requests.clearAndDestroy();
        QVASSERT(replies == nullptr);
        destroyReplies(replies);
        if (fetched == -1) return fail(0);
    }

    RWTValOrderedVector<TWidgetInstance*> dropped(8);
    std::unordered_set<const TWidgetInstance*> droppedSet;
    // The set answers whether an instance is dropped, and the vector keeps the order for the
    // removal. Instances are only noted here, because removing them at once would disturb the loop
    // over them.
    auto drop = [&](TWidgetInstance* instance) {
        if (droppedSet.insert(instance).second) dropped.append(instance);
    };
    LoadmapfetchDefinitionIndex definitions(*mapping);
    const InstInfoIndex instInfos(lists.infos);
    for (size_t i = mapping->m_widgetInstances.entries(); i-- > 0;) {
        TWidgetInstance* instance = mapping->m_widgetInstances[i];
        if (instance == nullptr) continue;
        const uint32_t type = instance->getWidgetType();
        TRepTable* widget = nullptr;
        // In server style a mapplet instance never shares a definition through the index; each one
        // goes to fetchWidget.
        if (!(serverStyle && type == kLoadmapfetchTypeMapplet))
            widget = definitions.find(instance->getWidgetId(), type);
        if (widget == nullptr) {
            TRepTable* fetched = nullptr;
            if (mapping->fetchWidget(instance->getWidgetId(), type, instance->getWidgetVersion(), refTime,
                                     fetched) &&
                fetched != nullptr) {
                (void)mapping->addWidgetToMap(fetched);  // fails only without an object
                definitions.add(fetched);
                widget = fetched;
            }
        }
        if (widget == nullptr) {
            drop(instance);
            mapping->setValid(0);
            if (severe()) return fail(0);
            // A source whose definition is missing takes its generated qualifier with it.
            if (type != kTypeSource || instance->getDependencies() == nullptr) continue;
            // The link names both ends, so the far one is whichever is not this instance. The
            // first generated qualifier found ends the search.
            for (const TWidgetDependency* link : *instance->getDependencies()) {
                const uint32_t otherId = link->m_fromInstanceId == instance->getObjectId()
                                             ? link->m_toInstanceId
                                             : link->m_fromInstanceId;
                TWidgetInstance* other = mapping->getWidgetInstance(otherId);
                if (other != nullptr && other->isGeneratedDSQ() && droppedSet.count(other) == 0) {
                    drop(other);
                    break;
                }
            }
            continue;
        }
        // The instance is bound all the same below, so that the removal at the end can find the
        // definition and free it where needed.
        if (widget->isGeneratedDSQ() && widget->getAssociatedSource() == nullptr) drop(instance);
        instance->setWidget(widget);
        // A definition that is not reusable belongs to its instance, so the instance takes over
        // its name. A reusable one may appear under other names, and the instance then keeps its
        // own.
        if (auto* definition = dynamic_cast<TRepWidget*>(widget);
            definition != nullptr && !definition->isReusable() && !definition->getName().isEmpty()) {
            if (!(definition->getName() == instance->getInstanceName()))
                instance->setInstanceName(definition->getName());
            instance->setAgreedName(definition->getName());
        }
        if (droppedSet.count(instance) != 0) continue;
        TWidgetInstInfo* info = instInfos.find(instance->getWidgetId(), instance->getObjectId(), type);
        instance->setAttributes();
        // Values from the record are applied to a flattened list of the attributes that
        // setAttributes has just created. Only the low 16 bits of the result count as an error:
        // 0x10000 passes, 0x10001 ends the fetch.
        if (instance->getAttributes() != nullptr && info != nullptr && info->m_attrValues != nullptr) {
            std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> flat(
                instance->getAttributes()->flattenTree());
            if (flat != nullptr &&
                (setupMappingAttrValues(instance->getObjectId(), *info->m_attrValues, *flat, 2, 0) &
                 0xFFFF) != 0)
                return fail(0);
        }
        // The instance needs its own property list before the record's properties can be merged
        // into it. setupInitProps empties the record's list, so the destroy after the loop does
        // not free the merged ones.
        instance->setInitProps();
        if (instance->getInitProps() != nullptr && info != nullptr && info->m_initProps != nullptr)
            setupInitProps(id, instance->getObjectId(), instance->getInitProps(), *info->m_initProps);
    }
    // From here on instInfos points at freed infos and must not be searched again.
    if (lists.infos != nullptr) {
        lists.infos->clearAndDestroy();
        delete lists.infos;
        lists.infos = nullptr;
    }
    // Runs while the dropped instances are still in the mapping: a partner can then be found and
    // recognised as dropped, and its association cleared.
    associateMQQualifiers(mapping, droppedSet, isServer());
    if (hasShortcut && applyMappingShortcutNames(this, mapping, mapping->getShortcutObject()) != 0)
        return fail(0);
    if (hasShortcut || (mapplet != nullptr && mapplet->getShortcutObject() != nullptr))
        mapping->markWidgetsAsPartOfShortcut(1);
    mapping->setHighestInstanceId();
    result = mapping;

    if (!dropped.isEmpty()) {
        // A dropped instance leaves a mapping that differs from the stored one, so it is marked as
        // both invalid and modified.
        mapping->setValid(0);
        mapping->setModified(1);
        mapping->invalidateSessions();
        for (TWidgetInstance* instance : dropped) {
            // The type name and the reason are put together before removeInstance, since they need
            // the instance and its name.
            const QvUString typeName = loadmapfetchTypeDisplayName(this, instance->getWidgetType());
            mapping->setInvalidateReason(
                xmlhlp::msgText(kMsgInstanceDropped, instance->getInstanceName().c_str(), typeName.c_str()),
                instance, 0);
            // Read before the removal, after which the instance must not be used any more.
            TRepTable* definition = instance->getWidget();
            mapping->removeInstance(instance);
            // The removal lets go of a definition no other instance uses; without a cache the
            // mapping was its only holder (a source is its definition's).
            if (definition != nullptr && mapping->getCacheManager() == nullptr &&
                definition->getObjectType() != kTypeSource &&
                mapping->m_usedObjects.index(definition) == RW_NPOS)
                delete definition;
        }
    }
    mapping->restoreMapDSQInfo();
    if (TRepSAPInfo* sapInfo = mapping->getSAPInfo()) {
        if (sapInfo->getMapping() == nullptr) sapInfo->setMapping(mapping);
        // A failure after the hand-over takes the mapping back: the caller gets nothing half-made.
        if (sapInfo->moveInfoToERPDSQLevel() != 0) {
            // Cleared before fail deletes the mapping, or the caller would be left with a pointer
            // to freed memory.
            result = nullptr;
            return fail(0);
        }
        if (sapInfo->isEmpty()) mapping->setSAPInfo(nullptr);
    }
    // Closes the operation opened by StartRepOp. fail closes it too, so it must not be called past
    // this point; problems from here on just mark the mapping as modified or invalid.
    EndRepOp();
    if (mapping->setWidgetDependencyPointers() != 0) mapping->setModified(1);
    // Only a valid, plain mapping is expanded. If the expansion fails, the caller still gets the
    // mapping and 0, but marked as invalid.
    if (!mapping->isMapplet() && mapping->isValid() && serverStyle &&
        mapping->expandMapping(0, nullptr, nullptr, 0) != 0)
        mapping->setValid(0);
    mapping->checkShortcutInvltReasons();
    return 0;
}
