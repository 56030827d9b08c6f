/*
 * Decides whether a user may act on a secured object by reading the object's access entries
 * through fetchPermissions and testing them one at a time against the user. checkUserPermissions
 * and checkUserOwnership both let a user with every privilege through before they look at entries
 * or owners. filterRejectedObjects applies the ownership test and then the object's own
 * checkPermissions to a whole list and splits it in two. Fetched entries sit in a guard object
 * that frees them on each return path.
 */
#include "reposit/object/tpermissions.h"

#include <vector>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepperm.h"
#include "reposit/object/trepuser.h"
#include "reposit/repository/repbase.h"

namespace {

constexpr uint16_t kAnyUserType = 0xFFFF;
constexpr uint32_t kAnyUserId = 0xFFFFFFFF;

// The entries the host hands over are ours to destroy, whatever the outcome.
struct OwnedEntries {
    RWTPtrOrderedVector<TPermField> list;
    ~OwnedEntries() { list.clearAndDestroy(); }
};

int holdsEveryPrivilege(const TRepUser* user) {
    return user->isAllowed(TRepPrivileges::kAllPrivileges, 1);
}

}  // namespace

int TRepositoryBase::checkUserPermissions(TRepositObject* object, TRepUser* user, unsigned short permission) {
    if (!QVASSERT(object != nullptr && user != nullptr)) return 0;
    if (!object->isSecureObject()) return 1;
    if (holdsEveryPrivilege(user)) return 1;
    OwnedEntries entries;
    // The fetch is not narrowed to this user, because a group entry or an everyone entry can grant
    // the right as well. A nonzero result denies.
    if (fetchPermissions(object, kAnyUserType, kAnyUserId, entries.list) != 0) return 0;
    for (const TPermField* entry : entries.list)
        if (TRepPermissionChecks::userHasPermission(user, permission, entry)) return 1;
    return 0;
}

uint32_t TRepPermissionChecks::getPermission(TRepositoryBase* repository, TRepositObject* object,
                                             uint16_t userType, uint32_t userId) {
    if (!QVASSERT(repository != nullptr && object != nullptr)) return 0;
    OwnedEntries entries;
    if (repository->fetchPermissions(object, userType, userId, entries.list) != 0) return 0;
    if (!QVASSERT(entries.list.entries() == 1) || !entries.list[0]) return 0;
    return entries.list[0]->getPermissions();
}

int TRepPermissionChecks::userHasPermission(const TRepUser* user, uint16_t requested,
                                            const TPermField* entry) {
    if (!user || !entry) return 0;
    // All requested bits must come from this one entry: 0x3 requested against 0x1 granted leaves
    // 0x1 and fails, against 0x7 it passes. A request of 0 would equal the masked value for any
    // entry, so it is ruled out first.
    const int match = requested != 0 && (entry->getPermissions() & requested) == requested;
    switch (entry->getUserType()) {
        case TPermField::USER_TYPE_EVERYONE:
            return match;
        case TPermField::USER_TYPE_USER:
            return entry->getUserId() == user->getUserId() ? match : 0;
        case TPermField::USER_TYPE_GROUP:
            break;
        default:
            QVASSERT(0);
            break;
    }
    return user->getGroup(entry->getUserId()) ? match : 0;
}

int TRepPermissionChecks::checkUserOwnership(const TRepositObject* object, const TRepUser* user) {
    if (!QVASSERT(object != nullptr && user != nullptr)) return 0;
    if (holdsEveryPrivilege(user)) return 1;
    if (object->getOwnerId() == user->getUserId()) return 1;
    return user->getGroup(object->getGroupId()) ? 1 : 0;
}

void TRepPermissionChecks::filterRejectedObjects(TRepositoryBase* repository,
                                                 RWTPtrOrderedVector<TRepositObject>& objects,
                                                 RWTPtrOrderedVector<TRepositObject>& rejected,
                                                 int ownerPasses, uint16_t requested, TRepUser* user) {
    if (objects.isEmpty()) return;
    if (!user && repository) user = repository->getUser();
    // Decided from the last object to the first, so the refused ones arrive in reverse order;
    // the list is rebuilt once rather than shifted for every removal.
    const size_t count = objects.entries();
    std::vector<char> refused(count, 0);
    bool anyRefused = false;
    for (size_t i = count; i-- > 0;) {
        TRepositObject* object = objects[i];
        if (!QVASSERT(object != nullptr)) continue;
        if (!object->isSecureObject()) continue;
        // Ownership is tried first since it needs no entries from the host. When no user could be
        // found, neither test runs and each secured object is refused.
        if (user && ownerPasses && checkUserOwnership(object, user)) continue;
        if (user && object->checkPermissions(user, requested)) continue;
        refused[i] = 1;
        anyRefused = true;
        rejected.append(object);
    }
    if (!anyRefused) return;
    std::vector<TRepositObject*> kept;
    kept.reserve(count);
    for (size_t i = 0; i < count; ++i)
        if (!refused[i]) kept.push_back(objects[i]);
    // clear() drops the pointers and leaves the objects alive: the kept ones go straight back in,
    // and the refused ones now belong to rejected. Destroying elements here would break both
    // lists.
    objects.clear();
    for (TRepositObject* object : kept) objects.append(object);
}

void TRepositoryBase::filterRejectedObjects(RWTPtrOrderedVector<TRepositObject>& objects,
                                           RWTPtrOrderedVector<TRepositObject>& rejected, int ownerPasses,
                                           unsigned short requested, TRepUser* user) {
    TRepPermissionChecks::filterRejectedObjects(this, objects, rejected, ownerPasses, requested, user);
}
