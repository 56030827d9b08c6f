/*
 * Implements a task record: its fields, its attribute tree, and how it is stored, copied,
 * reverted, checked for its name, moved through XML and compared. A task owns its tree, shortcut,
 * version properties and cache id. With a shortcut attached, version data asked for with own 0
 * comes from the shortcut, and storing writes the shortcut record instead of the task. Ids are
 * drawn by assignIds before a store. Mind the two return styles: stores, assignIds and revert give
 * 0 for success, while copying, setIds and the name checks give 1.
 */
#include "reposit/workflows/treptask.h"

#include <memory>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/trepcache.h"
#include "reposit/export/trevmgr.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/twflvar.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlkinds.h"
#include "reposit/xml/xmlvocab.h"

QV_IMPLEMENT_SERIAL(TRepTask, TExtensibleObject, 503)

namespace {

// The import machinery turns error display on and hands out the target cache through these.
const QvXmlKindOpsRegistration s_treptaskXmlOps(QV_RUNTIME_CLASS(TRepTask), [] {
    TXmlKindOps ops;
    ops.enableErrorDisplay = [](TRepositObject* o, int enable) {
        static_cast<TRepTask*>(o)->enableErrorDisplay(enable);
    };
    ops.setCacheManager = [](TRepositObject* o, TCacheManager* cache) {
        static_cast<TRepTask*>(o)->setCacheManager(cache);
    };
    return ops;
}());

// Store messages: success and failure of the task record and of a shortcut record.
struct TreptaskStoreMessages {
    int okPlain, failPlain, okShortcut, failShortcut;
};
// logStore picks one of the four by two questions: does the task carry a shortcut, and was the
// result 0. A shortcut inserted successfully is thus reported with 12663, a failed plain insert
// with 22206.
constexpr TreptaskStoreMessages kTreptaskInsertMessages{22203, 22206, 12663, 12614};
constexpr TreptaskStoreMessages kTreptaskUpdateMessages{22204, 22207, 12664, 12618};
constexpr TreptaskStoreMessages kTreptaskDeleteMessages{22205, 22208, 12662, 12612};

// Codes handed to the revert manager.
enum : unsigned {
    kTreptaskRevertReplaceFailed = 103,
    kTreptaskRevertGone = 121,
    kTreptaskRevertFetchFailed = 122,
    kTreptaskRevertNameUsed = 123,
    kTreptaskRevertNotInGraph = 126,
    kTreptaskRevertNoLongerReusable = 130,
    kTreptaskRevertNowNew = 131,
    kTreptaskRevertNew = 137,
    kTreptaskRevertNowNewTemporary = 141,
};
// This bit makes revert look the task up in the manager's dependency graph instead of asking the
// repository whether it still exists.
constexpr uint32_t kTreptaskRevertFollowGraph = 0x2;
// This bit mutes the reports about a task that is gone from the repository; the other failures of
// a revert are reported regardless.
constexpr uint32_t kTreptaskRevertSilent = 0x8;

enum : int {
    kTreptaskMsgReservedWord = 32502,
    kTreptaskMsgDuplicate = 32503,
    kTreptaskMsgDuplicateDeleted = 32506,
    kTreptaskMsgDuplicateRenamed = 32507,
};
constexpr uint32_t kTaskNameKind = 82;
constexpr uint32_t kIdKindTask = 42;
// setIds picks between these two by the sign of the task's id.
constexpr uint32_t kShortcutTemporary = 2;
constexpr uint32_t kShortcutStored = 1;

// The placeholders take the task id, the folder id and the user id, in that order. Sorting by the
// second column, IS_VISIBLE, in descending order puts a row with value 2, which must be checked
// out by that user, ahead of the row with value 1.
constexpr const QvUChar* kTreptaskLastSavedQuery =
    u"SELECT B.LAST_SAVED, B.IS_VISIBLE, B.IS_INVALIDATED FROM  OPB_TASK B WHERE B.TASK_ID = %d AND "
    u"B.SUBJECT_ID = %d "
    u"AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = %d)) ORDER BY 2 DESC ";

}  // namespace

// ---- the owned tree of other holders ----

TOwnedAttrTree::TOwnedAttrTree(const TOwnedAttrTree& other)
    : m_root(other.m_root != nullptr ? other.m_root->copy() : nullptr) {}

TOwnedAttrTree& TOwnedAttrTree::operator=(const TOwnedAttrTree& other) {
    // The copy is made before reset deletes the old tree, and an empty source empties this holder
    // too.
    if (this != &other) reset(other.m_root != nullptr ? other.m_root->copy() : nullptr);
    return *this;
}

TOwnedAttrTree::~TOwnedAttrTree() {
    delete m_root;
}

void TOwnedAttrTree::reset(TRepObjectAttr* root) {
    // Handing in the tree already held must do nothing; otherwise it would be deleted and then
    // kept as a dangling pointer.
    if (root == m_root) return;
    delete m_root;
    m_root = root;
}

// ---- archive ----

// The fields in the order written: the three reads of the version block come out 19, 18, 17.
const QvField<TRepTask> TRepTask::s_fields[] = {
    {1, &TRepTask::m_taskId},
    {2, &TRepTask::m_name},
    {3, &TRepTask::m_taskType},
    {4, &TRepTask::m_description},
    {5, &TRepTask::m_subjectId},
    {6, &TRepTask::m_createInfo},
    {7, &TRepTask::m_reservedWord},
    {8, &TRepTask::m_enabled},
    {9, &TRepTask::m_isValid},
    qvField<&TRepTask::m_shortcut>(10, qvIfNotEmpty),
    qvField<&TRepTask::m_attributes>(11, qvIfNotEmpty),
    {12, &TRepTask::m_partOfShortcut},
    {13, &TRepTask::m_invalidMarkA},
    {14, &TRepTask::m_invalidMarkB},
    {15, &TRepTask::m_reusable, qvAsUInt},
    {16, &TRepTask::m_versionNumber},
    {19, &TRepTask::m_versionStatus},
    {18, &TRepTask::m_isVisible},
    {17, &TRepTask::m_utcLastSaved},
    {20, &TRepTask::m_utcRefTime},
    {24, &TRepTask::m_parentRefTime},
    {22, &TRepTask::m_parentId},
    {23, &TRepTask::m_parentVersion},
    qvField<&TRepTask::m_versionProps>(21, qvIfNotEmpty),
};

