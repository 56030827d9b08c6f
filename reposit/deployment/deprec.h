/*
 * Declares records that carry their data as public members and are compared by key. Equality and
 * order generally look at the identifying ids or names and leave the payload out, which lets a
 * vector find an entry from a partly filled record. Sorted vectors depend on operator<, so a key
 * member must not change while its record is in one. The serialisable classes draw their
 * declarations and field table from DEP_RECORD, with depGrpShrtObjInfo as the exception. Classes
 * that own pointers define their own copying and destruction or forbid copying; the others use the
 * compiler's.
 */
#pragma once
// The value records of a deployment: source and target folders and what was deployed into them,
// the global objects the deployed objects depend on (connections, servers, profile resources,
// shortcuts, metadata-extension keys), the contents of a deployment group, and the plain work
// records the engine keeps while it walks the tables. The host's table-access objects answer with
// them, and the serialisable ones also travel between client, host and repository server.

#include <cstdint>

#include "reposit/deployment/depidpool.h"
#include "reposit/deployment/depmsg.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

// A forward declaration is enough here, as the class is used through a pointer in subjectInfo_t.
class TCompareManager;
// The tables are only declared in this header, and a static array member may have an incomplete
// element type there. The source file that defines them needs the full template.
template <class T>
struct QvField;

// The values are written out one by one, so adding or removing a record does not shift the id of
// another. A new id must not repeat one of these and has to fit an unsigned short.
enum : unsigned short {
    CLASSID_existingSubjectInfo_t = 701,
    CLASSID_databaseInfo_t = 702,
    CLASSID_mqconnInfo_t = 703,
    CLASSID_ftpInfo_t = 704,
    CLASSID_loaderInfo_t = 705,
    CLASSID_serverInfo_t = 706,
    CLASSID_subjectInfo_t = 707,
    CLASSID_scInfo_t = 709,
    CLASSID_tempMappletId = 710,
    CLASSID_objectInfo = 712,
    CLASSID_TCopySubjInfo = 717,
    CLASSID_cnxInfo_t = 724,
    CLASSID_MetaExtKey_t = 725,
    CLASSID_ObjDbAssoc_t = 726,
    CLASSID_skipInfo_t = 727,
    CLASSID_wrkflwTaskInfo = 728,
    CLASSID_secObjElem = 729,
    CLASSID_secObjsInfo = 730,
    CLASSID_existingSubjDeployInfo_t = 731,
    CLASSID_subjDependencyObj_t = 732,
    CLASSID_profResourceInfo_t = 733,
    CLASSID_depGrpObjName = 6015,
    CLASSID_depGrpObjVerInfo = 6016,
    CLASSID_depGrpObjInfo = 6017,
    CLASSID_depGrpShrtObjInfo = 6018,
    CLASSID_depGrpDelObj = 6019,
    CLASSID_objectType_t = 6020,
    CLASSID_TCopyDGroupInfo = 6024,
    CLASSID_depSAPInfo = 6026,
    CLASSID_depGrpObjInst = 6027,
};

// The serialisable part of a record whose block one field table gives.
#define DEP_RECORD(Class)                                      \
    QV_DECLARE_SERIAL(Class)                                   \
  public:                                                      \
    void serialize(QvArchive& ar) const override;              \
    void deserialize(QvArchive& ar, TObject* parent) override; \
    static const QvField<Class> s_fields[];

// ---- folders and dependent objects ----

// One object of a dependent folder that the deployed objects rely on.
class subjDependencyObj_t : public TObject {
    // The macro ends in a public section, so the members after it are public without a label. The
    // same holds wherever DEP_RECORD is used below.
    DEP_RECORD(subjDependencyObj_t)
    subjDependencyObj_t() = default;
    void reset() { *this = subjDependencyObj_t(); }
    // Type and id together make the identity. changeTime, seqType and parentId may differ between
    // equal records.
    int operator==(const subjDependencyObj_t& o) const {
        return objectType == o.objectType && objectId == o.objectId;
    }

    uint32_t changeTime = 0;
    uint32_t seqType = 0;
    uint32_t objectType = 0;
    uint32_t objectId = 0;  // above 2147483647 for an object of the global repository
    uint32_t parentId = 0;
};

// A list of ids under a two-part key.
class objectType_t : public TObject {
    // The constructor below is not explicit and has defaults, so a single number converts to a
    // record with that typeKey and subKey 0.
    DEP_RECORD(objectType_t)
    objectType_t(uint32_t typeKey = 0, uint32_t subKey = 0) : typeKey(typeKey), subKey(subKey) {}
    int operator==(const objectType_t& o) const { return typeKey == o.typeKey && subKey == o.subKey; }
    // typeKey first, then subKey: (2, 9) comes before (3, 1). seqType and the ids do not count.
    bool operator<(const objectType_t& o) const {
        return typeKey != o.typeKey ? typeKey < o.typeKey : subKey < o.subKey;
    }

    uint32_t typeKey;
    uint32_t subKey;
    uint32_t seqType = 0;
    // The number in braces is the starting capacity and not a first element; the list starts
    // empty. The other vectors in this header are set up the same way.
    RWTValOrderedVector<uint32_t> ids{2};
};

