/*
 * Keeps a label, the record of one label applied to one object version, and the status reported
 * for a version that was not labelled as asked. The three types archive their base part first and
 * their own tagged fields after it, and read back in that order. Name checks on a label go from
 * the local rules to the stored names, with m_lookupFailed carrying a failed lookup from
 * getObjectId to checkObjectName. composeApplyLabelFailureStatus brings label and statuses
 * together, turning the kind of a status into readable text through one table. A label needs its
 * repository, taken from the archive context on reading, before a name can be looked up.
 */
#include "reposit/deployment/treplabl.h"

#include "reposit/cache/cachemgr.h"
#include "reposit/deployment/depnames.h"
#include "reposit/deployment/depobjids.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"

QV_IMPLEMENT_SERIAL(TRepLabel, TRepSecuredObject, CLASSID_TRepLabel)
QV_IMPLEMENT_SERIAL(TRepLabelRef, TRepVersionProps, CLASSID_TRepLabelRef)
QV_IMPLEMENT_SERIAL(TRepApplyStatus, TRepFatVersionProps, CLASSID_TRepApplyStatus)

namespace {
constexpr const char* kLabelSequence = "LABELSEQ";
constexpr int kTreplablMsgPermissionsStored = 51362;
constexpr int kTreplablMsgPermissionsNotStored = 51363;

// How a failed application reads, by status kind; the arguments follow the form.
enum class StatusForm { kText, kTextAndLabel, kObject };
// The message text is a format string, so the form has to name exactly the arguments that message
// consumes. A wrong form would hand the formatter arguments of another number or type.
struct StatusMessage {
    uint32_t kind;
    int message;
    StatusForm form;
};
// Kinds without a row, such as 0 and 7, make composeApplyLabelFailureStatus assert and skip the
// status. A new form also needs its own case in that method's switch.
constexpr StatusMessage kStatusMessages[] = {
    {1, 22600, StatusForm::kText},         {2, 22601, StatusForm::kText},
    {3, 22602, StatusForm::kTextAndLabel}, {4, 22603, StatusForm::kObject},
    {5, 22619, StatusForm::kTextAndLabel}, {6, 22620, StatusForm::kText},
    {8, 22669, StatusForm::kObject},
};

// The type a status names its object by: the generic kinds of sources, targets, transformations
// and tasks shown as the kind the user knows.
uint32_t shownObjectType(const TRepApplyStatus& status) {
    constexpr uint32_t kAnySource = 25, kAnyTarget = 24, kAnyWidget = 23, kAnyTask = 82;
    constexpr uint32_t kSource = 1, kTarget = 2, kShortcut = 20;
    const uint32_t type = status.getObjectType();
    if (type == kAnySource) return kSource;
    if (type == kAnyTarget) return kTarget;
    // These two generic types say too little, so the subtype stands in for them unless the status
    // is a shortcut. Type 23 with subtype 5 gives 5; the same status marked as a shortcut gives
    // 20.
    if (type == kAnyWidget || type == kAnyTask) return status.isShortcut() ? kShortcut : status.getSubtype();
    return type;
}
}  // namespace

// ---- TRepLabel ----

const TObjConvert* TRepLabel::s_pObjConvArray = nullptr;

// The numbers are the fields' tags in the archive. Giving a used number to another member would
// read existing archives into the wrong place. m_lookupFailed is left out because it describes
// just the last lookup of this object.
const QvField<TRepLabel> TRepLabel::s_fields[] = {
    {1, &TRepLabel::m_labelType},
    {2, &TRepLabel::m_labelStatus},
    {3, &TRepLabel::m_createTime},
};

// The same number that getClassVersion returns; the two have to move together.
TRepLabel::TRepLabel() {
    m_curObjVersion = 1;
}

