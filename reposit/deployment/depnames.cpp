/*
 * Applies the naming rules to deployment objects, gives them ids and stores their permissions. The
 * two name checks return 1 for a name that passes, while the id and permission functions use 0 for
 * success, so their results must not be tested alike. The general check hands its message back in
 * reason; the reserved-word check leaves it on the object.
 */
#include "reposit/deployment/depnames.h"

#include "reposit/cache/cachemgr.h"
#include "reposit/object/tsecobj.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/validation/vldhlper.h"

namespace {
constexpr int kDepnamesMsgEmptyName = 32500;
constexpr int kMsgNameTooLong = 32498;
constexpr int kMsgEdgeBlank = 32994;
constexpr int kMsgLeadingDigit = 32494;
constexpr int kDepnamesMsgReservedWord = 32502;
constexpr int kDepnamesMsgGenericError = 12014;
constexpr size_t kLongestName = 79;
// Not bound to a database type: the character sets of the kind alone.
constexpr int kNoDbType = -1;
}  // namespace

int checkDeployObjectGeneralName(const QvUString& name, uint32_t objectType, QvUString& reason) {
    const size_t n = name.length();
    // Must come first, because s[n - 1] below needs at least one unit.
    if (n == 0) {
        reason = qvGetMsg(kDepnamesMsgEmptyName);
        return 0;
    }
    // The limit is inclusive: 79 units pass, 80 fail.
    if (n > kLongestName) {
        reason = qvGetMsg(kMsgNameTooLong);
        return 0;
    }
    const QvUChar* s = name.c_str();
    if (s[0] == u' ' || s[n - 1] == u' ') {
        reason = qvGetMsg(kMsgEdgeBlank);
        return 0;
    }
    if (qvUIsAnyDigit(s[0])) {
        reason = qvGetMsg(kMsgLeadingDigit);
        return 0;
    }
    if (isFirstCharIllegal(s[0], objectType, reason, kNoDbType, nullptr)) return 0;
    // Letters and digits skip isCharIllegal; every other unit, an inner blank included, is judged
    // by it for this objectType.
    for (size_t i = 0; i < n; ++i)
        if (!qvUIsAlnum(s[i]) && isCharIllegal(s[i], objectType, reason, kNoDbType, nullptr)) return 0;
    return 1;
}

int checkDeployObjectReservedWord(TRepSecuredObject& object, const QvUString& name, uint32_t objectType) {
    object.clearError();
    if (!isReservedWord(name, objectType)) return 1;
    // Only this copy is changed for the message, so a reserved "select" is reported as SELECT
    // while name keeps its case.
    QvUString upper = name;
    for (QvUChar& c : upper.str()) c = qvUToUpper(c);
    object.setError(QvUString::format(qvGetMsg(kDepnamesMsgReservedWord).c_str(), upper.c_str()));
    return 0;
}

QvUString deployLookupFailureText(const TRepositoryBase* repository) {
    // A null repository is treated like one without error text and gives the generic message.
    QvUString text = repository ? repository->getAppErrorStr() : QvUString();
    return text.isEmpty() ? qvGetMsg(kDepnamesMsgGenericError) : text;
}

int assignDeployObjectId(TRepSecuredObject& object, TRepositoryBase* repository, TCacheManager* cacheManager,
                         const char* sequence) {
    QVASSERT(repository != nullptr);
    // An object that already has an id keeps it and draws nothing from the sequence.
    if (object.getObjectId() != 0) return 0;
    uint32_t id = 0;
    if (drawSequence(cacheManager, repository, sequence, 1, id) != 0) return -1;
    object.setObjectId(id);
    return 0;
}

[[nodiscard]] int updateDeployObjectPermissions(TRepSecuredObject& object, TRepositoryBase* repository,
                                                RWTPtrOrderedVector<TPermField>& permissions, zostream* log,
                                                int storedMessage, int notStoredMessage) {
    if (!QVASSERT(repository != nullptr)) return -1;
    const int result = repository->updateObjectPermissions(repository->getUser(), &object, permissions);
    // Logging is optional and does not affect the result; the chosen message is formatted with the
    // object name as its one argument.
    if (log) {
        const QvUString format = qvGetMsg(result == 0 ? storedMessage : notStoredMessage);
        *log << QvUString::format(format.c_str(), object.getObjectName().c_str());
    }
    return result;
}