// A source folder to deploy, or a folder the deployed objects depend on.
class subjectInfo_t : public TObject {
    DEP_RECORD(subjectInfo_t)
    subjectInfo_t() = default;
    // Owned lists are copied; the comparison is not (a copy starts with none).
    subjectInfo_t(const subjectInfo_t& o);
    subjectInfo_t& operator=(const subjectInfo_t& o);
    ~subjectInfo_t() override;

    // Takes over a heap object: the record deletes it in its destructor or when it is assigned to,
    // so the caller must neither free it nor append it to a second record.
    void append(subjDependencyObj_t* dependency) { dependencies.append(dependency); }
    // Compares the id and nothing else, so a record carrying just an id is enough to search with.
    int operator==(const subjectInfo_t& o) const { return id == o.id; }

    uint32_t id = 0;
    QvUString name;
    QvUString globalId;
    // Held in memory and copied with the record, but not archived.
    int32_t replaceState = 0;
    int32_t isGlobal = 0;
    uint32_t replaceId = 0;
    QvUString replaceName;
    QvUString replaceGlobalId;
    QvUString newName;
    uint32_t matchId = 0;
    int32_t matchIsGlobal = 0;
    int32_t isSameFolder = 0;
    RWTValOrderedVector<uint32_t> relatedFolderIds{64};
    RWTPtrOrderedVector<subjDependencyObj_t> dependencies{1};  // owned
    uint32_t lastChangeTime = 0;
    // Starts at -1, unlike the other numbers here, so a fresh record differs from one that holds
    // index 0. It is not archived.
    int32_t outOfDateIndex = -1;
    QvUString matchDeployTime;
    int32_t isOutOfDate = 0;
    int32_t isReadOnly = 0;
    int32_t isShared = 0;
    // Freed by the destructor. Assigning another record leaves the pointer as it is, so no two
    // records come to own the same comparison that way.
    TCompareManager* compareManager = nullptr;  // owned
    int32_t flags = 0;
    // Null means that there are no type lists. Whoever sets it hands over both the vector and its
    // entries.
    RWTPtrOrderedVector<objectType_t>* typeLists = nullptr;  // owned, with its entries
};

// One earlier deployment into a target folder.
class existingSubjDeployInfo_t : public TObject {
    DEP_RECORD(existingSubjDeployInfo_t)
    existingSubjDeployInfo_t(uint32_t srcFolderId = 0, uint32_t value3 = 0, uint32_t byGroup = 0)
        : srcFolderId(srcFolderId), value3(value3), byGroup(byGroup) {}
    // Clears the three numbers; srcRepository and srcGlobalId keep their text.
    void reset() { srcFolderId = value3 = byGroup = 0; }
    // Takes the folder id together with either the global id or the repository name.
    int operator==(const existingSubjDeployInfo_t& o) const;

    uint32_t srcFolderId;
    QvUString srcRepository;
    QvUString srcGlobalId;
    uint32_t value3;
    uint32_t byGroup;
};

// A folder of the target repository.
class existingSubjectInfo_t : public TObject {
    DEP_RECORD(existingSubjectInfo_t)
    existingSubjectInfo_t() = default;
    existingSubjectInfo_t(const existingSubjectInfo_t& o);
    existingSubjectInfo_t& operator=(const existingSubjectInfo_t& o);
    ~existingSubjectInfo_t() override;

    // The entry must come from new, and belongs to this folder afterwards.
    void append(existingSubjDeployInfo_t* history) { deployHistory.append(history); }
    int operator==(const existingSubjectInfo_t& o) const { return id == o.id; }

    uint32_t id = 0;
    QvUString name;
    QvUString globalId;
    QvUString sourceGlobalId;
    // The one flag here that starts at 1: a folder counts as shared until something says
    // otherwise.
    int32_t isShared = 1;
    uint32_t state = 0;
    int32_t isGlobal = 0;
    int32_t isUsed = 0;
    RWTPtrOrderedVector<existingSubjDeployInfo_t> deployHistory{2};  // owned
    uint32_t deployTime = 0;
    // Cloned when the record is copied, but not archived.
    RWTPtrOrderedVector<existingSubjIdMap> idMaps{1};  // owned
    int32_t isMatched = 0;
    // The list belongs to someone else and must outlive this record and its copies, which share
    // the pointer.
    const RWTValOrderedVector<uint32_t>* matchedFolderIds = nullptr;  // not owned
    int32_t tag10Value = 0;
    QvUString deployTimeText;
};

// A connection a deployed object uses.
class cnxInfo_t : public TObject {
    DEP_RECORD(cnxInfo_t)
    cnxInfo_t() = default;
    // The id alone does not identify a connection: id 4 with cnxType 1 and id 4 with cnxType 2 are
    // different entries.
    int operator==(const cnxInfo_t& o) const {
        return id == o.id && cnxType == o.cnxType && cnxSubtype == o.cnxSubtype;
    }