// The base class writes its part first, and deserialize has to read in the same order.
void TRepTask::serialize(QvArchive& ar) const {
    TExtensibleObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepTask::deserialize(QvArchive& ar, TObject* parent) {
    TExtensibleObject::deserialize(ar, parent);
    QVASSERT(ar.isLoading());
    // The repository pointer is not among the archived fields. It comes from the archive's
    // context, and without a context it keeps its present value.
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

// ---- construction ----

TRepTask::TRepTask() {
    // The properties exist before reset runs, so reset clears them as well. The other constructor
    // calls reset first, which is why reset tests the pointer for null.
    m_versionProps = new TRepVersionProps;
    TRepTask::reset();
}

TRepTask::TRepTask(const QvUString& name, uint32_t taskId, uint32_t taskType, uint32_t reusable) {
    TRepTask::reset();
    m_name = name;
    m_taskId = taskId;
    m_taskType = taskType;
    // Any non-zero argument is stored as 1, which lets isIdentical compare the flags of two tasks
    // directly.
    m_reusable = reusable != 0 ? 1 : 0;
    m_versionProps = new TRepVersionProps;
}

TRepTask::~TRepTask() {
    // These four objects belong to the task alone, so copies of a task must duplicate them and not
    // share the pointers.
    delete m_shortcut;
    delete m_attributes;
    delete m_versionProps;
    delete m_cacheId;
}

// Returns the fields to those of an empty task that is enabled, valid and visible. The version
// properties object is kept and cleared in place, while the cache id is deleted, so that
// setRepCacheId can set a new one. The name and the description are left as they are.
void TRepTask::reset() {
    m_taskType = m_taskId = m_subjectId = m_createInfo = m_reservedWord = 0;
    m_partOfShortcut = m_invalidMarkA = m_invalidMarkB = m_reusable = 0;
    // What reset drops it frees: nothing else holds the task's shortcut or tree.
    setShortcutObject(nullptr);
    setAttributeRoot(nullptr);
    m_enabled = m_isValid = 1;
    m_versionNumber = m_utcLastSaved = m_versionStatus = m_utcRefTime = m_parentRefTime = 0;
    m_parentId = m_parentVersion = 0;
    m_isVisible = 1;
    m_displayErrors = 0;
    m_preSaveMarker = 0;
    if (m_versionProps != nullptr) m_versionProps->reset();
    m_errorText.clear();
    QVASSERT(m_raCached == 0);
    delete m_cacheId;
    m_cacheId = nullptr;
    m_raCached = 0;
}

// Takes ownership of the shortcut and deletes the one held before, so a pointer obtained earlier
// from this task is dead after the call. Null simply removes the shortcut.
void TRepTask::setShortcutObject(TRepShortCut* shortcut) {
    if (shortcut == m_shortcut) return;
    delete m_shortcut;
    m_shortcut = shortcut;
}

void TRepTask::removeShortcut() {
    setShortcutObject(nullptr);
}

void TRepTask::setAttributeRoot(TRepObjectAttr* root) {
    if (root == m_attributes) return;
    delete m_attributes;
    m_attributes = root;
}

void TRepTask::setVersionProps(TRepVersionProps* props) {
    // Null is accepted and leaves the task without properties, so code that uses them tests the
    // pointer first.
    if (props == m_versionProps) return;
    delete m_versionProps;
    m_versionProps = props;
}

void TRepTask::setIsValidFlag(int valid) {
    // Setting the value already held does not mark the task as modified, so it causes no needless
    // save.
    if (valid == m_isValid) return;
    m_isValid = valid;
    setModified(1);
}

void TRepTask::setTaskName(const QvUString& name) {
    m_name = name;
    // The version properties hold a name of their own, which has to follow the task's.
    if (m_versionProps != nullptr) m_versionProps->setObjectName(name);
}

// ---- identity ----

uint32_t TRepTask::getSubjectId(int own) const {
    // For a task in folder 5 whose shortcut reports folder 9, own 0 gives 9 and own 1 gives 5. The
    // 1 passed on asks the shortcut for its own value.
    return m_shortcut != nullptr && own == 0 ? m_shortcut->getSubjectId(1) : m_subjectId;
}

QvUString TRepTask::getObjectTypeName() const {
    return QvUString(u"Task");
}

QvUString TRepTask::getTaskTypeName() const {
    if (!QVASSERT(m_repository != nullptr && m_taskType != 0)) return QvUString();
    const TRepObjectType* type = m_repository->getObjectType(m_taskType);
    // A type the repository does not know gives an empty name, without an assertion.
    return type != nullptr ? type->getObjectName() : QvUString();
}

int TRepTask::operator==(const TRepositObject& other) const {
    // Id and type decide alone: two copies of one task are equal even when their names, versions
    // or repositories differ.
    return other.getObjectId() == getObjectId() && other.getObjectType() == getObjectType() ? 1 : 0;
}

int TRepTask::operator<(const TRepositObject& other) const {
    // Type comes before id, so type 1 with id 9 sorts ahead of type 2 with id 3. Two tasks of
    // which neither is less than the other are those operator== calls equal.
    if (getObjectType() != other.getObjectType()) return getObjectType() < other.getObjectType() ? 1 : 0;
    return getObjectId() < other.getObjectId() ? 1 : 0;
}

int TRepTask::isIdentical(TRepositObject* other, int& sameKind) {
    auto* task = dynamic_cast<TRepTask*>(other);
    if (!QVASSERT(task != nullptr)) return 0;
    // sameKind is filled in before the names are compared, so the caller can rely on it even when
    // the answer is 0. It stays unset when other is no task.
    sameKind = task->m_taskType == m_taskType && task->m_reusable == m_reusable ? 1 : 0;
    if (!m_name.equalsIgnoreCase(task->m_name) || !m_description.equalsIgnoreCase(task->m_description))
        return 0;
    if (TRepObjectAttr::areAttributesIdentical(m_attributes, task->m_attributes) == 0) return 0;
    // A result of 1 thus needs equal text, ignoring case, equal attributes and the same kind.
    return sameKind;
}

// ---- attributes ----

int TRepTask::validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUChar*, uint32_t, const QvUChar*) {
    // The plain task accepts any attribute values; 1 stands for valid.
    return 1;
}

int TRepTask::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                              TRepObjectAttr* root) {
    // root is a local copy here, so the fallback to the task's own tree that attributeToChange may
    // write into it does not reach the caller.
    attribute = attributeToChange(value, attribute, attributeId, root);
    if (attribute == nullptr) return -1;
    attribute->setValue(QvUString(value));
    return 0;
}

void TRepTask::setAttributes() {
    if (!QVASSERT(m_repository != nullptr && m_taskType != 0)) return;
    const TRepObjectType* type = m_repository->getObjectType(m_taskType);
    // A tree must not be there yet: assigning over one would leak it.
    if (!QVASSERT(type != nullptr) || !QVASSERT(m_attributes == nullptr)) return;
    // The task gets its own copy of the type's attributes, so that changing a value does not alter
    // the definition other tasks start from.
    m_attributes = type->copy();
}

int TRepTask::initNewTask() {
    setNew(1);
    QVASSERT(m_repository != nullptr);
    setAttributes();
    return 1;
}

int TRepTask::validateObj(TRepObjectAttr* attribute, zostream* log, QvUString* error, const QvUChar* name,
                          int) {
    // The meaning flips here: validateAtts answers 1 for valid, whereas this method answers 0.
    return validateAtts(attribute, log, error, name, 0, nullptr) == 1 ? 0 : 1;
}

// Walks two trees of the same shape in step and carries values from source to target where the
// target has none of its own to protect. It stops with 0 at the first pair with different ids, and
// what was merged up to then stays merged.
int TRepTask::mergeAttributes(TRepObjectAttr* source, TRepObjectAttr* target, uint32_t flags) {
    if (source == nullptr || target == nullptr) {
        QVASSERT(source == nullptr && target == nullptr);
        return 1;
    }
    // Siblings are walked in a loop and children recursed into, so a long chain costs no depth.
    for (; source != nullptr && target != nullptr; source = source->getNext(), target = target->getNext()) {
        if (source->getAttrId() != target->getAttrId()) return 0;
        QVASSERT(source->getObjectTypeOfAttr() == target->getObjectTypeOfAttr() &&
                 source->getSiblingId() == target->getSiblingId() &&
                 source->getChildId() == target->getChildId() &&
                 source->getAttrType() == target->getAttrType() &&
                 source->getAttrDataType() == target->getAttrDataType() &&
                 source->getAttrScope() == target->getAttrScope());
        const uint32_t scope = static_cast<uint32_t>(target->getOverrideScope());
        // A target value is kept when it was modified or when its scope has all the bits of flags.
        // With flags 6, a scope of 6 protects the value, while a scope of 2 does not, since 2 & 6
        // is 2. With flags 0 nothing is copied, as no scope can fail the test.
        if (!target->isModified() && (scope & flags) != flags) {
            target->setValue(source->getAttrValue());
            target->setPrevValue(source->getPrevValue());
            target->setOverrideScope(source->getOverrideScope());
        }
        if (source->getChild() != nullptr &&
            mergeAttributes(source->getChild(), target->getChild(), flags) == 0)
            return 0;
        if (source->getNext() == nullptr) break;
    }
    return 1;
}

