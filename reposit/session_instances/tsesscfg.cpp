/*
 * Holds a session configuration, which is a name, a description and a tree of attributes, and
 * takes it through creation, import, checking, storing, copying, revert, export and comparison. A
 * new or imported configuration gets its tree from the repository's object type, and later changes
 * go through changeAttribute, which refuses bad values and switches dependent attributes on or
 * off. validateAtts applies the same rules to a whole tree. The configuration owns its attribute
 * tree, version properties and cache id, so the copying methods duplicate or put aside these parts
 * instead of sharing them. The repository must be set before attributes or ids can be assigned.
 */
#include "reposit/session_instances/tsesscfg.h"

#include <memory>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/trepcache.h"
#include "reposit/export/trevmgr.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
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
#include "reposit/xml/exphlp.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlkinds.h"
#include "reposit/xml/xmlvocab.h"

QV_IMPLEMENT_SERIAL(TSessionConfig, TRepositObject, 526)

namespace {

// The import machinery turns error display off through this.
const QvXmlKindOpsRegistration s_sessionConfigXmlOps(QV_RUNTIME_CLASS(TSessionConfig), [] {
    // The static_cast below is valid because this table is registered for the runtime class
    // TSessionConfig. It must not be reused for another class.
    TXmlKindOps ops;
    ops.enableErrorDisplay = [](TRepositObject* o, int enable) {
        static_cast<TSessionConfig*>(o)->enableErrorDisplay(enable);
    };
    return ops;
}());

enum : int {
    kMsgInserted = 51095,
    kMsgInsertFailed = 51096,
    kMsgDeleted = 51097,
    kMsgDeleteFailed = 51098,
    kMsgUpdated = 51099,
    kMsgUpdateFailed = 51100,
    kMsgReservedWord = 32502,
    kMsgDuplicate = 32503,
    kMsgDuplicateDeleted = 32506,
    kMsgDuplicateRenamed = 32507,
};

// Messages of the attribute rules: the first of each pair goes to a log, the second into an
// error text.
enum : int {
    kMsgLineBufferChange = 32402,
    kMsgVariableChange = 32403,
    kMsgLogCountLog = 32424,
    kMsgLogCountText = 32425,
    kMsgLogCountRangeLog = 32426,
    kMsgLogCountRangeText = 32427,
    kMsgLineBufferLog = 32430,
    kMsgLineBufferText = 32431,
    kMsgBlockSizeLog = 32434,
    kMsgBlockSizeText = 32435,
    kMsgThresholdLog = 32440,
    kMsgThresholdText = 32441,
    kMsgThresholdRangeLog = 32442,
    kMsgThresholdRangeText = 32443,
    kMsgRecovery1Log = 32868,
    kMsgRecovery1Text = 32869,
    kMsgRecovery2Log = 32870,
    kMsgRecovery2Text = 32871,
};

// Codes handed to the revert manager.
enum : unsigned {
    kRevertReplaceFailed = 103,
    kRevertGone = 118,
    kRevertFetchFailed = 119,
    kRevertNameUsed = 120,
    kRevertNowNew = 131,
    kRevertNew = 137,
    kRevertNowNewTemporary = 141,
};
// The first bit makes revert take the saved time from the dependency graph instead of asking the
// repository whether the configuration still exists. The second matters only without the first,
// since the messages it holds back are those about a configuration that has gone.
constexpr uint32_t kRevertFollowGraph = 0x2;
constexpr uint32_t kRevertSilent = 0x8;

constexpr uint32_t kConfigNameKind = 82;
constexpr uint32_t kIdKindSessionConfig = 45;
constexpr int32_t kLargestCount = 2147483647;
// changeAttribute and validateAtts both use these limits, so a size accepted when it is entered
// also passes the later check.
constexpr int32_t kLineBufferMin = 4000;
constexpr int32_t kLineBufferMax = 1600000000;
constexpr const QvUChar* kLogCountVariable = u"$QVSessionLogCount";
constexpr const QvUChar* kErrorThresholdVariable = u"$QVSessionErrorThreshold";

// The placeholders are the configuration, the folder and the user, in that order. A row with
// IS_VISIBLE 2 counts only for the user named in CHECKOUT_USER_ID, and the descending order puts
// it ahead of the row with IS_VISIBLE 1.
constexpr const QvUChar* kLastSavedQuery =
    u"SELECT B.LAST_SAVED, B.IS_VISIBLE  FROM  OPB_SESSION_CONFIG B WHERE B.CONFIG_ID = %d AND "
    u"B.SUBJECT_ID = %d AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = %d)) "
    u"ORDER BY B.IS_VISIBLE DESC ";

// Check states of an attribute node, as the task attributes use them: the changed-state mark and
// the two disabled flags, always set together here.
enum : int { kStateChanged = 1, kStateReadOnly = 2, kStateDisabled = 3 };

// The flags say the opposite of the argument: enabled 1 writes 0 to both. A null attribute is
// accepted, so the result of a search can be passed in directly.
void setEnabled(TRepObjectAttr* attribute, int enabled) {
    if (attribute == nullptr) return;
    attribute->setCheckState(kStateReadOnly, enabled ? 0 : 1);
    attribute->setCheckState(kStateDisabled, enabled ? 0 : 1);
}

void setUsed(TRepObjectAttr* attribute, int used) {
    if (attribute != nullptr) attribute->setUsed(used);
}

void markChanged(TRepObjectAttr* attribute) {
    if (attribute != nullptr) attribute->setCheckState(kStateChanged, 1);
}

// The assertion does not replace a test by the caller: the result can still be null.
TRepObjectAttr* findRequired(TRepObjectAttr* tree, uint32_t id) {
    TRepObjectAttr* found = tree->find(id);
    QVASSERT(found != nullptr);
    return found;
}

// The attributes that the recovery kind (209) governs, with their states for kinds 0, 1 and 2:
// enabled, and used (-1: the used flag is left alone).
struct RecoveryRow {
    // The recovery kind is the index into both arrays, so a further kind needs a longer array
    // here, another column in the table and a wider range check in applyRecoveryKind.
    uint32_t id;
    int enabled[3];
    int used[3];
};
// Read down a column: for kind 2 the first two rows are disabled, the next two enabled, and the
// three shared rows enabled. Of these, kAttrRecovery2 and kAttrRecoveryShared also become used and
// kAttrRecovery1 unused, while rows with -1 keep their used flag.
constexpr RecoveryRow kRecoveryRows[] = {
    {TSessionConfig::kAttrRecovery1, {0, 1, 0}, {0, 1, 0}},
    {TSessionConfig::kAttrRecovery1Extra, {0, 1, 0}, {-1, -1, -1}},
    {TSessionConfig::kAttrRecovery2, {0, 0, 1}, {0, 0, 1}},
    {TSessionConfig::kAttrRecovery2Extra, {0, 0, 1}, {-1, -1, -1}},
    {TSessionConfig::kAttrRecoveryShared, {0, 1, 1}, {0, 1, 1}},
    {TSessionConfig::kAttrRecoveryShared2, {0, 1, 1}, {-1, -1, -1}},
    {TSessionConfig::kAttrRecoveryShared3, {0, 1, 1}, {-1, -1, -1}},
};

// Sets the states of the governed attributes for a recovery kind; any other kind changes nothing.
void applyRecoveryKind(TRepObjectAttr* tree, int kind, int markChanges) {
    // Also guards the array index below, since the kind comes from attribute text that may hold
    // another number.
    if (kind < 0 || kind > 2) return;
    for (const RecoveryRow& row : kRecoveryRows) {
        // An attribute missing from the tree is passed over, so this also works on a partial tree.
        // validateAtts checks separately that none is missing.
        TRepObjectAttr* attribute = tree->find(row.id);
        if (attribute == nullptr) continue;
        setEnabled(attribute, row.enabled[kind]);
        if (row.used[kind] >= 0) setUsed(attribute, row.used[kind]);
        if (markChanges) markChanged(attribute);
    }
}

// 103 is in use only while counting by log (102 = 0).
void applyLogByCount(TRepObjectAttr* logCount, int byCount, int markChanges) {
    // With byCount 1 the count is disabled and unused, with 0 it is enabled and used. Other
    // numbers leave its state alone.
    if (logCount == nullptr || (byCount != 0 && byCount != 1)) return;
    setEnabled(logCount, byCount == 0 ? 1 : 0);
    setUsed(logCount, byCount == 0 ? 1 : 0);
    if (markChanges) markChanged(logCount);
}

}  // namespace