    uint32_t id = 0;
    uint32_t cnxType = 0;
    uint32_t cnxSubtype = 0;
    QvUString name;
    int32_t isFound = 0;
    int32_t isConflict = 0;
    QvUString newName;
    uint32_t targetId = 0;
    int32_t isSame = 0;
};

// The per-kind connection records share one layout.
class databaseInfo_t : public TObject {
    DEP_RECORD(databaseInfo_t)
    databaseInfo_t() = default;
    // Inherited by mqconnInfo_t and ftpInfo_t, where it likewise compares just the id. Since the
    // parameter is the base type, it does not tell the kinds apart, so keep them in separate
    // lists.
    int operator==(const databaseInfo_t& o) const { return id == o.id; }

    uint32_t id = 0;
    QvUString name;
    int32_t value3 = 0;
    QvUString text4;
    uint32_t value5 = 0;
    int32_t value6 = 0;
};

// Adds no members. The macro gives it a runtime class and an s_fields of its own, which hides the
// base's table.
class mqconnInfo_t : public databaseInfo_t {
    DEP_RECORD(mqconnInfo_t)
    mqconnInfo_t() = default;
};

// Built like mqconnInfo_t: the data of databaseInfo_t under another class id.
class ftpInfo_t : public databaseInfo_t {
    DEP_RECORD(ftpInfo_t)
    ftpInfo_t() = default;
};

// Stands apart from databaseInfo_t because it has an extra number, value2, between id and name.
class loaderInfo_t : public TObject {
    DEP_RECORD(loaderInfo_t)
    loaderInfo_t() = default;
    int operator==(const loaderInfo_t& o) const { return id == o.id; }

    uint32_t id = 0;
    uint32_t value2 = 0;
    QvUString name;
    int32_t value4 = 0;
    QvUString text5;
    uint32_t value6 = 0;
    int32_t value7 = 0;
};

class serverInfo_t : public TObject {
    DEP_RECORD(serverInfo_t)
    serverInfo_t() = default;
    // targetId is not compared, so an entry stays findable after its target has been filled in.
    int operator==(const serverInfo_t& o) const { return id == o.id; }

    uint32_t id = 0;
    QvUString name;
    QvUString tag3Text;
    uint32_t targetId = 0;
};

class profResourceInfo_t : public TObject {
    DEP_RECORD(profResourceInfo_t)
    profResourceInfo_t() = default;
    // resourceType is not part of the identity, so a list is searched by id alone.
    int operator==(const profResourceInfo_t& o) const { return id == o.id; }

    uint32_t id = 0;
    QvUString name;
    uint32_t targetId = 0;
    uint32_t resourceType = 0;
};

// A shortcut reference.
class scInfo_t : public TObject {
    DEP_RECORD(scInfo_t)
    scInfo_t() = default;
    // All three reference members must agree; isDone may differ.
    int operator==(const scInfo_t& o) const {
        return refId == o.refId && refType == o.refType && tag2Id == o.tag2Id;
    }
    // Sorts by refType and then refId. tag2Id has no part in the order, so entries that differ
    // only there rank alike.
    bool operator<(const scInfo_t& o) const {
        return refType != o.refType ? refType < o.refType : refId < o.refId;
    }

    uint32_t refId = 0;
    uint32_t tag2Id = 0;
    int32_t refType = 0;
    int32_t isDone = 0;
};

class tempMappletId : public TObject {
    DEP_RECORD(tempMappletId)
    tempMappletId() = default;
    void reset() { id1 = id2 = id3 = 0; }
    // id1 is left out on purpose of the comparison: (1, 5, 6) equals (2, 5, 6).
    int operator==(const tempMappletId& o) const { return id2 == o.id2 && id3 == o.id3; }

    uint32_t id1 = 0;
    uint32_t id2 = 0;
    uint32_t id3 = 0;
};

// A global reference reported by the host.
class skipInfo_t : public TObject {
    DEP_RECORD(skipInfo_t)
    explicit skipInfo_t(int32_t byFirstOnly = 0) : byFirstOnly(byFirstOnly) {}
    // Leaves byFirstOnly alone, so a record that is reused keeps its way of comparing.
    void reset() { firstId = secondId = thirdId = 0; }
    int operator==(const skipInfo_t& o) const {
        // The mode of the left-hand record decides. With firstId 5 on both sides and secondId 1
        // against 2, the records are equal when byFirstOnly is set and different when it is 0.
        return firstId == o.firstId && (byFirstOnly || secondId == o.secondId) ? 1 : 0;
    }
    bool operator<(const skipInfo_t& o) const {
        // In the full mode secondId ranks first, so (firstId 9, secondId 1) goes before (firstId
        // 3, secondId 2); with byFirstOnly set, 3 goes before 9. Records in one sorted list must
        // therefore share the same mode.
        if (byFirstOnly || secondId == o.secondId) return firstId < o.firstId;
        return secondId < o.secondId;
    }

    uint32_t firstId = 0;
    uint32_t secondId = 0;
    uint32_t thirdId = 0;
    int32_t byFirstOnly;
};

