/*
 * Keeps the identity, ownership and error state shared by secured objects, and decides whether a
 * name may be used. The name check relies on two virtual hooks, the reserved-word test and the
 * lookup of an id by name, which concrete kinds must override because the versions here assert. A
 * refusal ends up as the object's error text and, while display is on, as a message to the host.
 * Permission questions go to the repository, which has to be set beforehand.
 */
#include "reposit/object/tsecobj.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/object/objclassids.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/repbase.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/validation/vldhlper.h"

QV_IMPLEMENT_SERIAL(TRepSecuredObject, TRepositObject, CLASSID_TRepSecuredObject)

namespace {
constexpr int kTsecobjMsgDuplicateName = 32503;
}  // namespace

// The error text and the display flag belong to this copy of the object, not to its stored form.
const QvField<TRepSecuredObject> TRepSecuredObject::s_fields[] = {
    {1, &TRepSecuredObject::m_objectId},    {2, &TRepSecuredObject::m_objectName},
    {3, &TRepSecuredObject::m_comments},    {4, &TRepSecuredObject::m_creator},
    {5, &TRepSecuredObject::m_ownerId},     {6, &TRepSecuredObject::m_groupId},
    {7, &TRepSecuredObject::m_permissions}, {8, &TRepSecuredObject::m_createInfo},
};

TRepSecuredObject::~TRepSecuredObject() = default;

void TRepSecuredObject::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepSecuredObject::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

int TRepSecuredObject::checkPermissions(TRepUser* user, uint16_t permission) {
    if (!QVASSERT(m_repository != nullptr)) return 0;
    return m_repository->checkUserPermissions(this, user, permission);
}

void TRepSecuredObject::bitwiseCopy(const TRepositObject* source) {
    // A null source, another class or the object itself is refused and leaves this object
    // unchanged. The class test is also what makes the static_cast below valid.
    if (!QVASSERT(source != nullptr && source->IsKindOf(QV_RUNTIME_CLASS(TRepSecuredObject)) &&
                  source != this))
        return;
    TRepositObject::bitwiseCopy(source);
    const auto& other = static_cast<const TRepSecuredObject&>(*source);
    m_objectId = other.m_objectId;
    m_objectName = other.m_objectName;
    m_comments = other.m_comments;
    m_creator = other.m_creator;
    m_ownerId = other.m_ownerId;
    m_groupId = other.m_groupId;
    m_permissions = other.m_permissions;
    m_createInfo = other.m_createInfo;
    // Unlike the archive form, this copy takes the error state along.
    m_errorText = other.m_errorText;
    m_displayErrors = other.m_displayErrors;
}

int TRepSecuredObject::updatePermissions(RWTPtrOrderedVector<TPermField>&, zostream*) {
    QVASSERT(0);
    return -1;
}

// The answer 1 counts as a found object, so a kind without its own lookup has its names refused as
// duplicates, unless its own id happens to be 1.
uint32_t TRepSecuredObject::getObjectId(const QvUString&, TCacheManager*) {
    QVASSERT(0);
    return 1;
}

int TRepSecuredObject::checkReservedWord(const QvUString&) {
    QVASSERT(0);
    return 1;
}

// ---- errors ----

void TRepSecuredObject::setError(int messageNumber) {
    setError(qvGetMsg(messageNumber));
}

// The text is stored first and stays readable through getError even when display is off.
void TRepSecuredObject::setError(const QvUString& text) {
    m_errorText = text;
    if (m_displayErrors) displayError(m_errorText);
}

void TRepSecuredObject::displayError(const QvUString& text) const {
    if (text.isEmpty()) return;
    SendRepMessage(eRepMsgBox, 0, reinterpret_cast<long>(text.c_str()),
                   m_repository ? m_repository->getMessageContext() : nullptr);
}

// ---- name checks ----

int TRepSecuredObject::checkObjectName(const QvUString& name, int checkDuplicates,
                                       TCacheManager* cacheManager) {
    QvUString reason;
    if (!checkGeneralName(name, getObjectType(), reason, -1, nullptr, 0)) {
        setError(reason);
        return 0;
    }
    // The hook has already recorded its own error, so none is set here. The duplicate lookup comes
    // last, and only this step uses the cache manager.
    if (!checkReservedWord(name)) return 0;
    return checkDuplicates ? checkDuplicateObjectName(name, cacheManager) : 1;
}

int TRepSecuredObject::canChangeObjectName(const QvUString& name, int checkDuplicates,
                                           TCacheManager* cacheManager) {
    // A successful check does not touch the error text, so an old error would otherwise survive
    // it.
    clearError();
    return checkObjectName(name, checkDuplicates, cacheManager);
}

int TRepSecuredObject::checkDuplicateObjectName(const QvUString& name, TCacheManager* cacheManager) {
    const uint32_t id = getObjectId(name, cacheManager);
    // Finding the object itself is no clash, so it may keep its name. For object 12, a lookup
    // result of 0 or 12 passes and 15 is refused. An object whose id is still 0 is refused for
    // every id found.
    if (id == 0 || id == getObjectId()) return 1;
    QvUString text;
    const QvUString typeName = getObjectTypeName();
    // The message takes the type name first and the object name second.
    text.sprint(qvGetMsg(kTsecobjMsgDuplicateName).c_str(), typeName.c_str(), name.c_str());
    setError(text);
    return 0;
}
