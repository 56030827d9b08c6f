/*
 * Gives the deployment records their archive form, their deep copies and their longer comparisons.
 * A static field table pairs tags with members, and the generated serialize and deserialize run
 * the TObject part first and then one block over that table; depGrpShrtObjInfo adds a second block
 * by hand. Copies of records with owned lists clone the elements, so two records do not free the
 * same object. The order operators compare their keys most significant first, for use in sorted
 * vectors. A new member may need a place in the table, in a hand-written assignment and in the
 * comparisons.
 */
#include "reposit/deployment/deprec.h"

#include <type_traits>
#include <utility>

#include "reposit/compare/cmpmgr.h"
#include "reposit/deployment/depnamecmp.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

// Plain records register TObject as their runtime base: none of them is a repository object.
QV_IMPLEMENT_SERIAL(existingSubjectInfo_t, TObject, CLASSID_existingSubjectInfo_t)
QV_IMPLEMENT_SERIAL(databaseInfo_t, TObject, CLASSID_databaseInfo_t)
QV_IMPLEMENT_SERIAL(mqconnInfo_t, TObject, CLASSID_mqconnInfo_t)
QV_IMPLEMENT_SERIAL(ftpInfo_t, TObject, CLASSID_ftpInfo_t)
QV_IMPLEMENT_SERIAL(loaderInfo_t, TObject, CLASSID_loaderInfo_t)
QV_IMPLEMENT_SERIAL(serverInfo_t, TObject, CLASSID_serverInfo_t)
QV_IMPLEMENT_SERIAL(subjectInfo_t, TObject, CLASSID_subjectInfo_t)
QV_IMPLEMENT_SERIAL(scInfo_t, TObject, CLASSID_scInfo_t)
QV_IMPLEMENT_SERIAL(tempMappletId, TObject, CLASSID_tempMappletId)
QV_IMPLEMENT_SERIAL(objectInfo, TObject, CLASSID_objectInfo)
QV_IMPLEMENT_SERIAL(TCopySubjInfo, TObject, CLASSID_TCopySubjInfo)
QV_IMPLEMENT_SERIAL(cnxInfo_t, TObject, CLASSID_cnxInfo_t)
QV_IMPLEMENT_SERIAL(MetaExtKey_t, TObject, CLASSID_MetaExtKey_t)
QV_IMPLEMENT_SERIAL(ObjDbAssoc_t, TObject, CLASSID_ObjDbAssoc_t)
QV_IMPLEMENT_SERIAL(skipInfo_t, TObject, CLASSID_skipInfo_t)
QV_IMPLEMENT_SERIAL(wrkflwTaskInfo, TObject, CLASSID_wrkflwTaskInfo)
QV_IMPLEMENT_SERIAL(secObjElem, TObject, CLASSID_secObjElem)
QV_IMPLEMENT_SERIAL(secObjsInfo, TObject, CLASSID_secObjsInfo)
QV_IMPLEMENT_SERIAL(existingSubjDeployInfo_t, TObject, CLASSID_existingSubjDeployInfo_t)
QV_IMPLEMENT_SERIAL(subjDependencyObj_t, TObject, CLASSID_subjDependencyObj_t)
QV_IMPLEMENT_SERIAL(profResourceInfo_t, TObject, CLASSID_profResourceInfo_t)
QV_IMPLEMENT_SERIAL(objectType_t, TObject, CLASSID_objectType_t)
QV_IMPLEMENT_SERIAL(depGrpObjName, TObject, CLASSID_depGrpObjName)
QV_IMPLEMENT_SERIAL(depGrpObjVerInfo, TObject, CLASSID_depGrpObjVerInfo)
QV_IMPLEMENT_SERIAL(depGrpObjInfo, TObject, CLASSID_depGrpObjInfo)
QV_IMPLEMENT_SERIAL(depGrpShrtObjInfo, depGrpObjInfo, CLASSID_depGrpShrtObjInfo)
QV_IMPLEMENT_SERIAL(depGrpDelObj, TObject, CLASSID_depGrpDelObj)
QV_IMPLEMENT_SERIAL(TCopyDGroupInfo, TObject, CLASSID_TCopyDGroupInfo)
QV_IMPLEMENT_SERIAL(depSAPInfo, TObject, CLASSID_depSAPInfo)
QV_IMPLEMENT_SERIAL(depGrpObjInst, TObject, CLASSID_depGrpObjInst)

#define DEP_FIELD_ARCHIVE(Class)                       \
    void Class::serialize(QvArchive& ar) const {       \
        TObject::serialize(ar);                        \
        qvWriteBlock(ar, *this, s_fields);             \
    }                                                  \
    void Class::deserialize(QvArchive& ar, TObject*) { \
        TObject::deserialize(ar, nullptr);             \
        qvReadBlock(ar, *this, s_fields);              \
    }