// What the source reports about a folder before it is deployed.
class TCopySubjInfo : public TObject {
    DEP_RECORD(TCopySubjInfo)
    explicit TCopySubjInfo(int32_t ownerValue = 0) : ownerValue(ownerValue) {}
    TCopySubjInfo(const TCopySubjInfo& o);
    // Clones the items, as both records delete their own.
    TCopySubjInfo& operator=(const TCopySubjInfo& o);
    ~TCopySubjInfo() override;

    QvUString name;
    int32_t folderFlags = 0;
    QvUString globalId;
    int32_t count = 0;
    uint32_t isFound = 0;
    RWTPtrOrderedVector<newName_t> items{64};  // owned
    int32_t warningFlag = 0;
    // Set by the constructor and copied, but not archived.
    int32_t ownerValue;
};

// A metadata-extension container key.
class MetaExtKey_t : public TObject {
    DEP_RECORD(MetaExtKey_t)
    MetaExtKey_t() = default;
    // The keys must match exactly and the name apart from case. hash has to change along with
    // this, or equal keys would no longer hash alike.
    int operator==(const MetaExtKey_t& o) const {
        return firstKey == o.firstKey && secondKey == o.secondKey && thirdKey == o.thirdKey &&
               name.equalsIgnoreCase(o.name);
    }
    // Over the case-folded name, so that keys equal ignoring case hash alike.
    uint32_t hash() const;

    uint32_t firstKey = 0;
    uint32_t secondKey = 0;
    uint32_t thirdKey = 0;
    QvUString name;
};

class ObjDbAssoc_t : public TObject {
    DEP_RECORD(ObjDbAssoc_t)
    ObjDbAssoc_t() = default;
    // values[2] and values[3] are not compared, so records that differ just in those two are
    // equal.
    int operator==(const ObjDbAssoc_t& o) const {
        return values[0] == o.values[0] && values[1] == o.values[1] && values[4] == o.values[4];
    }
    // Mixes the same three values that operator== compares, so equal records hash alike. For
    // values[0] = 5, values[1] = 3 and values[4] = 1 the result is 5 | 384 | 33554432 = 33554821.
    // The shift by 25 keeps the low seven bits of values[4], so 128 adds nothing; such collisions
    // are left to operator==.
    uint32_t hash() const { return (values[1] << 7) | values[0] | (values[4] << 25); }

    uint32_t values[5] = {};
};

// Comparison records shared with the folder comparison. A target folder's list is sorted by the
// pairing key (group name and name ignoring case, paired ones first), so that equal names pair one
// to one in list order.
class objectInfo : public TObject {
    DEP_RECORD(objectInfo)
    objectInfo() = default;
    // The record owns no pointers, so memberwise copying is enough. It takes the working fields
    // along, matched included.
    objectInfo(const objectInfo&) = default;
    objectInfo& operator=(const objectInfo&) = default;
    void reset() { *this = objectInfo(); }

    int operator==(const objectInfo& o) const;
    // A set matched or state flag sorts first; among equals the higher change stamp comes first.
    bool operator<(const objectInfo& o) const;

    uint32_t objectId = 0;  // 0x80000000 and above: an object of a global repository
    uint32_t groupId = 0;
    uint32_t versionNumber = 0;
    uint32_t objectType = 0;
    QvUString name;
    QvUString groupName;
    uint32_t changeStamp = 0;
    uint32_t extraId = 0;
    uint32_t extraValue = 0;
    uint32_t stateFlag = 0;
    uint32_t versionStatus = 0;  // 9 and 10 are the deleted statuses
    uint32_t extraFlag = 0;
    // Working fields of a comparison, never archived.
    uint32_t partnerId = 0;
    // The partner fields describe the object this one was paired with, and are 0 in a fresh
    // record.
    uint32_t partnerGroupId = 0;
    uint32_t partnerVersion = 0;
    uint32_t skipFetch = 0;
    // Takes part in both operator== and operator<. Setting it on an element of a sorted list
    // changes where that element belongs.
    uint32_t matched = 0;
};

class wrkflwTaskInfo : public TObject {
    DEP_RECORD(wrkflwTaskInfo)
    wrkflwTaskInfo() = default;
    void reset() { *this = wrkflwTaskInfo(); }

    // One entry stands for one version of a workflow; schedulerId and taskId are payload.
    int operator==(const wrkflwTaskInfo& o) const {
        return workflowId == o.workflowId && workflowVersion == o.workflowVersion;
    }
    // Groups the versions of a workflow together, lowest version first.
    bool operator<(const wrkflwTaskInfo& o) const {
        return workflowId != o.workflowId ? workflowId < o.workflowId : workflowVersion < o.workflowVersion;
    }

    uint32_t workflowId = 0;
    uint32_t workflowVersion = 0;
    uint32_t schedulerId = 0;
    uint32_t taskId = 0;
};

class secObjElem : public TObject {
    DEP_RECORD(secObjElem)
    explicit secObjElem(uint32_t elementId = 0) : elementId(elementId) {}
    secObjElem(const secObjElem& o);
    // Duplicates extraText, since the destructor deletes it.
    secObjElem& operator=(const secObjElem& o);
    ~secObjElem() override;
    // Keeps the id, the kind and the match mark.
    void reset();

