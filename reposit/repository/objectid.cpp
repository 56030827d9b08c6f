/*
 * Fills an identity from raw numbers, from an object in memory or from its version properties,
 * derives the identity of the container, and streams the fields by tag. The constructors that take
 * an object or properties pass straight on to setValue, so the rules for shortcuts and folders
 * live there alone. getParent builds a new value and changes nothing, so repeated calls climb from
 * an object to its folder and then to the repository.
 */
#include "reposit/repository/objectid.h"

#include <algorithm>
#include <iterator>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/object/reposobj.h"
#include "reposit/repository/repbase.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"

QV_IMPLEMENT_SERIAL(RObjectID, TObject, CLASSID_RObjectID)

namespace {

// The persisted fields, by tag. There is no tag 4: readers skip it like any unknown tag.
constexpr QvField<RObjectID> kIdFields[] = {
    {1, &RObjectID::objectType}, {2, &RObjectID::repositId},     {3, &RObjectID::subjectId},
    {5, &RObjectID::objectId},   {6, &RObjectID::versionNumber},
};

// Object types that hang directly under the repository rather than in a folder.
constexpr uint32_t kRepositoryLevelTypes[] = {29, 41, 42, 81, 83, 93, 94, 95, 96, 98, 101, 102};

// A shortcut records the kind of object it stands for as a shortcut-type code; a few codes differ
// from the object type of that kind. toSubtype: the shortcut's subtype holds the object type.
struct ShortcutTypeMap {
    uint32_t shortcutType;
    uint32_t objectType;
    bool toSubtype;
};
constexpr ShortcutTypeMap kShortcutTypes[] = {
    {25, 1, false},  // source definition
    {24, 2, false},  // target definition
    {23, 0, true},   // transformation: its own type is the shortcut's subtype
};

}  // namespace

RObjectID::RObjectID(uint32_t type, uint32_t repository, uint32_t subject, uint32_t id, uint32_t version)
    : objectType(type), repositId(repository), subjectId(subject), objectId(id), versionNumber(version) {}

RObjectID::RObjectID(const TRepositObject* object, const TRepositoryBase* repository) {
    setValue(object, repository);
}

RObjectID::~RObjectID() = default;

void RObjectID::setValue(uint32_t type, uint32_t repository, uint32_t subject, uint32_t id,
                         uint32_t version) {
    objectType = type;
    repositId = repository;
    subjectId = subject;
    objectId = id;
    versionNumber = version;
}

void RObjectID::setValue(const TRepositObject* object, const TRepositoryBase* repository) {
    QVASSERT(object != nullptr);
    QVASSERT(repository != nullptr);
    // A null object leaves the fields as they were, which after construction means all zero. A
    // null repository does not stop the fill; it only gives repository id 0.
    if (object == nullptr) return;

    objectType = object->getObjectType();
    if (object->IsKindOf(QV_RUNTIME_CLASS(TRepShortCut))) {
        auto* shortcut = const_cast<TRepShortCut*>(static_cast<const TRepShortCut*>(object));
        objectType = shortcut->getShortCutType();
        // objectType still holds the shortcut code here. Code 25 becomes 1, 24 becomes 2, 23 takes
        // the shortcut's subtype, and a code missing from the table is kept as the object type.
        auto it = std::find_if(std::begin(kShortcutTypes), std::end(kShortcutTypes),
                               [this](const ShortcutTypeMap& m) { return m.shortcutType == objectType; });
        if (it != std::end(kShortcutTypes))
            objectType = it->toSubtype ? shortcut->getObjectSubType() : it->objectType;
    }
    // Must follow the shortcut mapping, because the test needs the final type: for type 29 the
    // object id is set to 0 whatever the object reports.
    objectId = objectType == kFolderType ? 0 : object->getObjectId();
    repositId = repository ? repository->getRepositID() : 0;
    subjectId = object->getSubjectId(0);
    versionNumber = object->getVersionNumber(0);
}

RObjectID::RObjectID(const TRepVersionProps* props, const TRepositoryBase* repository) {
    setValue(props, repository);
}

void RObjectID::setValue(const TRepVersionProps* props, const TRepositoryBase* repository) {
    QVASSERT(props != nullptr);
    QVASSERT(repository != nullptr);
    if (props == nullptr) return;

    // The type is taken as the properties give it; no shortcut codes are mapped on this path.
    objectType = props->getObjectType();
    objectId = objectType == kFolderType ? 0 : props->getObjectId();
    repositId = repository ? repository->getRepositID() : 0;
    subjectId = props->getSubjectId();
    versionNumber = props->getVersionNumber();
}

// Gives the same values as default construction, so a cleared identity equals a new one.
void RObjectID::clear() {
    setValue(0, 0, 0, 0, 0);
}

RObjectID RObjectID::getParent() const {
    // The root is its own parent with the version dropped, so a loop that climbs must stop at
    // isRoot.
    if (objectType == kRepositoryType) return RObjectID(objectType, repositId, subjectId, objectId, 0);
    // Folders (29) are in the list: a folder in repository 5 gives type 43, repository 5 and zeros
    // for the rest.
    if (std::find(std::begin(kRepositoryLevelTypes), std::end(kRepositoryLevelTypes), objectType) !=
        std::end(kRepositoryLevelTypes))
        return RObjectID(kRepositoryType, repositId, 0, 0, 0);
    return RObjectID(kFolderType, repositId, subjectId, subjectId, 0);
}

// The base part goes first, then the tagged block; deserialize follows the same order with the
// same table.
void RObjectID::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, kIdFields);
}

void RObjectID::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, kIdFields);
}
