/*
 * Implements the base of repository objects: status bits, locks, versioning, copying, conversion
 * between class versions and the link to an SDK wrapper. Many methods give a neutral answer (0,
 * -1, null or no action) for derived classes to replace, and the shared logic works through those
 * same calls. Taking the write lock marks the parent as locked, which turns a change noted earlier
 * into a real one; for a versioned object that can in turn check it out under the next version
 * number. changeStatus later clears the new and modified marks. Conversion follows a table that
 * the derived class supplies.
 */
#include "reposit/object/reposobj.h"

#include <memory>
#include <new>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/object/objclassids.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/export/trevmgr.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/platform/utils/qvhostname.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/sdkroot.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

QV_IMPLEMENT_SERIAL(TRepositObject, TObject, CLASSID_TRepositObject)

namespace {

// Tags of the object base's archive block. Tag 5 is retired: never written, skipped on reading.
enum : short {
    // These numbers are written into archives, so a member keeps its tag and a new member needs
    // one that was not used before; 5 counts as used.
    TAG_STATUS = 0,
    TAG_LOCK_FLAGS = 1,
    REPOSOBJ_TAG_LAST_SAVED = 2,
    TAG_AUX_VALUE = 3,
    TAG_CHANGE_COUNT = 4,
    TAG_CUR_OBJ_VERSION = 6,
    TAG_OBJ_BCMPT_READ_ONLY = 7,
};

// Number of the highest set bit; 0 for 0 and 1.
int highestBit(uint32_t v) {
    // For 12 the shifts give 6, 3 and 1, so n ends at 3. isLockCompatible takes the result as a
    // table index, which maps the lock types 1, 2, 4, 8 and 16 to rows 0 to 4.
    int n = 0;
    while (v >>= 1) ++n;
    return n;
}

}  // namespace

// clang-format off
const int32_t TRepositObject::s_lockCompatibility[5][5] = {
    {1, 1, 1, 1, 1},
    {1, 0, 1, 1, 1},
    {1, 1, 0, 1, 1},
    {1, 1, 1, 1, 0},
    {1, 1, 1, 0, 0},
};
// clang-format on

// ---- construction, copy, destruction ----

TRepositObject::TRepositObject(const TRepositObject& other) : TObject(other) {
    copyMembers(other);
}

TRepositObject& TRepositObject::operator=(const TRepositObject& other) {
    if (this != &other) {
        TObject::operator=(other);
        copyMembers(other);
    }
    return *this;
}

// Shared by copy construction, assignment and bitwiseCopy. m_changeWatcher and m_unstoredOwnId are
// not copied either and stay the target's. The source's repository does come along, so a caller
// that needs the old one must put it back, as replaceObject does.
void TRepositObject::copyMembers(const TRepositObject& other) {
    TChangeNotice notice(this);
    m_status = other.m_status;
    m_lockFlags = other.m_lockFlags;
    m_lastSaved = other.m_lastSaved;
    m_auxValue = other.m_auxValue;
    m_changeCount = other.m_changeCount;
    m_curObjVersion = other.m_curObjVersion;
    m_objBCmptReadOnly = other.m_objBCmptReadOnly;
    m_repository = other.m_repository;
    // m_sdkObject stays this object's own: a wrapper belongs to exactly one object.
}

TRepositObject::~TRepositObject() {
    // The derived parts are already destroyed when this body runs, so the watcher gets an object
    // that behaves as a plain TRepositObject; it should use the address to forget it, not ask for
    // ids or names.
    if (m_changeWatcher != nullptr) m_changeWatcher->objectGone(this);
    if (m_sdkObject) {
        // A wrapper that is not this object's own would unhook another object on its way out.
        const SDKRoot* wrapper = dynamic_cast<const SDKRoot*>(m_sdkObject);
        QVASSERT(wrapper && wrapper->getRepositObject() == this);
        delete m_sdkObject;
        m_sdkObject = nullptr;
    }
}

// ---- archive ----

const QvField<TRepositObject> TRepositObject::s_fields[] = {
    {TAG_STATUS, &TRepositObject::m_status, qvAsInt},
    {TAG_LOCK_FLAGS, &TRepositObject::m_lockFlags, qvAsInt},
    {REPOSOBJ_TAG_LAST_SAVED, &TRepositObject::m_lastSaved},
    {TAG_AUX_VALUE, &TRepositObject::m_auxValue},
    {TAG_CHANGE_COUNT, &TRepositObject::m_changeCount},
    {TAG_CUR_OBJ_VERSION, &TRepositObject::m_curObjVersion},
    {TAG_OBJ_BCMPT_READ_ONLY, &TRepositObject::m_objBCmptReadOnly},
};

