// Validating a session: its attributes, its mapping, the connections its lookups and stored
// procedures name, its extensions, components and transformation instances, recovery, and the
// rules a user's change of one attribute must pass.

#include <memory>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/xml/exphlp.h"

namespace {

// Attribute ids of several trees share this enum, so a number means something only together with
// its tree: 3 is the directory in the session's tree and the CBLO switch in the configuration
// component's.
enum : uint32_t {
    kSessvalidLogFileAttr = 2,
    kSessvalidDirectoryAttr = 3,
    kSessvalidTestLoadAttr = 5,
    kSessvalidTestRowsAttr = 6,
    kSessvalidRowTreatmentAttr = 9,
    kSessvalidCommitTypeAttr = 13,
    kSessvalidCommitIntervalAttr = 14,
    kSessvalidDTMBufferAttr = 101,
    kSessvalidIncAggregationAttr = 103,
    kSessvalidReinitAggregationAttr = 104,
    kSessvalidConfigRecoveryAttr = 208,
    kSessvalidConfigCBLOAttr = 3,
    kSessvalidConfigBlockSizeAttr = 5,
    // The lookup and procedure ids are searched in the attribute tree of a session widget
    // instance, not in the session's.
    kSessvalidLookupConnectionAttr = 6,
    kSessvalidLookupSourceTypeAttr = 7,
    kSessvalidProcedureConnectionAttr = 2,
};
// Widget types as getWidgetType and getAllInstances use them, except the last, which is the
// repository object type whose attribute defaults are read.
enum : uint32_t {
    kSessvalidUpdateStrategyType = 4,
    kSessvalidStoredProcedureType = 6,
    kSessvalidSequenceType = 7,
    kSessvalidLookupType = 11,
    kSessvalidJoinerType = 12,
    kSessvalidTargetType = 2,
    kSessvalidSessionType = 68,
};
// Message ids, which changeAttribute also returns as results. Many have a _TEXT twin, but not at a
// fixed offset: 32407 goes with 32408, 32670 with 32669 and 32415 with 32412. Pass both constants
// and do not compute one from the other.
enum : int {
    SESSVALID_MSG_BAD_DIRECTORY_CHANGE = 32404,
    SESSVALID_MSG_REINIT_AGGREGATION = 32405,
    SESSVALID_MSG_LOG_FILE_EMPTY = 32407,
    SESSVALID_MSG_LOG_FILE_EMPTY_TEXT = 32408,
    SESSVALID_MSG_LOG_FILE_LONG = 32409,
    SESSVALID_MSG_LOG_FILE_LONG_TEXT = 32410,
    SESSVALID_MSG_FILE_LONG_TEXT = 32412,
    SESSVALID_MSG_DIRECTORY_LONG = 32413,
    SESSVALID_MSG_DIRECTORY_LONG_TEXT = 32414,
    SESSVALID_MSG_FILE_LONG = 32415,
    SESSVALID_MSG_TEST_ROWS = 32417,
    SESSVALID_MSG_TEST_ROWS_TEXT = 32418,
    SESSVALID_MSG_DTM_RANGE = 32422,
    SESSVALID_MSG_DTM_RANGE_TEXT = 32423,
    SESSVALID_MSG_COMMIT_INTERVAL = 32438,
    SESSVALID_MSG_COMMIT_INTERVAL_TEXT = 32439,
    SESSVALID_MSG_DIRECTORY_END = 32509,
    SESSVALID_MSG_DIRECTORY_END_TEXT = 32510,
    SESSVALID_MSG_CONNECTION = 32538,
    SESSVALID_MSG_CONNECTION_TEXT = 32539,
    SESSVALID_MSG_ROW_TREATMENT = 32560,
    SESSVALID_MSG_USER_COMMIT = 32658,
    SESSVALID_MSG_PARENT_DIR = 32659,
    SESSVALID_MSG_PARENT_DIR_TEXT = 32660,
    SESSVALID_MSG_DTM_BLOCK_TEXT = 32669,
    SESSVALID_MSG_DTM_BLOCK = 32670,
    SESSVALID_MSG_INC_AGGREGATION = 32947,
    SESSVALID_MSG_INC_AGGREGATION_TEXT = 32948,
    SESSVALID_MSG_SEQUENCE_PULL = 32213,
    SESSVALID_MSG_PARTITION_TYPE = 32220,
    SESSVALID_MSG_PARTITION_TYPE_RECOVERY = 32297,
    SESSVALID_MSG_NOT_SQL_CONNECTION = 51322,
    SESSVALID_MSG_JOINER_UNSORTED = 61017,
    SESSVALID_MSG_JOINER_PARTITIONS_TEXT = 61018,
    SESSVALID_MSG_JOINER_PARTITIONS = 61019,
    SESSVALID_MSG_NOT_RECOVERABLE_TEXT = 61049,
    SESSVALID_MSG_NOT_RECOVERABLE = 61050,
};
// The longest length still accepted: the tests use "greater than", so 1999 characters pass and
// 2000 fail.
constexpr size_t kSessvalidLongestText = 1999;
constexpr int32_t kSessvalidLargestInt = 2147483647;
constexpr int32_t kSessvalidSmallestDTM = 6000000;
// Does not fit in 32 bits, which is why the buffer size goes through the 64-bit range checks.
constexpr int64_t kSessvalidLargestDTM = 281474976710655LL;
// Category bit of the attributes that hold file and folder names.
constexpr uint32_t kSessvalidFileCategory = 2;
constexpr int32_t kSessvalidTextDataType = 2;

// The status words after the valid flag, counted with it as the first.
void sessvalidStatus(TRepObjectAttr* node, int ordinal, int32_t value) {
    // Callers count the valid flag as 1, so the first status word is ordinal 2 and index 0;
    // ordinal 4 reaches index 2.
    node->setCheckState(ordinal - 2, value);
}

// A missing node reads as 0, so callers treat an absent switch as off.
int sessvalidInt(const TRepObjectAttr* node) {
    return node != nullptr ? qvUToI(node->getAttrValue().c_str()) : 0;
}

// The text must not be empty, because length() - 1 would then index outside it; callers test for
// that first. Both kinds of slash count on any platform.
bool sessvalidEndsWithSeparator(const QvUString& text) {
    const QvUChar last = text[text.length() - 1];
    return last == u'/' || last == u'\\';
}

// A file or folder name of the tree, other than the log file and the directory, longer than the
// limit.
bool sessvalidTooLongFileText(const TRepObjectAttr* node, const QvUString& value) {
    // The log file and the directory are left out because they have length checks and messages of
    // their own. An attribute must carry the file category and the text data type to be measured.
    return (node->getCategoryInfo() & kSessvalidFileCategory) != 0 &&
           node->getAttrDataType() == kSessvalidTextDataType && node->getAttrId() != kSessvalidLogFileAttr &&
           node->getAttrId() != kSessvalidDirectoryAttr && value.length() > kSessvalidLongestText;
}

// A message formatted with the arguments, to the log with a line end, else into the error text.
void sessvalidWrite(zostream* log, QvUString* error, const QvUString& text) {
    // Only one destination gets the text, and the log wins. The error text is replaced, not
    // extended, so after several messages it holds the last one.
    if (log != nullptr) {
        *log << text << endl;
    } else if (error != nullptr) {
        *error = text;
    }
}

// Walks from a mapping's widget instance to the session's instance bound to it. A null instance,
// no bound object or an object of another class all give null.
TSessWidgetInstance* sessvalidBound(TWidgetInstance* instance) {
    IRepositAttrObject* bound = instance != nullptr ? instance->getSessionAttrObject() : nullptr;
    return bound != nullptr ? dynamic_cast<TSessWidgetInstance*>(bound->getRepositObject()) : nullptr;
}

}  // namespace

