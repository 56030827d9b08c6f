/*
 * Implements the records that stand for repository objects in a dependency walk and the
 * configurations that decide which parent and child types the walk follows. A record is filled
 * from a repository object, from version properties or from an archive. Its needDependency and
 * needReference pass type numbers to a configuration, which answers 1 or 0 from rule tables.
 * TDepObject and its subclasses keep the object's identity in their own members, while the
 * TVerPropDep family reads and writes it through a properties object that it owns or borrows.
 * Archived classes write their base first and then their own block, and reading repeats that
 * order.
 */
#include "reposit/primitives/tdepobj.h"

#include <iterator>
#include <new>
#include <span>

#include "reposit/deployment/trepqry.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/primclassids.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"

// TDependency cannot be instantiated: its record has no creation function, and calling its
// creation function directly is reported.
TRuntimeClass TDependency::classTDependency = {"TDependency", CLASSID_TDependency, nullptr,
                                               &TDependency::_GetBaseClass};
TObject* TDependency::CreateObject() {
    qvassert(__FILE__, __LINE__);
    return nullptr;
}
QV_IMPLEMENT_SERIAL_COMMON_(TDependency, TObject)
QvRunTimeRegistration TDependency::s_runtimeMgrRegObj(&TDependency::classTDependency);

// Each line ties a class to its base and its class id. The run-time class data is what
// createDependencyFromObject creates records from and what the IsKindOf checks compare. The query
// records are registered too, although their serialize and deserialize refuse archiving.
QV_IMPLEMENT_SERIAL(TDepObject, TDependency, CLASSID_TDepObject)
QV_IMPLEMENT_SERIAL(TExportDep, TDepObject, CLASSID_TExportDep)
QV_IMPLEMENT_SERIAL(TRevertDep, TDepObject, CLASSID_TRevertDep)
QV_IMPLEMENT_SERIAL(TVerPropDep, TDependency, CLASSID_TVerPropDep)
QV_IMPLEMENT_SERIAL(TLabelDep, TVerPropDep, CLASSID_TLabelDep)
QV_IMPLEMENT_SERIAL(TDeployGroupDep, TVerPropDep, CLASSID_TDeployGroupDep)
QV_IMPLEMENT_SERIAL(TQueryDep, TVerPropDep, CLASSID_TQueryDep)
QV_IMPLEMENT_SERIAL(TQueryMultiVerDep, TQueryDep, CLASSID_TQueryMultiVerDep)
QV_IMPLEMENT_SERIAL(TQuerySingleVerDep, TQueryDep, CLASSID_TQuerySingleVerDep)
QV_IMPLEMENT_SERIAL(TDependencyMessage, TObject, CLASSID_TDependencyMessage)
QV_IMPLEMENT_SERIAL(TDepConfig, TObject, CLASSID_TDepConfig)
QV_IMPLEMENT_SERIAL(TExportConfig, TDepConfig, CLASSID_TExportConfig)
QV_IMPLEMENT_SERIAL(TLabelConfig, TDepConfig, CLASSID_TLabelConfig)
QV_IMPLEMENT_SERIAL(TDeploymentGroupConfig, TDepConfig, CLASSID_TDeploymentGroupConfig)

namespace {

// These numbers share one space: object types such as 1, 2 or 21 stand beside the group kinds 23,
// 24, 25 and 82, which the rule tables use for a whole family. None of them is 0, so 0 is free to
// mean no particular type in needDependency and an empty slot in the padded tables.
constexpr uint32_t kSourceType = 1;
constexpr uint32_t kTargetType = 2;
constexpr uint32_t kShortcutType = 20;
constexpr uint32_t kTdepobjMappingType = 21;
constexpr uint32_t kWidgetKind = 23;
constexpr uint32_t kTargetKind = 24;
constexpr uint32_t kSourceKind = 25;
constexpr uint32_t kTdepobjFolderType = 29;
constexpr uint32_t kCubeType = 30;
constexpr uint32_t kDimensionType = 31;
constexpr uint32_t kTdepobjMappletType = 44;
constexpr uint32_t kTdepobjSessionType = 68;
constexpr uint32_t kSchedulerType = 69;
constexpr uint32_t kTdepobjWorkletType = 70;
constexpr uint32_t kTdepobjWorkflowType = 71;
constexpr uint32_t kSessionConfigType = 72;
constexpr uint32_t kTaskKind = 82;

// Check-out states a record made from a checked-out object gets.
constexpr uint32_t kCheckedOutNewVersion = 2;
constexpr uint32_t kCheckedOut = 3;

// Visibility bits of an object's version.
constexpr uint32_t kVisibleBit = 0x1;
constexpr uint32_t kCheckedOutBit = 0x2;
// Client-status bit of a new version.
constexpr uint32_t kClientNewVersion = 0x80;

const QvUChar kUnknownObjectType[] = u"*Unknown Object Type*";

struct TypeName {
    uint32_t type;
    const QvUChar* name;
};

// The group kinds of the rules, named without the repository.
constexpr TypeName kGroupKindNames[] = {
    {22, u"DBD"},  {23, u"Transformation"}, {24, u"Target Defination"}, {25, u"Source Defination"},
    {82, u"Task"},
};

// How a dump names the shortcut kinds.
constexpr TypeName kDumpShortcutNames[] = {
    {25, u"Source Shortcut"},
    {23, u"Widget Shortcut"},
    {24, u"Target Shortcut"},
};

// Returns a pointer into the static table, so the caller frees nothing. Null means the type has no
// row, and callers then turn to the repository for a name.
template <size_t N>
const QvUChar* findName(const TypeName (&table)[N], uint32_t type) {
    for (const TypeName& row : table)
        if (row.type == type) return row.name;
    return nullptr;
}

// The repository's name for the type, or the unknown-type text.
QvUString repositoryTypeName(uint32_t type, TRepositoryBase* repository) {
    // A null repository and a type the repository doesn't know end the same way, with the
    // unknown-type text, so callers get printable text in both cases.
    if (repository != nullptr) {
        if (TRepObjectType* entry = repository->getObjectType(type)) return entry->getObjectName();
    }
    return QvUString(kUnknownObjectType);
}

// The dump table is asked before the repository. Kind 25 is therefore dumped as "Source Shortcut",
// while TDependency::getObjectTypeName gives the same number its group name from kGroupKindNames.
QvUString dumpTypeText(uint32_t type, TRepositoryBase* repository) {
    if (const QvUChar* name = findName(kDumpShortcutNames, type)) return QvUString(name);
    return repositoryTypeName(type, repository);
}

QvUString indentText(uint32_t indent) {
    return QvUString(static_cast<size_t>(indent), u' ');
}

// The dump code casts unsigned ids to int to suit %d, so an id above 2147483647 is printed as a
// negative number. The format must hold exactly one integer conversion.
QvUString format(const QvUChar* fmt, int value) {
    QvUString text;
    text.sprint(fmt, value);
    return text;
}

// The value goes in as a raw character pointer, so the format needs exactly one %s. The pointer
// has to last for the sprint call alone, which is why temporaries can be passed.
QvUString format(const QvUChar* fmt, const QvUString& value) {
    QvUString text;
    text.sprint(fmt, value.c_str());
    return text;
}

const QvUChar* tdepobjYesNo(int on) {
    return on ? u"Yes" : u"No";
}

// Every one of the count slots is compared, padding included. A table padded with 0 therefore
// needs its caller to rule out type 0 first, as TExportDep::setDependencyFlag does.
bool contains(const uint32_t* types, size_t count, uint32_t type) {
    for (size_t i = 0; i < count; ++i)
        if (types[i] == type) return true;
    return false;
}

// getObjectName returns a reference, so a record without properties needs an empty string that
// outlives the call. The function-local static provides one.
const QvUString& tdepobjEmptyText() {
    static const QvUString empty;
    return empty;
}

// A copy of properties a record owns, of the same kind as the original.
TRepFatVersionProps* copyOwnedProps(const TRepFatVersionProps* props) {
    if (props == nullptr) return nullptr;
    // A query result is copied with its own copy constructor so that the copy is again a
    // TRepQueryResult. TQueryDep::result casts to that type, and a plainer copy would make it
    // return null.
    if (auto* result = dynamic_cast<const TRepQueryResult*>(props)) {
        auto* copy = new (std::nothrow) TRepQueryResult(*result);
        QVASSERT(copy != nullptr);
        return copy;
    }
    // createDeepCopy is called on a non-const object, hence the cast. Its result is typed as the
    // base class, so a copy that turns out not to be fat properties is reported and freed, and the
    // caller gets null.
    TRepVersionProps* made = const_cast<TRepFatVersionProps*>(props)->createDeepCopy();
    auto* copy = dynamic_cast<TRepFatVersionProps*>(made);
    if (!QVASSERT(copy != nullptr)) delete made;
    return copy;
}

// Fails the read of a record that is never archived, so that the archive naming it reads back
// as nothing: a value read where none was announced is a fault of the bytes.
void tdepobjRefuseRead(QvArchive& ar) {
    ar.readUInt();
}

}  // namespace

// ---- TDependency ----

TDependency::~TDependency() = default;

// The class has no fields of its own but still writes a block. deserialize reads an empty block at
// the same place, so the two must change together or whatever follows is read out of step.
void TDependency::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, std::span<const QvField<TDependency>>());
}

void TDependency::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, std::span<const QvField<TDependency>>());
}

QvUString TDependency::getObjectTypeName() const {
    return QvUString();
}

// Both conditions must hold: a visible record that doesn't use the reference time answers 0, and
// so does one that uses it but isn't visible.
int TDependency::isLatestForCheckoutUser() const {
    return getIsVisible() && getUseRefTime() ? 1 : 0;
}