int TRepTask::hasOverrides(TRepObjectAttr* root, uint32_t flags) {
    for (TRepObjectAttr* node = root; node != nullptr; node = node->getNext()) {
        // One shared bit is enough here, unlike in mergeAttributes, which asks for all of them:
        // with flags 6 a scope of 2 counts as an override.
        if (node->isModified() || (static_cast<uint32_t>(node->getOverrideScope()) & flags) != 0) return 1;
        if (hasOverrides(node->getChild(), flags)) return 1;
    }
    return 0;
}

// ---- defaults ----

int TRepTask::deepFetch(unsigned) {
    return 0;
}

int TRepTask::updateObject(const TUpdateObjectContext*) {
    return 0;
}

void TRepTask::updateLastSavedTime(const QvUString& lastSaved) {
    // Going through setLastSaved keeps the copy in the version properties in step.
    setLastSaved(lastSaved);
}

uint32_t TRepTask::getChildMaxLastSaved(uint32_t time) const {
    // A time handed in wins. Without one, a task whose visibility is 1 gives 0, and any other
    // gives its reference time, both read from the shortcut if there is one.
    if (time != 0) return time;
    return getIsVisible(0) == 1 ? 0 : getUTCRefTime(0);
}

void TRepTask::propagateParentID(uint32_t, uint32_t, int) {}

void TRepTask::propagateRefTime(uint32_t) {}

// ---- version data ----

void TRepTask::setVersionNumber(uint32_t version, int own) {
    // The rule for all the version accessors below: own non-zero, or no shortcut, means this
    // task's field; otherwise the call goes to the shortcut, with own set to 1 so that it ends
    // there. For a task at version 3 with a shortcut at 7, getVersionNumber(0) gives 7 and
    // getVersionNumber(1) gives 3.
    if (m_shortcut == nullptr || own) {
        m_versionNumber = version;
        // The version properties carry the number too, so both places are written together.
        if (m_versionProps != nullptr) m_versionProps->setVersionNumber(version);
    } else {
        m_shortcut->setVersionNumber(version, 1);
    }
}
uint32_t TRepTask::getVersionNumber(int own) const {
    return m_shortcut == nullptr || own ? m_versionNumber : m_shortcut->getVersionNumber(1);
}
uint32_t TRepTask::getIsVisible(int own) const {
    return m_shortcut == nullptr || own ? m_isVisible : m_shortcut->getIsVisible(1);
}
void TRepTask::setIsVisible(uint32_t visible, int own) {
    if (m_shortcut == nullptr || own)
        m_isVisible = visible;
    else
        m_shortcut->setIsVisible(visible, 1);
}
uint32_t TRepTask::getVersionStatus(int own) const {
    return m_shortcut == nullptr || own ? m_versionStatus : m_shortcut->getVersionStatus(1);
}
void TRepTask::setVersionStatus(uint32_t status, int own) {
    if (m_shortcut == nullptr || own)
        m_versionStatus = status;
    else
        m_shortcut->setVersionStatus(status, 1);
}
void TRepTask::setUTCLastSavedTime(uint32_t time, int own) {
    if (m_shortcut == nullptr || own)
        m_utcLastSaved = time;
    else
        m_shortcut->setUTCLastSavedTime(time, 1);
}
uint32_t TRepTask::getUTCLastSavedTime(int own) const {
    return m_shortcut == nullptr || own ? m_utcLastSaved : m_shortcut->getUTCLastSavedTime(1);
}
TRepVersionProps* TRepTask::getVersionProps(int own) const {
    // The object stays owned by the task or by its shortcut; the caller must not delete it, and
    // setVersionProps makes the pointer stale.
    return m_shortcut == nullptr || own ? m_versionProps : m_shortcut->getVersionProps(1);
}
void TRepTask::setUTCRefTime(uint32_t time, int own) {
    if (m_shortcut == nullptr || own)
        m_utcRefTime = time;
    else
        m_shortcut->setUTCRefTime(time, 1);
}
uint32_t TRepTask::getUTCRefTime(int own) const {
    return m_shortcut == nullptr || own ? m_utcRefTime : m_shortcut->getUTCRefTime(1);
}
void TRepTask::setLastSaved(const QvUString& lastSaved) {
    TExtensibleObject::setLastSaved(lastSaved);
    // The time is held in two places, the base object and the version properties, and both must
    // agree. A shortcut's own time is not touched.
    if (m_versionProps != nullptr) m_versionProps->setLastSaved(lastSaved);
}

// ---- agent cache ----

void TRepTask::setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) {
    // The first id stays: later calls change nothing until reset has dropped it.
    if (m_cacheId != nullptr) return;
    if (!QVASSERT(cache != nullptr)) return;
    // A given id is copied, so the caller keeps its own. Without one, the id is built from the
    // task, with folder and version read through the shortcut if there is one.
    m_cacheId = id != nullptr ? new TRepCacheId(*id)
                              : new TRepCacheId(m_taskId, getSubjectId(0), m_taskType, 0, getVersionNumber(0),
                                                0, 0, nullptr);
    m_cacheId->setRepCache(cache);
}

// ---- persistence ----

void TRepTask::logStore(zostream* log, int result, int okPlain, int failPlain, int okShortcut,
                        int failShortcut) const {
    if (log == nullptr) return;
    // The shortcut messages are formatted with the name alone, the plain ones with type name and
    // name. The two sets cannot be swapped, because the arguments have to match the placeholders
    // in the text.
    if (m_shortcut != nullptr) {
        *log << QvUString::format(qvGetMsg(result == 0 ? okShortcut : failShortcut).c_str(), m_name.c_str());
    } else {
        const QvUString typeName = getTaskTypeName();
        *log << QvUString::format(qvGetMsg(result == 0 ? okPlain : failPlain).c_str(), typeName.c_str(),
                                  m_name.c_str());
    }
}

int TRepTask::saveShortcut(int update) {
    // The record carries the task's name and description for the call only.
    const QvUString ownName = m_shortcut->m_name, ownComments = m_shortcut->m_comments;
    // Needs both a shortcut and a repository; insertRep and updateRep have checked them. The
    // borrowed texts are put back whatever the result, but the sub type set below stays on the
    // record.
    m_shortcut->m_name = m_name;
    m_shortcut->m_comments = m_description;
    m_shortcut->m_objectSubType = m_taskType;
    const int result = update ? m_repository->updateShortCut(m_shortcut, 0, 0)
                              : m_repository->insertShortCut(m_shortcut, 0, 0);
    m_shortcut->m_name = ownName;
    m_shortcut->m_comments = ownComments;
    return result;
}