// ---- switches of the configuration component ----

int TSessionTask::isRecoveryEnabled() {
    // getBooleanProperty reports success as 0 and puts the switch into the last argument. A
    // missing component or a failed read trips the assertion and counts as off.
    TComponentInstance* config = getSessionConfigComponent(0);
    int on = 0;
    if (!QVASSERT(config != nullptr)) return 0;
    if (!QVASSERT(config->getBooleanProperty(kSessvalidConfigRecoveryAttr, 0, on) == 0)) return 0;
    return on;
}

int TSessionTask::isCBLOEnabled() {
    // The session is expected to be complete here, so callers that may hold an incomplete one ask
    // isFetched() first, as valdateSWInstances does.
    QVASSERT(isFetched() != 0);
    TComponentInstance* config = getSessionConfigComponent(0);
    int on = 0;
    if (!QVASSERT(config != nullptr)) return 0;
    if (!QVASSERT(config->getBooleanProperty(kSessvalidConfigCBLOAttr, 0, on) == 0)) return 0;
    return on;
}

int TSessionTask::canEnableRecovery() {
    // The result is 0 if recovery may be switched on, otherwise the id of the message that says
    // why not. A session without a mapping has no joiners to object.
    if (m_bRecoveryPossible == 0) return SESSVALID_MSG_NOT_RECOVERABLE_TEXT;
    if (m_mapping == nullptr) return 0;
    // The vector belongs to this method and is freed on return.
    std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> joiners(
        m_mapping->getAllInstances(kSessvalidJoinerType));
    if (joiners == nullptr) return 0;
    for (TWidgetInstance* instance : *joiners) {
        // Two views of one joiner are needed: the mapping's instance knows whether its input is
        // sorted, the session's knows the number of partitions.
        auto* joiner = dynamic_cast<TJoinerInstance*>(instance);
        TSessWidgetInstance* bound = sessvalidBound(instance);
        if (!QVASSERT(joiner != nullptr && bound != nullptr)) continue;
        // Recovery replays rows in order: an unsorted joiner over several partitions cannot.
        if (joiner->isSortedInput(0) == 0 && bound->getNumberOfPartitions() > 1)
            return SESSVALID_MSG_JOINER_UNSORTED;
    }
    return 0;
}