// ---- construction and archive form ----

const QvField<TSessionConfig> TSessionConfig::s_fields[] = {
    {1, &TSessionConfig::m_objectId},
    {2, &TSessionConfig::m_objectType},
    {3, &TSessionConfig::m_name},
    {4, &TSessionConfig::m_description},
    {5, &TSessionConfig::m_isDefault, qvAsUInt},
    {6, &TSessionConfig::m_subjectId},
    {7, &TSessionConfig::m_createInfo},
    {9, &TSessionConfig::m_versionNumber},
    {10, &TSessionConfig::m_versionStatus},
    {11, &TSessionConfig::m_utcLastSaved},
    {12, &TSessionConfig::m_isVisible},
    {13, &TSessionConfig::m_utcRefTime},
    qvField<&TSessionConfig::m_attributes>(8, qvIfNotEmpty),
    qvField<&TSessionConfig::m_versionProps>(14, qvIfNotEmpty),
};

// The version properties are allocated without throwing, so the pointer may be null after a failed
// allocation. That is why the setters below test it before use.
TSessionConfig::TSessionConfig() {
    setCurObjVersion(1);
    m_versionProps = new (std::nothrow) TRepVersionProps;
    QVASSERT(m_versionProps != nullptr);
}

TSessionConfig::~TSessionConfig() {
    // These are the three parts the configuration owns. A pointer taken from another configuration
    // without copying it would be deleted twice here.
    delete m_attributes;
    delete m_versionProps;
    delete m_cacheId;
}