// Gives the reason why the task must not be stored, or an empty text when nothing stands against
// it. A shortcut, or a task that is not a workflow, has nothing to check. The checks stop at the
// first reason found.
QvUString TRepTask::storeRefusal() const {
    if (m_shortcut != nullptr) return {};
    const auto* flow = dynamic_cast<const TWorkflow*>(this);
    if (flow == nullptr) return {};
    const QvUString self = getObjectTypeName() + u" " + m_name;
    // The workflow's own tasks are stored with it; reusable ones are stored on their own.
    for (const TRepTask* task : flow->getTasks()) {
        if (task == nullptr || task->isReusable() != 0 || task->isDeleted()) continue;
        if (task->getTaskId() == 0)
            return self + u": its " + task->getObjectTypeName() + u" task " + task->getName() +
                   u" has no id: its ids are drawn (assignIds) before it is stored";
        // A contained task may hold tasks of its own, so the check goes down level by level, and
        // each level puts its own name in front of the reason.
        const QvUString why = task->storeRefusal();
        if (!why.isEmpty()) return self + u": " + why;
    }
    // A deleted instance needs no id, so it is passed over like the deleted tasks above.
    for (const TTaskInstance* instance : flow->getTaskInstances())
        if (instance != nullptr && !instance->isDeleted() && instance->getObjectId() == 0)
            return self + u": its instance " + instance->getObjectName() + u" has no id";
    // A scheduler of the workflow's own is stored with it; a reusable one refuses its own store.
    if (flow->m_scheduler != nullptr && flow->m_scheduler->isReusable() == 0) {
        const QvUString why = flow->m_scheduler->storeRefusal();
        if (!why.isEmpty()) return self + u": its " + why;
    }
    for (const TWorkflowVariable* variable : flow->getVariables())
        if (variable != nullptr && !variable->isDeleted() && !variable->hasWritableDataType())
            return self + u": its variable " + variable->getDispName() +
                   QvUString::format(u" has no data type the export can write (%u)", variable->m_dataType);
    return {};
}

int TRepTask::refuseStore(zostream* log, int failMessage) {
    const QvUString why = storeRefusal();
    if (why.isEmpty()) return 0;
    // The reason is left as the repository's error, so a caller without a log can still find it.
    m_repository->setError(why);
    if (log != nullptr) *log << why << endl;
    // The zeros are not looked up: a refusal implies that there is no shortcut, and -1 selects the
    // failure message.
    logStore(log, -1, 0, failMessage, 0, 0);
    return -1;
}

int TRepTask::insertRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    // Validation is run for what it writes to the log; its answer does not stop the insert. The
    // refusal check below does, and it comes before anything is sent to the repository.
    validateObj(nullptr, log, nullptr, nullptr, 1);
    if (refuseStore(log, kTreptaskInsertMessages.failPlain) != 0) return -1;
    // With a shortcut attached, its record alone is inserted, and the task's own fields beyond
    // name, description and type do not go out.
    const int result = m_shortcut != nullptr ? saveShortcut(0) : m_repository->insertTask(this, 0, 0);
    const TreptaskStoreMessages& m = kTreptaskInsertMessages;
    logStore(log, result, m.okPlain, m.failPlain, m.okShortcut, m.failShortcut);
    return result;
}

int TRepTask::updateRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    validateObj(nullptr, log, nullptr, nullptr, 1);
    if (refuseStore(log, kTreptaskUpdateMessages.failPlain) != 0) return -1;
    int result = 0;
    if (m_shortcut != nullptr) {
        result = saveShortcut(1);
    } else {
        result = m_repository->updateTask(this);
        // What was saved is now the reference the next change is checked against.
        if (result == 0 && m_attributes != nullptr) {
            // flattenTree hands over a list covering the tree, and the unique_ptr frees that list
            // on the way out.
            std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> all(m_attributes->flattenTree());
            if (all != nullptr)
                for (TRepObjectAttr* attr : *all) attr->setPrevValue(attr->getAttrValue());
        }
    }
    const TreptaskStoreMessages& m = kTreptaskUpdateMessages;
    logStore(log, result, m.okPlain, m.failPlain, m.okShortcut, m.failShortcut);
    return result;
}

int TRepTask::deleteRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    (void)TExtensibleObject::deleteRep(nullptr);
    // A delete asks for no refusal reason, since a task with missing ids inside may still be
    // removed.
    const int result = m_shortcut != nullptr ? m_repository->deleteShortCut(m_shortcut, 0)
                                             : m_repository->deleteTask(this, 0);
    const TreptaskStoreMessages& m = kTreptaskDeleteMessages;
    logStore(log, result, m.okPlain, m.failPlain, m.okShortcut, m.failShortcut);
    return result;
}

// Builds the text of the query without running it, and returns 0 in every case. An id of
// 4294967290, for instance, goes out as -6.
int TRepTask::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) {
    // The ids go out as signed numbers: an id shifted from a global repository reads negative.
    query = QvUString::format(kTreptaskLastSavedQuery, static_cast<int>(id.objectId),
                              static_cast<int>(id.subjectId), static_cast<int>(userId));
    return 0;
}

// ---- ids ----

int TRepTask::assignIds(TCacheManager* cache) {
    // Works in a fixed order: folder, task id, version, version properties, and the shortcut's ids
    // last. An id or version already present is kept, so a second call draws nothing new for them.
    // On a failed draw the folder set here remains.
    if (!QVASSERT(m_repository != nullptr)) return -1;
    if (m_shortcut != nullptr) {
        if (TRepositoryBase* repository = m_shortcut->getRepository(); QVASSERT(repository != nullptr))
            m_shortcut->m_subjectId = repository->getProjId();
    } else {
        m_subjectId = m_repository->getProjId();
    }
    if (m_taskId == 0) {
        // A shortcut task is expected to bring its id along, because the id refers to an existing
        // task and must not be drawn anew.
        QVASSERT(m_shortcut == nullptr);
        unsigned id = 0;
        // With a cache at hand the number comes from the cache, otherwise from the repository;
        // both draw a single value from the same named sequence.
        const int result = cache != nullptr ? cache->getNextSequence("TASKSEQ", &id, 1)
                                            : m_repository->getNextSequence("TASKSEQ", &id, 1);
        if (result != 0) return -1;
        m_taskId = id;
        // A saved root object not marked new would look fetched: the save refuses it.
        if (!isNew() && isReusable()) setUnstoredOwnId(1);
    }
    if (m_versionNumber == 0) setVersionNumber(1, 0);
    // This must follow the lines above, so that the properties are brought in line with the final
    // id and version.
    fixVersionProps();
    QVASSERT(m_versionProps != nullptr);
    if (m_shortcut != nullptr && m_shortcut->assignIds(cache) != 0) return -1;
    return 0;
}

int TRepTask::countIds(TRepositObject* other, TDeepCopy* copier, int, int addShift, int removeShift) {
    if (!QVASSERT(copier != nullptr)) return 0;
    if (other != nullptr) {
        auto* task = dynamic_cast<TRepTask*>(other);
        if (!QVASSERT(task != nullptr)) return 0;
        // Registers the other task's id together with this one's, so the copier knows the pair.
        // Without a counterpart, below, 0 is registered in its place. setIds later asks the copier
        // for the new id under the same kind.
        copier->addIds(kIdKindTask, task->m_taskId, m_taskId, addShift, removeShift);
    } else {
        copier->addIds(kIdKindTask, m_taskId, 0, addShift, removeShift);
    }
    return 1;
}

