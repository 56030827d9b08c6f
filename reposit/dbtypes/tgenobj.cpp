/*
 * Builds, copies, compares, archives and queries the general repository objects and a separate
 * four-key record with a payload. Saving runs base first: the base class part, then the block
 * described by the class's field table, then an empty group for the kinds without data, and
 * loading must follow the same sequence. Attribute trees and payloads sit in raw owning pointers,
 * so setters delete what they replace and copies duplicate what they find. Permission checks, the
 * lock query and the default attributes depend on m_repository, which loading takes from the
 * archive's context when there is one.
 */
#include "reposit/dbtypes/tgenobj.h"

#include <memory>

#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvbasename.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"

QV_IMPLEMENT_SERIAL(TRepGeneralObject, TRepositObject, CLASSID_TRepGeneralObject)
QV_IMPLEMENT_SERIAL(TRepFTPObject, TRepGeneralObject, CLASSID_TRepFTPObject)
QV_IMPLEMENT_SERIAL(TRepExtLoaderObject, TRepGeneralObject, CLASSID_TRepExtLoaderObject)
QV_IMPLEMENT_SERIAL(TRepMQCnxObject, TRepGeneralObject, CLASSID_TRepMQCnxObject)
QV_IMPLEMENT_SERIAL(TRepMQCnxInstance, TObject, CLASSID_TRepMQCnxInstance)

namespace {

// An owned object member that the archive must carry: written only when there is one; a read
// replaces it. Kind is the class the member holds, null for any class.
template <auto M, const TRuntimeClass* (*Kind)()>
struct OwnedObjectOps {
    using T = typename qvfields_detail::Member<decltype(M)>::Class;
    using P = std::remove_pointer_t<typename qvfields_detail::Member<decltype(M)>::Value>;

    // No null test here: the field tables pair these operations with qvIfNotEmpty, so isEmpty
    // decides beforehand whether there is anything to write.
    static void write(QvArchive& ar, const T& obj, short tag) { ar.writeObject(tag, obj.*M); }
    static void read(QvArchive& ar, T& obj) {
        P* fresh = ar.readOwnedObject<P>(Kind());
        // A writer never sends the tag without an object; a null leaves the member as it was.
        if (fresh == nullptr) return;
        // If the read yields the very object already held, deleting it would leave the member
        // dangling. Deleting a null member is harmless.
        if (fresh != obj.*M) delete (obj.*M);
        obj.*M = fresh;
    }
    static bool isEmpty(const T& obj) { return obj.*M == nullptr; }
    // The field tables store the address of this object, so it needs static storage; each pair of
    // member and kind gets its own.
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};

// A function rather than a value, so it can be a template argument while the runtime class is
// looked up at the time of a read.
const TRuntimeClass* attributeKind() {
    return QV_RUNTIME_CLASS(TRepObjectAttr);
}
const TRuntimeClass* anyKind() {
    return nullptr;
}

// The file names under which the TPump utility is installed, compared ignoring case.
const QvUChar* const kTpumpNames[] = {u"tpump", u"tpumpexe", u"tpump.exe"};

// The lock-validate query: each text followed by the value named beside it.
enum LockValue { kTgenobjObjectId, kObjectType, kTgenobjRepositoryId, kRepositoryType };
struct LockQueryPiece {
    const QvUChar* text;
    LockValue value;
};
// Joined in order, the pieces form one query of four branches: the object's locks, the object's
// row with zeros for the lock, the same for a shortcut with its creation time, and the
// repository's locks. Each branch must keep eight columns in the same order, or the UNION fails or
// mixes values. For object 7 of type 36 the first branch ends in "B.OBJECT_ID = 7 AND
// A.OBJECT_TYPE_ID = 36".
const LockQueryPiece kLockValidatePieces[] = {
    {u"SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.OBJECT_ID, B.LAST_SAVED, "
     u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_GEN_OBJECT B, OPB_OBJECT_LOCKS A  WHERE  "
     u"A.OBJECT_ID   = B.OBJECT_ID   AND  B.OBJECT_ID = ",
     kTgenobjObjectId},
    {u" AND  A.OBJECT_TYPE_ID = ", kObjectType},
    {u" UNION  SELECT 0, 0, '', B.OBJECT_ID, B.LAST_SAVED, ", kObjectType},
    {u" ,'', 0 FROM  OPB_GEN_OBJECT B  WHERE  B.OBJECT_ID = ", kTgenobjObjectId},
    {u" UNION  SELECT 0, 0, '', B.OBJECT_ID, B.CREATION_TIME, ", kObjectType},
    {u" ,'', 0 FROM  OPB_SHORTCUT B  WHERE  B.OBJECT_ID = ", kTgenobjObjectId},
    {u" AND  B.OBJECT_TYPE =  ", kObjectType},
    {u" UNION  SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  A.SUBJECT_ID, '', "
     u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID = ",
     kTgenobjRepositoryId},
    {u" AND  A.OBJECT_TYPE_ID =  ", kRepositoryType},
};

// A payload of any class, copied whole by writing it and reading it back; null when it cannot be.
TObject* copyThroughArchive(const TObject* source) {
    if (!source) return nullptr;
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    // A result other than 0 counts as a failed write, and the caller then gets null instead of a
    // partial copy.
    if (!QVASSERT(out != nullptr && out->writeRootObject(source) == 0)) return nullptr;
    // The input archive is given the output's buffer, so the output is declared first and
    // destroyed last.
    QvBufferArchive in(out->getBuffer(), out->getSize());
    TObject* copy = in.readRootObject();
    QVASSERT(copy != nullptr);
    // The caller owns the copy; here it goes straight into an owning payload member.
    return copy;
}

// The group that the kinds without data of their own write: empty, and skipped whole on reading
// whatever a later writer put in it.
void writeEmptyGroup(QvArchive& ar) {
    ar.writeObjectBegin();
    ar.writeObjectEnd();
}
void readEmptyGroup(QvArchive& ar) {
    QVASSERT(ar.isLoading());
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    (void)ar.readObjectEnd();    // skips every field left unread; a failure stays in the archive
}

}  // namespace