// The group kinds are answered from the fixed table, so a null repository is accepted for them.
// For any other type a null repository is reported and the unknown-type text comes back.
QvUString TDependency::getObjectTypeName(uint32_t objectType, TRepositoryBase* repository) {
    if (const QvUChar* name = findName(kGroupKindNames, objectType)) return QvUString(name);
    QVASSERT(repository != nullptr);
    return repositoryTypeName(objectType, repository);
}

// Makes a record of the given class and fills it through the virtual setters, so one routine
// serves records with members of their own and records backed by properties. The caller owns the
// result. Null comes back after a report when an argument is null, the class doesn't make a
// TDependency, a task instance has no task, or asShortcut is set for an object without a shortcut.
TDependency* TDependency::createDependencyFromObject(TRepositObject* object, const TRuntimeClass* recordClass,
                                                     int asShortcut, int zeroVersion) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(recordClass != nullptr)) return nullptr;
    TObject* made = recordClass->CreateObject();
    auto* record = dynamic_cast<TDependency*>(made);
    // The cast fails both for a class that creates nothing and for one that creates something
    // other than a dependency. made is deleted rather than record, because record is null here.
    if (!QVASSERT(record != nullptr)) {
        delete made;
        return nullptr;
    }
    // Nothing to work on after a report: the half-made record goes.
    auto abandon = [record]() -> TDependency* {
        delete record;
        return nullptr;
    };

    if (TRepositoryBase* repository = object->getRepository())
        record->setRepositId(repository->getRepositID());
    // The comparison is with the exact class, so subclasses such as TLabelDep don't take the
    // version-property path. It is also what makes the static_cast valid.
    const bool versionPropCase = recordClass == QV_RUNTIME_CLASS(TVerPropDep);
    auto* verPropRecord = versionPropCase ? static_cast<TVerPropDep*>(record) : nullptr;
    record->setIsNewVersion(object->isNewVersion());

    TRepVersionProps* props = nullptr;
    // A task instance is a placement of a task, so the record takes the instance's id from the
    // object and everything that identifies the object from the task behind it.
    if (auto* instance = dynamic_cast<TTaskInstance*>(object)) {
        record->setInstanceId(instance->getObjectId());
        TRepTask* task = instance->getTask();
        if (!QVASSERT(task != nullptr)) return abandon();
        record->setObjectType(task->getObjectType());
        record->setObjectId(task->getObjectId());
        record->setIsReusable(task->isReusable());
        record->setFolderId(task->getSubjectId(1));
        // A reusable task is recorded with version 0, which the record comparisons accept for any
        // version when it stands on the right-hand side. A non-reusable task keeps its real
        // version.
        if (task->isReusable()) {
            record->setVersionNumber(0);
        } else {
            record->setVersionNumber(task->getVersionNumber(1));
            // Only a session's record keeps the instance: other non-reusable tasks are one object.
            if (task->getObjectType() != kTdepobjSessionType) record->setInstanceId(0);
        }
        record->setObjectName(task->getDispName());
        record->setUtcRefTime(task->getUTCRefTime(1));
        record->setLastSavedTime(task->getLastSaved());
        record->setIsShortcut(0);
        if (verPropRecord != nullptr) {
            verPropRecord->setVisible(task->getIsVisible(1));
            props = task->getVersionProps(1);
            QVASSERT(props != nullptr);
        }
    } else {
        record->setLastSavedTime(object->getLastSaved());
        record->setObjectId(object->getObjectId());
        record->setIsReusable(object->isReusable());
        TRepShortCut* shortcut = object->getShortcutObject();
        uint32_t visibility = 0;
        // In the shortcut case the folder, version, type and subtype come from the shortcut, while
        // the object id, name and reusable flag come from the object itself.
        if (asShortcut) {
            if (!QVASSERT(shortcut != nullptr)) return abandon();
            record->setFolderId(shortcut->getSubjectId(1));
            record->setVersionNumber(shortcut->getVersionNumber(1));
            record->setObjectName(object->getDispName());
            record->setIsShortcut(1);
            record->setUtcLastSaved(object->getUTCLastSavedTime(0));
            record->setUtcRefTime(shortcut->getUTCRefTime(0));
            record->setObjectType(static_cast<uint32_t>(shortcut->getShortCutType()));
            record->setSubtype(shortcut->getObjectSubType());
            visibility = object->getIsVisible(0);
            if (verPropRecord != nullptr) {
                verPropRecord->setVisible(visibility);
                props = shortcut->getVersionProps(0);
                QVASSERT(props != nullptr);
            }
        } else {
            const uint32_t type = object->getObjectType();
            record->setObjectType(type);
            // Only a target can belong to a cube or dimension, and its table type tells. A target
            // of another table type, or an object that isn't a TRepTarget, leaves the mark unset.
            if (type == kTargetType) {
                auto* target = dynamic_cast<TRepTarget*>(object);
                if (target != nullptr && (target->m_tableType == TRepTarget::TABLE_DIMENSION ||
                                          target->m_tableType == TRepTarget::TABLE_FACT))
                    record->setIsTgtBelongCubeOrDim(1);
            }
            record->setFolderId(object->getSubjectId(1));
            record->setVersionNumber(object->getVersionNumber(1));
            record->setUtcRefTime(object->getUTCRefTime(1));
            // The record describes the object itself here, but if a shortcut to it is present the
            // shortcut's name is the one recorded.
            record->setObjectName(shortcut != nullptr ? shortcut->m_name : object->getDispName());
            record->setIsShortcut(0);
            record->setUtcLastSaved(object->getUTCLastSavedTime(1));
            visibility = object->getIsVisible(1);
            if (verPropRecord != nullptr) {
                verPropRecord->setVisible(visibility);
                props = object->getVersionProps(1);
                QVASSERT(props != nullptr);
            }
        }
        // Checked-out wins over visible, so a record gets at most one of the two marks here.
        // Visibility 3 sets the check-out mark alone, 1 sets visible, and 0 sets neither. Task
        // instances don't pass through this test.
        if (visibility & kCheckedOutBit)
            record->setIsCheckout(1);
        else if (visibility & kVisibleBit)
            record->setIsVisible(1);
    }

    // props is set only when the record class is TVerPropDep itself, so records of other classes
    // skip these texts and the user id. For a checked-out object the status becomes 2 when it is a
    // new version and 3 otherwise.
    if (props != nullptr) {
        record->setComments(props->getComments());
        record->setSavedFrom(props->getHostName());
        record->setSubjectName(props->getSubjectName());
        record->setGroupName(props->getGroupName());
        record->setUserName(props->getUserName());
        record->setUserId(props->getUserId());
        if (object->isCheckedOutVersion() && verPropRecord != nullptr)
            verPropRecord->setCOStatus(object->isNewVersion() ? kCheckedOutNewVersion : kCheckedOut);
    }
    if (recordClass == QV_RUNTIME_CLASS(TExportDep)) static_cast<TExportDep*>(record)->setMappingDecoupled(0);
    // This has to follow the branches above, since each of them sets a version number that would
    // overwrite the 0.
    if (zeroVersion) record->setVersionNumber(0);
    return record;
}

// ---- TDepObject ----

struct TDepObjectFields {
    using D = TDepObject;
    // Each row pairs a tag with a member, and the tags don't follow the row order: m_instanceId
    // carries 8 but stands between 2 and 3. Writing and reading share this table, so a member
    // added here is handled in both directions.
    static constexpr QvField<D> table[] = {
        {1, &D::m_folderId},      {2, &D::m_objectId},   {8, &D::m_instanceId}, {3, &D::m_objectType},
        {4, &D::m_versionNumber}, {5, &D::m_utcRefTime}, {6, &D::m_flags},      {7, &D::m_objectName},
    };
};

// Only the identity is taken. The instance id, flags, name and reference time are left at their
// defaults for the caller to set.
TDepObject::TDepObject(uint32_t folderId, uint32_t objectType, uint32_t objectId, uint32_t versionNumber)
    : m_folderId(folderId), m_objectId(objectId), m_objectType(objectType), m_versionNumber(versionNumber) {}

void TDepObject::serialize(QvArchive& ar) const {
    TDependency::serialize(ar);
    qvWriteBlock(ar, *this, TDepObjectFields::table);
}

void TDepObject::deserialize(QvArchive& ar, TObject*) {
    TDependency::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TDepObjectFields::table);
}

// A version of 0 on the right matches every version, but not the other way round. A record of
// version 3 equals one of version 0, while version 0 compared with version 3 answers 0, so the
// searched-for record belongs on the right.
int TDepObject::operator==(const TDependency& other) const {
    // Another kind of record is a caller's mistake; the comparison still answers.
    QVASSERT(other.IsKindOf(QV_RUNTIME_CLASS(TDepObject)));
    return getFolderId() == other.getFolderId() && getObjectType() == other.getObjectType() &&
                   getObjectId() == other.getObjectId() &&
                   (getVersionNumber() == other.getVersionNumber() || other.getVersionNumber() == 0) &&
                   getInstanceId() == other.getInstanceId()
               ? 1
               : 0;
}

// Only the two type numbers reach the configuration. Whether the child is reusable plays no part
// at this level; TExportDep adds that test.
int TDepObject::needDependency(TDependency* child, const TDepConfig* config) {
    if (!QVASSERT(child != nullptr) || !QVASSERT(config != nullptr)) return 0;
    return config->needDependency(getObjectType(), child->getObjectType());
}

int TDepObject::needDependency(uint32_t childType, const TDepConfig* config) {
    if (!QVASSERT(config != nullptr)) return 0;
    return config->needDependency(getObjectType(), childType);
}

// Asks the opposite question to needDependency: this record is the child, so its type goes in as
// the second argument.
int TDepObject::needReference(uint32_t parentType, const TDepConfig* config) {
    if (!QVASSERT(config != nullptr)) return 0;
    return config->needDependency(parentType, getObjectType());
}