void TSessionTask::setEnableTestLoad(int recoveryEnabled, TRepObjectAttr* root) {
    // A caller may pass another tree to adjust; null means the session's own.
    if (root == nullptr) root = getAttributeRoot();
    TRepObjectAttr* testLoad = root != nullptr ? root->find(kSessvalidTestLoadAttr) : nullptr;
    if (!QVASSERT(testLoad != nullptr)) return;
    if (recoveryEnabled != 0) {
        // A test load writes nothing a recovery could resume from.
        if (sessvalidInt(testLoad) != 0) {
            // Clearing the value matters as well as disabling the node, because validateAtts reads
            // this value next to decide whether the test row count applies.
            testLoad->setValue(u"0");
            testLoad->setModified(1);
        }
        testLoad->setUsed(0);
        sessvalidStatus(testLoad, 4, 1);
        sessvalidStatus(testLoad, 5, 1);
    } else {
        // Recovery being off makes the attribute available again but does not bring back a value
        // cleared earlier.
        testLoad->setUsed(1);
        sessvalidStatus(testLoad, 4, 0);
        sessvalidStatus(testLoad, 5, 0);
    }
}

// ---- the whole session ----

int TSessionTask::validateObj(TRepObjectAttr*, zostream* log, QvUString* error, const QvUChar* name,
                              int scope) {
    // An incomplete session lacks the parts to check: its stored verdict stands.
    if (isFetched() == 0) return isValid() == 1 ? 0 : 1;
    // Held in a local so that the pointer taken from it stays valid for the whole method.
    const QvUString ownName = getName();
    if (name == nullptr) name = ownName.c_str();
    int result = 0;
    // validateAtts answers 1 for good and 0 for bad, while the validators below return error bits,
    // so its result has to be turned round before it joins the others.
    if (validateAtts(getAttributeRoot(), log, error, name, 0, nullptr) == 0) result |= 1;
    if (m_mapping == nullptr || m_mapping->isValid() == 0) result |= 1;
    // No check stops the ones after it, so a single run reports the problems of all parts. The
    // bits are collected with OR and any one of them makes the session invalid.
    result |= validateLkupAndSPConnections(log, error);
    result |= validateSessionAttrAndTransformationDep(log, error);
    result |= validateExtensions(m_extensions, log, error, name, scope);
    result |= validateRecovery(isRecoveryEnabled(), log, error, name, scope);
    result |= validateComponents(m_components, log, error, name, scope);
    result |= valdateSWInstances(m_sessWidgetInstances, log, error, name, scope, nullptr);
    // Here only 1 means valid; any other answer sets the error bit.
    if (isPartitionInfoValid(log) != 1) result |= 1;
    // Stores the verdict that an incomplete session falls back on at the top of this method.
    setIsValidFlag(result == 0 ? 1 : 0);
    return result;
}