// The data of TObject comes first and this class's block after it. deserialize reads in the same
// order, and a derived class such as TRepServerLocaleVar puts its own block behind this one, so
// the order is part of the archive format.
void TRepositObject::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepositObject::deserialize(QvArchive& ar, TObject*) {
    TChangeNotice notice(this);
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// ---- identity and persistence defaults ----

int TRepositObject::operator==(const TRepositObject&) const {
    // The base has no key to compare, so even an object compared with itself is unequal here, and
    // none sorts before another. A derived class with ids supplies the real comparison.
    return 0;
}
int TRepositObject::operator<(const TRepositObject&) const {
    return 0;
}
int TRepositObject::fetchRep() {
    return -1;
}
int TRepositObject::insertRep(zostream*) {
    return -1;
}
int TRepositObject::updateRep(zostream*) {
    return -1;
}

int TRepositObject::deleteRep(zostream*) {
    // The version properties are brought up to date before the failure is returned, so they are
    // current even though the result is -1.
    fixVersionProps();
    return -1;
}

// ---- status ----

void TRepositObject::setFetched(int) {}

void TRepositObject::setNew(int isNew) {
    TChangeNotice notice(this);
    // The new-version mark follows the new mark in both directions. Through this call a new
    // versioned object also gets its visibility, checked out or latest.
    setNewVersion(isNew);
    if (isNew) {
        m_status |= ST_NEW;
        m_unstoredOwnId = false;  // the save inserts it now
    } else {
        m_status &= ~ST_NEW;
    }
}

void TRepositObject::setUnstoredOwnId(int unstored) {
    // Just the step from unmarked to marked is reported, so repeated calls with a nonzero value
    // notify the watcher once.
    const bool was = m_unstoredOwnId;
    m_unstoredOwnId = unstored != 0;
    // A held object so marked must reach the save, which refuses it.
    if (m_unstoredOwnId && !was && m_changeWatcher != nullptr) m_changeWatcher->objectChanged(this);
}

void TRepositObject::setDeleted(int deleted) {
    TChangeNotice notice(this);
    if (deleted)
        m_status |= ST_DELETED;
    else
        m_status &= ~ST_DELETED;
    // The version status is chosen before checkOutOnChange runs. That call can make the object
    // checked out, and isCheckedOutVersion would then be true for an old version as well, giving
    // it the wrong one of the two deleted states.
    if (getVersionProps(0) && deleted) {
        setVersionStatus(
            isLatestVersion() || isCheckedOutVersion() ? REP_VSTAT_DELETED : REP_VSTAT_DELETED_OLD, 0);
        checkOutOnChange();
    }
}

void TRepositObject::setModified(int modified) {
    TChangeNotice notice(this);
    if (!modified) {
        // The delayed bit stays: a change noted before check-out is still pending.
        m_status &= ~ST_MODIFIED;
        return;
    }
    // Without version properties there is nothing to check out, so the change counts at once,
    // locked or not.
    if (!getVersionProps(0)) {
        m_status |= ST_MODIFIED;
        ++m_changeCount;
        return;
    }
    // A versioned object takes the change right away when it is new or when it or its parent is
    // locked. The delayed bit goes, because the change it stood for is now recorded as a real one.
    if (isNew() || isLocked() || isParentLocked()) {
        m_status |= ST_MODIFIED;
        m_status &= ~ST_DELAYED_MODIFY;
        ++m_changeCount;
        checkOutOnChange();
        return;
    }
    // Not yet locked: the change becomes real when the parent lock arrives.
    setDelayedModify(modified);
}

namespace {
inline void setBit(uint32_t& word, uint32_t bit, int on) {
    if (on)
        word |= bit;
    else
        word &= ~bit;
}
}  // namespace

void TRepositObject::setSaved(int saved) {
    TChangeNotice notice(this);
    setBit(m_status, ST_SAVED, saved);
}
void TRepositObject::setTemporary(int temporary) {
    TChangeNotice notice(this);
    setBit(m_status, ST_TEMPORARY, temporary);
}
void TRepositObject::setForceSave(int forceSave) {
    TChangeNotice notice(this);
    setBit(m_status, ST_FORCE_SAVE, forceSave);
}
void TRepositObject::setFakeLock(int fakeLock) {
    TChangeNotice notice(this);
    setBit(m_status, ST_FAKE_LOCK, fakeLock);
}
void TRepositObject::setDelayedModify(int delayed) {
    TChangeNotice notice(this);
    setBit(m_status, ST_DELAYED_MODIFY, delayed);
}

void TRepositObject::setNewVersion(int newVersion) {
    TChangeNotice notice(this);
    if (!newVersion) {
        m_status &= ~ST_NEW_VERSION;
        return;
    }
    m_status |= ST_NEW_VERSION;
    // A new version starts as checked out where the repository keeps versions; without versioning,
    // or without a repository, it is directly the latest one.
    if (getVersionProps(0)) {
        if (m_repository && m_repository->isVersioningEnabled())
            setIsVisible(REP_VIS_CHECKED_OUT, 0);
        else
            setIsVisible(REP_VIS_LATEST, 0);
    }
}

void TRepositObject::setParentLocked(int locked) {
    TChangeNotice notice(this);
    if (!locked) {
        m_status &= ~ST_PARENT_LOCKED;
        return;
    }
    m_status |= ST_PARENT_LOCKED;
    // A change made before the lock was held waits in the delayed bit. The parent-locked bit must
    // be set first: setModified then takes its locked branch for a versioned object and makes the
    // change real. In the other order it could find no lock and merely set the delayed bit again.
    if (isDelayedModify()) setModified(1);
}

void TRepositObject::clearStatus() {
    TChangeNotice notice(this);
    // Drops every mark at once, a pending delayed change and the parent lock included, so
    // isFetched answers 1 afterwards. m_lockFlags is separate and stays as it is.
    m_status = 0;
}

int TRepositObject::isFetched() const {
    // Fetched is the state with no mark at all, so an object that is merely temporary or
    // parent-locked does not count as fetched.
    return m_status == 0 ? 1 : 0;
}
int TRepositObject::isNew() const {
    // The masked bit itself is returned, here and in the status queries that follow, so test the
    // result for nonzero and do not compare it with 1.
    return static_cast<int>(m_status & ST_NEW);
}
int TRepositObject::isDeleted() const {
    return static_cast<int>(m_status & ST_DELETED);
}
int TRepositObject::isModified() const {
    // A delayed change counts as modified too, so doRevert sees it even if the lock has not
    // arrived yet.
    return static_cast<int>(m_status & (ST_MODIFIED | ST_DELAYED_MODIFY));
}
int TRepositObject::isSaved() const {
    return static_cast<int>(m_status & ST_SAVED);
}
int TRepositObject::isTemporary() const {
    return static_cast<int>(m_status & ST_TEMPORARY);
}
int TRepositObject::isForceSave() const {
    return static_cast<int>(m_status & ST_FORCE_SAVE);
}
int TRepositObject::isFakeLock() const {
    return static_cast<int>(m_status & ST_FAKE_LOCK);
}
int TRepositObject::isNewVersion() const {
    return static_cast<int>(m_status & ST_NEW_VERSION);
}
int TRepositObject::isDelayedModify() const {
    return static_cast<int>(m_status & ST_DELAYED_MODIFY);
}
int TRepositObject::isParentLocked() const {
    return static_cast<int>(m_status & ST_PARENT_LOCKED);
}

void TRepositObject::checkOutOnChange() {
    if (!m_repository || m_repository->isServer() || !m_repository->isVersioningEnabled()) return;
    const uint32_t visible = getIsVisible(0);
    // An unversioned object has nothing to check out, and one already checked out or marked as a
    // new version must not be raised again. These returns keep the version number from growing
    // with each further change.
    if (visible == REP_VIS_NOT_VERSIONED || visible == REP_VIS_CHECKED_OUT) return;
    if (isNewVersion()) return;
    if (!isLocked() && !isParentLocked()) return;
    // With version 3 stored, the object becomes a checked-out version 4, and
    // getPersistentVersionNumber still answers 3. A new object keeps its number, since no stored
    // version precedes it.
    setIsVisible(REP_VIS_CHECKED_OUT, 0);
    setNewVersion(1);
    if (!isNew()) setVersionNumber(getVersionNumber(0) + 1, 0);
    // A new version starts without the comments of the one it came from.
    if (TRepVersionProps* props = getVersionProps(0)) props->setComments(QvUString());
}

void TRepositObject::changeStatus() {
    // A delayed change and the parent-locked mark survive this: setModified(0) clears just the
    // modified bit, and nothing here touches the lock. A deleted object keeps its deleted mark and
    // gains the saved one.
    setNew(0);
    setNewVersion(0);
    ++m_changeCount;
    setModified(0);
    if (isDeleted()) setSaved(1);
}

// ---- revert ----

int TRepositObject::doRevert(TRevertManager* manager, int report, uint32_t utcLastSaved) {
    // The result is 1 when the object should be reverted and 0 when it should be left, with a
    // warning that names it if report is set. Where the object is reached through a shortcut, the
    // shortcut's name is the one reported.
    TRepShortCut* shortcut = getShortcutObject();
    const QvUString name = shortcut ? shortcut->m_name : getDispName();
    // A new object has no stored state to go back to. This test must come before the modified one,
    // or a new object with changes would be answered with 1.
    if (isNew()) {
        if (report && QVASSERT(manager != nullptr)) manager->reportWarning(TRevertManager::WARN_NEW_OBJECT, name);
        return 0;
    }
    if (isModified()) return 1;
    // A caller that knows the save time to compare with passes it and spares a question to the
    // repository. With 0 the repository is asked through hasChanged, which answers 0 when there is
    // none.
    if (utcLastSaved) {
        if (getUTCLastSavedTime(0) != utcLastSaved) return 1;
    } else if (hasChanged(0, 0)) {
        return 1;
    }
    if (report && QVASSERT(manager != nullptr)) manager->reportWarning(TRevertManager::WARN_UNCHANGED_OBJECT, name);
    return 0;
}

int TRepositObject::revert(TRevertManager*, uint32_t) {
    return 0;
}

// ---- locks ----

int TRepositObject::lock() {
    TChangeNotice notice(this);
    // A lock already held is success, and locks are not counted: after two calls of lock(), one
    // successful unlock() releases it.
    if (m_lockFlags & LK_WRITE) return 0;
    int result = 0;
    // New and fake-locked objects get the flag without the repository being asked. For others the
    // repository decides, and its failure code is passed on with the flag left unset.
    if (isNew() || isFakeLock()) {
        m_lockFlags |= LK_WRITE;
    } else {
        if (!m_repository) return -1;
        result = m_repository->lock(this, REP_LOCK_WRITE, nullptr);
        if (result == 0) m_lockFlags |= LK_WRITE;
    }
    // This comes after the flag is set, because setParentLocked may go on to setModified and
    // checkOutOnChange, which look at the lock.
    if (result == 0 && (m_lockFlags & LK_WRITE)) setParentLocked(1);
    return result;
}

int TRepositObject::unlock() {
    TChangeNotice notice(this);
    if (!(m_lockFlags & LK_WRITE)) return 0;
    int result = 0;
    // A fake lock ends with this unlock: its mark is dropped, so the next lock() on an object that
    // is not new goes to the repository.
    if (isNew() || isFakeLock()) {
        m_lockFlags &= ~LK_WRITE;
        setFakeLock(0);
    } else if (m_repository) {
        result = m_repository->unlock(this, REP_LOCK_WRITE);
        if (result == 0) m_lockFlags &= ~LK_WRITE;
    }
    // The parent mark goes when the write flag is really gone. A refused unlock leaves both in
    // place, and further changes still count as made under the lock.
    if (result == 0 && !(m_lockFlags & LK_WRITE)) setParentLocked(0);
    return result;
}

void TRepositObject::setLockFlags(uint32_t flags) {
    TChangeNotice notice(this);
    m_lockFlags = flags;
}

int TRepositObject::isLocked() const {
    return (m_lockFlags & LK_WRITE) ? 1 : 0;
}

int TRepositObject::lockBits(uint32_t bits, int lockType) {
    // Held means that all the requested bits are set. fetchlock asks for read and execute
    // together, so an object with just the read bit still goes to the repository, under the
    // combined lock type.
    if ((m_lockFlags & bits) == bits) return 0;
    if (!m_repository) return -1;
    int result = m_repository->lock(this, lockType, nullptr);
    if (result == 0) m_lockFlags |= bits;
    return result;
}

int TRepositObject::unlockBits(uint32_t bits, int lockType) {
    // If any of the bits is missing, the combined lock is not held and the call succeeds without
    // doing anything. After a refusal by the repository the bits stay set.
    if ((m_lockFlags & bits) != bits || !m_repository) return 0;
    int result = m_repository->unlock(this, lockType);
    if (result == 0) m_lockFlags &= ~bits;
    return result;
}

int TRepositObject::readlock() {
    return lockBits(LK_READ, REP_LOCK_READ);
}
int TRepositObject::readunlock() {
    return unlockBits(LK_READ, REP_LOCK_READ);
}
int TRepositObject::execlock() {
    return lockBits(LK_EXECUTE, REP_LOCK_EXECUTE);
}
int TRepositObject::execunlock() {
    return unlockBits(LK_EXECUTE, REP_LOCK_EXECUTE);
}
int TRepositObject::fetchlock() {
    return lockBits(LK_READ | LK_EXECUTE, REP_LOCK_FETCH);
}
int TRepositObject::fetchunlock() {
    return unlockBits(LK_READ | LK_EXECUTE, REP_LOCK_FETCH);
}
int TRepositObject::savelock() {
    // This sets the write bit, so isLocked answers 1. Unlike lock(), it does not set the
    // parent-locked mark and so does not turn a delayed change into a real one.
    return lockBits(LK_WRITE | LK_EXECUTE, REP_LOCK_SAVE);
}
int TRepositObject::saveunlock() {
    return unlockBits(LK_WRITE | LK_EXECUTE, REP_LOCK_SAVE);
}

int TRepositObject::lock(int lockType) {
    // A write request goes through lock(), with its handling of new and fake-locked objects. The
    // combined fetch and save locks have calls of their own and are answered with -1 here.
    switch (lockType) {
        case REP_LOCK_READ:
            return readlock();
        case REP_LOCK_WRITE:
            return lock();
        case REP_LOCK_EXECUTE:
            return execlock();
        default:
            return -1;
    }
}

int TRepositObject::unlock(int lockType) {
    switch (lockType) {
        case REP_LOCK_READ:
            return readunlock();
        case REP_LOCK_WRITE:
            return unlock();
        case REP_LOCK_EXECUTE:
            return execunlock();
        default:
            return -1;
    }
}

int TRepositObject::isLockCompatible(uint32_t typeA, uint32_t typeB) {
    // A type beyond 16 has no defined compatibility, even where its highest bit would land in
    // the table: report it and refuse.
    if (!QVASSERT(typeA <= 16 && typeB <= 16)) return 0;
    // Types 8 and 16 give the indexes 3 and 4 and the entry 0, not compatible; 2 and 4 give 1 and
    // 2 and the entry 1. A combined type counts as its highest bit, so 6 is treated as 4. The
    // table is symmetric, so the order of the arguments does not matter; keep it so when changing
    // an entry.
    return s_lockCompatibility[highestBit(typeA)][highestBit(typeB)];
}

int TRepositObject::isObjectCachable() const {
    return 0;
}

int TRepositObject::hasChanged(int a, int b) {
    return m_repository ? m_repository->hasChanged(this, a, b) : 0;
}

// ---- naming and ownership defaults ----

int TRepositObject::checkPermissions(TRepUser* user, uint16_t permission) {
    // The base getSubjectId answers 0, so a class that reports no subject id is refused every
    // permission.
    if (getSubjectId(1) == 0) return 0;
    // Without a repository there is no current folder to take rights from.
    if (!m_repository) return 0;
    // Ask a folder carrying the access values the repository holds for its current folder.
    TRepFolder folder;
    folder.setGroupId(m_repository->getProjGroupId());
    folder.setOwnerId(m_repository->getProjOwnerId());
    folder.setFolderAttr(m_repository->getProjExtraPermissions());
    // Rights are granted one at a time; take each of the nine from the repository's word.
    const uint32_t word = m_repository->getProjPermissions();
    for (uint16_t party = TRepFolder::PARTY_OWNER; party <= TRepFolder::PARTY_EVERYONE; ++party) {
        for (uint16_t perm = TRepFolder::PERM_READ; perm <= TRepFolder::PERM_EXECUTE; ++perm) {
            // Revoking and then granting one right shows which bits it occupies, so the layout of
            // the word need not be known here. If the folder's word were 0 without the right and 4
            // with it, the mask would be 4: a repository word of 6 keeps the right, a word of 2
            // takes it away again.
            folder.revokePermissions(party, perm);
            const uint32_t without = folder.getPermissions();
            folder.setPermissions(party, perm);
            if ((word & (folder.getPermissions() & ~without)) == 0) folder.revokePermissions(party, perm);
        }
    }
    return folder.isAllowed(permission, user) ? 1 : 0;
}

uint32_t TRepositObject::getObjectType() const {
    return 0;
}
uint32_t TRepositObject::getObjectId() const {
    return 0;
}
uint32_t TRepositObject::getObjectSubType() const {
    return 0;
}
void TRepositObject::setGroupId(uint32_t) {}
void TRepositObject::setOwnerId(uint32_t) {}
uint32_t TRepositObject::getGroupId() const {
    return 0;
}
uint32_t TRepositObject::getOwnerId() const {
    return 0;
}
int TRepositObject::isSecureObject() const {
    return 0;
}
QvUString TRepositObject::getObjectTypeName() const {
    return QvUString(u"Object");
}
QvUString TRepositObject::getDispName() const {
    return QvUString(u"<name>");
}
QvUString TRepositObject::getExtraName() const {
    return QvUString();
}
uint32_t TRepositObject::getSubjectId(int) const {
    return 0;
}
uint32_t TRepositObject::getVersionId(int) const {
    return 0;
}
int TRepositObject::getLockValidateQuery(QvUString&, int) {
    return -1;
}
int TRepositObject::getLastSavedQuery(QvUString&, const RObjectID&, uint32_t) {
    return -1;
}
TRepShortCut* TRepositObject::getShortcutObject() const {
    return nullptr;
}
int TRepositObject::isReusable() const {
    return 0;
}

int TRepositObject::isIdentical(TRepositObject*, int& identical) {
    // The other object is not looked at. A class with data of its own has to replace this, or
    // differences go unseen.
    identical = 1;
    return 1;
}

// ---- XML defaults ----

int TRepositObject::exportXMLNode(TXMLNode*, TXMLExportContext&, TXMLNode*) {
    return 0;
}
int TRepositObject::constructUsing(TImportContext*) {
    return 0;
}
TRepositObject* TRepositObject::handleElement(TImportContext*) {
    return this;
}
void TRepositObject::onPostCreate(int, TImportContext*) {}
int TRepositObject::exportPluginXMLNode(TXMLNode*, TXMLNode*, TXMLExportContext*) {
    return 0;
}
int TRepositObject::pluginConstructUsing(TPluginImportContext*) {
    // plgelem::readChild takes 1 as success, so a class without its own reader fails there and
    // sets the context's error.
    return 0;
}
TRepositObject* TRepositObject::pluginHandleElement(TPluginImportContext*) {
    return this;
}
void TRepositObject::pluginOnPostCreate(TPluginImportContext*) {}

// ---- copy family ----

TRepositObject* TRepositObject::createDeepCopy(uint32_t flags, TDeepCopy* copyEngine) {
    // Going through the runtime class gives the copy the type of the derived object, even when the
    // call is made through a base pointer.
    TRuntimeClass* rtClass = GetRuntimeClass();
    if (!QVASSERT(rtClass != nullptr)) return nullptr;
    TObject* made = rtClass->CreateObject();
    auto* copy = dynamic_cast<TRepositObject*>(made);
    // The created object is kept in a pointer of its own, so that it can still be deleted when the
    // cast gives null.
    if (!QVASSERT(copy != nullptr)) {
        delete made;
        return nullptr;
    }
    // Registered before copying, so that a child or reference that leads back here finds the copy.
    if (copyEngine) copyEngine->setCopiedObject(this, copy);
    // Here 1 means success, and the copy then belongs to the caller. An override of copyObject
    // that returns anything else makes the copy disappear again.
    if (copy->copyObject(this, flags, copyEngine) == 1) return copy;
    // The engine must not keep, nor later delete, a copy that is gone.
    if (copyEngine) copyEngine->setCopiedObject(this, nullptr);
    delete copy;
    return nullptr;
}

int TRepositObject::copyObject(TRepositObject* source, uint32_t, TDeepCopy*) {
    if (!QVASSERT(source != nullptr && source != this)) return 1;
    bitwiseCopy(source);
    return 1;
}

int TRepositObject::replaceObject(TRepositObject* source, uint32_t, TDeepCopy*) {
    if (!QVASSERT(source != nullptr && source != this)) return 1;
    // bitwiseCopy overwrites the repository with the source's. Putting the old one back keeps the
    // replaced object where it was, whereas copyObject takes over the source's repository.
    TRepositoryBase* keep = m_repository;
    bitwiseCopy(source);
    m_repository = keep;
    return 1;
}

int TRepositObject::appendObject(TRepositObject* source, uint32_t, TDeepCopy*) {
    QVASSERT(source != nullptr);
    return 1;
}

void TRepositObject::bitwiseCopy(const TRepositObject* source) {
    if (!QVASSERT(source != nullptr && source->IsKindOf(QV_RUNTIME_CLASS(TRepositObject)) && source != this))
        return;
    // An override calls this first and then copies its own members, as TRepServerLocaleVar does;
    // without the base call the status, the locks and the repository would stay the old ones.
    copyMembers(*source);
}

void TRepositObject::changeReposit(TRepositoryBase* repository) {
    m_repository = repository;
}
int TRepositObject::countIds(TRepositObject*, TDeepCopy*, int, int, int) {
    return 1;
}
int TRepositObject::setIds(TDeepCopy*, uint32_t) {
    return 1;
}
int TRepositObject::fixDependencies(TDeepCopy*) {
    return 1;
}
int TRepositObject::assignIds(TCacheManager*) {
    return 0;
}
int TRepositObject::fixShortcut(TDeepCopy*, int) {
    return 1;
}
int TRepositObject::getDependents(TDepedencycollector*) {
    return 0;
}

// ---- version defaults ----

void TRepositObject::setVersionNumber(uint32_t, int) {}
uint32_t TRepositObject::getVersionNumber(int) const {
    return 0;
}
uint32_t TRepositObject::getIsVisible(int) const {
    return 0;
}
void TRepositObject::setIsVisible(uint32_t, int) {}
uint32_t TRepositObject::getVersionStatus(int) const {
    return 0;
}
void TRepositObject::setVersionStatus(uint32_t, int) {}
int TRepositObject::isCheckedOutVersion() const {
    return getIsVisible(0) == REP_VIS_CHECKED_OUT ? 1 : 0;
}
void TRepositObject::setUTCLastSavedTime(uint32_t, int) {}
uint32_t TRepositObject::getUTCLastSavedTime(int) const {
    return 0;
}
TRepVersionProps* TRepositObject::getVersionProps(int) const {
    return nullptr;
}
void TRepositObject::setUTCRefTime(uint32_t, int) {}
uint32_t TRepositObject::getUTCRefTime(int) const {
    return 0;
}
int TRepositObject::isObjectVersioned() const {
    return 0;
}
uint32_t TRepositObject::getParentRefTime() const {
    return 0;
}
void TRepositObject::setParentRefTime(uint32_t) {}
void TRepositObject::setLastSaved(const QvUString& lastSaved) {
    m_lastSaved = lastSaved;
}
int TRepositObject::validateObject(zostream*, QvUString&, int) {
    return 0;
}
RWTPtrSortedVector<TInvalidateRef>* TRepositObject::getInvalidateRefs() const {
    return nullptr;
}
int TRepositObject::getIsInvalidated(int) const {
    return 0;
}
void TRepositObject::setInvalidated(int) {}
uint32_t TRepositObject::getClassVersion() const {
    return 0;
}
uint32_t TRepositObject::getLowestDowngradeVersion() const {
    return 1;
}

int TRepositObject::isLatestVersion() const {
    return getIsVisible(0) == REP_VIS_LATEST ? 1 : 0;
}

int TRepositObject::canConvertTo(uint32_t version) const {
    // Both ends are included: with lowest version 2 and class version 5, the versions 2 to 5 pass.
    // With the base answers, 1 and 0, the range is empty and no version passes.
    return getLowestDowngradeVersion() <= version && version <= getClassVersion() ? 1 : 0;
}

int TRepositObject::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    // The outputs are cleared along with the failure. compObjVersion and convertVersionTo take
    // this answer to mean that the data has the same form in the versions they accept.
    table = nullptr;
    count = 0;
    return -1;
}