// The assignment is qualified so that just the TDepObject part is copied. The source may be a
// subclass, whose extra members are left out, and a source that isn't a TDepObject is reported and
// changes nothing.
void TDepObject::copyObjectContents(const TDependency* other) {
    auto* source = dynamic_cast<const TDepObject*>(other);
    if (!QVASSERT(source != nullptr) || source == this) return;
    TDepObject::operator=(*source);
}

void TDepObject::writeObject(zostream* out, TRepositoryBase* repository, uint32_t indent) {
    if (out == nullptr) return;
    QVASSERT(repository != nullptr);
    *out << indentText(indent) + format(u"folderId: %d\t", static_cast<int>(getFolderId()));
    *out << format(u"objectId: %d\t", static_cast<int>(getObjectId()));
    // Instance id 0 means the record is not tied to a placed instance, so the dump leaves the
    // field out.
    if (getInstanceId() != 0) *out << format(u"instanceId: %d\t", static_cast<int>(getInstanceId()));
    *out << format(u"object type: %s\t", dumpTypeText(getObjectType(), repository));
    *out << format(u"version number: %d\t", static_cast<int>(getVersionNumber()));
    *out << format(u"is reusable: %s\n", QvUString(tdepobjYesNo(getIsReusable())));
}

// ---- TExportDep ----

namespace {

bool hasNRPath(const TExportDep& record) {
    return record.getNRPath() != nullptr;
}

}  // namespace

struct TExportDepFields {
    using E = TExportDep;
    // Dereferences the path without a test, so it must run only for a record that has one. noPath
    // is the matching test, given along with it in pathOps and used with qvIfNotEmpty in the
    // table.
    static void writePath(QvArchive& ar, const E& record, short tag) {
        ar.writeString(tag, *record.m_nrPath);
    }
    // The path is set even when the string could not be read, so the record then holds an empty
    // path rather than none.
    static void readPath(QvArchive& ar, E& record) {
        QvUString text;
        (void)ar.readString(text);  // a field of another kind is skipped, leaving it as it was
        record.setNRPath(text);
    }
    static bool noPath(const E& record) { return !hasNRPath(record); }
    static constexpr QvFieldOps<E> pathOps{&writePath, &readPath, &noPath};
    static constexpr QvField<E> table[] = {
        {1, &E::m_refCount},    {2, &E::m_dependencyFlag},   {3, &E::m_exportFlags},
        {4, &E::m_exportValue}, {5, &pathOps, qvIfNotEmpty}, {6, &E::m_nrParentType},
    };
};

TExportDep::TExportDep(uint32_t folderId, uint32_t objectType, uint32_t objectId, uint32_t versionNumber)
    : TDepObject(folderId, objectType, objectId, versionNumber) {}

// Copies what it needs and keeps no pointer to the properties, so they may go away afterwards. As
// the check-out bit is tested first, visibility 3 marks the record checked out and not visible.
TExportDep::TExportDep(const TRepVersionProps& props)
    : TDepObject(props.getSubjectId(), props.getObjectType(), props.getObjectId(), props.getVersionNumber()) {
    setIsShortcut(props.isShortcut());
    setIsReusable(props.getIsReusable());
    setObjectName(props.getObjectName());
    const uint32_t visible = props.getVisible();
    if (visible & kCheckedOutBit)
        setIsCheckout(1);
    else if (visible & kVisibleBit)
        setIsVisible(1);
    if (props.getClientStatus() & kClientNewVersion) setIsNewVersion(1);
}

// m_nrPath is an owning pointer, so a member-wise copy won't do: the new record allocates its own
// string when the other has a path and stays without one otherwise.
TExportDep::TExportDep(const TExportDep& other)
    : TDepObject(other),
      m_exportValue(other.m_exportValue),
      m_refCount(other.m_refCount),
      m_dependencyFlag(other.m_dependencyFlag),
      m_exportFlags(other.m_exportFlags),
      m_nrParentType(other.m_nrParentType) {
    if (other.m_nrPath) setNRPath(*other.m_nrPath);
}

// The self-assignment test matters because the path is reset before it is copied; without the
// test, assigning a record to itself would lose its path. Resetting first also clears an old path
// when the other record has none.
TExportDep& TExportDep::operator=(const TExportDep& other) {
    if (this == &other) return *this;
    TDepObject::operator=(other);
    m_exportValue = other.m_exportValue;
    m_refCount = other.m_refCount;
    m_dependencyFlag = other.m_dependencyFlag;
    m_exportFlags = other.m_exportFlags;
    m_nrParentType = other.m_nrParentType;
    m_nrPath.reset();
    if (other.m_nrPath) setNRPath(*other.m_nrPath);
    return *this;
}

TExportDep::~TExportDep() = default;

void TExportDep::serialize(QvArchive& ar) const {
    TDepObject::serialize(ar);
    qvWriteBlock(ar, *this, TExportDepFields::table);
}

void TExportDep::deserialize(QvArchive& ar, TObject*) {
    TDepObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TExportDepFields::table);
}

// The new string is built before the old one is released, so passing a reference to the record's
// current path works. If memory runs out, the failure is reported and the record is left without a
// path.
void TExportDep::setNRPath(const QvUString& path) {
    m_nrPath.reset(new (std::nothrow) QvUString(path));
    QVASSERT(m_nrPath != nullptr);
}

// Reusability is checked before types. When the configuration doesn't want reusable children, a
// reusable child answers 0 whatever its type, and likewise for non-reusable ones. A child that
// passes goes on to the overload that takes a type.
int TExportDep::needDependency(TDependency* child, const TDepConfig* config) {
    if (!QVASSERT(child != nullptr) || !QVASSERT(config != nullptr)) return 0;
    if (child->getIsReusable() ? !config->needReusableDependency() : !config->needNonReusableDependency())
        return 0;
    return needDependency(child->getObjectType(), config);
}

// The order of the tests decides the answer: type 0, then the decoupled session, then a session
// inside a session, and the configuration last. The earlier answers don't look at config, so it
// may be null for them.
int TExportDep::needDependency(uint32_t childType, const TDepConfig* config) {
    const uint32_t type = getObjectType();
    const bool decoupledSession = type == kTdepobjSessionType && isMappingDecoupled();
    // Tasks, widgets, schedulers and session configurations answer 0 whatever their flag. A
    // mapplet is held out of the widget test, so like the remaining types it depends on the flag
    // that setDependencyFlag stored.
    if (childType == 0) {
        // Whether the record has dependencies at all.
        if (decoupledSession || TDepConfig::isTask(type) ||
            (TRepObjectType::isWidget(type) && type != kTdepobjMappletType) || type == kSchedulerType ||
            type == kSessionConfigType)
            return 0;
        return m_dependencyFlag == kFollowDependencies ? 1 : 0;
    }
    // A session decoupled from its mapping must not lead to it, either directly as type 21 or
    // through a shortcut as type 20, even where the configuration would allow the pair.
    if ((childType == kShortcutType || childType == kTdepobjMappingType) && decoupledSession) return 0;
    // A session placed in a workflow reaches its own session.
    if (childType == kTdepobjSessionType && type == kTdepobjSessionType && getInstanceId() != 0) return 1;
    // The null configuration ends the call, but one of another class is merely reported and still
    // asked for its answer.
    if (!QVASSERT(config != nullptr)) return 0;
    QVASSERT(config->IsKindOf(QV_RUNTIME_CLASS(TExportConfig)));
    return config->needDependency(type, childType);
}

namespace {

// Parents whose children follow their dependencies (flag 3) when the parent does and the child
// is of one of the listed types.
struct FollowRule {
    // Unused parent slots repeat a listed parent and unused child slots hold 0. The lookup
    // compares all slots, so padding parents with 0 would make the row match a parent of type 0.
    uint32_t parents[2];
    uint32_t children[6];
};

// Example: a mapping (21) that follows its dependencies passes that on to a target (2), but a
// mapplet (44) doesn't, because its row lists no target.
constexpr FollowRule kFollowRules[] = {
    {{kTdepobjMappletType, kTdepobjMappletType},
     {kSourceType, kTdepobjMappingType, kWidgetKind, kSourceKind, 0, 0}},
    {{kTdepobjMappingType, kTdepobjMappingType},
     {kSourceType, kTargetType, kWidgetKind, kTargetKind, kSourceKind, kTdepobjMappletType}},
    {{kSourceType, kSourceKind}, {kSourceType, 0, 0, 0, 0, 0}},
    {{kTargetType, kTargetKind}, {kTargetType, 0, 0, 0, 0, 0}},
};

}  // namespace

// Derives this record's flag from its parent's, so a walk must settle the parent first. The old
// flag is overwritten in every case, and a combination without a rule gives 0. A null parent or
// one that isn't a TExportDep is reported and leaves the flag alone.
void TExportDep::setDependencyFlag(const TDependency* parent) {
    auto* from = dynamic_cast<const TExportDep*>(parent);
    if (!QVASSERT(parent != nullptr) || !QVASSERT(from != nullptr)) return;
    const uint32_t parentType = from->getObjectType();
    const uint32_t parentFlag = from->getDependencyFlag();
    const uint32_t type = getObjectType();
    const uint32_t follow = kFollowDependencies;
    uint32_t flag = 0;
    // A session under a session takes over the parent's flag unchanged. A mapping under a session
    // follows unless this record is marked decoupled, whatever the parent's flag is, and other
    // children get 0.
    if (parentType == kTdepobjSessionType) {
        if (type == kTdepobjSessionType)
            flag = parentFlag;
        else if (type == kTdepobjMappingType)
            flag = isMappingDecoupled() ? 0 : follow;
    } else if (parentType == kTdepobjWorkletType || parentType == kTdepobjWorkflowType) {
        // A session in a worklet or workflow depends on its own decoupled mark alone, while a
        // nested worklet follows only when its parent does.
        if (type == kTdepobjSessionType)
            flag = isMappingDecoupled() ? 0 : follow;
        else if (parentFlag == follow && type == kTdepobjWorkletType)
            flag = follow;
    } else {
        for (const FollowRule& rule : kFollowRules) {
            if (!contains(rule.parents, std::size(rule.parents), parentType)) continue;
            // Type 0 is excluded by hand because the child lists are padded with 0 and would
            // otherwise match it.
            if (parentFlag == follow && type != 0 && contains(rule.children, std::size(rule.children), type))
                flag = follow;
            // The first row that names the parent settles the matter, so a parent type listed in a
            // second row would have no effect there.
            break;
        }
    }
    m_dependencyFlag = flag;
}