int TSessionTask::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                               uint32_t scope, const QvUChar* qualifier) {
    // Tells the session's own tree from one passed in by a caller. Steps that need the session's
    // components, namely the recovery switch and the block size comparison, run only for the own
    // tree.
    const bool own = root == nullptr || root == getAttributeRoot();
    if (root == nullptr) root = getAttributeRoot();
    if (!QVASSERT(root != nullptr)) return 0;
    const QvUString ownName = getName();
    if (name == nullptr) name = ownName.c_str();
    const int level = static_cast<int>(scope);
    int result = 1;
    // Must come before the test load is read: with recovery on, this sets the test load to 0, and
    // the row count below is then disabled along with it.
    if (own && isFetched() != 0) setEnableTestLoad(isRecoveryEnabled(), root);

    TRepObjectAttr* testLoad = root->find(kSessvalidTestLoadAttr);
    TRepObjectAttr* testRows = root->find(kSessvalidTestRowsAttr);
    if (QVASSERT(testLoad != nullptr && testRows != nullptr)) {
        // The row count counts only while the test load is on. Otherwise it is marked unused and a
        // value out of range does no harm.
        const int on = sessvalidInt(testLoad) != 0 ? 1 : 0;
        testRows->setUsed(on);
        sessvalidStatus(testRows, 4, on ? 0 : 1);
        sessvalidStatus(testRows, 5, on ? 0 : 1);
        // Both nodes must ask for validation at this level before the range, from 1 to the largest
        // 32-bit integer, is checked.
        if (on && testLoad->doValidate(level) && testRows->doValidate(level) &&
            validateAttrRange(testRows, 1, kSessvalidLargestInt, SESSVALID_MSG_TEST_ROWS,
                              SESSVALID_MSG_TEST_ROWS_TEXT, name, log, error, qualifier) == 0)
            result = 0;
    }

    TRepObjectAttr* incremental = root->find(kSessvalidIncAggregationAttr);
    TRepObjectAttr* reinit = root->find(kSessvalidReinitAggregationAttr);
    if (QVASSERT(incremental != nullptr && reinit != nullptr)) {
        // A result of 0 from the setup means that the aggregation settings do not fit the session,
        // and it is reported as an error.
        if (incremental->doValidate(level) && reinit->doValidate(level) &&
            setupIncAggregationAttributes(root, nullptr) == 0) {
            reportValidationError(log, error, name, SESSVALID_MSG_INC_AGGREGATION,
                                  SESSVALID_MSG_INC_AGGREGATION_TEXT, qualifier);
            result = 0;
        }
        const int value = sessvalidInt(reinit);
        // A notice, not an error: result is left alone. It is raised only if the value is nonzero
        // and differs from the previous one, so going from 0 to 1 raises it and a value that was 1
        // before does not.
        if (value != qvUToI(reinit->getPrevValue().c_str()) && value != 0 && error != nullptr) {
            enableErrorDisplay(1);
            setError(SESSVALID_MSG_REINIT_AGGREGATION, 1);
        }
    }

    // The partition totals are the server's to write.
    for (uint32_t id : {10u, 11u, 12u}) {
        TRepObjectAttr* node = root->find(id);
        if (!QVASSERT(node != nullptr)) continue;
        node->setUsed(0);
        sessvalidStatus(node, 5, 1);
        sessvalidStatus(node, 6, 1);
    }
    setupUserCommitAttributes(root, nullptr);

    // Without a repository the session counts as not under enhanced security.
    const int enhanced = getRepository() != nullptr && getRepository()->getEnhancedSecurity() == 1 ? 1 : 0;
    TRepObjectAttr* logFile = root->find(kSessvalidLogFileAttr);
    if (QVASSERT(logFile != nullptr) && logFile->doValidate(level)) {
        const QvUString value = logFile->getAttrValue();
        // Empty and too long exclude each other, but the parent folder test below is separate, so
        // one name can be reported twice.
        if (value.isEmpty()) {
            reportValidationError(log, error, name, SESSVALID_MSG_LOG_FILE_EMPTY,
                                  SESSVALID_MSG_LOG_FILE_EMPTY_TEXT, qualifier);
            result = 0;
        } else if (value.length() > kSessvalidLongestText) {
            reportValidationError(log, error, name, SESSVALID_MSG_LOG_FILE_LONG,
                                  SESSVALID_MSG_LOG_FILE_LONG_TEXT, qualifier);
            result = 0;
        }
        // Under enhanced security a log file may not climb out of its folder.
        if (enhanced && value.find(u"..") != QvUString::npos) {
            reportValidationError(log, error, name, SESSVALID_MSG_PARENT_DIR, SESSVALID_MSG_PARENT_DIR_TEXT,
                                  qualifier);
            result = 0;
        }
    }

    TRepObjectAttr* directory = root->find(kSessvalidDirectoryAttr);
    if (QVASSERT(directory != nullptr)) {
        if (enhanced) {
            // The directory is fixed to the type's default and not editable.
            TRepObjectType* type = getRepository()->getObjectType(kSessvalidSessionType);
            TRepObjectAttr* typeTree = type != nullptr ? type->getFirstAttr() : nullptr;
            TRepObjectAttr* typeDefault =
                typeTree != nullptr ? typeTree->find(kSessvalidDirectoryAttr) : nullptr;
            if (QVASSERT(typeDefault != nullptr)) directory->setValue(typeDefault->getAttrValue());
            sessvalidStatus(directory, 4, 1);
            sessvalidStatus(directory, 5, 1);
        }
        if (directory->doValidate(level)) {
            const QvUString value = directory->getAttrValue();
            // An empty directory is accepted. The emptiness test must stay before the separator
            // test, which reads the last character.
            if (value.length() > kSessvalidLongestText) {
                reportValidationError(log, error, name, SESSVALID_MSG_DIRECTORY_LONG,
                                      SESSVALID_MSG_DIRECTORY_LONG_TEXT, qualifier);
                result = 0;
            } else if (!value.isEmpty() && !sessvalidEndsWithSeparator(value)) {
                reportValidationError(log, error, name, SESSVALID_MSG_DIRECTORY_END,
                                      SESSVALID_MSG_DIRECTORY_END_TEXT, qualifier);
                result = 0;
            }
        }
    }

    // Covers the remaining file and folder names of the tree. It does not ask doValidate, so it
    // runs at any level.
    if (validateAllFileFolderLen(root) == 0) {
        reportValidationError(log, error, name, SESSVALID_MSG_FILE_LONG, SESSVALID_MSG_FILE_LONG_TEXT,
                              qualifier);
        result = 0;
    }

    TRepObjectAttr* interval = root->find(kSessvalidCommitIntervalAttr);
    if (QVASSERT(interval != nullptr) && interval->doValidate(level) &&
        validateAttrRange(interval, 1, kSessvalidLargestInt, SESSVALID_MSG_COMMIT_INTERVAL,
                          SESSVALID_MSG_COMMIT_INTERVAL_TEXT, name, log, error, qualifier) == 0)
        result = 0;

    TRepObjectAttr* buffer = root->find(kSessvalidDTMBufferAttr);
    if (QVASSERT(buffer != nullptr) && buffer->doValidate(level)) {
        const int inRange =
            validateAttrRange64(buffer, kSessvalidSmallestDTM, kSessvalidLargestDTM, SESSVALID_MSG_DTM_RANGE,
                                SESSVALID_MSG_DTM_RANGE_TEXT, name, log, error, qualifier);
        // The block comparison uses this session's components and is therefore left out for a tree
        // that is not its own.
        if (inRange == 0) result = 0;
        // A value out of range is reported once, not again as too small for the blocks.
        if (inRange != 0 && own && validateDTMAttribute(buffer->getAttrValue(), buffer, &m_components) != 0) {
            reportValidationError(log, error, name, SESSVALID_MSG_DTM_BLOCK, SESSVALID_MSG_DTM_BLOCK_TEXT,
                                  qualifier);
            result = 0;
        }
    }
    return result;
}