int TRepositObject::dumpToFile(const QvUString& fileName, int flag, int) {
    std::unique_ptr<QvFileArchive> ar(
        QvFileArchive::newInstance(fileName.toUtf8().c_str(), QvFileArchive::modeWrite, flag));
    if (!QVASSERT(ar != nullptr)) return -1;
    // A dump cut short by a full disk or a failed close is a failed dump.
    const int written = ar->writeRootObject(this);
    // close() stands first in the condition so that it runs even after a failed write.
    return ar->close() == 0 && written == 0 ? 0 : -1;
}

int TRepositObject::compareDiff(TRepositObject*, RWTPtrOrderedVector<TDiffNODE>&, unsigned char, int) {
    return 0;
}

// ---- versioning, invalidation and class-version conversion ----

QvUString TRepositObject::missingSetUp() const {
    // An empty text means that the object is ready. The repository is tested first because the
    // user is read from it.
    if (m_repository == nullptr)
        return QvUString::format(
            u"%s \"%s\" has no repository: call changeReposit(repository) on each new "
            u"object before giving it a type, fields or ids",
            getObjectTypeName().c_str(), getDispName().c_str());
    if (m_repository->getUser() == nullptr)
        return QvUString::format(
            u"The repository of %s \"%s\" has no user: the host gives the repository its "
            u"user (TRepositoryBase::m_user) before objects are created or saved",
            getObjectTypeName().c_str(), getDispName().c_str());
    return QvUString();
}