void TRepLabel::serialize(QvArchive& ar) const {
    TRepSecuredObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// Reads in the order serialize writes. The parent is ignored, and without an archive context the
// label keeps the repository it already had.
void TRepLabel::deserialize(QvArchive& ar, TObject*) {
    TRepSecuredObject::deserialize(ar, nullptr);
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

QvUString TRepLabel::getObjectTypeName() const {
    return QvUString(u"Label");
}

// Builds the text without running it, and cannot fail. The cast gives %d the int it expects.
int TRepLabel::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t) {
    query = QvUString::format(u"SELECT LAST_SAVED FROM  OPB_CM_LABEL WHERE LABEL_ID = %d ",
                              static_cast<int>(id.objectId));
    return 0;
}

// The null table is paired with a count of 0, so a loop over the count does not touch the pointer.
int TRepLabel::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    table = s_pObjConvArray;
    count = 0;
    return 0;
}

// A source that is null, of another class or this very label is refused before anything is
// changed. m_lookupFailed is not copied, since it tells about a lookup this label made itself.
void TRepLabel::bitwiseCopy(const TRepositObject* source) {
    if (!QVASSERT(source != nullptr && source->IsKindOf(QV_RUNTIME_CLASS(TRepLabel)) && source != this))
        return;
    const auto* other = dynamic_cast<const TRepLabel*>(source);
    if (!QVASSERT(other != nullptr)) return;
    TRepSecuredObject::bitwiseCopy(source);
    m_labelType = other->m_labelType;
    m_labelStatus = other->m_labelStatus;
    m_createTime = other->m_createTime;
}

int TRepLabel::assignIds(TCacheManager* cacheManager) {
    return assignDeployObjectId(*this, m_repository, cacheManager, kLabelSequence);
}

int TRepLabel::updatePermissions(RWTPtrOrderedVector<TPermField>& permissions, zostream* log) {
    return updateDeployObjectPermissions(*this, m_repository, permissions, log, kTreplablMsgPermissionsStored,
                                         kTreplablMsgPermissionsNotStored);
}

// Returns 0 both for an unused name and for a lookup that failed, so m_lookupFailed is what tells
// the two apart. It is reset first, or an old failure would spoil a later good lookup. The cache
// manager is not consulted.
uint32_t TRepLabel::getObjectId(const QvUString& name, TCacheManager*) {
    m_lookupFailed = 0;
    unsigned id = 0;
    if (!QVASSERT(m_repository != nullptr) || m_repository->findLabelIdByName(name.c_str(), id) != 0) {
        m_lookupFailed = 1;
        return 0;
    }
    return id;
}

int TRepLabel::checkReservedWord(const QvUString& name) {
    return checkDeployObjectReservedWord(*this, name, kObjectType);
}

int TRepLabel::checkGeneralName(const QvUString& name, QvUString& reason) const {
    return checkDeployObjectGeneralName(name, kObjectType, reason);
}

// Returns 1 for a usable name and 0 otherwise. The rules that need no stored names come first, so
// a malformed or reserved name ends the check before any duplicate search. With checkDuplicates 0
// the stored names are not asked at all.
int TRepLabel::checkObjectName(const QvUString& name, int checkDuplicates, TCacheManager* cacheManager) {
    QvUString reason;
    if (!checkGeneralName(name, reason)) {
        setError(reason);
        return 0;
    }
    if (!checkReservedWord(name)) return 0;
    if (!checkDuplicates) return 1;
    const int result = checkDuplicateObjectName(name, cacheManager);
    // A lookup that could not be answered proves nothing about the name: it fails the check.
    if (result != 0 && m_lookupFailed) {
        setError(deployLookupFailureText(m_repository));
        return 0;
    }
    return result;
}

// Clears the old error first, so an error found afterwards belongs to this check. checkObjectName
// itself does not clear it.
int TRepLabel::canChangeObjectName(const QvUString& name, int checkDuplicates, TCacheManager* cacheManager) {
    clearError();
    return checkObjectName(name, checkDuplicates, cacheManager);
}