int TSessionTask::validateAllFileFolderLen(TRepObjectAttr* root) {
    if (!QVASSERT(root != nullptr)) return 1;
    RWTPtrOrderedVector<TRepObjectAttr>* found = nullptr;
    // This overload of find collects nodes by category and hands out a vector that is freed here;
    // the plain one above looks up a single id.
    root->find(kSessvalidFileCategory, found, 0);
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> owned(found);
    if (found == nullptr) return 1;
    // Returns at the first name that is too long, since the message does not say which one it was.
    // A tree without such attributes passes.
    for (const TRepObjectAttr* node : *found)
        if (node != nullptr && sessvalidTooLongFileText(node, node->getAttrValue())) return 0;
    return 1;
}

int TSessionTask::validateDTMAttribute(const QvUString& value, TRepObjectAttr* attribute,
                                       const std::vector<TComponentInstance*>* components) {
    if (!QVASSERT(attribute != nullptr)) return 0;
    // Any other attribute passes unchecked. The result is 0 or a message id, and the size tested
    // is the proposed value, not the one stored in the attribute.
    if (attribute->getAttrId() != kSessvalidDTMBufferAttr) return 0;
    const int range = checkAttrValueRange64(attribute, kSessvalidSmallestDTM, kSessvalidLargestDTM, value,
                                            SESSVALID_MSG_DTM_RANGE_TEXT);
    // The range goes first, so a size outside it is not compared with the blocks.
    if (range != 0) return range;
    // Without components there is no block size to compare with, so the range check alone decides.
    if (components == nullptr) return 0;
    TConfigInstance* config = nullptr;
    for (TComponentInstance* component : *components)
        if (component != nullptr && component->m_componentType == TComponentInstance::kSessionConfig) {
            config = dynamic_cast<TConfigInstance*>(component);
            QVASSERT(config != nullptr);
            break;
        }
    if (!QVASSERT(config != nullptr && config->m_attributeRoot != nullptr)) return 0;
    TRepObjectAttr* blockSize = config->m_attributeRoot->find(kSessvalidConfigBlockSizeAttr);
    if (!QVASSERT(blockSize != nullptr)) return 0;
    // The buffer must hold at least ten blocks.
    const double block = qvUStrtod(blockSize->getAttrValue().c_str(), nullptr);
    const double buffer = qvUStrtod(value.c_str(), nullptr);
    // With blocks of 64000 and a buffer of 12000000, 640000 is not above the buffer and it passes;
    // blocks of 1300000 need 13000000 and fail. Exactly ten blocks are enough. Doubles hold whole
    // numbers up to the upper limit exactly.
    return 10.0 * block > buffer ? SESSVALID_MSG_DTM_BLOCK_TEXT : 0;
}

int TSessionTask::validateExtensions(const RWTPtrSortedVector<TRepSessionExtension>& extensions,
                                     zostream* log, QvUString* error, const QvUChar* name, int scope) {
    // The loop goes on after a failure so that each extension can report its own.
    int result = 0;
    for (TRepSessionExtension* extension : extensions)
        if (QVASSERT(extension != nullptr))
            result |= extension->validateObj(nullptr, log, error, name, scope);
    return result;
}

int TSessionTask::validateComponents(const std::vector<TComponentInstance*>& components, zostream* log,
                                     QvUString* error, const QvUChar* name, int scope) {
    // Works like validateExtensions: an OR of the components' results, without stopping early.
    int result = 0;
    for (TComponentInstance* component : components)
        if (QVASSERT(component != nullptr))
            result |= component->validateObj(nullptr, log, error, name, scope);
    return result;
}