void TSessionConfig::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// Reads in the order that serialize writes: the base part, then the field block. The repository is
// not part of the archived fields and comes from the archive's context when there is one.
void TSessionConfig::deserialize(QvArchive& ar, TObject* parent) {
    TRepositObject::deserialize(ar, parent);
    QVASSERT(ar.isLoading());
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

QvUString TSessionConfig::getObjectTypeName() const {
    return QvUString(u"Configuration");
}

int TSessionConfig::isIdentical(TRepositObject* other, int& identical) {
    auto* that = dynamic_cast<TSessionConfig*>(other);
    if (!QVASSERT(that != nullptr)) return 0;
    identical = 1;
    // Case is ignored here, so Fast and FAST count as the same name. The attribute trees are
    // compared only when both texts agree.
    if (!m_name.equalsIgnoreCase(that->m_name) || !m_description.equalsIgnoreCase(that->m_description))
        return 0;
    return TRepObjectAttr::areAttributesIdentical(m_attributes, that->m_attributes) != 0 ? 1 : 0;
}

// ---- attributes ----

int TSessionConfig::isValidServerVariable(const QvUString& text, uint32_t attributeId) {
    // The match is exact, including case, and each attribute accepts its own variable:
    // $QVSessionErrorThreshold is refused as a log count. For other attributes no variable is
    // valid.
    if (attributeId == kAttrLogCount) return text == QvUString(kLogCountVariable) ? 1 : 0;
    if (attributeId == kAttrErrorThreshold) return text == QvUString(kErrorThresholdVariable) ? 1 : 0;
    return 0;
}

// Works on root when one is given, otherwise on the configuration's own tree. It changes the tree
// as well as checking it, since enabled and used states are set to fit the current values. A bad
// value sets the result to 0 and the checks go on, so one run reports several problems; a required
// attribute that is missing ends it at once.
int TSessionConfig::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar*,
                                 uint32_t scope, const QvUChar* prefix) {
    TRepObjectAttr* tree = root != nullptr ? root : m_attributes;
    if (!QVASSERT(tree != nullptr)) return 0;
    const QvUChar* name = m_name.c_str();
    const int level = static_cast<int>(scope);
    int result = 1;

    TRepObjectAttr* byCount = findRequired(tree, kAttrLogByCount);
    TRepObjectAttr* logCount = findRequired(tree, kAttrLogCount);
    if (byCount == nullptr || logCount == nullptr) return 0;
    // These values are forced before byCount is read below. With byCount at 1, the check of the
    // log count is then skipped and the count is disabled.
    if (m_repository != nullptr && m_repository->getEnhancedSecurity() == 1) {
        byCount->setValue(QvUString(u"1"));
        setEnabled(byCount, 0);
        logCount->setValue(QvUString(u"0"));
    }
    const int countsByLog = qvUToI(byCount->getAttrValue().c_str());
    // The last argument is 0 because validation only brings the states into line. It must not make
    // an attribute look changed by the user.
    applyLogByCount(logCount, countsByLog, 0);
    if (countsByLog == 0 && byCount->doValidate(level) && logCount->doValidate(level)) {
        const QvUString text = logCount->getAttrValue();
        // A count of 5 goes to the range check, $QVSessionLogCount is accepted as it stands, and
        // abc is reported as neither number nor variable.
        if (isValidInteger(text.c_str())) {
            if (!validateAttrRange(logCount, 0, kLargestCount, kMsgLogCountRangeLog, kMsgLogCountRangeText,
                                   name, log, error, prefix))
                result = 0;
        } else if (!isValidServerVariable(text, kAttrLogCount)) {
            reportValidationError(log, error, name, kMsgLogCountLog, kMsgLogCountText, prefix);
            result = 0;
        }
    }

    TRepObjectAttr* lineBuffer = tree->find(kAttrLineBufferSize);
    if (lineBuffer != nullptr && lineBuffer->doValidate(level) &&
        !validateAttrRange(lineBuffer, kLineBufferMin, kLineBufferMax, kMsgLineBufferLog, kMsgLineBufferText,
                           name, log, error, prefix))
        result = 0;
    TRepObjectAttr* blockSize = tree->find(kAttrBlockSize);
    // The attribute is optional here: one that is missing, or not to be validated at this scope,
    // is passed over without an error.
    if (blockSize != nullptr && blockSize->doValidate(level) &&
        !validateAttrRange(blockSize, 0, kLargestCount, kMsgBlockSizeLog, kMsgBlockSizeText, name, log, error,
                           prefix))
        result = 0;
    TRepObjectAttr* threshold = tree->find(kAttrErrorThreshold);
    if (threshold != nullptr && threshold->doValidate(level)) {
        // Follows the same rule as the log count: a whole number from 0 up, or the variable that
        // belongs to this attribute.
        const QvUString text = threshold->getAttrValue();
        if (isValidInteger(text.c_str())) {
            if (!validateAttrRange(threshold, 0, kLargestCount, kMsgThresholdRangeLog, kMsgThresholdRangeText,
                                   name, log, error, nullptr))
                result = 0;
        } else if (!isValidServerVariable(text, kAttrErrorThreshold)) {
            reportValidationError(log, error, name, kMsgThresholdLog, kMsgThresholdText, nullptr);
            result = 0;
        }
    }

    TRepObjectAttr* recovery = findRequired(tree, kAttrRecoveryKind);
    bool complete = recovery != nullptr;
    // The search stands before && so that it runs for each row even after one has failed, and each
    // missing attribute raises its own assertion.
    for (const RecoveryRow& row : kRecoveryRows) complete = findRequired(tree, row.id) != nullptr && complete;
    if (!complete) return 0;
    const int kind = qvUToI(recovery->getAttrValue().c_str());
    applyRecoveryKind(tree, kind, 0);
    // The results of find are used without a test, which the return just above makes possible:
    // each row is known to be in the tree. Kind 0 requires no text, while kinds 1 and 2 each
    // require one.
    if (kind == 1 && tree->find(kAttrRecovery1)->getAttrValue().isEmpty()) {
        reportValidationError(log, error, name, kMsgRecovery1Log, kMsgRecovery1Text, nullptr);
        result = 0;
    } else if (kind == 2 && tree->find(kAttrRecovery2Extra)->getAttrValue().isEmpty()) {
        reportValidationError(log, error, name, kMsgRecovery2Log, kMsgRecovery2Text, nullptr);
        result = 0;
    }
    return result;
}

