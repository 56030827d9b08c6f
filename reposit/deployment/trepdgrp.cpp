/*
 * Archives, copies, orders and name-checks deployment groups, their deployed form, their version
 * references and the run records. Archiving writes the base class part first, then one block
 * driven by the class's s_fields table, and reading follows the same order. A rename passes from
 * canChangeObjectName through checkObjectName to the general rules, the reserved words and, on
 * request, the duplicate check. getObjectId leaves its outcome in m_lookupFailed, which
 * checkObjectName reads afterwards. Ids, permissions and the name rules go through shared
 * deploy-object helpers that take the group's sequence, type or message numbers as arguments.
 */
#include "reposit/deployment/trepdgrp.h"

#include "reposit/cache/cachemgr.h"
#include "reposit/deployment/depnames.h"
#include "reposit/deployment/depobjids.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"

// The middle argument repeats the C++ base class. The IsKindOf test in
// TRepDeploymentGroup::bitwiseCopy relies on this chain to accept a deployed group as a group.
QV_IMPLEMENT_SERIAL(TRepDeploymentGroup, TRepSecuredObject, CLASSID_TRepDeploymentGroup)
QV_IMPLEMENT_SERIAL(TRepDeployedDepGroup, TRepDeploymentGroup, CLASSID_TRepDeployedDepGroup)
QV_IMPLEMENT_SERIAL(TRepDeploymentGroupRef, TRepVersionProps, CLASSID_TRepDeploymentGroupRef)
QV_IMPLEMENT_SERIAL(TRepDepGroupHistory, TObject, CLASSID_TRepDepGroupHistory)
QV_IMPLEMENT_SERIAL(TRepDepGroupHistDetail, TObject, CLASSID_TRepDepGroupHistDetail)

namespace {
constexpr const char* kGroupSequence = "DGROUPSEQ";
constexpr int kTrepdgrpMsgPermissionsStored = 51360;
constexpr int kTrepdgrpMsgPermissionsNotStored = 51361;
}  // namespace

// ---- TRepDeploymentGroup ----

const QvField<TRepDeploymentGroup> TRepDeploymentGroup::s_fields[] = {
    {1, &TRepDeploymentGroup::m_groupType},
    {2, &TRepDeploymentGroup::m_queryId},
    {3, &TRepDeploymentGroup::m_groupText1},
    {4, &TRepDeploymentGroup::m_groupText2},
};

TRepDeploymentGroup::TRepDeploymentGroup() {
    // The deployed group's constructor runs this too, and that class keeps the inherited version,
    // so both start at version 1.
    m_curObjVersion = sGetClassVersion();
}