namespace {

// Replaces the content of one owning list by clones of another's elements, in the same order. The
// two lists must be different objects, since the target is emptied first. Clones are made as T, so
// an element of a class derived from T is copied as its T part.
template <class T>
void copyOwned(const RWTPtrOrderedVector<T>& from, RWTPtrOrderedVector<T>& to) {
    // clearAndDestroy also deletes the elements; a plain clear would leak the ones the target held
    // before.
    to.clearAndDestroy();
    for (const T* e : from) to.append(new T(*e));
}

// The sorted counterpart: insert finds the place through T's operator<, so the keys of a clone
// must be complete when its copy constructor returns.
template <class T>
void copyOwned(const RWTPtrSortedVector<T>& from, RWTPtrSortedVector<T>& to) {
    // As above, the old elements belong to the target and go before the clones come in.
    to.clearAndDestroy();
    for (const T* e : from) to.insert(new T(*e));
}

// An owned sorted list of objects, written as an object array. Reading claims every element; one
// of another class fails the read, and what was claimed stays the list's.
template <auto M>
struct SortedOwnedOps {
    using T = typename qvfields_detail::Member<decltype(M)>::Class;
    using L = typename qvfields_detail::Member<decltype(M)>::Value;
    using E = std::remove_pointer_t<std::remove_cvref_t<decltype(*std::declval<L&>().begin())>>;
    // The element count goes into the array header, so the list must not change between
    // writeArrayBegin and writeArrayEnd. The handle ties the closing call to the array that was
    // opened.
    static void write(QvArchive& ar, const T& obj, short tag) {
        const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>((obj.*M).entries()));
        for (const E* e : obj.*M) ar.writeArrayElement(e);
        ar.writeArrayEnd(handle);
    }
    static void read(QvArchive& ar, T& obj) {
        (obj.*M).clearAndDestroy();
        // The count comes from the archive, which is why the loop below also tests isFailed on
        // each round: a broken array ends the loop early instead of running up to the announced
        // count.
        const unsigned int n = ar.readArrayCount();
        for (unsigned int i = 0; i < n && !ar.isFailed(); ++i)
            if (E* e = ar.readOwnedObject<E>(E::staticRuntimeClass())) (obj.*M).insert(e);
    }
    // Paired with qvIfNotEmpty in the field tables, which leaves the tag out for an empty list.
    static bool isEmpty(const T& obj) { return (obj.*M).isEmpty(); }
    static constexpr QvFieldOps<T> ops{&write, &read, &isEmpty};
};

// An optional owned text: written only when present.
struct OptionalTextOps {
    // Dereferences without a test and so depends on the table entry carrying qvIfNotEmpty, with
    // isEmpty below reporting a null pointer.
    static void write(QvArchive& ar, const secObjElem& e, short tag) { ar.writeString(tag, *e.extraText); }
    // Reads into a local first. A failed read returns before the old text is deleted, so the
    // element keeps what it had.
    static void read(QvArchive& ar, secObjElem& e) {
        QvUString value;
        if (ar.readString(value) != 0) return;
        delete e.extraText;
        e.extraText = new QvUString(value);
    }
    // Tests the pointer and not the content: a text that is present but blank still counts as
    // present and is written.
    static bool isEmpty(const secObjElem& e) { return e.extraText == nullptr; }
    static constexpr QvFieldOps<secObjElem> ops{&write, &read, &isEmpty};
};

}  // namespace

// ---- folders ----

const QvField<subjDependencyObj_t> subjDependencyObj_t::s_fields[] = {
    {1, &subjDependencyObj_t::changeTime}, {5, &subjDependencyObj_t::seqType},
    {2, &subjDependencyObj_t::objectType}, {3, &subjDependencyObj_t::objectId},
    {4, &subjDependencyObj_t::parentId},
};
// The table lists tag 5 second, between tags 1 and 2, so position in the table and tag number are
// two different things here. Keep both when adding a field.
DEP_FIELD_ARCHIVE(subjDependencyObj_t)

const QvField<objectType_t> objectType_t::s_fields[] = {
    {1, &objectType_t::typeKey},
    {2, &objectType_t::subKey},
    {3, &objectType_t::seqType},
    qvField<&objectType_t::ids>(4),
};
DEP_FIELD_ARCHIVE(objectType_t)

const QvField<subjectInfo_t> subjectInfo_t::s_fields[] = {
    {1, &subjectInfo_t::id},
    {2, &subjectInfo_t::name},
    {3, &subjectInfo_t::globalId},
    {4, &subjectInfo_t::isGlobal},
    {5, &subjectInfo_t::replaceId},
    {6, &subjectInfo_t::replaceName},
    {7, &subjectInfo_t::replaceGlobalId},
    {8, &subjectInfo_t::newName},
    {9, &subjectInfo_t::matchId},
    {10, &subjectInfo_t::matchIsGlobal},
    {11, &subjectInfo_t::isSameFolder},
    {13, &subjectInfo_t::lastChangeTime},
    qvField<&subjectInfo_t::relatedFolderIds>(19, qvIfNotEmpty),
    qvField<&subjectInfo_t::dependencies>(12, qvIfNotEmpty),
    {14, &subjectInfo_t::isOutOfDate},
    {15, &subjectInfo_t::isReadOnly},
    {16, &subjectInfo_t::isShared},
    {17, &subjectInfo_t::flags},
    qvField<&subjectInfo_t::typeLists>(18, qvIfNotEmpty),
};
// Four members have no tag and stay behind when the record travels: replaceState, outOfDateIndex,
// matchDeployTime and compareManager. Tags 19 and 12 stand between 13 and 14, so the next free
// number is 20 and not one after the last row.
DEP_FIELD_ARCHIVE(subjectInfo_t)