void TExportDep::copyObjectContents(const TDependency* other) {
    auto* source = dynamic_cast<const TExportDep*>(other);
    if (!QVASSERT(source != nullptr) || source == this) return;
    *this = *source;
}

void TExportDep::writeObject(zostream* out, TRepositoryBase* repository, uint32_t indent) {
    QVASSERT(repository != nullptr);
    TDepObject::writeObject(out, repository, indent);
}

// ---- TRevertDep ----

struct TRevertDepFields {
    using R = TRevertDep;
    static constexpr QvField<R> table[] = {
        {1, &R::m_utcLastSaved},
    };
};

TRevertDep::TRevertDep(uint32_t folderId, uint32_t objectType, uint32_t objectId, uint32_t versionNumber)
    : TDepObject(folderId, objectType, objectId, versionNumber) {}

void TRevertDep::serialize(QvArchive& ar) const {
    TDepObject::serialize(ar);
    qvWriteBlock(ar, *this, TRevertDepFields::table);
}

void TRevertDep::deserialize(QvArchive& ar, TObject*) {
    TDepObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TRevertDepFields::table);
}

void TRevertDep::copyObjectContents(const TDependency* other) {
    auto* source = dynamic_cast<const TRevertDep*>(other);
    if (!QVASSERT(source != nullptr) || source == this) return;
    *this = *source;
}

// The base part ends its line, so this field starts a new one at the same indent. The base accepts
// a null stream by returning, which means the test has to be repeated before this class writes.
void TRevertDep::writeObject(zostream* out, TRepositoryBase* repository, uint32_t indent) {
    TDepObject::writeObject(out, repository, indent);
    if (out == nullptr) return;
    *out << indentText(indent) + format(u"UTCLastSaved: %d\t", static_cast<int>(m_utcLastSaved));
}

// ---- TVerPropDep ----

struct TVerPropDepFields {
    using V = TVerPropDep;
    static void writeProps(QvArchive& ar, const V& record, short tag) {
        ar.writeObject(tag, record.m_verProps);
    }
    // A record read from an archive owns the properties it reads.
    static void readProps(QvArchive& ar, V& record) {
        // Properties the record owns are freed before the pointer is replaced, whereas borrowed
        // ones are left to their owner. After the read the record owns what it got, and a null
        // pointer marked as owned does no harm because deleting null has no effect.
        if (record.m_ownsVerProps) delete record.m_verProps;
        record.m_verProps = ar.readOwnedObject<TRepFatVersionProps>(QV_RUNTIME_CLASS(TRepFatVersionProps));
        record.m_ownsVerProps = 1;
        // A record is made with its properties: one without is refused.
        if (record.m_verProps == nullptr) qvFailRead(ar);
    }
    static bool noProps(const V& record) { return record.m_verProps == nullptr; }
    static constexpr QvFieldOps<V> propsOps{&writeProps, &readProps, &noProps};
    static constexpr QvField<V> table[] = {
        {5, &V::m_refCount}, {4, &V::m_instanceId},        {1, &V::m_utcRefTime},
        {2, &V::m_flags},    {3, &propsOps, qvIfNotEmpty},
    };
};

// With copy set, the record makes its own properties, fills them from props and owns them even if
// owns is 0. Without copy it keeps the caller's pointer, and owns decides who frees it. Properties
// that aren't TRepFatVersionProps are reported and not kept, and ownership is dropped, so the
// caller's object stays the caller's.
TVerPropDep::TVerPropDep(TRepVersionProps* props, int copy, int owns) : m_ownsVerProps(owns) {
    if (copy) {
        QVASSERT(owns);
        m_verProps = new (std::nothrow) TRepFatVersionProps();
        // The record made these properties: it frees them, whatever the caller asked.
        m_ownsVerProps = 1;
        if (!QVASSERT(m_verProps != nullptr)) return;
        if (props != nullptr) m_verProps->copyObject(props);
    } else {
        QVASSERT(props != nullptr);
        m_verProps = dynamic_cast<TRepFatVersionProps*>(props);
        QVASSERT(props == nullptr || m_verProps != nullptr);
        if (m_verProps == nullptr) m_ownsVerProps = 0;
    }
    // A null props, allowed only together with copy, ends here: the record has fresh properties
    // and no marks taken from them.
    if (props == nullptr) return;
    setIsShortcut(props->isShortcut());
    setIsReusable(props->getIsReusable());
    setObjectName(props->getObjectName());
    const uint32_t visible = props->getVisible();
    if (visible == kCheckedOutBit)
        setIsCheckout(1);
    else if (visible == kVisibleBit)
        setIsVisible(1);
    if (props->getClientStatus() & kClientNewVersion) setIsNewVersion(1);
}

// Ownership decides how the copy is made. Owned properties are duplicated so that each record
// frees its own, while borrowed ones are shared and remain with their owner. Copying the pointer
// along with an owning flag would free one object twice.
TVerPropDep::TVerPropDep(const TVerPropDep& other)
    : TDependency(other),
      m_verProps(other.m_ownsVerProps ? copyOwnedProps(other.m_verProps) : other.m_verProps),
      m_utcRefTime(other.m_utcRefTime),
      m_flags(other.m_flags),
      m_refCount(other.m_refCount),
      m_instanceId(other.m_instanceId),
      m_ownsVerProps(other.m_ownsVerProps) {}

TVerPropDep& TVerPropDep::operator=(const TVerPropDep& other) {
    if (this == &other) return *this;
    // The replacement is prepared before the record's own properties are deleted and follows the
    // copy constructor's rule: a duplicate when the other record owns its properties, the same
    // pointer when it borrows them.
    TRepFatVersionProps* props = other.m_ownsVerProps ? copyOwnedProps(other.m_verProps) : other.m_verProps;
    if (m_ownsVerProps) delete m_verProps;
    m_verProps = props;
    m_ownsVerProps = other.m_ownsVerProps;
    m_utcRefTime = other.m_utcRefTime;
    m_flags = other.m_flags;
    m_refCount = other.m_refCount;
    m_instanceId = other.m_instanceId;
    return *this;
}

TVerPropDep::~TVerPropDep() {
    if (m_ownsVerProps) delete m_verProps;
}

void TVerPropDep::serialize(QvArchive& ar) const {
    TDependency::serialize(ar);
    qvWriteBlock(ar, *this, TVerPropDepFields::table);
}

// Covers the case readProps can't see, a block with no properties field at all, which leaves a
// fresh record's pointer null. An archive that has already failed is not failed a second time.
void TVerPropDep::deserialize(QvArchive& ar, TObject*) {
    TDependency::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TVerPropDepFields::table);
    // A record stands for its version properties: one read without them is refused.
    if (m_verProps == nullptr && !ar.isFailed()) qvFailRead(ar);
}

// The accessors below go through here, so a record without properties is reported on each use.
// They then return 0 or an empty text, and the setters store nothing in the properties.
TRepFatVersionProps* TVerPropDep::props() const {
    QVASSERT(m_verProps != nullptr);
    return m_verProps;
}

// Differs from TDepObject's comparison by also requiring the same repository. Version 0 on the
// right again matches every version, so version 4 against 0 gives 1 and 0 against 4 gives 0.
int TVerPropDep::operator==(const TDependency& other) const {
    QVASSERT(other.IsKindOf(QV_RUNTIME_CLASS(TVerPropDep)));
    return getObjectId() == other.getObjectId() && getObjectType() == other.getObjectType() &&
                   getFolderId() == other.getFolderId() &&
                   (getVersionNumber() == other.getVersionNumber() || other.getVersionNumber() == 0) &&
                   getInstanceId() == other.getInstanceId() && getRepositId() == other.getRepositId()
               ? 1
               : 0;
}

// Compares field by field in the order repository, folder, type, object, version, instance, and
// the first difference decides. With equal repositories, folder 5 sorts before folder 7 whatever
// the types are. Version 0 is an ordinary value here, unlike in operator==.
int TVerPropDep::operator<(const TDependency& other) const {
    QVASSERT(other.IsKindOf(QV_RUNTIME_CLASS(TVerPropDep)));
    const uint32_t mine[] = {getRepositId(), getFolderId(),      getObjectType(),
                             getObjectId(),  getVersionNumber(), getInstanceId()};
    const uint32_t theirs[] = {other.getRepositId(), other.getFolderId(),      other.getObjectType(),
                               other.getObjectId(),  other.getVersionNumber(), other.getInstanceId()};
    for (size_t i = 0; i < std::size(mine); ++i)
        if (mine[i] != theirs[i]) return mine[i] < theirs[i] ? 1 : 0;
    // Equal records answer 1 both ways.
    return 1;
}

// This and the following accessors keep no copy in the record. When the properties are borrowed, a
// change made through one record is seen by everyone who holds the same object.
uint32_t TVerPropDep::getObjectId() const {
    TRepFatVersionProps* p = props();
    return p ? p->getObjectId() : 0;
}

uint32_t TVerPropDep::getObjectType() const {
    TRepFatVersionProps* p = props();
    return p ? p->getObjectType() : 0;
}