    int operator==(const secObjElem& o) const;
    bool operator<(const secObjElem& o) const;

    uint32_t elementId = 0;
    uint32_t elementKind = 0;
    uint32_t objectType = 0;
    uint32_t refVersion = 0;
    QvUString name;
    QvUString* extraText = nullptr;  // owned; tag 6 only when present
    uint32_t matchedBy = 0;          // set by a comparison, not archived
};

// Not copied: a copy would share the elements it owns.
class secObjsInfo : public TObject {
    DEP_RECORD(secObjsInfo)
    secObjsInfo() = default;
    secObjsInfo(uint32_t ownerId, uint32_t ownerVersion, size_t capacity)
        : ownerId(ownerId), ownerVersion(ownerVersion), elements(capacity) {}
    secObjsInfo(const secObjsInfo&) = delete;
    secObjsInfo& operator=(const secObjsInfo&) = delete;
    ~secObjsInfo() override;
    // Virtual, so that a derived record can clear more. The destructor still runs this class's
    // version.
    virtual void reset();

    // The elements are not compared: two records for the same owner and version are equal whatever
    // they contain.
    int operator==(const secObjsInfo& o) const {
        return ownerId == o.ownerId && ownerVersion == o.ownerVersion;
    }
    bool operator<(const secObjsInfo& o) const {
        return ownerId != o.ownerId ? ownerId < o.ownerId : ownerVersion < o.ownerVersion;
    }

    uint32_t ownerId = 0;
    uint32_t ownerVersion = 0;
    // The elements sort by object type and then by name ignoring case, not by their ids.
    RWTPtrSortedVector<secObjElem> elements{8};  // owned
};

// ---- deployment groups ----

class depGrpObjName : public TObject {
    // The virtual members let a list of depGrpObjName pointers also hold records with a parent
    // name.
    DEP_RECORD(depGrpObjName)
    depGrpObjName() = default;
    depGrpObjName(uint32_t folderId, uint32_t objectId, const QvUString& name, uint32_t subType,
                  uint32_t checkName)
        : folderId(folderId), objectId(objectId), subType(subType), checkName(checkName), name(name) {}
    int operator==(const depGrpObjName& o) const {
        return folderId == o.folderId && subType == o.subType && objectId == o.objectId;
    }
    bool operator<(const depGrpObjName& o) const;
    // Only the name-with-parent record keeps a replacement name.
    virtual void setObjName2(const QvUString& value);
    // Sets bit 4 and leaves the others: a name already marked as replaced goes from 1 to 5.
    void objDeleted() { nameFlags |= 4; }
    // Clears just that bit, so 5 goes back to 1 and the replaced mark survives.
    void objUnDeleted() { nameFlags &= ~4; }

    uint32_t folderId = 0;
    uint32_t objectId = 0;
    uint32_t subType = 0;
    uint32_t checkName = 0;
    QvUString name;
    // Bit 1 is set by replaceName of the derived record, bit 4 by objDeleted.
    int32_t nameFlags = 0;
};

// A name with its parent's name and the replacement pair; not serialisable of its own.
class depGrpObjNameWP : public depGrpObjName {
  public:
    // Both constructors here pass subType 0 and checkName 1 to the base, so these names sort by
    // folder and then object id among themselves.
    depGrpObjNameWP(uint32_t folderId, uint32_t objectId, const QvUString& name)
        : depGrpObjName(folderId, objectId, name, 0, 1) {}
    depGrpObjNameWP(uint32_t folderId, uint32_t objectId, const QvUString& name, const QvUString& parentName)
        : depGrpObjName(folderId, objectId, name, 0, 1), parentName(parentName) {}
    void setObjName2(const QvUString& value) override { newName = value; }
    // Tells whether the replacement pair differs from the current names, ignoring case; "Orders"
    // against "ORDERS" is no replacement. Set newName and newParentName first, as one left blank
    // differs from a non-blank name.
    int nameReplaced() const {
        return !newName.equalsIgnoreCase(name) || !newParentName.equalsIgnoreCase(parentName) ? 1 : 0;
    }
    // Overwrites both names, so the old ones are gone. From then on nameReplaced returns 0, and
    // the flag bit is what still shows that a replacement took place.
    void replaceName() {
        nameFlags |= 1;
        name = newName;
        parentName = newParentName;
    }

    QvUString parentName;
    QvUString newName;
    QvUString newParentName;
    uint32_t oldObjectId = 0;
};

class depGrpObjVerInfo : public TObject {
    DEP_RECORD(depGrpObjVerInfo)
    depGrpObjVerInfo() = default;
    depGrpObjVerInfo(uint32_t folderId, uint32_t objectId, uint32_t versionNumber, uint32_t versionFlag,
                     uint32_t versionStatus)
        : folderId(folderId),
          objectId(objectId),
          versionNumber(versionNumber),
          versionFlag(versionFlag),
          versionStatus(versionStatus) {}
    // The version does not count, so versions 2 and 3 of one object in one folder are the same
    // entry.
    int operator==(const depGrpObjVerInfo& o) const {
        return objectId == o.objectId && folderId == o.folderId;
    }
    bool operator<(const depGrpObjVerInfo& o) const {
        return folderId != o.folderId ? folderId < o.folderId : objectId < o.objectId;
    }