// Returns 0 when the value was stored. Otherwise it is -1 for a call that cannot be carried out or
// a count that is not allowed now, or the non-zero result of a failed value check, such as a
// message number. The value is stored only at the end, so a refused one leaves the old value in
// place.
int TSessionConfig::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                    TRepObjectAttr* root) {
    if (!QVASSERT(value != nullptr)) return -1;
    TRepObjectAttr* tree = root != nullptr ? root : m_attributes;
    if (!QVASSERT(tree != nullptr)) return -1;
    // Earlier validation results no longer hold, because one value can change which other
    // attributes are in use.
    tree->clearValidFlags();
    // An attribute passed in takes precedence over the id, and the switch goes by that attribute's
    // own id.
    if (attribute == nullptr) attribute = tree->find(attributeId);
    if (attribute == nullptr) return -1;
    const QvUString text(value);
    int result = 0;
    switch (attribute->getAttrId()) {
        case kAttrLineBufferSize:
            result =
                checkAttrValueRange(attribute, kLineBufferMin, kLineBufferMax, text, kMsgLineBufferChange);
            break;
        case kAttrBlockSize:
            result = checkAttrValueRange(attribute, 0, kLargestCount, text, kMsgBlockSizeText);
            break;
        case kAttrLogByCount:
            // Works from the new text, since the attribute itself still has its old value here.
            // The dependent count is marked as changed, unlike during validation.
            applyLogByCount(tree->find(kAttrLogCount), qvUToI(value), 1);
            break;
        case kAttrLogCount: {
            // The count is only offered while counting by log; a document may still give it
            // otherwise, and has it refused.
            TRepObjectAttr* byCount = tree->find(kAttrLogByCount);
            // Anything but 0 refuses the count, and so does a tree without the attribute that
            // switches it.
            if (byCount == nullptr || qvUToI(byCount->getAttrValue().c_str()) != 0)
                result = -1;
            else if (isValidInteger(value))
                result = checkAttrValueRange(attribute, 0, kLargestCount, text, kMsgLogCountRangeText);
            else if (!isValidServerVariable(text, kAttrLogCount))
                result = kMsgVariableChange;
            break;
        }
        // Unlike the log count, the threshold does not depend on another attribute and can be
        // changed at any time.
        case kAttrErrorThreshold:
            if (isValidInteger(value))
                result = checkAttrValueRange(attribute, 0, kLargestCount, text, kMsgThresholdRangeText);
            else if (!isValidServerVariable(text, kAttrErrorThreshold))
                result = kMsgVariableChange;
            break;
        case kAttrRecoveryKind:
            applyRecoveryKind(tree, qvUToI(value), 1);
            break;
        default:
            break;
    }
    if (result == 0) attribute->setValue(text);
    return result;
}

void TSessionConfig::attributeSet(TRepObjectAttr* node, uint32_t) {
    if (!QVASSERT(node != nullptr)) return;
    // handleElement gives an imported attribute the same scope. Here the configuration is also
    // marked as modified.
    node->setOverrideScope(1);
    setModified(1);
}

// The type's tree is copied, so changing this configuration leaves the type's values as they are.
// The tree must still be null, because overwriting an existing one would leak it.
void TSessionConfig::setAttributes() {
    if (!QVASSERT(m_repository != nullptr && m_objectType != 0)) return;
    const TRepObjectType* type = m_repository->getObjectType(m_objectType);
    if (!QVASSERT(type != nullptr) || !QVASSERT(m_attributes == nullptr)) return;
    m_attributes = type->copy();
}

// The repository and object type must be set before this call, since setAttributes finds the tree
// through them.
int TSessionConfig::initNewSessionConfig() {
    setNew(1);
    QVASSERT(m_repository != nullptr);
    setAttributes();
    return 1;
}

void TSessionConfig::changeStatus() {
    TRepositObject::changeStatus();
    if (m_attributes != nullptr) TRepObjectAttr::changeAttrStatus(m_attributes);
}

// ---- names ----

int TSessionConfig::checkSessConfigName(const QvUString& name, int checkDuplicates, TCacheManager* cache) {
    // Goes from the general rules for names through the reserved words to the duplicates. The last
    // check needs a cache and is left out without one, so a result of 1 then says nothing about
    // other configurations with the same name.
    QvUString reason;
    if (checkGeneralName(name, kConfigNameKind, reason, -1, nullptr, 0) == 0) {
        setError(reason);
        return 0;
    }
    if (checkReservedWord(name) == 0) return 0;
    if (checkDuplicates && cache != nullptr) return checkDuplicateSessConfigName(name, cache);
    return 1;
}

int TSessionConfig::canChangeSessConfigName(const QvUString& name, int checkDuplicates,
                                            TCacheManager* cache) {
    // Clears the text of an earlier attempt, so that an error found afterwards belongs to this
    // name.
    clearError();
    return checkSessConfigName(name, checkDuplicates, cache);
}

int TSessionConfig::checkReservedWord(const QvUString& name) {
    if (isReservedWord(name, kConfigNameKind) == 0) return 1;
    setError(QvUString::format(qvGetMsg(kMsgReservedWord).c_str(), name.toUpper().c_str()));
    return 0;
}

int TSessionConfig::getSessConfigId(const QvUString& name, TCacheManager* cache, uint32_t& id,
                                    uint32_t& version, uint32_t& extra, QvUString* foundName) {
    // The results are zeroed first, so a call that ends early leaves no old values behind. An id
    // of 0 is read by the duplicate check as a name nobody uses.
    id = version = extra = 0;
    if (foundName != nullptr) foundName->clear();
    if (!QVASSERT(cache != nullptr)) return -1;
    return cache->getSessCfgId(name, id, version, extra, foundName);
}

