// Validation of a session instance against its session, the changes of its attribute values and
// the two switches of its session configuration that the checks need.

#include <vector>

#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/validation/vldhlper.h"

namespace {
// The two DTM numbers go together to reportValidationError, while the commit type number is handed
// back by changeAttribute as its result, without any text being built here.
enum : int {
    kSesinstvalNoSessionMsg = 32531,
    kSesinstvalCommitTypeMsg = 32658,
    kSesinstvalDTMTextMsg = 32669,
    kSesinstvalDTMLogMsg = 32670,
};

// The session's checks take a plain vector, so the pointers are copied out of the sorted list. The
// components stay with the instance, and the view goes stale once the list changes.
std::vector<TComponentInstance*> sesinstvalComponentView(RWTPtrSortedVector<TComponentInstance>& list) {
    return std::vector<TComponentInstance*>(list.begin(), list.end());
}
}  // namespace

// Gives the first match in list order, or null. Both switches below rest on it and answer 0 when
// it finds nothing.
TComponentInstance* TSessionInstance::getSessionConfigComponent() const {
    for (TComponentInstance* component : m_components)
        if (component != nullptr && component->getObjectType() == TComponentInstance::kSessionConfigType)
            return component;
    return nullptr;
}

// Reads the switch from the session configuration, not from the session; without such a component
// the answer is 0, that is, off.
int TSessionInstance::isRecoveryEnabled() {
    QVASSERT(getSession() != nullptr);
    TComponentInstance* config = getSessionConfigComponent();
    if (!QVASSERT(config != nullptr)) return 0;
    int on = 0;
    // The read itself stands inside the assertion, so the macro has to evaluate its argument in
    // each build; otherwise the answer would stay at 0.
    QVASSERT(config->getBooleanProperty(kRecoveryAttr, 0, on) == 0);
    return on;
}

// Works like isRecoveryEnabled but also expects a fetched instance. That assertion does not stop
// the method, which goes on to look for the component.
int TSessionInstance::isCBLOEnabled() {
    QVASSERT(m_bFetched != 0);
    QVASSERT(getSession() != nullptr);
    TComponentInstance* config = getSessionConfigComponent();
    if (!QVASSERT(config != nullptr)) return 0;
    int on = 0;
    QVASSERT(config->getBooleanProperty(kCBLOAttr, 0, on) == 0);
    return on;
}

// Returns 0 for a valid instance and non-zero for an invalid one, the reverse of m_valid, where 1
// means valid. After the early exits the results are joined with |=, so one failed check does not
// keep the later ones from running and reporting.
int TSessionInstance::validateObj(TRepObjectAttr*, zostream* log, QvUString* errorText, const QvUChar*,
                                  int scope) {
    TSessionTask* session = getSession();
    if (session == nullptr) {
        // The text goes to one place: the log when there is one, else errorText. A caller that
        // passes both finds the message in the log alone.
        const QvUString text = QvUString::format(qvGetMsg(kSesinstvalNoSessionMsg).c_str(), m_name.c_str());
        if (log != nullptr)
            *log << text << endl;
        else if (errorText != nullptr)
            *errorText = text;
        m_valid = 0;
        return 1;
    }
    // An incomplete instance keeps the verdict it was stored with.
    if (m_bFetched == 0 || session->isFetched() == 0) return m_valid == 1 ? 0 : 1;

    int result = 0;
    session->fixWidgetInstances();
    if (session->getMapping() == nullptr || session->getMapping()->isValid() == 0) result |= 1;
    // A failed update ends the run here: the instance is marked invalid, but the session's own
    // flag is not touched on this path.
    if (updateTaskToInstance() == -1) {
        m_valid = 0;
        return 1;
    }
    // validateAtts answers 1 for good and 0 for bad, unlike the checks below, so its result is
    // compared and must not be or-ed in directly.
    if (validateAtts(getAttributeRoot(), log, errorText, m_name.c_str(), 0, nullptr) == 0) result |= 1;
    result |= session->validateLkupAndSPConnections(log, errorText);
    result |= session->validateExtensions(m_extensions, log, errorText, m_name.c_str(), scope);
    result |= session->validateRecovery(isRecoveryEnabled(), log, errorText, m_name.c_str(), scope);
    const std::vector<TComponentInstance*> components = sesinstvalComponentView(m_components);
    result |= session->validateComponents(components, log, errorText, m_name.c_str(), scope);
    result |= session->valdateSWInstances(session->getSessWidgetInstances(), log, errorText, m_name.c_str(),
                                          scope, this);
    if (session->isPartitionInfoValid(log) != 1) result |= 1;

    const int valid = result == 0 ? 1 : 0;
    // A session that is not reusable takes over this verdict. A reusable one keeps its flag,
    // whatever this instance's result is.
    if (session->isReusable() == 0) session->setIsValidFlag(valid);
    m_valid = valid;
    return result;
}

