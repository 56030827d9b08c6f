#pragma once
// The permission decisions of the repository over secured objects: whether a user may read,
// write or execute one, which objects of a list a user may not see, and who owns an object.
// TRepositoryBase::checkUserPermissions is defined with these; the access entries come from the
// host's fetchPermissions.
//
// A request passes only when every requested bit is granted by one entry that applies to the
// user; a caller that means "any of" asks for each right on its own. Whatever is missing (user,
// object, repository, a readable answer from the host) denies.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"

class TRepositObject;
class TRepositoryBase;
class TRepUser;
class TPermField;

class TRepPermissionChecks {
  public:
    // The permission bits of the one entry of object for that user type and id; 0 when the host
    // fails or does not give exactly one entry.
    static uint32_t getPermission(TRepositoryBase* repository, TRepositObject* object, uint16_t userType,
                                  uint32_t userId);
    // Whether entry grants user every requested bit: an everyone entry (3) applies to all, a user
    // entry (1) to that user, a group entry (2) to the members of that group.
    static int userHasPermission(const TRepUser* user, uint16_t requested, const TPermField* entry);
    // 1 when the user holds every privilege of word 1, owns the object or belongs to its group.
    static int checkUserOwnership(const TRepositObject* object, const TRepUser* user);
    // Moves the secured objects that user (null: the repository's current user) may not use
    // with the requested bits from objects to rejected, the last refused first; with
    // ownerPasses, what the user owns stays. Null elements stay where they are.
    static void filterRejectedObjects(TRepositoryBase* repository,
                                      RWTPtrOrderedVector<TRepositObject>& objects,
                                      RWTPtrOrderedVector<TRepositObject>& rejected, int ownerPasses,
                                      uint16_t requested, TRepUser* user);
};