int TSessionConfig::checkDuplicateSessConfigName(const QvUString& name, TCacheManager* cache) {
    uint32_t id = 0, version = 0, extra = 0;
    QvUString foundName;
    // A failed lookup gives the same result as a name in use.
    if (getSessConfigId(name, cache, id, version, extra, &foundName) != 0) return 0;
    // A configuration may keep its own name: if this one has id 31, finding 31 is accepted, while
    // finding 40 goes on to an error.
    if (id == 0 || id == m_objectId) return 1;
    // Fetched only to choose the message. It may be deleted, or carry a different name by now, in
    // which case the message gives its present name. If it cannot be fetched, the plain message
    // about a duplicate is used.
    TSessionConfig* found = cache->getSessCfg(id, 1, 1, 0, 1, 1);
    const QvUString typeWord = getObjectTypeName();
    if (found != nullptr && found->isDeleted()) {
        setError(QvUString::format(qvGetMsg(kMsgDuplicateDeleted).c_str(), typeWord.c_str()));
    } else if (found != nullptr && !found->getName().equalsIgnoreCase(name)) {
        setError(QvUString::format(qvGetMsg(kMsgDuplicateRenamed).c_str(), typeWord.c_str(),
                                   found->getName().c_str()));
    } else {
        setError(QvUString::format(qvGetMsg(kMsgDuplicate).c_str(), typeWord.c_str(), name.c_str()));
    }
    return 0;
}

void TSessionConfig::setError(int messageNumber) {
    setError(qvGetMsg(messageNumber));
}

void TSessionConfig::setError(const QvUString& text) {
    // The text is kept even when nothing is displayed. During an import the display can be
    // switched off through the operation registered at the top.
    m_errorText = text;
    if (m_displayErrors) displayError();
}

void TSessionConfig::displayError() {
    if (m_errorText.isEmpty()) return;
    SendRepMessage(eRepMsgBox, 0, reinterpret_cast<long>(m_errorText.c_str()),
                   m_repository != nullptr ? m_repository->getMessageContext() : nullptr);
}

// ---- version data and the agent cache ----

void TSessionConfig::setVersionNumber(uint32_t version, int) {
    // The number is held here and in the version properties. Setting the member directly would let
    // the two disagree.
    m_versionNumber = version;
    if (m_versionProps != nullptr) m_versionProps->setVersionNumber(version);
}

void TSessionConfig::setLastSaved(const QvUString& lastSaved) {
    TRepositObject::setLastSaved(lastSaved);
    // The properties keep their own copy of the time, so it has to be passed on just as the
    // version number is.
    if (m_versionProps != nullptr) m_versionProps->setLastSaved(lastSaved);
}

// The first call decides and later ones change nothing. Without an id to copy, one is built from
// the current object, folder and version numbers, so these must have their final values by then.
void TSessionConfig::setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) {
    if (m_cacheId != nullptr) return;
    if (!QVASSERT(cache != nullptr)) return;
    m_cacheId = id != nullptr ? new (std::nothrow) TRepCacheId(*id)
                              : new (std::nothrow) TRepCacheId(m_objectId, m_subjectId, kObjectType, 0,
                                                               m_versionNumber, 0, 0, nullptr);
    if (!QVASSERT(m_cacheId != nullptr)) return;
    m_cacheId->setRepCache(cache);
}

// ---- persistence and ids ----

namespace {
void logConfigStore(zostream* log, int result, int ok, int failed, const QvUString& name) {
    if (log == nullptr) return;
    *log << QvUString::format(qvGetMsg(result == 0 ? ok : failed).c_str(), name.c_str());
}
}  // namespace

int TSessionConfig::insertRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    const int result = m_repository->insertSessionConfig(this, 0, 1);
    logConfigStore(log, result, kMsgInserted, kMsgInsertFailed, m_name);
    return result;
}

int TSessionConfig::updateRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    const int result = m_repository->updateSessionConfig(this);
    if (result == 0 && m_attributes != nullptr) {
        // What was stored becomes the saved value each later change is measured against.
        std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> all(m_attributes->flattenTree());
        // The unique_ptr frees only the list. The attributes in it still belong to the tree, so
        // changing them here changes the tree.
        if (all != nullptr)
            for (TRepObjectAttr* attribute : *all) attribute->setPrevValue(attribute->getAttrValue());
    }
    logConfigStore(log, result, kMsgUpdated, kMsgUpdateFailed, m_name);
    return result;
}

int TSessionConfig::deleteRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    (void)TRepositObject::deleteRep(log);
    // The result of the base deletion is ignored; this call decides what is logged and returned.
    const int result = m_repository->deleteSessionConfig(this, 0);
    logConfigStore(log, result, kMsgDeleted, kMsgDeleteFailed, m_name);
    return result;
}

// Ids are unsigned in memory but written as signed numbers: 4294967290 appears in the statement as
// -6. The method only builds the text and cannot report a failure.
int TSessionConfig::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) {
    // The stored columns are read in the statement's signed form: an id shifted from a global
    // repository reads negative.
    query = QvUString::format(kLastSavedQuery, static_cast<int>(id.objectId), static_cast<int>(id.subjectId),
                              static_cast<int>(userId));
    return 0;
}

int TSessionConfig::assignIds(TCacheManager* cache) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    m_subjectId = m_repository->getProjId();
    // An id that is already set is kept, so a second call takes no further number from the
    // sequence. The cache supplies the number when there is one, otherwise the repository does.
    if (m_objectId == 0) {
        unsigned id = 0;
        const int result = cache != nullptr ? cache->getNextSequence("SESSCFGSEQ", &id, 1)
                                            : m_repository->getNextSequence("SESSCFGSEQ", &id, 1);
        if (result != 0) return -1;
        m_objectId = id;
        // Not marked new, it would look fetched: the save refuses it.
        if (!isNew()) setUnstoredOwnId(1);
    }
    // A version that is already set is kept. The version properties are fixed last, once the ids
    // and the version are known.
    if (m_versionNumber == 0) setVersionNumber(1, 0);
    fixVersionProps();
    QVASSERT(m_versionProps != nullptr);
    return 0;
}