subjectInfo_t::subjectInfo_t(const subjectInfo_t& o) : TObject(o) {
    *this = o;
}

// Also does the work of the copy constructor, which relies on the default member initialisers
// having run: dependencies is then empty and typeLists null. compareManager is left alone, so an
// assigned-to record keeps the comparison it already owns.
subjectInfo_t& subjectInfo_t::operator=(const subjectInfo_t& o) {
    // Without this test, self-assignment would destroy the dependencies and type lists before
    // copying them.
    if (this == &o) return *this;
    id = o.id;
    name = o.name;
    globalId = o.globalId;
    replaceState = o.replaceState;
    isGlobal = o.isGlobal;
    replaceId = o.replaceId;
    replaceName = o.replaceName;
    replaceGlobalId = o.replaceGlobalId;
    newName = o.newName;
    matchId = o.matchId;
    matchIsGlobal = o.matchIsGlobal;
    isSameFolder = o.isSameFolder;
    relatedFolderIds = o.relatedFolderIds;
    copyOwned(o.dependencies, dependencies);
    lastChangeTime = o.lastChangeTime;
    outOfDateIndex = o.outOfDateIndex;
    matchDeployTime = o.matchDeployTime;
    isOutOfDate = o.isOutOfDate;
    isReadOnly = o.isReadOnly;
    isShared = o.isShared;
    flags = o.flags;
    // The vector holds plain pointers, so its entries must be destroyed before the vector itself
    // is deleted.
    if (typeLists) typeLists->clearAndDestroy();
    delete typeLists;
    // Nulled before the allocation below; if that throws, the destructor does not delete the old
    // vector a second time.
    typeLists = nullptr;
    if (o.typeLists) {
        // The capacity is one more than the count, so a list of 3 entries asks for 4 and an empty
        // one for 1. A present but empty list is copied as present and empty, not as null.
        typeLists = new RWTPtrOrderedVector<objectType_t>(o.typeLists->entries() + 1);
        copyOwned(*o.typeLists, *typeLists);
    }
    return *this;
}

// The header only forward-declares TCompareManager, so this destructor has to stay in a source
// file where the class is complete. Deleting null is harmless, so compareManager needs no test,
// whereas the call through typeLists does.
subjectInfo_t::~subjectInfo_t() {
    dependencies.clearAndDestroy();
    if (typeLists) typeLists->clearAndDestroy();
    delete typeLists;
    delete compareManager;
}

// Tag 5, the global id, stands right after the repository name and before tags 3 and 4.
const QvField<existingSubjDeployInfo_t> existingSubjDeployInfo_t::s_fields[] = {
    {1, &existingSubjDeployInfo_t::srcFolderId}, {2, &existingSubjDeployInfo_t::srcRepository},
    {5, &existingSubjDeployInfo_t::srcGlobalId}, {3, &existingSubjDeployInfo_t::value3},
    {4, &existingSubjDeployInfo_t::byGroup},
};
DEP_FIELD_ARCHIVE(existingSubjDeployInfo_t)

int existingSubjDeployInfo_t::operator==(const existingSubjDeployInfo_t& o) const {
    // The folder id must agree, and then either the global id or the repository name, ignoring
    // case, is enough. Folder 7 of "Dev" equals folder 7 of "DEV" even when the global ids differ.
    // Because either text can decide, two records that both equal a third need not equal each
    // other.
    if (srcFolderId != o.srcFolderId) return 0;
    return srcGlobalId.equalsIgnoreCase(o.srcGlobalId) || srcRepository.equalsIgnoreCase(o.srcRepository) ? 1
                                                                                                          : 0;
}

const QvField<existingSubjectInfo_t> existingSubjectInfo_t::s_fields[] = {
    {1, &existingSubjectInfo_t::id},
    {2, &existingSubjectInfo_t::name},
    {3, &existingSubjectInfo_t::globalId},
    {4, &existingSubjectInfo_t::sourceGlobalId},
    qvField<&existingSubjectInfo_t::deployHistory>(5, qvIfNotEmpty),
    {6, &existingSubjectInfo_t::deployTime},
    {7, &existingSubjectInfo_t::isGlobal},
    {8, &existingSubjectInfo_t::isShared},
    {9, &existingSubjectInfo_t::isUsed},
    {10, &existingSubjectInfo_t::tag10Value},
    {11, &existingSubjectInfo_t::state},
    {12, &existingSubjectInfo_t::deployTimeText},
};
// idMaps, isMatched and matchedFolderIds have no tag, so they do not travel with the folder.
DEP_FIELD_ARCHIVE(existingSubjectInfo_t)