    // The leading sort key, but not archived.
    uint32_t folderId = 0;
    uint32_t objectId = 0;
    uint32_t versionNumber = 0;
    uint32_t versionFlag = 0;
    // The limit itself is not deleted: 8 still counts as present, 9 does not.
    uint32_t versionStatus = 0;  // above 8: deleted
};

class depGrpObjInfo : public TObject {
    DEP_RECORD(depGrpObjInfo)
    explicit depGrpObjInfo(uint32_t objectType = 0) : objectType(objectType) {}
    depGrpObjInfo(const depGrpObjInfo& o);
    depGrpObjInfo& operator=(const depGrpObjInfo& o);
    ~depGrpObjInfo() override;

    // Not virtual, and keeps objectType.
    void reset();
    // A list of these holds one entry per object type and can be searched with an empty record of
    // that type.
    int operator==(const depGrpObjInfo& o) const { return objectType == o.objectType; }
    bool operator<(const depGrpObjInfo& o) const { return objectType < o.objectType; }

    uint32_t objectType;
    RWTPtrSortedVector<depGrpObjVerInfo> versions{64};  // owned
    RWTPtrSortedVector<depGrpObjName> names{64};        // owned
};

class depGrpShrtObjInfo : public depGrpObjInfo {
    // Declared without DEP_RECORD, because the archive form is two blocks and not one table. Its
    // registered runtime base is depGrpObjInfo, unlike the other records.
    QV_DECLARE_SERIAL(depGrpShrtObjInfo)

  public:
    depGrpShrtObjInfo(uint32_t folderId = 0, uint32_t objectType = 0)
        : depGrpObjInfo(objectType), folderId(folderId) {}
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Hides the base's reset and does not override it: a call through a depGrpObjInfo reference
    // clears the lists and leaves folderId.
    void reset() {
        depGrpObjInfo::reset();
        folderId = 0;
    }
    // The folder joins the key here, so the same object type may occur once for each folder. The
    // base operator, which ignores the folder, is hidden.
    int operator==(const depGrpShrtObjInfo& o) const {
        return objectType == o.objectType && folderId == o.folderId;
    }
    // Folder first, so the types of one folder lie together.
    bool operator<(const depGrpShrtObjInfo& o) const {
        return folderId != o.folderId ? folderId < o.folderId : objectType < o.objectType;
    }

    uint32_t folderId;

  private:
    // Named differently from the inherited s_fields, which serves the base's block and must stay
    // reachable.
    static const QvField<depGrpShrtObjInfo> s_ownFields[];
};

class depGrpDelObj : public TObject {
    DEP_RECORD(depGrpDelObj)
    depGrpDelObj(uint32_t objectId = 0, uint32_t versionNumber = 0, uint32_t folderId = 0,
                 uint32_t objectType = 0, uint32_t isShortcut = 0)
        : objectId(objectId),
          versionNumber(versionNumber),
          folderId(folderId),
          objectType(objectType),
          isShortcut(isShortcut) {}
    void reset() { *this = depGrpDelObj(); }
    // Neither version nor folder counts: an object is listed by type and id.
    int operator==(const depGrpDelObj& o) const {
        return objectType == o.objectType && objectId == o.objectId;
    }
    bool operator<(const depGrpDelObj& o) const {
        return objectType != o.objectType ? objectType < o.objectType : objectId < o.objectId;
    }

    uint32_t objectId;
    // This and newFolderId are not archived, and neither is isDeletedInTarget.
    uint32_t newObjectId = 0;
    uint32_t versionNumber;
    uint32_t folderId;
    uint32_t newFolderId = 0;
    uint32_t objectType;
    uint32_t isShortcut;
    QvUString name;
    int32_t isDeletedInTarget = 0;
    // The type whose display name shows a deleted shortcut (0: objectType); not archived.
    uint32_t displayType = 0;
};

// One instance of a reusable object and its parent; a sorted vector holds the greatest parent
// type first.
class depGrpObjInst : public TRepMiniVersionProps {
    DEP_RECORD(depGrpObjInst)
    depGrpObjInst() = default;
    void reset() { *this = depGrpObjInst(); }
    // instFlags packs several answers: bit 1 for used, 2 for a latest parent, 16 for a reusable
    // parent. The value 17 gives used and reusable but not latest; 19 gives all three.
    int isInstanceUsed() const { return (instFlags & 1) != 0; }
    int isParentLatest() const { return (instFlags & 2) != 0; }
    int isParentReusable() const { return (instFlags & 16) != 0; }
    // Both operators take the base type so that they override the base's and also work through
    // pointers to it.
    int operator==(const TRepMiniVersionProps& o) const override;
    bool operator<(const TRepMiniVersionProps& o) const override;