// ---- TRepGeneralObject ----

const TObjConvert* const TRepGeneralObject::s_pObjConvArray = nullptr;

// The number in each entry is the field's tag in the archive. Renumbering or reusing one would
// make data already written load into the wrong member. Tag 9 is listed before 8, so take care to
// look for the highest number, not the last line, when adding a field.
const QvField<TRepGeneralObject> TRepGeneralObject::s_fields[] = {
    {0, &TRepGeneralObject::m_auxValue1},
    {1, &TRepGeneralObject::m_auxValue2},
    {2, &TRepGeneralObject::m_objectId},
    {3, &TRepGeneralObject::m_objectType},
    {4, &TRepGeneralObject::m_name},
    {5, &TRepGeneralObject::m_comments},
    {6, &TRepGeneralObject::m_ownerId},
    {7, &TRepGeneralObject::m_groupId},
    {9, &TRepGeneralObject::m_objectSubType},
    {8, &OwnedObjectOps<&TRepGeneralObject::m_attributes, &attributeKind>::ops, qvIfNotEmpty},
};

TRepGeneralObject::TRepGeneralObject() {
    // Set in the body because the member belongs to the base class; it has the same value that
    // getClassVersion returns. The class's own members start from their initialisers in the
    // header.
    m_curObjVersion = 1;
}

TRepGeneralObject::TRepGeneralObject(const TRepGeneralObject& other) : TRepositObject(other) {
    // m_attributes is already null from its initialiser, so the setter used inside has no old tree
    // to delete.
    copyGeneralMembers(other);
}

TRepGeneralObject& TRepGeneralObject::operator=(const TRepGeneralObject& other) {
    // Without this test, assigning an object to itself would replace its tree with a copy and
    // invalidate pointers obtained from getAttributes.
    if (this != &other) {
        TRepositObject::operator=(other);
        copyGeneralMembers(other);
    }
    return *this;
}

// Serves both the copy constructor and assignment. A new data member has to be added here as well
// as to s_fields, or copies would silently lose it.
void TRepGeneralObject::copyGeneralMembers(const TRepGeneralObject& other) {
    m_auxValue1 = other.m_auxValue1;
    m_auxValue2 = other.m_auxValue2;
    m_objectId = other.m_objectId;
    m_objectType = other.m_objectType;
    m_name = other.m_name;
    m_comments = other.m_comments;
    m_ownerId = other.m_ownerId;
    m_groupId = other.m_groupId;
    m_objectSubType = other.m_objectSubType;
    // The copy is made before the setter deletes the old tree. A source without a tree passes
    // null, so assignment also removes the target's tree.
    setAttributeTree(other.m_attributes ? other.m_attributes->copy() : nullptr);
}

TRepGeneralObject::~TRepGeneralObject() {
    delete m_attributes;
}

void TRepGeneralObject::setAttributeTree(TRepObjectAttr* tree) {
    // Handing back the current tree must do nothing, since the delete below would otherwise
    // destroy the tree being stored. Null is accepted and leaves the object without a tree.
    if (tree == m_attributes) return;
    delete m_attributes;
    m_attributes = tree;
}