int TRepTask::setIds(TDeepCopy* copier, uint32_t) {
    if (!QVASSERT(copier != nullptr && m_repository != nullptr)) return 0;
    // A task that was reused, replaced or appended already has its final ids, and remapping them
    // would point it at a different object.
    if (copier->isReusedOrReplacedObject(this) || copier->isAppendedObject(this)) return 1;
    m_taskId = copier->getNewObjectId(kIdKindTask, m_taskId);
    if (m_shortcut != nullptr) {
        if (TRepositoryBase* repository = m_shortcut->getRepository(); QVASSERT(repository != nullptr))
            m_shortcut->m_subjectId = repository->getProjId();
        // The shortcut record and the task must carry the same id, so the new one is written to
        // both.
        m_shortcut->m_objectId = m_taskId;
        // Read as a signed number, an id such as 4294967290 is -6 and gives kShortcutTemporary,
        // while 17 gives kShortcutStored.
        m_shortcut->m_referenceType =
            static_cast<int32_t>(m_taskId) < 0 ? kShortcutTemporary : kShortcutStored;
    } else if (TRepositoryBase* target = copier->getTargetReposit()) {
        m_subjectId = target->getProjId();
    }
    if (m_versionProps != nullptr) {
        fixVersionProps();
        // The copy is credited to the user of this task's repository, not to the user of the
        // source. Without a user the properties keep what they had.
        if (TRepUser* user = m_repository->getUser()) {
            m_versionProps->setUserId(user->getObjectId());
            m_versionProps->setUserName(user->getUserName());
        }
    }
    return 1;
}

void TRepTask::setShortSkirtsIds() {
    // An id whose top bit is set already reads negative and is left alone, so a shift that led to
    // such an id is not applied twice. An id of 0 means none was drawn and stays 0.
    if (static_cast<int32_t>(m_taskId) < 0) return;
    if (m_taskId != 0) m_taskId += kShortcutIdBase;
    if (m_shortcut != nullptr) m_shortcut->m_objectId = m_taskId;
}

void TRepTask::changeReposit(TRepositoryBase* repository) {
    TExtensibleObject::changeReposit(repository);
    // The shortcut keeps a repository pointer of its own, which assignIds and setIds read; left
    // behind, it would supply the wrong folder.
    if (m_shortcut != nullptr) m_shortcut->changeReposit(repository);
}

// ---- names ----

int TRepTask::checkTaskName(const QvUString& name, int checkDuplicates, TCacheManager* cache) {
    // Runs three checks, from form to reserved words to duplicates, and stops at the first that
    // fails, with its reason as the error text. Without a cache the duplicate check is skipped,
    // even if asked for, and the name passes.
    QvUString reason;
    if (checkGeneralName(name, kTaskNameKind, reason, -1, nullptr, 0) == 0) {
        setError(reason, 0);
        return 0;
    }
    if (checkReservedWord(name) == 0) return 0;
    if (checkDuplicates && cache != nullptr) return checkDuplicateTaskName(name, cache);
    return 1;
}

int TRepTask::canChangeTaskName(const QvUString& name, int checkDuplicates, TCacheManager* cache) {
    // An old message must not survive into this check, or the caller could take it for the outcome
    // of the new name.
    clearError();
    return checkTaskName(name, checkDuplicates, cache);
}

int TRepTask::checkReservedWord(const QvUString& name) {
    clearError();
    // The kind makes the test apply to task names. On success the error text is left empty,
    // because it was cleared just above.
    if (isReservedWord(name, kTaskNameKind) == 0) return 1;
    setError(QvUString::format(qvGetMsg(kTreptaskMsgReservedWord).c_str(), name.toUpper().c_str()), 0);
    return 0;
}

int TRepTask::getTaskId(const QvUString& name, TCacheManager* cache, uint32_t& id, uint32_t& version,
                        uint32_t& extra, QvUString* foundName) {
    // The results are zeroed first, so that after a failure the caller does not read leftovers.
    // The search is limited to this task's own type, so a task of another type may bear the same
    // name.
    id = version = extra = 0;
    if (foundName != nullptr) foundName->clear();
    if (!QVASSERT(cache != nullptr)) return -1;
    return cache->getTaskId(name, getTaskType(), id, version, extra, foundName, 0);
}

int TRepTask::checkDuplicateTaskName(const QvUString& name, TCacheManager* cache) {
    uint32_t id = 0, version = 0, extra = 0;
    QvUString foundName;
    // A failed lookup is answered like a name that is taken, as nothing shows that the name is
    // free. No error text is set for it here.
    if (getTaskId(name, cache, id, version, extra, &foundName) != 0) return 0;
    // An id of 0 means nobody uses the name. Finding the task itself is no conflict, so a change
    // of case in its own name passes.
    if (id == 0 || id == m_taskId) return 1;
    // The other task is fetched just to choose the message. If it cannot be fetched, the general
    // duplicate message is used.
    TRepTask* found = cache->getTask(id, 0, 0, 1, 1, 0, 1);
    const QvUString typeWord = getObjectTypeName();
    if (found != nullptr && found->isDeleted()) {
        setError(QvUString::format(qvGetMsg(kTreptaskMsgDuplicateDeleted).c_str(), typeWord.c_str()), 0);
    } else if (found != nullptr && !found->getName().equalsIgnoreCase(name)) {
        setError(QvUString::format(qvGetMsg(kTreptaskMsgDuplicateRenamed).c_str(), typeWord.c_str(),
                                   found->getName().c_str()),
                 0);
    } else {
        setError(QvUString::format(qvGetMsg(kTreptaskMsgDuplicate).c_str(), typeWord.c_str(), name.c_str()),
                 0);
    }
    return 0;
}

// ---- errors ----

int TRepTask::setError(int messageNumber, int show) {
    return setError(qvGetMsg(messageNumber), show);
}

int TRepTask::setError(const QvUString& text, int show) {
    // The text is kept even when display is off, so callers can pick it up afterwards. With
    // display off, show must be 0, as nobody could answer a shown message.
    m_errorText = text;
    if (m_displayErrors) return displayError(show);
    QVASSERT(show == 0);
    return 0;
}

int TRepTask::refuseAttributeWithoutTree(uint32_t attributeId) {
    const QvUString kind = getObjectTypeName();
    setError(QvUString::format(u"%s %s has no attribute %u to set: the repository defines no attributes "
                               u"for the %s kind",
                               kind.c_str(), m_name.c_str(), attributeId, kind.c_str()),
             0);
    return -1;
}

// Finds the attribute a new value is meant for, or returns null with the error set when the task
// has no tree. root is passed by reference: a null root is replaced by the task's own tree, and
// the caller sees that choice.
TRepObjectAttr* TRepTask::attributeToChange(const QvUChar* value, TRepObjectAttr* attribute,
                                            uint32_t attributeId, TRepObjectAttr*& root) {
    if (!QVASSERT(value != nullptr)) return nullptr;
    if (root == nullptr) root = m_attributes;
    if (root == nullptr) {
        // The null answer is the refusal; its error is set.
        (void)refuseAttributeWithoutTree(attribute != nullptr ? attribute->getAttrId() : attributeId);
        return nullptr;
    }
    // The valid flags of the whole tree are dropped before the change, because a check made with
    // the old value no longer covers the new one.
    root->clearValidFlags();
    if (attribute == nullptr) attribute = root->find(attributeId);
    // An id that is not in the tree trips the assertion and comes back as null, which
    // changeAttribute turns into -1.
    QVASSERT(attribute != nullptr);
    return attribute;
}