    uint32_t parentId = 0;
    uint32_t parentType = 0;
    uint32_t value3 = 0;
    uint32_t value4 = 0;
    uint32_t instanceId = 0;
    uint32_t instFlags = 0;
    uint32_t refObjType = 0;
    uint32_t rootParentId = 0;
    // Local to the process: it has no tag in the field table.
    uint32_t fallbackValue = 0;
};

struct objIdVecElem {
    uint32_t objectType = 0;
    uint32_t id = 0;
    // Compares the id alone, although the element also has a type. A list must therefore hold ids
    // of a single object type, or ids of different types would be mixed up.
    bool operator<(const objIdVecElem& o) const { return id < o.id; }
    int operator==(const objIdVecElem& o) const { return id == o.id; }
};

// All ids of one object type.
class objIdVec {
  public:
    explicit objIdVec(uint32_t objectType = 0) : objectType(objectType) {}
    objIdVec(const objIdVec& o);
    objIdVec& operator=(const objIdVec& o);
    // The vector holds plain pointers, so the elements have to be destroyed here.
    ~objIdVec() { reset(); }

    void insert(objIdVecElem* element) { ids.insert(element); }  // owned from now on
    size_t length() const { return ids.entries(); }
    // The element at index, or null (reported) past the end.
    objIdVecElem* at(size_t index) const;
    void getIdList(RWTValOrderedVector<uint32_t>& out) const;
    void reset() { ids.clearAndDestroy(); }
    // Two lists of the same type are equal even when their ids differ; the type is the search key.
    int operator==(const objIdVec& o) const { return objectType == o.objectType; }
    bool operator<(const objIdVec& o) const { return objectType < o.objectType; }

    uint32_t objectType;
    // Owned, and kept in ascending id order by the element's operator<.
    RWTPtrSortedVector<objIdVecElem> ids{8};
};

class depSAPInfo : public TObject {
    DEP_RECORD(depSAPInfo)
    depSAPInfo(uint32_t sapType = 0, uint32_t sapId = 0, const QvUString& name = QvUString())
        : sapType(sapType), sapId(sapId), name(name) {}
    // sapId is left out, so the same name under the same type matches even where the ids differ.
    int operator==(const depSAPInfo& o) const {
        return sapType == o.sapType && name.equalsIgnoreCase(o.name);
    }
    // The same keys as operator==, with the type before the name.
    bool operator<(const depSAPInfo& o) const {
        return sapType != o.sapType ? sapType < o.sapType : name.compareIgnoreCase(o.name) < 0;
    }

    uint32_t sapType;
    uint32_t sapId;
    QvUString name;
};

// What the host reports about a deployment group before it is deployed.
class TCopyDGroupInfo : public TObject {
    DEP_RECORD(TCopyDGroupInfo)
    TCopyDGroupInfo() = default;
    // Assigning a fresh record also covers members added later, as long as they have initialisers.
    void reset() { *this = TCopyDGroupInfo(); }

    uint32_t groupId = 0;
    uint32_t groupValue = 0;
    QvUString name;
};

// ---- work records of the engine (not serialisable) ----

struct dependentItem_t {
    explicit dependentItem_t(size_t capacity = 4) : tableFlags(capacity) {}
    // Equal only to itself: even an exact copy is different, so a search by value finds nothing
    // but the stored object.
    int operator==(const dependentItem_t& o) const { return this == &o; }
    uint32_t destId = 0;
    int32_t destType = 0;
    uint32_t objectId = 0;
    int32_t objectType = 0;
    uint32_t targetId = 0;
    QvUString name;
    RWTValOrderedVector<int32_t> tableFlags;
};

struct sessInfo_t {
    // The session id decides; names and target may still be empty during a search.
    int operator==(const sessInfo_t& o) const { return sessionId == o.sessionId; }
    int32_t value = 0;
    uint32_t sessionId = 0;
    QvUString name;
    QvUString newName;
    uint32_t targetId = 0;
};

struct widgInst_t {
    // widgetId and widgetType are payload and are not compared.
    int operator==(const widgInst_t& o) const {
        return mappingId == o.mappingId && versionNumber == o.versionNumber && instanceId == o.instanceId;
    }
    bool operator<(const widgInst_t& o) const;
    uint32_t mappingId = 0;
    uint32_t versionNumber = 0;
    uint32_t instanceId = 0;
    uint32_t widgetId = 0;
    uint32_t widgetType = 0;
};

struct widgType_t {
    // One entry per widget; property and type are looked up through it.
    int operator==(const widgType_t& o) const { return widgetId == o.widgetId; }
    uint32_t widgetId = 0;
    uint32_t widgetProp = 0;
    uint32_t widgetType = 0;
};

struct loadFiles_t {
    // All three values form the key, and the record has no other data.
    int operator==(const loadFiles_t& o) const {
        return values[0] == o.values[0] && values[1] == o.values[1] && values[2] == o.values[2];
    }
    uint32_t values[3] = {};
};