void TRepositObject::fixVersionProps() {
    // The properties hold copies of what the object knows and go stale when it changes, so this
    // runs before they are handed out or used. An object may have properties, a shortcut, both or
    // neither, and the two parts below work independently.
    TRepVersionProps* props = getVersionProps(1);
    TRepShortCut* shortcut = getShortcutObject();
    if (props) {
        props->setObjectId(getObjectId());
        props->setObjectType(getObjectType());
        props->setVersionNumber(getVersionNumber(1));
        props->setSubjectId(getSubjectId(1));
        props->setLastSaved(m_lastSaved);
        props->setIsShortcut(0);
        props->setObjectName(shortcut ? shortcut->m_name : getDispName());
        // Without a user the properties keep no owner; the failure is the repository's error
        // (the callers that can fail check missingSetUp first).
        TRepUser* user = m_repository ? m_repository->getUser() : nullptr;
        if (user != nullptr) {
            props->setUserId(user->getObjectId());
            props->setUserName(user->getUserName());
        } else if (m_repository != nullptr) {
            m_repository->setError(missingSetUp());
        } else {
            qvassert(__FILE__, __LINE__);  // no repository to hold the failure
        }
        if (shortcut) {
            props->setSubjectName(shortcut->m_refFolderName);
        } else if (m_repository) {
            QvUString folder;
            props->setSubjectName(m_repository->GetProjName(folder));
        }
        // The host name is filled in when it is empty and kept from then on, so a later call on
        // another computer does not replace it.
        if (props->getHostName().isEmpty()) props->setHostName(QvGetCurrentComputerFullyQualifiedName());
    }
    if (shortcut) {
        shortcut->initVersionProps();
        // The shortcut's own properties take the object's display name and the folder of the
        // shortcut's repository, which may be a different one from this object's.
        if (TRepVersionProps* own = shortcut->getVersionProps(0)) {
            own->setObjectName(getDispName());
            TRepositoryBase* rep = shortcut->getRepository();
            if (QVASSERT(rep != nullptr)) {
                QvUString folder;
                own->setSubjectName(rep->GetProjName(folder));
            }
        }
    }
}

