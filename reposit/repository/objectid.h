#pragma once
// RObjectID: the identity of one repository object as the library and the server agree on it
// (object type, repository, folder, object id, version). Equality and hashing ignore the version,
// so any version of an object finds the same lock, cache entry or browse node.

#include <cstdint>

#include "reposit/platform/serial/tobject.h"

class QvArchive;
class TRepositObject;
class TRepositoryBase;
class TRepVersionProps;

enum : unsigned short { CLASSID_RObjectID = 2010 };

class RObjectID : public TObject {
    QV_DECLARE_SERIAL(RObjectID)

  public:
    // Object types the identity rules single out.
    enum : uint32_t { kFolderType = 29, kRepositoryType = 43 };

    RObjectID() = default;
    RObjectID(uint32_t objectType, uint32_t repositId, uint32_t subjectId, uint32_t objectId,
              uint32_t versionNumber);
    RObjectID(const TRepositObject* object, const TRepositoryBase* repository);
    RObjectID(const TRepVersionProps* props, const TRepositoryBase* repository);
    RObjectID(const RObjectID&) = default;
    RObjectID& operator=(const RObjectID&) = default;
    ~RObjectID() override;

    void setValue(uint32_t objectType, uint32_t repositId, uint32_t subjectId, uint32_t objectId,
                  uint32_t versionNumber);
    // The identity of an object in memory; a shortcut stands for the kind of object it refers to.
    void setValue(const TRepositObject* object, const TRepositoryBase* repository);
    void setValue(const TRepVersionProps* props, const TRepositoryBase* repository);
    void clear();

    int isRoot() const { return objectType == kRepositoryType ? 1 : 0; }
    // The identity of the object that contains this one: the folder for an object in a folder, the
    // repository for a folder or other repository-level object, the repository itself for the
    // root. The version is always 0.
    RObjectID getParent() const;

    int operator==(const RObjectID& other) const {
        return objectType == other.objectType && repositId == other.repositId &&
               subjectId == other.subjectId && objectId == other.objectId;
    }
    int operator!=(const RObjectID& other) const { return !(*this == other); }
    static uint32_t objectHashFunc(const RObjectID& id) {
        return id.repositId + id.objectId + id.objectType * 203u + id.subjectId * 4567u;
    }

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t objectType = 0;
    uint32_t repositId = 0;
    uint32_t subjectId = 0;
    uint32_t objectId = 0;
    uint32_t versionNumber = 0;
};