int TRepTask::displayError(int show) {
    // Without a text there is nothing to show, and -1 tells that apart from an answer to a
    // message. The text goes out as a bare address, so m_errorText must not change while the call
    // runs.
    if (m_errorText.isEmpty()) return -1;
    return SendRepMessage(eRepMsgBox, show, reinterpret_cast<long>(m_errorText.c_str()),
                          m_repository != nullptr ? m_repository->getMessageContext() : nullptr);
}

// ---- copy ----

void TRepTask::copyPlain(const TRepTask& o) {
    // Copies the fields that are plain values. The tree, the shortcut, the version properties and
    // the cache id are left out on purpose, since sharing their pointers would delete them twice.
    // The repository is not copied either. A new plain field has to be added here, in reset and,
    // if it is archived, in s_fields.
    m_taskId = o.m_taskId;
    m_subjectId = o.m_subjectId;
    m_taskType = o.m_taskType;
    m_reusable = o.m_reusable;
    m_name = o.m_name;
    m_description = o.m_description;
    m_createInfo = o.m_createInfo;
    m_reservedWord = o.m_reservedWord;
    m_enabled = o.m_enabled;
    m_isValid = o.m_isValid;
    m_partOfShortcut = o.m_partOfShortcut;
    m_invalidMarkA = o.m_invalidMarkA;
    m_invalidMarkB = o.m_invalidMarkB;
    m_versionNumber = o.m_versionNumber;
    m_utcLastSaved = o.m_utcLastSaved;
    m_isVisible = o.m_isVisible;
    m_versionStatus = o.m_versionStatus;
    m_utcRefTime = o.m_utcRefTime;
    m_parentRefTime = o.m_parentRefTime;
    m_parentId = o.m_parentId;
    m_parentVersion = o.m_parentVersion;
    m_errorText = o.m_errorText;
    m_displayErrors = o.m_displayErrors;
    m_preSaveMarker = o.m_preSaveMarker;
}

void TRepTask::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TRepTask*>(source);
    // A source of another class, or the task itself, is refused and nothing is copied.
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepositObject::bitwiseCopy(source);
    copyPlain(*other);
}

int TRepTask::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) {
    auto* other = dynamic_cast<TRepTask*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    // The base copy runs bitwiseCopy, which leaves the tree, shortcut and properties alone.
    if (TExtensibleObject::copyObject(source, flags, copier) == 0) return 0;
    if (other->m_versionProps != nullptr) {
        // An existing properties object is filled in place, so pointers to it stay good; a missing
        // one is created as a deep copy. The shortcut below is handled in the same way.
        if (m_versionProps != nullptr)
            m_versionProps->replaceObject(other->m_versionProps);
        else
            m_versionProps = other->m_versionProps->createDeepCopy();
    }
    // The target is expected to be fresh, without a tree. The copy below then becomes the property
    // of this task.
    QVASSERT(m_attributes == nullptr);
    if (other->m_attributes != nullptr) setAttributeRoot(other->m_attributes->copy());
    if (other->m_shortcut != nullptr) {
        if (m_shortcut != nullptr) {
            if (m_shortcut->replaceObject(other->m_shortcut, flags, copier) == 0) return 0;
        } else {
            m_shortcut = dynamic_cast<TRepShortCut*>(other->m_shortcut->createDeepCopy(flags, copier));
        }
    }
    return 1;
}

// Takes over the content of another task of the same type while this one keeps its identity,
// meaning id, folder and parent. Pointers to this task stay good, because it is changed in place.
int TRepTask::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) {
    auto* other = dynamic_cast<TRepTask*>(source);
    if (!QVASSERT(other != nullptr && other != this && other->m_taskType == m_taskType)) return 0;
    // These values are set aside because the base call may overwrite them with those of the
    // source.
    const uint32_t taskId = m_taskId, folderId = m_subjectId, parentId = m_parentId,
                   parentVersion = m_parentVersion;
    const QvUString description = m_description;
    int result = 0;
    {
        // The inner block matters: keep is destroyed at its end, before the saved ids are written
        // back below.
        TRetainVersionInfo keep(this, copier, flags);
        result = TExtensibleObject::replaceObject(source, flags, copier);
    }
    if (result == 0) return 0;
    m_taskId = taskId;
    m_subjectId = folderId;
    m_parentId = parentId;
    m_parentVersion = parentVersion;
    // Bit 0x1 asks for this task's own description to be kept.
    if (flags & 0x1) m_description = description;
    if (TDeepCopyHelper::replaceAttributes(other->m_attributes, m_attributes) == 0) return 0;
    if (other->m_shortcut != nullptr) {
        if (m_shortcut != nullptr) {
            QVASSERT(m_shortcut->replaceObject(other->m_shortcut, flags, copier) != 0);
        } else {
            m_shortcut = dynamic_cast<TRepShortCut*>(other->m_shortcut->createDeepCopy(flags, copier));
            QVASSERT(m_shortcut != nullptr);
        }
    } else {
        // A source without a shortcut turns this task into a plain one as well, so the old
        // shortcut is freed.
        setShortcutObject(nullptr);
    }
    return 1;
}

void TRepTask::changeStatus() {
    TExtensibleObject::changeStatus();
    // The status change covers the invalid marks and the attribute tree too, since both carry
    // state of their own beside the object's.
    m_invalidMarkA = m_invalidMarkB = 0;
    if (m_attributes != nullptr) TRepObjectAttr::changeAttrStatus(m_attributes);
}

// ---- revert ----