TRepFatVersionProps* TRepositObject::getFatVersionProps(int flag, int) {
    // The plain properties are refreshed first because the larger record is built as a copy of
    // them. The caller owns the result; null means that there are no properties or no memory.
    fixVersionProps();
    TRepVersionProps* props = getVersionProps(flag);
    if (!QVASSERT(props != nullptr)) return nullptr;
    auto* fat = new (std::nothrow) TRepFatVersionProps(*props);
    if (!QVASSERT(fat != nullptr)) return nullptr;
    fat->setIsReusable(isReusable());
    fat->setVisible(getIsVisible(flag));
    fat->setVersionStatus(getVersionStatus(flag));
    fat->setRepositoryId(m_repository ? m_repository->getRepositID() : 0);
    fat->setClientStatus(m_status);
    fat->setSubjectId(getSubjectId(flag));
    QvUString lastSaved = m_lastSaved;
    int newVersion = isNewVersion();
    // With flag 0 the save time and the new-version mark come from the shortcut where there is
    // one; with another flag they stay the object's own.
    if (flag == 0) {
        if (TRepShortCut* shortcut = getShortcutObject()) {
            lastSaved = shortcut->getLastSaved();
            newVersion = shortcut->isNewVersion();
        }
    }
    fat->setLastSaved(lastSaved);
    if (isCheckedOutVersion())
        fat->setCOStatus(newVersion ? TRepFatVersionProps::CO_NEW_VERSION : TRepFatVersionProps::CO_CHECKED_OUT);
    return fat;
}