existingSubjectInfo_t::existingSubjectInfo_t(const existingSubjectInfo_t& o) : TObject(o) {
    *this = o;
}

// Serves the copy constructor too. Both owned lists are cloned, while matchedFolderIds is copied
// as a pointer: afterwards both records refer to the same id list, which must outlive them both.
existingSubjectInfo_t& existingSubjectInfo_t::operator=(const existingSubjectInfo_t& o) {
    // copyOwned would otherwise empty deployHistory and idMaps of the very record being copied.
    if (this == &o) return *this;
    id = o.id;
    name = o.name;
    globalId = o.globalId;
    sourceGlobalId = o.sourceGlobalId;
    isShared = o.isShared;
    state = o.state;
    isGlobal = o.isGlobal;
    isUsed = o.isUsed;
    copyOwned(o.deployHistory, deployHistory);
    deployTime = o.deployTime;
    copyOwned(o.idMaps, idMaps);
    isMatched = o.isMatched;
    matchedFolderIds = o.matchedFolderIds;
    tag10Value = o.tag10Value;
    deployTimeText = o.deployTimeText;
    return *this;
}

// Frees the two owned lists. matchedFolderIds is left alone because it belongs to someone else.
existingSubjectInfo_t::~existingSubjectInfo_t() {
    deployHistory.clearAndDestroy();
    idMaps.clearAndDestroy();
}

const QvField<cnxInfo_t> cnxInfo_t::s_fields[] = {
    {1, &cnxInfo_t::id},      {2, &cnxInfo_t::name},       {3, &cnxInfo_t::isFound},
    {4, &cnxInfo_t::newName}, {5, &cnxInfo_t::targetId},   {6, &cnxInfo_t::isSame},
    {7, &cnxInfo_t::cnxType}, {8, &cnxInfo_t::cnxSubtype}, {9, &cnxInfo_t::isConflict},
};
DEP_FIELD_ARCHIVE(cnxInfo_t)

const QvField<databaseInfo_t> databaseInfo_t::s_fields[] = {
    {1, &databaseInfo_t::id},    {2, &databaseInfo_t::name},   {3, &databaseInfo_t::value3},
    {4, &databaseInfo_t::text4}, {5, &databaseInfo_t::value5}, {6, &databaseInfo_t::value6},
};
DEP_FIELD_ARCHIVE(databaseInfo_t)

const QvField<mqconnInfo_t> mqconnInfo_t::s_fields[] = {
    {1, &mqconnInfo_t::id},    {2, &mqconnInfo_t::name},   {3, &mqconnInfo_t::value3},
    {4, &mqconnInfo_t::text4}, {5, &mqconnInfo_t::value5}, {6, &mqconnInfo_t::value6},
};
// The members are inherited from databaseInfo_t, but the generated code starts at
// TObject::serialize and not at the base's own. They are therefore written once, by this table,
// under the same six tags the base uses.
DEP_FIELD_ARCHIVE(mqconnInfo_t)

const QvField<ftpInfo_t> ftpInfo_t::s_fields[] = {
    {1, &ftpInfo_t::id},    {2, &ftpInfo_t::name},   {3, &ftpInfo_t::value3},
    {4, &ftpInfo_t::text4}, {5, &ftpInfo_t::value5}, {6, &ftpInfo_t::value6},
};
// Works as for mqconnInfo_t: inherited members, own table, one block.
DEP_FIELD_ARCHIVE(ftpInfo_t)

const QvField<loaderInfo_t> loaderInfo_t::s_fields[] = {
    {1, &loaderInfo_t::id},     {2, &loaderInfo_t::value2}, {3, &loaderInfo_t::name},
    {4, &loaderInfo_t::value4}, {5, &loaderInfo_t::text5},  {6, &loaderInfo_t::value6},
    {7, &loaderInfo_t::value7},
};
// value2 holds tag 2 here, which pushes the name to tag 3; the tags of databaseInfo_t therefore do
// not fit this record.
DEP_FIELD_ARCHIVE(loaderInfo_t)

const QvField<serverInfo_t> serverInfo_t::s_fields[] = {
    {1, &serverInfo_t::id},
    {2, &serverInfo_t::name},
    {3, &serverInfo_t::tag3Text},
    {4, &serverInfo_t::targetId},
};
DEP_FIELD_ARCHIVE(serverInfo_t)

const QvField<profResourceInfo_t> profResourceInfo_t::s_fields[] = {
    {1, &profResourceInfo_t::id},
    {2, &profResourceInfo_t::name},
    {3, &profResourceInfo_t::targetId},
    {4, &profResourceInfo_t::resourceType},
};
DEP_FIELD_ARCHIVE(profResourceInfo_t)

const QvField<scInfo_t> scInfo_t::s_fields[] = {
    {1, &scInfo_t::refId},
    {2, &scInfo_t::tag2Id},
    {3, &scInfo_t::refType},
    {4, &scInfo_t::isDone},
};
DEP_FIELD_ARCHIVE(scInfo_t)