uint32_t TVerPropDep::getFolderId() const {
    TRepFatVersionProps* p = props();
    return p ? p->getSubjectId() : 0;
}

uint32_t TVerPropDep::getVersionNumber() const {
    TRepFatVersionProps* p = props();
    return p ? p->getVersionNumber() : 0;
}

uint32_t TVerPropDep::getUtcCheckinTime() const {
    TRepFatVersionProps* p = props();
    return p ? p->getUTCCheckinTime() : 0;
}

// Reads the properties and not the DF_SHORTCUT flag. setIsShortcut writes both, but a change made
// directly to the properties shows up here and not in the flag.
int TVerPropDep::getIsShortcut() const {
    TRepFatVersionProps* p = props();
    return p && p->isShortcut() ? 1 : 0;
}

const QvUString& TVerPropDep::getObjectName() const {
    TRepFatVersionProps* p = props();
    return p ? p->getObjectName() : tdepobjEmptyText();
}

uint32_t TVerPropDep::getRepositId() const {
    TRepFatVersionProps* p = props();
    return p ? p->getRepositoryId() : 0;
}

uint32_t TVerPropDep::getSubtype() const {
    TRepFatVersionProps* p = props();
    return p ? p->getSubtype() : 0;
}

uint32_t TVerPropDep::getParentVersion() const {
    TRepFatVersionProps* p = props();
    return p ? p->getParentVersion() : 0;
}

void TVerPropDep::setObjectId(uint32_t id) {
    if (TRepFatVersionProps* p = props()) p->setObjectId(id);
}

void TVerPropDep::setObjectType(uint32_t type) {
    if (TRepFatVersionProps* p = props()) p->setObjectType(type);
}

void TVerPropDep::setFolderId(uint32_t id) {
    if (TRepFatVersionProps* p = props()) p->setSubjectId(id);
}

void TVerPropDep::setVersionNumber(uint32_t version) {
    if (TRepFatVersionProps* p = props()) p->setVersionNumber(version);
}

void TVerPropDep::setUtcCheckinTime(uint32_t time) {
    if (TRepFatVersionProps* p = props()) p->setUTCCheckinTime(time);
}

// The setting is kept in two places, the properties and the record's flag word. Without properties
// the flag is still set, after the report.
void TVerPropDep::setIsShortcut(int on) {
    if (TRepFatVersionProps* p = props()) p->setIsShortcut(on);
    setFlag(DF_SHORTCUT, on);
}

void TVerPropDep::setIsReusable(int on) {
    setFlag(DF_REUSABLE, on);
    if (TRepFatVersionProps* p = props()) p->setIsReusable(on);
}

void TVerPropDep::setObjectName(const QvUString& name) {
    if (TRepFatVersionProps* p = props()) p->setObjectName(name);
}

void TVerPropDep::setUserId(uint32_t id) {
    if (TRepFatVersionProps* p = props()) p->setUserId(id);
}

void TVerPropDep::setUtcLastSaved(uint32_t time) {
    if (TRepFatVersionProps* p = props()) p->setUTCLastSaved(time);
}

void TVerPropDep::setComments(const QvUString& text) {
    if (TRepFatVersionProps* p = props()) p->setComments(text);
}

void TVerPropDep::setSavedFrom(const QvUString& host) {
    if (TRepFatVersionProps* p = props()) p->setHostName(host);
}

void TVerPropDep::setLastSavedTime(const QvUString& text) {
    if (TRepFatVersionProps* p = props()) p->setLastSaved(text);
}

void TVerPropDep::setSubjectName(const QvUString& name) {
    if (TRepFatVersionProps* p = props()) p->setSubjectName(name);
}

void TVerPropDep::setGroupName(const QvUString& name) {
    if (TRepFatVersionProps* p = props()) p->setGroupName(name);
}

void TVerPropDep::setUserName(const QvUString& name) {
    if (TRepFatVersionProps* p = props()) p->setUserName(name);
}

void TVerPropDep::setRepositId(uint32_t id) {
    // Records without properties take no repository, without a report.
    if (m_verProps != nullptr) m_verProps->setRepositoryId(id);
}

// The path has no place of its own here: it is stored as the parent name. getParentName therefore
// returns it, and a later setParentName replaces it.
void TVerPropDep::setNRPath(const QvUString& path) {
    if (TRepFatVersionProps* p = props()) p->setParentName(path);
}

void TVerPropDep::setSubtype(uint32_t subtype) {
    if (TRepFatVersionProps* p = props()) p->setSubtype(subtype);
}

uint32_t TVerPropDep::getVersionStatus() const {
    TRepFatVersionProps* p = props();
    return p ? p->getVersionStatus() : 0;
}

uint32_t TVerPropDep::getVisible() const {
    TRepFatVersionProps* p = props();
    return p ? p->getVisible() : 0;
}

uint32_t TVerPropDep::getParentId() const {
    TRepFatVersionProps* p = props();
    return p ? p->getParentId() : 0;
}

uint32_t TVerPropDep::getParentType() const {
    TRepFatVersionProps* p = props();
    return p ? p->getParentType() : 0;
}

QvUString TVerPropDep::getParentName() {
    TRepFatVersionProps* p = props();
    return p ? p->getParentName() : QvUString();
}

void TVerPropDep::setVersionStatus(uint32_t status) {
    if (TRepFatVersionProps* p = props()) p->setVersionStatus(status);
}

void TVerPropDep::setVisible(uint32_t visible) {
    if (TRepFatVersionProps* p = props()) p->setVisible(visible);
}

void TVerPropDep::setParentId(uint32_t id) {
    if (TRepFatVersionProps* p = props()) p->setParentId(id);
}

void TVerPropDep::setParentType(uint32_t type) {
    if (TRepFatVersionProps* p = props()) p->setParentType(type);
}

void TVerPropDep::setParentName(const QvUString& name) {
    if (TRepFatVersionProps* p = props()) p->setParentName(name);
}

void TVerPropDep::setParentVersion(uint32_t version) {
    if (TRepFatVersionProps* p = props()) p->setParentVersion(version);
}

uint32_t TVerPropDep::getCOStatus() const {
    TRepFatVersionProps* p = props();
    return p ? p->getCOStatus() : 0;
}

void TVerPropDep::setCOStatus(uint32_t status) {
    if (TRepFatVersionProps* p = props()) p->setCOStatus(status);
}

// Hands the properties to the caller, who must free them from now on. The record keeps pointing at
// them as a borrower, so they have to outlive its use of them. A record that doesn't own its
// properties returns null, as does a second call.
TRepVersionProps* TVerPropDep::disownVerProp() {
    if (!m_ownsVerProps) return nullptr;
    m_ownsVerProps = 0;
    QVASSERT(m_verProps != nullptr);
    return m_verProps;
}

// Passes on the child's type alone; whether the child is reusable isn't considered, unlike in
// TDeployGroupDep and TExportDep.
int TVerPropDep::needDependency(TDependency* child, const TDepConfig* config) {
    if (!QVASSERT(child != nullptr) || !QVASSERT(config != nullptr)) return 0;
    return needDependency(child->getObjectType(), config);
}

int TVerPropDep::needDependency(uint32_t childType, const TDepConfig* config) {
    if (!QVASSERT(config != nullptr)) return 0;
    return config->needDependency(getObjectType(), childType);
}

int TVerPropDep::needReference(uint32_t parentType, const TDepConfig* config) {
    if (!QVASSERT(config != nullptr)) return 0;
    return config->needDependency(parentType, getObjectType());
}

// Copies what the record holds outside its properties. The reference count is optional because
// TDeployGroupDep keeps its own when it takes over another record's contents.
void TVerPropDep::copyAnalysisState(const TVerPropDep& other, int withRefCount) {
    m_utcRefTime = other.m_utcRefTime;
    m_flags = other.m_flags;
    m_instanceId = other.m_instanceId;
    if (withRefCount) m_refCount = other.m_refCount;
}

// Copies into the properties object already in place, so the pointer and its ownership stay as
// they were, unlike in operator=. Two records sharing one object have nothing to copy, and either
// side lacking properties is reported and leaves this one unchanged.
void TVerPropDep::copyPropsFrom(const TVerPropDep& other) {
    TRepFatVersionProps* p = props();
    if (p == nullptr || !QVASSERT(other.m_verProps != nullptr) || other.m_verProps == p) return;
    p->copyObject(other.m_verProps);
}

void TVerPropDep::copyObjectContents(const TDependency* other) {
    auto* source = dynamic_cast<const TVerPropDep*>(other);
    if (!QVASSERT(source != nullptr) || source == this) return;
    copyAnalysisState(*source, 1);
    copyPropsFrom(*source);
}

// The stream is used without a test, so callers check it first, as both writeObject methods here
// do. A record without properties prints nothing after the report.
void TVerPropDep::writeVerPropLines(zostream* out, TRepositoryBase* repository, uint32_t indent) {
    QVASSERT(repository != nullptr);
    TRepFatVersionProps* p = props();
    if (p == nullptr) return;
    *out << indentText(indent) + format(u"folderId: %d\t", static_cast<int>(p->getSubjectId()));
    *out << format(u"objectId: %d\t", static_cast<int>(p->getObjectId()));
    if (m_instanceId != 0) *out << format(u"instanceId: %d\t", static_cast<int>(m_instanceId));
    *out << format(u"object name: %s\t", p->getObjectName());
    *out << format(u"object type: %s\t", dumpTypeText(p->getObjectType(), repository));
    *out << format(u"version number: %d\t", static_cast<int>(p->getVersionNumber()));
    *out << format(u"is shortcut: %s\n", QvUString(tdepobjYesNo(p->isShortcut())));
}

void TVerPropDep::writeObject(zostream* out, TRepositoryBase* repository, uint32_t indent) {
    if (out == nullptr) return;
    writeVerPropLines(out, repository, indent);
}