void TRepGeneralObject::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepGeneralObject::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    // The repository is not among the fields in s_fields. Without a context the member keeps the
    // value it had.
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

int TRepGeneralObject::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto* o = dynamic_cast<const TRepGeneralObject*>(&other);
    if (!o) return 0;
    // Name, comments, owner, group and attributes do not count, so a renamed copy still equals its
    // original.
    return m_objectId == o->m_objectId && m_objectType == o->m_objectType &&
           m_objectSubType == o->m_objectSubType;
}

int TRepGeneralObject::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto* o = dynamic_cast<const TRepGeneralObject*>(&other);
    if (!o) return 0;
    // Each later key matters only when the earlier ones tie: type 36 with id 9 sorts before type
    // 37 with id 1. The fields are those of operator==, so two objects of one class that compare
    // equal are never less than each other.
    if (m_objectType != o->m_objectType) return m_objectType < o->m_objectType;
    if (m_objectSubType != o->m_objectSubType) return m_objectSubType < o->m_objectSubType;
    return m_objectId < o->m_objectId;
}

int TRepGeneralObject::checkPermissions(TRepUser* user, uint16_t permission) {
    if (!QVASSERT(m_repository != nullptr)) return 0;
    return m_repository->checkUserPermissions(this, user, permission);
}

int TRepGeneralObject::isSecureObject() const {
    // The stored type decides, not the C++ class: a TRepFTPObject is constructed with type 35 and
    // counts as secure only once its type is 36.
    switch (m_objectType) {
        case kFTPObject:
        case kOracleLoader:
        case kSybaseIQLoader:
        case kTeradataLoader:
        case kSybaseIQ12Loader:
            return 1;
        default:
            return 0;
    }
}

int TRepGeneralObject::getLockValidateQuery(QvUString& query, int) {
    query.clear();
    if (!QVASSERT(m_repository != nullptr)) return -1;
    // The order must match LockValue, whose enumerators index this array: kObjectType is 1 and
    // picks m_objectType.
    const uint32_t values[] = {m_objectId, m_objectType, m_repository->getRepositID(),
                               RObjectID::kRepositoryType};
    for (const LockQueryPiece& piece : kLockValidatePieces) {
        query += piece.text;
        query += QvUString::format(u"%u", static_cast<unsigned>(values[piece.value]));
    }
    return 0;
}

// Works from id alone, so neither this object's own identity nor a repository is needed. The
// second branch covers shortcuts, which supply a creation time in place of a last-saved time.
int TRepGeneralObject::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t) {
    // Only numbers of the identity go into the text; the stored columns hold them as signed.
    query.sprint(
        u"SELECT B.LAST_SAVED  FROM  OPB_GEN_OBJECT B WHERE B.OBJECT_ID = %d UNION SELECT "
        u"B.CREATION_TIME  FROM  OPB_SHORTCUT B WHERE B.OBJECT_ID = %d  AND B.OBJECT_TYPE = %d ",
        static_cast<int>(id.objectId), static_cast<int>(id.objectId), static_cast<int>(id.objectType));
    return 0;
}

int TRepGeneralObject::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    table = s_pObjConvArray;
    count = 0;
    return 0;
}

// The type has to be set first, because it selects the registry entry, and setObjectType does not
// refresh the tree later. Values edited in the old tree are lost. When the repository, type or
// entry is missing, the current tree stays.
void TRepGeneralObject::setAttributes() {
    if (!QVASSERT(m_repository != nullptr && m_objectType != 0)) return;
    const TRepObjectType* entry = m_repository->getObjectType(m_objectType);
    if (!QVASSERT(entry != nullptr)) return;
    setAttributeTree(entry->copy());
}

int TRepGeneralObject::changeAttribute(const QvUChar* value, TRepObjectAttr* node, uint32_t attrId,
                                       TRepObjectAttr*) {
    if (!QVASSERT(value != nullptr)) return -1;
    // A given node wins: attrId is then ignored, and the object needs no tree of its own. Only a
    // null node leads to a search by attrId.
    if (!node) {
        if (!QVASSERT(m_attributes != nullptr)) return -1;
        node = m_attributes->find(attrId);
        if (!QVASSERT(node != nullptr)) return -1;
    }
    node->setValue(QvUString(value));
    return 0;
}

int TRepGeneralObject::validateAtts(TRepObjectAttr*, zostream*, QvUString&, int, int, int) {
    return 1;
}