const QvField<tempMappletId> tempMappletId::s_fields[] = {
    {1, &tempMappletId::id1},
    {2, &tempMappletId::id2},
    {3, &tempMappletId::id3},
};
DEP_FIELD_ARCHIVE(tempMappletId)

const QvField<skipInfo_t> skipInfo_t::s_fields[] = {
    {1, &skipInfo_t::firstId},
    {2, &skipInfo_t::secondId},
    {3, &skipInfo_t::thirdId},
};
// byFirstOnly is not archived. After a read, the record compares in the mode its constructor was
// given.
DEP_FIELD_ARCHIVE(skipInfo_t)

const QvField<TCopySubjInfo> TCopySubjInfo::s_fields[] = {
    {1, &TCopySubjInfo::name},         {2, &TCopySubjInfo::folderFlags}, {3, &TCopySubjInfo::globalId},
    {4, &TCopySubjInfo::count},        {5, &TCopySubjInfo::isFound},     {7, &TCopySubjInfo::warningFlag},
    qvField<&TCopySubjInfo::items>(6),
};
// ownerValue has no tag and does not travel. The list is tag 6 but comes last in the table, after
// tag 7.
DEP_FIELD_ARCHIVE(TCopySubjInfo)

TCopySubjInfo::TCopySubjInfo(const TCopySubjInfo& o) : TObject(o) {
    *this = o;
}

// Clones the items and also copies ownerValue, which the archive leaves out, so a copy carries
// more than a record that went through serialize and deserialize.
TCopySubjInfo& TCopySubjInfo::operator=(const TCopySubjInfo& o) {
    // Protects items, which copyOwned empties before it reads the source.
    if (this == &o) return *this;
    name = o.name;
    folderFlags = o.folderFlags;
    globalId = o.globalId;
    count = o.count;
    isFound = o.isFound;
    copyOwned(o.items, items);
    warningFlag = o.warningFlag;
    ownerValue = o.ownerValue;
    return *this;
}

TCopySubjInfo::~TCopySubjInfo() {
    items.clearAndDestroy();
}

const QvField<MetaExtKey_t> MetaExtKey_t::s_fields[] = {
    {1, &MetaExtKey_t::firstKey},
    {2, &MetaExtKey_t::secondKey},
    {3, &MetaExtKey_t::thirdKey},
    {4, &MetaExtKey_t::name},
};
DEP_FIELD_ARCHIVE(MetaExtKey_t)

uint32_t MetaExtKey_t::hash() const {
    // Packs the three keys into one seed: firstKey from bit 0, secondKey from bit 7, thirdKey from
    // bit 27. With firstKey 3, secondKey 2 and thirdKey 1 this is 3 | 256 | 134217728 = 134217987.
    // Larger keys overlap or lose high bits, which costs spread but not correctness, since
    // operator== decides between records of equal hash.
    uint32_t h = (secondKey << 7) | firstKey | (thirdKey << 27);
    // Unsigned arithmetic wraps, so a long name is no problem; an empty one leaves the seed as it
    // is. The folding has to agree with equalsIgnoreCase in operator==, or equal keys could land
    // in different buckets.
    for (size_t i = 0; i < name.length(); ++i) h = h * 31 + qvUFoldCase(name[i]);
    return h;
}

const QvField<ObjDbAssoc_t> ObjDbAssoc_t::s_fields[] = {
    qvItem<&ObjDbAssoc_t::values, 0>(1), qvItem<&ObjDbAssoc_t::values, 1>(2),
    qvItem<&ObjDbAssoc_t::values, 2>(3), qvItem<&ObjDbAssoc_t::values, 3>(4),
    qvItem<&ObjDbAssoc_t::values, 4>(5),
};
// The array entries travel one by one: values[0] has tag 1 and values[4] has tag 5.
DEP_FIELD_ARCHIVE(ObjDbAssoc_t)

// ---- comparison records ----

// Tag 4 goes before tag 3, as the peers write it.
const QvField<objectInfo> objectInfo::s_fields[] = {
    {1, &objectInfo::objectId},      {2, &objectInfo::groupId},        {4, &objectInfo::objectType},
    {3, &objectInfo::versionNumber}, {5, &objectInfo::name},           {6, &objectInfo::groupName},
    {7, &objectInfo::changeStamp},   {8, &objectInfo::extraId},        {9, &objectInfo::extraValue},
    {10, &objectInfo::stateFlag},    {11, &objectInfo::versionStatus}, {12, &objectInfo::extraFlag},
};
DEP_FIELD_ARCHIVE(objectInfo)

int objectInfo::operator==(const objectInfo& o) const {
    // Object ids take no part. Two objects with the same names, the same matched and state values
    // and the same change stamp are equal even when their ids or versions differ.
    return groupName.equalsIgnoreCase(o.groupName) && name.equalsIgnoreCase(o.name) && matched == o.matched &&
           stateFlag == o.stateFlag && changeStamp == o.changeStamp;
}