// ---- TLabelDep ----

namespace {

struct RepositoryTypeName {
    uint32_t type;
    const QvUChar* line;
};

constexpr RepositoryTypeName kRepositoryTypeLines[] = {
    {1, u"repositType: GDR\n"},
    {2, u"repositType: LDR\n"},
    {3, u"repositType: Registered_LDR\n"},
};

}  // namespace

struct TLabelDepFields {
    using L = TLabelDep;
    static constexpr QvField<L> table[] = {
        {1, &L::m_repositId},
        {2, &L::m_repositType},
        {3, &L::m_subtype},
    };
};

void TLabelDep::serialize(QvArchive& ar) const {
    TVerPropDep::serialize(ar);
    qvWriteBlock(ar, *this, TLabelDepFields::table);
}

void TLabelDep::deserialize(QvArchive& ar, TObject*) {
    TVerPropDep::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TLabelDepFields::table);
}

// Compares the label's own repository id and type, and the version must match exactly: 0 is no
// wildcard here, so version 2 and version 0 are different labels.
int TLabelDep::operator==(const TDependency& other) const {
    // A record of another family names no label repository: reported, and never equal.
    auto* label = dynamic_cast<const TLabelDep*>(&other);
    if (!QVASSERT(label != nullptr)) return 0;
    if (m_repositId != label->m_repositId || m_repositType != label->m_repositType) return 0;
    return getObjectId() == other.getObjectId() && getObjectType() == other.getObjectType() &&
                   getFolderId() == other.getFolderId() && getVersionNumber() == other.getVersionNumber() &&
                   getInstanceId() == other.getInstanceId()
               ? 1
               : 0;
}

// Sorts by repository type before repository id, then by folder, type, object, version and
// instance. With a record that isn't a label those two keys can't be compared, so the order of
// TVerPropDep is used after the report.
int TLabelDep::operator<(const TDependency& other) const {
    auto* label = dynamic_cast<const TLabelDep*>(&other);
    if (!QVASSERT(label != nullptr)) return TVerPropDep::operator<(other);
    const uint32_t mine[] = {m_repositType, m_repositId,        getFolderId(),  getObjectType(),
                             getObjectId(), getVersionNumber(), getInstanceId()};
    const uint32_t theirs[] = {label->m_repositType,   label->m_repositId,   label->getFolderId(),
                               label->getObjectType(), label->getObjectId(), label->getVersionNumber(),
                               label->getInstanceId()};
    for (size_t i = 0; i < std::size(mine); ++i)
        if (mine[i] != theirs[i]) return mine[i] < theirs[i] ? 1 : 0;
    // Equal records answer 1 both ways.
    return 1;
}

// The label's fields are copied here because the base method knows only the TVerPropDep part. The
// base call then copies the analysis state and the contents of the properties.
void TLabelDep::copyObjectContents(const TDependency* other) {
    auto* source = dynamic_cast<const TLabelDep*>(other);
    if (!QVASSERT(source != nullptr) || source == this) return;
    m_repositId = source->m_repositId;
    m_repositType = source->m_repositType;
    m_subtype = source->m_subtype;
    TVerPropDep::copyObjectContents(other);
}

void TLabelDep::writeObject(zostream* out, TRepositoryBase* repository, uint32_t indent) {
    if (out == nullptr) return;
    writeVerPropLines(out, repository, indent);
    // writeVerPropLines returns nothing to say that it stopped for lack of properties, so the
    // pointer is tested again before the label's part is printed.
    if (m_verProps == nullptr) return;
    *out << indentText(indent) + format(u"repositId: %d\t", static_cast<int>(m_repositId));
    // A repository type without a row in the table adds nothing to the dump.
    for (const RepositoryTypeName& row : kRepositoryTypeLines)
        if (row.type == m_repositType) *out << row.line;
}

// ---- TDeployGroupDep ----

void TDeployGroupDep::serialize(QvArchive& ar) const {
    TVerPropDep::serialize(ar);
    qvWriteBlock(ar, *this, std::span<const QvField<TDeployGroupDep>>());
}

void TDeployGroupDep::deserialize(QvArchive& ar, TObject*) {
    TVerPropDep::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, std::span<const QvField<TDeployGroupDep>>());
}

// Leaves the repository out of the comparison, so two records that differ only there are equal.
// Version 0 on the right matches every version.
int TDeployGroupDep::operator==(const TDependency& other) const {
    QVASSERT(other.IsKindOf(QV_RUNTIME_CLASS(TDeployGroupDep)));
    return getFolderId() == other.getFolderId() && getObjectType() == other.getObjectType() &&
                   getObjectId() == other.getObjectId() &&
                   (getVersionNumber() == other.getVersionNumber() || other.getVersionNumber() == 0) &&
                   getInstanceId() == other.getInstanceId()
               ? 1
               : 0;
}

// Applies the same reusability filter as TExportDep before the type rule. For example, a
// non-reusable child answers 0 as soon as needNonReusableDependency is off, even if its type pair
// is valid.
int TDeployGroupDep::needDependency(TDependency* child, const TDepConfig* config) {
    if (!QVASSERT(child != nullptr) || !QVASSERT(config != nullptr)) return 0;
    if (child->getIsReusable() ? !config->needReusableDependency() : !config->needNonReusableDependency())
        return 0;
    return TVerPropDep::needDependency(child->getObjectType(), config);
}

void TDeployGroupDep::copyObjectContents(const TDependency* other) {
    auto* source = dynamic_cast<const TDeployGroupDep*>(other);
    if (!QVASSERT(source != nullptr) || source == this) return;
    // The reference count stays this record's own.
    copyAnalysisState(*source, 0);
    copyPropsFrom(*source);
}

// ---- query records ----

TQueryDep::TQueryDep(TRepQueryResult* result)
    : TVerPropDep(result != nullptr ? result : new (std::nothrow) TRepQueryResult(), 0,
                  result == nullptr ? 1 : 0) {}

// Query records exist in memory only: writing one is reported and puts nothing into the archive.
void TQueryDep::serialize(QvArchive&) const {
    qvassert(__FILE__, __LINE__);
}

// Bytes that name this class were not written by this library: the read fails.
void TQueryDep::deserialize(QvArchive& ar, TObject*) {
    tdepobjRefuseRead(ar);
}

// The base stores the properties under their general type, so the cast recovers the query result.
// If the record holds another kind the answer is null, and the four setters that use it do
// nothing, without a report.
TRepQueryResult* TQueryDep::result() const {
    return dynamic_cast<TRepQueryResult*>(m_verProps);
}

// Whether two versions of an object are the same query row depends on the kind of query, so this
// class has no answer. TQueryMultiVerDep and TQuerySingleVerDep each define their own.
int TQueryDep::operator==(const TDependency&) const {
    qvassert(__FILE__, __LINE__);
    return 0;
}

int TQueryDep::operator<(const TDependency&) const {
    qvassert(__FILE__, __LINE__);
    return 0;
}

// Checks that the source is a query record before leaving the work to the base, which also handles
// copying a record onto itself.
void TQueryDep::copyObjectContents(const TDependency* other) {
    auto* source = dynamic_cast<const TQueryDep*>(other);
    if (!QVASSERT(source != nullptr)) return;
    TVerPropDep::copyObjectContents(other);
}

void TQueryDep::setBizName(const QvUString& name) {
    if (TRepQueryResult* r = result()) r->setBizName(name);
}

void TQueryDep::setObjComments(const QvUString& text) {
    if (TRepQueryResult* r = result()) r->setObjComments(text);
}

void TQueryDep::setValid(int valid) {
    if (TRepQueryResult* r = result()) r->setValid(valid);
}

void TQueryDep::setInvalidated(int invalidated) {
    if (TRepQueryResult* r = result()) r->setInvalidated(invalidated);
}

// Versions count as separate rows: version 2 and version 5 of one object are different, and 0
// matches only 0.
int TQueryMultiVerDep::operator==(const TDependency& other) const {
    return getObjectId() == other.getObjectId() && getObjectType() == other.getObjectType() &&
                   getFolderId() == other.getFolderId() && getVersionNumber() == other.getVersionNumber() &&
                   getInstanceId() == other.getInstanceId() && getRepositId() == other.getRepositId()
               ? 1
               : 0;
}

// The version is left out on purpose of the rule, so version 2 and version 5 of one object in the
// same folder and repository are equal and stand for a single row.
int TQuerySingleVerDep::operator==(const TDependency& other) const {
    return getObjectId() == other.getObjectId() && getObjectType() == other.getObjectType() &&
                   getFolderId() == other.getFolderId() && getInstanceId() == other.getInstanceId() &&
                   getRepositId() == other.getRepositId()
               ? 1
               : 0;
}

// ---- TDependencyMessage ----

struct TDependencyMessageFields {
    using M = TDependencyMessage;
    static constexpr QvField<M> table[] = {
        {1, &M::m_kind},
        {2, &M::m_code},
        {3, &M::m_text},
    };
};

TDependencyMessage::TDependencyMessage(uint32_t kind, uint32_t code, const QvUChar* text)
    : m_kind(kind), m_code(code), m_text(text) {}

void TDependencyMessage::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, TDependencyMessageFields::table);
}

void TDependencyMessage::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TDependencyMessageFields::table);
}

// ---- TDepConfig ----