void TRepositObject::updateUsingGivenVersionProps(TRepFatVersionProps* props, int flag) {
    // Object id and version number must both match, so that the visibility and comments of one
    // version cannot land on another. A record that does not match is ignored without an error.
    if (!props || props->getObjectId() != getObjectId() || props->getVersionNumber() != getVersionNumber(flag))
        return;
    setIsVisible(props->getVisible(), flag);
    if (TRepVersionProps* own = getVersionProps(flag)) own->setComments(props->getComments());
}

uint32_t TRepositObject::getPersistentVersionNumber(int flag) const {
    const uint32_t v = getVersionNumber(flag);
    // This comes before the new-version test because setNew sets both marks. A new object at
    // version 1 has no stored predecessor, and subtracting would give 0. A checked-out version 4
    // that is not new gives 3.
    if (isNew()) return v;
    if (isNewVersion()) {
        // A checked-out new version is one above the stored one.
        if (!QVASSERT(v >= 2)) return v;
        return v - 1;
    }
    return v;
}

int TRepositObject::canCheckoutObject() const {
    if (!isObjectVersioned()) return 0;
    if (!QVASSERT(m_repository != nullptr)) return 0;
    if (!m_repository->isVersioningEnabled()) return 0;
    // Cubes and dimensions can be checked out whatever isReusable says, and levels, hierarchies
    // and fact tables cannot. Other types depend on whether they are reusable.
    switch (getObjectType()) {
        case 30:  // cube
        case 31:  // dimension
            return 1;
        case 32:  // level
        case 33:  // hierarchy
        case 34:  // fact table
            return 0;
        default:
            return isReusable() ? 1 : 0;
    }
}