// With a source, its id is registered together with this configuration's id, so the copier already
// has the pair. Without one, this id is registered with 0 in place of the second. setIds later
// uses the same id kind to ask for the new number.
int TSessionConfig::countIds(TRepositObject* source, TDeepCopy* copier, int, int, int) {
    if (!QVASSERT(copier != nullptr)) return 0;
    if (source != nullptr) {
        auto* other = dynamic_cast<TSessionConfig*>(source);
        if (!QVASSERT(other != nullptr)) return 0;
        copier->addIds(kIdKindSessionConfig, other->m_objectId, m_objectId, 0, 0);
    } else {
        copier->addIds(kIdKindSessionConfig, m_objectId, 0, 0, 0);
    }
    return 1;
}

int TSessionConfig::setIds(TDeepCopy* copier, uint32_t) {
    if (!QVASSERT(copier != nullptr && m_repository != nullptr)) return 0;
    // An object that is reused or replaced at the target keeps its ids.
    if (copier->isReusedOrReplacedObject(this)) return 1;
    // The old id is the key of the lookup, so the member must not be changed before this line. The
    // version properties are stamped afterwards because they take the new object and folder ids.
    m_objectId = copier->getNewObjectId(kIdKindSessionConfig, m_objectId);
    m_subjectId = m_repository->getProjId();
    if (m_versionProps != nullptr) m_versionProps->stampForCopy(m_objectId, m_subjectId, m_repository);
    return 1;
}

// ---- copies ----

void TSessionConfig::copyPlain(const TSessionConfig& o) {
    // The owned pointers are left out on purpose: assigned here, two configurations would delete
    // the same objects.
    m_objectId = o.m_objectId;
    m_subjectId = o.m_subjectId;
    m_objectType = o.m_objectType;
    m_name = o.m_name;
    m_description = o.m_description;
    m_isDefault = o.m_isDefault;
    m_createInfo = o.m_createInfo;
    m_versionNumber = o.m_versionNumber;
    m_versionStatus = o.m_versionStatus;
    m_utcLastSaved = o.m_utcLastSaved;
    m_isVisible = o.m_isVisible;
    m_utcRefTime = o.m_utcRefTime;
    m_errorText = o.m_errorText;
    m_displayErrors = o.m_displayErrors;
}

void TSessionConfig::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TSessionConfig*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepositObject::bitwiseCopy(source);
    copyPlain(*other);
    // Owned parts are copied, never shared, so that each is deleted once.
    TRepObjectAttr* tree = other->m_attributes != nullptr ? other->m_attributes->copy() : nullptr;
    // The new tree is complete before the old one goes. Version properties that exist are
    // overwritten in place, otherwise a copy is made; a source without any leaves the present ones
    // alone.
    delete m_attributes;
    m_attributes = tree;
    if (other->m_versionProps != nullptr) {
        if (m_versionProps != nullptr)
            m_versionProps->replaceObject(other->m_versionProps);
        else
            m_versionProps = other->m_versionProps->createDeepCopy();
    }
}

int TSessionConfig::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) {
    auto* other = dynamic_cast<TSessionConfig*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    // Meant for a configuration without a tree; one that already has attributes is refused, and
    // replaceObject handles that case.
    if (!QVASSERT(m_attributes == nullptr)) return 0;
    // The base copy runs bitwiseCopy, which copies the tree and the version properties into
    // this configuration's own.
    if (TRepositObject::copyObject(source, flags, copier) == 0) return 0;
    // A copy made through a copier does not become a second default configuration. A plain copy
    // keeps the flag of its source.
    if (copier != nullptr) m_isDefault = 0;
    return 1;
}

int TSessionConfig::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) {
    auto* other = dynamic_cast<TSessionConfig*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    // These three values say which configuration this is and whether it is the default, so they
    // outlast the replacement. The base step overwrites them, and they are put back after it.
    const uint32_t objectId = m_objectId, folderId = m_subjectId;
    const int isDefault = m_isDefault;
    // The tree and version properties are put aside so that the base step cannot touch them.
    std::unique_ptr<TRepObjectAttr> tree(m_attributes);
    std::unique_ptr<TRepVersionProps> props(m_versionProps);
    m_attributes = nullptr;
    m_versionProps = nullptr;
    int result = 0;
    {
        // The inner block ends the life of this object before the version properties are put back,
        // so its destructor still finds the ones the base step left.
        TRetainVersionInfo keep(this, copier, flags);
        result = TRepositObject::replaceObject(source, flags, copier);
    }
    // With both members null, the base copy may have made new ones from the source, and these are
    // deleted. The original parts return before the result is tested, so a failed step does not
    // leave the configuration without them.
    delete m_attributes;
    delete m_versionProps;
    m_attributes = tree.release();
    m_versionProps = props.release();
    if (result == 0) return 0;
    m_objectId = objectId;
    m_subjectId = folderId;
    m_isDefault = isDefault;
    // The existing tree is kept, and the source's attributes are carried over into it.
    return TDeepCopyHelper::replaceAttributes(other->m_attributes, m_attributes) != 0 ? 1 : 0;
}

// ---- revert ----