// Ranks by group name, name, matched, state flag and change stamp. For two entries of the same
// names that are both unmatched and have equal state flags, stamp 9 comes before stamp 4.
bool objectInfo::operator<(const objectInfo& o) const {
    // The comparison result is kept in c, so that each pair of names is compared once and a zero
    // falls through to the next key.
    if (const int c = depCompareNamesIgnoringCase(groupName, o.groupName)) return c < 0;
    if (const int c = depCompareNamesIgnoringCase(name, o.name)) return c < 0;
    // Tests only zero against non-zero. Values 1 and 2 rank alike, while either of them goes
    // before 0.
    if ((matched != 0) != (o.matched != 0)) return matched != 0;
    if ((stateFlag != 0) != (o.stateFlag != 0)) return stateFlag != 0;
    return changeStamp > o.changeStamp;
}

const QvField<wrkflwTaskInfo> wrkflwTaskInfo::s_fields[] = {
    {1, &wrkflwTaskInfo::workflowId},
    {2, &wrkflwTaskInfo::workflowVersion},
    {3, &wrkflwTaskInfo::schedulerId},
    {4, &wrkflwTaskInfo::taskId},
};
DEP_FIELD_ARCHIVE(wrkflwTaskInfo)

const QvField<secObjElem> secObjElem::s_fields[] = {
    {1, &secObjElem::elementId},  {2, &secObjElem::elementKind}, {3, &secObjElem::objectType},
    {4, &secObjElem::refVersion}, {5, &secObjElem::name},        {6, &OptionalTextOps::ops, qvIfNotEmpty},
};
// matchedBy has no tag. Tag 6 goes through OptionalTextOps and is absent when extraText is null.
DEP_FIELD_ARCHIVE(secObjElem)

secObjElem::secObjElem(const secObjElem& o) : TObject(o) {
    *this = o;
}

// Copies the text itself and not the pointer, because each element deletes its own. The copy
// constructor comes here with extraText still null from its initialiser.
secObjElem& secObjElem::operator=(const secObjElem& o) {
    // Needed because the delete below would free the text that is about to be copied.
    if (this == &o) return *this;
    elementId = o.elementId;
    elementKind = o.elementKind;
    objectType = o.objectType;
    refVersion = o.refVersion;
    name = o.name;
    delete extraText;
    extraText = o.extraText ? new QvUString(*o.extraText) : nullptr;
    matchedBy = o.matchedBy;
    return *this;
}

secObjElem::~secObjElem() {
    delete extraText;
}

void secObjElem::reset() {
    objectType = 0;
    refVersion = 0;
    name = QvUString();
    // The text is blanked but not freed, so extraText stays non-null and tag 6 would still be
    // written after a reset.
    if (extraText) *extraText = QvUString();
}

// Element id, kind, version and extra text are ignored: elements are the same when type and name
// agree, whatever the case of the name.
int secObjElem::operator==(const secObjElem& o) const {
    return objectType == o.objectType && name.equalsIgnoreCase(o.name);
}

// Uses the same two keys as operator==, type before name. Changing either on an element that
// already sits in a sorted list would leave it in the wrong place.
bool secObjElem::operator<(const secObjElem& o) const {
    if (objectType != o.objectType) return objectType < o.objectType;
    return name.compareIgnoreCase(o.name) < 0;
}

const QvField<secObjsInfo> secObjsInfo::s_fields[] = {
    {1, &secObjsInfo::ownerId},
    {2, &secObjsInfo::ownerVersion},
    {3, &SortedOwnedOps<&secObjsInfo::elements>::ops, qvIfNotEmpty},
};
DEP_FIELD_ARCHIVE(secObjsInfo)

secObjsInfo::~secObjsInfo() {
    // reset is virtual, but an override in a derived class is not reached from a base destructor.
    // The qualified name makes plain which version runs.
    secObjsInfo::reset();
}

// Empties the list and leaves ownerId and ownerVersion, so the record keeps its key.
void secObjsInfo::reset() {
    elements.clearAndDestroy();
}

// ---- deployment groups ----

const QvField<depGrpObjName> depGrpObjName::s_fields[] = {
    {1, &depGrpObjName::folderId},  {2, &depGrpObjName::objectId}, {3, &depGrpObjName::subType},
    {4, &depGrpObjName::checkName}, {5, &depGrpObjName::name},
};
// nameFlags is not archived, so the deleted and replaced marks are lost when the record travels.
DEP_FIELD_ARCHIVE(depGrpObjName)

bool depGrpObjName::operator<(const depGrpObjName& o) const {
    // Sorts by folder, then subtype, then object id, the same three keys operator== uses. The name
    // is not a key.
    if (folderId != o.folderId) return folderId < o.folderId;
    return subType != o.subType ? subType < o.subType : objectId < o.objectId;
}

void depGrpObjName::setObjName2(const QvUString&) {
    // A plain depGrpObjName has no member to hold a second name, so a call that lands here is
    // reported as an assertion and the value is dropped. depGrpObjNameWP overrides the method.
    qvassert(__FILE__, __LINE__);
}