void TRepDeploymentGroup::serialize(QvArchive& ar) const {
    TRepSecuredObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepDeploymentGroup::deserialize(QvArchive& ar, TObject*) {
    TRepSecuredObject::deserialize(ar, nullptr);
    // The repository pointer is not a row of s_fields; it comes from the archive's context.
    // Without a context the object keeps the pointer it had.
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

// The deployed group does not override this, so it reports the same type name although its type
// number is 96 rather than 94.
QvUString TRepDeploymentGroup::getObjectTypeName() const {
    return QvUString(u"Deployment Group");
}

// An id above 2147483647 appears as a negative number: 4294967295 ends the text with "DEP_GROUP_ID
// = -1".
int TRepDeploymentGroup::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t) {
    // Only the number reaches the text, in the signed form the host stores it.
    query = QvUString::format(u"SELECT LAST_SAVED FROM  OPB_CM_DEPLOY WHERE DEP_GROUP_ID = %d ",
                              static_cast<int>(id.objectId));
    return 0;
}

void TRepDeploymentGroup::bitwiseCopy(const TRepositObject* source) {
    // A null source, a source of another class or the object itself is refused before the base
    // part is copied, so the target stays unchanged.
    if (!QVASSERT(source != nullptr && source->IsKindOf(QV_RUNTIME_CLASS(TRepDeploymentGroup)) &&
                  source != this))
        return;
    const auto* other = dynamic_cast<const TRepDeploymentGroup*>(source);
    if (!QVASSERT(other != nullptr)) return;
    TRepSecuredObject::bitwiseCopy(source);
    // m_lookupFailed is not copied, because it describes this object's own last lookup.
    m_groupType = other->m_groupType;
    m_queryId = other->m_queryId;
    m_groupText1 = other->m_groupText1;
    m_groupText2 = other->m_groupText2;
}

int TRepDeploymentGroup::assignIds(TCacheManager* cacheManager) {
    return assignDeployObjectId(*this, m_repository, cacheManager, kGroupSequence);
}

int TRepDeploymentGroup::updatePermissions(RWTPtrOrderedVector<TPermField>& permissions, zostream* log) {
    // Both message numbers are plain integers, so the compiler would not notice a swap: the stored
    // message goes first, the not-stored one second.
    return updateDeployObjectPermissions(*this, m_repository, permissions, log, kTrepdgrpMsgPermissionsStored,
                                         kTrepdgrpMsgPermissionsNotStored);
}

uint32_t TRepDeploymentGroup::getObjectId(const QvUString& name, TCacheManager*) {
    // Cleared first, so that a failure of an earlier lookup cannot spoil the verdict on this one.
    m_lookupFailed = 0;
    if (!QVASSERT(m_repository != nullptr)) {
        m_lookupFailed = 1;
        return 0;
    }
    // Starting from 0 means a lookup that succeeds without setting an id still reads as "no such
    // group".
    unsigned id = 0;
    if (m_repository->findDeploymentGroupIdByName(name.c_str(), id) != 0) {
        m_lookupFailed = 1;
        return 0;
    }
    return id;
}

int TRepDeploymentGroup::checkReservedWord(const QvUString& name) {
    // kObjectType is resolved in this class, so a deployed group is also checked as type 94,
    // unlike a call to the virtual getObjectType.
    return checkDeployObjectReservedWord(*this, name, kObjectType);
}

int TRepDeploymentGroup::checkGeneralName(const QvUString& name, QvUString& reason) const {
    return checkDeployObjectGeneralName(name, kObjectType, reason);
}

// Returns 0 for a refused name and nonzero for an accepted one. The duplicate check comes last, so
// a name that breaks an earlier rule never gets that far.
int TRepDeploymentGroup::checkObjectName(const QvUString& name, int checkDuplicates,
                                         TCacheManager* cacheManager) {
    QvUString reason;
    if (!checkGeneralName(name, reason)) {
        // checkGeneralName only fills reason, so the object's error has to be set here.
        setError(reason);
        return 0;
    }
    if (!checkReservedWord(name)) return 0;
    if (!checkDuplicates) return 1;
    const int result = checkDuplicateObjectName(name, cacheManager);
    // A lookup that could not be answered proves nothing about the name: it fails the check.
    if (result != 0 && m_lookupFailed) {
        // Reached only when the duplicate check passed the name; a result of 0 keeps whatever
        // error is already set.
        setError(deployLookupFailureText(m_repository));
        return 0;
    }
    return result;
}

int TRepDeploymentGroup::canChangeObjectName(const QvUString& name, int checkDuplicates,
                                             TCacheManager* cacheManager) {
    // checkObjectName does not clear the error itself, so without this an accepted name could
    // still show the message of an earlier refusal.
    clearError();
    return checkObjectName(name, checkDuplicates, cacheManager);
}

// ---- TRepDeployedDepGroup ----

const QvField<TRepDeployedDepGroup> TRepDeployedDepGroup::s_fields[] = {
    {1, &TRepDeployedDepGroup::m_deployedValue},
    {2, &TRepDeployedDepGroup::m_deployedText1},
    {3, &TRepDeployedDepGroup::m_deployedText2},
};

void TRepDeployedDepGroup::serialize(QvArchive& ar) const {
    TRepDeploymentGroup::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepDeployedDepGroup::deserialize(QvArchive& ar, TObject*) {
    TRepDeploymentGroup::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

void TRepDeployedDepGroup::bitwiseCopy(const TRepositObject* source) {
    // The base call returns nothing, so a refusal there is invisible here, and the source is
    // tested again below. A plain group as source fills the group part and leaves the deployed
    // fields as they were; a null source fails the cast and changes nothing.
    TRepDeploymentGroup::bitwiseCopy(source);
    if (source == this) return;
    if (const auto* other = dynamic_cast<const TRepDeployedDepGroup*>(source)) {
        m_deployedValue = other->m_deployedValue;
        m_deployedText1 = other->m_deployedText1;
        m_deployedText2 = other->m_deployedText2;
    }
}

// ---- TRepDeploymentGroupRef ----

const QvField<TRepDeploymentGroupRef> TRepDeploymentGroupRef::s_fields[] = {
    {1, &TRepDeploymentGroupRef::m_depGroupId},
};

TRepDeploymentGroupRef& TRepDeploymentGroupRef::operator=(const TRepDeploymentGroupRef& other) {
    if (this == &other) return *this;
    // The base assignment carries the version properties; only the group id is added here.
    TRepVersionProps::operator=(other);
    m_depGroupId = other.m_depGroupId;
    return *this;
}

void TRepDeploymentGroupRef::serialize(QvArchive& ar) const {
    TRepVersionProps::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepDeploymentGroupRef::deserialize(QvArchive& ar, TObject*) {
    TRepVersionProps::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// The first differing field decides: group 3 with object type 9 sorts before group 4 with object
// type 1. References that agree in all five fields are equivalent for sorting, even if their other
// properties differ.
int TRepDeploymentGroupRef::operator<(const TRepDeploymentGroupRef& other) const {
    if (m_depGroupId != other.m_depGroupId) return m_depGroupId < other.m_depGroupId;
    if (m_objectType != other.m_objectType) return m_objectType < other.m_objectType;
    if (m_objectId != other.m_objectId) return m_objectId < other.m_objectId;
    if (m_subjectId != other.m_subjectId) return m_subjectId < other.m_subjectId;
    return m_versionNumber < other.m_versionNumber;
}

// ---- history records ----

// Tags in the order the records write them.
const QvField<TRepDepGroupHistory> TRepDepGroupHistory::s_fields[] = {
    {1, &TRepDepGroupHistory::m_value1},   {2, &TRepDepGroupHistory::m_text2},
    {3, &TRepDepGroupHistory::m_key},      {4, &TRepDepGroupHistory::m_value4},
    {5, &TRepDepGroupHistory::m_text5},    {6, &TRepDepGroupHistory::m_text6},
    {7, &TRepDepGroupHistory::m_text7},    {8, &TRepDepGroupHistory::m_value8},
    {9, &TRepDepGroupHistory::m_value9},   {10, &TRepDepGroupHistory::m_text10},
    {11, &TRepDepGroupHistory::m_value11}, {12, &TRepDepGroupHistory::m_text12},
};

void TRepDepGroupHistory::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepDepGroupHistory::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Writing and reading share this table, so a changed row affects both directions at once.
const QvField<TRepDepGroupHistDetail> TRepDepGroupHistDetail::s_fields[] = {
    {1, &TRepDepGroupHistDetail::m_value1},  {2, &TRepDepGroupHistDetail::m_value2},
    {3, &TRepDepGroupHistDetail::m_text3},   {4, &TRepDepGroupHistDetail::m_value4},
    {5, &TRepDepGroupHistDetail::m_value5},  {6, &TRepDepGroupHistDetail::m_value6},
    {7, &TRepDepGroupHistDetail::m_text7},   {8, &TRepDepGroupHistDetail::m_text8},
    {9, &TRepDepGroupHistDetail::m_signed9},
};

void TRepDepGroupHistDetail::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepDepGroupHistDetail::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}