int TRepTask::revert(TRevertManager* manager, uint32_t flags) {
    // Brings the task back to its stored state. It first finds out whether that state still
    // exists, then fetches it into a separate object, tests it, and only then overwrites this
    // task. A return of 0 means reverted, and -1 covers every other outcome.
    if (!QVASSERT(manager != nullptr && m_repository != nullptr)) return -1;
    TCacheManager* cache = manager->getCacheManager();
    if (!QVASSERT(cache != nullptr)) return -1;
    const bool useGraph = (flags & kTreptaskRevertFollowGraph) != 0;
    const bool silent = (flags & kTreptaskRevertSilent) != 0;
    // A task reached a second time in the same revert counts as done, which also ends any circular
    // route back to it.
    if (manager->isRevertedObject(this)) return 0;
    if (isNew()) {
        // A task that was not saved has no stored state to return to.
        manager->reportWarning(kTreptaskRevertNew, m_name);
        return -1;
    }
    uint32_t utcLastSaved = 0;
    if (!useGraph) {
        if (m_repository->taskExists(m_taskId, 0, 0) == 0) {
            // Someone else deleted it: it stays, as a task never saved.
            if (!silent) manager->reportError(kTreptaskRevertGone, m_name);
            // Reverting does not depend on the host giving the locks back.
            (void)cache->writeUnlock(this);
            (void)cache->readUnlock(this);
            // Without a stored record, the task must be inserted by the next save and not updated,
            // so it is marked new and modified and loses its saved time. The caller still gets -1,
            // although the task has changed.
            setNew(1);
            setModified(1);
            setLastSaved(QvUString());
            if (!silent)
                manager->reportError(isTemporary() ? kTreptaskRevertNowNewTemporary : kTreptaskRevertNowNew,
                                     m_name);
            return -1;
        }
    } else {
        TDepGraph* graph = manager->getDepGraph();
        // The probe exists to look up the matching graph node and is freed at the end of the
        // block. The last saved time recorded in the graph is then handed to doRevert.
        std::unique_ptr<TDependency> probe(TDependency::createDependencyFromObject(
            this, QV_RUNTIME_CLASS(TRevertDep), m_shortcut != nullptr ? 1 : 0, 1));
        TGraphNode* node = graph != nullptr && probe != nullptr ? graph->findNode(probe.get()) : nullptr;
        auto* recorded = node != nullptr ? dynamic_cast<TDepObject*>(node->getObject()) : nullptr;
        if (recorded == nullptr) {
            manager->reportError(kTreptaskRevertNotInGraph, m_name);
            return -1;
        }
        utcLastSaved = recorded->getUTCLastSaved();
    }
    // doRevert signals failure with 0, the opposite of the fetch below, where 0 is success.
    if (doRevert(manager, 0, utcLastSaved) == 0) return -1;

    TRepositObject* fetched = nullptr;
    const int result = m_repository->fetchTask(m_subjectId, m_taskId, 0, 0, fetched, 1);
    // owned frees the fetched object on every way out, including the error returns; stored is just
    // a typed view of it.
    std::unique_ptr<TRepositObject> owned(fetched);
    auto* stored = dynamic_cast<TRepTask*>(fetched);
    if (result != 0 || stored == nullptr) {
        manager->reportError(kTreptaskRevertFetchFailed, m_name);
        return -1;
    }
    // The name is tested for reusable tasks alone. Someone in this cache may have taken the stored
    // name after this task was renamed, and reverting would then produce a duplicate.
    if (stored->isReusable() && cache->isNameUsed(stored)) {
        manager->reportError(kTreptaskRevertNameUsed, m_name);
        return -1;
    }
    // A reusable task must not turn into a non-reusable one through a revert. The other direction
    // is let through.
    if (isReusable() && !stored->isReusable()) {
        manager->reportError(kTreptaskRevertNoLongerReusable, m_name);
        return -1;
    }
    if (TDeepCopy::replaceObject(stored, this, 0, nullptr, 0) == 0) {
        manager->reportError(kTreptaskRevertReplaceFailed, m_name);
        return -1;
    }
    // The saved time has to be read before the next statement frees stored.
    setLastSaved(stored->getLastSaved());
    owned.reset();
    // The task is recorded as reverted at the very end, so one that failed on the way can be tried
    // again.
    manager->setRevertedObject(this);
    clearStatus();
    setModified(0);
    return 0;
}

// ---- XML ----

namespace {
enum : int {
    kTreptaskElemAttribute = 1,
    kElemTask = 108,
    kTreptaskAttrDescription = 45,
    kTreptaskAttrName = 165,
    kAttrParent = 194,
    kAttrParentType = 197,
    kTreptaskAttrReusable = 238,
    kTreptaskAttrType = 344,
    kTreptaskAttrVersionNumber = 357,
};
enum : int {
    kTreptaskMsgNoIds = 32179,
    kMsgNoName = 32193,
    kTreptaskMsgBadName = 32210,
    kMsgBadType = 32218,
    kTreptaskMsgUnknownChild = 32244,
    kTreptaskMsgDescriptionCut = 32262,
};
// constructUsing turns these types away, although each is a valid type id.
constexpr uint32_t kTypeSession = 68, kTypeWorklet = 70, kTypeWorkflow = 71;
// Every attribute, whatever its override scope.
constexpr int kExportAllAttributes = 1;
}  // namespace

int TRepTask::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr)) return -1;
    // A task never given an id was never stored as itself: its element would carry no version.
    if (m_taskId == 0 && m_shortcut == nullptr) {
        context << getObjectTypeName() + u" " + m_name + u" has no id: its element is not written";
        return -1;
    }
    TXMLNode task = parent->addChild(TElement(*getElementName(kElemTask), nullptr));
    // The caller gets the new element even if writing the attributes fails later on.
    if (newNode != nullptr) *newNode = task;
    task.setAttribute(static_cast<unsigned>(kTreptaskAttrName), m_name);
    task.setAttribute(static_cast<unsigned>(kTreptaskAttrDescription), m_description);
    task.setAttribute(static_cast<unsigned>(kTreptaskAttrType), getTaskTypeName());
    task.setBoolAttribute(static_cast<unsigned>(kTreptaskAttrReusable), m_reusable);
    task.setAttribute(static_cast<unsigned>(kTreptaskAttrVersionNumber), getVersionNumber(0));
    const QvUChar* parentName = parent->getName();
    // A non-reusable task placed directly under a folder has lost the surroundings that would show
    // where it belongs, so the path and type of its parent are written out. Under any other parent
    // the nesting tells this.
    if (!m_reusable && parentName != nullptr &&
        QvUString(parentName).equalsIgnoreCase(QvUString(u"FOLDER"))) {
        const QvUChar* path = context.getNRPath(this);
        QVASSERT(path != nullptr);
        task.setAttribute(static_cast<unsigned>(kAttrParent), QvUString(path));
        const unsigned parentType = context.getNRParentType(this);
        QVASSERT(parentType != 0);
        // The repository of the export comes first, and the task's own is the fallback. If neither
        // knows the type, the attribute is written empty.
        TRepositoryBase* repository = context.getReposit() != nullptr ? context.getReposit() : m_repository;
        const TRepObjectType* type =
            repository != nullptr && parentType != 0 ? repository->getObjectType(parentType) : nullptr;
        task.setAttribute(static_cast<unsigned>(kAttrParentType),
                          type != nullptr ? type->getObjectName().toUpper() : QvUString());
    }
    if (m_attributes != nullptr) {
        // The used marks of an earlier export must go before the tree is written again.
        m_attributes->clearUsedFlag();
        if (exportObjectAttributes(&task, this, kExportAllAttributes, 0, 0) != 0) return -1;
    }
    return 0;
}