const QvField<depGrpObjVerInfo> depGrpObjVerInfo::s_fields[] = {
    {1, &depGrpObjVerInfo::objectId},
    {2, &depGrpObjVerInfo::versionNumber},
    {3, &depGrpObjVerInfo::versionFlag},
    {4, &depGrpObjVerInfo::versionStatus},
};
// folderId has no tag although operator< compares it first. A record that was default-constructed
// and then read has folder 0, so such records rank by object id alone.
DEP_FIELD_ARCHIVE(depGrpObjVerInfo)

const QvField<depGrpObjInfo> depGrpObjInfo::s_fields[] = {
    {1, &depGrpObjInfo::objectType},
    {2, &SortedOwnedOps<&depGrpObjInfo::versions>::ops, qvIfNotEmpty},
    {3, &SortedOwnedOps<&depGrpObjInfo::names>::ops, qvIfNotEmpty},
};
// Both lists are left out when empty. On reading, their elements must be of the class the list is
// declared with, or the archive fails.
DEP_FIELD_ARCHIVE(depGrpObjInfo)

depGrpObjInfo::depGrpObjInfo(const depGrpObjInfo& o) : TObject(o), objectType(o.objectType) {
    // Both lists start empty here, so this constructor needs no self-test and does not go through
    // the assignment.
    copyOwned(o.versions, versions);
    copyOwned(o.names, names);
}

depGrpObjInfo& depGrpObjInfo::operator=(const depGrpObjInfo& o) {
    // Without it, copyOwned would destroy both lists of the source.
    if (this == &o) return *this;
    objectType = o.objectType;
    copyOwned(o.versions, versions);
    copyOwned(o.names, names);
    return *this;
}

depGrpObjInfo::~depGrpObjInfo() {
    reset();
}

// Clears the two lists and keeps objectType, which is the record's key.
void depGrpObjInfo::reset() {
    versions.clearAndDestroy();
    names.clearAndDestroy();
}

// Tag 1 is used by the base table as well. The two do not clash because this table is written as a
// block of its own.
const QvField<depGrpShrtObjInfo> depGrpShrtObjInfo::s_ownFields[] = {
    {1, &depGrpShrtObjInfo::folderId},
};

// The base's part goes first and the folder block second; deserialize below must read them in the
// same order.
void depGrpShrtObjInfo::serialize(QvArchive& ar) const {
    depGrpObjInfo::serialize(ar);
    qvWriteBlock(ar, *this, s_ownFields);
}

void depGrpShrtObjInfo::deserialize(QvArchive& ar, TObject*) {
    depGrpObjInfo::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_ownFields);
}

const QvField<depGrpDelObj> depGrpDelObj::s_fields[] = {
    {1, &depGrpDelObj::objectId},   {2, &depGrpDelObj::versionNumber}, {3, &depGrpDelObj::folderId},
    {4, &depGrpDelObj::objectType}, {5, &depGrpDelObj::isShortcut},    {6, &depGrpDelObj::name},
};
// newObjectId, newFolderId, isDeletedInTarget and displayType have no tag and stay local.
DEP_FIELD_ARCHIVE(depGrpDelObj)

const QvField<depGrpObjInst> depGrpObjInst::s_fields[] = {
    {1, &depGrpObjInst::parentId},
    {2, &depGrpObjInst::parentType},
    {3, &depGrpObjInst::value3},
    {4, &depGrpObjInst::value4},
    {5, &depGrpObjInst::instanceId},
    {6, &depGrpObjInst::instFlags},
    {7, &depGrpObjInst::refObjType},
    {8, &depGrpObjInst::rootParentId},
    {50, &depGrpObjInst::objectType},
    {51, &depGrpObjInst::objectId},
    {52, &depGrpObjInst::versionNumber},
    {53, &depGrpObjInst::folderId},
    {54, &depGrpObjInst::isShortcut, qvAsUInt},
    {55, &depGrpObjInst::extraValue},
};
// Tags 50 to 55 cover members inherited from TRepMiniVersionProps, well apart from the record's
// own tags 1 to 8. The generated code calls TObject::serialize directly, so this table is what
// carries the inherited values. fallbackValue is not archived.
DEP_FIELD_ARCHIVE(depGrpObjInst)

int depGrpObjInst::operator==(const TRepMiniVersionProps& other) const {
    // The parameter is the base type because this overrides a base operator. When the other side
    // is not a depGrpObjInst, the base comparison answers instead.
    const auto* o = dynamic_cast<const depGrpObjInst*>(&other);
    if (o == nullptr) return TRepMiniVersionProps::operator==(other);
    // instanceId is not compared, so two instances of one object under the same parent count as
    // equal.
    return parentId == o->parentId && parentType == o->parentType && objectId == o->objectId &&
                   objectType == o->objectType && refObjType == o->refObjType
               ? 1
               : 0;
}