int TSessionConfig::revert(TRevertManager* manager, uint32_t flags) {
    // Returns 0 when the configuration matches what is stored and -1 otherwise. The stored form is
    // fetched into a separate object and checked there, so this one is overwritten only when it
    // can be used.
    if (!QVASSERT(manager != nullptr && m_repository != nullptr)) return -1;
    // A configuration reached a second time in the same run is not fetched again.
    if (manager->isRevertedObject(this)) return 0;
    // A new configuration has no stored form to go back to.
    if (isNew()) {
        manager->reportWarning(kRevertNew, m_name);
        return -1;
    }
    const bool silent = (flags & kRevertSilent) != 0;
    uint32_t utcLastSaved = 0;
    if ((flags & kRevertFollowGraph) == 0) {
        if (m_repository->isSessionConfigInRepository(m_objectId, 0, 0) == 0) {
            // Someone else deleted it: it stays, as a configuration never saved.
            if (!silent) manager->reportError(kRevertGone, m_name);
            TCacheManager* cache = manager->getCacheManager();
            if (QVASSERT(cache != nullptr)) {
                // Reverting does not depend on the host giving the locks back.
                (void)cache->writeUnlock(this);
                (void)cache->readUnlock(this);
            }
            // Marked as new and modified and without a saved time, it is treated from here on like
            // one not yet stored. The result is still -1, because nothing was reverted.
            setNew(1);
            setModified(1);
            setLastSaved(QvUString());
            if (!silent) manager->reportError(isTemporary() ? kRevertNowNewTemporary : kRevertNowNew, m_name);
            return -1;
        }
    } else {
        TDepGraph* graph = manager->getDepGraph();
        // The dependency serves only as a search key in the graph and is freed at the end of the
        // block. If no node is found the saved time stays 0, the same value that the other branch
        // passes on.
        std::unique_ptr<TDependency> probe(
            TDependency::createDependencyFromObject(this, QV_RUNTIME_CLASS(TRevertDep), 0, 1));
        QVASSERT(probe != nullptr);
        TGraphNode* node = graph != nullptr && probe != nullptr ? graph->findNode(probe.get()) : nullptr;
        auto* recorded = node != nullptr ? dynamic_cast<TDepObject*>(node->getObject()) : nullptr;
        if (recorded != nullptr) utcLastSaved = recorded->getUTCLastSaved();
    }
    // Here 0 means failure, the reverse of this method's own result.
    if (doRevert(manager, 0, utcLastSaved) == 0) return -1;

    TRepositObject* fetched = nullptr;
    // The fetched object belongs to this method, and the unique_ptr frees it on each return, also
    // when it turns out to be of another class.
    const int result = m_repository->fetchObjectOfType(m_subjectId, m_objectId, kObjectType, 0, 0, fetched,
                                                       static_cast<eQVShortCutMode>(1));
    std::unique_ptr<TRepositObject> owned(fetched);
    auto* stored = dynamic_cast<TSessionConfig*>(fetched);
    if (result != 0 || stored == nullptr) {
        manager->reportError(kRevertFetchFailed, m_name);
        return -1;
    }
    TCacheManager* cache = manager->getCacheManager();
    // Asks about the stored name, which another object may have taken since this configuration was
    // renamed. It has to come before the replacement, which would bring that name back.
    if (cache != nullptr && cache->isNameUsed(stored)) {
        manager->reportError(kRevertNameUsed, m_name);
        return -1;
    }
    if (TDeepCopy::replaceObject(stored, this, 0, nullptr, 0) == 0) {
        manager->reportError(kRevertReplaceFailed, m_name);
        return -1;
    }
    // The time has to be read before the fetched object is freed on the next line.
    setLastSaved(stored->getLastSaved());
    owned.reset();
    // Recorded only after everything has succeeded, so a failed attempt can be made again. The
    // status and the modified mark are cleared because the contents now match the stored form.
    manager->setRevertedObject(this);
    clearStatus();
    setModified(0);
    return 0;
}

// ---- the CONFIG element ----

namespace {
enum : int {
    kElemAttribute = 1,
    kElemConfig = 5,
    kAttrDescription = 45,
    kAttrIsDefault = 120,
    kAttrName = 165,
    kAttrVersionNumber = 357,
};
enum : int {
    kMsgNoName = 32193,
    kMsgBadName = 32210,
    kMsgUnknownChild = 32244,
    kMsgDescriptionCut = 32262,
};
constexpr size_t kMaxImportedDescription = 1999;
// Every attribute in use, whatever its override scope.
constexpr int kExportAllAttributes = 1;
}  // namespace

int TSessionConfig::exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode config = parent->addChild(TElement(*getElementName(kElemConfig), nullptr));
    // Handed over before the attributes are written, so the caller has the node even if their
    // export fails. The element then stays in the document with the result -1.
    if (newNode != nullptr) *newNode = config;
    config.setAttribute(static_cast<unsigned>(kAttrName), m_name);
    config.setAttribute(static_cast<unsigned>(kAttrDescription), m_description);
    config.setBoolAttribute(static_cast<unsigned>(kAttrIsDefault), m_isDefault);
    config.setAttribute(static_cast<unsigned>(kAttrVersionNumber), m_versionNumber);
    if (m_attributes != nullptr) {
        // The validation run by the attribute export marks what is not in use.
        m_attributes->clearUsedFlag();
        if (exportObjectAttributes(&config, this, kExportAllAttributes, 0, 0) != 0) return -1;
    }
    return 0;
}