namespace {

// The whole option word that setDefaultOptions assigns. An option not named here is off after that
// call, even if it was switched on before.
constexpr uint32_t kDefaultOptions = TDepConfig::OPT_REMOVE_SESSION_INSTANCE |
                                     TDepConfig::OPT_GO_ACROSS_REPO | TDepConfig::OPT_INCLUDE_PK |
                                     TDepConfig::OPT_INCLUDE_SHORTCUTS |
                                     TDepConfig::OPT_INCLUDE_NON_REUSABLE | TDepConfig::OPT_INCLUDE_REUSABLE;

// The parents that have dependencies at all.
constexpr uint32_t kParentsWithDependencies[] = {
    kTdepobjMappingType, kWidgetKind,         kTargetKind,         kSourceKind,
    kTdepobjMappletType, kTdepobjSessionType, kTdepobjWorkletType, kTdepobjWorkflowType};

// Valid (parent, child) pairs: the parents of a row take the children its test accepts.
using ChildTest = bool (*)(uint32_t child);
// Rows with fewer than three parents repeat one to fill the array. The first row naming the parent
// decides, so a parent type should stand in one row only.
struct ParentChildRule {
    uint32_t parents[3];
    ChildTest accepts;
};

constexpr ParentChildRule kParentChildRules[] = {
    {{kSourceType, kSourceKind, kSourceKind}, [](uint32_t c) { return c == kSourceType; }},
    {{kTargetType, kTargetKind, kDimensionType}, [](uint32_t c) { return c == kTargetType; }},
    {{kCubeType, kCubeType, kCubeType}, [](uint32_t c) { return c == kTargetType || c == kDimensionType; }},
    {{kTdepobjMappingType, kTdepobjMappingType, kTdepobjMappingType},
     [](uint32_t c) {
         // isWidget turns mapplets away, but type 44 is among the kinds isShortcut accepts, so a
         // mapplet still counts as a valid child of a mapping.
         return TDepConfig::isShortcut(c) || TDepConfig::isWidget(c) || TDepConfig::isSource(c) ||
                TDepConfig::isTarget(c);
     }},
    {{kWidgetKind, kWidgetKind, kWidgetKind}, [](uint32_t c) { return TDepConfig::isWidget(c) != 0; }},
    {{kTdepobjFolderType, kTdepobjFolderType, kTdepobjFolderType},
     [](uint32_t c) { return TDepConfig::isVandrelObject(c) || TDepConfig::isOstrelObject(c); }},
    {{kTdepobjMappletType, kTdepobjMappletType, kTdepobjMappletType},
     [](uint32_t c) {
         // The two exclusions are needed because isShortcut accepts mappings (21) and the target
         // kind (24) by number. Without them a mapplet would take both as children.
         return c != kTdepobjMappingType && !TDepConfig::isTarget(c) &&
                (TDepConfig::isShortcut(c) || TDepConfig::isWidget(c) || TDepConfig::isSource(c));
     }},
    {{kTdepobjSessionType, kTdepobjSessionType, kTdepobjSessionType},
     [](uint32_t c) {
         return c == kTdepobjMappingType || c == 58 || c == 65 || c == kSessionConfigType || c == kTaskKind ||
                TDepConfig::isShortcut(c);
     }},
    {{kTdepobjWorkletType, kTdepobjWorkletType, kTdepobjWorkletType},
     [](uint32_t c) {
         return TDepConfig::isTask(c) || c == kTdepobjSessionType || c == kTdepobjWorkletType;
     }},
    {{kTdepobjWorkflowType, kTdepobjWorkflowType, kTdepobjWorkflowType},
     [](uint32_t c) {
         return TDepConfig::isTask(c) || c == kTdepobjSessionType || c == kSchedulerType ||
                c == kTdepobjWorkletType;
     }},
};

// Export pairs a client mode lets through.
using PairTest = bool (*)(uint32_t parent, uint32_t child);
// A test here is just a first gate. A pair that passes still has to satisfy
// TDepConfig::needDependency, so a row can narrow the general rules but not widen them.
struct ClientModeRule {
    uint32_t mode;
    PairTest passes;
};

constexpr ClientModeRule kClientModeRules[] = {
    {1,
     [](uint32_t p, uint32_t c) { return TDepConfig::isVandrelObject(p) && TDepConfig::isVandrelObject(c); }},
    {2,
     [](uint32_t p, uint32_t c) {
         // Example: parent 71 with child 68 passes because both lie in the isOstrelObject range,
         // and parent 68 with child 21 passes through the session clause, which links the two
         // families.
         return (TDepConfig::isOstrelObject(p) && TDepConfig::isOstrelObject(c)) ||
                (p == kTdepobjSessionType && TDepConfig::isVandrelObject(c)) ||
                (TDepConfig::isVandrelObject(p) && TDepConfig::isVandrelObject(c));
     }},
    {4, [](uint32_t, uint32_t) { return true; }},
    {6, [](uint32_t, uint32_t) { return true; }},
    {7, [](uint32_t, uint32_t) { return true; }},
};

// The label rules: a key and the listed types any of which makes the answer 1.
struct ListRule {
    uint32_t key;
    uint32_t anyOf[4];
    // Unused slots of anyOf hold 0, and count keeps the search from looking at them.
    size_t count;
    uint32_t fallbackChild;  // when not 0: else the configuration's own answer for this child
};

// Going from the parent down to the child (dependency type 0), keyed by the child's kind.
constexpr ListRule kReferenceRules[] = {
    {kSourceKind, {kSourceType}, 1, 0},
    {kTargetKind, {kTargetType, kCubeType, kDimensionType}, 3, 0},
    {kCubeType, {kTargetType, kDimensionType}, 2, 0},
    {kDimensionType, {kTargetType}, 1, 0},
    {kTdepobjMappingType, {kSourceType, kTargetType, kWidgetKind, kTdepobjMappletType}, 4, 0},
    {kTdepobjMappletType, {kSourceType, kWidgetKind}, 2, 0},
    {kTdepobjSessionType, {kTdepobjMappingType, kTaskKind, kSessionConfigType}, 3, kTdepobjMappingType},
    {kTdepobjWorkletType, {kTdepobjSessionType, kTaskKind}, 2, kTdepobjSessionType},
};

// Going from the parent up to what uses it (dependency type 1), keyed by the parent's type.
constexpr ListRule kDependencyRules[] = {
    {kDimensionType, {kCubeType}, 1, 0},
    {kWidgetKind, {kTdepobjMappingType, kTdepobjMappletType}, 2, 0},
    {kTargetKind, {kTdepobjMappingType, kTdepobjMappletType}, 2, 0},
    {kSourceKind, {kTdepobjMappingType, kTdepobjMappletType}, 2, 0},
    {kTdepobjMappingType, {kTdepobjSessionType, kTdepobjWorkletType, kTdepobjWorkflowType}, 3, 0},
    {kTdepobjMappletType,
     {kTdepobjMappingType, kTdepobjSessionType, kTdepobjWorkletType, kTdepobjWorkflowType},
     4,
     0},
    {kTdepobjSessionType, {kTdepobjWorkletType, kTdepobjWorkflowType}, 2, 0},
    {kTdepobjWorkletType, {kTdepobjWorkletType, kTdepobjWorkflowType}, 2, 0},
};

template <size_t N>
const ListRule* findRule(const ListRule (&table)[N], uint32_t key) {
    // The first row with the key wins. Null means the key has no rule, which both label lookups
    // turn into the answer 0.
    for (const ListRule& row : table)
        if (row.key == key) return &row;
    return nullptr;
}

}  // namespace

struct TDepConfigFields {
    using C = TDepConfig;
    // Uses the list without testing it, so it must run only when there is one; noList is the test
    // that goes with it. The number of entries is announced before the elements are written.
    static void writeList(QvArchive& ar, const C& config, short tag) {
        const RWTValOrderedVector<uint32_t>& list = *config.m_objectTypeList;
        const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(list.entries()));
        for (uint32_t type : list) ar.writeArrayUInt(type);
        ar.writeArrayEnd(handle);
    }
    // Appends what it reads to a list already there; the archive never reports more elements than
    // its bytes can hold.
    static void readList(QvArchive& ar, C& config) {
        const unsigned int count = ar.readArrayCount();
        if (config.m_objectTypeList == nullptr)
            config.m_objectTypeList = new RWTValOrderedVector<uint32_t>(count);
        // Testing for failure on each round stops the loop at the first bad element, so values
        // read after a failure don't pile up in the list.
        for (unsigned int i = 0; i < count && !ar.isFailed(); ++i)
            config.m_objectTypeList->append(ar.readUInt());
    }
    static bool noList(const C& config) { return config.m_objectTypeList == nullptr; }
    static constexpr QvFieldOps<C> listOps{&writeList, &readList, &noList};
    static constexpr QvField<C> table[] = {
        {1, &C::m_dependencyType}, {2, &C::m_repositoryType},   {3, &C::m_optionFlags},
        {5, &C::m_clientMode},     {4, &listOps, qvIfNotEmpty},
    };
};

TDepConfig::TDepConfig(uint32_t repositoryType, uint32_t dependencyType)
    : m_dependencyType(dependencyType), m_repositoryType(repositoryType) {
    // A virtual call made in a constructor doesn't reach a subclass, and the qualified name makes
    // that plain. A subclass that wants other defaults sets them in its own constructor, as
    // TQueryDepConfig does.
    TDepConfig::setDefaultOptions();
}

// The list is owned, so it is duplicated through setObjectTypeList rather than shared; the
// destructor of each configuration frees its own.
TDepConfig::TDepConfig(const TDepConfig& other)
    : TObject(other),
      m_dependencyType(other.m_dependencyType),
      m_repositoryType(other.m_repositoryType),
      m_optionFlags(other.m_optionFlags),
      m_clientMode(other.m_clientMode) {
    setObjectTypeList(other.m_objectTypeList);
}

TDepConfig& TDepConfig::operator=(const TDepConfig& other) {
    if (this == &other) return *this;
    m_dependencyType = other.m_dependencyType;
    m_repositoryType = other.m_repositoryType;
    m_optionFlags = other.m_optionFlags;
    m_clientMode = other.m_clientMode;
    setObjectTypeList(other.m_objectTypeList);
    return *this;
}

TDepConfig::~TDepConfig() {
    delete m_objectTypeList;
}