// Finds the table row for the status's kind, then formats the row's message with the arguments its
// form asks for. The result goes into the status; the list and the label are not changed.
void TRepLabel::composeApplyLabelFailureStatus(TRepositoryBase* repository,
                                               RWTPtrOrderedVector<TRepApplyStatus>* statuses) const {
    if (!QVASSERT(repository != nullptr && statuses != nullptr)) return;
    for (TRepApplyStatus* status : *statuses) {
        if (!QVASSERT(status != nullptr)) continue;
        const StatusMessage* row = nullptr;
        for (const StatusMessage& r : kStatusMessages)
            if (r.kind == status->getStatusKind()) row = &r;
        // One status of an unlisted kind must not stop the rest of the list from getting their
        // messages.
        if (!QVASSERT(row != nullptr)) continue;
        const QvUString format = qvGetMsg(row->message);
        QvUString text;
        switch (row->form) {
            case StatusForm::kText:
                text.sprint(format.c_str(), status->getStatusText().c_str());
                break;
            case StatusForm::kTextAndLabel:
                text.sprint(format.c_str(), status->getStatusText().c_str(), getObjectName().c_str());
                break;
            case StatusForm::kObject: {
                // For a status of type 25 the repository is asked for type 1, so the user reads
                // the name of the ordinary type. An unknown type leaves typeName empty, and the
                // message is still composed.
                TRepObjectType* type = repository->getObjectType(shownObjectType(*status));
                QvUString typeName;
                if (QVASSERT(type != nullptr)) typeName = type->getObjectName();
                text.sprint(format.c_str(), typeName.c_str(), status->getObjectName().c_str(),
                            static_cast<int>(status->getVersionNumber()), status->getStatusText().c_str());
                break;
            }
        }
        // An empty result would wipe a message set earlier, so it is not stored.
        if (!text.isEmpty()) status->setStatusMessage(text);
    }
}

// ---- TRepLabelRef ----

const QvField<TRepLabelRef> TRepLabelRef::s_fields[] = {
    {1, &TRepLabelRef::m_labelId},       {2, &TRepLabelRef::m_labelName}, {3, &TRepLabelRef::m_applyUserName},
    {4, &TRepLabelRef::m_applyComments}, {5, &TRepLabelRef::m_timeStamp},
};