// Reads the element's attributes, checks the name, shortens the description, takes ids and lastly
// creates the attribute tree. The order matters to what follows: handleElement reads the ATTRIBUTE
// children into that tree and needs it to exist.
int TSessionConfig::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    TRepositoryBase* repository = context->getReposit();
    if (!QVASSERT(repository != nullptr)) return 0;
    // Set first, because the ids and the attribute tree below are obtained through it.
    m_repository = repository;
    const unsigned count = context->getAttributeCount();
    for (unsigned i = 0; i < count; ++i) {
        TXmlImpAttribute reader(context->getAttribute(i));
        switch (reader.getAttributeID()) {
            case kAttrDescription:
                m_description = reader.getValue();
                break;
            case kAttrName:
                m_name = reader.getValue();
                break;
            default:  // ISDEFAULT and VERSIONNUMBER are written for readers, not read back
                break;
        }
    }
    const QvUString& element = context->getElementName();
    const QvUString& nameWord = *getAttributeName(kAttrName);
    if (m_name.isEmpty()) {
        context->reportError(
            QvUString::format(qvGetMsg(kMsgNoName).c_str(), nameWord.c_str(), element.c_str()), 1);
        context->setError(1);
        return 0;
    }
    // The 0 and the null cache leave out the search for duplicates, so a name already used in the
    // folder passes here.
    if (checkSessConfigName(m_name, 0, nullptr) == 0) {
        context->reportError(
            QvUString::format(qvGetMsg(kMsgBadName).c_str(), nameWord.c_str(), element.c_str()), 1);
        context->setError(1);
        return 0;
    }
    // A text of 2500 characters keeps its first 1999 and brings a warning, while one of exactly
    // 1999 is left whole. The import goes on in both cases.
    if (m_description.length() > kMaxImportedDescription) {
        m_description = m_description.subString(0, kMaxImportedDescription);
        context->reportWarning(QvUString::format(qvGetMsg(kMsgDescriptionCut).c_str(), m_name.c_str(),
                                                 static_cast<int>(kMaxImportedDescription), element.c_str()),
                               1);
    }
    TCacheManager* cache = context->getCacheManager();
    if (!QVASSERT(cache != nullptr)) return 0;
    // Comes after the name checks, so an element refused for its name takes no number from the
    // sequence.
    if (!QVASSERT(assignIds(cache) == 0)) return 0;
    m_subjectId = repository->getProjId();
    setAttributes();
    // An imported configuration is never the folder's default one.
    m_isDefault = 0;
    return 1;
}

TRepositObject* TSessionConfig::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    if (context->getElementId() == kElemAttribute) {
        if (!QVASSERT(m_attributes != nullptr)) return nullptr;
        // The value is read into the configuration's own tree, and this is passed along as the
        // object the attribute belongs to. A failure gives null without setting the context's
        // error here.
        TRepObjectAttr* attribute =
            context->handleTableAttribute(m_attributes, nullptr, this, 0, 0, nullptr, nullptr);
        if (attribute == nullptr) return nullptr;
        attribute->setOverrideScope(1);
        return this;
    }
    // A configuration has no children other than attributes, so another element makes the import
    // fail.
    context->reportError(QvUString::format(qvGetMsg(kMsgUnknownChild).c_str(),
                                           context->getElementName().c_str(), getObjectTypeName().c_str()),
                         1);
    context->setError(1);
    return nullptr;
}

// ---- comparison ----

namespace {
enum : unsigned {
    kMsgConfigRow = 22736,
    kMsgVersionRow = 12426,
    kMsgDescriptionRow = 22731,
    kMsgDefaultRow = 22737,
};
constexpr unsigned char kBoolTextYesNo = 2;
}  // namespace

// With another configuration, the rows show both sides. Without one, this configuration fills a
// single side, and kind says which. The rows are appended in the order heading, version if wanted,
// description, default flag, then attributes.
int TSessionConfig::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                unsigned char kind, int withVersion) {
    TSessionConfig* that = nullptr;
    if (other != nullptr) {
        that = dynamic_cast<TSessionConfig*>(other);
        if (!QVASSERT(that != nullptr)) return 0;
    }
    // The heading row holds pointers to both configurations, so they must stay alive as long as
    // the row uses them. New rows are handed to results and not freed here.
    results.append(new TDiffNODE(kMsgConfigRow, kind, this, that));
    // Returns the row so that its values can be set in the same statement, after it has already
    // joined the results.
    auto add = [&results](unsigned label, unsigned char type) {
        auto* row = new TDiffNODE(label, type);
        results.append(row);
        return row;
    };
    const unsigned char both = TDiffNODE::BOTH;
    if (that != nullptr) {
        if (withVersion) add(kMsgVersionRow, both)->setValues(m_versionNumber, that->m_versionNumber, both);
        add(kMsgDescriptionRow, both)->setValues(m_description, that->m_description, both);
        add(kMsgDefaultRow, both)->setBoolValues(m_isDefault, that->m_isDefault, kBoolTextYesNo, both);
    } else {
        if (withVersion) add(kMsgVersionRow, kind)->setValues(m_versionNumber, kind);
        add(kMsgDescriptionRow, kind)->setValues(m_description, kind);
        add(kMsgDefaultRow, kind)->setBoolValue(m_isDefault, kind, kBoolTextYesNo);
    }
    // The position of the arguments decides the side. For FIRST, that is null and this
    // configuration's attributes appear on the first side; for SECOND, the next call puts null
    // first and this one second. Another kind without a second configuration gives 0.
    if (that != nullptr || kind == TDiffNODE::FIRST)
        return TDiffNODE::compareAttributes(this, that, &results, 1, 1);
    if (kind == TDiffNODE::SECOND) return TDiffNODE::compareAttributes(nullptr, this, &results, 1, 1);
    return 0;
}