void TRepositObject::setInvalidateReason(const QvUString& reason, TRepositObject* source, int flag) {
    RWTPtrSortedVector<TInvalidateRef>* refs = getInvalidateRefs();
    if (!refs) return;
    TRepositObject* from = source ? source : this;
    auto* ref = new (std::nothrow) TInvalidateRef(from);
    if (!QVASSERT(ref != nullptr)) return;
    // The stamp is one above the source's save time: a source saved at 500 gives 501. When the
    // source is this object, that makes the reference later than its own save, which is how
    // setNewInvReasonUtc and updateVNForInvRefs pick it out.
    ref->setUTCLastSaved(from->getUTCLastSavedTime(1) + 1);
    ref->setObjectType(from->getObjectType());
    if (flag) ref->setFlag(1);
    // The list stores the pointer, so the reason added afterwards still reaches the stored entry.
    // The reference must not be deleted here.
    refs->insert(ref);
    ref->addReason(reason);
}

void TRepositObject::setNewInvReasonUtc(uint32_t time) {
    RWTPtrSortedVector<TInvalidateRef>* refs = getInvalidateRefs();
    if (!refs) return;
    // With an own save time of 500, a reference stamped 501 takes the given time, while one
    // stamped 480 belongs to an earlier state and stays.
    const uint32_t own = getUTCLastSavedTime(1);
    for (TInvalidateRef* ref : *refs) {
        if (ref->getUTCLastSaved() > own) ref->setUTCLastSaved(time);
    }
}

void TRepositObject::updateVNForInvRefs(uint32_t version) {
    RWTPtrSortedVector<TInvalidateRef>* refs = getInvalidateRefs();
    if (!refs) return;
    // The probe stands for this object in the comparison, so references caused by other objects
    // are passed over.
    const TInvalidateRef probe(this);
    const uint32_t own = getUTCLastSavedTime(1);
    bool inRun = false;
    // Matches lie together in the sorted list; stop once past them.
    for (size_t i = refs->entries(); i-- > 0;) {
        TInvalidateRef* ref = (*refs)[i];
        if (!ref->ofSameObject(probe)) {
            if (inRun) break;
            continue;
        }
        inRun = true;
        // References not later than the own save time keep their version. This has to run before
        // the object's save time is raised to the stamps or beyond, or they would no longer be
        // found.
        if (ref->getUTCLastSaved() > own) ref->setVersionNumber(version);
    }
}

namespace {

// First row at or after `from` whose from version is at least v; count when none.
uint32_t firstFromAtLeast(const TObjConvert* table, uint32_t count, uint32_t from, uint32_t v) {
    // With the rows 1 to 2, 2 to 3 and 3 to 5, asking for 2 gives row 1, and asking for 4 gives 3,
    // the count. The rows must be sorted by rising from version.
    uint32_t i = from;
    while (i < count && table[i].m_fromVersion < v) ++i;
    return i;
}

// Last row at or below `from` whose to version is at most v; -1 when none.
int64_t lastToAtMost(const TObjConvert* table, int64_t from, uint32_t v) {
    // Signed, so that -1 can stand for no row. With the same three rows, a limit of 3 gives row 1
    // and a limit of 1 gives -1. The to versions must rise as well.
    int64_t i = from;
    while (i >= 0 && table[i].m_toVersion > v) --i;
    return i;
}

}  // namespace