int TSessionTask::valdateSWInstances(const RWTPtrSortedVector<TSessWidgetInstance>& instances, zostream* log,
                                     QvUString* error, const QvUChar* name, int scope,
                                     TSessionInstance* sessionInstance) {
    // The two switches decide which partition types are allowed, so they are read once before the
    // loop.
    int recovery = 0;
    int cblo = 0;
    if (sessionInstance != nullptr) {
        // The instance's own switches come with the session instance's configuration.
        recovery = sessionInstance->isRecoveryEnabled();
        // isCBLOEnabled expects a complete object, hence the isFetched() test and 0 for an
        // incomplete one.
        cblo = sessionInstance->isFetched() != 0 ? sessionInstance->isCBLOEnabled() : 0;
    } else {
        recovery = isRecoveryEnabled();
        cblo = isFetched() != 0 ? isCBLOEnabled() : 0;
    }
    int result = 0;
    for (TSessWidgetInstance* instance : instances) {
        if (!QVASSERT(instance != nullptr)) continue;
        result |= instance->validateObj(nullptr, log, error, name, scope);
        uint32_t offending = 0;
        // Partition types are judged only at repartition points. The call puts the rejected type
        // into offending, which the general message names.
        if (instance->isRepartitionPoint() != 0 &&
            instance->isPartitionTypeInvalid(recovery, cblo, &offending) != 0) {
            const uint32_t type = instance->getWidgetType();
            QvUString text;
            // A target or joiner rejected while recovery or CBLO is on gets the message for that
            // case, with its own current partition type. With both off, the same target gets the
            // general message with the offending type.
            if ((type == kSessvalidTargetType || type == kSessvalidJoinerType) &&
                (recovery != 0 || cblo != 0))
                text = QvUString::format(
                    qvGetMsg(SESSVALID_MSG_PARTITION_TYPE_RECOVERY).c_str(),
                    partitionTypeToText(static_cast<int>(instance->getPartitionType(0))).c_str(),
                    instance->getInstanceName().c_str());
            else
                text = QvUString::format(qvGetMsg(SESSVALID_MSG_PARTITION_TYPE).c_str(),
                                         partitionTypeToText(static_cast<int>(offending)).c_str(),
                                         instance->getInstanceName().c_str());
            // The text goes to the log only; a caller without one learns of the problem from the
            // returned bit.
            if (log != nullptr) sessvalidWrite(log, nullptr, text);
            result |= 1;
        }
        uint32_t count = 0;
        // A sequence gets this second check on top of the partition type, so one instance can be
        // reported for both.
        if (instance->getWidgetType() == kSessvalidSequenceType &&
            TSessWidgetInstance::arePartitionsValidForPullPipelines(nullptr, instance, count) == 0) {
            if (log != nullptr)
                sessvalidWrite(log, nullptr,
                               QvUString::format(qvGetMsg(SESSVALID_MSG_SEQUENCE_PULL).c_str(),
                                                 instance->getInstanceName().c_str()));
            result |= 1;
        }
    }
    return result;
}

int TSessionTask::validateRecovery(int recoveryEnabled, zostream* log, QvUString* error, const QvUChar* name,
                                   int) {
    // The switch comes in as an argument so that a caller can test a setting other than the
    // session's stored one. Off means there is nothing to check.
    if (recoveryEnabled == 0) return 0;
    int result = 0;
    // Does not return here, so a session that cannot recover still has its joiners checked.
    if (m_bRecoveryPossible == 0) {
        reportValidationError(log, error, name, SESSVALID_MSG_NOT_RECOVERABLE,
                              SESSVALID_MSG_NOT_RECOVERABLE_TEXT, nullptr);
        result |= 1;
    }
    if (!QVASSERT(m_mapping != nullptr)) return result;
    std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> joiners(
        m_mapping->getAllInstances(kSessvalidJoinerType));
    if (joiners == nullptr) return result;
    for (TWidgetInstance* instance : *joiners) {
        TSessWidgetInstance* bound = sessvalidBound(instance);
        if (!QVASSERT(dynamic_cast<TJoinerInstance*>(instance) != nullptr && bound != nullptr)) continue;
        // Looks at the partition type, whereas canEnableRecovery looks at sorted input. A single
        // partition passes with any type, and several pass only with pass-through.
        if (bound->getPartitionType(0) != TPartitionType::kPassThrough &&
            bound->getNumberOfPartitions() > 1) {
            reportValidationError(log, error, name, SESSVALID_MSG_JOINER_PARTITIONS,
                                  SESSVALID_MSG_JOINER_PARTITIONS_TEXT, nullptr);
            result |= 1;
            // One report is enough, as the message names the session and not the joiner.
            break;
        }
    }
    return result;
}