struct loadFilesFileId_t {
    int operator==(const loadFilesFileId_t& o) const { return key == o.key; }
    bool operator<(const loadFilesFileId_t& o) const { return key < o.key; }
    // Counts up before returning, so the first id for a key is 1, the next 2, and lastFileId is
    // the last one handed out. Call it on the stored record, because a copy would hand out the
    // same numbers again.
    uint32_t nextFileId() { return ++lastFileId; }
    uint32_t key = 0;
    uint32_t lastFileId = 0;
};

struct sessionWidgetInst_t {
    // Only the instance id counts. Instances of different mappings can share a number, so one list
    // should cover a single mapping.
    int operator==(const sessionWidgetInst_t& o) const { return instanceId == o.instanceId; }
    bool operator<(const sessionWidgetInst_t& o) const { return instanceId < o.instanceId; }
    uint32_t mappingId = 0;
    uint32_t instanceId = 0;
    uint32_t widgetId = 0;
    uint32_t widgetType = 0;
    uint32_t shortcutType = 0;
    uint32_t bitFlags = 0;
};

struct sessionInstanceLists_t {
    // The key identifies the list; its values are not compared.
    int operator==(const sessionInstanceLists_t& o) const { return key == o.key; }
    bool operator<(const sessionInstanceLists_t& o) const { return key < o.key; }
    int32_t key = 0;
    RWTValOrderedVector<uint32_t> values{64};
};

// A copied mapping's version and last-saved time, kept when program information travels.
struct mapLastSaved_t {
    // lastSaved is the payload found through mapping and version.
    int operator==(const mapLastSaved_t& o) const {
        return mappingId == o.mappingId && versionNumber == o.versionNumber;
    }
    bool operator<(const mapLastSaved_t& o) const {
        return mappingId != o.mappingId ? mappingId < o.mappingId : versionNumber < o.versionNumber;
    }
    uint32_t mappingId = 0;
    uint32_t versionNumber = 0;
    QvUString lastSaved;
};

// A sorted vector holds the greatest sessionId first.
struct sessionMapId_t {
    int operator==(const sessionMapId_t& o) const { return sessionId == o.sessionId; }
    // The comparison is turned round to get the descending order: session 8 goes before session 5.
    bool operator<(const sessionMapId_t& o) const { return sessionId > o.sessionId; }
    uint32_t sessionId = 0;
    uint32_t mappingId = 0;
};

struct widgetAttr_t {
    int operator==(const widgetAttr_t& o) const;
    bool operator<(const widgetAttr_t& o) const;
    uint32_t sessionId = 0;
    uint32_t mappingId = 0;
    uint32_t instanceId = 0;
    uint32_t widgetId = 0;
    uint32_t attrId = 0;
    QvUString attrValue;
};

struct widgetField_t {
    // A field is identified by its widget and its own id; fieldProp is payload.
    int operator==(const widgetField_t& o) const { return widgetId == o.widgetId && fieldId == o.fieldId; }
    bool operator<(const widgetField_t& o) const {
        return widgetId != o.widgetId ? widgetId < o.widgetId : fieldId < o.fieldId;
    }
    uint32_t widgetId = 0;
    uint32_t fieldId = 0;
    uint32_t fieldProp = 0;
};

// Equal and ordered without workflowId and mappletInstId.
struct mapvarValue_t {
    int operator==(const mapvarValue_t& o) const;
    bool operator<(const mapvarValue_t& o) const;
    // Clears the ids and both texts, so one record can be reused from row to row.
    void reset() { *this = mapvarValue_t(); }
    uint32_t workflowId = 0;
    uint32_t sessionInstId = 0;
    uint32_t subjectId = 0;
    uint32_t mappingId = 0;
    uint32_t mappletId = 0;
    uint32_t mappletInstId = 0;
    uint32_t pvId = 0;
    QvUString pvValue;
    QvUString lastSaved;
};

struct wrkflwVarValue_t {
    // Leaves out the value and the last-saved text, so the ids alone find an entry.
    int operator==(const wrkflwVarValue_t& o) const;
    bool operator<(const wrkflwVarValue_t& o) const;
    uint32_t workflowId = 0;
    uint32_t workletInstId = 0;
    uint32_t subjectId = 0;
    uint32_t variableId = 0;
    QvUString varValue;
    QvUString lastSaved;
};

struct wkflwSrvNetValue_t {
    // One entry per workflow; bitOptions is not compared.
    int operator==(const wkflwSrvNetValue_t& o) const { return workflowId == o.workflowId; }
    bool operator<(const wkflwSrvNetValue_t& o) const { return workflowId < o.workflowId; }
    uint32_t workflowId = 0;
    uint32_t bitOptions = 0;
};

struct taskInstSrvNetValue_t {
    // One entry per task instance, found without knowing its server or options.
    int operator==(const taskInstSrvNetValue_t& o) const { return instanceId == o.instanceId; }
    bool operator<(const taskInstSrvNetValue_t& o) const { return instanceId < o.instanceId; }
    uint32_t instanceId = 0;
    uint32_t serverId = 0;
    uint32_t bitOptions = 0;
};