int TRepGeneralObject::loaderNameContainsTpumpString() const {
    if (m_objectType != kTeradataLoader || !m_attributes) return 0;
    const TRepObjectAttr* node = m_attributes->find(kLoaderExecutableAttr);
    if (!node) return 0;
    const QvUString fileName = Portable_baseName(node->getAttrValue());
    // The whole file name must match, not a part of it: TPUMP.EXE counts, mytpump does not.
    for (const QvUChar* name : kTpumpNames)
        if (fileName.equalsIgnoreCase(name)) return 1;
    return 0;
}

// ---- the kinds without data of their own ----

TRepFTPObject::~TRepFTPObject() = default;

void TRepFTPObject::serialize(QvArchive& ar) const {
    TRepGeneralObject::serialize(ar);
    // Written even though it holds nothing, because deserialize expects a group after the general
    // object's block.
    writeEmptyGroup(ar);
}

void TRepFTPObject::deserialize(QvArchive& ar, TObject*) {
    TRepGeneralObject::deserialize(ar, nullptr);
    readEmptyGroup(ar);
}

TRepExtLoaderObject::~TRepExtLoaderObject() = default;

void TRepExtLoaderObject::serialize(QvArchive& ar) const {
    TRepGeneralObject::serialize(ar);
    // Same layout as the FTP object, and it has to stay paired with the readEmptyGroup call below.
    writeEmptyGroup(ar);
}

void TRepExtLoaderObject::deserialize(QvArchive& ar, TObject*) {
    TRepGeneralObject::deserialize(ar, nullptr);
    readEmptyGroup(ar);
}

TRepMQCnxObject::TRepMQCnxObject() {
    // The FTP and loader kinds start with the general type 35, while this one sets its own.
    // Loading replaces it with the type stored under tag 3.
    setObjectType(kMQConnection);
}

TRepMQCnxObject::~TRepMQCnxObject() = default;

void TRepMQCnxObject::serialize(QvArchive& ar) const {
    TRepGeneralObject::serialize(ar);
    writeEmptyGroup(ar);
}

void TRepMQCnxObject::deserialize(QvArchive& ar, TObject*) {
    TRepGeneralObject::deserialize(ar, nullptr);
    readEmptyGroup(ar);
}

// ---- TRepMQCnxInstance ----

const QvField<TRepMQCnxInstance> TRepMQCnxInstance::s_fields[] = {
    {0, &TRepMQCnxInstance::m_key1},
    {1, &TRepMQCnxInstance::m_key2},
    {2, &TRepMQCnxInstance::m_key3},
    {3, &TRepMQCnxInstance::m_key4},
    {4, &OwnedObjectOps<&TRepMQCnxInstance::m_payload, &anyKind>::ops, qvIfNotEmpty},
};

TRepMQCnxInstance::TRepMQCnxInstance(const TRepMQCnxInstance& other)
    : TObject(other),
      m_key1(other.m_key1),
      m_key2(other.m_key2),
      m_key3(other.m_key3),
      m_key4(other.m_key4),
      m_payload(copyThroughArchive(other.m_payload)) {}

TRepMQCnxInstance& TRepMQCnxInstance::operator=(const TRepMQCnxInstance& other) {
    if (this != &other) {
        TObject::operator=(other);
        setKeys(other.m_key1, other.m_key2, other.m_key3, other.m_key4);
        // The copy is complete before the old payload is deleted. If the source has no payload, or
        // its payload cannot be copied, this instance ends up with none.
        setPayload(copyThroughArchive(other.m_payload));
    }
    return *this;
}

TRepMQCnxInstance::~TRepMQCnxInstance() {
    delete m_payload;
}

void TRepMQCnxInstance::setKeys(uint32_t key1, uint32_t key2, uint32_t key3, uint32_t key4) {
    m_key1 = key1;
    m_key2 = key2;
    m_key3 = key3;
    m_key4 = key4;
}

void TRepMQCnxInstance::setPayload(TObject* payload) {
    // Guards against deleting the payload that is being stored; null simply drops the one held.
    if (payload == m_payload) return;
    delete m_payload;
    m_payload = payload;
}

int TRepMQCnxInstance::operator==(const TRepMQCnxInstance& other) const {
    // Two records with keys 1, 2, 3, 4 are equal even when just one of them has a payload.
    return m_key1 == other.m_key1 && m_key2 == other.m_key2 && m_key3 == other.m_key3 &&
           m_key4 == other.m_key4;
}

void TRepMQCnxInstance::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepMQCnxInstance::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    // A payload that is read replaces and deletes the one held, so pointers from an earlier
    // getPayload must not be used afterwards.
    qvReadBlock(ar, *this, s_fields);
}