// Ranks by the five keys operator== uses, so entries that tie here are also equal there. A parent
// of type 12 comes before one of type 9.
bool depGrpObjInst::operator<(const TRepMiniVersionProps& other) const {
    const auto* o = dynamic_cast<const depGrpObjInst*>(&other);
    if (o == nullptr) return TRepMiniVersionProps::operator<(other);
    // Descending on every key: the greatest parent type first.
    if (parentType != o->parentType) return parentType > o->parentType;
    if (parentId != o->parentId) return parentId > o->parentId;
    if (objectType != o->objectType) return objectType > o->objectType;
    if (refObjType != o->refObjType) return refObjType > o->refObjType;
    return objectId > o->objectId;
}

// Clones the elements, since each objIdVec destroys its own.
objIdVec::objIdVec(const objIdVec& o) : objectType(o.objectType) {
    for (const objIdVecElem* e : o.ids) ids.insert(new objIdVecElem(*e));
}

objIdVec& objIdVec::operator=(const objIdVec& o) {
    // reset would otherwise delete the elements that the loop is about to clone.
    if (this == &o) return *this;
    reset();
    objectType = o.objectType;
    for (const objIdVecElem* e : o.ids) ids.insert(new objIdVecElem(*e));
    return *this;
}

// The element stays owned by the list, so the caller must not delete it, and the pointer is valid
// until reset or assignment.
objIdVecElem* objIdVec::at(size_t index) const {
    if (!QVASSERT(index < ids.entries())) return nullptr;
    return ids[index];
}

// Replaces what out held. The ids come out ascending, because the vector is sorted on id: elements
// 30, 10 and 20 give 10, 20, 30.
void objIdVec::getIdList(RWTValOrderedVector<uint32_t>& out) const {
    out.clear();
    for (const objIdVecElem* e : ids) out.append(e->id);
}

const QvField<depSAPInfo> depSAPInfo::s_fields[] = {
    {1, &depSAPInfo::sapType},
    {2, &depSAPInfo::sapId},
    {3, &depSAPInfo::name},
};
DEP_FIELD_ARCHIVE(depSAPInfo)

const QvField<TCopyDGroupInfo> TCopyDGroupInfo::s_fields[] = {
    {1, &TCopyDGroupInfo::groupId},
    {2, &TCopyDGroupInfo::groupValue},
    {3, &TCopyDGroupInfo::name},
};
DEP_FIELD_ARCHIVE(TCopyDGroupInfo)

// ---- work records ----

bool widgInst_t::operator<(const widgInst_t& o) const {
    // Sorts by mapping, then instance, then version, so the versions of one instance lie next to
    // each other.
    if (mappingId != o.mappingId) return mappingId < o.mappingId;
    return instanceId != o.instanceId ? instanceId < o.instanceId : versionNumber < o.versionNumber;
}

int widgetAttr_t::operator==(const widgetAttr_t& o) const {
    // The five ids are the key. attrValue is not compared, so an entry can be looked up before its
    // value is known.
    return sessionId == o.sessionId && mappingId == o.mappingId && instanceId == o.instanceId &&
           widgetId == o.widgetId && attrId == o.attrId;
}

bool widgetAttr_t::operator<(const widgetAttr_t& o) const {
    // Same five keys as operator==, from session down to attribute, which keeps the attributes of
    // one widget together.
    if (sessionId != o.sessionId) return sessionId < o.sessionId;
    if (mappingId != o.mappingId) return mappingId < o.mappingId;
    if (instanceId != o.instanceId) return instanceId < o.instanceId;
    return widgetId != o.widgetId ? widgetId < o.widgetId : attrId < o.attrId;
}

int mapvarValue_t::operator==(const mapvarValue_t& o) const {
    // The value and its last-saved text are left out of the comparison as well, so a lookup needs
    // just these five ids.
    return sessionInstId == o.sessionInstId && subjectId == o.subjectId && mappingId == o.mappingId &&
           mappletId == o.mappletId && pvId == o.pvId;
}

bool mapvarValue_t::operator<(const mapvarValue_t& o) const {
    // Session instance comes first, then subject, mapping, mapplet and variable; mapping 3 with
    // mapplet 9 goes before mapping 4 with mapplet 1.
    if (sessionInstId != o.sessionInstId) return sessionInstId < o.sessionInstId;
    if (subjectId != o.subjectId) return subjectId < o.subjectId;
    if (mappingId != o.mappingId) return mappingId < o.mappingId;
    return mappletId != o.mappletId ? mappletId < o.mappletId : pvId < o.pvId;
}

int wrkflwVarValue_t::operator==(const wrkflwVarValue_t& o) const {
    // The four ids identify the variable; varValue and lastSaved are payload.
    return workflowId == o.workflowId && workletInstId == o.workletInstId && subjectId == o.subjectId &&
           variableId == o.variableId;
}

bool wrkflwVarValue_t::operator<(const wrkflwVarValue_t& o) const {
    // Keeps the variables of one workflow together and, within it, those of one worklet instance.
    if (workflowId != o.workflowId) return workflowId < o.workflowId;
    if (workletInstId != o.workletInstId) return workletInstId < o.workletInstId;
    return subjectId != o.subjectId ? subjectId < o.subjectId : variableId < o.variableId;
}

#undef DEP_FIELD_ARCHIVE