int TObjConvert::doConvert(TRepositObject* object, uint32_t targetVersion) const {
    if (!object) return -1;
    const uint32_t current = object->getCurObjVersion();
    if (current < targetVersion) {
        // The row applies when its whole step lies between the two versions: going from 1 to 5, a
        // row 2 to 3 qualifies and a row 4 to 6 does not. The function is given the final target,
        // not the to version of its row.
        if (current <= m_fromVersion && targetVersion >= m_toVersion && m_upgrade)
            return m_upgrade(object, targetVersion);
        return -1;
    }
    if (current > targetVersion) {
        // The same row run backwards: going from 5 to 1, a row 2 to 3 qualifies. A row without a
        // function for the direction fails with -1.
        if (targetVersion <= m_fromVersion && current >= m_toVersion && m_downgrade)
            return m_downgrade(object, targetVersion);
        return -1;
    }
    return 0;
}

int TRepositObject::compObjVersion(uint32_t target) {
    const uint32_t cur = m_curObjVersion;
    // The sign gives the direction: 1 up, -1 down, 0 when no conversion row is needed. Targets
    // outside the class's range also give 1 or -1 although convertVersionTo refuses them, so a
    // nonzero answer does not promise that the conversion can be done.
    if (target == cur) return 0;
    if (target > getClassVersion()) return 1;
    if (target < getLowestDowngradeVersion()) return -1;
    const TObjConvert* table = nullptr;
    uint32_t count = 0;
    if (getObjConvArray(table, count) != 0 || !table || count == 0) return 0;
    int64_t i, n;
    if (cur < target) {
        i = firstFromAtLeast(table, count, 0, cur);
        n = firstFromAtLeast(table, count, static_cast<uint32_t>(i), target);
    } else {
        i = lastToAtMost(table, static_cast<int64_t>(count) - 1, cur);
        n = lastToAtMost(table, i, target);
    }
    // Equal positions mean that the version numbers differ but no row lies between them. With the
    // rows 1 to 2 and 2 to 3, going from 3 to 4 gives 2 for both, and the answer is 0.
    if (n == i) return 0;
    return n < i ? -1 : 1;
}

int TRepositObject::convertVersionTo(uint32_t target) {
    const uint32_t cur = m_curObjVersion;
    // Zero asks for the class's newest version. It is replaced before the comparison, so an object
    // already there returns without any work.
    if (target == 0) target = getClassVersion();
    if (target == cur) return 0;
    if (target < getLowestDowngradeVersion() || target > getClassVersion()) return -1;
    const TObjConvert* table = nullptr;
    uint32_t count = 0;
    // Without a table no step changes the data, so just the recorded number moves, in either
    // direction, and the object does not become read-only.
    if (getObjConvArray(table, count) != 0 || !table || count == 0) {
        m_curObjVersion = target;
        return 0;
    }
    int result = 0;
    if (cur < target) {
        const uint32_t i = firstFromAtLeast(table, count, 0, cur);
        const uint32_t n = firstFromAtLeast(table, count, i, target);
        // With the rows 1 to 2, 2 to 3 and 3 to 5, going from 1 to 3 gives i = 0 and n = 2: rows 0
        // and 1 run, and the recorded version passes through 2 to 3.
        for (uint32_t r = i; r < n; ++r) {
            result = table[r].doConvert(this, target);
            if (result == -1) return -1;
            // Record each step reached, so that a later failure leaves the data and the
            // recorded version in agreement.
            m_curObjVersion = table[r].m_toVersion;
        }
    } else {
        const int64_t i = lastToAtMost(table, static_cast<int64_t>(count) - 1, cur);
        const int64_t n = lastToAtMost(table, i, target);
        // Going back from 3 to 1 over the same rows gives i = 1 and n = -1: row 1 runs first, then
        // row 0, and the recorded version passes through 2 to 1.
        for (int64_t r = i; r > n; --r) {
            result = table[r].doConvert(this, target);
            // Data written back to an older form cannot be saved again, whatever the row did.
            m_objBCmptReadOnly = 1;
            if (result == -1) return -1;
            m_curObjVersion = table[r].m_fromVersion;
        }
    }
    // The target can lie past the last row: with the rows 1 to 2 and 2 to 3, a conversion to 4
    // leaves the loop at 3, and this sets 4. The result is that of the last row run, or 0 when
    // none ran.
    m_curObjVersion = target;
    return result;
}

// Whichever class is registered under the wrapper's id at the first call supplies the wrapper.
IObject* TRepositObject::getIObject() {
    // The wrapper is made on first request and kept until the destructor deletes it, so later
    // calls go to the same one. Without a registered wrapper class the answer is null, and the
    // next call tries again.
    if (!m_sdkObject) {
        const TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(CLASSID_SDKRoot);
        TObject* created = rc ? rc->CreateObject() : nullptr;
        SDKRoot* wrapper = dynamic_cast<SDKRoot*>(created);
        if (!QVASSERT(wrapper != nullptr)) {
            delete created;
            return nullptr;
        }
        // From here on this object owns the wrapper. The back pointer set next is what the
        // destructor checks before deleting it.
        m_sdkObject = wrapper;
        wrapper->setRepositObject(this);
    }
    SDKRoot* wrapper = dynamic_cast<SDKRoot*>(m_sdkObject);
    return wrapper ? wrapper->getIObject() : nullptr;
}