int TRepTask::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    TRepositoryBase* repository = context->getReposit();
    if (!QVASSERT(repository != nullptr)) return 0;
    m_repository = repository;
    QvUString typeText;
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        // The loop only gathers values and the checks follow after it, so the order of the
        // attributes in the element does not matter.
        TXmlImpAttribute reader(context->getAttribute(i));
        switch (reader.getAttributeID()) {
            case kTreptaskAttrReusable:
                m_reusable = reader.getBoolValue();
                break;
            case kTreptaskAttrDescription:
                m_description = reader.getValue();
                break;
            case kTreptaskAttrName:
                m_name = reader.getValue();
                break;
            case kTreptaskAttrType:
                typeText = reader.getValue();
                break;
            default:  // VERSIONNUMBER, PARENT and PARENT_TYPE are written for readers, not read back
                break;
        }
    }
    const QvUString& element = context->getElementName();
    // The name is checked first because the messages below need it to identify the task.
    if (m_name.isEmpty()) {
        context->reportError(QvUString::format(qvGetMsg(kMsgNoName).c_str(),
                                               getAttributeName(kTreptaskAttrName)->c_str(), element.c_str()),
                             1);
        context->setError(1);
        return 0;
    }
    // A text that is too long is shortened with a warning, and the import goes on; the failures
    // around it end the import of this task.
    if (m_description.length() > kMaxImportedDescription) {
        m_description = m_description.subString(0, kMaxImportedDescription);
        context->reportWarning(QvUString::format(qvGetMsg(kTreptaskMsgDescriptionCut).c_str(), m_name.c_str(),
                                                 static_cast<int>(kMaxImportedDescription), element.c_str()),
                               1);
    }
    // No cache is passed, so the check covers form and reserved words, and duplicates are not
    // looked for here.
    if (checkTaskName(m_name, m_reusable, nullptr) == 0) {
        context->reportError(
            QvUString::format(qvGetMsg(kTreptaskMsgBadName).c_str(), m_name.c_str(), element.c_str()), 1);
        context->setError(1);
        return 0;
    }
    const TRepObjectType* type = repository->getObjectType(typeText);
    const uint32_t typeId = type != nullptr ? type->getObjectType() : 0;
    // The text must name a known type that is a task and is none of the three listed ones. typeId
    // is 0 for an unknown type, but the null test already catches that case.
    if (type == nullptr || !type->isTask() || typeId == kTypeSession || typeId == kTypeWorklet ||
        typeId == kTypeWorkflow) {
        context->reportError(
            QvUString::format(qvGetMsg(kMsgBadType).c_str(), typeText.c_str(), element.c_str()), 1);
        context->setError(1);
        return 0;
    }
    // The type must be set before setAttributes below, which uses it to find the attributes to
    // copy.
    m_taskType = typeId;
    // Read outside an import (no folder cache), the task draws its id from the repository and
    // stands in no folder and no target cache.
    const bool importing = context->hasImportFolder();
    // An id that is already set is kept. Drawing one also sets the version and brings the version
    // properties in line.
    if (m_taskId == 0 && assignIds(context->getCacheManager()) != 0) {
        context->reportError(QvUString::format(qvGetMsg(kTreptaskMsgNoIds).c_str(),
                                               getAttributeName(kTreptaskAttrName)->c_str(), m_name.c_str()),
                             1);
        context->setError(1);
        return 0;
    }
    QVASSERT(!importing || repository->getProjId() != 0);
    m_subjectId = repository->getProjId();
    setAttributes();
    if (importing) setCacheManager(context->getTargetCacheManager());
    return 1;
}

TRepositObject* TRepTask::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    // A kind the repository defines no attributes for takes none: the element is an unknown child.
    if (context->getElementId() == kTreptaskElemAttribute && m_attributes != nullptr) {
        TRepObjectAttr* attribute =
            context->handleTableAttribute(m_attributes, nullptr, this, 0, 0, nullptr, nullptr);
        // A refused attribute ends here with null, and this method adds no report of its own.
        if (attribute == nullptr) return nullptr;
        attribute->setOverrideScope(1);
        return this;
    }
    // getTaskTypeName asserts a repository and a type, so both are tested first, and the message
    // gets an empty type name if one is missing.
    const QvUString typeName = m_repository != nullptr && m_taskType != 0 ? getTaskTypeName() : QvUString();
    context->reportError(QvUString::format(qvGetMsg(kTreptaskMsgUnknownChild).c_str(),
                                           context->getElementName().c_str(), typeName.c_str()),
                         1);
    context->setError(1);
    return nullptr;
}

void TRepTask::onPostCreate(int, TImportContext* context) {
    QVASSERT(context != nullptr);
    updateOverrideScope(1);
}

// ---- comparison ----

namespace {
enum : unsigned {
    kMsgTask = 22730,
    kTreptaskMsgVersionRow = 12426,
    kMsgTypeRow = 22732,
    kMsgRepositoryRow = 22733,
    kMsgFolderRow = 22734,
    kTreptaskMsgDescriptionRow = 22731,
    kMsgCheckedOut = 22831,
};
constexpr uint32_t kTreptaskRepositoryObjectType = 43;
constexpr uint32_t kTreptaskFolderObjectType = 29;

QvUString treptaskVersionText(const TRepTask& task) {
    const QvUString checkedOut = task.isCheckedOutVersion() ? qvGetMsg(kMsgCheckedOut) : QvUString();
    // Version 3 that is not checked out gives "3 ", with the separating space at the end. The
    // number is the shortcut's if there is one.
    return QvUString::format(u"%d %s", static_cast<int>(task.getVersionNumber(0)), checkedOut.c_str());
}

QvUString repositoryName(const TRepTask& task) {
    return task.getRepository() != nullptr ? task.getRepository()->getRepName() : QvUString();
}
}  // namespace

// Appends the rows in a fixed order: task, version if asked for, type, repository, folder and
// description. The rows are appended empty and filled in afterwards through the same pointers. A
// null other gives a one-sided listing, in which kind tells the side this task stands on.
int TRepTask::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results, unsigned char kind,
                          int withVersion) {
    TRepTask* task = nullptr;
    if (other != nullptr) {
        task = dynamic_cast<TRepTask*>(other);
        // A wrong class is refused before the first row is appended, so results stays unchanged.
        if (!QVASSERT(task != nullptr)) return -1;
    }
    results.append(new TDiffNODE(kMsgTask, kind, this, task));
    TDiffNODE* version = nullptr;
    if (withVersion) results.append(version = new TDiffNODE(kTreptaskMsgVersionRow, kind));
    auto* type = new TDiffNODE(kMsgTypeRow, kind);
    results.append(type);
    auto* repository = new TDiffNODE(kMsgRepositoryRow, kind);
    repository->setObjType(kTreptaskRepositoryObjectType);
    results.append(repository);
    auto* folder = new TDiffNODE(kMsgFolderRow, kind);
    folder->setObjType(kTreptaskFolderObjectType);
    results.append(folder);
    auto* description = new TDiffNODE(kTreptaskMsgDescriptionRow, kind);
    results.append(description);

    if (task != nullptr) {
        if (version != nullptr)
            version->setValues(treptaskVersionText(*this), treptaskVersionText(*task), TDiffNODE::BOTH);
        type->setValues(getObjectTypeName(), task->getObjectTypeName(), TDiffNODE::BOTH);
        repository->setValues(repositoryName(*this), repositoryName(*task), TDiffNODE::BOTH);
        TRepFolder mine, theirs;
        // Display only: a folder that cannot be read shows as empty in the comparison.
        if (m_repository != nullptr) (void)m_repository->getProjInfo(m_subjectId, &mine);
        // Each folder is read from its own task's repository, since the two tasks may come from
        // different ones. Both ids are the tasks' own folder ids, not those of a shortcut.
        if (task->m_repository != nullptr) (void)task->m_repository->getProjInfo(task->m_subjectId, &theirs);
        folder->setObjectValues(&mine, &theirs, 0);
        description->setValues(m_description, task->m_description, TDiffNODE::BOTH);
    } else {
        if (version != nullptr) version->setValues(treptaskVersionText(*this), kind);
        type->setValues(getObjectTypeName(), kind);
        repository->setValues(repositoryName(*this), kind);
        TRepFolder mine;
        // Display only, as above.
        if (m_repository != nullptr) (void)m_repository->getProjInfo(m_subjectId, &mine);
        folder->setObjectValues(&mine, kind, 0);
        description->setValues(m_description, kind);
    }
    return 0;
}

int TRepTask::compareTaskAttributes(TRepTask* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                    unsigned char kind) {
    // For the second side this task goes into the second place and other is not looked at, so its
    // attributes show as present on that side alone.
    if (kind == TDiffNODE::SECOND) return TDiffNODE::compareAttributes(nullptr, this, &results, 1, 1);
    return TDiffNODE::compareAttributes(this, other, &results, 1, 1);
}