int TSessionTask::validateSessionAttrAndTransformationDep(zostream* log, QvUString* error) {
    TRepObjectAttr* root = getAttributeRoot();
    TRepObjectAttr* treatment = root != nullptr ? root->find(kSessvalidRowTreatmentAttr) : nullptr;
    if (!QVASSERT(treatment != nullptr)) return 0;
    for (const TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (instance != nullptr && instance->getWidgetType() == kSessvalidUpdateStrategyType) {
            // Rows flagged by an update strategy need the data-driven treatment; only a warning.
            if (sessvalidInt(treatment) != 3)
                sessvalidWrite(
                    log, error,
                    QvUString::format(qvGetMsg(SESSVALID_MSG_ROW_TREATMENT).c_str(), getName().c_str()));
            // One update strategy is enough to settle the question, so the message appears at most
            // once.
            break;
        }
    return 0;
}

int TSessionTask::attributeIsConnectionVariable(QvUString value, QvUString prefix) {
    // Both texts must be present: an empty prefix would match any value.
    if (!QVASSERT(!value.isEmpty() && !prefix.isEmpty())) return 0;
    if (value.length() < prefix.length()) return 0;
    // Compares only the first prefix.length() characters and ignores case. "$DBOrders" with prefix
    // "$" gives 1, "Orders" gives 0.
    return qvUStrnicmp(value.c_str(), prefix.c_str(), prefix.length()) == 0 ? 1 : 0;
}

int TSessionTask::validateLkupAndSPConnections(zostream* log, QvUString* error) {
    int result = 0;
    for (TSessWidgetInstance* instance : m_sessWidgetInstances) {
        if (!QVASSERT(instance != nullptr)) continue;
        TRepObjectAttr* root = instance->getAttributeRoot(0);
        const uint32_t type = instance->getWidgetType();
        if (root == nullptr || (type != kSessvalidLookupType && type != kSessvalidStoredProcedureType))
            continue;
        TRepObjectAttr* attribute = nullptr;
        if (type == kSessvalidLookupType) {
            TRepObjectAttr* sourceType = root->find(kSessvalidLookupSourceTypeAttr);
            // A lookup names a connection only if its source type is 1; other lookups have nothing
            // to check here.
            if (!QVASSERT(sourceType != nullptr) || sessvalidInt(sourceType) != 1) continue;
            attribute = root->find(kSessvalidLookupConnectionAttr);
        } else {
            attribute = root->find(kSessvalidProcedureConnectionAttr);
        }
        if (!QVASSERT(attribute != nullptr)) continue;
        const QvUString value = attribute->getAttrValue();
        // These two names stand for the session's source and target connections, so there is no
        // repository object to look for. Case is ignored.
        if (qvUStricmp(value.c_str(), u"$Source") == 0 || qvUStricmp(value.c_str(), u"$Target") == 0)
            continue;
        bool fails = value.isEmpty();
        if (!fails) {
            QvUString connectionName;
            uint32_t connectionType = 0;
            parseNameType(value, connectionName, connectionType, getRepository());
            TRepConnection* cached = nullptr;
            // Nonzero means that the session holds no connection of this name and type, and only
            // then is the repository asked.
            if (findConnectionByName(connectionName, connectionType, cached) != 0) {
                TRepConnection* fetched = nullptr;
                const int status = getRepository() != nullptr ? getRepository()->fetchConnectionByName(
                                                                    connectionName, connectionType, fetched)
                                                              : -1;
                // The fetched connection serves only this check and is deleted at the end of the
                // block.
                std::unique_ptr<TRepConnection> owned(fetched);
                if (status != 0 || fetched == nullptr) {
                    // A name the repository does not know is still accepted if it begins with "$",
                    // because a variable gets its value only at run time. "$DBLookup" passes,
                    // while an unknown "Orders" fails.
                    fails = attributeIsConnectionVariable(value, u"$") == 0;
                } else if (fetched->isSQLConnectionType() == 0) {
                    // This message names the connection and is separate from the failure below, so
                    // fails stays false and one instance gives one report.
                    result |= 1;
                    sessvalidWrite(log, error,
                                   QvUString::format(qvGetMsg(SESSVALID_MSG_NOT_SQL_CONNECTION).c_str(),
                                                     connectionName.c_str(),
                                                     instance->getInstanceName().c_str(), getName().c_str()));
                }
            }
        }
        if (fails) {
            result |= 1;
            // The log line names both instance and session; the error text names the instance
            // only.
            if (log != nullptr)
                sessvalidWrite(log, nullptr,
                               QvUString::format(qvGetMsg(SESSVALID_MSG_CONNECTION).c_str(),
                                                 instance->getInstanceName().c_str(), getName().c_str()));
            else
                sessvalidWrite(nullptr, error,
                               QvUString::format(qvGetMsg(SESSVALID_MSG_CONNECTION_TEXT).c_str(),
                                                 instance->getInstanceName().c_str()));
        }
    }
    return result;
}

// ---- one attribute as a user changes it ----

int TSessionTask::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                  TRepObjectAttr* root) {
    // Returns 0 once the value is stored, -1 if the change is refused without a message, or the id
    // of the message to show.
    if (!QVASSERT(value != nullptr)) return -1;
    if (root == nullptr) root = getAttributeRoot();
    if (!QVASSERT(root != nullptr)) return -1;
    // Flags from an earlier validation no longer hold once a value is about to change.
    root->clearValidFlags();
    if (attribute == nullptr) attribute = root->find(attributeId);
    if (!QVASSERT(attribute != nullptr)) return -1;
    const QvUString text(value);
    int result = 0;
    // The switch follows attributeId, not the id of the node passed in, so a caller that supplies
    // the node must supply its matching id too.
    switch (attributeId) {
        case kSessvalidLogFileAttr:
            if (text.isEmpty())
                result = SESSVALID_MSG_LOG_FILE_EMPTY_TEXT;
            else if (text.length() > kSessvalidLongestText)
                result = SESSVALID_MSG_LOG_FILE_LONG_TEXT;
            break;
        case kSessvalidDirectoryAttr:
            if (text.length() > kSessvalidLongestText)
                result = SESSVALID_MSG_DIRECTORY_LONG_TEXT;
            else if (!text.isEmpty() && !sessvalidEndsWithSeparator(text))
                result = SESSVALID_MSG_BAD_DIRECTORY_CHANGE;
            break;
        case kSessvalidTestLoadAttr: {
            TRepObjectAttr* rows = root->find(kSessvalidTestRowsAttr);
            if (!QVASSERT(rows != nullptr)) break;
            if (qvUToI(value) != 0) {
                rows->setUsed(1);
                sessvalidStatus(rows, 3, 1);
                sessvalidStatus(rows, 4, 0);
                sessvalidStatus(rows, 5, 0);
                // A count of 0 would fail the range check that starts at 1, so switching the test
                // load on supplies 1. A count already set is kept.
                if (sessvalidInt(rows) == 0) rows->setValue(u"1");
            } else {
                rows->setUsed(0);
                for (int ordinal : {3, 4, 5}) sessvalidStatus(rows, ordinal, 1);
            }
            break;
        }
        case kSessvalidTestRowsAttr:
            result =
                checkAttrValueRange(attribute, 1, kSessvalidLargestInt, text, SESSVALID_MSG_TEST_ROWS_TEXT);
            break;
        case kSessvalidCommitTypeAttr: {
            const int kind = qvUToI(value);
            // User-defined commits need transaction control in the mapping; without it the change
            // is refused before anything is adjusted.
            if (kind == 2 && m_bHasTransactionControl == 0) {
                result = SESSVALID_MSG_USER_COMMIT;
                break;
            }
            setupUserCommitAttributes(root, value);
            // Remembers whether this call changed the partition type flags, so that a refusal
            // restores them only in that case.
            bool initialised = false;
            if (kind == 0 || isSourceBasedCommit() != 0) {
                initializePartitionTypeFlags(kind == 0 ? 1 : 0);
                initialised = true;
            }
            if (kind == 0 || kind == 2) {
                // A commit kind that the partition types do not suit is refused whole.
                if (checkPartitionTypesForAllWgtInst(1, attribute->getAttrName(), 0, 0) == 0) {
                    if (initialised) restorePartitionTypeFlags();
                    return -1;
                }
                // Stored here and not just at the end, so that the partition types are fixed with
                // the new commit type already in place. The last setValue repeats the same text.
                attribute->setValue(text);
                fixPartitionTypesForAllWgtInst();
            }
            break;
        }
        case kSessvalidCommitIntervalAttr:
            result = checkAttrValueRange(attribute, 1, kSessvalidLargestInt, text,
                                         SESSVALID_MSG_COMMIT_INTERVAL_TEXT);
            break;
        case kSessvalidDTMBufferAttr:
            // Takes the new text, since the attribute still holds the old value; the components
            // supply the block size.
            result = validateDTMAttribute(text, attribute, &m_components);
            break;
        case kSessvalidIncAggregationAttr:
            // Incremental aggregation cannot be switched on together with a transactional
            // aggregator. Any other change updates the dependent attributes from the new value.
            if (qvUToI(value) == 1 && m_bHasTransAggregator == 1)
                result = SESSVALID_MSG_INC_AGGREGATION_TEXT;
            else
                setupIncAggregationAttributes(root, value);
            break;
        default:
            break;
    }
    // Runs for the cases above and for ids without a case. An earlier message is kept, and the log
    // file and directory are exempt inside the helper.
    if (result == 0 && sessvalidTooLongFileText(attribute, text)) result = SESSVALID_MSG_FILE_LONG_TEXT;
    // The only store for most cases: a message id in result means the attribute keeps its old
    // value.
    if (result == 0) attribute->setValue(text);
    return result;
}