void TRepLabelRef::serialize(QvArchive& ar) const {
    TRepVersionProps::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// Unlike a label, a reference passes its parent on to the base part.
void TRepLabelRef::deserialize(QvArchive& ar, TObject* parent) {
    TRepVersionProps::deserialize(ar, parent);
    qvReadBlock(ar, *this, s_fields);
}

// Who applied the label, when and with what comment is not compared, so applying the same label
// again to the same version gives an equal reference.
int TRepLabelRef::operator==(const TRepLabelRef& other) const {
    return m_labelId == other.m_labelId && m_subjectId == other.m_subjectId &&
           m_objectType == other.m_objectType && m_objectId == other.m_objectId &&
           m_versionNumber == other.m_versionNumber;
}

// Compares the same five members as operator==, so two references are equal exactly when neither
// sorts before the other.
int TRepLabelRef::operator<(const TRepLabelRef& other) const {
    if (m_labelId != other.m_labelId) return m_labelId < other.m_labelId;
    if (m_objectType != other.m_objectType) return m_objectType < other.m_objectType;
    if (m_objectId != other.m_objectId) return m_objectId < other.m_objectId;
    if (m_subjectId != other.m_subjectId) return m_subjectId < other.m_subjectId;
    return m_versionNumber < other.m_versionNumber;
}

// Goes through the runtime class so that a derived reference is copied as its own class. An object
// that turns out not to be a label reference is deleted, as nobody else owns it.
TRepVersionProps* TRepLabelRef::createDeepCopy() {
    TRuntimeClass* rtClass = GetRuntimeClass();
    if (!QVASSERT(rtClass != nullptr)) return nullptr;
    TObject* made = rtClass->CreateObject();
    auto* copy = dynamic_cast<TRepLabelRef*>(made);
    if (!QVASSERT(copy != nullptr)) {
        delete made;
        return nullptr;
    }
    copy->bitwiseCopy(this);
    return copy;
}

// A source that is a label reference is copied whole; for other version properties the label
// members here keep their values.
void TRepLabelRef::bitwiseCopy(const TRepVersionProps* source) {
    if (!QVASSERT(source != nullptr && source != this)) return;
    if (const auto* ref = dynamic_cast<const TRepLabelRef*>(source))
        *this = *ref;
    else
        TRepVersionProps::operator=(*source);
}

// Leaves the label id, name and apply data alone, so they can be set before or after this call.
void TRepLabelRef::initializeBaseDataMembers(const TRepVersionProps* props) {
    if (!QVASSERT(props != nullptr)) return;
    m_subjectId = props->getSubjectId();
    m_objectId = props->getObjectId();
    m_objectType = props->getObjectType();
    m_userId = props->getUserId();
    m_versionNumber = props->getVersionNumber();
    m_subtype = props->getSubtype();
    m_isShortcut = props->isShortcut();
    m_lastSaved = props->getLastSaved();
    // The qualified call reads the version's own comments even if props is itself a label
    // reference, whose getComments gives the apply comments instead.
    m_comments = props->TRepVersionProps::getComments();
    m_hostName = props->getHostName();
    m_subjectName = props->getSubjectName();
    m_objectName = props->getObjectName();
    m_groupName = props->getGroupName();
    clearLabelRefs();
}

void TRepLabelRef::copyLabelRefsList(const RWTPtrOrderedVector<TRepLabelRef>* source,
                                     RWTPtrOrderedVector<TRepLabelRef>* target) {
    if (!QVASSERT(source != nullptr && target != nullptr)) return;
    if (source == target) return;  // emptying the target would lose the source
    target->clearAndDestroy();
    for (TRepLabelRef* ref : *source) {
        if (!QVASSERT(ref != nullptr)) continue;
        // The copy arrives as the base type. If it is not a label reference it is deleted below
        // instead of being lost.
        TRepVersionProps* made = ref->createDeepCopy();
        auto* copy = dynamic_cast<TRepLabelRef*>(made);
        if (QVASSERT(copy != nullptr))
            target->append(copy);
        else
            delete made;
    }
}

// ---- TRepApplyStatus ----

// The composed message is rebuilt by whoever shows the status; it does not travel.
const QvField<TRepApplyStatus> TRepApplyStatus::s_fields[] = {
    {1, &TRepApplyStatus::m_statusKind},
    {2, &TRepApplyStatus::m_statusKey1},
    {3, &TRepApplyStatus::m_statusKey2},
    {4, &TRepApplyStatus::m_statusText},
};

void TRepApplyStatus::serialize(QvArchive& ar) const {
    TRepFatVersionProps::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepApplyStatus::deserialize(QvArchive& ar, TObject* parent) {
    TRepFatVersionProps::deserialize(ar, parent);
    qvReadBlock(ar, *this, s_fields);
}

// The status kind and text are not compared: two statuses with the same keys on the same object
// version are equal even when they report different failures.
int TRepApplyStatus::operator==(const TRepApplyStatus& other) const {
    return m_statusKey1 == other.m_statusKey1 && m_statusKey2 == other.m_statusKey2 &&
           m_subjectId == other.m_subjectId && m_objectType == other.m_objectType &&
           m_objectId == other.m_objectId && m_versionNumber == other.m_versionNumber;
}

// Uses the same six members as operator==, so sorting and equality agree.
int TRepApplyStatus::operator<(const TRepApplyStatus& other) const {
    if (m_statusKey1 != other.m_statusKey1) return m_statusKey1 < other.m_statusKey1;
    if (m_statusKey2 != other.m_statusKey2) return m_statusKey2 < other.m_statusKey2;
    if (m_objectType != other.m_objectType) return m_objectType < other.m_objectType;
    if (m_objectId != other.m_objectId) return m_objectId < other.m_objectId;
    if (m_subjectId != other.m_subjectId) return m_subjectId < other.m_subjectId;
    return m_versionNumber < other.m_versionNumber;
}

// Assigns through the base classes' operators, because the assignment of this class would
// overwrite the status members too. Passing the status itself does nothing and is not reported as
// an error.
void TRepApplyStatus::copyVersionProps(const TRepVersionProps* props) {
    if (!QVASSERT(props != nullptr) || props == this) return;
    if (const auto* fat = dynamic_cast<const TRepFatVersionProps*>(props))
        TRepFatVersionProps::operator=(*fat);
    else
        TRepVersionProps::operator=(*props);
}