// Answers 1 for good and 0 for bad. The DTM attribute is checked here against this instance's
// components, then the session checks the whole tree; a DTM failure is remembered in answer, so
// the session's check still runs. Without a session it answers 1, and validateObj reports that
// case itself.
int TSessionInstance::validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* errorText,
                                   const QvUChar* name, uint32_t attributeId, const QvUChar* objectName) {
    TRepObjectAttr* root = tree != nullptr ? tree : getAttributeRoot();
    TSessionTask* session = getSession();
    if (session == nullptr) return 1;
    if (!QVASSERT(root != nullptr)) return 0;
    int answer = 1;
    TRepObjectAttr* dtm = root->find(kDTMAttr);
    if (QVASSERT(dtm != nullptr)) {
        const std::vector<TComponentInstance*> components = sesinstvalComponentView(m_components);
        if (session->validateDTMAttribute(dtm->getAttrValue(), dtm, &components) != 0) {
            answer = 0;
            reportValidationError(log, errorText, name, kSesinstvalDTMLogMsg, kSesinstvalDTMTextMsg,
                                  objectName);
        }
    }
    // Must precede the session's check, which works on the same root. An instance not yet fetched
    // skips it.
    if (m_bFetched != 0) session->setEnableTestLoad(isRecoveryEnabled(), root);
    const int own = session->validateAtts(root, log, errorText, m_name.c_str(), attributeId, objectName);
    return answer != 0 && own != 0 ? 1 : 0;
}

// Returns 0 when the value is stored, -1 when something needed is absent or the partition types
// refuse, or another non-zero refusal code. A given attribute wins over attributeId, which is
// looked up just when attribute is null. The valid flags are cleared before any check, so a
// refused value leaves them cleared too.
int TSessionInstance::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                      TRepObjectAttr* tree) {
    TRepObjectAttr* root = tree != nullptr ? tree : getAttributeRoot();
    if (root == nullptr || value == nullptr) return -1;
    root->clearValidFlags();
    if (attribute == nullptr) attribute = root->find(attributeId);
    if (attribute == nullptr) return -1;
    TSessionTask* session = getSession();
    if (session == nullptr) return -1;
    const uint32_t id = attribute->getAttrId();
    if (id == kCommitTypeAttr) {
        // For example, "2" without transaction control returns 32658; "1" meets neither test and
        // goes straight to the dependent attributes.
        const int commitType = qvUToI(value);
        // A transaction-controlled commit needs a transformation that controls transactions.
        if (commitType == 2 && session->hasTransactionControl() == 0) return kSesinstvalCommitTypeMsg;
        // Checked before the dependent attributes follow, so that a refusal leaves the tree as it was.
        if ((commitType == 0 || commitType == 2) &&
            session->checkPartitionTypesForAllWgtInst(0, attribute->getAttrName(), 0, 0) == 0)
            return -1;
        session->setupUserCommitAttributes(root, value);
        attribute->setValue(QvUString(value));
        return 0;
    }
    if (id == kDTMAttr) {
        const std::vector<TComponentInstance*> components = sesinstvalComponentView(m_components);
        // The refusal code is passed on unchanged, and the old value stays in place.
        const int refusal = session->validateDTMAttribute(QvUString(value), attribute, &components);
        if (refusal != 0) return refusal;
        attribute->setValue(QvUString(value));
        return 0;
    }
    // The tree passed on is the resolved root, so a caller's null tree reaches the session as the
    // instance's own.
    return session->changeAttribute(value, attribute, attributeId, root);
}