// Stores a private copy, so the caller keeps and frees its own list and later changes to that list
// aren't seen here. Null removes the list.
void TDepConfig::setObjectTypeList(const RWTValOrderedVector<uint32_t>* list) {
    // Passing the configuration's own list would otherwise delete it and then copy from freed
    // memory.
    if (list == m_objectTypeList) return;
    delete m_objectTypeList;
    m_objectTypeList = list != nullptr ? new (std::nothrow) RWTValOrderedVector<uint32_t>(*list) : nullptr;
    QVASSERT(list == nullptr || m_objectTypeList != nullptr);
}

void TDepConfig::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, TDepConfigFields::table);
}

void TDepConfig::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TDepConfigFields::table);
}

void TDepConfig::setDefaultOptions() {
    m_optionFlags = kDefaultOptions;
}

// Accepts type 1 as well as the group kinds 22 and 25, which kGroupKindNames lists as "DBD" and
// "Source Defination".
int TDepConfig::isSource(uint32_t type) {
    return type == kSourceType || type == 22 || type == kSourceKind ? 1 : 0;
}

int TDepConfig::isTarget(uint32_t type) {
    return type == kTargetType || type == kTargetKind ? 1 : 0;
}

// Group kind 23 counts as a widget, and a mapplet is ruled out even if the repository's own test
// accepts it, because the rules give mapplets a row of their own.
int TDepConfig::isWidget(uint32_t type) {
    return (TRepObjectType::isWidget(type) || type == kWidgetKind) && type != kTdepobjMappletType ? 1 : 0;
}

// Judges by the type number alone, not by whether an object really is a shortcut. Mapping (21) and
// mapplet (44) therefore answer 1 wherever this test is used.
int TDepConfig::isShortcut(uint32_t type) {
    static constexpr uint32_t kShortcutKinds[] = {kShortcutType, kTdepobjMappingType, kWidgetKind,
                                                  kTargetKind,   kSourceKind,         kTdepobjMappletType};
    return contains(kShortcutKinds, std::size(kShortcutKinds), type) ? 1 : 0;
}

int TDepConfig::isTask(uint32_t type) {
    return TRepObjectType::isSimpleTask(type) || type == kTaskKind ? 1 : 0;
}

// The range from 68 to 72 covers session, scheduler, worklet, workflow and session configuration;
// it depends on those numbers staying next to each other.
int TDepConfig::isOstrelObject(uint32_t type) {
    return (type >= kTdepobjSessionType && type <= kSessionConfigType) || isTask(type) ? 1 : 0;
}

// Mappings and mapplets come in through isShortcut, since none of the other tests names them. For
// example, 21 is accepted because it stands in the kShortcutKinds list.
int TDepConfig::isVandrelObject(uint32_t type) {
    return isSource(type) || isTarget(type) || isWidget(type) || isShortcut(type) ? 1 : 0;
}

// The first row naming the parent gives the final answer, and a parent without a row, such as a
// scheduler (69), accepts no child. No row lists 0, so a parent of type 0 answers 0.
int TDepConfig::isValidParentChildObjectType(uint32_t parentType, uint32_t childType) {
    for (const ParentChildRule& rule : kParentChildRules)
        if (contains(rule.parents, std::size(rule.parents), parentType))
            return rule.accepts(childType) ? 1 : 0;
    return 0;
}

// Type 0 on one side asks about the other side alone. (21, 0) gives 1 because mappings have
// dependencies, (69, 0) gives 0, (0, 21) gives 1 and (0, 71) gives 0. With both types given, or
// both 0, the pair table decides.
int TDepConfig::needDependency(uint32_t parentType, uint32_t childType) const {
    if (childType == 0 && parentType != 0)
        return contains(kParentsWithDependencies, std::size(kParentsWithDependencies), parentType) ? 1 : 0;
    // A workflow is nobody's dependency.
    if (parentType == 0 && childType != 0) return childType != kTdepobjWorkflowType ? 1 : 0;
    return isValidParentChildObjectType(parentType, childType);
}

// ---- TExportConfig ----

void TExportConfig::serialize(QvArchive& ar) const {
    TDepConfig::serialize(ar);
    qvWriteBlock(ar, *this, std::span<const QvField<TExportConfig>>());
}

void TExportConfig::deserialize(QvArchive& ar, TObject*) {
    TDepConfig::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, std::span<const QvField<TExportConfig>>());
}

// The client mode is looked up first. Mode 3, for example, has no row and answers 0 for every
// pair, while modes 4, 6 and 7 let every pair through to the general rules.
int TExportConfig::needDependency(uint32_t parentType, uint32_t childType) const {
    for (const ClientModeRule& rule : kClientModeRules) {
        if (rule.mode != m_clientMode) continue;
        return rule.passes(parentType, childType) ? TDepConfig::needDependency(parentType, childType) : 0;
    }
    // Other client modes export nothing.
    return 0;
}

// ---- TLabelConfig ----

TLabelConfig::TLabelConfig(uint32_t repositoryType, uint32_t dependencyType,
                           const RWTValOrderedVector<uint32_t>* types)
    : TDepConfig(repositoryType, dependencyType) {
    // The base constructor has already set the default options; what is added here is a private
    // copy of the types and the cube and dimension setting. Null types leave no list, and most
    // questions then answer 0.
    setObjectTypeList(types);
    TLabelConfig::setBuildCubeAndDim(1);
}

// Uses the list without a null test. needDependency returns before reaching either lookup when the
// list is missing or empty, so a new caller must make the same check.
int TLabelConfig::listHasAny(const uint32_t* types, size_t count) const {
    for (size_t i = 0; i < count; ++i)
        if (m_objectTypeList->contains(types[i])) return 1;
    return 0;
}

int TLabelConfig::needReferenceByList(uint32_t parentType, uint32_t childType) const {
    // The child's type is reduced to the key used by the rule table: any widget becomes 23 and any
    // task 82. With child 0 the question is about the parent itself, so its type becomes the key
    // as it stands.
    uint32_t key = childType;
    if (isWidget(childType))
        key = kWidgetKind;
    else if (isTask(childType))
        key = kTaskKind;
    else if (childType == 0)
        key = parentType;
    // A listed key answers at once. The rules below serve the indirect case, where the key isn't
    // wanted itself but may lead down to a type that is.
    if (m_objectTypeList->contains(key)) return 1;
    // Every workflow counts.
    if (key == kTdepobjWorkflowType) return 1;
    const ListRule* rule = findRule(kReferenceRules, key);
    if (rule == nullptr) return 0;
    if (listHasAny(rule->anyOf, rule->count)) return 1;
    // The fallback asks again with a child one level lower. A worklet without a match asks for a
    // session, and a session asks for a mapping, whose row has no fallback, so the descent ends
    // there.
    return rule->fallbackChild != 0 ? needDependency(parentType, rule->fallbackChild) : 0;
}

// Looks upward from the parent, so the child plays no part. The group kinds 25 and 24 are turned
// into types 1 and 2 for the direct look in the list, but the rule is found by the original
// number. With only 21 listed, parent 25 misses on key 1 and then answers 1 through its row.
int TLabelConfig::needDependencyByList(uint32_t parentType) const {
    uint32_t key = parentType;
    if (parentType == kSourceKind)
        key = kSourceType;
    else if (parentType == kTargetKind)
        key = kTargetType;
    if (m_objectTypeList->contains(key)) return 1;
    const ListRule* rule = findRule(kDependencyRules, parentType);
    return rule != nullptr ? listHasAny(rule->anyOf, rule->count) : 0;
}

// The order matters. A folder answers 1 even without a list, and the primary-key case has to come
// before the same-type test, which would refuse it: (1, 1) gives 1 when primary keys are included
// and 0 when they aren't.
int TLabelConfig::needDependency(uint32_t parentType, uint32_t childType) const {
    if (parentType == kTdepobjFolderType) return 1;
    if (needPrimaryKeyDependency() && (parentType == kSourceType || parentType == kTargetType) &&
        (childType == parentType || childType == 0))
        return 1;
    // A type leading to itself is refused except for mapping, mapplet, session and worklet, which
    // go on to the list like any other pair.
    if (parentType == childType && parentType != kTdepobjMappingType && parentType != kTdepobjMappletType &&
        parentType != kTdepobjSessionType && parentType != kTdepobjWorkletType)
        return 0;
    if (m_objectTypeList == nullptr || m_objectTypeList->isEmpty()) return 0;
    // Type 0 goes down from the parent to what it uses and type 1 goes up to what uses it. Any
    // other dependency type finds nothing.
    switch (m_dependencyType) {
        case 0:
            return needReferenceByList(parentType, childType);
        case 1:
            return needDependencyByList(parentType);
        default:
            return 0;
    }
}

// ---- TQueryDepConfig ----

TQueryDepConfig::TQueryDepConfig(uint32_t repositoryType, uint32_t dependencyType,
                                 const RWTValOrderedVector<uint32_t>* types)
    : TLabelConfig(repositoryType, dependencyType, types) {
    // The defaults come first because they would undo the settings that follow: the default
    // options include primary keys and crossing repositories, and both are switched off for
    // queries here.
    TQueryDepConfig::setDefaultOptions();
    TQueryDepConfig::setBuildCubeAndDim(1);
    TQueryDepConfig::setIncludePk(0);
    TQueryDepConfig::setGoAcrossRepo(0);
}

// ---- TDeploymentGroupConfig ----

TDeploymentGroupConfig::TDeploymentGroupConfig(uint32_t repositoryType, uint32_t dependencyType)
    : TDepConfig(repositoryType, dependencyType) {
    // Runs after the base constructor, whose default options it adds to. The rest of the
    // behaviour, needDependency included, comes from TDepConfig as far as this constructor is
    // concerned.
    TDeploymentGroupConfig::setBuildCubeAndDim(1);
}
